// qen::GadgetTextEditor: construction, the keyboard-receiver operations, the tap that places the
// cursor, scrolling to the cursor's line, layout and drawing.
#include "core/gui/qenGadgetTextEditor.h"

#include "core/gui/qenTextInput.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace qen {

namespace {

constexpr int32_t Tab = 9;

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// A cursor that lies no more than this far outside the view counts as shown.
constexpr float OutsideTolerance = 1.0f;

} // namespace

// The scroll area is a member and not a child of the editor, so timer, touch, layout and drawing
// reach it only because the matching methods here pass them on. Without a System there is no
// theme, and the text starts without a font.
GadgetTextEditor::GadgetTextEditor()
    : m_textGadget(new GadgetText())
    , m_textArea(new RectActor())
    , m_scrollArea(new GadgetScrollarea()) {
    const Theme* t = theme();
    TextActor* text = m_textGadget->m_text.get();
    text->setFont(t ? t->m_fontMedium.get() : nullptr);
    text->m_color = ColorPreset::White;
    text->setHorizontalAlign(TextActor::AlignLeft);
    text->setVerticalAlign(TextActor::AlignTop);
    text->setParser(TextActor::ParserPlainLines);
    // The end of the text starts a line of its own, so a trailing newline shows an empty line.
    text->m_singleLineEnd = false;
    m_textArea->m_color = Float4(0.0f, 0.0f, 0.0f, 0.5f);

    m_scrollArea->m_captureTouches = false;
    m_scrollArea->insertChild(m_textGadget.get());
    m_scrollArea->m_parent = this;

    textinput::configureFrame(*this);
    signalClickedTouch.connect(this, &GadgetTextEditor::slotSignalClickedTouch);
}

// Clears the back pointer set in the constructor, so the scroll area has no parent that is being
// destroyed.
GadgetTextEditor::~GadgetTextEditor() {
    m_scrollArea->m_parent = nullptr;
}

bool GadgetTextEditor::hasKeyboard() const {
    return internal::g_system && internal::g_system->getKeyboardReceiver() == this;
}

int GadgetTextEditor::shownCursor() const {
    return hasKeyboard() ? m_selection.y : -1;
}

// The selection counts code points, not bytes: "aä" and a newline take four bytes but give n = 3
// and the selection (3, 3). The platform keyboard is not told of the new text; showKeyboard does
// that.
void GadgetTextEditor::setText(const char* text) {
    m_content = String(text ? text : "").utf8_fix();
    const int32_t n = int32_t(m_content.utf8_size());
    m_selection = IVec2<int32_t>(n, n);
    m_contentRightToLeft = (m_content.utf8_rtl_flags() & 1) != 0;
    refresh();
}

// The refresh comes after the System call because shownCursor asks who the receiver is: before the
// call the cursor could still be hidden. The signal goes out even without a System.
void GadgetTextEditor::showKeyboard() {
    if (internal::g_system)
        internal::g_system->showKeyboard(this, m_content.c_str(), m_keyboardType, m_selection);
    refresh();
    signalKeyboardShown.send();
}

void GadgetTextEditor::refresh() {
    TextActor* text = m_textGadget->m_text.get();
    // The actor compares before it takes the text, so an unchanged text is not laid out again.
    text->setText(m_content.c_str());
    text->setCursor(shownCursor());
    // The text went straight to the actor, past GadgetText::setText and its dirty mark, so the
    // layouts are marked here. This must precede the scrolling, which measures the cursor in the
    // new layout.
    m_textGadget->postLayout();
    m_scrollArea->postLayout();
    scrollToCursorIfOutside();
}

// Layouts run from the outside in, as each takes its rectangle from the one before: editor, scroll
// area, text. Only then do the cursor's bounds fit the current text and width.
void GadgetTextEditor::scrollToCursorIfOutside() {
    validateLayout();
    m_scrollArea->validateLayout();
    m_textGadget->validateLayout();
    const Rect c = m_textGadget->m_text->getCursorBounds();
    // A cursor without any extent gives nothing to scroll to; written this way, the test also
    // catches values that are not numbers.
    if (!(c.width() > 0 || c.height() > 0))
        return;
    const Rect& view = m_scrollArea->getBounds();
    if (c.rightBottom.y > view.rightBottom.y + OutsideTolerance ||
        c.leftTop.y < view.leftTop.y - OutsideTolerance) {
        m_textGadget->validateLayout();
        const float h = view.height();
        const float top = m_textGadget->m_layoutBounds.leftTop.y;
        // For a view from y = 100 to 300, an unscrolled text starting at 100 and a cursor from 320
        // to 340, this gives 100 + 100 - 330 = -130, which lifts the cursor's middle from 330 to
        // 200, the middle of the view. Text top and cursor move together, so their difference does
        // not depend on the present scroll position.
        m_scrollArea->setVerticalPositionClamped(h / 2 + top - (c.leftTop.y + c.rightBottom.y) / 2);
    }
}

