// qen::DatumIndex: a repository's items by GUID, the first item of each GUID, in one flat table.
// A list merge looks up every listed item; a table of nodes costs a chain of cache misses per
// lookup (bucket, the node before, the node), this one open-addressed slot of key and item,
// which a caller going through many keys can also fetch ahead (prefetch).
#pragma once

#include "core/types/qenGUID.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qen {

class Datum;

class DatumIndex {
public:
    // Empties the table; its size stays for the next filling.
    void clear();
    // Makes room for count items without growing on the way.
    void reserve(size_t count);
    // Adds the item under guid unless an item holds guid already (the first one stays).
    void emplace(const GUID& guid, Datum* datum);
    // The item added under guid, or null.
    Datum* find(const GUID& guid) const;
    // Asks the processor for the slot where guid's search starts; changes nothing.
    void prefetch(const GUID& guid) const;
    size_t size() const { return m_count; }
    // Whether a table was ever made (by reserve or emplace); clear() keeps it.
    bool hasTable() const { return !m_slots.empty(); }
    // Changes whenever clear() is called. Adding never replaces an entry, so what find gave
    // stays its answer for as long as the generation stays.
    uint64_t generation() const { return m_generation; }

private:
    struct Slot {
        GUID guid;
        // Null marks a free slot: only items are added.
        Datum* datum = nullptr;
    };
    size_t slotOf(const GUID& guid) const;
    void grow(size_t slots);

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    uint64_t m_generation = 0;
};

} // namespace qen
