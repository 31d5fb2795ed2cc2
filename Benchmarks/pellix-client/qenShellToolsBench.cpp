// The shell's level/window tool: one drag step of a touch fed to the four views of the active
// view's set, each showing the phantom (no peer: the step is the tool's rule over the render
// windows' own adjustment, which qenViewControlsBench measures alone).
#include "core/gui/qenGadget.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/system/qenTouchState.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewSet.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "support/qenBenchShell.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

namespace {

using qen::Float2;
using qen::View;
using qen::ZadiviVavivu;

// The shell with a user signed in locally and four views of one set showing the phantom.
struct ShellToolsBench : qen::bench::SignedInShell {
    static constexpr int Views = 4;

    ShellToolsBench()
        : SignedInShell(800, 600) {
        qen::Datum* datum = qen::test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID);
        // Views beyond the first join the list as view management adds them, then the active set.
        for (int i = 1; i < Views; ++i) {
            qen::SmartPointer<View> view(new View(shell));
            shell->getViews().push_back(view);
            shell->getViewArea()->insertChild(view->getGUI());
            view->slotToggleCoacting();
        }
        for (const qen::SmartPointer<View>& view : shell->getViews()) {
            view->setDatum(datum, View::ViewParameters());
            qen::GadgetRenderWindow* window = view->getRenderWindow();
            window->setBounds(qen::Rect{Float2(0, 0), Float2(256, 256)});
            window->validateLayout();
            window->onTimer(1);
            window->kovaSetLevelWindow(Float2(40, 400));
        }
        touch = new qen::TouchButton;
    }

    qen::SmartPointer<qen::TouchButton> touch;
};

void BM_ToolLevelWindowFourViews(benchmark::State& state) {
    ShellToolsBench bench;
    if (bench.shell->getActiveView()->getCoactingSet()->size() != ShellToolsBench::Views) {
        state.SkipWithError("the views are not one set");
        return;
    }
    // 16 pixels back and forth (a boosted step), so the window neither settles on a limit nor drifts.
    float x = 16;
    for (auto _ : state) {
        bench.touch->previousPosition = bench.touch->position;
        bench.touch->position = Float2(x, x);
        bench.shell->slotToolLevelWindow(bench.shell->getActiveView(), bench.touch.get());
        x = x == 16 ? 0 : 16;
    }
    benchmark::DoNotOptimize(bench.shell->getActiveView()->getRenderWindow()->kovaGetLevelWindow());
}
BENCHMARK(BM_ToolLevelWindowFourViews)->Unit(benchmark::kMicrosecond);

} // namespace
