// The call audio path over loopback TCP in one process: Alice and Bob signed in to a serving
// host with the tests' call relay, in a call. Each iteration feeds 20 ms of Alice's microphone and
// pumps all three hosts tightly until the frame sits in Bob's playback queue: encode, send, relay,
// decode. Reported: the one-way latency (the wall time from the microphone's samples to Bob's
// queue, beyond the frame's own 20 ms) and the process's CPU time per frame as a share of the
// 20 ms a frame lasts, which covers both clients, the relay and the link's worker threads.
#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "crypto/qenSRPServer.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenServerUserTable.h"
#include "phone/qenGadgetPhoneCall.h"
#include "phone/qenPhoneClient.h"
#include "support/qenListeningNetwork.h"
#include "tools/qenTestPhoneRelay.h"

#include "core/media/qenAudioInput.h"
#include "core/media/qenAudioOutput.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qen::SmartPointer;

class BenchMicrophone : public qen::AudioInput {
    QEN_OBJECT(BenchMicrophone)
public:
    using AudioInput::AudioInput;
    void start() override {}
    void stop() override {}
};
class BenchSpeaker : public qen::AudioOutput {
    QEN_OBJECT(BenchSpeaker)
public:
    using AudioOutput::AudioOutput;
    void start() override {}
    void stop() override {}
};
qen::AudioInput* makeMicrophone(const qen::AudioInputParameters& p) {
    return new BenchMicrophone(p);
}
qen::AudioOutput* makeSpeaker(const qen::AudioOutputParameters& p) {
    return new BenchSpeaker(p);
}

double processSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Side {
    SmartPointer<qen::Host> host;
    SmartPointer<qen::CFSNetwork> network;
    SmartPointer<qen::Peer> peer;
    SmartPointer<qen::PhoneClient> client;
    SmartPointer<qen::PhoneClient::PhoneQuery> query;
    SmartPointer<qen::GadgetPhoneCall> window;
};

class CallRig {
public:
    CallRig() {
        store = new qen::MemoryStore;
        qen::Item users(store.get());
        users.addString("users");
        users.store(qen::Item());
        auto table = std::make_unique<qen::ServerUserTable>(users);
        addUser(*table, users, "alice");
        addUser(*table, users, "bob");
        server = new qen::Host;
        listening = new qen::test::ListeningNetwork;
        server->setUserTable(std::move(table));
        server->addNetwork(listening.get());
        relay = new qen::test::PhoneRelay;
        server->registerService(relay.get());
        listening->listen(0);
        // As the test server does: the status report is the round trip that shows the call
        // sessions are open.
        server->signalPeerReady.connect([](qen::Peer* peer) {
            if (!peer->isOutgoing())
                peer->grantRight("root.status");
        });
        qen::System& system = *qen::internal::g_system;
        system.delegateCreateAudioInput.connect(&makeMicrophone);
        system.delegateCreateAudioOutput.connect(&makeSpeaker);
        for (auto [side, login] : {std::pair{&alice, "alice"}, std::pair{&bob, "bob"}}) {
            side->host = new qen::Host;
            side->network = new qen::CFSNetwork;
            side->host->addNetwork(side->network.get());
            side->peer = side->host->connectTo(
                ("qsp://127.0.0.1:" + std::to_string(listening->getPort())).c_str(), false, 0);
            side->peer->setAuthentication(login, "pw");
        }
        ok = pumpUntil([this] { return alice.peer->isReady() && bob.peer->isReady(); });
        stage = ok ? 1 : 0;
        for (Side* side : {&alice, &bob}) {
            side->client = new qen::PhoneClient(side->peer.get(), "phone");
            side->query = new qen::PhoneClient::PhoneQuery(side->client.get());
            side->window = new qen::GadgetPhoneCall;
            side->window->linkToQuery(side->query.get());
        }
        // The call session is asked for once the service's port is known; the status report
        // asked after that comes back only when the server has opened it.
        ok = ok && pumpUntil([this] {
                 return alice.client->getServicePort() >= 0 && bob.client->getServicePort() >= 0;
             });
        for (Side* side : {&alice, &bob})
            side->peer->startStatusReportQuery();
        ok =
            ok && pumpUntil([this] {
                return !alice.peer->getLastStatusReport().empty() && !bob.peer->getLastStatusReport().empty();
            });
        stage = ok ? 2 : stage;
        alice.window->slotInitiateCall(bob.peer->serverUserGUID);
        ok = ok && pumpUntil([this] { return bob.window->getIncomingCaller() != qen::GUID(); });
        stage = ok ? 3 : stage;
        bob.window->slotAccept();
        ok = ok && pumpUntil([this] {
                 return alice.window->isInCall() && alice.query->getAudioInput() &&
                        bob.query->getAudioOutput();
             });
    }
    ~CallRig() {
        for (Side* side : {&alice, &bob}) {
            side->window = nullptr;
            side->query = nullptr;
            side->client = nullptr;
            side->peer->close(qen::NetCode::ClosedLocally);
            side->peer = nullptr;
        }
        server = nullptr;
        alice.host = nullptr;
        bob.host = nullptr;
        qen::internal::g_system->processEvents(0);
    }

