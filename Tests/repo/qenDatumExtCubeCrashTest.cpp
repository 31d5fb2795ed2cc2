// The cube cache survives a killed process: a writer (Tests/tools/qenCubeCrashWriter.cpp)
// receives cubes into a volume whose item lives in the local database and prints each cube the
// database holds as stored; over five rounds it kills itself once at each point the test names, in
// an order of a random seed (halfway through a record, while records are being written, between
// the step that stored cubes and the database write, before and after their announcement), so no
// stall of the test decides where. Every cube reported is stored in the reopened item and its record
// deciphers with a matching CRC to the bytes sent; database and cache file open; after validation and repair
// every record of the file is the record of exactly one stored cube, and the next writer appends behind them.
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

#include <algorithm>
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

    // Runs a writer that kills itself at `point` once it reported `commits` more cubes; the cubes
    // it reported.
    std::vector<uint32_t> runUntilKilled(size_t commits, qen::test::CrashPoint point) {
        ChildProcess writer;
        EXPECT_TRUE(writer.start(
            qen::test::buildPath(QEN_CUBE_CRASH_WRITER),
            {database, cacheDirectory, std::to_string(commits), qen::test::CrashPointNames[int(point)]},
            {"PATH=/usr/bin:/bin"}, temp.path()));
        const int status = writer.finish(120s);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status << "\n"
                                                                        << writer.output() << writer.errors();
        const std::vector<uint32_t> committed = committedCubes(writer.output());
        EXPECT_GE(committed.size(), commits);
        return committed;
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
    // Each point once, in an order of the seed's.
    std::vector<qen::test::CrashPoint> points;
    for (size_t i = 0; i < std::size(qen::test::CrashPointNames); ++i)
        points.push_back(qen::test::CrashPoint(i));
    std::shuffle(points.begin(), points.end(), random);
    for (size_t round = 0; round < points.size(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const qen::test::CrashPoint point = points[round];
        SCOPED_TRACE(std::string("killed when ") + qen::test::CrashPointNames[int(point)]);
        const std::vector<uint32_t> committed = runUntilKilled(10 + random() % 120, point);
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
