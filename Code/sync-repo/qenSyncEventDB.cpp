// qen::SyncEventDB: the event log's keys, reads, appends and removals.
#include "sync-repo/qenSyncEventDB.h"

#include "core/db/qenStore.h"
#include "core/system/qenLogging.h"
#include "core/types/qenPacket.h"
#include "core/types/qenRecordRows.h"
#include "repo/qenScannedRows.h"
#include "sync-repo/qenSyncEventMembers.h"
#include "sync-repo/qenSyncEventRows.h"
#include "sync-repo/qenSyncMessage.h"
#include "sync-repo/qenSyncProtocol.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace qen {

namespace {

constexpr const char* LogTag = "[CHAT.SyncEventDB] ";

// Whether the event carries a message to store; logs the refusal when not.
bool hasMessage(const SyncEvent* event) {
    if (event && event->message)
        return true;
    QEN_LOG_ERROR << LogTag << "can not store an event without message";
    return false;
}

// Whether row lies below subtree: keys are whole self-delimiting elements, so a longer row that
// begins with all of subtree's bytes begins with its elements.
bool isBelow(const Item& row, const Item& subtree) {
    return row.length() > subtree.length() && std::memcmp(row.data(), subtree.data(), subtree.length()) == 0;
}

// Whether a scanned row is an event's own, one element below the events key: what
// key.depth() == events.depth() + 1 says, without walking the shared leading elements again for
// a row that begins with the events key's bytes.
bool isEventRow(const Item& key, const Item& events, int eventDepth) {
    const uint32_t shared = events.length();
    if (key.length() <= shared || std::memcmp(key.data(), events.data(), shared) != 0)
        return key.depth() == eventDepth;
    int pos = int(shared);
    if (key.decodeSkipElement(pos) == int(shared))
        return key.depth() == eventDepth;
    // Only the leading valid elements count: a row that goes on with a broken one is as deep.
    const int end = pos;
    return uint32_t(end) == key.length() || key.decodeSkipElement(pos) == end;
}

} // namespace

SyncEventDB::SyncEventDB(const Item& key)
    : m_key(key) {}

Item SyncEventDB::child(const char* name) const {
    Item key = m_key;
    key.addString(name);
    return key;
}

Item SyncEventDB::eventKey(int64_t position) const {
    Item key = child("events");
    key.addInteger(position);
    return key;
}

bool SyncEventDB::readPosition(const char* name, int64_t& out) const {
    const Item* value = child(name).fetch();
    int pos = 0;
    return value && value->decodeElementAsInteger(pos, out);
}

void SyncEventDB::writePosition(const char* name, int64_t position) const {
    Item value;
    value.addInteger(position);
    child(name).store(value);
}

void SyncEventDB::initialize() const {
    writePosition("startPosition", 0);
    writePosition("endPosition", 0);
}

int64_t SyncEventDB::begin() const {
    int64_t position = -1;
    if (!readPosition("startPosition", position)) {
        QEN_LOG_ERROR << LogTag << "can not read startposition";
        return -1;
    }
    return position;
}

int64_t SyncEventDB::end() const {
    int64_t position = -1;
    if (!readPosition("endPosition", position)) {
        QEN_LOG_ERROR << LogTag << "can not read endposition from " << m_key.asString() << " result=" << -1;
        return -1;
    }
    return position;
}

SmartPointer<SyncEvent> SyncEventDB::getEventAt(const Item& key) const {
    return readEvent(key, nullptr);
}

SmartPointer<SyncEvent> SyncEventDB::readEvent(const Item& key, ScannedRows* rows) {
    // Rows read into memory give the event's and its message's records each in one walk,
    // exactly as fetchPacket would read them member by member.
    const auto fetch = [rows](const Item& at, Packet* into) {
        return rows ? rows->fetchRecord(at, into) : at.fetchPacket(into);
    };
    SmartPointer<Packet> packet(new Packet(SyncProtocol::SyncEvent, -1));
    if (!fetch(key, packet.get()))
        return nullptr;
    SmartPointer<SyncEvent> event = SyncEvent::createFromPacket(packet.get());
    Item last;
    int64_t position = -1;
    int pos = 0;
    if (!event || !key.trail(last) || !last.decodeElementAsInteger(pos, position))
        return nullptr;
    event->position = position;
    Item data = key;
    data.addString("data");
    // As SyncMessage::createFromStore reads it.
    SmartPointer<Packet> message(new Packet(SyncProtocol::SyncMessage, -1));
    if (fetch(data, message.get()))
        event->message = SyncMessage::createFromPacket(message.get());
    return event;
}

