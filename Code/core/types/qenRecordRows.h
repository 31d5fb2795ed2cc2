// Helpers for a reader that walks a record's stored rows itself instead of asking the store for
// them key by key: the end of a subtree compared with row after row of a scan, and one stored
// member set into a packet as Item::fetchPacket sets it.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacketScheme.h"

#include <cstdint>
#include <cstring>

namespace qen {

class Packet;

// Sets the packet's member from the value stored for it, as Item::fetchPacket does: a value that
// does not fit the member's form leaves the member as it is.
void readStoredMember(Packet* packet, const PacketScheme::Element& member, const Item& value);

// The bytes of the BUFFER element a stored value starts with, as readStoredMember hands them to a
// byte array member; a null span when the value holds no whole BUFFER element there.
ConstByteSpan storedBufferBytes(const Item& value);

// The value Item::storePacket stores for the member into value, or false for a member it does not
// store. With raw given, a member kept as its bytes is not copied: raw views the bytes in the
// packet (until it changes; never null, even for no bytes), whose buffer element is the value to
// store, and value stays empty. Otherwise raw's data is null.
bool storedMemberValue(const Packet& packet, const char* name, const PacketScheme::Element& member,
                       Item& value, ConstByteSpan* raw);

// The member rows Item::storePacket writes under a key of whole elements, in the same order, for
// a writer whose transaction holds them and who knows the key stored: no transaction of their
// own and no check of the key. A packet without scheme is logged and nothing is stored.
void storePacketMembers(const Item& key, const Packet* packet);

// Exactly Item::compare(a, aLength, b, bLength) for keys that both begin with the same `shared`
// bytes holding whole elements, as the rows of one subtree begin with its key: the comparison
// starts past them instead of stepping over the shared elements again.
int compareAfterSharedPrefix(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength,
                             uint32_t shared);

// A bound compared with the rows of a scan in turn, usually the end of a subtree: a key of whole
// elements followed by a META or END element. A row that begins with that key's bytes and goes on
// with an element of a tag from 1 to 10 ranks below META and END whatever that element holds
// (a broken one ranks 0), so it lies below the bound without a comparison; every other row is
// compared in full.
class SubtreeBound {
public:
    SubtreeBound() = default;
    explicit SubtreeBound(const Item& bound) { reset(bound); }
    SubtreeBound(const SubtreeBound&) = delete;
    SubtreeBound& operator=(const SubtreeBound&) = delete;

    void reset(const Item& bound) {
        m_bound.setData(bound.data(), bound.length());
        m_probe.reset(m_bound.data(), m_bound.length());
        m_prefix = UINT32_MAX;
        const uint32_t length = m_bound.length();
        if (length == 0)
            return;
        const uint8_t last = m_bound.data()[length - 1];
        // The last whole element starts one byte before the end: every byte before it belongs to
        // whole elements, and it is the one-byte META or END.
        Item up;
        if ((last == Item::TagMeta || last == Item::TagEnd) && m_bound.parent(up) &&
            up.length() == length - 1)
            m_prefix = length - 1;
    }
    // Exactly Item::compare(row, bound) < 0.
    bool isAbove(const uint8_t* row, uint32_t rowLength) const {
        if (m_prefix != UINT32_MAX && rowLength > m_prefix) {
            const uint8_t tag = row[m_prefix];
            if (tag >= Item::TagInteger64 && tag <= Item::TagGUID &&
                std::memcmp(row, m_bound.data(), m_prefix) == 0)
                return true;
        }
        return m_probe.compareWith(row, rowLength) < 0;
    }
    bool isAbove(const Item& row) const { return isAbove(row.data(), row.length()); }
    // The length of the bound's key before its META or END when the shortcut applies, else UINT32_MAX.
    uint32_t prefixLength() const { return m_prefix; }

private:
    Item m_bound;
    ProbeKey m_probe;
    uint32_t m_prefix = UINT32_MAX;
};

} // namespace qen
