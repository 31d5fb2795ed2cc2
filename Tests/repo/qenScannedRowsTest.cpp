// qen::ScannedRows: lookups and walks over rows held in key order (in order, out of order and with
// a key given twice, against a memory store holding the same rows), records read member by member
// from the cursor (members missing, extra, asked out of order, twice and past the end, against the
// memory store's search), a record's children listed in one walk and listed again, the order of
// rows' trailing texts against Item::compare, large values held apart and handed over, and the
// refusal of writes.
#include "repo/qenScannedRows.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qen::Item;
using qen::SmartPointer;

Item key(std::initializer_list<const char*> names, int64_t number = -1) {
    Item item;
    for (const char* name : names)
        item.addString(name);
    if (number >= 0)
        item.addInteger(number);
    return item;
}

Item text(const std::string& value) {
    Item item;
    item.addString(value.c_str());
    return item;
}

std::string textOf(const Item* item) {
    if (!item)
        return "(none)";
    int pos = 0;
    qen::String out;
    return item->decodeElementAsString(pos, out) ? std::string(out.c_str()) : "(bad)";
}

// Rows whose item order differs from their byte order (integers of different widths).
std::vector<std::pair<Item, Item>> sampleRows() {
    std::vector<std::pair<Item, Item>> rows;
    rows.emplace_back(key({"a"}), text("a"));
    for (int64_t n : std::initializer_list<int64_t>{1, 2, 300, 70000, 5000000000LL})
        rows.emplace_back(key({"a", "n"}, n), text("n" + std::to_string(n)));
    rows.emplace_back(key({"a", "z"}), Item());
    rows.emplace_back(key({"b"}), text(std::string(1000, 'b')));
    return rows;
}

// Probes around every row: the row, just below it, just past it and past its subtree.
std::vector<Item> probes() {
    std::vector<Item> all = {Item(), key({"0"}), key({"c"})};
    for (const auto& [row, value] : sampleRows()) {
        all.push_back(row);
        Item below = row;
        below.addString("");
        all.push_back(below);
        Item after = row;
        after.addEnd();
        all.push_back(after);
        Item number = row;
        number.addInteger(299);
        all.push_back(number);
    }
    return all;
}

void expectSameAsMemoryStore(qen::ScannedRows& rows) {
    SmartPointer<qen::MemoryStore> memory(new qen::MemoryStore);
    for (const auto& [row, value] : sampleRows())
        memory->set(row, value);
    ASSERT_EQ(rows.size(), sampleRows().size());
    Item expected, found;
    ASSERT_EQ(rows.first(found), memory->first(expected));
    EXPECT_EQ(found, expected);
    // Asked in order, backwards and scattered, as readers ask.
    std::vector<Item> asked = probes();
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < asked.size(); ++i) {
            const Item& probe =
                asked[pass == 1 ? asked.size() - 1 - i : (pass == 2 ? (i * 7) % asked.size() : i)];
            SCOPED_TRACE(probe.asString());
            EXPECT_EQ(textOf(rows.get(probe)), textOf(memory->get(probe)));
            const bool hasNext = memory->next(probe, expected);
            ASSERT_EQ(rows.next(probe, found), hasNext);
            if (hasNext) {
                EXPECT_EQ(found, expected);
            }
            const bool hasPrev = memory->prev(probe, expected);
            ASSERT_EQ(rows.prev(probe, found), hasPrev);
            if (hasPrev) {
                EXPECT_EQ(found, expected);
            }
        }
    }
    std::vector<std::string> scanned;
    rows.scan(key({"a", "n"}), key({"b"}),
              [&](const Item& k, const Item& v) { scanned.push_back(k.asString() + "=" + textOf(&v)); });
    std::vector<std::string> walked;
    memory->Store::scan(key({"a", "n"}), key({"b"}), [&](const Item& k, const Item& v) {
        walked.push_back(k.asString() + "=" + textOf(&v));
    });
    EXPECT_EQ(scanned, walked);
}

TEST(ScannedRowsTest, FindsWhatAMemoryStoreFindsWhateverTheOrderOfAppending) {
    SmartPointer<qen::ScannedRows> ordered(new qen::ScannedRows);
    for (const auto& [row, value] : sampleRows())
        ordered->append(row, value);
    expectSameAsMemoryStore(*ordered);

    // Reversed, with a stale copy of a key first: the copy appended last wins.
    SmartPointer<qen::ScannedRows> shuffled(new qen::ScannedRows);
    shuffled->append(key({"b"}), text("stale"));
    std::vector<std::pair<Item, Item>> rows = sampleRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        shuffled->append(it->first, it->second);
    expectSameAsMemoryStore(*shuffled);

    // Cleared, the rows are gone and the table takes a new range.
    shuffled->clearRows();
    EXPECT_EQ(shuffled->size(), 0u);
    EXPECT_EQ(shuffled->get(key({"a"})), nullptr);
    Item out;
    EXPECT_FALSE(shuffled->first(out));
    for (const auto& [row, value] : sampleRows())
        shuffled->append(row, value);
    expectSameAsMemoryStore(*shuffled);
}

// Records as an item's reader finds them: a parent row, member rows in name order, a subtree of
// its own between members, and the next record right after.
std::vector<std::pair<Item, Item>> recordRows() {
    std::vector<std::pair<Item, Item>> rows;
    for (const char* record : {"r1", "r2", "r3"}) {
        rows.emplace_back(key({"data", record}), Item());
        for (const char* member : {"alpha", "beta", "delta", "epsilon", "gamma", "zeta"})
            rows.emplace_back(key({"data", record, member}), text(std::string(record) + "." + member));
        // The subtree of an extension lies between its parent's members.
        rows.emplace_back(key({"data", record, "ext"}), Item());
        for (int n = 0; n < 9; ++n)
            rows.emplace_back(key({"data", record, "ext", "m"}, n),
                              text(std::string(record) + ".ext" + std::to_string(n)));
    }
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return Item::compare(a.first, b.first) < 0; });
    return rows;
}

