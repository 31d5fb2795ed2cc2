// The two device-motion switches, qen::TiltMotionSlicer and qen::RotationMotionSwiveller: each
// one logs its change, asks the platform for device motion and locks the interface orientation
// while it is on.
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenRotationMotionSwiveller.h"
#include "pellix-client/qenTiltMotionSlicer.h"
#include "pellix-client/qenZadiviVavivu.h"

namespace qen {

namespace {

void switchDeviceMotion(bool on) {
    System* system = internal::g_system;
    if (!system)
        return;
    system->delegateEnableDeviceMotion.send(on);
    // A device turned while the switch is on must not turn the interface with it.
    system->orientationMode = on ? System::OrientationNone : System::OrientationAll;
}

} // namespace

void TiltMotionSlicer::setEnabled(bool on) {
    if (on == m_enabled)
        return;
    QEN_LOG_INFO << (on ? "qenTiltMotion enabled" : "qenTiltMotion disabled");
    m_enabled = on;
    switchDeviceMotion(on);
}

void RotationMotionSwiveller::setEnabled(bool on) {
    if (on == m_enabled)
        return;
    QEN_LOG_INFO << (on ? "qenSwivelMotion enabled" : "qenSwivelMotion disabled");
    m_enabled = on;
    switchDeviceMotion(on);
    if (!on) {
        if (ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton())
            shell->resetViews(0);
    }
}

} // namespace qen
