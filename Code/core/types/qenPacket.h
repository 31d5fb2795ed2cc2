// qen::Packet: one message on the wire or one stored record, laid out by a qen::PacketScheme.
//
// A packet is built from a scheme and written member by member, or made raw from received
// bytes and bound to a scheme with fit, which checks every length against the bytes it has.
// qen::ByteConsumer receives a payload chunk by chunk.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenContainers.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

namespace qen {

class Buffer;

// Receives a payload chunk by chunk (fixed part, paddings, members, then cargo or suffix).
class ByteConsumer {
public:
    // Stream type 1 marks a dynamic member or cargo of more than 1023 bytes whose writer asked
    // for it; the consumers treat both types alike.
    enum StreamType : uint8_t { StreamDefault = 0, StreamLarge = 1 };

    virtual ~ByteConsumer() = default;
    virtual void process(StreamType type, const unsigned char* bytes, unsigned length) = 0;
};

class Packet : public Object {
    QEN_OBJECT(Packet)

public:
    // Flags bit 1: the payload ends with a version suffix. Other bits travel unchanged.
    static constexpr uint16_t FlagVersionSuffix = 2;

    // A packet of the scheme's current version: members zero or their defaults, dynamic
    // members empty, source port -1.
    Packet(PacketScheme* scheme, short destinationPort);
    // A raw packet of `size` zero bytes without scheme; the receiver fills the bytes, ports, ID
    // and flags, then a reader binds it with fit.
    explicit Packet(unsigned size);
    // A raw packet that takes over `size` received bytes, so a receiver that filled its own
    // block hands it over without a copy.
    Packet(std::unique_ptr<unsigned char[]> bytes, unsigned size);
    ~Packet() override;
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    // Binds a raw packet to the scheme, reading older and newer versions of it. On bad bytes
    // logs one warning, leaves the packet without scheme (it may be fitted again) and returns
    // false. Never reads past the received bytes.
    bool fit(PacketScheme* scheme);

    unsigned getPayloadSize() const;
    // Passes the payload to the consumer in chunks and returns its size.
    unsigned getPayloadConsumed(ByteConsumer* consumer) const;

    // Typed access by member name. `count` is in elements of the member's type.
    void set(const char* name, const void* source, int count, const std::type_info& type);
    // The accessors taking a member take one of this packet's scheme (as getElements() lists
    // them) and skip the lookup by name: a reader or writer going through every member of a
    // packet in turn would otherwise search the scheme once or twice a member.
    void set(const PacketScheme::Element& member, const void* source, int count);
    // Storage for `count` elements that the caller fills; null when a fixed member is too small.
    void* allocate(const char* name, int count, const std::type_info& type);
    const void* get(const char* name, unsigned& count, const std::type_info& type) const;
    const void* singleGet(const char* name, const std::type_info& type) const;

    const unsigned char* getBuffer(const char* name, unsigned& bytes) const;
    const unsigned char* getBuffer(const PacketScheme::Element& member, unsigned& bytes) const;
    void getBuffer(const char* name, Buffer& buffer) const;
    ConstByteSpan getBuffer(const char* name) const;
    // Writes `length` bytes (a whole number of elements, rounded up). A dynamic member marks
    // itself for the large stream when `flag` is set and it holds more than 1023 bytes.
    void setBuffer(const char* name, const unsigned char* bytes, unsigned length, bool flag);
    void setBuffer(const PacketScheme::Element& member, const unsigned char* bytes, unsigned length,
                   bool flag);
    // The dynamic member reads as the bytes where they lie instead of a copy, for a packet that
    // lives shortly beside them (a record composed into store rows): they must stay alive and
    // unchanged for as long as the packet is read. Bytes that are not whole elements, and a fixed
    // member, are copied as setBuffer copies them.
    void viewBuffer(const PacketScheme::Element& member, const unsigned char* bytes, unsigned length);

    // An item's bytes as the member's bytes, and a view of the member's bytes as an item (no
    // store; valid while the member is unchanged and the packet alive).
    void setItem(const char* name, const Item& item);
    Item getItem(const char* name) const;

