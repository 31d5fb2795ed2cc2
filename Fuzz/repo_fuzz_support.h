// What the repository fuzz targets share: a sink that keeps every read byte alive, a payload
// as it is sent, a raw packet as a receiver gets it, and the quiet standard output.
#pragma once

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz {

inline volatile uint64_t g_sink = 0;

inline void touch(const void* bytes, size_t length) {
    uint64_t sum = length;
    for (size_t i = 0; i < length; ++i)
        sum += static_cast<const uint8_t*>(bytes)[i];
    g_sink = g_sink + sum;
}

class CopyingConsumer : public qen::ByteConsumer {
public:
    void process(StreamType, const unsigned char* bytes, unsigned length) override {
        payload.append(reinterpret_cast<const char*>(bytes), length);
    }
    std::string payload;
};

// The payload as sent; its counted size must be the size passed on.
inline std::string encode(const qen::Packet& packet) {
    CopyingConsumer consumer;
    if (packet.getPayloadConsumed(&consumer) != consumer.payload.size() ||
        packet.getPayloadSize() != consumer.payload.size())
        __builtin_trap();
    return consumer.payload;
}

inline qen::SmartPointer<qen::Packet> receive(int16_t id, uint16_t flags, const void* bytes, size_t size) {
    qen::SmartPointer<qen::Packet> packet(new qen::Packet(unsigned(size)));
    if (size)
        std::memcpy(packet->getFixedData(), bytes, size);
    packet->setID(id);
    packet->setFlags(flags);
    return packet;
}

// Rejected payloads and missing translations log a line each; QEN_FUZZ_LOG=1 keeps them, to
// follow one input.
inline void quietStandardOutput() {
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return;
}

} // namespace fuzz
