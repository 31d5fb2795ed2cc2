// The volume's cache file: records written through the save pipeline decipher with OpenSSL's AES
// over counter blocks built in the test and carry the inverted standard CRC-32C, back to back on
// 16-byte boundaries with the length in clear; the file is made in the cache directory with mode
// 0600 and a fresh key; a burst of packets keeps arrival order on the real queues; validation
// compares the tracked size; repair stops at each of its six reasons with its line, keeps the
// valid prefix, cuts or deletes the file and starts a stopped download again; deletion forgets
// every cube and the key; a dense local volume is stored cube by cube with its slices reversed,
// every external format converted as specified; paths that lead out of the cache directory are
// never touched; the key appears in no log line and no sent record.
#include "core/io/qenFile.h"
#include "core/types/qenPacket.h"
#include "repo/qenCubeCacheTestFixture.h"
#include "repo/qenDatumExtCubeSaveJob.h"
#include "repo/qenDatumExtImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qen::DatumExtCube;
using qen::SmartPointer;
using qen::test::CubeCacheTest;
using qen::test::cubePayload;
using qen::test::CubeRecord;
using qen::test::LogCapture;
using qen::test::readCubeRecord;

// Truncates an existing file in place, so the path keeps its mode and only the contents change.
// The stream closes at the closing brace, which is why a caller can read the file back right after
// the call.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The mask strips the file type and keeps the set-id and sticky bits, so a stray one of those
// would also fail a comparison with 0600. A path that cannot be examined gives 0, which no test
// mistakes for the expected mode.
mode_t modeOf(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Pins down the tests' own CRC and the nonce before other tests lean on them: a mistake shared by
// reader and program would otherwise go unnoticed in every record check.
TEST(CubeRecordReaderTest, TheTestsCRCIsTheStandardOne) {
    // The published check value of CRC-32C.
    const std::string digits = "123456789";
    // The count of 9 leaves out the terminating zero, which would change the checksum.
    EXPECT_EQ(qen::test::standardCRC32C(reinterpret_cast<const unsigned char*>(digits.data()), 9),
              0xE3069283u);
    // The nonce word spells "QCUB" in file order.
    const uint32_t nonce = DatumExtCube::RecordNonce;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&nonce), 4), "QCUB");
    // Both checks together fix value and byte order: 0x42554351 lies in memory as 51 43 55 42, the
    // letters Q, C, U, B, only on a little-endian machine.
    EXPECT_EQ(nonce, 0x42554351u);
}

class CubeFileTest : public CubeCacheTest {};

// Sends six cubes out of index order, then walks the file with a position summed from the expected
// record sizes. Since each cube must start exactly where the previous record ended, a gap, an
// overlap or a reordering shows at the first cube behind it.
TEST_F(CubeFileTest, RecordsDecipherWithAnIndependentReaderInTheDocumentedFormat) {
    DatumExtCube& volume = makeVolume(96, 64, 40); // 3 x 2 x 2 cubes of 65536 bytes
    ASSERT_TRUE(volume.enableMemoryRepresentation());
    // The record size is L plus 12 bytes (length, CRC, coding), rounded up to 16. For L = 5 that
    // is 17, so 32 with fifteen bytes of padding; for L = 777 it is 789, so 800 with eleven.
    // Coding 400 needs a whole cube of 65536 bytes, while the others may be shorter.
    const struct {
        uint32_t index;
        int32_t coding;
        uint32_t length;
        uint64_t recordBytes;
    } rows[] = {
        {7, 400, 65536, 65552}, // a raw full cube: four padding bytes
        {2, 401, 4, 16},        // no padding
        {11, 401, 5, 32},       // fifteen padding bytes
        {0, 405, 777, 800},     {5, 406, 20, 32}, {9, 401, 65535, 65552},
    };
    // Taken as a base, so that the check after the saves depends only on what this test adds and
    // not on the counter starting at zero.
    const int64_t pendingBefore = pendingSaveBytes();
    for (const auto& row : rows) {
        EXPECT_EQ(DatumExtCube::recordSize(row.length), row.recordBytes) << row.length;
        ASSERT_TRUE(receive(row.index, row.coding, cubePayload(row.index, row.length)));
    }
    // Flags, positions and file contents are settled only once the saves have run to their end;
    // reading them earlier would race with the queues.
    drain(volume);
    EXPECT_EQ(pendingSaveBytes(), pendingBefore);

    const std::string bytes = file();
    uint64_t position = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE("cube " + std::to_string(row.index));
        EXPECT_EQ(volume.m_cubeFlags[row.index], DatumExtCube::FlagStored);
        // Positions are kept in blocks of 16 bytes, which is why records must begin on such a
        // boundary: a start of 65552 is held as block 4097.
        EXPECT_EQ(uint64_t(volume.m_cubeInfo[row.index].m_startBlock) * 16, position);
        EXPECT_EQ(qen::test::readLE32(reinterpret_cast<const unsigned char*>(bytes.data() + position)),
                  row.length)
            << "the length stays clear";
        // The index takes part in the key stream, so a record read under another cube's index
        // would fail its CRC even with the right key.
        const CubeRecord record = readCubeRecord(bytes, key(), row.index, position);
        ASSERT_TRUE(record.complete);
        EXPECT_TRUE(record.crcMatches());
        EXPECT_EQ(record.coding, uint32_t(row.coding));
        EXPECT_TRUE(record.payload == cubePayload(row.index, row.length));
        // What is left after header and payload must decipher to zeros: for L = 777 that is 800 -
        // 777 - 12 = 11 bytes.
        EXPECT_EQ(record.padding, std::string(size_t(row.recordBytes - row.length - 12), '\0'));
        // The key stream covers CRC, coding, payload and padding: the file holds none of them clear.
        EXPECT_NE(bytes.substr(size_t(position + 12), std::min<size_t>(row.length, 64)),
                  cubePayload(row.index, row.length).substr(0, 64));
        position += row.recordBytes;
    }
    EXPECT_EQ(bytes.size(), position);
    EXPECT_EQ(volume.m_fileSize, position);
    EXPECT_EQ(volume.m_storedCubeCount, 6u);
    EXPECT_TRUE(volume.m_usedLossyCompression);
    EXPECT_TRUE(datum->storeUpdatePending);
}

