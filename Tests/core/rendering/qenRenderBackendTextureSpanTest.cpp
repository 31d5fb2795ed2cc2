// The textured copy's fast paths against the plain per-pixel rule they replace: the span rule
// (four pixels at a time, the white opaque byte copy) against copyTexel pixel by pixel for every
// source on every target, and whole copies (columns found once per copy, texels read in place or
// gathered) against a reference that maps, clamps and blends each pixel on its own, over odd
// widths, offsets, clips, mirrors, turns and sources beyond the texture. Both must store the
// same bytes.
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRenderBackendTexture.h"
#include "core/rendering/qenRendererSoftware.h"
#include "core/rendering/qenTextureSoftware.h"
#include "support/qenSoftwareTargets.h"
#include "support/qenThreadPoolFixture.h"

#include <gtest/gtest.h>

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

template <class Target, class Source, bool SkipFaint, bool White>
::testing::AssertionResult spanMatchesPixels(const Float4& tint) {
    Noise noise{12345};
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 17, 35, 67}) {
        const Bytes texels = spanTexels(width, Source::Bytes, noise);
        Bytes spanPixels(size_t(width) * Target::Bytes);
        for (unsigned char& b : spanPixels)
            b = noise.next();
        Bytes pixelByPixel = spanPixels;
        qen::texel::copySpan<Target, Source, SkipFaint, White>(spanPixels.data(), texels.data(), width, tint);
        for (int j = 0; j < width; ++j)
            qen::texel::copyTexel<Target, Source, SkipFaint, White>(pixelByPixel.data() + j * Target::Bytes,
                                                                    texels.data() + j * Source::Bytes, tint);
        if (spanPixels != pixelByPixel)
            return ::testing::AssertionFailure()
                   << "width " << width << ", skip faint " << SkipFaint << ", white " << White;
    }
    return ::testing::AssertionSuccess();
}

const Float4 SpanTints[] = {
    {1, 1, 1, 1},   {0.5f, 0.25f, 1, 1}, {1, 1, 1, 0.5f},    {3, -2, 1.5f, 0.7f},
    {NaN, 1, 1, 1}, {1, 1, 1, 0.0021f},  {10, 10, 10, 0.5f}, {0.2f, 0.4f, 0.6f, 1},
};

template <class Target, class Source>
::testing::AssertionResult pairMatches() {
    for (const Float4& tint : SpanTints) {
        for (auto result : {spanMatchesPixels<Target, Source, true, false>(tint),
                            spanMatchesPixels<Target, Source, false, false>(tint)})
            if (!result)
                return result << ", tint (" << tint.x << ", " << tint.y << ", " << tint.z << ", " << tint.w
                              << ")";
    }
    // The byte shortcut is taken only under exactly white.
    const Float4 white(1, 1, 1, 1);
    for (auto result : {spanMatchesPixels<Target, Source, true, true>(white),
                        spanMatchesPixels<Target, Source, false, true>(white)})
        if (!result)
            return result << ", white";
    return ::testing::AssertionSuccess();
}

template <class Pixel, class Semantic>
struct Format {
    using P = Pixel;
    using S = Semantic;
};
using L = Format<unsigned char, qen::SemanticL>;
using A = Format<unsigned char, qen::SemanticA>;
using LA = Format<IVec2<unsigned char>, qen::SemanticLA>;
using RGB = Format<IVec3<unsigned char>, qen::SemanticRGB>;
using RGB565 = Format<qen::RGB565, qen::SemanticRGB>;
using RGBA = Format<IVec4<unsigned char>, qen::SemanticRGBA>;
using RGBA4444 = Format<qen::RGBA4444, qen::SemanticRGBA>;
using BGRA = Format<IVec4<unsigned char>, qen::SemanticBGRA>;
using BGR = Format<IVec3<unsigned char>, qen::SemanticBGR>;

template <class T>
void expectEverySource(const char* target) {
    using Target = qen::texel::TargetTexel<typename T::P, typename T::S>;
    const auto check = [&]<class S>(const char* source) {
        EXPECT_TRUE((pairMatches<Target, qen::texel::SourceTexel<typename S::P, typename S::S>>()))
            << source << " onto " << target;
    };
    check.template operator()<L>("L");
    check.template operator()<A>("A");
    check.template operator()<LA>("LA");
    check.template operator()<RGB>("RGB");
    check.template operator()<RGB565>("RGB565");
    check.template operator()<RGBA>("RGBA");
    check.template operator()<RGBA4444>("RGBA4444");
    check.template operator()<BGRA>("BGRA");
    check.template operator()<BGR>("BGR");
}

