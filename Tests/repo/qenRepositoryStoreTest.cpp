// qen::Repository with a local store: the layout it writes (read back with plain key walks of the
// SQLite file, not through the repository), loading with each refusal logged and nothing stored
// lost, the throttled writing against an injected frame clock, the lazy audio-note repository
// with its "active" list, acquiring, and the lookups by contact and presentation state.
#include "repo/qenRepository.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

using qen::Datum;
using qen::GUID;
using qen::Item;
using qen::Repository;
using qen::SmartPointer;
using qen::test::guidOf;
namespace logging = qen::logging;

// A memory store that counts what changes it.
class CountingStore : public qen::MemoryStore {
public:
    void set(const Item& key, const Item& value) override {
        ++writes;
        MemoryStore::set(key, value);
    }
    void remove(const Item& from, const Item& to) override {
        ++writes;
        MemoryStore::remove(from, to);
    }
    int writes = 0;
};

// A memory store that lists the items of "repository"/"data" in the order their rows are written,
// each once per run of rows.
class WriteOrderStore : public qen::MemoryStore {
public:
    void set(const Item& key, const Item& value) override {
        MemoryStore::set(key, value);
        if (key.depth() < 3)
            return;
        Item item = key;
        item.reduceDepthTo(3);
        GUID guid;
        int pos = 0;
        if (item.trail().decodeElementAsGUID(pos, guid) && (written.empty() || written.back() != guid))
            written.push_back(guid);
    }
    std::vector<GUID> written;
};

// A memory store with one row that its walk lists but that cannot be read.
class UnreadableRowStore : public qen::MemoryStore {
public:
    Item* get(const Item& key) override {
        if (Item::compare(key.data(), key.length(), hidden.data(), hidden.length()) == 0)
            return nullptr;
        return MemoryStore::get(key);
    }
    Item hidden;
};

class RepositoryStoreTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(100000);
        store = new qen::SQLiteStore((temp / "store.qen").c_str(), true, nullptr);
        ASSERT_TRUE(store->good());
        root = Item(store.get());
        root.addString("pellix");
        root.addString("repository");
    }
    void TearDown() override {
        store = nullptr;
        FrameClockTest::TearDown();
    }

    Item dataKey(const GUID& guid) const {
        Item key = root;
        key.addString("data");
        key.addGUID(guid);
        return key;
    }
    // The GUIDs stored under root/"data", in store order, found by walking the keys.
    std::vector<GUID> storedGUIDs() const {
        std::vector<GUID> guids;
        Item data = root;
        data.addString("data");
        const int depth = data.depth();
        Item child;
        for (bool more = data.child(child); more; more = child.next()) {
            Item last = child;
            last.reduceDepthTo(depth + 1);
            GUID guid;
            int pos = 0;
            if (last.trail().decodeElementAsGUID(pos, guid))
                guids.push_back(guid);
        }
        return guids;
    }
    // The version field of the Datum record stored for guid; -99 when none is stored.
    int64_t storedVersion(const GUID& guid) const {
        SmartPointer<qen::Packet> record(new qen::Packet(qen::RepositoryProtocol::Datum, -1));
        if (!dataKey(guid).fetchPacket(record.get()))
            return -99;
        Item version = dataKey(guid);
        version.addString("version");
        const Item* value = version.fetch();
        int64_t number = -98;
        int pos = 0;
        if (value)
            value->decodeElementAsInteger(pos, number);
        return number;
    }
    // A stored item that a repository of any usage keeps at loading: a user has access, and it
    // holds an audio note's (empty) local data.
    SmartPointer<Datum> storedItem(const GUID& guid, int32_t version) {
        SmartPointer<Datum> datum(new Datum);
        datum->datumGUID = guid;
        datum->version = version;
        datum->ext->access = new qen::DatumExtAccess;
        datum->ext->access->users = {viewer()};
        datum->ext->audioInfo = new qen::DatumExtAudioInfo;
        datum->ext->audioData = new qen::DatumExtAudioData(datum.get());
        datum->writeToStore(dataKey(guid));
        return datum;
    }
    // An item of the repository that a user may see: unmerging keeps it.
    static Datum* seen(Repository& repository, const GUID& guid) {
        Datum* datum = repository.acquireDatum(guid);
        if (datum)
            datum->grantAccess(viewer());
        return datum;
    }
    static GUID viewer() { return guidOf(0x7777, 7); }
    void storeRepositoryRecord() {
        SmartPointer<Repository> empty(new Repository(Repository::Usage::Main));
        root.storePacket(empty->createRepositoryPacket().get());
    }

    qen::test::TemporaryDirectory temp;
    SmartPointer<qen::SQLiteStore> store;
    Item root;
};

