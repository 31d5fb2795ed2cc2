// Every source format copied onto every target format, through every row kernel of the textured
// copy (1:1, columns side by side, columns gathered, turned, the column moving with the row) and
// under tints that take each branch of the texel rule (white for the byte shortcuts, translucent,
// faint enough for the skip, beyond 0..1, NaN). The bytes each pair stores are pinned by one
// checksum: the kernels are shared between the pairs in ways that change for speed or build
// time, and none of those changes may move a single byte of any pair.
#include "core/media/qenImage.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenRendererSoftware.h"
#include "core/rendering/qenTextureSoftware.h"
#include "support/qenSoftwareTargets.h"
#include "support/qenThreadPoolFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace qen_texture_table_test {

using qen::Float2;
using qen::Float4;
using qen::FormatID;
using qen::Image;
using qen::IVec2;
using qen::IVec4;
using qen::Rect;
using qen::SmartPointer;
using qen::TextureSoftware;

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

// FNV-1a over the bytes of every copy of one pair, in order.
struct Checksum {
    uint64_t value = 0xCBF29CE484222325ull;
    void add(const qen::test::SoftwareBytes& bytes) {
        for (unsigned char b : bytes)
            value = (value ^ b) * 0x100000001B3ull;
    }
};

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

struct TableCopy {
    Rect dst;
    Rect src;
    int orientation;
    IVec4<int> clip;
};

