// qen::DatumExtUidIndexMap: the record reader and writer and the item form of the map.
#include "repo/qenDatumExtUidIndexMap.h"
#include "core/types/qenPacket.h"
#include "repo/qenRepositoryProtocol.h"

namespace qen {

// Carries the map through its record as one flat item of alternating index and UID; the writer
// walks the map's left side and the reader refills it from the right.
SmartPointer<DatumExtUidIndexMap> DatumExtUidIndexMap::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtUidIndexMap))
        return nullptr;
    SmartPointer<DatumExtUidIndexMap> uidMap(new DatumExtUidIndexMap());
    uidMap->deserializeFromItem(packet->getItem("UidIndexMap"));
    return uidMap;
}

SmartPointer<Packet> DatumExtUidIndexMap::serialize() const {
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtUidIndexMap, -1));
    packet->setItem("UidIndexMap", serializeToItem());
    return packet;
}

void DatumExtUidIndexMap::deserializeFromItem(const Item& item) {
    map.clear();
    int position = 0;
    for (;;) {
        int index = 0;
        // Decoding works on a copy, and position moves on only after both halves of a pair are
        // read; a last index without its UID ends the loop and adds nothing.
        int at = position;
        if (!item.decodeElementAsInteger(at, index))
            return;
        const char* uid = item.decodeElementAsCStr(at);
        if (!uid)
            return;
        position = at;
        // The UID comes first because this insert takes its pair from the right side.
        map.insert_right({String(uid), index});
    }
}

Item DatumExtUidIndexMap::serializeToItem() const {
    Item item;
    for (const auto& [index, uid] : map.left()) {
        item.addInteger(index);
        item.addString(uid);
    }
    return item;
}

} // namespace qen