TEST(ScannedRowsTest, MembersReadFromTheCursorAreWhatTheStoreSearchFinds) {
    SmartPointer<qen::MemoryStore> memory(new qen::MemoryStore);
    SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
    for (const auto& [row, value] : recordRows()) {
        memory->set(row, value);
        rows->append(row, value);
    }
    auto member = [](const char* record, const char* name) { return key({"data", record, name}); };
    // The members a reader asks for, in its order: the parent, then its scheme's names (some not
    // stored, some stored ones not asked), then single children asked again out of order.
    const std::vector<const char*> scheme = {"alpha", "beta",  "chi",  "delta", "ext",
                                             "gamma", "omega", "zeta", "zzz"};
    struct Case {
        const char* what;
        std::vector<Item> asked;
    };
    std::vector<Case> cases;
    {
        Case inOrder{"every record in order, members missing and skipped", {}};
        for (const char* record : {"r1", "r2", "r3"}) {
            inOrder.asked.push_back(key({"data", record}));
            for (const char* name : scheme)
                inOrder.asked.push_back(member(record, name));
        }
        cases.push_back(inOrder);
    }
    cases.push_back(
        {"out of order within a record, and twice",
         {member("r2", "zeta"), member("r2", "alpha"), member("r2", "alpha"), member("r2", "gamma"),
          member("r2", "beta"), member("r2", "zeta"), member("r1", "delta"), member("r3", "delta")}});
    cases.push_back(
        {"into and out of a subtree",
         {member("r1", "delta"), key({"data", "r1", "ext", "m"}, 4), key({"data", "r1", "ext", "m"}, 40),
          member("r1", "epsilon"), key({"data", "r1", "ext", "m"}, 0), member("r1", "zeta")}});
    cases.push_back({"before the first and past the last row",
                     {key({"a"}), key({"data"}), member("r3", "zzz"), key({"z"}), key({"a"}),
                      key({"data", "r1"}), member("r3", "zeta"), key({"z"}), member("r3", "zeta")}});
    cases.push_back({"a record asked twice over", {}});
    for (int pass = 0; pass < 2; ++pass)
        for (const char* name : scheme)
            cases.back().asked.push_back(member("r2", name));
    {
        // Many shuffled reads: every row and a key next to each, in random runs of ascending keys.
        std::vector<Item> all;
        for (const auto& [row, value] : recordRows()) {
            all.push_back(row);
            Item next = row;
            next.addString("");
            all.push_back(next);
        }
        std::mt19937 random(107);
        Case shuffled{"random runs", {}};
        for (int run = 0; run < 200; ++run) {
            size_t at = random() % all.size();
            const size_t length = 1 + random() % 12;
            for (size_t i = 0; i < length && at < all.size(); ++i, at += 1 + random() % 3)
                shuffled.asked.push_back(all[at]);
        }
        cases.push_back(shuffled);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Item& asked : c.asked) {
            SCOPED_TRACE(asked.asString());
            EXPECT_EQ(textOf(rows->get(asked)), textOf(memory->get(asked)));
        }
    }
    // Walks in between move no read astray.
    Item found;
    ASSERT_TRUE(rows->next(member("r1", "alpha"), found));
    EXPECT_EQ(textOf(rows->get(member("r1", "beta"))), "r1.beta");
    ASSERT_TRUE(rows->prev(member("r3", "alpha"), found));
    EXPECT_EQ(textOf(rows->get(member("r1", "gamma"))), "r1.gamma");
    EXPECT_EQ(textOf(rows->get(member("r1", "chi"))), "(none)");
    EXPECT_EQ(textOf(rows->get(member("r1", "zeta"))), "r1.zeta");
}

// A record read after the record it lies in (a message under its event), then the next outer
// record: gets between walks of children, of outer records and of records inside them, in order
// and at random, find what the memory store's search finds.
TEST(ScannedRowsTest, GetsBetweenWalksOfNestedRecordsAreWhatTheStoreSearchFinds) {
    SmartPointer<qen::MemoryStore> memory(new qen::MemoryStore);
    SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
    for (const auto& [row, value] : recordRows()) {
        memory->set(row, value);
        rows->append(row, value);
    }
    std::vector<Item> asked;
    for (const auto& [row, value] : recordRows()) {
        asked.push_back(row);
        Item next = row;
        next.addString("");
        asked.push_back(next);
    }
    // The walks' keys: outer records, records inside them, and a key no row holds.
    const std::vector<Item> walked = {
        key({"data", "r1"}), key({"data", "r1", "ext"}), key({"data", "r2"}), key({"data", "r2", "ext"}),
        key({"data", "r3"}), key({"data", "r3", "ext"}), key({"data", "r9"})};
    const auto walk = [&](const Item& parent) {
        std::vector<std::string> children;
        rows->visitTextChildren(parent,
                                [&](std::string_view name, const Item&) { children.emplace_back(name); });
    };
    // In the reading order of nested records: the outer one, the inner one, then the next outer
    // one and its first member.
    for (const char* record : {"r1", "r2", "r3"}) {
        SCOPED_TRACE(record);
        walk(key({"data", record}));
        EXPECT_EQ(textOf(rows->get(key({"data", record, "ext"}))),
                  textOf(memory->get(key({"data", record, "ext"}))));
        walk(key({"data", record, "ext"}));
        for (const char* next : {"r1", "r2", "r3", "r4"}) {
            EXPECT_EQ(textOf(rows->get(key({"data", next}))), textOf(memory->get(key({"data", next}))));
            EXPECT_EQ(textOf(rows->get(key({"data", next, "alpha"}))),
                      textOf(memory->get(key({"data", next, "alpha"}))));
        }
    }
    std::mt19937 random(108);
    for (int step = 0; step < 3000; ++step) {
        if (random() % 3 == 0) {
            walk(walked[random() % walked.size()]);
            continue;
        }
        const Item& probe = asked[random() % asked.size()];
        SCOPED_TRACE(probe.asString());
        EXPECT_EQ(textOf(rows->get(probe)), textOf(memory->get(probe)));
    }
}

