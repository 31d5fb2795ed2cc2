// qen::SQLiteStore: item order inside the engine (checked against the stock sqlite3 tool),
// set/get/remove/neighbours, nested savepoints, opening and its failures, file protection, the
// delayed checkpoint, the write-ahead log's size, what survives a writer killed at random moments, and what
// survives a power loss at a random write (a file layer that drops unsynced writes).
#include "glue-sqlite/qenSQLiteStore.h"

#include "core/db/qenMemoryStore.h"
#include "core/system/qenScheduler.h"
#include "qenSQLiteCrashVFS.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenSQLiteIntegrity.h"
#include "support/qenTemporaryDirectory.h"
#include "tools/qenSQLiteCrashWriter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

using qen::Item;
using qen::SQLiteStore;
using qen::test::ChildProcess;
using qen::test::LogCapture;
using qen::test::TemporaryDirectory;
using namespace std::chrono_literals;

Item intKey(int64_t value) {
    Item item;
    item.addInteger(value);
    return item;
}

Item textItem(const char* text) {
    Item item;
    item.addString(text);
    return item;
}

Item path(std::initializer_list<const char*> names) {
    Item item;
    for (const char* name : names)
        item.addString(name);
    return item;
}

std::string hex(const Item& item) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint32_t i = 0; i < item.length(); ++i) {
        text += digits[item.data()[i] >> 4];
        text += digits[item.data()[i] & 15];
    }
    return text;
}

// Every stored key in order through first/next, as readable text.
std::vector<std::string> keysInOrder(qen::Store& store) {
    std::vector<std::string> keys;
    Item key;
    bool more = store.first(key);
    while (more) {
        keys.push_back(key.asString());
        Item next;
        more = store.next(key, next);
        key = next;
    }
    return keys;
}

// Runs the stock sqlite3 tool on a database with one statement; its standard output.
std::string runStockTool(const std::string& database, const std::string& statement) {
    ChildProcess tool;
    EXPECT_TRUE(tool.start(QEN_SQLITE_CLI, {database, statement}, {"PATH=/usr/bin:/bin"}, "/"));
    const int status = tool.finish(30s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tool.errors();
    return tool.output();
}

std::string readFile(const std::string& name) {
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        return {};
    std::string content;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, got);
    std::fclose(file);
    return content;
}

mode_t permissions(const std::string& name) {
    struct stat status {};
    if (stat(name.c_str(), &status) != 0)
        return mode_t(-1);
    return status.st_mode & 0777;
}

class SQLiteStoreTest : public qen::test::FrameClockTest {
protected:
    std::string database() const { return temp / "rirodu.qen"; }
    TemporaryDirectory temp;
};

TEST_F(SQLiteStoreTest, OrdersKeysByItemOrderInsideTheEngine) {
    {
        SQLiteStore store(database().c_str(), true, nullptr);
        ASSERT_TRUE(store.good());
        for (int64_t value : {300, 2, -1, 1})
            store.set(intKey(value), textItem("v"));
        EXPECT_EQ(keysInOrder(store),
                  (std::vector<std::string>{"{<INT:-1>}", "{<INT:1>}", "{<INT:2>}", "{<INT:300>}"}));
    }
    // The closed file's primary-key index, walked by an engine without our order, holds the same
    // order: the index itself was built by item order.
    const std::string listed =
        runStockTool(database(), "SELECT hex(k) FROM t INDEXED BY sqlite_autoindex_t_1 ORDER BY k");
    std::string expected;
    for (int64_t value : {-1, 1, 2, 300})
        expected += hex(intKey(value)) + "\n";
    EXPECT_EQ(listed, expected);
}

// The engine's comparison works out the element ends of the key it searches for once and
// keeps them for the rows it compares that key with next, or is handed that key when a seek
// begins. Whatever it is handed, in whatever sequence, it must answer exactly as Item::compare:
// one key against many rows, the same buffer filled with another key of the same length, the
// two arguments swapped, keys longer than what it keeps, empty keys.
TEST(SQLiteStoreCompareTest, TheEngineComparisonAnswersAsItemCompareInAnySequence) {
    const auto guid = [](uint64_t word) {
        qen::GUID value;
        value.setWord(0, word);
        value.setWord(3, ~word);
        return value;
    };
    // Keys as a messaging log holds them, with neighbours that differ in each element, and keys
    // of other shapes.
    const auto logKey = [&](uint64_t user, uint64_t partner, int64_t position, const char* member) {
        Item key;
        key.addString("messaging");
        key.addString("list");
        key.addGUID(guid(user));
        key.addString("inbox");
        key.addGUID(guid(partner));
        key.addString("events");
        key.addInteger(position);
        if (member) {
            key.addString("data");
            key.addString(member);
        }
        return key;
    };
    std::vector<Item> keys;
    for (const uint64_t user : {1, 2})
        for (const uint64_t partner : {5, 9})
            for (const int64_t position :
                 {int64_t(-1), int64_t(0), int64_t(7), int64_t(300), int64_t(1) << 40})
                for (const char* member : {static_cast<const char*>(nullptr), "body", "bodz", "status", "s"})
                    keys.push_back(logKey(user, partner, position, member));
    keys.push_back(Item());
    keys.push_back(path({"messaging"}));
    keys.push_back(path({"messaging", "list"}));
    keys.push_back(path({"messaging", "lisu"}));
    keys.push_back(path({"", "a"}));
    keys.push_back(intKey(5));
    Item longText;
    longText.addString(std::string(700, 'x').c_str());
    keys.push_back(longText);
    Item longerText = longText;
    longerText.addInteger(1);
    keys.push_back(longerText);
    for (const bool meta : {true, false}) {
        Item bound = path({"messaging", "list"});
        meta ? bound.addMeta() : bound.addEnd();
        keys.push_back(bound);
    }
    Item nested = path({"messaging"});
    nested.addSubItem(path({"list", "inbox"}));
    keys.push_back(nested);
    // Keys of one length whose elements end in different places: ends kept from one of them
    // would start the other's comparison inside an element.
    Item integerFirst = intKey(5);
    integerFirst.addString("abc");
    keys.push_back(integerFirst);
    for (const int64_t value : {300, -300}) {
        Item textFirst = path({"xy"});
        textFirst.addInteger(value);
        keys.push_back(textFirst);
    }

    const auto expectAsCompare = [](const Item& row, const std::vector<uint8_t>& searched) {
        const int engine =
            sqliteHookCompareBlob(row.data(), int(row.length()), searched.data(), int(searched.size()));
        const int reference =
            Item::compare(row.data(), row.length(), searched.data(), uint32_t(searched.size()));
        EXPECT_EQ(engine, reference) << row.asString();
    };
    const auto expectAsSearchKey = [](const Item& row, const std::vector<uint8_t>& searched) {
        const int engine = sqliteHookCompareBlobWithSearchKey(row.data(), int(row.length()), searched.data(),
                                                              int(searched.size()));
        const int reference =
            Item::compare(row.data(), row.length(), searched.data(), uint32_t(searched.size()));
        EXPECT_EQ(engine, reference) << row.asString();
    };
    std::mt19937 random(11);
    std::vector<uint8_t> searched;
    for (const Item& key : keys) {
        // One buffer, as the engine keeps its search key, compared with every row in shuffled
        // order, twice.
        searched.assign(key.data(), key.data() + key.length());
        std::vector<Item> rows = keys;
        std::shuffle(rows.begin(), rows.end(), random);
        for (int pass = 0; pass < 2; ++pass)
            for (const Item& row : rows)
                expectAsCompare(row, searched);
        // Handed over as a seek's search key and compared with every row; a copy of its bytes
        // elsewhere, which was not handed over, and a new key handed over in the same buffer.
        const std::vector<uint8_t> copy = searched;
        sqliteHookBlobSearchKey(searched.data(), int(searched.size()));
        for (const Item& row : rows) {
            expectAsSearchKey(row, searched);
            expectAsSearchKey(row, copy);
        }
        for (const Item& other : keys) {
            if (other.length() != key.length())
                continue;
            std::copy(other.data(), other.data() + other.length(), searched.begin());
            sqliteHookBlobSearchKey(searched.data(), int(searched.size()));
            for (const Item& row : rows)
                expectAsSearchKey(row, searched);
        }
        std::copy(key.data(), key.data() + key.length(), searched.begin());
        // The same buffer filled with every other key of its length: the kept ends must not
        // serve the new bytes.
        for (const Item& other : keys) {
            if (other.length() != key.length() || Item::compare(other, key) == 0)
                continue;
            std::copy(other.data(), other.data() + other.length(), searched.begin());
            for (const Item& row : rows)
                expectAsCompare(row, searched);
            std::copy(key.data(), key.data() + key.length(), searched.begin());
            for (const Item& row : rows)
                expectAsCompare(row, searched);
        }
        // The arguments taking turns, as a sort hands them.
        for (const Item& row : rows) {
            std::vector<uint8_t> turned(row.data(), row.data() + row.length());
            expectAsCompare(key, turned);
            expectAsCompare(row, searched);
        }
    }
}

