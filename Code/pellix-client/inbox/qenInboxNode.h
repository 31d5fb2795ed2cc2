// qen::InboxNode: the root row of the inbox, favourites and contacts tabs. Its children are the
// tab's top rows (patients, or contacts); it names the tab, finds rows by identity for the list
// window and the tree builder (qenPatientListUpdater.cpp holds updateSubTree), hands contact rows
// their newest outgoing message and sorts the tree newest first (qenEventNode.h).
#pragma once

#include "core/gui/qenGadgetTreeListNode.h"
#include "core/types/qenContainers.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <string>

namespace qen {

class ContactNode;
class Datum;
class GUID;
class Item;
class PatientNode;
class Repository;
class SrvInfoNode;

class InboxNode : public GadgetTreeListNode {
    QEN_OBJECT(InboxNode)
public:
    enum Type : int32_t {
        Inbox = 0,
        Contacts = 1,
        Favorites = 2,
    };

    InboxNode(GadgetTreeList* list, Type type);
    // The root of a rebuild: the other root's settings, touches and type, none of its children.
    InboxNode(MoveConstructorType, InboxNode& other);
    ~InboxNode() override;

    // The tab's title.
    std::string getTitleText() override;

    // The first child contact row whose contact item carries that user or group; else null.
    ContactNode* findNode(const GUID& user);
    // The first child patient row whose key is exactly key; else null.
    PatientNode* findNode(const String& key);
    // The first patient row with a study row that has a direct child row for the item (two
    // levels below the patient); the study row for findStudyByDatum. Else null.
    PatientNode* findPatientByDatum(Datum* datum);
    PatientNode* findStudyByDatum(Datum* datum);
    // Appends, patient by patient in child order, the rows below that carry a data item.
    void getNodesWithData(List<GadgetTreeListNode*>& out);
    // Gives every contact row the newest outgoing message of its conversation from the signed-in
    // user's outbox on this device; nothing without a signed-in user.
    void loadLatestOutboxMessages();
    // The same from the messaging logs under logs, for that user on that device.
    void loadLatestOutboxMessages(const Item& logs, const GUID& user, const GUID& device);
    // Every level newest first.
    virtual void sortChildren();

    // Rebuilds a tab's tree from the repository's items (qenPatientListUpdater.cpp). root and
    // current hold the previous root and the level the list shows; they come back as the new
    // root and the new level. Null texts count as empty; the last text is not used.
    static void updateSubTree(SmartPointer<InboxNode>& root, SmartPointer<GadgetTreeListNode>& current,
                              SmartPointer<GadgetTreeListNode> studyTrailingRow, const GUID& user,
                              Repository* repository, SrvInfoNode* info, const char* emptyText,
                              const char* searchText, bool favoritesOnly, const char* patientID,
                              const char* patientIDIgnoringZeros, const char* studyID,
                              const char* studyInstanceUID, const char* seriesNumber, const char* unused);

    Type m_type;
};

} // namespace qen
