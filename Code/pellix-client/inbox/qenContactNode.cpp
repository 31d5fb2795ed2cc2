// qen::ContactNode: the conversation row's layout and drawing, its latest message, the events it
// receives and the opening of the conversation; qen::MessageListUpdater: the message rows.
#include "pellix-client/inbox/qenContactNode.h"

#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "pellix-client/inbox/qenInboxHost.h"
#include "pellix-client/inbox/qenMessageNode.h"
#include "pellix-client/inbox/qenMessagingContext.h"
#include "pellix/qenMessagingLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qen {

namespace {

// Keeps a conversation row in step with its messages: the row draws an icon, a name and a preview
// of the latest event, and selecting it fills it with message rows. Events come live through
// slotEventReceived or from the logs through loadLatestMessage and onSelect. Message rows enter
// through insertEvent, which refuses hidden audio, stamps the change and trims the rows to
// MaxMessages. An outgoing message carries position -1 until its Create event replaces it.
constexpr int32_t FlagHiddenAudio = 0x04;
constexpr int32_t FlagCallNotice = 0x100;

DatumExtContact* contactOf(const ContactNodePrivate& p) {
    return p.m_datum ? p.m_datum->getContact() : nullptr;
}

// Raises the status of the event's message to the update's; a status never falls. True when it
// rose.
bool raiseStatus(SyncEvent* event, const SyncEvent& update) {
    // With a stored status of 2, an update of 1 or 2 returns false and callers skip the redraw; an
    // update of 3 is stored and returns true.
    if (!event || !event->message || !update.message || event->message->status >= update.message->status)
        return false;
    event->message->status = update.message->status;
    return true;
}

// A visible change, also while the client is idle: the following steps are full frames that draw it.
void stampChange() {
    if (System* system = internal::g_system)
        system->changeStamp = system->frameTime.load();
}

// The signed-in user's messaging logs through the rows' session; empty without one.
std::optional<SyncClientHandler> sessionLogs() {
    const MessagingContext& context = messagingContext();
    // Reading needs the messaging logic, a signed-in user and a table key with a store; if one is
    // missing, callers load nothing.
    if (!context.messaging || context.user == GUID() || !context.messaging->m_userTableKey.getStore())
        return std::nullopt;
    std::optional<SyncClientHandler> logs(std::in_place, context.messaging->m_userTableKey, context.user,
                                          context.device);
    // A user who never reached a server has no logs yet: nothing to read, and no fault.
    if (!logs->hasLogs())
        return std::nullopt;
    return logs;
}

} // namespace

ContactNodePrivate::ContactNodePrivate() {
    // Embedded actors that references may pass through must never be deleted by one.
    m_nameText.increaseReferenceCount();
    m_icon.increaseReferenceCount();
    // Without a running System there is no theme to ask, so the name keeps the font it was
    // constructed with.
    if (System* s = internal::g_system)
        m_nameText.setFont(s->getTheme()->m_fontMedium.get());
    m_nameText.m_color = ColorPreset::White;
    m_nameText.setVerticalAlign(TextActor::AlignInkCenter);
    m_icon.m_scaleMode = RectActor::ScaleFit;
}

ContactNodePrivate::~ContactNodePrivate() = default;

ContactNode::ContactNode(GadgetTreeList* list)
    : EventNode(list)
    , m_private(new ContactNodePrivate()) {
    m_tappable = true;
    m_longPressEditMode = true;
    m_showArrow = false;
    m_anchorBottom = true;
    m_separatorAbove = false;
}

ContactNode::~ContactNode() {
    // The preview points back at this row.
    if (m_private->m_previewNode)
        m_private->m_previewNode->m_parentNode = nullptr;
}

std::string ContactNode::getTitleText() {
    return m_private->m_nameText.getText();
}

