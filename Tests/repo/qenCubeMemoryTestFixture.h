// qen::test::CubeMemoryTest: the cube cache fixture with a fresh process-wide pool of a chosen
// device memory for every test, cubes cut from the synthetic CT, MR and photo volumes, their
// payloads coded by the cube codecs, and the storing of a cube through the receive path and the
// save pipeline.
#pragma once

#include "repo/cubeJPEG/qenJPEG12BitDecoder.h"
#include "repo/cubeJPEG/qenJPEG12BitEncoder.h"
#include "repo/cubeJPEG/qenJPEG8BitDecoder.h"
#include "repo/cubeJPEG/qenJPEG8BitEncoder.h"
#include "repo/qenCubeCacheTestFixture.h"
#include "repo/qenDeltaRiceCodec.h"
#include "support/qenSyntheticVolumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qen::test {

using Bytes = std::vector<unsigned char>;

enum class Source { CT, MR, Photo };

// A full cube of the synthetic volume, from a region with content (the body, the head).
inline Bytes sourceCube(Source source, int variant = 0) {
    switch (source) {
    case Source::CT:
        return cutCube(ctLikeVolume(), 6 + variant % 4, 7, variant / 4 % 2);
    case Source::MR:
        return cutCube(mrLikeVolume(), 3 + variant % 3, 4, 0);
    case Source::Photo:
    default:
        return cutCube(photoLikeVolume(), 2 + variant % 4, 3, 0);
    }
}

// The payload of a cube in the coding, as a server sends it: the codecs' own coders at a fixed
// quality; maxValue is the volume's (the fixture's image extension: 4095).
inline std::string codedPayload(const Bytes& cube, FormatID format, int32_t coding,
                                unsigned maxValue = 4095) {
    Bytes out(cube.size() + 1024);
    int length = -1;
    switch (coding) {
    case 400:
        return std::string(cube.begin(), cube.end());
    case 401:
        length = util::compressDeltaRiceCodec(out.data(), format, cube.data(), int(cube.size()));
        break;
    case 405: {
        SmartPointer<JPEG8BitEncoder> coder(new JPEG8BitEncoder());
        length = coder->compressCubeJPEG_RGB8({out.data(), uint32_t(out.size())},
                                              {cube.data(), uint32_t(cube.size())}, 90);
        break;
    }
    case 406: {
        SmartPointer<JPEG12BitEncoder> coder(new JPEG12BitEncoder());
        length = coder->compressCubeJPEG_Gray12({out.data(), uint32_t(out.size())},
                                                {cube.data(), uint32_t(cube.size())}, maxValue, 90);
        break;
    }
    default:
        break;
    }
    EXPECT_GT(length, 0) << "coding " << coding;
    return std::string(out.begin(), out.begin() + std::max(length, 0));
}

// What the codecs' own decoders make of a payload: the reference of a lossy load.
inline Bytes decodedPayload(const std::string& payload, int32_t coding, size_t cubeBytes,
                            unsigned maxValue = 4095) {
    Bytes out(cubeBytes, 0xEE);
    const ConstByteSpan in{reinterpret_cast<const unsigned char*>(payload.data()), uint32_t(payload.size())};
    if (coding == 405)
        SmartPointer<JPEG8BitDecoder>(new JPEG8BitDecoder())
            ->uncompressCubeJPEG_RGB8({out.data(), uint32_t(out.size())}, in);
    else
        SmartPointer<JPEG12BitDecoder>(new JPEG12BitDecoder())
            ->uncompressCubeJPEG_Gray12({out.data(), uint32_t(out.size())}, in, maxValue);
    return out;
}

// The mean absolute difference of two cubes' elements (16-bit little-endian or bytes).
inline double meanError(const Bytes& a, const Bytes& b, bool sixteenBit) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i + (sixteenBit ? 1 : 0) < a.size() && i < b.size();
         i += sixteenBit ? 2 : 1, ++count) {
        const int x = sixteenBit ? a[i] | a[i + 1] << 8 : a[i];
        const int y = sixteenBit ? b[i] | b[i + 1] << 8 : b[i];
        sum += std::abs(x - y);
    }
    return count ? sum / double(count) : 0;
}

class CubeMemoryTest : public CubeCacheTest {
public:
    static constexpr uint64_t MiB = 1048576;

    void SetUp() override {
        CubeCacheTest::SetUp();
        usePool(1024 * MiB);
    }
    void TearDown() override {
        CubeCacheTest::TearDown();
        DatumExtCube::g_cubepool = nullptr;
    }
    // Volumes made from now on share a new pool fixed for a device of that much memory.
    void usePool(uint64_t physicalMemory) {
        DatumExtCube::g_cubepool = new DatumExtCube::CubePool(physicalMemory);
    }
    DatumExtCube::CubePool& pool() { return *DatumExtCube::g_cubepool; }

    // Stores the payload as cube index of the current volume through receipt and the save
    // pipeline.
    void store(uint32_t index, int32_t coding, const std::string& payload) {
        ASSERT_TRUE(cube().enableMemoryRepresentation());
        ASSERT_TRUE(receive(index, coding, payload)) << "cube " << index;
        drain(cube());
        ASSERT_TRUE(cube().m_cubeFlags[index] & DatumExtCube::FlagStored) << "cube " << index;
    }
    // A copy of the loaded cube (a reslice task's load).
    Bytes load(uint32_t index) {
        const unsigned char* voxels = cube().loadCube(index, true, false);
        if (!voxels)
            return {};
        return Bytes(voxels, voxels + cube().m_cubeByteSize);
    }
};

} // namespace qen::test