void GadgetTextEditor::slotSignalClickedTouch(TouchButton* touch) {
    const int32_t n = int32_t(m_content.utf8_size());
    int32_t c = n;
    TextActor* text = m_textGadget->m_text.get();
    // The position found belongs to the text the actor shows, so it is used only while that equals
    // the content. Otherwise, and for a null touch or a miss (-1), the cursor goes to the end.
    if (touch && !m_content.empty() && m_content == text->getText()) {
        const int found = text->findCursorPositionInLine(touch->position);
        if (found != -1)
            c = std::clamp(found, 0, n);
    }
    m_selection = IVec2<int32_t>(c, c);
    refresh();
    showKeyboard();
}

void GadgetTextEditor::processKeyboardInput(const char* text, const IVec2<int>& selection) {
    const size_t bytes = text ? std::strlen(text) : 0;
    const String received(text ? text : "", bytes);
    String next;
    next.reserve(bytes);
    bool tab = false;
    int32_t n = 0;
    String::const_iterator it = received.begin();
    // The parse yields 0 at the end, which stops the loop. Tabs are dropped and not counted: "ab",
    // a tab and "c" leave next = "abc", n = 3 and tab set.
    while (const int32_t c = received.utf8_parse(it)) {
        if (c == Tab) {
            tab = true;
            continue;
        }
        next.utf8_append(c);
        ++n;
    }

    const bool changed = next != m_content;
    if (changed) {
        m_content = std::move(next);
        m_contentRightToLeft = (m_content.utf8_rtl_flags() & 1) != 0;
        signalTextChanged.send();
    }
    bool selectionChanged = false;
    if (tab) {
        if (internal::g_system)
            internal::g_system->hideKeyboard(this);
        m_selection = IVec2<int32_t>(0, 0);
        signalEditingEnded.send(2);
    } else {
        // Without a tab, n is the length of m_content, so a selection (9, 9) sent with "abc"
        // becomes (3, 3).
        const IVec2<int32_t> clamped(std::clamp(selection.x, 0, n), std::clamp(selection.y, 0, n));
        selectionChanged = clamped != m_selection;
        m_selection = clamped;
        // Bytes that were not UTF-8 were read as Windows-1252: the platform gets the repaired
        // text back, so it shows what the editor holds.
        if (hasKeyboard() && received != m_content)
            showKeyboard();
    }
    if (changed || selectionChanged)
        refresh();
}

void GadgetTextEditor::processKeyboardSelection(const IVec2<int>& selection) {
    const int n = int(m_content.utf8_size());
    const IVec2<int32_t> clamped(std::clamp(selection.x, 0, n), std::clamp(selection.y, 0, n));
    // An unchanged selection causes no refresh, so a repeated report does not pull a view the user
    // has scrolled back to the cursor.
    if (clamped == m_selection)
        return;
    m_selection = clamped;
    refresh();
}

void GadgetTextEditor::processKeyboardEnd() {
    signalEditingEnded.send(0);
}

void GadgetTextEditor::checkForTouch(TouchState* ts) {
    if (textinput::touchEndsEditing(ts, m_scrollArea.get()) && internal::g_system)
        internal::g_system->hideKeyboard(this);
}

void GadgetTextEditor::onTimer(float dt) {
    if (m_scrollArea->isTimed())
        m_scrollArea->onTimer(dt);
    GadgetButton::onTimer(dt);
    if (hasKeyboard())
        textinput::keepInView(this);
}

void GadgetTextEditor::onTouch(TouchState* ts) {
    if (m_scrollArea->isTouchable()) {
        m_scrollArea->validateLayout();
        m_scrollArea->onTouch(ts);
    }
    GadgetButton::onTouch(ts);
}

void GadgetTextEditor::onLayout() {
    const Rect r = textinput::layoutTextArea(*this, *m_textArea);
    m_scrollArea->setBounds(textinput::insetText(*this, *m_textArea, r));
}

void GadgetTextEditor::onRender(Renderer* r) {
    if (!r)
        return;
    // Each way out after this push must pass popColor; the null check therefore stands before it.
    r->pushColor(m_animColor.getColor());
    textinput::drawFrame(r, *this, *m_textArea);
    TextActor* text = m_textGadget->m_text.get();
    // checkForTouch hides the keyboard without a refresh, so whether the cursor shows is decided
    // anew at each drawing.
    text->setCursor(shownCursor());
    m_startsRightToLeft = m_contentRightToLeft;
    text->setHorizontalAlign(m_startsRightToLeft ? TextActor::AlignRight : TextActor::AlignLeft);
    if (m_scrollArea->isVisible()) {
        m_scrollArea->validateLayout();
        m_scrollArea->onRender(r);
    }
    r->popColor();
}

} // namespace qen
