// qen::StoreSubtree: rows composed in memory replace a subtree of a store, in one transaction,
// so that afterwards the subtree holds exactly the composed rows (rows only in the store removed,
// the rest of the store untouched, missing ancestors made), while rows whose bytes did not change
// are not written again; an unchanged data item writes nothing, a changed one only what changed.
#include "repo/qenStoreSubtree.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRecordBytes.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using qen::Item;
using qen::SmartPointer;
using qen::StoreSubtree;
using qen::test::keyOf;
using qen::test::valueOf;

// A memory store that counts what changes it.
class CountingStore : public qen::MemoryStore {
public:
    void set(const Item& key, const Item& value) override {
        ++sets;
        MemoryStore::set(key, value);
    }
    void remove(const Item& from, const Item& to) override {
        ++removes;
        MemoryStore::remove(from, to);
    }
    void begin() override {
        ++begins;
        MemoryStore::begin();
    }
    int sets = 0, removes = 0, begins = 0;
};

// Every row of the store as "key = value" text, in store order.
std::vector<std::string> rowsOf(qen::Store& store) {
    std::vector<std::string> rows;
    Item key;
    for (bool more = store.first(key); more; more = store.next(Item(key), key))
        rows.push_back(key.asString() + " = " + store.get(key)->asString());
    return rows;
}

TEST(StoreSubtreeTest, TheSubtreeHoldsExactlyTheComposedRowsAndNothingElseChanges) {
    SmartPointer<CountingStore> store(new CountingStore());
    const Item root = keyOf({"repo", "data", "item"});
    for (const auto& [names, number] : std::vector<std::pair<std::vector<const char*>, int>>{
             {{"repo"}, 0},
             {{"repo", "data"}, 0},
             {{"repo", "data", "item"}, 0},
             {{"repo", "data", "item", "kept"}, 1},
             {{"repo", "data", "item", "changed"}, 2},
             {{"repo", "data", "item", "gone"}, 3},
             {{"repo", "data", "item", "gone", "deeper"}, 4},
             {{"repo", "data", "item2"}, 5},
             {{"repo", "data", "itel"}, 6},
             {{"repo", "other"}, 7}})
        store->set(keyOf(names), number ? valueOf(number) : Item());

    SmartPointer<StoreSubtree> subtree(new StoreSubtree());
    subtree->set(root, Item());
    subtree->set(keyOf({"repo", "data", "item", "kept"}), valueOf(1));
    subtree->set(keyOf({"repo", "data", "item", "changed"}), valueOf(20));
    subtree->set(keyOf({"repo", "data", "item", "new"}), valueOf(30));
    subtree->set(keyOf({"repo", "data", "item", "new", "deeper"}), valueOf(31));
    subtree->set(keyOf({"repo", "outside"}), valueOf(99)); // not in the subtree: ignored
    store->sets = store->begins = 0;
    subtree->replaceSubtree(*store, root);

    SmartPointer<qen::MemoryStore> expected(new qen::MemoryStore());
    for (const auto& [names, number] : std::vector<std::pair<std::vector<const char*>, int>>{
             {{"repo"}, 0},
             {{"repo", "data"}, 0},
             {{"repo", "data", "item"}, 0},
             {{"repo", "data", "item", "kept"}, 1},
             {{"repo", "data", "item", "changed"}, 20},
             {{"repo", "data", "item", "new"}, 30},
             {{"repo", "data", "item", "new", "deeper"}, 31},
             {{"repo", "data", "item2"}, 5},
             {{"repo", "data", "itel"}, 6},
             {{"repo", "other"}, 7}})
        expected->set(keyOf(names), number ? valueOf(number) : Item());
    EXPECT_EQ(rowsOf(*store), rowsOf(*expected));
    EXPECT_EQ(store->sets, 3) << "changed, new and new/deeper only";
    EXPECT_EQ(store->removes, 2);
    EXPECT_EQ(store->begins, 1) << "one transaction";
    EXPECT_EQ(store->getTransactionDepth(), 0u);
}

