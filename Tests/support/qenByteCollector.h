// qen::test::ByteCollector and two helpers for tests and benchmarks of byte streams: a consumer
// that keeps what it is fed (a frame, a payload), a raw packet made from payload bytes as a
// receiver makes it, and bytes as hexadecimal text for readable failures. Header-only.
#pragma once

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qen::test {

using Bytes = std::vector<uint8_t>;

class ByteCollector : public ByteConsumer {
public:
    void process(StreamType, const unsigned char* bytes, unsigned length) override {
        out.insert(out.end(), bytes, bytes + length);
        ++calls;
    }
    // The bytes so far; the collector starts empty again.
    Bytes take() {
        Bytes taken;
        taken.swap(out);
        return taken;
    }

    Bytes out;
    int calls = 0;
};

inline SmartPointer<Packet> rawPacket(const Bytes& payload, short destination, short source, int16_t id,
                                      uint16_t flags) {
    SmartPointer<Packet> packet(new Packet(unsigned(payload.size())));
    if (!payload.empty())
        std::memcpy(packet->getFixedData(), payload.data(), payload.size());
    packet->setDestinationPort(destination);
    packet->setSourcePort(source);
    packet->setID(id);
    packet->setFlags(flags);
    return packet;
}

// "83 FF 05 " and so on.
inline std::string hex(const Bytes& bytes) {
    std::string out;
    for (uint8_t byte : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X ", byte);
        out += text;
    }
    return out;
}

} // namespace qen::test