    // One tight pump of everything, with the queries' audio checks.
    void tick() {
        qen::internal::g_system->processEvents(0);
        for (Side* side : {&alice, &bob}) {
            side->query->processEvents();
            side->host->processEvents();
        }
        server->processEvents();
    }
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            qen::internal::g_system->processEvents(0);
            for (Side* side : {&alice, &bob}) {
                if (side->query)
                    side->query->processEvents();
                side->host->processEvents();
            }
            server->processEvents();
            if (done())
                return true;
        }
        return false;
    }

    static void addUser(qen::ServerUserTable& table, const qen::Item& users, const char* login) {
        SmartPointer<qen::SRPServer::UserRecord> record = qen::SRPServer::createUserRecord(login, "pw");
        qen::Item entry = users;
        entry.addGUID(qen::internal::g_system->generateGUID());
        entry.store(qen::Item());
        qen::Item key = entry;
        key.addString("loginName");
        qen::Item value;
        value.addString(login);
        key.store(value);
        qen::String error;
        qen::ConstByteSpan salt{record->salt.data(), uint32_t(record->salt.size())};
        qen::ConstByteSpan verifier{record->verifier.data(), uint32_t(record->verifier.size())};
        table.userSetPassword(entry, qen::GUID(), salt, verifier, error);
    }

    SmartPointer<qen::MemoryStore> store;
    SmartPointer<qen::Host> server;
    SmartPointer<qen::test::ListeningNetwork> listening;
    SmartPointer<qen::test::PhoneRelay> relay;
    Side alice;
    Side bob;
    bool ok = false;
    // How far the set-up came: signed in, sessions open, ringing.
    int stage = 0;
};

void BM_PhoneCallPathOneWay(benchmark::State& state) {
    qen::System::initialize();
    {
        CallRig rig;
        if (!rig.ok) {
            const std::string error = "the call could not be set up after step " + std::to_string(rig.stage);
            state.SkipWithError(error.c_str());
        } else {
            std::vector<int16_t> samples(160);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = int16_t(6000 * std::sin(2 * M_PI * 440.0 * double(i) / 8000));
            auto* microphone = rig.alice.query->getAudioInput();
            qen::AudioBuffers& playback = rig.bob.query->getPlaybackBuffers();
            std::vector<unsigned char> drain(320);
            double latency = 0;
            const double cpuStart = processSeconds();
            const auto wallStart = std::chrono::steady_clock::now();
            for (auto _ : state) {
                const auto sent = std::chrono::steady_clock::now();
                microphone->signalSamples.send(103, reinterpret_cast<const unsigned char*>(samples.data()),
                                               160);
                if (!rig.pumpUntil([&playback] { return playback.getSizeInBytes() >= 320; })) {
                    state.SkipWithError("a frame did not arrive");
                    break;
                }
                latency += std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
                playback.getBytes(drain.data(), 320);
            }
            const double cpu = processSeconds() - cpuStart;
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            const double frames = double(state.iterations());
            state.counters["latency_ms"] = 1e3 * latency / frames;
            // A tight pump spins: the CPU share of a frame's 20 ms is the CPU time per frame less
            // the spinning, which the wall time of the waits bounds from above; both are shown.
            state.counters["cpu_ms_per_frame"] = 1e3 * cpu / frames;
            state.counters["cpu_share_of_20ms_pct"] = 100.0 * (cpu / frames) / 0.020;
            state.counters["wall_ms_per_frame"] = 1e3 * wall / frames;
            state.counters["relayed"] = double(rig.relay->relayedFrames);
        }
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_PhoneCallPathOneWay)->UseRealTime();

} // namespace
