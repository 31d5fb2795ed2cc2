// qen::SyncEventRows: an event and its message decoded from their rows in scan order.
#include "sync-repo/qenSyncEventRows.h"

#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "sync-repo/qenSyncEventMembers.h"
#include "sync-repo/qenSyncMessage.h"
#include "sync-repo/qenSyncProtocol.h"

#include <cstring>
#include <string_view>

namespace qen {

namespace {

// What a record read gives for an event and a message none of whose members are stored, and
// whether the schemes are the ones decoded here.
struct Blank {
    Blank() {
        SmartPointer<Packet> eventPacket(new Packet(SyncProtocol::SyncEvent, -1));
        event = SyncEvent::createFromPacket(eventPacket.get());
        SmartPointer<Packet> messagePacket(new Packet(SyncProtocol::SyncMessage, -1));
        message = SyncMessage::createFromPacket(messagePacket.get());
        decodable =
            event && message &&
            schemeHoldsItemFormMembers(SyncProtocol::SyncEvent,
                                       {{"outboxDeviceGUID", &typeid(GUID)},
                                        {"updateSenderInboxEventIndex", &typeid(int64_t)},
                                        {"updateReceiverInboxEventIndex", &typeid(int64_t)},
                                        {"outboxEventIndex", &typeid(int64_t)},
                                        {"position", &typeid(int64_t)},
                                        {"type", &typeid(int32_t)}}) &&
            schemeHoldsItemFormMembers(SyncProtocol::SyncMessage, {{"messageGUID", &typeid(GUID)},
                                                                   {"groupGUID", &typeid(GUID)},
                                                                   {"senderGUID", &typeid(GUID)},
                                                                   {"receiverGUID", &typeid(GUID)},
                                                                   {"createTime", &typeid(int64_t)},
                                                                   {"postTime", &typeid(int64_t)},
                                                                   {"status", &typeid(int32_t)},
                                                                   {"flags", &typeid(int32_t)},
                                                                   {"attachedDatumGUID", &typeid(GUID)},
                                                                   {"body", &typeid(char)}});
    }
    SmartPointer<SyncEvent> event;
    SmartPointer<SyncMessage> message;
    bool decodable = false;
};

const Blank& blank() {
    static const Blank instance;
    return instance;
}

// The stored value's first element as the members read it; unchanged when it is none of theirs.
void readInteger(const Item& value, int64_t& out) {
    int pos = 0;
    int64_t number;
    if (value.decodeElementAsInteger(pos, number))
        out = number;
}

// A 32-bit member keeps the low 32 bits of the stored integer and reads them back signed.
void readInteger32(const Item& value, int32_t& out) {
    int pos = 0;
    int64_t number;
    if (value.decodeElementAsInteger(pos, number))
        out = int(number);
}

void readGUID(const Item& value, GUID& out) {
    int pos = 0;
    GUID guid;
    if (value.decodeElementAsGUID(pos, guid))
        out = guid;
}

} // namespace

SyncEventRows::SyncEventRows(const Item& eventsKey) {
    m_eventsKey.setData(eventsKey.data(), eventsKey.length());
}

void SyncEventRows::clear() {
    m_entries.clear();
    m_current.clear();
    m_building = false;
}

void SyncEventRows::giveUp() {
    if (!m_building)
        return;
    Entry& entry = m_entries.back();
    entry.event = nullptr;
    entry.key.setData(m_current.data(), uint32_t(m_current.size()));
    m_building = false;
}

void SyncEventRows::add(const Item& key, const Item& value, bool eventRow) {
    const uint8_t* bytes = key.data();
    const uint32_t length = key.length();
    if (eventRow) {
        // The events key's bytes and one whole integer, the position, ending the key.
        const uint32_t shared = m_eventsKey.length();
        int pos = int(shared);
        int64_t position = 0;
        const bool whole = blank().decodable && length > shared &&
                           std::memcmp(bytes, m_eventsKey.data(), shared) == 0 &&
                           key.decodeElementAsInteger(pos, position) && uint32_t(pos) == length;
        // Rows below a whole event key come before the next whole one, so the event before is
        // complete. A key that is no whole position (the event's key and a broken element, as
        // deep as it) may lie among the rows of the event before: that one is read as a record.
        if (!whole)
            giveUp();
        m_building = false;
        m_entries.emplace_back();
        Entry& entry = m_entries.back();
        m_current.assign(bytes, bytes + length);
        if (!whole) {
            entry.key.setData(bytes, length);
            return;
        }
        const SyncEvent& empty = *blank().event;
        entry.event = new SyncEvent(empty.type, nullptr);
        entry.event->updateSenderInboxEventIndex = empty.updateSenderInboxEventIndex;
        entry.event->updateReceiverInboxEventIndex = empty.updateReceiverInboxEventIndex;
        entry.event->outboxDeviceGUID = empty.outboxDeviceGUID;
        entry.event->outboxEventIndex = empty.outboxEventIndex;
        entry.event->position = position;
        m_building = true;
        return;
    }
    // A row between the event's row and the next one's that is not the event's key and whole
    // texts might be one a record read finds for a member (its elements equal, its bytes not):
    // the record reader decides.
    if (m_building && !addMember(key, value))
        giveUp();
}

bool SyncEventRows::addMember(const Item& key, const Item& value) {
    if (!m_building)
        return false;
    const uint8_t* bytes = key.data();
    const uint32_t length = key.length();
    const uint32_t parent = uint32_t(m_current.size());
    if (length <= parent || std::memcmp(bytes, m_current.data(), parent) != 0)
        return false;
    const char* texts[2] = {nullptr, nullptr};
    uint32_t lengths[2] = {0, 0};
    int count = 0;
    for (uint32_t at = parent; at < length; ++count) {
        if (bytes[at] != Item::TagString)
            return false;
        const void* nul = std::memchr(bytes + at + 1, 0, length - at - 1);
        if (!nul)
            return false;
        const uint32_t end = uint32_t(static_cast<const uint8_t*>(nul) - bytes);
        if (count < 2) {
            texts[count] = reinterpret_cast<const char*>(bytes + at + 1);
            lengths[count] = end - at - 1;
        }
        at = end + 1;
    }
    // Rows deeper than a message's members are no member of either record.
    const bool underData = std::string_view(texts[0], lengths[0]) == "data";
    if (count == 1 && underData) {
        // The message's own row: a message none of whose members are stored yet.
        m_entries.back().event->message = new SyncMessage(*blank().message);
    } else if (count == 1) {
        setEventMember(texts[0], lengths[0], value);
    } else if (count == 2 && underData) {
        // Without the message's own row, which comes before its members, there is no message.
        setMessageMember(texts[1], lengths[1], value);
    }
    return true;
}

void SyncEventRows::setEventMember(const char* text, uint32_t length, const Item& value) {
    SyncEvent& event = *m_entries.back().event;
    const std::string_view name(text, length);
    if (name == "outboxDeviceGUID") {
        readGUID(value, event.outboxDeviceGUID);
    } else if (name == "outboxEventIndex") {
        readInteger(value, event.outboxEventIndex);
    } else if (name == "type") {
        int32_t type = int32_t(event.type);
        readInteger32(value, type);
        event.type = SyncEvent::EventType(type);
    } else if (name == "updateReceiverInboxEventIndex") {
        readInteger(value, event.updateReceiverInboxEventIndex);
    } else if (name == "updateSenderInboxEventIndex") {
        readInteger(value, event.updateSenderInboxEventIndex);
    }
}

void SyncEventRows::setMessageMember(const char* text, uint32_t length, const Item& value) {
    SyncMessage* message = m_entries.back().event->message.get();
    if (!message)
        return;
    const std::string_view name(text, length);
    if (name == "body") {
        int pos = 0;
        if (const char* body = value.decodeElementAsCStr(pos))
            message->body.assign(body, std::strlen(body));
    } else if (name == "attachedDatumGUID") {
        readGUID(value, message->attachedDatumGUID);
    } else if (name == "createTime") {
        readInteger(value, message->createTime);
    } else if (name == "flags") {
        readInteger32(value, message->flags);
    } else if (name == "groupGUID") {
        readGUID(value, message->groupGUID);
    } else if (name == "messageGUID") {
        readGUID(value, message->messageGUID);
    } else if (name == "postTime") {
        readInteger(value, message->postTime);
    } else if (name == "receiverGUID") {
        readGUID(value, message->receiverGUID);
    } else if (name == "senderGUID") {
        readGUID(value, message->senderGUID);
    } else if (name == "status") {
        readInteger32(value, message->status);
    }
}

} // namespace qen
