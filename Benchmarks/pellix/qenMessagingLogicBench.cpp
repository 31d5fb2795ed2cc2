// The messaging logic and the local notifications: 10 000 offers within one quiet interval plus
// the showing (goal: at most 5 ms), the idle notification step (goal: at most 0.2 us), composing
// into the outbox and a read acknowledgement on a SQLite file in write-ahead-log mode (goals:
// medians of at most 1 ms and 1.5 ms), each beside the same rows written straight through
// sqlite3, and the merge of a 5 000-contact list into an empty and into an identical contacts
// repository (goals: 100 ms and 30 ms) beside the same list merged into a plain hash map.
#include "core/db/qenMemoryStore.h"
#include "core/system/qenClock.h"
#include "core/system/qenNotification.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenNotificationManager.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenRepository.h"
#include "repo/qenScratchFolder.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::SmartPointer;
using qen::bench::ensureSystem;
using qen::bench::ScratchFolder;

// Different numbers give different GUIDs, and the callers keep their ranges apart: 1 and 2 for the
// user and device, from 100 for partners, from 10000 for listed contacts and from 1000000 for
// messages. A new use needs a range that does not run into these.
GUID numbered(uint64_t number) {
    GUID guid;
    guid.setWord(0, number);
    guid.setWord(2, 0x5eed);
    return guid;
}
const GUID me = numbered(1);
const GUID myDevice = numbered(2);

// The frame clock reads what the benchmark sets.
int64_t g_microseconds = 0;
// Splits the count into seconds and the remaining microseconds: 1500 ms is stored as 1500000 and
// comes back as {1, 500000}.
qen::Clock::TimeOfDay fakeTimeOfDay() {
    return {g_microseconds / 1000000, g_microseconds % 1000000};
}
// The local static runs its initialiser on the first call alone, so later benchmarks can call this
// freely without resetting the clock again. It has to come before setClock, whose time would
// otherwise not reach the frame clock.
void installFakeClock() {
    ensureSystem();
    static const bool installed = [] {
        qen::internal::g_system->internals->frameClock = qen::Clock(fakeTimeOfDay);
        qen::internal::g_system->internals->frameClock.reset();
        return true;
    }();
    (void)installed;
}
// Writing the variable is not enough: getTime makes the system read the clock again, so code that
// looks at the system's time sees the new value at once.
uint32_t setClock(int64_t ms) {
    g_microseconds = ms * 1000;
    return qen::internal::g_system->getTime();
}

// Receives the shown notifications as the shell's banner would.
class Sink : public qen::Object {
    QEN_OBJECT(Sink)
public:
    // Counts the calls and does not keep the pointer, so the notification's lifetime is
    // unaffected.
    void show(qen::Notification*) { ++shown; }
    int shown = 0;
};

void BM_NotificationOffersAndShowing(benchmark::State& state) {
    installFakeClock();
    SmartPointer<Sink> sink(new Sink);
    qen::internal::g_system->delegateInAppNotification.connect(sink.get(), &Sink::show);
    std::vector<SmartPointer<qen::Notification>> offers;
    // The offers are built before the timed loop and reused by each iteration, so the measurement
    // covers handing them over and showing the result, not their construction.
    for (int i = 0; i < 10000; ++i) {
        SmartPointer<qen::Notification> notification(new qen::Notification);
        notification->title = "Partner";
        notification->message = "New message";
        // Partners 100, 101 and 102 take turns, so neighbouring offers come from different
        // partners.
        const GUID partner = numbered(100 + uint64_t(i % 3));
        notification->extraData = qen::NotificationManager::makePayload(2, &partner);
        offers.push_back(notification);
    }
    int64_t now = 1000;
    for (auto _ : state) {
        // The clock stands still during the 10 000 offers, which puts them at the same instant.
        // With a quiet interval of Q, the first iteration offers at 1000 and processes at 1000 +
        // Q, and the next one starts at 1001 + Q.
        setClock(now);
        // A fresh manager per iteration, so no pending notification or earlier showing time
        // carries over.
        qen::NotificationManager manager;
        for (const SmartPointer<qen::Notification>& offer : offers)
            manager.showNotification(offer.get(), 1);
        now += qen::NotificationManager::QuietIntervalMs;
        setClock(now);
        manager.processEvents();
        ++now;
    }
    // Each iteration must end in exactly one showing, however many offers went in: 5 iterations
    // mean a count of 5. The sink is new for each run, so the count starts at zero.
    if (sink->shown != int(state.iterations()))
        state.SkipWithError("a collection was not shown once");
    // The delegate belongs to the system and outlives this function, while the sink does not.
    // Clearing it lets the next run connect its own sink without the old one still being attached.
    qen::internal::g_system->delegateInAppNotification.clear();
}
BENCHMARK(BM_NotificationOffersAndShowing)->Unit(benchmark::kMillisecond);

