// qen::SchemeMember: one member of a record scheme, looked up by its name once. An item's records
// are built anew on every write of the item, member by member; a writer that keeps the members in
// function statics sets them without searching the scheme's names each time. The record schemes
// are built once and live as long as the program, so a member found stays valid.
#pragma once

#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <typeinfo>

namespace qen {

class SchemeMember {
public:
    SchemeMember() = default;
    SchemeMember(PacketScheme* scheme, const char* name)
        : m_scheme(scheme)
        , m_name(name)
        , m_member(scheme ? scheme->findElement(name) : nullptr) {}

    // Each as the packet's setter of the same name taking the member's name. A packet of another
    // scheme, or a name the scheme lacks, goes through that setter, which reports it as before.
    void set(Packet& packet, const void* source, int count, const std::type_info& type) const {
        if (applies(packet))
            packet.set(*m_member, source, count);
        else
            packet.set(m_name, source, count, type);
    }
    void setInteger(Packet& packet, int64_t value) const {
        if (applies(packet))
            packet.setInteger(*m_member, value);
        else
            packet.setInteger(m_name, value);
    }
    void setFloat(Packet& packet, double value) const {
        if (applies(packet))
            packet.setFloat(*m_member, value);
        else
            packet.setFloat(m_name, value);
    }
    // The text's bytes and one more (its NUL), as Packet::setString(name, String) writes them.
    void setString(Packet& packet, const String& text) const {
        set(packet, text.c_str(), int(text.size() + 1), typeid(char));
    }
    void setBuffer(Packet& packet, const unsigned char* bytes, unsigned length, bool flag) const {
        if (applies(packet))
            packet.setBuffer(*m_member, bytes, length, flag);
        else
            packet.setBuffer(m_name, bytes, length, flag);
    }
    void setItem(Packet& packet, const Item& item) const {
        setBuffer(packet, item.data(), item.length(), false);
    }

private:
    bool applies(const Packet& packet) const { return m_member && packet.getScheme() == m_scheme; }

    PacketScheme* m_scheme = nullptr;
    const char* m_name = nullptr;
    const PacketScheme::Element* m_member = nullptr;
};

} // namespace qen
