// qen::LinuxGLWindow: the SDL2 window and GLX context, its events in every step, and the order
// in which the graphics go at the end.
#include "glue-linux/qenLinuxGLWindow.h"

#include "core/gui/qenGadget.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRect.h"
#include "core/system/qenApplication.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "glue-linux/qenLinuxDisplayLoss.h"
#include "glue-linux/qenLinuxLifecycle.h"
#include "glue-linux/qenLinuxWindowPlacement.h"
#include "glue-opengl/qenGLFunctions.h"
#include "glue-opengl/qenRendererOpenGL.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace qen {

namespace {

// SDL's video, once started, stays up until the process ends. Ending it would close the display
// and unload Mesa's driver, which frees less than it took (leak checkers report the rest, without
// a module to name), and an X server left without clients resets and refuses the next ones for a
// moment; a window opened again also starts faster.
bool s_videoStarted = false;

void* currentContext() {
    return SDL_GL_GetCurrentContext();
}

void* procAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void keepNoStatusBar() {
    if (System* system = internal::g_system)
        system->statusBarHeight = 0;
}

void keepUnrotated() {
    if (System* system = internal::g_system)
        system->interfaceRotation = 0;
}

} // namespace

LinuxGLWindow::~LinuxGLWindow() {
    close();
}

bool LinuxGLWindow::open(const Options& options) {
    if (m_window)
        return true;
    // The run loop handles the stop signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // VTK of the imaging toolkit is built for GLX: X11, unless SDL_VIDEODRIVER says otherwise.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (!s_videoStarted) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            QEN_LOG_WARNING << "[LINUX] no OpenGL window: " << SDL_GetError();
            return false;
        }
        s_videoStarted = true;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    m_title = options.title ? options.title : "";
    // SDL would centre the window on the whole display, off its top and left edges when the
    // display is the smaller; it goes inside the usable area instead. SDL's own place stays only
    // when the display tells no area.
    LinuxWindowRect placed{SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, options.width, options.height};
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        placed = placeLinuxWindow({usable.x, usable.y, usable.w, usable.h}, options.width, options.height,
                                  options.minimumWidth, options.minimumHeight);
    m_window = SDL_CreateWindow(m_title.c_str(), placed.x, placed.y, placed.width, placed.height, flags);
    if (m_window) {
        SDL_SetWindowMinimumSize(m_window, std::min(options.minimumWidth, options.width),
                                 std::min(options.minimumHeight, options.height));
        m_context = SDL_GL_CreateContext(m_window);
    }
    const char* failure = nullptr;
    if (!m_window || !m_context) {
        failure = SDL_GetError();
    } else if (SDL_GL_MakeCurrent(m_window, m_context) != 0) {
        failure = SDL_GetError();
    } else if (!loadGLFunctions(&procAddress)) {
        failure = "the context lacks a GL function";
    }
    if (failure) {
        QEN_LOG_WARNING << "[LINUX] no OpenGL window: " << failure;
        close();
        return false;
    }
    // The window's connection, which the GL context shares, ends the program in order when the
    // display goes away.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(m_window, &info) && info.subsystem == SDL_SYSWM_X11)
        watchLinuxDisplay(info.info.x11.display);
    m_input = new LinuxInput(SDL_GetWindowID(m_window));
    setGLContextQuery(&currentContext);
    // The run loop keeps the pace; waiting for the display as well would halve it.
    SDL_GL_SetSwapInterval(0);
    return true;
}

