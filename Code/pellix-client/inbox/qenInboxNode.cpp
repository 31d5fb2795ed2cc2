// qen::InboxNode: the tab titles, the lookups by identity, the rows carrying data items, the
// newest outgoing message of each contact and the sort of the tree.
#include "pellix-client/inbox/qenInboxNode.h"

#include "core/gui/qenGadgetTreeList.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxHost.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <algorithm>
#include <unordered_map>

namespace qen {

InboxNode::InboxNode(GadgetTreeList* list, Type type)
    : GadgetTreeListNode(list)
    , m_type(type) {}

InboxNode::InboxNode(MoveConstructorType, InboxNode& other)
    : GadgetTreeListNode(MoveConstructor, other)
    , m_type(other.m_type) {}

InboxNode::~InboxNode() = default;

std::string InboxNode::getTitleText() {
    switch (m_type) {
    case Inbox:
        return tr("inbox");
    case Favorites:
        return tr("favorites");
    case Contacts: {
        // While the list window holds rows to share, the root is where the receiver is picked.
        const InboxWindow* window = InboxWindow::of(m_list);
        if (window && window->hasQueuedShareItems())
            return tr(m_list->m_editColor.wantsOpaque() ? "share-with-multiple" : "share-with");
        return tr("contacts");
    }
    }
    return {};
}

ContactNode* InboxNode::findNode(const GUID& user) {
    for (const SmartPointer<GadgetTreeListNode>& child : m_nodes) {
        ContactNode* row = dynamic_cast<ContactNode*>(child.get());
        const DatumExtContact* contact =
            row && row->m_private->m_datum ? row->m_private->m_datum->getContact() : nullptr;
        if (contact && contact->userGUID == user)
            return row;
    }
    return nullptr;
}

PatientNode* InboxNode::findNode(const String& key) {
    for (const SmartPointer<GadgetTreeListNode>& child : m_nodes)
        if (PatientNode* row = dynamic_cast<PatientNode*>(child.get()); row && row->m_private->m_key == key)
            return row;
    return nullptr;
}

namespace {

// The patient row and its study row with a direct child row for the item; both null if none.
void findByDatum(const Vector<SmartPointer<GadgetTreeListNode>>& patients, Datum* datum,
                 PatientNode*& patient, PatientNode*& study) {
    patient = study = nullptr;
    for (const SmartPointer<GadgetTreeListNode>& p : patients) {
        PatientNode* row = dynamic_cast<PatientNode*>(p.get());
        if (!row || row->m_private->m_type != PatientNode::Patient)
            continue;
        for (const SmartPointer<GadgetTreeListNode>& s : row->m_nodes) {
            PatientNode* studyRow = dynamic_cast<PatientNode*>(s.get());
            if (studyRow && studyRow->m_private->m_type == PatientNode::Study && studyRow->findNode(datum)) {
                patient = row;
                study = studyRow;
                return;
            }
        }
    }
}

} // namespace

PatientNode* InboxNode::findPatientByDatum(Datum* datum) {
    PatientNode *patient, *study;
    findByDatum(m_nodes, datum, patient, study);
    return patient;
}

PatientNode* InboxNode::findStudyByDatum(Datum* datum) {
    PatientNode *patient, *study;
    findByDatum(m_nodes, datum, patient, study);
    return study;
}

void InboxNode::getNodesWithData(List<GadgetTreeListNode*>& out) {
    for (const SmartPointer<GadgetTreeListNode>& child : m_nodes)
        if (dynamic_cast<PatientNode*>(child.get()))
            child->getNodesContainingData(out);
}

void InboxNode::loadLatestOutboxMessages() {
    PellixViewerLogic* logic = InboxHost::logic();
    if (!logic || !logic->m_messagingLogic)
        return;
    loadLatestOutboxMessages(logic->m_messagingLogic->m_userTableKey, logic->m_localUserGUID,
                             logic->m_localDeviceGUID);
}

void InboxNode::loadLatestOutboxMessages(const Item& logs, const GUID& user, const GUID& device) {
    // Without a signed-in user there is no log to read (and the zero user's must not be made).
    if (user == GUID() || !logs.getStore())
        return;
    const SyncClientHandler handler(logs, user, device);
    // Nor before the first sign-in at a server has made the logs.
    if (!handler.hasLogs())
        return;
    const int64_t start = handler.getOutboxStartPosition();
    const int64_t end = handler.getOutboxEndPosition();
    if (start < 0 || end <= start)
        return;
    // The first contact row per partner in child order, as findNode would find it, looked up
    // once per event rather than by a scan of the rows.
    std::unordered_map<GUID, ContactNode*> rows;
    for (const SmartPointer<GadgetTreeListNode>& child : m_nodes) {
        ContactNode* row = dynamic_cast<ContactNode*>(child.get());
        const DatumExtContact* contact =
            row && row->m_private->m_datum ? row->m_private->m_datum->getContact() : nullptr;
        if (contact)
            rows.emplace(contact->userGUID, row);
    }
    // Each row gets the last outgoing message of its conversation: read newest first, in
    // windows that grow from the end, so that a long outbox is read only as far back as the
    // oldest of those messages (all of it only while some row has none).
    size_t waiting = rows.size();
    int64_t window = 64;
    for (int64_t high = end; high > start && waiting != 0;) {
        const int64_t low = high - start > window ? high - window : start;
        SyncEventList events;
        handler.getOutboxEventsRange(low, high, events);
        for (auto event = events.rbegin(); event != events.rend() && waiting != 0; ++event) {
            if (!*event || !(*event)->message)
                continue;
            const SyncMessage& message = *(*event)->message;
            const GUID& partner = message.groupGUID != GUID() ? message.groupGUID : message.receiverGUID;
            const auto found = rows.find(partner);
            if (found == rows.end() || !found->second)
                continue;
            (*event)->position = -1;
            found->second->setLatestMessage(event->get());
            // Done with the row: older messages of the conversation do not replace this one.
            found->second = nullptr;
            --waiting;
        }
        high = low;
        window = std::min<int64_t>(window * 4, 4096);
    }
}

void InboxNode::sortChildren() {
    sortChildrenOf(this);
}

} // namespace qen
