// qen::GadgetDialog: its parts, their placement per layout, and the one answer per opening.
#include "pellix-client/qenGadgetDialog.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// The theme's four sizes as floats. They stay 0 while there is no system or no theme, so the
// layout then shrinks to nothing instead of reading through a null pointer.
struct Sizes {
    float a = 0, b = 0, c = 0, d = 0;
};

// Read afresh on every call rather than kept, so a layout or a visibility test works with the
// theme as it is at that moment.
Sizes themeSizes() {
    Sizes s;
    if (Theme* t = internal::g_system ? internal::g_system->getTheme() : nullptr) {
        s.a = float(t->m_sizeA);
        s.b = float(t->m_sizeB);
        s.c = float(t->m_sizeC);
        s.d = float(t->m_sizeD);
    }
    return s;
}

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// A finite number, else 0, so bounds of no size or of NaN never spread NaN through the layout.
float finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// The null second argument leaves the button without a sprite. The text is what labelWidth later
// measures to size the button.
void setTextLabel(GadgetButton* button, const char* text, const char* help) {
    button->setContent(text, nullptr);
    button->setHelpResource(help);
}

// The laid-out width of a button's label text.
float labelWidth(GadgetButton* button) {
    return button->m_text->m_visible ? button->m_text->getActualSize().x : 0.0f;
}

} // namespace

// Builds and wires the parts once; popup only switches them on and off. The last step applies
// LayoutMessage, so before the first popup the OK button is active while cancel, close and input
// are not.
GadgetDialog::GadgetDialog()
    : okButton(new GadgetButton())
    , closeButton(new GadgetButton())
    , cancelButton(new GadgetButton())
    , frameRect(new RectActor())
    , dimRect(new RectActor())
    , messageText(new TextActor())
    , inputField(new GadgetTextField()) {
    dimRect->m_color = Float4(0.0f, 0.0f, 0.0f, 0.75f);

    messageText->setHorizontalAlign(TextActor::AlignCenter);
    messageText->setVerticalAlign(TextActor::AlignInkCenter);
    messageText->m_color = ColorPreset::Primary;
    messageText->setParser(TextActor::ParserMarkup);
    messageText->setAutoSize(true);

    inputField->m_infotipEnabled = false;

    setTextLabel(okButton.get(), tr("ok"), "help-ok-button");
    okButton->signalClicked.connect(this, &GadgetDialog::slotOk);
    setTextLabel(cancelButton.get(), tr("cancel"), "help-cancel-button");
    cancelButton->signalClicked.connect(this, &GadgetDialog::slotCancel);

    closeButton->setContent(nullptr, nullptr);
    closeButton->m_icon->setSprite("icon-close.png");
    closeButton->m_icon->m_visible = true;
    closeButton->m_icon->m_scale = 0.75f;
    closeButton->m_normalFrontColor = ColorPreset::WhiteRed;
    closeButton->setColorBySelection(false);
    // The close button shares the cancel slot, so the caller gets 0 from either and cannot tell
    // them apart.
    closeButton->signalClicked.connect(this, &GadgetDialog::slotCancel);

    frameRect->setSprite("border-bright.png");
    frameRect->m_color = ColorPreset::Gray;
    frameRect->m_borderMode = RectActor::BorderNine;
    frameRect->m_scaleMode = RectActor::ScaleFixedSize;

    insertChild(dimRect.get());
    insertChild(frameRect.get());
    insertChild(messageText.get());
    insertChild(okButton.get());
    insertChild(cancelButton.get());
    insertChild(closeButton.get());
    insertChild(inputField.get());

    dialogLayout = LayoutMessage;
    applyPartActivity();
}

GadgetDialog::~GadgetDialog() {
    // The keyboard must not keep sending to a field that goes with the dialog.
    if (internal::g_system)
        internal::g_system->hideKeyboard(inputField.get());
    // The gadgets leave the child list while the smart pointers still hold them, so the raw
    // pointers in this list stay valid through the loop; the references are dropped only
    // afterwards.
    for (Gadget* child : {static_cast<Gadget*>(inputField.get()), static_cast<Gadget*>(closeButton.get()),
                          static_cast<Gadget*>(cancelButton.get()), static_cast<Gadget*>(okButton.get())})
        removeChild(child);
    inputField = nullptr;
    messageText = nullptr;
    dimRect = nullptr;
    frameRect = nullptr;
    cancelButton = nullptr;
    closeButton = nullptr;
    okButton = nullptr;
    callerDelegate.clear();
}