SmartPointer<SyncEvent> SyncEventDB::getEventAt(int64_t position) const {
    Store* store = m_key.getStore();
    if (!store)
        return nullptr;
    // The event's rows and its message's, a score of them, come in one range scan and are read
    // in memory, instead of one point read of the engine's each.
    Item from = eventKey(position);
    from.setStore(nullptr);
    Item to = from;
    to.addEnd();
    SmartPointer<ScannedRows> rows(new ScannedRows);
    store->scan(from, to, [&](const Item& key, const Item& value) { rows->append(key, value); });
    from.setStore(rows.get());
    return readEvent(from, rows.get());
}

void SyncEventDB::getRecentEvents(int64_t before, int64_t count, SyncEventList& list) const {
    Store* store = m_key.getStore();
    if (!store || count <= 0)
        return;
    // The positions just below `before` are read in one range scan, each event decoded from its
    // rows as the scan hands them over; an event whose rows are not in the form its writer leaves
    // is read afterwards as a record from the store. Only where gaps leave the page short does the
    // next window start below the nearest stored key. Events arrive oldest first within a window
    // and each window lies below the one before.
    const Item eventsKey = child("events");
    const int eventDepth = eventsKey.depth() + 1;
    SyncEventRows rows(eventsKey);
    int64_t added = 0;
    int64_t high = before; // one past the window's last position
    auto pageStart = list.begin();
    // The entry's event, read from the store when the rows left it there.
    const auto eventOf = [store](SyncEventRows::Entry& entry) {
        if (entry.event)
            return std::move(entry.event);
        entry.key.setStore(store);
        return readEvent(entry.key, nullptr);
    };
    while (added < count) {
        const int64_t wanted = count - added;
        const int64_t low = high > INT64_MIN + wanted ? high - wanted : INT64_MIN;
        rows.clear();
        Item from = eventKey(low);
        from.setStore(nullptr);
        Item to = eventKey(high);
        to.setStore(nullptr);
        // Most rows are members of the event being built, which lie deeper than an event's row:
        // only the others are measured.
        store->scan(from, to, [&](const Item& key, const Item& value) {
            if (!rows.addMember(key, value))
                rows.add(key, value, isEventRow(key, eventsKey, eventDepth));
        });
        std::vector<SyncEventRows::Entry>& events = rows.entries();
        // Newest first, as the walk below would find them, but put in oldest first. When the page
        // takes every event of the window, they are read oldest first.
        SyncEventList window;
        if (int64_t(events.size()) <= count - added) {
            for (SyncEventRows::Entry& entry : events) {
                if (SmartPointer<SyncEvent> event = eventOf(entry)) {
                    window.push_back(std::move(event));
                    ++added;
                }
            }
        } else {
            for (auto it = events.rbegin(); it != events.rend() && added < count; ++it) {
                if (SmartPointer<SyncEvent> event = eventOf(*it)) {
                    window.push_front(std::move(event));
                    ++added;
                }
            }
        }
        list.splice(pageStart, window);
        pageStart = list.begin();
        if (added >= count || low == INT64_MIN)
            break;
        // The nearest stored key below the window: its position starts the next window, and a
        // key that is no position is read the slow way, one key at a time, as before.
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
            if (SmartPointer<SyncEvent> event = getEventAt(key)) {
                list.push_front(std::move(event));
                ++added;
            }
        }
        break;
    }
}

void SyncEventDB::getEventsRange(int64_t from, int64_t to, SyncEventList& list) const {
    Store* store = m_key.getStore();
    if (!store)
        return;
    // Windows of positions, each read in one range scan into memory and decoded there, oldest
    // first; the window bounds the memory a long range holds at once.
    constexpr int64_t Window = 1024;
    const Item eventsKey = child("events");
    const int eventDepth = eventsKey.depth() + 1;
    SmartPointer<ScannedRows> rows(new ScannedRows);
    std::vector<Item> events;
    for (int64_t low = from; low < to;) {
        const int64_t high = to - low > Window ? low + Window : to;
        rows->clearRows();
        events.clear();
        Item first = eventKey(low);
        first.setStore(nullptr);
        Item last = eventKey(high);
        last.setStore(nullptr);
        store->scan(first, last, [&](const Item& key, const Item& value) {
            rows->append(key, value, eventsKey.length());
            if (isEventRow(key, eventsKey, eventDepth))
                events.emplace_back(key);
        });
        for (Item& key : events) {
            key.setStore(rows.get());
            if (SmartPointer<SyncEvent> event = readEvent(key, rows.get()))
                list.push_back(std::move(event));
        }
        low = high;
    }
}

