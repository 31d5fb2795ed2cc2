// The viewer's road against the test server on loopback, as a user waits for it: from Return on
// the password to the first full frame that shows the CT phantom's series downloaded whole
// (256 x 256 x 64 voxels, 128 cubes), with an empty cache and with the series already in the
// local cache from an earlier session. The server runs as a child process; the environment
// warning and the inbox's rows are answered by the screens' own calls as soon as they show.
#include "core/gui/qenGadgetAbout.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "glue-linux/qenLinuxInput.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "glue-opengl/qenGLFunctions.h"
#include "net/qenPeer.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenGadgetNetworkConfig.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "support/qenBenchShell.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenTemporaryDirectory.h"
#include "tools/qenTestRepositoryService.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qen;

constexpr int Width = 512;
constexpr int Height = 384;
constexpr uint32_t Window = 7;
constexpr const char* Password = "alice-e2e-wonderland";

// The test server with the phantom, started once for the process.
struct Server {
    Server() {
        temp.makeDirectory("home");
        std::vector<std::string> environment = {"HOME=" + (temp / "home"), "PATH=/usr/bin:/bin"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
        if (!process.start(test::buildPath(QEN_TEST_SERVER),
                           {"--config", test::buildPath(QEN_E2E_SERVER_CONFIG)}, environment, temp.path()) ||
            !process.waitForOutput("listening on 127.0.0.1:", std::chrono::seconds(60)) ||
            !process.waitForOutput("\n", std::chrono::seconds(60), process.output().find("listening on")))
            return;
        const char* prefix = "listening on 127.0.0.1:";
        port = std::stoi(process.output().substr(process.output().find(prefix) + std::strlen(prefix)));
    }
    ~Server() {
        process.sendSignal(SIGTERM);
        process.finish(std::chrono::seconds(20));
    }
    std::string uri() const { return "qsp://127.0.0.1:" + std::to_string(port); }

    test::TemporaryDirectory temp;
    test::ChildProcess process;
    int port = 0;
};

Server& server() {
    static Server s;
    return s;
}

SDL_Event text(const char* typed) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = Window;
    std::strncpy(e.text.text, typed, sizeof e.text.text - 1);
    return e;
}
SDL_Event key(SDL_Keycode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = Window;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = code;
    return e;
}

// One session of the shell in the application folder under `temp`: boots the singleton with the
// sign-in form filled, the password typed and focused, ready for Return.
class Session {
public:
    Session(bench::GLBenchContext& gl, test::TemporaryDirectory& temp)
        : m_gl(gl) {
        System* system = internal::g_system;
        system->setApplicationDirectory((temp / "data").c_str());
        system->setCacheDirectory((temp / "cache").c_str());
        system->processFramebufferSizeChange(Width, Height);
        system->delegateBindFramebuffer.connect(&gl.context, &test::GLTestContext::bindTarget);
        input = new LinuxInput(Window);
        input->attachToSystem();
        shell = ZadiviVavivu::getSingleton();
        logic = shell->getLogic();
        step();
        GadgetSecureLogin* screen = shell->getSignInScreen();
        screen->fillCredentials(server().uri().c_str(), "alice", nullptr);
        step();
        screen->serverForm->passwordField->showKeyboard();
        input->handleEvent(text(Password));
        step();
    }
    ~Session() {
        if (logic && logic->m_peer)
            logic->m_peer->close(NetCode::ClosedLocally);
        internal::g_system->processEvents(0);
        m_gl.context.bindTarget();
        ZadiviVavivu::releaseSingleton();
        input = nullptr;
        internal::g_system->delegateBindFramebuffer.clear();
        internal::g_system->signalFreeCaches.send();
    }

    // One main-loop step, a full frame, drawn to its end.
    void step() {
        System* system = internal::g_system;
        system->getTime();
        system->changeStamp = system->frameTime;
        system->processEvents(0);
        qen::gl.Finish();
    }
    // Steps, waiting on the client's sockets in between, until done; false after a minute.
    bool stepUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            step();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            SocketSelectSet set;
            if (logic->m_network)
                logic->m_network->fillSelectSet(&set);
            set.wait(1);
        }
    }

    // Return on the password, then the road to the first frame that shows the phantom whole.
    bool run() {
        input->handleEvent(key(SDLK_RETURN));
        const GUID guid = test::TestRepositoryService::phantomVolume().guid;
        PatientNode* series = nullptr;
        bool agreed = false;
        const bool listed = stepUntil([&] {
            if (!agreed && shell->getEnvironmentWarning()->isActive()) {
                logic->acceptCurrentEnviroment();
                shell->getEnvironmentWarning()->setActiveSkipAnim(false);
                agreed = true;
            }
            Datum* datum = logic->m_repository ? logic->m_repository->getDatum(guid) : nullptr;
            series = datum ? seriesRow(datum) : nullptr;
            return series != nullptr;
        });
        if (!listed)
            return false;
        Datum* datum = series->m_private->m_datum.get();
        series->onSelect();
        View* view = shell->getActiveView();
        if (!view || view->getDatum() != datum)
            return false;
        return stepUntil(
            [&] { return datum->isLocalComplete() && !view->getRenderWindow()->isScenePending(); });
    }

    PatientNode* seriesRow(Datum* datum) {
        for (const SmartPointer<GadgetTreeListNode>& p : shell->getPatientList()->m_inboxRoot->m_nodes)
            for (const SmartPointer<GadgetTreeListNode>& s : p->m_nodes)
                if (auto* study = dynamic_cast<PatientNode*>(s.get()))
                    if (PatientNode* row = study->findNode(datum))
                        return row;
        return nullptr;
    }

    SmartPointer<LinuxInput> input;
    ZadiviVavivu* shell = nullptr;
    PellixViewerLogic* logic = nullptr;

private:
    bench::GLBenchContext& m_gl;
};

// Argument 0: a fresh application folder every time (an empty cache); 1: the folder of an earlier
// session that downloaded the series.
void BM_ReturnToFirstPhantomSlice(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    bench::GLBenchContext gl(state, Width, Height);
    if (!gl.ready())
        return;
    if (server().port == 0) {
        state.SkipWithError("the test server did not start");
        return;
    }
    System* system = internal::g_system;
    system->resourceLocator->addResourcePackagesFromDirectory(getBuildResourceDirectory());
    installVolumeDataNodes();
    std::unique_ptr<test::TemporaryDirectory> folder;
    const auto freshFolder = [&] {
        folder = std::make_unique<test::TemporaryDirectory>();
        folder->makeDirectory("data");
        folder->makeDirectory("cache");
    };
    freshFolder();
    if (cached) {
        Session first(gl, *folder);
        if (!first.run()) {
            state.SkipWithError("the first session did not show the phantom");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!cached)
            freshFolder();
        {
            Session session(gl, *folder);
            state.ResumeTiming();
            const bool shown = session.run();
            state.PauseTiming();
            if (!shown) {
                state.SkipWithError("the phantom was not shown");
                break;
            }
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReturnToFirstPhantomSlice)
    ->ArgName("cached")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