// The row is three text lines high whatever width is offered: a line height of 20 gives 60.
// Without a System or font it is 0.
float ContactNode::getVerticalNodeSize(float) {
    System* s = internal::g_system;
    const BitmapFont* font = s ? s->getTheme()->m_fontMediumLarge.get() : nullptr;
    return font ? 3.0f * float(font->m_lineHeight) : 0.0f;
}

// A row without a message reports time 0.
int64_t ContactNode::getLastEventTime() {
    const SyncEvent* event = m_private->m_latestEvent.get();
    return event && event->message ? event->message->postTime : 0;
}

// A row without a contact gives the empty GUID, which the loaders below take as no conversation
// and read nothing.
GUID ContactNode::getConversationGUID() const {
    const DatumExtContact* contact = contactOf(*m_private);
    return contact ? contact->userGUID : GUID();
}

void ContactNode::onLayout() {
    GadgetTreeListNode::onLayout();
    ContactNodePrivate& p = *m_private;
    const float a = currentThemeSizes().A;
    const float x0 = m_contentRect.leftTop.x, y0 = m_contentRect.leftTop.y;
    const float x1 = m_contentRect.rightBottom.x, y1 = m_contentRect.rightBottom.y;
    p.m_icon.m_bounds = Rect{Float2(x0, y0), Float2(x0 + a, y1)};
    const float half = std::floor(a / 2);
    const float L = x0 + a + half;
    // The name takes 30% of the space right of the icon, held between 3 and 7 icon widths. With a
    // = 40, x0 = 0 and x1 = 600, L is 60 and w is 162, so the preview starts at 242.
    const float w = std::min(std::max(0.3f * (x1 - L), 3 * a), 7 * a);
    // The preview needs at least 3 icon widths beside the name. With a = 40 and x0 = 0, x1 = 300
    // leaves exactly 120 and shows it, while 299 hides it and gives the name the full width.
    p.m_previewHidden = !p.m_previewNode || x1 - w - L < 3 * a;
    if (p.m_previewHidden) {
        p.m_nameText.setWordWrap(int(x1 - L));
        p.m_nameText.setBounds(Rect{Float2(L, y0), Float2(x1, y1)});
    } else {
        p.m_nameText.setWordWrap(int(w));
        p.m_nameText.setBounds(Rect{Float2(L, y0), Float2(L + w, y1)});
        // The preview lays its bubble out from the top of its bounds, at the right edge; the
        // bounds then move down by half of what the bubble leaves of the row's height, so that
        // the bubble stands in the middle of the row and clear of the bar above the first row.
        MessageNode* preview = p.m_previewNode.get();
        const Rect bounds{Float2(L + w + half, y0), Float2(x1, y1)};
        preview->setBounds(bounds);
        // The first layout is needed to learn the bubble's height. A row of 60 with a bubble of 41
        // moves the bounds down by 9, and a bubble taller than the row moves them by 0; the second
        // layout then applies the shift.
        preview->validateLayout();
        const float down =
            std::max(0.0f, std::floor(0.5f * ((y1 - y0) - preview->m_bubble.m_bounds.height())));
        preview->setBounds(Rect{bounds.leftTop + Float2(0, down), bounds.rightBottom});
        preview->validateLayout();
    }
    // Contacts are marked as recipients only while the list window holds rows to share.
    const InboxWindow* window = InboxWindow::of(m_list);
    m_markable = window && window->hasQueuedShareItems();
    setActualClientBounds(m_contentRect);
}

void ContactNode::onRender(Renderer* r) {
    GadgetTreeListNode::onRender(r);
    if (!r)
        return;
    ContactNodePrivate& p = *m_private;
    if (!r->isClipEmpty()) {
        p.m_icon.onRender(r);
        p.m_nameText.onRender(r);
    }
    // The preview is held beside the child nodes, not inserted among them, so the row lays it out
    // and draws it itself.
    MessageNode* preview = p.m_previewNode.get();
    if (preview && !p.m_previewHidden && preview->isVisible()) {
        preview->validateLayout();
        preview->onRender(r);
    }
}