TEST_F(RepositoryStoreTest, AFreshStoreLoadsNothingAndTheFirstUpdateWritesTheLayout) {
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main, root, nullptr));
    EXPECT_TRUE(repository->datums.empty());
    EXPECT_FALSE(root.exists());
    repository->pacsUploadPoolGUID = guidOf(0xAA, 1);
    Datum* datum = seen(*repository, guidOf(0x10, 1));
    ASSERT_NE(datum, nullptr);
    datum->version = 7;
    repository->slotSyncUnsaved();

    // The record holds the pool GUIDs of the moment.
    SmartPointer<qen::Packet> record(new qen::Packet(qen::RepositoryProtocol::Repository, -1));
    ASSERT_TRUE(root.fetchPacket(record.get()));
    EXPECT_EQ(qen::RepositoryProtocol::readGUID(*record, "pacsUploadPoolGUID"), guidOf(0xAA, 1));
    EXPECT_EQ(qen::RepositoryProtocol::readGUID(*record, "sharePoolGUID"), GUID());
    EXPECT_EQ(storedGUIDs(), std::vector<GUID>{guidOf(0x10, 1)});
    EXPECT_EQ(storedVersion(guidOf(0x10, 1)), 7);
    Item active = root;
    active.addString("active");
    EXPECT_FALSE(active.exists()) << "only the lazy usages keep an active list";

    // A later change of the pools does not rewrite the record.
    repository->pacsUploadPoolGUID = guidOf(0xBB, 2);
    datum->markForUpdateInStore();
    repository->slotSyncUnsaved();
    ASSERT_TRUE(root.fetchPacket(record.get()));
    EXPECT_EQ(qen::RepositoryProtocol::readGUID(*record, "pacsUploadPoolGUID"), guidOf(0xAA, 1));

    SmartPointer<Repository> again(new Repository(Repository::Usage::Main, root, nullptr));
    ASSERT_EQ(again->datums.size(), 1u);
    EXPECT_EQ(again->datums.front()->version, 7);
    EXPECT_EQ(again->datums.front()->repository, again.get());
    EXPECT_FALSE(again->storePending);
}

