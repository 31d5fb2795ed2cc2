// qen::TiltMotionSlicer: slicing by tilting the device; it drives the slice wheel by an
// acceleration in slices. While on it fixes the interface orientation and asks the platform for
// device motion. This desktop platform delivers none (nothing receives the device-motion
// delegate), so here the switch only locks the orientation and says so in the log; the
// acceleration signal is never sent.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"

namespace qen {

class TiltMotionSlicer : public Object {
    QEN_OBJECT(TiltMotionSlicer)
public:
    // Off.
    TiltMotionSlicer() = default;

    // Switches tilt slicing on or off; nothing when it already is. Logs the change, asks the
    // platform for device motion and locks (on) or frees (off) the interface orientation.
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    // The tilt button: switches the shell's rotation swivel off first when it is on, then this
    // switch to the other state.
    void slotToggle();

    // A slice step (in slices, fractions allowed) for the shell's slice wheel.
    Signal<void(float)> signalAcceleration;

private:
    bool m_enabled = false;
};

} // namespace qen