// Reads dialogLayout through has(), so dialogLayout must be set before the call. The shade is a
// plain actor without an active state and is switched by its visibility instead.
void GadgetDialog::applyPartActivity() {
    okButton->setActiveSkipAnim(has(ShowOk));
    cancelButton->setActiveSkipAnim(has(ShowCancel));
    closeButton->setActiveSkipAnim(has(ShowClose));
    inputField->setActiveSkipAnim(has(ShowInput));
    dimRect->m_visible = !has(BarStyle);
}

bool GadgetDialog::messageShown() {
    if (!has(ShowMessage))
        return false;
    if (!has(BarStyle))
        return true;
    // The window height comes from getDefaultSize, which onLayout stores in the metrics before it
    // asks here. With A = 40 the limit is 280: bounds 600 high give a 280 window and the message
    // shows, bounds 250 high give a 250 window and it does not.
    return getMetricsByOrientation()->size.y >= 7 * themeSizes().a;
}

// With bounds of 1000 x 600 and A = 40, a normal dialog is 750 x 200. In bar style it is 960 x
// 280, and when the bounds are only 250 high, less than 7 A, it takes the full 1000 x 250.
Float2 GadgetDialog::getDefaultSize() {
    const float W = std::max(0.0f, finite(m_bounds.width()));
    const float H = std::max(0.0f, finite(m_bounds.height()));
    const float A = themeSizes().a;
    if (!has(BarStyle))
        return Float2(std::round(0.75f * W), 5 * A);
    const float height = std::round(std::min(H, 7 * A));
    const float width = 7 * A <= H ? std::round(W - A) : std::round(W);
    return Float2(width, height);
}

void GadgetDialog::popup(const char* text, Layout layout) {
    if (layout & BarStyle) {
        m_keepPosition = true;
        m_dockBottom = true;
    } else {
        m_keepPosition = false;
    }
    // messageText is public, so the parser is set again here: the text of each opening is read as
    // markup whatever was set on the actor in between.
    messageText->setParser(TextActor::ParserMarkup);
    messageText->setText(text ? text : "");
    // Stored before applyPartActivity, which decides from it which parts take part in this
    // opening.
    dialogLayout = int(layout);
    postLayout();
    setMovable((layout & Movable) != 0);
    applyPartActivity();
    // Emptied on opening and not on closing, so the receiver can still read the typed text from
    // its answer slot.
    inputField->setText("");
    setActive(true);
}

// The dialog is already inactive when the answer goes out. Placeholder and labels are also reset
// before that: a receiver that reopens the dialog with its own OK label would lose the label if
// the reset came after sendOnce.
void GadgetDialog::closeAndNotifyCaller(int result) {
    setActive(false);
    inputField->m_hintText.clear();
    inputField->postLayout();
    okButton->setContent(tr("ok"), nullptr);
    cancelButton->setContent(tr("cancel"), nullptr);
    if (internal::g_system)
        internal::g_system->hideKeyboard(inputField.get());
    // The receiver goes before it hears the answer: one that reconnects (and reopens the dialog)
    // from inside its slot keeps its new connection.
    callerDelegate.sendOnce(result);
}

void GadgetDialog::onBack() {
    closeAndNotifyCaller(0);
}

String GadgetDialog::getInputText() const {
    return inputField->m_content;
}

// popup does not touch the placeholder, so it may be set before or after opening; closing clears
// it.
void GadgetDialog::setEmptyInputText(const String& text) {
    inputField->m_hintText = text;
    inputField->postLayout();
}

// The new layout is needed because the width of the buttons follows their label text. A null text
// gives an empty label.
void GadgetDialog::setOkButtonText(const char* text) {
    okButton->setContent(text ? text : "", nullptr);
    postLayout();
}

