// The textured copy's fast paths against the plain per-pixel rule they replace: the rule a copy
// runs on a span (the pair's own span, the white opaque byte copy, or the source read a piece at a
// time and blended by the target) against copyTexel pixel by pixel for every source on every
// target, and whole copies (columns found once per copy, texels read in place or gathered) against
// a reference that maps, clamps and blends each pixel on its own, over odd widths, offsets, clips,
// mirrors, turns and sources beyond the texture. Both must store the same bytes. The spans are
// those of the library (looked up by format, as a copy does), so this file compiles the per-pixel
// rule of each pair and nothing more.
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRenderBackendTexture.h"
#include "core/rendering/qenRendererSoftware.h"
#include "core/rendering/qenTextureSoftware.h"
#include "support/qenSoftwareTargets.h"
#include "support/qenThreadPoolFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qen_texture_span_test {

using qen::Float2;
using qen::Float4;
using qen::FormatID;
using qen::Image;
using qen::IVec2;
using qen::IVec3;
using qen::IVec4;
using qen::Rect;
using qen::SmartPointer;
using qen::TextureSoftware;
using Bytes = std::vector<unsigned char>;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// A small deterministic byte source.
struct Noise {
    uint32_t state;
    unsigned char next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<unsigned char>(state >> 24);
    }
};

// Texels whose last byte (the alpha of the sources that have one) comes in groups of four that
// are all 255 (sixteen in a row), all 0, 255 and 0 mixed, or anything: the cases the span rule
// treats apart.
Bytes spanTexels(int count, int bytes, Noise& noise) {
    Bytes texels(size_t(count) * bytes);
    for (unsigned char& b : texels)
        b = noise.next();
    for (int j = 0; j < count; ++j) {
        const int group = j / 4 % 8;
        unsigned char& alpha = texels[size_t(j) * bytes + bytes - 1];
        if (group < 4)
            alpha = 255;
        else if (group == 4)
            alpha = 0;
        else if (group == 5)
            alpha = (j & 1) ? 255 : 0;
    }
    return texels;
}

// The formats, in the order of the tables below.
template <class Pixel, class Semantic, FormatID Id>
struct Format {
    using P = Pixel;
    using S = Semantic;
    static constexpr FormatID id = Id;
};
using L = Format<unsigned char, qen::SemanticL, 201>;
using A = Format<unsigned char, qen::SemanticA, 205>;
using LA = Format<IVec2<unsigned char>, qen::SemanticLA, 202>;
using RGB = Format<IVec3<unsigned char>, qen::SemanticRGB, 203>;
using RGB565 = Format<qen::RGB565, qen::SemanticRGB, 206>;
using RGBA = Format<IVec4<unsigned char>, qen::SemanticRGBA, 204>;
using RGBA4444 = Format<qen::RGBA4444, qen::SemanticRGBA, 207>;
using BGRA = Format<IVec4<unsigned char>, qen::SemanticBGRA, 209>;
using BGR = Format<IVec3<unsigned char>, qen::SemanticBGR, 210>;

template <class... F>
struct FormatList {};
using Formats = FormatList<L, A, LA, RGB, RGB565, RGBA, RGBA4444, BGRA, BGR>;
constexpr int FormatCount = 9;
const char* const FormatNames[FormatCount] = {"L",    "A",        "LA",   "RGB", "RGB565",
                                              "RGBA", "RGBA4444", "BGRA", "BGR"};

struct FormatInfo {
    FormatID id;
    int sourceBytes;
    int targetBytes;
};

template <class... F>
constexpr std::array<FormatInfo, FormatCount> formatInfos(FormatList<F...>) {
    return {FormatInfo{F::id, qen::texel::SourceTexel<typename F::P, typename F::S>::Bytes,
                       qen::texel::TargetTexel<typename F::P, typename F::S>::Bytes}...};
}
constexpr std::array<FormatInfo, FormatCount> Infos = formatInfos(Formats{});

int formatIndex(FormatID id) {
    for (int i = 0; i < FormatCount; ++i)
        if (Infos[size_t(i)].id == id)
            return i;
    return -1;
}

// The per-pixel rule of one pair, copyTexel<Target, Source, SkipFaint, White>, as
// rule[SkipFaint][White].
using PixelRule = void (*)(unsigned char* pixel, const unsigned char* texel, const Float4& tint);
struct PairRules {
    PixelRule rule[2][2];
};

