// qen::ZadiviVavivu: the receivers of the logic's sign-in, badge and deletion reports, the
// in-app notification banner and the settings page of the inbox list.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetNotification.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetText.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/system/qenNotification.h"
#include "core/types/qenString.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenView.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenGadgetDatumAudioRecorder.h"
#include "repo/qenGadgetDicomMetaInput.h"

#include <string>

namespace qen {

void ZadiviVavivu::slotLoginChanged() {
    PellixViewerLogic* logic = m_logic.get();
    // 1. Back to the start state, the environment warning hidden.
    resetAll();
    // 2. A note never outlives the sign-in it was recorded under; suggestions in the DICOM form
    // are limited to the items the signed-in user may access.
    if (m_audioRecorder) {
        m_audioRecorder->slotCloseMicrophone();
        m_audioRecorder->updateLocalUserGuid(logic ? logic->m_localUserGUID : GUID());
    }
    if (m_dicomForm && logic)
        m_dicomForm->m_userGUID = logic->m_localUserGUID;
    // 3. Nobody signed in: the tick shows the sign-in screen.
    if (!logic || !logic->m_localLoggedIn)
        return;

    // 4. What changed since the environment was last accepted.
    bool osChanged = false, clientChanged = false, serverTooOld = false;
    String serverVersion;
    const bool accepted = logic->getEnviromentChanges(osChanged, serverVersion, clientChanged, serverTooOld);

    // 6. A production server asks until accepted; otherwise only a change asks again.
    bool show;
    if (!logic->isDemoServer() && !accepted)
        show = true;
    else
        show = (osChanged && m_osUntested) || !serverVersion.empty() || clientChanged || serverTooOld;

    // 7. The warning's text and buttons.
    if (show && m_environmentWarning) {
        String text;
        createUsageWarning(text, serverVersion, serverTooOld);
        if (!serverTooOld) {
            if (m_certifiedOnTestedOS && !m_osUntested && serverVersion.empty()) {
                if (!text.empty())
                    text += "\n";
                text += tr("intended-use");
            }
            if (!text.empty())
                text += "\n";
            text += tr("eula");
        }
        m_environmentWarning->m_text->setText(text.c_str());
        m_environmentWarning->m_button2->setActive(!serverTooOld);
        m_environmentWarning->activate();
    }

    // 8. and 9. The side menu's name and the display calibration of the user.
    updateSidemenu();
    setCalibrationMode(logic->getCalibrationMode());
}

void ZadiviVavivu::slotUpdateBadgeNumbers(int data, int messages) {
    GadgetTabBar* tabs = m_patientList ? m_patientList->getTabBar() : nullptr;
    if (!tabs)
        return;
    tabs->setTabBadgeText(0, data ? std::to_string(data).c_str() : "");
    tabs->setTabBadgeText(1, messages ? std::to_string(messages).c_str() : "");
}

void ZadiviVavivu::slotAboutToDelete(Datum* datum) {
    if (!datum)
        return;
    // Closing changes the list: the walk starts again after each close.
    for (size_t i = 0; i < m_views.size();) {
        View* view = m_views[i].get();
        if (view->getDatum() == datum) {
            const size_t before = m_views.size();
            closeView(view);
            // The last view is only emptied; it stays in the list.
            i = m_views.size() < before ? 0 : i + 1;
            continue;
        }
        if (view->getAuxiliaryDatum() == datum)
            view->setDatum(view->getDatum(), View::ViewParameters());
        ++i;
    }
}

void ZadiviVavivu::inAppNotification(Notification* notification) {
    if (!notification || !m_notificationBanner)
        return;
    // While locked only the neutral texts show: the private ones may name a patient.
    if (m_logic && !m_logic->m_localLocked) {
        notification->title = notification->secondTitle;
        notification->message = notification->secondMessage;
    }
    m_notificationBanner->notifyUser(notification);
}

void ZadiviVavivu::slotShowSettingsTreeListNode() {
    if (!m_patientList)
        return;
    m_patientList->setExtraNode(m_settingsRow.get());
    m_patientList->selectTab(PatientList::ExtraTab);
}

} // namespace qen
