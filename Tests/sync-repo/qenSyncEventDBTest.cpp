// qen::SyncEventDB on a memory store: one table of logs and what each read gives (fresh,
// appended, trimmed, sparse, replaced, never initialised), the key layout read back through
// plain store reads, and the refusals (append without end, event without message).
#include "sync-repo/qenSyncEventDB.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "support/qenTemporaryDirectory.h"
#include "sync-repo/qenSyncTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using qen::Item;
using qen::SmartPointer;
using qen::SyncEvent;
using qen::SyncEventDB;
using qen::SyncEventList;
using qen::test::describe;
using qen::test::guidNumbered;
using qen::test::makeEvent;
using qen::test::makeMessage;
using qen::test::positionsOf;

// Everything an event read back carries, its message included, for comparisons.
std::string describeEvent(const SmartPointer<SyncEvent>& event) {
    if (!event)
        return "<none>";
    return std::to_string(int(event->type)) + "/" + std::to_string(event->position) + "/" +
           event->outboxDeviceGUID.toString() + "/" + std::to_string(event->outboxEventIndex) + "/" +
           std::to_string(event->updateSenderInboxEventIndex) + "/" +
           std::to_string(event->updateReceiverInboxEventIndex) + " " + describe(event->message.get());
}

// The page as the record reader gives it: windows of positions below `before`, each event row
// of a window (one element below "events") read as a record from the store, newest first when the
// window holds more than the page still wants; past a gap the next window starts below the nearest
// stored key, and a key there that is no position is walked key by key.
std::vector<std::string> pageOfRecords(const SyncEventDB& log, int64_t before, int64_t count) {
    qen::Store* store = log.getKey().getStore();
    Item events = log.getKey();
    events.addString("events");
    const int eventDepth = events.depth() + 1;
    const auto eventKey = [&](int64_t position) {
        Item key = events;
        key.addInteger(position);
        return key;
    };
    std::vector<std::string> page;
    int64_t added = 0;
    int64_t high = before;
    while (added < count) {
        const int64_t wanted = count - added;
        const int64_t low = high > INT64_MIN + wanted ? high - wanted : INT64_MIN;
        std::vector<Item> keys;
        Item from = eventKey(low);
        from.setStore(nullptr);
        Item to = eventKey(high);
        to.setStore(nullptr);
        store->scan(from, to, [&](const Item& key, const Item&) {
            if (key.depth() == eventDepth) {
                keys.emplace_back(store);
                keys.back().setData(key.data(), key.length());
            }
        });
        std::vector<std::string> window;
        if (int64_t(keys.size()) <= wanted) {
            for (const Item& key : keys) {
                if (SmartPointer<SyncEvent> event = log.getEventAt(key)) {
                    window.push_back(describeEvent(event));
                    ++added;
                }
            }
        } else {
            for (auto it = keys.rbegin(); it != keys.rend() && added < count; ++it) {
                if (SmartPointer<SyncEvent> event = log.getEventAt(*it)) {
                    window.insert(window.begin(), describeEvent(event));
                    ++added;
                }
            }
        }
        page.insert(page.begin(), window.begin(), window.end());
        if (added >= count || low == INT64_MIN)
            break;
        Item below = eventKey(low);
        Item found;
        if (!below.prev(found))
            break;
        Item last;
        int64_t position = 0;
        int pos = 0;
        if (found.trail(last) && last.decodeElementAsInteger(pos, position) && position < low) {
            high = position + 1;
            continue;
        }
        for (Item key = below; added < count && key.prev();) {
            if (SmartPointer<SyncEvent> event = log.getEventAt(key)) {
                page.insert(page.begin(), describeEvent(event));
                ++added;
            }
        }
        break;
    }
    return page;
}

class SyncEventDBTest : public ::testing::Test {
public:
    SyncEventDBTest()
        : store(new qen::MemoryStore)
        , base(store.get()) {
        base.addString("log");
    }