void ContactNode::loadLatestMessage() {
    const DatumExtContact* contact = contactOf(*m_private);
    const std::optional<SyncClientHandler> logs = contact ? sessionLogs() : std::nullopt;
    if (!logs)
        return;
    const SyncClientHandler& handler = *logs;
    SyncEventList events;
    // A limit of 1 before the inbox end asks for just the newest event with this contact; if there
    // is none, the current preview stays.
    handler.getInboxEventsBefore(handler.getGlobalInboxEndPosition(), 1, contact->userGUID, events);
    if (!events.empty())
        setLatestMessage(events.back().get());
}

void ContactNode::setLatestMessage(SyncEvent* event) {
    if (!event)
        return;
    ContactNodePrivate& p = *m_private;
    // The row holds the event itself as well as the preview, because later status updates are
    // matched against this event's position.
    p.m_latestEvent = event;
    // Something else may still hold the old preview after it is replaced, so its pointer back to
    // this row is cleared first.
    if (p.m_previewNode)
        p.m_previewNode->m_parentNode = nullptr;
    p.m_previewNode = new MessageNode(m_list, event, contactOf(p), true);
    p.m_previewNode->m_parentNode = this;
    postLayout();
    // The row's new preview (and its place in the sorted list) is a visible change.
    stampChange();
}

void ContactNode::createOutboxMessage(SyncEvent* event) {
    if (!event)
        return;
    setLatestMessage(event);
    // Position -1 marks the message as not yet in the inbox; processCreateEvent looks for that
    // mark when the real event arrives. The preview's event is this same object, so it carries the
    // mark too.
    event->position = -1;
    MessageListUpdater(this).insertEvent(event);
}

void ContactNode::slotEventReceived(const GUID& device, SyncEvent* event) {
    if (!event || !event->message)
        return;
    // The calls below may drop other references to the event, so this one keeps it alive until the
    // slot returns.
    const SmartPointer<SyncEvent> held(event);
    const SyncMessage& message = *event->message;
    // Call notices are dropped before they can touch the preview or the rows.
    if (message.flags & FlagCallNotice)
        return;
    if (message.flags & FlagHiddenAudio) {
        QEN_LOG_ERROR << "Contact Node Received Hidden Audio Message";
        return;
    }
    // The two update types keep the index of the message they refer to in different fields; from
    // here on one variable serves both.
    int64_t index = -1;
    if (event->type == SyncEvent::UpdateReceiverInbox)
        index = event->updateReceiverInboxEventIndex;
    else if (event->type == SyncEvent::UpdateSenderInbox)
        index = event->updateSenderInboxEventIndex;
    const bool update =
        event->type == SyncEvent::UpdateReceiverInbox || event->type == SyncEvent::UpdateSenderInbox;
    SyncEvent* latest = m_private->m_latestEvent.get();
    if (update) {
        // The preview's and the open bubble's read marks follow at once, on an idle screen too.
        if (latest && latest->position == index && raiseStatus(latest, *event))
            stampChange();
    } else if (event->type == SyncEvent::Create) {
        // The preview follows a new message even while the conversation is closed.
        setLatestMessage(event);
    }
    // Only the active row changes its message rows; a closed conversation rebuilds them from the
    // logs when it is selected.
    if (!m_list || m_list->getActiveNode() != this)
        return;
    if (update) {
        for (const SmartPointer<GadgetTreeListNode>& child : m_nodes) {
            MessageNode* row = dynamic_cast<MessageNode*>(child.get());
            if (row && row->m_event && row->m_event->position == index) {
                if (raiseStatus(row->m_event.get(), *event))
                    stampChange();
                // A position names one message, so the search stops at the first match even when
                // its status did not rise.
                break;
            }
        }
    } else if (event->type == SyncEvent::Create) {
        MessageListUpdater(this).processCreateEvent(device, event);
    }
}

