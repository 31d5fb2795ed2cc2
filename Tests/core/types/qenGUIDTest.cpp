// qen::GUID and qen::GUIDDomain: word layout, order, text form, and composing domain GUIDs.
#include "core/types/qenGUID.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <unordered_set>

namespace {

using qen::GUID;
using qen::GUIDDomain;

// Fixes the storage, ordering, text form and arithmetic of 256-bit GUIDs seen as four 64-bit
// words. Word 0 lies first in memory and each word is little-endian, yet ordering starts at word
// 3, so byte order in memory and sort order differ. withWords and withByte build the values from
// either view, and the tests hold one against the other. The domain tests shift a 64-bit number to
// a bit position inside a base GUID and check what spills into the next word or off the end.
GUID withWords(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3) {
    GUID guid;
    guid.setWord(0, w0);
    guid.setWord(1, w1);
    guid.setWord(2, w2);
    guid.setWord(3, w3);
    return guid;
}

GUID withByte(unsigned index, uint8_t value) {
    GUID guid;
    guid.data()[index] = value;
    return guid;
}

std::string streamed(const GUID& guid) {
    std::ostringstream stream;
    stream << guid;
    return stream.str();
}

TEST(GUIDTest, StartsAllZero) {
    const GUID guid;
    for (unsigned i = 0; i < GUID::Size; ++i)
        EXPECT_EQ(guid.data()[i], 0) << "byte " << i;
}

TEST(GUIDTest, WordsAreLittleEndianWithWordZeroFirst) {
    const GUID guid =
        withWords(0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL, 0x1716151413121110ULL, 0x1F1E1D1C1B1A1918ULL);
    for (unsigned i = 0; i < GUID::Size; ++i)
        EXPECT_EQ(guid.data()[i], i) << "byte " << i;
    // Byte 31 is the last byte of word 3 and so its most significant one: 0x80 there reads back as
    // the top bit of the word. Byte 8 opens word 1 and is its lowest byte.
    EXPECT_EQ(withByte(31, 0x80).getWord(3), 0x8000000000000000ULL);
    EXPECT_EQ(withByte(8, 0x01).getWord(1), 1u);
    EXPECT_EQ(withByte(7, 0xFF).getWord(0), 0xFF00000000000000ULL);
}

TEST(GUIDTest, TextFormIsUpperCaseHexInStorageOrder) {
    struct Case {
        GUID guid;
        std::string text;
    };
    const Case cases[] = {
        {withByte(0, 0x01), "01" + std::string(62, '0')},
        {withByte(31, 0xAB), std::string(62, '0') + "AB"},
        {GUID(), std::string(64, '0')},
        {withWords(0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL, 0x1716151413121110ULL,
                   0xFFFEFDFCFBFAF9F8ULL),
         "000102030405060708090A0B0C0D0E0F1011121314151617F8F9FAFBFCFDFEFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.guid.toString(), c.text);
        EXPECT_EQ(streamed(c.guid), c.text);
    }
}

TEST(GUIDTest, StreamingKeepsTheSurroundingText) {
    std::ostringstream stream;
    stream << "id=" << withByte(0, 0x01) << ';';
    EXPECT_EQ(stream.str(), "id=01" + std::string(62, '0') + ";");
}

TEST(GUIDTest, OrdersByWordThreeFirstAsUnsignedNumbers) {
    struct Case {
        GUID lower;
        GUID higher;
        const char* why;
    };
    const Case cases[] = {
        {withByte(0, 0xFF), withByte(31, 0x01), "byte 31 outweighs byte 0"},
        {withByte(31, 0x01), withByte(31, 0x02), "same word, higher value"},
        {withWords(~0ULL, ~0ULL, ~0ULL, 0), withWords(0, 0, 0, 1), "word 3 before all lower words"},
        {withWords(~0ULL, ~0ULL, 0, 5), withWords(0, 0, 1, 5), "word 2 when word 3 ties"},
        {withWords(~0ULL, 0, 7, 5), withWords(0, 1, 7, 5), "word 1 when words 3 and 2 tie"},
        {withWords(1, 3, 7, 5), withWords(2, 3, 7, 5), "word 0 last"},
        {withWords(0, 0, 0, 0x7FFFFFFFFFFFFFFFULL), withWords(0, 0, 0, 0x8000000000000000ULL),
         "top bit is unsigned, not a sign"},
        {withByte(8, 0xFF), withByte(15, 0x01), "a word's bytes are little-endian"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_TRUE(c.lower < c.higher);
        EXPECT_FALSE(c.higher < c.lower);
        EXPECT_TRUE(c.lower != c.higher);
        EXPECT_FALSE(c.lower == c.higher);
    }
}

TEST(GUIDTest, EqualGUIDsAreNeitherLessNorUnequal) {
    const GUID a = withWords(1, 2, 3, 4);
    const GUID b = withWords(1, 2, 3, 4);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
}

TEST(GUIDTest, KeysOrderedMapsAndHashSets) {
    std::map<GUID, int> ordered;
    ordered[withByte(31, 1)] = 3;
    ordered[withByte(0, 1)] = 1;
    ordered[withByte(8, 1)] = 2;
    // The map was filled with value 3 first, so seeing 1, 2, 3 on the walk proves that the order
    // comes from the keys: byte 0 lies in word 0, byte 8 in word 1 and byte 31 in word 3.
    int expected = 1;
    for (const auto& [guid, value] : ordered)
        EXPECT_EQ(value, expected++);

    // Domain GUIDs differ only in a few bits of one word; each must stay its own key.
    std::unordered_set<GUID> hashed;
    for (unsigned word = 0; word < GUID::WordCount; ++word) {
        for (uint64_t n = 0; n < 16; ++n)
            hashed.insert(GUIDDomain{GUID(), int32_t(64 * word + 1)}.createGUID(n));
    }
    EXPECT_EQ(hashed.size(), 4u * 15u + 1u); // number 0 gives the zero GUID in every word
    // Unequal keys may in general share a hash. This pair holds the same word value 1 in different
    // words, so a hash that merges the words without regard to their position would fail here.
    EXPECT_NE(std::hash<GUID>()(withByte(0, 1)), std::hash<GUID>()(withByte(8, 1)));
}

TEST(GUIDDomainTest, PlacesTheNumberAtTheBitPosition) {
    // Words 0 and 3 are not zero, so a row also shows that the base's own bits survive. Worked
    // row: 0xAB at bit 60 puts its low digit B into bits 60 to 63 of word 0 and carries the
    // remaining 0xA into word 1.
    const GUID base = withWords(0x10, 0, 0, 0x20);
    struct Case {
        int32_t bitPosition;
        uint64_t number;
        GUID expected;
    };
    const Case cases[] = {
        {0, 0x5, withWords(0x15, 0, 0, 0x20)},
        {64, 1, withWords(0x10, 1, 0, 0x20)},
        {1, 0xFFFFFFFFFFFFFFFFULL, withWords(0xFFFFFFFFFFFFFFFEULL, 1, 0, 0x20)},
        {60, 0xAB, withWords(0xB000000000000010ULL, 0xA, 0, 0x20)},
        {129, 3, withWords(0x10, 0, 6, 0x20)},
        {193, 0x8000000000000001ULL, withWords(0x10, 0, 0, 0x22)}, // bit 256 is lost
        {255, 3, withWords(0x10, 0, 0, 0x8000000000000020ULL)},    // only bit 255 is added
        {191, 3, withWords(0x10, 0, 0x8000000000000000ULL, 0x21)},
        {100, 0, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bit position " + std::to_string(c.bitPosition));
        const GUIDDomain domain{base, c.bitPosition};
        EXPECT_EQ(domain.createGUID(c.number), c.expected);
    }
}

TEST(GUIDDomainTest, ReturnsTheBaseForBitPositionsOutsideTheGUID) {
    const GUID base = withWords(1, 2, 3, 4);
    for (int32_t bitPosition : {256, 257, 320, 1000, INT32_MAX, -1, -64, INT32_MIN}) {
        SCOPED_TRACE(bitPosition);
        const GUIDDomain domain{base, bitPosition};
        // A number with every bit set would leave a visible trace in the result if part of it were
        // placed for a position below 0 or above 255.
        EXPECT_EQ(domain.createGUID(~0ULL), base);
    }
}

} // namespace
