// qen::DatumExtCube's grid and record: cubes per axis, slices and cube bytes for volumes of both
// voxel formats, thick and thin; refusal of grids without extents, without whole-byte voxels or
// beyond the limits (one error line, no cubes); the record "DatumExtCube" written member by member
// and received as bytes is read and written back to the same bytes; flags keep only 0x2F and the
// stored cubes are counted; arrays of another length stop the read; ":cache:" is expanded and
// written back; the key is kept only at its length and never logged.
#include "repo/qenDatumExtCube.h"

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace Repo = qen::RepositoryProtocol;

using qen::Datum;
using qen::DatumExtCube;
using qen::Packet;
using qen::Repository;
using qen::SmartPointer;
using qen::test::hexOf;
using qen::test::LogCapture;
using qen::test::payloadOf;
using qen::test::received;

// Builds a datum whose only set-up part is an image extension with the given extents and voxel
// format. DatumExtCube takes its grid from that extension while it is constructed, so the extents
// must be in place before the cube object is made.
SmartPointer<Datum> imageItem(int32_t width, int32_t height, int32_t depth, qen::FormatID format) {
    SmartPointer<Datum> datum(new Datum());
    datum->ext->image = qen::test::imageExtension(width, height, depth, format);
    return datum;
}

// Cubes have an edge of 32 voxels and a started cube counts as a whole one: 120 slices need 4
// cubes along the depth, 33 voxels of width need 2. A depth below 32 makes the volume thin, and
// its cubes then hold only the slices there are. Width and height are not shortened that way: 33 x
// 1 x 1 in format 203 still gives 32 * 32 * 1 * 3 = 3072 bytes per cube.
TEST(DatumExtCubeTest, TheGridFollowsTheImageExtents) {
    const struct {
        int32_t width, height, depth;
        qen::FormatID format;
        uint32_t cubes[3], total, slices;
        bool thin;
        // Bytes of one cube: 32 * 32 * slices * bytes per voxel. The rows imply 2 bytes for format
        // 104 (32 * 32 * 20 * 2 = 40960) and 3 bytes for format 203 (32 * 32 * 32 * 3 = 98304).
        uint32_t cubeBytes;
    } rows[] = {
        {512, 512, 20, 104, {16, 16, 1}, 256, 20, true, 40960},
        {512, 512, 120, 104, {16, 16, 4}, 1024, 32, false, 65536},
        {64, 64, 32, 203, {2, 2, 1}, 4, 32, false, 98304},
        {64, 64, 64, 203, {2, 2, 2}, 8, 32, false, 98304},
        {33, 1, 1, 203, {2, 1, 1}, 2, 1, true, 3072},
        {31, 32, 33, 104, {1, 1, 2}, 2, 32, false, 65536},
        {1, 1, 31, 104, {1, 1, 1}, 1, 31, true, 63488},
    };
    for (const auto& row : rows) {
        SmartPointer<Datum> datum = imageItem(row.width, row.height, row.depth, row.format);
        SmartPointer<DatumExtCube> cube(new DatumExtCube(datum.get()));
        const std::string name = std::to_string(row.width) + "x" + std::to_string(row.height) + "x" +
                                 std::to_string(row.depth) + "/" + std::to_string(row.format);
        EXPECT_STREQ(cube->getDynamicClassName(), "DatumExtCube");
        EXPECT_EQ(cube->m_datum, datum.get());
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(cube->m_cubesPerAxis[axis], row.cubes[axis]) << name << " axis " << axis;
        EXPECT_EQ(cube->m_totalCubes, row.total) << name;
        EXPECT_EQ(cube->m_slicesPerCube, row.slices) << name;
        EXPECT_EQ(cube->m_thinVolume, row.thin) << name;
        EXPECT_EQ(cube->m_cubeByteSize, row.cubeBytes) << name;
        // Both per-cube tables get their full size in the constructor, one entry for each cube.
        // Reading a record relies on that, because it compares the incoming array lengths with
        // this count.
        EXPECT_EQ(cube->m_cubeFlags, std::vector<uint8_t>(row.total, 0)) << name;
        EXPECT_EQ(cube->m_cubeInfo.size(), row.total) << name;
        // A fresh extension starts with improved data handling switched on and everything else off
        // or empty. The record tests send 0 for this member, so a reader that skipped it would be
        // noticed.
        EXPECT_TRUE(cube->m_improvedDataHandling);
        EXPECT_FALSE(cube->m_usedLossyCompression || cube->m_needsRepair || cube->hasFile());
        EXPECT_EQ(cube->m_fileSize, 0u);
        EXPECT_EQ(cube->m_storedCubeCount, 0u);
        EXPECT_TRUE(cube->m_encryptionKey.empty());
    }
}