// Receives all cubes before draining once, so the real queues work on many saves at a time. The
// file must still hold the records in the order of arrival, each with its own size.
TEST_F(CubeFileTest, ABurstOfAThousandPacketsKeepsArrivalOrderOnTheRealQueues) {
    // 1280 x 800 voxels give 40 x 25 cubes. With a depth of one, a cube holds 32 x 32 voxels of
    // two bytes, so 2048 is the largest length a packet may carry.
    DatumExtCube& volume = makeVolume(32 * 40, 32 * 25, 1); // 1000 cubes of one slice, 2048 bytes
    ASSERT_EQ(volume.m_totalCubes, 1000u);
    ASSERT_TRUE(volume.enableMemoryRepresentation());
    // Arrival order differs from index order; lengths vary, so records vary in size.
    std::vector<uint32_t> arrival(1000);
    std::iota(arrival.begin(), arrival.end(), 0u);
    // Only swaps are made, so the list stays a permutation: every cube arrives once, in a fixed
    // order that is the same on each run. Index 0, for example, first changes places with index
    // 13.
    for (uint32_t i = 0; i < 1000; ++i)
        std::swap(arrival[i], arrival[(i * 7919u + 13u) % 1000u]);
    const int64_t pendingBefore = pendingSaveBytes();
    int64_t payloadBytes = 0;
    for (uint32_t k = 0; k < 1000; ++k) {
        // Lengths run from 1 to 2048, so none is zero or longer than a cube, both of which are
        // refused. Packet 0 has one byte, packet 1 has 38, packet 56 has 1 + 2072 % 2048 = 25. The
        // loop that checks the records uses the same formula and must change with it.
        const uint32_t length = 1 + (k * 37u) % 2048u;
        payloadBytes += length;
        ASSERT_TRUE(receive(arrival[k], 401, cubePayload(arrival[k], length)));
    }
    // An exact sum can be expected here only because the count goes down when a save is finished
    // in the drain, not when a queue has written its record.
    EXPECT_EQ(pendingSaveBytes(), pendingBefore + payloadBytes) << "received and not yet saved";
    // The expected flags are listed by queue, and each queue's tag is its place in this list. The
    // null check comes first because the next lines dereference the queue.
    const uint32_t flags[3] = {1, 0xA07, 0};
    for (int queue = 0; queue < 3; ++queue) {
        ASSERT_NE(volume.m_saveQueues[queue], nullptr);
        EXPECT_EQ(volume.m_saveQueues[queue]->getFlags(), flags[queue]);
        EXPECT_EQ(volume.m_saveQueues[queue]->getTag(), queue);
    }
    drain(volume);

    EXPECT_EQ(pendingSaveBytes(), pendingBefore);
    EXPECT_EQ(volume.m_storedCubeCount, 1000u);
    const std::string bytes = file();
    // The sum follows the order of arrival: packet 0 takes 16 bytes and packet 1, with 38 + 12 =
    // 50 bytes, takes 64, so packet 2 must start at 80 whichever cube it carries.
    uint64_t position = 0;
    for (uint32_t k = 0; k < 1000; ++k) {
        const uint32_t index = arrival[k];
        const uint32_t length = 1 + (k * 37u) % 2048u;
        ASSERT_EQ(volume.m_cubeFlags[index], DatumExtCube::FlagStored) << k;
        ASSERT_EQ(uint64_t(volume.m_cubeInfo[index].m_startBlock) * 16, position) << k;
        const CubeRecord record = readCubeRecord(bytes, key(), index, position);
        ASSERT_TRUE(record.complete && record.crcMatches()) << k;
        ASSERT_TRUE(record.payload == cubePayload(index, length)) << k;
        position += DatumExtCube::recordSize(length);
    }
    EXPECT_EQ(bytes.size(), position);
}

// Checks name, place, mode and key of a new file, that a repeated call changes nothing, and that
// two volumes share neither file nor key.
TEST_F(CubeFileTest, CreateFileMakesAProtectedFileWithAFreshKeyInTheCacheDirectory) {
    DatumExtCube& volume = makeVolume(64, 64, 64);
    volume.createFile();
    ASSERT_TRUE(volume.hasFile());
    qen::String directory, name;
    qen::File::splitFilePath(volume.m_cacheFilePath, directory, name);
    EXPECT_EQ(directory, cacheDirectory);
    EXPECT_EQ(name.rfind("cache_image_", 0), 0u) << name;
    // With the prefix checked above, the equal length leaves eight characters between prefix and
    // extension; which characters they are is left open.
    EXPECT_EQ(name.size(), std::string("cache_image_00000000.qen").size()) << name;
    EXPECT_EQ(modeOf(volume.m_cacheFilePath), mode_t(0600));
    EXPECT_EQ(file(), "");
    // Checked before the key is copied, because the copies below read 32 bytes from a bare
    // pointer.
    ASSERT_EQ(volume.m_encryptionKey.span().length, 32u);
    EXPECT_TRUE(datum->storeUpdatePending);
    // A copy, not a pointer: the fixture's key() follows the current volume, so after the second
    // makeVolume it reads the other volume's key.
    const std::string firstKey(reinterpret_cast<const char*>(key()), 32);
    EXPECT_NE(firstKey, std::string(32, '\0'));

    // A second call keeps file and key.
    const std::string path = volume.m_cacheFilePath;
    // createFile must do nothing for a volume that has a file: a new path or key would leave the
    // records already written unreachable or undecipherable.
    volume.createFile();
    EXPECT_EQ(volume.m_cacheFilePath, path);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key()), 32), firstKey);

    // Another volume gets another file and key.
    DatumExtCube& other = makeVolume(64, 64, 32);
    other.createFile();
    EXPECT_NE(other.m_cacheFilePath, path);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(key()), 32), firstKey);
}

