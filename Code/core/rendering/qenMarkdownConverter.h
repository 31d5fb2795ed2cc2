// qen::MarkdownConverter: the small markdown dialect of the help and information texts, turned
// into the text actor's markup (qenTextActor.h). Lines become paragraphs, "- " items get a
// bullet and a hanging margin, "===" and "---" under a line make it a heading, and stars
// colour what they enclose. Markup codes in the markdown pass through unchanged.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenString.h"

#include <string_view>

namespace qen {

class MarkdownConverter {
public:
    // Appends the markup form of `text` to `out`.
    void convert(String& out, std::string_view text);

private:
    enum Heading { HeadingNone = 0, HeadingLevel1 = 1, HeadingLevel2 = 2 };

    struct Line {
        std::string_view text; // after the indent, and after "- " for a list item
        int indent = 0;        // leading spaces
        bool listItem = false;
        Heading heading = HeadingNone;
    };

    void splitLines(std::string_view text);
    void writeLine(String& out, const Line& line) const;
    static void writeInline(String& out, std::string_view text);

    Vector<Line> m_lines;
};

namespace util {
// Appends the markup form of a markdown text (null reads as empty) to `out`.
void parseMarkdown(String& out, const char* text);
} // namespace util

} // namespace qen