TEST_F(RepositoryStoreTest, LoadingLogsAndSkipsBadItemsAndKeepsThemStored) {
    UnreadableRowStore* unreadable = new UnreadableRowStore;
    SmartPointer<qen::Store> memory(unreadable);
    root = Item(memory.get());
    root.addString("repository");
    storeRepositoryRecord();
    storedItem(guidOf(0x01), 1);
    // A contact item, a zero-GUID item under a real key, a key holding no Datum record (it reads
    // as an item of GUID zero) and a row that cannot be read.
    SmartPointer<Datum> contact = storedItem(guidOf(0x02), 2);
    contact->setContact(new qen::DatumExtContact());
    contact->getContact()->userGUID = guidOf(0x77);
    contact->writeToStore(dataKey(guidOf(0x02)));
    SmartPointer<Datum> zero(new Datum);
    zero->writeToStore(dataKey(guidOf(0x03)));
    Item bare = dataKey(guidOf(0x04));
    bare.addString("flags");
    Item value;
    value.addInteger(3);
    bare.store(value);
    storedItem(guidOf(0x05), 5);
    unreadable->hidden = dataKey(guidOf(0x05));
    unreadable->hidden.setStore(nullptr);

    for (auto usage : {Repository::Usage::Main, Repository::Usage::Contacts}) {
        SCOPED_TRACE(usage);
        qen::test::LogLines log;
        SmartPointer<Repository> repository(new Repository(usage, root, nullptr));
        std::vector<GUID> loaded;
        for (const SmartPointer<Datum>& datum : repository->datums)
            loaded.push_back(datum->datumGUID);
        const bool contacts = usage == Repository::Usage::Contacts;
        if (!contacts)
            EXPECT_EQ(loaded, (std::vector<GUID>{guidOf(0x01), guidOf(0x02)}));
        else
            EXPECT_EQ(loaded, std::vector<GUID>{guidOf(0x02)});
        EXPECT_EQ(log.count(logging::Error, "malformed datum detected in database"), 2);
        EXPECT_EQ(log.count(logging::Error, "invalid contact datum detected in database"), contacts ? 1 : 0);
        // The count of items loaded so far heads the line, and the key follows it.
        EXPECT_EQ(log.count(logging::Error, contacts ? "[REPOSITORY:1] can not retrieve datum from key: {"
                                                     : "[REPOSITORY:2] can not retrieve datum from key: {"),
                  1);
        repository->markForUpdateInStore();
        repository->slotSyncUnsaved();
    }
    unreadable->hidden.clear();
    EXPECT_EQ(storedGUIDs(),
              (std::vector<GUID>{guidOf(0x01), guidOf(0x02), guidOf(0x03), guidOf(0x04), guidOf(0x05)}));
    EXPECT_EQ(storedVersion(guidOf(0x05)), 5);
}

// The whole list is read in one scan and split by item, the items read in runs of several: each
// item must come out as its own subtree read would make it, with rows next to the items (past an
// item's meta bound, after the list, a neighbouring key sharing the list's name as a prefix) left
// out. The list is longer than two runs, and the rows past a meta bound lie in the first item of a
// run as well as inside one.
TEST_F(RepositoryStoreTest, LoadingSplitsTheListIntoItemsAsEachItemsOwnReadWould) {
    storeRepositoryRecord();
    SmartPointer<Repository> maker(new Repository(Repository::Usage::Main));
    std::vector<GUID> guids;
    for (uint64_t n = 1; n <= 131; ++n) {
        SmartPointer<Datum> datum = qen::test::fullDatum(maker.get(), int(n));
        // Pixels of its own, so that no item can come out with another's.
        datum->ext->thumb = qen::test::thumbExtension(64, int(n));
        datum->datumGUID = guidOf(0x40, n);
        datum->version = int32_t(n * 10);
        datum->ext->access->users = {viewer()};
        datum->writeToStore(dataKey(datum->datumGUID));
        guids.push_back(datum->datumGUID);
    }
    Item value;
    value.addString("stray");
    for (size_t n : {1, 64}) {
        Item pastMeta = dataKey(guids[n]);
        pastMeta.addMeta();
        pastMeta.addString("version");
        pastMeta.store(value);
    }
    Item listMeta = root;
    listMeta.addString("data");
    listMeta.addMeta();
    listMeta.store(value);
    Item neighbour = root;
    neighbour.addString("data2");
    neighbour.addGUID(guidOf(0x40, 9));
    neighbour.store(value);

    // Loaded without the opening's file checks, which would drop the items' local data.
    SmartPointer<Repository> loaded(new Repository(Repository::Usage::Main));
    loaded->storeItem = root;
    loaded->loadFromStore();
    ASSERT_EQ(loaded->datums.size(), guids.size());
    size_t i = 0;
    for (const SmartPointer<Datum>& datum : loaded->datums) {
        SCOPED_TRACE(i);
        ASSERT_EQ(datum->datumGUID, guids[i]);
        SmartPointer<Datum> alone = Datum::createFromStore(dataKey(guids[i]), maker.get());
        ASSERT_TRUE(alone);
        EXPECT_EQ(datum->version, alone->version);
        EXPECT_EQ(datum->version, int32_t((i + 1) * 10));
        EXPECT_EQ(datum->flags, alone->flags);
        EXPECT_EQ(datum->creatorUserGUID, alone->creatorUserGUID);
        const auto records = qen::test::extensionRecords(*datum);
        const auto aloneRecords = qen::test::extensionRecords(*alone);
        ASSERT_EQ(records.size(), aloneRecords.size());
        EXPECT_FALSE(records.empty());
        for (size_t r = 0; r < records.size(); ++r) {
            EXPECT_EQ(records[r].first, aloneRecords[r].first);
            EXPECT_TRUE(records[r].second == aloneRecords[r].second) << records[r].first;
        }
        ++i;
    }
}

