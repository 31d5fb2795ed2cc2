// qen::RootClient: the sending end of the root protocol on port 0 of every connection, and the
// parent of its four queries: service name resolution, status report, notification
// subscription and GUID domain acquisition.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenSignal.h"
#include "core/types/qenString.h"
#include "net/qenClient.h"
#include "net/qenRootProtocol.h"

namespace qen {

class RootClient : public Client {
    QEN_OBJECT(RootClient)

public:
    class ServicePortQuery : public Client::Query {
        QEN_OBJECT(ServicePortQuery)

    public:
        ServicePortQuery(Client* client, const char* serviceName);
        bool packetReceived(Packet* packet) override;
        using Client::Query::packetReceived;

        Signal<void(short)> signalServicePort;
    };

    class StatusReportQuery : public Client::Query {
        QEN_OBJECT(StatusReportQuery)

    public:
        StatusReportQuery(RootClient* client, int verbosity);
        bool packetReceived(Packet* packet) override;
        using Client::Query::packetReceived;

        Signal<void(const char*)> signalStatusReport;
    };

    class NotificationQuery : public Client::Query {
        QEN_OBJECT(NotificationQuery)

    public:
        NotificationQuery(RootClient* client, const char* event);
        bool packetReceived(Packet* packet) override;
        using Client::Query::packetReceived;

        Signal<void(Packet*)> signalNotification;
        String event;
    };

    class GUIDDomainQuery : public Client::Query {
        QEN_OBJECT(GUIDDomainQuery)

    public:
        explicit GUIDDomainQuery(RootClient* client);
        bool packetReceived(Packet* packet) override;
        using Client::Query::packetReceived;

        Signal<void(const GUIDDomain&)> signalGUIDDomain;
    };

    explicit RootClient(Peer* peer);

    void sendHostAuthentication();
    void sendHostInformation();
    void sendHostExtensions();
    // With a null detail the message travels as one string, else as the list (message, detail).
    void sendUserMessage(AuthenticationCode code, const char* message, const char* detail);
    void sendPing();
    void sendAck();
    // Sends the salt and SRP-6a verifier of the new password for the connection's login; the
    // password itself never leaves the device. Held back until the connection is ready. False,
    // with an error line, when the connection has no login to bind the verifier to or the
    // verifier cannot be made.
    bool sendChangeUserPassword(const char* newPassword);

private:
    void sendToRoot(Packet* packet);
};

} // namespace qen
