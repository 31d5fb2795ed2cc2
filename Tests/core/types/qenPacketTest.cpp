// qen::PacketScheme and qen::Packet: member layout, payload bytes, fit of received payloads
// (accepted, rejected with their reasons, older and newer versions), and round trips through
// encoding, fitting and the typed accessors.
#include "core/types/qenPacket.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenGUID.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using qen::Packet;
using qen::PacketScheme;
using qen::SmartPointer;

// Bytes from a list of values 0..255.
std::string bytesOf(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values)
        bytes.push_back(char(value));
    return bytes;
}

std::string le32(uint32_t value) {
    // Lowest byte first, whatever the host's order. The suffix 12 | 1 << 24 becomes 12, 0, 0, 1:
    // static size in the low three bytes, version in the top one.
    return bytesOf({int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF), int(value >> 24)});
}

std::string hexOf(const std::string& bytes) {
    std::string text;
    char digits[4];
    // Read as unsigned, since a negative char would be sign-extended and 0xFE would print as
    // fffffffe. Two digits, a space and the terminating null fill the buffer of 4.
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x ", byte);
        text += digits;
    }
    return text;
}

class RecordingConsumer : public qen::ByteConsumer {
public:
    void process(StreamType type, const unsigned char* bytes, unsigned length) override {
        // The bytes are copied during the call, so nothing relies on the producer's block
        // afterwards. The chunks keep the boundaries and stream types, the payload joins them.
        chunks.push_back({type, std::string(reinterpret_cast<const char*>(bytes), length)});
        payload.append(reinterpret_cast<const char*>(bytes), length);
    }
    std::vector<std::pair<StreamType, std::string>> chunks;
    std::string payload;
};

std::string encode(const Packet& packet) {
    RecordingConsumer consumer;
    const unsigned size = packet.getPayloadConsumed(&consumer);
    // The returned size, the bytes delivered and the size announced beforehand must agree. Every
    // test that encodes through this helper checks that as well.
    EXPECT_EQ(size, consumer.payload.size());
    EXPECT_EQ(packet.getPayloadSize(), size);
    return consumer.payload;
}

// A received payload as the link hands it over: raw bytes, ID and flags.
SmartPointer<Packet> received(int16_t id, uint16_t flags, const std::string& bytes) {
    // Building from a size alone gives a raw packet without a scheme; its bytes have no meaning
    // until fit succeeds.
    SmartPointer<Packet> packet(new Packet(unsigned(bytes.size())));
    if (!bytes.empty())
        std::memcpy(packet->getFixedData(), bytes.data(), bytes.size());
    packet->setID(id);
    packet->setFlags(flags);
    return packet;
}

SmartPointer<Packet> reencoded(const Packet& packet) {
    // Only the ID, the flags and the bytes cross over, as on a link. The scheme does not, so the
    // result has to be fitted before its members can be read.
    return received(packet.getID(), packet.getFlags(), encode(packet));
}

// The empty message that nobody sends: one version of static size 0.
struct TerminateScheme : PacketScheme {
    TerminateScheme()
        : PacketScheme("ProcessProtocol", nullptr, "Terminate", 1) {
        // Closing a version without members records a static size of 0, which is then what the
        // suffix carries.
        closeVersion();
    }
};

// An int32, then a dynamic array of 8-byte elements: static size 8.
struct WordsScheme : PacketScheme {
    WordsScheme()
        : PacketScheme("TestProtocol", nullptr, "Words", 7) {
        add<int>("value", 1);
        // A count of -1 makes the member dynamic: the fixed part holds only its 4-byte element
        // count, here at offset 4, and the elements come after the fixed part.
        add<uint64_t>("words", -1);
        closeVersion();
    }
};

// An int32, a dynamic array of 2-byte elements and one of 8-byte elements: static size 12.
struct MixedScheme : PacketScheme {
    MixedScheme()
        : PacketScheme("TestProtocol", "MixedSession", "Mixed", 8) {
        add<int>("value", 1);
        add<uint16_t>("shorts", -1);
        add<double>("doubles", -1);
        closeVersion();
    }
};

// Up to 16 bytes of cargo after an int32.
struct CargoScheme : PacketScheme {
    // A limit other than 0 puts packets of this scheme into cargo mode: they carry no version
    // suffix, and bytes after the members count as cargo.
    explicit CargoScheme(uint32_t limit = 16)
        : PacketScheme("TestProtocol", nullptr, "Cargo", 9, limit) {
        add<int>("value", 1);
        // A plain char member is classed as an integer, so a text has to be marked by hand through
        // the element that add returns.
        add<char>("text", -1)->typeClass = ClassText;
        closeVersion();
    }
};

// Version 0 knows an int32 and a text; version 1 adds a short with a default and a dynamic list.
constexpr short versionedDefault = 1234;
struct VersionedScheme : PacketScheme {
    // One constructor builds both the older and the newer peer, so version 0 is the same in both.
    // The newer one only adds members after it; changing an earlier member would break the
    // compatibility that the fit tests rely on.
    explicit VersionedScheme(bool withVersion1)
        : PacketScheme("TestProtocol", nullptr, "Versioned", 10) {
        add<int>("value", 1);
        add<char>("name", -1)->typeClass = ClassText;
        closeVersion();
        if (withVersion1) {
            add<short>("port", 1, &versionedDefault);
            add<uint32_t>("list", -1);
            closeVersion();
        }
    }
};

// --- Schemes ---

