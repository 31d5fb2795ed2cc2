// qen::Camera: what every camera keeps of its creation and ends with it.
#include "core/media/qenCamera.h"

namespace qen {

Camera::Camera(const CameraParameters& parameters)
    : m_parameters(parameters) {}

Camera::~Camera() {
    delegateSkipFrame.clear();
    signalPhoto.clear();
    signalFrame.clear();
}

} // namespace qen
