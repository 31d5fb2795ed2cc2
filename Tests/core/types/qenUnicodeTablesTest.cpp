// The data tables behind qen::String: case pairs per range and their telling rows, the
// Windows-1252 table and the ISO 8859-1 / ISO 8859-8 maps.
#include "core/types/qenUnicodeTables.h"

#include "core/types/qenString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

namespace tables = qen::unicode;

std::string hex(int32_t value) {
    // Large enough for the longest result: two characters of prefix, eight hex digits and the
    // terminator make 11. Shorter values are padded to four digits, so 0x41 prints as U+0041.
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(value));
    return text;
}

TEST(UnicodeTablesTest, CaseTableHoldsTheCountOfEveryRange) {
    struct Range {
        int32_t first, last;
        size_t pairs;
    };
    // Bounds are inclusive and the ranges do not overlap, so no row is counted twice. The 57 of
    // the first range includes U+0049 two times, once for each of its small letters.
    const Range ranges[] = {
        {0x0041, 0x00DE, 57},  {0x0100, 0x01FE, 121}, {0x0200, 0x0216, 12}, {0x0386, 0x03EE, 40},
        {0x0401, 0x04F8, 110}, {0x0531, 0x0556, 38},  {0x10A0, 0x10C5, 38}, {0x1E00, 0x1EF8, 120},
        {0x1F08, 0x1FE9, 78},  {0x24B6, 0x24CF, 26},  {0xFF21, 0xFF3A, 26},
    };
    size_t total = 0;
    for (const Range& range : ranges) {
        SCOPED_TRACE(hex(range.first) + ".." + hex(range.last));
        const size_t found =
            size_t(std::count_if(std::begin(tables::uppers), std::end(tables::uppers),
                                 [&](int32_t c) { return c >= range.first && c <= range.last; }));
        EXPECT_EQ(found, range.pairs);
        total += found;
    }
    // The counts add up to 666. A row outside the ranges would make the table larger than this
    // sum, so a new pair needs its range and count updated here.
    EXPECT_EQ(total, tables::caseTableSize); // no pair outside the ranges
}

TEST(UnicodeTablesTest, CaseTableKeepsTheTellingRows) {
    // U+0049 has two rows: row 8 pairs it with the ordinary i, row 81 with the dotless U+0131. The
    // row numbers matter, because the mapping test below skips row 81 by index.
    EXPECT_EQ(tables::uppers[8], 0x0049);
    EXPECT_EQ(tables::lowers[8], 0x0069);
    EXPECT_EQ(tables::uppers[81], 0x0049);
    EXPECT_EQ(tables::lowers[81], 0x0131);
    EXPECT_EQ(std::count(std::begin(tables::uppers), std::end(tables::uppers), 0x0049), 2);

    // Looks at every row instead of stopping at the first match of the capital, since one capital
    // may have several small letters.
    const auto hasPair = [](int32_t upper, int32_t lower) {
        for (size_t i = 0; i < tables::caseTableSize; ++i)
            if (tables::uppers[i] == upper && tables::lowers[i] == lower)
                return true;
        return false;
    };
    // Pins the partner of U+018E from both sides: U+0258 must be there and U+01DD must not.
    EXPECT_TRUE(hasPair(0x018E, 0x0258));
    EXPECT_FALSE(hasPair(0x018E, 0x01DD));
    EXPECT_TRUE(hasPair(0x1F88, 0x1F80));
    // The 38 capitals lie at a fixed distance of 0x30 from their small letters: the last step, i =
    // 37, checks U+10C5 against U+10F5.
    for (int32_t i = 0; i < 38; ++i) {
        SCOPED_TRACE(hex(0x10A0 + i));
        EXPECT_TRUE(hasPair(0x10A0 + i, 0x10D0 + i));
    }
}

