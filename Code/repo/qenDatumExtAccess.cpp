// qen::DatumExtAccess: the record reader and writer.
#include "repo/qenDatumExtAccess.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordFields.h"
#include "repo/qenRecordMembers.h"
#include "repo/qenRepositoryProtocol.h"

#include <cstring>

namespace qen {

namespace {

const char* const setNames[] = {"users", "favorites", "viewed", "hides"};

// The record's members, found once, for its reader and its writer.
struct AccessMembers {
    static const PacketScheme::Element& find(const char* name) {
        return RecordMembers::find(RepositoryProtocol::DatumExtAccess, name);
    }
    const PacketScheme::Element* sets[std::size(setNames)];
    const PacketScheme::Element& lastAccess = find("lastAccess");
    AccessMembers() {
        for (size_t i = 0; i < std::size(setNames); ++i)
            sets[i] = &find(setNames[i]);
    }
};

const AccessMembers& accessMembers() {
    static const AccessMembers members;
    return members;
}

} // namespace

SmartPointer<DatumExtAccess> DatumExtAccess::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtAccess))
        return nullptr;
    const AccessMembers& m = accessMembers();
    SmartPointer<DatumExtAccess> access(new DatumExtAccess());
    Set<GUID>* const sets[] = {&access->users, &access->favorites, &access->viewed, &access->hides};
    for (size_t i = 0; i < std::size(setNames); ++i) {
        // Straight from the packet's bytes, a GUID at a time: they need not lie on a boundary.
        unsigned length = 0;
        const unsigned char* bytes = packet->getBuffer(*m.sets[i], length);
        for (size_t offset = 0; bytes && offset + GUID::Size <= length; offset += GUID::Size) {
            GUID guid;
            std::memcpy(guid.data(), bytes + offset, GUID::Size);
            sets[i]->insert(guid);
        }
    }
    access->lastAccess = packet->getInteger(m.lastAccess);
    return access;
}

namespace {

// The record's members in the order of their names, each with its field, for reading the record
// from its rows without a packet.
const RecordFields::Field<DatumExtAccess> accessFields[] = {
    {"favorites", RecordFields::Form::Guids,
     [](DatumExtAccess& r, const Item& v) { return RecordFields::readGuids(v, r.favorites); }},
    {"hides", RecordFields::Form::Guids,
     [](DatumExtAccess& r, const Item& v) { return RecordFields::readGuids(v, r.hides); }},
    {"lastAccess", RecordFields::Form::Int64,
     [](DatumExtAccess& r, const Item& v) { return RecordFields::readInt64(v, r.lastAccess); }},
    {"users", RecordFields::Form::Guids,
     [](DatumExtAccess& r, const Item& v) { return RecordFields::readGuids(v, r.users); }},
    {"viewed", RecordFields::Form::Guids,
     [](DatumExtAccess& r, const Item& v) { return RecordFields::readGuids(v, r.viewed); }},
};

} // namespace

SmartPointer<DatumExtAccess> DatumExtAccess::createFromRows(ScannedRows& rows, const Item& key) {
    static const RecordFields::Table table(RepositoryProtocol::DatumExtAccess, accessFields);
    // Every field starts as a record without members reads: zero, empty.
    SmartPointer<DatumExtAccess> record(new DatumExtAccess());
    if (!table.read(rows, key, *record))
        return nullptr;
    return record;
}

SmartPointer<Packet> DatumExtAccess::serialize() const {
    const AccessMembers& m = accessMembers();
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtAccess, -1));
    const Set<GUID>* const sets[] = {&users, &favorites, &viewed, &hides};
    for (size_t i = 0; i < std::size(setNames); ++i) {
        const Vector<GUID> guids(sets[i]->begin(), sets[i]->end());
        RecordMembers::set(*packet, *m.sets[i], guids.data(), int(guids.size()));
    }
    RecordMembers::setInteger(*packet, m.lastAccess, lastAccess);
    return packet;
}

} // namespace qen
