// qen::ContactNode: the contacts tab's row of one conversation (a contact or a group): icon, name
// and a preview bubble of the latest message, whose time orders the tab. Tapping it opens the
// conversation in the same list: its children are then the last 500 messages as bubbles
// (qenMessageNode.h), filled by qen::MessageListUpdater from the local messaging logs and kept
// current by the received and sent events the inbox hands the row. The tree builder
// (qenPatientListUpdater.cpp) creates the rows and reuses them across rebuilds; the inbox root
// (qenInboxNode.h) hands them the newest outgoing message.
#pragma once

#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "pellix-client/inbox/qenEventNode.h"

#include <cstdint>
#include <string>

namespace qen {

class Datum;
class GUID;
class MessageNode;
class SyncEvent;

class ContactNodePrivate : public Object {
    QEN_OBJECT(ContactNodePrivate)
public:
    ContactNodePrivate();
    ~ContactNodePrivate() override;

    // The conversation's item; its contact extension gives the conversation GUID (the partner's
    // user or the group), the name and the group flag.
    SmartPointer<Datum> m_datum;
    SmartPointer<SyncEvent> m_latestEvent;
    // The latest message as a preview bubble; its parent node is the row, it is no child of it.
    SmartPointer<MessageNode> m_previewNode;
    TextActor m_nameText;
    RectActor m_icon;
    // No room (or no message) for the preview.
    bool m_previewHidden = true;
};

class ContactNode : public EventNode {
    QEN_OBJECT(ContactNode)
public:
    // Messages a conversation shows at most; the oldest goes for each one beyond.
    static constexpr size_t MaxMessages = 500;

    // A row of list with no item, an empty name and no latest message.
    explicit ContactNode(GadgetTreeList* list);
    ~ContactNode() override;

    void onRender(Renderer* r) override;
    void onLayout() override;
    // Opens the conversation: the row becomes the list's level, its messages rebuilt.
    void onSelect() override;
    std::string getTitleText() override;
    // Three lines of the theme's medium-large font, whatever the width.
    float getVerticalNodeSize(float width) override;
    // The post time of the latest message; 0 without one.
    int64_t getLastEventTime() override;

    // The conversation's GUID (partner or group); all zero without a contact item.
    GUID getConversationGUID() const;
    // Reads the newest stored event of the conversation and passes it to setLatestMessage;
    // nothing when there is none or nobody is signed in.
    void loadLatestMessage();
    // The event becomes the latest message with a new preview bubble; null changes nothing.
    void setLatestMessage(SyncEvent* event);
    // A message the user has just sent: the latest message, and a local copy (position -1)
    // among the message rows until its create event replaces it.
    void createOutboxMessage(SyncEvent* event);
    // An event of this conversation from the server (device: the outbox device of the event).
    void slotEventReceived(const GUID& device, SyncEvent* event);

    SmartPointer<ContactNodePrivate> m_private;
};

// Fills and updates one contact row's message rows from the local messaging logs; made on the
// stack for one operation.
class MessageListUpdater : public Object {
    QEN_OBJECT(MessageListUpdater)
public:
    explicit MessageListUpdater(ContactNode* row);
    ~MessageListUpdater() override;

    // The newest count stored events of the conversation, oldest first.
    void loadLastInboxMessages(int64_t count);
    // The device's unconfirmed messages to this conversation, as local copies.
    void loadOutboxMessages();
    // A confirmed message replaces its local copy (same outbox device and index).
    void processCreateEvent(const GUID& device, SyncEvent* event);
    // A message row at the end; hidden audio announcements never get one.
    void insertEvent(SyncEvent* event);

    SmartPointer<ContactNode> m_row;
};

} // namespace qen