// Takes the two reasons for making no file one at a time: first an empty cache directory, then a
// volume of the legacy kind.
TEST_F(CubeFileTest, NoFileIsMadeWithoutCacheDirectoryOrForALegacyVolume) {
    DatumExtCube& volume = makeVolume(64, 64, 64);
    repository->cacheDirectory = "";
    {
        LogCapture log;
        EXPECT_FALSE(volume.enableMemoryRepresentation());
        EXPECT_EQ(log.count("[ERROR] cant create file for compressed storage:"), 1) << log.text();
    }
    EXPECT_FALSE(volume.hasFile());
    // No key may be left behind when the file could not be made, as key and file belong together.
    EXPECT_TRUE(volume.m_encryptionKey.empty());

    // The directory is put back first, so the legacy flag is the only reason left for createFile
    // to make nothing.
    repository->cacheDirectory = cacheDirectory;
    volume.m_improvedDataHandling = false;
    volume.createFile();
    EXPECT_FALSE(volume.hasFile()) << "this program never makes a legacy file";
}

// A volume of four stored records: cube 1 (L 100), cube 4 (L 65536, raw), cube 2 (L 5), cube 6
// (L 4000); their positions are 0, 112, 65664 and 65696, the file ends at 69712.
class CubeRepairTest : public CubeCacheTest {
public:
    // In record order, not index order. Cube 7 must stay out of this list, because a test stores
    // it as Cubes[3] + 1 behind the records that were kept.
    static constexpr uint32_t Cubes[4] = {1, 4, 2, 6};
    static constexpr uint32_t Lengths[4] = {100, 65536, 5, 4000};
    // Entry k is both where record k begins and how long a file of the first k records is. The
    // steps are the record sizes 112, 65552, 32 and 4016; the last one is 4000 + 12 rounded up to
    // 16. A change to Lengths must be carried over here.
    static constexpr uint64_t Positions[5] = {0, 112, 65664, 65696, 69712};

    // Stores the four cubes through the save pipeline, so tests damage a file the program itself
    // wrote.
    void SetUp() override {
        CubeCacheTest::SetUp();
        DatumExtCube& volume = makeVolume(96, 64, 40);
        ASSERT_TRUE(volume.enableMemoryRepresentation());
        for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(
                receive(Cubes[k], Lengths[k] == 65536 ? 400 : 401, cubePayload(Cubes[k], Lengths[k])));
        // Drained before the size is read, so that all four records are written and marked when a
        // test starts.
        drain(volume);
        ASSERT_EQ(file().size(), Positions[4]);
        path = volume.m_cacheFilePath;
        // The saves above set this flag; it is cleared so that a test can tell whether the repair
        // sets it again.
        datum->storeUpdatePending = false;
        datum->downloadMask = 1;
    }
    // The cubes still stored, in record order.
    std::vector<uint32_t> storedCubes() {
        // Looks only at the four cubes of the fixture, so a flag set wrongly on another cube does
        // not appear here. The tests compare m_storedCubeCount as well.
        std::vector<uint32_t> stored;
        for (uint32_t cubeIndex : Cubes)
            if (cube().m_cubeFlags[cubeIndex] & DatumExtCube::FlagStored)
                stored.push_back(cubeIndex);
        return stored;
    }
    // Flips the bits of the mask in one byte and leaves the file's size and the tracked size
    // alone. A mask of zero would change nothing.
    void changeByte(uint64_t position, unsigned char mask) {
        std::string bytes = file();
        bytes[size_t(position)] = char(bytes[size_t(position)] ^ mask);
        writeFile(path, bytes);
    }
    // Replaces as many bytes as the replacement has, so the file keeps its size as long as the
    // replacement ends within it. A literal with a zero byte would be cut short there on its way
    // into the string.
    void overwrite(uint64_t position, const std::string& replacement) {
        std::string bytes = file();
        bytes.replace(size_t(position), replacement.size(), replacement);
        writeFile(path, bytes);
    }
    // Sets the size of the file on disk but leaves m_fileSize as it was, which is how the two come
    // to disagree.
    void cut(uint64_t size) { ASSERT_EQ(::truncate(path.c_str(), off_t(size)), 0); }

    std::string path;
};

