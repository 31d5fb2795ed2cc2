// Text widths measured with a scratch actor in the text's own font and parser, so the actor being
// measured keeps its layout.
#include "core/rendering/qenTextFit.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// A scratch copy of what decides the text's width: font, parser and text; no wrapping.
SmartPointer<TextActor> scratchOf(const TextActor& text) {
    SmartPointer<TextActor> scratch(new TextActor());
    scratch->setFont(text.m_font.get());
    scratch->setParser(text.getParser());
    return scratch;
}

bool isWordBreak(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

} // namespace

float widestWordWidth(const TextActor& text) {
    SmartPointer<TextActor> scratch = scratchOf(text);
    const String& all = text.getText();
    float widest = 0;
    size_t start = 0;
    while (start < all.size()) {
        while (start < all.size() && isWordBreak(all[start]))
            ++start;
        size_t end = start;
        while (end < all.size() && !isWordBreak(all[end]))
            ++end;
        if (end > start) {
            scratch->setText(String(all.substr(start, end - start)));
            const float ink = scratch->getActualSize().x;
            // Line breaking measures pen advances, which may reach past the glyphs' ink.
            bool wrapped = false;
            const float advance = float(scratch->determineLineSize(scratch->m_font.get(), 0, 0, wrapped));
            widest = std::max({widest, ink, advance});
        }
        start = end;
    }
    return widest;
}

float widthForLines(const TextActor& text, float minimum, int lines, float step) {
    SmartPointer<TextActor> scratch = scratchOf(text);
    scratch->setText(text.getText().c_str());
    bool wrapped = false;
    const float ink = scratch->getActualSize().x;
    const float whole =
        std::max(ink, float(scratch->determineLineSize(scratch->m_font.get(), 0, 0, wrapped)));
    // A word fits a line only when the pen ends short of the wrap width.
    float width = std::ceil(std::max({minimum, widestWordWidth(text) + 1.0f, 1.0f}));
    const float increment = std::max(1.0f, std::ceil(step));
    const int maxLines = std::max(lines, 1);
    for (;;) {
        scratch->setWordWrap(int(width));
        scratch->getActualSize();
        if (int(scratch->m_lines.size()) <= maxLines || width > whole)
            return width;
        width += increment;
    }
}

} // namespace qen