bool SyncEventDB::storeEvent(SyncEvent* event) const {
    if (!hasMessage(event))
        return false;
    m_key.begin();
    storeEventInTransaction(event);
    m_key.commit();
    return true;
}

bool SyncEventDB::storeEventInTransaction(SyncEvent* event) const {
    if (!hasMessage(event))
        return false;
    // The rows storePacket of the event and the message's writeToStore leave, in their order,
    // inside the caller's transaction: no savepoint of their own, and no read of what this call
    // has just settled. The message's key is gone after the removal of its subtree, and its
    // parent, the event's key, was stored just before.
    storeEventAtItsPosition(event);
    return true;
}

void SyncEventDB::storeEventRecords(const Item& key, SyncEvent* event) const {
    // The member rows come straight from the fields; the packets only where the schemes are not
    // the ones composed there.
    if (!storeEventMembers(key, *event))
        storePacketMembers(key, event->serialize().get());
    Item data = key;
    data.addString("data");
    data.remove();
    if (Store* store = key.getStore())
        store->set(data, Item());
    if (!storeMessageMembers(data, *event->message))
        storePacketMembers(data, event->message->serialize().get());
}

void SyncEventDB::storeEventAtItsPosition(SyncEvent* event) const {
    const Item key = eventKey(event->position);
    Store* store = key.getStore();
    if (!store)
        return; // nothing to write to: the general store writes nothing either
    // The rows below the event's subtree end at the event's own rows when it is stored, else at
    // the rows of the events before it, else at their parent "events" itself when it is stored;
    // any of its descendants shows it stored, as every stored key's ancestors are.
    Item bound = key;
    bound.addEnd();
    Item below;
    const bool found = store->prev(bound, below);
    bool keyStored = false;
    bool parentStored = false;
    if (found && below == key) {
        keyStored = true;
    } else if (found && isBelow(below, key)) {
        // A row of the event without the event's own: the general reads decide.
        keyStored = key.exists();
        parentStored = !keyStored && child("events").exists();
    } else if (found) {
        const Item events = child("events");
        parentStored = below == events || isBelow(below, events);
    }
    if (!keyStored) {
        if (parentStored)
            store->set(key, Item());
        else
            key.store(Item());
    }
    // From here the event's members and its message's subtree, in their order.
    storeEventRecords(key, event);
}

void SyncEventDB::storeMessageStatus(int64_t position, int32_t status) const {
    // The row's key and value as the message's item form writes its "status" member.
    Item key = eventKey(position);
    key.addString("data");
    key.addString("status");
    Item value;
    value.addInteger(int64_t(status));
    key.store(value);
}

void SyncEventDB::overwriteEndPosition(int64_t position) const {
    writePosition("endPosition", position);
}

void SyncEventDB::overwriteEndPositionOfStoredLog(int64_t position) const {
    // The row writePosition writes when it finds the parent stored, as it would.
    Item value;
    value.addInteger(position);
    if (Store* store = m_key.getStore())
        store->set(child("endPosition"), value);
}

bool SyncEventDB::appendEvent(SyncEvent* event) const {
    if (!hasMessage(event))
        return false;
    m_key.begin();
    if (!appendEventInTransaction(event)) {
        if (Store* store = m_key.getStore())
            store->rollback();
        return false;
    }
    m_key.commit();
    return true;
}

bool SyncEventDB::appendEventInTransaction(SyncEvent* event, KnownEnd* known) const {
    if (!hasMessage(event))
        return false;
    // Nothing is written before the end is known: a log without end is left as it was.
    const int64_t position = known && known->position >= 0 ? known->position : end();
    if (position < 0)
        return false;
    event->position = position;
    storeEventAtItsPosition(event);
    if (known && (known->written || known->read)) {
        // The end's row was written or read before in this transaction, so its parent is stored:
        // the row is written without looking for the parent again.
        overwriteEndPositionOfStoredLog(position + 1);
    } else {
        writePosition("endPosition", position + 1);
    }
    if (known) {
        known->position = position + 1;
        known->written = true;
    }
    return true;
}

void SyncEventDB::removeEventsBefore(int64_t position) const {
    const int64_t start = begin();
    if (start == position)
        return;
    m_key.begin();
    if (start < position) {
        // One range covers every event from the start up to p with its message, however many
        // positions the range spans.
        Store* store = m_key.getStore();
        Item to = eventKey(position - 1);
        to.addEnd();
        store->remove(eventKey(start), to);
    }
    writePosition("startPosition", position);
    m_key.commit();
}

void SyncEventDB::removeEventAt(int64_t position) const {
    eventKey(position).remove();
}

} // namespace qen
