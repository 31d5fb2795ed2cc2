// qen::TiltMotionSlicer: slicing by tilting the device; it drives the slice wheel by an
// acceleration in slices. While on it fixes the interface orientation and asks the platform for
// device motion (this desktop platform delivers none).
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"

namespace qen {

class TiltMotionSlicer : public Object {
    QEN_OBJECT(TiltMotionSlicer)
public:
    // Switches tilt slicing on or off; nothing when it already is. Logs the change, asks the
    // platform for device motion and locks (on) or frees (off) the interface orientation.
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }

    Signal<void(float)> signalWheelAccelerate;

private:
    bool m_enabled = false;
};

} // namespace qen
