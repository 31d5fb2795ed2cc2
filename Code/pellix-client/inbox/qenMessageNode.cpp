// qen::MessageNode: the bubble's texts, geometry, colours, marks, attachment picture, read
// acknowledgement and the opening of its attached item.
#include "pellix-client/inbox/qenMessageNode.h"

#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGregorianDate.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenMessagingContext.h"
#include "pellix/qenMessagingLogic.h"
#include "repo/qenDICOMString.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenDatumExtThumb.h"
#include "repo/qenGadgetDatumAudioPlayer.h"
#include "repo/qenGadgetImageViewer.h"
#include "repo/qenRepository.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// These are bits of SyncMessage::flags, so one message can carry several at once. With 0x28
// (attachment and photo) hasAttachment() can hold while sharesItem() fails, and a call notice may
// carry an attachment too.
constexpr int32_t FlagMarkup = 0x01;
constexpr int32_t FlagAudio = 0x02;
constexpr int32_t FlagAudioRecording = 0x04;
constexpr int32_t FlagAttachment = 0x08;
constexpr int32_t FlagForwarded = 0x10;
constexpr int32_t FlagPhoto = 0x20;
constexpr int32_t FlagCallNotice = 0x100;

Theme* theme() {
    // Null while no System exists; the constructor then sets null fonts instead of reading them
    // from a theme.
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// Halves away from zero.
float nearest(float v) {
    return std::round(v);
}

bool hasAttachment(const SyncMessage& m) {
    // The flag alone is not enough: with a default GUID there is no item to look up, so the bubble
    // reserves no square, draws no picture and opens nothing.
    return (m.flags & FlagAttachment) && m.attachedDatumGUID != GUID();
}

// A shared data item, not a photo: its description follows the body.
bool sharesItem(const SyncMessage& m) {
    // Masking both bits and comparing with one demands the attachment bit and forbids the photo
    // bit in a single test: 0x08 passes, 0x28 does not.
    return (m.flags & (FlagAttachment | FlagPhoto)) == FlagAttachment && m.attachedDatumGUID != GUID();
}

// A shared item that the text describes: not a call or an audio note, whose texts replace it.
bool describesAttachment(const SyncMessage& m) {
    // composeText() tests just sharesItem(), as the constructor overwrites its result for calls
    // and for audio in a preview. refreshAttachmentText() needs this narrower test, or a change in
    // the item's state would put the description over "calling...".
    return sharesItem(m) && !(m.flags & (FlagCallNotice | FlagAudio | FlagAudioRecording));
}

// The part of a volume on the device in whole percent, 0 to 99 while it is not whole.
int percentOnDevice(const Datum& volume) {
    const float ratio = volume.getDownloadedRatio();
    // Written as a negated comparison so that NaN lands here too, as well as a negative ratio;
    // converting NaN to int would be undefined.
    if (!(ratio >= 0.0f))
        return 0;
    // Truncates, then caps: 0.427 gives 42, 0.004 gives 0, and a ratio of 1.0 on a volume not yet
    // reported complete gives 99, so the text does not claim 100 percent too early.
    return std::clamp(int(ratio * 100.0f), 0, 99);
}

// A DICOM text as the inbox's rows show it: the rows' words for an absent value.
String orAbsent(const String& value, const char* absentKey) {
    // Trimming serves the test alone: a value of blanks counts as absent, while a present one
    // keeps its own spaces.
    if (value.trim_spaces().empty())
        return Object::tr(absentKey);
    return util::escapeMarkup(value);
}

// The patient's name as stored; the rows' words when it names nobody (empty, or only the
// separators of its components), as the rows decode it.
String patientOrAbsent(const String& name) {
    if (DICOMString(name).decodeName().trim_spaces().empty())
        return Object::tr("patient-unknown");
    return util::escapeMarkup(name);
}

// A markup body comes from another user: everything but environment values may show, since
// "{env:" would print the receiver's environment into the sender's message.
String withoutEnvironmentCodes(const String& body) {
    String text = body;
    // The replacement no longer contains the searched text, and the other markup codes of the body
    // stay in force.
    text.replace_all("{env:", "{!env:");
    return text;
}

// Width over height of the item's physical extent; 0 when an extent or spacing is 0 or not a
// number, so a broken item shows no picture instead of an infinite one.
float physicalAspect(const DatumExtImage& image) {
    const double pw = double(image.extents[0]) * image.spacing[0];
    const double ph = double(image.extents[1]) * image.spacing[1];
    // The negated comparisons also catch NaN, which "pw <= 0" would let through. Otherwise 512 x
    // 256 pixels with spacing 0.5 both ways give 256 / 128 = 2.
    if (!(pw > 0) || !(ph > 0) || !std::isfinite(pw) || !std::isfinite(ph))
        return 0;
    return float(pw / ph);
}

} // namespace