TEST_F(SQLiteStoreTest, WalksMixedKeysInTheOrderOfTheMemoryStore) {
    SQLiteStore store(database().c_str(), false, nullptr);
    qen::MemoryStore reference;
    std::mt19937 random(42);
    store.begin();
    for (int i = 0; i < 400; ++i) {
        Item key;
        const int depth = 1 + int(random() % 3);
        for (int level = 0; level < depth; ++level) {
            switch (random() % 5) {
            case 0:
                key.addInteger(int64_t(random() % 2001) - 1000);
                break;
            case 1:
                key.addInteger(int64_t(random()) * 65537 - (int64_t(1) << 40));
                break;
            case 2:
                key.addFloat(double(int(random() % 200) - 100) / 8);
                break;
            case 3:
                key.addString(std::string(1 + random() % 3, char('a' + random() % 3)).c_str());
                break;
            default: {
                const uint8_t bytes[] = {uint8_t(random()), uint8_t(random() % 2)};
                key.addBuffer(bytes, 1 + random() % 2);
            }
            }
        }
        if (random() % 7 == 0)
            key.addMeta();
        store.set(key, intKey(i));
        reference.set(key, intKey(i));
    }
    store.commit();
    const std::vector<std::string> forward = keysInOrder(store);
    EXPECT_EQ(forward, keysInOrder(reference));

    std::vector<std::string> backward;
    Item key;
    key.addEnd();
    Item previous;
    while (store.prev(key, previous)) {
        backward.push_back(previous.asString());
        key = previous;
    }
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
}

// The engine compares a search key with the index rows by a routine of its own when the key's
// first field is a BLOB, and goes to its general routine when the first fields are equal or the
// row is not read simply. Keys long enough for a two-byte length in the row's header and for
// overflow pages, keys sharing long runs, and one key written again in another integer width
// (equal first fields: a replace), each searched for by get, next, prev, scan and range removes,
// stored or not, against the memory store.
TEST_F(SQLiteStoreTest, SeeksLongAndSharedKeysAsTheMemoryStore) {
    SQLiteStore store(database().c_str(), false, nullptr);
    qen::MemoryStore reference;
    std::mt19937 random(2026);
    const std::string heads[] = {"", std::string(40, 'm'), std::string(120, 'n'), std::string(3000, 'o')};
    // An integer element in a width of its own choosing: equal values make equal keys.
    const auto addInteger = [&](Item& key, int64_t value) {
        static const uint8_t tags[] = {Item::TagInteger8, Item::TagInteger16, Item::TagInteger32,
                                       Item::TagInteger64};
        static const unsigned widths[] = {1, 2, 4, 8};
        unsigned form = random() % 4;
        while (form < 3 && value != (value << (64 - 8 * widths[form]) >> (64 - 8 * widths[form])))
            ++form;
        std::vector<uint8_t> bytes(key.data(), key.data() + key.length());
        bytes.push_back(tags[form]);
        for (unsigned i = 0; i < widths[form]; ++i)
            bytes.push_back(uint8_t(uint64_t(value) >> (8 * i)));
        key.setData(bytes.data(), uint32_t(bytes.size()));
    };
    const auto makeKey = [&]() {
        Item key;
        const std::string& head = heads[random() % std::size(heads)];
        if (!head.empty())
            key.addString(head.c_str());
        for (int n = int(random() % 4); n > 0; --n) {
            switch (random() % 3) {
            case 0:
                addInteger(key, int64_t(random() % 5) - 2 + (random() % 2 ? int64_t(1) << 33 : 0));
                break;
            case 1:
                key.addString(std::string(1 + random() % 70, char('a' + random() % 2)).c_str());
                break;
            default: {
                qen::GUID guid;
                guid.setWord(0, random() % 3);
                guid.setWord(3, random() % 2);
                key.addGUID(guid);
            }
            }
        }
        return key;
    };
    std::vector<Item> keys;
    store.begin();
    for (int i = 0; i < 500; ++i) {
        const Item key = makeKey();
        store.set(key, intKey(i));
        reference.set(key, intKey(i));
        keys.push_back(key);
    }
    store.commit();
    const auto value = [](qen::Store& from, const Item& key) {
        const Item* found = from.get(key);
        return found ? found->asString() : std::string("none");
    };
    const auto neighbours = [](qen::Store& from, const Item& key) {
        Item next, prev;
        const bool hasNext = from.next(key, next), hasPrev = from.prev(key, prev);
        return (hasNext ? next.asString() : "none") + " " + (hasPrev ? prev.asString() : "none");
    };
    const auto scanned = [](qen::Store& from, const Item& low, const Item& high) {
        std::vector<std::string> rows;
        from.scan(low, high, [&](const Item& key, const Item& row) {
            rows.push_back(key.asString() + "=" + row.asString());
        });
        return rows;
    };
    for (int round = 0; round < 300; ++round) {
        const Item probe = round % 2 ? keys[random() % keys.size()] : makeKey();
        SCOPED_TRACE(probe.asString());
        ASSERT_EQ(value(store, probe), value(reference, probe));
        ASSERT_EQ(neighbours(store, probe), neighbours(reference, probe));
        Item high = probe;
        high.addMeta();
        ASSERT_EQ(scanned(store, probe, high), scanned(reference, probe, high));
        if (round % 10 == 0) {
            store.set(probe, intKey(1000 + round));
            reference.set(probe, intKey(1000 + round));
        }
        if (round % 25 == 0) {
            store.remove(probe, high);
            reference.remove(probe, high);
        }
    }
    EXPECT_EQ(keysInOrder(store), keysInOrder(reference));
}

