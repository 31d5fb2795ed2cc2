// qen::Client: the calling side of one remote service over one qen::Peer. It resolves the
// service's port once the connection is ready, holds back what is sent before, and owns its
// running requests, each a qen::Client::Query: a service of its own on the local host, to whose
// port the replies come, and optionally the opener of one session on the remote service.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenError.h"
#include "net/qenService.h"

#include <list>

namespace qen {

class Packet;
class Peer;
class RootClient;

class Client : public Object {
    QEN_OBJECT(Client)

public:
    class Query : public Service {
        QEN_OBJECT(Query)

    public:
        // A negative sessionID makes a query without a session.
        Query(Client* client, short sessionID);
        ~Query() override;

        bool packetReceived(Peer* peer, Packet* packet) override;
        // The concrete query's replies; true when it consumed the packet.
        virtual bool packetReceived(Packet* packet);

        // Sends from the query's port through its client; an inactive query sends nothing.
        void sendPacket(Packet* packet);
        // Ends the query once; an error is stored and signalled.
        void endQuery(SmartPointer<Error> error);

        Client* getClient() const { return client; }
        const SmartPointer<Error>& getError() const { return error; }
        bool isExpectingResponse() const { return expectingResponse; }

        Signal<void(SmartPointer<Error>)> signalQueryEnded;
        Client* client = nullptr;
        SmartPointer<Error> error;
        bool hasSession = false;
        bool expectingResponse = false;
    };

    Client(Peer* peer, const char* serviceName);
    Client(Peer* peer, short servicePort);
    ~Client() override;

    // Ends every query (newest first) with the error, drops what is pending and leaves the Peer.
    void endClient(SmartPointer<Error> error);
    // Sends now when the port is known and the Peer ready, else once the port arrives.
    void sendPacket(Packet* packet);
    bool isExpectingResponse() const;

    void slotPeerReady();
    void slotOnRetrieveServicePort(short port);

    Peer* getPeer() const { return peer; }
    short getServicePort() const { return servicePort; }
    const String& getServiceName() const { return serviceName; }
    const SmartPointer<Error>& getEndError() const { return endError; }
    std::size_t getPendingPacketCount() const { return pendingPackets.size(); }

    SmartPointer<Error> endError;
    SmartPointer<Query> portQuery;
    // Newest first; not owning.
    std::list<Query*> queries;
    // Oldest first.
    std::list<SmartPointer<Packet>> pendingPackets;
    Peer* peer = nullptr;
    String serviceName;
    short servicePort = -1;
};

// Streams packets through a query.
class PacketWriter : public Object {
    QEN_OBJECT(PacketWriter)

public:
    virtual void write(Packet* packet) = 0;
};

class QueryPacketWriter : public PacketWriter {
    QEN_OBJECT(QueryPacketWriter)

public:
    explicit QueryPacketWriter(Client::Query* query)
        : query(query) {}
    void write(Packet* packet) override;

    Client::Query* query;
};

} // namespace qen
