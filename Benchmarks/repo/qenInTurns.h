// What the repository benchmarks share to set a figure beside its plain peer: both measured in
// turns, round by round, as the machine's speed can change between benchmarks run one after the
// other.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace qen::bench {

// Seconds on the steady clock since start.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs ours and the peer once a round, each first in every other round; each returns the seconds
// of its measured part, its set-up and tidying left out. The iteration time is ours (the
// benchmark uses manual time); "plainMs" is the peer's mean and "ratio" ours over the peer's.
template <class Ours, class Peer>
void measureInTurns(benchmark::State& state, Ours&& ours, Peer&& peer) {
    double oursSeconds = 0;
    double peerSeconds = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double mine = 0;
        if (oursFirst) {
            mine = ours();
            peerSeconds += peer();
        } else {
            peerSeconds += peer();
            mine = ours();
        }
        oursFirst = !oursFirst;
        oursSeconds += mine;
        state.SetIterationTime(mine);
    }
    state.counters["plainMs"] = peerSeconds * 1000 / double(state.iterations());
    state.counters["ratio"] = peerSeconds > 0 ? oursSeconds / peerSeconds : 0;
}

} // namespace qen::bench
