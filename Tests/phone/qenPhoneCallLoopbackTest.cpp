// Calls end to end over loopback TCP: Alice and Bob sign in to the test server (a child process
// with its call relay), Alice calls, Bob's window rings and he accepts, each side's microphone
// frames reach the other's playback queue through the relay, and a cancel ends the call and its
// audio on both sides within one tick of the announcement arriving.
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "phone/qenGadgetPhoneCall.h"
#include "phone/qenPhoneClient.h"
#include "phone/qenPhoneFixture.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using qen::GUID;
using qen::SmartPointer;

constexpr auto StartLimit = std::chrono::seconds(20);

// One signed-in user with the call query and window the application would make.
struct Side {
    SmartPointer<qen::Host> host;
    SmartPointer<qen::CFSNetwork> network;
    SmartPointer<qen::Peer> peer;
    SmartPointer<qen::PhoneClient> client;
    SmartPointer<qen::PhoneClient::PhoneQuery> query;
    SmartPointer<qen::GadgetPhoneCall> window;

    qen::test::FakeAudioInput* microphone() const {
        return static_cast<qen::test::FakeAudioInput*>(query->getAudioInput());
    }
    bool audioRuns() const { return query->getAudioInput() && query->getAudioOutput(); }
};

class PhoneCallLoopbackTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(1000);
        temp.makeDirectory("home");
        std::vector<std::string> environment = {"HOME=" + (temp / "home"), "PATH=/usr/bin:/bin"};
        qen::test::addSanitizerOptions(environment);
        ASSERT_TRUE(server.start(qen::test::buildPath(QEN_TEST_SERVER),
                                 {"--config", qen::test::buildPath(QEN_TEST_SERVER_CONFIG)}, environment,
                                 temp.path()));
        ASSERT_TRUE(server.waitForOutput("listening on 127.0.0.1:", StartLimit)) << server.errors();
        ASSERT_TRUE(server.waitForOutput("\n", StartLimit, server.output().find("listening on")));
        const size_t at =
            server.output().find("listening on 127.0.0.1:") + std::strlen("listening on 127.0.0.1:");
        port = std::stoi(server.output().substr(at));
        devices.bind(system());
        signIn(alice, "alice", "wonderland-7");
        signIn(bob, "bob", "looking;glass");
        ASSERT_TRUE(pumpUntil([this] { return alice.peer->isReady() && bob.peer->isReady(); }));
        for (Side* side : {&alice, &bob}) {
            side->client = new qen::PhoneClient(side->peer.get(), "phone");
            side->query = new qen::PhoneClient::PhoneQuery(side->client.get());
            side->window = new qen::GadgetPhoneCall;
            side->window->linkToQuery(side->query.get());
        }
        ASSERT_TRUE(pumpUntil(
            [this] { return alice.client->getServicePort() >= 0 && bob.client->getServicePort() >= 0; }));
        // The server takes each connection's packets in order: once a status report comes back,
        // the call session that was asked for before it is open, and announcements can find it.
        for (Side* side : {&alice, &bob})
            side->peer->startStatusReportQuery();
        ASSERT_TRUE(pumpUntil([this] {
            return !alice.peer->getLastStatusReport().empty() && !bob.peer->getLastStatusReport().empty();
        }));
        aliceGUID = alice.peer->serverUserGUID;
        bobGUID = bob.peer->serverUserGUID;
        ASSERT_NE(aliceGUID, GUID());
        ASSERT_NE(bobGUID, GUID());
        ASSERT_NE(aliceGUID, bobGUID);
    }
    void TearDown() override {
        for (Side* side : {&alice, &bob}) {
            side->window = nullptr;
            side->query = nullptr;
            side->client = nullptr;
            if (side->peer)
                side->peer->close(qen::NetCode::ClosedLocally);
            side->peer = nullptr;
            side->host = nullptr;
            side->network = nullptr;
        }
        system().processEvents(0);
        qen::test::FakeDevices::current() = nullptr;
        if (server.pid() > 0) {
            server.sendSignal(SIGTERM);
            const int status = server.finish(StartLimit);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << server.errors();
        }
        FrameClockTest::TearDown();
    }

    void signIn(Side& side, const char* login, const char* password) {
        side.host = new qen::Host;
        side.network = new qen::CFSNetwork;
        side.host->addNetwork(side.network.get());
        side.peer = side.host->connectTo(("qsp://127.0.0.1:" + std::to_string(port)).c_str(), false, 0);
        ASSERT_NE(side.peer, nullptr);
        side.peer->setAuthentication(login, password);
    }

    // One tick of the application on both sides: main-loop step, each call query's audio check,
    // each host's pump.
    void tick() {
        system().processEvents(0);
        for (Side* side : {&alice, &bob}) {
            if (side->query)
                side->query->processEvents();
            side->host->processEvents();
        }
    }
    // Ticks until the condition holds, waiting on the sockets in between; false after the limit,
    // which only a broken build reaches.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + StartLimit;
        for (;;) {
            tick();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            qen::SocketSelectSet set;
            alice.network->fillSelectSet(&set);
            bob.network->fillSelectSet(&set);
            set.wait(1);
        }
    }
    static std::vector<int16_t> tone(int count, double hertz) {
        std::vector<int16_t> samples(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            samples[size_t(i)] = int16_t(6000 * std::sin(2 * M_PI * hertz * i / 8000));
        return samples;
    }

    qen::test::TemporaryDirectory temp;
    qen::test::ChildProcess server;
    int port = 0;
    qen::test::FakeDevices devices;
    Side alice;
    Side bob;
    GUID aliceGUID;
    GUID bobGUID;
};

