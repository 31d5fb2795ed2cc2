// Link frames with their CRC-32C trailer, 16 bytes to 1 MiB of payload: encoding into a byte
// consumer, and decoding a stream of frames back into packets (payload blocks included).
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net-serial/qenSerialFrameDecoder.h"
#include "net-serial/qenSerialFrameEncoder.h"
#include "support/qenByteCollector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

qen::SmartPointer<qen::Packet> packetOf(size_t size) {
    qen::SmartPointer<qen::Packet> packet(new qen::Packet(unsigned(size)));
    // A fixed byte pattern that wraps at 256: index 9 gives 279, stored as 23.
    for (size_t i = 0; i < size; ++i)
        packet->getFixedData()[i] = uint8_t(i * 31);
    packet->setDestinationPort(3);
    packet->setID(100);
    return packet;
}

// Counts what it is fed, as a compressor would take it.
class Counter : public qen::ByteConsumer {
public:
    // Touches only the pointer and the length, so the encoding benchmark does not pay for copying
    // the frames.
    void process(StreamType, const unsigned char* bytes, unsigned length) override {
        benchmark::DoNotOptimize(bytes);
        total += length;
    }
    uint64_t total = 0;
};

// Enough frames per round for about 4 MiB of payload.
size_t framesFor(size_t size) {
    // 16 bytes give 262,144 frames and 1 MiB gives 4; sizes above 4 MiB still get one. The size
    // must not be 0, as it is the divisor.
    return std::max<size_t>(1, (4u << 20) / size);
}

void BM_FrameEncode(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    qen::SmartPointer<qen::Packet> packet = packetOf(size);
    qen::SerialFrameEncoder encoder;
    Counter counter;
    const size_t count = framesFor(size);
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i)
            encoder.encode(*packet, unsigned(size), counter);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * count * size));
}
BENCHMARK(BM_FrameEncode)->RangeMultiplier(4)->Range(16, 1 << 20);

void BM_FrameDecode(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    qen::SmartPointer<qen::Packet> packet = packetOf(size);
    qen::SerialFrameEncoder encoder;
    qen::test::ByteCollector stream;
    const size_t count = framesFor(size);
    // The stream is encoded once, before timing, and each iteration decodes it from the start with
    // a new decoder.
    for (size_t i = 0; i < count; ++i)
        encoder.encode(*packet, unsigned(size), stream);
    for (auto _ : state) {
        qen::SerialFrameDecoder decoder;
        size_t at = 0, packets = 0;
        while (at < stream.out.size()) {
            // Taken by reference, so that advancing the span tells the decoder how much has
            // arrived. It is fetched again each turn because a step can ask for a different span.
            qen::ByteSpan& wanted = decoder.wanted();
            const size_t take = std::min<size_t>(wanted.length, stream.out.size() - at);
            std::memcpy(wanted.data, stream.out.data() + at, take);
            wanted.data += take;
            wanted.length -= uint32_t(take);
            at += take;
            // The decoder is stepped only once its span is full. A step that does not finish a
            // frame leaves completed empty and is not counted as a packet.
            if (wanted.length == 0) {
                qen::SmartPointer<qen::Packet> completed;
                if (!decoder.step(completed))
                    state.SkipWithError("decoder refused the stream");
                packets += completed ? 1 : 0;
            }
        }
        // Catches a stream that was accepted but gave fewer or more packets than were encoded.
        if (packets != count)
            state.SkipWithError("packets lost");
    }
    // Counts payload only; the framing bytes are work done but not throughput.
    state.SetBytesProcessed(int64_t(state.iterations() * count * size));
}
BENCHMARK(BM_FrameDecode)->RangeMultiplier(4)->Range(16, 1 << 20);

} // namespace