// Repair walks from byte 0 and stops at the first record it cannot accept. Records behind that
// point are given up even when they are intact: without the name of cube 2 at 65664, cube 6 is
// forgotten too.
TEST_F(CubeRepairTest, EachStopKeepsThePrefixBeforeItAndCutsTheFile) {
    // Two rows flip bits in the last length, 4000. The lowest bit makes it 4001, which still gives
    // a record of 4016 bytes, so only the CRC catches it. Bit 0x40 of the third byte adds 4194304,
    // far beyond a cube's size, so the size check stops first.
    const struct {
        const char* name;
        std::function<void(CubeRepairTest&)> damage;
        std::string line;
        // Used as an index into Positions: 2 means that cubes 1 and 4 stay and the file ends at
        // 65664.
        int kept; // records kept; 0 deletes the file
    } rows[] = {
        {"a record no stored cube names", [](CubeRepairTest& t) { t.cube().m_cubeFlags[2] = 0; },
         "[WARNING] can not find associated realIndex for block", 2},
        {"L = 0xFFFFFFFF", [](CubeRepairTest& t) { t.overwrite(Positions[2], "\xFF\xFF\xFF\xFF"); },
         "[ERROR] invalid cube size, pos=65664", 2},
        {"a flipped payload byte", [](CubeRepairTest& t) { t.changeByte(Positions[1] + 40000, 0x10); },
         "[ERROR] invalid crc, pos=112", 1},
        {"a flipped bit of L, same record size", [](CubeRepairTest& t) { t.changeByte(Positions[3], 0x01); },
         "[ERROR] invalid crc, pos=65696", 3},
        {"a flipped high byte of L", [](CubeRepairTest& t) { t.changeByte(Positions[3] + 2, 0x40); },
         "[ERROR] invalid cube size, pos=65696", 3},
        {"a cut inside the last padding", [](CubeRepairTest& t) { t.cut(Positions[4] - 1); },
         "[ERROR] file size tracking mismatch", 3},
        {"a cut inside the last payload", [](CubeRepairTest& t) { t.cut(Positions[3] + 100); },
         "[ERROR] filestream io error", 3},
        {"a cut inside the last length", [](CubeRepairTest& t) { t.cut(Positions[3] + 2); },
         "[ERROR] filestream io error", 3},
        {"a damaged first record", [](CubeRepairTest& t) { t.changeByte(50, 0x80); },
         "[ERROR] invalid crc, pos=0", 0},
        {"an empty file", [](CubeRepairTest& t) { t.cut(0); }, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs the four undamaged records again. One tear-down before one set-up keeps
        // the calls paired with those the test framework makes around the test.
        TearDown();
        SetUp();
        row.damage(*this);
        // Set by hand because no validation ran after the damage; enabling the volume repairs the
        // file only when this flag is set.
        cube().m_needsRepair = true;
        LogCapture log;
        ASSERT_TRUE(cube().enableMemoryRepresentation());
        const std::string text = log.text();
        EXPECT_EQ(LogCapture::countOccurrences(text, "repairing cube file: " + path + "\n"), 1) << text;
        // The emptied file holds no record to complain about, so its row names no line and only
        // the outcome is checked.
        if (!row.line.empty()) {
            EXPECT_EQ(LogCapture::countOccurrences(text, row.line + "\n"), 1) << text;
        }
        EXPECT_FALSE(cube().m_needsRepair);
        EXPECT_TRUE(datum->storeUpdatePending);
        const std::vector<uint32_t> kept(Cubes, Cubes + row.kept);
        EXPECT_EQ(storedCubes(), kept);
        EXPECT_EQ(cube().m_storedCubeCount, uint32_t(row.kept));
        // With something kept, the file is shortened in place under its old name. With nothing
        // kept it is deleted, and the same enabling call makes a new one, so path and size start
        // over.
        if (row.kept) {
            EXPECT_EQ(cube().m_cacheFilePath, path);
            EXPECT_EQ(cube().m_fileSize, Positions[row.kept]);
            EXPECT_EQ(file().size(), Positions[row.kept]) << "cut after the last valid record";
        } else {
            EXPECT_FALSE(qen::File::existsFile(path.c_str())) << "nothing valid: the file is deleted";
            EXPECT_NE(cube().m_cacheFilePath, path) << "a new file";
            EXPECT_EQ(cube().m_fileSize, 0u);
        }
        // The next cube goes right behind what was kept and reads back.
        ASSERT_TRUE(receive(Cubes[3] + 1, 401, cubePayload(7, 64)));
        drain(cube());
        // The expected position is the end of the kept prefix, or 0 in a new file. Had the damaged
        // rest not been cut from both the file and the tracked size, the record would lie
        // elsewhere. The key is read again because a new file has a new one.
        const CubeRecord record = readCubeRecord(file(), key(), Cubes[3] + 1, Positions[row.kept]);
        EXPECT_TRUE(record.complete && record.crcMatches() && record.payload == cubePayload(7, 64));
    }
}

// The tracked size is the limit of what repair accepts: cubes 2 and 6 are dropped although their
// records would pass every check.
TEST_F(CubeRepairTest, RecordsBeyondTheTrackedSizeAreCutAndTheirCubesForgotten) {
    // All four records are valid; the item's record ends after the second (a save it never saw
    // finish), and junk follows the file.
    std::string bytes = file() + std::string(40, 'x');
    writeFile(path, bytes);
    // The file now has 69712 + 40 = 69752 bytes while the item counts 65664, the end of the second
    // record.
    cube().m_fileSize = Positions[2];
    LogCapture log;
    // True together with m_needsRepair means that the file can be used once it is repaired; false
    // would mean there is no usable file.
    EXPECT_TRUE(cube().validateFile());
    EXPECT_TRUE(cube().m_needsRepair);
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    // The size found by validation, a warning: the repair that follows is the designed recovery.
    EXPECT_EQ(log.count("[WARNING]"), 1) << log.text();
    EXPECT_EQ(log.count("[ERROR]"), 0) << log.text();
    EXPECT_EQ(storedCubes(), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(file().size(), Positions[2]);
    EXPECT_EQ(cube().m_fileSize, Positions[2]);
}

// Covers two ways for opening to fail: a directory in the file's place, which must survive the
// deletion, and a file without read permission, which must be removed.
TEST_F(CubeRepairTest, AFileThatCannotBeOpenedIsDeleted) {
    // A directory at the path is not the volume's file: it is neither read nor removed.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    cube().m_needsRepair = true;
    {
        LogCapture log;
        // Called directly and not by enabling the volume, which would go on to make a new file and
        // hide that the old one was forgotten.
        cube().repairFile();
        EXPECT_EQ(log.count("[ERROR] opening file failed.\n"), 1) << log.text();
    }
    EXPECT_FALSE(cube().hasFile());
    EXPECT_EQ(cube().m_storedCubeCount, 0u);
    EXPECT_TRUE(cube().m_encryptionKey.empty());
    struct stat status;
    EXPECT_TRUE(::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));

    // Root can open a file of mode 0, so the failure expected below would not happen. The
    // directory case above has been checked by then.
    if (geteuid() == 0)
        GTEST_SKIP() << "mode bits do not stop root from reading";
    TearDown();
    SetUp();
    // Takes away reading but not deletion: removing a file needs write permission on its
    // directory, not on the file.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    LogCapture log;
    cube().repairFile();
    EXPECT_EQ(log.count("[ERROR] opening file failed.\n"), 1) << log.text();
    EXPECT_FALSE(qen::File::existsFile(path.c_str()));
    EXPECT_FALSE(cube().hasFile());
}

// The repair must note the download mask before it deletes the file, since the signal sent by the
// deletion lets a receiver stop the download in the middle of the repair.
TEST_F(CubeRepairTest, ADownloadStoppedDuringTheRepairStartsAgainWithTheRememberedMask) {
    // Deleting the file tells the repository, whose receiver here stops the item's download.
    datum->downloadMask = 3;
    qen::Datum* item = datum.get();
    bool stopped = false;
    // Stops the download only on the first signal. Without the guard, a signal sent by the restart
    // would stop it again and the mask could not hold at the end.
    repository->signalChanged.connect([item, &stopped] {
        if (!stopped)
            item->stopDownload();
        stopped = true;
    });
    // Cube 1 owns the record at byte 0, so the walk ends at once and nothing is kept.
    cube().m_cubeFlags[1] = 0; // nothing valid: the repair deletes the file
    cube().m_needsRepair = true;
    LogCapture log;
    cube().repairFile();
    EXPECT_EQ(datum->downloadMask, 3);
    EXPECT_EQ(log.count("starting download"), 1) << log.text();

    // Without a change nothing is started.
    repository->signalChanged.clear();
    TearDown();
    SetUp();
    // The file is intact this time: the repair runs through it, changes nothing and so has no
    // reason to start a download.
    cube().m_needsRepair = true;
    LogCapture quiet;
    cube().repairFile();
    EXPECT_EQ(quiet.count("starting download"), 0);
}

// Each row checks two separate answers: the return value says whether there is a file to go on
// with, the repair flag whether it must be put right first. A wrong size is repairable in the
// current format but final for a legacy file.
TEST_F(CubeRepairTest, ValidationComparesTheTrackedSize) {
    const struct {
        const char* name;
        std::function<void(CubeRepairTest&)> change;
        bool result;
        bool repair;
        std::string line;
        // A size a killed process leaves is repaired as designed: a warning, not an error.
        const char* level;
    } rows[] = {
        {"as tracked", [](CubeRepairTest&) {}, true, false, "", ""},
        {"longer", [](CubeRepairTest& t) { writeFile(t.path, t.file() + "x"); }, true, true,
         "' has false size", "[WARNING] "},
        {"shorter", [](CubeRepairTest& t) { t.cut(Positions[3]); }, true, true, "' has false size",
         "[WARNING] "},
        {"no path", [](CubeRepairTest& t) { t.cube().m_cacheFilePath = ""; }, false, false,
         "memorymapped file name invalid", "[ERROR] "},
        {"missing", [](CubeRepairTest& t) { ::unlink(t.path.c_str()); }, false, false,
         "' does not exist anymore", "[ERROR] "},
        {"legacy of the wrong size", [](CubeRepairTest& t) { t.cube().m_improvedDataHandling = false; },
         false, false, "' has false size", "[ERROR] "},
        {"legacy of the right size",
         [](CubeRepairTest& t) {
             t.cube().m_improvedDataHandling = false;
             // This lengthens the file from 69712 to 786432 bytes, the full 12 cubes. A legacy
             // file is measured against that size and not against the tracked one, which still
             // says 69712.
             t.cut(uint64_t(65536) * 12);
         },
         true, false, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        row.change(*this);
        LogCapture log;
        EXPECT_EQ(cube().validateFile(), row.result);
        EXPECT_EQ(bool(cube().m_needsRepair), row.repair);
        if (row.line.empty()) {
            EXPECT_EQ(log.text(), "");
        } else {
            // Level and item tag are searched as one string, so the line must carry the right
            // severity directly before the tag of this item.
            EXPECT_EQ(log.count(row.level + datum->asLogTag(false)), 1) << log.text();
            EXPECT_EQ(log.count(row.line), 1) << log.text();
        }
    }
}

// Deletes a file with four records, checks that no trace of it is left in the volume or its
// record, then stores a cube in the file that follows.
TEST_F(CubeRepairTest, DeleteFileForgetsEveryCubeAndTheKeyAndTheNextCubeStartsANewFile) {
    const std::string oldKey(reinterpret_cast<const char*>(key()), 32);
    // Raised beforehand so that the check below proves that deletion clears it.
    cube().m_needsRepair = true;
    cube().deleteFile();
    EXPECT_FALSE(qen::File::existsFile(path.c_str()));
    EXPECT_FALSE(cube().hasFile());
    EXPECT_TRUE(cube().m_encryptionKey.empty());
    // Compares whole flag bytes of all twelve cubes, so a leftover pending or loaded bit would
    // fail as well as a stored one.
    EXPECT_EQ(cube().m_cubeFlags, std::vector<uint8_t>(12, 0));
    EXPECT_EQ(cube().m_storedCubeCount, 0u);
    EXPECT_EQ(cube().m_fileSize, 0u);
    EXPECT_FALSE(cube().m_needsRepair);
    EXPECT_TRUE(datum->storeUpdatePending);
    const std::string record = qen::test::payloadOf(*cube().serialize());
    EXPECT_EQ(record.find(oldKey), std::string::npos);

    ASSERT_TRUE(cube().enableMemoryRepresentation());
    EXPECT_NE(cube().m_cacheFilePath, path);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(key()), 32), oldKey);
    ASSERT_TRUE(receive(4, 401, cubePayload(4, 300)));
    drain(cube());
    // Cube 4 began at byte 112 of the old file; block 0 shows that positions start over with the
    // new one.
    EXPECT_EQ(cube().m_cubeInfo[4].m_startBlock, 0u);
    const CubeRecord first = readCubeRecord(file(), key(), 4, 0);
    EXPECT_TRUE(first.complete && first.crcMatches() && first.payload == cubePayload(4, 300));
}