// The same through createMessageNotification: names from a 200-contact repository, texts and
// payloads built per message.
void BM_MessageNotificationsAndShowing(benchmark::State& state) {
    installFakeClock();
    SmartPointer<qen::Repository> contacts(new qen::Repository(qen::Repository::Usage::Contacts));
    for (uint64_t n = 0; n < 200; ++n) {
        SmartPointer<qen::Datum> datum(new qen::Datum);
        // Contacts take GUIDs 100 to 299, the same range the senders below are drawn from, so each
        // sender has a contact whose name can be found. With 10 000 messages, each contact sends
        // 50.
        datum->datumGUID = numbered(100 + n);
        SmartPointer<qen::DatumExtContact> contact(new qen::DatumExtContact);
        contact->userGUID = datum->datumGUID;
        contact->userName = "Contact " + std::to_string(n);
        datum->setContact(contact.get());
        contacts->addDatum(datum.get());
    }
    std::vector<SmartPointer<qen::SyncEvent>> events;
    for (uint64_t i = 0; i < 10000; ++i) {
        SmartPointer<qen::SyncMessage> message(new qen::SyncMessage);
        message->senderGUID = numbered(100 + i % 200);
        message->receiverGUID = me;
        message->status = 1;
        message->body = "the report is ready";
        events.push_back(
            SmartPointer<qen::SyncEvent>(new qen::SyncEvent(qen::SyncEvent::Create, message.get())));
    }
    int64_t now = 1000;
    // The same clock pattern as in the benchmark above, but no sink is connected here, so the
    // showings are not counted.
    for (auto _ : state) {
        setClock(now);
        qen::NotificationManager manager;
        for (const SmartPointer<qen::SyncEvent>& event : events)
            manager.createMessageNotification(me, contacts.get(), event.get());
        now += qen::NotificationManager::QuietIntervalMs;
        setClock(now);
        manager.processEvents();
        ++now;
    }
}
BENCHMARK(BM_MessageNotificationsAndShowing)->Unit(benchmark::kMillisecond);

void BM_NotificationIdleStep(benchmark::State& state) {
    installFakeClock();
    setClock(1000);
    // Nothing is ever offered to this manager and the clock stays at 1000, so each step finds no
    // work to do.
    SmartPointer<qen::NotificationManager> manager(new qen::NotificationManager);
    for (auto _ : state) {
        manager->processEvents();
        benchmark::DoNotOptimize(manager->m_pendingNotification.get());
    }
}
BENCHMARK(BM_NotificationIdleStep);

// A local database with a signed-in user's logs, as the application logic keeps them.
struct Messaging {
    Messaging() {
        ensureSystem();
        store = new qen::SQLiteStore(folder.database().c_str(), false, nullptr);
        // Items serve as key prefixes here. The copies of root are extended separately, giving
        // "pellix", "messaging" for one and "pellix", "clientuserlist" for the other.
        Item root(store.get());
        root.addString("pellix");
        Item messaging = root, users = root;
        messaging.addString("messaging");
        users.addString("clientuserlist");
        logic = new qen::MessagingLogic(messaging, users);
        logic->m_userGUID = me;
        logic->m_deviceGUID = myDevice;
        logic->m_userItem = users;
        logic->m_userItem.addGUID(me);
        // The handler receives the users prefix without the user's GUID and takes the GUID as its
        // own argument, whereas m_userItem above already has it appended. It works on the same
        // store as the logic, which is how the benchmarks can check or prepare what the logic
        // uses.
        handler = std::make_unique<qen::SyncClientHandler>(users, me, myDevice);
        handler->initializeDB();
    }
    // A destructor's body runs before the members are destroyed, so the database is closed while
    // the logic, the handler and the folder still exist.
    ~Messaging() { store->close(); }

