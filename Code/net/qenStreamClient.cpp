// qen::StreamClient: sending frames through a stream query.
#include "net/qenStreamClient.h"

namespace qen {

// Frames leave through the query's sendPacket, and the count rises only after that call, so a
// missing client or frame leaves it unchanged.
StreamClient::StreamClient(Peer* peer, const char* serviceName)
    : Client(peer, serviceName) {}

StreamClient::StreamQuery::StreamQuery(StreamClient* client, short sessionID)
    : Query(client, sessionID) {}

bool StreamClient::StreamQuery::sendFrame(Packet* frame) {
    if (!client || !frame)
        return false;
    sendPacket(frame);
    ++framesSent;
    return true;
}

} // namespace qen