TEST_F(RepositoryStoreTest, AMissingOrMisfitRecordLoadsNothing) {
    storedItem(guidOf(0x01), 1);
    SmartPointer<Repository> without(new Repository(Repository::Usage::Main, root, nullptr));
    EXPECT_TRUE(without->datums.empty()) << "no record at the store item";
    Item value;
    value.addString("not a record");
    root.store(value);
    SmartPointer<Repository> misfit(new Repository(Repository::Usage::Main, root, nullptr));
    EXPECT_TRUE(misfit->datums.empty());
}

// Tick times after a change pattern, and the tick at which the write happens.
TEST_F(RepositoryStoreTest, WritesOnceQuietOrOnceTheFirstChangeIsOldEnough) {
    struct Case {
        const char* name;
        std::vector<uint32_t> changes; // ms after the start
        uint32_t expectedWrite;        // first tick (every 100 ms) that writes
    };
    const Case cases[] = {
        {"one change", {0}, 1100},
        {"two changes 600 ms apart", {0, 600}, 1700},
        {"a change every 500 ms", {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500}, 5100},
    };
    uint32_t base = 200000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base += 100000;
        CountingStore* counting = new CountingStore;
        SmartPointer<qen::Store> memory(counting);
        Item key(memory.get());
        key.addString("repository");
        readClock(base);
        SmartPointer<Repository> repository(new Repository(Repository::Usage::Main, key, nullptr));
        Datum* datum = seen(*repository, guidOf(0x42));
        uint32_t written = 0;
        size_t next = 0;
        for (uint32_t t = 0; t <= 7000 && written == 0; t += 100) {
            readClock(base + t);
            if (next < c.changes.size() && c.changes[next] == t) {
                datum->markForUpdateInStore();
                ++next;
            }
            const int before = counting->writes;
            repository->processEvents();
            if (counting->writes != before)
                written = t;
        }
        EXPECT_EQ(written, c.expectedWrite);
        EXPECT_FALSE(datum->storeUpdatePending);
    }
}

TEST_F(RepositoryStoreTest, APartialPassWritesOneItemAndPassesOverRecentWrites) {
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main, root, nullptr));
    Datum* items[] = {seen(*repository, guidOf(1)), seen(*repository, guidOf(2)),
                      seen(*repository, guidOf(3))};
    std::vector<uint32_t> writeTimes;
    for (uint32_t t = 100; t <= 20000 && repository->storePending; t += 100) {
        readClock(100000 + t);
        const size_t before = storedGUIDs().size();
        repository->processEvents();
        if (storedGUIDs().size() != before)
            writeTimes.push_back(t);
    }
    // Each write waits for the quiet time after the previous one.
    EXPECT_EQ(writeTimes, (std::vector<uint32_t>{1100, 2200, 3300}));
    EXPECT_FALSE(repository->storePending) << "a pass that wrote nothing ends the pending state";
    for (Datum* datum : items)
        EXPECT_FALSE(datum->storeUpdatePending);

    // An item written less than 5000 ms ago waits in a partial pass and keeps the store pending.
    readClock(130000);
    items[0]->version = 9;
    items[0]->markForUpdateInStore();
    readClock(131100);
    EXPECT_TRUE(repository->updateStore(root, true));
    EXPECT_EQ(storedVersion(guidOf(1)), 9);
    items[0]->version = 10;
    items[0]->markForUpdateInStore();
    readClock(132200);
    EXPECT_TRUE(repository->updateStore(root, true));
    EXPECT_EQ(storedVersion(guidOf(1)), 9) << "written 1100 ms ago";
    EXPECT_TRUE(repository->storePending);
    readClock(136200);
    EXPECT_TRUE(repository->updateStore(root, true));
    EXPECT_EQ(storedVersion(guidOf(1)), 10);
    EXPECT_FALSE(repository->updateStore(root, true));
    EXPECT_FALSE(repository->storePending);
}

