// The dense copy of a volume: a one-cube RGB photo in rows of 60 bytes; a 40 x 40 x 40 16-bit
// volume of 8 cubes with stored and missing cubes, whose edge cubes' voxels outside the volume are
// never written; nothing written when the volume cannot be enabled.
#include "repo/qenCubeMemoryTestFixture.h"

#include <gtest/gtest.h>

namespace {

using qen::test::Bytes;
using qen::test::CubeMemoryTest;

class CubeDenseTest : public CubeMemoryTest {};

constexpr unsigned char Canary = 0xA5;

TEST_F(CubeDenseTest, APhotoIsCopiedInRowsOfItsWidth) {
    makeVolume(20, 10, 1, 203);
    Bytes photo(600);
    for (size_t i = 0; i < photo.size(); ++i)
        photo[i] = static_cast<unsigned char>(i * 7 + 3);
    cube().fillCompressedEncrypted(photo.data());
    drain(cube());
    ASSERT_EQ(cube().m_storedCubeCount, 1u);
    Bytes out(600 + 64, Canary);
    ASSERT_TRUE(cube().unfill(out.data()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 600), photo);
    EXPECT_EQ(Bytes(out.begin() + 600, out.end()), Bytes(64, Canary)) << "nothing past W x H x D";
}

TEST_F(CubeDenseTest, EdgeCubesAreCutAndMissingCubesAreZeros) {
    makeVolume(40, 40, 40); // 2 x 2 x 2 cubes
    // Voxel (x, y, z) holds 1 + x + 40 y + 1600 z inside the volume and 0xFFFF outside it.
    auto value = [](uint32_t x, uint32_t y, uint32_t z) { return uint16_t(1 + x + 40 * y + 1600 * z); };
    const uint32_t missing = 6;
    for (uint32_t index = 0; index < 8; ++index) {
        if (index == missing)
            continue;
        const uint32_t x0 = index % 2 * 32, y0 = index / 2 % 2 * 32, z0 = index / 4 * 32;
        std::string voxels(65536, '\0');
        for (uint32_t e = 0; e < 32768; ++e) {
            const uint32_t x = x0 + e % 32, y = y0 + e / 32 % 32, z = z0 + e / 1024;
            const uint16_t v = x < 40 && y < 40 && z < 40 ? value(x, y, z) : 0xFFFF;
            voxels[2 * e] = char(v & 0xFF);
            voxels[2 * e + 1] = char(v >> 8);
        }
        store(index, 401, qen::test::codedPayload(Bytes(voxels.begin(), voxels.end()), 104, 401));
    }
    Bytes out(40 * 40 * 40 * 2 + 64, Canary);
    ASSERT_TRUE(cube().unfill(out.data()));
    int wrong = 0;
    for (uint32_t z = 0; z < 40; ++z)
        for (uint32_t y = 0; y < 40; ++y)
            for (uint32_t x = 0; x < 40; ++x) {
                const size_t at = 2 * (x + 40 * (y + 40 * z));
                const bool inMissing = x < 32 && y >= 32 && z >= 32;
                const uint16_t expected = inMissing ? 0 : value(x, y, z);
                wrong += (out[at] | out[at + 1] << 8) != expected;
            }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Bytes(out.end() - 64, out.end()), Bytes(64, Canary));
    // Every cube stays loaded after the copy, without eviction.
    EXPECT_EQ(pool().m_memoryUsed, 8 * 65536u);
}

TEST_F(CubeDenseTest, NothingIsWrittenWithoutAFile) {
    makeVolume(20, 10, 1, 203);
    repository->cacheDirectory = cacheDirectory + "/missing";
    Bytes out(600, Canary);
    qen::test::LogCapture log;
    EXPECT_FALSE(cube().unfill(out.data()));
    EXPECT_EQ(out, Bytes(600, Canary));
}

} // namespace
