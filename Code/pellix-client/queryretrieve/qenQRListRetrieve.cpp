// qen::QRList's retrieves (marked rows, a tapped series, a study by its UID) and the reading of
// the DICOM adapter's status in every answer.
#include "pellix-client/queryretrieve/qenQRList.h"

#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenLogging.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-dicom/qenRemoteQRProtocol.h"

namespace qen {

// Starts retrieves and turns the adapter's status number into what the user sees. Marked rows go
// one by one through initiateQueryRetrieveForNode, while a bare study UID gets its own query in
// m_uidRetrieveQuery, which m_retrieveWatch follows. Both status methods look the number up in one
// table, whose row decides between a log line, a message and a returned text.
void QRList::startMultipleRetrieve() {
    GadgetTreeListNode* active = m_list->getActiveNode();
    List<GadgetTreeListNode*> rows;
    if (!active)
        return;
    const QRNode* page = dynamic_cast<const QRNode*>(active);
    if (page && page->m_type == QRNode::SearchResults) {
        List<GadgetTreeListNode*> patients;
        active->getMarkedNodes(patients, false);
        for (GadgetTreeListNode* patient : patients) {
            if (!dynamic_cast<QRNode*>(patient))
                continue;
            // A marked patient stands for its studies: two patients with three and one child rows
            // give four entries.
            for (const SmartPointer<GadgetTreeListNode>& study : patient->m_nodes)
                rows.push_back(study.get());
        }
    } else {
        active->getMarkedNodes(rows, false);
    }
    QEN_LOG_INFO << "Starting multiple retrieve for " << int(rows.size()) << " entries";
    for (GadgetTreeListNode* row : rows) {
        QRNode* node = dynamic_cast<QRNode*>(row);
        if (!node)
            continue;
        if (!readyToQuery())
            continue;
        initiateQueryRetrieveForNode(node, true);
        signalRetrieveStarted.send();
    }
}

void QRList::retrieveStudyByUID(const String& uid) {
    if (m_uidRetrieveQuery) {
        // Moved out first, so the member is already null while the old query ends. The watch takes
        // an end without an error as a replacement and keeps following the old study.
        SmartPointer<RemoteQRClient::RemoteQRQuery> old = std::move(m_uidRetrieveQuery);
        old->endQuery(nullptr);
    }
    if (!m_logic || !m_logic->m_remoteQRClient)
        return;
    m_uidRetrieveQuery = new RemoteQRClient::RemoteQRQuery(m_logic->m_remoteQRClient.get());
    Item keys;
    keys.addInteger(RemoteQRProtocol::dicomTag(0x0020, 0x000D));
    keys.addString(uid);
    // Must precede performDicomQuery, because watch() connects the receivers of the query's
    // answers. With the empty series UID, any series of the study counts as arrived.
    m_retrieveWatch->watch(m_uidRetrieveQuery.get(), uid, String(), uid);
    m_uidRetrieveQuery->performDicomQuery(GUID(), 1, keys, 1);
}

namespace {

enum Where { Nowhere, MessageBox, StatusRow };
struct StatusRowOfTable {
    const char* log;
    const char* key;
    Where where;
};
// Indexed by the status number, so order matters: status 3 is NegotiateAssociationFailed, and a
// row inserted above it would shift its meaning.
constexpr StatusRowOfTable StatusRows[] = {
    {nullptr, nullptr, Nowhere},
    {"WorkerNotAvailable", "qr-err-process-fail", MessageBox},
    {"InitNetworkFailed", "qr-err-reachable-internalerror", StatusRow},
    {"NegotiateAssociationFailed", "qr-err-not-reachable", StatusRow},
    {"InvalidQueryLevel", "qr-err-reachable-internalerror", StatusRow},
    {"PresentationContextNotFound", "qr-err-reachable-internalerror", StatusRow},
    {"CFindRequestFailed", "qr-err-reachable-internalerror", StatusRow},
    {"CMoveRequestFailed", "qr-err-reachable-internalerror", StatusRow},
    {"CloseAssociationFailed", "qr-err-reachable-internalerror", StatusRow},
    {"WorkerCorrupt", "qr-err-process-fail", MessageBox},
    {"WorkerCrashed", "qr-err-process-fail", MessageBox},
    {"WorkerTimeout", "qr-err-process-fail", MessageBox},
    {nullptr, nullptr, StatusRow},
    {nullptr, "qr-resultslimit", MessageBox},
};

// The status's row; null for a status the table does not know (compared unsigned: a negative
// status is an unknown one).
const StatusRowOfTable* statusRow(int status) {
    const unsigned index = unsigned(status);
    // Status 0 is known although it has no key. Status 12 has a row but no key and counts as
    // unknown, as does 14, one past the end.
    if (index >= sizeof StatusRows / sizeof StatusRows[0] || (index != 0 && !StatusRows[index].key))
        return nullptr;
    return &StatusRows[index];
}

} // namespace

void QRList::logAdapterStatus(int status) {
    const StatusRowOfTable* row = statusRow(status);
    if (row && row->log)
        QEN_LOG_INFO << "[QR] " << row->log;
}

// The result is the text for the caller to show: status 3 yields one, while status 1 sends a
// message and yields an empty string, as 0 does silently.
String QRList::processDcmAdapterStatus(int status, const String& aeTitle) {
    const StatusRowOfTable* found = statusRow(status);
    if (!found)
        return "unknown QR status";
    const StatusRowOfTable& row = *found;
    logAdapterStatus(status);
    if (row.where == MessageBox) {
        // The message dialog escapes the whole text itself.
        const String text = String::formatTranslated(row.key, "s", aeTitle.c_str());
        signalShowMessage.send(AuthenticationCode::Message, text.c_str());
        return {};
    }
    // This text is markup, opened by a colour escape, so the AE title is escaped to keep its
    // characters literal.
    if (row.where == StatusRow)
        return util::color2escape(ColorPreset::WhiteRed) +
               String::formatTranslated(row.key, "s", util::escapeMarkup(aeTitle).c_str());
    return {};
}

} // namespace qen
