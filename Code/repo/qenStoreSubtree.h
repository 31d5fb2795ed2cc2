// qen::StoreSubtree: a store subtree composed in memory and then written over the same subtree
// of a real store, changing only the rows that differ. A data item's subtree is rewritten on
// every change of the item, but most of its rows (the thumbnail's pixels, the volume's tables)
// stay the same from one write to the next; they cost neither a write nor a log frame.
#pragma once

#include "core/db/qenStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qen {

// Takes writes like any store (transactions nest and do nothing: the composed rows are applied
// in one transaction of their own). Only the rows of the subtree given to replaceSubtree count;
// writes elsewhere (the ancestors an Item::store adds) are ignored by it.
class StoreSubtree : public Store {
    QEN_OBJECT(StoreSubtree)
public:
    StoreSubtree();
    // A composition of the subtree of root: rows below root are compared from root's end on, as
    // their leading elements are root's own on both sides. Without it (or for a root that is not
    // whole elements) every comparison walks the keys from their start; the order is the same.
    explicit StoreSubtree(const Item& root);
    ~StoreSubtree() override;
    StoreSubtree(const StoreSubtree&) = delete;
    StoreSubtree& operator=(const StoreSubtree&) = delete;
    bool good() const override { return true; }
    void set(const Item& key, const Item& value) override;
    Item* get(const Item& key) override;
    void remove(const Item& from, const Item& to) override;
    bool next(const Item& key, Item& out) override;
    bool prev(const Item& key, Item& out) override;
    bool first(Item& out) override;
    void begin() override {}
    void commit() override {}
    void rollback() override {}

    // Stores the packet's record under key exactly as key.storePacket(&packet) would store it here:
    // the key itself (empty, unless composed) and a row per member. A record of the composed root
    // or right below it (as a data item's records are) is composed straight into the rows; any other
    // goes through Item::storePacket. The composition keeps the packet, which must not change
    // after, for as long as it lives: the bytes of the members kept as raw bytes (a thumbnail's
    // pixels, a volume's tables) are viewed where the packet holds them instead of copied.
    void storeRecord(const Item& key, const SmartPointer<Packet>& packet);

