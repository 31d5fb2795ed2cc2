// qen::PatientList: the search text (typed or scanned), the filters of a launch from another
// application and the acting on that launch, the retrieve status lines of the inbox and the
// reaction to a tapped local notification.
#include "core/gui/qenTheme.h"
#include "core/media/qenCamera.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxStatusItems.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix/qenPellixViewerLogic.h"

namespace qen {

// ---- search ----

void PatientList::slotSearchTextChanged(const String& text) {
    m_searchText = text.utf8_lowercase();
    m_inboxDirty = m_favoritesDirty = m_contactsDirty = true;
}

void PatientList::slotClearSearchFilter() {
    m_treeList->m_filterField->setText("");
    m_searchText.clear();
    m_inboxDirty = m_favoritesDirty = true;
    updateList();
}

void PatientList::slotFilterBarcode() {
    // The photo buttons point the shared camera's barcode delegate elsewhere or nowhere: a code
    // read right after this tap must still reach the search.
    m_camera->delegateBarcodeRead.connect(this, &PatientList::slotSetBarcodeFilter);
    m_camera->initCamera(CameraParameters::PositionBack, true);
    m_camera->setActive(true);
}

void PatientList::slotSetBarcodeFilter(const String& text) {
    m_treeList->m_filterField->setText(text.c_str());
    m_searchText = text.utf8_lowercase();
    m_inboxDirty = m_favoritesDirty = m_contactsDirty = true;
}

// ---- external-app filters ----

void PatientList::slotResetToggleExternalFilters() {
    m_showAll = !m_showAll;
    m_treeList->m_filterField->m_clearButton->signalClicked.send();
    m_showAllButton->setContent(m_showAll ? tr("show-less") : tr("show-all"), nullptr);
    const ThemeSizes s = currentThemeSizes();
    m_showAllButton->setLayoutHintSize(Float2(m_showAllButton->m_text->getActualSize().x + 2 * s.B, s.A));
    m_inboxDirty = m_favoritesDirty = true;
}

void PatientList::clearExternalAppFilters() {
    m_externalAppHandled = false;
    m_showAllButton->setContent(tr("show-all"), nullptr);
    m_showAll = false;
    m_inboxDirty = m_favoritesDirty = true;
}

PatientList::ExternalAppFilter PatientList::externalAppFilter(bool favoritesOnly) const {
    ExternalAppFilter f;
    if (favoritesOnly || !m_logic || m_logic->getExternalAppMode() != 1 || m_showAll)
        return f;
    // The launch names no exact patient ID: its ID is compared without leading zeros.
    f.patientIDIgnoringZeros = m_logic->m_externalAppPatientID;
    f.studyID = m_logic->m_externalAppStudyID;
    f.studyInstanceUID = m_logic->m_externalAppStudyUID;
    f.seriesNumber = m_logic->m_externalAppSeriesID;
    return f;
}

void PatientList::handleExternalAppLaunch() {
    if (!m_logic || m_logic->getExternalAppMode() == 0 || !m_treeList->isActive() || m_externalAppHandled)
        return;
    // The server's list must be in the inbox: a ready connection whose first list request has not
    // gone out yet, or a list that has arrived but waits for the logic's next tick to be merged,
    // would have the launch act on an inbox that is about to fill.
    if (!m_logic->isCompletelyConnectedAndAuthenticated() || !m_logic->m_remoteReadyHandled ||
        m_logic->isServerListCurrentlyRetrieving() || m_logic->m_serverListQuery)
        return;
    const String patientID = m_logic->m_externalAppPatientID;
    const String studyUID = m_logic->m_externalAppStudyUID;
    // Only the status row: nothing of the launch is here yet, so the archive is asked.
    if (m_inboxRoot->m_nodes.size() < 2 && m_logic->m_numberOfPacs != 0) {
        if (studyUID.empty() && !patientID.empty()) {
            if (QRFormNode* form = m_qrList->m_form.get())
                form->m_idField->setText(patientID.c_str());
            SmartPointer<QREnumerationNode> range(
                new QREnumerationNode(m_treeList.get(), QREnumerationNode::StudyDate, 7));
            m_qrList->slotSelect(range.get());
            m_qrList->m_searchButton->signalClicked.send();
            selectTab(QueryRetrieveTab, true);
        } else if (!studyUID.empty()) {
            m_qrList->retrieveStudyByUID(studyUID);
        }
    }
    if (m_inboxRoot->m_nodes.size() >= 2 && !studyUID.empty()) {
        List<GadgetTreeListNode*> rows;
        m_inboxRoot->getNodesWithData(rows);
        if (rows.size() == 1)
            slotSelect(rows.front());
    }
    m_externalAppHandled = true;
}

// ---- status rows and notifications ----

void PatientList::slotReceiveQRInformation(const Item& item) {
    writeQRStatusLines(item, *m_inboxServerInfo);
}

void PatientList::slotHandleNotificationExtraData(const Item& item) {
    GadgetTreeList* list = m_treeList.get();
    if (!list->m_rootNode)
        return;
    // Held: opening a chat rebuilds rows whose handlers may let the window go.
    SmartPointer<PatientList> self(this);
    const NotificationPayload payload = readNotificationPayload(item);
    if (payload.kind & 0x2) {
        selectTab(ContactsTab);
        list->setActiveNode(list->m_rootNode.get());
        list->scrollToTop();
        if (payload.guid != GUID())
            if (ContactNode* row = m_contactsRoot->findNode(payload.guid))
                row->onSelect();
    } else if (payload.kind & 0x1) {
        selectTab(InboxTab);
        list->setActiveNode(list->m_rootNode.get());
        list->scrollToTop();
    }
    list->activate();
}

} // namespace qen
