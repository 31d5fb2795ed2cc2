// nana::bidi_charmap: the class numbers of code units, from the generated table and the
// rules laid over it (isolates, surrogates, values beyond UTF-16).
#include "core/types/nanaBidiCharmap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using C = nana::bidi_charmap;

struct ClassCase {
    std::uint32_t value;
    C::bidi_category expected;
};

void expectClasses(std::initializer_list<ClassCase> cases) {
    for (const ClassCase& row : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uppercase << row.value);
        EXPECT_EQ(C::bidi_char_type(static_cast<wchar_t>(row.value)), row.expected);
    }
}

TEST(BidiCharmapTest, ClassifiesTheReferenceCharacters) {
    expectClasses({
        {0x0041, C::L},  {0x05D0, C::R},  {0x0627, C::AL}, {0x0660, C::AN}, {0x06F0, C::EN},  {0x0030, C::EN},
        {0x002D, C::ES}, {0x0025, C::ET}, {0x002C, C::CS}, {0x00A0, C::CS}, {0x0300, C::NSM}, {0x200B, C::BN},
        {0xFEFF, C::BN}, {0x000A, C::B},  {0x001C, C::B},  {0x0085, C::B},  {0x2029, C::B},   {0x0009, C::S},
        {0x001F, C::S},  {0x0020, C::WS}, {0x2028, C::WS}, {0x3000, C::WS}, {0x00D7, C::ON},
    });
}

TEST(BidiCharmapTest, ClassifiesTheExplicitFormattingCharacters) {
    expectClasses({
        {0x202A, C::LRE},
        {0x202B, C::RLE},
        {0x202C, C::PDF},
        {0x202D, C::LRO},
        {0x202E, C::RLO},
        // The isolate controls are not part of the class set and count as boundary neutrals.
        {0x2066, C::BN},
        {0x2067, C::BN},
        {0x2068, C::BN},
        {0x2069, C::BN},
    });
}

// The byte table ends at U+00BF and the range table takes over at U+00C0; both sides of the
// seam and the edges of both tables must agree with the data.
TEST(BidiCharmapTest, AgreesAcrossTheSeamOfItsTables) {
    expectClasses({
        {0x0000, C::BN},
        {0x00BE, C::ON},
        {0x00BF, C::ON},
        {0x00C0, C::L},
        {0x00D6, C::L},
        {0x00D7, C::ON},
        {0x00D8, C::L},
        {0xFFFD, C::ON},
        {0xFFFE, C::BN},
        {0xFFFF, C::BN},
    });
}

TEST(BidiCharmapTest, GivesUnassignedValuesTheClassOfTheirBlock) {
    expectClasses({
        {0x05FF, C::R},  // Hebrew block
        {0x07BF, C::AL}, // Thaana, in the Arabic default span
        {0x20C1, C::ET}, // Currency Symbols
        {0xFDC8, C::AL}, // Arabic Presentation Forms-A
        {0x0378, C::L},  // Greek: no default of its own
        {0x2065, C::BN}, // default ignorable
    });
}

TEST(BidiCharmapTest, ClassesSurrogatesAsLeftToRight) {
    expectClasses({{0xD800, C::L}, {0xDBFF, C::L}, {0xDC00, C::L}, {0xDFFF, C::L}});
}

TEST(BidiCharmapTest, ClassesEveryValueBeyondUtf16AsOtherNeutral) {
    // Including values whose own class would differ (a Hebrew-range supplementary letter,
    // a tag character) and values that a signed wchar_t shows as negative.
    expectClasses({{0x10000, C::ON},
                   {0x10800, C::ON},
                   {0xE0001, C::ON},
                   {0x10FFFF, C::ON},
                   {0x110000, C::ON},
                   {0x7FFFFFFF, C::ON},
                   {0xFFFFFFFF, C::ON},
                   {0x80000000, C::ON}});
}

} // namespace
