// qen::Item: element encoding, the bounds-checked decoders, the total order, the text form and
// the key navigation that runs through the bound store.
//
// Every walk computes positions and lengths in 64 bits, so a length near 2^32 read from outside
// bytes can never wrap past a bounds check.
#include "core/types/qenItem.h"

#include "core/db/qenStore.h"
#include "core/system/qenLogging.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenRecordRows.h"
#include "core/types/qenString.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace qen {

namespace {

void storeLE(uint8_t* out, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

// One load on a little-endian host: the compiler does not merge the byte loop into one, and the
// comparison reads every length, integer and GUID word through here.
inline uint64_t loadLE(const uint8_t* in, unsigned bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        switch (bytes) {
        case 8: {
            uint64_t value;
            std::memcpy(&value, in, 8);
            return value;
        }
        case 4: {
            uint32_t value;
            std::memcpy(&value, in, 4);
            return value;
        }
        case 2: {
            uint16_t value;
            std::memcpy(&value, in, 2);
            return value;
        }
        default:
            break;
        }
    }
    uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= uint64_t(in[i]) << (8 * i);
    return value;
}

bool isInteger(uint8_t tag) {
    return tag == Item::TagInteger64 || tag == Item::TagInteger32 || tag == Item::TagInteger16 ||
           tag == Item::TagInteger8;
}

// The value of a valid integer element at `element`, sign-extended. Inlined: a comparison reads
// two per call, and the call cost more than the read.
[[gnu::always_inline]] inline int64_t readInteger(const uint8_t* element) {
    switch (element[0]) {
    case Item::TagInteger8:
        return int8_t(element[1]);
    case Item::TagInteger16:
        return int16_t(loadLE(element + 1, 2));
    case Item::TagInteger32:
        return int32_t(loadLE(element + 1, 4));
    default:
        return int64_t(loadLE(element + 1, 8));
    }
}

// Size of the element at pos in bytes [0, end), or 0 when it is invalid. The bytes inside a
// nested item are not looked at here.
uint64_t elementSize(const uint8_t* data, uint64_t end, uint64_t pos) {
    if (pos >= end)
        return 0;
    const uint64_t rest = end - pos;
    uint64_t size = 0;
    switch (data[pos]) {
    case Item::TagInteger64:
    case Item::TagFloat:
        size = 9;
        break;
    case Item::TagInteger32:
        size = 5;
        break;
    case Item::TagInteger16:
        size = 3;
        break;
    case Item::TagInteger8:
        size = 2;
        break;
    case Item::TagGUID:
        size = 1 + GUID::Size;
        break;
    case Item::TagMeta:
    case Item::TagAny:
    case Item::TagEnd:
        size = 1;
        break;
    case Item::TagString: {
        const void* nul = std::memchr(data + pos + 1, 0, size_t(rest - 1));
        return nul ? uint64_t(static_cast<const uint8_t*>(nul) - (data + pos)) + 1 : 0;
    }
    case Item::TagBuffer:
    case Item::TagOpaque:
    case Item::TagSubItem:
    case Item::TagLongBytes:
        if (rest < 5)
            return 0;
        size = 5 + loadLE(data + pos + 1, 4);
        break;
    default:
        return 0;
    }
    return size <= rest ? size : 0;
}

// Whether bytes [pos, end) are a sequence of valid elements, nested items included. Each inner
// range ends where its element ends, so only the enclosing ends need remembering.
bool contentValid(const uint8_t* data, uint64_t pos, uint64_t end) {
    std::vector<uint64_t> enclosingEnds;
    for (;;) {
        if (pos == end) {
            if (enclosingEnds.empty())
                return true;
            end = enclosingEnds.back();
            enclosingEnds.pop_back();
            continue;
        }
        const uint64_t size = elementSize(data, end, pos);
        if (size == 0)
            return false;
        if (data[pos] == Item::TagSubItem) {
            enclosingEnds.push_back(end);
            end = pos + size;
            pos += 5;
        } else {
            pos += size;
        }
    }
}

// elementSize, and 0 also for a nested item whose own bytes are invalid.
uint64_t checkedElementSize(const uint8_t* data, uint64_t end, uint64_t pos) {
    const uint64_t size = elementSize(data, end, pos);
    if (size != 0 && data[pos] == Item::TagSubItem && !contentValid(data, pos + 5, pos + size))
        return 0;
    return size;
}

int rankOf(int tag) {
    return isInteger(uint8_t(tag)) ? 1 : tag;
}

int compareUnsigned(uint64_t x, uint64_t y) {
    return x < y ? -1 : (x > y ? 1 : 0);
}

int compareBytes(const uint8_t* a, uint64_t aLength, const uint8_t* b, uint64_t bLength) {
    const uint64_t common = aLength < bLength ? aLength : bLength;
    if (common != 0) {
        const int c = std::memcmp(a, b, size_t(common));
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return compareUnsigned(aLength, bLength);
}

// The enclosing ends of both sides while comparing nested items; deep nesting spills to the heap
// so a hostile item cannot exhaust the stack.
class EndStack {
public:
    bool empty() const { return m_size == 0; }
    void push(uint64_t a, uint64_t b) {
        if (m_size < InlineDepth) {
            m_inline[m_size][0] = a;
            m_inline[m_size][1] = b;
        } else {
            m_spill.push_back(a);
            m_spill.push_back(b);
        }
        ++m_size;
    }
    void pop(uint64_t& a, uint64_t& b) {
        --m_size;
        if (m_size < InlineDepth) {
            a = m_inline[m_size][0];
            b = m_inline[m_size][1];
        } else {
            b = m_spill.back();
            m_spill.pop_back();
            a = m_spill.back();
            m_spill.pop_back();
        }
    }

private:
    static constexpr size_t InlineDepth = 16;
    uint64_t m_inline[InlineDepth][2];
    std::vector<uint64_t> m_spill;
    size_t m_size = 0;
};

} // namespace

Item::Item() noexcept
    : m_data(m_inline) {}

Item::Item(Store* store) noexcept
    : m_store(store)
    , m_data(m_inline) {}

Item::Item(const Item& other)
    : m_store(other.m_store)
    , m_data(m_inline) {
    setData(other.m_data, other.m_length);
}

Item::Item(Item&& other) noexcept
    : m_store(other.m_store)
    , m_data(m_inline) {
    *this = std::move(other);
}

Item& Item::operator=(const Item& other) {
    if (this != &other) {
        m_store = other.m_store;
        setData(other.m_data, other.m_length);
    }
    return *this;
}

Item& Item::operator=(Item&& other) noexcept {
    if (this == &other)
        return *this;
    m_store = other.m_store;
    if (other.m_heap || other.m_capacity == 0) {
        // A heap block changes hands; a view stays a view of the same foreign bytes.
        freeHeap();
        m_data = other.m_data;
        m_capacity = other.m_capacity;
        m_length = other.m_length;
        m_heap = other.m_heap;
        other.m_data = other.m_inline;
        other.m_capacity = InlineCapacity;
        other.m_heap = false;
    } else {
        setData(other.m_data, other.m_length); // inline bytes fit any owned storage of ours
    }
    other.m_length = 0;
    return *this;
}

Item::~Item() {
    freeHeap();
}

void Item::freeHeap() {
    if (m_heap)
        delete[] m_data;
    m_heap = false;
    m_data = m_inline;
    m_capacity = InlineCapacity;
}

uint8_t* Item::reserveTail(uint64_t extra, uint8_t** retired) {
    *retired = nullptr;
    const uint64_t newLength = uint64_t(m_length) + extra;
    if (newLength > MaxLength) {
        QEN_LOG_ERROR << "item too large";
        return nullptr;
    }
    if (newLength > m_capacity) {
        const uint64_t newCapacity = newLength + GrowthSlack;
        uint8_t* block = new (std::nothrow) uint8_t[newCapacity];
        if (!block) {
            QEN_LOG_ERROR << "item too large";
            return nullptr;
        }
        if (m_length != 0)
            std::memcpy(block, m_data, m_length);
        // The old bytes stay alive until the caller has copied its payload, which may lie in them.
        if (m_heap)
            *retired = m_data;
        m_data = block;
        m_capacity = uint32_t(newCapacity);
        m_heap = true;
    }
    uint8_t* tail = m_data + m_length;
    m_length = uint32_t(newLength);
    return tail;
}

bool Item::resizePlain(uint32_t n) {
    // The slack lets capacity pass MaxLength; the length never does.
    if (n <= m_capacity && n <= MaxLength) {
        m_length = n;
        return true;
    }
    const uint32_t oldLength = m_length < n ? m_length : n;
    m_length = oldLength;
    uint8_t* retired;
    if (!reserveTail(n - oldLength, &retired))
        return false;
    delete[] retired;
    return true;
}

bool Item::setData(const void* bytes, uint32_t length) {
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    if (length > m_capacity || length > MaxLength) {
        const uint32_t oldLength = m_length;
        m_length = 0;
        uint8_t* retired;
        uint8_t* tail = reserveTail(length, &retired);
        if (!tail) {
            m_length = oldLength;
            return false;
        }
        std::memcpy(tail, source, length);
        delete[] retired;
        return true;
    }
    if (length != 0)
        std::memmove(m_data, source, length);
    m_length = length;
    return true;
}

void Item::clear() {
    m_length = 0;
}

void Item::setExternalBuffer(const void* bytes, uint32_t length) {
    freeHeap();
    if (!bytes || length == 0) {
        m_length = 0; // an empty view is just an empty item
        return;
    }
    m_data = static_cast<uint8_t*>(const_cast<void*>(bytes));
    m_capacity = 0;
    m_length = length;
}

bool Item::appendElement(uint8_t tag, const void* payload, uint32_t payloadLength, int lengthBytes,
                         bool terminate) {
    const uint64_t extra = 1 + uint64_t(lengthBytes) + payloadLength + (terminate ? 1 : 0);
    uint8_t* retired;
    uint8_t* tail = reserveTail(extra, &retired);
    if (!tail)
        return false;
    *tail++ = tag;
    if (lengthBytes) {
        storeLE(tail, payloadLength, 4);
        tail += 4;
    }
    if (payloadLength)
        std::memcpy(tail, payload, payloadLength);
    if (terminate)
        tail[payloadLength] = 0;
    delete[] retired;
    return true;
}

bool Item::addInteger(int64_t value) {
    uint8_t payload[8];
    if (value >= INT8_MIN && value <= INT8_MAX) {
        storeLE(payload, uint64_t(value), 1);
        return appendElement(TagInteger8, payload, 1, 0, false);
    }
    if (value >= INT16_MIN && value <= INT16_MAX) {
        storeLE(payload, uint64_t(value), 2);
        return appendElement(TagInteger16, payload, 2, 0, false);
    }
    if (value >= INT32_MIN && value <= INT32_MAX) {
        storeLE(payload, uint64_t(value), 4);
        return appendElement(TagInteger32, payload, 4, 0, false);
    }
    storeLE(payload, uint64_t(value), 8);
    return appendElement(TagInteger64, payload, 8, 0, false);
}

bool Item::addFloat(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t payload[8];
    storeLE(payload, bits, 8);
    return appendElement(TagFloat, payload, 8, 0, false);
}

bool Item::addString(const char* text) {
    // The element ends at the first NUL, so text never runs on into bytes read as more elements.
    const size_t length = text ? std::strlen(text) : 0;
    if (length > MaxLength) {
        QEN_LOG_ERROR << "item too large";
        return false;
    }
    return appendElement(TagString, text, uint32_t(length), 0, true);
}

bool Item::addString(const String& text) {
    return addString(text.c_str());
}

bool Item::addBuffer(const void* bytes, uint32_t length) {
    return appendElement(TagBuffer, bytes, length, 4, false);
}

bool Item::addBuffer(const Buffer& buffer) {
    return addBuffer(buffer.data(), buffer.length());
}

bool Item::addSubItem(const Item& item) {
    return appendElement(TagSubItem, item.m_data, item.m_length, 4, false);
}

bool Item::addGUID(const GUID& guid) {
    return appendElement(TagGUID, guid.data(), GUID::Size, 0, false);
}

bool Item::addMeta() {
    return appendElement(TagMeta, nullptr, 0, 0, false);
}

bool Item::addEnd() {
    return appendElement(TagEnd, nullptr, 0, 0, false);
}

uint64_t Item::checkedSizeAt(int pos) const {
    if (pos < 0)
        return 0;
    return checkedElementSize(m_data, m_length, uint64_t(pos));
}

int Item::decodeSkipElement(int& pos) const {
    pos += int(checkedSizeAt(pos));
    return pos;
}

bool Item::decodeElementAsInteger(int& pos, int64_t& out) const {
    const uint64_t size = checkedSizeAt(pos);
    if (size == 0 || !isInteger(m_data[pos]))
        return false;
    out = readInteger(m_data + pos);
    pos += int(size);
    return true;
}

bool Item::decodeElementAsInteger(int& pos, int& out) const {
    int64_t value;
    if (!decodeElementAsInteger(pos, value))
        return false;
    out = int(int32_t(uint32_t(uint64_t(value))));
    return true;
}

bool Item::decodeElementAsInteger(int& pos, uint64_t& out) const {
    int64_t value;
    if (!decodeElementAsInteger(pos, value))
        return false;
    out = uint64_t(value);
    return true;
}

bool Item::decodeElementAsFloat(int& pos, double& out) const {
    const uint64_t size = checkedSizeAt(pos);
    if (size == 0 || m_data[pos] != TagFloat)
        return false;
    const uint64_t bits = loadLE(m_data + pos + 1, 8);
    std::memcpy(&out, &bits, sizeof out);
    pos += int(size);
    return true;
}

bool Item::decodeElementAsString(int& pos, String& out) const {
    const char* text = decodeElementAsCStr(pos);
    if (!text)
        return false;
    out.assign(text);
    return true;
}

const char* Item::decodeElementAsCStr(int& pos) const {
    const uint64_t size = checkedSizeAt(pos);
    if (size == 0 || m_data[pos] != TagString)
        return nullptr;
    const char* text = reinterpret_cast<const char*>(m_data + pos + 1);
    pos += int(size);
    return text;
}

bool Item::decodeElementAsBuffer(int& pos, Buffer& out) const {
    const uint64_t size = checkedSizeAt(pos);
    if (size == 0 || m_data[pos] != TagBuffer)
        return false;
    const uint32_t length = uint32_t(size - 5);
    out.resize(length);
    if (out.length() != length)
        return false;
    if (length)
        std::memcpy(out.data(), m_data + pos + 5, length);
    pos += int(size);
    return true;
}

bool Item::decodeElementAsGUID(int& pos, GUID& out) const {
    const uint64_t size = checkedSizeAt(pos);
    if (size == 0 || m_data[pos] != TagGUID)
        return false;
    std::memcpy(out.data(), m_data + pos + 1, GUID::Size);
    pos += int(size);
    return true;
}

bool Item::decodeElementAsSubItem(int& pos, Item& out) const {
    const uint64_t size = checkedSizeAt(pos);
    if (size == 0 || m_data[pos] != TagSubItem)
        return false;
    if (!out.setData(m_data + pos + 5, uint32_t(size - 5)))
        return false;
    if (!out.m_store)
        out.m_store = m_store;
    pos += int(size);
    return true;
}

bool Item::decodeElementAsSubItemExternalBuffer(int& pos, Item& out) const {
    if (&out == this)
        return false; // the view would outlive the bytes it points into
    const uint64_t size = checkedSizeAt(pos);
    if (size == 0 || m_data[pos] != TagSubItem)
        return false;
    out.freeHeap();
    out.m_data = const_cast<uint8_t*>(m_data + pos + 5);
    out.m_capacity = 0;
    out.m_length = uint32_t(size - 5);
    if (!out.m_store)
        out.m_store = m_store;
    pos += int(size);
    return true;
}

uint32_t Item::prefixLengthOfDepth(int n, int* depthFound, uint32_t* lastStart) const {
    uint64_t pos = 0;
    uint64_t last = 0;
    int depth = 0;
    while (depth < n) {
        const uint64_t size = checkedElementSize(m_data, m_length, pos);
        if (size == 0)
            break;
        last = pos;
        pos += size;
        ++depth;
    }
    if (depthFound)
        *depthFound = depth;
    if (lastStart)
        *lastStart = uint32_t(last);
    return uint32_t(pos);
}

int Item::depth() const {
    int found;
    prefixLengthOfDepth(INT32_MAX, &found, nullptr);
    return found;
}

bool Item::parent() {
    int found;
    uint32_t lastStart;
    prefixLengthOfDepth(INT32_MAX, &found, &lastStart);
    m_length = found ? lastStart : 0;
    return found != 0;
}

bool Item::parent(Item& out) const {
    if (&out == this)
        return out.parent();
    int found;
    uint32_t lastStart;
    prefixLengthOfDepth(INT32_MAX, &found, &lastStart);
    out.m_store = m_store;
    out.setData(m_data, found ? lastStart : 0);
    return found != 0;
}

bool Item::trail(Item& out) const {
    int found;
    uint32_t lastStart;
    const uint32_t end = prefixLengthOfDepth(INT32_MAX, &found, &lastStart);
    if (&out == this) {
        Item copy(*this);
        return copy.trail(out);
    }
    out.m_store = m_store;
    if (found == 0) {
        out.clear();
        return false;
    }
    out.setData(m_data + lastStart, end - lastStart);
    return true;
}

Item Item::trail() const {
    Item out;
    trail(out);
    return out;
}

void Item::reduceDepthTo(int n) {
    m_length = prefixLengthOfDepth(n < 0 ? 0 : n, nullptr, nullptr);
}

Item Item::validKey() const {
    Item key(m_store);
    key.setData(m_data, prefixLengthOfDepth(INT32_MAX, nullptr, nullptr));
    return key;
}

void Item::store(const Item& value) const {
    if (!m_store)
        return;
    Item ancestor;
    if (!parent(ancestor) || ancestor.exists()) {
        m_store->set(*this, value);
        return;
    }
    // Every stored key has stored ancestors, so navigation can walk down from any of them; the
    // missing ones appear together with the key or not at all.
    m_store->begin();
    const Item empty;
    for (;;) {
        if (ancestor.exists())
            break;
        m_store->set(ancestor, empty);
        if (!ancestor.parent())
            break;
    }
    m_store->set(*this, value);
    m_store->commit();
}

Item* Item::fetch() const {
    return m_store ? m_store->get(*this) : nullptr;
}

bool Item::exists() const {
    return fetch() != nullptr;
}

void Item::remove() const {
    if (!m_store)
        return;
    const Item from = validKey();
    Item to = from;
    to.addEnd();
    m_store->remove(from, to);
}

bool Item::child(Item& out) const {
    if (!m_store || !exists())
        return false;
    Item bound = validKey();
    if (!m_store->next(bound, out))
        return false;
    bound.addMeta();
    return compare(out, bound) < 0;
}

bool Item::next(Item& out) const {
    if (!m_store)
        return false;
    const Item key = validKey();
    Item bound = key;
    bound.addEnd();
    if (!m_store->next(bound, out))
        return false;
    Item parentKey;
    if (!key.parent(parentKey))
        return false;
    parentKey.addMeta();
    return compare(out, parentKey) < 0;
}

bool Item::next() {
    Item out;
    if (!next(out))
        return false;
    *this = std::move(out);
    return true;
}

bool Item::prev(Item& out) const {
    if (!m_store)
        return false;
    const Item key = validKey();
    if (key.isEmpty())
        return false;
    Item found;
    if (!m_store->prev(key, found))
        return false;
    Item parentKey;
    key.parent(parentKey);
    if (compare(found, parentKey) <= 0)
        return false;
    found.reduceDepthTo(parentKey.depth() + 1);
    out = std::move(found);
    return true;
}

bool Item::prev() {
    Item out;
    if (!prev(out))
        return false;
    *this = std::move(out);
    return true;
}

void Item::begin() const {
    if (m_store)
        m_store->begin();
}

void Item::commit() const {
    if (m_store)
        m_store->commit();
}

namespace {

// How one member is kept in item form.
enum class MemberForm { Skipped, Integer, Float, Text, Guid, Bytes };

MemberForm memberForm(const PacketScheme::Element& member) {
    if (member.flags & PacketScheme::FlagNotInItem)
        return MemberForm::Skipped;
    if (member.flags & PacketScheme::FlagRawInItem)
        return MemberForm::Bytes;
    const bool single = !member.isDynamic() && member.count == 1;
    switch (member.typeClass) {
    case PacketScheme::ClassInteger:
        return single ? MemberForm::Integer : MemberForm::Bytes;
    case PacketScheme::ClassFloat:
        return single ? MemberForm::Float : MemberForm::Bytes;
    case PacketScheme::ClassText:
        return MemberForm::Text;
    case PacketScheme::ClassGUID:
        // A GUID element carries exactly a GUID's bytes; a member of another size would be read
        // or written past its end, so it keeps its raw bytes instead.
        return single && member.elementSize == GUID::Size ? MemberForm::Guid : MemberForm::Bytes;
    default:
        return MemberForm::Bytes;
    }
}

} // namespace

bool storedMemberValue(const Packet& packet, const char* name, const PacketScheme::Element& member,
                       Item& value, ConstByteSpan* raw) {
    const MemberForm form = memberForm(member);
    if (form == MemberForm::Skipped)
        return false;
    value.clear();
    if (raw)
        *raw = ConstByteSpan{};
    switch (form) {
    case MemberForm::Integer:
        value.addInteger(packet.getInteger(member));
        break;
    case MemberForm::Float:
        value.addFloat(packet.getFloat(member));
        break;
    case MemberForm::Text:
        value.addString(packet.getString(member, name));
        break;
    case MemberForm::Guid: {
        GUID guid;
        unsigned bytes;
        const unsigned char* data = packet.getBuffer(member, bytes);
        if (data && bytes == GUID::Size)
            std::memcpy(guid.data(), data, GUID::Size);
        value.addGUID(guid);
        break;
    }
    default: {
        unsigned bytes;
        const unsigned char* data = packet.getBuffer(member, bytes);
        const uint32_t length = data ? bytes : 0;
        // The element's head and bytes would not fit an item: it stays empty, as addBuffer leaves it.
        if (raw && uint64_t(length) + 5 <= Item::MaxLength) {
            static const unsigned char none = 0;
            *raw = ConstByteSpan{data ? data : &none, length};
            break;
        }
        value.addBuffer(data, length);
        break;
    }
    }
    return true;
}

void Item::storePacket(const Packet* packet) const {
    const PacketScheme* scheme = packet ? packet->getScheme() : nullptr;
    if (!scheme) {
        QEN_LOG_ERROR << "trying to store packet without scheme";
        return;
    }
    if (!m_store)
        return;
    const Item key = validKey();
    m_store->begin();
    if (!key.exists())
        key.store(Item());
    qen::storePacketMembers(key, packet);
    m_store->commit();
}

void storePacketMembers(const Item& key, const Packet* packet) {
    const PacketScheme* scheme = packet ? packet->getScheme() : nullptr;
    if (!scheme) {
        QEN_LOG_ERROR << "trying to store packet without scheme";
        return;
    }
    Store* store = key.getStore();
    if (!store)
        return;
    Item child(store);
    Item value;
    for (const auto& [name, member] : scheme->getElements()) {
        if (!storedMemberValue(*packet, name.c_str(), member, value, nullptr))
            continue;
        child.setData(key.data(), key.length());
        child.addString(name.c_str());
        store->set(child, value);
    }
}

void readStoredMember(Packet* packet, const PacketScheme::Element& member, const Item& value) {
    int pos = 0;
    switch (memberForm(member)) {
    case MemberForm::Skipped:
        break;
    case MemberForm::Integer: {
        int64_t number;
        if (value.decodeElementAsInteger(pos, number))
            packet->setInteger(member, number);
        break;
    }
    case MemberForm::Float: {
        double number;
        if (value.decodeElementAsFloat(pos, number))
            packet->setFloat(member, number);
        break;
    }
    case MemberForm::Text:
        if (const char* text = value.decodeElementAsCStr(pos))
            packet->setString(member, text);
        break;
    case MemberForm::Guid: {
        GUID guid;
        if (value.decodeElementAsGUID(pos, guid))
            packet->set(member, &guid, 1);
        break;
    }
    default: {
        // The bytes go straight from the stored value; setBuffer keeps them within the member.
        if (const ConstByteSpan bytes = storedBufferBytes(value); bytes.data)
            packet->setBuffer(member, bytes.data, bytes.length, false);
        break;
    }
    }
}

ConstByteSpan storedBufferBytes(const Item& value) {
    const uint64_t size = checkedElementSize(value.data(), value.length(), 0);
    if (size == 0 || value.data()[0] != Item::TagBuffer)
        return {};
    return {value.data() + 5, uint32_t(size - 5)};
}

bool Item::fetchPacket(Packet* packet) const {
    const PacketScheme* scheme = packet ? packet->getScheme() : nullptr;
    if (!scheme) {
        QEN_LOG_ERROR << "trying to fetch packet without scheme";
        return false;
    }
    if (!m_store)
        return false;
    const Item key = validKey();
    if (!key.exists())
        return false;
    Item child(m_store);
    // The members are set by their scheme entries, not by name: a lookup each is a search of the
    // scheme, and a record is read member by member. They come in name order, which is the order
    // of their keys, so a store that reads on from its last row finds each next to the last.
    for (const auto& [name, member] : scheme->getElements()) {
        if (memberForm(member) == MemberForm::Skipped)
            continue;
        child.setData(key.m_data, key.m_length);
        child.addString(name.c_str());
        if (const Item* value = m_store->get(child))
            readStoredMember(packet, member, *value);
    }
    return true;
}

int Item::compare(const Item& a, const Item& b) {
    return compare(a.m_data, a.m_length, b.m_data, b.m_length);
}

namespace {

// Index of the first byte where a and b differ within their first n bytes, or n.
uint32_t firstDifference(const uint8_t* a, const uint8_t* b, uint32_t n) {
    uint32_t i = 0;
    // Two words a step over the long shared runs; the word loop below finds the byte.
    for (; i + 16 <= n; i += 16) {
        uint64_t x[2], y[2];
        std::memcpy(x, a + i, 16);
        std::memcpy(y, b + i, 16);
        if (((x[0] ^ y[0]) | (x[1] ^ y[1])) != 0)
            break;
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            const uint64_t diff = x ^ y;
            // Memory order: on a little-endian load the first differing byte is the lowest set one.
            if constexpr (std::endian::native == std::endian::little)
                return i + uint32_t(std::countr_zero(diff)) / 8;
            else
                return i + uint32_t(std::countl_zero(diff)) / 8;
        }
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Sizes of the elements whose size the tag alone fixes; 0 for the others.
constexpr std::array<uint8_t, 256> fixedElementSizes = [] {
    std::array<uint8_t, 256> sizes{};
    sizes[Item::TagInteger64] = 9;
    sizes[Item::TagFloat] = 9;
    sizes[Item::TagInteger32] = 5;
    sizes[Item::TagInteger16] = 3;
    sizes[Item::TagInteger8] = 2;
    sizes[Item::TagGUID] = 1 + GUID::Size;
    sizes[Item::TagMeta] = 1;
    sizes[Item::TagAny] = 1;
    sizes[Item::TagEnd] = 1;
    return sizes;
}();

// Walks the leading whole elements of `bytes` that end within its first n bytes, handing each
// end to atEnd until it returns false; returns where the walk stopped. Elements inside a run of
// identical bytes are the same bytes on both sides of a comparison, so nothing beyond n needs
// looking at.
template <class AtEnd>
uint64_t walkWholeElements(const uint8_t* bytes, uint64_t n, AtEnd atEnd) {
    uint64_t pos = 0;
    while (pos < n) {
        const uint8_t tag = bytes[pos];
        uint64_t size = fixedElementSizes[tag];
        if (size == 0) {
            if (tag == Item::TagString) {
                // The text's NUL, a word at a time while whole words lie in the run. The mask
                // holds the high bit of each zero byte and of no other: no borrow runs between
                // bytes.
                constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
                uint64_t nul = pos + 1;
                for (;;) {
                    if (nul + 8 > n) {
                        while (nul < n && bytes[nul] != 0)
                            ++nul;
                        break;
                    }
                    uint64_t word;
                    std::memcpy(&word, bytes + nul, 8);
                    const uint64_t zero = ~(((word & low7) + low7) | word | low7);
                    if (zero != 0) {
                        if constexpr (std::endian::native == std::endian::little)
                            nul += uint64_t(std::countr_zero(zero)) / 8;
                        else
                            nul += uint64_t(std::countl_zero(zero)) / 8;
                        break;
                    }
                    nul += 8;
                }
                if (nul >= n)
                    break;
                size = nul + 1 - pos;
            } else if (tag == Item::TagBuffer || tag == Item::TagOpaque || tag == Item::TagSubItem ||
                       tag == Item::TagLongBytes) {
                if (n - pos < 5)
                    break;
                size = 5 + loadLE(bytes + pos + 1, 4);
            } else {
                break; // invalid: the general walk handles it
            }
        }
        if (size > n - pos)
            break;
        if (!atEnd(pos + size))
            break;
        pos += size;
    }
    return pos;
}

// Length of the leading whole elements of `bytes` that end within its first n bytes.
uint64_t identicalElementsLength(const uint8_t* bytes, uint64_t n) {
    return walkWholeElements(bytes, n, [](uint64_t) { return true; });
}

[[gnu::noinline]] int walkFromElement(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength,
                                      uint64_t start);

// The order of a and b, whose bytes [0, same) are identical and whose first `same` bytes hold
// whole elements up to start. bWhole: the element at start is known to be whole in b (a probe
// knows its own element ends), so b's text there needs no search for its end. Inlined into each
// caller: most comparisons end in one of its first two steps, without a call and the general
// walk's set-up.
[[gnu::always_inline]] inline int compareFromElement(const uint8_t* a, uint32_t aLength, const uint8_t* b,
                                                     uint32_t bLength, uint64_t start, uint64_t same,
                                                     bool bWhole = false) {
    // The first differing byte inside two texts of the same start decides alone: neither holds a
    // NUL before it, and a NUL there is the shorter text's end, which sorts first as 0 does. Both
    // texts must end within their keys; otherwise the general walk ranks what is there. A text
    // whole in b ends at or past `same`: an end before it would be an end inside the identical
    // run, past which start would lie.
    if (start < same && a[start] == Item::TagString && same < aLength && same < bLength &&
        std::memchr(a + same, 0, aLength - same) && (bWhole || std::memchr(b + same, 0, bLength - same)))
        return a[same] < b[same] ? -1 : 1;
    // Two whole integers or two whole GUIDs at the start: the general walk's first step, which
    // decides whenever their values differ. Equal values in different widths go on to the walk.
    if (start < aLength && start < bLength) {
        const uint8_t ta = a[start], tb = b[start];
        const uint64_t fa = fixedElementSizes[ta], fb = fixedElementSizes[tb];
        if (fa <= aLength - start && fb <= bLength - start) {
            if (isInteger(ta) && isInteger(tb)) {
                const int64_t x = readInteger(a + start);
                const int64_t y = readInteger(b + start);
                if (x != y)
                    return x < y ? -1 : 1;
            } else if (ta == Item::TagGUID && tb == Item::TagGUID) {
                for (int word = 3; word >= 0; --word) {
                    const uint64_t x = loadLE(a + start + 1 + 8 * word, 8);
                    const uint64_t y = loadLE(b + start + 1 + 8 * word, 8);
                    if (x != y)
                        return x < y ? -1 : 1;
                }
            }
        }
    }
    return walkFromElement(a, aLength, b, bLength, start);
}

// The order of a and b from the element at start on, an element at a time, where the elements
// before start are equal.
[[gnu::noinline]] int walkFromElement(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength,
                                      uint64_t start) {
    uint64_t pa = start, pb = start;
    uint64_t ea = aLength, eb = bLength;
    EndStack enclosing;
    for (;;) {
        const uint64_t sa = elementSize(a, ea, pa);
        const uint64_t sb = elementSize(b, eb, pb);
        const int ta = sa ? a[pa] : 0;
        const int tb = sb ? b[pb] : 0;
        if (ta == Item::TagAny || tb == Item::TagAny) {
            pa += sa;
            pb += sb;
            continue;
        }
        const int ra = rankOf(ta);
        const int rb = rankOf(tb);
        if (ra != rb)
            return ra - rb;
        int c = 0;
        switch (ra) {
        case 0:
            c = compareBytes(a + pa, ea - pa, b + pb, eb - pb);
            if (c != 0 || enclosing.empty())
                return c;
            // Two equal nested items: go on after both in the enclosing items.
            pa = ea;
            pb = eb;
            enclosing.pop(ea, eb);
            continue;
        case 1: {
            const int64_t x = readInteger(a + pa);
            const int64_t y = readInteger(b + pb);
            c = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
        case Item::TagFloat: {
            double x, y;
            const uint64_t xb = loadLE(a + pa + 1, 8), yb = loadLE(b + pb + 1, 8);
            std::memcpy(&x, &xb, sizeof x);
            std::memcpy(&y, &yb, sizeof y);
            c = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
        case Item::TagString:
            // Both texts end in their NUL, so the common prefix decides or the lengths do.
            c = compareBytes(a + pa + 1, sa - 2, b + pb + 1, sb - 2);
            break;
        case Item::TagBuffer:
        case Item::TagOpaque:
        case Item::TagLongBytes:
            c = compareBytes(a + pa + 5, sa - 5, b + pb + 5, sb - 5);
            break;
        case Item::TagSubItem:
            enclosing.push(ea, eb);
            ea = pa + sa;
            eb = pb + sb;
            pa += 5;
            pb += 5;
            continue;
        case Item::TagGUID:
            for (int word = 3; word >= 0 && c == 0; --word)
                c = compareUnsigned(loadLE(a + pa + 1 + 8 * word, 8), loadLE(b + pb + 1 + 8 * word, 8));
            break;
        default: // META and END
            break;
        }
        if (c != 0)
            return c;
        pa += sa;
        pb += sb;
    }
}

} // namespace

int Item::compare(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
    // Keys compared in a store usually share long leading runs of bytes. Whole elements inside
    // the identical run are equal on both sides whatever their kind (a nested item or an ANY
    // included), so the walk starts at the element that holds the first differing byte. An
    // element that fits inside the run is valid on both sides or invalid on both.
    const uint32_t same = firstDifference(a, b, aLength < bLength ? aLength : bLength);
    return compareFromElement(a, aLength, b, bLength, identicalElementsLength(a, same), same);
}

int compareAfterSharedPrefix(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength,
                             uint32_t shared) {
    const uint32_t common = aLength < bLength ? aLength : bLength;
    if (shared > common)
        return Item::compare(a, aLength, b, bLength);
    // The walk over whole elements from the start passes the shared ones and goes on from their
    // end as it does here.
    const uint32_t same = shared + firstDifference(a + shared, b + shared, common - shared);
    return compareFromElement(a, aLength, b, bLength,
                              shared + identicalElementsLength(a + shared, same - shared), same);
}

void ProbeKey::reset(const uint8_t* data, uint32_t length) {
    m_data = data;
    m_length = length;
    m_count = 0;
    m_walked = walkWholeElements(data, length, [this](uint64_t end) {
        if (m_count == MaxEnds)
            return false;
        m_ends[m_count++] = uint32_t(end);
        return true;
    });
}

int ProbeKey::compareWith(const uint8_t* other, uint32_t otherLength) const {
    const uint32_t same = firstDifference(other, m_data, otherLength < m_length ? otherLength : m_length);
    // Where the walk over the identical run would stop: the last element end within it. The
    // ends cover the key's leading elements up to m_walked; past the last one held, the walk
    // goes on from there (a key of more elements than are held).
    uint64_t start = 0;
    for (uint32_t i = 0; i < m_count && m_ends[i] <= same; ++i)
        start = m_ends[i];
    if (start < same && m_count == MaxEnds && start == m_walked)
        start += identicalElementsLength(m_data + start, same - start);
    // The walk over the key's whole elements reached m_walked, so an element starting before it
    // is whole in the key.
    return compareFromElement(other, otherLength, m_data, m_length, start, same, start < m_walked);
}

String Item::asString() const {
    String text = "{";
    std::vector<uint64_t> enclosingEnds;
    uint64_t pos = 0;
    uint64_t end = m_length;
    char number[64];
    for (;;) {
        if (pos == end) {
            if (enclosingEnds.empty())
                break;
            text += "}>";
            end = enclosingEnds.back();
            enclosingEnds.pop_back();
            continue;
        }
        const uint64_t size = elementSize(m_data, end, pos);
        const uint8_t tag = m_data[pos];
        if (size == 0 || tag == TagOpaque || tag == TagLongBytes || tag == TagAny) {
            std::snprintf(number, sizeof number, "<TRAIL:%llu>", static_cast<unsigned long long>(end - pos));
            text += number;
            pos = end;
            continue;
        }
        switch (tag) {
        case TagFloat: {
            double value;
            const uint64_t bits = loadLE(m_data + pos + 1, 8);
            std::memcpy(&value, &bits, sizeof value);
            std::snprintf(number, sizeof number, "<FLT:%g>", value);
            text += number;
            break;
        }
        case TagString:
            text += "<STR:";
            text.append(reinterpret_cast<const char*>(m_data + pos + 1), size_t(size - 2));
            text += ">";
            break;
        case TagBuffer:
            std::snprintf(number, sizeof number, "<BUF:%llu>", static_cast<unsigned long long>(size - 5));
            text += number;
            break;
        case TagSubItem:
            text += "<ITEM:{";
            enclosingEnds.push_back(end);
            end = pos + size;
            pos += 5;
            continue;
        case TagGUID: {
            GUID guid;
            std::memcpy(guid.data(), m_data + pos + 1, GUID::Size);
            text += "<GUID:";
            text += guid.toString();
            text += ">";
            break;
        }
        case TagMeta:
            text += "<META>";
            break;
        case TagEnd:
            text += "<END>";
            break;
        default: // the integers
            std::snprintf(number, sizeof number, "<INT:%lld>",
                          static_cast<long long>(readInteger(m_data + pos)));
            text += number;
            break;
        }
        pos += size;
    }
    text += "}";
    return text;
}

} // namespace qen
