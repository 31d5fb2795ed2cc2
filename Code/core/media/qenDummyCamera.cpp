// qen::DummyCamera: the frame interval of the synthetic camera.
#include "core/media/qenDummyCamera.h"

namespace qen {

DummyCamera::DummyCamera(const CameraParameters& parameters)
    : Camera(parameters)
    // A rate below one frame per second would divide by zero or go negative: one frame a second.
    , m_frameInterval(uint32_t(1000 / (parameters.framesPerSecond > 0 ? parameters.framesPerSecond : 1))) {}

} // namespace qen