TEST_F(RepositoryStoreTest, SyncUnsavedWritesEverythingOrTouchesNothing) {
    CountingStore* counting = new CountingStore;
    SmartPointer<qen::Store> memory(counting);
    Item key(memory.get());
    key.addString("repository");
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main, key, nullptr));
    repository->slotSyncUnsaved();
    EXPECT_EQ(counting->writes, 0);

    for (uint64_t i = 1; i <= 4; ++i)
        seen(*repository, guidOf(i));
    system().signalSyncUnsaved.send();
    EXPECT_FALSE(repository->storePending);
    for (const SmartPointer<Datum>& datum : repository->datums)
        EXPECT_FALSE(datum->storeUpdatePending);
    SmartPointer<Repository> again(new Repository(Repository::Usage::Main, key, nullptr));
    EXPECT_EQ(again->datums.size(), 4u);
    const int before = counting->writes;
    repository->slotSyncUnsaved();
    EXPECT_EQ(counting->writes, before);
}

TEST_F(RepositoryStoreTest, AMalformedItemIsNeverWrittenAndLoggedOnce) {
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main, root, nullptr));
    SmartPointer<Datum> zero(new Datum);
    repository->addDatum(zero.get());
    zero->markForUpdateInStore();
    qen::test::LogLines log;
    repository->slotSyncUnsaved();
    repository->slotSyncUnsaved();
    EXPECT_EQ(log.count(logging::Error, "trying to write a malformed datum to the database"), 1);
    EXPECT_TRUE(zero->storeUpdatePending) << "the mark stays";
    EXPECT_TRUE(storedGUIDs().empty());
}

TEST_F(RepositoryStoreTest, RemovedItemsLeaveTheStoreAtTheNextUpdate) {
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main, root, nullptr));
    seen(*repository, guidOf(1));
    seen(*repository, guidOf(2));
    repository->slotSyncUnsaved();
    repository->removedDatums.push_back(repository->datums.front());
    repository->datums.pop_front();
    repository->markForUpdateInStore();
    EXPECT_EQ(repository->getDatum(guidOf(1)), nullptr) << "the index follows a list edited directly";
    repository->slotSyncUnsaved();
    EXPECT_EQ(storedGUIDs(), std::vector<GUID>{guidOf(2)});
    EXPECT_TRUE(repository->removedDatums.empty());
}