TEST(UnicodeTablesTest, CaseMappingFollowsEveryPairBothWays) {
    // Every small letter occurs once, so upper-casing any of them gives its own capital; every
    // capital lower-cases to its pair's small letter except the second U+0049 (dotless i).
    EXPECT_EQ(std::set<int32_t>(std::begin(tables::lowers), std::end(tables::lowers)).size(),
              tables::caseTableSize);
    for (size_t i = 0; i < tables::caseTableSize; ++i) {
        SCOPED_TRACE(std::to_string(i) + ": " + hex(tables::uppers[i]) + "/" + hex(tables::lowers[i]));
        EXPECT_EQ(qen::util::unicode_toupper(tables::lowers[i]), tables::uppers[i]);
        // Lower-casing U+0049 gives the i of row 8, so row 81 cannot map back. Its upper-casing,
        // U+0131 to U+0049, is still checked above.
        if (i != 81) {
            EXPECT_EQ(qen::util::unicode_tolower(tables::uppers[i]), tables::lowers[i]);
        }
    }
}

TEST(UnicodeTablesTest, Cp1252LeavesExactlyFiveBytesUndefined) {
    std::vector<int> undefined;
    for (int byte = 0; byte < 256; ++byte) {
        // A negative entry marks a byte without a character. Outside 0x80 to 0x9F the table must
        // map each byte to itself; inside that block, the two checks after the loop cover its
        // first and last byte.
        if (tables::lookup_cp1252[byte] < 0) {
            undefined.push_back(byte);
        } else if (byte < 0x80 || byte >= 0xA0) {
            EXPECT_EQ(tables::lookup_cp1252[byte], byte) << hex(byte);
        }
    }
    EXPECT_EQ(undefined, (std::vector<int>{0x81, 0x8D, 0x8F, 0x90, 0x9D}));
    EXPECT_EQ(tables::lookup_cp1252[0x80], 0x20AC);
    EXPECT_EQ(tables::lookup_cp1252[0x9F], 0x0178);
}

TEST(UnicodeTablesTest, Iso8859MapsHoldTheStandardBytes) {
    for (size_t i = 0; i < tables::iso8859_1Size; ++i) {
        EXPECT_EQ(tables::map_iso8859_1[i].byte, i);
        EXPECT_EQ(tables::map_iso8859_1[i].codePoint, i);
    }

    // A set, so that a byte listed twice would leave it smaller than the table and fail the size
    // check below.
    std::set<uint32_t> bytes;
    for (const tables::CharsetPair& pair : tables::map_iso8859_8) {
        bytes.insert(pair.byte);
        if (pair.byte < 0xA0) {
            EXPECT_EQ(pair.codePoint, pair.byte);
        }
    }
    EXPECT_EQ(bytes.size(), tables::iso8859_8Size);
    std::set<uint32_t> missing;
    for (uint32_t byte = 0; byte < 256; ++byte)
        if (!bytes.count(byte))
            missing.insert(byte);
    // Four single bytes and the run 0xBF to 0xDE, 32 bytes long, make 36 gaps, which leaves 220
    // mapped bytes.
    std::set<uint32_t> expected = {0xA1, 0xFB, 0xFC, 0xFF};
    for (uint32_t byte = 0xBF; byte <= 0xDE; ++byte)
        expected.insert(byte);
    EXPECT_EQ(missing, expected);

    const auto codePointOf = [](uint32_t byte) {
        for (const tables::CharsetPair& pair : tables::map_iso8859_8)
            if (pair.byte == byte)
                return pair.codePoint;
        // Zero stands for "not in the map". No check below expects zero, so a byte that is absent
        // fails its comparison.
        return 0u;
    };
    EXPECT_EQ(codePointOf(0xAA), 0x00D7u);
    EXPECT_EQ(codePointOf(0xDF), 0x2017u);
    // This and the next check are the two ends of the Hebrew letters: 0xE0 to 0xFA and U+05D0 to
    // U+05EA both span 27 values.
    EXPECT_EQ(codePointOf(0xE0), 0x05D0u);
    EXPECT_EQ(codePointOf(0xFA), 0x05EAu);
    EXPECT_EQ(codePointOf(0xFD), 0x200Eu);
    EXPECT_EQ(codePointOf(0xFE), 0x200Fu);
}

} // namespace