void GadgetDialog::onLayout() {
    const Sizes s = themeSizes();
    dimRect->m_bounds = m_bounds;

    Metrics* metrics = getMetricsByOrientation();
    // A window that cannot be moved drops any offset left by dragging in an earlier, movable
    // opening.
    if (!isMovable())
        metrics->offset = Float2(0, 0);
    // The size must be in the metrics before the base class lays the window out; m_frame is read
    // only after that call, and all parts below are placed from it.
    metrics->size = getDefaultSize();
    GadgetWindow::onLayout();

    frameRect->m_bounds = m_frame;
    frameRect->m_targetSize = Float2(s.a, s.a);

    const float left = m_frame.leftTop.x + s.b;
    const float top = m_frame.leftTop.y + s.b;
    const float right = m_frame.rightBottom.x - s.b;
    const float bottom = m_frame.rightBottom.y - s.b;

    if (has(ShowClose))
        closeButton->setBounds(rect(right - s.c - s.d, top + s.d, right - s.d, top + s.c + s.d));

    const bool ok = has(ShowOk);
    const bool cancel = has(ShowCancel);
    // With at least one of the two buttons shown, a row of height A is kept free at the bottom;
    // otherwise the content reaches down to the inner edge.
    const float rowTop = ok || cancel ? bottom - s.a : bottom;
    float okWidth = labelWidth(okButton.get()) + s.c / 2;
    float cancelWidth = labelWidth(cancelButton.get()) + s.c / 2;
    // Both buttons take the wider size. With C = 40, labels of 30 and 60 give 50 and 80, so each
    // becomes 80 wide.
    if (ok && cancel)
        okWidth = cancelWidth = std::max(okWidth, cancelWidth);
    // The right edge for the cancel button: one gap left of OK, or the inner right edge itself
    // when OK is not shown.
    float edge = right;
    if (ok) {
        okButton->setBounds(rect(right - okWidth, rowTop, right, bottom));
        edge = right - okWidth - s.b;
    }
    if (cancel)
        cancelButton->setBounds(rect(edge - cancelWidth, rowTop, edge, bottom));

    float upper = top;
    if (messageShown()) {
        const float msgRight = has(ShowClose) ? right - s.c - 2 * s.d : right;
        // Placed twice: the first bounds and the wrap width let the text be measured, the second
        // set the final height. That is at least 2 A but never more than the room above the
        // buttons: with A = 40 and 150 of room, a text 30 high gets 80 and one 200 high gets 150.
        messageText->setBounds(rect(left, top, msgRight, rowTop));
        messageText->setWordWrap(int(msgRight - left));
        const float h = messageText->getActualSize().y;
        const float bottomOfMessage = top + std::min(rowTop - top, std::max(h, 2 * s.a));
        messageText->setBounds(rect(left, top, msgRight, bottomOfMessage));
        upper = bottomOfMessage;
    }
    if (has(ShowInput)) {
        // The input is A high and centred between the end of the message and the button row;
        // without a message the free space starts at the inner top edge.
        const float mid = (upper + rowTop) / 2;
        inputField->setBounds(rect(left + s.d, mid - s.a / 2, right - s.d, mid + s.a / 2));
    }
}

void GadgetDialog::onRender(Renderer* r) {
    if (!r)
        return;
    // The fade colour applies to everything drawn until popColor at the end. The null check stands
    // before the push, so no return leaves the colour on the stack.
    r->pushColor(m_animColor.getColor());
    auto draw = [r](Actor* actor) {
        if (!r->isClipEmpty())
            actor->onRender(r);
    };
    if (dimRect->m_visible)
        draw(dimRect.get());

    inputField->m_textActor->m_shadow = true;
    inputField->m_background->m_visible = true;
    inputField->m_textArea->m_visible = true;

    frameRect->m_color = ColorPreset::Gray;
    draw(frameRect.get());

    GadgetScrollbar* bar = inputField->m_touchArea->m_scrollbar.get();
    if (has(BarStyle)) {
        if (bar) {
            bar->m_thumbActor.m_color = ColorPreset::Black;
            bar->m_trackActor.m_color = ColorPreset::White;
        }
        // Alignment and colour are set from the current layout on every draw, so popup need not
        // restore them when the dialog changes between bar and normal style.
        messageText->setHorizontalAlign(TextActor::AlignLeft);
        messageText->setVerticalAlign(TextActor::AlignTop);
        messageText->m_color = ColorPreset::White;
    } else {
        messageText->setHorizontalAlign(TextActor::AlignCenter);
        messageText->setVerticalAlign(TextActor::AlignInkCenter);
        messageText->m_color = ColorPreset::Primary;
    }
    if (messageShown())
        draw(messageText.get());

    // Each part is laid out just before it is drawn, so changes posted since the last frame, such
    // as a new button label, are taken in first.
    for (Gadget* part : {static_cast<Gadget*>(inputField.get()), static_cast<Gadget*>(okButton.get()),
                         static_cast<Gadget*>(cancelButton.get()), static_cast<Gadget*>(closeButton.get())}) {
        if (part->isVisible() && !r->isClipEmpty()) {
            part->validateLayout();
            part->onRender(r);
        }
    }
    r->popColor();
}

void GadgetDialog::onTouch(TouchState* t) {
    if (!t)
        return;
    for (Gadget* part : {static_cast<Gadget*>(okButton.get()), static_cast<Gadget*>(inputField.get()),
                         static_cast<Gadget*>(cancelButton.get()), static_cast<Gadget*>(closeButton.get())}) {
        if (part->isTouchable()) {
            part->validateLayout();
            part->onTouch(t);
        }
    }
    // The window's drag comes after the parts, so they get the first chance at a touch that starts
    // on them.
    GadgetWindow::onTouch(t);
    if (!has(NotModal)) {
        while (t->acquireBegin(this, true)) {
        }
    }
}

} // namespace qen
