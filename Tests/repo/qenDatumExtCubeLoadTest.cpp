// Loading cubes: every coding stored through the cache file loads as its source (lossless) or as
// the codec decodes it (JPEG, within the codec's error of the source); a cube not stored loads as
// zeros and is loaded again once its save ends; damaged records, foreign or cut streams and
// unknown codings give a zero cube (never a reused buffer's voxels), one line and a repair; a
// short raw record is copied and zero-filled; parallel requests of one cube load it once; streams
// and ciphers are pooled.
#include "repo/qenDatumExtCubeLoad.h"
#include "repo/qenCubeMemoryTestFixture.h"
#include "repo/qenDatumExtCubePool.h"
#include "support/qenGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using qen::DatumExtCube;
using qen::test::Bytes;
using qen::test::codedPayload;
using qen::test::CubeMemoryTest;
using qen::test::decodedPayload;
using qen::test::LogCapture;
using qen::test::meanError;
using qen::test::Source;
using qen::test::sourceCube;

class CubeLoadTest : public CubeMemoryTest {
public:
    // Replaces the record of the stored cube `index` (the last record of the file) by one written
    // here: clear length, then CRC (right, or off by one), coding and payload enciphered with the
    // cube's key stream, independently of the code under test.
    void plantRecord(uint32_t index, uint32_t coding, const std::string& payload, bool rightCRC = true,
                     uint32_t lengthField = UINT32_MAX) {
        std::string body(8, '\0');
        for (int i = 0; i < 4; ++i)
            body[size_t(4 + i)] = char(coding >> (8 * i));
        body += payload;
        uint32_t crc = ~qen::test::standardCRC32C(reinterpret_cast<const unsigned char*>(body.data() + 4),
                                                  body.size() - 4);
        if (!rightCRC)
            crc ^= 1;
        for (int i = 0; i < 4; ++i)
            body[size_t(i)] = char(crc >> (8 * i));
        body.resize((payload.size() + 12 + 15) / 16 * 16 - 4, '\0');
        const std::string stream = qen::test::keyStream(key(), index, body.size());
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = char(body[i] ^ stream[i]);
        const uint32_t length = lengthField == UINT32_MAX ? uint32_t(payload.size()) : lengthField;
        std::string record(4, '\0');
        for (int i = 0; i < 4; ++i)
            record[size_t(i)] = char(length >> (8 * i));
        record += body;
        std::fstream file(cube().m_cacheFilePath, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::streamoff(cube().m_cubeInfo[index].m_startBlock) * 16);
        file.write(record.data(), std::streamsize(record.size()));
    }
};

TEST_F(CubeLoadTest, EveryCodingLoadsAsItsSource) {
    const struct {
        const char* name;
        Source source;
        qen::FormatID format;
        int32_t coding;
    } rows[] = {
        {"CT raw", Source::CT, 104, 400},
        {"CT DeltaRice", Source::CT, 104, 401},
        {"CT JPEG", Source::CT, 104, 406},
        {"MR DeltaRice", Source::MR, 104, 401},
        {"MR JPEG", Source::MR, 104, 406},
        {"photo raw", Source::Photo, 203, 400},
        {"photo DeltaRice", Source::Photo, 203, 401},
        {"photo JPEG", Source::Photo, 203, 405},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        makeVolume(64, 32, 32, row.format); // cube 0 stored, cube 1 missing
        const Bytes source = sourceCube(row.source);
        ASSERT_EQ(source.size(), cube().m_cubeByteSize);
        const std::string payload = codedPayload(source, row.format, row.coding);
        store(0, row.coding, payload);

        const Bytes loaded = load(0);
        if (row.coding == 400 || row.coding == 401) {
            EXPECT_EQ(loaded, source);
        } else {
            // Exactly what the codec decodes, and that within its error of the source.
            EXPECT_EQ(loaded, decodedPayload(payload, row.coding, source.size()));
            EXPECT_LE(meanError(loaded, source, row.format == 104), row.format == 104 ? 0.01 * 4095 : 3.0);
        }
        EXPECT_EQ(load(1), Bytes(cube().m_cubeByteSize, 0)) << "a missing cube loads as zeros";
        EXPECT_EQ(cube().m_cubeFlags[0], DatumExtCube::FlagStored | DatumExtCube::FlagInMemory);
        EXPECT_FALSE(cube().m_needsRepair);
    }
}

