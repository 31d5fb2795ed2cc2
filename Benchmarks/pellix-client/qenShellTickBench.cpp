// The shell's frame on llvmpipe: a full step with one empty view against its peer, the same root
// drawn directly (bind, start, clear, lay out, draw); an idle step; and the boot of the
// application singleton up to its first full frame.
#include "core/gui/qenGadget.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "glue-opengl/qenGLFunctions.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "support/qenBenchShell.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

namespace {

using qen::ZadiviVavivu;

constexpr int Width = 1024;
constexpr int Height = 768;
constexpr int IdleFrame = 1;

// The GL context, a fresh application directory and the framebuffer the shell draws into, with
// the context's renderer as the application's.
struct ShellBench {
    explicit ShellBench(benchmark::State& state)
        : gl(state, Width, Height) {
        if (!gl.ready())
            return;
        qen::System* system = qen::internal::g_system;
        qen::bench::prepareShellSystem(temp, Width, Height);
        system->delegateBindFramebuffer.connect(&gl.context, &qen::test::GLTestContext::bindTarget);
        system->getApplication()->setRenderer(gl.renderer.get());
    }
    ~ShellBench() {
        ZadiviVavivu::releaseSingleton();
        if (qen::System* system = qen::internal::g_system) {
            system->getApplication()->setRenderer(nullptr);
            system->delegateBindFramebuffer.clear();
        }
    }

    // Marks a change now, so the next tick is a full frame of an active interface.
    static void fullFrame() {
        qen::System* system = qen::internal::g_system;
        system->getTime();
        system->changeStamp = system->frameTime;
        system->frameFlags = 0;
    }

    qen::test::TemporaryDirectory temp;
    qen::bench::GLBenchContext gl;
};

void BM_ShellFullStep(benchmark::State& state) {
    ShellBench bench(state);
    if (!bench.gl.ready())
        return;
    ZadiviVavivu* shell = ZadiviVavivu::getSingleton();
    for (auto _ : state) {
        ShellBench::fullFrame();
        shell->slotApplicationTick();
        qen::gl.Finish();
    }
}
BENCHMARK(BM_ShellFullStep)->Unit(benchmark::kMicrosecond);

// The peer: the same root, drawn directly into the same target.
void BM_RootDrawnDirectly(benchmark::State& state) {
    ShellBench bench(state);
    if (!bench.gl.ready())
        return;
    ZadiviVavivu* shell = ZadiviVavivu::getSingleton();
    ShellBench::fullFrame();
    shell->slotApplicationTick(); // the root's bounds and layout, the renderer adopted
    qen::System* system = qen::internal::g_system;
    qen::Renderer* renderer = bench.gl.renderer.get();
    qen::Gadget* root = shell->getRoot();
    for (auto _ : state) {
        system->delegateBindFramebuffer.send();
        renderer->start();
        renderer->setDepthTestInternal(true);
        renderer->clearInternal(qen::ColorPreset::Black);
        renderer->setDepthTestInternal(false);
        root->validateLayout();
        root->onRender(renderer);
        qen::gl.Finish();
    }
}
BENCHMARK(BM_RootDrawnDirectly)->Unit(benchmark::kMicrosecond);

void BM_ShellIdleStep(benchmark::State& state) {
    ShellBench bench(state);
    if (!bench.gl.ready())
        return;
    ZadiviVavivu* shell = ZadiviVavivu::getSingleton();
    ShellBench::fullFrame();
    shell->slotApplicationTick();
    qen::System* system = qen::internal::g_system;
    system->frameFlags = IdleFrame;
    for (auto _ : state)
        shell->slotApplicationTick();
}
BENCHMARK(BM_ShellIdleStep)->Unit(benchmark::kNanosecond);

// From nothing to the first drawn frame: the logic opens its database, the tree is built, the
// first full frame adopts the renderer and draws.
void BM_BootToFirstFullFrame(benchmark::State& state) {
    ShellBench bench(state);
    if (!bench.gl.ready())
        return;
    for (auto _ : state) {
        ZadiviVavivu* shell = ZadiviVavivu::getSingleton();
        ShellBench::fullFrame();
        shell->slotApplicationTick();
        qen::gl.Finish();
        state.PauseTiming();
        ZadiviVavivu::releaseSingleton();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BootToFirstFullFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