// Sets the look first, which needs no message, then builds the texts in steps that depend on each
// other: body, attachment state, composed text, author line, m_own, and last the texts or gadgets
// that replace the composed text for calls, audio and photos. Positions and the colours that
// depend on the sender come later, from layoutBubble().
MessageNode::MessageNode(GadgetTreeList* list, SyncEvent* event, DatumExtContact* contact, bool preview)
    : GadgetTreeListNode(list)
    , m_event(event)
    , m_preview(preview) {
    // Embedded actors that references may pass through must never be deleted by one.
    m_bubble.increaseReferenceCount();
    m_messageText.increaseReferenceCount();
    m_authorText.increaseReferenceCount();
    m_statusIcon.increaseReferenceCount();
    m_banner.increaseReferenceCount();

    m_tappable = true;
    m_separatorAbove = false;
    m_longPressEditMode = true;
    m_markable = !preview;
    m_plain = preview;

    const ThemeSizes s = currentThemeSizes();
    Theme* t = theme();
    m_bubble.m_scaleMode = RectActor::ScaleFixedSize;
    m_bubble.m_targetSize = Float2(2.5f * s.A, 2.5f * s.A);
    m_bubble.m_borderMode = RectActor::BorderNine;
    m_messageText.setFont(t ? t->m_fontMedium.get() : nullptr);
    // Both texts are parsed as markup, so each string from outside has to be escaped before it
    // reaches them; a raw user name or DICOM text could otherwise act as formatting codes.
    m_messageText.setParser(TextActor::ParserMarkup);
    m_messageText.m_color = ColorPreset::White;
    m_authorText.setFont(t ? t->m_fontSmall.get() : nullptr);
    m_authorText.m_color = ColorPreset::Gray;
    m_authorText.setParser(TextActor::ParserMarkup);
    m_authorText.setHorizontalAlign(TextActor::AlignRight);
    m_authorText.m_scrollLongLines = true;
    m_statusIcon.m_color = ColorPreset::Gray;
    m_statusIcon.m_scaleMode = RectActor::ScaleFit;
    m_statusIcon.m_prefetch = true;
    m_banner.setSprite("icon-new-banner.png");
    // This setting stays in force, since layoutBubble() sets the wrap width only for bubbles that
    // are not previews.
    if (preview)
        m_messageText.setWordWrap(0);

    // A node without a message keeps its look but has no texts. The other methods that use the
    // message repeat this test, so such a node lays out no bubble and draws nothing.
    if (!event || !event->message)
        return;
    const SyncMessage& message = *event->message;
    const MessagingContext& context = messagingContext();
    const GUID user = context.user;

    m_body = (message.flags & FlagMarkup) ? withoutEnvironmentCodes(message.body)
                                          : message.body.utf8_escape_controlcode();
    // Must come after m_body and before composeText(), which reads both members instead of asking
    // for the state itself.
    m_attachmentState = attachmentState();
    m_messageText.setText(composeText());

    String author;
    // Only a message from somebody else in a group needs a name; in a conversation with one
    // person, and on own messages, the line holds the time alone. A sender without a contact entry
    // gets the "unknown-author" text.
    if (contact && contact->isGroup() && message.senderGUID != user) {
        Repository* contacts = context.messaging ? context.messaging->m_contactsRepository.get() : nullptr;
        Datum* sender = contacts ? contacts->getDatumByContact(message.senderGUID) : nullptr;
        const DatumExtContact* senderContact = sender ? sender->getContact() : nullptr;
        author = senderContact ? util::escapeMarkup(senderContact->userName) : String(tr("unknown-author"));
        author += " - ";
    }
    author += getHRCreateTime();
    m_authorText.setText(std::move(author));

    // Needed from here on: the call notice below chooses its words by it, and layoutBubble() the
    // side, the colours and the room for the status icon.
    m_own = message.senderGUID == user;

    // Replaces the composed text whatever the message has attached.
    if (message.flags & FlagCallNotice)
        m_messageText.setText(m_own ? String(tr("calling")) + "..." : String(tr("incoming-call")));
    // Tested before the photo flag, so a message with both gets the audio player and no photo
    // viewer.
    if (message.flags & (FlagAudio | FlagAudioRecording)) {
        if (preview)
            m_messageText.setText(tr("audiomessage"));
        else {
            m_attachmentGadget =
                new GadgetDatumAudioPlayer(message.attachedDatumGUID, context.audioRepository, user);
            // The player's notice (no speaker) changes the bubble's height.
            enableRelayoutOn(2, m_attachmentGadget.get());
        }
    } else if (message.flags & FlagPhoto) {
        // The viewer starts without an item, as the photo may not have arrived yet; onRender()
        // hands it over each frame. The text of a full bubble is settled in layoutBubble(), which
        // knows whether the picture can be shown.
        if (preview)
            m_messageText.setText(tr("photo"));
        else
            m_attachmentGadget = new GadgetImageViewer();
    }
}

