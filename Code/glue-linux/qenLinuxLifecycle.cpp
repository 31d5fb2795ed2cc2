// The Linux client's foreground and background, driven by the window's events.
#include "glue-linux/qenLinuxLifecycle.h"

#include "core/system/qenSystem.h"

#include <SDL.h>

namespace qen {

LinuxLifecycle& LinuxLifecycle::get() {
    static LinuxLifecycle lifecycle;
    return lifecycle;
}

void LinuxLifecycle::handleWindowEvent(uint8_t event) {
    switch (event) {
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        enterBackground();
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
        enterForeground();
        break;
    default:
        break;
    }
}

void LinuxLifecycle::enterBackground() {
    System* system = internal::g_system;
    if (!system || system->backgroundMode)
        return;
    system->hideKeyboard(nullptr);
    system->setBackgroundMode(true);
    // Read once the deactivation receivers have returned: they decide it.
    m_keepRunning = system->keepRunningInBackground;
    system->signalSyncUnsaved.send();
    system->signalSyncUnsaved.send();
    system->delegateSetIdleTimer.send(true);
    // What a phone does once the application is really in the background.
    system->signalSyncUnsaved.send();
    system->signalFreeCaches.send();
}

void LinuxLifecycle::enterForeground() {
    System* system = internal::g_system;
    if (!system || !system->backgroundMode)
        return;
    m_keepRunning = false;
    system->setBackgroundMode(false);
}

bool LinuxLifecycle::isSuspended() const {
    const System* system = internal::g_system;
    return system && system->backgroundMode && !m_keepRunning;
}

void LinuxLifecycle::pollWhileSuspended() {
    signalSuspendedPoll.send();
}

void LinuxLifecycle::reset() {
    m_keepRunning = false;
}

} // namespace qen
