// qen::RotationMotionSwiveller: the swivel switch's log line, device-motion request, orientation
// lock and the views' reset when it goes off.
#include "pellix-client/qenRotationMotionSwiveller.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenTiltMotionSlicer.h"
#include "pellix-client/qenZadiviVavivu.h"

namespace qen {

void RotationMotionSwiveller::setEnabled(bool on) {
    if (on == m_enabled)
        return;
    QEN_LOG_INFO << (on ? "qenSwivelMotion enabled" : "qenSwivelMotion disabled");
    m_enabled = on;
    if (System* system = internal::g_system) {
        system->delegateEnableDeviceMotion.send(on);
        // A device turned to swivel the views must not turn the interface with it.
        system->orientationMode = on ? System::OrientationNone : System::OrientationAll;
    }
    if (!on) {
        // The views may have been turned while the swivel was on.
        if (ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton())
            shell->resetViews(0);
    }
}

void RotationMotionSwiveller::slotToggle() {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    TiltMotionSlicer* tilt = shell ? shell->getTiltMotionSlicer() : nullptr;
    if (tilt && tilt->isEnabled() && !m_enabled)
        tilt->setEnabled(false);
    setEnabled(!m_enabled);
}

} // namespace qen
