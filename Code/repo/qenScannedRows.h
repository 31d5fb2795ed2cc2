// qen::ScannedRows: the rows of one store range, read in a single scan and held in key order in
// memory. A reader that asks for dozens of single rows of one subtree (an item's or a message's
// record, member by member) then asks memory, not the engine.
//
// The bytes of all rows lie in one block; get returns a view of the held bytes, so holding a row
// costs no copy beyond the scan's own. A record's reader asks for its members in key order, so get
// is a cursor: it looks at the row after the last one it found first, then a few rows on, and
// only a key asked out of order (or far ahead) costs a binary search over the row table.
#pragma once

#include "core/db/qenStore.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenByteSpan.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenRecordRows.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace qen {

class Packet;

// The order of two keys, as the sign of Item::compare, past whole leading elements they share:
// a and b are what follows them. The tails of an item's rows are texts (a member's name, an
// extension's name and its member's), and those are ordered text by text here, without stepping
// over the shared elements again. Returns false, order untouched, for a tail that holds anything
// else (another element, a text without its NUL, an ANY): only Item::compare ranks those.
bool compareTextTails(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength, int& order);

// A read-only store: set and remove are refused with a log line and counted as failures;
// begin, commit and rollback only keep count, so a reader may wrap its reads in a transaction.
class ScannedRows : public Store {
    QEN_OBJECT(ScannedRows)
public:
    // Whether a value appended from now on of DetachedMinimum bytes or more that is one BUFFER
    // element and nothing else (a thumbnail's pixels) keeps its element's bytes in a block of their
    // own, which fetchRecord can hand over. Off unless asked: such a value read whole costs one
    // more copy, which only a reader that takes the bytes over makes up for.
    static constexpr uint32_t DetachedMinimum = 4096;
    void holdLargeValuesApart(bool on) { m_holdApart = on; }
    // Whether fetchRecord's packets view the held bytes of their dynamic members (texts of 1-byte
    // elements, byte arrays) instead of copying them: for a reader whose packets are read and
    // dropped before the rows change, as an item's reader does. Off unless asked.
    void viewMembersInPackets(bool on) { m_viewMembers = on; }
    // Adds a copy of the row. Rows are expected in ascending key order, as a scan hands them; a row
    // out of order is still held, found and ordered (a later copy of a key wins).
    void append(const Item& key, const Item& value) { append(key, value, 0); }
    // The same for rows of one subtree whose key's `shared` bytes (whole elements) every row of it
    // begins with: the order check compares from there. A row that does not begin so is compared
    // in full.
    void append(const Item& key, const Item& value, uint32_t shared);
    // Adds the rows of key's subtree in key's store up to key's meta bound, in one range scan: the
    // rows an item's reader reads the item stored under key from. Nothing without a store.
    void appendItemRows(const Item& key);
    // Forgets every row, keeping the memory for the next range.
    void clearRows();
    // The bytes of the rows held: their keys and values, those held apart included.
    size_t heldBytes() const { return m_bytes.size() + m_heldApartBytes; }
    size_t size() {
        order();
        return m_rows.size();
    }
    // The key of row i (0 <= i < size()), a view of the held bytes bound to this store.
    Item keyAt(size_t i);

