// qen::DatumIndex: linear probing over a power-of-two table kept at most half full, so a search
// ends after a slot or two; a table filled past that doubles.
#include "repo/qenDatumIndex.h"

#include "core/system/qenPrefetch.h"

#include <functional>

namespace qen {

namespace {

constexpr size_t MinSlots = 16;

// The smallest power of two that keeps count items at most half full.
size_t slotsFor(size_t count) {
    size_t slots = MinSlots;
    while (slots / 2 < count)
        slots *= 2;
    return slots;
}

} // namespace

void DatumIndex::clear() {
    ++m_generation;
    if (m_count == 0)
        return;
    for (Slot& slot : m_slots)
        slot.datum = nullptr;
    m_count = 0;
}

void DatumIndex::reserve(size_t count) {
    if (slotsFor(count) > m_slots.size())
        grow(slotsFor(count));
}

size_t DatumIndex::slotOf(const GUID& guid) const {
    return std::hash<GUID>()(guid) & (m_slots.size() - 1);
}

void DatumIndex::grow(size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(m_slots);
    m_count = 0;
    for (const Slot& slot : old) {
        if (slot.datum)
            emplace(slot.guid, slot.datum);
    }
}

void DatumIndex::emplace(const GUID& guid, Datum* datum) {
    if (!datum)
        return;
    if (m_slots.size() / 2 < m_count + 1)
        grow(slotsFor(m_count + 1));
    const size_t mask = m_slots.size() - 1;
    for (size_t at = slotOf(guid);; at = (at + 1) & mask) {
        Slot& slot = m_slots[at];
        if (!slot.datum) {
            slot.guid = guid;
            slot.datum = datum;
            ++m_count;
            return;
        }
        if (slot.guid == guid)
            return;
    }
}

Datum* DatumIndex::find(const GUID& guid) const {
    if (m_count == 0)
        return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t at = slotOf(guid);; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (!slot.datum)
            return nullptr;
        if (slot.guid == guid)
            return slot.datum;
    }
}

void DatumIndex::prefetch(const GUID& guid) const {
    if (m_slots.empty())
        return;
    // A slot may straddle two cache lines.
    const Slot* slot = &m_slots[slotOf(guid)];
    prefetchBytes(slot, slot + 1);
}

} // namespace qen
