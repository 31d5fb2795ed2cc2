// qen::SubtreeBound: the end of a subtree compared with rows of every shape that begin with its
// key or lie near it, against Item::compare; qen::compareAfterSharedPrefix against Item::compare
// for rows of one subtree. (qen::readStoredMember is read against
// Item::fetchPacket's search where items are loaded, in the repository's tests.)
#include "core/types/qenRecordRows.h"

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using qen::Item;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const Item& item) {
    return Bytes(item.data(), item.data() + item.length());
}

Item itemOf(const Bytes& bytes) {
    Item item;
    item.setData(bytes.data(), uint32_t(bytes.size()));
    return item;
}

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One element of each kind, a few broken ones, and runs that only look like elements.
std::vector<Bytes> tails() {
    std::vector<Bytes> out;
    auto add = [&](const std::function<void(Item&)>& write) {
        Item item;
        write(item);
        out.push_back(bytesOf(item));
    };
    add([](Item& i) { i.addString("member"); });
    add([](Item& i) { i.addString(""); });
    add([](Item& i) { i.addInteger(5); });
    add([](Item& i) { i.addInteger(-70000); });
    add([](Item& i) { i.addInteger(INT64_MIN); });
    add([](Item& i) { i.addFloat(-0.5); });
    add([](Item& i) { i.addBuffer("\x00\xC0\xFF", 3); });
    add([](Item& i) {
        Item nested;
        nested.addString("in");
        i.addSubItem(nested);
    });
    add([](Item& i) { i.addGUID(qen::GUID()); });
    add([](Item& i) { i.addMeta(); });
    add([](Item& i) { i.addEnd(); });
    add([](Item& i) {
        i.addString("member");
        i.addInteger(3);
    });
    for (int tag = 0; tag < 256; ++tag) {
        out.push_back({uint8_t(tag)});
        out.push_back({uint8_t(tag), 'a', 0});
        out.push_back({uint8_t(tag), 0xC0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    out.push_back({Item::TagAny, Item::TagString, 'a', 0});
    out.push_back({Item::TagSubItem, 2, 0, 0, 0, 0x55, 0x55}); // a nested item of broken content
    out.push_back({Item::TagLongBytes, 0, 0, 0, 0});
    return out;
}

// Every bound shape over keys of the shapes the stores hold and some that break the rules: the key
// and META, the key and END, the key alone, the key and a buffer ending in META's byte, and keys
// whose bytes before the last are not whole elements.
TEST(SubtreeBoundTest, AgreesWithCompareOnRowsInAndAroundTheSubtree) {
    Item item;
    item.addString("repository");
    item.addString("data");
    item.addGUID(qen::GUID());
    Item every;
    every.addString("k");
    every.addInteger(127);
    every.addFloat(1.5);
    every.addBuffer("ab", 2);
    Item nested;
    nested.addInteger(1);
    every.addSubItem(nested);
    std::vector<Bytes> keys = {Bytes(),
                               bytesOf(item),
                               bytesOf(every),
                               {Item::TagString, 'a', 0, Item::TagAny},
                               {Item::TagString, 'a', 0, 0x55},
                               {Item::TagSubItem, 2, 0, 0, 0, 0x55, 0x55}};
    Item many;
    for (int i = 0; i < 20; ++i)
        many.addInteger(i);
    keys.push_back(bytesOf(many));
    const std::vector<Bytes> rowTails = tails();
    int shortcuts = 0;
    for (const Bytes& key : keys) {
        std::vector<Bytes> bounds = {joined(key, {Item::TagMeta}), joined(key, {Item::TagEnd}), key,
                                     joined(key, {Item::TagBuffer, 1, 0, 0, 0, Item::TagMeta})};
        for (const Bytes& boundBytes : bounds) {
            const Item boundItem = itemOf(boundBytes);
            const qen::SubtreeBound bound(boundItem);
            std::vector<Bytes> rows = {Bytes(), key, boundBytes};
            for (const Bytes& tail : rowTails)
                rows.push_back(joined(key, tail));
            for (size_t i = 0; i < key.size(); ++i) {
                Bytes up = key, down = key;
                up[i] = uint8_t(up[i] + 1);
                down[i] = uint8_t(down[i] - 1);
                rows.push_back(joined(up, {Item::TagString, 'a', 0}));
                rows.push_back(joined(down, {Item::TagString, 'a', 0}));
                rows.push_back(Bytes(key.begin(), key.begin() + std::ptrdiff_t(i)));
            }
            for (const Bytes& row : rows) {
                const bool below =
                    Item::compare(row.data(), uint32_t(row.size()), boundItem.data(), boundItem.length()) < 0;
                ASSERT_EQ(bound.isAbove(row.data(), uint32_t(row.size())), below)
                    << itemOf(row).asString() << " / " << boundItem.asString();
                if (bound.prefixLength() != UINT32_MAX && row.size() > key.size() && below)
                    ++shortcuts;
            }
        }
    }
    // The shortcut was taken, and bounds of broken keys did not take it.
    EXPECT_GT(shortcuts, 100);
    EXPECT_EQ(qen::SubtreeBound(itemOf({Item::TagString, 'a', 0, 0x55, Item::TagMeta})).prefixLength(),
              UINT32_MAX);
    EXPECT_EQ(qen::SubtreeBound(itemOf({Item::TagBuffer, 1, 0, 0, 0, Item::TagMeta})).prefixLength(),
              UINT32_MAX);
    EXPECT_EQ(qen::SubtreeBound(itemOf({Item::TagMeta})).prefixLength(), 0u);
}

// Rows of one subtree compared from past its key give Item::compare's very values, whatever
// follows the key (whole, broken, nested, ANY, one key the prefix of the other).
TEST(SubtreeBoundTest, RowsOfOneSubtreeCompareAsInFull) {
    Item item;
    item.addString("repository");
    item.addString("data");
    item.addGUID(qen::GUID());
    Item nested;
    nested.addInteger(-3);
    Item withNested;
    withNested.addSubItem(nested);
    withNested.addString("x");
    Item many;
    for (int i = 0; i < 20; ++i)
        many.addInteger(i * 300);
    const std::vector<Bytes> all = tails();
    std::vector<Bytes> some;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i < 12 || i % 7 == 0)
            some.push_back(all[i]);
    }
    for (const Item& prefix : {Item(), item, withNested, many}) {
        const Bytes key = bytesOf(prefix);
        for (const Bytes& first : some) {
            for (const Bytes& second : some) {
                const Bytes a = joined(key, first), b = joined(key, second);
                const uint32_t la = uint32_t(a.size()), lb = uint32_t(b.size());
                ASSERT_EQ(qen::compareAfterSharedPrefix(a.data(), la, b.data(), lb, uint32_t(key.size())),
                          Item::compare(a.data(), la, b.data(), lb))
                    << itemOf(a).asString() << " / " << itemOf(b).asString();
            }
        }
    }
}

} // namespace