TEST(StoreSubtreeTest, ANewRootGetsItsAncestorsAndAnEmptyCompositionEmptiesTheSubtree) {
    SmartPointer<CountingStore> store(new CountingStore());
    const Item root = keyOf({"a", "b", "c"});
    SmartPointer<StoreSubtree> subtree(new StoreSubtree());
    subtree->set(root, valueOf(1));
    subtree->set(keyOf({"a", "b", "c", "d"}), valueOf(2));
    subtree->replaceSubtree(*store, root);
    // The ancestors as Item::store makes them: "a/b", "a" and the empty key.
    EXPECT_EQ(rowsOf(*store).size(), 5u);
    EXPECT_NE(store->get(keyOf({"a", "b"})), nullptr);
    EXPECT_EQ(store->get(root)->asString(), valueOf(1).asString());

    SmartPointer<StoreSubtree> empty(new StoreSubtree());
    empty->replaceSubtree(*store, root);
    EXPECT_EQ(rowsOf(*store).size(), 3u) << "the ancestors stay";
    EXPECT_EQ(store->get(root), nullptr);
}

TEST(StoreSubtreeTest, AValueInAnotherFormIsWrittenAgain) {
    SmartPointer<CountingStore> store(new CountingStore());
    const Item root = keyOf({"r"});
    Item wide;
    // 5 as a 32-bit element: tag 6 and four bytes, where the composer writes the short form.
    const unsigned char bytes[] = {6, 5, 0, 0, 0};
    wide.setData(bytes, sizeof bytes);
    store->set(root, wide);
    SmartPointer<StoreSubtree> subtree(new StoreSubtree());
    subtree->set(root, valueOf(5));
    store->sets = 0;
    subtree->replaceSubtree(*store, root);
    EXPECT_EQ(store->sets, 1);
    EXPECT_EQ(qen::test::bytesOf(*store->get(root)), qen::test::bytesOf(valueOf(5)));
}

TEST(StoreSubtreeTest, ItAnswersLikeAStore) {
    SmartPointer<StoreSubtree> subtree(new StoreSubtree());
    EXPECT_TRUE(subtree->good());
    Item out;
    EXPECT_FALSE(subtree->first(out));
    for (const char* name : {"b", "a", "c", "d"})
        subtree->set(keyOf({name}), valueOf(name[0]));
    ASSERT_TRUE(subtree->first(out));
    EXPECT_EQ(out, keyOf({"a"}));
    EXPECT_TRUE(subtree->next(keyOf({"a"}), out));
    EXPECT_EQ(out, keyOf({"b"}));
    EXPECT_TRUE(subtree->prev(keyOf({"b"}), out));
    EXPECT_EQ(out, keyOf({"a"}));
    EXPECT_FALSE(subtree->prev(keyOf({"a"}), out));
    subtree->remove(keyOf({"b"}), keyOf({"c"}));
    EXPECT_EQ(subtree->get(keyOf({"b"})), nullptr);
    ASSERT_NE(subtree->get(keyOf({"d"})), nullptr);
    EXPECT_EQ(subtree->get(keyOf({"d"}))->asString(), valueOf('d').asString());
    subtree->remove(keyOf({"d"}), keyOf({"a"}));
    EXPECT_NE(subtree->get(keyOf({"d"})), nullptr) << "an empty range removes nothing";
}

// Rows set in any order, some twice, some with a value read back from the composition itself,
// hold what a plain store given the same writes holds.
TEST(StoreSubtreeTest, RowsInAnyOrderEndAsInAPlainStore) {
    SmartPointer<StoreSubtree> subtree(new StoreSubtree());
    SmartPointer<qen::MemoryStore> plain(new qen::MemoryStore());
    const std::vector<const char*> names = {"m", "c", "x", "a", "d", "b", "y", "e", "c", "a", "z", "m"};
    int64_t number = 0;
    for (const char* name : names) {
        for (const char* child : {"", "k", "j"}) {
            Item key = keyOf({"r", name});
            if (*child)
                key.addString(child);
            // A long value, so the composition's memory grows while rows are set.
            Item value = valueOf(++number);
            const std::string filler(4000, char('a' + number % 26));
            value.addString(filler.c_str());
            subtree->set(key, value);
            plain->set(key, value);
        }
    }
    // A value and a key read from the composition, set again under other keys.
    const Item copied = *subtree->get(keyOf({"r", "x"}));
    subtree->set(keyOf({"r", "w"}), *subtree->get(keyOf({"r", "x"})));
    plain->set(keyOf({"r", "w"}), copied);
    Item firstKey;
    ASSERT_TRUE(subtree->first(firstKey));
    subtree->set(keyOf({"r", "v"}), firstKey);
    plain->set(keyOf({"r", "v"}), firstKey);
    EXPECT_EQ(rowsOf(*subtree), rowsOf(*plain));

    SmartPointer<qen::MemoryStore> target(new qen::MemoryStore());
    subtree->replaceSubtree(*target, keyOf({"r"}));
    // The new root and its ancestor (the empty key) come stored empty.
    plain->set(keyOf({"r"}), Item());
    plain->set(Item(), Item());
    EXPECT_EQ(rowsOf(*target), rowsOf(*plain));
}

