// qen::DatumExtUidIndexMap and qen::Bimap: a pair whose index or UID is already mapped is
// skipped, reading stops at the first pair that does not decode and starts from an empty map,
// and the item form lists the pairs by ascending index with indexes in their shortest form.
#include "repo/qenDatumExtUidIndexMap.h"
#include "repo/qenRecordBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using qen::Bimap;
using qen::DatumExtUidIndexMap;
using qen::Item;
using qen::String;
using qen::test::hexOf;

using Pairs = std::vector<std::pair<int, String>>;

Pairs pairsOf(const DatumExtUidIndexMap& uidMap) {
    Pairs pairs(uidMap.map.left().begin(), uidMap.map.left().end());
    // The right map holds the same pairs.
    EXPECT_EQ(uidMap.map.right().size(), pairs.size());
    for (const auto& [index, uid] : pairs) {
        const auto found = uidMap.map.right().find(uid);
        EXPECT_TRUE(found != uidMap.map.right().end() && found->second == index) << uid;
    }
    return pairs;
}

Item itemOfPairs(const Pairs& pairs) {
    Item item;
    for (const auto& [index, uid] : pairs) {
        item.addInteger(index);
        item.addString(uid);
    }
    return item;
}

TEST(BimapTest, InsertsOnlyWhenNeitherSideIsTaken) {
    Bimap<int, String> map;
    EXPECT_TRUE(map.insert_right({"A", 3}));
    EXPECT_FALSE(map.insert_right({"A", 5})); // the UID is taken
    EXPECT_FALSE(map.insert_right({"B", 3})); // the index is taken; "B" is not left behind
    EXPECT_TRUE(map.insert_right({"C", 4}));
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.right().count("B"), 0u);
    EXPECT_EQ(map.left().at(3), "A");
    EXPECT_EQ(map.right().at("C"), 4);
    map.clear();
    EXPECT_TRUE(map.empty() && map.right().empty());
}

TEST(DatumExtUidIndexMapTest, ReadsPairsSkippingTakenIndexesAndUids) {
    struct Row {
        const char* what;
        std::string bytes;
        Pairs expected;
    };
    const std::string a3 = qen::test::bytesOf(itemOfPairs({{3, "A"}}));
    const Row rows[] = {
        {"repeated UID, repeated index",
         qen::test::bytesOf(itemOfPairs({{3, "A"}, {5, "A"}, {3, "B"}})),
         {{3, "A"}}},
        {"string first", qen::test::bytesOf(itemOfPairs({{3, "A"}})).substr(2), {}},
        {"index without UID", a3 + "\x08\x07", {{3, "A"}}},
        {"index then integer", a3 + "\x08\x07\x08\x01" + a3, {{3, "A"}}},
        {"64-bit index", std::string("\x01\x05\0\0\0\x01\0\0\0\x03u\0", 12), {{5, "u"}}},
        {"negative index", std::string("\x08\xfe\x03n\0", 5), {{-2, "n"}}},
        {"empty UID", std::string("\x08\x01\x03\0", 4), {{1, ""}}},
        {"empty", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DatumExtUidIndexMap uidMap;
        // Reading empties the map first.
        uidMap.map.insert_right({"old", 99});
        uidMap.deserializeFromItem(qen::test::itemOf(row.bytes));
        EXPECT_EQ(pairsOf(uidMap), row.expected);
    }
}

TEST(DatumExtUidIndexMapTest, ItemListsPairsByAscendingIndex) {
    DatumExtUidIndexMap uidMap;
    EXPECT_STREQ(uidMap.getDynamicClassName(), "DatumExtUidIndexMap");
    for (const auto& [uid, index] : std::vector<std::pair<String, int>>{{"c", 70000}, {"a", -1}, {"b", 200}})
        uidMap.map.insert_right({uid, index});
    EXPECT_EQ(hexOf(qen::test::bytesOf(uidMap.serializeToItem())),
              "08 ff 03 61 00 "           // -1 in 8 bits, "a"
              "07 c8 00 03 62 00 "        // 200 in 16 bits, "b"
              "06 70 11 01 00 03 63 00"); // 70000 in 32 bits, "c"
    EXPECT_EQ(DatumExtUidIndexMap().serializeToItem().length(), 0u);
}

} // namespace
