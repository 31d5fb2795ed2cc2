// qen::watchLinuxDisplay: Xlib's I/O error handler and per-connection exit handler that turn a lost
// display into the end of the run loop; and the program's own XGetGeometry, which keeps Mesa's
// software GLX from drawing with a size it never got.
#include "glue-linux/qenLinuxDisplayLoss.h"

#include "core/system/qenLogging.h"
#include "glue-linux/qenLinuxRunLoop.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace qen {

namespace {

// Xlib calls the handler on the thread whose call noticed the loss: the window's connection is
// used on the main thread only, but a connection that is not watched may break on any thread.
std::mutex s_mutex;
std::vector<Display*> s_watched;
std::atomic<bool> s_lost{false};
XIOErrorHandler s_previousHandler = nullptr;

bool isWatched(Display* display) {
    return std::find(s_watched.begin(), s_watched.end(), display) != s_watched.end();
}

// Called by Xlib for any connection that breaks, before that connection's exit handler (which
// Xlib has taken before the call: it cannot be changed here any more).
int onIOError(Display* display) {
    bool watched = false;
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        watched = isWatched(display);
    }
    if (!watched)
        return s_previousHandler ? s_previousHandler(display) : 0;
    if (!s_lost.exchange(true)) {
        QEN_LOG_WARNING << "[LINUX] lost the display " << DisplayString(display) << ": shutting down";
        requestLinuxLoopStopOnDisplayLoss();
    }
    return 0;
}

// In place of Xlib's exit(1): the call that noticed the loss returns, and the connection stays
// marked broken, so every later request on it does nothing.
void keepRunning(Display*, void*) {}

} // namespace

} // namespace qen

// Mesa's software GLX asks for the window's size with XGetGeometry before the first drawing of
// every frame and takes the answer without looking at the result. On a lost connection Xlib
// returns without an answer, and the frame is drawn at whatever size the caller's variables held:
// out of bounds of the buffer. The program exports this definition in place of Xlib's (see the
// library's CMakeLists.txt): a call that fails reports a drawable of 1 x 1 pixels at the origin.
extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y,
                               unsigned* width, unsigned* height, unsigned* border, unsigned* depth) {
    using Function =
        Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    static const Function xlib = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "XGetGeometry"));
    *root = 0;
    *x = 0;
    *y = 0;
    *width = 1;
    *height = 1;
    *border = 0;
    *depth = 0;
    return xlib ? xlib(display, drawable, root, x, y, width, height, border, depth) : 0;
}

namespace qen {

void watchLinuxDisplay(_XDisplay* display) {
    const std::lock_guard<std::mutex> lock(s_mutex);
    if (!display || isWatched(display))
        return;
    if (!s_previousHandler)
        s_previousHandler = XSetIOErrorHandler(&onIOError);
    XSetIOErrorExitHandler(display, &keepRunning, nullptr);
    s_watched.push_back(display);
}

bool isLinuxDisplayLost() {
    return s_lost.load();
}

namespace internal {

void resetLinuxDisplayLoss() {
    const std::lock_guard<std::mutex> lock(s_mutex);
    s_lost = false;
    s_watched.clear();
}

} // namespace internal

} // namespace qen
