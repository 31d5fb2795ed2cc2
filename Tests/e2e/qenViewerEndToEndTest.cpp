// The viewer's main road as a new user takes it: the test server runs as a child process and
// serves the CT phantom (Tests/tools/qenPhantomStudy.h); the application singleton signs in with
// the address and user filled as the command line fills them and the password typed, agrees to
// the environment warning, finds the phantom's patient in the inbox, opens its series, scrolls it
// with the wheel, changes level and window with the tool and measures a line; a report saved on
// the phantom reaches another user of the server. Touches and keys
// are SDL events handed to the Linux input at the start of whole main-loop steps; every step is
// drawn by the shell's own OpenGL renderer into a 512 x 384 target, compared with the goldens
// e2e_*.png and probed where the phantom's tissues lie. Neither the client's log nor the
// server's carries the password, the patient's name or ID.
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetMenu.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/rendering/qenColorUtil.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "glue-linux/qenLinuxInput.h"
#include "net/qenPeer.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenGadgetNetworkConfig.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenGadgetStructuredReportDialog.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix-client/qenStructuredReportCreation.h"
#include "pellix-client/qenTool.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAnno.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenDatumExtThumb.h"
#include "repo/qenRepository.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenGLTestContext.h"
#include "support/qenGoldenImage.h"
#include "support/qenSecretSearch.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenWidgetTheme.h"
#include "tools/qenPhantomStudy.h"
#include "tools/qenTestRepositoryService.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace viewer_end_to_end_test {
namespace {

using namespace qen;
using Phantom = test::PhantomStudy;

constexpr int Width = 512;
constexpr int Height = 384;
constexpr uint32_t Window = 7;
// alice's password in Tests/data/e2e/server.ini.
constexpr const char* Password = "alice-e2e-wonderland";
constexpr std::chrono::seconds Limit(60);

// The picture's grey at a pixel (red, green and blue agree on a grey scale).
int grey(const test::RGBAPicture& picture, Float2 p) {
    return picture.pixel(int(p.x), int(p.y))[0];
}

Float2 centre(const Rect& r) {
    return Float2((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
}

// The text without its markup codes ("{...}").
std::string plain(const std::string& text) {
    return std::regex_replace(text, std::regex("\\{[^}]*\\}"), " ");
}

class ViewerEndToEnd : public test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(1000);
        std::string why;
        if (!context.open(why))
            QEN_SKIP_WITHOUT_DRAWING(why);
        opened = true;
        test::prepareShellSystem(system(), temp);
        context.setTarget(Width, Height);
        system().processFramebufferSizeChange(Width, Height);
        system().delegateBindFramebuffer.connect(&context, &test::GLTestContext::bindTarget);
        test::useGeneratedFonts(system());
        test::setWidgetTheme(system().getTheme());
        // As the program does at start-up: series open as volumes.
        installVolumeDataNodes();
        input = new LinuxInput(Window);
        input->attachToSystem();
        for (const char* text : {Password, Phantom::PatientName, "Phantom", Phantom::PatientID})
            secrets.secret(text);
    }
    void TearDown() override {
        if (opened) {
            releaseShell();
            input = nullptr;
            system().delegateBindFramebuffer.clear();
            system().signalFreeCaches.send();
            context.close();
        }
        stopServer();
        secrets.check();
        FrameClockTest::TearDown();
    }

    // Starts the test server with the configuration, and learns its port.
    void startServer(const std::string& config) {
        temp.makeDirectory("home");
        std::vector<std::string> environment = {"HOME=" + (temp / "home"), "PATH=/usr/bin:/bin"};
        qen::test::addSanitizerOptions(environment);
        ASSERT_TRUE(
            server.start(test::buildPath(QEN_TEST_SERVER), {"--config", config}, environment, temp.path()));
        ASSERT_TRUE(server.waitForOutput("listening on 127.0.0.1:", Limit)) << server.errors();
        ASSERT_TRUE(server.waitForOutput("\n", Limit, server.output().find("listening on")));
        const size_t at =
            server.output().find("listening on 127.0.0.1:") + std::strlen("listening on 127.0.0.1:");
        port = std::stoi(server.output().substr(at));
        serverStarted = true;
    }
    // Stops the server as on SIGTERM; it ends with status 0, and none of the secrets shows in
    // what it wrote.
    void stopServer() {
        if (!serverStarted)
            return;
        serverStarted = false;
        server.sendSignal(SIGTERM);
        const int status = server.finish(std::chrono::milliseconds(20000));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << server.errors();
        for (const char* text : {Password, Phantom::PatientName, "Phantom", Phantom::PatientID, "Evil"}) {
            for (const std::string* log : {&server.output(), &server.errors()})
                EXPECT_TRUE(test::secretFormsIn(*log, text).empty()) << "the server logged " << text;
        }
    }
    std::string serverURI() const { return "qsp://127.0.0.1:" + std::to_string(port); }

    // One main-loop step ms after the last, the events handed to the input at its start; every
    // step is a full frame.
    void frame(std::initializer_list<SDL_Event> events = {}, uint32_t ms = 16) {
        now += ms;
        setClock(now);
        for (const SDL_Event& e : events)
            input->handleEvent(e);
        system().changeStamp = uint32_t(now);
        system().processEvents(0);
    }
    void settle(int frames = 40) {
        for (int i = 0; i < frames; ++i)
            frame();
    }
    // Steps until the condition holds, waiting on the client's sockets in between; false after
    // the limit, which only a broken build reaches.
    bool stepUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + Limit;
        for (;;) {
            frame();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            SocketSelectSet set;
            if (logic && logic->m_network)
                logic->m_network->fillSelectSet(&set);
            set.wait(2);
        }
    }
    // The picture of the last step.
    test::RGBAPicture picture() {
        frame();
        return context.readPixels();
    }

