// qen::QRList: the query/retrieve browser: searches the hospital archive through the server's
// DICOM adapter and shows the answers as patients, studies and series in the patient list's
// query/retrieve tab. This file declares the whole object; qenQRList.cpp builds the pages and
// buttons and handles navigation, qenQRListFilters.cpp the study-date and modality filters,
// qenQRListQuery.cpp the search and result tree, and qenQRListRetrieve.cpp the retrieves and the
// adapter's status.
#pragma once

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenError.h"
#include "net/qenRootProtocol.h"
#include "pellix-client/queryretrieve/qenQREnumerationNode.h"
#include "pellix-client/queryretrieve/qenQRFormNode.h"
#include "pellix-client/queryretrieve/qenQRNode.h"
#include "pellix-client/queryretrieve/qenQRRetrieveWatch.h"
#include "repo-dicom/qenRemoteQRClient.h"

namespace qen {

class PellixViewerLogic;

class QRList : public Object {
    QEN_OBJECT(QRList)
public:
    // Builds the pages, the buttons and the message label in list (kept counted); logic (not
    // owned, may be null: the connection check then fails) gives the connection state, the query
    // client and the query charset.
    QRList(GadgetTreeList* list, PellixViewerLogic* logic);
    // Takes the buttons out of the list's tool bar.
    ~QRList() override;

    // ---- pages, buttons and navigation ----

    // Which buttons show and which filter rows are highlighted, for the list's active page.
    void updateButtons();
    void hideKeyboard();
    // Resets the form and the filters ("qr-lastweek", every modality); leaves the page and the
    // result tree as they are.
    void clearAndSetRootNode();
    // A tapped row of the tab.
    void slotSelect(GadgetTreeListNode* node);

    // ---- search and result tree ----

    // The matches of one answer that become rows; the rest is dropped with a warning.
    static constexpr int MaxMatchesPerAnswer = 10000;

    // Search button: the form's error or a failed connection check is shown; else the results
    // page is emptied (old rows and queries go) and a new search starts to every archive.

    void initiateQueryForRootNode();
    // The keys of the node's type; one query (or retrieve) per archive the node is known in.
    // A query (not a retrieve) gets a fresh status row as the node's last child.
    void initiateQueryRetrieveForNode(QRNode* node, bool retrieve);
    // Receivers of a node's queries; the node is the connection's datum.
    void slotResults(QRNode*& node, const GUID& pool, const String& aeTitle, int status, const Item& results);
    void slotFinished(QRNode*& node);
    // Only an ending with an error is shown; a query ended on purpose leaves the lines.
    void slotError(QRNode*& node, SmartPointer<Error> error);
    // Builders from an answer's matches (m_resultsNode's or the study's m_results). Archive texts
    // enter the markup detail texts escaped; keys keep them as they are.
    void createPatientStudyLevelNodes(const GUID& pool, String aeTitle);
    void createSeriesLevelNodes(const GUID& pool, QRNode* study);

    // ---- retrieves and adapter status ----

    void startMultipleRetrieve();
    void retrieveStudyByUID(const String& uid);
    // Logs the status, shows the message-box ones, and returns the status-row line (or empty).
    String processDcmAdapterStatus(int status, const String& aeTitle);
    // The log line of an answer's status alone: a retrieve's answer is told by the retrieve
    // watch, in words of its own.
    static void logAdapterStatus(int status);

    // ---- study-date and modality filters ----

    // Makes a study-date choice row the current choice: the DICOM range from the clock now.
    void slotProcessStudyDate(QREnumerationNode* row);
    // Makes a modality choice row (values 1 to 19) the current choice.
    void slotProcessModality(QREnumerationNode* row);
    // Checks the custom date row's fields into m_studyDateValid; a bad date is reported.
    void slotCheckStudyDate();
    // The study-date section's apply button: the typed date becomes the filter.
    void applyStudyDate();
    // The modality section's apply button: the typed modality becomes the filter.
    void applyModality();

    // The codes of modality rows 2 to 19: DICOM Modality defined terms, shown and sent as
    // they stand.
    static constexpr const char* ModalityCodes[18] = {"CT", "MR", "XA", "US", "CR", "PR", "PT", "SC", "MG",
                                                      "DR", "RG", "DX", "AU", "OT", "RF", "XC", "ES", "VL"};

    // ---- data ----

    SmartPointer<GadgetTreeList> m_list;
    SmartPointer<GadgetButton> m_retrieveButton;
    // Handed to the form for its validation texts.
    SmartPointer<GadgetLabel> m_messageLabel;
    SmartPointer<GadgetButton> m_searchButton;
    SmartPointer<GadgetButton> m_clearButton;
    SmartPointer<GadgetButton> m_applyModalityButton;
    SmartPointer<GadgetButton> m_applyStudyDateButton;
    SmartPointer<QRNode> m_rootNode;
    // Type 5 (hidden) while the root page shows, 1 once a search runs.
    SmartPointer<QRNode> m_resultsNode;
    SmartPointer<QRFormNode> m_form;
    SmartPointer<QREnumerationNode> m_studyDateHeader;
    // Study Date (0008,0020); empty: no restriction.
    String m_studyDate;
    // Study Time (0008,0030); empty: not sent.
    String m_studyTime;
    SmartPointer<QREnumerationNode> m_modalityHeader;
    // The modality keys' value; empty: no restriction.
    String m_modality;
    SmartPointer<QREnumerationNode> m_customDateRow;
    SmartPointer<QREnumerationNode> m_customModalityRow;
    SmartPointer<QREnumerationNode> m_selectedModalityRow;
    SmartPointer<QREnumerationNode> m_selectedStudyDateRow;
    // "qr-lastweek", chosen on every reset.
    SmartPointer<QREnumerationNode> m_defaultStudyDateRow;
    // Always sent with code 0 and a translated text.
    Signal<void(AuthenticationCode, const char*)> signalShowMessage;
    // Once for each node whose retrieve was started.
    Signal<void()> signalRetrieveStarted;
    PellixViewerLogic* m_logic = nullptr;
    bool m_studyDateValid = true;
    SmartPointer<RemoteQRClient::RemoteQRQuery> m_uidRetrieveQuery;
    // Follows every retrieve to the inbox or to words; its words go out through signalShowMessage.
    SmartPointer<QRRetrieveWatch> m_retrieveWatch;

private:
    // Signed in, with a query client still attached to its connection.
    bool connectionCheckPasses() const;
    // False after showing why no query can start: the form's error, else "disconnected".
    bool readyToQuery();
};

} // namespace qen
