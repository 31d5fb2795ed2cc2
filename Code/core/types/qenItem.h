// qen::Item: the tagged byte string that names and holds structured data.
//
// Items are the keys and values of every ordered store (core/db/qenStore.h). Their bytes come
// from disk and wire, so every decoder checks each element against the end of the item.
#pragma once

#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class Buffer;
class GUID;
class Packet;
class Store;

class Item {
public:
    // Element tags; every other value is invalid.
    enum Tag : uint8_t {
        TagInteger64 = 1,
        TagFloat = 2,
        TagString = 3,
        TagBuffer = 4,
        TagOpaque = 5,
        TagInteger32 = 6,
        TagInteger16 = 7,
        TagInteger8 = 8,
        TagSubItem = 9,
        TagGUID = 10,
        TagMeta = 0xC0,
        TagLongBytes = 0xC1,
        TagAny = 0xFE,
        TagEnd = 0xFF,
    };
    static constexpr uint32_t InlineCapacity = 128;
    // Growth beyond the requested size, so repeated appends stay cheap.
    static constexpr uint32_t GrowthSlack = 256;
    // Lengths travel as signed 32-bit positions, so no item grows past this.
    static constexpr uint32_t MaxLength = 0x7FFFFFFF;

    Item() noexcept;
    explicit Item(Store* store) noexcept;
    Item(const Item& other);
    Item(Item&& other) noexcept;
    Item& operator=(const Item& other);
    Item& operator=(Item&& other) noexcept;
    ~Item();

    Store* getStore() const { return m_store; }
    void setStore(Store* store) { m_store = store; }
    const uint8_t* data() const { return m_data; }
    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }
    bool isEmpty() const { return m_length == 0; }
    bool isOnHeap() const { return m_heap; }

    // Sets the length to n, taking a heap block of n + GrowthSlack bytes when n does not fit.
    // Refuses (false, "item too large") a length past MaxLength and leaves the item unchanged.
    bool resizePlain(uint32_t n);
    // Replaces the bytes with a copy of `length` bytes (which need not be valid elements).
    bool setData(const void* bytes, uint32_t length);
    // Drops every element; keeps the storage and the store.
    void clear();
    // Makes this item a view of `length` foreign bytes, which must outlive it; its own heap
    // block is freed, its store kept. Growing the view copies the bytes into storage of its own.
    void setExternalBuffer(const void* bytes, uint32_t length);

    // Appending one element each; false (the item unchanged) only when it would grow too large.
    bool addInteger(int64_t value); // shortest form that holds the value
    bool addFloat(double value);
    bool addString(const char* text); // the text up to its first NUL
    bool addString(const String& text);
    bool addBuffer(const void* bytes, uint32_t length);
    bool addBuffer(const Buffer& buffer);
    bool addSubItem(const Item& item);
    bool addGUID(const GUID& guid);
    bool addMeta();
    bool addEnd();

    // Decoders of the element at pos. On success they store the value and advance pos past the
    // element; on a wrong kind or an invalid element they return false and leave pos and the
    // output unchanged. A nested item is valid only when all of its own elements are.
    int decodeSkipElement(int& pos) const;
    bool decodeElementAsInteger(int& pos, int& out) const; // tag 1 gives its low 32 bits
    bool decodeElementAsInteger(int& pos, int64_t& out) const;
    bool decodeElementAsInteger(int& pos, uint64_t& out) const;
    bool decodeElementAsFloat(int& pos, double& out) const;
    bool decodeElementAsString(int& pos, String& out) const;
    const char* decodeElementAsCStr(int& pos) const; // the text inside this item, or null
    bool decodeElementAsBuffer(int& pos, Buffer& out) const;
    bool decodeElementAsGUID(int& pos, GUID& out) const;
    // out receives an owned copy, and this item's store when it has none.
    bool decodeElementAsSubItem(int& pos, Item& out) const;
    // out becomes a view of the nested bytes inside this item: valid while this item is.
    bool decodeElementAsSubItemExternalBuffer(int& pos, Item& out) const;

    // Shape of a key; only the leading valid elements count.
    int depth() const;
    bool parent();
    bool parent(Item& out) const;
    bool trail(Item& out) const;
    Item trail() const;
    void reduceDepthTo(int n);

    // Operations on the bound store (the item must be bound to one).
    // Stores value under this key, creating missing ancestors with empty values in one
    // transaction.
    void store(const Item& value) const;
    // The stored value, owned by the store until its next operation, or null.
    Item* fetch() const;
    bool exists() const;
    // Removes this key and its whole subtree.
    void remove() const;
    bool child(Item& out) const;
    bool next(Item& out) const;
    bool next();
    bool prev(Item& out) const;
    bool prev();
    void begin() const;
    void commit() const;
    // The item form of a packet: under this key, one child STR(member name) per member kept in
    // item form, holding one element. Stored in one transaction; a packet without scheme is
    // logged and nothing is stored.
    void storePacket(const Packet* packet) const;
    // Reads the children written by storePacket into the packet's members; a missing child or
    // a value of another kind leaves its member as it was. False when this key is not stored
    // or the packet has no scheme.
    bool fetchPacket(Packet* packet) const;

    // Negative, zero or positive as a sorts before, with or after b.
    static int compare(const Item& a, const Item& b);
    static int compare(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength);
    // Readable form for log lines, e.g. "{<STR:name><INT:3>}".
    String asString() const;

    friend bool operator==(const Item& a, const Item& b) { return compare(a, b) == 0; }

    // Orders std::map keys like a store.
    struct Less {
        bool operator()(const Item& a, const Item& b) const { return compare(a, b) < 0; }
    };

private:
    // Grows the length by `extra` and returns where the new bytes go; a replaced heap block is
    // handed back in *retired for the caller to free once its payload is copied.
    uint8_t* reserveTail(uint64_t extra, uint8_t** retired);
    bool appendElement(uint8_t tag, const void* payload, uint32_t payloadLength, int lengthBytes,
                       bool terminate);
    void freeHeap();
    // Size of the valid element at pos, or 0.
    uint64_t checkedSizeAt(int pos) const;
    // Byte length of the first n valid elements (fewer if there are fewer); optionally their
    // count and the start of the last of them.
    uint32_t prefixLengthOfDepth(int n, int* depthFound, uint32_t* lastStart) const;
    // A copy of the leading valid elements, bound to this item's store.
    Item validKey() const;

    Store* m_store = nullptr;
    uint8_t* m_data;
    uint32_t m_capacity = InlineCapacity;
    uint32_t m_length = 0;
    uint8_t m_inline[InlineCapacity];
    bool m_heap = false;
};

// A key compared with many others, as a search compares one key with row after row. Where its
// leading elements end is worked out once, so each comparison starts at the element that holds
// the first differing byte instead of stepping over the shared leading elements again. It refers
// to the key's bytes, which must stay as they are while it is used.
class ProbeKey {
public:
    ProbeKey() = default;
    ProbeKey(const uint8_t* data, uint32_t length) { reset(data, length); }
    explicit ProbeKey(const Item& key)
        : ProbeKey(key.data(), key.length()) {}
    void reset(const uint8_t* data, uint32_t length);
    // Exactly Item::compare(other, otherLength, key, keyLength).
    int compareWith(const uint8_t* other, uint32_t otherLength) const;
    int compareWith(const Item& other) const { return compareWith(other.data(), other.length()); }

private:
    // Keys of the stores hold a handful of elements; a longer one walks on past the last end held.
    static constexpr uint32_t MaxEnds = 16;
    const uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_count = 0;
    uint64_t m_walked = 0;
    uint32_t m_ends[MaxEnds];
};

} // namespace qen
