// Checks a protocol's schemes against a table of expected members, and round-trips a packet of
// each scheme through its payload bytes and fit. Shared by the protocol tests of this folder.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenMath.h"
#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenSmartPointer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace qen::test {

// How a member is declared and read.
enum class MemberKind {
    Text,        // dynamic char, text class
    Blob,        // dynamic unsigned char, byte blob class
    NumberBytes, // dynamic unsigned char, integer class
    Int16,
    Int32,
    UInt32,
    Guid,
    Bytes16, // fixed array of 16 unsigned char
    UInt64,
    Int64,
    Float,
    Double,
    IntVector2, // one qen::IVec2<int>, stored as its bytes
    Double3,    // one qen::Double3, stored as its bytes
    GuidArray,  // dynamic qen::GUID
    Int32Array, // dynamic int32
};

struct MemberRow {
    const char* name;
    MemberKind kind;
    uint32_t maximum = PacketScheme::MaximumCount;
    // Member flags such as PacketScheme::FlagNotInItem.
    uint32_t flags = 0;
};

struct SchemeRow {
    PacketScheme* scheme;
    const char* fullName;
    int16_t id;
    std::vector<MemberRow> members;
    // The session a message belongs to; null for none.
    const char* subName = nullptr;
};

inline std::string schemeRowName(const SchemeRow& row) {
    return std::string(row.fullName) + " (" + std::to_string(row.id) + ")";
}

// The declared type, fixed count (-1: dynamic), type class and element size in bytes a kind
// stands for. The sizes are written out, not taken from the types, so a changed type shows.
struct KindLayout {
    const std::type_info* type;
    int count;
    int32_t typeClass;
    uint32_t elementSize;
};

inline KindLayout layoutOf(MemberKind kind) {
    switch (kind) {
    case MemberKind::Text:
        return {&typeid(char), -1, PacketScheme::ClassText, 1};
    case MemberKind::Blob:
        return {&typeid(unsigned char), -1, PacketScheme::ClassBlob, 1};
    case MemberKind::NumberBytes:
        return {&typeid(unsigned char), -1, PacketScheme::ClassInteger, 1};
    case MemberKind::Int16:
        return {&typeid(short), 1, PacketScheme::ClassInteger, 2};
    case MemberKind::Int32:
        return {&typeid(int), 1, PacketScheme::ClassInteger, 4};
    case MemberKind::UInt32:
        return {&typeid(unsigned int), 1, PacketScheme::ClassInteger, 4};
    case MemberKind::Guid:
        return {&typeid(GUID), 1, PacketScheme::ClassGUID, 32};
    case MemberKind::Bytes16:
        return {&typeid(unsigned char), 16, PacketScheme::ClassInteger, 1};
    case MemberKind::UInt64:
        return {&typeid(uint64_t), 1, PacketScheme::ClassInteger, 8};
    case MemberKind::Int64:
        return {&typeid(int64_t), 1, PacketScheme::ClassInteger, 8};
    case MemberKind::Float:
        return {&typeid(float), 1, PacketScheme::ClassFloat, 4};
    case MemberKind::Double:
        return {&typeid(double), 1, PacketScheme::ClassFloat, 8};
    case MemberKind::IntVector2:
        return {&typeid(IVec2<int>), 1, PacketScheme::ClassOther, 8};
    case MemberKind::Double3:
        return {&typeid(Double3), 1, PacketScheme::ClassOther, 24};
    case MemberKind::GuidArray:
        return {&typeid(GUID), -1, PacketScheme::ClassGUID, 32};
    case MemberKind::Int32Array:
        return {&typeid(int), -1, PacketScheme::ClassInteger, 4};
    }
    return {nullptr, 0, 0, 0};
}

// Name, protocol, session, ID, one version without cargo, and exactly the listed members in
// their order with their element sizes.
inline void expectSchemeMatches(const SchemeRow& row, const char* protocolName) {
    SCOPED_TRACE(schemeRowName(row));
    const PacketScheme& scheme = *row.scheme;
    EXPECT_EQ(scheme.getFullName(), row.fullName);
    EXPECT_STREQ(scheme.getProtocolName(), protocolName);
    if (row.subName)
        EXPECT_STREQ(scheme.getSubName(), row.subName);
    else
        EXPECT_EQ(scheme.getSubName(), nullptr);
    EXPECT_EQ(scheme.getID(), row.id);
    EXPECT_EQ(scheme.getCargoLimit(), 0u);
    EXPECT_EQ(scheme.getVersionCount(), 1u);
    EXPECT_EQ(scheme.getElements().size(), row.members.size());

    int64_t previousOffset = -1;
    int32_t dynamicIndex = 0;
    for (const MemberRow& member : row.members) {
        SCOPED_TRACE(member.name);
        const PacketScheme::Element* element = scheme.findElement(member.name);
        ASSERT_NE(element, nullptr);
        const KindLayout layout = layoutOf(member.kind);
        EXPECT_TRUE(*element->type == *layout.type) << element->type->name();
        EXPECT_EQ(element->typeClass, layout.typeClass);
        EXPECT_EQ(element->elementSize, layout.elementSize);
        EXPECT_EQ(element->flags, member.flags);
        EXPECT_EQ(element->defaultBytes, nullptr);
        if (layout.count < 0) {
            EXPECT_EQ(element->dynamicIndex, dynamicIndex++);
            EXPECT_EQ(element->maximum, member.maximum);
        } else {
            EXPECT_FALSE(element->isDynamic());
            EXPECT_EQ(element->count, uint32_t(layout.count));
        }
        // Members lie in the fixed part in the order they are listed.
        EXPECT_GT(int64_t(element->offset), previousOffset);
        previousOffset = element->offset;
    }
}