template <class T, class S>
constexpr PairRules pairRules() {
    using Target = qen::texel::TargetTexel<typename T::P, typename T::S>;
    using Source = qen::texel::SourceTexel<typename S::P, typename S::S>;
    using qen::texel::copyTexel;
    return {{{&copyTexel<Target, Source, false, false>, &copyTexel<Target, Source, false, true>},
             {&copyTexel<Target, Source, true, false>, &copyTexel<Target, Source, true, true>}}};
}

template <class T, class... S>
constexpr std::array<PairRules, FormatCount> targetRow(FormatList<S...>) {
    return {pairRules<T, S>()...};
}

template <class... T>
constexpr std::array<std::array<PairRules, FormatCount>, FormatCount> pairTable(FormatList<T...> formats) {
    return {targetRow<T>(formats)...};
}

// [target][source].
constexpr std::array<std::array<PairRules, FormatCount>, FormatCount> PixelRules = pairTable(Formats{});

// A span rule against the per-pixel rule pixel by pixel, over spans of many widths.
::testing::AssertionResult spanMatchesPixels(const qen::texel::SpanRule& rule, PixelRule pixelRule,
                                             const FormatInfo& target, const FormatInfo& source) {
    Noise noise{12345};
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 17, 35, 67}) {
        const Bytes texels = spanTexels(width, source.sourceBytes, noise);
        Bytes spanPixels(size_t(width) * target.targetBytes);
        for (unsigned char& b : spanPixels)
            b = noise.next();
        Bytes pixelByPixel = spanPixels;
        qen::texel::copySpan(spanPixels.data(), texels.data(), width, rule);
        for (int j = 0; j < width; ++j)
            pixelRule(pixelByPixel.data() + j * target.targetBytes, texels.data() + j * source.sourceBytes,
                      rule.tint);
        if (spanPixels != pixelByPixel)
            return ::testing::AssertionFailure() << "width " << width;
    }
    return ::testing::AssertionSuccess();
}

const Float4 SpanTints[] = {
    {1, 1, 1, 1},   {0.5f, 0.25f, 1, 1}, {1, 1, 1, 0.5f},    {3, -2, 1.5f, 0.7f},
    {NaN, 1, 1, 1}, {1, 1, 1, 0.0021f},  {10, 10, 10, 0.5f}, {0.2f, 0.4f, 0.6f, 1},
};

// Every source on every target, as a copy runs it: the pair's own span, the white opaque shortcut
// or the source read a piece at a time and blended by the target, whichever the copy picks for the
// tint and the kernel. Then the pieces alone, without the pair's span or the shortcut, which must
// store what the rule stores without its byte shortcut, under white too.
TEST(SoftwareTextureSpan, StoresWhatThePerPixelRuleStores) {
    for (int t = 0; t < FormatCount; ++t) {
        const qen::texture::TargetRule* target = qen::texture::targetRuleOfFormat(Infos[size_t(t)].id);
        ASSERT_NE(target, nullptr) << FormatNames[t];
        for (int s = 0; s < FormatCount; ++s) {
            const PairRules& pixelRules = PixelRules[size_t(t)][size_t(s)];
            for (const Float4& tint : SpanTints) {
                const bool white = tint.x == 1 && tint.y == 1 && tint.z == 1 && tint.w == 1;
                for (const bool skipFaint : {true, false}) {
                    qen::texel::SpanRule rule;
                    ASSERT_TRUE(qen::texture::spanRuleOf(*target, Infos[size_t(s)].id, tint, skipFaint, rule))
                        << FormatNames[s];
                    const auto context = [&] {
                        return ::testing::Message()
                               << FormatNames[s] << " onto " << FormatNames[t] << ", skip faint " << skipFaint
                               << ", tint (" << tint.x << ", " << tint.y << ", " << tint.z << ", " << tint.w
                               << ")";
                    };
                    EXPECT_TRUE(spanMatchesPixels(rule, pixelRules.rule[skipFaint][white], Infos[size_t(t)],
                                                  Infos[size_t(s)]))
                        << context();
                    rule.direct = nullptr;
                    rule.white = nullptr;
                    EXPECT_TRUE(spanMatchesPixels(rule, pixelRules.rule[skipFaint][false], Infos[size_t(t)],
                                                  Infos[size_t(s)]))
                        << "pieces alone, " << context();
                }
            }
        }
    }
}

