// qen::DatumIndex against the map of GUIDs it replaced: the same answers (the first item of each
// GUID, null for the others) through growth, clearing and refilling, for GUIDs that differ in
// one word only, in scattered bits, or not at all.
#include "repo/qenDatumIndex.h"

#include "repo/qenDatum.h"
#include "repo/qenRecordBytes.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace qen::test {
namespace {

// The keys of one shape: n picks the key, kind the way keys of the shape differ.
GUID keyOf(int kind, uint64_t n) {
    switch (kind) {
    case 0:
        return guidOf(0xBE, n);
    case 1: {
        // A domain's numbers: one bit each, spread over all four words.
        GUID guid;
        guid.setWord(unsigned(n % 4), uint64_t(1) << (n / 4 % 64));
        guid.setWord(unsigned((n + 1) % 4), n / 256);
        return guid;
    }
    default:
        // The high word only, as a counter of the first word's neighbour would make.
        return guidOf(n, 0);
    }
}

TEST(DatumIndexTest, AnswersAsTheMapOfTheFirstItemOfEachGUID) {
    // The items stand for themselves only by address.
    std::vector<Datum*> items;
    for (uintptr_t n = 1; n <= 4096; ++n)
        items.push_back(reinterpret_cast<Datum*>(n * 64));
    std::mt19937_64 random(107);
    for (int kind = 0; kind < 3; ++kind) {
        DatumIndex index;
        std::unordered_map<GUID, Datum*> map;
        for (int round = 0; round < 6; ++round) {
            // Sizes across several doublings, and rounds that start from a cleared table.
            const size_t adds = size_t(1) << (4 + 2 * round % 9);
            for (size_t a = 0; a < adds; ++a) {
                // Keys from a range twice the adds: about half of them are repeats.
                const GUID key = keyOf(kind, random() % (2 * adds) + 1);
                Datum* item = items[random() % items.size()];
                index.emplace(key, item);
                map.emplace(key, item);
            }
            ASSERT_EQ(index.size(), map.size()) << kind << " " << round;
            for (uint64_t n = 0; n <= 2 * adds + 2; ++n) {
                const GUID key = keyOf(kind, n);
                auto it = map.find(key);
                ASSERT_EQ(index.find(key), it == map.end() ? nullptr : it->second)
                    << kind << " " << round << " " << n;
                // Asking ahead changes nothing.
                index.prefetch(key);
            }
            if (round % 2 == 1) {
                index.clear();
                map.clear();
                EXPECT_EQ(index.size(), 0u);
                EXPECT_EQ(index.find(keyOf(kind, 1)), nullptr);
            }
        }
    }
}

TEST(DatumIndexTest, AnEmptyIndexFindsNothingAndANullItemIsNotAdded) {
    DatumIndex index;
    EXPECT_EQ(index.find(GUID()), nullptr);
    index.prefetch(guidOf(1, 1));
    index.emplace(guidOf(1, 1), nullptr);
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(guidOf(1, 1)), nullptr);
    // The zero GUID is a key like any other.
    Datum* item = reinterpret_cast<Datum*>(uintptr_t(64));
    index.emplace(GUID(), item);
    EXPECT_EQ(index.find(GUID()), item);
    index.reserve(1000);
    EXPECT_EQ(index.find(GUID()), item) << "kept over a growth";
}

} // namespace
} // namespace qen::test
