// Program entry of the Linux client: start-up, the window, the run loop, and shutdown in
// reverse order.
//
// The stop signals are caught before anything is written, then the log back end is registered
// and unregistered last, so every line the program writes carries the time since start-up. The
// application singleton is created by the first main-loop step, not here. With a display the
// client draws into a window; without one, or when no GL context can be made, it runs headless.
// A command line with "--server" and "--user" signs in: the password is read before anything
// starts and handed to the application logic's own sign-in once the singleton exists; a failed
// sign-in ends the program with status 1. An unattended run ("--exit-after-frames N") stops after
// N steps of the run loop as on SIGTERM; with "--screenshot FILE" it needs the window, and the
// last step's frame, drawn in full, goes to FILE (steps that drew nothing do not count as the
// last: the first one only starts the application). One client runs per data folder: a second
// start hands its link to the first, or stops, before it writes anything (qenLinuxSingleInstance.h).
// With QEN_LAYOUT_DUMP naming a file, test tools read there what each presented frame showed,
// and whether the program rests on it (qenLinuxLayoutDump.h).
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/system/qenVersion.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "glue-linux/qenLinuxAdapter.h"
#include "glue-linux/qenLinuxAllocator.h"
#include "glue-linux/qenLinuxDisplay.h"
#include "glue-linux/qenLinuxGLWindow.h"
#include "glue-linux/qenLinuxLaunchURL.h"
#include "glue-linux/qenLinuxLayoutDump.h"
#include "glue-linux/qenLinuxPassword.h"
#include "glue-linux/qenLinuxRunLoop.h"
#include "glue-linux/qenLinuxScreenshot.h"
#include "glue-linux/qenLinuxSingleInstance.h"
#include "glue-squirrel/qenSquirrel.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenCommandLineSignIn.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo-kova/qenVolumeDataNode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

void bootZadiviVavivu() {
    qen::ZadiviVavivu::getSingleton();
}

// The password of the command line's sign-in: from the file, else the terminal, else one line
// of standard input. 0, or the exit status after a message on standard error; 0 without a
// password when a stop signal ended the wait for it.
int readPassword(const qen::LinuxSignInOptions& options, qen::String& password) {
    qen::String error;
    if (!options.passwordFile.empty()) {
        if (qen::readLinuxPasswordFile(options.passwordFile.c_str(), password, error))
            return 0;
        std::fprintf(stderr, "pellix: %s\n", error.c_str());
        return 2;
    }
    if (isatty(STDIN_FILENO)) {
        if (qen::readLinuxPasswordFromTerminal(STDIN_FILENO, STDERR_FILENO, options.user.c_str(), password))
            return 0;
    } else if (qen::readLinuxPasswordLine(STDIN_FILENO, password)) {
        return 0;
    }
    if (qen::linuxStopPending())
        return 0;
    std::fprintf(stderr, "pellix: no password for %s\n", options.user.c_str());
    return 2;
}

// The outcome of the sign-in: the line the user sees, and the end of the program on failure.
int g_signInStatus = 0;
qen::LinuxSignInOptions g_signIn;
// Held from reading until the logic takes it (wiped then, or at the end when it never did).
qen::String g_password;
qen::SmartPointer<qen::CommandLineSignIn> g_session;

void signInFinished(bool signedIn, const char* text) {
    if (signedIn) {
        std::printf("signed in as %s to %s\n", g_signIn.user.c_str(), text);
        std::fflush(stdout);
        return;
    }
    std::fprintf(stderr, "pellix: sign-in failed: %s\n", text);
    g_signInStatus = 1;
    qen::stopLinuxLoop();
}

// Runs right after the boot, in the same drain of the main queue: the logic exists, and from the
// next step on its tick runs before this sign-in's look at it.
void startSignIn() {
    qen::ZadiviVavivu* shell = qen::ZadiviVavivu::getExistingSingleton();
    if (!shell) {
        qen::wipeLinuxPassword(g_password);
        signInFinished(false, "the application did not start");
        return;
    }
    g_session = new qen::CommandLineSignIn(shell->getLogic(), g_signIn.server.c_str(), g_signIn.user.c_str(),
                                           g_password);
    g_session->signalFinished.connect(&signInFinished);
    qen::internal::g_system->signalApplicationTick.connect(g_session.get(),
                                                           &qen::CommandLineSignIn::slotTick);
}

