// qen::SerialFrameCache: the two move-to-front lists that name a frame's ports and identifier
// in at most one byte. Each direction of a link keeps one record on each side; both start
// zero-filled when the introduction is accepted and stay equal as long as every frame decodes.
#pragma once

#include "core/types/qenPacket.h"

#include <cstdint>
#include <cstring>

namespace qen {

struct SerialFrameCache {
    static constexpr unsigned PortSlots = 7;
    static constexpr unsigned IdentifierSlots = 31;

    // The port pair: destination port in the low 16 bits, source port in the high 16 bits.
    static uint32_t portPair(const Packet& packet) {
        return uint32_t(uint16_t(packet.getDestinationPort())) | uint32_t(uint16_t(packet.getSourcePort()))
                                                                     << 16;
    }
    // The identifier: packet ID in the low 16 bits, packet flags in the high 16 bits.
    static uint32_t identifier(const Packet& packet) {
        return uint32_t(uint16_t(packet.getID())) | uint32_t(packet.getFlags()) << 16;
    }
    static void apply(Packet& packet, uint32_t portPair, uint32_t identifier) {
        packet.setDestinationPort(short(uint16_t(portPair)));
        packet.setSourcePort(short(uint16_t(portPair >> 16)));
        packet.setID(int16_t(uint16_t(identifier)));
        packet.setFlags(uint16_t(identifier >> 16));
    }

    // The first position of the value in the list, or `size` when it is not there.
    static unsigned find(const uint32_t* list, unsigned size, uint32_t value) {
        for (unsigned position = 0; position < size; ++position) {
            if (list[position] == value)
                return position;
        }
        return size;
    }
    // Puts the value first; the entries before `position` move one place back (for a value
    // that was not in the list, position is the size and the last entry falls out).
    static void moveToFront(uint32_t* list, unsigned size, unsigned position, uint32_t value) {
        if (position == 0)
            return;
        if (position >= size)
            position = size - 1;
        std::memmove(list + 1, list, position * sizeof(uint32_t));
        list[0] = value;
    }

    void reset() { *this = SerialFrameCache(); }

    uint32_t ports[PortSlots] = {};
    uint32_t identifiers[IdentifierSlots] = {};
    // The identifier position (0 to 31) of the previous frame.
    unsigned lastIdentifierIndex = 0;
};

} // namespace qen
