// The client's start-up to its first main-loop step, and its shutdown after SIGTERM, measured
// by running the built program in a fresh temporary home each time.
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;

// A private home for the runs, removed afterwards.
class ScratchHome {
public:
    ScratchHome() {
        std::string pattern = "/tmp/qen-bench-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchHome() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    const std::string& path() const { return m_path; }
    std::vector<std::string> environment() const {
        return {"HOME=" + m_path, "XDG_DATA_HOME=" + m_path + "/data", "XDG_CACHE_HOME=" + m_path + "/cache",
                "PATH=/usr/bin:/bin"};
    }

private:
    std::string m_path;
};

// The first run makes the directories and the device identifier; later runs find them, as a
// real second start does.
void BM_StartToFirstStep(benchmark::State& state) {
    ScratchHome home;
    for (auto _ : state) {
        qen::test::ChildProcess program;
        if (!program.start(qen::test::buildPath(QEN_PELLIX_PROGRAM), {}, home.environment(), home.path()) ||
            !program.waitForOutput("[PELLIX] application singleton created", 30s)) {
            state.SkipWithError("the program did not reach its first step");
            break;
        }
        state.PauseTiming();
        program.sendSignal(SIGTERM);
        program.finish(30s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShutdownAfterSigterm(benchmark::State& state) {
    ScratchHome home;
    for (auto _ : state) {
        state.PauseTiming();
        qen::test::ChildProcess program;
        if (!program.start(qen::test::buildPath(QEN_PELLIX_PROGRAM), {}, home.environment(), home.path()) ||
            !program.waitForOutput("[PELLIX] application singleton created", 30s)) {
            state.ResumeTiming();
            state.SkipWithError("the program did not reach its first step");
            break;
        }
        state.ResumeTiming();
        program.sendSignal(SIGTERM);
        if (program.finish(30s) != 0) {
            state.SkipWithError("the program did not end with status 0");
            break;
        }
    }
}
BENCHMARK(BM_ShutdownAfterSigterm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