MessageNode::~MessageNode() = default;

// Takes a snapshot for refreshAttachmentText() to compare with the stored one. Fields that do not
// apply keep their defaults, so that they cannot make two snapshots differ. The item is a plain
// pointer that composeText() follows, hence both callers of composeText() store a fresh snapshot
// immediately before.
MessageNode::AttachmentState MessageNode::attachmentState() const {
    AttachmentState state;
    if (!m_event || !m_event->message)
        return state;
    const SyncMessage& message = *m_event->message;
    if (!sharesItem(message))
        return state;
    const MessagingContext& context = messagingContext();
    Datum* item = context.repository ? context.repository->getDatum(message.attachedDatumGUID) : nullptr;
    state.item = item;
    // Without the item, the reason for its absence is all the text can tell, so just the two
    // values that choose that reason are filled.
    if (!item) {
        state.arriving = context.serverListArriving;
        state.connected = context.connected;
        return state;
    }
    // Kept for comparison: when the DICOM texts are attached to an item already known, the pointer
    // changes and the description is composed anew.
    state.dicom = item->ext->dicom.get();
    state.access = item->hasAccess(context.user);
    state.connected = context.connected;
    // A presentation state has its pixels in the series it refers to, so the progress is read from
    // that series; for other items it is read from the item itself. If the series cannot be found,
    // volume stays false and no progress line is written.
    const Datum* volume = item;
    if (item->ext->presentationState) {
        Repository* repository = item->repository;
        volume = repository ? repository->clientGetReferencedDatumForPresentationState(context.user, item)
                            : nullptr;
        state.referenced = volume != nullptr;
    }
    if (volume && volume->ext->image) {
        state.volume = true;
        state.complete = volume->isLocalComplete();
        // Download mask and percentage count only while pixels are lacking. Once complete, both
        // fields take fixed values, so leftovers of the download cannot make the snapshot differ
        // and cause another layout.
        state.downloading = !state.complete && volume->downloadMask != 0;
        state.percent = state.complete ? 0 : percentOnDevice(*volume);
    }
    return state;
}

// The order of the tests decides: complete wins over everything, then a lost connection, then a
// running download. Incomplete, unconnected and at 40 percent thus reads as
// "attachment-offline-partly" with 40, even if a download was asked for. At 0 percent the offline
// and idle cases use words without a number.
String MessageNode::pixelsText(const AttachmentState& state) {
    if (state.complete)
        return tr("attachment-on-device");
    // Out of reach, a download waits however it was asked for.
    if (!state.connected)
        return state.percent == 0 ? String(tr("attachment-offline"))
                                  : String::formatTranslated("attachment-offline-partly", "d", state.percent);
    if (state.downloading)
        return String::formatTranslated("attachment-downloading", "d", state.percent);
    return state.percent == 0 ? String(tr("attachment-not-downloaded"))
                              : String::formatTranslated("attachment-partly", "d", state.percent);
}

