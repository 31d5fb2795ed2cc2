// Cost of the gadget tree and of colour fades: render and timer passes over a settled tree of
// 10 000 leaf gadgets (fan-out 10, depth 4) drawn through a recording renderer, validateLayout
// on a clean gadget, inserting 10 000 children of random layers, and reading a settled and a
// fading colour.
#include "core/gui/qenAnimColor.h"
#include "core/gui/qenGadget.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenRecordingRenderer.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using qen::Gadget;
using qen::SmartPointer;

// Adds `depth` levels of `fanOut` children below g; returns the number of gadgets added.
int grow(Gadget* g, int fanOut, int depth) {
    if (depth == 0)
        return 0;
    int added = 0;
    for (int i = 0; i < fanOut; ++i) {
        Gadget* child = new Gadget;
        g->insertChild(child);
        added += 1 + grow(child, fanOut, depth - 1);
    }
    return added;
}

// A System, a root over 10 000 leaves at depth 4, laid out by one render pass.
class SettledTree {
public:
    SettledTree() {
        qen::System::initialize();
        root = new Gadget;
        gadgets = 1 + grow(root.get(), 10, 4);
        root->setBounds({{0, 0}, {1920, 1080}});
        renderer.start();
        root->forwardRender(&renderer);
    }
    ~SettledTree() {
        root.reset();
        qen::System::deinitialize();
    }

    SmartPointer<Gadget> root;
    qen::test::RecordingRenderer renderer;
    int gadgets = 0;
};

void BM_RenderPassSettledTree(benchmark::State& state) {
    SettledTree tree;
    for (auto _ : state)
        tree.root->forwardRender(&tree.renderer);
    state.counters["gadgets"] = tree.gadgets;
}
BENCHMARK(BM_RenderPassSettledTree)->Unit(benchmark::kMicrosecond);

void BM_TimerPassSettledTree(benchmark::State& state) {
    SettledTree tree;
    for (auto _ : state)
        tree.root->forwardTimer(1.0f);
    state.counters["gadgets"] = tree.gadgets;
}
BENCHMARK(BM_TimerPassSettledTree)->Unit(benchmark::kMicrosecond);

void BM_ValidateLayoutClean(benchmark::State& state) {
    Gadget g;
    g.validateLayout();
    Gadget* volatile target = &g; // keeps the call from being hoisted out of the loop
    for (auto _ : state) {
        target->validateLayout();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ValidateLayoutClean);

void BM_InsertTenThousandChildrenRandomLayers(benchmark::State& state) {
    constexpr int kChildren = 10000;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> layer(0, 99);
    for (auto _ : state) {
        state.PauseTiming();
        SmartPointer<Gadget> parent = new Gadget;
        std::vector<Gadget*> children;
        children.reserve(kChildren);
        for (int i = 0; i < kChildren; ++i) {
            children.push_back(new Gadget);
            children.back()->setLayer(layer(random));
        }
        state.ResumeTiming();
        for (Gadget* child : children)
            parent->insertChild(child);
        state.PauseTiming();
        parent.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertTenThousandChildrenRandomLayers)->Unit(benchmark::kMillisecond);

// A settled colour read once in each new main-loop step.
void BM_AnimColorGetColorSettled(benchmark::State& state) {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    qen::AnimColor color;
    color.enableAnimation();
    system->stepStartTime += 1;
    color.getColor(); // settles
    for (auto _ : state) {
        system->stepStartTime += 1;
        benchmark::DoNotOptimize(color.getColor());
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_AnimColorGetColorSettled);

// A fading colour read once in each new main-loop step of 1 ms.
void BM_AnimColorGetColorFading(benchmark::State& state) {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    qen::AnimColor color;
    color.setWantAnimFactor(0);
    color.enableAnimation();
    color.setOpaque(true);
    for (auto _ : state) {
        system->stepStartTime += 1;
        benchmark::DoNotOptimize(color.getColor());
        if (color.m_settled) { // start over: about once in 800 reads
            color.m_curColor.w = 0;
            color.m_settled = false;
        }
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_AnimColorGetColorFading);

} // namespace
