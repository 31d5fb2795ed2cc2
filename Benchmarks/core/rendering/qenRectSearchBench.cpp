// Cost of placing a popup: a search with 50 obstacles that runs all three stages (the flush
// positions and every sliding run fail, a centred side position wins), a stage-1 hit with the
// same obstacles, and a search with 10 000 obstacles, which must still finish.
#include "core/rendering/qenRectSearch.h"
#include "core/system/qenSystem.h"

#include <benchmark/benchmark.h>

namespace {

using qen::Float2;
using qen::Rect;
using qen::RectSearch;

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// Area 400 × 400, popup 50 × 30. `far` obstacles in the area's bottom part that block nothing,
// then (when `blocking`) one band over the top 60 pixels, checked last so each position pays for
// every obstacle.
RectSearch scene(const Rect& target, int far, bool blocking) {
    RectSearch s;
    s.m_area = rect(0, 0, 400, 400);
    s.m_target = target;
    s.m_size = Float2(50, 30);
    for (int i = 0; i < far; ++i) {
        const float x = float((i * 37) % 390);
        const float y = 300 + float((i * 11) % 90);
        s.m_obstacles.push_back(rect(x, y, x + 5, y + 5));
    }
    if (blocking)
        s.m_obstacles.push_back(rect(0, 0, 400, 60));
    return s;
}

void BM_SearchThroughAllThreeStages(benchmark::State& state) {
    qen::System::initialize();
    // A wide target at the top: every flush and sliding position is blocked or outside, and
    // the centred stage's left position (49, 185) wins.
    RectSearch s = scene(rect(100, 0, 200, 20), 49, true);
    Rect out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.search(out));
        benchmark::ClobberMemory();
    }
    state.counters["priority"] = s.m_bestPriority;
    state.counters["obstacles"] = double(s.m_obstacles.size());
    qen::System::deinitialize();
}
BENCHMARK(BM_SearchThroughAllThreeStages);

void BM_SearchStage1Hit(benchmark::State& state) {
    qen::System::initialize();
    RectSearch s = scene(rect(100, 200, 200, 220), 50, false);
    Rect out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.search(out));
        benchmark::ClobberMemory();
    }
    state.counters["priority"] = s.m_bestPriority;
    qen::System::deinitialize();
}
BENCHMARK(BM_SearchStage1Hit);

void BM_SearchTenThousandObstacles(benchmark::State& state) {
    qen::System::initialize();
    RectSearch s = scene(rect(100, 0, 200, 20), 9999, true);
    Rect out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.search(out));
        benchmark::ClobberMemory();
    }
    state.counters["priority"] = s.m_bestPriority;
    qen::System::deinitialize();
}
BENCHMARK(BM_SearchTenThousandObstacles);

} // namespace