// Starts from the body and adds the description according to m_attachmentState. The tests go from
// least to most known: no item, no access, no DICOM texts, then the full description. Access comes
// before the DICOM branches, so patient and study names appear only to a user who may open the
// item.
String MessageNode::composeText() const {
    String text = m_body;
    if (!m_event || !m_event->message)
        return text;
    if (!sharesItem(*m_event->message))
        return text;
    const AttachmentState& state = m_attachmentState;
    const bool preview = m_preview;
    // The line break separates the sender's words from the description; an empty body gets none,
    // or the bubble would begin with a blank line.
    if (!preview && !text.empty())
        text += "{eol}";
    const Datum* item = state.item;
    const DatumExtDICOM* dicom = item ? item->ext->dicom.get() : nullptr;
    if (!item) {
        // Not on this device: on its way with the server's list, out of reach, or not there at all.
        const char* reason = state.arriving     ? "attachment-arriving"
                             : !state.connected ? "attachment-offline"
                                                : "series-not-available";
        text +=
            preview ? String(tr("attachment")) : String::format("%s:{eol}%s", tr("attachment"), tr(reason));
    } else if (!state.access) {
        text += preview ? String(tr("attachment"))
                        : String::format("%s{eol}:%s", tr("attachment"), tr("no-access-rights"));
    } else if (!dicom) {
        // An accessible item without DICOM texts has nothing more to describe.
    } else if (preview) {
        text = tr("attachment");
    } else {
        // DICOM texts come from outside: they must not act as markup. An absent one reads as the
        // inbox's rows read it.
        text += String::format("%s: %s{eol}%s: %s{eol}", tr("patient"),
                               patientOrAbsent(dicom->patientName).c_str(), tr("study"),
                               orAbsent(dicom->studyDescription, "study-unknown").c_str());
        const String series = orAbsent(dicom->seriesDescription, "series-unknown");
        // Three kinds are told apart here: a report, a plain series, and a presentation state,
        // which is further split by whether its series was found.
        if (item->ext->structuredReport) {
            text += String::format("%s: %s", tr("report"), series.c_str());
        } else if (!item->ext->presentationState) {
            // "Series: Axial", as the patient and study lines above it and the report line.
            text += String::format("%s: %s", tr("series"), series.c_str());
        } else if (!state.referenced) {
            // The series line is left out here, since the series the state belongs to is not
            // available; the text says so instead.
            text += String::format("%s:{eol}%s{eol}%s", tr("attachment"), tr("presentation-state"),
                                   tr("missing-referenced-series"));
        } else {
            text += String::format("%s: %s", tr("series"), series.c_str());
            text += "{eol}{tr:presentation-state}";
            // The {tr:...} code just added is left for the markup parser of m_messageText, whereas
            // this description comes from the item and is escaped like the other DICOM texts.
            const String& description = item->ext->presentationState->contentDescription;
            if (!description.empty()) {
                text += ": ";
                text += util::escapeMarkup(description);
            }
        }
        // False for an item without an image, such as a report with text alone, and for a state
        // whose series is missing: neither has pixels to report on.
        if (state.volume)
            text += "{eol}" + pixelsText(state);
    }
    return text;
}

// Called from both the height query and the drawing, so a change is noticed whichever comes first.
// The second call then finds equal snapshots and returns false.
bool MessageNode::refreshAttachmentText() {
    if (!m_event || !m_event->message || !describesAttachment(*m_event->message))
        return false;
    const AttachmentState now = attachmentState();
    // Keeps the per-frame call cheap: the text is composed and laid out again only when a field
    // differs. During a download the percentage is whole, so going from 42.1 to 42.8 percent
    // changes nothing here.
    if (now == m_attachmentState)
        return false;
    m_attachmentState = now;
    m_messageText.setText(composeText());
    // The new text may have more or fewer lines, which changes the bubble's height. The change
    // stamp below asks for a further frame, as an idle interface draws none.
    postLayout();
    if (System* system = internal::g_system)
        system->changeStamp = system->frameTime.load();
    return true;
}

float MessageNode::getVerticalNodeSize(float width) {
    refreshAttachmentText();
    return GadgetTreeListNode::getVerticalNodeSize(width);
}

String MessageNode::getHRCreateTime() const {
    if (!m_event || !m_event->message)
        return String();
    return util::convertUTCDateTimeToLocalTime(m_event->message->createTime)
        .formatAsShortTextDateTime(nullptr);
}

// Turns the row's content area into the bubble's rectangle through layoutBubble(), then derives
// the touch area, the row's extent and the gadget's bounds from the result, so these steps must
// follow that call.
void MessageNode::onLayout() {
    GadgetTreeListNode::onLayout();
    if (!m_event || !m_event->message)
        return;
    const ThemeSizes s = currentThemeSizes();
    const float L = m_contentRect.leftTop.x;
    const float T = m_contentRect.leftTop.y;
    const float R = m_contentRect.rightBottom.x;
    // The height is provisional: layoutBubble() keeps the top, moves one side and sets the bottom
    // from the content.
    Rect b{Float2(L, T), Float2(R, T + 0.5f * s.D)};
    layoutBubble(b);
    m_touchRect = b;
    // The bounds reach half of s.D below the bubble, which leaves the gap to the next row.
    setActualClientBounds(
        Rect{Float2(b.leftTop.x, T), Float2(b.rightBottom.x, b.rightBottom.y + 0.5f * s.D)});
    if (m_attachmentGadget)
        m_attachmentGadget->setBounds(b);
}

