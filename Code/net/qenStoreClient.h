// qen::StoreClient: reads values from one of the server's key-value stores ("userstore",
// "optionsstore"). Each read is a one-shot qen::StoreClient::StoreGetQuery.
#pragma once

#include "core/types/qenItem.h"
#include "core/types/qenSignal.h"
#include "net/qenClient.h"

namespace qen {

class StoreClient : public Client {
    QEN_OBJECT(StoreClient)

public:
    // Asks for the value under one key and answers exactly once, then ends without an error.
    class StoreGetQuery : public Client::Query {
        QEN_OBJECT(StoreGetQuery)

    public:
        // Sends the request at once; the answer comes in a later pump of the host, so the
        // creator connects to signalValue right after construction.
        StoreGetQuery(StoreClient* client, const Item& key);

        // Takes whatever packet arrives: a fitting GetSuccess gives its value, anything else
        // (GetFail, a misfit, another message) gives null. Always consumed.
        bool packetReceived(Packet* packet) override;
        using Client::Query::packetReceived;

        // The value, valid during the call only; null when there is none. A missing key, a
        // failure of the server and a malformed reply all read as null.
        Signal<void(const Item*)> signalValue;
    };

    StoreClient(Peer* peer, const char* serviceName);
};

} // namespace qen