void LinuxGLWindow::attachToSystem() {
    System* system = internal::g_system;
    if (!m_window || !system || m_attached)
        return;
    m_attached = true;
    m_input->attachToSystem();
    const IVec2<int> size = getDrawableSize();
    system->processFramebufferSizeChange(size.x, size.y);
    system->depthBufferEnabled = true;
    system->delegateBindFramebuffer.connect(this, &LinuxGLWindow::bindFramebuffer);
    system->delegatePresentFramebuffer.connect(this, &LinuxGLWindow::presentFramebuffer);
    system->signalApplicationTick.connect(this, &LinuxGLWindow::slotApplicationTick);
    system->delegateShowStatusBar.connect(&keepNoStatusBar);
    system->delegateHideStatusBar.connect(&keepNoStatusBar);
    system->delegateUpdateRotationState.connect(&keepUnrotated);
    // A desktop lets its screen saver run unless the application keeps the screen on.
    m_idleTimer = true;
    SDL_EnableScreenSaver();
    system->delegateSetIdleTimer.connect(this, &LinuxGLWindow::setIdleTimer);
    system->delegateSetApplicationBadgeNumber.connect(this, &LinuxGLWindow::setBadgeNumber);
    system->delegateNotificationAlert.connect(this, &LinuxGLWindow::flash);
    // In the background without steps, the window's events still bring the client back.
    LinuxLifecycle::get().signalSuspendedPoll.connect(this, &LinuxGLWindow::pollEvents);
    LinuxLifecycle::get().delegateWaitForEvents.connect(this, &LinuxGLWindow::waitForEvents);
    bindFramebuffer();
    SmartPointer<RendererOpenGL> renderer(new RendererOpenGL());
    // Without high-precision floats in the pixel stage, the image views apply level and window
    // in software.
    if (!renderer->isHighPrecisionInternal())
        system->softwareLevelWindow = true;
    system->getApplication()->setRenderer(renderer.get());
    QEN_LOG_INFO << "[LINUX] window opened " << size.x << "x" << size.y;
}

void LinuxGLWindow::close() {
    if (m_attached) {
        m_attached = false;
        LinuxLifecycle::get().delegateWaitForEvents.clear();
        if (System* system = internal::g_system) {
            system->signalApplicationTick.disconnect(this, &LinuxGLWindow::slotApplicationTick);
            LinuxLifecycle::get().signalSuspendedPoll.disconnect(this, &LinuxGLWindow::pollEvents);
            if (m_context)
                bindFramebuffer();
            // Every GL object goes while its context is still current.
            system->getApplication()->setRenderer(nullptr);
            system->signalFreeCaches.send();
        }
    }
    // Without its display the window stays as it is until the process ends: SDL would wait for
    // the server to confirm that the window is unmapped, which never comes. The context goes: its
    // requests to the lost server return at once, and the driver frees its buffers.
    const bool displayLost = isLinuxDisplayLost();
    if (m_context) {
        SDL_GL_MakeCurrent(m_window, nullptr);
        SDL_GL_DeleteContext(m_context);
        m_context = nullptr;
        unloadGLFunctions();
    }
    if (m_window) {
        m_input = nullptr;
        if (!displayLost)
            SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }
}

