// qen::PatientList: what the user does with marked or swiped rows: share them with contacts
// (through the share queue that the contacts tab empties), start or stop their downloads, delete
// their local data, hide them from the inbox or take them from the favourites.
//
// The handlers collect the items first and hold them: closing a view or hiding an item may
// rebuild the tree the rows stand in.
#include "pellix-client/inbox/qenPatientList.h"

#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxHost.h"
#include "pellix-client/inbox/qenMessageNode.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenRepository.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

namespace qen {

namespace {

// Message flags of the compose signal.
constexpr int FlagSharedDatum = 0x08;
constexpr int FlagForwarded = 0x10;

// The key under the signed-in user's record that remembers the hint on undoing a swipe.
constexpr const char* UndoSwipeHintKey = "undoSwipeHintShown";

Datum* itemOf(GadgetTreeListNode* node) {
    PatientNode* row = dynamic_cast<PatientNode*>(node);
    return row ? row->m_private->m_datum.get() : nullptr;
}

// The items of the rows, held, in row order; rows without an item are left out.
Vector<SmartPointer<Datum>> itemsOf(const List<GadgetTreeListNode*>& rows) {
    Vector<SmartPointer<Datum>> items;
    for (GadgetTreeListNode* row : rows)
        if (Datum* item = itemOf(row))
            items.push_back(SmartPointer<Datum>(item));
    return items;
}

// Still an item of its repository: one removed since it was queued is not sent, as the
// receiver could not fetch it.
bool stillListed(const Datum* item) {
    return item->repository && item->repository->getDatum(item->datumGUID) == item;
}

// Tells the user through the application's message dialog (the host shows it as plain text).
void tell(const String& text) {
    if (InboxHost* host = InboxHost::get())
        host->signalShowMessage.send(AuthenticationCode::Message, text.c_str());
}

} // namespace

void PatientList::reportShareQueued(int contacts, const String& name) {
    // Connected, the outbox goes to the server at once; only out of reach do the messages wait.
    const bool connected = m_logic && m_logic->isCompletelyConnectedAndAuthenticated();
    if (contacts == 1)
        tell(String::formatTranslated(connected ? "share-sent" : "share-queued", "s", name.c_str()));
    else if (contacts > 1)
        tell(String::formatTranslated(connected ? "share-sent-to-contacts" : "share-queued-for-contacts", "d",
                                      contacts));
}

bool PatientList::hasShareContacts() const {
    if (!m_logic || m_logic->isMessagingDisabled() || !m_logic->m_messagingLogic)
        return false;
    const Repository* contacts = m_logic->m_messagingLogic->m_contactsRepository.get();
    const GUID user = m_logic->m_localUserGUID;
    if (!contacts || user == GUID())
        return false;
    for (const SmartPointer<Datum>& item : contacts->datums) {
        const DatumExtContact* contact = item->getContact();
        if (contact && item->hasAccess(user) && contact->userGUID != user)
            return true;
    }
    return false;
}

// ---- sharing ----

void PatientList::slotShareDatum() {
    GadgetTreeListNode* active = m_treeList->getActiveNode();
    List<GadgetTreeListNode*> taken;
    if (dynamic_cast<PatientNode*>(active))
        active->getMarkedNodes(taken, true);
    else if (dynamic_cast<ContactNode*>(active))
        for (const SmartPointer<GadgetTreeListNode>& child : active->m_nodes)
            if (child->m_marked && dynamic_cast<MessageNode*>(child.get()))
                taken.push_back(child.get());
    if (taken.empty())
        return;
    if (!hasShareContacts()) {
        tell(String(tr("share-no-contacts")));
        return;
    }
    for (GadgetTreeListNode* row : taken)
        m_queuedShareItems.push_back(SmartPointer<GadgetTreeListNode>(row));
    switchToContactsTabAtRoot();
    m_contactsDirty = true;
}

int PatientList::sendQueuedShareItems(ContactNode* contact, String* name) {
    Datum* contactItem = contact ? contact->m_private->m_datum.get() : nullptr;
    const DatumExtContact* partner = contactItem ? contactItem->getContact() : nullptr;
    if (!partner)
        return 0;
    int composed = 0;
    if (name)
        *name = partner->userName;
    // Copies: a receiver of the signal may change the queue and the contact.
    const Vector<SmartPointer<GadgetTreeListNode>> queue = m_queuedShareItems;
    const bool group = partner->isGroup();
    const GUID to = partner->userGUID;
    for (const SmartPointer<GadgetTreeListNode>& row : queue) {
        if (Datum* item = itemOf(row.get())) {
            if (!stillListed(item))
                continue;
            const SmartPointer<Datum> held(item);
            signalComposeMessage.send("", item->datumGUID, item, group, to, FlagSharedDatum);
            ++composed;
        } else if (auto* bubble = dynamic_cast<MessageNode*>(row.get())) {
            const SmartPointer<SyncMessage> message = bubble->m_event ? bubble->m_event->message : nullptr;
            if (!message)
                continue;
            signalComposeMessage.send(message->body.c_str(), message->attachedDatumGUID, nullptr, group, to,
                                      message->flags | FlagForwarded);
            ++composed;
        }
    }
    return composed;
}

void PatientList::slotShareWithMultiple() {
    // Held: a send may rebuild the contacts tree.
    const SmartPointer<InboxNode> root = m_contactsRoot;
    const Vector<SmartPointer<GadgetTreeListNode>> children = root->m_nodes;
    int receivers = 0;
    String name;
    for (const SmartPointer<GadgetTreeListNode>& child : children)
        if (auto* contact = dynamic_cast<ContactNode*>(child.get()); contact && child->m_marked)
            receivers += sendQueuedShareItems(contact, &name) > 0;
    if (GadgetTreeListNode* listRoot = m_treeList->m_rootNode.get())
        listRoot->setMarkedRecursive(false);
    m_treeList->setEditMode(false);
    m_queuedShareItems.clear();
    reportShareQueued(receivers, name);
}

// ---- downloads and delete ----

void PatientList::slotStartDownload() {
    GadgetTreeListNode* active = m_treeList->getActiveNode();
    if (!active)
        return;
    List<GadgetTreeListNode*> rows;
    active->getAllNodesContainingDataOfMarkedNodes(rows);
    for (const SmartPointer<Datum>& item : itemsOf(rows))
        item->startDownload(-1);
    if (GadgetTreeListNode* root = m_treeList->m_rootNode.get())
        root->setMarkedRecursive(false);
    m_treeList->setEditMode(false);
}

void PatientList::slotStopDownload() {
    GadgetTreeListNode* active = m_treeList->getActiveNode();
    if (!active)
        return;
    List<GadgetTreeListNode*> rows;
    active->getAllNodesContainingDataOfMarkedNodes(rows);
    for (const SmartPointer<Datum>& item : itemsOf(rows))
        item->stopDownload();
    if (GadgetTreeListNode* root = m_treeList->m_rootNode.get())
        root->setMarkedRecursive(false);
    m_treeList->setEditMode(false);
}

void PatientList::slotDelete() {
    GadgetTreeListNode* active = m_treeList->getActiveNode();
    if (!active)
        return;
    GadgetTreeListNode* from = dynamic_cast<PatientNode*>(active) ? active : m_treeList->m_rootNode.get();
    List<GadgetTreeListNode*> rows;
    if (from)
        from->getAllNodesContainingDataOfMarkedNodes(rows);
    const Vector<SmartPointer<Datum>> items = itemsOf(rows);
    if (ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton())
        for (const SmartPointer<Datum>& item : items)
            shell->deleteDatum(item.get());
    if (GadgetTreeListNode* root = m_treeList->m_rootNode.get())
        root->setMarkedRecursive(false);
    m_treeList->setEditMode(false);
}

// ---- swipes ----

void PatientList::slotSwipeOutNode(GadgetTreeListNode* node) {
    if (!node || !m_logic)
        return;
    const GUID user = m_logic->m_localUserGUID;
    if (user == GUID())
        return;
    const SmartPointer<GadgetTreeListNode> held(node);
    List<GadgetTreeListNode*> rows;
    node->getNodesContainingData(rows);
    const int tab = currentTab();
    if (tab == FavoritesTab) {
        Vector<SmartPointer<GadgetTreeListNode>> withItem;
        for (GadgetTreeListNode* row : rows)
            if (itemOf(row))
                withItem.push_back(SmartPointer<GadgetTreeListNode>(row));
        for (const SmartPointer<GadgetTreeListNode>& row : withItem)
            row->setFavoriteLevel(false);
        return;
    }
    if (tab != InboxTab)
        return;
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    for (const SmartPointer<Datum>& item : itemsOf(rows)) {
        item->hideByUser(user);
        item->stopDownload();
        if (shell)
            shell->slotAboutToDelete(item.get());
    }

    // The hint on where hidden rows come back, once per user. Without a record of the user
    // it could not be remembered, so it is not shown.
    Item key = m_logic->m_localUserItem;
    if (key.isEmpty() || !key.getStore())
        return;
    key.addString(UndoSwipeHintKey);
    const Item* stored = key.fetch();
    int64_t shown = 0;
    int pos = 0;
    if (stored && stored->decodeElementAsInteger(pos, shown) && shown != 0)
        return;
    Item one;
    one.addInteger(1);
    key.store(one);
    if (GadgetDialog* dialog = shell ? shell->getMessageDialog() : nullptr)
        dialog->popup(tr("where-to-undo-swipe"), GadgetDialog::LayoutMessage);
}

void PatientList::slotSwipeAll() {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    GadgetDialog* dialog = shell ? shell->getSecondDialog() : nullptr;
    if (!dialog)
        return;
    dialog->callerDelegate.connect(this, &PatientList::swipeAllCallback);
    dialog->popup(tr("really-hide"), GadgetDialog::LayoutOkCancel);
}

void PatientList::swipeAllCallback(int result) {
    if (result != 1)
        return;
    GadgetTreeListNode* active = m_treeList->getActiveNode();
    if (!active)
        return;
    // A copy: hiding may rebuild the level.
    const Vector<SmartPointer<GadgetTreeListNode>> children = active->m_nodes;
    for (const SmartPointer<GadgetTreeListNode>& child : children)
        if (dynamic_cast<PatientNode*>(child.get()))
            slotSwipeOutNode(child.get());
}

} // namespace qen
