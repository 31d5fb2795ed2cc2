// Record members looked up once. A record's reader reads the same members from every record of
// its kind, and loading a repository reads thousands: by name, every member read is a search of
// the scheme's name table. A reader keeps a static table of its members instead, found once by
// name, and reads each through the packet's accessors that take a member.
#pragma once

#include "core/system/qenLogging.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenString.h"

#include <cstring>

namespace qen::RecordMembers {

// The scheme's member of that name. A name the scheme lacks is a fault of the reader: it is
// logged, and the empty member given instead reads as a missing one (0, empty, the zero GUID).
inline const PacketScheme::Element& find(const PacketScheme* scheme, const char* name) {
    static const PacketScheme::Element none;
    const PacketScheme::Element* member = scheme ? scheme->findElement(name) : nullptr;
    if (!member) {
        QEN_LOG_ERROR << "RecordMembers: no member " << (name ? name : "") << " in "
                      << (scheme ? scheme->getFullName() : String("no scheme"));
        return none;
    }
    return *member;
}

// The readers below read as RepositoryProtocol's readers of the same names do.

// A text member, leniently: missing or empty gives "", no NUL gives all of its bytes.
inline String text(const Packet& packet, const PacketScheme::Element& member) {
    unsigned length = 0;
    const unsigned char* bytes = packet.getBuffer(member, length);
    if (!bytes || !length)
        return String();
    const void* end = std::memchr(bytes, 0, length);
    const size_t size = end ? size_t(static_cast<const unsigned char*>(end) - bytes) : length;
    return String(reinterpret_cast<const char*>(bytes), size);
}

// An item member as a copy that outlives the packet and names no store.
inline Item item(const Packet& packet, const PacketScheme::Element& member) {
    unsigned length = 0;
    const unsigned char* bytes = packet.getBuffer(member, length);
    Item view;
    view.setExternalBuffer(bytes, bytes ? length : 0);
    Item copy;
    copy = view;
    copy.setStore(nullptr);
    return copy;
}

// A GUID member; the zero GUID when the member holds none.
inline GUID guid(const Packet& packet, const PacketScheme::Element& member) {
    GUID value;
    unsigned length = 0;
    const unsigned char* bytes = packet.getBuffer(member, length);
    if (bytes && length >= GUID::Size)
        std::memcpy(value.data(), bytes, GUID::Size);
    return value;
}

// Every GUID of an array member, in packet order.
inline Vector<GUID> guids(const Packet& packet, const PacketScheme::Element& member) {
    unsigned length = 0;
    const unsigned char* bytes = packet.getBuffer(member, length);
    Vector<GUID> values(bytes ? length / GUID::Size : 0);
    for (size_t i = 0; i < values.size(); ++i)
        std::memcpy(values[i].data(), bytes + i * GUID::Size, GUID::Size);
    return values;
}

} // namespace qen::RecordMembers
