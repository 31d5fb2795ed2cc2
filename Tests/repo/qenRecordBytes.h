// Byte helpers of the repository record tests: little-endian words, a record's payload as
// sent, hexadecimal text for readable mismatches, a raw packet as a receiver gets it, an
// item's bytes, GUIDs that sort by their first argument, and keys of names and integer values
// as the store tests write them.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenSchemeTable.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qen::test {

inline std::string le32(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

inline std::string payloadOf(const Packet& packet) {
    PayloadCollector collector;
    packet.getPayloadConsumed(&collector);
    return collector.payload;
}

// Without a formatted print per byte: the merge tests render every row and write they compare.
inline std::string hexOf(const std::string& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 3);
    for (unsigned char byte : bytes) {
        if (!hex.empty())
            hex += ' ';
        hex += Digits[byte >> 4];
        hex += Digits[byte & 15];
    }
    return hex;
}

// Flags 2: the payload ends with a version suffix.
inline SmartPointer<Packet> received(int16_t id, uint16_t flags, const std::string& bytes) {
    SmartPointer<Packet> packet(new Packet(unsigned(bytes.size())));
    if (!bytes.empty())
        std::memcpy(packet->getFixedData(), bytes.data(), bytes.size());
    packet->setID(id);
    packet->setFlags(flags);
    return packet;
}

inline std::string bytesOf(const Item& item) {
    return std::string(reinterpret_cast<const char*>(item.data()), item.length());
}

inline Item itemOf(const std::string& bytes) {
    Item item;
    item.setData(bytes.data(), uint32_t(bytes.size()));
    return item;
}

// GUIDs order by their most significant word first, so `order` decides where this one sorts.
inline GUID guidOf(uint64_t order, uint64_t low = 0) {
    GUID guid;
    guid.setWord(3, order);
    guid.setWord(0, low);
    return guid;
}

inline Item keyOf(const std::vector<const char*>& names) {
    Item key;
    for (const char* name : names)
        key.addString(name);
    return key;
}

inline Item valueOf(int64_t number) {
    Item value;
    value.addInteger(number);
    return value;
}

} // namespace qen::test