// The range walk in one statement against the memory store's walk by next and get.
TEST_F(SQLiteStoreTest, ScansARangeAsTheMemoryStoreWalksIt) {
    SQLiteStore store(database().c_str(), false, nullptr);
    qen::MemoryStore reference;
    std::mt19937 random(7);
    std::vector<Item> keys;
    store.begin();
    for (int i = 0; i < 300; ++i) {
        Item key;
        key.addString(std::string(1, char('a' + random() % 3)).c_str());
        const int depth = int(random() % 3);
        for (int level = 0; level < depth; ++level)
            key.addInteger(int64_t(random() % 7) - 3);
        store.set(key, intKey(i));
        reference.set(key, intKey(i));
        keys.push_back(key);
    }
    store.commit();
    auto scanned = [](qen::Store& from, const Item& low, const Item& high) {
        std::vector<std::string> rows;
        from.scan(low, high, [&](const Item& key, const Item& value) {
            rows.push_back(key.asString() + "=" + value.asString());
        });
        return rows;
    };
    for (int round = 0; round < 60; ++round) {
        // A stored key's subtree, or the range between two stored keys.
        Item low = keys[random() % keys.size()];
        Item high = low;
        if (round % 2 == 0)
            high.addMeta();
        else
            high = keys[random() % keys.size()];
        SCOPED_TRACE(low.asString() + " .. " + high.asString());
        const std::vector<std::string> expected = scanned(reference, low, high);
        EXPECT_EQ(scanned(store, low, high), expected);
        if (round % 2 == 0) {
            EXPECT_FALSE(expected.empty()) << "the key itself lies in its subtree";
        }
    }
    // The rows stay readable through the store's other operations afterwards.
    EXPECT_NE(store.get(keys[0]), nullptr);
}

TEST_F(SQLiteStoreTest, FindsAnIntegerKeyWrittenInAnotherWidth) {
    SQLiteStore store(database().c_str(), false, nullptr);
    Item wide;
    const uint8_t fiveAs32Bits[] = {6, 5, 0, 0, 0};
    wide.setData(fiveAs32Bits, sizeof fiveAs32Bits);

    store.set(intKey(5), textItem("narrow"));
    const Item* found = store.get(wide);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->asString(), "{<STR:narrow>}");
    EXPECT_EQ(found->getStore(), &store);

    store.set(wide, textItem("wide")); // the same primary key: replaces the row
    EXPECT_EQ(keysInOrder(store).size(), 1u);
    EXPECT_EQ(store.get(intKey(5))->asString(), "{<STR:wide>}");
    EXPECT_EQ(store.get(intKey(6)), nullptr);
}