// The item followed by raw bytes, for keys no add call writes.
Item withBytes(const Item& item, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> all(item.data(), item.data() + item.length());
    all.insert(all.end(), bytes.begin(), bytes.end());
    Item out;
    out.setData(all.data(), uint32_t(all.size()));
    return out;
}

// A record's children listed in one walk are exactly what get finds for key + STR(name), name by
// name; where a walk could read otherwise (a child of the key written with other bytes for equal
// elements, an element other than a text below the key, an ANY after a text, the key itself
// missing or broken) the walk declines and the reader asks with get. Gets after a walk still
// find what the store's search finds. So it is whether the rows came plainly or as an item's
// reader appends them, each with the item's key it shares.
TEST(ScannedRowsTest, ChildrenListedInOneWalkAreWhatGetFinds) {
    // {"p", 5} written with a 32-bit integer: equal to the 8-bit form, other bytes.
    const Item wide = withBytes(key({"p"}), {Item::TagInteger32, 5, 0, 0, 0});
    struct Case {
        const char* what;
        std::vector<std::pair<Item, Item>> rows;
        Item parent;
        bool listed;
    };
    std::vector<Case> cases;
    cases.push_back({"members around a nested record", recordRows(), key({"data", "r2"}), true});
    cases.push_back({"a record whose rows all lie deeper", recordRows(), key({"data", "r2", "ext"}), true});
    cases.push_back({"the last record", recordRows(), key({"data", "r3"}), true});
    {
        std::vector<std::pair<Item, Item>> rows = recordRows();
        rows.insert(rows.begin(), {key({"data"}), text("data")});
        cases.push_back({"the item of the records", rows, key({"data"}), true});
        std::reverse(rows.begin() + 1, rows.end());
        cases.push_back({"the item of records appended last to first", rows, key({"data"}), true});
        std::rotate(rows.begin(), rows.begin() + 1, rows.end());
        cases.push_back({"the item appended after its records", rows, key({"data"}), true});
    }
    // Sorted, a row appended out of order follows other rows than the one it was appended after.
    cases.push_back({"another item's rows appended out of order before the item",
                     {{key({"b", "x"}), text("b.x")},
                      {key({"b", "a"}), text("b.a")},
                      {key({"a"}), text("a")},
                      {key({"a", "m"}), text("a.m")}},
                     key({"a"}),
                     true});
    {
        std::vector<std::pair<Item, Item>> shuffled = recordRows();
        std::reverse(shuffled.begin(), shuffled.end());
        cases.push_back({"rows appended last to first", shuffled, key({"data", "r1"}), true});
    }
    auto parentRows = [](const Item& parent) {
        std::vector<std::pair<Item, Item>> rows;
        rows.emplace_back(parent, Item());
        for (const char* member : {"alpha", "beta", "gamma"}) {
            Item row = parent;
            row.addString(member);
            rows.emplace_back(row, text(member));
        }
        return rows;
    };
    {
        Case c{"a child written with other bytes for equal elements", parentRows(key({"p"}, 5)),
               key({"p"}, 5), false};
        Item late = wide;
        late.addString("delta");
        c.rows.emplace_back(late, text("wide delta"));
        cases.push_back(c);
    }
    {
        Case c{"the parent written with other bytes", parentRows(key({"p"}, 5)), wide, false};
        cases.push_back(c);
    }
    {
        Case c{"an ANY after a text", parentRows(key({"q"})), key({"q"}), false};
        Item any = key({"q", "chi"});
        c.rows.emplace_back(withBytes(any, {Item::TagAny}), text("any"));
        cases.push_back(c);
    }
    {
        Case c{"an integer below the parent", parentRows(key({"q"})), key({"q"}), false};
        c.rows.emplace_back(key({"q"}, 3), text("three"));
        cases.push_back(c);
    }
    {
        Case c{"deeper rows and a row past the subtree", parentRows(key({"q"})), key({"q"}), true};
        c.rows.emplace_back(key({"q", "beta", "deep"}), text("deep"));
        c.rows.emplace_back(key({"q", "alpha"}, 7), text("seven"));
        c.rows.emplace_back(key({"qq", "alpha"}), text("next"));
        cases.push_back(c);
    }
    {
        std::vector<std::pair<Item, Item>> rows = parentRows(key({"q"}));
        rows.erase(rows.begin());
        cases.push_back({"the parent not held", rows, key({"q"}), false});
    }
    cases.push_back(
        {"a broken parent", parentRows(key({"q"})), withBytes(key({"q"}), {Item::TagString, 'x'}), false});
    std::vector<std::pair<Case, bool>> runs;
    for (const Case& c : cases) {
        for (bool asItems : {false, true})
            runs.emplace_back(c, asItems);
    }
    for (const auto& [c, asItems] : runs) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(asItems ? "appended as an item's reader does" : "appended plainly");
        SmartPointer<qen::MemoryStore> memory(new qen::MemoryStore);
        SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
        std::vector<std::string> names = {"", "a", "zzz"};
        for (const auto& [row, value] : c.rows) {
            memory->set(row, value);
            // The item is the row's first element, which every row of the item begins with.
            Item item = row;
            item.reduceDepthTo(1);
            rows->append(row, value, asItems ? item.length() : 0);
            int pos = int(std::min(row.length(), c.parent.length()));
            qen::String name;
            if (row.decodeElementAsString(pos, name))
                names.push_back(name.c_str());
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::vector<std::pair<std::string, std::string>> listed;
        const bool exact = rows->visitTextChildren(c.parent, [&](std::string_view name, const Item& value) {
            listed.emplace_back(std::string(name), textOf(&value));
        });
        EXPECT_EQ(exact, c.listed);
        if (exact) {
            std::vector<std::pair<std::string, std::string>> found;
            for (const std::string& name : names) {
                Item child = c.parent;
                child.addString(name.c_str());
                if (const Item* value = memory->get(child))
                    found.emplace_back(name, textOf(value));
            }
            EXPECT_EQ(listed, found);
        } else {
            EXPECT_TRUE(listed.empty());
        }
        for (const std::string& name : names) {
            Item child = c.parent;
            child.addString(name.c_str());
            EXPECT_EQ(textOf(rows->get(child)), textOf(memory->get(child))) << name;
        }
    }
}