// The reference: every pixel mapped on its own by the copy's steps, its texel clamped into the
// texture and the rule applied pixel by pixel, the unscaled kernel's faint-pixel skip where the
// copy reads one texel per pixel inside the texture's row.
void referenceCopy(Image& target, const Image& source, const qen::texture::Mapping& m, const Float4& tint,
                   const PairRules& pixelRules, int sourceBytes, int targetBytes) {
    const int width = m.destination.z - m.destination.x;
    const int textureWidth = source.m_planeSize[0].x;
    const int maxColumn = textureWidth - 1;
    const int maxRow = source.m_planeSize[0].y - 1;
    const Float2 a = m.start, b = m.columnStep, c = m.rowStep;
    const int firstColumn = qen::rasterTruncate(a.x);
    const bool unscaled = b.y == 0.0f && b.x == 1.0f && c.x == 0.0f && firstColumn >= 0 &&
                          qen::rasterTruncate(a.x + float(width)) < textureWidth &&
                          int64_t(firstColumn) + width <= textureWidth;
    const PixelRule pixelRule = pixelRules.rule[unscaled][false];
    for (int i = 0; i < m.destination.w - m.destination.y; ++i) {
        float x = float(i) * c.x + a.x;
        float y = float(i) * c.y + a.y;
        const int rowY = qen::texture::clampTexel(y, maxRow);
        unsigned char* out = target.m_planeData[0] +
                             ptrdiff_t(m.destination.y + i) * target.m_planeRowBytes[0] +
                             ptrdiff_t(m.destination.x) * targetBytes;
        for (int j = 0; j < width; ++j, out += targetBytes) {
            const int row = b.y != 0.0f ? qen::texture::clampTexel(y, maxRow) : rowY;
            const int column = unscaled ? firstColumn + j : qen::texture::clampTexel(x, maxColumn);
            const unsigned char* in = source.m_planeData[0] + ptrdiff_t(row) * source.m_planeRowBytes[0] +
                                      ptrdiff_t(column) * sourceBytes;
            pixelRule(out, in, tint);
            x += b.x;
            y += b.y;
        }
    }
}

