// qen::DatumExtAccess: the record reader and writer.
#include "repo/qenDatumExtAccess.h"
#include "core/types/qenPacket.h"
#include "repo/qenRepositoryProtocol.h"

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
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtAccess, -1));
    const Set<GUID>* const sets[] = {&users, &favorites, &viewed, &hides};
    for (size_t i = 0; i < std::size(setNames); ++i) {
        const Vector<GUID> guids(sets[i]->begin(), sets[i]->end());
        packet->set(setNames[i], guids.data(), int(guids.size()), typeid(GUID));
    }
    packet->setInteger("lastAccess", lastAccess);
    return packet;
}

} // namespace qen