TEST_F(SQLiteStoreTest, NeighboursOfStoredAndUnstoredKeys) {
    SQLiteStore store(database().c_str(), false, nullptr);
    for (int64_t value : {10, 20, 30})
        store.set(intKey(value), Item());
    struct Row {
        int64_t key;
        bool hasNext;
        int64_t next;
        bool hasPrev;
        int64_t prev;
    };
    const Row rows[] = {
        {5, true, 10, false, 0},  {10, true, 20, false, 0}, {15, true, 20, true, 10},
        {30, false, 0, true, 20}, {35, false, 0, true, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        Item out = textItem("untouched");
        EXPECT_EQ(store.next(intKey(row.key), out), row.hasNext);
        EXPECT_EQ(out.asString(), row.hasNext ? intKey(row.next).asString() : "{<STR:untouched>}");
        out = textItem("untouched");
        EXPECT_EQ(store.prev(intKey(row.key), out), row.hasPrev);
        EXPECT_EQ(out.asString(), row.hasPrev ? intKey(row.prev).asString() : "{<STR:untouched>}");
    }
    Item same = intKey(10); // the key itself as the output
    EXPECT_TRUE(store.next(same, same));
    EXPECT_EQ(same.asString(), "{<INT:20>}");
    EXPECT_EQ(same.getStore(), &store);
}

TEST_F(SQLiteStoreTest, RemoveIsInclusiveAtBothEnds) {
    struct Row {
        int64_t from;
        int64_t to;
        std::vector<int64_t> left;
    };
    const Row rows[] = {
        {2, 4, {1, 5, 6}},
        {3, 3, {1, 2, 4, 5, 6}},
        {4, 2, {1, 2, 3, 4, 5, 6}},
        {-100, 0, {1, 2, 3, 4, 5, 6}},
        {0, 300, {}},
        {1, 6, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + ".." + std::to_string(row.to));
        SQLiteStore store(database().c_str(), false, nullptr);
        store.remove(Item(), [] {
            Item end;
            end.addEnd();
            return end;
        }());
        for (int64_t value = 1; value <= 6; ++value)
            store.set(intKey(value), Item());
        store.remove(intKey(row.from), intKey(row.to));
        std::vector<std::string> expected;
        for (int64_t value : row.left)
            expected.push_back(intKey(value).asString());
        EXPECT_EQ(keysInOrder(store), expected);
    }
}

TEST_F(SQLiteStoreTest, ItemRemoveTakesTheSubtreeButNotASiblingWithALongerName) {
    SQLiteStore store(database().c_str(), false, nullptr);
    Item key = path({"a", "b", "c"});
    key.setStore(&store);
    key.store(textItem("deep"));
    Item sibling = path({"ab"});
    sibling.setStore(&store);
    sibling.store(textItem("kept"));
    EXPECT_EQ(keysInOrder(store), (std::vector<std::string>{"{}", "{<STR:a>}", "{<STR:a><STR:b>}",
                                                            "{<STR:a><STR:b><STR:c>}", "{<STR:ab>}"}));
    Item a = path({"a"});
    a.setStore(&store);
    a.remove();
    EXPECT_EQ(keysInOrder(store), (std::vector<std::string>{"{}", "{<STR:ab>}"}));
    EXPECT_EQ(store.getDepth(), 0);
}

TEST_F(SQLiteStoreTest, SavepointsNest) {
    enum Step { Begin, Commit, Rollback, SetA, SetB };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> keys;
    };
    const Row rows[] = {
        {"begin set rollback", {Begin, SetA, Rollback}, {}},
        {"begin set commit", {Begin, SetA, Commit}, {"{<STR:a>}"}},
        {"begin begin set commit rollback", {Begin, Begin, SetA, Commit, Rollback}, {}},
        {"inner rollback keeps the outer change",
         {Begin, SetA, Begin, SetB, Rollback, Commit},
         {"{<STR:a>}"}},
        {"inner commit, outer commit",
         {Begin, SetA, Begin, SetB, Commit, Commit},
         {"{<STR:a>}", "{<STR:b>}"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            SQLiteStore store(database().c_str(), false, nullptr);
            store.remove(Item(), intKey(0));
            store.remove(Item(), textItem("zzz"));
            for (Step step : row.steps) {
                switch (step) {
                case Begin:
                    store.begin();
                    break;
                case Commit:
                    store.commit();
                    break;
                case Rollback:
                    store.rollback();
                    break;
                case SetA:
                    store.set(textItem("a"), Item());
                    break;
                case SetB:
                    store.set(textItem("b"), Item());
                    break;
                }
            }
            EXPECT_EQ(store.getDepth(), 0);
        }
        SQLiteStore reopened(database().c_str(), false, nullptr); // what was committed is on disk
        EXPECT_EQ(keysInOrder(reopened), row.keys);
    }
}

TEST_F(SQLiteStoreTest, UnbalancedCommitAndRollbackLogAndChangeNothing) {
    SQLiteStore store(database().c_str(), false, nullptr);
    store.set(textItem("a"), textItem("1"));
    LogCapture log;
    store.commit();
    store.rollback();
    const std::string text = log.text();
    EXPECT_NE(text.find("sqlite error: mismatching commit"), std::string::npos) << text;
    EXPECT_NE(text.find("sqlite error: mismatching rollback"), std::string::npos) << text;
    EXPECT_EQ(store.getDepth(), 0);
    EXPECT_EQ(keysInOrder(store), std::vector<std::string>{"{<STR:a>}"});
}

TEST_F(SQLiteStoreTest, StoresEmptyKeysAndValuesAsBlobs) {
    {
        SQLiteStore store(database().c_str(), false, nullptr);
        store.set(Item(), Item());
        store.set(Item(), Item());
        store.set(textItem("x"), Item());
        const Item* value = store.get(Item());
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(value->isEmpty());
        EXPECT_EQ(keysInOrder(store), (std::vector<std::string>{"{}", "{<STR:x>}"}));
    }
    EXPECT_EQ(runStockTool(database(), "SELECT typeof(k), typeof(v), count(*) FROM t GROUP BY 1, 2"),
              "blob|blob|2\n");
}

TEST_F(SQLiteStoreTest, KeepsDataAcrossCloseAndReopen) {
    std::string big(5000, 'q');
    {
        SQLiteStore store(database().c_str(), true, nullptr);
        store.begin();
        for (int64_t value = 0; value < 300; ++value)
            store.set(intKey(value), textItem(std::to_string(value).c_str()));
        store.commit();
        store.set(textItem("big"), textItem(big.c_str()));
        store.close();
        EXPECT_FALSE(store.good());
        Item out;
        EXPECT_FALSE(store.first(out)); // closed: behaves as empty
        EXPECT_EQ(store.get(intKey(1)), nullptr);
    }
    SQLiteStore store(database().c_str(), true, nullptr);
    ASSERT_TRUE(store.good());
    EXPECT_EQ(keysInOrder(store).size(), 301u);
    EXPECT_EQ(store.get(intKey(299))->asString(), "{<STR:299>}");
    const Item* value = store.get(textItem("big"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->asString(), "{<STR:" + big + ">}");
}

TEST_F(SQLiteStoreTest, LogsItsOpeningAndClosing) {
    LogCapture log;
    {
        SQLiteStore store(database().c_str(), false, nullptr);
        EXPECT_STREQ(static_cast<qen::Object&>(store).getDynamicClassName(), "SQLiteStore");
    }
    const std::string text = log.text();
    const size_t opened = text.find("[STORE.SQLITE] opened database '" + database() + "'");
    const size_t closed = text.find("[STORE.SQLITE] closed database '" + database() + "'");
    ASSERT_NE(opened, std::string::npos) << text;
    ASSERT_NE(closed, std::string::npos) << text;
    EXPECT_LT(opened, closed);
}

TEST_F(SQLiteStoreTest, RefusesAnEncryptionKey) {
    const unsigned char key[32] = {};
    LogCapture log;
    SQLiteStore store(database().c_str(), true, key);
    EXPECT_NE(log.text().find("application error: requiring encrypted database while not available"),
              std::string::npos);
    EXPECT_FALSE(store.good());
    store.set(textItem("a"), textItem("b"));
    Item out;
    EXPECT_FALSE(store.first(out));
    EXPECT_FALSE(temp.exists("rirodu.qen"));
}

TEST_F(SQLiteStoreTest, CreatesAProtectedDatabaseForItsOwnerOnly) {
    LogCapture log;
    SQLiteStore store(database().c_str(), true, nullptr);
    ASSERT_TRUE(store.good());
    store.set(textItem("a"), textItem("b"));
    // The line says what was checked: the file's mode, not an encryption it does not have.
    EXPECT_NE(log.text().find("[STORE.SQLITE] database protection verified (owner-only file)\n"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("encrypt"), std::string::npos) << log.text();
    EXPECT_EQ(permissions(database()), mode_t(0600));
    EXPECT_EQ(permissions(database() + "-wal"), mode_t(0600));
}

TEST_F(SQLiteStoreTest, RefusesAProtectedOpeningOfAFileOthersCanRead) {
    {
        SQLiteStore store(database().c_str(), false, nullptr);
        store.set(textItem("a"), textItem("b"));
    }
    ASSERT_EQ(chmod(database().c_str(), 0644), 0);
    LogCapture log;
    SQLiteStore store(database().c_str(), true, nullptr);
    EXPECT_FALSE(store.good());
    const std::string text = log.text();
    const size_t failed = text.find("[STORE.SQLITE] database protection verification failed");
    const size_t notOpened = text.find("[STORE.SQLITE] failed opening database '" + database() + "'");
    ASSERT_NE(failed, std::string::npos) << text;
    ASSERT_NE(notOpened, std::string::npos) << text;
    EXPECT_LT(failed, notOpened);
    EXPECT_EQ(store.get(textItem("a")), nullptr);
}

// What a torn or cut write, or another program, may leave: the opening fails with the engine's
// reason and the failed-opening line, the store answers as empty, and the file stays as it was
// (nothing empties or replaces it).
TEST_F(SQLiteStoreTest, NeverChangesAFileThatIsNotAGoodDatabase) {
    // A valid database of many pages, closed, so all of it is in the file itself.
    {
        SQLiteStore store(database().c_str(), false, nullptr);
        store.begin();
        for (int64_t n = 0; n < 3000; ++n)
            store.set(intKey(n), textItem(std::string(200, char('a' + n % 26)).c_str()));
        store.commit();
    }
    const std::string good = readFile(database());
    ASSERT_GT(good.size(), 20 * 4096u);
    // Page 1's b-tree type byte (offset 100) damaged.
    std::string damaged = good;
    damaged[100] = 0x01;
    // The first sector, with the header, torn to zeros.
    std::string torn = good;
    std::fill(torn.begin(), torn.begin() + 512, '\0');
    struct Row {
        const char* name;
        std::string content;
    };
    const Row rows[] = {
        {"text", std::string(3000, 'x') + "not a database at all"},
        {"damaged schema page", damaged},
        {"header torn to zeros", torn},
        {"cut inside the header", good.substr(0, 60)},
        {"cut after the first page", good.substr(0, 4096)},
        {"cut inside a page", good.substr(0, 5 * 4096 + 1000)},
        {"cut a page short", good.substr(0, good.size() - 4096)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        temp.write("rirodu.qen", row.content);
        LogCapture log;
        {
            SQLiteStore store(database().c_str(), false, nullptr);
            EXPECT_FALSE(store.good());
            store.set(textItem("a"), textItem("c"));
            store.remove(Item(), textItem("z"));
            store.begin();
            store.commit();
            store.flush();
            EXPECT_EQ(store.get(textItem("a")), nullptr);
        }
        EXPECT_NE(log.text().find("[STORE.SQLITE] failed opening database '" + database() + "'"),
                  std::string::npos)
            << log.text();
        EXPECT_EQ(readFile(database()), row.content);
        EXPECT_FALSE(temp.exists("rirodu.qen-wal"));
    }
}

TEST_F(SQLiteStoreTest, SecondStoreOnAnOpenFileFailsAndTheFirstKeepsWorking) {
    SQLiteStore first(database().c_str(), false, nullptr);
    first.set(textItem("a"), textItem("1"));
    {
        LogCapture log;
        SQLiteStore second(database().c_str(), false, nullptr);
        EXPECT_FALSE(second.good());
        EXPECT_NE(log.text().find("[STORE.SQLITE] failed opening database"), std::string::npos);
        EXPECT_GT(second.getFailureCount(), 0u);
    }
    first.set(textItem("b"), textItem("2"));
    EXPECT_EQ(first.get(textItem("a"))->asString(), "{<STR:1>}");
    // Only the failing store counts a failure.
    EXPECT_EQ(first.getFailureCount(), 0u);
    first.close();
    SQLiteStore reopened(database().c_str(), false, nullptr);
    EXPECT_EQ(keysInOrder(reopened), (std::vector<std::string>{"{<STR:a>}", "{<STR:b>}"}));
}

// The checkpoint copies the write-ahead log into the database file: a distinctive value reaches
// the file only then.
class SQLiteStoreCheckpointTest : public SQLiteStoreTest {
protected:
    void SetUp() override {
        SQLiteStoreTest::SetUp();
        marker = std::string(600, 'M');
    }
    bool markerInFile() { return readFile(database()).find(marker) != std::string::npos; }
    void tickAt(uint64_t ms) {
        setClock(ms);
        system().getScheduler()->tick();
    }
    std::string marker;
};

TEST_F(SQLiteStoreCheckpointTest, CheckpointsTwoSecondsAfterTheLastWrite) {
    SQLiteStore store(database().c_str(), true, nullptr);
    readClock(1000);
    store.set(textItem("marker"), textItem(marker.c_str()));
    readClock(2500);
    store.begin();
    store.set(textItem("other"), Item());
    store.commit(); // moves the checkpoint to 4500
    EXPECT_TRUE(store.getAlarm().isScheduled());
    EXPECT_EQ(store.getAlarm().getDue(), 4500u);
    tickAt(3001);
    EXPECT_FALSE(markerInFile());
    tickAt(4501);
    EXPECT_TRUE(markerInFile());
    EXPECT_FALSE(store.getAlarm().isScheduled());
}

TEST_F(SQLiteStoreCheckpointTest, CheckpointsAtOnceOnSyncUnsaved) {
    SQLiteStore store(database().c_str(), true, nullptr);
    readClock(1000);
    store.set(textItem("marker"), textItem(marker.c_str()));
    EXPECT_FALSE(markerInFile());
    system().signalSyncUnsaved.send();
    EXPECT_TRUE(markerInFile());
}

TEST_F(SQLiteStoreCheckpointTest, CloseCancelsTheAlarmAndCheckpoints) {
    SQLiteStore store(database().c_str(), true, nullptr);
    readClock(1000);
    store.set(textItem("marker"), textItem(marker.c_str()));
    store.close();
    EXPECT_FALSE(store.getAlarm().isScheduled());
    EXPECT_TRUE(markerInFile());
    EXPECT_FALSE(temp.exists("rirodu.qen-wal"));
}

// The engine checkpoints the write-ahead log at 1000 pages. Between checkpoints the log's file is
// written over in place, never cut back and grown again; a transaction larger than the limit
// leaves no more than the limit behind once the log starts again.
TEST_F(SQLiteStoreCheckpointTest, TheLogIsWrittenOverInPlaceAndCutBackToItsLimit) {
    const auto logSize = [&] {
        struct stat status {};
        return stat((database() + "-wal").c_str(), &status) == 0 ? int64_t(status.st_size) : int64_t(-1);
    };
    SQLiteStore store(database().c_str(), false, nullptr);
    const std::string value(3000, 'v');
    int64_t largest = 0;
    int64_t shrunk = 0;
    for (int64_t n = 0; n < 1500; ++n) {
        store.begin();
        store.set(intKey(n), textItem(value.c_str()));
        store.commit();
        const int64_t size = logSize();
        shrunk += size < largest;
        largest = std::max(largest, size);
    }
    // Past one checkpoint at least (1000 pages of 4 KiB), and never smaller after it.
    EXPECT_GT(largest, 1000 * 4096);
    EXPECT_EQ(shrunk, 0);
    EXPECT_LE(largest, SQLiteStore::LogSizeLimit);

    store.begin();
    for (int64_t n = 0; n < 4000; ++n)
        store.set(intKey(100000 + n), textItem(value.c_str()));
    store.commit();
    EXPECT_GT(logSize(), SQLiteStore::LogSizeLimit);
    store.flush();
    store.begin();
    store.set(textItem("after"), textItem("the big one"));
    store.commit();
    EXPECT_EQ(logSize(), SQLiteStore::LogSizeLimit);
    EXPECT_EQ(store.getFailureCount(), 0u);
}

// The log of a running store holds each commit's pages as frames written together, a batch at a
// time; a commit of any number of frames, around and across the batch's size, is read back from the
// log alone by a store opened on copies of the files taken with nothing checkpointed, as after a
// killed writer. The last frame of every commit carries its mark, so a frame written at a wrong
// place or with a wrong checksum loses that commit and every later one.
TEST_F(SQLiteStoreTest, EveryCommitIsRecoveredFromTheLogWhateverItsNumberOfFrames) {
    // Rows of about 3 kB: a page each, so a commit of n rows writes a little more than n frames.
    const int commits[] = {1, 2, 7, 14, 15, 16, 17, 31, 32, 33, 50, 1};
    auto value = [](int row) {
        Item item;
        item.addString(std::string(3000, char('a' + row % 26)).c_str());
        item.addInteger(row);
        return item;
    };
    SQLiteStore store(database().c_str(), true, nullptr);
    ASSERT_TRUE(store.good());
    store.flush();
    int rows = 0;
    for (const int count : commits) {
        store.begin();
        for (int i = 0; i < count; ++i, ++rows)
            store.set(intKey(rows), value(rows));
        store.commit();
    }
    // The first rows rewritten: pages already in the log appended again.
    store.begin();
    for (int row = 0; row < 20; ++row)
        store.set(intKey(row), value(row + 1000));
    store.commit();
    ASSERT_EQ(store.getFailureCount(), 0u);

    TemporaryDirectory copy;
    for (const char* suffix : {"", "-wal"}) {
        const std::string bytes = temp.read(std::string("rirodu.qen") + suffix);
        ASSERT_FALSE(bytes.empty()) << suffix;
        copy.write(std::string("copy.qen") + suffix, bytes);
    }
    SQLiteStore recovered((copy / "copy.qen").c_str(), false, nullptr);
    ASSERT_TRUE(recovered.good());
    for (int row = 0; row < rows; ++row) {
        const Item* stored = recovered.get(intKey(row));
        ASSERT_NE(stored, nullptr) << "row " << row;
        EXPECT_EQ(stored->asString(), value(row < 20 ? row + 1000 : row).asString()) << "row " << row;
    }
    EXPECT_EQ(recovered.getFailureCount(), 0u);
}

// A 32-bit word of the log in the given order of bytes.
uint32_t logWord(const unsigned char* bytes, bool bigEndian) {
    return bigEndian
               ? uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]
               : uint32_t(bytes[3]) << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | bytes[0];
}

// The log's running checksum the plain way, one pair of words at a time: each word is added to
// its sum together with the other sum.
struct LogSums {
    void add(const unsigned char* bytes, size_t length, bool bigEndian) {
        for (size_t at = 0; at + 8 <= length; at += 8) {
            first += logWord(bytes + at, bigEndian) + second;
            second += logWord(bytes + at + 4, bigEndian) + first;
        }
    }
    uint32_t first = 0;
    uint32_t second = 0;
};

// Every frame the engine appends to the log carries the running checksum of the log's header, the
// headers' first eight bytes and the pages before it and of its own, as the plain sum gives it:
// frames of pages of random bytes in commits of one to many pages, read back from the log's file
// with nothing checkpointed since the log started again.
TEST_F(SQLiteStoreTest, EveryFrameOfTheLogCarriesTheChecksumOfThePlainSum) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    SQLiteStore store(database().c_str(), true, nullptr);
    ASSERT_TRUE(store.good());
    store.flush();
    int row = 0;
    for (int commit = 0; commit < 30; ++commit) {
        store.begin();
        for (int i = 0; i <= commit % 9; ++i, ++row) {
            // From a few bytes to more than a page, so overflow pages are summed as well.
            std::vector<unsigned char> bytes(1 + random() % 6000);
            for (unsigned char& byte : bytes)
                byte = static_cast<unsigned char>(random());
            Item value;
            value.addBuffer(bytes.data(), uint32_t(bytes.size()));
            store.set(intKey(row), value);
        }
        store.commit();
    }
    ASSERT_EQ(store.getFailureCount(), 0u);

    const std::string file = readFile(database() + "-wal");
    ASSERT_GE(file.size(), 32u);
    const auto* log = reinterpret_cast<const unsigned char*>(file.data());
    const uint32_t magic = logWord(log, true);
    ASSERT_EQ(magic & ~1u, 0x377f0682u);
    const bool bigEndian = (magic & 1) != 0;
    const uint32_t pageSize = logWord(log + 8, true);
    ASSERT_TRUE(pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0) << pageSize;
    LogSums sums;
    sums.add(log, 24, bigEndian);
    EXPECT_EQ(logWord(log + 24, true), sums.first);
    EXPECT_EQ(logWord(log + 28, true), sums.second);
    // Frames of this log carry its salts; past them lie frames of the log before, written over.
    int frames = 0;
    for (size_t at = 32; at + 24 + pageSize <= file.size(); at += 24 + pageSize) {
        const unsigned char* header = log + at;
        if (std::memcmp(header + 8, log + 16, 8) != 0)
            break;
        sums.add(header, 8, bigEndian);
        sums.add(header + 24, pageSize, bigEndian);
        ASSERT_EQ(logWord(header + 16, true), sums.first) << "frame " << frames;
        ASSERT_EQ(logWord(header + 20, true), sums.second) << "frame " << frames;
        ++frames;
    }
    // Every commit above appended a frame at least: none was lost to the log's start again.
    EXPECT_GE(frames, 30);
}

// Every key the crash writer committed up to `last` is in the store with its value.
void expectCrashWriterKeys(qen::Store& store, int64_t last) {
    for (int64_t n = 0; n <= last; ++n) {
        const Item* value = store.get(qen::test::crashWriterKey(n));
        ASSERT_NE(value, nullptr) << "key " << n;
        ASSERT_EQ(value->asString(), qen::test::crashWriterValue(n).asString()) << "key " << n;
    }
}

// Keys the writer reported as committed, from its output.
std::vector<int64_t> committedKeys(const std::string& output) {
    std::vector<int64_t> keys;
    std::istringstream lines(output);
    std::string line;
    const std::string prefix = "committed ";
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) == 0)
            keys.push_back(std::stoll(line.substr(prefix.size())));
    }
    return keys;
}

