// qen::TextActor: construction, teardown and the setters that mark what the next update redoes.
// Reading the text into tokens is in qenTextActorParse.cpp, the layout in qenTextActorLayout.cpp
// and the drawing in qenTextActorDraw.cpp.
#include "core/rendering/qenTextActor.h"

#include <utility>

namespace qen {

// All dirty flags start set (m_dirty is -1), so the first update parses, lays out and places.
TextActor::TextActor() = default;

TextActor::~TextActor() {
    // Null until an update has run with a System; from then on it may still be pending, with
    // unload connected to it.
    if (m_expiryAlarm)
        m_expiryAlarm->cancel();
}

void TextActor::setText(const char* text) {
    // Null counts as empty text.
    const std::string_view value = text ? std::string_view(text) : std::string_view();
    if (m_text == value)
        return;
    m_text.assign(value);
    m_dirty |= DirtyParse;
}

void TextActor::setText(String&& text) {
    if (m_text == text)
        return;
    m_text = std::move(text);
    m_dirty |= DirtyParse;
}

void TextActor::setParser(Parser parser) {
    if (m_parser == parser)
        return;
    m_parser = parser;
    m_dirty |= DirtyParse;
}

void TextActor::setFont(BitmapFont* font) {
    // A null font is allowed: the next update takes the theme's medium font.
    if (m_font.get() == font)
        return;
    m_font = font;
    m_dirty |= DirtyLayout;
}

void TextActor::setAutoSize(bool on) {
    if (m_autoSize == on)
        return;
    m_autoSize = on;
    // Switching off needs no new layout, since the size last chosen stays in m_font.
    if (on)
        m_dirty |= DirtyLayout;
}

void TextActor::setAutoSizeUseLargeFont(bool on) {
    if (m_autoSizeUseLargeFont == on)
        return;
    m_autoSizeUseLargeFont = on;
    if (m_autoSize)
        m_dirty |= DirtyLayout;
}

void TextActor::setWordWrap(int wrap) {
    if (m_wordWrap == wrap)
        return;
    // Going from 0 to 300 parses again, while 300 to -1 (wrap at the bounds width) only redoes the
    // layout.
    const bool switched = (m_wordWrap == 0) != (wrap == 0);
    m_wordWrap = wrap;
    m_dirty |= switched ? DirtyParse : DirtyLayout;
}

void TextActor::setBounds(const Rect& bounds) {
    if (m_bounds.leftTop == bounds.leftTop && m_bounds.rightBottom == bounds.rightBottom)
        return;
    m_bounds = bounds;
    // Placement is enough: update itself lays out again when auto-sizing, or when a negative word
    // wrap sees a new width.
    m_dirty |= DirtyPlacement;
}

void TextActor::setVerticalAlign(Align align) {
    if (m_verticalAlign == align)
        return;
    m_verticalAlign = align;
    m_dirty |= DirtyPlacement;
}

void TextActor::setHorizontalAlign(Align align) {
    if (m_horizontalAlign == align)
        return;
    m_horizontalAlign = align;
    m_dirty |= DirtyPlacement;
}

void TextActor::setCursor(int index) {
    if (index < 0) {
        // The layout finds the cursor's rectangle, so showing, moving or hiding it needs a new
        // one.
        if (m_cursorShown)
            m_dirty |= DirtyLayout;
        m_cursorShown = false;
        return;
    }
    if (!m_cursorShown || m_cursorIndex != index)
        m_dirty |= DirtyLayout;
    m_cursorShown = true;
    m_cursorIndex = index;
}

} // namespace qen