struct CopyCase {
    const char* what;
    Rect dst;
    Rect src;
    int orientation;
    IVec4<int> clip;
};

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// Copies of a 24 × 20 texture onto a 75 × 70 target.
const CopyCase CopyCases[] = {
    {"whole texture 1:1", rect(3, 5, 27, 25), rect(0, 0, 1, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {"part 1:1, odd width", rect(1, 2, 12, 9), rect(0.125f, 0.1f, 0.583333f, 0.45f), 0,
     IVec4<int>(0, 0, 75, 70)},
    {"whole 1:1 clipped left and top", rect(-5, -3, 19, 17), rect(0, 0, 1, 1), 0, IVec4<int>(2, 1, 75, 70)},
    {"2x up", rect(0, 0, 48, 40), rect(0, 0, 1, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {"3x up, odd offset", rect(1.4f, 2.6f, 73.4f, 62.6f), rect(0, 0, 1, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {"1/3 down", rect(4, 4, 12, 11), rect(0, 0, 1, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {"wide, 67 columns", rect(2, 0, 69, 9), rect(0, 0, 1, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {"mirrored", rect(0, 0, 24, 20), rect(0, 0, 1, 1), 4, IVec4<int>(0, 0, 75, 70)},
    {"half turn, clipped", rect(0, 0, 37, 33), rect(0, 0, 1, 1), 2, IVec4<int>(3, 4, 30, 28)},
    {"source beyond the texture", rect(0, 0, 50, 41), rect(-0.5f, -0.25f, 1.5f, 1.25f), 0,
     IVec4<int>(0, 0, 75, 70)},
    {"source mirrored by its corners", rect(0, 0, 24, 20), rect(1, 1, 0, 0), 0, IVec4<int>(0, 0, 75, 70)},
    {"quarter turn", rect(0, 0, 20, 24), rect(0, 0, 1, 1), 1, IVec4<int>(0, 0, 75, 70)},
    {"quarter turn scaled, clipped", rect(-3, 2, 70, 67), rect(0, 0, 1, 1), 3, IVec4<int>(1, 0, 74, 60)},
    {"transposed, 67 wide", rect(0, 0, 67, 30), rect(0, 0, 1, 1), 7, IVec4<int>(0, 0, 75, 70)},
    {"anti-diagonal", rect(5, 5, 29, 25), rect(0.1f, 0.2f, 0.9f, 0.7f), 5, IVec4<int>(0, 0, 75, 70)},
    {"source width infinite", rect(0, 0, 10, 10), rect(0, 0, Inf, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {"source NaN", rect(0, 0, 10, 10), rect(NaN, 0, 1, 1), 0, IVec4<int>(0, 0, 75, 70)},
};

class SoftwareTextureSpanCopy : public qen::test::ThreadPoolTest {
protected:
    void SetUp() override {
        ThreadPoolTest::SetUp();
        installPools(1, 4);
        system().logicalProcessorCount = 3;
    }

    void expectCopiesMatchReference(FormatID targetFormat, FormatID sourceFormat, const Float4& tint) {
        const int t = formatIndex(targetFormat);
        const int s = formatIndex(sourceFormat);
        ASSERT_GE(t, 0);
        ASSERT_GE(s, 0);
        const FormatInfo& targetInfo = Infos[size_t(t)];
        const FormatInfo& sourceInfo = Infos[size_t(s)];
        Noise noise{777};
        Image texels(sourceFormat, IVec2<int>(24, 20));
        for (int y = 0; y < 20; ++y) {
            const Bytes row = spanTexels(24, sourceInfo.sourceBytes, noise);
            std::memcpy(texels.m_planeData[0] + y * texels.m_planeRowBytes[0], row.data(), row.size());
        }
        qen::RendererSoftware renderer;
        SmartPointer<TextureSoftware> texture(
            static_cast<TextureSoftware*>(renderer.createTextureInternal()));
        texture->uploadData(texels);
        for (const CopyCase& copy : CopyCases) {
            SCOPED_TRACE(copy.what);
            SmartPointer<Image> target = qen::test::makeSoftwareTarget(targetFormat, 75, 70);
            for (uint32_t i = 0; i < target->m_buffer.length(); ++i)
                target->m_buffer.data()[i] = noise.next();
            SmartPointer<Image> expected = qen::test::makeSoftwareTarget(targetFormat, 75, 70);
            std::memcpy(expected->m_buffer.data(), target->m_buffer.data(), target->m_buffer.length());
            renderer.setRenderTarget(target.get());
            renderer.start();
            renderer.pushClip(copy.clip);
            renderer.pushColor(tint);
            renderer.drawTextureInternal(texture.get(), copy.dst, copy.src, copy.orientation);
            renderer.popColor();
            renderer.popClip();
            renderer.stop();
            qen::texture::Mapping mapping;
            if (qen::texture::mapTextureCopy(copy.dst, copy.src, qen::rotationTable[copy.orientation],
                                             copy.clip, IVec2<int>(24, 20), mapping))
                referenceCopy(*expected, texture->m_copy, mapping, tint, PixelRules[size_t(t)][size_t(s)],
                              sourceInfo.sourceBytes, targetInfo.targetBytes);
            EXPECT_EQ(qen::test::softwarePixels(*target), qen::test::softwarePixels(*expected));
        }
    }
};

TEST_F(SoftwareTextureSpanCopy, CopiesStoreWhatThePerPixelPathStores) {
    for (const Float4& tint : {Float4(1, 1, 1, 1), Float4(0.7f, 0.2f, 1, 0.6f)}) {
        SCOPED_TRACE(tint.w);
        expectCopiesMatchReference(204, 204, tint);
        expectCopiesMatchReference(204, 209, tint);
        expectCopiesMatchReference(204, 205, tint);
        expectCopiesMatchReference(210, 204, tint);
        expectCopiesMatchReference(201, 205, tint);
        expectCopiesMatchReference(201, 209, tint);
        expectCopiesMatchReference(206, 205, tint);
        expectCopiesMatchReference(206, 209, tint);
        expectCopiesMatchReference(202, 206, tint);
        expectCopiesMatchReference(207, 202, tint);
    }
}

} // namespace qen_texture_span_test
