// qen::ContactlistClient: the contact list request and the reading of its reply into a
// repository of contact items.
#include "sync-repo/qenContactlistClient.h"

#include "core/system/qenLogging.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenRepository.h"
#include "sync-repo/qenContactlistProtocol.h"

#include <cstring>
#include <typeinfo>

namespace qen {

namespace Contactlist = ContactlistProtocol::ContactlistSession;

// Sends a request without members and turns the matching reply into a fresh repository, which goes
// out through the signal. The request raises expectingResponse, and the next packet to arrive
// lowers it, whatever its kind. The reply's three parallel lists are compared in length before
// anything is built, so receivers get a whole list or no signal.
ContactlistClient::ContactlistClient(Peer* peer, const char* serviceName)
    : Client(peer, serviceName) {}

ContactlistClient::ContactlistQuery::ContactlistQuery(ContactlistClient* client)
    : Query(client, SessionID) {}

void ContactlistClient::ContactlistQuery::retrieveContactlist() {
    SmartPointer<Packet> packet(new Packet(Contactlist::ContactlistQuery, -1));
    sendPacket(packet.get());
    expectingResponse = true;
}

bool ContactlistClient::ContactlistQuery::packetReceived(Packet* packet) {
    expectingResponse = false;
    if (packet->getID() != Contactlist::ContactlistReply->getID())
        return false;
    if (!packet->fit(Contactlist::ContactlistReply))
        return true;

    unsigned guidCount = 0;
    // Received members sit at the payload's own alignment: read them by copying.
    const auto* guids = static_cast<const unsigned char*>(packet->get("userGUIDs", guidCount, typeid(GUID)));
    unsigned flagCount = 0;
    const auto* flags =
        static_cast<const unsigned char*>(packet->get("userFlags", flagCount, typeid(int32_t)));
    Vector<String> names;
    packet->getStringList("userNames", names);
    // The loop indexes all three lists by guidCount, so this must come first: with 3 GUIDs and 2
    // flags, i = 2 would copy from behind the last flag. Three empty lists pass and yield an empty
    // repository.
    if (guidCount != flagCount || guidCount != names.size()) {
        QEN_LOG_WARNING << "invalid contactlist received";
        return true;
    }

    SmartPointer<Repository> repository(new Repository(Repository::Usage::Contacts));
    for (unsigned i = 0; i < guidCount; ++i) {
        SmartPointer<Datum> datum(new Datum);
        // Entry i starts i * GUID::Size bytes into the block; size_t keeps the product from
        // wrapping at 32 bits.
        std::memcpy(datum->datumGUID.data(), guids + size_t(i) * GUID::Size, GUID::Size);
        SmartPointer<DatumExtContact> contact(new DatumExtContact);
        // The contact's GUID doubles as the item's own GUID.
        contact->userGUID = datum->datumGUID;
        contact->userName = std::move(names[i]);
        std::memcpy(&contact->userFlags, flags + size_t(i) * sizeof(int32_t), sizeof(int32_t));
        datum->setContact(contact.get());
        repository->addDatum(datum.get());
    }
    signalContactlistRetrieved.send(repository.get());
    return true;
}

} // namespace qen