    // The integer a plain store read finds at base / names..., or "absent".
    std::string integerAt(std::initializer_list<const char*> names, const int64_t* position = nullptr) const {
        Item key = base;
        for (const char* name : names)
            key.addString(name);
        if (position)
            key.addInteger(*position);
        const Item* value = key.fetch();
        int64_t number = 0;
        int pos = 0;
        return value && value->decodeElementAsInteger(pos, number) ? std::to_string(number) : "absent";
    }
    bool eventStored(int64_t position, bool withData) const {
        Item key = base;
        key.addString("events");
        key.addInteger(position);
        if (withData)
            key.addString("data");
        Item type = key;
        type.addString(withData ? "messageGUID" : "type");
        return type.exists();
    }

    void append(const SyncEventDB& log, int times) {
        for (int i = 0; i < times; ++i) {
            SmartPointer<SyncEvent> event =
                makeEvent(SyncEvent::Create,
                          makeMessage(uint64_t(appended++), guidNumbered(1), guidNumbered(2)).get(), -1);
            ASSERT_TRUE(log.appendEvent(event.get()));
        }
    }
    void storeAt(const SyncEventDB& log, int64_t position, const std::string& body = "x") {
        SmartPointer<SyncEvent> event = makeEvent(
            SyncEvent::Create,
            makeMessage(uint64_t(position), guidNumbered(1), guidNumbered(2), 1, body).get(), position);
        ASSERT_TRUE(log.storeEvent(event.get()));
    }

    SmartPointer<qen::MemoryStore> store;
    Item base;
    int appended = 0;
};

