// qen::DatumExtAccess: the record reader and writer.
#include "repo/qenDatumExtAccess.h"
#include "core/types/qenPacket.h"
#include "repo/qenRepositoryProtocol.h"
#include "repo/qenSchemeMember.h"

namespace qen {

namespace {

const char* const setNames[] = {"users", "favorites", "viewed", "hides"};

} // namespace

SmartPointer<DatumExtAccess> DatumExtAccess::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtAccess))
        return nullptr;
    SmartPointer<DatumExtAccess> access(new DatumExtAccess());
    Set<GUID>* const sets[] = {&access->users, &access->favorites, &access->viewed, &access->hides};
    for (size_t i = 0; i < std::size(setNames); ++i) {
        const Vector<GUID> guids = RepositoryProtocol::readGUIDs(*packet, setNames[i]);
        sets[i]->insert(guids.begin(), guids.end());
    }
    access->lastAccess = packet->getInteger("lastAccess");
    return access;
}

SmartPointer<Packet> DatumExtAccess::serialize() const {
    PacketScheme* const scheme = RepositoryProtocol::DatumExtAccess;
    static const SchemeMember setMembers[] = {
        {scheme, setNames[0]}, {scheme, setNames[1]}, {scheme, setNames[2]}, {scheme, setNames[3]}};
    static_assert(std::size(setMembers) == std::size(setNames));
    static const SchemeMember lastAccessMember(scheme, "lastAccess");
    SmartPointer<Packet> packet(new Packet(scheme, -1));
    const Set<GUID>* const sets[] = {&users, &favorites, &viewed, &hides};
    for (size_t i = 0; i < std::size(setNames); ++i) {
        const Vector<GUID> guids(sets[i]->begin(), sets[i]->end());
        setMembers[i].set(*packet, guids.data(), int(guids.size()), typeid(GUID));
    }
    lastAccessMember.setInteger(*packet, lastAccess);
    return packet;
}

} // namespace qen
