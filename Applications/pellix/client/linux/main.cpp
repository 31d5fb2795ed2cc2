// Program entry of the Linux client: start-up, the window, the run loop, and shutdown in
// reverse order.
//
// The stop signals are caught first, then the log back end is registered and unregistered last,
// so every line the program writes carries the time since start-up. The application singleton is
// created by the first main-loop step, not here. With a display the client draws into a window;
// without one, or when no GL context can be made, it runs headless.
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/system/qenVersion.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "glue-linux/qenLinuxAdapter.h"
#include "glue-linux/qenLinuxGLWindow.h"
#include "glue-linux/qenLinuxRunLoop.h"
#include "pellix-client/qenZadiviVavivu.h"

#include <cstdio>
#include <cstdlib>

namespace {

void bootZadiviVavivu() {
    qen::ZadiviVavivu::getSingleton();
}

} // namespace

int main(int argc, char** argv) {
    // Before anything is written: a stop signal from here on ends the process through the
    // shutdown order below, never in the middle of a file.
    qen::catchStopSignals();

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

    qen::LogBackend::registerBackend(false);
    // The banner goes straight to standard output, so it shows even when log lines are not kept.
    std::printf("pellix client %s%s\n", qen::Version::getVersionString(), qen::Version::getBuildTags());
    std::fflush(stdout);

    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    system->printInformation();
    qen::initializeLinux(argc, argv);
    qen::SmartPointer<qen::LinuxGLWindow> window(new qen::LinuxGLWindow());
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        QEN_LOG_INFO << "[LINUX] no display: running headless";
    } else if (window->open(qen::LinuxGLWindow::Options())) {
        window->attachToSystem();
        window->signalCloseRequested.connect(&qen::requestLinuxLoopStop);
    }
    system->deferredMainThreadCall.add(&bootZadiviVavivu);

    const int result = qen::runLinuxLoop();

    // Stores write what they hold while the application singleton still exists.
    system->signalSyncUnsaved.send();
    qen::ZadiviVavivu::releaseSingleton();
    // The renderer and every texture go before the context does.
    window->close();
    window.reset();
    qen::System::deinitialize();
    qen::LogBackend::unregisterBackend();
    return result;
}
