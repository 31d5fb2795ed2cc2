// qen::DatumExtAccess: the record reader and writer.
#include "repo/qenDatumExtAccess.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordMembers.h"
#include "repo/qenRepositoryProtocol.h"
#include "repo/qenSchemeMember.h"

#include <cstring>

namespace qen {

namespace {

const char* const setNames[] = {"users", "favorites", "viewed", "hides"};

} // namespace

SmartPointer<DatumExtAccess> DatumExtAccess::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtAccess))
        return nullptr;
    struct Members {
        static const PacketScheme::Element& find(const char* name) {
            return RecordMembers::find(RepositoryProtocol::DatumExtAccess, name);
        }
        const PacketScheme::Element* sets[std::size(setNames)];
        const PacketScheme::Element& lastAccess = find("lastAccess");
        Members() {
            for (size_t i = 0; i < std::size(setNames); ++i)
                sets[i] = &find(setNames[i]);
        }
    };
    static const Members m;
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