// An item's records are visited right after the item, and a record key that is the item's key and
// one whole text more is known whole without a walk over it; one with a byte more after the text
// is broken all the same, and declined, also after its whole parent was visited.
TEST(ScannedRowsTest, ARecordKeyBrokenPastTheItemsKeyIsDeclined) {
    SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
    const Item item = key({"q"});
    const Item record = key({"q", "a"});
    const Item broken = withBytes(key({"q", "b"}), {'x'});
    Item brokenChild = withBytes(broken, {Item::TagString, 'm', 0});
    for (const Item& row : {item, record, key({"q", "a", "m"}), broken, brokenChild})
        rows->append(row, text("v"));
    int visits = 0;
    auto count = [&](std::string_view, const Item&) { ++visits; };
    EXPECT_TRUE(rows->visitTextChildren(item, count));
    EXPECT_EQ(visits, 1);
    EXPECT_FALSE(rows->visitTextChildren(broken, count));
    EXPECT_EQ(visits, 1);
    EXPECT_TRUE(rows->visitTextChildren(item, count));
    EXPECT_TRUE(rows->visitTextChildren(record, count));
    EXPECT_EQ(visits, 3);
    EXPECT_FALSE(rows->visitTextChildren(broken, count));
    EXPECT_EQ(visits, 3);
}

// A key visited again lists what get finds at that moment: right after its own visit (which the
// reader of an item does, record then fields), after gets, after another key's visit or a declined
// one, and after rows were added below it in order or out of order. The row after the subtree is
// still found where the cursor was left.
TEST(ScannedRowsTest, AKeyVisitedAgainListsWhatGetFinds) {
    SmartPointer<qen::MemoryStore> memory(new qen::MemoryStore);
    SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
    const Item p = key({"p"});
    const Item q = key({"q"});
    const Item broken = withBytes(key({"p", "b"}), {'x'});
    std::vector<std::string> names = {"alpha", "beta", "delta", "epsilon", "gamma"};
    auto add = [&](const Item& row, const std::string& value) {
        memory->set(row, text(value));
        rows->append(row, text(value));
    };
    add(p, "p");
    for (const char* name : {"alpha", "beta", "gamma"})
        add(key({"p", name}), std::string("p.") + name);
    add(key({"p", "beta", "deep"}), "deep");
    add(q, "q");
    add(key({"q", "alpha"}), "q.alpha");
    using Listing = std::vector<std::pair<std::string, std::string>>;
    auto listed = [&](const Item& parent) {
        Listing out;
        EXPECT_TRUE(rows->visitTextChildren(parent, [&](std::string_view name, const Item& value) {
            out.emplace_back(std::string(name), textOf(&value));
        }));
        return out;
    };
    auto found = [&](const Item& parent) {
        Listing out;
        for (const std::string& name : names) {
            Item child = parent;
            child.addString(name.c_str());
            if (const Item* value = memory->get(child))
                out.emplace_back(name, textOf(value));
        }
        return out;
    };
    auto nextRowAfter = [&](const Item& parent) {
        Item after = parent;
        after.addEnd();
        Item next;
        Item expected;
        const bool has = memory->next(after, expected);
        EXPECT_EQ(rows->next(after, next), has);
        if (has) {
            EXPECT_EQ(Item::compare(next, expected), 0);
        }
    };
    EXPECT_EQ(listed(p), found(p));
    EXPECT_EQ(listed(p), found(p));
    nextRowAfter(p);
    EXPECT_EQ(textOf(rows->get(key({"p", "beta"}))), "p.beta");
    EXPECT_EQ(listed(p), found(p));
    EXPECT_EQ(textOf(rows->get(q)), "q");
    EXPECT_EQ(listed(q), found(q));
    EXPECT_EQ(listed(p), found(p));
    EXPECT_FALSE(rows->visitTextChildren(broken, [](std::string_view, const Item&) {}));
    EXPECT_EQ(listed(p), found(p));
    // Appended past every row: in order below q right after its visit, out of order for p.
    EXPECT_EQ(listed(q), found(q));
    add(key({"q", "epsilon"}), "q.epsilon");
    EXPECT_EQ(listed(q), found(q));
    EXPECT_EQ(listed(q).size(), 2u);
    EXPECT_EQ(listed(p), found(p));
    add(key({"p", "delta"}), "p.delta");
    EXPECT_EQ(listed(p), found(p));
    EXPECT_EQ(listed(p).size(), 4u);
    EXPECT_EQ(listed(q), found(q));
    rows->clearRows();
    EXPECT_FALSE(rows->visitTextChildren(p, [](std::string_view, const Item&) {}));
}