// Works in passes: the largest width, the size of the attachment or photo, the text wrapped into
// what is left, the bubble's width and height from these, and finally the parts inside, cut from
// the finished rectangle. Each pass reads the results of the earlier ones, so their order matters.
void MessageNode::layoutBubble(Rect& rect) {
    if (!m_event || !m_event->message)
        return;
    const SyncMessage& message = *m_event->message;
    const ThemeSizes s = currentThemeSizes();
    const bool attached = hasAttachment(message);
    const bool previewAttached = m_preview && attached;
    const bool audio = (message.flags & FlagAudio) && !m_preview;
    const float lh = m_authorText.getLineHeight();

    // In a preview the square is as high as the text line and the author line together. In a full
    // bubble it is three author lines plus padding: a line height of 20 and s.P of 5 give 70.
    float ah = previewAttached ? m_messageText.getLineHeight() + lh : float(3 * lh + 2 * s.P);
    // A full bubble takes at most 80 percent of the row, a preview all of it, less the margin on
    // both sides. With a width of 500 and s.B of 10 that is 400 - 20 = 380, or 480 in a preview.
    const float maxW = nearest((rect.rightBottom.x - rect.leftTop.x) * (m_preview ? 1.0f : 0.8f)) - 2 * s.B;
    // On own messages the extra 1.5 line heights hold the status icon and its gap, the same amount
    // that is taken off the author line further down.
    const float authorW = std::min(m_authorText.getActualSize().x + (m_own ? 1.5f * lh : 0.0f), maxW);
    float aw = attached ? s.B + ah : 0;
    float ahh = attached ? ah : 0;
    const float textW = maxW - aw;

    m_photoShown = false;
    if ((message.flags & FlagPhoto) && !previewAttached) {
        // Looked up on each layout, because the item may have arrived or gained its image data
        // since the last one.
        Repository* repository = messagingContext().repository;
        Datum* item = repository ? repository->getDatum(message.attachedDatumGUID) : nullptr;
        const float aspect = item && item->ext->image ? physicalAspect(*item->ext->image) : 0.0f;
        if (aspect > 0) {
            m_messageText.setText("");
            const Rect area = m_list ? m_list->m_rowsArea : Rect();
            // The photo is fitted into 66 percent of the list's area, first by width, then by
            // height if it comes out too tall. In an area of 900 x 600, aspect 2 gives 594 x 297,
            // which fits; aspect 1 gives 594 x 594, over the limit of 396, and becomes 396 x 396.
            const float mw = 0.66f * area.width();
            const float mh = 0.66f * area.height();
            float w = mw, h = mw / aspect;
            if (h > mh) {
                w = mh * aspect;
                h = mh;
            }
            aw = w;
            ahh = h + 2 * s.A;
            m_photoShown = true;
        } else {
            // An earlier layout may have emptied the text for a picture that can no longer be
            // shown, so the word is set again.
            m_messageText.setText(tr("photo"));
        }
    }

    aw = nearest(aw);
    ahh = nearest(ahh);
    // The wrap width has to be set before the size is read, since the height of the text depends
    // on it.
    if (!m_preview)
        m_messageText.setWordWrap(int(textW));
    const Float2 textSize = m_messageText.getActualSize();
    const float tw = std::min(textSize.x, textW);

    // In a preview the author line, like the text, stands beside the attachment's square, so the
    // bubble holds the wider of the two and the square: else the date was cut at its left.
    float W = previewAttached ? std::max(tw, std::min(authorW, maxW - aw)) + aw + 2 * s.B
                              : std::max(tw + aw, authorW) + 2 * s.B;
    // An audio bubble has a fixed width, whatever its author line measures. It is set before the
    // player is asked for its notice height, which depends on the width.
    if (audio)
        W = 8 * s.A;
    // Own messages and previews keep the right edge and move the left; incoming ones do the
    // reverse.
    if (m_own || m_preview)
        rect.leftTop.x = rect.rightBottom.x - W;
    else
        rect.rightBottom.x = rect.leftTop.x + W;

    float c;
    if (previewAttached)
        c = s.B + ahh;
    else if (audio)
        c = s.B + 1.5f * s.A;
    else
        c = lh + s.B + std::max(textSize.y, ahh);
    // A player with something to tell (no speaker) holds it above the author line.
    if (GadgetDatumAudioPlayer* player = dynamic_cast<GadgetDatumAudioPlayer*>(m_attachmentGadget.get()))
        c += player->getNoticeHeight(W);
    rect.rightBottom.y = rect.leftTop.y + c + 1.5f * s.B;

    m_bubble.setSprite(m_own ? "border-bubble-right.png" : "border-bubble-left.png");
    m_bubble.m_bounds = rect;

    // The margins match the height set above: that height is c + 1.5 * s.B, so c - s.B remains
    // inside, in the common case one author line plus the taller of text and attachment.
    Rect i{Float2(rect.leftTop.x + s.B, rect.leftTop.y + s.B),
           Float2(rect.rightBottom.x - s.B, rect.rightBottom.y - 1.5f * s.B)};
    if (previewAttached) {
        m_attachmentRect =
            Rect{Float2(i.rightBottom.x - ahh, i.leftTop.y), Float2(i.rightBottom.x, i.leftTop.y + ahh)};
        i.rightBottom.x = m_attachmentRect.leftTop.x - s.B;
    }
    // The author line is cut from the bottom before the area for text and attachment is shortened
    // by the same height; the other way round it would lie one line too high.
    Rect a{Float2(i.leftTop.x, i.rightBottom.y - lh), i.rightBottom};
    i.rightBottom.y -= lh;
    if (m_own) {
        // A square of one line height at the right end; the author line gives up 1.5, which leaves
        // half a line between them.
        m_statusIcon.m_bounds = Rect{Float2(a.rightBottom.x - lh, a.leftTop.y), a.rightBottom};
        m_statusIcon.m_visible = true;
        a.rightBottom.x -= 1.5f * lh;
    } else {
        m_statusIcon.m_visible = false;
    }
    m_authorText.setBounds(a);

    if (m_preview) {
        m_messageText.setHorizontalAlign(TextActor::AlignLeft);
    } else if (attached || (message.flags & FlagCallNotice)) {
        // The square sits at the right and the text ends one margin before it. A call notice
        // without an attachment or photo has ahh 0, so its square is empty.
        m_attachmentRect =
            Rect{Float2(i.rightBottom.x - ahh, i.leftTop.y), Float2(i.rightBottom.x, i.leftTop.y + ahh)};
        i.rightBottom.x = m_attachmentRect.leftTop.x - s.B;
        m_messageText.setHorizontalAlign(TextActor::AlignLeft);
    } else {
        m_messageText.setHorizontalAlign(m_own ? TextActor::AlignRight : TextActor::AlignLeft);
    }
    m_messageText.setBounds(i);

    if (m_own) {
        m_bubble.m_color = Float4(0.25f, 0.25f, 0.25f, 1.0f);
        m_authorText.m_color = ColorPreset::Gray;
        m_messageText.m_color = ColorPreset::BrightGray;
    } else {
        m_bubble.m_color = (message.flags & FlagForwarded) ? ColorPreset::Gray * 0.75f : ColorPreset::Gray;
        m_authorText.m_color = ColorPreset::BrightGray;
        m_messageText.m_color = ColorPreset::White;
    }
}

