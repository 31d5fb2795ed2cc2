// Small readers of the application logic's stored values: a key one name below another, and the
// first element of a stored value read as an integer or a float, telling an absent value from
// one of the wrong element type.
#pragma once

#include "core/types/qenItem.h"

#include <cstdint>

namespace qen::pellix {

enum class Stored { Absent, Read, Mistyped };

inline Item childKey(const Item& parent, const char* name) {
    Item key = parent;
    key.addString(name);
    return key;
}

inline Stored readStoredInteger(const Item& key, int64_t& out) {
    const Item* value = key.fetch();
    if (!value)
        return Stored::Absent;
    int pos = 0;
    return value->decodeElementAsInteger(pos, out) ? Stored::Read : Stored::Mistyped;
}

inline Stored readStoredFloat(const Item& key, double& out) {
    const Item* value = key.fetch();
    if (!value)
        return Stored::Absent;
    int pos = 0;
    return value->decodeElementAsFloat(pos, out) ? Stored::Read : Stored::Mistyped;
}

} // namespace qen::pellix
