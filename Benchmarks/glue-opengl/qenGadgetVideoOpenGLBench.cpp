// The video gadget's main-thread cost at 60 pictures a second of 384 × 216 BGRA8 on the picture
// rig (llvmpipe): every timer pass paces the queue, uploads the waiting picture into the back
// texture or swaps it onto the screen; a second run also draws the frame. The frame clock is
// injected and advances 1/60 s per tick, one picture queued per tick as a camera would.
#include "core/gui/qenGadgetVideo.h"
#include "core/media/qenImage.h"
#include "core/system/qenApplication.h"
#include "core/system/qenClock.h"
#include "core/system/qenSystemInternals.h"
#include "glue-opengl/qenGLFunctions.h"

#include "qenGLBenchContext.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using qen::Image;
using qen::SmartPointer;

int64_t g_microseconds = 0;
qen::Clock::TimeOfDay fakeTimeOfDay() {
    return {g_microseconds / 1000000, g_microseconds % 1000000};
}

void runVideo(benchmark::State& state, bool draw) {
    qen::bench::GLBenchContext rig(state, 384, 216);
    if (!rig.ready())
        return;
    qen::System& system = *qen::internal::g_system;
    g_microseconds = 0;
    system.internals->frameClock = qen::Clock(fakeTimeOfDay);
    system.internals->frameClock.reset();
    qen::Object::application()->setRenderer(rig.renderer.get());
    // A few distinct camera pictures, made once.
    std::vector<SmartPointer<Image>> pictures;
    for (int i = 0; i < 4; ++i) {
        g_microseconds = int64_t(i) * 500000;
        pictures.emplace_back(new Image());
        pictures.back()->synthesize();
    }
    SmartPointer<qen::GadgetVideo> video(new qen::GadgetVideo());
    video->setBounds(qen::Rect{{0, 0}, {384, 216}});
    size_t next = 0;
    int64_t shown = 0;
    for (auto _ : state) {
        video->queueImage(16, pictures[next++ % pictures.size()].get());
        g_microseconds += 16667;
        system.stepStartTime = system.getTime();
        video->forwardTimer(1);
        shown += video->m_newPictureShown;
        if (draw) {
            rig.context.bindTarget();
            rig.renderer->start();
            video->forwardRender(rig.renderer.get());
            qen::gl.Finish();
        }
        video->m_newPictureShown = false;
    }
    state.counters["shown/tick"] = double(shown) / double(state.iterations());
    state.counters["queued at end"] = double(video->getNumQueuedImages());
    video = nullptr;
    qen::Object::application()->setRenderer(nullptr);
}

void BM_VideoTick60Hz(benchmark::State& state) {
    runVideo(state, false);
}
void BM_VideoTickAndDraw60Hz(benchmark::State& state) {
    runVideo(state, true);
}

BENCHMARK(BM_VideoTick60Hz)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VideoTickAndDraw60Hz)->Unit(benchmark::kMicrosecond);

} // namespace