void LinuxGLWindow::bindFramebuffer() {
    // Without its display the context stays as it is: GLX would ask the lost server about it.
    if (!m_context || isLinuxDisplayLost())
        return;
    if (SDL_GL_GetCurrentContext() != m_context)
        SDL_GL_MakeCurrent(m_window, m_context);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void LinuxGLWindow::presentFramebuffer() {
    if (!m_window || isLinuxDisplayLost())
        return;
    if (m_captureWanted && m_context) {
        m_captureWanted = false;
        readBackBuffer();
    }
    SDL_GL_SwapWindow(m_window);
}

void LinuxGLWindow::captureNextFrame() {
    m_captureWanted = true;
    m_captured = false;
    m_capture.clear();
}

bool LinuxGLWindow::takeCapturedFrame(std::vector<unsigned char>& rgb, int& width, int& height) {
    if (!m_captured)
        return false;
    m_captured = false;
    rgb = std::move(m_capture);
    m_capture.clear();
    width = m_captureSize.x;
    height = m_captureSize.y;
    return true;
}

void LinuxGLWindow::readBackBuffer() {
    const IVec2<int> size = getDrawableSize();
    if (size.x <= 0 || size.y <= 0)
        return;
    bindFramebuffer();
    // The renderer or the imaging toolkit may have pointed reads elsewhere; the frame is in the
    // back buffer until the swap.
    using ReadBufferFunction = void (*)(GLenum);
    if (auto readBuffer = reinterpret_cast<ReadBufferFunction>(SDL_GL_GetProcAddress("glReadBuffer")))
        readBuffer(GL_BACK);
    const size_t row = size_t(size.x) * 3;
    std::vector<unsigned char> bottomUp(row * size_t(size.y));
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, size.x, size.y, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL's rows start at the bottom; a picture file's at the top.
    m_capture.resize(bottomUp.size());
    for (int y = 0; y < size.y; ++y)
        std::memcpy(m_capture.data() + size_t(y) * row, bottomUp.data() + size_t(size.y - 1 - y) * row, row);
    m_captureSize = size;
    m_captured = true;
}

IVec2<int> LinuxGLWindow::getDrawableSize() const {
    IVec2<int> size;
    if (m_window)
        SDL_GL_GetDrawableSize(m_window, &size.x, &size.y);
    return size;
}

namespace {

// Keys for the keyboard receiver; Escape is the back action, which goes to no field.
bool isTyping(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
        return event.key.keysym.sym != SDLK_ESCAPE;
    return event.type == SDL_TEXTINPUT || event.type == SDL_TEXTEDITING;
}

} // namespace

void LinuxGLWindow::pollEvents() {
    if (m_input)
        m_input->settleTextInput();
    // One pump, then every queued event up to typing behind a touch the interface has not taken
    // yet. Not SDL_PollEvent: it ends at the first poll-cycle marker in the queue, and a wait for
    // events (waitForEvents) leaves one there, so the events queued after it would wait for the
    // next step.
    SDL_PumpEvents();
    SDL_Event event;
    for (;;) {
        // A tap gives the keyboard to its field in the interface's touch pass, which may come a
        // step later (an idle frame takes no touches); keys queued behind it wait for that, so
        // that they reach the field the tap chose and not the one that held the keyboard before
        // (a password typed at once after a tap on its field, while the program was busy, would
        // otherwise land in the user name field, in the clear). Touches queued after it are
        // taken in this step still: the touches are stamped when they are taken, and a double
        // click left half for the next step would be two taps when that step came late.
        if (m_input && m_input->touchesPending() &&
            SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && isTyping(event))
            break;
        if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1)
            break;
        if (event.type == SDL_POLLSENTINEL)
            continue;
        if (m_input)
            m_input->handleEvent(event);
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            signalCloseRequested.send();
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            const IVec2<int> size = getDrawableSize();
            if (System* system = internal::g_system)
                system->processFramebufferSizeChange(size.x, size.y);
        } else if (event.type == SDL_WINDOWEVENT && m_attached && m_window &&
                   event.window.windowID == SDL_GetWindowID(m_window)) {
            // The desktop may have lost what the window showed: the next frame draws it again.
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SHOWN ||
                event.window.event == SDL_WINDOWEVENT_RESTORED) {
                if (System* system = internal::g_system)
                    system->changeStamp = system->frameTime.load();
            }
            LinuxLifecycle::get().handleWindowEvent(event.window.event);
        }
    }
}

bool LinuxGLWindow::waitForEvents(int milliseconds) {
    // A lost display's connection reads as ever ready: SDL would spin until the time is up.
    if (isLinuxDisplayLost())
        return false;
    // Leaves the event in the queue for the next step's poll; SDL blocks on the display's
    // connection meanwhile.
    return SDL_WaitEventTimeout(nullptr, milliseconds) == 1;
}

void LinuxGLWindow::setIdleTimer(bool enabled) {
    if (enabled == m_idleTimer)
        return;
    m_idleTimer = enabled;
    if (enabled)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

void LinuxGLWindow::setBadgeNumber(int count) {
    if (!m_window)
        return;
    const String title = count > 0 ? String::format("%s (%d)", m_title.c_str(), count) : m_title;
    SDL_SetWindowTitle(m_window, title.c_str());
}

void LinuxGLWindow::flash() {
    if (m_window)
        SDL_FlashWindow(m_window, SDL_FLASH_BRIEFLY);
}

void LinuxGLWindow::raise() {
    if (!m_window)
        return;
    if (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(m_window);
    SDL_RaiseWindow(m_window);
}

void LinuxGLWindow::slotApplicationTick() {
    // Events only: the frame is drawn by the application singleton's tick, which runs after this
    // one (the window attaches before the singleton exists).
    pollEvents();
}

} // namespace qen