    bool good() const override { return true; }
    void set(const Item& key, const Item& value) override;
    Item* get(const Item& key) override;
    void remove(const Item& from, const Item& to) override;
    bool next(const Item& key, Item& out) override;
    bool prev(const Item& key, Item& out) override;
    bool first(Item& out) override;
    void scan(const Item& from, const Item& to,
              const std::function<void(const Item&, const Item&)>& visit) override;
    // Calls visit, in key order, with each held row whose key is key and one text element more:
    // the text (without its NUL) and the value, valid until the rows change; visit must not use
    // this store. These are the rows get finds for key + STR(text), text by text, found in one
    // walk over the rows after key's own, up to the first that does not begin with key's bytes.
    // Returns false without calling visit when key (of whole elements) is not held or the walk
    // could read otherwise than get (a row of the subtree written with other bytes, an element
    // other than a text right below key, an ANY after the text); the reader then asks with get.
    // Leaves the cursor past the subtree.
    bool visitTextChildren(const Item& key, const std::function<void(std::string_view, const Item&)>& visit);
    // A byte array member of a record that fetchRecord may hand over as a view of the held bytes
    // instead of copying it into the packet, or as the bytes themselves where they are held apart
    // (a thumbnail's pixels, which then become their image's own).
    struct MemberView {
        // In: the member, of the packet's scheme; only a dynamic member of 1-byte elements kept as
        // bytes in item form is ever viewed.
        const PacketScheme::Element* member = nullptr;
        // Out: true when the member was viewed. Then the packet's member is left empty and bytes
        // are exactly what it would have held, valid until the rows change; otherwise the packet
        // holds the member as fetchPacket sets it.
        bool viewed = false;
        ConstByteSpan bytes;
        // In: whether the bytes may be handed over. Out: when they were, owned holds them (and
        // bytes views owned); the row they came from then reads as missing, with a log line.
        bool take = false;
        Buffer owned;
    };
    // Reads the record under key into the packet as key.fetchPacket(packet) would, with one walk
    // over its rows (the members come in the scheme's name order); falls back to fetchPacket
    // where the walk can not be exact.
    bool fetchRecord(const Item& key, Packet* packet, MemberView* view = nullptr);
    // The stored values fetchRecord would set the record's members from, for a reader that sets
    // its fields from them without a packet: for each of the names (ascending, each once, as a
    // scheme orders its members), the value of the row holding that member, or an empty span for
    // a member fetchRecord leaves alone. The values stay valid until the rows change. False, with
    // nothing logged, where fetchRecord would not walk the rows itself or would log a value
    // handed over: the reader then goes through fetchRecord.
    bool recordValues(const Item& key, const std::string_view* names, size_t count, ConstByteSpan* values);
    void begin() override { ++m_depth; }
    void commit() override;
    void rollback() override;
    uint64_t getFailureCount() const override { return m_failures; }

private:
    static constexpr uint32_t NotDetached = UINT32_MAX;
    struct Row {
        size_t key;
        uint32_t keyLength;
        uint32_t valueLength;
        // The index in m_detached of a value whose element's bytes are held apart; the element's
        // head stays in the block after the key.
        uint32_t detached = NotDetached;
        // Leading key bytes found equal to the previous row's when the row was added (0 when not
        // compared, and after a sort): the row begins with whatever that row begins with.
        uint32_t sameAsPrevious = 0;
        // When the key's bytes past those hold whole texts only: the offsets just past its first
        // and second text (0 when not found so).
        uint32_t firstTextEnd = 0;
        uint32_t secondTextEnd = 0;
    };
    // A value held apart: the element's bytes, and the whole value put together again for a
    // reader that asks for it as an item (the slower paths); taken once handed over.
    struct Detached {
        Buffer payload;
        Buffer joined;
        bool joinedValid = false;
        bool taken = false;
    };
    // Sorts the rows appended out of order, keeping the last copy of a key.
    void order();
    int compareRow(const Row& row, const ProbeKey& key) const;
    // The first row whose key is not less than key (after == false) or greater than key (true);
    // orderAtBound, when given, receives that row's order against key (positive past the last).
    size_t bound(const ProbeKey& key, bool after, int* orderAtBound = nullptr);
    // The row holding key (true, index set) or none, looked for from the cursor on as get does.
    bool seek(const Item& key, size_t& index);
    // The row's value, whole: null (with a log line and a failure) for a value handed over.
    const uint8_t* valueOf(const Row& row) {
        return row.detached == NotDetached ? m_bytes.data() + row.key + row.keyLength : joinedValue(row);
    }
    const uint8_t* joinedValue(const Row& row);
    // Whether the row's value was handed over, so that reading it logs.
    bool isTaken(const Row& row) const {
        return row.detached != NotDetached && m_detached[row.detached].taken;
    }
    // The text of a listed child of a key of parentLength bytes: the bytes after its tag, without
    // the NUL that ends them.
    std::string_view childName(const Row& row, uint32_t parentLength) const {
        return {reinterpret_cast<const char*>(m_bytes.data() + row.key + parentLength + 1),
                row.keyLength - parentLength - 2};
    }
    // Lists key's children in m_children as visitTextChildren does, without visiting them.
    bool listTextChildren(const Item& key);
    // The row of key when key is the key of the last listed walk's parent and one text more, and
    // one of the children it listed (index set); false otherwise. m_children must be that walk's.
    bool listedChild(const Item& key, size_t& index) const;
    // Calls visit with the children the last walk listed below a key of parentLength bytes.
    void visitChildren(uint32_t parentLength,
                       const std::function<void(std::string_view, const Item&)>& visit);
    void refuse(const char* what);

    // The rows' bytes, key then value (of a value held apart, its element's head), one row after
    // another. Grown without clearing the new bytes, which the next rows' copies fill at once.
    class Block {
    public:
        const uint8_t* data() const { return m_data.get(); }
        size_t size() const { return m_size; }
        void clear() { m_size = 0; }
        // Appends a's bytes and then b's.
        void append(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength);

    private:
        std::unique_ptr<uint8_t[]> m_data;
        size_t m_size = 0;
        size_t m_capacity = 0;
    };
    Block m_bytes;
    std::vector<Row> m_rows;
    // Values held apart; the first m_detachedUsed are the current rows', the rest kept for reuse.
    std::vector<Detached> m_detached;
    size_t m_detachedUsed = 0;
    size_t m_heldApartBytes = 0;
    bool m_holdApart = false;
    bool m_viewMembers = false;
    bool m_ordered = true;
    // Whether the last row's bytes past the first m_lastShared hold whole texts only (false when
    // not looked at): such a row and the next one of the same shared bytes compare as bytes.
    bool m_lastTexts = false;
    uint32_t m_lastShared = 0;
    // The last bound found, where the next search starts.
    size_t m_hint = 0;
    // The row after the last one get found or passed: where the next member of a record lies.
    size_t m_cursor = 0;
    // The row of the key whose children were last visited, for a second visit of the same key.
    size_t m_parent = SIZE_MAX;
    // The row after the subtree of the last visited key that did not lie inside the one visited
    // before it: where the record after an enclosing record starts.
    size_t m_afterOuter = SIZE_MAX;
    // The children of the current visit, kept to be handed over once the walk found them exact.
    std::vector<size_t> m_children;
    // The end of the subtree whose children are visited, and the bound that found its key whole.
    Item m_childrenBound;
    SubtreeBound m_childrenEnd;
    // The last key whose children were visited that holds whole elements; empty when none.
    std::vector<uint8_t> m_wholeKey;
    // Whether m_children are the children of the key at m_parent, and the row that walk ended at:
    // a visit of another key and any change of the rows clear it.
    size_t m_listedEnd = 0;
    bool m_listed = false;
    int32_t m_depth = 0;
    uint64_t m_failures = 0;
    Item m_value;
};

} // namespace qen