TEST(PacketSchemeTest, AlignsEachMemberToItsElementSize) {
    PacketScheme scheme("P", nullptr, "Layout", 1);
    // The returned pointers are read after further members were added, so an element must keep its
    // address while the scheme grows.
    const PacketScheme::Element* byte = scheme.add<char>("a", 1);
    const PacketScheme::Element* real = scheme.add<double>("b", 1);
    const PacketScheme::Element* pair = scheme.add<short>("c", 3);
    // The fixed part holds only the 4-byte count, so the member sits at 24, a multiple of 4. The
    // mask of 7 applies to the doubles in the dynamic part.
    const PacketScheme::Element* dynamic = scheme.add<double>("d", -1);
    // Two elements of 3 bytes. They align to 2, not to 3 or 4, take 28 to 34, and the float after
    // them moves up to 36.
    const PacketScheme::Element* triple = scheme.addElement("e", 2, 3, nullptr, nullptr);
    const PacketScheme::Element* word = scheme.add<float>("f", 1);
    struct Row {
        const PacketScheme::Element* element;
        uint32_t offset, alignmentMask;
        int32_t dynamicIndex;
    };
    // The double skips from 1 to 8, and the three shorts take 16 to 22. The dynamic index counts
    // only dynamic members, from 0; a fixed member has -1.
    const Row rows[] = {{byte, 0, 0, -1},    {real, 8, 7, -1},    {pair, 16, 1, -1},
                        {dynamic, 24, 7, 0}, {triple, 28, 1, -1}, {word, 36, 3, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(row.element->offset, row.offset);
        EXPECT_EQ(row.element->alignmentMask, row.alignmentMask);
        EXPECT_EQ(row.element->dynamicIndex, row.dynamicIndex);
    }
    EXPECT_EQ(dynamic->count, 0u);
    EXPECT_EQ(dynamic->maximum, 0xFFFFFFu);
    // The last member starts at 36 and takes 4 bytes. The size can be asked for before the version
    // is closed.
    EXPECT_EQ(scheme.getStaticSize(), 40u);
    EXPECT_EQ(scheme.getDynamicCount(), 1u);
}

TEST(PacketSchemeTest, ClassifiesMembersByTheirType) {
    PacketScheme scheme("P", nullptr, "Classes", 1);
    struct Row {
        const PacketScheme::Element* element;
        int32_t typeClass;
    };
    // Standard 64-bit integers are several distinct types, and int64_t is only one of them, so
    // unsigned long long is tried as well. A bool is not classed as an integer, although C++
    // counts it as an integral type.
    const Row rows[] = {
        {scheme.add<char>("char", 1), PacketScheme::ClassInteger},
        {scheme.add<unsigned long long>("ull", 1), PacketScheme::ClassInteger},
        {scheme.add<int64_t>("int64", 1), PacketScheme::ClassInteger},
        {scheme.add<double>("double", 1), PacketScheme::ClassFloat},
        {scheme.add<qen::GUID>("guid", 1), PacketScheme::ClassGUID},
        {scheme.add<bool>("bool", 1), PacketScheme::ClassOther},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typeClass);
        EXPECT_EQ(row.element->typeClass, row.typeClass);
    }
}

TEST(PacketSchemeTest, KeepsOnlyDefaultsThatAreNotZero) {
    PacketScheme scheme("P", nullptr, "Defaults", 1);
    const int zero = 0, seven = 7;
    // A default whose bytes are all zero is stored as null, so null here does not mean that the
    // caller gave no default.
    EXPECT_EQ(scheme.add<int>("zero", 1, &zero)->defaultBytes, nullptr);
    const PacketScheme::Element* element = scheme.add<int>("seven", 1, &seven);
    ASSERT_NE(element->defaultBytes, nullptr);
    EXPECT_EQ(std::memcmp(element->defaultBytes.get(), &seven, 4), 0);
}

TEST(PacketSchemeTest, RecordsVersionsAndTheVersionOfEachMember) {
    VersionedScheme scheme(true);
    ASSERT_EQ(scheme.getVersionCount(), 2u);
    EXPECT_EQ(scheme.getVersion(0).staticSize, 8u);
    EXPECT_EQ(scheme.getVersion(0).dynamicCount, 1u);
    // The short takes 8 to 10 and the count of the list aligns to 12, which ends the fixed part at
    // 16. Both numbers of a version include the members of the versions before it.
    EXPECT_EQ(scheme.getVersion(1).staticSize, 16u);
    EXPECT_EQ(scheme.getVersion(1).dynamicCount, 2u);
    EXPECT_EQ(scheme.findElement("value")->version, 0);
    EXPECT_EQ(scheme.findElement("port")->version, 1);
    EXPECT_EQ(scheme.findElement("missing"), nullptr);
}

TEST(PacketSchemeTest, FullNameJoinsProtocolSubNameAndName) {
    EXPECT_EQ(TerminateScheme().getFullName(), "ProcessProtocol::Terminate");
    EXPECT_EQ(MixedScheme().getFullName(), "TestProtocol::MixedSession::Mixed");
    // A missing sub-name drops out together with its separator, but a missing protocol leaves the
    // leading colons in place.
    EXPECT_EQ(PacketScheme(nullptr, nullptr, "Bare", 1).getFullName(), "::Bare");
}

// --- Payload layout ---

TEST(PacketPayloadTest, EmptySchemeIsOnlyTheSuffix) {
    TerminateScheme scheme;
    // The number is the destination port; the source port stays at -1 when nobody sets it.
    SmartPointer<Packet> packet(new Packet(&scheme, 5));
    EXPECT_EQ(packet->getID(), 1);
    EXPECT_EQ(packet->getFlags(), Packet::FlagVersionSuffix);
    EXPECT_EQ(packet->getSourcePort(), -1);
    EXPECT_EQ(packet->getDestinationPort(), 5);
    // Static size 0 and version 0 together make a suffix of four zero bytes.
    EXPECT_EQ(hexOf(encode(*packet)), hexOf(le32(0)));
}

TEST(PacketPayloadTest, LaysOutDynamicMembersAlignedWithinThePayload) {
    WordsScheme words;
    SmartPointer<Packet> three(new Packet(&words, 0));
    three->setInteger("value", -2);
    const uint64_t elements[] = {1, 2, 3};
    three->set("words", elements, 3, typeid(uint64_t));
    // The value -2, then the count 3. The fixed part ends at 8, already aligned for 8-byte
    // elements, so they follow without padding and the suffix repeats the static size 8.
    std::string expected = le32(0xFFFFFFFE) + le32(3);
    for (uint64_t element : elements)
        expected += le32(uint32_t(element)) + le32(0);
    expected += le32(8);
    EXPECT_EQ(hexOf(encode(*three)), hexOf(expected));

    MixedScheme mixed;
    SmartPointer<Packet> one(new Packet(&mixed, 0));
    const uint16_t shortValue = 0x0102;
    const double doubleValue = 1.5;
    one->set("shorts", &shortValue, 1, typeid(uint16_t));
    one->set("doubles", &doubleValue, 1, typeid(double));
    std::string doubleBytes(8, '\0');
    std::memcpy(doubleBytes.data(), &doubleValue, 8);
    // The fixed part takes 0 to 12: the unset value and the two counts. The short takes 12 to 14,
    // two zero bytes pad up to 16, where the double starts, and the suffix gives the static size
    // 12, not the payload's length.
    expected = le32(0) + le32(1) + le32(1) + bytesOf({2, 1, 0, 0}) + doubleBytes + le32(12);
    EXPECT_EQ(hexOf(encode(*one)), hexOf(expected));
}

