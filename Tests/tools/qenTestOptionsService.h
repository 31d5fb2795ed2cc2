// qen::test::TestOptionsService: the key-value store "optionsstore" of the serving host for
// tests. It holds one key, "client_options", whose value is the server's options for every user
// (pairs of name and value, as the [options] section gives them); a Get of that key is answered
// with GetSuccess, a Get of any other key with GetFail. Header-only, so the test server and the
// tests share it.
#pragma once

#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "net/qenStoreProtocol.h"

namespace qen::test {

class TestOptionsService : public Service {
    QEN_OBJECT(TestOptionsService)

public:
    explicit TestOptionsService(const Item& options, const char* name = "optionsstore")
        : Service(name)
        , m_options(options) {}

    static Item optionsKey() {
        Item key;
        key.addString("client_options");
        return key;
    }

    // The store answers without sessions: a Get comes from a query's own port.
    bool packetReceived(Peer* peer, Packet* packet) override {
        if (packet->getID() != StoreProtocol::Get->getID())
            return Service::packetReceived(peer, packet);
        SmartPointer<Packet> reply;
        if (packet->fit(StoreProtocol::Get) && packet->getItem("key") == optionsKey()) {
            reply = new Packet(StoreProtocol::GetSuccess, packet->getSourcePort());
            reply->setItem("value", m_options);
        } else {
            static StoreProtocol::typeGetFail getFail;
            reply = new Packet(&getFail, packet->getSourcePort());
            reply->setInteger("code", 1);
            reply->setString("description", "no such key");
        }
        reply->setSourcePort(getPort());
        peer->sendPacket(reply.get(), false);
        ++requests;
        return true;
    }

    // Gets answered so far.
    int requests = 0;

private:
    Item m_options;
};

} // namespace qen::test