TEST_F(SQLiteStoreTest, KeepsEveryCommittedKeyWhenTheWriterIsKilled) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int64_t nextKey = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ChildProcess writer;
        ASSERT_TRUE(writer.start(qen::test::buildPath(QEN_SQLITE_CRASH_WRITER),
                                 {database(), std::to_string(nextKey), "1000000"}, {"PATH=/usr/bin:/bin"},
                                 temp.path()));
        const int64_t killAt = nextKey + 20 + int64_t(random() % 400);
        ASSERT_TRUE(writer.waitForOutput("committed " + std::to_string(killAt) + "\n", 60s))
            << writer.errors();
        writer.sendSignal(SIGKILL);
        const int status = writer.finish(30s);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const std::vector<int64_t> reported = committedKeys(writer.output());
        ASSERT_FALSE(reported.empty());
        SQLiteStore store(database().c_str(), true, nullptr);
        ASSERT_TRUE(store.good());
        ASSERT_NO_FATAL_FAILURE(expectCrashWriterKeys(store, reported.back()));
        nextKey = reported.back() + 1;
    }
}

} // namespace

namespace {

// The power-loss test's workload, the same for a seed every time: transactions of one to twelve
// keys ("tx", t, j), some values long enough for overflow pages, each transaction also setting
// "count" to t + 1; a checkpoint (flush) after some of them.
class CrashWorkload {
public:
    static constexpr int Transactions = 40;

