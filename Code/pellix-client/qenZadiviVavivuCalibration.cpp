// qen::ZadiviVavivu: the display-calibration modes. The side menu's entry cycles off, default and
// custom; a measurement the wizard finishes switches to custom at once. The logic keeps the mode
// per user and builds the lookup; the render windows pick the lookup up in their next scene build
// (qenGadgetRenderWindowCalibration.cpp), which every change here asks for.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/gui/qenGadgetButton.h"
#include "pellix-client/qenGadgetGSDFCalibration.h"
#include "pellix-client/qenGadgetSidemenu.h"
#include "pellix/qenPellixViewerLogic.h"

namespace qen {

namespace {

constexpr int ModeOff = 0;
constexpr int ModeDefault = 1;
constexpr int ModeCustom = 2;

} // namespace

bool ZadiviVavivu::isDicomModeActivated() const {
    return m_calibrationMode == ModeDefault || m_calibrationMode == ModeCustom;
}

void ZadiviVavivu::setCalibrationMode(int mode) {
    m_calibrationMode = mode;
    applyGsdfMode();
}

void ZadiviVavivu::slotSwitchToNextGsdfMode() {
    switch (m_calibrationMode) {
    case ModeOff:
        m_calibrationMode = ModeDefault;
        break;
    case ModeDefault:
        m_calibrationMode = ModeCustom;
        break;
    case ModeCustom:
        m_calibrationMode = ModeOff;
        break;
    default:
        // An unknown mode stays as it is; the entry does nothing with it.
        applyGsdfMode();
        return;
    }
    m_logic->setCalibrationMode(m_calibrationMode);
    applyGsdfMode();
}

void ZadiviVavivu::applyGsdfMode() {
    switch (m_calibrationMode) {
    case ModeOff:
        m_sidemenu->setCalibrationText(tr("dicom-calibration-mode-off"));
        break;
    case ModeDefault:
        m_sidemenu->setCalibrationText(tr("dicom-calibration-mode-default"));
        m_logic->loadDefaultCalibration();
        break;
    case ModeCustom:
        // The entry names the custom mode even while the wizard measures for it.
        m_sidemenu->setCalibrationText(tr("dicom-calibration-mode-custom"));
        if (m_logic->calibrationExists()) {
            m_logic->loadCalibration();
        } else {
            // Nothing measured yet: off until the wizard finishes.
            m_calibrationMode = ModeOff;
            m_logic->setCalibrationMode(ModeOff);
            m_calibrationWizard->activate();
            m_calibrationWizardFromModeSwitch = 1;
        }
        break;
    default:
        break;
    }
    postAllUpdate();
}

void ZadiviVavivu::slotCalibrationFinished(float ambience, const Vector<Float2>& samples) {
    if (m_logic->slotCalibration(ambience, samples)) {
        // What was just measured is what the user wants to see: the custom mode at once, from
        // the settings form as from the side menu's switch.
        m_calibrationWizardFromModeSwitch = 0;
        m_calibrationMode = ModeCustom;
        m_logic->setCalibrationMode(ModeCustom);
        applyGsdfMode();
        return;
    }
    if (m_calibrationWizardFromModeSwitch) {
        // A measurement the logic rejected stores nothing: the custom mode would open the wizard
        // again on closing, so the mode stays off unless a calibration is stored.
        m_calibrationMode = m_logic->calibrationExists() ? ModeCustom : ModeOff;
        m_logic->setCalibrationMode(m_calibrationMode);
        m_calibrationWizardFromModeSwitch = 0;
    }
    postAllUpdate();
}

void ZadiviVavivu::slotCalibrationClosed() {
    if (m_calibrationWizardFromModeSwitch) {
        m_calibrationMode = m_logic->calibrationExists() ? ModeCustom : ModeOff;
        m_logic->setCalibrationMode(m_calibrationMode);
        m_calibrationWizardFromModeSwitch = 0;
    }
    applyGsdfMode();
}

} // namespace qen
