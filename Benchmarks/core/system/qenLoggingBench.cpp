// Cost of a log statement: emitted to /dev/null, and suppressed with mask -1.
#include "core/system/qenLogging.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void BM_LogStatementToDevNull(benchmark::State& state) {
    std::FILE* saved = stdout;
    std::FILE* devNull = std::fopen("/dev/null", "w");
    // The stream is swapped before the backend is registered and restored after it is
    // unregistered, so stdout never refers to the closed file.
    stdout = devNull;
    qen::LogBackend::registerBackend(false);
    int counter = 0;
    for (auto _ : state)
        QEN_LOG_INFO << "[BENCH] statement " << ++counter << " of a typical length";
    qen::LogBackend::unregisterBackend();
    stdout = saved;
    std::fclose(devNull);
}
BENCHMARK(BM_LogStatementToDevNull);

void BM_LogStatementSuppressed(benchmark::State& state) {
    int counter = 0;
    for (auto _ : state)
        qen::logging::MessageStream(__FILE__, qen::logging::Info, __LINE__, qen::logging::Suppressed)
            << "[BENCH] statement " << ++counter << " of a typical length";
    // The stream is built directly, so its arguments are still evaluated and the counter still
    // rises when the message is suppressed.
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_LogStatementSuppressed);

} // namespace