    explicit CrashWorkload(uint32_t seed) {
        std::mt19937 random(seed);
        for (int t = 0; t < Transactions; ++t) {
            Transaction transaction;
            const int keys = 1 + int(random() % 12);
            for (int j = 0; j < keys; ++j)
                transaction.valueLengths.push_back(random() % 3 == 0 ? 2000 + int(random() % 6000)
                                                                     : 1 + int(random() % 200));
            transaction.flushAfter = random() % 8 == 0;
            m_transactions.push_back(std::move(transaction));
        }
    }

    static Item key(int t, int j) {
        Item item;
        item.addString("tx");
        item.addInteger(t);
        item.addInteger(j);
        return item;
    }
    Item value(int t, int j) const {
        Item item;
        item.addString(
            std::string(size_t(m_transactions[size_t(t)].valueLengths[size_t(j)]), char('a' + (t + j) % 26))
                .c_str());
        item.addInteger(t * 100 + j);
        return item;
    }
    static Item countKey() { return textItem("count"); }

    int keys(int t) const { return int(m_transactions[size_t(t)].valueLengths.size()); }
    bool flushAfter(int t) const { return m_transactions[size_t(t)].flushAfter; }

    // Runs the workload on a new database until it ends or the power fails. `committed`: the
    // transactions whose commit returned before the failure; `durable`: those committed before
    // a checkpoint (a flush or the close) that returned before it.
    void run(const std::string& database, const qen::test::SQLiteCrashVFS& vfs, int& committed,
             int& durable) const {
        committed = durable = 0;
        SQLiteStore store(database.c_str(), true, nullptr);
        for (int t = 0; t < Transactions && !vfs.hasCrashed(); ++t) {
            store.begin();
            for (int j = 0; j < keys(t); ++j)
                store.set(key(t, j), value(t, j));
            store.set(countKey(), intKey(t + 1));
            store.commit();
            if (vfs.hasCrashed())
                break;
            committed = t + 1;
            if (flushAfter(t)) {
                store.flush();
                if (!vfs.hasCrashed())
                    durable = committed;
            }
        }
        store.close();
        if (!vfs.hasCrashed())
            durable = committed;
    }

private:
    struct Transaction {
        std::vector<int> valueLengths;
        bool flushAfter = false;
    };
    std::vector<Transaction> m_transactions;
};

using qen::test::sqliteIntegrityCheck;

// Index leaves that overflow with the new key among their last cells give their last quarter to a
// new page, and are spread over their neighbours otherwise. Whatever order the keys come in (logs
// appended side by side under their own prefixes, an ascending run into the middle of stored
// keys, descending keys, random keys with removals, keys long enough for overflow pages), the
// store holds what the memory store holds, the stock engine walks the index in the same order,
// and the engine's integrity check passes.
TEST_F(SQLiteStoreTest, LeavesSplitAnyWayHoldWhatTheMemoryStoreHolds) {
    struct Write {
        Item key;
        Item value;
        bool remove = false;
    };
    const auto logKey = [](const std::string& log, int64_t position, const char* member) {
        Item key;
        key.addString(log.c_str());
        key.addString("events");
        key.addInteger(position);
        if (member)
            key.addString(member);
        return key;
    };
    const auto value = [](std::mt19937& random) {
        Item item;
        item.addString(std::string(1 + random() % 180, char('a' + random() % 26)).c_str());
        return item;
    };
    struct Case {
        const char* name;
        std::function<std::vector<Write>(std::mt19937&)> writes;
    };
    const Case cases[] = {
        {"logs appended side by side",
         [&](std::mt19937& random) {
             std::vector<Write> writes;
             std::vector<int64_t> ends(40, 0);
             for (int event = 0; event < 1200; ++event) {
                 const size_t log = random() % ends.size();
                 const std::string name = "conversation" + std::to_string(log);
                 const int64_t position = ends[log]++;
                 writes.push_back({logKey(name, position, nullptr), Item()});
                 for (const char* member : {"body", "sender", "status", "time", "type"})
                     writes.push_back({logKey(name, position, member), value(random)});
             }
             return writes;
         }},
        {"an ascending run into stored keys",
         [&](std::mt19937& random) {
             std::vector<Write> writes;
             for (int64_t k = 0; k < 3000; k += 3)
                 writes.push_back({logKey("run", k, "x"), value(random)});
             for (int64_t k = 0; k < 2000; ++k)
                 writes.push_back(
                     {logKey("run", 1500, ("m" + std::to_string(100000 + k)).c_str()), value(random)});
             return writes;
         }},
        {"descending keys",
         [&](std::mt19937& random) {
             std::vector<Write> writes;
             for (int64_t k = 4000; k >= 0; --k)
                 writes.push_back({logKey("down", k, nullptr), value(random)});
             return writes;
         }},
        {"random keys with removals",
         [&](std::mt19937& random) {
             std::vector<Write> writes;
             std::vector<Item> stored;
             for (int i = 0; i < 6000; ++i) {
                 if (!stored.empty() && random() % 5 == 0) {
                     const size_t at = random() % stored.size();
                     Item to = stored[at];
                     if (random() % 4 == 0)
                         to.addEnd(); // the key's subtree
                     writes.push_back({stored[at], to, true});
                     continue;
                 }
                 Item key;
                 key.addString(std::string(1 + random() % 40, char('a' + random() % 4)).c_str());
                 key.addInteger(int64_t(random() % 100000));
                 writes.push_back({key, value(random)});
                 stored.push_back(key);
             }
             return writes;
         }},
        {"long keys with overflow pages",
         [&](std::mt19937& random) {
             std::vector<Write> writes;
             const std::string heads[] = {std::string(3000, 'o'), std::string(900, 'p'), "q"};
             int64_t ends[3] = {0, 0, 0};
             for (int i = 0; i < 900; ++i) {
                 const size_t log = random() % 3;
                 writes.push_back({logKey(heads[log], ends[log]++, nullptr), value(random)});
             }
             return writes;
         }},
    };
    int run = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::mt19937 random(1000 + run);
        const std::vector<Write> writes = test.writes(random);
        const std::string file = temp / ("split" + std::to_string(run++) + ".qen");
        qen::MemoryStore reference;
        std::vector<std::string> rows;
        {
            SQLiteStore store(file.c_str(), false, nullptr);
            ASSERT_TRUE(store.good());
            // Transactions of a few hundred writes, as a burst of events writes them.
            for (size_t i = 0; i < writes.size(); ++i) {
                if (i % 300 == 0)
                    store.begin();
                const Write& write = writes[i];
                if (write.remove) {
                    store.remove(write.key, write.value);
                    reference.remove(write.key, write.value);
                } else {
                    store.set(write.key, write.value);
                    reference.set(write.key, write.value);
                }
                if (i % 300 == 299 || i + 1 == writes.size())
                    store.commit();
            }
            Item all;
            Item end;
            end.addEnd();
            store.scan(all, end, [&](const Item& key, const Item& stored) {
                rows.push_back(hex(key) + "=" + hex(stored));
            });
        }
        std::vector<std::string> expected;
        std::string keys;
        Item all;
        Item end;
        end.addEnd();
        reference.scan(all, end, [&](const Item& key, const Item& stored) {
            expected.push_back(hex(key) + "=" + hex(stored));
            keys += hex(key) + "\n";
        });
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(runStockTool(file, "SELECT hex(k) FROM t INDEXED BY sqlite_autoindex_t_1 ORDER BY k"),
                  keys);
        EXPECT_EQ(sqliteIntegrityCheck(file), "ok\n");
    }
}