    // Declared first and therefore destroyed last: the folder with the database file must outlast
    // the store that has it open.
    ScratchFolder folder;
    SmartPointer<qen::SQLiteStore> store;
    SmartPointer<qen::MessagingLogic> logic;
    std::unique_ptr<qen::SyncClientHandler> handler;
};

const std::string Body(120, 'm');

void BM_ComposeIntoOutbox(benchmark::State& state) {
    Messaging messaging;
    // Counts the composed messages and also picks the receiver, cycling through partners 100 to
    // 149. The database is new for each run, so the outbox end position must equal this count
    // afterwards; the check runs outside the timed loop.
    uint64_t n = 0;
    for (auto _ : state)
        messaging.logic->slotComposeSendMessage(Body.c_str(), GUID(), nullptr, false,
                                                numbered(100 + n++ % 50), 0);
    if (messaging.handler->getOutboxEndPosition() != int64_t(n))
        state.SkipWithError("a composed message is missing from the outbox");
}
BENCHMARK(BM_ComposeIntoOutbox)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Received messages, stored as the incoming query stores them, for the acknowledgements.
std::vector<SmartPointer<qen::SyncEvent>> receive(const qen::SyncClientHandler& handler, int count) {
    std::vector<SmartPointer<qen::SyncEvent>> events;
    for (int i = 0; i < count; ++i) {
        SmartPointer<qen::SyncMessage> message(new qen::SyncMessage);
        message->messageGUID = numbered(1000000 + uint64_t(i));
        message->senderGUID = numbered(100 + uint64_t(i % 50));
        message->receiverGUID = me;
        message->status = 1;
        message->body = Body;
        SmartPointer<qen::SyncEvent> event(new qen::SyncEvent(qen::SyncEvent::Create, message.get()));
        // The position is the end of the inbox just before this message is stored, so it has to be
        // read anew for each message and ahead of handleEvent. Reading it once before the loop
        // would give them the same position.
        event->position = handler.getGlobalInboxEndPosition();
        handler.handleEvent(event.get());
        events.push_back(event);
    }
    return events;
}

void BM_ReadAcknowledgement(benchmark::State& state) {
    // The database, the events and the index below are static, so the repetitions share them and
    // the costly filling happens once.
    static Messaging messaging;
    static std::vector<SmartPointer<qen::SyncEvent>> events = [] {
        // One transaction around the 20 000 messages spares the setup a commit per message.
        messaging.store->begin();
        std::vector<SmartPointer<qen::SyncEvent>> received = receive(*messaging.handler, 20000);
        messaging.store->commit();
        return received;
    }();
    // Carries on across repetitions, so no message is acknowledged twice and each call finds an
    // unread one.
    static size_t next = 0;
    for (auto _ : state) {
        if (next == events.size()) {
            state.SkipWithError("out of unread messages");
            // SkipWithError does not leave the loop by itself; without the break the next
            // statement would read past the end of events.
            break;
        }
        messaging.logic->slotSendMessageReadACK(events[next++].get());
    }
}
// The iteration count is fixed because each iteration uses up a message: 5 repetitions of 2000
// take 10 000 of the 20 000 stored. Raising either number beyond that supply ends in the error
// above.
BENCHMARK(BM_ReadAcknowledgement)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A store that keeps every row written to it, in order, as well as holding it.
class RecordingStore : public qen::MemoryStore {
public:
    void set(const Item& key, const Item& value) override {
        // Writing the same key twice records two rows, although the memory store then holds one
        // value, so the replay repeats each write and not just the final state.
        rows.emplace_back(key, value);
        MemoryStore::set(key, value);
    }
    std::vector<std::pair<Item, Item>> rows;
};

