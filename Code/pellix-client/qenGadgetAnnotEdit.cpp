// qen::GadgetAnnotEdit: the rename panel's parts, its layout in units of the theme's size A and
// the passes it drives over its field and buttons.
#include "pellix-client/qenGadgetAnnotEdit.h"

#include "core/gui/qenModalScreen.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenString.h"

namespace qen {

namespace {

// A panel that forwards drawing, touches and timer ticks to its field and two buttons by hand. Its
// visibility is tied to the keyboard: opening shows it, closing hides it, and losing it closes the
// panel. Ok and cancel first close the panel and then signal, leaving it to the listener to read
// the field.
float sizeA() {
    return internal::g_system ? float(internal::g_system->getTheme()->m_sizeA) : 0.0f;
}

GadgetButton* textButton(const char* text, const char* help) {
    GadgetButton* button = GadgetButton::create(text, nullptr);
    button->m_icon->m_visible = false;
    button->setHelpResource(help);
    return button;
}

} // namespace

GadgetAnnotEdit::GadgetAnnotEdit()
    : m_frame(new RectActor())
    , m_shade(new RectActor())
    , m_nameField(new Field)
    , m_okButton(textButton("Ok", "help-ok-button"))
    , m_cancelButton(textButton("Cancel", "help-cancel-button")) {
    modal::configurePanel(*m_frame);
    modal::configureVeil(*m_shade);
    m_nameField->setLabelText((String(tr("name")) + ":").c_str());
    m_nameField->m_field.setHelpResource("help-name-field");
    m_nameField->m_field.signalTextChanged.connect(this, &GadgetAnnotEdit::slotNewText);
    for (Gadget* part : {static_cast<Gadget*>(m_nameField.get()), static_cast<Gadget*>(m_okButton.get()),
                         static_cast<Gadget*>(m_cancelButton.get())})
        part->m_parent = this;
    m_okButton->signalClicked.connect(this, &GadgetAnnotEdit::slotOk);
    m_cancelButton->signalClicked.connect(this, &GadgetAnnotEdit::slotCancel);
}

GadgetAnnotEdit::~GadgetAnnotEdit() {
    // A part that someone else still holds would otherwise keep pointing at a destroyed panel.
    for (Gadget* part : {static_cast<Gadget*>(m_nameField.get()), static_cast<Gadget*>(m_okButton.get()),
                         static_cast<Gadget*>(m_cancelButton.get())})
        part->m_parent = nullptr;
}

void GadgetAnnotEdit::setOkText(const char* text) {
    m_okButton->setContent(text, nullptr);
}

void GadgetAnnotEdit::setActive(bool active) {
    GadgetAnimColor::setActive(active);
    if (active)
        m_nameField->m_field.showKeyboard();
    else
        m_nameField->m_field.hideKeyboard();
}

void GadgetAnnotEdit::slotOk() {
    // Keeps the panel alive until the function returns, even if a listener drops the last other
    // reference.
    SmartPointer<GadgetAnnotEdit> self(this);
    // Closed before the signal, so a listener finds the panel inactive and may open it again
    // without this call undoing that.
    setActive(false);
    signalOk.send();
}

void GadgetAnnotEdit::slotCancel() {
    SmartPointer<GadgetAnnotEdit> self(this);
    setActive(false);
    signalCancel.send();
}

void GadgetAnnotEdit::onLayout() {
    const float a = sizeA();
    const Rect& b = m_bounds;
    const float w = b.width();
    const float cx = (b.leftTop.x + b.rightBottom.x) / 2;
    const float cy = (b.leftTop.y + b.rightBottom.y) / 2;
    m_shade->m_bounds = b;
    // With A = 40 and bounds of 800 by 600 from the origin, the frame runs from (100, 190) to
    // (700, 410). The inset of A / 2 then puts the field at y 210 to 250, ok at x 120 to 240 and
    // cancel at x 560 to 680, both at y 350 to 390.
    const float left = cx - 0.375f * w, top = cy - 2.75f * a;
    m_frame->m_bounds = Rect{Float2(left, top), Float2(left + 0.75f * w, top + 5.5f * a)};
    modal::configurePanel(*m_frame);
    const float L = m_frame->m_bounds.leftTop.x + a / 2, T = m_frame->m_bounds.leftTop.y + a / 2;
    const float R = m_frame->m_bounds.rightBottom.x - a / 2, B = m_frame->m_bounds.rightBottom.y - a / 2;
    m_nameField->setBounds(Rect{Float2(L, T), Float2(R, T + a)});
    m_okButton->setBounds(Rect{Float2(L, B - a), Float2(L + 3 * a, B)});
    m_cancelButton->setBounds(Rect{Float2(R - 3 * a, B - a), Float2(R, B)});
}

void GadgetAnnotEdit::onRender(Renderer* r) {
    if (!r)
        return;
    // Pushed around everything, so shade, frame, field and buttons fade together.
    r->pushColor(m_animColor.getColor());
    if (!r->isClipEmpty()) {
        m_shade->onRender(r);
        m_frame->onRender(r);
    }
    m_nameField->forwardRender(r);
    m_okButton->forwardRender(r);
    m_cancelButton->forwardRender(r);
    r->popColor();
}

void GadgetAnnotEdit::onTouch(TouchState* t) {
    if (!t)
        return;
    // A touch can end in slotOk or slotCancel, whose listeners may release the panel while the
    // calls below still need it.
    SmartPointer<GadgetAnnotEdit> self(this);
    m_nameField->forwardTouch(t);
    m_okButton->forwardTouch(t);
    m_cancelButton->forwardTouch(t);
    // Comes last, so the field and the buttons get the touch before the panel deals with it.
    modal::swallowNewTouches(t, this);
}

void GadgetAnnotEdit::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
    // Forwarded before the keyboard check below, so the check sees the field's state after this
    // tick.
    m_nameField->forwardTimer(dt);
    m_okButton->forwardTimer(dt);
    m_cancelButton->forwardTimer(dt);
    // The keyboard went away without ok or cancel: the panel closes like a cancel nobody hears.
    if (isActive() && !m_nameField->m_field.hasKeyboard())
        setActive(false);
}

} // namespace qen
