// What the repository benchmarks share: a record's payload as sent, and a raw packet of those
// bytes as a receiver gets it, ready for the reader's scheme check.
#pragma once

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace qen::bench {

class CopyingConsumer : public ByteConsumer {
public:
    void process(StreamType, const unsigned char* bytes, unsigned length) override {
        payload.append(reinterpret_cast<const char*>(bytes), length);
    }
    std::string payload;
};

inline std::string bytesOf(const Packet& packet) {
    CopyingConsumer consumer;
    packet.getPayloadConsumed(&consumer);
    return consumer.payload;
}

// A received record with a version suffix.
inline SmartPointer<Packet> received(int16_t id, const std::string& bytes) {
    SmartPointer<Packet> packet(new Packet(unsigned(bytes.size())));
    std::memcpy(packet->getFixedData(), bytes.data(), bytes.size());
    packet->setID(id);
    packet->setFlags(Packet::FlagVersionSuffix);
    return packet;
}

} // namespace qen::bench
