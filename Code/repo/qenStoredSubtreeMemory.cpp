// qen::StoredSubtreeMemory: a table of remembered subtrees per store, found by the store's
// address while the store lives.
#include "repo/qenStoredSubtreeMemory.h"

#include "core/thread/qenMutex.h"
#include "core/types/qenObject.h"
#include "core/types/qenWeakPointer.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace qen {

namespace {

using Entry = StoredSubtreeMemory::Entry;

// The roots remembered for one store: an open table of entries (linear probing), each entry
// one allocation.
class Table {
public:
    Table(Store* store, PointerOwner* owner)
        : m_store(store, owner, store)
        , m_failures(store->getFailureCount())
        , m_rollbacks(store->getRollbackCount()) {}
    ~Table() { clear(); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Forgets everything when the store failed or rolled back since: the rows it holds may no
    // longer be the ones remembered.
    void validate(const Store& store) {
        const uint64_t failures = store.getFailureCount();
        const uint64_t rollbacks = store.getRollbackCount();
        if (failures == m_failures && rollbacks == m_rollbacks)
            return;
        clear();
        m_failures = failures;
        m_rollbacks = rollbacks;
    }

    size_t count() const { return m_used; }

    // The slot of the key, or of the empty place where it would go.
    size_t slotOf(uint64_t hash, const uint8_t* key, uint32_t length) const {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            const Entry* entry = m_slots[at];
            if (!entry || (entry->keyHash == hash && entry->keyLength == length &&
                           std::memcmp(entry->key(), key, length) == 0))
                return at;
        }
    }

    Entry* find(uint64_t hash, const uint8_t* key, uint32_t length) const {
        return m_slots.empty() ? nullptr : m_slots[slotOf(hash, key, length)];
    }

    void put(uint64_t hash, const uint8_t* key, uint32_t length, uint64_t layout, const uint64_t* digests,
             uint32_t count, const uint64_t* records, uint32_t recordWords) {
        // At most half full, so that a probe ends soon.
        if ((m_used + 1) * 2 > m_slots.size())
            grow();
        const size_t at = slotOf(hash, key, length);
        Entry* entry = m_slots[at];
        if (entry && (entry->count != count || entry->recordWords != recordWords)) {
            ::operator delete(entry);
            entry = nullptr;
            --m_used;
        }
        if (!entry) {
            entry = static_cast<Entry*>(
                ::operator new(StoredSubtreeMemory::entryBytes(count, recordWords, length)));
            entry->keyHash = hash;
            entry->keyLength = length;
            entry->count = count;
            entry->recordWords = recordWords;
            std::memcpy(entry->key(), key, length);
            m_slots[at] = entry;
            ++m_used;
        }
        entry->layout = layout;
        if (count != 0)
            std::memcpy(entry->digests(), digests, size_t(count) * sizeof(uint64_t));
        if (recordWords != 0)
            std::memcpy(entry->records(), records, size_t(recordWords) * sizeof(uint64_t));
    }

    void remove(uint64_t hash, const uint8_t* key, uint32_t length) {
        if (m_slots.empty())
            return;
        const size_t mask = m_slots.size() - 1;
        size_t hole = slotOf(hash, key, length);
        if (!m_slots[hole])
            return;
        ::operator delete(m_slots[hole]);
        m_slots[hole] = nullptr;
        --m_used;
        // The entries after the hole that could sit in it move up, so no probe stops short.
        for (size_t at = (hole + 1) & mask; m_slots[at]; at = (at + 1) & mask) {
            const size_t home = size_t(m_slots[at]->keyHash) & mask;
            // Whether home lies cyclically outside (hole, at]: then the entry may fill the hole.
            const bool movable = hole <= at ? (home <= hole || home > at) : (home <= hole && home > at);
            if (movable) {
                m_slots[hole] = m_slots[at];
                m_slots[at] = nullptr;
                hole = at;
            }
        }
    }

private:
    void clear() {
        for (Entry*& entry : m_slots) {
            ::operator delete(entry);
            entry = nullptr;
        }
        m_used = 0;
    }

    void grow() {
        std::vector<Entry*> old;
        old.swap(m_slots);
        m_slots.assign(old.empty() ? 64 : old.size() * 2, nullptr);
        const size_t mask = m_slots.size() - 1;
        for (Entry* entry : old) {
            if (!entry)
                continue;
            size_t at = size_t(entry->keyHash) & mask;
            while (m_slots[at])
                at = (at + 1) & mask;
            m_slots[at] = entry;
        }
    }

    // Tells the registry when the store dies, before another can be made at its address.
    WeakPointer<Store> m_store;
    uint64_t m_failures;
    uint64_t m_rollbacks;
    std::vector<Entry*> m_slots;
    size_t m_used = 0;
};

// The tables of every store, by address. The lock guards the map only: a table is used by its
// store's thread alone, as the store is.
class Registry : public PointerOwner {
public:
    Table* tableFor(Store& store, bool create) {
        Table* table = nullptr;
        {
            MutexLock lock(m_mutex);
            auto found = m_tables.find(&store);
            if (found != m_tables.end())
                table = found->second.get();
            else if (create)
                table = m_tables.emplace(&store, std::make_unique<Table>(&store, this)).first->second.get();
        }
        if (table)
            table->validate(store);
        return table;
    }

    // The store died: its table goes, before a new store can take its address.
    void pointedObjectGotDeleted(void* userData) override {
        std::unique_ptr<Table> table;
        MutexLock lock(m_mutex);
        auto found = m_tables.find(static_cast<Store*>(userData));
        if (found == m_tables.end())
            return;
        table = std::move(found->second);
        m_tables.erase(found);
    }

private:
    Mutex m_mutex;
    std::unordered_map<const Store*, std::unique_ptr<Table>> m_tables;
};

// Never destroyed: stores that die late in the program's exit still tell it.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

uint64_t hashOf(const uint8_t* key, uint32_t length) {
    return XXH3_64bits(key, length);
}

} // namespace

const Entry* StoredSubtreeMemory::find(Store& store, const uint8_t* root, uint32_t rootLength) {
    Table* table = registry().tableFor(store, false);
    return table ? table->find(hashOf(root, rootLength), root, rootLength) : nullptr;
}

void StoredSubtreeMemory::remember(Store& store, const uint8_t* root, uint32_t rootLength, uint64_t layout,
                                   const uint64_t* digests, uint32_t count, const uint64_t* records,
                                   uint32_t recordWords) {
    registry().tableFor(store, true)->put(hashOf(root, rootLength), root, rootLength, layout, digests, count,
                                          records, recordWords);
}

void StoredSubtreeMemory::forget(Store& store, const Item& root) {
    forget(store, root.data(), root.length());
}

void StoredSubtreeMemory::forget(Store& store, const uint8_t* root, uint32_t rootLength) {
    if (Table* table = registry().tableFor(store, false))
        table->remove(hashOf(root, rootLength), root, rootLength);
}

size_t StoredSubtreeMemory::countFor(Store& store) {
    Table* table = registry().tableFor(store, false);
    return table ? table->count() : 0;
}

} // namespace qen
