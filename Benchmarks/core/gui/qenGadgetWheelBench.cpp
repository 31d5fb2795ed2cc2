// Cost of drawing the thumb wheel (strip pictures, the 22 drum lines and the centre mark) through
// the recording renderer, at rest and while turning.
#include "core/gui/qenGadgetWheel.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenRecordingRenderer.h"

#include <benchmark/benchmark.h>

namespace {

void renderWheel(benchmark::State& state, float speed) {
    qen::System::initialize();
    {
        qen::System* system = qen::internal::g_system;
        system->resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        system->getTheme()->m_sizeA = 40;
        system->getTheme()->m_sizeE = 10;
        qen::SmartPointer<qen::GadgetWheel> wheel(new qen::GadgetWheel());
        wheel->setBounds({{0, 0}, {400, 60}});
        wheel->m_speed = speed;
        qen::test::RecordingRenderer renderer;
        renderer.start();
        // One pass before the loop keeps first-render work out of the timing.
        wheel->forwardRender(&renderer);
        int phase = 0;
        for (auto _ : state) {
            // Keeps the recording from growing with the iteration count, and leaves exactly one
            // frame's draws for the counter after the loop.
            renderer.draws.clear();
            // Moves the drum by hand, as no timer pass runs here. The mask keeps the phase in 0 to
            // 4095: the 42nd step gives 4074, the 43rd 4171 & 4095 = 75.
            wheel->m_phase = (phase += 97) & 4095;
            wheel->forwardRender(&renderer);
            benchmark::DoNotOptimize(renderer.draws.data());
        }
        state.counters["draws"] = double(renderer.draws.size());
    }
    // The inner block has ended, so the wheel and renderer are destroyed while the System still
    // exists.
    qen::System::deinitialize();
}

void BM_WheelRenderAtRest(benchmark::State& state) {
    renderWheel(state, 0);
}
BENCHMARK(BM_WheelRenderAtRest);

void BM_WheelRenderTurning(benchmark::State& state) {
    renderWheel(state, 3000);
}
BENCHMARK(BM_WheelRenderTurning);

} // namespace
