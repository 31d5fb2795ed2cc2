// The application logic's settings services over a SQLite file: the GSDF table of 4096 entries
// from the default curve (goal: median 0.5 ms) beside a plain sRGB encode of 4096 values, one
// GSDF luminance (goal: 100 ns), a housekeeping run over 10 000 items that deletes nothing
// (goal: 5 ms) and a call between runs (goal: 0.2 us), a badge increase of two keys in one
// transaction (goal: median 1 ms) beside the same two rows written straight through sqlite3, and
// the download text (goal: 5 us).
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenClientUserTable.h"
#include "net/qenPeer.h"
#include "pellix/qenGSDF.h"
#include "pellix/qenPellixBenchSupport.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAccess.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenRepository.h"
#include "repo/qenScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::PellixViewerLogic;
using qen::SmartPointer;
using qen::Vector;
using qen::bench::installFakeClock;
using qen::bench::ScratchFolder;
using qen::bench::setClock;

Vector<Float2> defaultCurve() {
    const float luminance[18] = {0.19f,  0.83f,  3.38f,  8.18f,  15.59f, 24.97f, 36.66f, 50.16f, 65.87f,
                                 83.84f, 105.5f, 129.1f, 155.9f, 188.1f, 223.7f, 264.3f, 307.0f, 343.0f};
    Vector<Float2> samples;
    for (int k = 0; k < 18; ++k)
        samples.push_back({float(k * 15) / 255.0f, luminance[k] + 0.03f});
    return samples;
}

// A logic over a fresh database with a signed-in user.
struct SignedIn {
    SignedIn() {
        installFakeClock();
        setClock(1000);
        const std::string database = folder.database();
        logic = new PellixViewerLogic(database.substr(0, database.rfind('/')).c_str(), nullptr, nullptr);
        const qen::GUID user = qen::internal::g_system->generateGUID();
        qen::Item entry;
        qen::String error;
        logic->m_clientUserTable->userCreate(user, entry, error);
        logic->m_clientUserTable->mappingCreate("qsp://bench:user", user);
        logic->m_localFullUsername = "qsp://bench:user";
        logic->m_localLoginTrusted = true;
        logic->m_localLoginRequested = true;
        logic->localLogin();
    }
    ~SignedIn() { logic = nullptr; }
    ScratchFolder folder;
    SmartPointer<PellixViewerLogic> logic;
};

void BM_GSDFTableDefault(benchmark::State& state) {
    const Vector<Float2> samples = defaultCurve();
    Vector<float> table(4096, 0.0f);
    for (auto _ : state) {
        qen::util::computeGSDF(0.03f, table, samples);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_GSDFTableDefault)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Peer: the sRGB encoding alone over 4096 values, the floor of any table build.
void BM_SRGBEncodePeer(benchmark::State& state) {
    std::vector<float> table(4096);
    for (auto _ : state) {
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = float(1.055 * std::pow(double(i) / 4095.0, 1 / 2.4) - 0.055);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_SRGBEncodePeer)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GSDFLuminance(benchmark::State& state) {
    double j = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qen::util::gsdfLuminance(j));
        j = j > 1000 ? 1 : j + 0.7;
    }
}
BENCHMARK(BM_GSDFLuminance);

// Housekeeping over 10 000 items far below the limit: each iteration is one whole run.
void BM_KeepFreespaceRun(benchmark::State& state) {
    SignedIn world;
    PellixViewerLogic& logic = *world.logic;
    logic.m_deviceSettings.maxDiskUsage = 16;
    logic.m_freeSpaceProbe = [](const char*, unsigned long long& bytes) {
        bytes = 100000000000ull;
        return true;
    };
    for (uint64_t n = 1; n <= 10000; ++n) {
        qen::GUID guid;
        guid.setWord(0, n);
        qen::Datum* datum = logic.m_repository->acquireDatum(guid);
        datum->ext->cube = new qen::DatumExtCube(datum);
        datum->ext->cube->m_cacheFilePath = "/nonexistent/cache_image.qen";
        datum->ext->cube->m_fileSize = 100000;
        datum->ext->access = new qen::DatumExtAccess;
        datum->ext->access->lastAccess = int64_t(n);
    }
    int64_t ms = 100000;
    for (auto _ : state) {
        ms += PellixViewerLogic::KeepFreespaceInterval;
        setClock(ms);
        logic.performKeepFreespace();
    }
    state.counters["items"] = double(logic.m_repository->datums.size());
}
BENCHMARK(BM_KeepFreespaceRun)->Unit(benchmark::kMicrosecond);

// The calls between runs: the interval check and the performance section only.
void BM_KeepFreespaceBetweenRuns(benchmark::State& state) {
    SignedIn world;
    setClock(50000);
    world.logic->performKeepFreespace();
    for (auto _ : state)
        world.logic->performKeepFreespace();
}
BENCHMARK(BM_KeepFreespaceBetweenRuns);

void BM_BadgeIncrease(benchmark::State& state) {
    SignedIn world;
    for (auto _ : state)
        world.logic->slotIncreaseBadgeNumber(1, 1);
}
BENCHMARK(BM_BadgeIncrease)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Peer: the same two rows through a stock sqlite3 table, one transaction per operation.
void BM_BadgeIncreaseSqlitePeer(benchmark::State& state) {
    qen::bench::Rows rows;
    for (const char* name : {"messages", "data"}) {
        qen::Item key;
        key.addString("pellix");
        key.addString("badgeNumbers");
        key.addString(name);
        qen::Item value;
        value.addInteger(7);
        rows.emplace_back(key, value);
    }
    qen::bench::replayThroughSqlite(state, {rows});
}
BENCHMARK(BM_BadgeIncreaseSqlitePeer)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_DownloadStatus(benchmark::State& state) {
    SignedIn world;
    PellixViewerLogic& logic = *world.logic;
    logic.m_peer = new qen::Peer(nullptr, nullptr, true);
    logic.m_peer->state = qen::Peer::Ready;
    logic.m_activeDownloads = 3;
    for (int i = 0; i < 16; ++i)
        logic.m_transferSamples[i] = {uint64_t(i) * 100000, uint32_t(1000 + i * 500)};
    logic.m_transferSampleIndex = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(logic.getDownloadStatus());
    logic.m_peer = nullptr;
}
BENCHMARK(BM_DownloadStatus);

} // namespace
