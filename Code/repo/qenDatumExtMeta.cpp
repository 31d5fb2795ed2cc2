// qen::DatumExtMeta: the record reader and writer and the key test of the extra metadata.
#include "repo/qenDatumExtMeta.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordFields.h"
#include "repo/qenRecordMembers.h"
#include "repo/qenRepositoryProtocol.h"

#include <cstring>

namespace qen {

namespace {

// The record's members, found once, for its reader and its writer.
struct MetaMembers {
    static const PacketScheme::Element& find(const char* name) {
        return RecordMembers::find(RepositoryProtocol::DatumExtMeta_V2, name);
    }
    const PacketScheme::Element& importTime = find("importTime");
    const PacketScheme::Element& importFailed = find("importFailed");
    const PacketScheme::Element& extraMetaData = find("extraMetaData");
};

const MetaMembers& metaMembers() {
    static const MetaMembers members;
    return members;
}

} // namespace

SmartPointer<DatumExtMeta> DatumExtMeta::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtMeta_V2))
        return nullptr;
    const MetaMembers& m = metaMembers();
    SmartPointer<DatumExtMeta> meta(new DatumExtMeta());
    meta->importTime = packet->getInteger(m.importTime);
    meta->importFailed = int32_t(packet->getInteger(m.importFailed));
    meta->extraMetaData = RecordMembers::item(*packet, m.extraMetaData);
    return meta;
}

namespace {

// The record's members in the order of their names, each with its field, for reading the record
// from its rows without a packet.
const RecordFields::Field<DatumExtMeta> metaFields[] = {
    {"extraMetaData", RecordFields::Form::Blob,
     [](DatumExtMeta& r, const Item& v) { return RecordFields::readBlob(v, r.extraMetaData); }},
    {"importFailed", RecordFields::Form::Int32,
     [](DatumExtMeta& r, const Item& v) { return RecordFields::readInt32(v, r.importFailed); }},
    {"importTime", RecordFields::Form::Int64,
     [](DatumExtMeta& r, const Item& v) { return RecordFields::readInt64(v, r.importTime); }},
};

} // namespace

SmartPointer<DatumExtMeta> DatumExtMeta::createFromRows(ScannedRows& rows, const Item& key) {
    static const RecordFields::Table table(RepositoryProtocol::DatumExtMeta_V2, metaFields);
    // Every field starts as a record without members reads: zero, empty.
    SmartPointer<DatumExtMeta> record(new DatumExtMeta());
    if (!table.read(rows, key, *record))
        return nullptr;
    return record;
}

SmartPointer<Packet> DatumExtMeta::serialize() const {
    const MetaMembers& m = metaMembers();
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtMeta_V2, -1));
    RecordMembers::setInteger(*packet, m.importTime, importTime);
    RecordMembers::setInteger(*packet, m.importFailed, importFailed);
    RecordMembers::setItem(*packet, m.extraMetaData, extraMetaData);
    return packet;
}

bool DatumExtMeta::hasExtraMetaData(const char* key) const {
    if (!key)
        return false;
    int position = 0;
    Item entry;
    // Each entry is viewed in place: the walk copies nothing.
    while (extraMetaData.decodeElementAsSubItemExternalBuffer(position, entry)) {
        int at = 0;
        const char* name = entry.decodeElementAsCStr(at);
        if (name && std::strcmp(name, key) == 0)
            return true;
    }
    return false;
}

} // namespace qen