// Two limits are probed from both sides. The cube count may reach 2^20 (1024 x 1024 x 1), and the
// volume may reach 64 GiB: 128 * 128 * 64 = 2^20 cubes of 65536 bytes are exactly 2^36. The same
// grid in format 203 has an allowed number of cubes, yet 98304 bytes each make 96 GiB, so the byte
// limit alone refuses it.
TEST(DatumExtCubeTest, GridsWithoutVoxelsOrBeyondTheLimitsAreRefusedWithOneLine) {
    // The largest int32 extent needs 2^26 cubes on its axis. Rounding up by adding 31 would
    // overflow in 32 bits, and the product of three such axes, 2^78, does not even fit 64 bits.
    // The limits therefore have to be applied without trusting a wrapped product.
    constexpr int32_t Huge = std::numeric_limits<int32_t>::max();
    const struct {
        const char* name;
        int32_t width, height, depth;
        qen::FormatID format;
        uint32_t total; // 0: refused
    } rows[] = {
        {"zero depth", 512, 512, 0, 104, 0},
        {"negative width", -32, 512, 20, 104, 0},
        {"no format size", 64, 64, 64, 401, 0},
        {"sub-byte voxels", 64, 64, 64, 0, 0},
        {"2^20 + 32 cubes", 32 * 1025, 32 * 1024, 1, 104, 0},
        {"2^20 cubes", 32 * 1024, 32 * 1024, 1, 104, 1u << 20},
        {"exactly 64 GiB", 32 * 128, 32 * 128, 32 * 64, 104, 1u << 20},
        {"96 GiB of colour", 32 * 128, 32 * 128, 32 * 64, 203, 0},
        {"largest extents", Huge, Huge, Huge, 104, 0},
        {"one huge axis", Huge, 1, 1, 104, 0},
    };
    for (const auto& row : rows) {
        SmartPointer<Datum> datum = imageItem(row.width, row.height, row.depth, row.format);
        // The capture has to be running before the constructor, since the grid is computed and
        // refused there.
        LogCapture log;
        SmartPointer<DatumExtCube> cube(new DatumExtCube(datum.get()));
        EXPECT_EQ(cube->m_totalCubes, row.total) << row.name;
        EXPECT_EQ(cube->m_cubeFlags.size(), row.total) << row.name;
        EXPECT_EQ(cube->m_cubeInfo.size(), row.total) << row.name;
        // A refused grid leaves no half-built state: count, tables and cube size are all zero. The
        // two log checks together say that the single error line is the refusal and that it
        // carries the datum's own log tag.
        if (!row.total) {
            EXPECT_EQ(cube->m_cubeByteSize, 0u) << row.name;
            EXPECT_EQ(log.count("[ERROR] "), 1) << row.name;
            EXPECT_EQ(log.count(datum->asLogTag(false) + "cube grid refused"), 1) << row.name;
        } else {
            EXPECT_EQ(log.count("[ERROR] "), 0) << row.name;
        }
    }
    // A datum without an image extension takes the same path as a bad grid: the constructor
    // finishes, the extension has no cubes, and the log line gives the reason.
    SmartPointer<Datum> plain(new Datum());
    LogCapture log;
    SmartPointer<DatumExtCube> cube(new DatumExtCube(plain.get()));
    EXPECT_EQ(cube->m_totalCubes, 0u);
    EXPECT_EQ(log.count("cube grid refused: no image extension"), 1);
}

