// Cost of one touch pass: a snapshot of ten moving touches pushed, prepared and settled.
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using qen::SmartPointer;
using qen::TouchState;

SmartPointer<TouchState::RawTouchList> tenTouches(uint32_t time, float offset) {
    SmartPointer<TouchState::RawTouchList> list(new TouchState::RawTouchList());
    list->touches.reserve(10);
    for (uintptr_t finger = 1; finger <= 10; ++finger) {
        list->touches.push_back(
            {reinterpret_cast<const void*>(finger), {float(finger) * 100.0f + offset, offset}, time, 0, 0});
    }
    return list;
}

// The same ten fingers in every snapshot: each pass updates existing touches. The snapshot is
// built inside the loop, as the platform builds one per event.
void BM_TouchPassTenHeldTouches(benchmark::State& state) {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    TouchState* touches = system->getTouchState();
    uint32_t now = 1000;
    for (auto _ : state) {
        system->frameTime = ++now;
        touches->pushRawTouchList(tenTouches(now, float(now & 15)).get());
        touches->prepareNewTouches();
        touches->processedTick();
    }
    benchmark::DoNotOptimize(touches->getAllTouches().active.size());
    qen::System::deinitialize();
}
BENCHMARK(BM_TouchPassTenHeldTouches);

// Ten fingers down and up in alternate passes, 600 ms apart: every down creates ten new
// touches and every up sets ten aside, so the ended list turns over as well.
void BM_TouchPassTenTouchesDownAndUp(benchmark::State& state) {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    TouchState* touches = system->getTouchState();
    uint32_t now = 1000;
    bool down = false;
    for (auto _ : state) {
        now += 600;
        down = !down;
        system->frameTime = now;
        if (down)
            touches->pushRawTouchList(tenTouches(now, 0).get());
        else
            touches->pushRawTouchList(
                SmartPointer<TouchState::RawTouchList>(new TouchState::RawTouchList()).get());
        touches->prepareNewTouches();
        touches->processedTick();
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_TouchPassTenTouchesDownAndUp);

} // namespace
