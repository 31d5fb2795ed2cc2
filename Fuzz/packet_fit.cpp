// Fuzz target for qen::Packet: arbitrary bytes received as a packet, fitted to fixed schemes
// that cover every member kind, cargo and older and newer versions, then every member read and
// the packet encoded again. Fit must reject what does not fit and never read past the bytes.
//
// Input: one control byte (bits 0-1 the scheme, bit 2 the version-suffix flag, bit 3 a wrong
// packet id, bit 4 a second fit to the next scheme), then the payload.
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile uint64_t g_sink = 0;

void touch(const void* bytes, size_t length) {
    uint64_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += static_cast<const uint8_t*>(bytes)[i];
    g_sink = g_sink + sum;
}

constexpr short portDefault = 1234;
constexpr double ratioDefault = 0.5;

// Every fixed kind, with and without defaults, and dynamic text, blob and arrays.
struct EveryKindScheme : qen::PacketScheme {
    EveryKindScheme()
        : PacketScheme("FuzzProtocol", nullptr, "EveryKind", 21) {
        add<char>("c", 1);
        add<unsigned char>("uc", 3);
        add<short>("s", 1, &portDefault);
        add<unsigned short>("us", 1);
        add<int>("i", 1);
        add<unsigned int>("ui", 1);
        add<long long>("ll", 1);
        add<float>("f", 1);
        add<double>("d", 1, &ratioDefault);
        add<qen::GUID>("g", 1)->typeClass = ClassGUID;
        add<char>("fixedText", 8)->typeClass = ClassText;
        add<char>("text", -1)->typeClass = ClassText;
        add<char>("list", -1)->typeClass = ClassText;
        add<unsigned char>("blob", -1)->typeClass = ClassBlob;
        add<unsigned char>("key", -1)->typeClass = ClassKey;
        add<uint16_t>("shorts", -1);
        add<double>("doubles", -1)->flags = FlagNotInItem;
        add<qen::GUID>("guids", -1);
        closeVersion();
    }
};

// A small fixed part, a short text and up to 64 bytes of cargo.
struct CargoScheme : qen::PacketScheme {
    CargoScheme()
        : PacketScheme("FuzzProtocol", "CargoSession", "Cargo", 22, 64) {
        add<int>("value", 1);
        PacketScheme::Element* text = add<char>("text", -1);
        text->typeClass = ClassText;
        text->maximum = 32;
        closeVersion();
    }
};

// Three versions, each adding fixed members with defaults and a dynamic member.
struct VersionedScheme : qen::PacketScheme {
    explicit VersionedScheme(int versions)
        : PacketScheme("FuzzProtocol", nullptr, "Versioned", 23) {
        add<int>("value", 1);
        add<char>("name", -1)->typeClass = ClassText;
        closeVersion();
        if (versions > 1) {
            add<short>("port", 1, &portDefault);
            add<uint32_t>("list", -1);
            closeVersion();
        }
        if (versions > 2) {
            add<double>("ratio", 1, &ratioDefault);
            add<qen::GUID>("owner", 1);
            add<unsigned char>("blob", -1)->typeClass = ClassBlob;
            closeVersion();
        }
    }
};

class DiscardingConsumer : public qen::ByteConsumer {
public:
    void process(StreamType, const unsigned char* bytes, unsigned length) override {
        touch(bytes, length);
        total += length;
    }
    uint64_t total = 0;
};

qen::PacketScheme* schemeAt(unsigned index) {
    static EveryKindScheme everyKind;
    static CargoScheme cargo;
    static VersionedScheme oldest(1);
    static VersionedScheme newest(3);
    qen::PacketScheme* schemes[] = {&everyKind, &cargo, &oldest, &newest};
    return schemes[index % 4];
}

// Reads every member by each accessor that applies to it, then the cargo and the encoding.
void readEverything(const qen::Packet& packet) {
    const qen::PacketScheme* scheme = packet.getScheme();
    for (const auto& [name, element] : scheme->getElements()) {
        const char* member = name.c_str();
        g_sink = g_sink + uint64_t(packet.getInteger(member));
        g_sink = g_sink + uint64_t(packet.getFloat(member) == 0);
        unsigned length = 0;
        const unsigned char* bytes = packet.getBuffer(member, length);
        touch(bytes, length);
        const qen::ConstByteSpan span = packet.getBuffer(member);
        touch(span.data, span.length);
        unsigned count = 0;
        const void* elements = packet.get(member, count, *element.type);
        touch(elements, size_t(count) * element.elementSize);
        if (const void* single = packet.singleGet(member, *element.type))
            touch(single, element.elementSize);
        if (element.typeClass == qen::PacketScheme::ClassText) {
            const char* text = packet.getString(member);
            touch(text, std::strlen(text));
            qen::Vector<qen::String> strings;
            packet.getStringList(member, strings);
            for (const qen::String& string : strings)
                touch(string.c_str(), string.length());
        }
    }
    const qen::ConstByteSpan cargo = packet.getCargo();
    touch(cargo.data, cargo.length);
    DiscardingConsumer consumer;
    const unsigned size = packet.getPayloadConsumed(&consumer);
    if (size != consumer.total || size != packet.getPayloadSize())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Rejected payloads log a line each; libFuzzer reports on standard error. QEN_FUZZ_LOG=1 keeps them, to
    // follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const uint8_t* payload = data + 1;
    const unsigned payloadSize = unsigned(size - 1);

    qen::PacketScheme* scheme = schemeAt(control & 3);
    qen::SmartPointer<qen::Packet> packet(new qen::Packet(payloadSize));
    if (payloadSize)
        std::memcpy(packet->getFixedData(), payload, payloadSize);
    packet->setID(int16_t(scheme->getID() + ((control & 8) ? 1 : 0)));
    packet->setFlags((control & 4) ? qen::Packet::FlagVersionSuffix : 0);

    if (packet->fit(scheme))
        readEverything(*packet);
    if (control & 16) {
        // A received packet may be fitted again, whether or not its first fit succeeded.
        qen::PacketScheme* other = schemeAt((control & 3) + 1);
        packet->setID(other->getID());
        if (packet->fit(other))
            readEverything(*packet);
    }
    return 0;
}