TEST_F(SyncEventDBTest, LogsAndWhatTheirReadsGive) {
    using Read = std::function<std::vector<int64_t>(const SyncEventDB&)>;
    const Read recent32 = [](const SyncEventDB& log) {
        SyncEventList list;
        log.getRecentEvents(3, 2, list);
        return positionsOf(list);
    };
    const Read recent210 = [](const SyncEventDB& log) {
        SyncEventList list;
        log.getRecentEvents(2, 10, list);
        return positionsOf(list);
    };
    const Read recent010 = [](const SyncEventDB& log) {
        SyncEventList list;
        log.getRecentEvents(0, 10, list);
        return positionsOf(list);
    };
    const Read recent1005 = [](const SyncEventDB& log) {
        SyncEventList list;
        log.getRecentEvents(100, 5, list);
        return positionsOf(list);
    };
    const Read range05 = [](const SyncEventDB& log) {
        SyncEventList list;
        log.getEventsRange(0, 5, list);
        return positionsOf(list);
    };
    const Read range020 = [](const SyncEventDB& log) {
        SyncEventList list;
        log.getEventsRange(0, 20, list);
        return positionsOf(list);
    };
    struct Row {
        const char* name;
        std::function<void(SyncEventDBTest&, const SyncEventDB&)> build;
        Read read;
        std::vector<int64_t> positions;
        int64_t begin, end;
    };
    const auto fresh = [](SyncEventDBTest&, const SyncEventDB& log) { log.initialize(); };
    const auto three = [](SyncEventDBTest& test, const SyncEventDB& log) {
        log.initialize();
        test.append(log, 3);
    };
    const auto trimmed = [](SyncEventDBTest& test, const SyncEventDB& log) {
        log.initialize();
        test.append(log, 3);
        log.removeEventsBefore(2);
    };
    const auto trimmedTwice = [](SyncEventDBTest& test, const SyncEventDB& log) {
        log.initialize();
        test.append(log, 3);
        log.removeEventsBefore(2);
        log.removeEventsBefore(2);
    };
    const auto movedBack = [](SyncEventDBTest& test, const SyncEventDB& log) {
        log.initialize();
        test.append(log, 3);
        log.removeEventsBefore(2);
        log.removeEventsBefore(1);
    };
    const auto sparse = [](SyncEventDBTest& test, const SyncEventDB& log) {
        test.storeAt(log, 12);
        test.storeAt(log, 7);
    };
    const Row rows[] = {
        {"fresh, recent", fresh, recent010, {}, 0, 0},
        {"fresh, range", fresh, range05, {}, 0, 0},
        {"three appended, range", three, range05, {0, 1, 2}, 0, 3},
        {"three appended, recent (3, 2)", three, recent32, {1, 2}, 0, 3},
        {"three appended, recent (2, 10)", three, recent210, {0, 1}, 0, 3},
        {"trimmed before 2", trimmed, range05, {2}, 2, 3},
        {"trimmed before 2 twice", trimmedTwice, range05, {2}, 2, 3},
        {"start moved back to 1", movedBack, range05, {2}, 1, 3},
        {"sparse, recent (100, 5)", sparse, recent1005, {7, 12}, -1, -1},
        {"sparse, range (0, 20)", sparse, range020, {7, 12}, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        base = Item(store.get());
        base.addString(row.name);
        const SyncEventDB log(base);
        qen::test::LogCapture log0;
        row.build(*this, log);
        EXPECT_EQ(row.read(log), row.positions);
        EXPECT_EQ(log.begin(), row.begin);
        EXPECT_EQ(log.end(), row.end);
        // Each event comes back with its own message.
        for (int64_t position : row.positions) {
            SmartPointer<SyncEvent> event = log.getEventAt(position);
            ASSERT_NE(event, nullptr);
            ASSERT_NE(event->message, nullptr);
            EXPECT_EQ(event->position, position);
        }
        EXPECT_EQ(store->getTransactionDepth(), 0u);
    }
}

TEST_F(SyncEventDBTest, TheKeysLayOutAsThePositionsSay) {
    const SyncEventDB log(base);
    log.initialize();
    append(log, 3);
    EXPECT_EQ(integerAt({"startPosition"}), "0");
    EXPECT_EQ(integerAt({"endPosition"}), "3");
    for (int64_t position : {0, 1, 2}) {
        EXPECT_TRUE(eventStored(position, false)) << position;
        EXPECT_TRUE(eventStored(position, true)) << position;
    }
    // The event's own members are there, its position is only the key.
    const int64_t one = 1;
    EXPECT_EQ(integerAt({"events"}, &one), "absent");
    Item type = base;
    type.addString("events");
    type.addInteger(1);
    type.addString("type");
    int64_t value = 0;
    int pos = 0;
    ASSERT_NE(type.fetch(), nullptr);
    ASSERT_TRUE(type.fetch()->decodeElementAsInteger(pos, value));
    EXPECT_EQ(value, SyncEvent::Create);
    Item position = type;
    position.reduceDepthTo(position.depth() - 1);
    position.addString("position");
    EXPECT_FALSE(position.exists());

    log.removeEventsBefore(2);
    EXPECT_EQ(integerAt({"startPosition"}), "2");
    EXPECT_FALSE(eventStored(0, false));
    EXPECT_FALSE(eventStored(0, true));
    EXPECT_FALSE(eventStored(1, true));
    EXPECT_TRUE(eventStored(2, true));
}

TEST_F(SyncEventDBTest, StoringAgainReplacesEventAndMessage) {
    const SyncEventDB log(base);
    storeAt(log, 5, "first");
    SmartPointer<SyncEvent> second =
        makeEvent(SyncEvent::UpdateSenderInbox,
                  makeMessage(55, guidNumbered(3), guidNumbered(4), 3, "second").get(), 5);
    second->updateSenderInboxEventIndex = 9;
    ASSERT_TRUE(log.storeEvent(second.get()));
    SmartPointer<SyncEvent> back = log.getEventAt(5);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->type, SyncEvent::UpdateSenderInbox);
    EXPECT_EQ(back->updateSenderInboxEventIndex, 9);
    EXPECT_EQ(describe(back->message.get()), describe(second->message.get()));
}

