// Fuzz target for the packets a connection reads on port 0 while it signs in, and right after:
// two hosts joined in memory run the genuine exchange (password, device token, PIN or guest) up
// to a chosen step, then one side is handed packets from the input, through the Host's dispatch
// as if they had arrived. Every packet must fit what it reads, a misfit or a packet out of order
// must end the exchange cleanly, and nothing may read past a packet's bytes.
//
// Input: a byte choosing the side (bit 7: the serving side), the credentials (bits 4-5) and how
// many steps of the genuine exchange run first (bits 0-3); then packets, each as its ID (two
// bytes, little-endian), its destination port (one byte), its flags (one byte; bit 1: the
// payload ends with a version suffix), its payload length (two bytes, little-endian) and the
// payload.
//
// With QEN_FUZZ_SEEDS=DIR the target writes seeds instead: every packet of genuine exchanges,
// each in the form above after the steps that came before it.
#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenClientUserTable.h"
#include "net/qenExternalUserDirectory.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenServerUserTable.h"
#include "support/qenMemoryNetwork.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* Login = "alice";
constexpr const char* Password = "Fuzz-Password-42";
constexpr const char* ExternalLogin = "bob";
// Pumps of the genuine exchange before a side is left waiting for good: a whole sign-in takes
// fewer than this.
constexpr int PumpLimit = 40;

// The outside directory of the serving host: it refuses every password it is asked to check, so
// the serving side's tables look the same after every input.
class RefusingDirectory : public qen::ExternalUserDirectory {
    QEN_OBJECT(RefusingDirectory)

public:
    class Refused : public PasswordCheck {
        QEN_OBJECT(Refused)

    public:
        int32_t getState() override { return 3; }
    };
    qen::SmartPointer<PasswordCheck> startPasswordCheck(const char*, const char*) override {
        return qen::SmartPointer<PasswordCheck>(new Refused);
    }
    void sendPIN(const qen::GUID&) override {}
    bool sendsPINsByEmail() override { return true; }
};

struct Pair {
    Pair() {
        qen::System::initialize();
        client = new qen::Host;
        server = new qen::Host;
        clientNetwork = new qen::test::MemoryNetwork;
        serverNetwork = new qen::test::MemoryNetwork;
        clientNetwork->remote = serverNetwork.get();
        serverNetwork->remote = clientNetwork.get();
        client->addNetwork(clientNetwork.get());
        server->addNetwork(serverNetwork.get());
        server->setGuestsSupported(true);
        server->setTokenLoginSupported(true);

        serverStore = new qen::MemoryStore;
        qen::Item users(serverStore.get());
        users.addString("users");
        users.store(qen::Item());
        auto table = std::make_unique<qen::ServerUserTable>(users);
        user = qen::internal::g_system->generateGUID();
        qen::Item entry = users;
        entry.addGUID(user);
        entry.store(qen::Item());
        qen::Item loginKey = entry;
        loginKey.addString("loginName");
        qen::Item loginValue;
        loginValue.addString(Login);
        loginKey.store(loginValue);
        qen::String error;
        if (!table->userSetPassword(entry, Password, error)) {
            std::fprintf(stderr, "authentication fuzzer: can not store the user: %s\n", error.c_str());
            std::abort();
        }
        // An external user whose PIN neither expires nor dies during a run.
        table->pinLifetime = INT64_MAX / 2;
        table->pinMaximumFailures = ~0u;
        externalUser = qen::internal::g_system->generateGUID();
        qen::Item external = users;
        external.addGUID(externalUser);
        external.store(qen::Item());
        qen::Item externalLogin = external;
        externalLogin.addString("loginName");
        qen::Item externalLoginValue;
        externalLoginValue.addString(ExternalLogin);
        externalLogin.store(externalLoginValue);
        qen::Item flags = external;
        flags.addString("userFlags");
        qen::Item flagsValue;
        flagsValue.addInteger(qen::ServerUserTable::FlagExternal);
        flags.store(flagsValue);
        qen::Item directoryLogin = external;
        directoryLogin.addString("externalLogin");
        qen::Item directoryLoginValue;
        directoryLoginValue.addString("bob.ext");
        directoryLogin.store(directoryLoginValue);
        table->userCreatePIN(externalUser, "en");
        pin = table->userGetPIN(externalUser)->pin;
        server->setUserTable(std::move(table));
        directory = new RefusingDirectory;
        server->setExternalUserDirectorySynchronization(directory.get());

        clientStore = new qen::MemoryStore;
        qen::Item root(clientStore.get());
        root.addString("pellix");
        root.addString("clientuserlist");
        clientTable = new qen::ClientUserTable(root);
        client->setClientUserDB(clientTable.get());
    }

