// qen::MemoryStore: ordered set/get/remove, neighbours of stored and unstored keys, and nested
// transactions with their messages for unbalanced calls.
#include "core/db/qenMemoryStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The item is not bound to a store; the tests rely on that when they check which store a returned
// item names.
qen::Item intKey(int64_t value) {
    qen::Item item;
    item.addInteger(value);
    return item;
}

qen::Item textValue(const char* text) {
    qen::Item item;
    item.addString(text);
    return item;
}

// Every stored key with its value, in order, as "{key}={value}".
std::vector<std::string> contents(qen::MemoryStore& store) {
    // Walks the store with first and next, so the rows come out in the store's own key order, and
    // an empty store gives an empty list.
    std::vector<std::string> rows;
    qen::Item key;
    bool more = store.first(key);
    while (more) {
        const qen::Item* value = store.get(key);
        rows.push_back(key.asString() + "=" + (value ? value->asString() : "null"));
        // A separate output keeps the current key intact while its successor is looked up. After
        // the last key it stays empty, but the loop ends before it is used.
        qen::Item next;
        more = store.next(key, next);
        key = next;
    }
    return rows;
}

TEST(MemoryStoreTest, NamesItsClassesAndIsAlwaysGood) {
    qen::MemoryStore store;
    // Asking through the base reference checks that the class name is found by virtual dispatch.
    const qen::Object& object = store;
    EXPECT_STREQ(object.getDynamicClassName(), "MemoryStore");
    EXPECT_STREQ(qen::Store::getStaticClassName(), "Store");
    EXPECT_STREQ(qen::MemoryStore::StorageType::getStaticClassName(), "StorageType");
    EXPECT_TRUE(store.good());
    qen::Item out;
    EXPECT_FALSE(store.first(out));
    // Neither call may change the state: the store still reports good afterwards.
    store.close();
    store.flush();
    EXPECT_TRUE(store.good());
}

TEST(MemoryStoreTest, SetReplacesAndIntegerWidthsNameTheSameKey) {
    qen::MemoryStore store;
    store.set(intKey(5), textValue("first"));
    store.set(intKey(5), textValue("second"));
    qen::Item wide;
    const uint8_t fiveAs32Bits[] = {6, 5, 0, 0, 0};
    wide.setData(fiveAs32Bits, sizeof fiveAs32Bits);
    // The same number in another encoding must hit the existing entry. One row holding "third"
    // shows that keys are matched by value and not byte by byte.
    store.set(wide, textValue("third"));
    EXPECT_EQ(contents(store), std::vector<std::string>{"{<INT:5>}={<STR:third>}"});
    qen::Item* value = store.get(intKey(5));
    ASSERT_NE(value, nullptr);
    // The value was built without a store, yet the item handed back is bound to this one.
    EXPECT_EQ(value->getStore(), &store);
    EXPECT_EQ(store.get(intKey(6)), nullptr);
}

TEST(MemoryStoreTest, RemoveIsInclusiveAtBothEnds) {
    struct Case {
        int64_t from;
        int64_t to;
        std::vector<int64_t> left;
    };
    // The ends need not be stored keys: 15 to 45 removes 20, 30 and 40. A reversed range such as
    // 40 to 20 removes nothing.
    const Case cases[] = {
        {20, 40, {10, 50}},
        {15, 45, {10, 50}},
        {30, 30, {10, 20, 40, 50}},
        {31, 31, {10, 20, 30, 40, 50}},
        {40, 20, {10, 20, 30, 40, 50}},
        {-100, 100, {}},
        {50, 1000, {10, 20, 30, 40}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.from) + ".." + std::to_string(row.to));
        qen::MemoryStore store;
        for (int64_t k : {10, 20, 30, 40, 50})
            store.set(intKey(k), qen::Item());
        store.remove(intKey(row.from), intKey(row.to));
        std::vector<std::string> expected;
        for (int64_t k : row.left)
            expected.push_back(intKey(k).asString() + "={}");
        EXPECT_EQ(contents(store), expected);
    }
}