void MessageNode::onRender(Renderer* r) {
    if (!r || !m_event || !m_event->message)
        return;
    // A preview is laid out by its contact row, which places it after its size.
    if (refreshAttachmentText() && m_preview && m_parentNode)
        m_parentNode->postLayout();
    m_noDecorations = true;
    GadgetTreeListNode::onRender(r);
    SyncMessage& message = *m_event->message;
    const MessagingContext& context = messagingContext();

    // Drawn under the lock screen, or behind another screen, the message is not read: its time on
    // screen starts again once the user can see it.
    if (!context.inSight)
        m_visibleMs = 0;
    // Own messages, previews and messages already read do not take part. The messaging logic is
    // tested here too, so the acknowledgement below can call it without another check.
    const bool unreadInSight = !m_own && !m_preview && context.inSight &&
                               message.status < SyncMessage::StatusRead && context.messaging;
    // Until it counts as read, the frames go on: an idle interface draws no frame, and the time
    // on screen would stand still short of the mark (after unlocking, say, with nothing moving).
    if (unreadInSight && m_visibleMs <= ReadAfterMs)
        if (System* system = internal::g_system)
            system->changeStamp = system->frameTime.load();
    // The counterpart of the test above: at exactly 1500 ms another frame is still requested, at
    // 1501 the message is acknowledged.
    if (unreadInSight && m_visibleMs > ReadAfterMs) {
        context.messaging->slotSendMessageReadACK(m_event.get());
        // The user has seen the new messages the tab and the window title count.
        if (context.readOnScreen)
            context.readOnScreen(message.groupGUID != GUID() ? message.groupGUID : message.senderGUID);
        // The contact row's preview of this very message must stop showing it as unread.
        if (ContactNode* row = dynamic_cast<ContactNode*>(m_parentNode)) {
            // The contact row's preview is a separate node with its own event pointer, so it is
            // matched by position. A preview already showing a newer message has another position
            // and keeps its mark.
            MessageNode* preview = row->m_private->m_previewNode.get();
            SyncEvent* shown = preview ? preview->m_event.get() : nullptr;
            if (preview && !preview->m_own && shown && shown->message && shown->position == m_event->position)
                shown->message->status = std::max<int32_t>(shown->message->status, SyncMessage::StatusRead);
        }
    }

    // Read once, so that the colour pushed here and the one popped at the end stay paired; a
    // return added in between would have to pop it as well.
    const bool pressed = m_pressTouch != nullptr;
    if (pressed)
        r->pushColor(ColorPreset::Primary);
    if (!r->isClipEmpty())
        m_bubble.onRender(r);
    if (m_attachmentGadget && m_attachmentGadget->isVisible() && !r->isClipEmpty()) {
        m_attachmentGadget->validateLayout();
        m_attachmentGadget->onRender(r);
    }

    // Layout shows the icon on each own message, but here the status decides: a message neither
    // delivered nor read shows none.
    m_statusIcon.m_visible = false;
    if (m_own) {
        const int32_t status = message.status;
        if (status == SyncMessage::StatusDelivered || status == SyncMessage::StatusRead) {
            if (status != m_iconStatus)
                m_statusIcon.setSprite(status == SyncMessage::StatusRead ? "icon-eye.png" : "icon-check.png");
            m_statusIcon.m_visible = true;
        }
        m_iconStatus = status;
        if (!r->isClipEmpty())
            m_statusIcon.onRender(r);
    }

    // A photo in a full bubble goes to the viewer, which gets null when layoutBubble() found no
    // usable extent. Other attachments, and photos in a preview, are drawn as a small picture in
    // m_attachmentRect.
    if (hasAttachment(message)) {
        Repository* repository = context.repository;
        Datum* item = repository ? repository->getDatum(message.attachedDatumGUID) : nullptr;
        if (m_preview || !(message.flags & FlagPhoto))
            renderAttachedDatum(r, item);
        else if (GadgetImageViewer* viewer = dynamic_cast<GadgetImageViewer*>(m_attachmentGadget.get()))
            viewer->setDatum(m_photoShown ? item : nullptr);
    }

    if (!r->isClipEmpty()) {
        m_authorText.onRender(r);
        if (!((message.flags & FlagAudio) && !m_preview))
            m_messageText.onRender(r);
    }

    // The status is read anew here, after the acknowledgement above. The banner sits in the lower
    // right corner of the bubble and also appears on previews.
    if (!m_own && message.status < SyncMessage::StatusRead && !r->isClipEmpty()) {
        const ThemeSizes s = currentThemeSizes();
        const Rect& b = m_bubble.m_bounds;
        m_banner.m_bounds = Rect{Float2(b.rightBottom.x - s.C, b.rightBottom.y - s.C - 0.1f * s.A),
                                 Float2(b.rightBottom.x, b.rightBottom.y - 0.1f * s.A)};
        m_banner.onRender(r);
    }
    if (pressed)
        r->popColor();
}

