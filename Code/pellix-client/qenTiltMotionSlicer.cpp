// qen::TiltMotionSlicer: the tilt switch's log line, device-motion request and orientation lock.
#include "pellix-client/qenTiltMotionSlicer.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenRotationMotionSwiveller.h"
#include "pellix-client/qenZadiviVavivu.h"

namespace qen {

void TiltMotionSlicer::setEnabled(bool on) {
    if (on == m_enabled)
        return;
    QEN_LOG_INFO << (on ? "qenTiltMotion enabled" : "qenTiltMotion disabled");
    m_enabled = on;
    if (System* system = internal::g_system) {
        system->delegateEnableDeviceMotion.send(on);
        // A device tilted to page through slices must not turn the interface with it.
        system->orientationMode = on ? System::OrientationNone : System::OrientationAll;
    }
}

void TiltMotionSlicer::slotToggle() {
    // The two switches read the same motion: at most one of them is on.
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    RotationMotionSwiveller* swivel = shell ? shell->getRotationMotionSwiveller() : nullptr;
    if (swivel && swivel->isEnabled() && !m_enabled)
        swivel->setEnabled(false);
    setEnabled(!m_enabled);
}

} // namespace qen