// A key visited right after its parent (an item's record after the item's fields) is found among
// the children the parent's walk listed; every other key is searched for. Either way its walk
// lists what the same walk lists in rows that visited nothing before: the children, keys between,
// before and after them, a child's leading part or a longer name, a key deeper than one text, a
// key of another element after the parent, and the parent's neighbour.
TEST(ScannedRowsTest, AKeyVisitedAfterItsParentListsAsWithoutThatVisit) {
    std::vector<std::pair<Item, Item>> all;
    all.emplace_back(key({"p"}), text("p"));
    for (const char* name : {"alpha", "beta", "gamma"}) {
        all.emplace_back(key({"p", name}), text(name));
        for (const char* member : {"m1", "m2"})
            all.emplace_back(key({"p", name, member}), text(std::string(name) + "." + member));
    }
    all.emplace_back(key({"p", "beta", "m1", "deep"}), text("deep"));
    all.emplace_back(key({"q"}), text("q"));
    all.emplace_back(key({"q", "alpha"}), text("q.alpha"));
    auto rowsOf = [&] {
        SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
        for (const auto& [row, value] : all)
            rows->append(row, value);
        return rows;
    };
    struct Visit {
        bool listed = false;
        std::vector<std::pair<std::string, std::string>> children;
        bool operator==(const Visit&) const = default;
    };
    auto visit = [](qen::ScannedRows& rows, const Item& at) {
        Visit out;
        out.listed = rows.visitTextChildren(at, [&](std::string_view name, const Item& value) {
            out.children.emplace_back(std::string(name), textOf(&value));
        });
        return out;
    };
    const std::vector<std::pair<const char*, Item>> probes = {
        {"the first child", key({"p", "alpha"})},
        {"a middle child", key({"p", "beta"})},
        {"the last child", key({"p", "gamma"})},
        {"a name before every child", key({"p", "a"})},
        {"a name between two children", key({"p", "alphb"})},
        {"a child's leading part", key({"p", "alph"})},
        {"a child's name and more", key({"p", "alphaa"})},
        {"the empty name", key({"p", ""})},
        {"a name past every child", key({"p", "zzz"})},
        {"a key deeper than one text", key({"p", "beta", "m1"})},
        {"an integer after the parent", key({"p"}, 5)},
        {"the parent's neighbour", key({"q"})},
        {"a child of the neighbour", key({"q", "alpha"})},
    };
    for (const auto& [what, probe] : probes) {
        SCOPED_TRACE(what);
        SmartPointer<qen::ScannedRows> fresh = rowsOf(), afterParent = rowsOf();
        const Visit parent = visit(*afterParent, key({"p"}));
        ASSERT_TRUE(parent.listed);
        ASSERT_EQ(parent.children.size(), 3u);
        const Visit expected = visit(*fresh, probe);
        EXPECT_TRUE(visit(*afterParent, probe) == expected);
        // Gets after it still find what the search finds.
        for (const auto& [row, value] : all)
            EXPECT_EQ(textOf(afterParent->get(row)), textOf(&value));
    }
}

using Bytes = std::vector<uint8_t>;

Bytes textBytes(std::initializer_list<std::string> texts) {
    Bytes bytes;
    for (const std::string& t : texts) {
        bytes.push_back(Item::TagString);
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back(0);
    }
    return bytes;
}

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int signOf(int value) {
    return (value > 0) - (value < 0);
}

// The order the text tails give against Item::compare's on the whole keys; every pair of tails of
// whole texts is decided.
void expectTextTailsOrderAsKeys(const Bytes& prefix, const Bytes& a, bool aTexts, const Bytes& b,
                                bool bTexts) {
    const Bytes x = joined(prefix, a), y = joined(prefix, b);
    int order = 99;
    const bool decided =
        qen::compareTextTails(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()), order);
    Item ix, iy;
    ix.setData(x.data(), uint32_t(x.size()));
    iy.setData(y.data(), uint32_t(y.size()));
    if (decided) {
        ASSERT_EQ(order, signOf(Item::compare(x.data(), uint32_t(x.size()), y.data(), uint32_t(y.size()))))
            << ix.asString() << " / " << iy.asString();
    } else {
        ASSERT_EQ(order, 99);
    }
    if (aTexts && bTexts) {
        ASSERT_TRUE(decided) << ix.asString() << " / " << iy.asString();
    }
}

// Rows appended in any order with the shared length of their subtree end in Item::compare's order.
void expectAppendedInKeyOrder(const Bytes& prefix, const std::vector<Bytes>& tails, std::mt19937& random) {
    std::vector<Bytes> keys;
    for (const Bytes& tail : tails)
        keys.push_back(joined(prefix, tail));
    std::shuffle(keys.begin(), keys.end(), random);
    // Runs of rows already in order, as a scan hands them, with a row out of order here and there.
    std::sort(keys.begin(), keys.begin() + long(keys.size() / 2), [](const Bytes& a, const Bytes& b) {
        return Item::compare(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size())) < 0;
    });
    SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
    for (const Bytes& k : keys) {
        Item row;
        row.setData(k.data(), uint32_t(k.size()));
        rows->append(row, Item(), uint32_t(prefix.size()));
    }
    for (size_t i = 1; i < rows->size(); ++i)
        ASSERT_LT(Item::compare(rows->keyAt(i - 1), rows->keyAt(i)), 0) << rows->keyAt(i).asString();
}

// Rows appended in key order but for one pair of neighbours, for every such pair in turn: the
// rows end in key order, so no swap passes the order check unseen (two neighbours both of whole
// texts are the case the check decides by their bytes alone).
void expectEachSwapOfNeighboursFound(const Bytes& prefix, std::vector<Bytes> tails) {
    auto less = [&](const Bytes& a, const Bytes& b) {
        const Bytes x = joined(prefix, a), y = joined(prefix, b);
        return Item::compare(x.data(), uint32_t(x.size()), y.data(), uint32_t(y.size())) < 0;
    };
    std::sort(tails.begin(), tails.end(), less);
    tails.erase(std::unique(tails.begin(), tails.end(),
                            [&](const Bytes& a, const Bytes& b) { return !less(a, b) && !less(b, a); }),
                tails.end());
    SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
    for (size_t swapped = 0; swapped + 1 < tails.size(); ++swapped) {
        std::vector<Bytes> order = tails;
        std::swap(order[swapped], order[swapped + 1]);
        rows->clearRows();
        for (const Bytes& tail : order) {
            const Bytes k = joined(prefix, tail);
            Item row;
            row.setData(k.data(), uint32_t(k.size()));
            rows->append(row, Item(), uint32_t(prefix.size()));
        }
        ASSERT_EQ(rows->size(), tails.size());
        for (size_t i = 1; i < rows->size(); ++i)
            ASSERT_LT(Item::compare(rows->keyAt(i - 1), rows->keyAt(i)), 0)
                << "swapped at " << swapped << ": " << rows->keyAt(i).asString();
    }
}