TEST_F(SyncEventDBTest, ALogWithoutPositionsRefusesAndSaysSo) {
    const SyncEventDB log(base);
    qen::test::LogCapture captured;
    EXPECT_EQ(log.end(), -1);
    EXPECT_EQ(log.begin(), -1);
    SmartPointer<SyncEvent> event =
        makeEvent(SyncEvent::Create, makeMessage(1, guidNumbered(1), guidNumbered(2)).get(), 4);
    EXPECT_FALSE(log.appendEvent(event.get()));
    EXPECT_EQ(event->position, 4);
    EXPECT_FALSE(eventStored(-1, false));
    EXPECT_FALSE(base.exists());
    SmartPointer<SyncEvent> bare = makeEvent(SyncEvent::Create, nullptr, 3);
    EXPECT_FALSE(log.storeEvent(bare.get()));
    EXPECT_FALSE(eventStored(3, false));
    EXPECT_EQ(store->getTransactionDepth(), 0u);
    const std::string text = captured.text();
    EXPECT_NE(text.find("[ERROR] [CHAT.SyncEventDB] can not read endposition from " + base.asString() +
                        " result=-1"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[ERROR] [CHAT.SyncEventDB] can not read startposition"), std::string::npos);
}

TEST_F(SyncEventDBTest, ARemovalTouchesOnlyItsPositions) {
    const SyncEventDB log(base);
    log.initialize();
    append(log, 4);
    // A neighbour log whose key sorts right behind this one's events.
    Item neighbourKey = base;
    neighbourKey.addString("eventsx");
    neighbourKey.store(Item());
    log.removeEventAt(1);
    SyncEventList list;
    log.getEventsRange(0, 10, list);
    EXPECT_EQ(positionsOf(list), (std::vector<int64_t>{0, 2, 3}));
    log.removeEventsBefore(3);
    list.clear();
    log.getEventsRange(-5, 10, list);
    EXPECT_EQ(positionsOf(list), std::vector<int64_t>{3});
    EXPECT_TRUE(neighbourKey.exists());
    // Events already in the list stay behind those a recent read adds.
    log.getRecentEvents(10, 1, list);
    EXPECT_EQ(positionsOf(list), (std::vector<int64_t>{3, 3}));
}

// The page before a position is read in windows of positions; it must give what a walk from
// key to key down from that position gives, over gaps of every size, negative positions, an event
// that cannot be read, a key under "events" that is no position, and the ends of the range.
TEST_F(SyncEventDBTest, RecentEventsGiveWhatAWalkFromKeyToKeyGives) {
    const SyncEventDB log(base);
    log.initialize();
    const std::vector<int64_t> stored = {
        INT64_MIN, -40, -3, 0, 1, 2, 5, 6, 7, 20, 21, 50, 51, 52, 53, 90, int64_t(1) << 62};
    for (int64_t position : stored)
        storeAt(log, position);
    // Position 6 lost its own row (its children stay): it cannot be read and is passed over.
    Item broken = base;
    broken.addString("events");
    broken.addInteger(6);
    store->remove(broken, broken);
    Item text = base;
    text.addString("events");
    text.addString("not a position");
    text.store(Item());

    // The walk the page must match: key to key downwards, nearest first.
    auto walked = [&](int64_t before, int64_t count) {
        std::vector<std::string> events;
        Item key = base;
        key.addString("events");
        key.addInteger(before);
        for (int64_t added = 0; added < count && key.prev();) {
            if (SmartPointer<SyncEvent> event = log.getEventAt(key)) {
                events.insert(events.begin(), describeEvent(event));
                ++added;
            }
        }
        return events;
    };
    for (int64_t before : {INT64_MIN, INT64_MIN + 1, int64_t(-3), int64_t(0), int64_t(3), int64_t(7),
                           int64_t(8), int64_t(22), int64_t(53), int64_t(54), int64_t(100), INT64_MAX}) {
        for (int64_t count : {0, 1, 2, 3, 5, 50}) {
            SCOPED_TRACE(testing::Message() << "before " << before << " count " << count);
            SyncEventList list;
            log.getRecentEvents(before, count, list);
            std::vector<std::string> events;
            for (const SmartPointer<SyncEvent>& event : list)
                events.push_back(describeEvent(event));
            EXPECT_EQ(events, walked(before, count));
        }
    }
}

// A page decodes each event straight from the rows its scan hands over, and leaves to the record
// reader any event whose rows are not in the form its writer leaves. Over conversations of every
// size and pages before their start, end, middle and past them, with rows in the range that a
// record read takes otherwise than they look (members of another kind, out-of-range integers, a
// position written in a wider form, non-text elements, broken texts, missing own or message rows,
// unknown and deeper members), the page must be what reading every event as a record gives.
TEST_F(SyncEventDBTest, APageDecodedFromItsRowsIsWhatRecordReadsGive) {
    const auto keyOf = [&](int64_t position, std::initializer_list<const char*> names) {
        Item key = base;
        key.addString("events");
        key.addInteger(position);
        for (const char* name : names)
            key.addString(name);
        return key;
    };
    const auto valueOf = [](const auto& add) {
        Item value;
        add(value);
        return value;
    };
    // The key of events/p/names with p written as a full 64-bit integer, however small it is.
    const auto wideKeyOf = [&](int64_t position, std::initializer_list<const char*> names) {
        Item key = base;
        key.addString("events");
        std::vector<uint8_t> bytes(key.data(), key.data() + key.length());
        bytes.push_back(Item::TagInteger64);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(uint64_t(position) >> (8 * i)));
        Item wide(store.get());
        wide.setData(bytes.data(), uint32_t(bytes.size()));
        for (const char* name : names)
            wide.addString(name);
        return wide;
    };
    // Appends raw bytes (which need not be valid elements) to a key.
    const auto withBytes = [](Item key, std::initializer_list<uint8_t> extra) {
        std::vector<uint8_t> bytes(key.data(), key.data() + key.length());
        bytes.insert(bytes.end(), extra.begin(), extra.end());
        key.setData(bytes.data(), uint32_t(bytes.size()));
        return key;
    };
    struct Damage {
        const char* what;
        std::function<void()> apply;
    };
    const Damage damages[] = {
        {"none", [] {}},
        {"status held as a text",
         [&] {
             keyOf(40, {"data", "status"}).store(valueOf([](Item& v) { v.addString("read"); }));
         }},
        {"type held as a GUID",
         [&] { keyOf(41, {"type"}).store(valueOf([](Item& v) { v.addGUID(guidNumbered(3)); })); }},
        {"type and flags past 32 bits",
         [&] {
             keyOf(42, {"type"}).store(valueOf([](Item& v) { v.addInteger((int64_t(1) << 32) + 2); }));
             keyOf(42, {"data", "flags"}).store(valueOf([](Item& v) {
                 v.addInteger(-(int64_t(1) << 40) - 5);
             }));
         }},
        {"body held as a buffer, device as an integer",
         [&] {
             keyOf(43, {"data", "body"}).store(valueOf([](Item& v) { v.addBuffer("abc", 3); }));
             keyOf(43, {"outboxDeviceGUID"}).store(valueOf([](Item& v) { v.addInteger(9); }));
         }},
        {"body empty, then absent",
         [&] {
             keyOf(44, {"data", "body"}).store(valueOf([](Item& v) { v.addString(""); }));
             store->remove(keyOf(45, {"data", "body"}), keyOf(45, {"data", "body"}));
         }},
        {"a member written under a wider position",
         [&] {
             store->remove(keyOf(46, {"type"}), keyOf(46, {"type"}));
             store->set(wideKeyOf(46, {"type"}), valueOf([](Item& v) { v.addInteger(3); }));
         }},
        {"a row under an event that is no text",
         [&] {
             Item key = keyOf(47, {});
             key.addInteger(7);
             store->set(key, Item());
         }},
        {"a member name without its end",
         [&] {
             store->set(withBytes(keyOf(48, {}), {Item::TagString, 't', 'y'}), Item());
         }},
        {"an ANY after a member name",
         [&] { store->set(withBytes(keyOf(49, {"type"}), {Item::TagAny}), Item()); }},
        {"an event without its own row", [&] { store->remove(keyOf(30, {}), keyOf(30, {})); }},
        {"an event without its message's row",
         [&] { store->remove(keyOf(31, {"data"}), keyOf(31, {"data"})); }},
        {"unknown and deeper members",
         [&] {
             keyOf(32, {"zzz"}).store(valueOf([](Item& v) { v.addInteger(1); }));
             keyOf(32, {"data", "zzz"}).store(valueOf([](Item& v) { v.addInteger(1); }));
             keyOf(32, {"data", "body", "x"}).store(valueOf([](Item& v) { v.addString("no"); }));
             keyOf(32, {"type", "x"}).store(valueOf([](Item& v) { v.addInteger(3); }));
             keyOf(32, {"position"}).store(valueOf([](Item& v) { v.addInteger(99); }));
         }},
        {"a position with its rows only",
         [&] {
             store->remove(keyOf(33, {}), keyOf(33, {}));
             store->remove(keyOf(33, {"data"}), keyOf(33, {"data"}));
         }},
    };
    for (const int64_t events : {0, 7, 50, 120}) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(testing::Message() << events << " events, " << damage.what);
            store = new qen::MemoryStore;
            base = Item(store.get());
            base.addString("log");
            const SyncEventDB log(base);
            log.initialize();
            for (int64_t position = 0; position < events; ++position) {
                SmartPointer<SyncEvent> event =
                    makeEvent(SyncEvent::EventType(1 + position % 3),
                              makeMessage(uint64_t(position), guidNumbered(1), guidNumbered(2),
                                          1 + int32_t(position % 3),
                                          std::string(size_t(position % 5), char('a' + position % 26)))
                                  .get(),
                              position);
                event->outboxDeviceGUID = guidNumbered(uint64_t(position % 4));
                event->outboxEventIndex = position * 3;
                event->updateSenderInboxEventIndex = position - 7;
                event->updateReceiverInboxEventIndex = -position;
                ASSERT_TRUE(log.storeEvent(event.get()));
            }
            if (events >= 50)
                damage.apply();
            else if (std::string(damage.what) != "none")
                continue;
            for (const int64_t before : {int64_t(0), int64_t(1), int64_t(25), int64_t(49), int64_t(50),
                                         int64_t(60), events, events + 1, int64_t(1000)}) {
                for (const int64_t count : {1, 3, 50}) {
                    SCOPED_TRACE(testing::Message() << "before " << before << " count " << count);
                    // What the list held stays behind the page.
                    SyncEventList list{makeEvent(SyncEvent::Create, nullptr, -999)};
                    log.getRecentEvents(before, count, list);
                    std::vector<std::string> read;
                    for (const SmartPointer<SyncEvent>& event : list)
                        read.push_back(describeEvent(event));
                    std::vector<std::string> expected = pageOfRecords(log, before, count);
                    expected.push_back(describeEvent(list.back()));
                    EXPECT_EQ(read, expected);
                    EXPECT_EQ(list.back()->position, -999);
                }
            }
        }
    }
}