TEST(PacketPayloadTest, EmptyDynamicMemberAddsNeitherPaddingNorBytes) {
    MixedScheme mixed;
    SmartPointer<Packet> packet(new Packet(&mixed, 0));
    const double doubleValue = 2.0;
    packet->set("doubles", &doubleValue, 1, typeid(double));
    // The doubles follow the 12 fixed bytes at 16; without shorts nothing else comes between.
    const std::string payload = encode(*packet);
    // 12 fixed bytes, 4 of padding, 8 for the double and 4 for the suffix. The padding belongs to
    // the doubles; the empty shorts contribute only their count of 0.
    ASSERT_EQ(payload.size(), 28u);
    EXPECT_EQ(payload.substr(4, 8), le32(0) + le32(1));
    EXPECT_EQ(payload.substr(12, 4), le32(0));
}

TEST(PacketPayloadTest, CargoModeEndsWithTheCargoInsteadOfASuffix) {
    CargoScheme scheme;
    SmartPointer<Packet> packet(new Packet(&scheme, 0));
    EXPECT_TRUE(packet->isCargoMode());
    EXPECT_EQ(packet->getFlags(), 0);
    packet->setInteger("value", 3);
    packet->setCargo(reinterpret_cast<const unsigned char*>("xyz"), 3, false);
    // The text is empty, so the cargo starts at 8, right behind its count. No length is stored for
    // the cargo; it reaches to the end of the payload.
    EXPECT_EQ(hexOf(encode(*packet)), hexOf(le32(3) + le32(0) + "xyz"));
}

TEST(PacketPayloadTest, MarksOnlyLargeFlaggedMembersAsStreams) {
    WordsScheme scheme;
    struct Row {
        unsigned length;
        bool flag;
        qen::ByteConsumer::StreamType expected;
    };
    // Both lengths are whole numbers of 8-byte elements, 128 and 127, so no rounding changes the
    // bytes. Size and flag are both needed for the large stream: 1024 bytes without the flag stay
    // in the default one, and so do 1016 with it.
    const Row rows[] = {{1024, true, qen::ByteConsumer::StreamLarge},
                        {1024, false, qen::ByteConsumer::StreamDefault},
                        {1016, true, qen::ByteConsumer::StreamDefault}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        SmartPointer<Packet> packet(new Packet(&scheme, 0));
        const std::string bytes(row.length, 'b');
        packet->setBuffer("words", reinterpret_cast<const unsigned char*>(bytes.data()), row.length,
                          row.flag);
        RecordingConsumer consumer;
        packet->getPayloadConsumed(&consumer);
        // The words start at 8, already aligned, so there is no padding that could arrive as a
        // chunk of its own and shift the index below.
        ASSERT_EQ(consumer.chunks.size(), 3u); // fixed part, words, suffix
        EXPECT_EQ(consumer.chunks[1].first, row.expected);
        EXPECT_EQ(consumer.chunks[1].second, bytes);
    }
}

TEST(PacketPayloadTest, RawPacketPassesItsBytes) {
    SmartPointer<Packet> packet = received(3, 0, "abcde");
    EXPECT_EQ(encode(*packet), "abcde");
}

TEST(PacketPayloadTest, RawPacketTakesOverAFilledBlock) {
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[4]{'w', 'x', 'y', 'z'});
    // The address is taken before the move, which leaves the unique pointer null. Finding the same
    // address in the packet shows that the block was taken over and not copied.
    const unsigned char* block = bytes.get();
    SmartPointer<Packet> packet(new Packet(std::move(bytes), 4));
    EXPECT_EQ(packet->getFixedData(), block);
    EXPECT_EQ(encode(*packet), "wxyz");
    // Without a block the given length of 9 is ignored; keeping it would announce bytes that do
    // not exist.
    SmartPointer<Packet> empty(new Packet(std::unique_ptr<unsigned char[]>(), 9));
    EXPECT_EQ(empty->getPayloadSize(), 0u);
}

// --- Fit ---

struct FitRow {
    const char* what;
    int16_t id;
    // 2 says that the payload ends with a version suffix, 0 that it has none.
    uint16_t flags;
    std::string bytes;
    const char* reason; // null when the payload fits
};

void expectFits(PacketScheme& scheme, const std::vector<FitRow>& rows) {
    for (const FitRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a packet of its own, since fitting changes the packet.
        SmartPointer<Packet> packet = received(row.id, row.flags, row.bytes);
        qen::test::LogCapture log;
        const bool fitted = packet->fit(&scheme);
        const std::string text = log.text();
        if (row.reason) {
            EXPECT_FALSE(fitted);
            // The whole log is compared, so a rejection must give exactly one line, with the
            // reason that applies first.
            EXPECT_EQ(text, std::string("[WARNING] invalid packet received (") + row.reason + ")\n");
            // A rejected packet is left without a scheme, so nobody can read members through a
            // layout that did not match.
            EXPECT_EQ(packet->getScheme(), nullptr);
        } else {
            EXPECT_TRUE(fitted);
            EXPECT_EQ(text, "");
            EXPECT_EQ(packet->getScheme(), &scheme);
        }
    }
}