TEST_F(CubeLoadTest, AMissingCubeIsLoadedAgainOnceItsSaveEnds) {
    makeVolume(64, 32, 32);
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    EXPECT_EQ(load(1), Bytes(65536, 0));
    const uint64_t used = pool().m_memoryUsed;
    const Bytes source = sourceCube(Source::CT, 1);
    store(1, 401, codedPayload(source, 104, 401));
    // The save's end drops the zeros; the next use reads the record.
    EXPECT_EQ(cube().m_cubeData[1].load(), nullptr);
    EXPECT_EQ(cube().m_poolEntries[1], nullptr);
    EXPECT_EQ(pool().m_memoryUsed, used - 65536);
    EXPECT_EQ(load(1), source);
}

TEST_F(CubeLoadTest, ABadRecordLoadsAsZerosWithOneLineAndARepair) {
    makeVolume(128, 32, 32); // cubes 0 and 1 fill a dirty pool, cube 2 is the bad one
    const Bytes source = sourceCube(Source::CT);
    const std::string deltaRice = codedPayload(source, 104, 401);
    Bytes doubleCube = source;
    doubleCube.insert(doubleCube.end(), source.begin(), source.end());
    const std::string randomBytes = qen::test::cubePayload(7, 5000);
    const struct {
        const char* name;
        uint32_t coding;
        std::string payload;
        bool rightCRC;
        uint32_t lengthField; // UINT32_MAX: the payload's length
        const char* line;
    } rows[] = {
        {"random DeltaRice bytes", 401, randomBytes, true, UINT32_MAX, "cube decoding failed"},
        {"DeltaRice cut to half", 401, deltaRice.substr(0, deltaRice.size() / 2), true, UINT32_MAX,
         "cube decoding failed"},
        {"DeltaRice header without its stream", 401, deltaRice.substr(0, 8), true, UINT32_MAX,
         "cube decoding failed"},
        {"random JPEG bytes", 406, randomBytes, true, UINT32_MAX, "cube decoding failed"},
        {"JPEG cut short", 406, codedPayload(source, 104, 406).substr(0, 300), true, UINT32_MAX,
         "cube decoding failed"},
        {"JPEG of two cubes", 406, codedPayload(doubleCube, 104, 406), true, UINT32_MAX,
         "cube decoding failed"},
        {"colour JPEG in a grey volume", 405, codedPayload(sourceCube(Source::Photo), 203, 405), true,
         UINT32_MAX, "cube decoding failed"},
        {"unknown coding", 777, randomBytes, true, UINT32_MAX, "[ERROR] unknown compression"},
        {"CRC mismatch", 400, std::string(source.begin(), source.end()), false, UINT32_MAX,
         "[ERROR] mismatch crc, corrupt cube data after loading, info.m_startBlock="},
        {"length beyond the cube", 401, deltaRice, true, 65537, "[ERROR] invalid cube size"},
        {"record beyond the file's end", 401, deltaRice, true, 4096, "[ERROR] cube reading failed"},
    };
    for (uint32_t i = 0; i < 3; ++i)
        store(i, 401, deltaRice);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        plantRecord(2, row.coding, row.payload, row.rightCRC, row.lengthField);
        if (std::string(row.name) == "record beyond the file's end")
            ::truncate(cube().m_cacheFilePath.c_str(), cube().m_cubeInfo[2].m_startBlock * 16 + 100);
        cube().m_needsRepair = false;
        // Two cubes of voxels fill the pool: the bad cube's load reuses the buffer of cube 0.
        ASSERT_EQ(load(0), source);
        ASSERT_EQ(load(1), source);
        pool().m_workingSet = pool().m_memoryUsed;
        const unsigned char* reused = cube().m_cubeData[0].load();
        LogCapture log;
        const unsigned char* voxels = cube().loadCube(2, true, false);
        const std::vector<std::string> lines = log.lines();
        const auto lineCount =
            std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return !line.empty(); });
        ASSERT_EQ(voxels, reused);
        EXPECT_EQ(Bytes(voxels, voxels + 65536), Bytes(65536, 0));
        EXPECT_TRUE(cube().m_needsRepair);
        EXPECT_EQ(log.count(row.line), 1) << log.text();
        EXPECT_EQ(lineCount, 1) << log.text();
        cube().unloadCube(2);
        pool().m_workingSet = 128 * MiB;
    }
    // The next enabling repairs: only the cubes before the damaged record stay.
    cube().m_needsRepair = true;
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    EXPECT_EQ(cube().m_storedCubeCount, 2u);
}

