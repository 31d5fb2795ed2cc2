// qen::test::MemoryNetwork: an in-memory transport for tests and benchmarks. Two networks,
// each added to its own host, are cross-wired: connecting on one creates the connection on
// both sides, carriers come up in the next pump, and packets sent on one side reach the other
// as received raw packets when the sending host flushes. Header-only, so the test support
// library stays free of the network layer.
#pragma once

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "net/qenHost.h"
#include "net/qenNetwork.h"
#include "net/qenNetworkPeer.h"
#include "net/qenPeer.h"

#include <cstring>
#include <string>
#include <vector>

namespace qen::test {

// The packet as the remote side's decoder hands it over: payload bytes, ports, ID and flags. The
// sender's send-immediately wish, which a link acts on before the packet leaves, is kept too, so
// tests see it on the receiving side.
inline SmartPointer<Packet> receivedCopy(const Packet& sent) {
    struct Collector : ByteConsumer {
        void process(StreamType, const unsigned char* bytes, unsigned length) override {
            payload.append(reinterpret_cast<const char*>(bytes), length);
        }
        std::string payload;
    } collector;
    sent.getPayloadConsumed(&collector);
    SmartPointer<Packet> packet(new Packet(unsigned(collector.payload.size())));
    if (!collector.payload.empty())
        std::memcpy(packet->getFixedData(), collector.payload.data(), collector.payload.size());
    packet->setID(sent.getID());
    packet->setFlags(sent.getFlags());
    packet->setDestinationPort(sent.getDestinationPort());
    packet->setSourcePort(sent.getSourcePort());
    packet->setSendImmediately(sent.getSendImmediately());
    return packet;
}

class MemoryNetworkPeer : public NetworkPeer {
    QEN_OBJECT(MemoryNetworkPeer)

public:
    explicit MemoryNetworkPeer(Network* network)
        : NetworkPeer(network) {}

    void sendPacket(Packet* packet, bool) override {
        SmartPointer<Packet> copy = receivedCopy(*packet);
        const unsigned payload = copy->getPayloadSize();
        if (peer) {
            peer->payloadBytesSent += payload;
            if (Host* host = peer->getHost())
                host->payloadBytesSent += payload;
        }
        outbox.push_back(std::move(copy));
    }
    void freeNetworkResources(bool) override { outbox.clear(); }
    bool isSaturated() override { return saturated; }
    float getConnectionQuality() override { return quality; }
    // Packets travel as they are either way; `encrypts` only says whether the switch succeeds.
    bool enableEncryption() override { return encrypts; }

    // Hands the queued packets to the other side, each counted as its payload plus 8 bytes.
    // They wait while the other side's carrier is not up yet.
    void deliver() {
        MemoryNetworkPeer* other = partner.get();
        if (other && !other->connected)
            return;
        std::vector<SmartPointer<Packet>> packets;
        packets.swap(outbox);
        if (!deliverPackets || !other)
            return;
        for (SmartPointer<Packet>& packet : packets) {
            const unsigned raw = packet->getPayloadSize() + 8;
            if (peer)
                peer->rawBytesSent += raw;
            if (!other->peer)
                continue;
            other->peer->rawBytesReceived += raw;
            if (Host* host = other->peer->getHost())
                host->addRawBytesTransferred(raw);
            other->peer->consumeIncomingPacket(std::move(packet));
        }
    }

    WeakPointer<MemoryNetworkPeer> partner;
    std::vector<SmartPointer<Packet>> outbox;
    bool carrierPending = true;
    bool connected = false;
    bool saturated = false;
    bool deliverPackets = true;
    bool encrypts = false;
    float quality = 1.0f;
};

class MemoryNetwork : public Network {
    QEN_OBJECT(MemoryNetwork)

public:
    explicit MemoryNetwork(const char* protocol = "qsp")
        : m_protocol(protocol) {}

    // Creates both ends: the outgoing Peer on this host, the incoming one on the remote's.
    Peer* connectTo(const char* hostName, int port) override {
        lastHost = hostName ? hostName : "";
        lastPort = port;
        if (!host || refuseConnect)
            return nullptr;
        SmartPointer<MemoryNetworkPeer> local(new MemoryNetworkPeer(this));
        local->address = lastHost + ":" + std::to_string(port);
        Peer* peer = host->createPeer(local.get(), true);
        local->carrierPending = carrierUp;
        if (remote && remote->host && remote->acceptConnections) {
            SmartPointer<MemoryNetworkPeer> other(new MemoryNetworkPeer(remote));
            other->address = "memory-client";
            remote->host->createPeer(other.get(), false);
            other->carrierPending = remote->carrierUp;
            local->partner = other.get();
            other->partner = local.get();
        }
        return peer;
    }
    // Brings pending carriers up.
    void processEvents() override {
        const List<SmartPointer<NetworkPeer>> list = peers;
        for (const SmartPointer<NetworkPeer>& entry : list) {
            auto* connection = static_cast<MemoryNetworkPeer*>(entry.get());
            if (connection->carrierPending && connection->partner && connection->peer) {
                connection->carrierPending = false;
                connection->connected = true;
                connection->peer->updateLastLifeSign();
                connection->peer->setConnected();
            }
        }
    }
    void fillSelectSet(SocketSelectSet*) override {}
    void flush() override {
        const List<SmartPointer<NetworkPeer>> list = peers;
        for (const SmartPointer<NetworkPeer>& entry : list)
            static_cast<MemoryNetworkPeer*>(entry.get())->deliver();
    }
    void freeNetworkResources() override { ++freeCount; }
    const char* getProtocolName() override { return m_protocol.c_str(); }

    MemoryNetworkPeer* connection(size_t index) {
        auto it = peers.begin();
        for (size_t i = 0; i < index && it != peers.end(); ++i)
            ++it;
        return it == peers.end() ? nullptr : static_cast<MemoryNetworkPeer*>(it->get());
    }

    MemoryNetwork* remote = nullptr;
    bool acceptConnections = true;
    bool refuseConnect = false;
    // Whether new connections get their carrier in the next pump.
    bool carrierUp = true;
    std::string lastHost;
    int lastPort = 0;
    int freeCount = 0;

private:
    std::string m_protocol;
};

} // namespace qen::test