// A file beside the cache directory, and the ways a stored path can lead there.
class CubeForeignPathTest : public CubeCacheTest {
protected:
    void SetUp() override {
        CubeCacheTest::SetUp();
        temp.makeDirectory("outside");
        // The name follows the pattern of a real cache file, so a refusal can only come from where
        // the file lies.
        outside = temp / "outside/cache_image_0badf00d.qen";
        writeFile(outside, content);
    }
    const std::string content = std::string(4096, 'o');
    std::string outside;
};

// Takes each path through validation, a write, repair and deletion. At every step the refusal must
// be logged or the opening must fail, and the outside file must keep its bytes.
TEST_F(CubeForeignPathTest, APathLeadingOutOfTheCacheDirectoryIsNeverTouched) {
    const std::string link = cacheDirectory + "/cache_image_0000cafe.qen";
    // The placeholder is replaced as plain text. With a cache directory /t/cache, the third row
    // becomes /t/cache../outside, which begins with the directory's characters without lying in
    // it, so comparing prefixes alone would let it through. The fourth row lies inside by name and
    // leads out only when the link is followed.
    const struct {
        const char* name;
        std::string stored; // as the item's record holds it
        std::string path;   // as read
    } rows[] = {
        {"beside the cache directory", outside, outside},
        {"up from the placeholder", ":cache:/../outside/cache_image_0badf00d.qen",
         cacheDirectory + "/../outside/cache_image_0badf00d.qen"},
        {"the placeholder followed by ..", ":cache:../outside/cache_image_0badf00d.qen",
         cacheDirectory + "../outside/cache_image_0badf00d.qen"},
        {"a link inside pointing out", ":cache:/cache_image_0000cafe.qen", link},
    };
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DatumExtCube& volume = makeVolume(96, 64, 40);
        // Key, size and one stored cube are set by hand to make the volume look as if it already
        // owned a file. The size equals that of the outside file, so a size mismatch cannot be
        // what turns it away.
        volume.m_encryptionKey.generate();
        volume.m_fileSize = content.size();
        volume.m_cubeFlags[0] = DatumExtCube::FlagStored;
        // Goes through a record and back because reading the record is what expands the
        // placeholder, as the check of the path below shows.
        SmartPointer<qen::Packet> record = volume.serialize();
        record->setString("cacheFilePath", row.stored.c_str());
        ASSERT_TRUE(volume.updateFromPacket(qen::test::asReceived(*record).get()));
        ASSERT_EQ(volume.m_cacheFilePath, row.path);
        ASSERT_EQ(volume.m_storedCubeCount, 1u);
        const std::string refusal = "[ERROR] cache file outside the cache directory: " + row.path + "\n";
        {
            LogCapture log;
            EXPECT_FALSE(volume.validateFile()) << "counts as missing";
            EXPECT_EQ(log.count(refusal), 1) << log.text();
            EXPECT_EQ(log.count("' does not exist anymore"), 1);
        }
        {
            LogCapture log;
            // Enabling succeeds even with such a path, and the packet is accepted too. The refusal
            // comes when the save tries to write; the cube then stays unmarked and the volume asks
            // for repair.
            ASSERT_TRUE(volume.enableMemoryRepresentation());
            EXPECT_TRUE(receive(3, 401, cubePayload(3, 500)));
            drain(volume);
            EXPECT_TRUE(volume.m_needsRepair) << "the write was refused";
            EXPECT_EQ(volume.m_cubeFlags[3], 0u);
            EXPECT_EQ(log.count(refusal), 1) << log.text();
        }
        {
            LogCapture log;
            volume.repairFile();
            EXPECT_EQ(log.count("[ERROR] opening file failed.\n"), 1) << log.text();
        }
        EXPECT_FALSE(volume.hasFile());
        // Repair has just forgotten the path. It is put back so that deletion, too, is tried on
        // the foreign file.
        volume.m_cacheFilePath = row.path;
        {
            LogCapture log;
            volume.deleteFile();
            EXPECT_EQ(log.count(refusal), 1) << log.text();
        }
        // Checked after every row: a write at the tracked end of 4096 bytes, a cut or a deletion
        // would each show here.
        EXPECT_EQ(qen::test::fileBytes(outside), content);
        EXPECT_TRUE(qen::File::existsFile(link.c_str()));
        // The volume goes on in a file of its own.
        ASSERT_TRUE(volume.enableMemoryRepresentation());
        EXPECT_EQ(volume.m_cacheFilePath.rfind(cacheDirectory + "/cache_image_", 0), 0u);
    }
    EXPECT_EQ(qen::test::fileBytes(outside), content);
}