TEST_F(CubeLoadTest, AShortRawRecordIsCopiedAndZeroFilled) {
    makeVolume(64, 32, 32);
    store(0, 400, std::string(65536, '\x11'));
    plantRecord(0, 400, std::string(1000, '\x5A'));
    const Bytes loaded = load(0);
    Bytes expected(65536, 0);
    std::fill(expected.begin(), expected.begin() + 1000, 0x5A);
    EXPECT_EQ(loaded, expected);
    EXPECT_FALSE(cube().m_needsRepair);
}

TEST_F(CubeLoadTest, AFileMarkedForRepairLoadsZerosWithoutReading) {
    makeVolume(64, 32, 32);
    store(0, 400, std::string(65536, '\x11'));
    cube().m_needsRepair = true;
    EXPECT_EQ(load(0), Bytes(65536, 0));
    EXPECT_TRUE(cube().m_readStreams.empty()) << "no file was opened";
}

TEST_F(CubeLoadTest, StreamsAndCiphersArePooledAndAFailedStreamIsReplaced) {
    makeVolume(128, 32, 32);
    const Bytes source = sourceCube(Source::MR);
    for (uint32_t i = 0; i < 4; ++i)
        store(i, 401, codedPayload(source, 104, 401));
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_EQ(load(i), source);
    EXPECT_EQ(cube().m_readStreams.size(), 1u) << "one stream serves loads one after another";
    EXPECT_EQ(cube().m_readCrypts.size(), 1u);
    // Loads may run on any thread, so they hand the clean-up alarm to the main thread's step.
    system().processEvents(0);
    ASSERT_NE(cube().m_cleanupFilesAlarm, nullptr);

    cube().unloadCube(2);
    cube().m_readStreams.front() = std::make_unique<qen::CacheFileStream>(nullptr, false);
    LogCapture log;
    EXPECT_EQ(load(2), source);
    EXPECT_EQ(log.count("[WARNING] cached filestream was not good, deleting it\n"), 1) << log.text();
    ASSERT_EQ(cube().m_readStreams.size(), 1u);
    EXPECT_TRUE(cube().m_readStreams.front()->good());
    system().processEvents(0);

    // The streams close about 2.5 s after the last load; ciphers stay.
    setClock(1000 + 2501);
    system().processEvents(0);
    EXPECT_TRUE(cube().m_readStreams.empty());
    EXPECT_EQ(cube().m_readCrypts.size(), 1u);
}

