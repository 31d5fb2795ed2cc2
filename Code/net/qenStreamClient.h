// qen::StreamClient: the sending end of the frame stream. Only sending is built: the owner of a
// StreamQuery sends frames through it and reads its count of frames sent to judge congestion.
#pragma once

#include "net/qenClient.h"

#include <cstdint>

namespace qen {

class StreamClient : public Client {
    QEN_OBJECT(StreamClient)

public:
    class StreamQuery : public Client::Query {
        QEN_OBJECT(StreamQuery)

    public:
        // A negative session ID makes a query without a session.
        StreamQuery(StreamClient* client, short sessionID);

        // Sends the frame on the query's session and counts it. False, counting nothing, when
        // the query has no client (never active, or ended): nothing was sent.
        bool sendFrame(Packet* frame);

        uint32_t getFramesSent() const { return framesSent; }

        uint32_t framesSent = 0;
    };

    StreamClient(Peer* peer, const char* serviceName);
};

} // namespace qen
