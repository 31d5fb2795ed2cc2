// qen::DatumExtContact: the record reader and writer.
#include "repo/qenDatumExtContact.h"
#include "core/types/qenPacket.h"
#include "repo/qenRepositoryProtocol.h"

namespace qen {

SmartPointer<DatumExtContact> DatumExtContact::createFromPacket(Packet* packet) {
    // The fit test comes before the reads, so fields are looked up only in a record of the right
    // scheme; a null packet leaves by the same exit.
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtContact))
        return nullptr;
    SmartPointer<DatumExtContact> contact(new DatumExtContact());
    contact->userName = RepositoryProtocol::readText(*packet, "userName");
    contact->userGUID = RepositoryProtocol::readGUID(*packet, "userGUID");
    contact->userFlags = int32_t(packet->getInteger("userFlags"));
    return contact;
}

// Writes the three names that createFromPacket reads, with the same types: a field changed in one
// must change in the other.
SmartPointer<Packet> DatumExtContact::serialize() const {
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtContact, -1));
    packet->setString("userName", userName);
    packet->set("userGUID", &userGUID, 1, typeid(GUID));
    packet->setInteger("userFlags", userFlags);
    return packet;
}

} // namespace qen
