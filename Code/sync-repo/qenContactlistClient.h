// qen::ContactlistClient: asks the server's contact list service for the users and groups the
// signed-in user may write to, and hands each reply out as a storeless repository of contact
// items (usage Contacts), in reply order.
#pragma once

#include "core/types/qenSignal.h"
#include "net/qenClient.h"

namespace qen {

class Repository;

class ContactlistClient : public Client {
    QEN_OBJECT(ContactlistClient)

public:
    static constexpr short SessionID = 4200;

    class ContactlistQuery : public Client::Query {
        QEN_OBJECT(ContactlistQuery)

    public:
        // Opens the contact list session.
        explicit ContactlistQuery(ContactlistClient* client);

        // Sends one request and waits for the reply; the query may ask again later.
        void retrieveContactlist();
        // Consumes the reply (a reply that does not fit, or whose three lists differ in length,
        // is logged and dropped); other packets are left alone. Either way the query no longer
        // expects a response.
        bool packetReceived(Packet* packet) override;
        using Client::Query::packetReceived;

        // The repository is released after the send: a receiver that keeps it takes a reference.
        Signal<void(Repository*)> signalContactlistRetrieved;
    };

    ContactlistClient(Peer* peer, const char* serviceName);
};

} // namespace qen
