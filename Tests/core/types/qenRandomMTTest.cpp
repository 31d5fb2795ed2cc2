// MT19937: the reference sequences, byte and 64-bit draws, and device seeding.
#include "core/types/qenRandomMT.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(RandomMTTest, OneWordSeedGivesTheReferenceSequence) {
    qen::RandomMT random;
    // The same generator is seeded again for each value, so a seed must discard whatever the 2000
    // draws before it left behind. 5489 is the default seed of std::mt19937, and 0 and 0xffffffff
    // are the ends of the range.
    for (uint32_t seed : {5489u, 0u, 1u, 0xffffffffu, 19650218u}) {
        SCOPED_TRACE(seed);
        random.seed(seed);
        std::mt19937 reference(seed);
        // Past two regenerations of the state.
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(random.produceUInt(), reference()) << "draw " << i;
    }
}

TEST(RandomMTTest, ArraySeedGivesTheReferenceSequence) {
    // The reference program's own key and its first outputs.
    const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
    qen::RandomMT random;
    random.seed(key, 4);
    const uint32_t expected[] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
    for (uint32_t value : expected)
        EXPECT_EQ(random.produceUInt(), value);
}

TEST(RandomMTTest, EveryWordOfAKeyLongerThanTheStateCounts) {
    std::vector<uint32_t> key(1000);
    // The unsigned product wraps modulo 2^32: i = 2 gives 1013904226.
    for (uint32_t i = 0; i < key.size(); ++i)
        key[i] = i * 2654435761u;
    qen::RandomMT a;
    a.seed(key.data(), unsigned(key.size()));
    // The state has 624 words, so a seeding that stopped after that many would miss this change to
    // the last key word and give both generators one sequence.
    key[999] ^= 1;
    qen::RandomMT b;
    b.seed(key.data(), unsigned(key.size()));
    bool differs = false;
    for (int i = 0; i < 4 && !differs; ++i)
        differs = a.produceUInt() != b.produceUInt();
    EXPECT_TRUE(differs);
}

TEST(RandomMTTest, EmptyArraySeedIsDefined) {
    qen::RandomMT a;
    qen::RandomMT b;
    // With a length of 0 the pointer must not matter, so null and a valid address have to give
    // equal draws.
    a.seed(nullptr, 0);
    uint32_t none = 0;
    b.seed(&none, 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.produceUInt(), b.produceUInt());
}

TEST(RandomMTTest, BytesComeLowestFirstAndAFifthDrawsANewWord) {
    qen::RandomMT random;
    random.seed(42u);
    std::mt19937 reference(42u);
    for (int word = 0; word < 3; ++word) {
        uint32_t expected = reference();
        // A word 0x11223344 comes out as 0x44, 0x33, 0x22, 0x11.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(random.produceUChar(), uint8_t(expected >> (8 * i)))
                << "word " << word << " byte " << i;
    }
}

TEST(RandomMTTest, LongDrawPutsTheFirstWordHigh) {
    qen::RandomMT random;
    random.seed(7u);
    std::mt19937 reference(7u);
    // Separate statements fix which draw comes first; the operands of one | expression could be
    // evaluated in either order.
    uint64_t high = reference();
    uint64_t low = reference();
    EXPECT_EQ(random.produceULong(), (high << 32) | low);
}

TEST(RandomMTTest, DeviceSeedingDiffersBetweenGenerators) {
    qen::RandomMT a;
    qen::RandomMT b;
    // Neither generator is seeded here, and one unequal draw among four is enough.
    bool differs = false;
    for (int i = 0; i < 4 && !differs; ++i)
        differs = a.produceUInt() != b.produceUInt();
    EXPECT_TRUE(differs);
}

} // namespace
