// qen::PoolTable: the lookup of a storage pool by its GUID.
#include "repo/qenPoolTable.h"

namespace qen {

const PoolTable::Pool* PoolTable::findPoolByGuid(const GUID& guid) const {
    for (const Pool& pool : pools) {
        if (pool.poolGUID == guid)
            return &pool;
    }
    return nullptr;
}

} // namespace qen
