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
#include <cstring>
#include <limits>
#include <string_view>
#include <typeinfo>

namespace qen {

namespace {

template <class Record>
struct Member {
    const char* name;
    const std::type_info* type;
    void (*value)(const Record&, Item&);
};

// Whether the scheme is exactly these members (and the never stored "position", when it has it)
// in item form, and the table lists them in the scheme's order, the order of their names, which
// is the order the packet's rows are written in.
template <class Record, size_t Count>
bool schemeIsAsComposed(const PacketScheme* scheme, const Member<Record> (&members)[Count],
                        bool withPosition) {
    for (size_t i = 1; i < Count; ++i) {
        if (std::strcmp(members[i - 1].name, members[i].name) >= 0)
            return false;
    }
    SchemeMembers listed;
    for (const Member<Record>& member : members)
        listed.emplace_back(member.name, member.type);
    if (withPosition)
        listed.emplace_back("position", &typeid(int64_t));
    return schemeHoldsItemFormMembers(scheme, listed);
}

// The members in the order of their names, as the scheme's map holds them.
const Member<SyncEvent> EventMembers[] = {
    {"outboxDeviceGUID", &typeid(GUID),
     [](const SyncEvent& event, Item& value) { value.addGUID(event.outboxDeviceGUID); }},
    {"outboxEventIndex", &typeid(int64_t),
     [](const SyncEvent& event, Item& value) { value.addInteger(event.outboxEventIndex); }},
    {"type", &typeid(int32_t),
     [](const SyncEvent& event, Item& value) { value.addInteger(int64_t(int32_t(event.type))); }},
    {"updateReceiverInboxEventIndex", &typeid(int64_t),
     [](const SyncEvent& event, Item& value) { value.addInteger(event.updateReceiverInboxEventIndex); }},
    {"updateSenderInboxEventIndex", &typeid(int64_t),
     [](const SyncEvent& event, Item& value) { value.addInteger(event.updateSenderInboxEventIndex); }},
};

// The body as the packet's text reads it back: up to its first zero byte.
const Member<SyncMessage> MessageMembers[] = {
    {"attachedDatumGUID", &typeid(GUID),
     [](const SyncMessage& message, Item& value) { value.addGUID(message.attachedDatumGUID); }},
    {"body", &typeid(char),
     [](const SyncMessage& message, Item& value) { value.addString(message.body.c_str()); }},
    {"createTime", &typeid(int64_t),
     [](const SyncMessage& message, Item& value) { value.addInteger(message.createTime); }},
    {"flags", &typeid(int32_t),
     [](const SyncMessage& message, Item& value) { value.addInteger(int64_t(message.flags)); }},
    {"groupGUID", &typeid(GUID),
     [](const SyncMessage& message, Item& value) { value.addGUID(message.groupGUID); }},
    {"messageGUID", &typeid(GUID),
     [](const SyncMessage& message, Item& value) { value.addGUID(message.messageGUID); }},
    {"postTime", &typeid(int64_t),
     [](const SyncMessage& message, Item& value) { value.addInteger(message.postTime); }},
    {"receiverGUID", &typeid(GUID),
     [](const SyncMessage& message, Item& value) { value.addGUID(message.receiverGUID); }},
    {"senderGUID", &typeid(GUID),
     [](const SyncMessage& message, Item& value) { value.addGUID(message.senderGUID); }},
    {"status", &typeid(int32_t),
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

bool schemeHoldsItemFormMembers(const PacketScheme* scheme, const SchemeMembers& members) {
    const auto& elements = scheme->getElements();
    if (elements.size() != members.size())
        return false;
    for (const auto& [name, type] : members) {
        const auto found = elements.find(name);
        if (found == elements.end() || !found->second.type || *found->second.type != *type)
            return false;
        const PacketScheme::Element& member = found->second;
        if (name == "position") {
            if ((member.flags & PacketScheme::FlagNotInItem) == 0)
                return false;
            continue;
        }
        if (member.flags & (PacketScheme::FlagNotInItem | PacketScheme::FlagRawInItem))
            return false;
        const bool single = !member.isDynamic() && member.count == 1;
        const bool fits = *type == typeid(GUID) ? member.typeClass == PacketScheme::ClassGUID && single &&
                                                      member.elementSize == GUID::Size
                          : *type == typeid(char) ? member.typeClass == PacketScheme::ClassText &&
                                                        member.isDynamic() && member.elementSize == 1
                                                  : member.typeClass == PacketScheme::ClassInteger && single;
        if (!fits)
            return false;
    }
    return true;
}

bool storeEventMembers(const Item& key, const SyncEvent& event) {
    static const bool composed = schemeIsAsComposed(SyncProtocol::SyncEvent, EventMembers, true);
    if (!composed)
        return false;
    storeMembers(key, event, EventMembers);
    return true;
}

bool storeMessageMembers(const Item& key, const SyncMessage& message) {
    static const bool composed = schemeIsAsComposed(SyncProtocol::SyncMessage, MessageMembers, false);
    // The packet counts a text's bytes with its terminator in an int: a longer body does not go
    // into it whole, and the packet's own path says what is stored then.
    if (!composed || message.body.size() >= size_t(std::numeric_limits<int>::max()))
        return false;
    storeMembers(key, message, MessageMembers);
    return true;
}

} // namespace qen
