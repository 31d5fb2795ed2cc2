// qen::GadgetPhoneCall: the call control: calling, ringing, accepting, hanging up, and what each
// announcement of the server means for the call.
#include "phone/qenGadgetPhoneCall.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// GUID() is the all-zero value, which stands for "nobody" throughout this window: no partner, no
// caller, or an announcement that the call has ended.
bool isZero(const GUID& guid) {
    return guid == GUID();
}

// Both colours get the same tint, so selecting the button does not change its look. The
// constructor's initialiser list calls this, so a missing System has to be bearable here: the
// button then gets a null sprite.
GadgetButton* makeCallButton(const char* icon, const Float4& tint, const char* help) {
    System* system = internal::g_system;
    GadgetButton* button = GadgetButton::create(system ? system->getSprite(icon) : nullptr);
    button->m_normalFrontColor = tint;
    button->m_selectedFrontColor = tint;
    button->setColorBySelection(true);
    button->setHelpResource(help);
    return button;
}

const Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

} // namespace

GadgetPhoneCall::GadgetPhoneCall()
    : m_acceptButton(makeCallButton("icon-call-accept.png", ColorPreset::WhiteGreen, "help-init-call-button"))
    , m_cancelButton(makeCallButton("icon-call-cancel.png", ColorPreset::WhiteRed, "help-cancel-call-button"))
    , m_statusActor(new TextActor)
    , m_nameActor(new TextActor)
    , m_noticeActor(new TextActor) {
    const Theme* th = theme();
    m_panelActor.setSprite("border-bright.png");
    m_panelActor.m_color = ColorPreset::Gray;
    m_panelActor.m_borderMode = RectActor::BorderNine;
    m_backdropActor.m_color = Float4(0, 0, 0, 0.75f);
    // The actor keeps a pointer to the fade, not a copy, so later setOpaque calls reach the
    // drawing. The fade is declared before the actor in the class and therefore outlives it.
    m_backdropActor.m_animColor = &m_backdropFade;
    m_statusActor->setFont(th ? th->m_fontMedium.get() : nullptr);
    m_statusActor->setHorizontalAlign(TextActor::AlignCenter);
    m_statusActor->setVerticalAlign(TextActor::AlignCenter);
    // A contact's name is shown as it is written, never read as markup.
    m_nameActor->setParser(TextActor::ParserPlain);
    m_nameActor->setFont(th ? th->m_fontLarge.get() : nullptr);
    m_nameActor->m_color = ColorPreset::Primary;
    m_nameActor->setHorizontalAlign(TextActor::AlignCenter);
    m_nameActor->setVerticalAlign(TextActor::AlignCenter);
    m_noticeActor->setFont(th ? th->m_fontSmall.get() : nullptr);
    m_noticeActor->m_color = ColorPreset::Yellow;
    m_noticeActor->setHorizontalAlign(TextActor::AlignCenter);
    m_noticeActor->m_visible = false;
    insertChild(m_nameActor.get());
    insertChild(m_statusActor.get());
    insertChild(m_acceptButton.get());
    insertChild(m_cancelButton.get());
    insertChild(m_noticeActor.get());
    m_acceptButton->signalClicked.connect(this, &GadgetPhoneCall::slotAccept);
    m_cancelButton->signalClicked.connect(this, &GadgetPhoneCall::slotCancel);
    m_backdropFade.enableAnimation();
    setActiveSkipAnim(false);
}

GadgetPhoneCall::~GadgetPhoneCall() = default;

// Changes to the three state fields reach the screen only through this call. The ending paths do
// not call it, so the last name and status stay on the panel while it is being hidden.
void GadgetPhoneCall::showState() {
    m_statusActor->setText(m_statusText.c_str());
    m_nameActor->setText(m_nameText.c_str());
    m_acceptButton->setActive(m_acceptActive);
}

// The visible flag doubles as the guard: without a notice no layout is posted, so each start and
// end of a call may call this freely.
void GadgetPhoneCall::clearNotice() {
    if (!m_noticeActor->m_visible)
        return;
    // Hiding alone is not enough, because getNoticeText() reads the actor's text whether or not it
    // is visible.
    m_noticeActor->setText("");
    m_noticeActor->m_visible = false;
    noticeChanged();
}

void GadgetPhoneCall::noticeChanged() {
    postLayout();
    // The devices are asked for a while after the call window last changed: an idle program
    // draws the notice only when it is told that the screen changed.
    if (System* system = internal::g_system)
        system->changeStamp = system->frameTime.load();
}

