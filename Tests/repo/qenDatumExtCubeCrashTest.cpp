// The cube cache survives a killed process: a writer (Tests/tools/qenCubeCrashWriter.cpp)
// receives cubes into a volume whose item lives in the local database and prints each cube the
// database holds as stored; the test kills it at random points over several rounds. Every cube
// reported is stored in the reopened item and its record deciphers with a matching CRC to the
// bytes sent; database and cache file open; after validation and repair every record of the
// file is the record of exactly one stored cube, and the next writer appends behind them.
#include "glue-sqlite/qenSQLiteStore.h"
#include "repo/qenCubeCacheFixtures.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenRepository.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"
#include "tools/qenCubeCrashWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using qen::Datum;
using qen::DatumExtCube;
using qen::SmartPointer;
using qen::test::ChildProcess;

// Cubes the writer reported as committed, from its output.
std::vector<uint32_t> committedCubes(const std::string& output) {
    std::vector<uint32_t> cubes;
    std::istringstream lines(output);
    std::string line;
    const std::string prefix = "committed ";
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0)
            cubes.push_back(uint32_t(std::stoul(line.substr(prefix.size()))));
    return cubes;
}

class CubeCrashTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        cacheDirectory = temp / "cache";
        ASSERT_EQ(::mkdir(cacheDirectory.c_str(), 0700), 0);
        repository = new qen::Repository(qen::Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
    }
    void TearDown() override {
        repository = nullptr;
        SystemTest::TearDown();
    }

    // Starts a writer and kills it once it reported `commits` more cubes; the cubes it reported.
    std::vector<uint32_t> runAndKill(size_t commits) {
        ChildProcess writer;
        EXPECT_TRUE(writer.start(qen::test::buildPath(QEN_CUBE_CRASH_WRITER), {database, cacheDirectory},
                                 {"PATH=/usr/bin:/bin"}, temp.path()));
        size_t from = 0;
        for (size_t k = 0; k < commits; ++k) {
            if (!writer.waitForOutput("committed ", 60s, from)) {
                ADD_FAILURE() << "the writer stopped: " << writer.output() << writer.errors();
                break;
            }
            from = writer.output().find("committed ", from) + 1;
        }
        writer.sendSignal(SIGKILL);
        const int status = writer.finish(30s);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << writer.errors();
        return committedCubes(writer.output());
    }

    // Checks every record of the volume's file against the stored cubes: walked from byte 0 by
    // the clear lengths, each record begins where exactly one stored cube's record begins, and
    // deciphers under that cube's key stream to the bytes the writer sent.
    void expectEveryRecordNamedOnce(DatumExtCube& cube) {
        const std::string bytes = qen::test::fileBytes(cube.m_cacheFilePath);
        ASSERT_EQ(bytes.size(), cube.m_fileSize);
        std::map<uint64_t, uint32_t> cubeAt;
        for (uint32_t i = 0; i < cube.m_totalCubes; ++i) {
            if (cube.m_cubeFlags[i] & DatumExtCube::FlagStored) {
                ASSERT_TRUE(cubeAt.emplace(uint64_t(cube.m_cubeInfo[i].m_startBlock) * 16, i).second)
                    << "two cubes name one record";
            }
        }
        const std::vector<uint64_t> positions = qen::test::recordPositions(bytes);
        ASSERT_EQ(positions.size(), cubeAt.size()) << "every record and only those is a stored cube's";
        for (uint64_t position : positions) {
            const auto named = cubeAt.find(position);
            ASSERT_NE(named, cubeAt.end()) << "a record no cube names at " << position;
            const qen::test::CubeRecord record =
                qen::test::readCubeRecord(bytes, cube.m_encryptionKey.span().data, named->second, position);
            ASSERT_TRUE(record.complete && record.crcMatches()) << position;
            ASSERT_TRUE(record.payload == qen::test::crashCubePayload(named->second)) << named->second;
        }
    }

    qen::test::TemporaryDirectory temp;
    std::string cacheDirectory;
    std::string database = temp / "rirodu.qen";
    SmartPointer<qen::Repository> repository;
};

TEST_F(CubeCrashTest, KeepsEveryCommittedCubeWhenTheWriterIsKilled) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::set<uint32_t> reported;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<uint32_t> committed = runAndKill(10 + random() % 120);
        ASSERT_FALSE(committed.empty());
        reported.insert(committed.begin(), committed.end());

        SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(database.c_str(), true, nullptr));
        ASSERT_TRUE(store->good());
        const qen::Item key = qen::test::crashVolumeKey(store.get());
        SmartPointer<Datum> datum = Datum::createFromStore(key, repository.get());
        ASSERT_NE(datum, nullptr);
        repository->addDatum(datum.get());
        DatumExtCube& cube = *datum->ext->cube;
        ASSERT_TRUE(cube.hasFile());
        const std::string bytes = qen::test::fileBytes(cube.m_cacheFilePath);
        ASSERT_FALSE(bytes.empty());
        for (uint32_t index : reported) {
            ASSERT_TRUE(cube.m_cubeFlags[index] & DatumExtCube::FlagStored) << "cube " << index;
            const qen::test::CubeRecord record =
                qen::test::readCubeRecord(bytes, cube.m_encryptionKey.span().data, index,
                                          uint64_t(cube.m_cubeInfo[index].m_startBlock) * 16);
            ASSERT_TRUE(record.complete && record.crcMatches()) << "cube " << index;
            ASSERT_TRUE(record.payload == qen::test::crashCubePayload(index)) << "cube " << index;
        }

        // As the repository does on loading, and the volume on its next use.
        EXPECT_TRUE(cube.validateFile());
        ASSERT_TRUE(cube.enableMemoryRepresentation());
        EXPECT_FALSE(cube.m_needsRepair);
        for (uint32_t index : reported)
            ASSERT_TRUE(cube.m_cubeFlags[index] & DatumExtCube::FlagStored) << "repair lost cube " << index;
        expectEveryRecordNamedOnce(cube);
        datum->writeToStore(key);
        repository->datums.clear();
    }
}

} // namespace