// The trailing texts of a subtree's rows ordered text by text, against Item::compare on the whole
// keys: a table of tails (none, one and two texts, one the other's leading text, differing at the
// first byte, at a NUL, in high bytes; a text without its NUL, an ANY, other elements after a
// text) behind shared whole elements, then random text tails; and rows so ordered when appended.
TEST(ScannedRowsTest, TextTailsOrderAsTheirKeys) {
    const Bytes itemKey = [] {
        Item key;
        key.addString("repository");
        key.addString("data");
        key.addGUID(qen::GUID());
        return Bytes(key.data(), key.data() + key.length());
    }();
    struct Tail {
        Bytes bytes;
        bool texts;
    };
    std::vector<Tail> table = {
        {{}, true},
        {textBytes({""}), true},
        {textBytes({"a"}), true},
        {textBytes({"b"}), true},
        {textBytes({"ab"}), true},
        {textBytes({"a\x7f"}), true},
        {textBytes({"a\x80"}), true},
        {textBytes({"\xff"}), true},
        {textBytes({"\x01"}), true},
        {textBytes({"a", ""}), true},
        {textBytes({"a", "x"}), true},
        {textBytes({"a", "y"}), true},
        {textBytes({"a", "x", "z"}), true},
        {textBytes({"ab", "x"}), true},
        {textBytes({"ext_dicom"}), true},
        {textBytes({"ext_dicom", "patientID"}), true},
        {textBytes({"ext_dicom", "patientName"}), true},
        {textBytes({"ext_cube", "cubeFlags"}), true},
        {textBytes({"ext_image"}), true},
        {{Item::TagString, 'a'}, false},
        {{Item::TagString, 'a', 'b'}, false},
        {{Item::TagString}, false},
        {joined(textBytes({"a"}), {Item::TagString, 'x'}), false},
        {joined(textBytes({"a"}), {Item::TagAny}), false},
        {{Item::TagAny}, false},
        {joined(textBytes({"a"}), {Item::TagInteger8, 5}), false},
        {joined(textBytes({"a"}), {Item::TagMeta}), false},
        {joined(textBytes({"a"}), {Item::TagEnd}), false},
        {{Item::TagInteger8, 1}, false},
        {{Item::TagMeta}, false},
    };
    for (const Bytes& prefix : {Bytes(), itemKey}) {
        for (const Tail& a : table) {
            for (const Tail& b : table) {
                expectTextTailsOrderAsKeys(prefix, a.bytes, a.texts, b.bytes, b.texts);
                if (HasFatalFailure())
                    return;
            }
        }
    }

    // Random tails of up to three texts over a few bytes that order differently as signed bytes,
    // each second one derived from the first so that long runs are shared.
    std::mt19937 random(107);
    const char alphabet[] = {'\x01', 'a', 'b', '\x7f', '\x80', '\xff'};
    auto randomText = [&] {
        std::string t(random() % 4, 'a');
        for (char& c : t)
            c = alphabet[random() % sizeof alphabet];
        return t;
    };
    auto randomTail = [&] {
        Bytes tail;
        for (unsigned n = random() % 4; n > 0; --n)
            tail = joined(tail, textBytes({randomText()}));
        return tail;
    };
    std::vector<Bytes> appended;
    for (int i = 0; i < 40000; ++i) {
        const Bytes a = randomTail();
        Bytes b = a;
        switch (random() % 4) {
        case 0:
            b = randomTail();
            break;
        case 1:
            b = joined(b, textBytes({randomText()}));
            break;
        case 2:
            if (!b.empty())
                b[random() % b.size()] = uint8_t(alphabet[random() % sizeof alphabet]);
            break;
        default:
            if (!b.empty())
                b.resize(random() % b.size());
            break;
        }
        // A changed byte or a cut may leave b without whole texts: decided or not, never wrong.
        expectTextTailsOrderAsKeys(itemKey, a, true, b, false);
        if (HasFatalFailure())
            return;
        if (i < 400)
            appended.push_back(a);
    }
    std::sort(appended.begin(), appended.end());
    appended.erase(std::unique(appended.begin(), appended.end()), appended.end());
    expectAppendedInKeyOrder(itemKey, appended, random);
    if (HasFatalFailure())
        return;
    expectEachSwapOfNeighboursFound(itemKey, appended);
    if (HasFatalFailure())
        return;
    // The table's tails, other elements among them, behind the item's key and behind nothing.
    std::vector<Bytes> tableTails;
    for (const Tail& tail : table)
        tableTails.push_back(tail.bytes);
    for (const Bytes& prefix : {Bytes(), itemKey}) {
        expectEachSwapOfNeighboursFound(prefix, tableTails);
        if (HasFatalFailure())
            return;
    }
}

// The bytes of an item, or the marker {9, 9} for none.
std::vector<uint8_t> bytesOf(const Item* item) {
    return item ? std::vector<uint8_t>(item->data(), item->data() + item->length())
                : std::vector<uint8_t>{9, 9};
}

// A BUFFER element declaring `declared` bytes and holding `held`, then `after`.
std::vector<uint8_t> bufferElement(uint32_t declared, uint32_t held, std::vector<uint8_t> after = {}) {
    std::vector<uint8_t> bytes = {Item::TagBuffer, uint8_t(declared), uint8_t(declared >> 8),
                                  uint8_t(declared >> 16), uint8_t(declared >> 24)};
    for (uint32_t i = 0; i < held; ++i)
        bytes.push_back(uint8_t(i * 7 + 1));
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
}