TEST(PacketFitTest, ChecksIdAndSuffixOfAnEmptyScheme) {
    TerminateScheme scheme;
    // The suffix takes four bytes, so three are too few to hold one. In the last row it claims one
    // static byte although nothing stands before it.
    expectFits(scheme, {
                           {"terminate", 1, 2, le32(0), nullptr},
                           {"wrong id", 2, 2, le32(0), "packet id wrong 2 != 1"},
                           {"no suffix", 1, 2, bytesOf({0, 0, 0}), "packet too small, no version suffix"},
                           {"empty", 1, 2, "", "packet too small, no version suffix"},
                           {"suffix size past payload", 1, 2, le32(1),
                            "packet too small, static size does not match payloadsize"},
                       });
}

TEST(PacketFitTest, RejectsPayloadsShorterThanTheirMembers) {
    WordsScheme scheme;
    // The value 5, then a count of 2, which promises 16 bytes of elements and so an end of the
    // members at 8 + 2 * 8 = 24.
    const std::string fixed = le32(5) + le32(2);
    const std::string elements = std::string(16, 'w');
    // With 8 element bytes the payload has 20 bytes in all, less than the 24 needed. With 12 it
    // has 24, but the last four are the suffix, so the total alone must not decide. A count of
    // 0x1000000 is one over the maximum; the largest allowed count needs 8 + 16777215 * 8 =
    // 134217728 bytes. The newer sender's suffix has 1 in its top byte, a version that this scheme
    // lacks, so its larger static size of 12 is accepted.
    expectFits(scheme, {
                           {"two words", 7, 2, fixed + elements + le32(8), nullptr},
                           {"newer sender's static bytes", 7, 2,
                            le32(5) + le32(0) + le32(9) + le32(12 | 1u << 24), nullptr},
                           {"static size below the version's", 7, 2, le32(5) + le32(4),
                            "packet too small, expected versionSize=8, actual size=8"},
                           {"suffix size below the version's", 7, 2, le32(5) + le32(0) + le32(4),
                            "packet too small, static size does not match versionSize"},
                           {"array running past the end", 7, 2, fixed + std::string(8, 'w') + le32(8),
                            "packet too small, expected size=24, actual size=20"},
                           {"array over the suffix", 7, 2, fixed + std::string(12, 'w') + le32(8),
                            "packet too small, expected size=24, actual size=24"},
                           {"count over the maximum", 7, 2, le32(5) + le32(0x1000000) + le32(8),
                            "dynamic array exceeded bounds, size=16777216, maximum=16777215"},
                           {"largest count, too few bytes", 7, 2, le32(5) + le32(0xFFFFFF) + le32(8),
                            "packet too small, expected size=134217728, actual size=12"},
                           {"no suffix and no cargo", 7, 0, le32(5) + le32(0), nullptr},
                           {"extra bytes without cargo", 7, 0, le32(5) + le32(0) + "x",
                            "packet too large, expected size=8, actual size=9"},
                       });
}

// A sender of a version the scheme knows laid out exactly its members: a payload of another
// size is another layout under the same ID. Only a newer sender may bring more.
TEST(PacketFitTest, RejectsSizesThatDoNotMatchAKnownVersion) {
    WordsScheme scheme;
    const std::string fixed = le32(5) + le32(2);
    const std::string elements = std::string(16, 'w');
    // The first and last rows differ only in the version byte of the suffix. For the known version
    // 0 the members end at 24 and the four tail bytes are an error, 32 bytes in all with the
    // suffix. For version 1 the same tail may be members that this receiver does not know, so it
    // passes. The middle row claims 12 static bytes for version 0, which has 8.
    expectFits(scheme, {
                           {"bytes past the members", 7, 2, fixed + elements + "tail" + le32(8),
                            "packet too large, expected size=24, actual size=32"},
                           {"suffix size above the version's", 7, 2, le32(5) + le32(0) + le32(9) + le32(12),
                            "packet too large, static size does not match versionSize"},
                           {"newer sender's members past the known ones", 7, 2,
                            fixed + elements + "tail" + le32(8 | 1u << 24), nullptr},
                       });
}

TEST(PacketFitTest, ComputesLengthsWithoutWrappingAround) {
    // 0xFFFFFF elements of 256 bytes end at 8 + 0xFFFFFF00, which wraps to 8 in 32 bits.
    PacketScheme wide("TestProtocol", nullptr, "Wide", 11);
    wide.add<int>("value", 1);
    // The arguments are the count and then the element size in bytes; the size in the message is 8
    // + 16777215 * 256 = 4294967048.
    wide.addElement("blocks", -1, 256, nullptr, nullptr);
    wide.closeVersion();
    expectFits(wide, {{"count x element size", 11, 2, le32(0) + le32(0xFFFFFF) + le32(8),
                       "packet too small, expected size=4294967048, actual size=12"}});

    // Static size plus the largest cargo limit passes 32 bits.
    CargoScheme unlimited(0xFFFFFFFF);
    // 8 + 4294967295 would come out as 7 in 32 bits, and this payload of 13 bytes would then be
    // refused as too large.
    expectFits(unlimited, {{"cargo limit", 9, 0, le32(0) + le32(0) + "cargo", nullptr}});
}

TEST(PacketFitTest, ExposesCargoWithinTheLimit) {
    CargoScheme scheme;
    const std::string fixed = le32(1) + le32(2);
    // The members end at 8 + 2 = 10, so up to 26 bytes pass and 27 do not. The message names the
    // end of the members, without the cargo limit.
    expectFits(scheme, {
                           {"at the limit", 9, 0, fixed + "hi" + std::string(16, 'c'), nullptr},
                           {"over the limit", 9, 0, fixed + "hi" + std::string(17, 'c'),
                            "packet too large, expected size=10, actual size=27"},
                       });
    SmartPointer<Packet> packet = received(9, 0, fixed + "hi" + "cargo");
    ASSERT_TRUE(packet->fit(&scheme));
    // The cargo begins at 10, directly behind the text and without any alignment. The packet keeps
    // the bytes, so it has to outlive the span.
    const qen::ConstByteSpan cargo = packet->getCargo();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cargo.data), cargo.length), "cargo");
    EXPECT_EQ(hexOf(encode(*packet)), hexOf(fixed + "hi" + "cargo"));
}