// The rows that n operations write, each operation's rows apart; with received, the operations
// find n received messages (the memory store copies itself per transaction: keep n small).
template <class Operation>
std::vector<std::vector<std::pair<Item, Item>>> rowsOf(int n, bool received, Operation operation) {
    SmartPointer<RecordingStore> recording(new RecordingStore);
    Item root(recording.get());
    root.addString("pellix");
    Item messaging = root, users = root;
    messaging.addString("messaging");
    users.addString("clientuserlist");
    SmartPointer<qen::MessagingLogic> logic(new qen::MessagingLogic(messaging, users));
    logic->m_userGUID = me;
    logic->m_deviceGUID = myDevice;
    logic->m_userItem = users;
    const qen::SyncClientHandler handler(users, me, myDevice);
    handler.initializeDB();
    // The events are held here until the function returns, because the operations get plain
    // pointers to them.
    const std::vector<SmartPointer<qen::SyncEvent>> events =
        received ? receive(handler, n) : std::vector<SmartPointer<qen::SyncEvent>>();
    std::vector<std::vector<std::pair<Item, Item>>> rows;
    for (int i = 0; i < n; ++i) {
        // Drops the rows of the setup and of the previous operation, so what is recorded next
        // belongs to operation i alone.
        recording->rows.clear();
        // Without received messages the event is null, so an operation used that way must not
        // touch it.
        operation(*logic, received ? events[size_t(i)].get() : nullptr, i);
        rows.push_back(recording->rows);
    }
    return rows;
}

