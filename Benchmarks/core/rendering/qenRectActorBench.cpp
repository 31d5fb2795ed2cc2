// The actors' own work per draw on the recording renderer (no peer library draws these actors,
// so the goals are absolute): a thousand pictures with warm textures (goal 0.4 µs each), a
// thousand nine-part panels (goal 1.5 µs each) and a graph of 10 000 points (goal 1 ms).
#include "core/rendering/qenGraphActor.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenSystem.h"
#include "support/qenRecordingRenderer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using qen::Float2;
using qen::Rect;
using qen::RectActor;
using qen::SmartPointer;

// Draws cost nothing here: only what the actors themselves do is measured.
class NullRenderer : public qen::test::RecordingRenderer {
public:
    void drawTextureInternal(qen::Texture*, const Rect&, const Rect&, int) override { ++calls; }
    void drawRectInternal(const Rect&) override { ++calls; }
    void drawAALineInternal(const Float2&, const Float2&) override { ++calls; }
    void drawTextActorInternal(qen::TextActor*) override { ++calls; }
    // Runs on across iterations and includes the fixture's warm-up pass, so it serves as a visible
    // side effect, not as a count per frame.
    size_t calls = 0;
};

struct ActorsFixture {
    explicit ActorsFixture(int borderMode) {
        qen::System::initialize();
        std::vector<unsigned char> pixels(64 * 32 * 4, 200);
        sprite = qen::Sprite::createFromExternal(64, 32, 204, pixels.data());
        for (int i = 0; i < 1000; ++i) {
            SmartPointer<RectActor> actor(new RectActor());
            actor->m_sprite = sprite;
            // A grid of 20 columns and 50 rows, where the integer division picks the row: actor 37
            // lands in column 17, row 1, at (1088, 40). At 60 × 36 in cells of 64 × 40, neighbours
            // never overlap.
            const float x = float(i % 20) * 64, y = float(i / 20) * 40;
            actor->m_bounds = Rect{Float2(x, y), Float2(x + 60, y + 36)};
            // Any nonzero border mode selects the fixed-size scaling; the target size below is set
            // in both cases.
            actor->m_scaleMode = borderMode ? RectActor::ScaleFixedSize : RectActor::ScaleFit;
            actor->m_targetSize = Float2(32, 32);
            actor->m_borderMode = borderMode;
            actors.push_back(actor);
        }
        drawAll(); // the textures exist from here on
    }
    ~ActorsFixture() {
        // References go before the System shuts down. Left to the members' own destructors, they
        // would be released only after this body, and so after deinitialize.
        actors.clear();
        sprite = nullptr;
        renderer = nullptr;
        qen::System::deinitialize();
    }
    void drawAll() {
        for (auto& actor : actors)
            actor->onRender(renderer.get());
    }

    SmartPointer<NullRenderer> renderer{new NullRenderer()};
    SmartPointer<qen::Sprite> sprite;
    std::vector<SmartPointer<RectActor>> actors;
};

void runActors(benchmark::State& state, int borderMode) {
    ActorsFixture fixture(borderMode);
    for (auto _ : state) {
        fixture.drawAll();
        benchmark::DoNotOptimize(fixture.renderer->calls);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(fixture.actors.size()));
    // Rate with invert gives elapsed seconds divided by actors drawn: 1000 actors over 500
    // iterations in 0.2 s is 0.2 / 500000, or 0.4 µs each.
    state.counters["s_per_actor"] =
        benchmark::Counter(double(fixture.actors.size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RectActorWarmPictures(benchmark::State& state) {
    runActors(state, RectActor::BorderNone);
}
// One iteration draws all thousand actors, so the goal of 0.4 µs each reads as 400 µs in the time
// column.
BENCHMARK(BM_RectActorWarmPictures)->Unit(benchmark::kMicrosecond);

void BM_RectActorNinePart(benchmark::State& state) {
    runActors(state, RectActor::BorderNine);
}
BENCHMARK(BM_RectActorNinePart)->Unit(benchmark::kMicrosecond);

void BM_GraphActor10000Points(benchmark::State& state) {
    // The inner block ends before deinitialize so that the graph and the renderer are released
    // while the System still exists.
    qen::System::initialize();
    {
        SmartPointer<NullRenderer> renderer(new NullRenderer());
        SmartPointer<qen::GraphActor> graph(new qen::GraphActor());
        graph->setBounds(Rect{Float2(0, 0), Float2(800, 600)});
        graph->m_gridLines = 10;
        std::vector<Float2> points(10000);
        // A sawtooth with a period of 97 points, both coordinates staying within 0 to 1: point 100
        // is at x = 0.01, y = 3 / 97, about 0.031.
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = Float2(float(i) / float(points.size()), float(i % 97) / 97.0f);
        // The curve is added once, outside the loop, so the timing covers onRender alone.
        graph->addGraph(points.data(), int(points.size()), "curve", 0.5f, qen::Float4(0, 1, 0, 1));
        for (auto _ : state) {
            graph->onRender(renderer.get());
            benchmark::DoNotOptimize(renderer->calls);
        }
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_GraphActor10000Points)->Unit(benchmark::kMicrosecond);

} // namespace