TEST(PacketFitTest, RejectedPacketCanBeFittedToAnotherScheme) {
    TerminateScheme terminate;
    WordsScheme words;
    // The ID 7 belongs to the words scheme, so the first attempt fails on the ID before the layout
    // matters.
    SmartPointer<Packet> packet = received(7, 2, le32(5) + le32(0) + le32(8));
    {
        qen::test::LogCapture log;
        EXPECT_FALSE(packet->fit(&terminate));
        EXPECT_EQ(log.text(), "[WARNING] invalid packet received (packet id wrong 7 != 1)\n");
    }
    EXPECT_EQ(packet->getScheme(), nullptr);
    EXPECT_TRUE(packet->fit(&words));
    // Fitting again to the scheme already in place succeeds and leaves the members readable.
    EXPECT_TRUE(packet->fit(&words));
    EXPECT_EQ(packet->getInteger("value"), 5);
}

TEST(PacketFitTest, PacketBuiltFromASchemeKeepsIt) {
    WordsScheme words;
    // Same names, ID and members as the first, but another object. The packet is tied to the
    // scheme object itself, so an equal layout is not enough.
    WordsScheme other;
    SmartPointer<Packet> packet(new Packet(&words, 0));
    EXPECT_TRUE(packet->fit(&words));
    qen::test::LogCapture log;
    EXPECT_FALSE(packet->fit(&other));
    EXPECT_EQ(log.text(), "[WARNING] invalid packet received (packet built from scheme TestProtocol::Words "
                          "cannot be fitted to TestProtocol::Words)\n");
    // Unlike a received packet, one built from a scheme does not lose it when a fit fails, since
    // its members were laid out by that scheme.
    EXPECT_EQ(packet->getScheme(), &words);
}

TEST(PacketFitTest, ReadsTheCurrentVersionInPlace) {
    MixedScheme scheme;
    SmartPointer<Packet> sent(new Packet(&scheme, 0));
    const uint16_t shorts[] = {1, 2, 3};
    sent->set("shorts", shorts, 3, typeid(uint16_t));
    SmartPointer<Packet> packet = reencoded(*sent);
    ASSERT_TRUE(packet->fit(&scheme));
    unsigned count = 0;
    const auto* data = static_cast<const unsigned char*>(packet->get("shorts", count, typeid(uint16_t)));
    EXPECT_EQ(count, 3u);
    // The shorts follow the 12 fixed bytes at once, as 12 is a multiple of 2. The address lies in
    // the received block, so a payload of the current version is read without a copy.
    EXPECT_EQ(data, packet->getFixedData() + 12);
    EXPECT_EQ(std::memcmp(data, shorts, sizeof shorts), 0);
}

TEST(PacketFitTest, OlderSenderGetsTheNewMembersDefaults) {
    VersionedScheme oldScheme(false);
    VersionedScheme newScheme(true);
    SmartPointer<Packet> sent(new Packet(&oldScheme, 0));
    sent->setInteger("value", 42);
    sent->setString("name", "old");
    // Once with a version suffix and once without. In the second form no version number arrives,
    // yet the result must be the same.
    for (uint16_t flags : {uint16_t(2), uint16_t(0)}) {
        SCOPED_TRACE(flags);
        std::string payload = encode(*sent);
        if (!flags)
            payload.resize(payload.size() - 4); // the same members in cargo form
        SmartPointer<Packet> packet = received(10, flags, payload);
        ASSERT_TRUE(packet->fit(&newScheme));
        EXPECT_EQ(packet->getInteger("value"), 42);
        EXPECT_STREQ(packet->getString("name"), "old");
        EXPECT_EQ(packet->getInteger("port"), versionedDefault);
        // Starts at 1, so the 0 checked below can only come from the call. A member that the
        // sender did not know has no elements and reads as null.
        unsigned count = 1;
        EXPECT_EQ(packet->get("list", count, typeid(uint32_t)), nullptr);
        EXPECT_EQ(count, 0u);
        // The sender's fixed part had 8 bytes. Its members now stand in a fixed part of 16, so the
        // accessors can use the receiver's offsets throughout.
        EXPECT_EQ(packet->getFixedSize(), newScheme.getStaticSize());
    }
}

TEST(PacketFitTest, NewerSenderIsReadWithTheKnownMembers) {
    VersionedScheme oldScheme(false);
    VersionedScheme newScheme(true);
    SmartPointer<Packet> sent(new Packet(&newScheme, 0));
    sent->setInteger("value", -9);
    sent->setString("name", "new");
    sent->setInteger("port", 80);
    const uint32_t list[] = {4, 5};
    sent->set("list", list, 2, typeid(uint32_t));
    SmartPointer<Packet> packet = reencoded(*sent);
    // The sender's fixed part is 16 bytes long, so the name starts at 16 and not at 8, where this
    // scheme alone would place it. The static size in the suffix is what tells the two apart.
    ASSERT_TRUE(packet->fit(&oldScheme));
    EXPECT_EQ(packet->getInteger("value"), -9);
    EXPECT_STREQ(packet->getString("name"), "new");
    // The newer sender's payload re-encodes in the receiver's own version.
    SmartPointer<Packet> again = reencoded(*packet);
    ASSERT_TRUE(again->fit(&oldScheme));
    EXPECT_STREQ(again->getString("name"), "new");
}

