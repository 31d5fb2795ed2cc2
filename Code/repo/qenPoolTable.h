// qen::PoolTable: the server's storage pools as a repository may know them, each a pool GUID and
// a pool type. A data item that deletes its files keeps those of a pool of type 2, whose files
// the server's storage owns.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"

#include <cstdint>

namespace qen {

class PoolTable : public Object {
    QEN_OBJECT(PoolTable)

public:
    struct Pool {
        GUID poolGUID;
        int32_t poolType = 0;
    };
    // The pool type whose files stay when an item deletes its files.
    static constexpr int32_t TypeKeepFiles = 2;

    // The first record with that GUID, or null.
    const Pool* findPoolByGuid(const GUID& guid) const;

    List<Pool> pools;
};

} // namespace qen
