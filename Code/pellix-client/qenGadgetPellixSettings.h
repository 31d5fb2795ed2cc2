// qen::GadgetPellixSettings: the settings form of the settings tree: device and user settings,
// deleting local data, showing hidden data, the disk usage, and the password and calibration rows.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenSignal.h"
#include "pellix/qenPellixViewerLogic.h"

#include <cstdint>

namespace qen {

class GadgetTreeList;

class GadgetPellixSettings : public Gadget {
    QEN_OBJECT(GadgetPellixSettings)
public:
    // list: the tree list the form shows in (plain).
    explicit GadgetPellixSettings(GadgetTreeList* list)
        : m_list(list) {}

    void setDeviceSettings(const PellixViewerLogic::DeviceSettings*) {}
    void setUserSettings(const PellixViewerLogic::UserSettings*) {}

    Signal<void(const PellixViewerLogic::DeviceSettings*)> signalDeviceSettingsChanged;
    Signal<void(const PellixViewerLogic::UserSettings*)> signalUserSettingsChanged;
    Signal<void()> signalDeleteLocalData;
    Signal<void()> signalShowAllHiddenData;
    Delegate<uint64_t()> delegateDiskUsage;
    // Taps on the password row and on the calibration row.
    Signal<void()> signalPasswordRowClicked;
    Signal<void()> signalCalibrationRowClicked;

private:
    GadgetTreeList* m_list = nullptr;
};

} // namespace qen
