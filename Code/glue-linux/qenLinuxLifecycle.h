// qen::LinuxLifecycle: the desktop window's life cycle as the System knows a phone's.
//
// Minimising or hiding the window leaves the foreground (the keyboard closes, background mode,
// unsaved data is written, the screen saver may run, caches go); showing it again returns. In
// the background the run loop steps the System only while the application logic asked to keep
// running when it was deactivated; otherwise it only reads the window and the bus, ten times a
// second, until the window comes back.
#pragma once

#include "core/types/qenDelegate.h"
#include "core/types/qenSignal.h"

#include <cstdint>

namespace qen {

class LinuxLifecycle {
public:
    // The one life cycle of the process.
    static LinuxLifecycle& get();

    // An SDL window event's code (SDL_WINDOWEVENT_*): minimised or hidden leaves the foreground,
    // restored, shown or maximised returns to it; anything else, focus loss included, changes
    // nothing.
    void handleWindowEvent(uint8_t event);

    // Leaving the foreground, in this order: System::hideKeyboard(null), setBackgroundMode(true)
    // (whose deactivation receivers decide keepRunningInBackground), signalSyncUnsaved twice, the
    // idle timer on, then signalSyncUnsaved and signalFreeCaches. Nothing when already in the
    // background.
    void enterBackground();
    // setBackgroundMode(false). Nothing when not in the background.
    void enterForeground();

    // True while the System is in the background and the logic did not ask, when it was
    // deactivated, to keep running: the run loop then calls pollWhileSuspended instead of a step.
    bool isSuspended() const;
    // Sends signalSuspendedPoll: the window reads its events, the bus its messages.
    void pollWhileSuspended();

    // Receivers that must still run while the steps stop.
    Signal<void()> signalSuspendedPoll;
    // Waits at most that many milliseconds for an event of the window; true when one is there.
    // The run loop waits through it between the sparser steps of idle frames, so input ends the
    // wait at once; bound by the window while it is attached.
    Delegate<bool(int)> delegateWaitForEvents;

    // Forgets the decision to keep running (tests, a new System).
    void reset();

private:
    LinuxLifecycle() = default;

    // keepRunningInBackground as it stood right after the deactivation.
    bool m_keepRunning = false;
};

} // namespace qen
