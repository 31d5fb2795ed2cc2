// qen::GadgetPellixSettings: the client's settings page, one tall row of the list window's tree
// list: notifications, automatic downloads, the disk budget, the storage in use with a confirmed
// delete, showing hidden items again, the display calibration and the way to the password page.
// The page keeps its own copies of the user's and the device's settings records; it stores and
// deletes nothing itself, it only sends signals and asks a delegate for the storage in use. The
// application singleton connects all of them right after construction.
#pragma once

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "pellix/qenPellixViewerLogic.h"

#include <cstdint>

namespace qen {

class GadgetTreeList;

class GadgetPellixSettings : public GadgetTreeListNode {
    QEN_OBJECT(GadgetPellixSettings)
public:
    // The storage in use is read again at most this often (ms of frame time): the repository
    // sums it over all its items, and the timer pass runs every frame.
    static constexpr uint32_t UsageRefreshMs = 250;

    // list: the list window's tree list (may be null).
    explicit GadgetPellixSettings(GadgetTreeList* list);
    ~GadgetPellixSettings() override;

    void onRender(Renderer* r) override;
    void onTouch(TouchState* t) override;
    // The row's timers, then the storage in use (see UsageRefreshMs).
    void onTimer(float dt) override;
    // A column of at most 8 × (A + B) pixels, centred; label column, then the control areas.
    void onLayout() override;
    // 8 × (A + B), whatever the width.
    float getVerticalNodeSize(float width) override;

    // Take a record received from the logic and show it; neither sends a signal back.
    void setUserSettings(const PellixViewerLogic::UserSettings* settings);
    void setDeviceSettings(const PellixViewerLogic::DeviceSettings* settings);
    // Shows the current records on the buttons.
    void updateGUI();

    // Receivers of the buttons.
    void slotNotification();
    void slotAutoDownload();
    void slot4GB();
    void slot8GB();
    void slot16GB();
    void slotShowAllHidden();
    // Asks through the application's question dialog before anything is deleted.
    void slotDeleteLocalData();
    // The dialog's answer: 1 deletes, anything else does nothing.
    void deleteDialogCallback(int result);

    SmartPointer<GadgetButton> changePasswordButton;
    SmartPointer<GadgetButton> deleteButton;
    SmartPointer<GadgetButton> calibrateButton;
    Signal<void()> signalShowAllHidden;
    Signal<void(const PellixViewerLogic::UserSettings*)> signalUserSettingsChanged;
    Signal<void(const PellixViewerLogic::DeviceSettings*)> signalDeviceSettingsChanged;
    Signal<void()> signalDeleteLocalData;
    // The bytes of local storage in use; connected before the first timer pass.
    Delegate<uint64_t()> diskUsageDelegate;
    SmartPointer<Gadget> notificationsRow;
    SmartPointer<GadgetLabel> notificationsLabel;
    SmartPointer<GadgetButton> notificationsButton;
    SmartPointer<Gadget> autoDownloadRow;
    SmartPointer<GadgetLabel> autoDownloadLabel;
    SmartPointer<GadgetButton> autoDownloadButton;
    SmartPointer<GadgetLabel> inUseLabel;
    SmartPointer<GadgetLabel> usageText;
    SmartPointer<Gadget> diskSizeRow;
    SmartPointer<Gadget> inUseRow;
    SmartPointer<GadgetLabel> maxUsageLabel;
    SmartPointer<GadgetButton> size4Button;
    SmartPointer<GadgetButton> size8Button;
    SmartPointer<GadgetButton> size16Button;
    SmartPointer<Gadget> changePasswordRow;
    SmartPointer<Gadget> spacerRow;
    SmartPointer<Gadget> changePasswordPlaceholder;
    SmartPointer<Gadget> showAllHiddenPlaceholder;
    SmartPointer<Gadget> calibratePlaceholder;
    SmartPointer<GadgetButton> showAllHiddenButton;
    SmartPointer<Gadget> showAllHiddenRow;
    SmartPointer<Gadget> calibrateRow;
    PellixViewerLogic::DeviceSettings deviceSettings;
    PellixViewerLogic::UserSettings userSettings;

private:
    // Frame time of the last reading of the storage in use; valid only with m_usageRead.
    uint32_t m_usageReadAt = 0;
    bool m_usageRead = false;
};

} // namespace qen
