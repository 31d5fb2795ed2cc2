// Cost of a signal send with 1 and 4 member receivers, and the allocations it makes (none).
#include "core/types/qenSignal.h"

#include "support/qenAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Sends an increasing integer through one signal to receivers that just add it up, so the time is
// nearly all dispatch.
class Receiver : public qen::Object {
public:
    void onSend(int value) { m_sum += value; }
    int sum() const { return m_sum; }

private:
    int m_sum = 0;
};

void BM_SignalSend(benchmark::State& state) {
    const int receiverCount = static_cast<int>(state.range(0));
    // Given its final size before connecting, because connect() receives element addresses that a
    // later reallocation would change.
    std::vector<Receiver> receivers(receiverCount);
    qen::Signal<void(int)> signal;
    for (Receiver& receiver : receivers)
        signal.connect(&receiver, &Receiver::onSend);

    qen::test::AllocationCounter counter;
    int value = 0;
    for (auto _ : state)
        signal.send(++value);
    state.counters["allocs/send"] =
        benchmark::Counter(static_cast<double>(counter.allocations()), benchmark::Counter::kAvgIterations);
    // The rate counts receivers times iterations per second, and kInvert turns it into time per
    // receiver: a 40 ns send to 4 receivers gives 10 ns.
    state.counters["ns/receiver"] =
        benchmark::Counter(static_cast<double>(receiverCount),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(receivers.front().sum());
}
BENCHMARK(BM_SignalSend)->Arg(1)->Arg(4);

} // namespace
