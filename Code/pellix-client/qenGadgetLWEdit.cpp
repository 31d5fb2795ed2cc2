// qen::GadgetLWEdit: the preset edit panel's parts, its check of the typed texts, its layout in
// units of the theme's size A and the passes it drives over its fields and buttons.
#include "pellix-client/qenGadgetLWEdit.h"

#include "core/gui/qenModalScreen.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "pellix-client/qenLWPresetList.h"

#include <algorithm>

namespace qen {

namespace {

// Numbers and punctuation.
constexpr int NumericKeyboard = 3;

// Without a system the unit is 0, so the panel's frame, rows and margins collapse to zero height
// instead of a null system being read.
float sizeA() {
    return internal::g_system ? float(internal::g_system->getTheme()->m_sizeA) : 0.0f;
}

GadgetButton* textButton(const char* text, const char* help) {
    GadgetButton* button = GadgetButton::create(text, nullptr);
    button->m_icon->m_visible = false;
    button->setHelpResource(help);
    return button;
}

// The caller takes over the new field; the constructor puts it straight into a smart pointer.
// Keyboard 0 goes with the free-text name, NumericKeyboard with level and window.
GadgetLWEdit::Field* field(const char* label, const char* help, int keyboard) {
    auto* f = new GadgetLWEdit::Field;
    f->setLabelText(label);
    f->m_field.setHelpResource(help);
    f->m_field.m_keyboardType = keyboard;
    return f;
}

// The lookup's result may be null; the message then becomes empty rather than being built from a
// null pointer.
void failWith(const char* key, String& message) {
    const char* text = Object::tr(key);
    message = text ? text : "";
}

} // namespace

GadgetLWEdit::GadgetLWEdit()
    : m_frame(new RectActor())
    , m_shade(new RectActor())
    , m_nameField(field((String(tr("name")) + ":").c_str(), "help-presetname-field", 0))
    , m_levelField(field("Level:", "help-level-field", NumericKeyboard))
    , m_windowField(field("Window:", "help-window-field", NumericKeyboard))
    , m_okButton(textButton("Ok", "help-ok-button"))
    , m_cancelButton(textButton(tr("cancel"), "help-cancel-button")) {
    modal::configurePanel(*m_frame);
    modal::configureVeil(*m_shade);
    // The parts get their parent by hand, and the panel passes drawing, touches and timer steps on
    // to them itself. A part added here also needs its line in the destructor, onLayout, onRender,
    // onTouch and onTimer.
    for (Gadget* part : {static_cast<Gadget*>(m_nameField.get()), static_cast<Gadget*>(m_levelField.get()),
                         static_cast<Gadget*>(m_windowField.get()), static_cast<Gadget*>(m_okButton.get()),
                         static_cast<Gadget*>(m_cancelButton.get())})
        part->m_parent = this;
    m_okButton->signalClicked.connect(this, &GadgetLWEdit::slotOk);
    m_cancelButton->signalClicked.connect(this, &GadgetLWEdit::slotCancel);
}

GadgetLWEdit::~GadgetLWEdit() {
    // A part held by another smart pointer can outlive the panel, so its raw parent pointer is
    // cleared first.
    for (Gadget* part : {static_cast<Gadget*>(m_nameField.get()), static_cast<Gadget*>(m_levelField.get()),
                         static_cast<Gadget*>(m_windowField.get()), static_cast<Gadget*>(m_okButton.get()),
                         static_cast<Gadget*>(m_cancelButton.get())})
        part->m_parent = nullptr;
}

void GadgetLWEdit::setOkText(const char* text) {
    m_okButton->setContent(text, nullptr);
}

// Checks name, level, window in that order and reports only the first failure; message is left
// untouched when all pass. slotOk sends its signal without this check, so a receiver that needs
// valid texts has to call it.
bool GadgetLWEdit::validContent(String& message) const {
    const String& name = m_nameField->m_field.m_content;
    // A name of exactly MaxNameBytes still passes.
    if (name.empty() || name.size() > LWPresetList::MaxNameBytes) {
        failWith("invalid-preset-name", message);
        return false;
    }
    if (!m_levelField->m_field.m_content.utf8_isnumeric()) {
        failWith("invalid-level", message);
        return false;
    }
    if (!m_windowField->m_field.m_content.utf8_isnumeric()) {
        failWith("invalid-window", message);
        return false;
    }
    return true;
}

void GadgetLWEdit::setFieldTexts(const char* name, const char* level, const char* window) {
    m_nameField->m_field.setText(name);
    m_levelField->m_field.setText(level);
    m_windowField->m_field.setText(window);
}

void GadgetLWEdit::setActive(bool active) {
    GadgetAnimColor::setActive(active);
    if (active) {
        m_nameField->m_field.showKeyboard();
        return;
    }
    // Any of the three fields may have the keyboard by now, not just the name field that opened
    // it.
    m_nameField->m_field.hideKeyboard();
    m_levelField->m_field.hideKeyboard();
    m_windowField->m_field.hideKeyboard();
}

void GadgetLWEdit::slotOk() {
    // A receiver of the signal may drop the last outside reference to the panel; this one keeps it
    // alive until the slot returns. Closing comes before sending, so a receiver that activates the
    // panel again finds it still open afterwards.
    SmartPointer<GadgetLWEdit> self(this);
    setActive(false);
    signalOk.send();
}

void GadgetLWEdit::slotCancel() {
    SmartPointer<GadgetLWEdit> self(this);
    setActive(false);
    signalCancel.send();
}

void GadgetLWEdit::onLayout() {
    const float u = sizeA();
    const Rect& b = m_bounds;
    const float w = b.width();
    const float cx = (b.leftTop.x + b.rightBottom.x) / 2;
    const float cy = (b.leftTop.y + b.rightBottom.y) / 2;
    m_shade->m_bounds = b;
    // The frame is three quarters of the width and 6.5 units high, centred. With u = 40 it is 260
    // high; half a unit of margin on each side leaves 220 inside.
    const float left = cx - 0.375f * w, top = cy - 3.25f * u;
    m_frame->m_bounds = Rect{Float2(left, top), Float2(left + 0.75f * w, top + 6.5f * u)};
    modal::configurePanel(*m_frame);
    const float L = m_frame->m_bounds.leftTop.x + u / 2, T = m_frame->m_bounds.leftTop.y + u / 2;
    const float R = m_frame->m_bounds.rightBottom.x - u / 2, B = m_frame->m_bounds.rightBottom.y - u / 2;
    // The three fields start at one x, after the widest label.
    float labelWidth = 0;
    // All labels are measured before any width is set: widths 40, 55 and 70 give each row 70. This
    // happens before the rows get their bounds.
    for (Field* row : {m_nameField.get(), m_levelField.get(), m_windowField.get()})
        labelWidth = std::max(labelWidth, row->m_label.m_text->getActualSize().x);
    for (Field* row : {m_nameField.get(), m_levelField.get(), m_windowField.get()})
        row->m_labelWidth = labelWidth;
    m_nameField->setBounds(Rect{Float2(L, T), Float2(R, T + u)});
    m_levelField->setBounds(Rect{Float2(L, T + 1.5f * u), Float2(R, T + 2.5f * u)});
    m_windowField->setBounds(Rect{Float2(L, T + 3 * u), Float2(R, T + 4 * u)});
    // The buttons fill the last unit, from T + 4.5u to T + 5.5u, half a unit below the window row.
    // Both need 6u of the inner width 0.75w - u, so they stay apart only while w exceeds 28u / 3,
    // about 373 for u = 40.
    m_okButton->setBounds(Rect{Float2(L, B - u), Float2(L + 3 * u, B)});
    m_cancelButton->setBounds(Rect{Float2(R - 3 * u, B - u), Float2(R, B)});
}

void GadgetLWEdit::onRender(Renderer* r) {
    if (!r)
        return;
    // The panel's animated colour stays pushed while every part draws, so they fade together. The
    // pop at the end must match it on every path.
    r->pushColor(m_animColor.getColor());
    if (!r->isClipEmpty()) {
        m_shade->onRender(r);
        m_frame->onRender(r);
    }
    m_nameField->forwardRender(r);
    m_levelField->forwardRender(r);
    m_windowField->forwardRender(r);
    m_okButton->forwardRender(r);
    m_cancelButton->forwardRender(r);
    r->popColor();
}

void GadgetLWEdit::onTouch(TouchState* t) {
    if (!t)
        return;
    // A button's slot can release the panel in the middle of this pass, and the slot's own
    // reference ends with the slot; this one covers the calls that follow.
    SmartPointer<GadgetLWEdit> self(this);
    m_nameField->forwardTouch(t);
    m_windowField->forwardTouch(t);
    m_levelField->forwardTouch(t);
    m_okButton->forwardTouch(t);
    m_cancelButton->forwardTouch(t);
    // Comes last, so that fields and buttons get their chance at a new touch before the panel
    // takes it.
    modal::swallowNewTouches(t, this);
}

void GadgetLWEdit::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
    m_nameField->forwardTimer(dt);
    m_levelField->forwardTimer(dt);
    m_windowField->forwardTimer(dt);
    m_okButton->forwardTimer(dt);
    m_cancelButton->forwardTimer(dt);
}

} // namespace qen