// A dense volume as the device makes it: element x + W * (y + H * (D - 1 - z)) of the source.
class CubeFillTest : public CubeCacheTest {
protected:
    // The decoded cube of every stored record, by index.
    std::map<uint32_t, std::string> storedCubes() {
        std::map<uint32_t, std::string> cubes;
        const std::string bytes = file();
        for (uint32_t i = 0; i < cube().m_totalCubes; ++i) {
            if (!(cube().m_cubeFlags[i] & DatumExtCube::FlagStored))
                continue;
            const CubeRecord record =
                readCubeRecord(bytes, key(), i, uint64_t(cube().m_cubeInfo[i].m_startBlock) * 16);
            // Filling stores cubes raw, coding 400, so the payload is the cube itself and needs no
            // decoder. EXPECT is used because ASSERT cannot return from a function with a result.
            EXPECT_TRUE(record.complete && record.crcMatches() && record.coding == 400) << i;
            cubes[i] = record.payload;
        }
        return cubes;
    }
};

// The stored value is (sample - bias) / scale, rounded with halves up and held to 0 to 65535. For
// int32, (70000 - 10) / 2 = 34995; for int16, -2000 + 1024 is below zero and gives 0. Five over a
// scale of zero is infinite and ends at 65535, zero over zero is no number and gives 0.
TEST_F(CubeFillTest, EachExternalFormatIsConvertedToTheStoredSixteenBits) {
    // Gives the value's bytes as they lie in memory, the form in which a source volume holds its
    // samples.
    const auto bytesOf = [](auto value) {
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const struct {
        const char* name;
        qen::FormatID format;
        std::string sample;
        double scale, bias;
        uint16_t stored;
    } rows[] = {
        {"int8", 101, bytesOf(int8_t(-5)), 1, -1024, 1019},
        {"uint8", 102, bytesOf(uint8_t(200)), 1, 0, 200},
        {"int16 below the range", 103, bytesOf(int16_t(-2000)), 1, -1024, 0},
        {"int16", 103, bytesOf(int16_t(-1000)), 1, -1024, 24},
        {"uint16 above the range", 104, bytesOf(uint16_t(65535)), 1, -1024, 65535},
        {"uint16 halved, half rounds up", 104, bytesOf(uint16_t(3)), 2, 0, 2},
        {"int32", 105, bytesOf(int32_t(70000)), 2, 10, 34995},
        {"uint32", 106, bytesOf(uint32_t(4000000000u)), 100000, 0, 40000},
        {"int64", 107, bytesOf(int64_t(-3)), 0.5, -10, 14},
        {"uint64", 108, bytesOf(uint64_t(1) << 40), 1, 0, 65535},
        {"float", 109, bytesOf(1.5f), 1, 0, 2},
        {"float just below a half", 109, bytesOf(2.4999f), 1, 0, 2},
        {"double", 110, bytesOf(-0.5), 1, 0, 0},
        {"double of a tenth scale", 110, bytesOf(12.34), 0.1, 0, 123},
        {"packed luminance", 201, bytesOf(uint8_t(77)), 1, 0, 77},
        {"packed alpha", 205, bytesOf(uint8_t(255)), 0.5, 0, 510},
        {"luminance and alpha is not read", 202, bytesOf(uint16_t(1234)), 1, 0, 0},
        {"RGB into grey is not read", 203, std::string("\x10\x20\x30", 3), 1, 0, 0},
        {"a scale of zero", 104, bytesOf(uint16_t(5)), 0, 0, 65535},
        {"zero over zero", 104, bytesOf(uint16_t(0)), 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DatumExtCube& volume = makeVolume(2, 1, 1);
        qen::DatumExtImage& image = *datum->ext->image;
        image.externalFormat = row.format;
        image.internalFormat = 104;
        image.scaleScalar = row.scale;
        image.biasScalar = row.bias;
        // The second voxel is the row's sample; the first is zero bytes.
        const std::string source = std::string(row.sample.size(), '\0') + row.sample;
        volume.fillCompressedEncrypted(reinterpret_cast<const unsigned char*>(source.data()));
        drain(volume);
        const std::map<uint32_t, std::string> cubes = storedCubes();
        ASSERT_EQ(cubes.size(), 1u);
        const std::string& stored = cubes.at(0);
        ASSERT_EQ(stored.size(), 2048u);
        // Voxel 1 takes bytes 2 and 3 of the cube; the mask drops the two bytes behind it that are
        // read along.
        EXPECT_EQ(qen::test::readLE32(reinterpret_cast<const unsigned char*>(stored.data()) + 2) & 0xFFFF,
                  row.stored);
        // Everything outside the volume is zero.
        EXPECT_EQ(stored.find_first_not_of('\0', 4), std::string::npos);
    }
}

// Source and stored cubes count slices from opposite ends: stored slice 0 is source slice 33, and
// the first slice of cube 4, at depth 32, is source slice 1.
TEST_F(CubeFillTest, SlicesAreStoredInReverseOrderCubeByCube) {
    // 40 x 35 x 34 voxels: 2 x 2 x 2 cubes with partial edges; every voxel its own value.
    DatumExtCube& volume = makeVolume(40, 35, 34);
    qen::DatumExtImage& image = *datum->ext->image;
    image.scaleScalar = 1;
    image.biasScalar = 0;
    const int w = 40, h = 35, d = 34;
    // The volume has 47600 voxels, fewer than 60000, so no value repeats and none is zero. A zero
    // in a cube can then only mean a voxel outside the volume.
    std::vector<uint16_t> source(size_t(w * h * d));
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint16_t(1 + i % 60000);
    volume.fillCompressedEncrypted(reinterpret_cast<const unsigned char*>(source.data()));
    drain(volume);
    const std::map<uint32_t, std::string> cubes = storedCubes();
    ASSERT_EQ(cubes.size(), 8u);
    EXPECT_EQ(volume.m_storedCubeCount, 8u);
    for (const auto& [index, stored] : cubes) {
        // The index counts along x, then y, then z: cube 5 is (1, 0, 1) and starts at voxel (32,
        // 0, 32).
        const int cx = int(index % 2), cy = int(index / 2 % 2), cz = int(index / 4);
        for (int z = 0; z < 32; ++z)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const int vx = cx * 32 + x, vy = cy * 32 + y, vz = cz * 32 + z;
                    uint16_t expected = 0;
                    if (vx < w && vy < h && vz < d)
                        expected = source[size_t(vx + w * (vy + h * (d - 1 - vz)))];
                    const size_t element = size_t(z * 1024 + y * 32 + x) * 2;
                    // The bytes are made unsigned before they are joined; a negative char would
                    // otherwise fill the high byte with ones.
                    const uint16_t got =
                        uint16_t(uint8_t(stored[element]) | uint8_t(stored[element + 1]) << 8);
                    ASSERT_EQ(got, expected) << "cube " << index << " at " << x << "," << y << "," << z;
                }
    }
}

// The partial cubes at the right hold 70 - 64 = 6 columns and those at the bottom 40 - 32 = 8
// rows; the rest of each is zero, yet every record has the full 3072 bytes.
TEST_F(CubeFillTest, ASingleSlicePhotoWritesOneRawRecordPerCube) {
    DatumExtCube& volume = makeVolume(70, 40, 1, 203); // 3 x 2 cubes of one slice
    ASSERT_EQ(volume.m_cubeByteSize, 3072u);
    std::string source(size_t(70 * 40 * 3), '\0');
    // Values run from 1 to 251, so none is zero. As 251 is no multiple of the 210 bytes in a row,
    // a row taken from the wrong place does not match.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = char(1 + i % 251);
    volume.fillCompressedEncrypted(reinterpret_cast<const unsigned char*>(source.data()));
    drain(volume);
    const std::map<uint32_t, std::string> cubes = storedCubes();
    ASSERT_EQ(cubes.size(), 6u);
    // Each record takes 3072 + 12 bytes rounded up to 3088, so the file has 18528 bytes and
    // nothing between or behind the records.
    EXPECT_EQ(file().size(), 6u * DatumExtCube::recordSize(3072));
    for (const auto& [index, stored] : cubes) {
        ASSERT_EQ(stored.size(), 3072u);
        const int x0 = int(index % 3) * 32, y0 = int(index / 3) * 32;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool inside = x0 + x < 70 && y0 + y < 40;
                const std::string expected =
                    inside ? source.substr(size_t((x0 + x + 70 * (y0 + y)) * 3), 3) : std::string(3, '\0');
                ASSERT_EQ(stored.substr(size_t((y * 32 + x) * 3), 3), expected)
                    << index << " " << x << "," << y;
            }
    }
}