    static SDL_Event mouse(Uint32 type, Float2 p) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = Window;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = int(p.x);
        e.button.y = int(p.y);
        return e;
    }
    static SDL_Event finger(Uint32 type, Float2 p) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 5;
        e.tfinger.fingerId = 1;
        e.tfinger.x = p.x / Width;
        e.tfinger.y = p.y / Height;
        e.tfinger.pressure = 1;
        e.tfinger.windowID = Window;
        return e;
    }
    static SDL_Event wheel(int notches, Float2 p) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = Window;
        e.wheel.y = notches;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = int(p.x);
        e.wheel.mouseY = int(p.y);
        return e;
    }
    static SDL_Event text(const char* typed) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = Window;
        std::strncpy(e.text.text, typed, sizeof e.text.text - 1);
        return e;
    }
    static SDL_Event key(SDL_Keycode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = Window;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = code;
        return e;
    }
    // A click of the left button (a finger), long after any earlier touch.
    void tap(Float2 p) {
        frame({mouse(SDL_MOUSEBUTTONDOWN, p)}, 600);
        frame({mouse(SDL_MOUSEBUTTONUP, p)}, 40);
    }
    void tap(Gadget* g) {
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(g->isActive());
        const Float2 p = centre(g->getBounds());
        ASSERT_TRUE(p.x >= 0 && p.x < Width && p.y >= 0 && p.y < Height) << p.x << ", " << p.y;
        tap(p);
    }

    // Boots the shell, signs alice in through the sign-in screen and agrees to the environment
    // warning.
    void signIn() {
        shell = ZadiviVavivu::getSingleton();
        logic = shell->getLogic();
        ASSERT_NE(logic, nullptr);
        settle(5);
        GadgetSecureLogin* screen = shell->getSignInScreen();
        ASSERT_TRUE(screen->isActive());
        // As the command line's --server and --user fill them.
        screen->fillCredentials(serverURI().c_str(), "alice", nullptr);
        settle(40);
        tap(screen->serverForm->passwordField.get());
        frame({text(Password)});
        frame({key(SDLK_RETURN)});
        ASSERT_TRUE(logic->m_remoteLoginWanted);
        // The logic dials at its connect interval.
        frame({}, PellixViewerLogic::ConnectAttemptInterval + 1);
        ASSERT_TRUE(stepUntil([&] { return logic->userCanAccessUI() || !logic->m_remoteLoginWanted; }));
        ASSERT_TRUE(logic->userCanAccessUI());
        EXPECT_TRUE(screen->serverForm->passwordField->m_content.empty()) << "the password field is emptied";
        // A new user: the environment warning asks once; "agree" dismisses it.
        GadgetAbout* warning = shell->getEnvironmentWarning();
        ASSERT_TRUE(stepUntil([&] { return warning->isActive(); }));
        settle(40);
        tap(warning->m_button2.get());
        settle(40);
        EXPECT_FALSE(warning->isActive());
    }

    // The shell goes with its logic, as when the program ends.
    void releaseShell() {
        if (logic && logic->m_peer)
            logic->m_peer->close(NetCode::ClosedLocally);
        system().processEvents(0);
        context.bindTarget();
        logic = nullptr;
        shell = nullptr;
        ZadiviVavivu::releaseSingleton();
    }
    // The program started again: the shell and its logic go, and new ones over the same data
    // folder resume the kept session with the device identity the server gave it.
    void restartShell() {
        releaseShell();
        system().processEvents(0);
        shell = ZadiviVavivu::getSingleton();
        logic = shell->getLogic();
        ASSERT_NE(logic, nullptr);
        ASSERT_TRUE(stepUntil([&] { return logic->userCanAccessUI() && logic->m_remoteReadyHandled; }));
        settle(40);
    }
    // Starts the server with the configuration and signs alice in; false after a fatal failure.
    bool startAndSignIn(const std::string& config) {
        startServer(config);
        if (HasFatalFailure())
            return false;
        signIn();
        return !HasFatalFailure();
    }

    // Steps until the server's list (three studies and the phantom) arrived, the inbox shows the
    // phantom, and every series it lists has its thumbnail; the phantom's item. The thumbnails
    // come over the network in real time, each on its own: the picture of the inbox waits for
    // all of them. What follows on the test's clock (one picture fetched a step, then faded in)
    // takes the same steps on any machine.
    Datum* phantomListed() {
        const GUID guid = test::TestRepositoryService::phantomVolume().guid;
        PatientList* list = shell->getPatientList();
        EXPECT_TRUE(stepUntil([&] {
            Datum* datum = logic->m_repository->getDatum(guid);
            return !logic->isServerListCurrentlyRetrieving() && datum && !list->m_inboxDirty &&
                   seriesRow(datum) && everyThumbnailArrived();
        }));
        return logic->m_repository->getDatum(guid);
    }
    // Every series row of the inbox that shows an image has the picture of its thumbnail.
    bool everyThumbnailArrived() {
        bool all = true;
        std::function<void(GadgetTreeListNode*)> visit = [&](GadgetTreeListNode* node) {
            if (auto* row = dynamic_cast<PatientNode*>(node)) {
                const Datum* datum = row->m_private->m_datum.get();
                if (datum && datum->ext->image && !(datum->ext->thumb && datum->ext->thumb->sprite))
                    all = false;
            }
            for (const SmartPointer<GadgetTreeListNode>& child : node->m_nodes)
                visit(child.get());
        };
        visit(shell->getPatientList()->m_inboxRoot.get());
        return all;
    }
    // The inbox's rows of the item: patient, study and series; null where there is none.
    PatientNode* seriesRow(Datum* datum, PatientNode** patient = nullptr, PatientNode** study = nullptr) {
        for (const SmartPointer<GadgetTreeListNode>& p : shell->getPatientList()->m_inboxRoot->m_nodes)
            if (auto* patientRow = dynamic_cast<PatientNode*>(p.get()))
                for (const SmartPointer<GadgetTreeListNode>& s : patientRow->m_nodes)
                    if (auto* studyRow = dynamic_cast<PatientNode*>(s.get()))
                        if (PatientNode* row = studyRow->findNode(datum)) {
                            if (patient)
                                *patient = patientRow;
                            if (study)
                                *study = studyRow;
                            return row;
                        }
        return nullptr;
    }
    // The tools menu's entry with that icon.
    GadgetButton* menuEntry(const char* icon) {
        const Sprite* sprite = system().getSprite(icon);
        std::function<GadgetButton*(Gadget*)> search = [&](Gadget* g) -> GadgetButton* {
            if (auto* button = dynamic_cast<GadgetButton*>(g);
                button && button->m_icon && button->m_icon->m_sprite.get() == sprite)
                return button;
            for (Gadget* child : g->m_children)
                if (GadgetButton* found = search(child))
                    return found;
            return nullptr;
        };
        return search(shell->getToolsMenu()->m_content.get());
    }
    // Opens the tools menu with the tool button and taps the entry with that icon.
    void chooseFromToolsMenu(const char* icon) {
        tap(shell->getToolButton());
        settle(30);
        ASSERT_TRUE(shell->getToolsMenu()->isActive());
        GadgetButton* entry = menuEntry(icon);
        ASSERT_NE(entry, nullptr);
        // An entry below the panel's end is scrolled up into it by a drag, as a user does.
        const Rect panel = shell->getToolsMenu()->m_panel->m_bounds;
        for (int i = 0; i < 5 && centre(entry->getBounds()).y > panel.rightBottom.y - 40; ++i) {
            const Float2 from(centre(panel).x, panel.rightBottom.y - 20);
            const float lift =
                std::min(centre(entry->getBounds()).y - centre(panel).y, from.y - panel.leftTop.y - 20);
            frame({finger(SDL_FINGERDOWN, from)}, 600);
            for (int k = 1; k <= 8; ++k)
                frame({finger(SDL_FINGERMOTION, from - Float2(0, lift * float(k) / 8))}, 40);
            frame({finger(SDL_FINGERUP, from - Float2(0, lift))}, 40);
            settle(60);
        }
        ASSERT_LT(centre(entry->getBounds()).y, panel.rightBottom.y - 20);
        tap(entry);
        settle(30);
        EXPECT_FALSE(shell->getToolsMenu()->isActive());
    }

    // Where the view shows the phantom's voxel column (x, y): a framebuffer pixel.
    Float2 pixelOfVoxel(View* view, double x, double y) {
        GadgetRenderWindow* window = view->getRenderWindow();
        kova::VtkPropRenderer* renderer = window->getToolkitRenderer();
        const kova::PlaneGeometry* plane = renderer->GetCurrentWorldPlaneGeometry();
        kova::Point3D world, shown;
        world[0] = x * Phantom::SpacingX;
        world[1] = y * Phantom::SpacingY;
        world[2] = 0;
        plane->Project(world, shown);
        kova::Point2D mm, display;
        plane->Map(shown, mm);
        renderer->GetDisplayGeometry()->WorldToDisplay(mm, display);
        const Rect& b = window->getBounds();
        return Float2(b.leftTop.x + float(display[0]), b.rightBottom.y - float(display[1]));
    }
    // The view's information text without its markup.
    std::string informationText(View* view) {
        view->updateInformationLayer();
        return plain(view->getInformationLayer()->mainText.getText());
    }

    test::GLTestContext context;
    bool opened = false;
    test::SecretLogCheck secrets;
    test::TemporaryDirectory temp;
    test::ChildProcess server;
    bool serverStarted = false;
    int port = 0;
    SmartPointer<LinuxInput> input;
    ZadiviVavivu* shell = nullptr;
    PellixViewerLogic* logic = nullptr;
    uint64_t now = 2000;
};

