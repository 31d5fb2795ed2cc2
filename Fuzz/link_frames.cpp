// Fuzz target for the receiving side of the serial link: arbitrary bytes as they come out of the
// carrier (the peer's introduction, then compressed frames) through the link's receiver, fed in
// pieces the input chooses; or the introduction, then uncompressed frame bytes straight into the
// frame decoder. Every packet handed out must respect the payload limit.
//
// Input: one control byte (bit 0 uncompressed frames, bits 1-2 the payload limit, bits 3-7 a seed
// for the piece sizes), then the bytes of the pipe.
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net-serial/qenSerialFrameDecoder.h"
#include "net-serial/qenSerialIntroduction.h"
#include "net-serial/qenSerialReceiver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile uint64_t g_sink = 0;

void take(const qen::SmartPointer<qen::Packet>& packet, uint32_t limit) {
    if (!packet || packet->getFixedSize() > limit)
        std::abort();
    const unsigned char* bytes = packet->getFixedData();
    uint64_t sum = uint64_t(packet->getID()) + packet->getFlags() + uint16_t(packet->getDestinationPort());
    for (uint32_t i = 0; i < packet->getFixedSize(); i += 61)
        sum += bytes[i];
    g_sink = g_sink + sum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // QEN_FUZZ_LOG=1 keeps the log lines, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    static const uint32_t limits[4] = {0, 1024, 1u << 20, (1u << 27) - 1};
    const uint32_t limit = limits[(control >> 1) & 3];
    uint32_t seed = uint32_t(control >> 3) * 2654435761u + 7;
    auto piece = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return 1 + (seed >> 8) % 300;
    };
    qen::ConstByteSpan pipe{data + 1, uint32_t(size - 1)};

    if (!(control & 1)) {
        qen::SerialReceiver receiver;
        receiver.setPayloadLimit(limit);
        while (pipe.length) {
            qen::ConstByteSpan bytes{pipe.data, std::min<uint32_t>(pipe.length, piece())};
            pipe.data += bytes.length;
            pipe.length -= bytes.length;
            if (receiver.wantsIntroduction() && receiver.takeIntroduction(bytes) < 0)
                return 0;
            if (!receiver.decode(bytes,
                                 [limit](qen::SmartPointer<qen::Packet>&& packet) { take(packet, limit); }))
                return 0;
            if (bytes.length)
                std::abort(); // the receiver takes every byte it is given
        }
        return 0;
    }

    if (pipe.length < qen::SerialIntroduction::Length)
        return 0;
    const char* error = nullptr;
    if (!qen::SerialIntroduction::chooseVersion(pipe.data, error))
        return 0;
    pipe.data += qen::SerialIntroduction::Length;
    pipe.length -= qen::SerialIntroduction::Length;
    qen::SerialFrameDecoder decoder;
    decoder.setPayloadLimit(limit);
    while (pipe.length) {
        uint32_t chunk = std::min<uint32_t>(pipe.length, piece());
        while (chunk) {
            qen::ByteSpan& wanted = decoder.wanted();
            const uint32_t taken = std::min(chunk, wanted.length);
            std::memcpy(wanted.data, pipe.data, taken);
            wanted.data += taken;
            wanted.length -= taken;
            pipe.data += taken;
            pipe.length -= taken;
            chunk -= taken;
            if (wanted.length == 0) {
                qen::SmartPointer<qen::Packet> completed;
                if (!decoder.step(completed))
                    return 0;
                if (completed)
                    take(completed, limit);
            }
        }
    }
    return 0;
}
