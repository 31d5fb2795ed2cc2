// qen::StoreSubtree: a store subtree composed in memory and then written over the same subtree
// of a real store, changing only the rows that differ. A data item's subtree is rewritten on
// every change of the item, but most of its rows (the thumbnail's pixels, the volume's tables)
// stay the same from one write to the next; they cost neither a write nor a log frame.
#pragma once

#include "core/db/qenStore.h"
#include "core/types/qenItem.h"

#include <map>

namespace qen {

// Takes writes like any store (transactions nest and do nothing: the composed rows are applied
// in one transaction of their own). Only the rows of the subtree given to replaceSubtree count;
// writes elsewhere (the ancestors an Item::store adds) are ignored by it.
class StoreSubtree : public Store {
    QEN_OBJECT(StoreSubtree)
public:
    StoreSubtree() = default;
    // The insertion hint points into the rows: a copy would point into the wrong ones.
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

    // Makes the subtree of root in target (root and every key below it) hold exactly the rows
    // composed here under root, in one transaction of target: rows only there are removed, rows
    // only here are stored, rows in both are stored again only when their values differ. The
    // ancestors of root are created in target when root is new there.
    void replaceSubtree(Store& target, const Item& root) const;

private:
    std::map<Item, Item, Item::Less> m_rows;
    // Where the next row is expected: just after the last one set.
    std::map<Item, Item, Item::Less>::iterator m_next = m_rows.end();
    Item m_fetched;
};

} // namespace qen
