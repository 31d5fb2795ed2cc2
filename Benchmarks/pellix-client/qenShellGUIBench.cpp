// The shell's interface update: updateGUI alone with four empty views, and a whole 512 x 384 frame
// into the recording renderer against its peer, the same tree's timer and render passes without
// the update (the peer also leaves out the frame's touch pass and bookkeeping, so the update's own
// share of a frame is updateGUI's time over the frame's).
#include "core/gui/qenGadget.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "support/qenBenchShell.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

namespace {

using qen::ZadiviVavivu;

constexpr int GUIFrameWidth = 512;
constexpr int GUIFrameHeight = 384;

// The System for the bench's lifetime: made before every other member, gone after them.
struct SystemScope {
    SystemScope() { qen::System::initialize(); }
    ~SystemScope() { qen::System::deinitialize(); }
    SystemScope(const SystemScope&) = delete;
    SystemScope& operator=(const SystemScope&) = delete;
};

// A fresh application directory, the build tree's resources and the recording renderer as the
// application's; the shell with four views, one full frame run.
struct ShellGUIBench {
    ShellGUIBench() {
        qen::System* system = qen::internal::g_system;
        qen::bench::prepareShellSystem(temp, GUIFrameWidth, GUIFrameHeight);
        // A phone's sizes, so the bars and menus take room.
        system->getTheme()->m_sizeA = 40;
        system->getTheme()->m_sizeB = 8;
        renderer = new qen::test::RecordingRenderer;
        system->getApplication()->setRenderer(renderer.get());
        shell = ZadiviVavivu::getSingleton();
        // Views beyond the first join the list as view management adds them.
        for (int i = 0; i < 3; ++i) {
            qen::SmartPointer<qen::View> view(new qen::View(shell));
            shell->getViews().push_back(view);
            shell->getViewArea()->insertChild(view->getGUI());
        }
        fullFrame();
        shell->slotApplicationTick();
    }
    ~ShellGUIBench() {
        ZadiviVavivu::releaseSingleton();
        if (qen::System* system = qen::internal::g_system)
            system->getApplication()->setRenderer(nullptr);
    }
    // Marks a change now, so the next tick is a full frame of an active interface.
    static void fullFrame() {
        qen::System* system = qen::internal::g_system;
        system->getTime();
        system->changeStamp = system->frameTime;
        system->frameFlags = 0;
    }

    SystemScope systemScope;
    qen::test::TemporaryDirectory temp;
    qen::SmartPointer<qen::test::RecordingRenderer> renderer;
    ZadiviVavivu* shell = nullptr;
};

void BM_UpdateGUIFourViews(benchmark::State& state) {
    ShellGUIBench bench;
    for (auto _ : state)
        bench.shell->updateGUI();
}
BENCHMARK(BM_UpdateGUIFourViews)->Unit(benchmark::kMicrosecond);

void BM_ShellFrameWithUpdateGUI(benchmark::State& state) {
    ShellGUIBench bench;
    for (auto _ : state) {
        ShellGUIBench::fullFrame();
        bench.shell->slotApplicationTick();
        bench.renderer->draws.clear();
    }
}
BENCHMARK(BM_ShellFrameWithUpdateGUI)->Unit(benchmark::kMicrosecond);

// The peer: the frame's timer and render passes over the same tree, without the update.
void BM_ShellFrameWithoutUpdateGUI(benchmark::State& state) {
    ShellGUIBench bench;
    qen::Gadget* root = bench.shell->getRoot();
    qen::Renderer* renderer = bench.renderer.get();
    for (auto _ : state) {
        ShellGUIBench::fullFrame();
        if (root->isTimed())
            root->onTimer(1);
        renderer->start();
        renderer->setDepthTestInternal(true);
        renderer->clearInternal(qen::ColorPreset::Black);
        renderer->setDepthTestInternal(false);
        if (root->isVisible()) {
            root->validateLayout();
            root->onRender(renderer);
        }
        bench.renderer->draws.clear();
    }
}
BENCHMARK(BM_ShellFrameWithoutUpdateGUI)->Unit(benchmark::kMicrosecond);

} // namespace