TEST(ScannedRowsTest, LargeValuesHeldApartReadAndHandOverAsTheStoreHoldsThem) {
    using Bytes = std::vector<uint8_t>;
    const uint32_t apart = qen::ScannedRows::DetachedMinimum - 5;
    const Item longText = text(std::string(6000, 't'));
    const Bytes textValue = bytesOf(&longText);
    struct Case {
        const char* what;
        Bytes value;
        bool heldApart;
    };
    const std::vector<Case> cases = {
        {"one BUFFER element of the least length held apart", bufferElement(apart, apart), true},
        {"one byte shorter", bufferElement(apart - 1, apart - 1), false},
        {"12 KiB of pixels", bufferElement(12288, 12288), true},
        {"one element more after it", bufferElement(apart, apart, {Item::TagInteger8, 3}), false},
        {"declared longer than held", bufferElement(apart + 1, apart), false},
        {"declared past 4 GiB", bufferElement(0xFFFFFFFF, apart), false},
        {"a long text", textValue, false},
    };
    auto valueOf = [](const Bytes& bytes) {
        Item value;
        value.setData(bytes.data(), uint32_t(bytes.size()));
        return value;
    };
    auto integer = [](int64_t n) {
        Item value;
        value.addInteger(n);
        return value;
    };
    qen::PacketScheme* scheme = qen::RepositoryProtocol::DatumExtThumb;
    const qen::PacketScheme::Element* data = &scheme->getElements().find("data")->second;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A thumbnail's record among other rows; the pixels also stored as its format.
        std::vector<std::pair<Item, Item>> all = {
            {key({"a"}), valueOf(c.value)},
            {key({"r"}), Item()},
            {key({"r", "data"}), valueOf(c.value)},
            {key({"r", "format"}), valueOf(c.value)},
            {key({"r", "height"}), integer(64)},
            {key({"r", "width"}), integer(64)},
            {key({"s"}), text("after")},
        };
        SmartPointer<qen::MemoryStore> memory(new qen::MemoryStore);
        for (const auto& [row, value] : all)
            memory->set(row, value);
        // In order, and with the rows reversed, filled twice over the kept memory; values held
        // apart only when asked (passes 2 to 5).
        for (int pass = 0; pass < 6; ++pass) {
            SCOPED_TRACE(pass);
            const bool holdApart = pass >= 2;
            SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
            rows->holdLargeValuesApart(holdApart);
            for (int fill = 0; fill < 2; ++fill) {
                rows->clearRows();
                for (size_t i = 0; i < all.size(); ++i) {
                    const auto& [row, value] = all[pass % 2 ? all.size() - 1 - i : i];
                    rows->append(row, value);
                }
            }
            for (const auto& [row, value] : all)
                EXPECT_EQ(bytesOf(rows->get(row)), bytesOf(memory->get(row))) << row.asString();
            std::vector<Bytes> scanned, walked;
            rows->scan(Item(), key({"z"}), [&](const Item& k, const Item& v) {
                scanned.push_back(bytesOf(&k));
                scanned.push_back(bytesOf(&v));
            });
            memory->Store::scan(Item(), key({"z"}), [&](const Item& k, const Item& v) {
                walked.push_back(bytesOf(&k));
                walked.push_back(bytesOf(&v));
            });
            EXPECT_EQ(scanned, walked);
            std::vector<std::pair<std::string, Bytes>> children;
            EXPECT_TRUE(rows->visitTextChildren(key({"r"}), [&](std::string_view name, const Item& value) {
                children.emplace_back(std::string(name), bytesOf(&value));
            }));
            ASSERT_EQ(children.size(), 4u);
            for (const auto& [name, bytes] : children)
                EXPECT_EQ(bytes, bytesOf(memory->get(key({"r", name.c_str()})))) << name;

            // The record as the memory store's search reads it; the pixels viewed, then asked to
            // be taken over, which only pixels held apart are.
            Item recordKey = key({"r"});
            recordKey.setStore(memory.get());
            SmartPointer<qen::Packet> expected(new qen::Packet(scheme, -1));
            ASSERT_TRUE(recordKey.fetchPacket(expected.get()));
            qen::ConstByteSpan expectedPixels = expected->getBuffer("data");
            const Bytes pixels(expectedPixels.data, expectedPixels.data + expectedPixels.length);
            recordKey.setStore(rows.get());
            for (bool take : {false, true}) {
                qen::ScannedRows::MemberView view;
                view.member = data;
                view.take = take;
                SmartPointer<qen::Packet> packet(new qen::Packet(scheme, -1));
                ASSERT_TRUE(rows->fetchRecord(recordKey, packet.get(), &view));
                EXPECT_TRUE(view.viewed);
                EXPECT_EQ(Bytes(view.bytes.data, view.bytes.data + view.bytes.length), pixels);
                EXPECT_EQ(packet->getBuffer("data").length, 0u);
                for (const char* name : {"format", "width", "height"})
                    EXPECT_EQ(packet->getInteger(name), expected->getInteger(name)) << name;
                EXPECT_EQ(view.owned.length() != 0, take && holdApart && c.heldApart);
                if (view.owned.length() != 0) {
                    EXPECT_EQ(view.bytes.data, view.owned.data());
                }
            }
            if (!holdApart || !c.heldApart) {
                // Nothing was handed over: the pixels read as before.
                EXPECT_EQ(bytesOf(rows->get(key({"r", "data"}))), bytesOf(memory->get(key({"r", "data"}))));
                continue;
            }
            // Handed over: the row reads as missing, with a log line and a failure each time.
            qen::test::LogLines log;
            const uint64_t failures = rows->getFailureCount();
            EXPECT_EQ(rows->get(key({"r", "data"})), nullptr);
            EXPECT_EQ(bytesOf(rows->get(key({"r", "format"}))), bytesOf(memory->get(key({"r", "format"}))));
            EXPECT_EQ(rows->getFailureCount(), failures + 1);
            EXPECT_EQ(log.count(qen::logging::Error, "a value read after its bytes were handed over"), 1);
            // Filled again, the rows hold the value once more.
            rows->clearRows();
            for (const auto& [row, value] : all)
                rows->append(row, value);
            EXPECT_EQ(bytesOf(rows->get(key({"r", "data"}))), bytesOf(memory->get(key({"r", "data"}))));
        }
    }
}

