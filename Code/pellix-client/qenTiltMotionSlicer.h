// qen::TiltMotionSlicer: slicing by tilting the device; it drives the slice wheel by an
// acceleration in slices.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"

namespace qen {

class TiltMotionSlicer : public Object {
    QEN_OBJECT(TiltMotionSlicer)
public:
    Signal<void(float)> signalWheelAccelerate;
};

} // namespace qen
