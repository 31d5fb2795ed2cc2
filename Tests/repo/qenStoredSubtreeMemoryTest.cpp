// qen::StoredSubtreeMemory and the writes of item subtrees that use it: a write that trusts what
// it remembers of the store must leave the same rows and make the same writes, in the same order
// and transactions, as a write that reads the whole subtree; and whatever may have changed the
// store behind the memory's back (a rollback, a failed write, another store at the same address,
// another object writing the same key, a removal) must make it read again.
#include "repo/qenStoredSubtreeMemory.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepository.h"
#include "repo/qenStoreSubtree.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using qen::Datum;
using qen::GUID;
using qen::Item;
using qen::SmartPointer;
using qen::StoredSubtreeMemory;
using qen::StoreSubtree;
using qen::test::bytesOf;
using qen::test::guidOf;
using qen::test::hexOf;
using qen::test::keyOf;
using qen::test::valueOf;

// A memory store that keeps, in order, every change and transaction step it is asked for and
// how many rows its scans visited, and refuses chosen writes as an engine error would: not
// applied, counted as a failure.
class RecordingStore : public qen::MemoryStore {
public:
    void set(const Item& key, const Item& value) override {
        writes.push_back("set " + hexOf(bytesOf(key)) + " = " + hexOf(bytesOf(value)));
        if (refuseSets > 0) {
            --refuseSets;
            ++failures;
            return;
        }
        MemoryStore::set(key, value);
    }
    void remove(const Item& from, const Item& to) override {
        writes.push_back("remove " + hexOf(bytesOf(from)) + " .. " + hexOf(bytesOf(to)));
        MemoryStore::remove(from, to);
    }
    void begin() override {
        writes.push_back("begin");
        MemoryStore::begin();
    }
    void commit() override {
        writes.push_back("commit");
        MemoryStore::commit();
    }
    void rollback() override {
        writes.push_back("rollback");
        MemoryStore::rollback();
    }
    void scan(const Item& from, const Item& to,
              const std::function<void(const Item&, const Item&)>& visit) override {
        MemoryStore::scan(from, to, [&](const Item& key, const Item& value) {
            ++scannedRows;
            visit(key, value);
        });
    }
    uint64_t getFailureCount() const override { return failures; }

    // Every row, in key order.
    std::vector<std::pair<std::string, std::string>> rows() {
        std::vector<std::pair<std::string, std::string>> all;
        Item key;
        for (bool more = first(key); more; more = next(Item(key), key)) {
            const Item* value = get(key);
            all.emplace_back(bytesOf(key), value ? bytesOf(*value) : "(not found)");
        }
        return all;
    }
    // Puts the rows in place without recording them.
    void fill(const std::vector<std::pair<std::string, std::string>>& all) {
        for (const auto& [key, value] : all)
            MemoryStore::set(qen::test::itemOf(key), qen::test::itemOf(value));
    }
    // A new store holding the same rows: nothing of it is remembered, so a write to it reads the
    // whole subtree, however the memory is kept.
    SmartPointer<RecordingStore> copy() {
        SmartPointer<RecordingStore> store(new RecordingStore);
        store->fill(rows());
        return store;
    }

    std::vector<std::string> writes;
    int refuseSets = 0;
    uint64_t failures = 0;
    int scannedRows = 0;
};

// The key of the item below the repository's key "repository", as the repository makes it.
Item itemKey(qen::Store* store, const GUID& guid) {
    Item key(store);
    key.addString("repository");
    key.addString("data");
    key.addGUID(guid);
    return key;
}

// A store made in place, so that another can be made at the very same address after it died.
class StoreInPlace {
public:
    StoreInPlace() { make(); }
    ~StoreInPlace() { get()->~RecordingStore(); }
    StoreInPlace(const StoreInPlace&) = delete;
    StoreInPlace& operator=(const StoreInPlace&) = delete;
    RecordingStore* get() { return std::launder(reinterpret_cast<RecordingStore*>(m_place)); }
    void replace() {
        get()->~RecordingStore();
        make();
    }

private:
    void make() { new (m_place) RecordingStore; }
    alignas(RecordingStore) unsigned char m_place[sizeof(RecordingStore)];
};

