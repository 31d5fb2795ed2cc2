// qen::StoredSubtreeMemory: what was last written to each item subtree of a store, as digests,
// so that the next write of the subtree reads and writes only the parts whose digest changed.
//
// A subtree is remembered per store and root key, not per object writing it: two objects may
// write the same key in turn. What a store may have lost since is forgotten: a store's whole
// memory goes when the store dies, fails an operation or rolls back, and a removed subtree's
// when its remover says so. Stores may be used on different threads, each store on one at a
// time.
#pragma once

#include "core/db/qenStore.h"
#include "core/types/qenItem.h"

#include <cstddef>
#include <cstdint>

namespace qen {

class StoredSubtreeMemory {
public:
    // What was remembered of one root: a digest per top-level child as composed, the digest of
    // the layout (the ordered list of those children), and for each child with rows below it (a
    // record), in order, the digest of its keys, its row count and a digest per row.
    struct Entry {
        uint64_t keyHash;
        uint64_t layout;
        uint32_t keyLength;
        uint32_t count;
        uint32_t recordWords;
        // count digests, recordWords words of the records, then the key's bytes, in the same
        // allocation.
        const uint64_t* digests() const { return reinterpret_cast<const uint64_t*>(this + 1); }
        uint64_t* digests() { return reinterpret_cast<uint64_t*>(this + 1); }
        const uint64_t* records() const { return digests() + count; }
        uint64_t* records() { return digests() + count; }
        const uint8_t* key() const { return reinterpret_cast<const uint8_t*>(records() + recordWords); }
        uint8_t* key() { return reinterpret_cast<uint8_t*>(records() + recordWords); }
    };

    // The memory of root in store, or null when none is valid. It stays valid until the next
    // remember or forget for that store.
    static const Entry* find(Store& store, const uint8_t* root, uint32_t rootLength);
    // Remembers what was just written below root in store (replacing what was remembered).
    static void remember(Store& store, const uint8_t* root, uint32_t rootLength, uint64_t layout,
                         const uint64_t* digests, uint32_t count, const uint64_t* records = nullptr,
                         uint32_t recordWords = 0);
    // Forgets root in store, as its rows were removed.
    static void forget(Store& store, const Item& root);
    static void forget(Store& store, const uint8_t* root, uint32_t rootLength);
    // How many roots are remembered for store (after dropping a memory the store outlived).
    static size_t countFor(Store& store);
    // The bytes an entry of that many digests, record words and key bytes takes, in its one
    // allocation.
    static size_t entryBytes(uint32_t count, uint32_t recordWords, uint32_t keyLength) {
        return sizeof(Entry) + (size_t(count) + recordWords) * sizeof(uint64_t) + keyLength;
    }
};

} // namespace qen
