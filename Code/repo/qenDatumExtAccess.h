// qen::DatumExtAccess: who may see a data item and who marked it as favourite, viewed or hid it,
// and when it was last accessed on this device; read from and written to the record
// "DatumExtAccess" of the repository protocol (qenRepositoryProtocol.h). The operations on
// these sets belong to the data item.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class Item;
class Packet;
class ScannedRows;

class DatumExtAccess : public Object {
    QEN_OBJECT(DatumExtAccess)

public:
    // Empty sets, lastAccess 0.
    DatumExtAccess() = default;

    // A new extension read from a record of the "DatumExtAccess" scheme (either version; the
    // first has no "hides"), or null when the packet does not fit it. A GUID listed twice is
    // held once.
    static SmartPointer<DatumExtAccess> createFromPacket(Packet* packet);
    // The same extension read from the record's rows under key held in memory, member by member
    // without a packet; null when the record is left to the packet (fetchRecord and
    // createFromPacket), which reads it the same.
    static SmartPointer<DatumExtAccess> createFromRows(ScannedRows& rows, const Item& key);
    // A new record of the newest "DatumExtAccess" version, each set in set order.
    SmartPointer<Packet> serialize() const;

    // Calendar time of the last access on this device, 100-ns ticks since 1601-01-01 UTC.
    int64_t lastAccess = 0;
    Set<GUID> users;
    Set<GUID> favorites;
    Set<GUID> hides;
    Set<GUID> viewed;
};

} // namespace qen