TEST(PacketFitTest, MangledPayloadsNeverReachPastTheReceivedBytes) {
    // Valid payloads of every layout, then the same with random bytes overwritten, cut or
    // extended; whatever fits must expose only bytes inside the received payload.
    MixedScheme mixed;
    VersionedScheme versioned(true);
    CargoScheme cargo;
    std::vector<std::pair<PacketScheme*, std::string>> seeds;
    {
        SmartPointer<Packet> packet(new Packet(&mixed, 0));
        // Three shorts end at 18, so the doubles need six bytes of padding up to 24. The edits
        // below can therefore also hit padding and shift an alignment.
        const uint16_t shorts[] = {1, 2, 3};
        const double doubles[] = {4, 5};
        packet->set("shorts", shorts, 3, typeid(uint16_t));
        packet->set("doubles", doubles, 2, typeid(double));
        seeds.push_back({&mixed, encode(*packet)});
    }
    {
        SmartPointer<Packet> packet(new Packet(&versioned, 0));
        packet->setString("name", "seed");
        const uint32_t list[] = {7, 8, 9};
        packet->set("list", list, 3, typeid(uint32_t));
        seeds.push_back({&versioned, encode(*packet)});
    }
    {
        SmartPointer<Packet> packet(new Packet(&cargo, 0));
        packet->setString("text", "cargo seed");
        packet->setCargo(reinterpret_cast<const unsigned char*>("0123456789"), 10, false);
        seeds.push_back({&cargo, encode(*packet)});
    }
    // A fixed seed repeats the same edits on every run of the same build, so a failing round can
    // be found again.
    std::mt19937 random(20261212);
    // Volatile, so the compiler cannot drop the reads whose sum nobody uses.
    volatile unsigned touched = 0;
    for (const auto& [scheme, seed] : seeds) {
        // Schemes with a cargo limit send no suffix, so their payloads must not be announced with
        // one.
        const uint16_t flags = scheme->getCargoLimit() ? 0 : 2;
        for (int round = 0; round < 3000; ++round) {
            std::string bytes = seed;
            const int edits = 1 + int(random() % 4);
            for (int edit = 0; edit < edits; ++edit) {
                switch (random() % 3) {
                case 0:
                    // An earlier edit may have cut the bytes down to none, and a remainder by 0 is
                    // undefined. One overwrite in three writes 0xFF, which turns counts and sizes
                    // into very large numbers.
                    if (!bytes.empty())
                        bytes[random() % bytes.size()] = char(random() % 3 == 0 ? 0xFF : random());
                    break;
                case 1:
                    // The new length runs from 0 to the present one, so both an empty payload and
                    // no change at all can come out.
                    bytes.resize(random() % (bytes.size() + 1));
                    break;
                default:
                    // Adds 0 to 8 copies of one random byte.
                    bytes.append(random() % 9, char(random()));
                    break;
                }
            }
            // A failure prints the whole payload, so it can be replayed without the random
            // sequence.
            SCOPED_TRACE(hexOf(bytes));
            SmartPointer<Packet> packet = received(scheme->getID(), flags, bytes);
            // Taken before the fit, which may replace the block.
            const unsigned char* begin = packet->getFixedData();
            const unsigned char* end = begin + bytes.size();
            qen::test::LogCapture log;
            // A refusal is a valid result for a mangled payload. The capture around it also keeps
            // thousands of warnings out of the test output.
            if (!packet->fit(scheme))
                continue;
            // A payload of another version is rebuilt in a new block, where the received range
            // says nothing. The range checks are left out then, but the bytes are still read.
            const bool converted = packet->getFixedData() != begin;
            for (const auto& [name, element] : scheme->getElements()) {
                // The place and size of fixed members come from the scheme; only dynamic members
                // take their length from the received bytes.
                if (!element.isDynamic())
                    continue;
                unsigned length = 0;
                const unsigned char* data = packet->getBuffer(name.c_str(), length);
                // Without any bytes the pointer may be null or point anywhere, so it is compared
                // only when there is a length.
                if (length && !converted) {
                    EXPECT_GE(data, begin);
                    EXPECT_LE(data + length, end);
                }
                // Every byte is read, so the sanitizer sees any view past the block.
                touched = touched + std::accumulate(data, data + length, 0u);
            }
            const qen::ConstByteSpan cargoBytes = packet->getCargo();
            if (cargoBytes.length && !converted) {
                EXPECT_GE(cargoBytes.data, begin);
                EXPECT_LE(cargoBytes.data + cargoBytes.length, end);
            }
            // Encoding goes through the fixed part, the dynamic members and the cargo once more,
            // and checks that the sizes agree.
            encode(*packet);
        }
    }
}

// --- Members ---

TEST(PacketMemberTest, RoundTripsEveryKindOfMember) {
    PacketScheme scheme("TestProtocol", nullptr, "Everything", 12);
    scheme.add<char>("c", 1);
    scheme.add<unsigned char>("uc", 1);
    scheme.add<short>("s", 1);
    scheme.add<unsigned short>("us", 1);
    scheme.add<int>("i", 1);
    scheme.add<unsigned int>("ui", 1);
    scheme.add<long long>("ll", 1);
    scheme.add<float>("f", 1);
    scheme.add<double>("d", 1);
    scheme.add<qen::GUID>("g", 1);
    scheme.add<char>("text", -1)->typeClass = PacketScheme::ClassText;
    scheme.add<char>("list", -1)->typeClass = PacketScheme::ClassText;
    scheme.add<unsigned char>("blob", -1)->typeClass = PacketScheme::ClassBlob;
    scheme.closeVersion();

    SmartPointer<Packet> sent(new Packet(&scheme, 3));
    sent->setInteger("c", -5);
    sent->setInteger("uc", 250);
    // The values lie near the ends of their types: 60000 needs an unsigned short, 4000000000 an
    // unsigned int, and -(1 << 40) more than 32 bits. A member handled with the wrong width or
    // sign would read back differently.
    sent->setInteger("s", -30000);
    sent->setInteger("us", 60000);
    sent->setInteger("i", -2000000000);
    sent->setInteger("ui", 4000000000u);
    sent->setInteger("ll", -(int64_t(1) << 40));
    // 0.25 is exact in a float, so it can be compared after widening to double. The -1e100 below
    // is far outside the range of a float and needs the full 8 bytes.
    sent->setFloat("f", 0.25);
    sent->setFloat("d", -1e100);
    qen::GUID guid;
    // The same non-zero value in every byte, so a GUID copied only in part would not compare
    // equal.
    std::memset(guid.data(), 0xAB, qen::GUID::Size);
    sent->set("g", &guid, 1, typeid(qen::GUID));
    sent->setString("text", qen::String("hello"));
    sent->setStringList("list", qen::Vector<qen::String>{"a", "", "b"});
    // The first byte is zero, so the length has to come from the count and not from a terminator.
    sent->setBuffer("blob", reinterpret_cast<const unsigned char*>("\x00\x01\x02"), 3, false);

    SmartPointer<Packet> packet = reencoded(*sent);
    ASSERT_TRUE(packet->fit(&scheme));
    // The last two rows are no integers. Reading them as such gives 0, neither a converted value
    // nor raw bits; 0.25 has non-zero bits, so the difference would show.
    const struct {
        const char* name;
        int64_t value;
    } integers[] = {{"c", -5},
                    {"uc", 250},
                    {"s", -30000},
                    {"us", 60000},
                    {"i", -2000000000},
                    {"ui", 4000000000},
                    {"ll", -(int64_t(1) << 40)},
                    {"f", 0},
                    {"g", 0}};
    for (const auto& row : integers) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(packet->getInteger(row.name), row.value);
    }
    EXPECT_EQ(packet->getFloat("f"), 0.25);
    EXPECT_EQ(packet->getFloat("d"), -1e100);
    EXPECT_EQ(packet->getFloat("i"), 0);
    EXPECT_EQ(*static_cast<const qen::GUID*>(packet->singleGet("g", typeid(qen::GUID))), guid);
    EXPECT_STREQ(packet->getString("text"), "hello");
    qen::Vector<qen::String> list;
    packet->getStringList("list", list);
    // The empty string in the middle survives, since every string is stored with its own null
    // byte: a, null, null, b, null.
    EXPECT_EQ(list, (qen::Vector<qen::String>{"a", "", "b"}));
    qen::Buffer blob;
    packet->getBuffer("blob", blob);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.data()), blob.length()),
              std::string("\0\1\2", 3));
}