uint32_t crashSeedFromEnvironment(bool& set) {
    const char* text = std::getenv("QEN_CRASH_SEED");
    set = text && *text;
    return set ? uint32_t(std::strtoul(text, nullptr, 0)) : std::random_device{}();
}

// The store's promise under power loss, with the write-ahead log synced only at checkpoints
// (synchronous = NORMAL): a transaction is durable once a checkpoint after its commit has
// returned; later ones may be lost, but only from the newest backwards, each whole or not at all,
// and the file always opens and passes the engine's integrity check.
TEST_F(SQLiteStoreTest, APowerLossKeepsEveryCheckpointedTransactionAndHalfOfNone) {
    bool replay = false;
    const uint32_t firstSeed = crashSeedFromEnvironment(replay);
    const int seeds = replay ? 1 : 120;
    // Printed whether or not a run fails, so that any run of this test can be replayed.
    std::printf("power-loss seeds %u to %u (QEN_CRASH_SEED=<seed> replays one)\n", firstSeed,
                firstSeed + uint32_t(seeds - 1));
    std::fflush(stdout);
    for (int run = 0; run < seeds; ++run) {
        const uint32_t seed = firstSeed + uint32_t(run);
        SCOPED_TRACE("QEN_CRASH_SEED=" + std::to_string(seed) + " replays this run");
        const CrashWorkload workload(seed);
        const std::string database = temp / ("crash" + std::to_string(run) + ".qen");
        const std::string counting = temp / ("count" + std::to_string(run) + ".qen");

        // The store's lines (and, after the crash, its failing writes) stay out of the test's
        // output; nothing is asserted while they are captured.
        uint64_t writes = 0;
        uint64_t crashAt = 0;
        int fullRun = 0, committed = 0, durable = 0;
        bool crashed = false;
        {
            LogCapture quiet;
            {
                qen::test::SQLiteCrashVFS vfs(seed, 0);
                int checkpointed = 0;
                workload.run(counting, vfs, fullRun, checkpointed);
                writes = vfs.writes();
            }
            std::mt19937 crashPoint(seed ^ 0x5bd1e995u);
            crashAt = 1 + crashPoint() % std::max<uint64_t>(writes, 1);
            qen::test::SQLiteCrashVFS vfs(seed, crashAt);
            workload.run(database, vfs, committed, durable);
            crashed = vfs.hasCrashed();
        }
        ASSERT_EQ(fullRun, CrashWorkload::Transactions);
        ASSERT_TRUE(crashed) << "write " << crashAt << " of " << writes;
        SCOPED_TRACE(testing::Message() << "power lost at write " << crashAt << " of " << writes << ", "
                                        << committed << " committed, " << durable << " checkpointed");

        // Reopened with the real file system: which transactions are there, and are they whole?
        bool good = false;
        int64_t survived = 0;
        std::string wrong;
        size_t expectedKeys = 0, keys = 0;
        {
            LogCapture quiet;
            SQLiteStore store(database.c_str(), true, nullptr);
            good = store.good();
            if (const Item* count = store.get(CrashWorkload::countKey())) {
                int pos = 0;
                if (!count->decodeElementAsInteger(pos, survived))
                    wrong += "count unreadable\n";
            }
            expectedKeys = survived > 0 ? 1 : 0;
            for (int t = 0; t < CrashWorkload::Transactions; ++t) {
                for (int j = 0; j < workload.keys(t); ++j) {
                    const Item* value = store.get(CrashWorkload::key(t, j));
                    if ((value != nullptr) != (t < survived) ||
                        (value && value->asString() != workload.value(t, j).asString()))
                        wrong += "transaction " + std::to_string(t) + " key " + std::to_string(j) + "\n";
                }
                if (t < survived)
                    expectedKeys += size_t(workload.keys(t));
            }
            keys = keysInOrder(store).size();
        }
        ASSERT_TRUE(good);
        EXPECT_GE(survived, durable);
        // The transaction whose commit the power cut may have made it, whole.
        EXPECT_LE(survived, std::min(committed + 1, CrashWorkload::Transactions));
        EXPECT_EQ(wrong, "");
        EXPECT_EQ(keys, expectedKeys);
        EXPECT_EQ(sqliteIntegrityCheck(database), "ok\n");
    }
}