// The refusal must come before any save is queued, hence the look at the job list without a drain.
// A null source is ignored and stores nothing either.
TEST_F(CubeFillTest, AVolumeWhoseCubesHoldOtherElementsIsRefused) {
    DatumExtCube& volume = makeVolume(64, 64, 1, 102); // one byte per voxel
    const std::string source(64 * 64, '\x05');
    LogCapture log;
    volume.fillCompressedEncrypted(reinterpret_cast<const unsigned char*>(source.data()));
    EXPECT_EQ(log.count("[ERROR] volume of internal format 102 cannot be stored"), 1) << log.text();
    EXPECT_TRUE(volume.m_saveJobs.empty());
    volume.fillCompressedEncrypted(nullptr);
    EXPECT_EQ(volume.m_storedCubeCount, 0u);
}

TEST_F(CubeFileTest, TheKeyIsNeverLoggedNorSent) {
    // Opened before the volume is made, so that lines written while the file and its key are
    // created are searched too.
    LogCapture log;
    DatumExtCube& volume = makeVolume(96, 64, 40);
    ASSERT_TRUE(volume.enableMemoryRepresentation());
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(receive(i, 401, cubePayload(i, 1000)));
    drain(volume);
    // Copied now, because the pointer from key() need not stay valid through the repair below.
    const std::string keyBytes(reinterpret_cast<const char*>(key()), 32);
    // Validation and repair are run for the lines they may log, not for their results; the flag
    // makes the volume one that is waiting for repair.
    volume.m_needsRepair = true;
    volume.validateFile();
    volume.repairFile();
    datum->asLogTag(true);

    // The meta upload's selection has no volume record; a selection with it sends it keyless.
    qen::test::CollectingWriter upload, all;
    datum->sendSequence(&upload, 0xD639, nullptr, false);
    datum->sendSequence(&all, -1, nullptr, false);
    for (const auto& packet : upload.packets)
        EXPECT_NE(packet->getID(), 206);
    // Guards the search itself: if no volume record had been sent at all, finding no key in the
    // packets would prove nothing.
    bool sentRecord = false;
    for (const auto& sent : {&upload, &all})
        for (const auto& packet : sent->packets) {
            sentRecord = sentRecord || packet->getID() == 206;
            EXPECT_EQ(qen::test::payloadOf(*packet).find(keyBytes), std::string::npos) << packet->getID();
        }
    EXPECT_TRUE(sentRecord);
    const std::string text = log.text();
    // Looks for the first bytes of the key as they are and, below, in two hexadecimal spellings. A
    // few bytes are enough to find a key that is logged only in part.
    EXPECT_EQ(text.find(keyBytes.substr(0, 6)), std::string::npos);
    EXPECT_EQ(text.find(qen::test::hexOf(keyBytes.substr(0, 4))), std::string::npos);
    std::string plainHex;
    // The loop variable is unsigned so that a byte above 127 prints as two digits; as a negative
    // char it would be widened and spoil the pattern.
    for (unsigned char byte : keyBytes.substr(0, 4))
        plainHex += qen::String::format("%02x", byte);
    EXPECT_EQ(text.find(plainHex), std::string::npos);
}

} // namespace
