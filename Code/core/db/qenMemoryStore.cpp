// qen::MemoryStore: the in-memory store with a layer per open transaction.
//
// begin copies the whole top map, which suits the small tables (guest user table) kept here.
#include "core/db/qenMemoryStore.h"

#include "core/system/qenLogging.h"

namespace qen {

MemoryStore::MemoryStore() {
    // The bottom layer is made here and never popped, since commit and rollback refuse to run with
    // fewer than two layers; top() relies on that.
    m_layers.emplace_back(new StorageType);
}

MemoryStore::~MemoryStore() = default;

void MemoryStore::set(const Item& key, const Item& value) {
    auto& map = top();
    auto found = map.find(key);
    if (found != map.end()) {
        found->second = value;
        return;
    }
    // Only a new key is copied and bound to this store; an overwrite keeps the key object already
    // in the map.
    Item storedKey(key);
    storedKey.setStore(this);
    map.emplace(std::move(storedKey), value);
}

Item* MemoryStore::get(const Item& key) {
    auto& map = top();
    auto found = map.find(key);
    if (found == map.end())
        return nullptr;
    found->second.setStore(this);
    return &found->second;
}

void MemoryStore::remove(const Item& from, const Item& to) {
    auto& map = top();
    auto it = map.lower_bound(from);
    // Both ends are inclusive: with keys 1, 3 and 5, removing 2 to 5 erases 3 and 5. A from above
    // to erases nothing.
    while (it != map.end() && Item::compare(it->first, to) <= 0)
        it = map.erase(it);
}

bool MemoryStore::next(const Item& key, Item& out) {
    auto& map = top();
    auto found = map.upper_bound(key);
    if (found == map.end())
        return false;
    out = found->first;
    out.setStore(this);
    return true;
}

bool MemoryStore::prev(const Item& key, Item& out) {
    auto& map = top();
    // The key itself need not be stored. Reaching begin() means no smaller key exists, which also
    // covers an empty map.
    auto found = map.lower_bound(key);
    if (found == map.begin())
        return false;
    --found;
    out = found->first;
    out.setStore(this);
    return true;
}

bool MemoryStore::first(Item& out) {
    auto& map = top();
    if (map.empty())
        return false;
    out = map.begin()->first;
    out.setStore(this);
    return true;
}

void MemoryStore::begin() {
    SmartPointer<StorageType> layer(new StorageType);
    // The copy must precede the push, because top() would then be the new, empty layer.
    layer->map = top();
    m_layers.push_back(layer);
}

void MemoryStore::commit() {
    if (m_layers.size() < 2) {
        QEN_LOG_ERROR << "memorystore, commit without begin";
        return;
    }
    // The top layer already holds everything below it plus its own changes, so it replaces the
    // layer beneath without merging. From three layers, two remain, and an outer rollback can
    // still discard the result.
    m_layers[m_layers.size() - 2] = m_layers.back();
    m_layers.pop_back();
}

void MemoryStore::rollback() {
    if (m_layers.size() < 2) {
        QEN_LOG_ERROR << "memorystore, rollback without begin";
        return;
    }
    ++m_rollbacks;
    m_layers.pop_back();
}

} // namespace qen