    // Makes the subtree of root in target (root and every key below it) hold exactly the rows
    // composed here under root, in one transaction of target: rows only there are removed, rows
    // only here are stored, rows in both are stored again only when their values differ. The
    // ancestors of root are created in target when root is new there. What it wrote is
    // remembered per target and root (qenStoredSubtreeMemory.h): the next write of the same
    // root writes the rows whose digest moved without reading them, reads only the records whose
    // members came or went, and writes the same as a write reading the whole subtree.
    void replaceSubtree(Store& target, const Item& root) const;

private:
    // How a key relates to the root, which decides how it is compared with the rows.
    enum class KeyForm : uint8_t {
        // Not below the root (or no root given): compared from its start.
        Other,
        // Starts with the root's bytes: compared from the root's end on.
        BelowRoot,
        // Below the root and nothing but whole texts after it, as the names of a record's
        // members and of an item's fields and records are: two such keys compare as their bytes.
        TextsBelowRoot,
    };
    // A row's key and value lie one after the other in the byte block; but the last tailLength
    // bytes of the value lie at tail, in a packet the composition keeps, when tail is not null.
    struct Row {
        size_t key;
        uint32_t keyLength;
        uint32_t valueLength;
        KeyForm form;
        uint32_t tailLength = 0;
        const uint8_t* tail = nullptr;
    };
    // What a walk found to change: keys to remove and rows to write, each in key order.
    struct Changes {
        std::vector<Item> removals;
        std::vector<size_t> writes;
    };
    // The root's own row and then each top-level child of the composed root: where each begins
    // (and the end after the last), the digest of each one's rows, and the digest of the
    // children's keys in order. For each child with rows below it (a record), in order: the
    // digest of its rows' keys, its row count and each row's digest.
    struct Children {
        std::vector<uint32_t> starts;
        std::vector<uint64_t> digests;
        std::vector<uint64_t> records;
        uint64_t layout = 0;
    };
    // Compares the rows from..end of target with the composed rows row..composedEnd (the same
    // range), adding what differs to changes; whether from itself is stored.
    bool walkRange(Store& target, const Item& from, const Item& end, size_t row, size_t composedEnd,
                   Changes& changes) const;
    // Describes the children of the composed rows begin..end of root; false when they are not
    // the root's row and children of one text each (the memory is then not used).
    bool describeChildren(const Item& root, size_t begin, size_t end, Children& children) const;
    // The digest of the row's key and value, and (when asked) of its key alone.
    uint64_t digestOfRow(const Row& row, uint64_t* keyDigest = nullptr) const;
    // Whether target still holds the remembered subtree of root whose composed rows are
    // begin..end, asked at the row where the first change lies (or, for no change, at the
    // first child).
    bool stillStored(Store& target, const Item& root, size_t row, size_t begin, size_t end) const;
    // The changes worked out from what target remembers of root, walking only the children
    // whose digest moved; false when nothing valid is remembered.
    bool changesFromMemory(Store& target, const Item& root, const Children& children, Changes& changes) const;
    // Applies the changes in one transaction, the removals first.
    void apply(Store& target, const Item& root, bool rootStored, Changes& changes) const;
    // What a composition of one data item usually needs, so the block rarely grows.
    static constexpr size_t InitialBytes = 32768;
    // The block and the tables of the composition that ended last on this thread, kept empty
    // for the next one: a data item is composed on every write, and a fresh block of that size
    // costs an allocation, its first touch and its release each time.
    struct Spare;
    static Spare& spare();
    // Takes the spare block and tables when they are free; gives them back, emptied, at the end.
    void takeSpare();
    void returnSpare();
    // Whether the key starts with the root's bytes (root itself included), and what follows.
    KeyForm formOf(const uint8_t* key, uint32_t length) const;
    KeyForm formOf(const Item& key) const { return formOf(key.data(), key.length()); }
    // The sign of Item::compare of the two keys, begun at the root's end when both lie below it.
    int compareKeys(const uint8_t* a, uint32_t aLength, KeyForm aForm, const uint8_t* b, uint32_t bLength,
                    KeyForm bForm) const;
    int compareRow(const Row& row, const Item& key, KeyForm keyForm) const;
    int compareRow(const Row& row, const ProbeKey& key) const;
    // Adds the row (or replaces the row of the same key) of a key of the given form, its value
    // the head's bytes followed by the tail's; neither may lie in the block. With viewTail the
    // tail's bytes are not copied but viewed where they are, which must outlive the composition.
    void setRow(const Item& key, KeyForm form, const uint8_t* head, uint32_t headLength, const uint8_t* tail,
                uint32_t tailLength, bool viewTail = false);
    // Composes the rows of the record's members below key, whose row is at after, when no row
    // lies below key yet; false (and nothing composed) otherwise.
    bool composeNewMembers(const Item& key, const Packet& packet, size_t after);
    // Whether the item's bytes lie in the block.
    bool holds(const Item& item) const;
    // Views of a row's bytes, valid until the next write; a value with a viewed tail is put
    // together in scratch first.
    Item keyOf(const Row& row) const;
    Item valueOf(const Row& row, std::vector<uint8_t>& scratch) const;
    // Whether the row's value is exactly the bytes given.
    bool valueEquals(const Row& row, const uint8_t* bytes, uint32_t length) const;
    // The first row whose key is not less than key, and whether it is key itself. The place where
    // the last write ended is tried first, as a record's members come in key order.
    size_t lowerBound(const Item& key, bool* found = nullptr) const;
    size_t lowerBound(const Item& key, KeyForm keyForm, bool* found) const;
    // The first row whose key is greater than key.
    size_t upperBound(const Item& key) const;

    // The root's bytes; empty when none was given.
    std::vector<uint8_t> m_root;
    // The rows' bytes, appended as they are set; a key set again gets new bytes.
    std::vector<uint8_t> m_bytes;
    // In key order, each key once. A row out of order moves only this small entry.
    std::vector<Row> m_rows;
    // Where the next row is expected: just after the last one set.
    size_t m_next = 0;
    // The row get found last (an index that rows inserted before it may have moved: checked).
    size_t m_found = 0;
    Item m_fetched;
    // Where get puts together a value with a viewed tail.
    std::vector<uint8_t> m_fetchedBytes;
    // The rows of a record's members, composed before they are placed.
    std::vector<Row> m_batch;
    // The packets whose bytes rows view.
    std::vector<SmartPointer<Packet>> m_packets;
};

} // namespace qen
