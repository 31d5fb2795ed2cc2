// qen::SyncEventDB: the event log's keys, reads, appends and removals.
#include "sync-repo/qenSyncEventDB.h"

#include "core/db/qenStore.h"
#include "core/system/qenLogging.h"
#include "core/types/qenPacket.h"
#include "sync-repo/qenSyncProtocol.h"

namespace qen {

namespace {

constexpr const char* LogTag = "[CHAT.SyncEventDB] ";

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
    SmartPointer<Packet> packet(new Packet(SyncProtocol::SyncEvent, -1));
    if (!key.fetchPacket(packet.get()))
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
    event->message = SyncMessage::createFromStore(data);
    return event;
}

SmartPointer<SyncEvent> SyncEventDB::getEventAt(int64_t position) const {
    return getEventAt(eventKey(position));
}

void SyncEventDB::getRecentEvents(int64_t before, int64_t count, SyncEventList& list) const {
    Item key = eventKey(before);
    for (int64_t added = 0; added < count && key.prev();) {
        if (SmartPointer<SyncEvent> event = getEventAt(key)) {
            list.push_front(std::move(event));
            ++added;
        }
    }
}

void SyncEventDB::getEventsRange(int64_t from, int64_t to, SyncEventList& list) const {
    for (int64_t position = from; position < to; ++position)
        if (SmartPointer<SyncEvent> event = getEventAt(position))
            list.push_back(std::move(event));
}

bool SyncEventDB::storeEvent(SyncEvent* event) const {
    if (!event || !event->message) {
        QEN_LOG_ERROR << LogTag << "can not store an event without message";
        return false;
    }
    const Item key = eventKey(event->position);
    const SmartPointer<Packet> packet = event->serialize();
    Item data = key;
    data.addString("data");
    m_key.begin();
    key.storePacket(packet.get());
    event->message->writeToStore(data);
    m_key.commit();
    return true;
}

void SyncEventDB::overwriteEndPosition(int64_t position) const {
    writePosition("endPosition", position);
}

bool SyncEventDB::appendEvent(SyncEvent* event) const {
    if (!event || !event->message) {
        QEN_LOG_ERROR << LogTag << "can not store an event without message";
        return false;
    }
    m_key.begin();
    const int64_t position = end();
    if (position < 0) {
        if (Store* store = m_key.getStore())
            store->rollback();
        return false;
    }
    event->position = position;
    storeEvent(event);
    writePosition("endPosition", position + 1);
    m_key.commit();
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