// A range of positions is read in windows, each one range scan; it must give what a read of every
// position gives, across window ends, gaps, negative positions, an unreadable event and a key
// under "events" that is no position.
TEST_F(SyncEventDBTest, ARangeGivesWhatAReadOfEveryPositionGives) {
    const SyncEventDB log(base);
    log.initialize();
    const std::vector<int64_t> stored = {-40,  -3,   0,    1,    2,    5,    6,    7,
                                         1022, 1023, 1024, 1025, 2047, 2048, 2049, 3000};
    for (int64_t position : stored)
        storeAt(log, position);
    Item broken = base;
    broken.addString("events");
    broken.addInteger(6);
    store->remove(broken, broken);
    Item text = base;
    text.addString("events");
    text.addString("not a position");
    text.store(Item());
    // 1023's message lost its body, 2048's holds its status as a text.
    Item body = base;
    body.addString("events");
    body.addInteger(1023);
    body.addString("data");
    body.addString("body");
    body.remove();
    Item status = base;
    status.addString("events");
    status.addInteger(2048);
    status.addString("data");
    status.addString("status");
    status.store(text);

    // Every position's rows read one by one from the store, message included.
    auto pointReads = [&](int64_t from, int64_t to) {
        std::vector<std::string> events;
        for (int64_t position = from; position < to; ++position) {
            Item key = base;
            key.addString("events");
            key.addInteger(position);
            if (SmartPointer<SyncEvent> event = log.getEventAt(key))
                events.push_back(describeEvent(event));
        }
        return events;
    };
    const auto described = [](const SyncEventList& list) {
        std::vector<std::string> events;
        for (const SmartPointer<SyncEvent>& event : list)
            events.push_back(describeEvent(event));
        return events;
    };
    const std::pair<int64_t, int64_t> ranges[] = {{0, 0},       {5, 3},       {-50, 10},    {0, 1024},
                                                  {1, 1025},    {1023, 1025}, {1024, 2048}, {-40, 3001},
                                                  {2049, 2050}, {3001, 5000}};
    for (const auto& [from, to] : ranges) {
        SCOPED_TRACE(testing::Message() << "range " << from << " to " << to);
        SyncEventList list;
        log.getEventsRange(from, to, list);
        EXPECT_EQ(described(list), pointReads(from, to));
    }
}

} // namespace

