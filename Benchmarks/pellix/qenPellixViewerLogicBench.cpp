// The application logic over a SQLite file in write-ahead-log mode: writing the configuration
// record (goal: median at most 1 ms) beside the same five rows written straight through sqlite3,
// loading it (goal: 200 us), the writes of a touch every 16 ms for 60 s of frame time (goal: at
// most 12), an option looked up as the last of 64 pairs (goal: 2 us) beside a plain vector scan,
// construction over an empty database up to the current version (goal: 50 ms) and the 40100 to
// 40104 step over 10 000 data items, 1 000 with a presentation state (goal: 1 s).
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "pellix/qenPellixBenchSupport.h"
#include "pellix/qenPellixLoginUI.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenScratchFolder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using qen::Item;
using qen::PellixViewerLogic;
using qen::SmartPointer;
using qen::bench::ensureSystem;
using qen::bench::g_microseconds;
using qen::bench::installFakeClock;
using qen::bench::replayThroughSqlite;
using qen::bench::ScratchFolder;

// A sign-in screen that ignores everything.
class SilentLoginUI : public qen::PellixLoginUI {
public:
    void informStatus(LoginStatusCategory, LoginStatusDetail) override {}
    void fillCredentials(const char*, const char*, const char*) override {}
    void fillPin(const char*, const char*, const char*, const char*) override {}
    void enablePin(const char*, const char*) override {}
    void disablePin() override {}
    void informAuthenticationFailed(bool) override {}
};
SilentLoginUI g_loginUI;

std::string directoryOf(const ScratchFolder& folder) {
    const std::string database = folder.database();
    return database.substr(0, database.rfind('/'));
}

SmartPointer<PellixViewerLogic> makeLogic(const ScratchFolder& folder) {
    return SmartPointer<PellixViewerLogic>(
        new PellixViewerLogic(directoryOf(folder).c_str(), folder.cache().c_str(), &g_loginUI));
}

// A logic with a filled-in configuration, as after a sign-in.
struct Configured {
    Configured() {
        installFakeClock();
        logic = makeLogic(folder);
        logic->m_serverURL = "qsp://pacs.example.org:4000";
        logic->m_username = "benchmark.user";
        logic->m_localLocked = false;
        logic->saveConfig();
    }
    ~Configured() { logic = nullptr; }
    ScratchFolder folder;
    SmartPointer<PellixViewerLogic> logic;
};

void BM_ConfigurationSave(benchmark::State& state) {
    Configured configured;
    int64_t stamp = 133590960000000000;
    for (auto _ : state) {
        configured.logic->m_lastUserAction = ++stamp;
        configured.logic->m_configDirty = true;
        if (!configured.logic->saveConfig()) {
            state.SkipWithError("the configuration was not written");
            break;
        }
    }
}
BENCHMARK(BM_ConfigurationSave)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same five rows (keys and values as the logic writes them) through a stock key/value table
// with the store's settings.
void BM_ConfigurationRowsThroughSqlite(benchmark::State& state) {
    ensureSystem();
    qen::bench::Rows rows;
    auto row = [&](const char* name, Item value) {
        Item key;
        for (const char* part : {"pellix", "config", name})
            key.addString(part);
        rows.emplace_back(key, value);
    };
    auto text = [](const char* value) {
        Item item;
        item.addString(value);
        return item;
    };
    auto integer = [](int64_t value) {
        Item item;
        item.addInteger(value);
        return item;
    };
    row("serverURL", text("qsp://pacs.example.org:4000"));
    row("username", text("benchmark.user"));
    row("lastUserAction", integer(133590960000000000));
    row("localLocked", integer(0));
    row("localLogin", integer(0));

    replayThroughSqlite(state, {rows});
}
BENCHMARK(BM_ConfigurationRowsThroughSqlite)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ConfigurationLoad(benchmark::State& state) {
    Configured configured;
    for (auto _ : state)
        configured.logic->loadConfig();
    if (configured.logic->getUsername() != "benchmark.user")
        state.SkipWithError("the configuration did not load");
}
BENCHMARK(BM_ConfigurationLoad)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A touch and a tick every 16 ms for 60 s of frame time; "writes" counts the ticks that stored
// "lastUserAction" (the record itself is not dirty).
void BM_UserActionsForAMinute(benchmark::State& state) {
    Configured configured;
    PellixViewerLogic& logic = *configured.logic;
    int writes = 0;
    for (auto _ : state) {
        writes = 0;
        const int64_t start = g_microseconds;
        for (int64_t ms = 16; ms <= 60000; ms += 16) {
            g_microseconds = start + ms * 1000;
            logic.userAction();
            logic.slotApplicationTick();
            writes += !logic.m_lastUserActionDirty;
        }
        logic.syncUnsaved();
    }
    state.counters["writes"] = writes;
    if (writes > 12)
        state.SkipWithError("more than 12 writes in a minute");
}
BENCHMARK(BM_UserActionsForAMinute)->Unit(benchmark::kMillisecond)->Iterations(3);