// A record's packet whose dynamic members view the held bytes reads as the store's search sets
// them: every member of every record an item stores, each stored as one value of a table of
// kinds (the member's own, another one, a value with more after it, a broken one, none).
TEST(ScannedRowsTest, RecordMembersViewedReadAsTheStoresSearchSetsThem) {
    using Bytes = std::vector<uint8_t>;
    auto valueOf = [](const Bytes& bytes) {
        Item value;
        value.setData(bytes.data(), uint32_t(bytes.size()));
        return value;
    };
    auto made = [](auto fill) {
        Item value;
        fill(value);
        return bytesOf(&value);
    };
    const uint8_t integer = Item::TagInteger8;
    struct Stored {
        const char* what;
        bool present;
        Bytes value;
    };
    const std::vector<Stored> table = {
        {"none", false, {}},
        {"an empty value", true, {}},
        {"a small integer", true, made([](Item& v) { v.addInteger(7); })},
        {"a negative integer", true, made([](Item& v) { v.addInteger(-70000); })},
        {"a wide integer", true, made([](Item& v) { v.addInteger(5000000000LL); })},
        {"a float", true, made([](Item& v) { v.addFloat(2.5); })},
        {"an empty text", true, made([](Item& v) { v.addString(""); })},
        {"a text", true, made([](Item& v) { v.addString("abc"); })},
        {"a text and an integer", true, made([](Item& v) {
             v.addString("abc");
             v.addInteger(1);
         })},
        {"a GUID", true, made([](Item& v) {
             qen::GUID guid;
             for (size_t i = 0; i < qen::GUID::Size; ++i)
                 guid.data()[i] = uint8_t(i + 1);
             v.addGUID(guid);
         })},
        {"no bytes", true, bufferElement(0, 0)},
        {"one byte", true, bufferElement(1, 1)},
        {"three bytes", true, bufferElement(3, 3)},
        {"a GUID's bytes", true, bufferElement(16, 16)},
        {"one byte more", true, bufferElement(17, 17)},
        {"two GUIDs' bytes", true, bufferElement(32, 32)},
        {"bytes and an integer", true, bufferElement(16, 16, {integer, 4})},
        {"bytes declared longer than held", true, bufferElement(17, 16)},
    };
    qen::PacketScheme* const schemes[] = {
        qen::RepositoryProtocol::Datum,
        qen::RepositoryProtocol::DatumExtImage,
        qen::RepositoryProtocol::DatumExtDICOM,
        qen::RepositoryProtocol::DatumExtFile,
        qen::RepositoryProtocol::DatumExtCube,
        qen::RepositoryProtocol::DatumExtThumb,
        qen::RepositoryProtocol::DatumExtMeta_V2,
        qen::RepositoryProtocol::DatumExtAccess,
        qen::RepositoryProtocol::DatumExtPolicy_V2,
        qen::RepositoryProtocol::DatumExtUidIndexMap,
        qen::RepositoryProtocol::DatumExtPresentationState,
        qen::RepositoryProtocol::DatumExtContact,
        qen::RepositoryProtocol::DatumExtAudioInfo,
        qen::RepositoryProtocol::DatumExtAudioData,
        qen::RepositoryProtocol::DatumExtStructuredReport,
    };
    auto texts = [](qen::test::LogLines& log) {
        std::vector<std::string> lines;
        for (const auto& line : log.lines())
            lines.push_back(line.text);
        return lines;
    };
    for (qen::PacketScheme* scheme : schemes) {
        SCOPED_TRACE(scheme->getFullName().c_str());
        for (const Stored& stored : table) {
            SCOPED_TRACE(stored.what);
            // The record with every member stored so, between rows of other records.
            std::vector<std::pair<Item, Item>> all = {{key({"q", "x"}), text("before")}, {key({"r"}), Item()}};
            if (stored.present) {
                for (const auto& [name, member] : scheme->getElements())
                    all.emplace_back(key({"r", name.c_str()}), valueOf(stored.value));
            }
            all.emplace_back(key({"s", "x"}), text("after"));
            SmartPointer<qen::MemoryStore> memory(new qen::MemoryStore);
            for (const auto& [row, value] : all)
                memory->set(row, value);
            Item recordKey = key({"r"});
            recordKey.setStore(memory.get());
            SmartPointer<qen::Packet> expected(new qen::Packet(scheme, -1));
            std::vector<std::string> searchedLines;
            {
                qen::test::LogLines log;
                ASSERT_TRUE(recordKey.fetchPacket(expected.get()));
                searchedLines = texts(log);
            }

            SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
            rows->viewMembersInPackets(true);
            std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return Item::compare(a.first, b.first) < 0; });
            for (const auto& [row, value] : all)
                rows->append(row, value);
            recordKey.setStore(rows.get());
            SmartPointer<qen::Packet> packet(new qen::Packet(scheme, -1));
            {
                qen::test::LogLines log;
                ASSERT_TRUE(rows->fetchRecord(recordKey, packet.get()));
                EXPECT_EQ(texts(log), searchedLines);
            }
            // The fixed part holds every fixed member and each dynamic member's count.
            ASSERT_EQ(packet->getFixedSize(), expected->getFixedSize());
            EXPECT_EQ(Bytes(packet->getFixedData(), packet->getFixedData() + packet->getFixedSize()),
                      Bytes(expected->getFixedData(), expected->getFixedData() + expected->getFixedSize()));
            for (const auto& [name, member] : scheme->getElements()) {
                if (!member.isDynamic())
                    continue;
                SCOPED_TRACE(name);
                unsigned length = 0, expectedLength = 0;
                const unsigned char* bytes = packet->getBuffer(member, length);
                const unsigned char* expectedBytes = expected->getBuffer(member, expectedLength);
                EXPECT_EQ(bytes == nullptr, expectedBytes == nullptr);
                EXPECT_EQ(Bytes(bytes, bytes + (bytes ? length : 0)),
                          Bytes(expectedBytes, expectedBytes + (expectedBytes ? expectedLength : 0)));
            }
        }
    }
}

TEST(ScannedRowsTest, RefusesWritesAndKeepsTransactionsBalanced) {
    SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
    rows->append(key({"a"}), text("a"));
    qen::test::LogLines log;
    rows->begin();
    rows->set(key({"a"}), text("changed"));
    rows->remove(key({"a"}), key({"a"}));
    rows->rollback();
    rows->commit();
    EXPECT_EQ(rows->getFailureCount(), 2u);
    EXPECT_EQ(log.count(qen::logging::Error, "refused: the scanned rows are read only"), 2);
    EXPECT_EQ(log.count(qen::logging::Error, "commit without begin"), 1);
    EXPECT_EQ(textOf(rows->get(key({"a"}))), "a");
}

} // namespace
