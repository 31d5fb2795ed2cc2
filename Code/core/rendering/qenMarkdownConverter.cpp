// qen::MarkdownConverter: splitting the markdown into lines, the line rules (indent, list
// items, headings, empty lines ending paragraphs) and the inline rules (escapes, emphasis by
// stars, forced line ends and alignment marks).
#include "core/rendering/qenMarkdownConverter.h"

namespace qen {

namespace {

// The markup every converted text starts in, and that a heading returns to.
constexpr std::string_view BodyStyle = "{font:small}{color:main}";

bool beginsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

void MarkdownConverter::splitLines(std::string_view text) {
    m_lines.clear();
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        Line line;
        while (size_t(line.indent) < raw.size() && raw[size_t(line.indent)] == ' ')
            ++line.indent;
        line.text = raw.substr(size_t(line.indent));
        if (line.text.size() >= 3 && beginsWith(line.text, "- ")) {
            line.listItem = true;
            line.text.remove_prefix(2);
        } else if (line.text.size() >= 3 && (beginsWith(line.text, "===") || beginsWith(line.text, "---"))) {
            // An underline makes the line above it a heading and is not shown itself.
            if (!m_lines.empty())
                m_lines.back().heading = line.text[0] == '=' ? HeadingLevel2 : HeadingLevel1;
            continue;
        }
        m_lines.push_back(line);
    }
}

void MarkdownConverter::writeInline(String& out, std::string_view text) {
    bool emphasis = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 < text.size())
                out += text[i + 1];
            i += 2;
        } else if (c == '*') {
            size_t run = 1;
            while (run < 3 && i + run < text.size() && text[i + run] == '*')
                ++run;
            if (emphasis)
                out += "{color:main}";
            else
                out += run == 1 ? "{color:white}" : run == 2 ? "{color:secondary}" : "{color:primary}";
            emphasis = !emphasis;
            i += run;
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '<') {
            out += "{eol}";
            i += 2;
        } else if (c == '[' && text.size() - i >= 5 && text.substr(i, 5) == "[--|]") {
            out += "{align:right}";
            i += 5;
        } else if (c == '[' && text.size() - i >= 5 && text.substr(i, 5) == "[-|-]") {
            out += "{align:center}";
            i += 5;
        } else if (c == '[' && text.size() - i >= 5 && text.substr(i, 5) == "[|--]") {
            out += "{align:left}";
            i += 5;
        } else {
            out += c;
            ++i;
        }
    }
    if (emphasis)
        out += "{color:main}";
}

void MarkdownConverter::writeLine(String& out, const Line& line) const {
    if (line.heading == HeadingLevel1)
        out += "{color:secondary}";
    else if (line.heading == HeadingLevel2)
        out += "{font:medium}{color:primary}";
    const bool hasText = !line.text.empty();
    if (hasText || line.listItem) {
        for (int i = 0; i < line.indent / 2; ++i)
            out += "{tab}";
        if (line.indent % 2)
            out += "{half_tab}";
    }
    if (line.listItem)
        out += "{quarter_tab}{bullet}{tab}";
    if (hasText) {
        // The pushed margin keeps the wrapped lines of a list item behind its bullet.
        out += "{push_margin}";
        writeInline(out, line.text);
        out += "{pop_margin}{eol}";
    } else {
        out += "{optional_eop}";
    }
    if (line.heading != HeadingNone)
        out += BodyStyle;
    out += '\n';
}

void MarkdownConverter::convert(String& out, std::string_view text) {
    splitLines(text);
    out.reserve(out.size() + text.size() + text.size() / 2 + 64);
    out += BodyStyle;
    out += '\n';
    for (const Line& line : m_lines)
        writeLine(out, line);
    out += "{end_of_text}\n";
}

namespace util {

void parseMarkdown(String& out, const char* text) {
    MarkdownConverter().convert(out, text ? std::string_view(text) : std::string_view());
}

} // namespace util

} // namespace qen