    void pump() {
        qen::internal::g_system->processEvents(0);
        client->processEvents();
        server->processEvents();
    }

    qen::SmartPointer<qen::Host> client, server;
    qen::SmartPointer<qen::test::MemoryNetwork> clientNetwork, serverNetwork;
    qen::SmartPointer<qen::MemoryStore> clientStore, serverStore;
    qen::SmartPointer<qen::ClientUserTable> clientTable;
    qen::SmartPointer<RefusingDirectory> directory;
    qen::GUID user;
    qen::GUID externalUser;
    qen::String pin;
    // The device identity that the first sign-in with the password got, for the token sign-ins.
    qen::GUID device;
    qen::String devicePassword;
};

// The serving side's Peer of the newest connection.
qen::Peer* newestServerPeer(qen::test::MemoryNetwork& network) {
    qen::Peer* newest = nullptr;
    for (const qen::SmartPointer<qen::NetworkPeer>& entry : network.peers)
        newest = entry->peer ? entry->peer : newest;
    return newest;
}

qen::SmartPointer<qen::Peer> connect(Pair& pair, int credentials);
void hangUp(Pair& pair, qen::Peer* client, qen::Peer* server);

// The pair, after one sign-in with the password that leaves the client its device identity.
Pair& thePair() {
    static Pair* pair = nullptr;
    if (pair)
        return *pair;
    pair = new Pair;
    qen::SmartPointer<qen::Peer> client = connect(*pair, 1);
    qen::SmartPointer<qen::Peer> server = newestServerPeer(*pair->serverNetwork);
    for (int i = 0; i < PumpLimit && !(client->isReady() && server->isReady()); ++i)
        pair->pump();
    qen::Item entry;
    qen::String error;
    if (!client->isReady() || !pair->clientTable->entryFind(pair->user, entry, error)) {
        std::fprintf(stderr, "authentication fuzzer: the first sign-in failed\n");
        std::abort();
    }
    qen::Item device = entry;
    device.addString("deviceGUID");
    qen::Item password = entry;
    password.addString("devicePassword");
    int devicePosition = 0;
    int passwordPosition = 0;
    const qen::Item* deviceValue = device.fetch();
    const qen::Item* passwordValue = password.fetch();
    if (!deviceValue || !deviceValue->decodeElementAsGUID(devicePosition, pair->device) || !passwordValue ||
        !passwordValue->decodeElementAsString(passwordPosition, pair->devicePassword)) {
        std::fprintf(stderr, "authentication fuzzer: the first sign-in left no device identity\n");
        std::abort();
    }
    hangUp(*pair, client.get(), server.get());
    return *pair;
}

qen::SmartPointer<qen::Peer> connect(Pair& pair, int credentials) {
    qen::SmartPointer<qen::Peer> client = pair.client->connectTo("fuzz.test", false, 0);
    if (!client)
        return client;
    // Both ends take the switch to encryption, so the exchange runs past the proofs.
    static_cast<qen::test::MemoryNetworkPeer*>(client->getNetworkPeer())->encrypts = true;
    if (qen::Peer* server = newestServerPeer(*pair.serverNetwork))
        static_cast<qen::test::MemoryNetworkPeer*>(server->getNetworkPeer())->encrypts = true;
    switch (credentials) {
    case 1:
        client->setAuthentication(Login, Password);
        break;
    case 2:
        client->setAuthentication(pair.user, pair.device, pair.devicePassword.c_str());
        break;
    case 3:
        client->setAuthenticationPasswordSyncByPin(ExternalLogin, Password, pair.pin.c_str());
        break;
    default:
        break; // a guest
    }
    return client;
}

void hangUp(Pair& pair, qen::Peer* client, qen::Peer* server) {
    client->close(qen::NetCode::ClosedLocally);
    if (server)
        server->close(qen::NetCode::ClosedLocally);
    pair.pump();
}

