// qen::MessageNode: one message of a conversation as a chat bubble, a row of the inbox's tree
// list; the contact row (qenContactNode.h) keeps one more in preview mode for its latest
// message. The bubble shows the text (or the attached item's description, a call notice, an
// audio note with its player, a photo), an author and time line, a delivery or read mark on own
// messages and a new banner on unread incoming ones; showing an unread message for more than
// 1.5 s acknowledges it as read. The session comes from messagingContext().
#pragma once

#include "core/gui/qenGadgetTreeListNode.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <string>

namespace qen {

class Datum;
class DatumExtContact;
class GadgetTreeList;
class SyncEvent;

class MessageNode : public GadgetTreeListNode {
    QEN_OBJECT(MessageNode)
public:
    // Shown longer than this (ms), an unread incoming message is acknowledged as read.
    static constexpr unsigned ReadAfterMs = 1500;

    // contact: the conversation's contact extension (a person or a group; may be null). A preview
    // is the static latest-message bubble inside a contact row.
    MessageNode(GadgetTreeList* list, SyncEvent* event, DatumExtContact* contact, bool preview);
    ~MessageNode() override;

    void onRender(Renderer* r) override;
    // The attachment's gadget gets the touches first, then the row.
    void onTouch(TouchState* ts) override;
    void onLayout() override;
    // Opens the attached item (or starts downloading a photo that is not yet on the device).
    void onSelect() override;
    // The row's height, after the shared item's description has followed the item's state.
    float getVerticalNodeSize(float width) override;

    // The create time as local short date and time.
    String getHRCreateTime() const;
    // Places the bubble: rect comes with the content's left and right and its top, and leaves
    // with the bubble's rectangle; the parts inside are placed too.
    void layoutBubble(Rect& rect);
    // The attached item's picture in m_attachmentRect (item may be null).
    void renderAttachedDatum(Renderer* r, Datum* item);

    SmartPointer<SyncEvent> m_event;
    // The audio player or the photo viewer; null otherwise.
    SmartPointer<Gadget> m_attachmentGadget;
    RectActor m_bubble;
    TextActor m_messageText;
    TextActor m_authorText;
    RectActor m_statusIcon;
    Rect m_attachmentRect;
    bool m_preview = false;
    bool m_own = false;

    // Composes the shared item's description anew when the item's state changed since it was
    // last composed (arrived, lost, downloading on, done); true when the text changed.
    bool refreshAttachmentText();

private:
    // What a shared item's description says depends on: the bubble tells the item's state as it
    // is now (described, with where its pixels are: on the device, downloading with its progress,
    // waiting for a server out of reach, not yet fetched; or not available and why).
    struct AttachmentState {
        const Datum* item = nullptr;
        const void* dicom = nullptr;
        bool access = false;
        bool referenced = false;
        bool arriving = false;
        bool connected = false;
        // The item (or a state's series) has pixels to download.
        bool volume = false;
        // They are all on the device.
        bool complete = false;
        // Their download runs.
        bool downloading = false;
        // The part on the device in whole percent, 0 to 99 while not complete.
        int percent = 0;
        bool operator==(const AttachmentState&) const = default;
    };
    AttachmentState attachmentState() const;
    // Where the described item's pixels are, in words.
    static String pixelsText(const AttachmentState& state);
    // The message text: the body with the shared item's description for m_attachmentState.
    String composeText() const;

    // The body as shown: escaped unless it is markup.
    String m_body;
    AttachmentState m_attachmentState;
    // The new banner of unread incoming messages.
    RectActor m_banner;
    // The photo's item has a usable extent: the viewer shows it (else the text says "photo").
    bool m_photoShown = false;
    // The status whose icon m_statusIcon holds, so the sprite is looked up only on a change.
    int32_t m_iconStatus = 0;
};

} // namespace qen