class StoredSubtreeMemoryTest : public qen::test::SystemTest {};

// Item writes through a sequence of edits, each made twice: into a store whose memory the write
// uses, and into a reference store made anew (with the same rows) for every write, so that it
// takes the path that reads the whole subtree. After every step both hold the same rows and saw
// the same writes, transactions and rollbacks in the same order.
TEST_F(StoredSubtreeMemoryTest, EveryWriteEndsAndWritesAsAWriteReadingTheWholeSubtree) {
    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->cacheDirectory = "/var/cache/qen";
    const SmartPointer<Datum> first = qen::test::fullDatum(repository.get());
    // Another object of the same item, as a reload or a merge makes one: other values.
    const SmartPointer<Datum> second = qen::test::fullDatum(repository.get());
    second->version += 7;
    second->ext->thumb = qen::test::thumbExtension(64, 9);
    second->ext->access->lastAccess += 5;
    second->ext->contact = nullptr;
    const SmartPointer<qen::DatumExtStructuredReport> report = first->ext->structuredReport;

    StoreInPlace target;
    SmartPointer<RecordingStore> reference(new RecordingStore);
    Datum* writer = first.get();
    std::vector<std::pair<std::string, std::string>> firstRows;

    enum class How {
        Plain,
        RolledBack,
        FailingFirstSet,
        NewStoreWithOlderRows,
        RemovedByTheRepository,
        // The item's rows removed by a remover that tells nobody.
        RemovedUnannounced,
    };
    struct Step {
        const char* what;
        std::function<void()> edit;
        How how = How::Plain;
    };
    const std::vector<Step> steps = {
        {"the first write", [] {}},
        {"nothing changed", [] {}},
        {"one field", [&] { first->version += 1; }},
        {"one member of a record", [&] { first->ext->policy->localDeleteTime += 1; }},
        {"a field and a record member",
         [&] {
             first->flags ^= 1;
             first->ext->access->lastAccess += 1;
         }},
        {"the thumbnail's pixels", [&] { first->ext->thumb = qen::test::thumbExtension(64, 3); }},
        {"an extension removed", [&] { first->ext->structuredReport = nullptr; }},
        {"the extension back", [&] { first->ext->structuredReport = report; }},
        {"a field that appears", [&] { first->downloadDataUserGUID = guidOf(0x42); }},
        {"the field gone again", [&] { first->downloadDataUserGUID = GUID(); }},
        {"another object writing the key", [&] { writer = second.get(); }},
        {"the first object again", [&] { writer = first.get(); }},
        {"the other object again", [&] { writer = second.get(); }},
        {"the first object, unchanged since its last write", [&] { writer = first.get(); }},
        {"a new store at the same address holding the first write's rows", [] {}, How::NewStoreWithOlderRows},
        {"one field after that", [&] { first->version += 1; }},
        {"a write rolled back", [&] { first->ext->policy->localDeleteTime += 1; }, How::RolledBack},
        {"the same written again", [] {}},
        {"a write whose first row fails", [&] { first->ext->access->lastAccess += 1; }, How::FailingFirstSet},
        {"the same written again after the failure", [] {}},
        {"removed by the repository, then written again", [&] { first->version += 1; },
         How::RemovedByTheRepository},
        {"one member of a record at the end", [&] { first->ext->policy->localDeleteTime += 1; }},
        {"removed unannounced, then a record member written", [&] { first->ext->policy->localDeleteTime += 1; },
         How::RemovedUnannounced},
        {"removed unannounced, then a field written", [&] { first->version += 1; }, How::RemovedUnannounced},
        {"removed unannounced, then written unchanged", [] {}, How::RemovedUnannounced},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        RecordingStore* targetStore = target.get();
        if (step.how == How::NewStoreWithOlderRows) {
            target.replace();
            targetStore = target.get();
            targetStore->fill(firstRows);
            reference = new RecordingStore;
            reference->fill(firstRows);
        }
        step.edit();
        targetStore->writes.clear();
        reference = reference->copy();
        for (RecordingStore* store : {targetStore, reference.get()}) {
            const Item key = itemKey(store, writer->datumGUID);
            if (step.how == How::RemovedByTheRepository) {
                Item root(store);
                root.addString("repository");
                SmartPointer<qen::Repository> remover(
                    new qen::Repository(qen::Repository::Usage::Main, root, nullptr));
                remover->removedDatums.push_back(SmartPointer<Datum>(writer));
                remover->markForUpdateInStore();
                remover->slotSyncUnsaved();
            }
            if (step.how == How::RemovedUnannounced) {
                Item end = key;
                end.addEnd();
                store->MemoryStore::remove(key, end);
            }
            if (step.how == How::RolledBack)
                store->begin();
            if (step.how == How::FailingFirstSet)
                store->refuseSets = 1;
            writer->writeToStore(key);
            store->refuseSets = 0;
            if (step.how == How::RolledBack)
                store->rollback();
        }
        EXPECT_EQ(targetStore->rows(), reference->rows());
        EXPECT_EQ(targetStore->writes, reference->writes);
        if (firstRows.empty())
            firstRows = targetStore->rows();
    }
}