class PayloadCollector : public ByteConsumer {
public:
    void process(StreamType, const unsigned char* bytes, unsigned length) override {
        payload.append(reinterpret_cast<const char*>(bytes), length);
    }
    std::string payload;
};

// The packet as a receiver gets it: a raw packet of the sent payload, ID and flags.
inline SmartPointer<Packet> asReceived(const Packet& sent) {
    PayloadCollector collector;
    sent.getPayloadConsumed(&collector);
    SmartPointer<Packet> packet(new Packet(unsigned(collector.payload.size())));
    if (!collector.payload.empty())
        std::memcpy(packet->getFixedData(), collector.payload.data(), collector.payload.size());
    packet->setID(sent.getID());
    packet->setFlags(sent.getFlags());
    packet->setDestinationPort(sent.getDestinationPort());
    return packet;
}

// A value per member that differs between members, so swapped members show.
inline std::string bytesFor(const MemberRow& member, size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = char(member.name[0] + 7 * i + 1);
    return bytes;
}

inline GUID guidFor(const MemberRow& member) {
    GUID guid;
    for (size_t i = 0; i < GUID::Size; ++i)
        guid.data()[i] = uint8_t(std::strlen(member.name) * 31 + i);
    return guid;
}

// The next member's number; wraps around (as unsigned arithmetic) for schemes with many members.
inline int64_t nextNumber(int64_t number) {
    return int64_t(uint64_t(number) * uint64_t(-37) - 11u);
}

// Builds a packet with every member set, sends it through bytes and fit, and reads it back.
inline void expectRoundTrip(const SchemeRow& row) {
    SCOPED_TRACE(schemeRowName(row));
    SmartPointer<Packet> sent(new Packet(row.scheme, 0));
    int64_t number = 1;
    for (const MemberRow& member : row.members) {
        number = nextNumber(number);
        switch (member.kind) {
        case MemberKind::Text:
            sent->setString(member.name, std::string("text of ") + member.name);
            break;
        case MemberKind::Blob:
        case MemberKind::NumberBytes:
        case MemberKind::GuidArray:
        case MemberKind::Int32Array:
            sent->setBuffer(member.name, reinterpret_cast<const unsigned char*>(bytesFor(member, 64).data()),
                            64, false);
            break;
        case MemberKind::Bytes16:
            sent->setBuffer(member.name, reinterpret_cast<const unsigned char*>(bytesFor(member, 16).data()),
                            16, false);
            break;
        case MemberKind::Int16:
        case MemberKind::Int32:
        case MemberKind::UInt32:
        case MemberKind::UInt64:
        case MemberKind::Int64:
            sent->setInteger(member.name, number);
            break;
        case MemberKind::Float:
        case MemberKind::Double:
            sent->setFloat(member.name, double(number % 1000) / 4);
            break;
        case MemberKind::Guid: {
            const GUID guid = guidFor(member);
            sent->set(member.name, &guid, 1, typeid(GUID));
            break;
        }
        case MemberKind::IntVector2:
        case MemberKind::Double3: {
            const KindLayout layout = layoutOf(member.kind);
            sent->setBuffer(
                member.name,
                reinterpret_cast<const unsigned char*>(bytesFor(member, layout.elementSize).data()),
                layout.elementSize, false);
            break;
        }
        }
    }

    SmartPointer<Packet> packet = asReceived(*sent);
    ASSERT_TRUE(packet->fit(row.scheme));
    EXPECT_EQ(packet->getID(), row.id);
    number = 1;
    for (const MemberRow& member : row.members) {
        SCOPED_TRACE(member.name);
        number = nextNumber(number);
        switch (member.kind) {
        case MemberKind::Text:
            EXPECT_STREQ(packet->getString(member.name), (std::string("text of ") + member.name).c_str());
            break;
        case MemberKind::Blob:
        case MemberKind::NumberBytes:
        case MemberKind::GuidArray:
        case MemberKind::Int32Array:
        case MemberKind::Bytes16:
        case MemberKind::IntVector2:
        case MemberKind::Double3: {
            unsigned size = 0;
            const unsigned char* bytes = packet->getBuffer(member.name, size);
            const KindLayout layout = layoutOf(member.kind);
            const std::string expected =
                bytesFor(member, layout.count < 0 ? 64 : layout.count * layout.elementSize);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), expected);
            break;
        }
        case MemberKind::Int16:
            EXPECT_EQ(packet->getInteger(member.name), int16_t(number));
            break;
        case MemberKind::Int32:
            EXPECT_EQ(packet->getInteger(member.name), int32_t(number));
            break;
        case MemberKind::UInt32:
            EXPECT_EQ(packet->getInteger(member.name), uint32_t(number));
            break;
        case MemberKind::UInt64:
        case MemberKind::Int64:
            EXPECT_EQ(packet->getInteger(member.name), number);
            break;
        case MemberKind::Float:
        case MemberKind::Double:
            EXPECT_EQ(packet->getFloat(member.name), double(number % 1000) / 4);
            break;
        case MemberKind::Guid:
            EXPECT_EQ(*static_cast<const GUID*>(packet->singleGet(member.name, typeid(GUID))),
                      guidFor(member));
            break;
        }
    }
}

} // namespace qen::test
