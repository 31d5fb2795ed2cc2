// qen::MemoryStore: an ordered store that lives only in memory, for small temporary tables.
//
// A stack of layers, bottom first: the bottom is the committed content, each open transaction
// adds a full copy of the layer below; reads and writes go to the top layer.
#pragma once

#include "core/db/qenStore.h"
#include "core/types/qenSmartPointer.h"

#include <map>
#include <vector>

namespace qen {

class MemoryStore : public Store {
    QEN_OBJECT(MemoryStore)
public:
    // One layer: the ordered map of keys to values.
    class StorageType : public Object {
        QEN_OBJECT(StorageType)
    public:
        std::map<Item, Item, Item::Less> map;
    };

    MemoryStore();
    ~MemoryStore() override;

    bool good() const override { return true; }
    void set(const Item& key, const Item& value) override;
    Item* get(const Item& key) override;
    void remove(const Item& from, const Item& to) override;
    bool next(const Item& key, Item& out) override;
    bool prev(const Item& key, Item& out) override;
    bool first(Item& out) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    uint64_t getRollbackCount() const override { return m_rollbacks; }

    // Open transactions (layers above the bottom one).
    size_t getTransactionDepth() const { return m_layers.size() - 1; }

private:
    std::map<Item, Item, Item::Less>& top() { return m_layers.back()->map; }

    std::vector<SmartPointer<StorageType>> m_layers;
    uint64_t m_rollbacks = 0;
};

} // namespace qen
