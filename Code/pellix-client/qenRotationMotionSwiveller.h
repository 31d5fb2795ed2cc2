// qen::RotationMotionSwiveller: turning the 3D view by turning the device.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class RotationMotionSwiveller : public Object {
    QEN_OBJECT(RotationMotionSwiveller)
};

} // namespace qen