// Replays each operation's rows through a stock key/value table, one transaction per operation.
void replayThroughSqlite(benchmark::State& state,
                         const std::vector<std::vector<std::pair<Item, Item>>>& rows) {
    ScratchFolder folder;
    sqlite3* db = nullptr;
    sqlite3_open_v2(folder.database().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // In write-ahead-log mode, synchronous = NORMAL syncs the log at checkpoints and not at each
    // commit, and exclusive locking keeps the file lock between transactions. Both bear directly
    // on the time per operation.
    sqlite3_exec(db,
                 "PRAGMA temp_store = MEMORY; PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = WAL;"
                 "PRAGMA synchronous = NORMAL; CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Prepared once and reused, so parsing is not timed. OR REPLACE is needed because keys recur
    // when the recorded operations are replayed again; a plain INSERT would fail on the primary
    // key.
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t VALUES(?1,?2)", -1, &insert, nullptr);
    size_t n = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // The operations are replayed in a circle: with 1000 recorded, iteration 1001 starts again
        // at the first. The list must not be empty, since its size is the divisor.
        for (const auto& [key, value] : rows[n++ % rows.size()]) {
            // SQLITE_STATIC tells SQLite not to copy the bytes, so key and value must stay
            // unchanged until the step is done. They do, as rows is constant and outlives the
            // loop.
            sqlite3_bind_blob(insert, 1, key.data(), int(key.length()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 2, value.data(), int(value.length()), SQLITE_STATIC);
            sqlite3_step(insert);
            // A stepped statement has to be reset before new values can be bound to it.
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Taken from the first operation as a sample; it is not an average over the recorded
    // operations.
    state.counters["rows/op"] = double(rows[0].size());
    // The statement goes first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

void BM_ComposeRowsThroughSqlite(benchmark::State& state) {
    ensureSystem();
    // rowsOf finishes before the replay starts, so the messaging logic is not part of the timing.
    // Body and partners match those of BM_ComposeIntoOutbox, which keeps the two results
    // comparable.
    replayThroughSqlite(state, rowsOf(1000, false, [](qen::MessagingLogic& logic, qen::SyncEvent*, int i) {
                            logic.slotComposeSendMessage(Body.c_str(), GUID(), nullptr, false,
                                                         numbered(100 + uint64_t(i % 50)), 0);
                        }));
}
BENCHMARK(BM_ComposeRowsThroughSqlite)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_AcknowledgementRowsThroughSqlite(benchmark::State& state) {
    ensureSystem();
    // 200 operations here against 1000 for composing, because each one needs a received message
    // already in the memory store.
    replayThroughSqlite(state, rowsOf(200, true, [](qen::MessagingLogic& logic, qen::SyncEvent* event, int) {
                            logic.slotSendMessageReadACK(event);
                        }));
}
BENCHMARK(BM_AcknowledgementRowsThroughSqlite)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A received contact list of `count` people, as the contact list client hands it over.
SmartPointer<qen::Repository> contactList(int count) {
    SmartPointer<qen::Repository> list(new qen::Repository(qen::Repository::Usage::Contacts));
    for (int i = 0; i < count; ++i) {
        SmartPointer<qen::Datum> datum(new qen::Datum);
        datum->datumGUID = numbered(10000 + uint64_t(i));
        SmartPointer<qen::DatumExtContact> contact(new qen::DatumExtContact);
        contact->userGUID = datum->datumGUID;
        contact->userName = "Dr. Contact Number " + std::to_string(i);
        // Indices 0, 17, 34 and so on up to 4998 become groups, which makes 295 of 5000, so the
        // merge meets both kinds of flags.
        contact->userFlags = i % 17 == 0 ? qen::DatumExtContact::FlagGroup : 0;
        datum->setContact(contact.get());
        list->addDatum(datum.get());
    }
    return list;
}

constexpr int ListSize = 5000;

// Arg 0: into an empty repository; 1: into one that already holds the same list.
void BM_MergeContactList(benchmark::State& state) {
    ensureSystem();
    const bool identical = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        SmartPointer<qen::Repository> contacts(new qen::Repository(qen::Repository::Usage::Contacts));
        // The merge changes its target, so the starting state is rebuilt for each iteration while
        // the timer is paused. The list merged here and the one received below are separate
        // objects with equal contents, so the identical case has to compare values, not pointers.
        if (identical)
            contacts->mergeContactRepository(me, contactList(ListSize).get());
        SmartPointer<qen::Repository> received = contactList(ListSize);
        state.ResumeTiming();
        contacts->mergeContactRepository(me, received.get());
        benchmark::DoNotOptimize(contacts->datums.size());
        state.PauseTiming();
        // The same size is expected for both arguments: merging an identical list must not add
        // duplicates.
        if (contacts->datums.size() != size_t(ListSize))
            state.SkipWithError("the merged list lost contacts");
        // Both repositories are released while the timer is paused, so freeing thousands of
        // contacts does not count as merge time.
        contacts = nullptr;
        received = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeContactList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer: the same list taken into a hash map by contact GUID, names compared and replaced.
void BM_MergeContactListIntoHashMap(benchmark::State& state) {
    ensureSystem();
    const bool identical = state.range(0) == 1;
    struct Entry {
        std::string name;
        int32_t flags;
    };
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<GUID, Entry> contacts;
        SmartPointer<qen::Repository> received = contactList(ListSize);
        if (identical)
            for (const SmartPointer<qen::Datum>& datum : received->datums)
                contacts[datum->getContact()->userGUID] = {datum->getContact()->userName,
                                                           datum->getContact()->userFlags};
        state.ResumeTiming();
        for (const SmartPointer<qen::Datum>& datum : received->datums) {
            const qen::DatumExtContact& contact = *datum->getContact();
            // A missing GUID gets an entry with an empty name and flags 0. The listed names are
            // never empty, so such an entry always differs and is filled in; in the identical case
            // the entry matches and nothing is written.
            Entry& entry = contacts[contact.userGUID];
            if (entry.name != contact.userName || entry.flags != contact.userFlags)
                entry = {contact.userName, contact.userFlags};
        }
        benchmark::DoNotOptimize(contacts.size());
    }
}
BENCHMARK(BM_MergeContactListIntoHashMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
