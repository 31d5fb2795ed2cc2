// qen::RotationMotionSwiveller: turning the 3D view by turning the device. While on it fixes the
// interface orientation and asks the platform for device motion (this desktop platform delivers
// none); switching it off puts every view back into its view mode's set-up.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class RotationMotionSwiveller : public Object {
    QEN_OBJECT(RotationMotionSwiveller)
public:
    // Off.
    RotationMotionSwiveller() = default;

    // As TiltMotionSlicer::setEnabled; switching off then resets the shell's views.
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    // The rotation button: switches the shell's tilt slicing off first when it is on, then this
    // switch to the other state.
    void slotToggle();

private:
    bool m_enabled = false;
};

} // namespace qen
