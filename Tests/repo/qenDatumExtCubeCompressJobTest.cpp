// Coding a volume for upload: each cube goes in the smallest of raw, DeltaRice and JPEG at
// quality 90 (computed here with the codecs directly); an all-zero cube codes small, a random
// cube that DeltaRice cannot shrink goes raw unless JPEG is smaller, an 8-bit grey volume goes
// raw; the info line counts raw and coded bytes; the quality override is 90 during the upload
// only; a receiving volume reads the packets back into the same volume.
#include "core/types/qenPacket.h"
#include "repo/qenCubeMemoryTestFixture.h"
#include "repo/qenDatumFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using qen::DatumExtCube;
using qen::Packet;
using qen::SmartPointer;
using qen::test::Bytes;
using qen::test::CubeMemoryTest;
using qen::test::LogCapture;
using qen::test::meanError;
using qen::test::Source;
using qen::test::sourceCube;

// Collects the packets and the repository's quality override at each write.
class UploadWriter : public qen::PacketWriter {
public:
    explicit UploadWriter(qen::Repository* repository)
        : repository(repository) {}
    void write(Packet* packet) override {
        packets.emplace_back(packet);
        qualities.push_back(repository->cubeQualityOverride);
    }
    qen::Repository* repository;
    std::vector<SmartPointer<Packet>> packets;
    std::vector<int32_t> qualities;
};

// The smallest coding as the upload must choose it, from the codecs called here.
std::pair<int32_t, std::string> smallest(const Bytes& cube, qen::FormatID format) {
    std::pair<int32_t, std::string> best{400, std::string(cube.begin(), cube.end())};
    Bytes out(cube.size() + 1024);
    const int deltaRice =
        qen::util::compressDeltaRiceCodec(out.data(), format, cube.data(), int(cube.size()));
    if (deltaRice >= 1)
        best = {401, std::string(out.begin(), out.begin() + deltaRice)};
    if (format == 104 || format == 203) {
        const std::string jpeg = qen::test::codedPayload(cube, format, format == 104 ? 406 : 405);
        if (!jpeg.empty() && jpeg.size() < best.second.size())
            best = {format == 104 ? 406 : 405, jpeg};
    }
    return best;
}

std::string cargoOf(const Packet& packet) {
    const qen::ConstByteSpan cargo = packet.getCargo();
    return std::string(reinterpret_cast<const char*>(cargo.data), cargo.length);
}

class CubeUploadTest : public CubeMemoryTest {};

TEST_F(CubeUploadTest, EachCubeGoesInItsSmallestCoding) {
    const struct {
        const char* name;
        qen::FormatID format;
        std::vector<Bytes> cubes; // empty: not stored (loads as zeros)
    } rows[] = {
        {"CT with a missing and a random cube",
         104,
         {sourceCube(Source::CT, 0),
          sourceCube(Source::CT, 1),
          {},
          qen::test::greyEdgeCube(qen::test::EdgeCube::Random)}},
        {"MR", 104, {sourceCube(Source::MR, 0), sourceCube(Source::MR, 1), {}, {}}},
        {"photo",
         203,
         {sourceCube(Source::Photo, 0),
          qen::test::colourEdgeCube(qen::test::EdgeCube::Random),
          {},
          sourceCube(Source::Photo, 2)}},
        {"8-bit grey", 102, {Bytes(32768, 7), Bytes(32768, 200), {}, {}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        makeVolume(64, 64, 32, row.format); // 4 cubes
        const size_t size = cube().m_cubeByteSize;
        for (uint32_t i = 0; i < 4; ++i)
            if (!row.cubes[i].empty())
                store(i, 400, std::string(row.cubes[i].begin(), row.cubes[i].end()));
        UploadWriter writer(repository.get());
        LogCapture log;
        cube().uploadDataHack(&writer);
        const std::string text = log.text();
        ASSERT_EQ(writer.packets.size(), 4u);
        uint64_t coded = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const Packet& packet = *writer.packets[i];
            const Bytes voxels = row.cubes[i].empty() ? Bytes(size, 0) : row.cubes[i];
            const auto [coding, payload] = smallest(voxels, row.format);
            EXPECT_EQ(packet.getInteger("realIndex"), i);
            EXPECT_EQ(packet.getInteger("compressionFormat"), coding);
            EXPECT_EQ(cargoOf(packet), payload);
            if (row.format == 102) {
                EXPECT_EQ(coding, 400) << "never JPEG, and DeltaRice takes no 8-bit grey";
            }
            if (row.cubes[i].empty() && row.format != 102) {
                EXPECT_LT(payload.size(), 1024u) << "an all-zero cube codes small";
            }
            EXPECT_EQ(writer.qualities[i], 90);
            coded += packet.getPayloadSize();
        }
        EXPECT_EQ(repository->cubeQualityOverride, -1);
        EXPECT_EQ(LogCapture::countOccurrences(
                      text, "queued upload of image data " + std::to_string(4 * size) + " bytes in " +
                                std::to_string(coded) + " compressed bytes, factor="),
                  1)
            << text;
        EXPECT_EQ(LogCapture::countOccurrences(text, "modality compression ratio not set"), 0);
        EXPECT_GT(coded, 0u);
    }
}

TEST_F(CubeUploadTest, AReceivingVolumeReadsTheUploadBack) {
    const struct {
        const char* name;
        qen::FormatID format;
        Source source;
    } rows[] = {{"CT", 104, Source::CT}, {"photo", 203, Source::Photo}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        makeVolume(64, 64, 32, row.format);
        for (uint32_t i = 0; i < 3; ++i) { // cube 3 stays missing
            const Bytes voxels = sourceCube(row.source, int(i));
            store(i, 400, std::string(voxels.begin(), voxels.end()));
        }
        const size_t bytes = 64 * 64 * 32 * (row.format == 203 ? 3 : 2);
        Bytes sent(bytes);
        ASSERT_TRUE(cube().unfill(sent.data()));
        qen::test::CollectingWriter writer;
        cube().uploadDataHack(&writer);
        const SmartPointer<qen::Datum> sender = datum;

        // A second item of the same geometry receives the packets as they travel.
        datum = new qen::Datum();
        datum->datumGUID = qen::test::guidOf(0xBEEF, 1);
        datum->ext->image = qen::test::imageExtension(64, 64, 32, row.format);
        repository->addDatum(datum.get());
        datum->ext->cube = new DatumExtCube(datum.get());
        ASSERT_TRUE(cube().enableMemoryRepresentation());
        for (const SmartPointer<Packet>& packet : writer.packets)
            ASSERT_TRUE(cube().receivedCubeDataPacket(qen::test::asReceived(*packet).get()));
        drain(cube());
        EXPECT_EQ(cube().m_storedCubeCount, 4u);
        Bytes received(bytes);
        ASSERT_TRUE(cube().unfill(received.data()));
        EXPECT_LE(meanError(received, sent, row.format == 104), row.format == 104 ? 0.01 * 4095 : 3.0);
        EXPECT_FALSE(cube().m_needsRepair);
    }
}

} // namespace