void GadgetPhoneCall::setSoundDevices(bool microphone, bool speaker) {
    if (microphone && speaker) {
        clearNotice();
        return;
    }
    // Both devices missing has to be tested first, since the microphone test alone would also
    // match that case. With microphone false and speaker true the key is "call-no-microphone".
    m_noticeActor->setText(tr(!microphone && !speaker ? "call-no-sound"
                              : !microphone           ? "call-no-microphone"
                                                      : "call-no-speaker"));
    m_noticeActor->m_visible = true;
    noticeChanged();
}

String GadgetPhoneCall::contactName(const GUID& user) {
    return delegateContactName.send(user);
}

// Null unlinks: the slots then still change the window's state but send nothing. A call that is
// only ringing is not announced again, because m_partner stays zero until it is accepted.
void GadgetPhoneCall::linkToQuery(PhoneClient::PhoneQuery* query) {
    m_query = query;
    if (!query)
        return;
    query->setGadget(this);
    if (!isZero(m_partner))
        query->selectPartner(m_partner);
}

void GadgetPhoneCall::slotInitiateCall(const GUID& user) {
    clearNotice();
    // This is what lets selectPartner() take a later announcement of the same GUID as the answer
    // to this call and not as a new incoming one.
    m_partner = user;
    if (PhoneClient::PhoneQuery* query = m_query.get())
        query->selectPartner(user);
    m_statusText = StatusCalling;
    m_nameText = contactName(user);
    m_acceptActive = false;
    showState();
    setActive(true);
    m_backdropFade.setOpaque(true);
}

// Shared by accepting a call and by being accepted. m_partner must be set before, as the name is
// looked up from it. Raising m_inCall opens no device here; the query reads the flag in its next
// processEvents().
void GadgetPhoneCall::establish() {
    m_statusText = StatusEstablished;
    m_nameText = contactName(m_partner);
    m_inCall = true;
    m_acceptActive = false;
    showState();
    m_backdropFade.setOpaque(false);
}

// The meaning of an announcement depends on m_partner. After the user calls A, an announcement of
// A establishes the call, one of B leaves it as it is, and zero ends it. With no partner, A starts
// ringing.
void GadgetPhoneCall::selectPartner(const GUID& announced, const GUID&) {
    if (isZero(announced)) {
        // The other side hung up or refused; the wire names no sender, so this ends whatever
        // call there is.
        m_incomingCaller = GUID();
        m_partner = GUID();
        m_inCall = false;
        clearNotice();
        setActive(false);
        return;
    }
    if (!isZero(m_partner)) {
        if (announced != m_partner) {
            // A third user does not disturb the call: the current partner is named to the server
            // again and neither the panel nor the state changes.
            if (PhoneClient::PhoneQuery* query = m_query.get())
                query->selectPartner(m_partner);
            return;
        }
        establish();
        return;
    }
    clearNotice();
    m_statusText = StatusIncoming;
    // m_partner is left zero while ringing, so a further announcement comes through here again and
    // slotAccept() takes the latest caller.
    m_incomingCaller = announced;
    m_nameText = contactName(announced);
    m_acceptActive = true;
    showState();
    setActive(true);
    // setActive() resets the offsets only for a hidden window; here they are also reset when the
    // panel is already showing.
    m_dragPortrait = Float2{0.0f, 0.0f};
    m_dragLandscape = Float2{0.0f, 0.0f};
    m_backdropFade.setOpaque(true);
}

void GadgetPhoneCall::slotAccept() {
    if (isZero(m_incomingCaller))
        return;
    // The partner must be copied before establish(), which names it, and before the caller is
    // cleared below. Clearing the caller makes a second press return at the check above.
    m_partner = m_incomingCaller;
    if (PhoneClient::PhoneQuery* query = m_query.get())
        query->selectPartner(m_partner);
    establish();
    m_incomingCaller = GUID();
}

// One path for giving up an outgoing call, refusing a ringing one and hanging up. The audio is not
// stopped directly: the query sees m_inCall false in its next processEvents().
void GadgetPhoneCall::slotCancel() {
    if (PhoneClient::PhoneQuery* query = m_query.get())
        query->selectPartner(GUID());
    setActive(false);
    m_incomingCaller = GUID();
    m_partner = GUID();
    m_inCall = false;
    clearNotice();
    m_backdropFade.setOpaque(true);
}

void GadgetPhoneCall::setActive(bool active) {
    // This must be tested before the base class takes the new value. Activating a window that
    // already shows keeps the panel where the user dragged it.
    if (active && !m_active) {
        m_dragPortrait = Float2{0.0f, 0.0f};
        m_dragLandscape = Float2{0.0f, 0.0f};
    }
    GadgetAnimColor::setActive(active);
}

