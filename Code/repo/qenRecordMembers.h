// Record members looked up once. A record's reader reads the same members from every record of
// its kind, and loading a repository reads thousands; its writer sets them all anew on every write
// of the item. By name, every member read or set is a search of the scheme's name table. Each
// record kind keeps one static table of its members instead, found once by name, that its reader
// and its writer share, and goes through the packet's accessors that take a member. The record
// schemes are built once and live as long as the program, so a member found stays valid; a
// writer's packet is always built from the scheme its table was found in.
#pragma once

#include "core/system/qenLogging.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenString.h"
#include "repo/qenRepositoryProtocol.h"

#include <cstdint>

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
    return RepositoryProtocol::textOfBytes(bytes, length);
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
    unsigned length = 0;
    const unsigned char* bytes = packet.getBuffer(member, length);
    return RepositoryProtocol::guidOfBytes(bytes, length);
}

// Every GUID of an array member, in packet order.
inline Vector<GUID> guids(const Packet& packet, const PacketScheme::Element& member) {
    unsigned length = 0;
    const unsigned char* bytes = packet.getBuffer(member, length);
    return RepositoryProtocol::guidsOfBytes(bytes, length);
}

// The setters below write as the packet's setters of the same names taking the member's name do.
// A member the scheme lacks (logged when it was looked for) is left alone.

inline bool found(const PacketScheme::Element& member) {
    return member.type != nullptr;
}

inline void set(Packet& packet, const PacketScheme::Element& member, const void* source, int count) {
    if (found(member))
        packet.set(member, source, count);
}

inline void setInteger(Packet& packet, const PacketScheme::Element& member, int64_t value) {
    if (found(member))
        packet.setInteger(member, value);
}

inline void setFloat(Packet& packet, const PacketScheme::Element& member, double value) {
    if (found(member))
        packet.setFloat(member, value);
}

inline void setBuffer(Packet& packet, const PacketScheme::Element& member, const unsigned char* bytes,
                      unsigned length, bool flag) {
    if (found(member))
        packet.setBuffer(member, bytes, length, flag);
}

// The text's bytes and one more (its NUL), as Packet::setString(name, String) writes them.
inline void setString(Packet& packet, const PacketScheme::Element& member, const String& text) {
    set(packet, member, text.c_str(), int(text.size() + 1));
}

inline void setItem(Packet& packet, const PacketScheme::Element& member, const Item& item) {
    setBuffer(packet, member, item.data(), item.length(), false);
}

} // namespace qen::RecordMembers
