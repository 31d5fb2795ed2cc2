// qen::LinuxGLWindow: the desktop window of the Linux client, an SDL2 window with a GLX
// compatibility-profile context (the imaging toolkit's VTK views render into the same context),
// optionally hidden for off-screen drawing. It fills the GL entry-point table, gives the
// application its renderer, and turns window events into the System's framebuffer size and a
// close request in every main-loop step; every event also goes to its input (qenLinuxInput) for
// touches, back presses and keyboard text. The application singleton draws the frames.
#pragma once

#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "glue-linux/qenLinuxInput.h"

#include <vector>

struct SDL_Window;

namespace qen {

class LinuxGLWindow : public Object {
    QEN_OBJECT(LinuxGLWindow)
public:
    struct Options {
        const char* title = "Pellix";
        // The size asked for. A display whose usable area is smaller gets a smaller window, down
        // to the minimum below (qenLinuxWindowPlacement.h).
        int width = 1024;
        int height = 768;
        // The smallest size the user can give the window: every screen is laid out whole down to
        // it. A window opened smaller than this (a test's) keeps its own size as the limit.
        int minimumWidth = 800;
        int minimumHeight = 600;
        // A hidden window still has its context: tests draw into framebuffer objects with it.
        bool hidden = false;
    };

    LinuxGLWindow() = default;
    // Closes the window if it is open.
    ~LinuxGLWindow() override;
    LinuxGLWindow(const LinuxGLWindow&) = delete;
    LinuxGLWindow& operator=(const LinuxGLWindow&) = delete;

    // Starts SDL's video, makes a resizable window with a double-buffered RGBA8 GLX compatibility
    // context with a depth buffer, placed inside the first display's usable area (centred there,
    // its title row and left edge on the screen), makes the context current and loads the GL
    // table. On any failure it logs one warning line "[LINUX] no OpenGL window: " with the
    // reason, leaves nothing open and returns false.
    bool open(const Options& options);
    bool isOpen() const { return m_window != nullptr; }

    // Binds the System to the window: the framebuffer delegates, the framebuffer size, the depth
    // flag, a new OpenGL renderer for the application (and the low-precision flag when it lacks
    // high-precision floats), the per-step tick (events), and the idle timer: the screen saver
    // runs (SDL's own default is off) until the application asks to keep the screen on; the badge
    // number in the title and the alert as a brief flash; minimising and restoring the window
    // move the client to the background and back (qenLinuxLifecycle.h). The status
    // bar's height and the rotation stay 0: a desktop window has neither.
    // Logs "[LINUX] window opened WxH".
    void attachToSystem();

    // Before the context goes, the application releases its renderer and every sprite drops its
    // textures (the System's free-caches signal); then the context and the window end. SDL's
    // video stays up for the process (see the .cpp). Nothing happens when the window is not open.
    void close();

    // The context becomes current on this thread (when it is not already) with the window's own
    // framebuffer bound; nothing once the display is lost.
    void bindFramebuffer();
    // Shows the frame drawn into the back buffer.
    void presentFramebuffer();
    // Brings the window to the front (restoring it when minimised), as a second start of the
    // program on the same data folder asks.
    void raise();
    // The drawable's size in pixels.
    IVec2<int> getDrawableSize() const;

    // The next frame presented is also kept: its pixels as 8-bit RGB, top row first, read from
    // the back buffer before it is shown (afterwards its content is undefined).
    void captureNextFrame();
    // The frame kept since captureNextFrame, moved out; false when none was presented since.
    bool takeCapturedFrame(std::vector<unsigned char>& rgb, int& width, int& height);
    // A frame is kept (presented since captureNextFrame and not yet taken).
    bool hasCapturedFrame() const { return m_captured; }
    // The SDL window while open, else null.
    SDL_Window* getSDLWindow() const { return m_window; }

    // Reads the window's events: each goes to the input first; a size change goes to
    // System::processFramebufferSizeChange, a request to close (the window's close button, the
    // session's quit) sends signalCloseRequested. Typing queued behind a touch that the
    // interface has not taken yet stays queued for a later call (LinuxInput::touchesPending).
    void pollEvents();
    // Waits at most `milliseconds` for an event of the window, which stays queued; true when one
    // is there (LinuxLifecycle::delegateWaitForEvents while attached).
    bool waitForEvents(int milliseconds);
    // The window's input while it is open (attachToSystem binds its keyboard), else null.
    LinuxInput* getInput() const { return m_input.get(); }
    // The tick receiver: the window's events on every step. The application singleton's tick,
    // connected after it, draws the frame.
    void slotApplicationTick();

    Signal<void()> signalCloseRequested;

private:
    // The System's idle-timer delegate: true lets the screen saver run, false keeps the screen
    // on; SDL is called only when the value changes.
    void setIdleTimer(bool enabled);
    // The badge delegate: the unread count follows the title, "Pellix (3)"; 0 or less shows the
    // title alone.
    void setBadgeNumber(int count);
    // The alert delegate: the window asks for attention briefly.
    void flash();
    // Reads the drawable's back buffer into the capture.
    void readBackBuffer();

    SDL_Window* m_window = nullptr;
    String m_title;
    bool m_idleTimer = true;
    void* m_context = nullptr;
    bool m_attached = false;
    SmartPointer<LinuxInput> m_input;
    bool m_captureWanted = false;
    bool m_captured = false;
    std::vector<unsigned char> m_capture;
    IVec2<int> m_captureSize;
};

} // namespace qen