// Every row of the store as its key's and value's bytes, in store order.
std::vector<std::pair<std::string, std::string>> bytesOfRows(qen::Store& store) {
    std::vector<std::pair<std::string, std::string>> rows;
    Item key;
    for (bool more = store.first(key); more; more = store.next(Item(key), key)) {
        // A store whose order is broken may not find a key it lists: that shows as a mismatch.
        const Item* value = store.get(key);
        rows.emplace_back(qen::test::bytesOf(key), value ? qen::test::bytesOf(*value) : "(not found)");
    }
    return rows;
}

// A composition told its root compares the keys below it from the root's end on. Against one
// that walks every key from its start and a plain store given the same writes: the same rows,
// in the same order, and the same target after the subtree is written over it. The keys reach
// just past the root's bytes in every element kind (texts, numbers of each width, GUIDs,
// buffers, nested items), lie above and beside it, and come in several orders, some twice.
TEST(StoreSubtreeTest, ARootKnownBeforehandOrdersAndWritesAsAWalkFromTheStart) {
    Item root;
    root.addString("repository");
    root.addString("data");
    root.addGUID(qen::test::guidOf(0xBE, 7));
    std::vector<Item> keys;
    auto below = [&](auto add) {
        Item key = root;
        add(key);
        keys.push_back(key);
    };
    keys.push_back(root);
    for (const char* name : {"", "a", "ab", "b", "ext_cube", "ext_cube2", "version"}) {
        below([&](Item& key) { key.addString(name); });
        below([&](Item& key) {
            key.addString(name);
            key.addString("member");
        });
    }
    for (const int64_t number :
         {int64_t(-1), int64_t(0), int64_t(1), int64_t(127), int64_t(128), int64_t(70000), int64_t(1) << 40})
        below([&](Item& key) { key.addInteger(number); });
    below([&](Item& key) { key.addFloat(0.5); });
    below([&](Item& key) { key.addGUID(qen::test::guidOf(1, 2)); });
    below([&](Item& key) { key.addBuffer("\0\1", 2); });
    below([&](Item& key) { key.addBuffer("\0\1\2", 3); });
    below([&](Item& key) {
        Item nested;
        nested.addString("n");
        key.addSubItem(nested);
    });
    // Above and beside the root: its ancestors, a GUID one bit away, a longer last element.
    Item ancestor = root;
    while (ancestor.parent())
        keys.push_back(ancestor);
    Item beside;
    beside.addString("repository");
    beside.addString("data");
    beside.addGUID(qen::test::guidOf(0xBE, 6));
    keys.push_back(beside);
    beside.addString("version");
    keys.push_back(beside);
    Item longer;
    longer.addString("repository");
    longer.addString("datas");
    keys.push_back(longer);

    std::vector<size_t> ascending(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        ascending[i] = i;
    std::vector<size_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<size_t> strided, twice = ascending;
    for (size_t start = 0; start < 5; ++start)
        for (size_t i = start; i < keys.size(); i += 5)
            strided.push_back(i);
    twice.insert(twice.end(), descending.begin(), descending.begin() + 9);
    for (const auto& [name, order] : std::vector<std::pair<const char*, std::vector<size_t>>>{
             {"ascending", ascending}, {"descending", descending}, {"strided", strided}, {"twice", twice}}) {
        SCOPED_TRACE(name);
        SmartPointer<StoreSubtree> known(new StoreSubtree(root));
        SmartPointer<StoreSubtree> walked(new StoreSubtree());
        SmartPointer<qen::MemoryStore> plain(new qen::MemoryStore());
        int64_t number = 0;
        for (const size_t index : order) {
            const Item value = valueOf(++number);
            // Each composition is asked first, as a record's writer asks for the key's parent.
            EXPECT_EQ(known->get(keys[index]) != nullptr, walked->get(keys[index]) != nullptr);
            known->set(keys[index], value);
            walked->set(keys[index], value);
            plain->set(keys[index], value);
        }
        EXPECT_EQ(bytesOfRows(*known), bytesOfRows(*plain));
        EXPECT_EQ(bytesOfRows(*walked), bytesOfRows(*plain));

        // Written over a target that holds part of the rows, some with other values.
        auto target = [&] {
            SmartPointer<CountingStore> store(new CountingStore());
            for (size_t i = 0; i < keys.size(); i += 2)
                store->set(keys[i], valueOf(i % 4 == 0 ? int64_t(i) : -1));
            store->sets = 0;
            return store;
        };
        SmartPointer<CountingStore> knownTarget = target(), walkedTarget = target();
        known->replaceSubtree(*knownTarget, root);
        walked->replaceSubtree(*walkedTarget, root);
        EXPECT_EQ(bytesOfRows(*knownTarget), bytesOfRows(*walkedTarget));
        EXPECT_EQ(knownTarget->sets, walkedTarget->sets);
        EXPECT_EQ(knownTarget->removes, walkedTarget->removes);
    }
}

// Keys that hold nothing but texts after the root are compared as their bytes. Against a
// composition that walks every key from its start and a plain store: the same rows, in the same
// order, and the same target, for texts that are empty, prefixes of one another or differ in a
// byte of each range (01, 7F, 80, FF), one to three of them, beside keys where a number, a buffer,
// a nested item or a text without its end follows the root or the texts, in many orders.
TEST(StoreSubtreeTest, TextKeysBelowTheRootOrderAndWriteAsAWalkFromTheStart) {
    Item root;
    root.addString("repository");
    root.addString("data");
    root.addGUID(qen::test::guidOf(0xBE, 7));
    const std::vector<std::string> names = {"",      "a", "aa",   "ab",   "a\x01",    "a\x7F",     "a\x80",
                                            "a\xFF", "b", "\x01", "\xFF", "ext_cube", "ext_cube2", "version"};
    std::vector<Item> keys = {root};
    for (const std::string& first : names) {
        Item one = root;
        one.addString(first.c_str());
        keys.push_back(one);
        for (const std::string& second :
             {std::string(""), std::string("a"), std::string("ab"), std::string("\x80")}) {
            Item two = one;
            two.addString(second.c_str());
            keys.push_back(two);
            Item three = two;
            three.addString("z");
            keys.push_back(three);
        }
        Item number = one;
        number.addInteger(int64_t(first.size()) - 1);
        keys.push_back(number);
        Item buffer = one;
        buffer.addBuffer(first.data(), uint32_t(first.size()));
        keys.push_back(buffer);
    }
    Item nested = root;
    Item inner;
    inner.addString("a");
    nested.addSubItem(inner);
    keys.push_back(nested);
    Item number = root;
    number.addInteger(3);
    keys.push_back(number);
    // A text tag and bytes without their end, once right after the root and once after a text.
    for (const char* name : {"", "a"}) {
        Item prefix = root;
        if (*name)
            prefix.addString(name);
        keys.push_back(qen::test::itemOf(qen::test::bytesOf(prefix) + "\x03"
                                                                      "ab"));
    }
    // Beside the root, texts following: compared from the start whatever follows.
    Item beside;
    beside.addString("repository");
    beside.addString("data");
    beside.addGUID(qen::test::guidOf(0xBE, 6));
    beside.addString("a");
    keys.push_back(beside);

    std::vector<size_t> ascending(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        ascending[i] = i;
    std::vector<size_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<size_t> shuffled = ascending, twice = ascending;
    std::mt19937 random(107);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    twice.insert(twice.end(), shuffled.begin(), shuffled.begin() + 40);
    for (const auto& [name, order] :
         std::vector<std::pair<const char*, std::vector<size_t>>>{{"ascending", ascending},
                                                                  {"descending", descending},
                                                                  {"shuffled", shuffled},
                                                                  {"twice", twice}}) {
        SCOPED_TRACE(name);
        SmartPointer<StoreSubtree> known(new StoreSubtree(root));
        SmartPointer<StoreSubtree> walked(new StoreSubtree());
        SmartPointer<qen::MemoryStore> plain(new qen::MemoryStore());
        int64_t number = 0;
        for (const size_t index : order) {
            const Item value = valueOf(++number);
            EXPECT_EQ(known->get(keys[index]) != nullptr, walked->get(keys[index]) != nullptr);
            known->set(keys[index], value);
            walked->set(keys[index], value);
            plain->set(keys[index], value);
        }
        EXPECT_EQ(bytesOfRows(*known), bytesOfRows(*plain));
        EXPECT_EQ(bytesOfRows(*walked), bytesOfRows(*plain));
        // Every key found again, the last value set under it.
        for (const Item& key : keys) {
            const Item* composed = known->get(key);
            ASSERT_NE(composed, nullptr) << key.asString();
            EXPECT_EQ(qen::test::bytesOf(*composed), qen::test::bytesOf(*plain->get(key)));
        }

        // Written over a target holding every third key, some with the composed value: the
        // comparison pairs stored and composed rows, so a row missed by it is written again.
        auto target = [&] {
            SmartPointer<CountingStore> store(new CountingStore());
            for (size_t i = 0; i < keys.size(); i += 3)
                store->set(keys[i], i % 2 == 0 ? Item(*plain->get(keys[i])) : valueOf(-1));
            store->sets = 0;
            return store;
        };
        SmartPointer<CountingStore> knownTarget = target(), walkedTarget = target();
        known->replaceSubtree(*knownTarget, root);
        walked->replaceSubtree(*walkedTarget, root);
        EXPECT_EQ(bytesOfRows(*knownTarget), bytesOfRows(*walkedTarget));
        EXPECT_EQ(knownTarget->sets, walkedTarget->sets);
        EXPECT_EQ(knownTarget->removes, walkedTarget->removes);
    }
}

// Random keys of texts below the root from a few bytes, so that many are prefixes of others or
// differ in one byte: the composed rows and the written target are those of a plain store.
TEST(StoreSubtreeTest, RandomTextKeysBelowTheRootOrderAsAPlainStore) {
    Item root;
    root.addString("repository");
    root.addString("data");
    root.addGUID(qen::test::guidOf(0xBE, 7));
    std::mt19937 random(1070);
    const char alphabet[] = {'\x01', 'a', 'b', '\x7F', '\x80', '\xFF'};
    auto text = [&] {
        std::string bytes(random() % 4, 'a');
        for (char& byte : bytes)
            byte = alphabet[random() % sizeof alphabet];
        return bytes;
    };
    SmartPointer<StoreSubtree> known(new StoreSubtree(root));
    SmartPointer<qen::MemoryStore> plain(new qen::MemoryStore());
    SmartPointer<qen::MemoryStore> knownTarget(new qen::MemoryStore()), plainTarget(new qen::MemoryStore());
    for (int i = 0; i < 3000; ++i) {
        Item key = root;
        for (uint32_t texts = random() % 4; texts > 0; --texts)
            key.addString(text().c_str());
        const Item value = valueOf(i);
        known->set(key, value);
        plain->set(key, value);
        // The target holds a third of the keys, some with the value they will be composed with.
        if (random() % 3 == 0) {
            const Item stored = random() % 2 ? value : valueOf(-i);
            knownTarget->set(key, stored);
            plainTarget->set(key, stored);
        }
    }
    ASSERT_EQ(bytesOfRows(*known), bytesOfRows(*plain));
    known->replaceSubtree(*knownTarget, root);
    // The plain way: the subtree emptied, then every composed row stored.
    Item end = root;
    end.addEnd();
    plainTarget->remove(root, end);
    Item key;
    for (bool more = plain->first(key); more; more = plain->next(Item(key), key))
        plainTarget->set(key, *plain->get(key));
    EXPECT_EQ(bytesOfRows(*knownTarget), bytesOfRows(*plainTarget));
}

// A root that is not whole elements is compared from the keys' start: nothing is skipped.
TEST(StoreSubtreeTest, ARootOfBrokenElementsOrdersAsAPlainStore) {
    // "r" and the tag of a one-byte number without its byte: the keys "r"/n of small numbers n
    // all begin with its bytes, and only their last byte tells them apart (-1 before 1, though
    // its byte is the larger).
    Item number = keyOf({"r"});
    number.addInteger(1);
    std::string bytes = qen::test::bytesOf(number);
    bytes.pop_back();
    SmartPointer<StoreSubtree> subtree(new StoreSubtree(qen::test::itemOf(bytes)));
    SmartPointer<qen::MemoryStore> plain(new qen::MemoryStore());
    for (const int64_t n : {1, -1, 5, -7, 0, 100, -100}) {
        Item key = keyOf({"r"});
        key.addInteger(n);
        subtree->set(key, valueOf(n));
        plain->set(key, valueOf(n));
    }
    subtree->set(keyOf({"r", "a"}), valueOf(0));
    plain->set(keyOf({"r", "a"}), valueOf(0));
    EXPECT_EQ(bytesOfRows(*subtree), bytesOfRows(*plain));
}

class StoreSubtreeDatumTest : public qen::test::SystemTest {};

// A record composed straight into the rows against the same record stored member by member
// through Item::storePacket into a composition given the same rows before: the same rows, byte
// for byte. Every record of a full item (texts, numbers, floats, GUIDs, lists, raw bytes, an empty
// buffer), each under a key right below the root (new, or composed already with a value that
// stays) and under keys that take the member-by-member way (deeper, above or beside the root).
TEST_F(StoreSubtreeDatumTest, ARecordComposedStraightIntoTheRowsIsStoredAsItemStorePacketStoresIt) {
    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->cacheDirectory = "/var/cache/qen";
    SmartPointer<qen::Datum> datum = qen::test::fullDatum(repository.get());
    const qen::DatumExtensions& e = *datum->ext;
    SmartPointer<qen::Packet> keyless = e.cube->serialize();
    keyless->setBuffer("encryptionKey", nullptr, 0, false);
    const std::vector<SmartPointer<qen::Packet>> records = {
        datum->serialize(),
        e.file->serialize(),
        e.cube->serialize(),
        keyless,
        e.image->serialize(),
        e.dicom->serialize(),
        e.meta->serialize(),
        e.thumb->serialize(),
        e.access->serialize(),
        e.policy->serialize(),
        e.uidIndexMap->serialize(),
        e.presentationState->serialize(false),
        e.structuredReport->serialize(),
        e.contact->serialize(),
        e.audioInfo->serialize(),
        e.audioData->serialize(),
    };
    Item root;
    root.addString("repository");
    root.addString("data");
    root.addGUID(datum->datumGUID);
    auto below = [&](const std::vector<const char*>& names) {
        Item key = root;
        for (const char* name : names)
            key.addString(name);
        return key;
    };
    struct Case {
        const char* what;
        Item key;
        bool composedBefore;
        // Rows below the key composed before the record: one among its members' names, one above.
        bool childrenBefore = false;
        // The root's other rows composed before the record.
        bool rootRows = true;
    };
    const std::vector<Case> cases = {
        {"right below the root", below({"ext_cube"}), false},
        {"right below the root, composed before", below({"ext_cube"}), true},
        {"right below the root, rows below it composed before", below({"ext_cube"}), true, true},
        {"right below the root, rows below it composed before without it", below({"ext_cube"}), false, true},
        {"a name sorting before the root's other rows", below({"a"}), false},
        {"a name sorting before the root's other rows, rows below it composed before", below({"a"}), false,
         true},
        {"a name sorting after the root's other rows", below({"zzz"}), false},
        {"two levels below the root", below({"ext_cube", "inner"}), true},
        {"the root itself", root, false},
        {"the root itself, nothing below it composed before", root, false, false, false},
        {"beside the root", keyOf({"repository", "other"}), true},
    };
    for (const Case& c : cases) {
        for (size_t r = 0; r < records.size(); ++r) {
            SCOPED_TRACE(std::string(c.what) + ", record " + std::to_string(r));
            SmartPointer<StoreSubtree> straight(new StoreSubtree(root)), plain(new StoreSubtree(root));
            for (StoreSubtree* composition : {straight.get(), plain.get()}) {
                composition->set(root, Item());
                if (c.rootRows) {
                    composition->set(below({"creatorUserGUID"}), valueOf(1));
                    composition->set(below({"zz"}), valueOf(2));
                }
                if (c.composedBefore) {
                    Item parent = c.key;
                    parent.parent();
                    composition->set(parent, Item());
                    composition->set(c.key, valueOf(3));
                }
                if (c.childrenBefore) {
                    Item child = c.key;
                    child.addString("m");
                    composition->set(child, valueOf(4));
                    child = c.key;
                    child.addString("\x7f");
                    child.addString("deeper");
                    composition->set(child, valueOf(5));
                }
            }
            straight->storeRecord(c.key, records[r]);
            Item key = c.key;
            key.setStore(plain.get());
            key.storePacket(records[r].get());
            EXPECT_EQ(bytesOfRows(*straight), bytesOfRows(*plain));
        }
    }
}

TEST_F(StoreSubtreeDatumTest, AnUnchangedItemWritesNothingAndAChangedOneOnlyWhatChanged) {
    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->cacheDirectory = "/var/cache/qen";
    SmartPointer<qen::Datum> datum = qen::test::fullDatum(repository.get());
    SmartPointer<CountingStore> store(new CountingStore());
    Item key(store.get());
    key.addString("repository");
    key.addString("data");
    key.addGUID(datum->datumGUID);
    datum->writeToStore(key);
    const int rows = store->sets;
    EXPECT_GT(rows, 60);
    store->sets = store->removes = 0;
    datum->writeToStore(key);
    EXPECT_EQ(store->sets + store->removes, 0);
    datum->ext->access->lastAccess += 1;
    datum->writeToStore(key);
    EXPECT_EQ(store->sets, 1);
    // A value kept as raw bytes is compared to its last byte.
    ASSERT_FALSE(datum->ext->cube->m_cubeFlags.empty());
    store->sets = 0;
    datum->ext->cube->m_cubeFlags.back() ^= 1;
    datum->writeToStore(key);
    EXPECT_EQ(store->sets, 1) << "the volume's flags, which differ in their last byte only";
    datum->ext->thumb = nullptr;
    datum->writeToStore(key);
    EXPECT_EQ(store->removes, 5) << "the thumbnail's child and its four fields";
}

// A composition takes over the buffers the last one on its thread left, emptied. Item writes one
// after another, one made while another composition is open (which must keep its own rows) and
// one after a composition too large to leave its buffers: each stores exactly the rows of the same
// write made first on a thread of its own, and the open composition's rows stay as they were.
TEST_F(StoreSubtreeDatumTest, CompositionsInTurnOrInsideAnotherComposeAsTheFirstOnAThread) {
    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->cacheDirectory = "/var/cache/qen";
    const SmartPointer<qen::Datum> items[] = {qen::test::fullDatum(repository.get()),
                                              qen::test::fullDatum(repository.get(), 40)};
    items[1]->ext->thumb = qen::test::thumbExtension(96, 5);
    items[1]->ext->access = nullptr;
    items[1]->version += 1;
    using Rows = std::vector<std::pair<std::string, std::string>>;
    auto write = [&](size_t item) {
        SmartPointer<qen::MemoryStore> store(new qen::MemoryStore());
        Item key(store.get());
        key.addString("repository");
        key.addString("data");
        key.addGUID(items[item]->datumGUID);
        items[item]->writeToStore(key);
        return bytesOfRows(*store);
    };
    Rows firstOnAThread[2];
    for (size_t item = 0; item < 2; ++item)
        std::thread([&, item] { firstOnAThread[item] = write(item); }).join();
    ASSERT_NE(firstOnAThread[0], firstOnAThread[1]);
    ASSERT_GT(firstOnAThread[0].size(), 60u);

    enum class Before { Nothing, OpenComposition, LargeComposition };
    const struct Step {
        const char* what;
        size_t item;
        Before before;
    } steps[] = {
        {"an item", 0, Before::Nothing},
        {"another after it", 1, Before::Nothing},
        {"the first again, in the buffers the larger one left", 0, Before::Nothing},
        {"while another composition is open", 1, Before::OpenComposition},
        {"the first while another composition is open", 0, Before::OpenComposition},
        {"after a composition too large to keep its buffers", 0, Before::LargeComposition},
        {"another after that", 1, Before::Nothing},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        SmartPointer<StoreSubtree> open;
        Rows openRows;
        if (step.before == Before::OpenComposition) {
            open = new StoreSubtree(keyOf({"other"}));
            for (int i = 0; i < 50; ++i)
                open->set(keyOf({"other", std::to_string(1000 + i).c_str()}), valueOf(i));
            openRows = bytesOfRows(*open);
        } else if (step.before == Before::LargeComposition) {
            SmartPointer<StoreSubtree> large(new StoreSubtree(keyOf({"large"})));
            const std::string bytes(400000, 'x');
            Item value;
            value.addBuffer(bytes.data(), uint32_t(bytes.size()));
            large->set(keyOf({"large", "a"}), value);
        }
        EXPECT_EQ(write(step.item), firstOnAThread[step.item]);
        if (open) {
            EXPECT_EQ(bytesOfRows(*open), openRows);
        }
    }
}

} // namespace