void GadgetPhoneCall::onLayout() {
    const Theme* th = theme();
    const float u = th ? float(th->m_sizeA) : 0.0f;
    const float m = th ? float(th->m_sizeB) : 0.0f;
    const float x0 = m_bounds.leftTop.x, y0 = m_bounds.leftTop.y;
    const float x1 = m_bounds.rightBottom.x, y1 = m_bounds.rightBottom.y;
    m_backdropActor.m_bounds = m_bounds;
    const float W = 7 * u;
    // The notice wraps within the texts' width and takes its own height.
    float noticeHeight = 0;
    // The wrap width has to be set before the size is read, since the height depends on the line
    // breaks. W - 4 * m is exactly the width between the text margins below.
    if (m_noticeActor->m_visible) {
        m_noticeActor->setWordWrap(int(W - 4 * m));
        noticeHeight = std::ceil(m_noticeActor->getActualSize().y);
    }
    // Three rows of u, margins of 2 m above and below, and a gap of m between rows. With u = 40
    // and m = 10 this gives 180; a notice 15 high makes it 205.
    const float H = 3 * u + 6 * m + (noticeHeight > 0 ? noticeHeight + m : 0);
    // A reference, so the clamping below is written back and a drag past the edge does not pile
    // up. With W = 280 in a gadget 400 wide, x is kept within -60 to 60, and 90 becomes 60.
    Float2& offset = (x1 - x0 > y1 - y0) ? m_dragLandscape : m_dragPortrait;
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // A panel larger than the gadget keeps to the upper bound.
    offset.x = std::min(std::max(offset.x, x0 + W / 2 - cx), x1 - W / 2 - cx);
    // When the panel is taller than the gadget the two limits cross and the outer min wins: the
    // lower edges meet and the panel sticks out at the top.
    offset.y = std::min(std::max(offset.y, y0 + H / 2 - cy), y1 - H / 2 - cy);
    const float px = (x0 + x1 - W) / 2 + offset.x;
    const float py = (y0 + y1 - H) / 2 + offset.y;
    m_panelRect = Rect{Float2(px, py), Float2(px + W, py + H)};
    m_panelActor.m_bounds = m_panelRect;
    m_nameActor->setBounds(Rect{Float2(px + 2 * m, py + 2 * m), Float2(px + W - 2 * m, py + 2 * m + u)});
    m_statusActor->setBounds(
        Rect{Float2(px + 2 * m, py + 3 * m + u), Float2(px + W - 2 * m, py + 3 * m + 2 * u)});
    m_noticeActor->setBounds(Rect{Float2(px + 2 * m, py + 4 * m + 2 * u),
                                  Float2(px + W - 2 * m, py + 4 * m + 2 * u + noticeHeight)});
    m_acceptButton->setBounds(
        Rect{Float2(px + 2 * m, py + H - 2 * m - u), Float2(px + 2 * m + 2 * u, py + H - 2 * m)});
    m_cancelButton->setBounds(
        Rect{Float2(px + W - 2 * m - 2 * u, py + H - 2 * m - u), Float2(px + W - 2 * m, py + H - 2 * m)});
}

void GadgetPhoneCall::onTouch(TouchState* touches) {
    Gadget::onTouch(touches);
    if (!touches)
        return;
    while (touches->acquireBegin(this, m_panelRect, false)) {
    }
    // The panel moves by the average of the touches still held, so one finger moving 10 while
    // another rests moves it by 5.
    Float2 sum(0, 0);
    int count = 0;
    touches->clearIterated();
    while (TouchButton* touch = touches->iterateOwned(this)) {
        if (touch->ended)
            continue;
        sum.x += touch->position.x - touch->previousPosition.x;
        sum.y += touch->position.y - touch->previousPosition.y;
        ++count;
    }
    if (count > 0 && (sum.x != 0 || sum.y != 0)) {
        const bool landscape = m_bounds.width() > m_bounds.height();
        // The orientation test must match the one in onLayout(), where a square gadget also counts
        // as portrait; otherwise the drag would change an offset that is not in use.
        Float2& offset = landscape ? m_dragLandscape : m_dragPortrait;
        offset.x += sum.x / float(count);
        offset.y += sum.y / float(count);
        postLayout();
    }
    // Modal while a call is being set up: from the moment the backdrop starts to appear until
    // the call is established.
    if (m_backdropFade.wantsOpaque())
        while (touches->acquireBegin(this, false)) {
        }
}

void GadgetPhoneCall::onRender(Renderer* renderer) {
    if (!renderer)
        return;
    // Everything up to popColor() is drawn under the window's fade, so a return in between would
    // leave the colour pushed. An empty clip skips only the two actors; the children are still
    // passed on.
    renderer->pushColor(m_animColor.getColor());
    if (!renderer->isClipEmpty()) {
        m_backdropActor.onRender(renderer);
        m_panelActor.onRender(renderer);
    }
    Gadget::onRender(renderer);
    renderer->popColor();
}

} // namespace qen
