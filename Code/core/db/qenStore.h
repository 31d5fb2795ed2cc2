// qen::Store: the ordered map from item keys to item values on which the system's data rests.
//
// Keys are kept in the order of qen::Item::compare. The memory store (qenMemoryStore.h) and the
// local database implement it; transactions nest.
#pragma once

#include "core/types/qenItem.h"
#include "core/types/qenObject.h"

#include <cstdint>
#include <functional>

namespace qen {

class Store : public Object {
    QEN_OBJECT(Store)
public:
    // Whether the store can be used.
    virtual bool good() const = 0;
    // Stores a copy of value under key, replacing any previous value.
    virtual void set(const Item& key, const Item& value) = 0;
    // The stored value bound to this store, or null; valid until the store's next operation.
    virtual Item* get(const Item& key) = 0;
    // Removes every key k with from <= k <= to.
    virtual void remove(const Item& from, const Item& to) = 0;
    // The smallest stored key greater than key (out unchanged and false if none).
    virtual bool next(const Item& key, Item& out) = 0;
    // The greatest stored key less than key.
    virtual bool prev(const Item& key, Item& out) = 0;
    // The smallest stored key.
    virtual bool first(Item& out) = 0;
    // Calls visit with every stored key k with from <= k < to and its value, in key order. The
    // items are valid during the call only, and visit must not use this store. The default walks
    // with next and get; a store that reads a range at once does better.
    virtual void scan(const Item& from, const Item& to,
                      const std::function<void(const Item&, const Item&)>& visit);
    // Every begin is closed by exactly one commit or rollback.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Releases what the store holds outside memory.
    virtual void close() {}
    // Writes pending data through.
    virtual void flush() {}
    // How many operations have failed since the store was made; a caller compares the count
    // before and after a transaction to learn whether every write of it took. Memory stores
    // never fail.
    virtual uint64_t getFailureCount() const { return 0; }
    // How many rollbacks the store has made: a caller that remembers what it wrote learns that
    // a rollback may have undone it. Stores without transactions to undo answer 0.
    virtual uint64_t getRollbackCount() const { return 0; }
};

} // namespace qen
