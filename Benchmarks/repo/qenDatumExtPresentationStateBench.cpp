// Cost of drawing and merging presentation states: the segments of an interpolated curve of
// 100 points, against the same five refinement passes written plainly (the peer), and the
// comparison of two equal states of 50 graphic objects as the repository's merge runs it.
#include "repo/qenDatumExtPresentationState.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using qen::Float2;
using State = qen::DatumExtPresentationState;

std::vector<Float2> curvePoints(int count) {
    std::vector<Float2> points;
    for (int i = 0; i < count; ++i)
        points.push_back({float(i) * 3.0f, 100.0f + 40.0f * std::sin(float(i) * 0.3f)});
    return points;
}

void BM_CurveSegments(benchmark::State& state) {
    State::GraphicObject curve;
    curve.type = State::TypeInterpolated;
    curve.points = curvePoints(100);
    for (auto _ : state) {
        // Segments are built once per object: start each round without them (and their memory).
        curve.cachedPoints = {};
        curve.calculateCachedPoints({1, 1});
        benchmark::DoNotOptimize(curve.cachedPoints.data());
    }
    state.counters["segments"] = double(curve.cachedPoints.size() / 2);
}
BENCHMARK(BM_CurveSegments)->Unit(benchmark::kMicrosecond);

// The peer: the same arithmetic as a textbook loop, one pass into a new vector at a time, then
// the segments pushed one point after another.
void BM_CurveSegmentsPlain(benchmark::State& state) {
    const std::vector<Float2> input = curvePoints(100);
    std::vector<Float2> segments;
    for (auto _ : state) {
        std::vector<Float2> p = input;
        for (int pass = 0; pass < 5; ++pass) {
            const int n = int(p.size());
            std::vector<Float2> q;
            q.reserve(size_t(2 * n - 1));
            for (int i = 0; i < n - 1; ++i) {
                const Float2 a = p[size_t(i > 0 ? i - 1 : 0)], b = p[size_t(i)], c = p[size_t(i + 1)],
                             d = p[size_t(i + 2 < n ? i + 2 : n - 1)];
                q.push_back(b);
                q.push_back({0.5625f * (b.x + c.x) - 0.0625f * (a.x + d.x),
                             0.5625f * (b.y + c.y) - 0.0625f * (a.y + d.y)});
            }
            q.push_back(p.back());
            p = std::move(q);
        }
        segments = {};
        segments.reserve(2 * (p.size() - 1));
        for (size_t i = 1; i < p.size(); ++i) {
            segments.push_back(p[i - 1]);
            segments.push_back(p[i]);
        }
        benchmark::DoNotOptimize(segments.data());
    }
    state.counters["segments"] = double(segments.size() / 2);
}
BENCHMARK(BM_CurveSegmentsPlain)->Unit(benchmark::kMicrosecond);

// A state as a reading session leaves it: 50 objects of every kind, a few notes and references.
State stateOfFiftyObjects() {
    const int32_t types[] = {0, 1, 2, 3, 4, 257, 260, 264, 265, 266};
    State state;
    state.level = 40;
    state.window = 400;
    for (int i = 0; i < 50; ++i) {
        State::GraphicObject object;
        object.type = types[i % 10];
        for (int p = 0; p < 4 + i % 5; ++p)
            object.points.push_back({float(i * 7 + p), float(i * 3 - p)});
        state.graphicObjects.push_back(object);
    }
    for (int i = 0; i < 5; ++i) {
        State::TextObject text;
        text.text = qen::String::format("finding %d", i);
        text.topLeft = {float(i), float(i)};
        text.bottomRight = {float(i + 40), float(i + 10)};
        state.textObjects.push_back(text);
    }
    state.qenReferences.resize(1);
    state.dicomReferences.resize(3);
    return state;
}

void BM_EqualsFiftyObjects(benchmark::State& state) {
    const State a = stateOfFiftyObjects();
    const State b = stateOfFiftyObjects();
    for (auto _ : state) {
        bool equal = a.equals(&b);
        benchmark::DoNotOptimize(equal);
    }
}
BENCHMARK(BM_EqualsFiftyObjects);

} // namespace
