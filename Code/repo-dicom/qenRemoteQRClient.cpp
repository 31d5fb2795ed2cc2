// qen::RemoteQRClient: the archive search and retrieval requests, and the reading of their
// results and of the archive information.
#include "repo-dicom/qenRemoteQRClient.h"

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo-dicom/qenRemoteQRProtocol.h"

#include <cstring>
#include <typeinfo>

namespace qen {

namespace QR = RemoteQRProtocol;
namespace Info = RemoteQRProtocol::RemoteQRInfoSession;

RemoteQRClient::RemoteQRClient(Peer* peer, const char* serviceName)
    : Client(peer, serviceName) {}

RemoteQRClient::RemoteQRQuery::RemoteQRQuery(RemoteQRClient* client)
    : Query(client, QuerySessionID) {}

// One packet serves both searching and retrieving; retrieve alone tells them apart. Nothing is
// returned here: the answers arrive later in packetReceived, as result batches and an end message.
void RemoteQRClient::RemoteQRQuery::performDicomQuery(const GUID& pool, int level, const Item& tags,
                                                      int retrieve) {
    SmartPointer<Packet> packet(new Packet(QR::RemoteQRSession::RemoteQRQuery, -1));
    // The four member names must match those typeRemoteQRQuery declares, since values are set by
    // name.
    packet->set("poolGUID", &pool, 1, typeid(GUID));
    packet->setInteger("dicomQueryLevel", level);
    packet->setItem("dicomQueryTags", tags);
    packet->setInteger("retrieveFlag", retrieve);
    sendPacket(packet.get());
}

bool RemoteQRClient::RemoteQRQuery::packetReceived(Packet* packet) {
    const int16_t id = packet->getID();
    // The ID picks the message, then fit checks its layout before any member is read. A results
    // packet that does not fit is swallowed without a signal.
    if (id == QR::DCMAdapterQRResults->getID()) {
        if (packet->fit(QR::DCMAdapterQRResults)) {
            const Item results = packet->getItem("results");
            const int status = int(packet->getInteger("status"));
            // Without a poolGUID member the pool keeps its constructed value, and the batch is
            // still signalled.
            GUID pool;
            // Received members sit at the payload's own alignment: copy rather than cast.
            if (const void* bytes = packet->singleGet("poolGUID", typeid(GUID)))
                std::memcpy(pool.data(), bytes, GUID::Size);
            const String title(packet->getString("aetitle"));
            signalResults.send(pool, title, status, results);
        }
        return true;
    }
    if (id == QR::DCMAdapterQRFinished->getID()) {
        // The end message has no members to read, so a fitting packet leads straight to the
        // signal.
        if (packet->fit(QR::DCMAdapterQRFinished))
            signalFinished.send();
        return true;
    }
    return false;
}

RemoteQRClient::RemoteQRInfoQuery::RemoteQRInfoQuery(RemoteQRClient* client)
    : Query(client, InfoSessionID) {
    // Sent while constructing, so no listener can be connected to the signals yet. One that
    // connects later can read the last progress from information.
    sendRequest(Info::RemoteQRInfoQuery);
}

// Serves the three requests of this session, whose schemes declare no members: the scheme alone
// makes the whole packet.
void RemoteQRClient::RemoteQRInfoQuery::sendRequest(PacketScheme* scheme) {
    SmartPointer<Packet> packet(new Packet(scheme, -1));
    sendPacket(packet.get());
}

void RemoteQRClient::RemoteQRInfoQuery::requestInfo() {
    sendRequest(Info::RemoteQRRequestInfo);
}

void RemoteQRClient::RemoteQRInfoQuery::clearRetrieveNotification() {
    sendRequest(Info::RemoteQRClearRetrieveNotification);
}

bool RemoteQRClient::RemoteQRInfoQuery::packetReceived(Packet* packet) {
    const int16_t id = packet->getID();
    if (id == Info::RemoteQRInformation->getID()) {
        if (packet->fit(Info::RemoteQRInformation))
            signalNumberOfPacs.send(int(packet->getInteger("numberOfPacs")));
        return true;
    }
    if (id == Info::RemoteQRProgress->getID()) {
        if (packet->fit(Info::RemoteQRProgress)) {
            // A copy: the packet's bytes go with the packet.
            const Item received = packet->getItem("information");
            // Stored before signalling, so a listener that reads the member sees the same value it
            // is handed. Each message replaces the previous information whole; nothing is merged.
            information = received;
            signalProgress.send(information);
        }
        return true;
    }
    return false;
}

} // namespace qen