TEST_F(CubeLoadTest, ThreadsAskingForOneCubeShareOneLoad) {
    makeVolume(256, 64, 32); // 16 cubes
    const Bytes source = sourceCube(Source::CT, 2);
    const std::string payload = codedPayload(source, 104, 401);
    for (uint32_t i = 0; i < 16; ++i)
        store(i, 401, payload);
    constexpr int Threads = 4;
    for (uint32_t index = 0; index < 16; ++index) {
        SCOPED_TRACE(index);
        qen::test::Gate gate;
        const unsigned char* got[Threads] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&, t] {
                gate.wait();
                got[t] = cube().needAtIndex(index);
            });
        gate.open();
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 1; t < Threads; ++t)
            EXPECT_EQ(got[t], got[0]);
        EXPECT_EQ(pool().m_memoryUsed, (index + 1) * 65536u) << "one load";
        EXPECT_EQ(Bytes(got[0], got[0] + 65536), source);
    }
    EXPECT_EQ(pool().m_entries.size(), 17u);
    EXPECT_LE(cube().m_readStreams.size(), size_t(Threads));
    EXPECT_GE(cube().m_readStreams.size(), 1u);
}

TEST_F(CubeLoadTest, ThreadsLoadDifferentCubesSideBySide) {
    makeVolume(256, 64, 32); // 16 cubes of 4 sources
    std::vector<Bytes> sources;
    for (uint32_t i = 0; i < 16; ++i) {
        sources.push_back(sourceCube(Source::CT, int(i)));
        store(i, i % 2 ? 406 : 401, codedPayload(sources.back(), 104, i % 2 ? 406 : 401));
    }
    qen::test::Gate gate;
    std::vector<Bytes> loaded(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            gate.wait();
            for (uint32_t i = uint32_t(t); i < 16; i += 4) {
                const unsigned char* voxels = cube().needAtIndex(i);
                loaded[i].assign(voxels, voxels + 65536);
            }
        });
    gate.open();
    for (std::thread& thread : threads)
        thread.join();
    for (uint32_t i = 0; i < 16; ++i) {
        if (i % 2 == 0) {
            EXPECT_EQ(loaded[i], sources[i]) << i;
        } else {
            EXPECT_LE(meanError(loaded[i], sources[i], true), 0.01 * 4095) << i;
        }
    }
    EXPECT_FALSE(cube().m_needsRepair);
}

TEST_F(CubeLoadTest, LoadsOutsideTheGridOrWithoutTablesAreRefused) {
    makeVolume(64, 32, 32);
    {
        LogCapture log;
        EXPECT_EQ(cube().loadCube(0, true, false), nullptr) << "not enabled";
        EXPECT_EQ(log.count("[ERROR] cube load refused"), 1) << log.text();
    }
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    LogCapture log;
    EXPECT_EQ(cube().loadCube(2, true, false), nullptr);
    cube().unloadCube(1);
    EXPECT_EQ(log.count("[ERROR] cube load refused, index=2"), 1) << log.text();
    EXPECT_EQ(log.count("[ERROR] invalid unload\n"), 1) << log.text();
}

TEST_F(CubeLoadTest, ALegacyCubeIsAWindowOfTheFileAndAZeroCubeWhenItCannotBeMapped) {
    makeVolume(64, 32, 32); // 2 cubes
    cube().m_improvedDataHandling = false;
    cube().m_cacheFilePath = cacheDirectory + "/cache_image_00001eac.qen";
    // The file ends inside cube 1, so its window cannot be mapped.
    std::ofstream(cube().m_cacheFilePath, std::ios::binary) << std::string(65536 + 100, '\x01');
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    EXPECT_EQ(load(0), Bytes(65536, 1));
    EXPECT_EQ(pool().m_memoryUsed, 65536u);
    {
        LogCapture log;
        EXPECT_EQ(load(1), Bytes(65536, 0));
        EXPECT_EQ(log.count("[ERROR] cube window mapping failed, index=1"), 1) << log.text();
    }
    EXPECT_EQ(pool().m_memoryUsed, 2 * 65536u);
    // Mapped cubes are never evicted: only disabling releases them.
    pool().m_workingSet = 0;
    pool().trimFor(65536, nullptr);
    EXPECT_EQ(pool().m_memoryUsed, 2 * 65536u);
    EXPECT_TRUE(cube().disableMemoryRepresentation(false));
    EXPECT_EQ(pool().m_memoryUsed, 0u);
}

} // namespace