void ContactNode::onSelect() {
    // Changing the active node may release references to this row, so it holds itself until the
    // method ends.
    const SmartPointer<ContactNode> self(this);
    if (m_list)
        m_list->setActiveNode(this);
    // The old rows go first; otherwise selecting the conversation again would show each logged
    // message twice.
    while (!m_nodes.empty())
        removeNode(m_nodes.back().get());
    MessageListUpdater updater(this);
    // Both loads insert through insertEvent, so inbox and outbox messages together stay within
    // MaxMessages.
    updater.loadLastInboxMessages(int64_t(MaxMessages));
    updater.loadOutboxMessages();
    m_stickToBottomMs = 100;
    m_jumpToBottom = true;
}

// ---- MessageListUpdater ----

MessageListUpdater::MessageListUpdater(ContactNode* row)
    : m_row(row) {}

MessageListUpdater::~MessageListUpdater() = default;

void MessageListUpdater::loadLastInboxMessages(int64_t count) {
    const GUID conversation = m_row ? m_row->getConversationGUID() : GUID();
    const std::optional<SyncClientHandler> logs = conversation != GUID() ? sessionLogs() : std::nullopt;
    if (!logs)
        return;
    const SyncClientHandler& handler = *logs;
    SyncEventList events;
    handler.getInboxEventsBefore(handler.getGlobalInboxEndPosition(), count, conversation, events);
    for (const SmartPointer<SyncEvent>& event : events)
        insertEvent(event.get());
}

void MessageListUpdater::loadOutboxMessages() {
    const GUID conversation = m_row ? m_row->getConversationGUID() : GUID();
    const std::optional<SyncClientHandler> logs = conversation != GUID() ? sessionLogs() : std::nullopt;
    if (!logs)
        return;
    const SyncClientHandler& handler = *logs;
    SyncEventList events;
    // The outbox is read over its whole range, across all conversations, so the loop picks out the
    // messages of this one.
    handler.getOutboxEventsRange(handler.getOutboxStartPosition(), handler.getOutboxEndPosition(), events);
    for (const SmartPointer<SyncEvent>& event : events) {
        if (!event || event->type != SyncEvent::Create || !event->message)
            continue;
        const SyncMessage& message = *event->message;
        // A direct message matches by its receiver and a group message by its group; one match is
        // enough.
        if (message.receiverGUID != conversation && message.groupGUID != conversation)
            continue;
        // Marked as pending, so that the Create event can later find and replace this row.
        event->position = -1;
        insertEvent(event.get());
    }
}

void MessageListUpdater::processCreateEvent(const GUID& device, SyncEvent* event) {
    if (!m_row || !event)
        return;
    for (const SmartPointer<GadgetTreeListNode>& child : m_row->m_nodes) {
        MessageNode* row = dynamic_cast<MessageNode*>(child.get());
        const SyncEvent* copy = row ? row->m_event.get() : nullptr;
        // An outbox index is compared together with its device, since two devices can each have an
        // entry 7. The position test leaves rows already confirmed in the inbox alone.
        if (copy && copy->position == -1 && copy->outboxEventIndex == event->outboxEventIndex &&
            copy->outboxDeviceGUID == device) {
            m_row->removeNode(row);
            // Removing the row changes the list being walked, so the loop must end here.
            break;
        }
    }
    // The event is inserted even when no pending row matched, as with a message that somebody else
    // sent.
    insertEvent(event);
}

void MessageListUpdater::insertEvent(SyncEvent* event) {
    if (!m_row || !event || !event->message || (event->message->flags & FlagHiddenAudio))
        return;
    ContactNode& row = *m_row;
    SmartPointer<MessageNode> bubble(new MessageNode(row.m_list, event, contactOf(*row.m_private), false));
    row.insertNode(bubble.get());
    stampChange();
    // Trimming follows the insertion: one row over the limit deletes one node from the top.
    while (row.m_nodes.size() > ContactNode::MaxMessages)
        row.deleteTopNode();
    row.m_stickToBottomMs = 100;
}

} // namespace qen