// Writes the packets that wait in a connection's end, in the input's form, as seeds for the side
// they go to.
void writeOutbox(const char* directory, const qen::test::MemoryNetworkPeer& end, int credentials,
                 bool serving, int moves) {
    for (const qen::SmartPointer<qen::Packet>& packet : end.outbox) {
        std::string bytes(1, char((serving ? 0x80 : 0) | credentials << 4 | moves));
        const unsigned length = std::min(packet->getPayloadSize(), 0xFFFFu);
        const int16_t id = packet->getID();
        bytes += char(id & 0xFF);
        bytes += char((id >> 8) & 0xFF);
        bytes += char(packet->getDestinationPort());
        bytes += char(packet->getFlags());
        bytes += char(length & 0xFF);
        bytes += char((length >> 8) & 0xFF);
        bytes.append(reinterpret_cast<const char*>(packet->getFixedData()), length);
        const std::string name = std::string(directory) + "/genuine-" + std::to_string(credentials) +
                                 (serving ? "-serving-" : "-calling-") + std::to_string(moves) + "-" +
                                 std::to_string(id);
        if (FILE* file = std::fopen(name.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
}

// One seed per packet that reaches a side in genuine exchanges of every kind of credentials.
// Each host is pumped with the other's end marked as not connected, so what it sends waits in
// its end to be written down before it is delivered.
void writeSeeds(const char* directory) {
    Pair& pair = thePair();
    for (int credentials = 0; credentials < 4; ++credentials) {
        qen::SmartPointer<qen::Peer> client = connect(pair, credentials);
        qen::SmartPointer<qen::Peer> server = newestServerPeer(*pair.serverNetwork);
        auto* clientEnd = static_cast<qen::test::MemoryNetworkPeer*>(client->getNetworkPeer());
        auto* serverEnd = static_cast<qen::test::MemoryNetworkPeer*>(server->getNetworkPeer());
        qen::Peer* peers[2] = {client.get(), server.get()};
        int moves[2] = {0, 0};
        int16_t expected[2] = {client->expectedPacketID, server->expectedPacketID};
        for (int i = 0; i < PumpLimit && !client->isClosed() && !server->isClosed(); ++i) {
            qen::internal::g_system->processEvents(0);
            const bool serverUp = serverEnd->connected;
            serverEnd->connected = false;
            pair.client->processEvents();
            serverEnd->connected = serverUp;
            writeOutbox(directory, *clientEnd, credentials, true, moves[1]);
            pair.clientNetwork->flush();
            const bool clientUp = clientEnd->connected;
            clientEnd->connected = false;
            pair.server->processEvents();
            clientEnd->connected = clientUp;
            writeOutbox(directory, *serverEnd, credentials, false, moves[0]);
            pair.serverNetwork->flush();
            for (int side = 0; side < 2; ++side) {
                if (peers[side]->expectedPacketID != expected[side] || peers[side]->isReady()) {
                    expected[side] = peers[side]->expectedPacketID;
                    moves[side] = std::min(moves[side] + 1, 15);
                }
            }
            if (client->isReady() && server->isReady())
                break;
        }
        hangUp(pair, client.get(), server.get());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Failures log a line each; QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    if (const char* directory = std::getenv("QEN_FUZZ_SEEDS"))
        writeSeeds(directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Pair& pair = thePair();
    const bool serving = data[0] & 0x80;
    const int credentials = (data[0] >> 4) & 3;
    const int steps = data[0] & 0x0F;
    ++data;
    --size;

    qen::SmartPointer<qen::Peer> client = connect(pair, credentials);
    if (!client)
        return 0;
    qen::SmartPointer<qen::Peer> server = newestServerPeer(*pair.serverNetwork);
    qen::Peer* target = serving ? server.get() : client.get();

    // The genuine exchange runs until the target has moved on `steps` times.
    int moves = 0;
    int16_t expected = target ? target->expectedPacketID : 0;
    for (int i = 0; target && i < PumpLimit && moves < steps && !target->isClosed(); ++i) {
        pair.pump();
        if (target->expectedPacketID != expected || target->isReady()) {
            expected = target->expectedPacketID;
            ++moves;
        }
        if (target->isReady() || target->isMuted())
            break;
    }

    while (target && size >= 6) {
        const int16_t id = int16_t(data[0] | data[1] << 8);
        const uint8_t port = data[2];
        const uint8_t flags = data[3];
        size_t length = size_t(data[4] | data[5] << 8);
        data += 6;
        size -= 6;
        if (length > size)
            length = size;
        qen::SmartPointer<qen::Packet> packet(new qen::Packet(unsigned(length)));
        if (length)
            std::memcpy(packet->getFixedData(), data, length);
        packet->setID(id);
        packet->setDestinationPort(port);
        packet->setSourcePort(0);
        packet->setFlags(flags);
        data += length;
        size -= length;
        if (target->isClosed())
            break;
        target->getHost()->dispatchPacket(target, packet.get());
    }

    // Whatever the packets did, both sides answer it, then the connection goes.
    pair.pump();
    hangUp(pair, client.get(), server.get());
    return 0;
}