// Every number type an element may have, written as -1 and as a value past its width, read back
// as its own width and signedness; char reads as signed, the 64-bit types alike; floats and other
// types take no integer, and integers no float.
TEST(PacketMemberTest, EveryNumberTypeKeepsItsOwnWidthAndSignedness) {
    PacketScheme scheme("P", nullptr, "Numbers", 1);
    const struct Row {
        PacketScheme::Element* member;
        int64_t minusOne; // -1 read back
        // The low byte is 0x80: -128 signed, 128 unsigned. The low two bytes are 0x0080, so both
        // shorts read 128. The low four are 0x80000080, which is 2147483776 unsigned and
        // -2147483520 signed. The 64-bit types keep everything, and their -1 stays -1 even when
        // unsigned, because the result is an int64_t with the same bits. The rows for long expect
        // it to have 64 bits.
        int64_t wide;     // 0x1'8000'0080 read back
        double floatBack; // 0.5 set with setFloat, read back with getFloat
    } rows[] = {
        {scheme.add<char>("c", 1), -1, -128, 0},
        {scheme.add<signed char>("sc", 1), -1, -128, 0},
        {scheme.add<unsigned char>("uc", 1), 255, 128, 0},
        {scheme.add<short>("s", 1), -1, 128, 0},
        {scheme.add<unsigned short>("us", 1), 65535, 128, 0},
        {scheme.add<int>("i", 1), -1, -2147483520, 0},
        {scheme.add<unsigned int>("ui", 1), 4294967295, 2147483776, 0},
        {scheme.add<long>("l", 1), -1, 0x180000080, 0},
        {scheme.add<long long>("ll", 1), -1, 0x180000080, 0},
        {scheme.add<unsigned long>("ul", 1), -1, 0x180000080, 0},
        {scheme.add<unsigned long long>("ull", 1), -1, 0x180000080, 0},
        {scheme.add<float>("f", 1), 0, 0, 0.5},
        {scheme.add<double>("d", 1), 0, 0, 0.5},
        {scheme.add<qen::GUID>("g", 1), 0, 0, 0},
    };
    scheme.closeVersion();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const Row& row = rows[i];
        const PacketScheme::Element& member = *row.member;
        SmartPointer<Packet> packet(new Packet(&scheme, 0));
        // The accessors also take the element itself, which avoids the search by name.
        packet->setInteger(member, -1);
        EXPECT_EQ(packet->getInteger(member), row.minusOne);
        EXPECT_EQ(packet->getFloat(member), 0) << "an integer written is no float";
        packet->setInteger(member, 0x180000080);
        EXPECT_EQ(packet->getInteger(member), row.wide);
        // A new packet, because the first still holds the integer. For an integer member setFloat
        // must write nothing, and only untouched zero bytes can show that.
        SmartPointer<Packet> floats(new Packet(&scheme, 0));
        floats->setFloat(member, 0.5);
        EXPECT_EQ(floats->getFloat(member), row.floatBack);
        EXPECT_EQ(floats->getInteger(member), 0);
    }
}

TEST(PacketMemberTest, NarrowsIntegersToTheDeclaredType) {
    PacketScheme scheme("P", nullptr, "Narrow", 1);
    scheme.add<unsigned char>("byte", 1);
    scheme.add<short>("short", 1);
    scheme.closeVersion();
    SmartPointer<Packet> packet(new Packet(&scheme, 0));
    packet->setInteger("byte", 300);
    packet->setInteger("short", 0x18000);
    // 300 - 256 = 44. For the short the low 16 bits of 0x18000 are 0x8000, the lowest value it
    // has. The high bits are dropped; the value is not clamped to the type's maximum.
    EXPECT_EQ(packet->getInteger("byte"), 44);
    EXPECT_EQ(packet->getInteger("short"), -32768);
}

TEST(PacketMemberTest, EmptyDynamicMemberReadsAsZero) {
    PacketScheme scheme("P", nullptr, "EmptyArrays", 1);
    scheme.add<int>("ints", -1);
    scheme.add<double>("doubles", -1);
    scheme.closeVersion();
    SmartPointer<Packet> packet(new Packet(&scheme, 0));
    // There is no element to read, so the result is 0 instead of whatever lies behind the fixed
    // part.
    EXPECT_EQ(packet->getInteger("ints"), 0);
    EXPECT_EQ(packet->getFloat("doubles"), 0);
    // Writing one value to an empty dynamic member gives it one element; without that the value
    // would have no place.
    packet->setInteger("ints", 17);
    unsigned count = 0;
    packet->get("ints", count, typeid(int));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(packet->getInteger("ints"), 17);
}

