// qen::Store: the abstract ordered store; everything but the range walk lives in the
// implementations.
//
// This file anchors the class's virtual table in one object file.
#include "core/db/qenStore.h"

namespace qen {

void Store::scan(const Item& from, const Item& to,
                 const std::function<void(const Item&, const Item&)>& visit) {
    Item key = from;
    key.setStore(nullptr);
    // The value is copied: get's result lasts only until the store's next operation.
    if (Item::compare(key, to) < 0) {
        if (const Item* value = get(key)) {
            const Item copy = *value;
            visit(key, copy);
        }
    }
    Item found;
    while (next(key, found) && Item::compare(found, to) < 0) {
        key = std::move(found);
        key.setStore(nullptr);
        if (const Item* value = get(key)) {
            const Item copy = *value;
            visit(key, copy);
        }
    }
}

} // namespace qen