TEST(MemoryStoreTest, NeighboursOfStoredAndUnstoredKeys) {
    qen::MemoryStore store;
    for (int64_t k : {10, 20, 30})
        store.set(intKey(k), qen::Item());
    struct Case {
        int64_t key;
        bool hasNext;
        int64_t next;
        bool hasPrev;
        int64_t prev;
    };
    // Neighbours are strict: 20 yields 30 and 10, never itself. An unstored 15 yields the stored
    // keys on either side, 20 and 10.
    const Case cases[] = {
        {5, true, 10, false, 0},  {10, true, 20, false, 0}, {15, true, 20, true, 10},
        {20, true, 30, true, 10}, {30, false, 0, true, 20}, {99, false, 0, true, 30},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.key);
        // The marker text shows that a failed lookup leaves the output item as it was.
        qen::Item out = textValue("untouched");
        EXPECT_EQ(store.next(intKey(row.key), out), row.hasNext);
        EXPECT_EQ(out.asString(), row.hasNext ? intKey(row.next).asString() : "{<STR:untouched>}");
        if (row.hasNext) {
            EXPECT_EQ(out.getStore(), &store);
        }
        // The marker is set again because a successful next has overwritten it.
        out = textValue("untouched");
        EXPECT_EQ(store.prev(intKey(row.key), out), row.hasPrev);
        EXPECT_EQ(out.asString(), row.hasPrev ? intKey(row.prev).asString() : "{<STR:untouched>}");
    }
    qen::Item smallest;
    ASSERT_TRUE(store.first(smallest));
    EXPECT_EQ(smallest.asString(), "{<INT:10>}");
    EXPECT_EQ(smallest.getStore(), &store);
}

TEST(MemoryStoreTest, TransactionsNestAndRollBack) {
    struct Case {
        const char* name;
        std::vector<std::string> steps; // "begin", "commit", "rollback", "set"
        bool keepsChange;
    };
    // An inner commit only closes its level, so the outer rollback still undoes the change. An
    // inner rollback undoes it at once, and the outer commit has nothing left to keep.
    const Case cases[] = {
        {"begin set rollback", {"begin", "set", "rollback"}, false},
        {"begin set commit", {"begin", "set", "commit"}, true},
        {"begin begin set commit rollback", {"begin", "begin", "set", "commit", "rollback"}, false},
        {"begin begin set commit commit", {"begin", "begin", "set", "commit", "commit"}, true},
        {"begin begin set rollback commit", {"begin", "begin", "set", "rollback", "commit"}, false},
        {"set outside", {"set"}, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        qen::MemoryStore store;
        store.set(intKey(1), textValue("before"));
        for (const std::string& step : row.steps) {
            if (step == "begin")
                store.begin();
            else if (step == "commit")
                store.commit();
            else if (step == "rollback")
                store.rollback();
            else {
                // One write replaces a stored value and the other adds a key, so a rollback has to
                // restore the old value and also drop the new key.
                store.set(intKey(1), textValue("after"));
                store.set(intKey(2), textValue("new"));
            }
        }
        // Each sequence closes what it opens, so the depth must be back at 0 whatever the outcome.
        EXPECT_EQ(store.getTransactionDepth(), 0u);
        const std::vector<std::string> expected =
            row.keepsChange ? std::vector<std::string>{"{<INT:1>}={<STR:after>}", "{<INT:2>}={<STR:new>}"}
                            : std::vector<std::string>{"{<INT:1>}={<STR:before>}"};
        EXPECT_EQ(contents(store), expected);
    }
}

TEST(MemoryStoreTest, UnbalancedCommitAndRollbackLogAndChangeNothing) {
    qen::MemoryStore store;
    store.set(intKey(1), textValue("kept"));
    // The messages go to standard output, so capture has to start before the two unbalanced calls.
    // Reading the captured text ends the capture.
    testing::internal::CaptureStdout();
    store.commit();
    store.rollback();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] memorystore, commit without begin\n[ERROR] memorystore, rollback without begin\n");
    // The refused calls must not move the depth, or a later begin would start from the wrong
    // level.
    EXPECT_EQ(store.getTransactionDepth(), 0u);
    EXPECT_EQ(contents(store), std::vector<std::string>{"{<INT:1>}={<STR:kept>}"});
}

} // namespace
