// qen::DatumExtMeta: a data item's import time and status and its keyed extra metadata, read
// from and written to the record "DatumExtMeta_V2" of the repository protocol
// (qenRepositoryProtocol.h).
#pragma once

#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class Packet;
class ScannedRows;

class DatumExtMeta : public Object {
    QEN_OBJECT(DatumExtMeta)

public:
    // The key that marks a series as transferred lossy.
    static constexpr const char* KeyLossyTransfer = "willBeLossyTransfered";

    // Every field at its default.
    DatumExtMeta() = default;

    // A new extension read from a record of the "DatumExtMeta_V2" scheme, or null when the
    // packet does not fit it.
    static SmartPointer<DatumExtMeta> createFromPacket(Packet* packet);
    // The same extension read from the record's rows under key held in memory, member by member
    // without a packet; null when the record is left to the packet (fetchRecord and
    // createFromPacket), which reads it the same.
    static SmartPointer<DatumExtMeta> createFromRows(ScannedRows& rows, const Item& key);
    // A new record of the "DatumExtMeta_V2" scheme.
    SmartPointer<Packet> serialize() const;

    // Whether one of the leading sub-items of extraMetaData begins with the key as a string
    // element; the walk stops at the first element that is not a sub-item.
    bool hasExtraMetaData(const char* key) const;

    // Nonzero when the server's import of the item failed.
    int32_t importFailed = 0;
    // Calendar time of the import, 100-ns ticks since 1601-01-01 UTC.
    int64_t importTime = 0;
    // Sub-items one after another, each a string key followed by that key's values.
    Item extraMetaData;
};

} // namespace qen