// Sign-in, inbox, the series opened at level 40 / window 400, the wheel to slice 10, a level and
// window drag and a measurement, each step in its picture.
TEST_F(ViewerEndToEnd, SignInOpenScrollLevelWindowAndMeasure) {
    if (!startAndSignIn(test::buildPath(QEN_E2E_SERVER_CONFIG)))
        return;

    // The inbox: the phantom's patient, and its study with the thumbnail of its series.
    Datum* datum = phantomListed();
    ASSERT_NE(datum, nullptr);
    settle(60);
    PatientNode* patient = nullptr;
    PatientNode* study = nullptr;
    ASSERT_NE(seriesRow(datum, &patient, &study), nullptr);
    // Phantom^Test displays as given name, then family name.
    EXPECT_EQ(std::string(patient->m_private->m_titleText.getText()),
              std::string(Object::tr("patient")) + ": Test Phantom");
    const test::RGBAPicture inbox = picture();
    EXPECT_TRUE(test::matchesGolden("e2e_inbox", inbox));
    const Rect& thumbnail = study->m_private->m_thumbnailRect;
    ASSERT_GT(thumbnail.width(), 8);
    EXPECT_NEAR(grey(inbox, centre(thumbnail)), Phantom::grey(Phantom::Water), 2) << "water: 102";

    // The study's level, then its series: the download runs to its end and the view shows the
    // middle of the phantom at the series' window.
    tap(study);
    settle(30);
    PatientNode* series = seriesRow(datum);
    ASSERT_NE(series, nullptr);
    tap(series);
    View* view = shell->getActiveView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->getDatum(), datum);
    ASSERT_TRUE(stepUntil([&] { return datum->isLocalComplete(); }));
    settle(60);
    GadgetRenderWindow* window = view->getRenderWindow();
    EXPECT_FLOAT_EQ(window->getLevel(), 40);
    EXPECT_FLOAT_EQ(window->getWindow(), 400);
    const std::string information = informationText(view);
    EXPECT_TRUE(std::regex_search(information, std::regex("L(evel)?:\\s+40\\s+W(indow)?:\\s+400\\b")))
        << information;
    const int firstSlice = window->kovaGetCurrentSlicePosition();
    const test::RGBAPicture axial = picture();
    EXPECT_TRUE(test::matchesGolden("e2e_axial", axial));
    const Float2 water = pixelOfVoxel(view, 128, 60);
    const Float2 softTissue = pixelOfVoxel(view, 72, 128);
    const Float2 bone = pixelOfVoxel(view, 184, 128);
    EXPECT_NEAR(grey(axial, water), 102, 2);
    EXPECT_NEAR(grey(axial, softTissue), 128, 2);
    EXPECT_NEAR(grey(axial, bone), 102, 2) << "no bone in slice " << firstSlice;

    // The wheel over the view, a notch a step, to slice index 10: the bone square shows.
    const Float2 over = centre(window->getBounds());
    for (int i = 0; i < 200 && window->kovaGetCurrentSlicePosition() != 10; ++i)
        frame({wheel(window->kovaGetCurrentSlicePosition() > 10 ? -1 : 1, over)});
    ASSERT_EQ(window->kovaGetCurrentSlicePosition(), 10);
    settle(30);
    ASSERT_EQ(window->kovaGetCurrentSlicePosition(), 10);
    const test::RGBAPicture scrolled = picture();
    EXPECT_TRUE(test::matchesGolden("e2e_scrolled", scrolled));
    EXPECT_NEAR(grey(scrolled, bone), 255, 2);
    EXPECT_NEAR(grey(scrolled, water), 102, 2);

    // Level/window from the tools menu; a drag of 16 pixels right in one step raises the level
    // by 4 steps of 1 + 1700 / 512.
    chooseFromToolsMenu("icon-levelwindow.png");
    ASSERT_EQ(shell->getActiveTool(), shell->getLevelWindowTool());
    const Float2 start = water + Float2(0, 10);
    frame({finger(SDL_FINGERDOWN, start)}, 600);
    frame({finger(SDL_FINGERMOTION, start + Float2(16, 0))});
    EXPECT_FLOAT_EQ(window->getLevel(), 57.28125f);
    EXPECT_FLOAT_EQ(window->getWindow(), 400);
    frame({finger(SDL_FINGERUP, start + Float2(16, 0))});
    settle(30);
    const test::RGBAPicture dragged = picture();
    EXPECT_TRUE(test::matchesGolden("e2e_lw_drag", dragged));
    // (0 - (57.28 - 200)) / 400 * 255 = 91.
    EXPECT_NEAR(grey(dragged, water), 91, 2);

    // A measurement from the tools menu; its end handle dragged to 100 display pixels right of
    // its start measures 100 times the view's millimetres per display pixel.
    chooseFromToolsMenu("icon-measure.png");
    ASSERT_EQ(datum->ext->annotations.size(), 1u);
    DatumExtAnno* line = datum->ext->annotations.front().get();
    ASSERT_EQ(line->type, DatumExtAnno::Measurement);
    AnnotationController* annotations = view->getAnnotationController();
    const auto screenOf = [&](const Float2& position) {
        kova::Point2D mm, display;
        mm[0] = position.x;
        mm[1] = position.y;
        kova::DisplayGeometry* geometry = window->getToolkitRenderer()->GetDisplayGeometry();
        geometry->WorldToDisplay(mm, display);
        return Float2(float(display[0]) + annotations->origin.x,
                      float(geometry->GetDisplayHeight()) - float(display[1]) + annotations->origin.y);
    };
    const Float2 from = screenOf(line->handles[0]->position);
    const Float2 end = screenOf(line->handles[1]->position);
    const Float2 target = from + Float2(100, 0);
    frame({finger(SDL_FINGERDOWN, end)}, 600);
    for (int i = 1; i <= 4; ++i)
        frame({finger(SDL_FINGERMOTION, end + (target - end) * (float(i) / 4))});
    frame({finger(SDL_FINGERUP, target)});
    settle(30);
    EXPECT_NEAR(screenOf(line->handles[1]->position).x, target.x, 0.01);
    EXPECT_NEAR(screenOf(line->handles[1]->position).y, target.y, 0.01);
    const double millimetresPerPixel =
        window->getToolkitRenderer()->GetDisplayGeometry()->GetScaleFactorMMPerDisplayUnit();
    EXPECT_NEAR(line->getLengthInMM(), 100 * millimetresPerPixel, 1e-3);
    const test::RGBAPicture measured = picture();
    EXPECT_TRUE(test::matchesGolden("e2e_measure", measured));
    auto* lengthText = dynamic_cast<TextActor*>(line->renderObjects[0].get());
    ASSERT_NE(lengthText, nullptr);
    EXPECT_EQ(std::string(lengthText->getText()),
              std::string(AnnotationController::measurementText(float(100 * millimetresPerPixel))));
}

