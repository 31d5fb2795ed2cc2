// qen::test::keys: the keys of the test server's kept state: a key one name below another, the
// GUID that ends a key, and a stored GUID value. Header-only, for the server's services.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"

namespace qen::test::keys {

inline Item childKey(const Item& parent, const char* name) {
    Item key = parent;
    key.addString(name);
    return key;
}

inline Item childGUIDKey(const Item& parent, const GUID& guid) {
    Item key = parent;
    key.addGUID(guid);
    return key;
}

// The zero GUID when the key ends in no GUID.
inline GUID trailGUID(const Item& key) {
    Item last;
    GUID guid;
    int pos = 0;
    if (key.trail(last))
        last.decodeElementAsGUID(pos, guid);
    return guid;
}

// The GUID stored under the key; the zero GUID when none is.
inline GUID storedGUID(const Item& key) {
    const Item* value = key.fetch();
    GUID guid;
    int pos = 0;
    if (value)
        value->decodeElementAsGUID(pos, guid);
    return guid;
}

} // namespace qen::test::keys