// A write takes the marked items in the list's order, however they were marked and however the
// list changed since the last write, and only items the list holds.
TEST_F(RepositoryStoreTest, MarkedItemsAreWrittenInListOrderAndOnlyFromTheList) {
    using Items = std::vector<SmartPointer<Datum>>;
    // A change to write: an item rewritten unchanged writes no row.
    auto mark = [](Items& items, std::initializer_list<size_t> numbers) {
        for (size_t n : numbers)
            items[n - 1]->increaseVersion(false);
    };
    struct Case {
        const char* name;
        // Edits the repository of items 1 to 5, all written once, and marks items.
        std::function<void(Repository&, Items&)> change;
        std::vector<uint64_t> written;
    };
    const Case cases[] = {
        {"marked last to first", [&](Repository&, Items& items) { mark(items, {5, 3, 1}); }, {1, 3, 5}},
        {"sorted",
         [&](Repository& repository, Items& items) {
             for (size_t n = 0; n < items.size(); ++n) {
                 items[n]->ext->meta = new qen::DatumExtMeta;
                 items[n]->ext->meta->importTime = int64_t(n);
             }
             repository.sortByInverseImportTime();
             mark(items, {1, 2, 3, 4, 5});
         },
         {5, 4, 3, 2, 1}},
        {"the last moved to the front by hand",
         [&](Repository& repository, Items& items) {
             repository.datums.splice(repository.datums.begin(), repository.datums,
                                      std::prev(repository.datums.end()));
             repository.reindex();
             mark(items, {1, 5});
         },
         {5, 1}},
        {"one removed by hand, then one added",
         [&](Repository& repository, Items& items) {
             repository.datums.remove(items[2]);
             mark(items, {3, 4});
             seen(repository, guidOf(6));
         },
         {4, 6}},
        {"one that left the list before the last write",
         [&](Repository& repository, Items& items) {
             repository.datums.remove(items[1]);
             repository.reindex();
             repository.slotSyncUnsaved();
             mark(items, {2, 3});
         },
         {3}},
        {"one that names the repository without being in its list",
         [&](Repository& repository, Items& items) {
             SmartPointer<Datum> loose(new Datum);
             loose->datumGUID = guidOf(7);
             loose->repository = &repository;
             loose->markForUpdateInStore();
             mark(items, {4});
             items.push_back(loose);
         },
         {4}},
        {"one gone while marked",
         [&](Repository& repository, Items& items) {
             mark(items, {2, 1});
             repository.datums.remove(items[1]);
             items[1] = nullptr;
         },
         {1}},
        {"marked while the repository had no store",
         [&](Repository& repository, Items& items) {
             const Item key = repository.storeItem;
             repository.storeItem = Item();
             mark(items, {2});
             repository.updateStore(key, false);
             mark(items, {5});
             repository.storeItem = key;
             mark(items, {1});
         },
         {1, 5}},
        {"one moved to another repository while marked",
         [&](Repository& repository, Items& items) {
             mark(items, {3, 5});
             SmartPointer<Repository> other(new Repository(Repository::Usage::Main));
             repository.datums.remove(items[2]);
             repository.reindex();
             other->addDatum(items[2].get());
         },
         {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteOrderStore* order = new WriteOrderStore;
        SmartPointer<qen::Store> memory(order);
        Item key(memory.get());
        key.addString("repository");
        SmartPointer<Repository> repository(new Repository(Repository::Usage::Main, key, nullptr));
        Items items;
        for (uint64_t n = 1; n <= 5; ++n)
            items.push_back(seen(*repository, guidOf(n)));
        repository->slotSyncUnsaved();
        ASSERT_EQ(order->written.size(), 5u);
        c.change(*repository, items);
        order->written.clear();
        repository->slotSyncUnsaved();
        std::vector<GUID> expected;
        for (uint64_t n : c.written)
            expected.push_back(guidOf(n));
        EXPECT_EQ(order->written, expected);
    }
}

// The index is made at the first lookup, not while a list is only filled: whenever the lookups
// come, each GUID gives the first item of that GUID in the list, as a walk over the list does.
TEST_F(RepositoryStoreTest, LookupsFindTheFirstItemOfEachGUIDWheneverTheyStart) {
    struct Case {
        const char* what;
        size_t firstLookup; // adds before the first lookups
        size_t lookupEvery; // adds between later lookups, 0 for none until the end
    };
    const Case cases[] = {
        {"filled, then looked up", 300, 0},
        {"looked up from the first add on", 0, 1},
        {"looked up after a while, then now and then", 40, 7},
        {"looked up once early, then filled", 3, 0},
    };
    constexpr uint64_t Keys = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
        auto lookUpAll = [&](size_t added) {
            for (uint64_t k = 0; k <= Keys; ++k) {
                const GUID guid = guidOf(0x1D, k);
                Datum* first = nullptr;
                for (const SmartPointer<Datum>& datum : repository->datums) {
                    if (datum->datumGUID == guid) {
                        first = datum.get();
                        break;
                    }
                }
                ASSERT_EQ(repository->getDatum(guid), first) << added << " " << k;
            }
        };
        for (size_t n = 0; n < 300; ++n) {
            if (n == c.firstLookup ||
                (n > c.firstLookup && c.lookupEvery && (n - c.firstLookup) % c.lookupEvery == 0))
                lookUpAll(n);
            SmartPointer<Datum> datum(new Datum);
            // Keys 1 to Keys, two or three items each, in a scattered order.
            datum->datumGUID = guidOf(0x1D, (n * 37) % Keys + 1);
            repository->addDatum(datum.get());
        }
        lookUpAll(300);
    }
}

TEST_F(RepositoryStoreTest, AcquiringFindsCreatesOrRefuses) {
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main, root, nullptr));
    qen::test::LogLines log;
    EXPECT_EQ(repository->acquireDatum(GUID()), nullptr);
    EXPECT_EQ(log.count(logging::Error, "[REPOSITORY:0] acquireDatum with 0-GUID called"), 1);

    readClock(120000);
    Datum* made = repository->acquireDatum(guidOf(5));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->storeUpdatePending);
    EXPECT_TRUE(repository->storePending);
    EXPECT_EQ(made->lastAcquireTime, 120000u);
    EXPECT_FALSE(made->ext->image);
    readClock(121000);
    EXPECT_EQ(repository->acquireDatum(guidOf(5)), made);
    EXPECT_EQ(made->lastAcquireTime, 121000u);

    Datum* fresh = repository->createDatum();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->datumGUID, GUID());
    EXPECT_EQ(repository->getDatum(fresh->datumGUID), fresh);
    EXPECT_EQ(repository->datums.size(), 2u);
}