// The store keeps the engine's lock on its file while it is open: another process opening the same
// database with the same store fails clearly and writes nothing, whether the first is idle after
// its opening (of a new or of an existing file) or in the middle of its writes, and the first
// writes on. Once the first is killed, the file opens normally with every key the first
// committed and an intact index.
TEST_F(SQLiteStoreTest, ASecondProcessCannotOpenTheDatabaseWhileAStoreHasItOpen) {
    struct Row {
        const char* name;
        bool hold;
    };
    const Row rows[] = {
        {"idle after creating the file", true},
        {"idle after opening the existing file", true},
        {"writing", false},
    };
    constexpr int64_t SecondKeys = 1000000000;
    int64_t nextKey = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> arguments = {database(), std::to_string(nextKey),
                                              row.hold ? "20" : "1000000"};
        if (row.hold)
            arguments.push_back("hold");
        ChildProcess first;
        ASSERT_TRUE(first.start(qen::test::buildPath(QEN_SQLITE_CRASH_WRITER), arguments,
                                {"PATH=/usr/bin:/bin"}, temp.path()));
        ASSERT_TRUE(first.waitForOutput(
            row.hold ? "holding\n" : "committed " + std::to_string(nextKey + 20) + "\n", 60s))
            << first.errors();

        ChildProcess second;
        ASSERT_TRUE(second.start(qen::test::buildPath(QEN_SQLITE_CRASH_WRITER),
                                 {database(), std::to_string(SecondKeys), "10"}, {"PATH=/usr/bin:/bin"},
                                 temp.path()));
        const int status = second.finish(60s);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1) << second.output();
        EXPECT_NE(second.output().find("[STORE.SQLITE] failed opening database '" + database() + "'"),
                  std::string::npos)
            << second.output();
        EXPECT_EQ(second.output().find("committed"), std::string::npos) << second.output();

        // The first goes on committing after the second gave up.
        if (!row.hold) {
            const int64_t reached = committedKeys(first.output()).back();
            ASSERT_TRUE(first.waitForOutput("committed " + std::to_string(reached + 50) + "\n", 60s));
        }
        first.sendSignal(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(first.finish(30s)));
        const std::vector<int64_t> reported = committedKeys(first.output());
        ASSERT_FALSE(reported.empty());
        {
            SQLiteStore store(database().c_str(), true, nullptr);
            ASSERT_TRUE(store.good());
            ASSERT_NO_FATAL_FAILURE(expectCrashWriterKeys(store, reported.back()));
            EXPECT_EQ(store.get(qen::test::crashWriterKey(SecondKeys)), nullptr);
        }
        EXPECT_EQ(sqliteIntegrityCheck(database()), "ok\n");
        // The first row makes the file; the others open it as the last one left it.
        nextKey = reported.back() + 1;
    }
}

} // namespace
