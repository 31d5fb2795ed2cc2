// qen::StoreSubtree: the in-memory rows and their merge into a real store's subtree.
#include "repo/qenStoreSubtree.h"

#include <cstring>
#include <vector>

namespace qen {

void StoreSubtree::set(const Item& key, const Item& value) {
    Item storedKey = key;
    storedKey.setStore(nullptr);
    // A record's members come in key order: each row usually goes right after the one before,
    // where the hint finds its place with a comparison or two instead of a search.
    const auto stored = m_rows.insert_or_assign(m_next, std::move(storedKey), value);
    m_next = std::next(stored);
}

Item* StoreSubtree::get(const Item& key) {
    const auto found = m_rows.find(key);
    if (found == m_rows.end())
        return nullptr;
    m_fetched = found->second;
    m_fetched.setStore(this);
    return &m_fetched;
}

void StoreSubtree::remove(const Item& from, const Item& to) {
    if (Item::compare(from, to) > 0)
        return;
    m_rows.erase(m_rows.lower_bound(from), m_rows.upper_bound(to));
    m_next = m_rows.end();
}

bool StoreSubtree::next(const Item& key, Item& out) {
    const auto found = m_rows.upper_bound(key);
    if (found == m_rows.end())
        return false;
    out = found->first;
    out.setStore(this);
    return true;
}

bool StoreSubtree::prev(const Item& key, Item& out) {
    auto found = m_rows.lower_bound(key);
    if (found == m_rows.begin())
        return false;
    out = (--found)->first;
    out.setStore(this);
    return true;
}

bool StoreSubtree::first(Item& out) {
    if (m_rows.empty())
        return false;
    out = m_rows.begin()->first;
    out.setStore(this);
    return true;
}

void StoreSubtree::replaceSubtree(Store& target, const Item& root) const {
    // Every key of the subtree sorts from root up to root followed by the end tag.
    Item end = root;
    end.addEnd();
    end.setStore(nullptr);
    const auto composedBegin = m_rows.lower_bound(root);
    const auto composedEnd = m_rows.lower_bound(end);

    // First compare, then change: the range walk may not be interrupted by writes. Both sides
    // come in key order, so one pass pairs them. The walk also tells whether root is stored.
    std::vector<Item> removals;
    std::vector<std::map<Item, Item, Item::Less>::const_iterator> writes;
    bool rootStored = false;
    auto row = composedBegin;
    Item from = root;
    from.setStore(nullptr);
    target.scan(from, end, [&](const Item& key, const Item& stored) {
        if (!rootStored && Item::compare(key, from) == 0)
            rootStored = true;
        while (row != composedEnd && Item::compare(row->first, key) < 0)
            writes.push_back(row++);
        if (row != composedEnd && Item::compare(row->first, key) == 0) {
            // Bytes, not item order: a value written in another form is written again.
            const Item& value = row->second;
            if (stored.length() != value.length() ||
                std::memcmp(stored.data(), value.data(), value.length()) != 0)
                writes.push_back(row);
            ++row;
        } else {
            Item removed;
            removed.setData(key.data(), key.length());
            removals.push_back(std::move(removed));
        }
    });
    for (; row != composedEnd; ++row)
        writes.push_back(row);
    // An unchanged subtree costs its walk only: no transaction, no write.
    if (rootStored && removals.empty() && writes.empty())
        return;

    target.begin();
    if (!rootStored) {
        // The root and its missing ancestors, stored empty first, as the walk found none of the
        // subtree; a composed empty root then needs no second write.
        Item bound(&target);
        bound.setData(root.data(), root.length());
        bound.store(Item());
        if (!writes.empty() && Item::compare(writes.front()->first, from) == 0 &&
            writes.front()->second.length() == 0)
            writes.erase(writes.begin());
    }
    for (const Item& key : removals)
        target.remove(key, key);
    for (const auto& write : writes)
        target.set(write->first, write->second);
    target.commit();
}

} // namespace qen