// Rows composed directly below a root: fields, records with members (some with rows deeper
// still), changed, added and removed in turn, and a record that loses all its members, against
// the same compositions written each time to a new store holding the same rows.
TEST_F(StoredSubtreeMemoryTest, CompositionsOfFieldsAndRecordsWriteAsAWriteReadingTheWholeSubtree) {
    using Rows = std::map<std::vector<const char*>, int64_t>;
    const Rows base = {
        {{}, 0},    {{"a"}, 1}, {{"rec"}, 0}, {{"rec", "m1"}, 11}, {{"rec", "m2"}, 12}, {{"rec", "m3"}, 13},
        {{"z"}, 2},
    };
    auto with = [](Rows rows, const std::vector<const char*>& names, int64_t value) {
        rows[names] = value;
        return rows;
    };
    auto without = [](Rows rows, const std::vector<const char*>& names) {
        rows.erase(names);
        return rows;
    };
    const Rows noMembers = without(without(without(base, {"rec", "m1"}), {"rec", "m2"}), {"rec", "m3"});
    // Whether the write reads no row of the store: what changed were values only, which the
    // memory tells apart row by row.
    const bool readsNoRow = true;
    const struct Case {
        const char* what;
        Rows rows;
        bool readsNoRow = false;
    } cases[] = {
        {"the first write", base},
        {"the same again", base, readsNoRow},
        {"a field", with(base, {"a"}, 5), readsNoRow},
        {"a member", with(with(base, {"a"}, 5), {"rec", "m2"}, 99), readsNoRow},
        {"a member added", with(with(with(base, {"a"}, 5), {"rec", "m2"}, 99), {"rec", "m4"}, 14)},
        {"a member removed", without(with(with(base, {"a"}, 5), {"rec", "m2"}, 99), {"rec", "m1"})},
        {"a row below a member", with(base, {"rec", "m2", "deep"}, 7)},
        {"the row below the member changed", with(base, {"rec", "m2", "deep"}, 8), readsNoRow},
        {"the record without members", noMembers},
        {"the record's own value changed", with(noMembers, {"rec"}, 3), readsNoRow},
        {"the members back", base},
        {"a field added", with(base, {"b"}, 4)},
        {"a field added before the others", with(with(base, {"b"}, 4), {"0"}, 4)},
        {"the fields removed", base},
        {"the root's own value", with(base, {}, 6), readsNoRow},
        {"a field becoming a record", with(with(base, {}, 6), {"a", "m"}, 1)},
        {"the record a field again", with(base, {}, 6)},
    };
    SmartPointer<RecordingStore> target(new RecordingStore), reference(new RecordingStore);
    const Item root = keyOf({"top", "item"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target->writes.clear();
        target->scannedRows = 0;
        reference = reference->copy();
        for (RecordingStore* store : {target.get(), reference.get()}) {
            SmartPointer<StoreSubtree> composition(new StoreSubtree(root));
            for (const auto& [names, value] : c.rows) {
                Item key = root;
                for (const char* name : names)
                    key.addString(name);
                composition->set(key, names.empty() ? Item() : valueOf(value));
                if (names.empty() && value != 0)
                    composition->set(key, valueOf(value));
            }
            composition->replaceSubtree(*store, root);
        }
        EXPECT_EQ(target->rows(), reference->rows());
        EXPECT_EQ(target->writes, reference->writes);
        if (c.readsNoRow) {
            EXPECT_EQ(target->scannedRows, 0);
        }
    }
}

// What the memory saves: an item unchanged, or changed in a field or a record's member, reads
// no row; without a memory the whole item is read.
TEST_F(StoredSubtreeMemoryTest, AWriteReadsOnlyTheRecordsThatChanged) {
    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->cacheDirectory = "/var/cache/qen";
    const SmartPointer<Datum> datum = qen::test::fullDatum(repository.get());
    SmartPointer<RecordingStore> store(new RecordingStore);
    const Item key = itemKey(store.get(), datum->datumGUID);
    datum->writeToStore(key);
    EXPECT_EQ(StoredSubtreeMemory::countFor(*store), 1u);

    Item policy = key;
    policy.addString("ext_policy");
    int itemRows = 0, policyRows = 0;
    for (const auto& [row, value] : store->rows()) {
        itemRows += row.compare(0, key.length(), bytesOf(key)) == 0;
        policyRows += row.compare(0, policy.length(), bytesOf(policy)) == 0;
    }
    ASSERT_GT(itemRows, 60);
    ASSERT_GT(policyRows, 2);
    const struct Case {
        const char* what;
        std::function<void()> edit;
        int scannedRows;
        size_t writes;
    } cases[] = {
        {"nothing changed, nothing remembered", [&] { StoredSubtreeMemory::forget(*store, key); }, itemRows,
         0},
        {"nothing changed", [] {}, 0, 0},
        {"a field", [&] { datum->version += 1; }, 0, 3},
        {"a record member", [&] { datum->ext->policy->localDeleteTime += 1; }, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        store->scannedRows = 0;
        store->writes.clear();
        datum->writeToStore(key);
        EXPECT_EQ(store->scannedRows, c.scannedRows);
        EXPECT_EQ(store->writes.size(), c.writes) << "begin, the row, commit";
    }
}

// What drops a store's memory: its death (before another store can take its address), a failed
// operation, a rollback, and a removal of the root by the repository (that root only).
TEST_F(StoredSubtreeMemoryTest, TheMemoryGoesWithWhatMayHaveUndoneItsWrites) {
    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->cacheDirectory = "/var/cache/qen";
    const SmartPointer<Datum> datum = qen::test::fullDatum(repository.get());
    const SmartPointer<Datum> other = qen::test::fullDatum(repository.get());
    other->datumGUID = guidOf(0x99, 0x99);
    enum class Then { Nothing, Failure, Rollback, Removal, Death };
    const struct Case {
        const char* what;
        Then then;
        size_t remembered;
    } cases[] = {
        {"nothing", Then::Nothing, 2},         {"a failed write", Then::Failure, 0},
        {"a rollback", Then::Rollback, 0},     {"the repository removing one item", Then::Removal, 1},
        {"the store's death", Then::Death, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreInPlace place;
        RecordingStore* store = place.get();
        datum->writeToStore(itemKey(store, datum->datumGUID));
        other->writeToStore(itemKey(store, other->datumGUID));
        ASSERT_EQ(StoredSubtreeMemory::countFor(*store), 2u);
        switch (c.then) {
        case Then::Nothing:
            break;
        case Then::Failure:
            store->refuseSets = 1;
            store->set(keyOf({"elsewhere"}), valueOf(1));
            break;
        case Then::Rollback:
            store->begin();
            store->rollback();
            break;
        case Then::Removal: {
            Item root(store);
            root.addString("repository");
            SmartPointer<qen::Repository> remover(
                new qen::Repository(qen::Repository::Usage::Main, root, nullptr));
            remover->removedDatums.push_back(other);
            remover->markForUpdateInStore();
            remover->slotSyncUnsaved();
            EXPECT_FALSE(itemKey(store, other->datumGUID).exists());
            break;
        }
        case Then::Death:
            place.replace();
            store = place.get();
            break;
        }
        EXPECT_EQ(StoredSubtreeMemory::countFor(*store), c.remembered);
    }
}

// The table itself against a map, through enough roots to grow it several times and removals
// that leave gaps in its runs: every root finds exactly what was last remembered of it.
TEST_F(StoredSubtreeMemoryTest, RootsAreFoundAsLastRememberedThroughGrowthAndRemovals) {
    SmartPointer<qen::MemoryStore> store(new qen::MemoryStore);
    std::mt19937 random(7);
    std::map<std::string, std::vector<uint64_t>> expected;
    auto keyFor = [](uint32_t n) {
        Item key;
        key.addString("data");
        key.addInteger(n);
        return bytesOf(key);
    };
    for (int round = 0; round < 6000; ++round) {
        const std::string key = keyFor(random() % 1500);
        const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
        if (random() % 3 == 0) {
            StoredSubtreeMemory::forget(*store, bytes, uint32_t(key.size()));
            expected.erase(key);
        } else {
            std::vector<uint64_t> digests(random() % 5);
            for (uint64_t& digest : digests)
                digest = random();
            StoredSubtreeMemory::remember(*store, bytes, uint32_t(key.size()), round, digests.data(),
                                          uint32_t(digests.size()));
            expected[key] = digests;
        }
        if (round % 500 != 499)
            continue;
        ASSERT_EQ(StoredSubtreeMemory::countFor(*store), expected.size());
        for (uint32_t n = 0; n < 1500; ++n) {
            const std::string probe = keyFor(n);
            const StoredSubtreeMemory::Entry* entry = StoredSubtreeMemory::find(
                *store, reinterpret_cast<const uint8_t*>(probe.data()), uint32_t(probe.size()));
            const auto found = expected.find(probe);
            ASSERT_EQ(entry != nullptr, found != expected.end()) << n;
            if (!entry)
                continue;
            ASSERT_EQ(std::vector<uint64_t>(entry->digests(), entry->digests() + entry->count),
                      found->second);
        }
    }
}

// Stores on threads of their own, written, made anew and written again at once: each ends with
// the rows a single write of the last state makes.
TEST_F(StoredSubtreeMemoryTest, StoresOnDifferentThreadsKeepTheirOwnMemory) {
    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->cacheDirectory = "/var/cache/qen";
    constexpr int Threads = 4;
    std::vector<SmartPointer<Datum>> items;
    std::vector<std::vector<std::pair<std::string, std::string>>> expected(Threads), rows(Threads);
    for (int t = 0; t < Threads; ++t) {
        items.push_back(qen::test::fullDatum(repository.get()));
        items.back()->version = 100 + t;
        SmartPointer<RecordingStore> alone(new RecordingStore);
        items.back()->writeToStore(itemKey(alone.get(), items.back()->datumGUID));
        expected[t] = alone->rows();
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            Datum& datum = *items[t];
            for (int round = 0; round < 20; ++round) {
                SmartPointer<RecordingStore> store(new RecordingStore);
                const Item key = itemKey(store.get(), datum.datumGUID);
                datum.writeToStore(key);
                datum.writeToStore(key);
                rows[t] = store->rows();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(rows[t], expected[t]) << t;
}

} // namespace
