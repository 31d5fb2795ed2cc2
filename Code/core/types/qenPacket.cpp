// qen::Packet: payload layout, fit of received bytes against a scheme and its versions, and
// the typed member accessors.
#include "core/types/qenPacket.h"
#include "core/system/qenLogging.h"
#include "core/types/qenBuffer.h"

#include <cstring>
#include <typeinfo>
#include <utility>

namespace qen {

namespace {

// The comparisons use >, so with the flag set 1023 bytes stay on stream type 0 and 1024 bytes go
// to type 1.
constexpr unsigned LargeStreamThreshold = 1023;
// Source of the gaps written between dynamic members. A gap is at most alignmentMask bytes, so
// these eight zeros cover alignments up to 8; a larger alignment needs a longer array here.
const unsigned char zeroPadding[8] = {};

// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// address being aligned: 01 02 00 00 reads as 513.
uint32_t readLittleEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void writeLittleEndian32(unsigned char* bytes, uint32_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

// The mask is the alignment minus one, and the alignment must be a power of two: 13 with mask 7
// gives 20 & ~7 = 16, while 16 stays 16.
uint64_t roundUp64(uint64_t value, uint32_t mask) {
    return (value + mask) & ~uint64_t(mask);
}

// Copying avoids any assumption about the alignment of the bytes or the type of object they hold.
// Unlike the element counts, values are taken in the host's byte order.
template <class T>
T readAs(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// T must be exactly as large as the member's element, because set() copies elementSize bytes from
// the address of value. A dynamic member becomes an array of one element.
template <class T>
void storeAs(Packet& packet, const PacketScheme::Element& member, T value) {
    packet.set(member, &value, 1);
}

// The number types a member's element may have; the 64-bit ones are all read and written alike.
enum class NumberKind {
    None,
    Char,
    SignedChar,
    UnsignedChar,
    Short,
    UnsignedShort,
    Int,
    UnsignedInt,
    Wide,
    Float,
    Double
};

// A null type or one outside the table gives None, for which the number getters return 0 and the
// setters change nothing.
NumberKind numberKindOf(const std::type_info* type) {
    if (!type)
        return NumberKind::None;
    // The types' descriptions usually are the very objects typeid names here, and comparing
    // addresses costs nothing; two unequal descriptions compare their names' text, a dozen
    // text comparisons for every 64-bit member read or written. Equal addresses are equal types,
    // so the first match below is the one the comparisons of the fallback would find.
    static const std::pair<const std::type_info*, NumberKind> known[] = {
        {&typeid(int), NumberKind::Int},
        {&typeid(unsigned int), NumberKind::UnsignedInt},
        {&typeid(long), NumberKind::Wide},
        {&typeid(long long), NumberKind::Wide},
        {&typeid(unsigned long), NumberKind::Wide},
        {&typeid(unsigned long long), NumberKind::Wide},
        {&typeid(double), NumberKind::Double},
        {&typeid(float), NumberKind::Float},
        {&typeid(short), NumberKind::Short},
        {&typeid(unsigned short), NumberKind::UnsignedShort},
        {&typeid(char), NumberKind::Char},
        {&typeid(signed char), NumberKind::SignedChar},
        {&typeid(unsigned char), NumberKind::UnsignedChar},
    };
    for (const auto& [description, kind] : known) {
        if (description == type)
            return kind;
    }
    // One type can have several type_info objects in a process, for example one per shared
    // library, so unequal addresses do not yet prove unequal types.
    for (const auto& [description, kind] : known) {
        if (*description == *type)
            return kind;
    }
    return NumberKind::None;
}

} // namespace

// Deletes only bytes the attachment owns; a view into the received payload or into a caller's
// memory is merely forgotten. The stream type is reset too, so whoever refills an attachment must
// set it afterwards.
void Packet::Attachment::clear() {
    if (owned)
        delete[] data;
    data = nullptr;
    size = 0;
    owned = false;
    streamType = 0;
}

// Stores min(length, storageSize) bytes and zeroes the rest: length 5 with storage 8 copies 5 and
// clears 3. With length 0, as allocate() passes, bytes may be null and the whole block is zeroed.
// Storage 0 leaves null data that is not owned.
void Packet::Attachment::assignCopy(const unsigned char* bytes, uint32_t length, uint32_t storageSize) {
    // Only the room past the copied bytes is cleared: a large member (a thumbnail's pixels) would
    // otherwise be written twice.
    unsigned char* copy = storageSize ? new unsigned char[storageSize] : nullptr;
    const uint32_t copied = length < storageSize ? length : storageSize;
    if (copied)
        std::memcpy(copy, bytes, copied);
    if (storageSize > copied)
        std::memset(copy + copied, 0, storageSize - copied);
    // The old block goes only after the copy is made, because bytes may point at the attachment's
    // own data, as they do in makeOwned().
    clear();
    data = copy;
    size = storageSize;
    owned = copy != nullptr;
}

// Turns a view into a private copy so that it survives the loss of the memory it pointed to. The
// stream type is carried over by hand because assignCopy() resets it.
void Packet::Attachment::makeOwned() {
    if (owned || !data)
        return;
    uint8_t type = streamType;
    assignCopy(data, size, size);
    streamType = type;
}

// The scheme must not be null. The fixed part starts zeroed, so every dynamic count is 0 and
// agrees with the empty attachments, of which there is one per dynamic member from the start;
// set() indexes them without growing the list.
Packet::Packet(PacketScheme* scheme, short destinationPort)
    : m_attachments(scheme->getDynamicCount())
    , m_scheme(scheme)
    , m_fixed(new unsigned char[scheme->getStaticSize()]())
    , m_fixedSize(scheme->getStaticSize())
    , m_destinationPort(destinationPort)
    , m_id(scheme->getID())
    , m_builtFromScheme(true)
    , m_cargoMode(scheme->getCargoLimit() != 0) {
    // Cargo and the version suffix exclude each other: without a suffix, fit() takes whatever
    // follows the members as cargo.
    m_flags = m_cargoMode ? 0 : FlagVersionSuffix;
    for (const auto& [name, member] : scheme->getElements()) {
        // A default is one element; dynamic members (their offset holds the count) and empty
        // fixed members have no room for it.
        if (member.defaultBytes && !member.isDynamic() && member.count > 0)
            std::memcpy(m_fixed.get() + member.offset, member.defaultBytes.get(), member.elementSize);
    }
}

// Zeroed room for raw bytes, without a scheme. Before fit() is called, m_id and m_flags must
// describe those bytes, since fit() checks the id and looks for the suffix according to the flags.
Packet::Packet(unsigned size)
    : m_fixed(new unsigned char[size]())
    , m_fixedSize(size) {}

// Takes over the block; a null block counts as size 0 whatever size says. The size tests the
// member m_fixed, not the moved-from parameter, so m_fixed has to be declared before m_fixedSize.
Packet::Packet(std::unique_ptr<unsigned char[]> bytes, unsigned size)
    : m_fixed(std::move(bytes))
    , m_fixedSize(m_fixed ? size : 0) {}

Packet::~Packet() {
    dropAttachments();
    m_cargo.clear();
}

// Leaves no slots at all, not empty ones: memberData() then reports zero elements for every
// dynamic member until fit() sizes the list again.
void Packet::dropAttachments() {
    for (Attachment& attachment : m_attachments)
        attachment.clear();
    m_attachments.clear();
}

// Keeps the mode and the flag opposite to each other. getPayloadConsumed() picks the ending by the
// mode, while fit() decides by the flag how to read it.
void Packet::setCargoMode(bool cargoMode) {
    m_cargoMode = cargoMode;
    m_flags = cargoMode ? uint16_t(m_flags & ~FlagVersionSuffix) : uint16_t(m_flags | FlagVersionSuffix);
}

// The common failure exit of fit(), returning false so it can be used in a return statement. With
// the scheme gone, lookups by name fail and getPayloadConsumed() hands out the bytes unchanged.
// Every rejection comes before m_fixed is replaced, so the bytes themselves are kept.
bool Packet::reject(const String& reason) {
    QEN_LOG_WARNING << "invalid packet received (" << reason << ")";
    dropAttachments();
    m_cargo.clear();
    m_scheme = nullptr;
    return false;
}

// Reads the bytes as static part, aligned dynamic members, then either cargo or a four-byte
// version suffix. Sizes are checked completely before a view is formed. For the current version
// the attachments stay views into m_fixed; for an older one everything is moved into the current
// layout.
bool Packet::fit(PacketScheme* scheme) {
    if (m_scheme == scheme && scheme)
        return true;
    // Such a packet keeps its dynamic members in separate attachments and not behind the static
    // part, so m_fixed alone is not a payload that could be read with another scheme.
    if (m_builtFromScheme) {
        QEN_LOG_WARNING << "invalid packet received (packet built from scheme " << m_scheme->getFullName()
                        << " cannot be fitted to " << (scheme ? scheme->getFullName() : String("(null)"))
                        << ")";
        return false;
    }
    dropAttachments();
    m_cargo.clear();
    m_scheme = scheme;
    if (!scheme)
        return reject("no scheme");

    const uint64_t size = m_fixedSize;
    const unsigned char* payload = m_fixed.get();
    if (m_id != scheme->getID())
        return reject(String::format("packet id wrong %d != %d", int(m_id), int(scheme->getID())));

    // Every length below is 64-bit: the counts and sizes come from outside and their sums must
    // not wrap around past the received bytes.
    const bool suffix = (m_flags & FlagVersionSuffix) != 0;
    // n counts the bytes without the suffix, and staticEnd is where the sender's static part ends.
    // Without a suffix senderVersion stays 0, so a bare packet is read in the layout of version 0.
    uint64_t n = size;
    uint64_t staticEnd = 0;
    uint32_t senderVersion = 0;
    if (suffix) {
        // The suffix word takes four bytes; this check also keeps size - 4 below from going under
        // zero.
        if (size <= 3)
            return reject("packet too small, no version suffix");
        const uint32_t word = readLittleEndian32(payload + size - 4);
        n = size - 4;
        // The low 24 bits hold the static size and the top 8 the version: 0x0200000C means 12
        // static bytes sent by version 2.
        staticEnd = word & 0xFFFFFF;
        senderVersion = word >> 24;
        if (n < staticEnd)
            return reject("packet too small, static size does not match payloadsize");
    }

    const uint32_t current = scheme->getCurrentVersionIndex();
    // The newest layout both sides know: with current version 3, a sender of version 5 is read as
    // 3 and a sender of version 1 as 1.
    const uint32_t versionIndex = senderVersion < current ? senderVersion : current;
    // Only a newer sender may have members this scheme does not know; a sender of a known version
    // laid out exactly that version's members, so any other size means another layout under the
    // same id (element sizes that do not add up), which must not be read as this one.
    const bool knownVersion = senderVersion <= current;
    const PacketScheme::Version version = scheme->getVersion(versionIndex);
    // From here on the whole static part of the chosen version is known to be present, which the
    // reading of the counts below relies on.
    if (n < version.staticSize)
        return reject(String::format("packet too small, expected versionSize=%u, actual size=%llu",
                                     version.staticSize, (unsigned long long)size));
    // A newer sender may have a longer static part. If this version has 16 static bytes and the
    // word says 24, the 8 extra bytes are skipped and the dynamic members start at 24.
    if (!suffix)
        staticEnd = version.staticSize;
    else if (staticEnd < version.staticSize)
        return reject("packet too small, static size does not match versionSize");
    else if (knownVersion && staticEnd > version.staticSize)
        return reject("packet too large, static size does not match versionSize");

    // First pass: counts and the end of the dynamic members, without forming any pointer.
    const std::vector<PacketScheme::Element*>& dynamics = scheme->getDynamicElements();
    uint64_t end = staticEnd;
    for (uint32_t index = 0; index < version.dynamicCount; ++index) {
        const PacketScheme::Element& member = *dynamics[index];
        // The count lies inside this version's static size, which n covers.
        const uint32_t count = readLittleEndian32(payload + member.offset);
        if (count > member.maximum)
            return reject(
                String::format("dynamic array exceeded bounds, size=%u, maximum=%u", count, member.maximum));
        // An empty member adds neither padding nor bytes, just as getPayloadConsumed() writes none
        // for it; the two must agree. From end 13 with mask 3, five elements of 4 bytes start at
        // 16 and end at 36.
        if (count)
            end = roundUp64(end, member.alignmentMask) + uint64_t(count) * member.elementSize;
    }
    if (n < end)
        return reject(String::format("packet too small, expected size=%llu, actual size=%llu",
                                     (unsigned long long)end, (unsigned long long)size));
    // Bytes past the members are cargo without a suffix; with one, only a newer sender's members.
    if ((!suffix && end + scheme->getCargoLimit() < n) || (suffix && knownVersion && end < n))
        return reject(String::format("packet too large, expected size=%llu, actual size=%llu",
                                     (unsigned long long)end, (unsigned long long)size));

    // Second pass: every member lies within the bytes, so the views may be formed.
    m_attachments.resize(version.dynamicCount);
    // Repeats the steps of the first pass exactly, so position finishes at end and each view stays
    // inside the range already checked.
    uint64_t position = staticEnd;
    for (uint32_t index = 0; index < version.dynamicCount; ++index) {
        const PacketScheme::Element& member = *dynamics[index];
        const uint32_t count = readLittleEndian32(payload + member.offset);
        // The attachment keeps null data and size 0, which memberData() reports as no elements.
        if (!count)
            continue;
        position = roundUp64(position, member.alignmentMask);
        Attachment& attachment = m_attachments[index];
        attachment.data = m_fixed.get() + position;
        attachment.size = uint32_t(uint64_t(count) * member.elementSize);
        position += attachment.size;
    }
    if (!suffix && n > end) {
        m_cargo.data = m_fixed.get() + end;
        m_cargo.size = uint32_t(n - end);
    }
    // Remembers the form that was received, so writing the packet out again ends it the same way.
    m_cargoMode = !suffix;
    // The views may stay as they are, since the block in m_fixed is kept.
    if (versionIndex == current)
        return true;

    // An older sender: the received bytes are copied into a fixed part of the current layout,
    // and the members it did not know get their defaults.
    for (Attachment& attachment : m_attachments)
        attachment.makeOwned();
    m_cargo.makeOwned();
    // Slots for members the sender did not know are added empty. Their counts are 0 because only
    // the sender's static bytes are copied into the zeroed block, which relies on an older static
    // part being the beginning of the current one.
    m_attachments.resize(scheme->getDynamicCount());
    const uint32_t staticSize = scheme->getStaticSize();
    std::unique_ptr<unsigned char[]> fixed(new unsigned char[staticSize]());
    std::memcpy(fixed.get(), payload, version.staticSize);
    for (const auto& [name, member] : scheme->getElements()) {
        // Only members newer than the sender qualify, so received values are not overwritten: for
        // version 1, a member of version 2 gets its default and one of version 1 keeps what was
        // sent.
        if (member.version > int32_t(versionIndex) && member.defaultBytes && !member.isDynamic() &&
            member.count > 0)
            std::memcpy(fixed.get() + member.offset, member.defaultBytes.get(), member.elementSize);
    }
    // This frees the received bytes. The attachments and the cargo must have been made owned, and
    // the static part copied, before this point.
    m_fixed = std::move(fixed);
    m_fixedSize = staticSize;
    return true;
}

// One walk both measures and writes: with a null consumer it only adds up the size, so the size
// and the bytes cannot drift apart. The order of the pieces is the one fit() reads, and a change
// here needs the matching change there.
unsigned Packet::getPayloadConsumed(ByteConsumer* consumer) const {
    if (!m_scheme) {
        if (consumer && m_fixedSize)
            consumer->process(ByteConsumer::StreamDefault, m_fixed.get(), m_fixedSize);
        return m_fixedSize;
    }
    // Without a suffix the receiver assumes version 0, so in cargo mode only the members of
    // version 0 are written.
    const uint32_t versionIndex = m_cargoMode ? 0 : m_scheme->getCurrentVersionIndex();
    const PacketScheme::Version version = m_scheme->getVersion(versionIndex);
    uint32_t position = version.staticSize;
    if (consumer && position)
        consumer->process(ByteConsumer::StreamDefault, m_fixed.get(), position);
    const std::vector<PacketScheme::Element*>& dynamics = m_scheme->getDynamicElements();
    for (uint32_t index = 0; index < version.dynamicCount && index < m_attachments.size(); ++index) {
        const Attachment& attachment = m_attachments[index];
        if (!attachment.size)
            continue;
        // The distance to the next aligned position, using unsigned wraparound: position 13 with
        // mask 7 gives 3, position 16 gives 0.
        const uint32_t padding = (0u - position) & dynamics[index]->alignmentMask;
        if (consumer && padding)
            consumer->process(ByteConsumer::StreamDefault, zeroPadding, padding);
        if (consumer)
            consumer->process(ByteConsumer::StreamType(attachment.streamType), attachment.data,
                              attachment.size);
        position += padding + attachment.size;
    }
    if (m_cargoMode) {
        if (consumer && m_cargo.size)
            consumer->process(ByteConsumer::StreamType(m_cargo.streamType), m_cargo.data, m_cargo.size);
        return position + m_cargo.size;
    }
    if (consumer) {
        unsigned char word[4];
        // Mirrors the decoding in fit(). The static size must stay below 2^24 and the version
        // index below 256, or the two would run into each other.
        writeLittleEndian32(word, version.staticSize | versionIndex << 24);
        consumer->process(ByteConsumer::StreamDefault, word, 4);
    }
    return position + 4;
}

unsigned Packet::getPayloadSize() const {
    return getPayloadConsumed(nullptr);
}

// The lookup behind the accessors that take a name. A failure is logged with the accessor's name
// and returned as null, upon which each of them falls back to an empty result or does nothing.
const PacketScheme::Element* Packet::element(const char* name, const char* operation) const {
    const PacketScheme::Element* member = m_scheme ? m_scheme->findElement(name) : nullptr;
    if (!member)
        QEN_LOG_ERROR << "Packet::" << operation << ": no member " << (name ? name : "") << " in "
                      << (m_scheme ? m_scheme->getFullName() : String("packet without scheme"));
    return member;
}

// For a fixed member the count is its declared capacity, however much was written. For a dynamic
// one it follows from the attachment's size, not from the count stored in the static part.
const unsigned char* Packet::memberData(const PacketScheme::Element& member, unsigned& count) const {
    if (!member.isDynamic()) {
        count = member.count;
        return m_fixed.get() + member.offset;
    }
    const Attachment* attachment =
        size_t(member.dynamicIndex) < m_attachments.size() ? &m_attachments[member.dynamicIndex] : nullptr;
    if (!attachment || !attachment->data || !member.elementSize) {
        count = 0;
        return nullptr;
    }
    count = attachment->size / member.elementSize;
    return attachment->data;
}

// The offset of a dynamic member is the place of its count. Every change of an attachment's size
// has to be followed by this, because the static part is written out as it stands and the receiver
// finds the members by these counts.
void Packet::writeDynamicCount(const PacketScheme::Element& member, uint32_t count) {
    writeLittleEndian32(m_fixed.get() + member.offset, count);
}

void Packet::set(const char* name, const void* source, int count, const std::type_info& type) {
    (void)type;
    if (const PacketScheme::Element* member = element(name, "set"))
        set(*member, source, count);
}

// A negative count is taken as 0. A dynamic member is replaced as a whole, so 0 empties it. A
// fixed member is overwritten from its start, and elements beyond the given ones keep their old
// contents.
void Packet::set(const PacketScheme::Element& member, const void* source, int count) {
    uint64_t elements = count > 0 ? uint64_t(count) : 0;
    if (member.isDynamic()) {
        const uint64_t bytes = elements * member.elementSize;
        // Attachment sizes have 32 bits; a larger array is logged and leaves the member as it was.
        if (bytes > UINT32_MAX) {
            QEN_LOG_ERROR << "writing too many elements in an array";
            return;
        }
        Attachment& attachment = m_attachments[member.dynamicIndex];
        attachment.assignCopy(static_cast<const unsigned char*>(source), uint32_t(bytes), uint32_t(bytes));
        writeDynamicCount(member, uint32_t(elements));
        return;
    }
    if (elements > member.count) {
        QEN_LOG_ERROR << "writing too many elements in an array";
        // The excess is cut off: five elements for a member of three store the first three.
        elements = member.count;
    }
    if (elements)
        std::memcpy(m_fixed.get() + member.offset, source, elements * member.elementSize);
}

// Returns storage for the caller to fill in place. A dynamic member gets a fresh zeroed block,
// null for count 0, while a fixed one is returned with its present contents. The pointer to a
// dynamic block holds until the member is next replaced.
void* Packet::allocate(const char* name, int count, const std::type_info& type) {
    (void)type;
    const PacketScheme::Element* member = element(name, "allocate");
    if (!member)
        return nullptr;
    const uint64_t elements = count > 0 ? uint64_t(count) : 0;
    if (member->isDynamic()) {
        const uint64_t bytes = elements * member->elementSize;
        if (bytes > UINT32_MAX) {
            QEN_LOG_ERROR << "writing too many elements in an array";
            return nullptr;
        }
        Attachment& attachment = m_attachments[member->dynamicIndex];
        attachment.assignCopy(nullptr, 0, uint32_t(bytes));
        writeDynamicCount(*member, uint32_t(elements));
        return attachment.data;
    }
    // Refused instead of cut off as in set(), because the caller is about to write all the
    // elements it asked for.
    if (elements > member->count) {
        QEN_LOG_ERROR << "writing too many elements in an array";
        return nullptr;
    }
    return m_fixed.get() + member->offset;
}

const void* Packet::get(const char* name, unsigned& count, const std::type_info& type) const {
    (void)type;
    count = 0;
    const PacketScheme::Element* member = element(name, "get");
    return member ? memberData(*member, count) : nullptr;
}

// The count is dropped, so the caller must know that an element is there; a missing member or an
// empty dynamic one gives null.
const void* Packet::singleGet(const char* name, const std::type_info& type) const {
    unsigned count;
    return get(name, count, type);
}

const unsigned char* Packet::getBuffer(const char* name, unsigned& bytes) const {
    bytes = 0;
    const PacketScheme::Element* member = element(name, "getBuffer");
    return member ? getBuffer(*member, bytes) : nullptr;
}

const unsigned char* Packet::getBuffer(const PacketScheme::Element& member, unsigned& bytes) const {
    unsigned count;
    const unsigned char* data = memberData(member, count);
    bytes = count * member.elementSize;
    return data;
}

// The buffer is resized even when the member is missing, so no earlier contents remain in it.
void Packet::getBuffer(const char* name, Buffer& buffer) const {
    unsigned bytes;
    const unsigned char* data = getBuffer(name, bytes);
    buffer.resize(bytes);
    if (bytes)
        std::memcpy(buffer.data(), data, bytes);
}

// The span points into the packet and holds only until the member is replaced or the packet goes
// away.
ConstByteSpan Packet::getBuffer(const char* name) const {
    unsigned bytes;
    const unsigned char* data = getBuffer(name, bytes);
    return {data, bytes};
}

void Packet::setBuffer(const char* name, const unsigned char* bytes, unsigned length, bool flag) {
    if (const PacketScheme::Element* member = element(name, "setBuffer"))
        setBuffer(*member, bytes, length, flag);
}

// Avoids the copy for large data: the caller's bytes must stay in place until the member is
// replaced or the packet is gone. Fixed members, empty input and lengths that are not whole
// elements are copied by setBuffer() instead.
void Packet::viewBuffer(const PacketScheme::Element& member, const unsigned char* bytes, unsigned length) {
    if (!member.isDynamic() || !member.elementSize || length % member.elementSize != 0 || !bytes || !length) {
        setBuffer(member, bytes, length, false);
        return;
    }
    Attachment& attachment = m_attachments[member.dynamicIndex];
    // Frees the member's previous block, so bytes must not point into it.
    attachment.clear();
    attachment.data = const_cast<unsigned char*>(bytes);
    attachment.size = length;
    writeDynamicCount(member, length / member.elementSize);
}

void Packet::setBuffer(const PacketScheme::Element& member, const unsigned char* bytes, unsigned length,
                       bool flag) {
    if (!member.elementSize)
        return;
    // Rounds up to whole elements: 10 bytes for elements of 4 make 3 elements, and in a dynamic
    // member the 2 missing bytes are zeroed.
    const uint64_t count = (uint64_t(length) + member.elementSize - 1) / member.elementSize;
    if (member.isDynamic()) {
        const uint64_t storage = count * member.elementSize;
        if (storage > UINT32_MAX) {
            QEN_LOG_ERROR << "writing too many bytes in a buffer";
            return;
        }
        Attachment& attachment = m_attachments[member.dynamicIndex];
        attachment.assignCopy(bytes, length, uint32_t(storage));
        // Set after assignCopy(), which resets it. The choice depends on the length given, not on
        // the rounded storage.
        attachment.streamType = flag && length > LargeStreamThreshold ? 1 : 0;
        writeDynamicCount(member, uint32_t(count));
        return;
    }
    // Only the given bytes are written; the rest of a fixed member keeps its contents. With room
    // for two elements of 4, a length of 10 is cut to 8.
    uint64_t copied = length;
    if (count > member.count) {
        QEN_LOG_ERROR << "writing too many bytes in a buffer";
        copied = uint64_t(member.count) * member.elementSize;
    }
    if (copied)
        std::memcpy(m_fixed.get() + member.offset, bytes, copied);
}

void Packet::setItem(const char* name, const Item& item) {
    setBuffer(name, item.data(), item.length(), false);
}

// The item is set up over the member's bytes without copying them, so treat it as usable only
// while the packet and this member stay unchanged.
Item Packet::getItem(const char* name) const {
    unsigned bytes;
    const unsigned char* data = getBuffer(name, bytes);
    Item item;
    item.setExternalBuffer(data, data ? bytes : 0);
    return item;
}

int64_t Packet::getInteger(const char* name) const {
    const PacketScheme::Element* member = element(name, "getInteger");
    return member ? getInteger(*member) : 0;
}

// Reads the first element and widens it to 64 bits; an unsigned 64-bit value above the signed
// maximum comes out negative. Missing data and members of non-integer type give 0.
int64_t Packet::getInteger(const PacketScheme::Element& member) const {
    unsigned count;
    const unsigned char* data = memberData(member, count);
    if (!data || !count)
        return 0;
    switch (numberKindOf(member.type)) {
    // char is read as signed whatever the platform's char is.
    case NumberKind::Char:
    case NumberKind::SignedChar:
        return readAs<signed char>(data);
    case NumberKind::UnsignedChar:
        return readAs<unsigned char>(data);
    case NumberKind::Short:
        return readAs<short>(data);
    case NumberKind::UnsignedShort:
        return readAs<unsigned short>(data);
    case NumberKind::Int:
        return readAs<int>(data);
    case NumberKind::UnsignedInt:
        return readAs<unsigned int>(data);
    case NumberKind::Wide:
        return readAs<int64_t>(data);
    default:
        return 0;
    }
}

void Packet::setInteger(const char* name, int64_t value) {
    if (const PacketScheme::Element* member = element(name, "setInteger"))
        setInteger(*member, value);
}

// Narrower members keep the low bits of the value without a warning: 300 stored in an unsigned
// char becomes 44.
void Packet::setInteger(const PacketScheme::Element& member, int64_t value) {
    switch (numberKindOf(member.type)) {
    case NumberKind::Char:
        storeAs(*this, member, char(value));
        break;
    case NumberKind::SignedChar:
        storeAs(*this, member, (signed char)(value));
        break;
    case NumberKind::UnsignedChar:
        storeAs(*this, member, (unsigned char)(value));
        break;
    case NumberKind::Short:
        storeAs(*this, member, short(value));
        break;
    case NumberKind::UnsignedShort:
        storeAs(*this, member, (unsigned short)(value));
        break;
    case NumberKind::Int:
        storeAs(*this, member, int(value));
        break;
    case NumberKind::UnsignedInt:
        storeAs(*this, member, (unsigned int)(value));
        break;
    case NumberKind::Wide:
        storeAs(*this, member, value);
        break;
    default:
        break;
    }
}

double Packet::getFloat(const char* name) const {
    const PacketScheme::Element* member = element(name, "getFloat");
    return member ? getFloat(*member) : 0;
}

// Integer members are not converted but give 0; getInteger() is the one to read them.
double Packet::getFloat(const PacketScheme::Element& member) const {
    unsigned count;
    const unsigned char* data = memberData(member, count);
    if (!data || !count)
        return 0;
    switch (numberKindOf(member.type)) {
    case NumberKind::Float:
        return readAs<float>(data);
    case NumberKind::Double:
        return readAs<double>(data);
    default:
        return 0;
    }
}

void Packet::setFloat(const char* name, double value) {
    if (const PacketScheme::Element* member = element(name, "setFloat"))
        setFloat(*member, value);
}

void Packet::setFloat(const PacketScheme::Element& member, double value) {
    switch (numberKindOf(member.type)) {
    case NumberKind::Float:
        storeAs(*this, member, float(value));
        break;
    case NumberKind::Double:
        storeAs(*this, member, value);
        break;
    default:
        break;
    }
}

const char* Packet::getString(const char* name) const {
    const PacketScheme::Element* member = element(name, "getString");
    if (!member)
        return "";
    return getString(*member, name);
}

// The name serves only the log message. Checking that the very last byte is a NUL guarantees that
// reading the returned text stops inside the member. The text is not copied and lives as long as
// the member's bytes.
const char* Packet::getString(const PacketScheme::Element& member, const char* name) const {
    unsigned count;
    const unsigned char* data = memberData(member, count);
    const uint64_t bytes = uint64_t(count) * member.elementSize;
    const char* problem = nullptr;
    if (!data || !bytes)
        problem = "Packet::getString: member contents is empty";
    else if (data[bytes - 1] != 0)
        problem = "Packet::getString: member contents does not end with nullbyte";
    if (problem) {
        QEN_LOG_ERROR << problem << ", member=" << (name ? name : "")
                      << ", m_scheme->getFullName()=" << m_scheme->getFullName();
        return "";
    }
    return reinterpret_cast<const char*>(data);
}

// The terminator is stored with the text, so an empty or null text puts one NUL byte into a
// dynamic member, which getString() accepts, whereas a member of size 0 is reported as an error.
void Packet::setString(const char* name, const char* text) {
    const char* value = text ? text : "";
    set(name, value, int(std::strlen(value) + 1), typeid(char));
}

void Packet::setString(const char* name, const String& text) {
    set(name, text.c_str(), int(text.size() + 1), typeid(char));
}

void Packet::setString(const PacketScheme::Element& member, const char* text) {
    const char* value = text ? text : "";
    set(member, value, int(std::strlen(value) + 1));
}

// Each NUL ends one string: the bytes of "ab", NUL, NUL, "c", NUL give "ab", "" and "c". Bytes
// after the last NUL are dropped, and a missing or empty member yields no strings.
template <class Output>
void Packet::splitStringList(const char* name, Output output) const {
    unsigned bytes;
    const unsigned char* data = getBuffer(name, bytes);
    const char* text = reinterpret_cast<const char*>(data);
    unsigned start = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        if (text[i] == 0) {
            output(String(text + start, i - start));
            start = i + 1;
        }
    }
}

void Packet::getStringList(const char* name, List<String>& strings) const {
    splitStringList(name, [&](String&& text) { strings.push_back(std::move(text)); });
}

void Packet::getStringList(const char* name, Vector<String>& strings) const {
    splitStringList(name, [&](String&& text) { strings.push_back(std::move(text)); });
}

void Packet::getStringList(const char* name, Set<String>& strings) const {
    splitStringList(name, [&](String&& text) { strings.insert(std::move(text)); });
}

void Packet::setStringBytes(const char* name, const std::string& bytes) {
    setBuffer(name, reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()), false);
}

// Each string is appended with its terminator, so "ab" and "c" take 5 bytes. A NUL inside a string
// would split it in two on reading. An empty list stores no bytes and reads back as an empty list.
void Packet::setStringList(const char* name, const Vector<String>& strings) {
    std::string bytes;
    for (const String& text : strings)
        bytes.append(text.c_str(), text.size() + 1);
    setStringBytes(name, bytes);
}

void Packet::setStringList(const char* name, const Set<String>& strings) {
    std::string bytes;
    for (const String& text : strings)
        bytes.append(text.c_str(), text.size() + 1);
    setStringBytes(name, bytes);
}

// The cargo is copied, but getPayloadConsumed() writes it only in cargo mode; otherwise the
// version suffix takes its place.
void Packet::setCargo(const unsigned char* bytes, unsigned length, bool flag) {
    m_cargo.assignCopy(bytes, length, length);
    m_cargo.streamType = flag && length > LargeStreamThreshold ? 1 : 0;
}

} // namespace qen