// Gives the record tests a datum of 12 cubes that belongs to a repository with a cache directory.
// The datum's membership matters, because the placeholder in a stored path is resolved through the
// repository.
class DatumExtCubeRecordTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = temp.path();
        datum = imageItem(96, 64, 40, 104); // 3 x 2 x 2 cubes
        repository->addDatum(datum.get());
        // 13 is odd, so the 32 key bytes all differ from each other. A key that was shifted,
        // reordered or cut would not compare equal.
        for (int i = 0; i < 32; ++i)
            key[i] = static_cast<unsigned char>(0xE0 ^ (i * 13));
    }

    // A record written member by member: every flag bit, positions 7 * i + 1.
    SmartPointer<Packet> record(unsigned flagCount, unsigned infoCount, const char* path,
                                unsigned keyLength) {
        // The two counts are free parameters so that a test can send arrays that do not match the
        // 12 cubes. keyLength must not exceed 32, the size of the key member it reads from.
        SmartPointer<Packet> packet(new Packet(Repo::DatumExtCube, -1));
        // The value lies above 2^32, so it comes back correctly only if the file size keeps its 64
        // bits all the way.
        packet->setInteger("fileSize", int64_t(1) << 40 | 0x123);
        packet->setInteger("usedLossyCompression", 7);
        packet->setInteger("improvedDataHandling", 0);
        packet->setString("cacheFilePath", path);
        std::vector<unsigned char> flags(flagCount);
        for (unsigned i = 0; i < flagCount; ++i)
            flags[i] = static_cast<unsigned char>(i == 0 ? 0xFF : i * 37);
        packet->setBuffer("cubeFlags", flags.data(), flagCount, false);
        std::string infos;
        for (unsigned i = 0; i < infoCount; ++i)
            infos += qen::test::le32(7 * i + 1);
        packet->setBuffer("cubeInfo", reinterpret_cast<const unsigned char*>(infos.data()),
                          unsigned(infos.size()), false);
        packet->setBuffer("encryptionKey", key, keyLength, false);
        return packet;
    }
    // Turns the packet into its payload bytes and builds a new packet from them, so the reader
    // under test works on a record as it arrives and not on the members that were set by name.
    SmartPointer<Packet> receive(const Packet& packet) {
        return received(206, Packet::FlagVersionSuffix, payloadOf(packet));
    }

    // Members are destroyed in reverse order of declaration, so the directory object outlives the
    // repository that was given its path.
    qen::test::TemporaryDirectory temp;
    SmartPointer<Repository> repository;
    SmartPointer<Datum> datum;
    unsigned char key[32];
};

TEST_F(DatumExtCubeRecordTest, AReceivedRecordIsReadAndWrittenBackToTheSameBytes) {
    SmartPointer<DatumExtCube> cube(new DatumExtCube(datum.get()));
    ASSERT_EQ(cube->m_totalCubes, 12u);
    const std::string path = ":cache:/cache_image_0000002a.qen";
    const SmartPointer<Packet> written = record(12, 12, path.c_str(), 32);
    LogCapture log;
    ASSERT_TRUE(cube->updateFromPacket(receive(*written).get()));
    EXPECT_EQ(cube->m_fileSize, (uint64_t(1) << 40) | 0x123);
    EXPECT_TRUE(cube->m_usedLossyCompression) << "any non-zero value";
    EXPECT_FALSE(cube->m_improvedDataHandling);
    EXPECT_EQ(cube->m_cacheFilePath, temp.path() + "/cache_image_0000002a.qen");
    EXPECT_TRUE(cube->hasFile());
    unsigned stored = 0;
    for (unsigned i = 0; i < 12; ++i) {
        // Repeats the arithmetic of record(): 5 * 37 = 185 = 0xB9, which is kept as 0x29 because
        // the mask drops bits 4, 6 and 7. Bit 0 marks a stored cube. It is set for position 0 and
        // for the six odd positions, so the count to expect is 7.
        const unsigned sent = i == 0 ? 0xFF : (i * 37) & 0xFF;
        EXPECT_EQ(cube->m_cubeFlags[i], sent & 0x2F) << i;
        EXPECT_EQ(cube->m_cubeInfo[i].m_startBlock, 7 * i + 1) << i;
        stored += sent & 1;
    }
    EXPECT_EQ(cube->m_cubeFlags[0], 0x2F) << "0xFF reads back as 0x2F";
    EXPECT_EQ(cube->m_storedCubeCount, stored);
    ASSERT_EQ(cube->m_encryptionKey.span().length, 32u);
    EXPECT_TRUE(std::equal(key, key + 32, cube->m_encryptionKey.span().data));
    EXPECT_TRUE(log.text().empty()) << log.text();

    // Written back, the flags carry what was read: the record of the masked flags.
    SmartPointer<Packet> masked = record(12, 12, path.c_str(), 32);
    std::vector<unsigned char> flags(cube->m_cubeFlags.begin(), cube->m_cubeFlags.end());
    masked->setBuffer("cubeFlags", flags.data(), 12, false);
    // The 7 that was sent is held as a bool, so it is written back as 1. The path needs no such
    // change: it is expected again in its placeholder form, although the member holds the expanded
    // one.
    masked->setInteger("usedLossyCompression", 1);
    // Compared, not printed: the record holds the key.
    EXPECT_TRUE(payloadOf(*cube->serialize()) == payloadOf(*masked));
}

