// The settings and password pages: the settings page's timer pass as the application wires it
// (the storage in use from a repository of 10 000 items) at 60 frames a second and when every pass
// reads the storage, against its peer, the repository's own sum over the items; and the password
// page's validation while typing with 256-character texts, against its peer, the password rules
// alone over the same texts. Budgets: timer pass 20 µs, validation 50 µs.
#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "net/qenPasswordRules.h"
#include "pellix-client/qenGadgetPasswordChange.h"
#include "pellix-client/qenGadgetPellixSettings.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo/qenRepository.h"
#include "support/qenBenchShell.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

namespace settings_pages_bench {

using qen::ZadiviVavivu;

constexpr int RepositoryItems = 10000;

// The frame clock the benchmark moves by hand, so a pass sees the frame time a real frame would.
std::atomic<int64_t> g_microseconds{1000000};

qen::Clock::TimeOfDay benchTimeOfDay() {
    const int64_t us = g_microseconds.load(std::memory_order_relaxed);
    return {us / 1000000, us % 1000000};
}

// That clock as the initialised System's frame clock.
void useBenchClock() {
    qen::internal::g_system->internals->frameClock = qen::Clock(benchTimeOfDay);
    qen::internal::g_system->internals->frameClock.reset();
}

struct SystemScope {
    SystemScope() {
        qen::System::initialize();
        useBenchClock();
    }
    ~SystemScope() { qen::System::deinitialize(); }
    SystemScope(const SystemScope&) = delete;
    SystemScope& operator=(const SystemScope&) = delete;
};

// The application with "ann" signed in and 10 000 items in her repository; the settings page is
// the application's own, wired to the logic.
struct SettingsBench : qen::bench::SignedInShell {
    SettingsBench()
        : SignedInShell(800, 600, useBenchClock) {
        repository = shell->getLogic()->m_repository.get();
        for (int i = 0; i < RepositoryItems; ++i)
            repository->createDatum();
        page = shell->getSettingsForm();
        page->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(800, 384)});
        page->validateLayout();
    }
    // One frame later by the frame clock, then the page's timer pass.
    void pass(int64_t frameMicroseconds) {
        g_microseconds += frameMicroseconds;
        qen::internal::g_system->getTime();
        page->forwardTimer(1);
    }

    qen::Repository* repository = nullptr;
    qen::GadgetPellixSettings* page = nullptr;
};

// 60 frames a second: most passes show the reading of the last quarter second.
void BM_SettingsTimerPass60Hz(benchmark::State& state) {
    SettingsBench bench;
    for (auto _ : state)
        bench.pass(16667);
    state.counters["items"] = double(bench.repository->datums.size());
}
BENCHMARK(BM_SettingsTimerPass60Hz)->Unit(benchmark::kMicrosecond);

// Every pass a quarter second after the last: each one sums the storage again.
void BM_SettingsTimerPassReading(benchmark::State& state) {
    SettingsBench bench;
    for (auto _ : state)
        bench.pass(qen::GadgetPellixSettings::UsageRefreshMs * 1000);
}
BENCHMARK(BM_SettingsTimerPassReading)->Unit(benchmark::kMicrosecond);

// Peer: the repository's sum alone, what an unthrottled pass would pay every frame.
void BM_RepositoryTotalStorage(benchmark::State& state) {
    SettingsBench bench;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.repository->determineTotalStorage());
}
BENCHMARK(BM_RepositoryTotalStorage)->Unit(benchmark::kMicrosecond);

const std::string& text256(char first) {
    static std::string texts[2];
    std::string& t = texts[first == 'A' ? 0 : 1];
    if (t.empty()) {
        for (int i = 0; i < 256; ++i)
            t += char(first + i % 26);
        t[7] = '-';
        t[100] = '7';
    }
    return t;
}

void BM_PasswordValidation256(benchmark::State& state) {
    SystemScope systemScope;
    qen::Theme* theme = qen::internal::g_system->getTheme();
    theme->m_sizeA = 40;
    theme->m_sizeB = 8;
    qen::SmartPointer<qen::GadgetPasswordChange> page(new qen::GadgetPasswordChange(nullptr));
    page->currentPasswordField->setText(text256('a').c_str());
    page->newPasswordField->setText(text256('A').c_str());
    page->confirmPasswordField->setText(text256('A').c_str());
    for (auto _ : state)
        page->slotPasswordChanged();
    state.counters["okShown"] = page->okButton->isActive() ? 1 : 0;
}
BENCHMARK(BM_PasswordValidation256)->Unit(benchmark::kMicrosecond);

// Peer: the password rules alone on the same texts.
void BM_PasswordRules256(benchmark::State& state) {
    const qen::String fresh(text256('A'));
    for (auto _ : state) {
        qen::util::PasswordValidationStatus status;
        benchmark::DoNotOptimize(qen::util::validatePassword(fresh, text256('A').c_str(), status));
    }
}
BENCHMARK(BM_PasswordRules256)->Unit(benchmark::kMicrosecond);

} // namespace settings_pages_bench
