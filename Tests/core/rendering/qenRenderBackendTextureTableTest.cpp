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
    {0xdf0b38f248d3114dull, 0x2a212d4f3c40e521ull, 0x79b997de086273ffull, 0x594ce20cd28cc0cdull,
     0xd15b1c506cc12433ull, 0x86ebaf42d94def0full, 0x4ca7c477a4531a31ull, 0xea4e598397b15b26ull,
     0x8db03d6d289edaabull},
    // onto A
    {0xed092652a0422fb5ull, 0xed092652a0422fb5ull, 0x6567cf9d29c3d165ull, 0x7c1aee66546e3085ull,
     0x6567cf9d29c3d165ull, 0x7ae597cb5fc822d5ull, 0x6567cf9d29c3d165ull, 0x7ae597cb5fc822d5ull,
     0x7c1aee66546e3085ull},
    // onto LA
    {0x1b3b85ff3b0295dbull, 0xdba76c376daa638eull, 0x164665e74592b7ffull, 0x215e9910081dc3d9ull,
     0x0064dfb0737436f5ull, 0x6a43679ea5cc3f3eull, 0xdd1c7c0b9f34f0afull, 0x3648f12427c0ba2eull,
     0x0693b1871372f87full},
    // onto RGB
    {0xa6fd0309d171994dull, 0xcc976232dcf6b2bbull, 0x4da39d03975254e1ull, 0xcc5c761897dc4914ull,
     0xdbde2128f804edd9ull, 0xeb2f78b0a249a538ull, 0x6071c71b807dcdaaull, 0x85ada27e101f81bcull,
     0x357a282c121b47dbull},
    // onto RGB565
    {0x110d19859ad8faf6ull, 0x8a424ff9a722af8full, 0x103373b4fe490a67ull, 0x269bacd9236b6ddeull,
     0x73f87689df841751ull, 0x354f7a7d836a9b2eull, 0x3e0beb428d05aba7ull, 0x03787e89d415ceffull,
     0x1d8740642df8e147ull},
    // onto RGBA8888
    {0xc43f9d3a952c35b6ull, 0xdce4065a7d1f8d2bull, 0xfa8b01244b337a94ull, 0xaf7ee0bff1ee0086ull,
     0x254b4d8f7f275637ull, 0xc644f4c6cdb097e7ull, 0x8f89103696f5884dull, 0xb27d11dd6a4ac1a2ull,
     0xa8dace5cdfbf1331ull},
    // onto RGBA4444
    {0x8b80d6dd06252b16ull, 0xf2cc94da2b3a6eb9ull, 0xcf7569b1f92c9311ull, 0x7f081f5307faaf49ull,
     0xc4c75380fb5848a1ull, 0x9e480367d7d03e39ull, 0x5cda039c5b8e0a1eull, 0xb3111a11ce7873b9ull,
     0xf819ba85a50774c9ull},
    // onto BGRA8888
    {0xf62f6f56e3e31b86ull, 0x11752422b2570d9aull, 0x12edd14417995f42ull, 0xf4c882070e84f39dull,
     0xc161d753e00e8837ull, 0xca4067927a122e17ull, 0x629a387861f40e83ull, 0x2911d906fa58a9faull,
     0x6990dc99eb6e2f49ull},
    // onto BGR888
    {0xb039e4d32bb0d8b2ull, 0xa89bf0079643d896ull, 0x84430afca0d5fc2bull, 0x8b9e2d41810b28dfull,
     0xf3de9c16c32d524aull, 0xbe9859b7b13593d9ull, 0x489572b90dfc2ffbull, 0x0e0beac9b9a9233bull,
     0x40877eaeedf1e426ull},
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