// 64 pairs of "option_NN" and an integer; the wanted key is the last.
Item sixtyFourOptions() {
    Item options;
    for (int i = 0; i < 64; ++i) {
        options.addString(("option_" + std::to_string(i)).c_str());
        options.addInteger(i * 1000);
    }
    return options;
}

void BM_OptionAsIntKeyLast(benchmark::State& state) {
    const Item options = sixtyFourOptions();
    const qen::String key = "option_63";
    int value = 0;
    for (auto _ : state) {
        value = PellixViewerLogic::optionAsInt(options, key, -1);
        benchmark::DoNotOptimize(value);
    }
    if (value != 63000)
        state.SkipWithError("the last option was not found");
}
BENCHMARK(BM_OptionAsIntKeyLast);

// The same 64 pairs as a plain vector, scanned for the last key.
void BM_OptionInVectorKeyLast(benchmark::State& state) {
    std::vector<std::pair<std::string, int>> options;
    for (int i = 0; i < 64; ++i)
        options.emplace_back("option_" + std::to_string(i), i * 1000);
    const std::string key = "option_63";
    for (auto _ : state) {
        int value = -1;
        for (const auto& [name, option] : options)
            if (name == key) {
                value = option;
                break;
            }
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_OptionInVectorKeyLast);

// A first start: the empty database is created and upgraded to the current version.
void BM_ConstructionOverAnEmptyDatabase(benchmark::State& state) {
    installFakeClock();
    for (auto _ : state) {
        state.PauseTiming();
        {
            ScratchFolder folder;
            state.ResumeTiming();
            SmartPointer<PellixViewerLogic> logic = makeLogic(folder);
            state.PauseTiming();
            logic = nullptr;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConstructionOverAnEmptyDatabase)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A database at 40100 with 10 000 data items, every tenth with a presentation state.
void fillAt40100(const ScratchFolder& folder) {
    SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(folder.database().c_str(), true, nullptr));
    Item root(store.get());
    root.addString("pellix");
    store->begin();
    Item version = root;
    version.addString("version");
    Item value;
    value.addInteger(PellixViewerLogic::DatabaseVersionV41);
    version.store(value);
    Item data = root;
    data.addString("repository");
    data.addString("data");
    Item payload;
    payload.addString("a data item of a benchmark");
    for (int i = 0; i < 10000; ++i) {
        Item datum = data;
        datum.addString(("item-" + std::to_string(i)).c_str());
        datum.store(payload);
        if (i % 10 == 0) {
            Item state = datum;
            state.addString("ext_presentationState");
            state.store(payload);
        }
    }
    store->commit();
    store->close();
}

void BM_UpgradeFrom40100(benchmark::State& state) {
    ensureSystem();
    for (auto _ : state) {
        state.PauseTiming();
        ScratchFolder folder;
        fillAt40100(folder);
        SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(folder.database().c_str(), true, nullptr));
        Item root(store.get());
        root.addString("pellix");
        state.ResumeTiming();
        const int64_t version = PellixViewerLogic::upgradeDatabase(store.get(), root, folder.cache().c_str());
        state.PauseTiming();
        if (version != PellixViewerLogic::DatabaseVersionCurrent)
            state.SkipWithError("the upgrade did not finish");
        store->close();
        store = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpgradeFrom40100)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
