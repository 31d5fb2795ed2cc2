// qen::QRNode: one row of the query/retrieve tree: the archive root, the search results, and the
// patients, studies and series the hospital archive reported. The browser (qen::QRList) fills the
// texts and keys, runs the row's queries (one per archive in which the row's object was found)
// and writes the archives' status lines into the row's information row.
#pragma once

#include "core/gui/qenGadgetTreeListNode.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "pellix-client/inbox/qenSrvInfoNode.h"
#include "repo-dicom/qenRemoteQRClient.h"

#include <string>

namespace qen {

class QRNode : public GadgetTreeListNode {
    QEN_OBJECT(QRNode)
public:
    enum Type : int {
        Root = 0,
        SearchResults = 1,
        Patient = 2,
        Study = 3,
        Series = 4,
        // The search-results row before any search: zero height.
        HiddenResults = 5,
    };

    // One archive in which the row's object was found, with the query running for it (or null).
    struct Pool {
        GUID pool;
        SmartPointer<RemoteQRClient::RemoteQRQuery> query;
    };

    // A markable, tappable row of list; a long press enters the list's marking mode.
    QRNode(GadgetTreeList* list, Type type);
    // Detaches the row from its queries and ends them, so no signal of theirs reaches it.
    ~QRNode() override;

    // Cuts the query's signals (their receivers hold rows as plain pointers), ends it without an
    // error and drops the reference; nothing for a null query.
    static void releaseQuery(SmartPointer<RemoteQRClient::RemoteQRQuery>& query);

    void onRender(Renderer* r) override;
    void onLayout() override;
    // "PACS", the search results, "patient: name", or patient and study on two lines; empty with
    // an error line for the other types.
    std::string getTitleText() override;
    // 0 for the hidden results row; else the padding and both texts' laid-out heights.
    float getVerticalNodeSize(float width) override;

    // The first child row of this class whose key equals `key` byte for byte; else null.
    QRNode* findNode(const String& key);

    Type m_type;
    // Plain lines, medium font, white.
    TextActor m_titleText;
    // Markup, small font, grey: the browser escapes outside values before they go in.
    TextActor m_detailText;
    // Half the title font's line height.
    float m_verticalPadding = 0;
    String m_key;
    String m_patientName;
    String m_uid;
    String m_studyDescription;
    Item m_results;
    String m_seriesCount;
    String m_instanceCount;
    String m_imageCount;
    Vector<Pool> m_pools;
    SmartPointer<SrvInfoNode> m_infoRow;
    // The next status line to write into m_infoRow.
    int m_infoLine = 0;
};

} // namespace qen
