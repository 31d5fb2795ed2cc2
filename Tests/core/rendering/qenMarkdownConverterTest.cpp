// qen::MarkdownConverter: the markup written for headings, list items with their indents,
// paragraphs ended by empty lines, emphasis by runs of stars, escapes, forced line ends and
// alignment marks, and the frame around every converted text.
#include "core/rendering/qenMarkdownConverter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// parseMarkdown appends to its first argument, so the string starts out empty here.
std::string convert(const char* markdown) {
    qen::String out;
    qen::util::parseMarkdown(out, markdown);
    return out;
}

// The converted text between its frame.
std::string body(const char* markdown) {
    // Checks the head and the tail before cutting them off, so a broken frame fails in whichever
    // test called this. The checks are EXPECT and not ASSERT because the fatal ones can only stand
    // in a function that returns void.
    const std::string out = convert(markdown);
    const std::string head = "{font:small}{color:main}\n";
    const std::string tail = "{end_of_text}\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_GE(out.size(), head.size() + tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    return out.substr(head.size(), out.size() - head.size() - tail.size());
}

// Null gives the same bare frame as the empty text. The last part starts with a filled string: the
// frame is written after "kept:", so earlier content survives.
TEST(MarkdownConverterTest, FramesEveryText) {
    EXPECT_EQ(convert(""), "{font:small}{color:main}\n{end_of_text}\n");
    EXPECT_EQ(convert(nullptr), "{font:small}{color:main}\n{end_of_text}\n");
    qen::String out = "kept:";
    qen::util::parseMarkdown(out, "x");
    EXPECT_EQ(out, "kept:{font:small}{color:main}\n{push_margin}x{pop_margin}{eol}\n{end_of_text}\n");
}

// Underlines need three signs and a title above them: "==" stays text, while "===" on the first
// line is dropped without a trace.
TEST(MarkdownConverterTest, Lines) {
    struct Row {
        const char* markdown;
        const char* markup;
    };
    // Two leading spaces give one {tab} and an odd one left over a {half_tab}; a list item adds
    // {quarter_tab} before its bullet. So three spaces before "- b" give
    // {tab}{half_tab}{quarter_tab}. A dash is a bullet only with a space and some text after it. A
    // line of spaces counts as empty, and the line end closing the text adds no further paragraph.
    const Row rows[] = {
        {"Title\n===",
         "{font:medium}{color:primary}{push_margin}Title{pop_margin}{eol}{font:small}{color:main}\n"},
        {"Title\n---\nText", "{color:secondary}{push_margin}Title{pop_margin}{eol}{font:small}{color:main}\n"
                             "{push_margin}Text{pop_margin}{eol}\n"},
        {"===\nx", "{push_margin}x{pop_margin}{eol}\n"},
        {"  - item", "{tab}{quarter_tab}{bullet}{tab}{push_margin}item{pop_margin}{eol}\n"},
        {"- a\n   - b", "{quarter_tab}{bullet}{tab}{push_margin}a{pop_margin}{eol}\n"
                        "{tab}{half_tab}{quarter_tab}{bullet}{tab}{push_margin}b{pop_margin}{eol}\n"},
        {"-x", "{push_margin}-x{pop_margin}{eol}\n"},
        {"- ", "{push_margin}- {pop_margin}{eol}\n"},
        {"a\n\nb\n", "{push_margin}a{pop_margin}{eol}\n{optional_eop}\n{push_margin}b{pop_margin}{eol}\n"},
        {"   \n", "{optional_eop}\n"},
        {"    x", "{tab}{tab}{push_margin}x{pop_margin}{eol}\n"},
        {"==", "{push_margin}=={pop_margin}{eol}\n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(body(row.markdown), row.markup) << '"' << row.markdown << '"';
}

// The length of the opening run picks the color: one star white, two secondary, three primary. A
// closing run may have another length, as "*x**" shows, and emphasis still open at the end is
// closed there.
TEST(MarkdownConverterTest, InlineMarks) {
    struct Row {
        const char* markdown;
        const char* text; // between {push_margin} and {pop_margin}
    };
    // Four stars are read as an opening run of three and a closing run of one, hence the empty
    // colored span. A backslash keeps the next character as text and vanishes when nothing follows
    // it. Unfinished or unknown brackets, a single "<" and multi-byte characters pass through
    // unchanged.
    const Row rows[] = {
        {"**x** y", "{color:secondary}x{color:main} y"},
        {"*x**", "{color:white}x{color:main}"},
        {"***x*", "{color:primary}x{color:main}"},
        {"****x", "{color:primary}{color:main}x"},
        {"*open", "{color:white}open{color:main}"},
        {"a\\*b\\\\c\\", "a*b\\c"},
        {"one<<two", "one{eol}two"},
        {"a<b", "a<b"},
        {"[--|]r[-|-]c[|--]l", "{align:right}r{align:center}c{align:left}l"},
        {"x[--|", "x[--|"},
        {"[x]", "[x]"},
        {"{color:gray}g", "{color:gray}g"},
        {"\xC3\xA9*\xE2\x82\xAC*", "\xC3\xA9{color:white}\xE2\x82\xAC{color:main}"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(body(row.markdown), std::string("{push_margin}") + row.text + "{pop_margin}{eol}\n")
            << '"' << row.markdown << '"';
}

} // namespace
