// qen::DummyCamera: the frame interval of the synthetic camera and the frames it sends.
#include "core/media/qenDummyCamera.h"

#include "core/media/qenImage.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

DummyCamera::DummyCamera(const CameraParameters& parameters)
    : Camera(parameters)
    // A rate below one frame per second would divide by zero or go negative: one frame a second.
    , m_frameInterval(uint32_t(1000 / (parameters.framesPerSecond > 0 ? parameters.framesPerSecond : 1))) {
    if (System* system = internal::g_system) {
        // One interval back, so the first tick sends at once.
        m_lastFrameTime = system->getTime() - m_frameInterval;
        system->signalApplicationTick.connect(this, &DummyCamera::slotTick);
    }
}

void DummyCamera::slotTick() {
    System* system = internal::g_system;
    if (!system)
        return;
    const uint32_t now = system->getTime();
    if (now - m_lastFrameTime < m_frameInterval)
        return;
    m_lastFrameTime = now;
    // A receiver that keeps the frame takes its own reference during the send.
    SmartPointer<Image> frame(new Image());
    frame->synthesize();
    signalFrame.send(int(m_frameInterval), frame.get());
}

} // namespace qen
