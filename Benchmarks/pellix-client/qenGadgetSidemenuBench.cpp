// The open side menu on the recording renderer (no GL): one frame reads the logic's connection and
// download status, sets the status text (two lines) and draws the panel with its head and five
// entries. There is no peer: the figure is a budget (50 µs).
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "net/qenPeer.h"
#include "pellix-client/qenGadgetSidemenu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

namespace {

using qen::Float2;
using qen::Rect;
using qen::SmartPointer;

void BM_SidemenuOpenRender(benchmark::State& state) {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    qen::Theme* theme = system->getTheme();
    theme->m_sizeA = 40;
    theme->m_sizeB = 8;
    theme->m_sizeC = 24;
    theme->m_sizeD = 8;
    theme->m_minSide = 600;
    system->resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
    theme->m_fontSmall = system->getFont("font-tahoma-12");
    theme->m_fontMedium = system->getFont("font-tahoma-16");
    {
        qen::test::TemporaryDirectory temp;
        temp.makeDirectory("work");
        qen::test::FakeLoginUI loginUI;
        SmartPointer<qen::PellixViewerLogic> logic(
            new qen::PellixViewerLogic((temp / "work").c_str(), nullptr, &loginUI));
        // Connected and downloading: the status has its two lines.
        logic->m_serverURL = "qsp://pacs.example.org";
        logic->m_peer = new qen::Peer(nullptr, nullptr, true);
        logic->m_peer->state = qen::Peer::Ready;
        logic->m_activeDownloads = 2;

        SmartPointer<qen::test::RecordingRenderer> renderer(new qen::test::RecordingRenderer());
        SmartPointer<qen::Gadget> root(new qen::Gadget());
        root->setBounds(Rect{Float2(0, 0), Float2(800, 600)});
        SmartPointer<qen::Gadget> button(new qen::Gadget());
        root->insertChild(button.get());
        SmartPointer<qen::GadgetSidemenu> menu(new qen::GadgetSidemenu());
        root->insertChild(menu.get());
        root->validateLayout();
        button->setBounds(Rect{Float2(0, 0), Float2(40, 40)});
        button->validateLayout();
        menu->setLogic(logic.get());
        menu->trackGadget(button.get());
        menu->setUserLoginName("Dr. Ann Example");
        menu->setActiveSkipAnim(true);
        auto draw = [&] {
            renderer->draws.clear();
            renderer->start();
            root->forwardRender(renderer.get());
            renderer->stop();
        };
        draw();
        for (auto _ : state) {
            draw();
            benchmark::DoNotOptimize(renderer->draws.size());
        }
        logic->m_peer = nullptr;
        menu = nullptr;
        root = nullptr;
        logic = nullptr;
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_SidemenuOpenRender)->Unit(benchmark::kMicrosecond);

} // namespace
