// qen::DatumExtUidIndexMap: the two-way map between the slice index and the SOP Instance UID of
// a series, read from and written to the record "DatumExtUidIndexMap" of the repository protocol
// (qenRepositoryProtocol.h).
//
// Item form of the record's "UidIndexMap": per entry in ascending index order, an integer
// element (the index) followed by a string element (the UID).
#pragma once

#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenBimap.h"

namespace qen {

class Packet;

class DatumExtUidIndexMap : public Object {
    QEN_OBJECT(DatumExtUidIndexMap)

public:
    // An empty map.
    DatumExtUidIndexMap() = default;

    // A new extension read from a record of the "DatumExtUidIndexMap" scheme, or null when the
    // packet does not fit it.
    static SmartPointer<DatumExtUidIndexMap> createFromPacket(Packet* packet);
    // A new record of the "DatumExtUidIndexMap" scheme.
    SmartPointer<Packet> serialize() const;

    // Empties the map, then reads (index, UID) pairs from the start until either element does
    // not decode. A pair whose index or UID is already mapped is skipped.
    void deserializeFromItem(const Item& item);
    // The item form above.
    Item serializeToItem() const;

    // Slice index <-> SOP Instance UID.
    Bimap<int, String> map;
};

} // namespace qen
