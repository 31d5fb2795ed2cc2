// qen::String and the qen::util text helpers: formatting, searching, units, Base16, UTF-8
// parsing with repair, case mapping, UTF-16, the right-to-left test and charset conversions.
#include "core/types/qenString.h"

#include "core/types/qenObject.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

using namespace std::string_view_literals;
using qen::String;

// The bytes of a text with everything outside printable ASCII escaped, for failure traces.
std::string printable(std::string_view bytes) {
    std::string out = "\"";
    // Taken as unsigned: a signed char of 0xE9 would be widened to a negative int and print as
    // FFFFFFE9, cut to fit the buffer.
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out + "\"";
}

// Passes the length along, because a constructor that takes a plain C string would end the text at
// the first zero byte, and several rows have one inside.
String text(std::string_view bytes) {
    return String(bytes.data(), bytes.size());
}

// The code-point-wise definition of the repair: every code point parsed, then re-encoded.
String fixByCodePoints(const String& input) {
    String out;
    String::const_iterator it = input.begin();
    while (it != input.end()) {
        // Moves the iterator past the code point, or past one byte when the sequence is invalid. A
        // zero byte ends the repaired text, so the walk stops there without appending it.
        const int32_t codePoint = input.utf8_parse(it);
        if (codePoint == 0)
            break;
        out.utf8_append(codePoint);
    }
    return out;
}

// --- Formatting, trimming and searching ---

TEST(StringTest, FormatsLikePrintf) {
    EXPECT_EQ(String::format("%d-%s-%.2f", 42, "x", 1.5), "42-x-1.50");
    EXPECT_EQ(String::format("%s", ""), "");
    EXPECT_EQ(String::format(nullptr), "");
}

// 4095 bytes of text plus the terminator fill a buffer of 4096. The rows sit on both sides of that
// edge: 4095 characters come back whole, 4096 lose the last one, and a longer result is cut as
// well.
TEST(StringTest, FormatCutsResultsLongerThanItsBufferAt4095Bytes) {
    const struct {
        size_t length;
        size_t expected;
    } rows[] = {{4094, 4094}, {4095, 4095}, {4096, 4095}, {10000, 4095}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        const std::string input(row.length, 'a');
        const String result = String::format("%s", input.c_str());
        EXPECT_EQ(result, input.substr(0, row.expected));
    }
}