TEST_F(RepositoryStoreTest, TheAudioRepositoryLoadsTheActiveListAndDropsIdleItems) {
    storeRepositoryRecord();
    for (uint64_t i = 1; i <= 3; ++i)
        storedItem(guidOf(i), int32_t(i));
    // Two whole GUIDs and one byte of a third.
    std::string active;
    for (uint64_t i : {2, 3, 1}) {
        GUID guid = guidOf(i);
        active.append(reinterpret_cast<const char*>(guid.data()), GUID::Size);
    }
    active.resize(65);
    Item activeKey = root;
    activeKey.addString("active");
    Item value;
    value.addBuffer(active.data(), uint32_t(active.size()));
    activeKey.store(value);

    SmartPointer<Repository> repository(new Repository(Repository::Usage::AudioNotes, root, nullptr));
    ASSERT_EQ(repository->datums.size(), 2u);
    EXPECT_EQ(repository->datums.front()->datumGUID, guidOf(2));
    EXPECT_EQ(repository->datums.back()->datumGUID, guidOf(3));
    EXPECT_EQ(repository->datums.back()->version, 3) << "read from the store";

    // A GUID found only in the store comes from there.
    Datum* first = repository->acquireDatum(guidOf(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->version, 1);

    // Idle for 10 s: out of memory, still in the store.
    repository->slotSyncUnsaved();
    for (const SmartPointer<Datum>& datum : repository->datums)
        datum->storeUpdatePending = false;
    readClock(109999);
    repository->processEvents();
    EXPECT_EQ(repository->datums.size(), 3u);
    readClock(110000);
    SmartPointer<Datum> held(first);
    repository->processEvents();
    EXPECT_TRUE(repository->datums.empty());
    EXPECT_EQ(held->repository, nullptr);
    EXPECT_EQ(repository->getDatum(guidOf(1)), nullptr);
    EXPECT_EQ(storedGUIDs().size(), 3u);
    repository->slotSyncUnsaved();
    ASSERT_NE(activeKey.fetch(), nullptr);
    qen::Buffer stored;
    int pos = 0;
    ASSERT_TRUE(activeKey.fetch()->decodeElementAsBuffer(pos, stored));
    EXPECT_EQ(stored.length(), 0u) << "the active list follows the items in memory";

    Datum* back = repository->acquireDatum(guidOf(3));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->version, 3);
}