TEST(SoftwareTextureSpan, StoresWhatThePerPixelRuleStores) {
    expectEverySource<L>("L");
    expectEverySource<A>("A");
    expectEverySource<LA>("LA");
    expectEverySource<RGB>("RGB");
    expectEverySource<RGB565>("RGB565");
    expectEverySource<RGBA>("RGBA");
    expectEverySource<RGBA4444>("RGBA4444");
    expectEverySource<BGRA>("BGRA");
    expectEverySource<BGR>("BGR");
}

// The reference: every pixel mapped on its own by the copy's steps, its texel clamped into the
// texture and the rule applied pixel by pixel, the unscaled kernel's faint-pixel skip where the
// copy reads one texel per pixel inside the texture's row.
template <class T, class S>
void referenceCopy(Image& target, const Image& source, const qen::texture::Mapping& m, const Float4& tint) {
    using Target = qen::texel::TargetTexel<typename T::P, typename T::S>;
    using Source = qen::texel::SourceTexel<typename S::P, typename S::S>;
    const int width = m.destination.z - m.destination.x;
    const int textureWidth = source.m_planeSize[0].x;
    const int maxColumn = textureWidth - 1;
    const int maxRow = source.m_planeSize[0].y - 1;
    const Float2 a = m.start, b = m.columnStep, c = m.rowStep;
    const int firstColumn = qen::rasterTruncate(a.x);
    const bool unscaled = b.y == 0.0f && b.x == 1.0f && c.x == 0.0f && firstColumn >= 0 &&
                          qen::rasterTruncate(a.x + float(width)) < textureWidth &&
                          int64_t(firstColumn) + width <= textureWidth;
    for (int i = 0; i < m.destination.w - m.destination.y; ++i) {
        float x = float(i) * c.x + a.x;
        float y = float(i) * c.y + a.y;
        const int rowY = qen::texture::clampTexel(y, maxRow);
        unsigned char* out = target.m_planeData[0] +
                             ptrdiff_t(m.destination.y + i) * target.m_planeRowBytes[0] +
                             ptrdiff_t(m.destination.x) * Target::Bytes;
        for (int j = 0; j < width; ++j, out += Target::Bytes) {
            const int row = b.y != 0.0f ? qen::texture::clampTexel(y, maxRow) : rowY;
            const int column = unscaled ? firstColumn + j : qen::texture::clampTexel(x, maxColumn);
            const unsigned char* in = source.m_planeData[0] + ptrdiff_t(row) * source.m_planeRowBytes[0] +
                                      ptrdiff_t(column) * Source::Bytes;
            if (unscaled)
                qen::texel::copyTexel<Target, Source, true, false>(out, in, tint);
            else
                qen::texel::copyTexel<Target, Source, false, false>(out, in, tint);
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

    template <class T, class S>
    void expectCopiesMatchReference(FormatID targetFormat, FormatID sourceFormat, const Float4& tint) {
        using Source = qen::texel::SourceTexel<typename S::P, typename S::S>;
        Noise noise{777};
        Image texels(sourceFormat, IVec2<int>(24, 20));
        for (int y = 0; y < 20; ++y) {
            const Bytes row = spanTexels(24, Source::Bytes, noise);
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
                referenceCopy<T, S>(*expected, texture->m_copy, mapping, tint);
            EXPECT_EQ(qen::test::softwarePixels(*target), qen::test::softwarePixels(*expected));
        }
    }
};

TEST_F(SoftwareTextureSpanCopy, CopiesStoreWhatThePerPixelPathStores) {
    for (const Float4& tint : {Float4(1, 1, 1, 1), Float4(0.7f, 0.2f, 1, 0.6f)}) {
        SCOPED_TRACE(tint.w);
        expectCopiesMatchReference<RGBA, RGBA>(204, 204, tint);
        expectCopiesMatchReference<RGBA, BGRA>(204, 209, tint);
        expectCopiesMatchReference<RGBA, A>(204, 205, tint);
        expectCopiesMatchReference<BGR, RGBA>(210, 204, tint);
        expectCopiesMatchReference<L, A>(201, 205, tint);
        expectCopiesMatchReference<L, BGRA>(201, 209, tint);
        expectCopiesMatchReference<RGB565, A>(206, 205, tint);
        expectCopiesMatchReference<RGB565, BGRA>(206, 209, tint);
        expectCopiesMatchReference<LA, RGB565>(202, 206, tint);
        expectCopiesMatchReference<RGBA4444, LA>(207, 202, tint);
    }
}

} // namespace qen_texture_span_test