// A tab or newline is no space here and also shields what lies behind it: " \t " loses its outer
// spaces and keeps the tab.
TEST(StringTest, TrimsOnlySpaces) {
    const struct {
        const char* input;
        const char* expected;
    } rows[] = {
        {"  a b  ", "a b"}, {"a", "a"}, {"   ", ""}, {"", ""}, {"\ta \n", "\ta \n"}, {" \t ", "\t"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(printable(row.input));
        EXPECT_EQ(String(row.input).trim_spaces(), row.expected);
    }
}

// A text made of zeros alone becomes empty, not "0". Trimming stops at the first other character,
// a space included, so " 0" stays as it is.
TEST(StringTest, TrimsLeadingZeros) {
    const struct {
        const char* input;
        const char* expected;
    } rows[] = {{"000120", "120"}, {"000", ""},   {"0", ""},   {"", ""},
                {"120", "120"},    {"0a0", "a0"}, {" 0", " 0"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(String(row.input).trim_leading_zeros(), row.expected);
    }
}

// The separator goes in when both the text so far and the added text are non-empty, so a list can
// be built in a loop without a special first step. Null counts as empty for either argument: "x"
// with a null separator and "a" gives xa.
TEST(StringTest, AppendsSeparatorOnlyBetweenTexts) {
    const struct {
        const char* initial;
        const char* separator;
        const char* text;
        const char* expected;
    } rows[] = {
        {"", ", ", "a", "a"}, {"x", ", ", "a", "x, a"},  {"x", nullptr, "a", "xa"},
        {"x", ", ", "", "x"}, {"x", ", ", nullptr, "x"}, {"", nullptr, nullptr, ""},
        {"x", "", "a", "xa"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.initial) + " | " + (row.separator ? row.separator : "(null)") + " | " +
                     (row.text ? row.text : "(null)"));
        String s(row.initial);
        s.append_separator(row.separator, row.text);
        EXPECT_EQ(s, row.expected);
    }
}

// The match is on bytes, not on code points: \xC3 is found inside the two bytes of an accented e.
// An empty or null needle is contained in, begins and ends even the empty text.
TEST(StringTest, SearchesBytesAndTakesNullAsEmptyText) {
    const struct {
        const char* haystack;
        const char* needle;
        bool contains, begins, ends;
    } rows[] = {
        {"hello", "ell", true, false, false},      {"hello", "he", true, true, false},
        {"hello", "lo", true, false, true},        {"hello", "hello", true, true, true},
        {"hello", "hello!", false, false, false},  {"hello", "", true, true, true},
        {"hello", nullptr, true, true, true},      {"", "", true, true, true},
        {"", nullptr, true, true, true},           {"", "a", false, false, false},
        {"h\xC3\xA9", "\xC3", true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(printable(row.haystack) + " / " + (row.needle ? printable(row.needle) : "(null)"));
        const String s(row.haystack);
        EXPECT_EQ(s.contains(row.needle), row.contains);
        EXPECT_EQ(s.begins_with(row.needle), row.begins);
        EXPECT_EQ(s.ends_with(row.needle), row.ends);
        if (row.needle) {
            const String needle(row.needle);
            EXPECT_EQ(s.contains(needle), row.contains);
            EXPECT_EQ(s.begins_with(needle), row.begins);
            EXPECT_EQ(s.ends_with(needle), row.ends);
        }
    }
}

// The form is an optional leading minus, then digits with at most one point or comma among them.
// No digit is required, so "", "-" and "." count as numeric; a caller that needs a value has to
// check for those itself. Spaces, a plus, exponents and digits outside ASCII are refused.
TEST(StringTest, TellsNumericTexts) {
    const struct {
        std::string_view input;
        bool numeric;
    } rows[] = {
        {"", true},         {"-", true},    {".", true},    {",", true},         {"0", true},
        {"-12.5", true},    {"12,5", true}, {"-.5", true},  {"5.", true},        {"1.2.3", false},
        {"1.2,3", false},   {"12a", false}, {"a12", false}, {"1-2", false},      {"--1", false},
        {" 12", false},     {"+12", false}, {"1e5", false}, {"\xD9\xA3", false}, // Arabic-Indic 3
        {"12\0ab"sv, true},                                                      // text ends at a zero byte
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(printable(row.input));
        EXPECT_EQ(text(row.input).utf8_isnumeric(), row.numeric);
    }
}

// --- UTF-8 parsing and repair ---

TEST(StringTest, ParsesCodePointsAndRepairsInvalidBytesThroughCp1252) {
    // An invalid sequence costs one byte: its first byte is read as Windows-1252 and parsing
    // resumes at the next one. In \xE2\x82 the lead gives U+00E2, then \x82 alone gives U+201A.
    // Bytes without a Windows-1252 meaning, such as \x81, become U+FFFD.
    const struct {
        std::string_view input;
        std::vector<int32_t> codePoints;
    } rows[] = {
        {"A\xE9"
         "B",
         {0x41, 0xE9, 0x42}},
        {"\x81", {0xFFFD}},
        {"\x8D\x8F\x90\x9D", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xC3\xA9", {0xE9}},
        {"a\x80"
         "b",
         {0x61, 0x20AC, 0x62}},                               // stray continuation byte
        {"\xC0\x80", {0xC0, 0x20AC}},                         // overlong
        {"\xED\xA0\x80", {0xED, 0xA0, 0x20AC}},               // surrogate
        {"\xF4\x90\x80\x80", {0xF4, 0xFFFD, 0x20AC, 0x20AC}}, // above U+10FFFF
        {"\xE2\x82", {0xE2, 0x201A}},                         // cut by the end
        {"\xC3"
         "A",
         {0xC3, 0x41}}, // missing continuation byte
        {"\xF8\x88\x80\x80\x80", {0xF8, 0x2C6, 0x20AC, 0x20AC, 0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"\xEF\xBF\xBD", {0xFFFD}},
        {"\xFF", {0xFF}},
        {"a\0b"sv, {0x61, 0, 0x62}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(printable(row.input));
        const String s = text(row.input);
        std::vector<int32_t> parsed;
        String::const_iterator it = s.begin();
        while (it != s.end() && parsed.size() < 16)
            parsed.push_back(s.utf8_parse(it));
        EXPECT_EQ(parsed, row.codePoints);
        // At the end the parse returns 0, the same value as for a zero byte in the text, so a
        // caller must compare the iterator to tell them apart, as the loop above does.
        EXPECT_EQ(s.utf8_parse(it), 0); // at the end
        EXPECT_TRUE(it == s.end());
    }
}

// Neighbouring values mark the limits of the sequence lengths: \xE0\xA0\x80 is U+0800, the lowest
// value of three bytes, while \xE0\x9F\xBF would spell U+07FF, which fits in two and is refused.
// -1 means invalid; 0 with no advance means the end of the text.
TEST(StringTest, StrictParseRejectsInvalidSequencesWithoutMoving) {
    const struct {
        std::string_view input;
        int32_t codePoint;
        size_t advance;
    } rows[] = {
        {"", 0, 0},
        {"A", 0x41, 1},
        {"\x7F", 0x7F, 1},
        {"\xC2\x80", 0x80, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xC0\x80", -1, 0},         // overlong
        {"\xC1\xBF", -1, 0},         // overlong
        {"\xE0\x9F\xBF", -1, 0},     // overlong
        {"\xF0\x8F\xBF\xBF", -1, 0}, // overlong
        {"\xED\xA0\x80", -1, 0},     // surrogate
        {"\xED\xBF\xBF", -1, 0},     // surrogate
        {"\xF4\x90\x80\x80", -1, 0}, // above U+10FFFF
        {"\x80", -1, 0},             // continuation byte as lead
        {"\xF5\x80\x80\x80", -1, 0},
        {"\xF8\x88\x80\x80\x80", -1, 0},
        {"\xFF", -1, 0},
        {"\xC3"
         "A",
         -1, 0},             // wrong continuation byte
        {"\xE2\x82", -1, 0}, // cut by the end
        {"\xF0\x9F\x98", -1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(printable(row.input));
        const String s = text(row.input);
        String::const_iterator it = s.begin();
        EXPECT_EQ(s.utf8_strict_parse(it), row.codePoint);
        EXPECT_EQ(size_t(it - s.begin()), row.advance);
    }
}

// A repair can lengthen the text: in "abc\xE2\x82" the \xE2 becomes C3 A2 and the \x82, read as
// U+201A, becomes E2 80 9A, so two bytes turn into five. Valid text comes back unchanged, and a
// zero byte ends the result even if more follows.
TEST(StringTest, FixRepairsInvalidBytesAndStopsAtZero) {
    const struct {
        std::string_view input;
        std::string_view expected;
    } rows[] = {
        {"A\xE9"
         "B",
         "A\xC3\xA9"
         "B"},
        {"\x81", "\xEF\xBF\xBD"},
        {"\x80", "\xE2\x82\xAC"},
        {"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC0\x80", "\xC3\x80\xE2\x82\xAC"},
        {"abc\xE2\x82", "abc\xC3\xA2\xE2\x80\x9A"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"a\0b"sv, "a"},
        {"\0"sv, ""},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(printable(row.input));
        const String fixed = text(row.input).utf8_fix();
        EXPECT_EQ(fixed, row.expected) << printable(fixed);
    }
}

TEST(StringTest, WordAtATimePathsAgreeWithCodePointWalkAtEveryOffset) {
    // The ASCII fast path reads eight bytes at a time; an intruder at every offset 0..16 of a
    // longer text crosses each word boundary.
    const std::string_view intruders[] = {"\x80"sv,     "\x81"sv,         "\0"sv,       "\xC3"sv,
                                          "\xC3\xA9"sv, "\xE2\x82\xAC"sv, "\xE2\x82"sv, "\xF0\x9F\x98\x80"sv,
                                          "\xFF"sv};
    const std::string ascii = "abcdefghijklmnopqrstuvwxyz0123";
    for (const std::string_view intruder : intruders) {
        for (size_t offset = 0; offset <= 16; ++offset) {
            // The intruder is inserted, not written over, so the ASCII text goes on behind it; at
            // offset 16 two full words precede it and 14 bytes follow.
            const String input = text(ascii.substr(0, offset) + std::string(intruder) + ascii.substr(offset));
            SCOPED_TRACE(printable(input));
            const String expected = fixByCodePoints(input);
            EXPECT_EQ(input.utf8_fix(), expected);

            size_t codePoints = 0;
            String::const_iterator it = input.begin();
            while (it != input.end() && input.utf8_parse(it) != 0)
                ++codePoints;
            EXPECT_EQ(input.utf8_size(), codePoints);
        }
    }
    for (size_t length = 0; length <= 20; ++length) {
        const String input(ascii.substr(0, length));
        EXPECT_EQ(input.utf8_fix(), input);
        EXPECT_EQ(input.utf8_size(), length);
    }
}

// A broken sequence counts byte by byte, as the repair turns each of its bytes into a code point:
// \xE2\x82 counts 2, the complete \xF0\x9F\x98\x80 counts 1. Counting ends at a zero byte, so
// "abc\0def" has 3.
TEST(StringTest, CountsCodePointsWithInvalidBytesAsOne) {
    const struct {
        std::string_view input;
        size_t size;
    } rows[] = {
        {"", 0},
        {"a\xC3\xA9", 2},
        {"\xC3"
         "A",
         2},
        {"\x81\x81", 2},
        {"\xF0\x9F\x98\x80", 1},
        {"\xE2\x82", 2},
        {"abc\0def"sv, 3},
        {"\0"sv, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(printable(row.input));
        EXPECT_EQ(text(row.input).utf8_size(), row.size);
    }
}

// Negative values, values above U+10FFFF and surrogates are no code points and are written as
// U+FFFD, so the appended bytes stay valid UTF-8. Zero is a code point and appends a real zero
// byte.
TEST(StringTest, AppendsUtf8AndReplacesValuesThatAreNoCodePoints) {
    const struct {
        int32_t codePoint;
        std::string_view bytes;
    } rows[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"},
        {0x7FFFFFFF, "\xEF\xBF\xBD"},
        {-1, "\xEF\xBF\xBD"},
        {INT32_MIN, "\xEF\xBF\xBD"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0, "\0"sv},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.codePoint);
        String s("x");
        s.utf8_append(row.codePoint);
        EXPECT_EQ(s, "x" + std::string(row.bytes)) << printable(s);
    }
}

// The mark goes behind an opening brace; a closing one stays as it is. Two braces in a row are
// escaped one by one: {{ gives {!{!.
TEST(StringTest, EscapesMarkupBraces) {
    EXPECT_EQ(String("a{b}{").utf8_escape_controlcode(), "a{!b}{!");
    EXPECT_EQ(String("{{").utf8_escape_controlcode(), "{!{!");
    EXPECT_EQ(String("").utf8_escape_controlcode(), "");
    EXPECT_EQ(String("plain \xC3\xA9").utf8_escape_controlcode(), "plain \xC3\xA9");
}

// --- Case mapping ---

TEST(StringTest, MapsCaseCodePointByCodePoint) {
    const struct {
        std::string_view input, lower, upper;
    } rows[] = {
        {"Hello World 42", "hello world 42", "HELLO WORLD 42"},
        {"ÀÉÎÕÜ àéîõü Ÿÿ", "àéîõü àéîõü ÿÿ", "ÀÉÎÕÜ ÀÉÎÕÜ ŸŸ"},
        {"I ı", "i ı", "I I"},
        {"Straße", "straße", "STRAßE"},
        {"ΑΒΓ αβγ Ά ά", "αβγ αβγ ά ά", "ΑΒΓ ΑΒΓ Ά Ά"},
        {"Привет", "привет", "ПРИВЕТ"},
        {"Բարեւ", "բարեւ", "ԲԱՐԵՒ"},
        {"\u10A0\u10D0", "\u10D0\u10D0", "\u10A0\u10A0"},
        {"\u1E00\u1E01", "\u1E01\u1E01", "\u1E00\u1E00"},
        {"\u1F88\u1F80", "\u1F80\u1F80", "\u1F88\u1F88"},
        {"\u018E\u0258\u01DD", "\u0258\u0258\u01DD", "\u018E\u018E\u01DD"},
        {"\u24B6\u24D0 \uFF21\uFF41", "\u24D0\u24D0 \uFF41\uFF41", "\u24B6\u24B6 \uFF21\uFF21"},
        {"\u0130", "\u0130", "\u0130"}, // capital I with dot has no pair of its own
        {"\xC9t\xE9", "été", "ÉTÉ"},    // Windows-1252 bytes repaired
        {"\x81", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"A\0B"sv, "a", "A"},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(printable(row.input));
        const String s = text(row.input);
        EXPECT_EQ(s.utf8_lowercase(), row.lower);
        EXPECT_EQ(s.utf8_uppercase(), row.upper);
    }
}

// Where several letters share a partner, one pair answers for the reverse direction: U+0131 and
// U+0069 both go up to U+0049, but U+0049 goes down to U+0069. The rows for U+0040, U+005B, U+0060
// and U+007B lie just outside A to Z and a to z, where an off-by-one in a range would show. Values
// without a pair, -1 included, come back unchanged.
TEST(StringTest, CaseFunctionsUseTheFirstPairOfTheTable) {
    const struct {
        int32_t codePoint, lower, upper;
    } rows[] = {
        {0x0049, 0x0069, 0x0049},
        {0x0069, 0x0069, 0x0049},
        {0x0131, 0x0131, 0x0049},
        {0x0130, 0x0130, 0x0130},
        {0x00DF, 0x00DF, 0x00DF},
        {0x00FF, 0x00FF, 0x0178},
        {0x018E, 0x0258, 0x018E},
        {0x01DD, 0x01DD, 0x01DD},
        {0x1F88, 0x1F80, 0x1F88},
        {0x1F80, 0x1F80, 0x1F88},
        {0x10A0, 0x10D0, 0x10A0},
        {0x10D0, 0x10D0, 0x10A0},
        {0x0040, 0x0040, 0x0040},
        {0x005B, 0x005B, 0x005B},
        {0x0060, 0x0060, 0x0060},
        {0x007B, 0x007B, 0x007B},
        {0, 0, 0},
        {-1, -1, -1},
        {0x1F600, 0x1F600, 0x1F600},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.codePoint);
        EXPECT_EQ(qen::util::unicode_tolower(row.codePoint), row.lower);
        EXPECT_EQ(qen::util::unicode_toupper(row.codePoint), row.upper);
    }
}

// The first code point is repaired if need be and mapped, and the remaining bytes are kept as they
// are: \xE9t\xE9 becomes \xC3\x89t\xE9, its last byte still invalid. A zero byte in front does not
// cut the text, unlike in utf8_uppercase().
TEST(StringTest, CapitalizesOnlyTheFirstCodePoint) {
    const struct {
        std::string_view input, expected;
    } rows[] = {
        {"hello world", "Hello world"}, {"", ""},   {"élan", "Élan"}, {"ıx", "Ix"}, {"1abc", "1abc"},
        {"\xE9t\xE9", "\xC3\x89t\xE9"}, // the first byte repaired, the rest unchanged
        {"\0abc"sv, "\0abc"sv},         {"a", "A"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(printable(row.input));
        const String result = text(row.input).utf8_capitalize();
        EXPECT_EQ(result, row.expected) << printable(result);
    }
}

TEST(StringTest, ConvertsCp1252Bytes) {
    // -1 marks both the five bytes that Windows-1252 leaves undefined and numbers outside 0 to
    // 255; when parsing text, the former end up as U+FFFD. From 0xA0 to 0xFF the code point equals
    // the byte.
    const struct {
        int32_t byte, codePoint;
    } rows[] = {
        {0x00, 0x00},   {0x41, 0x41}, {0x7F, 0x7F}, {0x80, 0x20AC}, {0x81, -1},
        {0x8D, -1},     {0x8F, -1},   {0x90, -1},   {0x9D, -1},     {0x99, 0x2122},
        {0x9F, 0x0178}, {0xA0, 0xA0}, {0xFF, 0xFF}, {0x100, -1},    {-1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.byte);
        EXPECT_EQ(qen::util::unicode_from_cp1252(row.byte), row.codePoint);
    }
}

// --- Units ---

struct UnitRow {
    uint64_t count;
    const char* expected;
};

void expectUnits(String (*formatter)(uint64_t), std::initializer_list<UnitRow> rows) {
    for (const UnitRow& row : rows) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(formatter(row.count), row.expected);
    }
}

// The value keeps two decimals below 10, one below 100 and none above. The choice is made before
// rounding, which is why 99999 bytes, 99.999 kb, print as 100.0kb while 100000 print as 100kb.
// Beyond tb there is no larger unit, so the number just grows: UINT64_MAX gives 18446744tb.
TEST(StringTest, FormatsBytesInUnitsOf1000) {
    expectUnits(String::formatWithBytesUnit1000,
                {
                    {0, "0"},
                    {1, "1b"},
                    {999, "999b"},
                    {1000, "1.00kb"},
                    {9994, "9.99kb"},
                    {9999, "10.00kb"}, // 9.999 is still below 10
                    {12345, "12.3kb"},
                    {99999, "100.0kb"},
                    {100000, "100kb"},
                    {999999, "1000kb"},
                    {1000000, "1.00mb"},
                    {25000000, "25.0mb"},
                    {999999999, "1000mb"},
                    {1000000000, "1.00gb"},
                    {10000000000, "10.00gb"}, // the giga factor lies just below 1e-9
                    {100000000000, "100.0gb"},
                    {1000000000000, "1000gb"},
                    {1000000000001, "1.00tb"},
                    {10000000000000, "10.00tb"}, // the tera factor lies just below 1e-12
                    {100000000000000, "100.0tb"},
                    {1000000000000000, "1000tb"},
                    {UINT64_MAX, "18446744tb"},
                });
}

TEST(StringTest, FormatsBitsInUnitsOf1000) {
    expectUnits(String::formatWithBitsUnit1000, {
                                                    {0, "0bit"},
                                                    {1, "1bit"},
                                                    {999, "999bit"},
                                                    {1000, "1.00kbit"},
                                                    {54321, "54.3kbit"},
                                                    {999999, "1000kbit"},
                                                    {1500000, "1.50mbit"},
                                                    {1000000000, "1.00gbit"},
                                                    {1000000000000, "1000gbit"},
                                                    {2000000000000, "2.00tbit"},
                                                    {100000000000000, "100.0tbit"},
                                                });
}

// Bytes run up to 1023, but from kib on the next unit starts at 1000, not at 1024: 1023999 / 1024
// = 999.999 prints as 1000kib, and 1024000 / 1048576 = 0.977 prints as 0.98mib. tib is the last
// unit, so 1125899906842624 stays 1024tib. Exactly 10 already has one decimal: 10240 gives
// 10.0kib.
TEST(StringTest, FormatsBytesInUnitsOf1024) {
    expectUnits(String::formatWithBytesUnit1024, {
                                                     {0, "0"},
                                                     {1, "1b"},
                                                     {1023, "1023b"},
                                                     {1024, "1.00kib"},
                                                     {1536, "1.50kib"},
                                                     {10240, "10.0kib"},
                                                     {102400, "100kib"},
                                                     {1023999, "1000kib"},
                                                     {1024000, "0.98mib"}, // 1000 kib moves on
                                                     {1048575, "1.00mib"},
                                                     {1048576, "1.00mib"},
                                                     {1073741824, "1.00gib"},
                                                     {1099511627776, "1.00tib"},
                                                     {109951162777600, "100tib"},
                                                     {1125899906842624, "1024tib"},
                                                 });
}

// --- Base16 ---

TEST(StringTest, EncodesBase16InUpperCase) {
    const struct {
        std::string_view bytes;
        const char* hex;
    } rows[] = {{"", ""}, {"\0"sv, "00"}, {"\x01\xAB\xFF\x10"sv, "01ABFF10"}, {"Hi", "4869"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hex);
        EXPECT_EQ(String::encodeBase16fromBuffer(row.bytes.data(), row.bytes.size()), row.hex);
        char out[16] = {};
        EXPECT_EQ(qen::util::encodeBase16(out, row.bytes.data(), row.bytes.size()),
                  out + 2 * row.bytes.size());
        EXPECT_STREQ(out, row.hex);
    }
}

// length counts decoded bytes, so it takes twice as many characters. A bad pair writes nothing,
// but the pairs before it stay in the output: "12G4" fails with \x12 already written. Null is
// accepted for length 0 and fails for length 1.
TEST(StringTest, DecodesBase16UpToTheFirstInvalidCharacter) {
    const struct {
        const char* hex;
        size_t length;
        bool ok;
        std::string_view written;
    } rows[] = {
        {"0aFf", 2, true, "\x0A\xFF"}, {"00", 1, true, "\0"sv}, {"", 0, true, ""},
        {"G012", 2, false, ""},        {"0G12", 2, false, ""},  {"12G4", 2, false, "\x12"},
        {"123", 2, false, "\x12"}, // the terminator is not a hexadecimal digit
        {nullptr, 0, true, ""},        {nullptr, 1, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hex ? row.hex : "(null)");
        char out[8];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(qen::util::decodeBase16(out, row.hex, row.length), row.ok);
        EXPECT_EQ(std::string_view(out, row.written.size()), row.written);
        EXPECT_EQ(out[row.written.size()], '#'); // nothing written past the decoded bytes
    }
}

// No failure is reported here; the text simply ends early. An odd last digit is dropped (48656
// gives He), a space or a letter beyond F stops the decoding, and so does a pair 00: 486500006C
// gives He, without the l at its end.
TEST(StringTest, DecodesBase16TextUpToZeroByteOrInvalidPair) {
    const struct {
        const char* hex;
        std::string_view expected;
    } rows[] = {
        {"48656C6C6F", "Hello"},
        {"48656c6c6f", "Hello"},
        {"48656", "He"},
        {"4", ""},
        {"", ""},
        {"486500006C", "He"},
        {"48XY65", "H"},
        {"4X", ""},
        {"48 65", "H"},
        {"C3A9", "\xC3\xA9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hex);
        EXPECT_EQ(String(row.hex).decodeBase16(), row.expected);
    }
}

// --- Replacing and splitting ---

TEST(StringTest, ReplacesAllWithoutRescanningReplacements) {
    // The search goes on behind the inserted text: a to aa turns aaa into six letters and ends,
    // though the replacement contains the search text again. Matches do not overlap, so aaaa with
    // aa to b gives bb. Null as the replacement deletes; an empty or null search text changes
    // nothing.
    const struct {
        const char* input;
        const char* from;
        const char* to;
        const char* expected;
    } rows[] = {
        {"a.b.c", ".", "::", "a::b::c"}, {"aaa", "a", "aa", "aaaaaa"}, {"aaaa", "aa", "b", "bb"},
        {"abab", "ab", "", ""},          {"abc", "b", nullptr, "ac"},  {"xyz", "q", "r", "xyz"},
        {"abc", "", "x", "abc"}, // an empty search text would never end
        {"abc", nullptr, "x", "abc"},    {"", "a", "b", ""},           {"%s%s", "%s", "%s%s", "%s%s%s%s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.input) + " / " + (row.from ? row.from : "(null)"));
        String s(row.input);
        EXPECT_EQ(&s.replace_all(row.from, row.to), &s);
        EXPECT_EQ(s, row.expected);
    }
}

// Both arguments point into the text being changed, so their contents must be secured before the
// buffer is modified or moved. The match starts at index 1 and is replaced by the whole old text:
// a + abcabc.
TEST(StringTest, ReplaceAllAcceptsTextsFromItsOwnBuffer) {
    String s("abcabc");
    s.replace_all(s.c_str() + 1, s.c_str()); // "bcabc" occurs once
    EXPECT_EQ(s, "aabcabc");
}

// n separators give n + 1 pieces, empty ones included, so "," yields two. The empty text is the
// exception and yields none, not one empty piece. The element put into the vector beforehand must
// be gone afterwards.
TEST(StringTest, SplitsAtEverySeparator) {
    const struct {
        const char* input;
        std::vector<std::string> pieces;
    } rows[] = {
        {"a,b", {"a", "b"}}, {"", {}},         {",", {"", ""}},          {"a,", {"a", ""}},
        {",a", {"", "a"}},   {"abc", {"abc"}}, {"a,,b", {"a", "", "b"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        std::vector<String> pieces = {"left over"};
        String(row.input).split(pieces, ',');
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), row.pieces);
    }
}

// --- UTF-16 and right to left ---

TEST(StringTest, ConvertsToUtf16WithSurrogatesAndStopsAtFirstInvalidSequence) {
    // Invalid bytes are not repaired here: the output gets one ? and ends, so a\xE9b loses its b.
    // Above U+FFFF two units are needed: U+1F600 minus 0x10000 is 0xF600, whose upper ten bits
    // 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00. The vector ends with a 0, even
    // for an empty text.
    const struct {
        std::string_view input;
        std::vector<wchar_t> units;
    } rows[] = {
        {"", {0}},
        {"A", {L'A', 0}},
        {"\xC3\xA9\xE2\x82\xAC", {0xE9, 0x20AC, 0}},
        {"\xEF\xBF\xBF", {0xFFFF, 0}},
        {"\xF0\x90\x80\x80", {0xD800, 0xDC00, 0}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00, 0}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF, 0}},
        {"a\xE9"
         "b",
         {L'a', L'?', 0}},
        {"\x80", {L'?', 0}},
        {"ab\xED\xA0\x80x", {L'a', L'b', L'?', 0}},
        {"ab\xF0\x9F\x98", {L'a', L'b', L'?', 0}},
        {"ab\0cd"sv, {L'a', L'b', 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(printable(row.input));
        EXPECT_EQ(text(row.input).getUTF16(), row.units);
    }
}

// 2 says that the text contains right-to-left letters, and 1 is added when it begins with one, so
// abc before Hebrew gives 2 and Hebrew before abc gives 3.
TEST(StringTest, FlagsRightToLeftTexts) {
    const struct {
        std::string_view input;
        int flags;
    } rows[] = {
        {"", 0},         {"\0"sv, 0},         {"Hello world", 0}, {"12345", 0}, {"שלום", 3},
        {"مرحبا", 3},    {"abc שלום def", 2}, {"\xE9 שלום", 2}, // a repaired Windows-1252 byte leads
        {"שלום abc", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(printable(row.input));
        EXPECT_EQ(text(row.input).utf8_rtl_flags(), row.flags);
    }
}

// --- Charsets ---

TEST(StringTest, ConvertsFromSingleByteCharsets) {
    // The single-byte charsets map each byte by itself, while UTF8 means the repair and so ends at
    // a zero byte, which ISO8859_1 keeps. ISO8859_1 takes \x80 as U+0080, not as the euro sign
    // that the Windows-1252 repair would give. A byte undefined in ISO8859_8 becomes U+FFFD.
    const struct {
        String::Charset charset;
        std::string_view input, expected;
    } rows[] = {
        {String::ISO8859_8, "\xE0", "\xD7\x90"},     // alef
        {String::ISO8859_8, "\xC0", "\xEF\xBF\xBD"}, // undefined byte
        {String::ISO8859_8, "\xFD\xFE", "\xE2\x80\x8E\xE2\x80\x8F"},
        {String::ISO8859_8, "\xAA", "\xC3\x97"},
        {String::ISO8859_8, "ab 12", "ab 12"},
        {String::ISO8859_1, "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
        {String::ISO8859_1, "\x80\xFF", "\xC2\x80\xC3\xBF"},
        {String::ISO8859_1, "a\0b"sv, "a\0b"sv},
        {String::UTF8,
         "A\xE9"
         "B",
         "A\xC3\xA9"
         "B"},
        {String::UTF8, "\xC3\xA9\0x"sv, "\xC3\xA9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.charset) + " " + printable(row.input));
        const String result = text(row.input).utf8_convert_from_charset(row.charset);
        EXPECT_EQ(result, row.expected) << printable(result);
    }
}

// For the single-byte targets the source is parsed with repair before it is mapped, so a lone \x80
// is read as the euro sign and, missing from ISO8859_1, becomes ?. A four-byte sequence becomes
// one ?, not four. UTF8 as the target hands the bytes back untouched, the invalid ones and those
// behind a zero byte included.
TEST(StringTest, ConvertsToSingleByteCharsets) {
    const struct {
        String::Charset charset;
        std::string_view input, expected;
    } rows[] = {
        {String::ISO8859_8, "\xD7\x90", "\xE0"},
        {String::ISO8859_8, "\xE2\x82\xAC", "?"}, // euro sign
        {String::ISO8859_8, "\xE2\x80\x8F", "\xFE"},
        {String::ISO8859_8, "\xC3\xA9", "?"},
        {String::ISO8859_8, "\xE0", "?"}, // the byte is read as a-grave, which 8859-8 lacks
        {String::ISO8859_8, "a\0b"sv, "a"},
        {String::ISO8859_1, "\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
        {String::ISO8859_1, "\xE9", "\xE9"}, // a Windows-1252 byte read as e-acute
        {String::ISO8859_1, "\xE2\x82\xAC", "?"},
        {String::ISO8859_1, "\x80", "?"},
        {String::ISO8859_1, "\xF0\x9F\x98\x80", "?"},
        {String::UTF8, "\xE9\0x"sv, "\xE9\0x"sv},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.charset) + " " + printable(row.input));
        const String result = text(row.input).utf8_convert_to_charset(row.charset);
        EXPECT_EQ(result, row.expected) << printable(result);
    }
}

TEST(StringTest, ConvertsEveryDefinedIso8859ByteBothWays) {
    for (const String::Charset charset : {String::ISO8859_1, String::ISO8859_8}) {
        // Starts at 1 because the conversion back ends at a zero byte and would return an empty
        // text.
        for (int byte = 1; byte < 256; ++byte) {
            const String single(1, char(byte));
            const String utf8 = single.utf8_convert_from_charset(charset);
            if (utf8 == "\xEF\xBF\xBD")
                continue; // undefined in this charset
            SCOPED_TRACE(std::to_string(charset) + " " + printable(single));
            EXPECT_EQ(utf8.utf8_convert_to_charset(charset), single);
        }
    }
}

TEST(StringTest, UnsupportedCharsetLogsOneErrorLineAndFallsBack) {
    const String input = text("A\xE9");

    // The capture spans one call, so the comparison with the whole output also proves that no
    // second line is written. A capture must be read before the next one starts.
    testing::internal::CaptureStdout();
    // 5 is a value the conversions do not support. From it, the text is treated as UTF-8 and
    // repaired; to it, the text is returned as it is.
    const String from = input.utf8_convert_from_charset(String::Charset(5));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] unsupported charset conversion from, charset=5\n");
    EXPECT_EQ(from, "A\xC3\xA9");

    testing::internal::CaptureStdout();
    const String to = input.utf8_convert_to_charset(String::Charset(5));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] unsupported charset conversion to, charset=5\n");
    EXPECT_EQ(to, input);
}

// --- Value semantics ---

TEST(StringTest, WorksWhereverStdStringDoes) {
    const std::string standard = "abc";
    String s = standard;
    s += "def";
    const std::string& asStandard = s;
    EXPECT_EQ(asStandard, "abcdef");
    String moved = std::move(s);
    EXPECT_EQ(moved, "abcdef");
    moved = std::string("x");
    EXPECT_EQ(moved, "x");
    EXPECT_EQ(String(3, 'z'), "zzz");
}

} // namespace

// --- Translated texts used as formats ---

namespace {

// A translation is used as a printf format, so a conversion that disagrees with the arguments
// would read them wrongly. The expected kinds are given as letters, dd for two integers. If the
// text differs, the result is NOTR:, the key and the arguments separated by spaces, so the values
// still reach the reader.
TEST(StringFormatTranslated, UsesTheTranslationOnlyWhenItsConversionsMatch) {
    struct Case {
        const char* key;
        const char* text;
        const char* conversions;
        const char* expected;
    };
    // Flags and widths are allowed and %% takes no argument: with 1 and 30, "%-3d|%05d%%" gives
    // the 1 padded to three places, then 00030 and a percent sign.
    const Case cases[] = {
        {"fmt-test-dd", "%d h %d min", "dd", "1 h 30 min"},
        {"fmt-test-flags", "%-3d|%05d%%", "dd", "1  |00030%"},
        {"fmt-test-none", "now", "", "now"},
        // Wrong kind, wrong count either way, a precision, a length, a star width, a cut pattern.
        {"fmt-test-kind", "%s h %d min", "dd", "NOTR:fmt-test-kind 1 30"},
        {"fmt-test-fewer", "%d h", "dd", "NOTR:fmt-test-fewer 1 30"},
        {"fmt-test-more", "%d h %d min %d", "dd", "NOTR:fmt-test-more 1 30"},
        {"fmt-test-precision", "%.2d h %d", "dd", "NOTR:fmt-test-precision 1 30"},
        {"fmt-test-length", "%ld h %d", "dd", "NOTR:fmt-test-length 1 30"},
        {"fmt-test-star", "%*d h", "dd", "NOTR:fmt-test-star 1 30"},
        {"fmt-test-cut", "%d h %", "dd", "NOTR:fmt-test-cut 1 30"},
    };
    for (const Case& c : cases) {
        qen::Object::setTr(c.key, c.text);
        EXPECT_EQ(String::formatTranslated(c.key, c.conversions, 1, 30), c.expected) << c.key;
    }
    qen::Object::setTr("fmt-test-ds", "%d %s");
    EXPECT_EQ(String::formatTranslated("fmt-test-ds", "ds", 3, "studies"), "3 studies");
    qen::Object::setTr("fmt-test-sd", "%d %s");
    EXPECT_EQ(String::formatTranslated("fmt-test-sd", "sd", "x", 2), "NOTR:fmt-test-sd x 2");
}

// The fallback text is built on each call, but the warning is written once: three mismatches for
// the first key make one line. This is remembered per key, so the second key still gets its own.
TEST(StringFormatTranslated, WarnsOncePerKey) {
    qen::test::LogLines log;
    qen::Object::setTr("fmt-test-once", "%s");
    qen::Object::setTr("fmt-test-twice", "%s");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(String::formatTranslated("fmt-test-once", "d", i),
                  "NOTR:fmt-test-once " + std::to_string(i));
    String::formatTranslated("fmt-test-twice", "d", 0);
    EXPECT_EQ(log.count(qen::logging::Warning, "[TR] format mismatch fmt-test-once"), 1);
    EXPECT_EQ(log.count(qen::logging::Warning, "[TR] format mismatch fmt-test-twice"), 1);
}

} // namespace