// The written table holds each cube's start block as a little-endian word, every byte of it: the
// positions of a large cache file use all four.
TEST_F(DatumExtCubeRecordTest, TheWrittenPositionsAreEachCubesWordInLittleEndianOrder) {
    SmartPointer<DatumExtCube> cube(new DatumExtCube(datum.get()));
    ASSERT_EQ(cube->m_cubeInfo.size(), 12u);
    // Each value puts its set bits into different bytes of the word, and the ones with the top bit
    // set would show a detour through a signed type. 0x12345678, for example, must be written as
    // 78 56 34 12.
    const uint32_t rows[] = {0,          1,          0xFF,       0x100,      0x10000,    0x1000000,
                             0x12345678, 0x89ABCDEF, 0xFFFFFFFF, 0x80000000, 0x0000FF00, 0x7F00FF01};
    std::string expected;
    for (size_t i = 0; i < 12; ++i) {
        cube->m_cubeInfo[i].m_startBlock = rows[i];
        expected += qen::test::le32(rows[i]);
    }
    const SmartPointer<Packet> written = cube->serialize();
    unsigned length = 0;
    const unsigned char* bytes = written->getBuffer("cubeInfo", length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(hexOf(std::string(reinterpret_cast<const char*>(bytes), length)), hexOf(expected));

    // And they read back as the same positions.
    SmartPointer<DatumExtCube> back(new DatumExtCube(datum.get()));
    ASSERT_TRUE(back->updateFromPacket(receive(*written).get()));
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(back->m_cubeInfo[i].m_startBlock, rows[i]) << i;
}

// The rows fix the order of reading: the file size first, then the positions, the path, the flags
// and the key. A wrong number of positions therefore leaves the path empty, while a wrong number
// of flags is noticed after the path was taken. A false result does not mean an untouched object,
// so a caller must not go on using the extension as if nothing had been read.
TEST_F(DatumExtCubeRecordTest, ArraysOfAnotherLengthStopTheReadKeepingWhatCameBefore) {
    const struct {
        const char* name;
        unsigned flags, infos;
        bool pathRead;
    } rows[] = {
        {"too few positions", 12, 11, false},
        {"too many positions", 12, 13, false},
        {"no flags", 0, 12, true},
        {"too many flags", 13, 12, true},
    };
    for (const auto& row : rows) {
        SmartPointer<DatumExtCube> cube(new DatumExtCube(datum.get()));
        LogCapture log;
        EXPECT_FALSE(cube->updateFromPacket(receive(*record(row.flags, row.infos, "/p", 32)).get()))
            << row.name;
        EXPECT_EQ(log.count("[ERROR] datumextcube inconsistency"), 1) << row.name;
        EXPECT_EQ(cube->m_fileSize, (uint64_t(1) << 40) | 0x123) << row.name << ": read before the arrays";
        EXPECT_EQ(cube->m_cacheFilePath, row.pathRead ? "/p" : "") << row.name;
        EXPECT_EQ(cube->m_storedCubeCount, 0u) << row.name;
        EXPECT_EQ(cube->m_cubeFlags, std::vector<uint8_t>(12, 0)) << row.name;
        EXPECT_TRUE(cube->m_encryptionKey.empty()) << row.name;
    }
}

// Unlike a wrong array length, a payload cut in half and a null packet are turned down before the
// first member is assigned. The file size stays 0, and improved data handling stays on although
// the record carries 0 for it.
TEST_F(DatumExtCubeRecordTest, ARecordThatDoesNotFitChangesNothing) {
    SmartPointer<DatumExtCube> cube(new DatumExtCube(datum.get()));
    std::string bytes = payloadOf(*record(12, 12, "/p", 32));
    bytes.resize(bytes.size() / 2);
    LogCapture log;
    EXPECT_FALSE(cube->updateFromPacket(received(206, Packet::FlagVersionSuffix, bytes).get()));
    EXPECT_FALSE(cube->updateFromPacket(nullptr));
    EXPECT_EQ(log.count("datumextcube inconsistency"), 0);
    EXPECT_EQ(cube->m_fileSize, 0u);
    EXPECT_TRUE(cube->m_improvedDataHandling);
}

// A placeholder that cannot be resolved is no reason to refuse the record: the read still
// succeeds, one error is logged and the path keeps its stored text. Paths outside the cache
// directory pass through in both directions.
TEST_F(DatumExtCubeRecordTest, ThePlaceholderNeedsACacheDirectory) {
    const struct {
        const char* name;
        const char* stored;
        bool repository;
        std::string path;
        int errors;
    } rows[] = {
        {"expanded", ":cache:/cache_image_1.qen", true, temp.path() + "/cache_image_1.qen", 0},
        {"outside kept", "/elsewhere/cache_image_1.qen", true, "/elsewhere/cache_image_1.qen", 0},
        {"no repository", ":cache:/cache_image_1.qen", false, ":cache:/cache_image_1.qen", 1},
        {"empty", "", true, "", 0},
    };
    for (const auto& row : rows) {
        SmartPointer<Datum> item = imageItem(96, 64, 40, 104);
        if (row.repository)
            repository->addDatum(item.get());
        SmartPointer<DatumExtCube> cube(new DatumExtCube(item.get()));
        LogCapture log;
        EXPECT_TRUE(cube->updateFromPacket(receive(*record(12, 12, row.stored, 32)).get())) << row.name;
        EXPECT_EQ(cube->m_cacheFilePath, row.path) << row.name;
        EXPECT_EQ(log.count("[ERROR] can not resolve :cache: at DatumExtCube::deserialize()"), row.errors)
            << row.name;
        // For the expanded row the member holds the temporary directory, so the stored text can
        // appear in the payload only if writing puts the placeholder back.
        EXPECT_EQ(qen::test::payloadOf(*cube->serialize()).find(row.stored) != std::string::npos, true)
            << row.name << ": written back as stored";
    }
}

// A key of 16 bytes is ignored with one log line and the rest of the record is accepted. The
// second record fails at its 5 flags, before its key is reached, so that line is not repeated.
TEST_F(DatumExtCubeRecordTest, AKeyOfAnotherLengthIsDroppedAndNoKeyIsEverLogged) {
    SmartPointer<DatumExtCube> cube(new DatumExtCube(datum.get()));
    LogCapture log;
    EXPECT_TRUE(cube->updateFromPacket(receive(*record(12, 12, "/p", 16)).get()));
    EXPECT_TRUE(cube->m_encryptionKey.empty());
    EXPECT_TRUE(cube->updateFromPacket(receive(*record(5, 12, "/p", 32)).get()) == false);
    // Sets a full key directly, then writes the record and asks for the long log tag with the cube
    // attached, so that these paths also run while a real key is present.
    cube->m_encryptionKey.assign({key, 32});
    cube->serialize();
    datum->ext->cube = cube;
    datum->asLogTag(true);
    const std::string text = log.text();
    EXPECT_EQ(LogCapture::countOccurrences(text, "cube key of wrong length ignored"), 1);
    // Looks for the key in two forms, as raw bytes and as spaced hex text. A short prefix is
    // enough, so a partly printed key would be found as well.
    EXPECT_EQ(text.find(std::string(reinterpret_cast<const char*>(key), 8)), std::string::npos);
    EXPECT_EQ(text.find(hexOf(std::string(reinterpret_cast<const char*>(key), 4))), std::string::npos);
}

TEST_F(DatumExtCubeRecordTest, AVolumeWithoutCubesTakesEmptyArrays) {
    SmartPointer<Datum> plain(new Datum());
    SmartPointer<DatumExtCube> cube;
    {
        // This capture takes up the refusal line of the constructor and ends with the block, so it
        // cannot mix with the capture used further down.
        LogCapture log;
        cube = new DatumExtCube(plain.get());
    }
    // Zero cubes agree with arrays of length zero, so such a record is valid. A single flag is
    // already one too many and stops the read.
    EXPECT_TRUE(cube->updateFromPacket(receive(*record(0, 0, "", 0)).get()));
    EXPECT_EQ(cube->m_totalCubes, 0u);
    LogCapture log;
    EXPECT_FALSE(cube->updateFromPacket(receive(*record(1, 0, "", 0)).get()));
    EXPECT_EQ(log.count("datumextcube inconsistency"), 1);
}

} // namespace