// Chooses the picture by what the item has: the broken icon without item or access, then its own
// thumbnail, then the referenced series' thumbnail under a note icon for a presentation state,
// then a page icon for a report. An accessible item with none of these leaves the square undrawn.
void MessageNode::renderAttachedDatum(Renderer* r, Datum* item) {
    if (!r)
        return;
    const ThemeSizes s = currentThemeSizes();
    const Rect& square = m_attachmentRect;
    const Rect inner{square.leftTop + Float2(s.P, s.P), square.rightBottom - Float2(s.P, s.P)};
    RectActor backdrop, image, keyImage;
    // These actors live on the stack; the extra reference keeps a passing smart pointer from
    // deleting them, as with the members in the constructor.
    backdrop.increaseReferenceCount();
    image.increaseReferenceCount();
    keyImage.increaseReferenceCount();
    backdrop.m_color = ColorPreset::Black;
    backdrop.m_bounds = square;
    image.m_bounds = inner;
    image.m_prefetch = true;
    auto draw = [r](RectActor& actor) {
        if (!r->isClipEmpty())
            actor.onRender(r);
    };
    auto broken = [&] {
        image.m_bounds = inner;
        image.setSprite("icon-broken-series.png");
        draw(image);
    };

    const GUID user = messagingContext().user;
    if (!item || !item->hasAccess(user)) {
        broken();
        return;
    }
    // Fits the physical proportions into the square by the longer side and centres the result: 256
    // x 128 in a square of 100 becomes 100 x 50. With a zero or non-finite longest side the whole
    // square is kept.
    if (const DatumExtImage* extent = item->ext->image.get()) {
        const float pw = float(extent->extents[0] * extent->spacing[0]);
        const float ph = float(extent->extents[1] * extent->spacing[1]);
        const float longest = std::max(pw, ph);
        if (longest > 0 && std::isfinite(longest)) {
            const float W = inner.width();
            const float tw = W * pw / longest, th = W * ph / longest;
            const Float2 centre = (inner.leftTop + inner.rightBottom) * 0.5f;
            image.m_bounds = Rect{centre - Float2(tw, th) * 0.5f, centre + Float2(tw, th) * 0.5f};
        }
    }
    if (item->ext->thumb && item->ext->thumb->sprite) {
        draw(backdrop);
        image.m_sprite = item->ext->thumb->sprite;
        draw(image);
    } else if (item->ext->presentationState) {
        Repository* repository = item->repository;
        Datum* referenced =
            repository ? repository->clientGetReferencedDatumForPresentationState(user, item) : nullptr;
        if (!referenced) {
            broken();
            return;
        }
        if (referenced->ext->thumb && referenced->ext->thumb->sprite) {
            image.m_sprite = referenced->ext->thumb->sprite;
            // Moved away from the top and right edges by 3 * s.P, which makes room for the note
            // icon overlapping that corner. Without a thumbnail the icon is drawn alone.
            image.m_bounds = Rect{Float2(inner.leftTop.x, inner.leftTop.y + 3 * s.P),
                                  Float2(inner.rightBottom.x - 3 * s.P, inner.rightBottom.y)};
            draw(image);
        }
        const float W = inner.width(), H = inner.height();
        keyImage.setSprite("icon-postit-key-image.png");
        keyImage.m_shadow = true;
        keyImage.m_scaleMode = RectActor::ScaleFixedHeight;
        keyImage.m_horizontalAlign = 2;
        keyImage.m_verticalAlign = 2;
        keyImage.m_targetSize = Float2(0, nearest(H * 0.5f));
        // The icon's area begins a seventh of the width in and rises above the square's inner edge
        // by 1/32 of its height, so 64 gives 2.
        keyImage.m_bounds =
            Rect{Float2(inner.leftTop.x + nearest(W / 7), inner.leftTop.y - nearest(H * 0.03125f)),
                 inner.rightBottom};
        draw(keyImage);
    } else if (item->ext->structuredReport) {
        draw(backdrop);
        // Undoes the fit to the image extent above, whose proportions do not concern the page
        // icon.
        image.m_bounds = inner;
        image.setSprite("icon-page.png");
        draw(image);
    }
}

