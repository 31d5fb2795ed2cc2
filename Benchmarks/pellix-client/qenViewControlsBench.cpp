// The view's controls: one level/window drag step of a view showing the phantom, against its
// peer in the same run, the plain store of a level and window (the bounds and pending flag
// without the drag's scaling and limits).
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "net/qenClientUserTable.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

namespace {

using qen::Float2;
using qen::GadgetRenderWindow;
using qen::View;
using qen::ZadiviVavivu;

// The shell with a user signed in locally and its active view showing the phantom transversally.
struct ViewControlsBench {
    ViewControlsBench() {
        qen::System::initialize();
        qen::System* system = qen::internal::g_system;
        temp.makeDirectory("data");
        temp.makeDirectory("cache");
        system->setApplicationDirectory((temp / "data").c_str());
        system->setCacheDirectory((temp / "cache").c_str());
        system->resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        system->processFramebufferSizeChange(800, 600);
        qen::installVolumeDataNodes();
        shell = ZadiviVavivu::getSingleton();
        logic = shell->getLogic();
        signIn();
        view = shell->getActiveView();
        View::ViewParameters parameters;
        parameters.viewMode = 0;
        view->setDatum(qen::test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID), parameters);
        window = view->getRenderWindow();
        window->setBounds(qen::Rect{Float2(0, 0), Float2(256, 256)});
        window->validateLayout();
        window->onTimer(1);
        window->kovaSetLevelWindowPreset(true, false);
    }
    ~ViewControlsBench() {
        view->setDatum(nullptr, View::ViewParameters());
        ZadiviVavivu::releaseSingleton();
        qen::internal::g_system->processEvents(0);
        qen::System::deinitialize();
    }
    void signIn() {
        const char* login = "qsp://pacs.example.org:ann";
        qen::GUID user = qen::internal::g_system->generateGUID();
        qen::Item entry;
        qen::String error;
        logic->m_clientUserTable->userCreate(user, entry, error);
        logic->m_clientUserTable->userSetPassword(entry, "bench password", error);
        logic->m_clientUserTable->mappingCreate(login, user);
        logic->m_username = "ann";
        logic->m_localFullUsername = login;
        logic->m_localPassword = "bench password";
        logic->m_localLoginRequested = true;
        logic->m_localLoginTrusted = false;
        logic->m_localLocked = false;
        logic->localLogin();
    }

    qen::test::TemporaryDirectory temp;
    ZadiviVavivu* shell = nullptr;
    qen::PellixViewerLogic* logic = nullptr;
    View* view = nullptr;
    GadgetRenderWindow* window = nullptr;
};

void BM_RelativeAdjustLevelWindow(benchmark::State& state) {
    ViewControlsBench bench;
    // Back and forth, so the window neither settles on a limit nor drifts.
    float step = 1;
    for (auto _ : state) {
        bench.window->kovaRelativeAdjustLevelWindow(Float2(step, -step));
        step = -step;
    }
    benchmark::DoNotOptimize(bench.window->kovaGetLevelWindow());
}
BENCHMARK(BM_RelativeAdjustLevelWindow);

// The peer: storing a level and window directly.
void BM_SetLevelWindowPeer(benchmark::State& state) {
    ViewControlsBench bench;
    float level = 1023.5f;
    for (auto _ : state) {
        bench.window->kovaSetLevelWindow(Float2(level, 4095));
        level = level == 1023.5f ? 1024.5f : 1023.5f;
    }
    benchmark::DoNotOptimize(bench.window->kovaGetLevelWindow());
}
BENCHMARK(BM_SetLevelWindowPeer);

} // namespace
