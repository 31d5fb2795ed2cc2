// The shell's dialog and PIN entry on the recording renderer (no GL): a question dialog laid out
// anew and drawn, and one frame of the PIN entry (its digits text rebuilt with the pulsing
// cursor, then drawn). There is no peer: the figures are budgets (dialog 50 µs, PIN 20 µs).
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetPIN.h"
#include "support/qenRecordingRenderer.h"

#include <benchmark/benchmark.h>

namespace {

using qen::Float2;
using qen::Rect;
using qen::SmartPointer;

// A System with the widget tests' theme sizes, the build tree's resources, and a recording
// renderer.
struct Scene {
    Scene() {
        qen::System::initialize();
        qen::Theme* theme = qen::internal::g_system->getTheme();
        theme->m_sizeA = 40;
        theme->m_sizeB = 8;
        theme->m_sizeC = 24;
        theme->m_sizeD = 8;
        // The build tree's sprites and generated fonts, as the program draws with them.
        qen::System* system = qen::internal::g_system;
        system->resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        theme->m_fontSmall = system->getFont("font-tahoma-12");
        theme->m_fontMedium = system->getFont("font-tahoma-16");
        theme->m_fontLarge = system->getFont("font-tahoma-20");
        renderer = new qen::test::RecordingRenderer();
        root = new qen::Gadget();
        root->setBounds(Rect{Float2(0, 0), Float2(800, 600)});
    }
    ~Scene() {
        root = nullptr;
        renderer = nullptr;
        qen::System::deinitialize();
    }
    void draw() {
        renderer->draws.clear();
        renderer->start();
        root->forwardRender(renderer.get());
        renderer->stop();
    }

    SmartPointer<qen::test::RecordingRenderer> renderer;
    SmartPointer<qen::Gadget> root;
};

void BM_DialogLayoutAndRender(benchmark::State& state) {
    Scene scene;
    SmartPointer<qen::GadgetDialog> dialog(new qen::GadgetDialog());
    scene.root->insertChild(dialog.get());
    dialog->popup("Really delete the series", qen::GadgetDialog::Layout(15));
    dialog->m_animColor.skipAnimation();
    scene.draw();
    for (auto _ : state) {
        dialog->postLayout();
        scene.draw();
        benchmark::DoNotOptimize(scene.renderer->draws.size());
    }
}
BENCHMARK(BM_DialogLayoutAndRender)->Unit(benchmark::kMicrosecond);

void BM_PINFrame(benchmark::State& state) {
    Scene scene;
    SmartPointer<qen::GadgetPIN> panel(new qen::GadgetPIN());
    scene.root->insertChild(panel.get());
    panel->processKeyboardInput("12", qen::IVec2<int>(2, 2));
    panel->setActiveSkipAnim(true);
    scene.draw();
    for (auto _ : state) {
        scene.draw();
        benchmark::DoNotOptimize(scene.renderer->draws.size());
    }
}
BENCHMARK(BM_PINFrame)->Unit(benchmark::kMicrosecond);

} // namespace