void MessageNode::onSelect() {
    if (!m_event || !m_event->message || !hasAttachment(*m_event->message))
        return;
    const SyncMessage& message = *m_event->message;
    const MessagingContext& context = messagingContext();
    Datum* item = context.repository ? context.repository->getDatum(message.attachedDatumGUID) : nullptr;
    if (!item || !item->hasAccess(context.user))
        return;
    // The first tap on an incomplete photo just starts its download; once the photo is on the
    // device, a further tap opens it.
    if ((message.flags & FlagPhoto) && !item->isLocalComplete()) {
        item->startDownload(-1);
        return;
    }
    // Opening runs a callback that may change the list or the repository. The two references keep
    // this node and the item alive until the end, as m_list is still read afterwards.
    SmartPointer<MessageNode> self(this);
    SmartPointer<Datum> held(item);
    if (context.openDatum)
        context.openDatum(item);
    if (m_list)
        m_list->deactivate();
}

void MessageNode::onTouch(TouchState* ts) {
    if (m_attachmentGadget && m_attachmentGadget->isTouchable()) {
        // The gadget's layout is brought up to date first, so the touch is tested against its
        // present bounds. The row receives the touch afterwards in either case.
        m_attachmentGadget->validateLayout();
        m_attachmentGadget->onTouch(ts);
    }
    GadgetTreeListNode::onTouch(ts);
}

} // namespace qen