// A report saved on the phantom is a new series of its study that the server keeps: another user
// signed in to the same server lists it and reads the report's text.
TEST_F(ViewerEndToEnd, AReportSavedOnThePhantomReachesAnotherUser) {
    if (!startAndSignIn(test::buildPath(QEN_E2E_SERVER_CONFIG)))
        return;
    // Items travel through sessions resumed with the device identity, as from the program's
    // second start on.
    restartShell();
    if (HasFatalFailure())
        return;
    Datum* datum = phantomListed();
    ASSERT_NE(datum, nullptr);
    settle(60);
    PatientNode* study = nullptr;
    ASSERT_NE(seriesRow(datum, nullptr, &study), nullptr);
    tap(study);
    settle(30);
    tap(seriesRow(datum));
    ASSERT_EQ(shell->getActiveView()->getDatum(), datum);

    // Written and saved as the report dialog takes it.
    constexpr const char* Report = "No finding in the phantom.";
    StructuredReportCreation* creation = shell->getReportCreation();
    creation->slotCreateStructuredReport();
    GadgetStructuredReportDialog* dialog = creation->getInputDialog();
    ASSERT_TRUE(dialog->isActive());
    dialog->setSeriesDescription("Phantom report");
    dialog->m_reportText->setText(Report);
    const size_t before = logic->m_repository->datums.size();
    dialog->slotOk();
    ASSERT_EQ(logic->m_repository->datums.size(), before + 1) << "saved";
    SmartPointer<Datum> saved = logic->m_repository->datums.back();
    ASSERT_TRUE(stepUntil([&] { return saved->uploadMetaUserGUID == GUID(); }));

    // Bob's logic signs in to the same server and reads it.
    test::FakeLoginUI bobScreen;
    temp.makeDirectory("bob");
    temp.makeDirectory("bob-cache");
    SmartPointer<PellixViewerLogic> bob(
        new PellixViewerLogic((temp / "bob").c_str(), (temp / "bob-cache").c_str(), &bobScreen));
    bob->login(serverURI().c_str(), "bob", secrets.secret("bob-e2e-looking-glass"), nullptr);
    Datum* read = nullptr;
    EXPECT_TRUE(stepUntil([&] {
        read = bob->m_repository->getDatum(saved->datumGUID);
        return read && read->ext->structuredReport;
    }));
    if (read && read->ext->structuredReport) {
        ASSERT_TRUE(read->ext->dicom);
        EXPECT_EQ(std::string(read->ext->dicom->modality), "SR");
        EXPECT_EQ(std::string(read->ext->dicom->studyInstanceUID), Phantom::StudyInstanceUID);
        EXPECT_EQ(std::string(read->ext->dicom->seriesDescription), "Phantom report");
        EXPECT_EQ(read->creatorUserGUID, logic->m_localUserGUID);
        EXPECT_EQ(StructuredReportCreation::buildContentTree(*datum->ext->dicom, "Phantom report", Report),
                  read->ext->structuredReport->root);
    }
    if (bob->m_peer)
        bob->m_peer->close(NetCode::ClosedLocally);
    system().processEvents(0);
    bob = nullptr;
}