// A partial write of a lazy repository stores the active list up to the item it wrote; a pass
// that writes nothing stores it whole.
TEST_F(RepositoryStoreTest, APartialWriteStoresTheActiveListUpToTheItemItWrote) {
    SmartPointer<Repository> repository(new Repository(Repository::Usage::AudioNotes, root, nullptr));
    std::vector<Datum*> items;
    for (uint64_t i = 1; i <= 3; ++i)
        items.push_back(repository->acquireDatum(guidOf(i)));
    repository->slotSyncUnsaved();
    auto active = [&] {
        Item key = root;
        key.addString("active");
        qen::Buffer stored;
        int pos = 0;
        std::vector<GUID> guids;
        if (const Item* value = key.fetch(); value && value->decodeElementAsBuffer(pos, stored)) {
            for (size_t offset = 0; offset + GUID::Size <= stored.length(); offset += GUID::Size) {
                GUID guid;
                std::memcpy(guid.data(), stored.data() + offset, GUID::Size);
                guids.push_back(guid);
            }
        }
        return guids;
    };
    const std::vector<GUID> all{guidOf(1), guidOf(2), guidOf(3)};
    EXPECT_EQ(active(), all);

    readClock(110000);
    items[2]->markForUpdateInStore();
    items[1]->markForUpdateInStore();
    EXPECT_TRUE(repository->updateStore(root, true));
    EXPECT_EQ(active(), (std::vector<GUID>{guidOf(1), guidOf(2)}));
    EXPECT_TRUE(repository->updateStore(root, true));
    EXPECT_EQ(active(), all);
    items[0]->markForUpdateInStore();
    readClock(120000);
    EXPECT_TRUE(repository->updateStore(root, true));
    EXPECT_EQ(active(), std::vector<GUID>{guidOf(1)});
    EXPECT_FALSE(repository->updateStore(root, true));
    EXPECT_EQ(active(), all);
}

TEST_F(RepositoryStoreTest, AcquireAllBringsEveryStoredItem) {
    storeRepositoryRecord();
    for (uint64_t i = 1; i <= 3; ++i)
        storedItem(guidOf(i), int32_t(i));
    SmartPointer<Repository> repository(new Repository(Repository::Usage::AudioNotes, root, nullptr));
    EXPECT_TRUE(repository->datums.empty());
    repository->acquireAll();
    ASSERT_EQ(repository->datums.size(), 3u);
    int32_t versions = 0;
    for (const SmartPointer<Datum>& datum : repository->datums)
        versions += datum->version;
    EXPECT_EQ(versions, 6);
}

TEST_F(RepositoryStoreTest, FindsTheContactsItemAndThePresentationStatesImage) {
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
    Datum* contact = repository->acquireDatum(guidOf(1));
    contact->setContact(new qen::DatumExtContact());
    contact->getContact()->userGUID = guidOf(0x77);
    EXPECT_EQ(repository->getDatumByContact(guidOf(0x77)), contact);
    EXPECT_EQ(repository->getDatumByContact(guidOf(0x78)), nullptr);

    const GUID user = guidOf(0x55);
    auto image = [&](uint64_t n, bool access, bool dicom) {
        Datum* datum = repository->acquireDatum(guidOf(0x100 + n));
        datum->ext->image = qen::test::imageExtension(4, 4, 1, 104);
        if (dicom)
            datum->ext->dicom = qen::test::dicomExtension(0);
        if (access)
            datum->grantAccess(user);
        return datum;
    };
    image(1, false, true);
    image(2, true, false);
    Datum* visible = image(3, true, true);
    Datum* state = repository->acquireDatum(guidOf(0x200));
    EXPECT_EQ(repository->clientGetReferencedDatumForPresentationState(user, state), nullptr);
    state->ext->dicom = qen::test::dicomExtension(0);
    state->ext->presentationState = new qen::DatumExtPresentationState();
    auto reference = [&](uint64_t n) {
        qen::DatumExtPresentationState::Reference r;
        r.datumGUID = guidOf(0x100 + n);
        return r;
    };
    // Without access, without DICOM, unknown; then the visible one in the second list.
    state->ext->presentationState->qenReferences = {reference(1), reference(2), reference(9)};
    state->ext->presentationState->dicomReferences = {reference(3)};
    EXPECT_EQ(repository->clientGetReferencedDatumForPresentationState(user, state), visible);
    EXPECT_EQ(repository->clientGetReferencedDatumForPresentationState(guidOf(0x56), state), nullptr);
}

} // namespace
