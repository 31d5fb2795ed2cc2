// Cost of building and encoding a packet, and of fitting a received payload to its scheme:
// the current version (read in place) and an older version (copied into the current layout).
#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenSmartPointer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A message of a few integers, a text and an array of state.range(0) bytes of 32-bit values.
// Version 1 adds a port with a default and a second array.
struct MessageScheme : qen::PacketScheme {
    explicit MessageScheme(bool withVersion1)
        : PacketScheme("BenchProtocol", nullptr, "Message", 3) {
        add<long long>("position", 1);
        add<int>("kind", 1);
        add<short>("flags", 1);
        add<char>("title", -1)->typeClass = ClassText;
        add<unsigned>("values", -1);
        closeVersion();
        if (withVersion1) {
            static const short port = 443;
            add<short>("port", 1, &port);
            add<unsigned>("extra", -1);
            closeVersion();
        }
    }
};

class CopyingConsumer : public qen::ByteConsumer {
public:
    void process(StreamType, const unsigned char* bytes, unsigned length) override {
        payload.append(reinterpret_cast<const char*>(bytes), length);
    }
    std::string payload;
};

qen::SmartPointer<qen::Packet> buildMessage(qen::PacketScheme* scheme, const std::vector<unsigned>& values) {
    qen::SmartPointer<qen::Packet> packet(new qen::Packet(scheme, 1));
    packet->setInteger("position", 123456789012LL);
    packet->setInteger("kind", 7);
    packet->setInteger("flags", 3);
    packet->setString("title", "study of the left hand");
    packet->set("values", values.data(), int(values.size()), typeid(unsigned));
    return packet;
}

std::vector<unsigned> valuesOf(const benchmark::State& state) {
    return std::vector<unsigned>(size_t(state.range(0)) / sizeof(unsigned), 0x5A5A5A5Au);
}

std::string encode(const qen::Packet& packet) {
    CopyingConsumer consumer;
    packet.getPayloadConsumed(&consumer);
    return consumer.payload;
}

qen::SmartPointer<qen::Packet> rawPacket(const std::string& payload, uint16_t flags) {
    qen::SmartPointer<qen::Packet> packet(new qen::Packet(unsigned(payload.size())));
    std::memcpy(packet->getFixedData(), payload.data(), payload.size());
    packet->setID(3);
    packet->setFlags(flags);
    return packet;
}

// Builds a packet, sets its members and passes its payload to a consumer.
void BM_PacketEncode(benchmark::State& state) {
    MessageScheme scheme(true);
    const std::vector<unsigned> values = valuesOf(state);
    CopyingConsumer consumer;
    consumer.payload.reserve(values.size() * 4 + 256);
    for (auto _ : state) {
        qen::SmartPointer<qen::Packet> packet = buildMessage(&scheme, values);
        consumer.payload.clear();
        packet->getPayloadConsumed(&consumer);
        benchmark::DoNotOptimize(consumer.payload.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(consumer.payload.size()));
}
BENCHMARK(BM_PacketEncode)->Arg(16)->Arg(4096);

// Fits a received payload of the scheme's current version. Two equal schemes take turns, so
// every fit does the whole check; the members are read in place.
void BM_PacketFitCurrentVersion(benchmark::State& state) {
    MessageScheme first(true);
    MessageScheme second(true);
    const std::string payload = encode(*buildMessage(&first, valuesOf(state)));
    qen::SmartPointer<qen::Packet> packet = rawPacket(payload, qen::Packet::FlagVersionSuffix);
    bool toFirst = true;
    for (auto _ : state) {
        const bool fitted = packet->fit(toFirst ? &first : &second);
        benchmark::DoNotOptimize(fitted);
        benchmark::DoNotOptimize(packet->getInteger("kind"));
        toFirst = !toFirst;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}
BENCHMARK(BM_PacketFitCurrentVersion)->Arg(16)->Arg(4096);

// Makes the raw packet of a received payload: the baseline of the older-version fit below.
void BM_PacketReceiveRaw(benchmark::State& state) {
    MessageScheme oldScheme(false);
    const std::string payload = encode(*buildMessage(&oldScheme, valuesOf(state)));
    for (auto _ : state) {
        qen::SmartPointer<qen::Packet> packet = rawPacket(payload, qen::Packet::FlagVersionSuffix);
        benchmark::DoNotOptimize(packet.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}
BENCHMARK(BM_PacketReceiveRaw)->Arg(16)->Arg(4096);

// Makes the raw packet of a payload sent with version 0 and fits it to the version 1 scheme,
// which copies the members into the current layout and fills in the default.
void BM_PacketReceiveAndFitOlderVersion(benchmark::State& state) {
    MessageScheme oldScheme(false);
    MessageScheme newScheme(true);
    const std::string payload = encode(*buildMessage(&oldScheme, valuesOf(state)));
    for (auto _ : state) {
        qen::SmartPointer<qen::Packet> packet = rawPacket(payload, qen::Packet::FlagVersionSuffix);
        const bool fitted = packet->fit(&newScheme);
        benchmark::DoNotOptimize(fitted);
        benchmark::DoNotOptimize(packet->getInteger("port"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}
BENCHMARK(BM_PacketReceiveAndFitOlderVersion)->Arg(16)->Arg(4096);

} // namespace