// A second start on the data folder asked for the window.
void raiseWindow(void* window) {
    static_cast<qen::LinuxGLWindow*>(window)->raise();
}

// Before the last step of an unattended run: the window keeps the frame that step presents.
bool g_lastFrameStarted = false;

void captureLastFrame(void* window) {
    g_lastFrameStarted = true;
    static_cast<qen::LinuxGLWindow*>(window)->captureNextFrame();
}

// The run goes on past its last step until a frame was really drawn: the first step only starts
// the application and presents nothing.
bool lastFrameCaptured(void* window) {
    return static_cast<qen::LinuxGLWindow*>(window)->hasCapturedFrame();
}

// Writes the frame the last step presented to the file; 0, or 1 after a message on standard
// error. A run stopped before its last step (a stop signal) has no frame and writes nothing.
int writeScreenshot(qen::LinuxGLWindow& window, const qen::String& path) {
    if (!g_lastFrameStarted)
        return 0;
    std::vector<unsigned char> rgb;
    int width = 0;
    int height = 0;
    qen::String reason = "no frame was drawn";
    const bool written = window.takeCapturedFrame(rgb, width, height) &&
                         qen::writeLinuxScreenshot(path.c_str(), rgb.data(), width, height, reason);
    // The picture may show patient data: it does not outlive the file.
    std::fill(rgb.begin(), rgb.end(), 0);
    if (written)
        return 0;
    std::fprintf(stderr, "pellix: cannot write screenshot %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

// Test tools that set QEN_LAYOUT_DUMP learn what each presented frame shows.
qen::LinuxGLWindow* g_presentingWindow = nullptr;
std::unique_ptr<qen::LinuxLayoutDump> g_layoutDump;

qen::Gadget* shellRoot() {
    qen::ZadiviVavivu* shell = qen::ZadiviVavivu::getExistingSingleton();
    return shell ? shell->getRoot() : nullptr;
}

void presentAndDescribe() {
    g_presentingWindow->presentFramebuffer();
    g_layoutDump->frameDrawn();
}

void describeRest() {
    g_layoutDump->resting();
}

// A view's annotations take a note's text over the view.
bool placeKeyboardReceiver(qen::Object* receiver, qen::Rect& bounds) {
    const auto* annotations = dynamic_cast<qen::AnnotationController*>(receiver);
    if (annotations)
        bounds = annotations->bounds;
    return annotations != nullptr;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything is written, the data folder's lock first: a stop signal from here on ends
    // the process through the shutdown order below (or, during a wait for the password, ends the
    // start there), never in the middle of a file.
    qen::catchStopSignals();
    // Before anything allocates much: large pictures decode several times faster, for the resident
    // memory the setting's comment names.
    qen::keepLargeBlocksInTheHeap();
    // A launch URL may carry a password, which the process list must not show.
    qen::LinuxLaunchArguments launch = qen::takeLinuxLaunchURL(argc, argv);
    if (!launch.error.empty()) {
        std::fprintf(stderr, "pellix: %s\n%s", launch.error.c_str(), qen::LinuxUsage);
        return 2;
    }
    argc = int(launch.arguments.size()) - 1;
    argv = launch.arguments.data();

    // A command line the program does not understand starts nothing.
    qen::String error;
    bool help = false;
    if (!qen::checkLinuxArguments(argc, argv, error, help)) {
        std::fprintf(stderr, "pellix: %s\n%s", error.c_str(), qen::LinuxUsage);
        return 2;
    }
    if (help) {
        std::fputs(qen::LinuxUsage, stdout);
        return 0;
    }
    // One client per data folder, claimed before anything can open its database: a client that
    // runs on it already takes the link (or shows its window), and this start ends here.
    qen::LinuxSingleInstance instance;
    {
        qen::String message;
        const int status = instance.claim(qen::linuxApplicationDirectory(), launch.url, message);
        if (status >= 0) {
            if (!message.empty())
                std::fprintf(stderr, "%s\n", message.c_str());
            return status;
        }
    }
    g_signIn = qen::linuxSignInOptions(argc, argv);
    const qen::LinuxRunOptions run = qen::linuxRunOptions(argc, argv);
    if (!g_signIn.server.empty()) {
        if (const int status = readPassword(g_signIn, g_password))
            return status;
        // Stopped while it waited for the password: nothing started, and nothing is said.
        if (qen::linuxStopPending()) {
            qen::wipeLinuxPassword(g_password);
            return 0;
        }
    }

    qen::LogBackend::registerBackend(false);
    // The banner goes straight to standard output, so it shows even when log lines are not kept.
    std::printf("pellix client %s%s\n", qen::Version::getVersionString(), qen::Version::getBuildTags());
    std::fflush(stdout);

    qen::installScriptEngine();
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    system->printInformation();
    qen::initializeLinux(argc, argv);
    instance.listen(*system);
    qen::installVolumeDataNodes();
    qen::SmartPointer<qen::LinuxGLWindow> window(new qen::LinuxGLWindow());
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        QEN_LOG_INFO << "[LINUX] no display: running headless";
    } else if (window->open(qen::LinuxGLWindow::Options())) {
        window->attachToSystem();
        window->signalCloseRequested.connect(&qen::requestLinuxLoopStop);
        if (const char* dump = std::getenv(qen::LinuxLayoutDump::EnvironmentName); dump && *dump) {
            g_presentingWindow = window.get();
            g_layoutDump = std::make_unique<qen::LinuxLayoutDump>(dump, &shellRoot, &placeKeyboardReceiver);
            system->delegatePresentFramebuffer.connect(&presentAndDescribe);
            qen::setLinuxRestingHook(&describeRest);
        }
        qen::setLinuxRaiseWindow(&raiseWindow, window.get());
    }
    // Once, whether the window opened or not: the theme's sizes come from this display (headless
    // figures without one), or from the command line's --dpi and --diagonal.
    qen::applyLinuxDisplayMetrics(qen::linuxDisplayMetrics(qen::queryLinuxDisplay(window->getSDLWindow()),
                                                           qen::linuxDisplayOptions(argc, argv)));
    int result = 0;
    // A screenshot is a picture of the window: without one nothing runs and no file is written.
    if (!run.screenshot.empty() && !window->isOpen()) {
        std::fprintf(stderr, "pellix: no window for --screenshot\n");
        qen::wipeLinuxPassword(launch.url);
        result = 1;
    } else {
        system->deferredMainThreadCall.add(&bootZadiviVavivu);
        if (!g_signIn.server.empty())
            system->deferredMainThreadCall.add(&startSignIn);
        // After the boot, which binds the singleton's handling of URLs.
        qen::deliverLinuxLaunchURL(launch.url);

        qen::LinuxFrameLimit limit;
        limit.frames = run.exitAfterFrames;
        if (!run.screenshot.empty()) {
            limit.beforeLastFrame = &captureLastFrame;
            limit.lastFrameDrawn = &lastFrameCaptured;
            limit.context = window.get();
        }
        result = qen::runLinuxLoop(limit);
        if (result == 0)
            result = g_signInStatus;
        if (result == 0 && !run.screenshot.empty())
            result = writeScreenshot(*window, run.screenshot);
    }
    g_session = nullptr;
    qen::wipeLinuxPassword(g_password);
    // No next start is taken from here on; the folder's lock stays until the process ends.
    instance.stopListening();
    qen::setLinuxRaiseWindow(nullptr, nullptr);

    // Stores write what they hold while the application singleton still exists.
    system->signalSyncUnsaved.send();
    qen::ZadiviVavivu::releaseSingleton();
    qen::setLinuxRestingHook(nullptr);
    g_layoutDump = nullptr;
    // The renderer and every texture go before the context does.
    window->close();
    window.reset();
    qen::deinitializeLinux();
    qen::System::deinitialize();
    qen::LogBackend::unregisterBackend();
    return result;
}