TEST(PacketMemberTest, CutsWritesThatExceedAFixedMember) {
    PacketScheme scheme("P", nullptr, "Fixed", 1);
    scheme.add<short>("pair", 2);
    scheme.add<short>("after", 1);
    scheme.closeVersion();
    SmartPointer<Packet> packet(new Packet(&scheme, 0));
    // This member lies at offset 4, directly behind the pair, so a third short written to the pair
    // would overwrite the 99.
    packet->setInteger("after", 99);
    const short values[] = {1, 2, 3};
    {
        qen::test::LogCapture log;
        packet->set("pair", values, 3, typeid(short));
        EXPECT_EQ(log.text(), "[ERROR] writing too many elements in an array\n");
    }
    {
        qen::test::LogCapture log;
        // The pair has 4 bytes, so of the 5 offered only abcd is kept. It replaces the shorts
        // written by the cut set above.
        packet->setBuffer("pair", reinterpret_cast<const unsigned char*>("abcdefgh"), 5, false);
        EXPECT_EQ(log.text(), "[ERROR] writing too many bytes in a buffer\n");
    }
    {
        qen::test::LogCapture log;
        // set can cut what it copies, but here the caller does the writing afterwards. It gets
        // null and not a smaller block, which it would overrun.
        EXPECT_EQ(packet->allocate("pair", 3, typeid(short)), nullptr);
        EXPECT_EQ(log.text(), "[ERROR] writing too many elements in an array\n");
    }
    unsigned bytes = 0;
    const unsigned char* pair = packet->getBuffer("pair", bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pair), bytes), "abcd");
    EXPECT_EQ(packet->getInteger("after"), 99);
    // A request that fits exactly gives the member's own storage, the same address that getBuffer
    // returns.
    EXPECT_EQ(packet->allocate("pair", 2, typeid(short)), pair);
}

TEST(PacketMemberTest, SetBufferRoundsUpToWholeElements) {
    WordsScheme scheme;
    SmartPointer<Packet> packet(new Packet(&scheme, 0));
    // Nine bytes need two elements of 8, so the member holds 16 bytes and the last seven are zero.
    // Rounding down would lose the ninth byte.
    packet->setBuffer("words", reinterpret_cast<const unsigned char*>("123456789"), 9, false);
    unsigned count = 0;
    const auto* data = static_cast<const char*>(packet->get("words", count, typeid(uint64_t)));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::string(data, 16), std::string("123456789") + std::string(7, '\0'));
    EXPECT_EQ(packet->getPayloadSize(), 8u + 16u + 4u);
}

TEST(PacketMemberTest, MalformedTextsReadAsEmptyAndAreLogged) {
    CargoScheme scheme;
    struct Row {
        const char* what;
        std::string bytes; // null when the member is never set
        const char* line;
    };
    // The first row has no bytes and leaves the member unset. In the second the count is 3 and no
    // null byte follows, so using the member as a C string would read past its end.
    const Row rows[] = {
        {"never set", "",
         "[ERROR] Packet::getString: member contents is empty, member=text, "
         "m_scheme->getFullName()=TestProtocol::Cargo\n"},
        {"unterminated", "abc",
         "[ERROR] Packet::getString: member contents does not end with nullbyte, "
         "member=text, m_scheme->getFullName()=TestProtocol::Cargo\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SmartPointer<Packet> packet(new Packet(&scheme, 0));
        if (!row.bytes.empty())
            packet->setBuffer("text", reinterpret_cast<const unsigned char*>(row.bytes.data()),
                              unsigned(row.bytes.size()), false);
        qen::test::LogCapture log;
        // A malformed text gives an empty string, not null, so callers may use the result without
        // checking it.
        EXPECT_STREQ(packet->getString("text"), "");
        EXPECT_EQ(log.text(), row.line);
    }
}

TEST(PacketMemberTest, StringListsKeepEmptyStringsAndDropAnUnterminatedTail) {
    CargoScheme scheme;
    SmartPointer<Packet> packet(new Packet(&scheme, 0));
    packet->setStringList("text", qen::Set<qen::String>{"b", "a", ""});
    unsigned bytes = 0;
    const unsigned char* data = packet->getBuffer("text", bytes);
    // The set hands its strings over in sorted order, the empty one first. The data then starts
    // with a null byte, so the expected string needs its explicit length of 5.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), bytes), std::string("\0a\0b\0", 5));

    // Seven bytes leave out the literal's own terminator. The list holds x and an empty string;
    // tail has no null byte behind it and is dropped, not returned as a shortened entry.
    packet->setBuffer("text", reinterpret_cast<const unsigned char*>("x\0\0tail"), 7, false);
    qen::List<qen::String> list;
    packet->getStringList("text", list);
    EXPECT_EQ(list, (qen::List<qen::String>{"x", ""}));
    qen::Set<qen::String> set;
    packet->getStringList("text", set);
    EXPECT_EQ(set, (qen::Set<qen::String>{"x", ""}));
}

TEST(PacketMemberTest, ItemMemberIsReadBackAsAViewOfItsBytes) {
    PacketScheme scheme("TestProtocol", nullptr, "Items", 11);
    scheme.add<uint8_t>("key", -1)->typeClass = PacketScheme::ClassBlob;
    scheme.add<uint8_t>("fixed", 4)->typeClass = PacketScheme::ClassBlob;
    scheme.closeVersion();
    SmartPointer<Packet> packet(new Packet(&scheme, 0));
    // A member without bytes gives an empty item, so no check is needed before reading.
    EXPECT_TRUE(packet->getItem("key").isEmpty()) << "no bytes yet";

    qen::Item item;
    item.addString("inbox");
    item.addInteger(42);
    packet->setItem("key", item);
    const qen::Item view = packet->getItem("key");
    EXPECT_EQ(view, item);
    EXPECT_EQ(view.getStore(), nullptr);
    EXPECT_EQ(view.capacity(), 0u) << "a view, not a copy";
    unsigned bytes;
    // The item points into the packet's own bytes, so the packet has to outlive it.
    EXPECT_EQ(view.data(), packet->getBuffer("key", bytes));

    // A fixed member shows its whole size: the short item and the zero bytes after it.
    qen::Item small;
    small.addInteger(7);
    packet->setItem("fixed", small);
    // The integer 7 takes two of the four bytes. A fixed member does not record how many were
    // written, so the two zero bytes behind it belong to the view and show up as its trail.
    EXPECT_EQ(packet->getItem("fixed").asString(), "{<INT:7><TRAIL:2>}");
}

} // namespace