TEST_F(PhoneCallLoopbackTest, CallAcceptTalkBothWaysAndHangUp) {
    // Alice calls Bob; the relay tells Bob who calls.
    alice.window->slotInitiateCall(bobGUID);
    ASSERT_TRUE(pumpUntil([this] { return bob.window->getIncomingCaller() == aliceGUID; }));
    EXPECT_EQ(std::string(bob.window->getStatusText()), "Incoming call");
    EXPECT_FALSE(bob.audioRuns()) << "ringing opens no microphone";
    EXPECT_FALSE(alice.audioRuns()) << "calling opens no microphone";

    // Bob accepts; Alice hears of it and both sides' audio runs.
    bob.window->slotAccept();
    ASSERT_TRUE(
        pumpUntil([this] { return alice.window->isInCall() && alice.audioRuns() && bob.audioRuns(); }));
    EXPECT_EQ(alice.window->getPartner(), bobGUID);
    EXPECT_EQ(bob.window->getPartner(), aliceGUID);

    // 20 ms from each microphone reach the other side's playback queue as 320 bytes.
    alice.microphone()->feed(tone(160, 440));
    ASSERT_TRUE(pumpUntil([this] { return bob.query->getPlaybackBuffers().getSizeInBytes() >= 320; }));
    EXPECT_EQ(bob.query->getPlaybackBuffers().getSizeInBytes(), 320u);
    bob.microphone()->feed(tone(160, 300));
    ASSERT_TRUE(pumpUntil([this] { return alice.query->getPlaybackBuffers().getSizeInBytes() >= 320; }));
    EXPECT_EQ(alice.query->getPlaybackBuffers().getSizeInBytes(), 320u);

    // Alice hangs up: her audio stops on her next tick, Bob's on the tick after the news arrives.
    alice.window->slotCancel();
    tick();
    EXPECT_FALSE(alice.audioRuns());
    ASSERT_TRUE(pumpUntil([this] { return !bob.window->isInCall(); }));
    EXPECT_FALSE(bob.window->isActive());
    EXPECT_EQ(bob.window->getPartner(), GUID());
    // pumpUntil ran the tick whose pump delivered the news after the queries' checks; the next
    // tick's check stops Bob's devices.
    bob.query->processEvents();
    EXPECT_FALSE(bob.audioRuns());
}

TEST_F(PhoneCallLoopbackTest, ACallerGivingUpWhileRingingClearsTheCallee) {
    alice.window->slotInitiateCall(bobGUID);
    ASSERT_TRUE(pumpUntil([this] { return bob.window->getIncomingCaller() == aliceGUID; }));
    alice.window->slotCancel();
    ASSERT_TRUE(pumpUntil([this] { return bob.window->getIncomingCaller() == GUID(); }));
    EXPECT_FALSE(bob.window->isActive());
    // Accepting now does nothing: the call is gone.
    bob.window->slotAccept();
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_FALSE(bob.window->isInCall());
    EXPECT_FALSE(alice.window->isInCall());
    EXPECT_TRUE(devices.inputs.empty());
}

} // namespace