// The event at a position is read from one range scan of its rows; it must be what the point
// reads of every row give, for whole events, neighbours on both sides, an event without its own
// row, without its message, with a message member missing or of another kind, and at the ends
// of the positions.
TEST_F(SyncEventDBTest, AnEventReadInOneScanIsWhatItsPointReadsGive) {
    const SyncEventDB log(base);
    log.initialize();
    const std::vector<int64_t> stored = {INT64_MIN, -1, 0, 1, 2, 3, 4, 5, 6, 10, INT64_MAX};
    for (int64_t position : stored) {
        SmartPointer<SyncEvent> event = makeEvent(
            SyncEvent::UpdateReceiverInbox,
            makeMessage(uint64_t(position & 0xffff), guidNumbered(1), guidNumbered(2), 2, "body").get(),
            position);
        event->outboxDeviceGUID = guidNumbered(7);
        event->outboxEventIndex = position / 3;
        event->updateSenderInboxEventIndex = 11;
        event->updateReceiverInboxEventIndex = position;
        ASSERT_TRUE(log.storeEvent(event.get()));
    }
    const auto keyOf = [&](int64_t position, std::initializer_list<const char*> names) {
        Item key = base;
        key.addString("events");
        key.addInteger(position);
        for (const char* name : names)
            key.addString(name);
        return key;
    };
    // 1 lost its own row (its children stay), 2 its message, 3 the message's body, 4 holds its
    // status as a text, 5 its type as a text.
    store->remove(keyOf(1, {}), keyOf(1, {}));
    keyOf(2, {"data"}).remove();
    keyOf(3, {"data", "body"}).remove();
    Item text;
    text.addString("two");
    keyOf(4, {"data", "status"}).store(text);
    keyOf(5, {"type"}).store(text);
    Item notAPosition = base;
    notAPosition.addString("events");
    notAPosition.addString("not a position");
    notAPosition.store(Item());

    for (const int64_t position :
         {INT64_MIN, INT64_MIN + 1, int64_t(-2), int64_t(-1), int64_t(0), int64_t(1), int64_t(2), int64_t(3),
          int64_t(4), int64_t(5), int64_t(6), int64_t(7), int64_t(10), INT64_MAX - 1, INT64_MAX}) {
        SCOPED_TRACE(testing::Message() << "position " << position);
        EXPECT_EQ(describeEvent(log.getEventAt(position)),
                  describeEvent(log.getEventAt(keyOf(position, {}))));
    }
    // The table reached what it set out to: whole events, none, and events without message.
    EXPECT_NE(log.getEventAt(int64_t(0)), nullptr);
    EXPECT_EQ(log.getEventAt(int64_t(1)), nullptr);
    ASSERT_NE(log.getEventAt(int64_t(2)), nullptr);
    EXPECT_EQ(log.getEventAt(int64_t(2))->message, nullptr);
}
