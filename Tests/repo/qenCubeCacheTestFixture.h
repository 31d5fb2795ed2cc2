// qen::test::CubeCacheTest: a system singleton with an injected frame clock, a repository whose
// cache directory lies in a fresh temporary directory, volume items in it, and the loop that
// drives a volume's save pipeline to its end: wait for the two worker queues, then run a
// main-loop step for the epilogs, bounded.
#pragma once

#include "core/thread/qenTaskQueue.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenCubeCacheFixtures.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepository.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace qen::test {

class CubeCacheTest : public FrameClockTest {
public:
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(1000);
        cacheDirectory = temp / "cache";
        ::mkdir(cacheDirectory.c_str(), 0700);
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
    }
    // Everything made here goes before the System does.
    void TearDown() override {
        datum = nullptr;
        repository = nullptr;
        FrameClockTest::TearDown();
    }

    // Makes `datum` a volume item of the repository with its cube extension.
    DatumExtCube& makeVolume(int32_t width, int32_t height, int32_t depth, FormatID format = 104) {
        datum = new Datum();
        datum->datumGUID = guidOf(0xC0BE, uint64_t(width) << 32 | uint64_t(height) << 16 | uint64_t(depth));
        datum->ext->image = imageExtension(width, height, depth, format);
        repository->addDatum(datum.get());
        datum->ext->cube = new DatumExtCube(datum.get());
        return cube();
    }
    DatumExtCube& cube() { return *datum->ext->cube; }
    const unsigned char* key() { return cube().m_encryptionKey.span().data; }
    std::string file() { return fileBytes(cube().m_cacheFilePath); }

    // Runs the save pipeline until no job is left (or a bound is hit).
    static void drain(DatumExtCube& cube) {
        for (int round = 0; round < 100000 && !cube.m_saveJobs.empty(); ++round) {
            for (int queue = 0; queue < 2; ++queue)
                if (cube.m_saveQueues[queue])
                    cube.m_saveQueues[queue]->wait();
            internal::g_system->processEvents(0);
        }
        ASSERT_TRUE(cube.m_saveJobs.empty()) << "the save pipeline did not finish";
    }
    // Receives the copy of the cube with the coding and payload; the result of the receipt.
    bool receive(uint32_t index, int32_t coding, const std::string& payload) {
        return cube().receivedCubeDataPacket(cubePacket(index, coding, payload).get());
    }
    static int64_t pendingSaveBytes() { return DatumExtCube::g_cubepool->m_pendingSaveBytes.load(); }

    TemporaryDirectory temp;
    std::string cacheDirectory;
    SmartPointer<Repository> repository;
    SmartPointer<Datum> datum;
};

} // namespace qen::test