    // The first element by its declared type; 0 for other types and empty members.
    int64_t getInteger(const char* name) const;
    int64_t getInteger(const PacketScheme::Element& member) const;
    void setInteger(const char* name, int64_t value);
    void setInteger(const PacketScheme::Element& member, int64_t value);
    double getFloat(const char* name) const;
    double getFloat(const PacketScheme::Element& member) const;
    void setFloat(const char* name, double value);
    void setFloat(const PacketScheme::Element& member, double value);

    // The member's NUL-terminated text; an empty or unterminated member logs an error and
    // reads as "".
    const char* getString(const char* name) const;
    // The same for a member of this packet's scheme; name, when given, is the member's name for
    // the log line.
    const char* getString(const PacketScheme::Element& member, const char* name = nullptr) const;
    void setString(const char* name, const char* text);
    void setString(const char* name, const String& text);
    void setString(const PacketScheme::Element& member, const char* text);

    // The member's bytes split at each NUL; an unterminated tail is dropped.
    void getStringList(const char* name, List<String>& strings) const;
    void getStringList(const char* name, Vector<String>& strings) const;
    void getStringList(const char* name, Set<String>& strings) const;
    // The strings, each followed by a NUL.
    void setStringList(const char* name, const Vector<String>& strings);
    void setStringList(const char* name, const Set<String>& strings);

    void setCargo(const unsigned char* bytes, unsigned length, bool flag);
    ConstByteSpan getCargo() const { return {m_cargo.data, m_cargo.size}; }
    // The same bytes for a holder that changes them in place (a cube enciphered where it arrived).
    ByteSpan getWritableCargo() { return {m_cargo.data, m_cargo.size}; }

    PacketScheme* getScheme() const { return m_scheme; }
    // The fixed part: of a raw packet, the whole received payload for the receiver to fill.
    unsigned char* getFixedData() { return m_fixed.get(); }
    const unsigned char* getFixedData() const { return m_fixed.get(); }
    uint32_t getFixedSize() const { return m_fixedSize; }

    short getDestinationPort() const { return m_destinationPort; }
    void setDestinationPort(short port) { m_destinationPort = port; }
    short getSourcePort() const { return m_sourcePort; }
    void setSourcePort(short port) { m_sourcePort = port; }
    int16_t getID() const { return m_id; }
    void setID(int16_t id) { m_id = id; }
    uint16_t getFlags() const { return m_flags; }
    void setFlags(uint16_t flags) { m_flags = flags; }
    bool isBuiltFromScheme() const { return m_builtFromScheme; }
    bool getSendImmediately() const { return m_sendImmediately; }
    void setSendImmediately(bool sendImmediately) { m_sendImmediately = sendImmediately; }
    bool isCargoMode() const { return m_cargoMode; }
    // Cargo form is laid out by the scheme's first version and ends with the cargo; the suffix
    // flag follows, so the receiver reads the payload the same way.
    void setCargoMode(bool cargoMode);

private:
    // A dynamic member's bytes, or the cargo: owned, or a view of the received payload.
    struct Attachment {
        unsigned char* data = nullptr;
        uint32_t size = 0;
        bool owned = false;
        uint8_t streamType = 0;

        void clear();
        void assignCopy(const unsigned char* bytes, uint32_t length, uint32_t storageSize);
        void makeOwned();
    };

    const PacketScheme::Element* element(const char* name, const char* operation) const;
    const unsigned char* memberData(const PacketScheme::Element& element, unsigned& count) const;
    void writeDynamicCount(const PacketScheme::Element& element, uint32_t count);
    void dropAttachments();
    bool reject(const String& reason);
    template <class Output>
    void splitStringList(const char* name, Output output) const;
    void setStringBytes(const char* name, const std::string& bytes);

    std::vector<Attachment> m_attachments;
    PacketScheme* m_scheme = nullptr;
    std::unique_ptr<unsigned char[]> m_fixed;
    uint32_t m_fixedSize = 0;
    short m_destinationPort = -1;
    short m_sourcePort = -1;
    int16_t m_id = 0;
    uint16_t m_flags = 0;
    Attachment m_cargo;
    bool m_builtFromScheme = false;
    bool m_sendImmediately = false;
    bool m_cargoMode = false;
};

} // namespace qen