// Copies of a 37 × 21 texture onto a 75 × 70 target.
const TableCopy TableCopies[] = {
    {rect(3, 5, 40, 26), rect(0, 0, 1, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {rect(1, 2, 12, 9), rect(0.125f, 0.1f, 0.42f, 0.45f), 0, IVec4<int>(0, 0, 75, 70)},
    {rect(-5, -3, 32, 18), rect(0, 0, 1, 1), 0, IVec4<int>(2, 1, 75, 70)},
    // Columns one texel apart without the exact unit step of the 1:1 copy.
    {rect(2, 3, 32, 20), rect(0, 0, 30.0f / 37.0f, 0.8f), 0, IVec4<int>(0, 0, 75, 70)},
    {rect(0, 0, 74, 42), rect(0, 0, 1, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {rect(1.4f, 2.6f, 73.4f, 62.6f), rect(0, 0, 0.7f, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {rect(4, 4, 16, 11), rect(0, 0, 1, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {rect(2, 0, 71, 9), rect(0, 0, 1, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {rect(0, 0, 37, 21), rect(0, 0, 1, 1), 4, IVec4<int>(0, 0, 75, 70)},
    {rect(0, 0, 50, 33), rect(0, 0, 1, 1), 2, IVec4<int>(3, 4, 30, 28)},
    {rect(0, 0, 50, 41), rect(-0.5f, -0.25f, 1.5f, 1.25f), 0, IVec4<int>(0, 0, 75, 70)},
    {rect(0, 0, 37, 21), rect(1, 1, 0, 0), 0, IVec4<int>(0, 0, 75, 70)},
    {rect(0, 0, 21, 37), rect(0, 0, 1, 1), 1, IVec4<int>(0, 0, 75, 70)},
    {rect(-3, 2, 70, 67), rect(0, 0, 1, 1), 3, IVec4<int>(1, 0, 74, 60)},
    {rect(0, 0, 67, 30), rect(0, 0, 1, 1), 7, IVec4<int>(0, 0, 75, 70)},
    {rect(5, 5, 29, 25), rect(0.1f, 0.2f, 0.9f, 0.7f), 5, IVec4<int>(0, 0, 75, 70)},
    {rect(7, 3, 73, 69), rect(0, 0, 1, 1), 6, IVec4<int>(0, 0, 75, 70)},
    // An infinite source width: the column moves with the row.
    {rect(0, 0, 10, 10), rect(0, 0, Inf, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {rect(0, 0, 10, 10), rect(-3e38f, 0, 3e38f, 1), 0, IVec4<int>(0, 0, 75, 70)},
    {rect(0, 0, 10, 10), rect(NaN, 0, 1, 1), 0, IVec4<int>(0, 0, 75, 70)},
};

const Float4 TableTints[] = {
    {1, 1, 1, 1},       {0.7f, 0.2f, 1, 0.6f}, {3, -2, 1.5f, 0.7f},
    {1, 1, 1, 0.0021f}, {NaN, 1, 1, 1},        {0.2f, 0.4f, 0.6f, 1},
};

// The source formats, in the order of qen::test::SoftwareTargets.
const FormatID TableSources[] = {201, 205, 202, 203, 206, 204, 207, 209, 210};

// The checksum of every pair: [target][source], both in the order of qen::test::SoftwareTargets.
const uint64_t TableChecksums[9][9] = {
    // onto L
    {0x12f028087cdb5b4eull, 0x03eaaf8511433415ull, 0x771d4bf8f83efebdull, 0x56d0f432fb45e99cull,
     0x1e3061449a7e0c06ull, 0x3891843949cd51e9ull, 0xbb5395b2002a6a28ull, 0x8eeabc9bcd91bd63ull,
     0xf3f9ac7184daa81bull},
    // onto A
    {0x2e7323bdd0e156bdull, 0x2e7323bdd0e156bdull, 0x634746ab1f46ccc5ull, 0x751fc9ae695b8295ull,
     0x634746ab1f46ccc5ull, 0xb9e699f15378bd5dull, 0x634746ab1f46ccc5ull, 0xb9e699f15378bd5dull,
     0x751fc9ae695b8295ull},
    // onto LA
    {0xab665c3c66b1d9d2ull, 0x4144d821870978ecull, 0x4a2d1b22c2543287ull, 0x6a347d8ba2e516e4ull,
     0xf403a01adf119548ull, 0xd8271367245e8beaull, 0xbcefb6b78df3aec5ull, 0x8327f1bf8592f13eull,
     0xd65d5dce7dbc3224ull},
    // onto RGB
    {0x1727338bf8c84cf0ull, 0x06224e361d989bb9ull, 0xdd24b5f6e10f38f8ull, 0x6358fce20c4ef4c4ull,
     0xa854c5f9c8750a94ull, 0xdbf549ea640a5feeull, 0xcfdec7003a8beb82ull, 0x207d43bc23915bc1ull,
     0x548ca3aaabd6c48full},
    // onto RGB565
    {0x83de4e4ac8d0e22bull, 0xb9a9b0e0b3267148ull, 0x5f9f7ac6d2520f21ull, 0x94f684bacbcb9e8bull,
     0x283abc25bfb1f5e0ull, 0x600d65f7a622022cull, 0xf49067ed2326c85cull, 0x651c29b64b03ad87ull,
     0xd2bfabfa6d77e3a7ull},
    // onto RGBA8888
    {0xe3652f5ffdb85236ull, 0xb02f6fcd99460c66ull, 0x8b41f9aca5b7078aull, 0x3e501346c6aa5b86ull,
     0x0fea96a2e6617cc3ull, 0xbf32121213cf74c6ull, 0xb53014f4cc8853a5ull, 0x34ca5cd6960b8851ull,
     0x8f7fca057e5c186cull},
    // onto RGBA4444
    {0xeedd82d03fc8f60bull, 0xae54046989f51abfull, 0xc47bb81e5a1ea6bfull, 0xb8f7d6d53dbec201ull,
     0x7afdc54f3b2085b8ull, 0x4bd03e6de004c2a4ull, 0x4e7bc8c85ffed551ull, 0xebb638a699dfac54ull,
     0xdff95d0d79d93751ull},
    // onto BGRA8888
    {0xfefd23421fc46894ull, 0xcc9963647c8dc612ull, 0x96df5f5838284e59ull, 0xe2f9a02564855966ull,
     0x69c1ec6bd1442492ull, 0x83be0da220119986ull, 0x3970a582162864daull, 0x750a2f4892d42fdaull,
     0x9b984781037c0441ull},
    // onto BGR888
    {0x5c50d7b81af178bfull, 0xcc25efe9b16e208dull, 0xc34ba826191834aeull, 0x1a5151594d699ee4ull,
     0x61e3bab423e4d470ull, 0xc8f11943dfd1ed14ull, 0x5f725a39f8e6a83cull, 0x7242f653a45628cbull,
     0x3d634048caf5f4e4ull},
};

// The texels: noise whose last byte (the alpha of the sources that have one) comes in groups of
// four that are all 255 (sixteen in a row), all 0, 255 and 0 mixed, or anything.
void fillTexels(Image& texels, int bytes, Noise& noise) {
    for (int y = 0; y < texels.m_planeSize[0].y; ++y) {
        unsigned char* row = texels.m_planeData[0] + y * texels.m_planeRowBytes[0];
        for (int j = 0; j < texels.m_planeSize[0].x; ++j) {
            unsigned char* texel = row + j * bytes;
            for (int k = 0; k < bytes; ++k)
                texel[k] = noise.next();
            const int group = (j + y) / 4 % 8;
            if (group < 4)
                texel[bytes - 1] = 255;
            else if (group == 4)
                texel[bytes - 1] = 0;
            else if (group == 5)
                texel[bytes - 1] = (j & 1) ? 255 : 0;
        }
    }
}

class SoftwareTextureCopyTable : public qen::test::ThreadPoolTest {
protected:
    void SetUp() override {
        ThreadPoolTest::SetUp();
        installPools(1, 4);
        system().logicalProcessorCount = 3;
    }

    uint64_t pairChecksum(FormatID targetFormat, FormatID sourceFormat) {
        Noise noise{4242};
        const int sourceBytes = qen::test::softwarePixelBytes(sourceFormat);
        Image texels(sourceFormat, IVec2<int>(37, 21));
        fillTexels(texels, sourceBytes, noise);
        qen::RendererSoftware renderer;
        SmartPointer<TextureSoftware> texture(
            static_cast<TextureSoftware*>(renderer.createTextureInternal()));
        texture->uploadData(texels);
        // Every copy starts from the same noise on the target.
        SmartPointer<Image> before = qen::test::makeSoftwareTarget(targetFormat, 75, 70);
        for (uint32_t i = 0; i < before->m_buffer.length(); ++i)
            before->m_buffer.data()[i] = noise.next();
        SmartPointer<Image> target = qen::test::makeSoftwareTarget(targetFormat, 75, 70);
        Checksum checksum;
        for (const Float4& tint : TableTints) {
            for (const TableCopy& copy : TableCopies) {
                std::memcpy(target->m_buffer.data(), before->m_buffer.data(), before->m_buffer.length());
                renderer.setRenderTarget(target.get());
                renderer.start();
                renderer.pushClip(copy.clip);
                renderer.pushColor(tint);
                renderer.drawTextureInternal(texture.get(), copy.dst, copy.src, copy.orientation);
                renderer.popColor();
                renderer.popClip();
                renderer.stop();
                checksum.add(qen::test::softwarePixels(*target));
            }
        }
        // Rows longer than the pieces the copy works in: a 128 × 5 texture 1:1, read in place (the
        // copy's columns one texel apart), clipped by the target to 75 pixels.
        Image wide(sourceFormat, IVec2<int>(128, 5));
        fillTexels(wide, sourceBytes, noise);
        SmartPointer<TextureSoftware> wideTexture(
            static_cast<TextureSoftware*>(renderer.createTextureInternal()));
        wideTexture->uploadData(wide);
        const Rect wideCopies[][2] = {{rect(-20, 60, 108, 65), rect(0, 0, 1, 1)},
                                      {rect(-5, 50, 95, 55), rect(0, 0, 100.0f / 128.0f, 1)}};
        for (const Float4& tint : TableTints) {
            for (const Rect* copy : wideCopies) {
                std::memcpy(target->m_buffer.data(), before->m_buffer.data(), before->m_buffer.length());
                renderer.setRenderTarget(target.get());
                renderer.start();
                renderer.pushColor(tint);
                renderer.drawTextureInternal(wideTexture.get(), copy[0], copy[1], 0);
                renderer.popColor();
                renderer.stop();
                checksum.add(qen::test::softwarePixels(*target));
            }
        }
        return checksum.value;
    }
};

TEST_F(SoftwareTextureCopyTable, EveryPairStoresItsKnownBytes) {
    for (int t = 0; t < 9; ++t) {
        for (int s = 0; s < 9; ++s) {
            const uint64_t actual = pairChecksum(qen::test::SoftwareTargets[t].format, TableSources[s]);
            EXPECT_EQ(actual, TableChecksums[t][s])
                << qen::test::SoftwareTargets[s].name << " onto " << qen::test::SoftwareTargets[t].name
                << ": 0x" << std::hex << actual;
        }
    }
}

} // namespace qen_texture_table_test