// The hostile server names the phantom's patient with markup codes: the inbox and the view show
// the characters, no colour or translation.
TEST_F(ViewerEndToEnd, HostilePatientNameShowsLiterally) {
    std::ifstream in(test::buildPath(QEN_E2E_SERVER_CONFIG));
    std::stringstream config;
    config << in.rdbuf();
    const std::string hostile =
        std::regex_replace(config.str(), std::regex("phantom = yes"), "phantom = hostile");
    ASSERT_NE(hostile, config.str());
    temp.write("server.ini", hostile);
    secrets.secret("Evil");
    if (!startAndSignIn(temp / "server.ini"))
        return;
    Datum* datum = phantomListed();
    ASSERT_NE(datum, nullptr);
    PatientNode* patient = nullptr;
    PatientNode* study = nullptr;
    ASSERT_NE(seriesRow(datum, &patient, &study), nullptr);
    // The row's title is plain text: the codes stand in it as they came, and are drawn so.
    const TextActor& title = patient->m_private->m_titleText;
    EXPECT_NE(title.getParser(), TextActor::ParserMarkup);
    EXPECT_NE(title.getParser(), TextActor::ParserMarkdown);
    EXPECT_EQ(std::string(title.getText()),
              std::string(Object::tr("patient")) + ": {tr:patient-noid} Evil{color:red}");
    // The view's text is markup: the codes come escaped, so it draws them as characters.
    const std::string family = util::escapeMarkup("Evil{color:red}");
    const std::string given = util::escapeMarkup("{tr:patient-noid}");
    // The rows have faded in before they take a tap.
    settle(60);
    tap(study);
    settle(30);
    PatientNode* series = seriesRow(datum);
    ASSERT_NE(series, nullptr);
    tap(series);
    View* view = shell->getActiveView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->getDatum(), datum);
    view->updateInformationLayer();
    const std::string shown = view->getInformationLayer()->mainText.getText();
    EXPECT_NE(shown.find(family), std::string::npos) << shown;
    EXPECT_NE(shown.find(given), std::string::npos) << shown;
    EXPECT_EQ(shown.find("{color:red}"), std::string::npos) << shown;
}

} // namespace
} // namespace viewer_end_to_end_test
