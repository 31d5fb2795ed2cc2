// qen::storeEventMembers, qen::storeMessageMembers: an event's and a message's member rows from
// their fields, checked once against the records' schemes.
#include "sync-repo/qenSyncEventMembers.h"

#include "core/db/qenStore.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacketScheme.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"
#include "sync-repo/qenSyncProtocol.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <typeinfo>

namespace qen {

namespace {

// How a member's value is kept in item form: one GUID, integer or text element.
enum class Form { Guid, Integer, Text };

template <class Record>
struct Member {
    const char* name;
    const std::type_info* type;
    Form form;
    void (*value)(const Record&, Item&);
};

// Whether the scheme's members, in its order (by name), are exactly these, each stored as the
// value function composes it: a single GUID of a GUID's size, a single integer of the field's
// own width (the packet keeps it unchanged), a text of any length; `skipped` is the one member
// the item form leaves out. Anything else leaves the records to the packet.
template <class Record, size_t Count>
bool schemeIsAsComposed(const PacketScheme* scheme, const Member<Record> (&members)[Count],
                        const char* skipped) {
    size_t next = 0;
    for (const auto& [name, element] : scheme->getElements()) {
        if (skipped && name == skipped) {
            if ((element.flags & PacketScheme::FlagNotInItem) == 0)
                return false;
            continue;
        }
        if (next == Count || name != members[next].name)
            return false;
        const Member<Record>& member = members[next++];
        if (!element.type || *element.type != *member.type ||
            (element.flags & (PacketScheme::FlagNotInItem | PacketScheme::FlagRawInItem)))
            return false;
        const bool single = !element.isDynamic() && element.count == 1;
        switch (member.form) {
        case Form::Guid:
            if (element.typeClass != PacketScheme::ClassGUID || !single || element.elementSize != GUID::Size)
                return false;
            break;
        case Form::Integer:
            if (element.typeClass != PacketScheme::ClassInteger || !single)
                return false;
            break;
        case Form::Text:
            if (element.typeClass != PacketScheme::ClassText || !element.isDynamic() ||
                element.elementSize != 1)
                return false;
            break;
        }
    }
    return next == Count;
}

// The members in the order of their names, as the scheme's map holds them.
const Member<SyncEvent> EventMembers[] = {
    {"outboxDeviceGUID", &typeid(GUID), Form::Guid,
     [](const SyncEvent& event, Item& value) { value.addGUID(event.outboxDeviceGUID); }},
    {"outboxEventIndex", &typeid(int64_t), Form::Integer,
     [](const SyncEvent& event, Item& value) { value.addInteger(event.outboxEventIndex); }},
    {"type", &typeid(int32_t), Form::Integer,
     [](const SyncEvent& event, Item& value) { value.addInteger(int64_t(int32_t(event.type))); }},
    {"updateReceiverInboxEventIndex", &typeid(int64_t), Form::Integer,
     [](const SyncEvent& event, Item& value) { value.addInteger(event.updateReceiverInboxEventIndex); }},
    {"updateSenderInboxEventIndex", &typeid(int64_t), Form::Integer,
     [](const SyncEvent& event, Item& value) { value.addInteger(event.updateSenderInboxEventIndex); }},
};

// The body as the packet's text reads it back: up to its first zero byte.
const Member<SyncMessage> MessageMembers[] = {
    {"attachedDatumGUID", &typeid(GUID), Form::Guid,
     [](const SyncMessage& message, Item& value) { value.addGUID(message.attachedDatumGUID); }},
    {"body", &typeid(char), Form::Text,
     [](const SyncMessage& message, Item& value) { value.addString(message.body.c_str()); }},
    {"createTime", &typeid(int64_t), Form::Integer,
     [](const SyncMessage& message, Item& value) { value.addInteger(message.createTime); }},
    {"flags", &typeid(int32_t), Form::Integer,
     [](const SyncMessage& message, Item& value) { value.addInteger(int64_t(message.flags)); }},
    {"groupGUID", &typeid(GUID), Form::Guid,
     [](const SyncMessage& message, Item& value) { value.addGUID(message.groupGUID); }},
    {"messageGUID", &typeid(GUID), Form::Guid,
     [](const SyncMessage& message, Item& value) { value.addGUID(message.messageGUID); }},
    {"postTime", &typeid(int64_t), Form::Integer,
     [](const SyncMessage& message, Item& value) { value.addInteger(message.postTime); }},
    {"receiverGUID", &typeid(GUID), Form::Guid,
     [](const SyncMessage& message, Item& value) { value.addGUID(message.receiverGUID); }},
    {"senderGUID", &typeid(GUID), Form::Guid,
     [](const SyncMessage& message, Item& value) { value.addGUID(message.senderGUID); }},
    {"status", &typeid(int32_t), Form::Integer,
     [](const SyncMessage& message, Item& value) { value.addInteger(int64_t(message.status)); }},
};

template <class Record, size_t Count>
void storeMembers(const Item& key, const Record& record, const Member<Record> (&members)[Count]) {
    Store* store = key.getStore();
    if (!store)
        return; // the packet's rows have no store to go to either
    Item child(store);
    Item value;
    for (const Member<Record>& member : members) {
        child.setData(key.data(), key.length());
        child.addString(member.name);
        value.clear();
        member.value(record, value);
        store->set(child, value);
    }
}

} // namespace

bool storeEventMembers(const Item& key, const SyncEvent& event) {
    static const bool composed = schemeIsAsComposed(SyncProtocol::SyncEvent, EventMembers, "position");
    if (!composed)
        return false;
    storeMembers(key, event, EventMembers);
    return true;
}

bool storeMessageMembers(const Item& key, const SyncMessage& message) {
    static const bool composed = schemeIsAsComposed(SyncProtocol::SyncMessage, MessageMembers, nullptr);
    // The packet counts a text's bytes with its terminator in an int: a longer body does not go
    // into it whole, and the packet's own path says what is stored then.
    if (!composed || message.body.size() >= size_t(std::numeric_limits<int>::max()))
        return false;
    storeMembers(key, message, MessageMembers);
    return true;
}

} // namespace qen
