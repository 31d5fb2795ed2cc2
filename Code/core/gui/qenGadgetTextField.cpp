// qen::GadgetTextField: construction of its parts, the keyboard-receiver operations, the tap
// that places the cursor, the layout of text area and small buttons, and the drawing of hint,
// text and cursor.
#include "core/gui/qenGadgetTextField.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenWipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qen {

namespace {

// Both characters end the editing in processKeyboardInput and stay out of the field's text.
constexpr int32_t Tab = 9;
constexpr int32_t Newline = 10;
// Raw flag of a touch that carries a scroll amount rather than a finger position.
constexpr uint32_t ScrollTouchFlag = 16;

// Null while there is no System; the callers then use no font and sizes of zero.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// Overwrites a text on every way out of a scope, when it held a secret.
class WipeOnExit {
public:
    // Keeps a reference, so the guard must be declared after its string: locals die in reverse
    // order, and the wipe then still finds the string alive. Secrecy is fixed at this point,
    // whatever happens to the field before the scope ends.
    WipeOnExit(String& text, bool secret)
        : m_text(text)
        , m_secret(secret) {}
    ~WipeOnExit() {
        if (m_secret)
            wipeString(m_text);
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    String& m_text;
    bool m_secret;
};

// Room for any repair of `bytes` input bytes up front (a byte read as Windows-1252 takes at
// most three), so building the text never moves it and leaves no copy behind in freed memory.
void reserveForRepair(String& text, size_t bytes) {
    // Four stray bytes can grow to twelve, which fits the 13 reserved here.
    text.reserve(3 * bytes + 1);
}

void configureSmallButton(GadgetButton* button, const char* icon, float scale) {
    button->setContent(nullptr, internal::g_system ? internal::g_system->getSprite(icon) : nullptr);
    // The button starts inactive; onTimer switches it on when its conditions hold, and onLayout
    // makes room by its animation factor.
    button->setActiveSkipAnim(false);
    button->m_background->m_visible = false;
    button->m_icon->m_scale = scale;
    button->m_icon->m_color = ColorPreset::Gray;
}

// Lays out the gadgets from below `top` down to `g`, outermost first, so g's bounds follow a
// change made above it in this pass.
void validateLayoutsBelow(Gadget* top, Gadget* g) {
    Vector<Gadget*> chain;
    for (Gadget* p = g; p && p != top; p = p->m_parent)
        chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->validateLayout();
}

} // namespace

GadgetTextField::GadgetTextField()
    : m_touchText(new GadgetText())
    , m_textArea(new RectActor())
    , m_clearButton(new GadgetButton())
    , m_textColor(ColorPreset::White)
    , m_touchArea(new GadgetScrollarea())
    , m_textActor(new TextActor())
    , m_dropdownButton(new GadgetButton()) {
    const Theme* t = theme();
    m_infotipEnabled = false;

    m_touchText->m_text->setFont(t ? t->m_fontMedium.get() : nullptr);
    m_touchText->m_text->m_color = ColorPreset::White;
    m_touchText->m_text->setHorizontalAlign(TextActor::AlignLeft);
    m_touchText->m_text->setVerticalAlign(TextActor::AlignTop);
    m_textArea->m_color = Float4(0.0f, 0.0f, 0.0f, 0.5f);

    // The touch area and the two small buttons stay outside the field's children, so onTimer,
    // onTouch and onLayout serve them by hand.
    m_touchArea->m_captureTouches = false;
    m_touchArea->insertChild(m_touchText.get());
    m_touchArea->m_parent = this;

    m_textActor->setFont(t ? t->m_fontMedium.get() : nullptr);
    m_textActor->m_color = ColorPreset::White;
    m_textActor->setHorizontalAlign(TextActor::AlignCenter);
    m_textActor->setVerticalAlign(TextActor::AlignCenter);

    m_icon->m_horizontalAlign = 0;
    m_icon->m_verticalAlign = 0;
    m_icon->m_scaleMode = RectActor::ScaleFit;
    m_icon->m_prefetch = true;
    m_background->m_scaleMode = RectActor::ScaleFixedSize;
    const float A = t ? float(t->m_sizeA) : 0.0f;
    m_background->m_targetSize = Float2(A, A);

    configureSmallButton(m_clearButton.get(), "icon-clear.png", 0.6f);
    configureSmallButton(m_dropdownButton.get(), "icon-drop-down.png", 0.8f);
    m_dropdownButton->setHelpResource("help-drop-down-button");
    // The small buttons are driven by the field, not by the tree; they still know whose they are.
    m_clearButton->m_parent = this;
    m_dropdownButton->m_parent = this;
    enableRelayoutOn(16, m_clearButton.get());
    enableRelayoutOn(16, m_dropdownButton.get());

    signalClickedTouch.connect(this, &GadgetTextField::slotSignalClickedTouch);
    m_clearButton->signalClicked.connect(this, &GadgetTextField::slotClearButtonClicked);
    m_dropdownButton->signalClicked.connect(this, &GadgetTextField::slotShowDropdown);
}

// The secret is overwritten while the string still owns its memory. The parts lose their back
// pointers before the field is gone.
GadgetTextField::~GadgetTextField() {
    if (isSecret())
        wipeString(m_content);
    m_clearButton->m_parent = nullptr;
    m_dropdownButton->m_parent = nullptr;
    m_touchArea->m_parent = nullptr;
}

bool GadgetTextField::hasKeyboard() const {
    return internal::g_system && internal::g_system->getKeyboardReceiver() == this;
}

// A secret is wiped before the move, since the assignment alone could release the old characters
// unerased. The serial tells shownText of the change even when the length stays the same, as from
// "abcd" to "wxyz".
void GadgetTextField::replaceContent(String&& text) {
    if (isSecret())
        wipeString(m_content);
    m_content = std::move(text);
    ++m_contentSerial;
}

// Sends no signal and leaves the platform keyboard as it is; callers do both where needed. The
// maximum length plays no part here, processKeyboardInput applies it. The input may even be the
// field's own text, because it is copied before replaceContent wipes the old content.
void GadgetTextField::setText(const char* text) {
    const size_t bytes = text ? std::strlen(text) : 0;
    String repaired;
    reserveForRepair(repaired, bytes);
    {
        // This inner scope ends the raw copy's life, and wipes it for a secret field, before the
        // content is replaced. The room is reserved before the copy is made, so it is not moved
        // while it fills.
        String source;
        WipeOnExit wipeSource(source, isSecret());
        source.reserve(bytes);
        source.assign(text ? text : "", bytes);
        String::const_iterator it = source.begin();
        while (const int32_t c = source.utf8_parse(it))
            repaired.utf8_append(c);
    }
    const int32_t n = int32_t(repaired.utf8_size());
    replaceContent(std::move(repaired));
    m_selection = IVec2<int32_t>(n, n);
}

// Opens the keyboard even when the field did not have it, and sends neither signalTextChanged nor
// signalKeyboardShown. The clear button takes another path, slotClearButtonClicked.
void GadgetTextField::clear() {
    setText("");
    if (internal::g_system)
        internal::g_system->showKeyboard(this, m_content.c_str(), m_keyboardType, m_selection);
}

void GadgetTextField::showKeyboard() {
    if (internal::g_system)
        internal::g_system->showKeyboard(this, m_content.c_str(), m_keyboardType, m_selection);
    signalKeyboardShown.send();
}

void GadgetTextField::hideKeyboard() {
    if (internal::g_system)
        internal::g_system->hideKeyboard(this);
}

void GadgetTextField::setDropdownContents(const Vector<String>& contents) {
    // A refused list leaves the former one in place. A list that is not empty also replaces the
    // clear button by the drop-down button, see onTimer.
    if (isSecret()) {
        QEN_LOG_WARNING << "qen::GadgetTextField::setDropdownContents: a secret field takes no suggestions";
        return;
    }
    m_dropdownContents = contents;
}

void GadgetTextField::slotShowDropdown() {
    // The drop-down list opens here with the suggestions once the application has one; until
    // then a tap on the button does nothing.
}

void GadgetTextField::slotSignalClickedTouch(TouchButton* touch) {
    const int32_t n = int32_t(m_content.utf8_size());
    int32_t c = n;
    // A secret field shows stars, so its text normally differs from the content and the cursor
    // goes to the end. The same holds when the content has changed since the last drawing, because
    // a position in the old text would mean nothing in the new one.
    if (touch && !m_content.empty() && m_content == m_textActor->getText()) {
        const int found = m_textActor->findCursorPositionInLine(touch->position);
        if (found != -1)
            c = std::clamp(found, 0, n);
    }
    m_selection = IVec2<int32_t>(c, c);
    showKeyboard();
}

void GadgetTextField::slotClearButtonClicked() {
    if (m_content.empty())
        return;
    // The text is emptied first, so the keyboard and the signal's receivers find the new state.
    // The keyboard is only updated if the field has it; clearing does not open it.
    setText("");
    if (hasKeyboard())
        showKeyboard();
    signalTextChanged.send();
}

void GadgetTextField::processKeyboardInput(const char* text, const IVec2<int>& selection) {
    const bool secret = isSecret();
    const size_t bytes = text ? std::strlen(text) : 0;
    String received;
    WipeOnExit wipeReceived(received, secret);
    received.reserve(bytes);
    received.assign(text ? text : "", bytes);

    String next;
    WipeOnExit wipeNext(next, secret);
    reserveForRepair(next, bytes);
    String overflow;
    WipeOnExit wipeOverflow(overflow, secret);
    bool newline = false;
    bool tab = false;
    int32_t n = 0;
    String::const_iterator it = received.begin();
    // With m_maxLength = 3, the input "ab", newline, "cde" gives next = "abc", n = 3, newline set
    // and overflow = "de". Newlines and tabs do not count towards the maximum, and parsing goes on
    // after them.
    while (const int32_t c = received.utf8_parse(it)) {
        if (c == Tab) {
            tab = true;
        } else if (c == Newline) {
            newline = true;
        } else if (m_maxLength > 0 && n >= m_maxLength) {
            // Reserved once, at the first excess character, so the usual input needs no third
            // buffer.
            if (overflow.empty())
                reserveForRepair(overflow, bytes);
            overflow.utf8_append(c);
        } else {
            next.utf8_append(c);
            ++n;
        }
    }

    // An unchanged text keeps its serial and sends no signal, so a bare cursor move is not taken
    // for an edit. After the move, next is left only to its guard.
    if (next != m_content) {
        replaceContent(std::move(next));
        signalTextChanged.send();
    }
    // The keyboard is hidden before the signal, so a receiver that opens it for another field does
    // not see it closed again from here. If both characters came, the newline decides and 1 is
    // sent.
    if (newline || tab) {
        hideKeyboard();
        m_selection = IVec2<int32_t>(0, 0);
        signalEditingEnded.send(newline ? 1 : 2);
    } else {
        m_selection = IVec2<int32_t>(std::clamp(selection.x, 0, n), std::clamp(selection.y, 0, n));
        // The platform shows what it sent; when the field kept something else (cut at the
        // maximum, or repaired bytes), the platform gets the field's text back.
        if (hasKeyboard() && received != m_content)
            showKeyboard();
    }

    // Characters past the maximum go on only to an empty next field; a filled one is not
    // overwritten, and they are dropped.
    GadgetTextField* following = m_nextField.get();
    if (!overflow.empty() && following && following->m_content.empty()) {
        // The text first, so the keyboard opens on it and the next keystroke keeps it.
        following->setText(overflow.c_str());
        following->showKeyboard();
    }
}

void GadgetTextField::processKeyboardSelection(const IVec2<int>& selection) {
    const int n = int(m_content.utf8_size());
    // No refresh is needed, because onRender reads the selection at each drawing.
    m_selection = IVec2<int32_t>(std::clamp(selection.x, 0, n), std::clamp(selection.y, 0, n));
}

void GadgetTextField::processKeyboardEnd() {
    signalEditingEnded.send(0);
}

void GadgetTextField::checkForTouch(TouchState* ts) {
    if (!ts)
        return;
    ts->clearIterated();
    while (TouchButton* touch = ts->iterateBegin()) {
        if (touch->flags & ScrollTouchFlag)
            continue;
        Object* owner = touch->owner.get();
        // A touch owned by a button keeps the keyboard. That covers this field and its clear
        // button, as well as another text field, whose own tap handler then takes the keyboard
        // over. The first touch that passes these tests hides it, and the rest need no look.
        if (owner && (dynamic_cast<GadgetButton*>(owner) || owner == m_touchArea.get()))
            continue;
        hideKeyboard();
        return;
    }
}

void GadgetTextField::onTimer(float dt) {
    const bool keyboard = hasKeyboard();
    // Both small buttons share one square, so the clear button needs an empty suggestion list. The
    // states are set before the timers run, so a fade starts in the same step.
    m_clearButton->setActive(m_clearButtonEnabled && !m_content.empty() && m_dropdownContents.empty() &&
                             keyboard);
    m_dropdownButton->setActive(!m_dropdownContents.empty());
    m_clearButton->forwardTimer(dt);
    m_dropdownButton->forwardTimer(dt);
    m_touchArea->forwardTimer(dt);
    GadgetButton::onTimer(dt);
    if (keyboard) {
        validateLayout();
        // Centring inside an enclosing tree list comes with the tree list's rows.
        if (GadgetScrollarea* area = findParentGadgetScrollarea()) {
            // The area times its content twice per frame; a reveal that moved the content in the
            // first pass must be seen in the second, or the content scrolls twice as far.
            validateLayoutsBelow(area, this);
            area->revealBounds(m_layoutBounds);
        }
    }
}

void GadgetTextField::onTouch(TouchState* ts) {
    // The small buttons lie over the field's right end, so they get the touch before the field's
    // own button handling.
    m_clearButton->forwardTouch(ts);
    m_dropdownButton->forwardTouch(ts);
    m_touchArea->forwardTouch(ts);
    GadgetButton::onTouch(ts);
}

void GadgetTextField::onLayout() {
    // The base layout runs first, because the icon rectangle set below has to replace its result.
    GadgetLabel::onLayout();
    const Theme* t = theme();
    Rect r = m_bounds;
    if (m_icon->m_visible && m_icon->m_sprite) {
        const float h = r.height();
        m_icon->m_bounds = Rect{r.leftTop, Float2(r.leftTop.x + h, r.rightBottom.y)};
        r.leftTop.x += h;
    }
    // Take bounds of 400 by 80 from the origin, m_sizeA = 80 and an icon with a sprite. The icon
    // takes x from 0 to 80, k is 10, and the text area runs from (80, 10) to (390, 70). A visible
    // icon without a sprite takes no square, just k on the left.
    if (m_background->m_visible) {
        const float k = t ? float(t->m_sizeA) / 8 : 0.0f;
        r.leftTop.y += k;
        r.rightBottom.y -= k;
        r.rightBottom.x -= k;
        if (m_icon->m_visible && !m_icon->m_sprite)
            r.leftTop.x += k;
    }
    m_textArea->m_bounds = r;
    const float f = std::max(m_clearButton->m_animColor.getClampedAnimFactor(),
                             m_dropdownButton->m_animColor.getClampedAnimFactor());
    // The text gives way step by step as a button fades in. In the example above h is 60 and the
    // square spans x from 330 to 390; the text ends at 360 for f = 0.5 and at 330 for f = 1. The
    // text area's own rectangle, set before, keeps its full width.
    if (f > 0) {
        const float h = r.height();
        const Rect square{Float2(r.rightBottom.x - h, r.leftTop.y), r.rightBottom};
        m_clearButton->setBounds(square);
        m_dropdownButton->setBounds(square);
        r.rightBottom.x -= h * f;
    }
    if (m_background->m_visible && m_textArea->m_visible) {
        const float D = t ? float(t->m_sizeD) : 0.0f;
        r.leftTop.x += D;
        r.rightBottom.x -= D;
    }
    m_textActor->setBounds(r);
    m_touchArea->setBounds(r);
}

// Stars and direction are worked out again only when serial, byte count or secrecy differ from the
// last call. The byte count also notices a content that changed its length without passing
// replaceContent. The result refers to a member, so it holds only until the next change.
const String& GadgetTextField::shownText() {
    const bool secret = isSecret();
    if (m_shownSerial != m_contentSerial || m_shownBytes != m_content.size() || m_shownSecret != secret) {
        m_shownSerial = m_contentSerial;
        m_shownBytes = m_content.size();
        m_shownSecret = secret;
        // One star per code point, not per byte, keeps cursor positions valid: a secret "aäb" of
        // four bytes shows three stars.
        if (secret)
            m_stars.assign(m_content.utf8_size(), '*');
        else
            m_stars.clear();
        m_shownRightToLeft = !secret && (m_content.utf8_rtl_flags() & 1) != 0;
    }
    return secret ? m_stars : m_content;
}

void GadgetTextField::onRender(Renderer* r) {
    if (!r)
        return;
    r->pushColor(m_animColor.getColor());
    if (!r->isClipEmpty()) {
        m_background->onRender(r);
        if (m_icon->m_sprite)
            m_icon->onRender(r);
        m_textArea->onRender(r);
    }
    const bool keyboard = hasKeyboard();
    // The hint and the text share one actor, so each pass sets colour, parser, text, cursor and
    // alignment in full. The hint is drawn without a cursor; the pass below then draws the empty
    // text with it. Without a special editing hint, the usual one stays during editing.
    if (m_content.empty() && !m_hintText.empty()) {
        const bool editing = keyboard && !m_hintTextEditing.empty();
        m_textActor->m_color = keyboard ? ColorPreset::Secondary : ColorPreset::Gray;
        m_textActor->setText(editing ? m_hintTextEditing.c_str() : m_hintText.c_str());
        m_textActor->setCursor(-1);
        m_textActor->setHorizontalAlign(TextActor::AlignCenter);
        m_textActor->setParser(TextActor::ParserMarkup);
        if (!r->isClipEmpty())
            m_textActor->onRender(r);
    }
    // This part runs even when the clip is empty, so the actor ends up holding the field's text
    // and not the hint. The tap handler compares against that text.
    m_textActor->m_color = m_textColor;
    m_textActor->setParser(TextActor::ParserPlainLines);
    m_textActor->setText(shownText().c_str());
    m_textActor->setCursor(keyboard ? m_selection.y : -1);
    m_startsRightToLeft = m_shownRightToLeft;
    const bool buttonShown = m_clearButton->isVisible() || m_dropdownButton->isVisible();
    if (m_startsRightToLeft)
        m_textActor->setHorizontalAlign(buttonShown ? TextActor::AlignCursorRightEnd
                                                    : TextActor::AlignCursorRight);
    else
        m_textActor->setHorizontalAlign(buttonShown ? TextActor::AlignCursorLeftMargin
                                                    : TextActor::AlignCursorLeft);
    if (!r->isClipEmpty())
        m_textActor->onRender(r);
    // Drawn after the text, so a button lies on top of it, and before the pop, so it shares the
    // field's tint.
    m_clearButton->forwardRender(r);
    m_dropdownButton->forwardRender(r);
    r->popColor();
}

} // namespace qen
