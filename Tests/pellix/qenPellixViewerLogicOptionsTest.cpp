// qen::PellixViewerLogic's server options: the lookups over hand-built options items (wrong value
// types skipped, the first pair of the wanted type winning, a key that is not text ending the
// lookup, 64-bit values giving their low 32 bits), the accessors' defaults and bounds, and the
// fetch from an "optionsstore" stub on a serving host over loopback TCP.
#include "pellix/qenPellixViewerLogic.h"

#include "core/types/qenPacket.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenScriptedService.h"
#include "net/qenStoreClient.h"
#include "net/qenStoreProtocol.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenLogLines.h"
#include "support/qenLoopbackFixture.h"
#include "support/qenServerUsers.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qen::Item;
using qen::PellixViewerLogic;
using qen::SmartPointer;
namespace StoreProtocol = qen::StoreProtocol;

TEST(PellixViewerLogicOptionsTest, LookupsFollowTheFirstPairOfTheWantedType) {
    struct Case {
        const char* name;
        std::function<void(Item&)> build;
        int expectedInt;          // getOptionAsInt("k", -7)
        std::string expectedText; // getOptionAsString("k", "dflt")
    };
    const std::vector<Case> cases = {
        {"empty", [](Item&) {}, -7, "dflt"},
        {"integer",
         [](Item& o) {
             o.addString("k");
             o.addInteger(42);
         },
         42, "dflt"},
        {"text",
         [](Item& o) {
             o.addString("k");
             o.addString("v");
         },
         -7, "v"},
        {"double then integer",
         [](Item& o) {
             o.addString("k");
             o.addFloat(1.5);
             o.addString("k");
             o.addInteger(9);
         },
         9, "dflt"},
        {"buffer then text",
         [](Item& o) {
             o.addString("k");
             o.addBuffer("ab", 2);
             o.addString("k");
             o.addString("t");
         },
         -7, "t"},
        {"two integers: first wins",
         [](Item& o) {
             o.addString("k");
             o.addInteger(1);
             o.addString("k");
             o.addInteger(2);
         },
         1, "dflt"},
        {"other keys first",
         [](Item& o) {
             o.addString("kk");
             o.addInteger(5);
             o.addString("");
             o.addInteger(6);
             o.addString("k");
             o.addInteger(-3);
         },
         -3, "dflt"},
        {"integer key ends the lookup",
         [](Item& o) {
             o.addInteger(3);
             o.addInteger(4);
             o.addString("k");
             o.addInteger(8);
         },
         -7, "dflt"},
        {"64-bit value gives its low 32 bits",
         [](Item& o) {
             o.addString("k");
             o.addInteger(int64_t(0x100000005));
         },
         5, "dflt"},
        {"negative 8-bit value keeps its sign",
         [](Item& o) {
             o.addString("k");
             o.addInteger(-2);
         },
         -2, "dflt"},
        {"key without value", [](Item& o) { o.addString("k"); }, -7, "dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item options;
        c.build(options);
        EXPECT_EQ(PellixViewerLogic::optionAsInt(options, "k", -7), c.expectedInt);
        EXPECT_EQ(std::string(PellixViewerLogic::optionAsString(options, "k", "dflt")), c.expectedText);
    }
}

// A lookup reads only the item's own bytes, even when its last element claims more.
TEST(PellixViewerLogicOptionsTest, TruncatedItemsGiveTheDefault) {
    Item whole;
    whole.addString("k");
    whole.addString("a long enough value");
    for (uint32_t length = 0; length < whole.length(); ++length) {
        Item cut;
        cut.setData(whole.data(), length);
        EXPECT_EQ(std::string(PellixViewerLogic::optionAsString(cut, "k", "dflt")), "dflt") << length;
    }
}

// A logic over a fresh working directory, and a serving host on loopback TCP with one user and
// an "optionsstore" stub that answers as each test scripts it. The logic's host is the calling
// host of the loopback fixture.
class PellixViewerLogicServerOptionsTest : public qen::test::LoopbackTest {
protected:
    void SetUp() override {
        LoopbackTest::SetUp();
        setUTC(133590960000000000);
        temp.makeDirectory("work");
        logic = new PellixViewerLogic((temp / "work").c_str(), nullptr, &loginUI);
        logic->m_network = new qen::CFSNetwork;
        logic->m_host->addNetwork(logic->m_network.get());
        clientHost = logic->m_host;
        clientNetwork = logic->m_network;
        logic->signalOptionsChanged.connect([this] { ++optionsChanged; });
    }
    void TearDown() override {
        if (clientPeer)
            clientPeer->close(qen::NetCode::ClosedLocally);
        logic->m_peer = nullptr;
        logic = nullptr;
        optionsStore = nullptr;
        LoopbackTest::TearDown();
    }

    // Signs the logic's host in to the serving host and opens the options client on the
    // connection, as the remote sign-in does; the local user of that connection is signed in.
    // The logic's tick runs with every pump, so the state set here is one it accepts.
    void connect() {
        serverUsers = std::make_unique<qen::test::ServerUsers>(*serverHost);
        serverUsers->add("olga", "options-4-olga");
        optionsStore = new qen::test::ScriptedService("optionsstore");
        serverHost->registerService(optionsStore.get());
        logic->m_peer =
            LoopbackTest::connect([](qen::Peer* peer) { peer->setAuthentication("olga", "options-4-olga"); });
        ASSERT_NE(logic->m_peer, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return bothReady() || logic->m_peer->isClosed(); }));
        ASSERT_TRUE(bothReady());
        logic->m_optionsStoreClient = new qen::StoreClient(logic->m_peer.get(), "optionsstore");
        logic->m_localUserItem = logic->m_peer->clientUserItem;
        ASSERT_FALSE(logic->m_localUserItem.isEmpty());
        logic->m_localUserGUID = logic->m_peer->serverUserGUID;
        logic->m_localLoggedIn = true;
        // The connection's first-ready work is this fixture's: the tick leaves it alone.
        logic->m_remoteReadyHandled = true;
    }
    // A fixed number of steps with waits on the sockets between them, for what must not happen.
    void pumpSteps(int steps) {
        int step = 0;
        pumpUntil([&] { return ++step > steps; });
    }

    static Item optionsKey() {
        Item key;
        key.addString("client_options");
        return key;
    }
    static Item options(int inactivity) {
        Item value;
        value.addString("inactivity_lock_time_without_passcode");
        value.addInteger(inactivity);
        value.addString("user_displayname");
        value.addString("Dr. Olga");
        return value;
    }
    static SmartPointer<qen::Packet> getSuccess(const Item& value) {
        SmartPointer<qen::Packet> packet(new qen::Packet(StoreProtocol::GetSuccess, -1));
        packet->setItem("value", value);
        return packet;
    }
    static SmartPointer<qen::Packet> getFail() {
        static StoreProtocol::typeGetFail scheme;
        return SmartPointer<qen::Packet>(new qen::Packet(&scheme, -1));
    }
    // The options stored under the signed-in user's record.
    const Item* storedOptions() const {
        Item at = logic->m_localUserItem;
        at.addString("options");
        return at.fetch();
    }
    bool queryEnded() const { return logic->m_optionsQuery && !logic->m_optionsQuery->getClient(); }

    qen::test::TemporaryDirectory temp;
    qen::test::FakeLoginUI loginUI;
    SmartPointer<PellixViewerLogic> logic;
    std::unique_ptr<qen::test::ServerUsers> serverUsers;
    SmartPointer<qen::test::ScriptedService> optionsStore;
    int optionsChanged = 0;
};

// An empty options item gives every default; set options are read by their accessors, a charset
// the strings cannot send falls back to ISO-8859-1 with a warning, and a long display name is cut
// at a character boundary.
TEST_F(PellixViewerLogicServerOptionsTest, AccessorsReadTheirOptionsAndDefaults) {
    EXPECT_FALSE(logic->isMessagingDisabled());
    EXPECT_FALSE(logic->isPhoneCallEnabled());
    EXPECT_FALSE(logic->isMessagingDemoMode());
    EXPECT_TRUE(logic->isQRStationFieldDisabled());
    EXPECT_EQ(logic->getQRCharset(), 1);
    EXPECT_EQ(std::string(logic->getUserDisplayName()), "");

    auto set = [&](const char* key, int value) {
        logic->m_options.clear();
        logic->m_options.addString(key);
        logic->m_options.addInteger(value);
    };
    set("disable_messaging", 2);
    EXPECT_TRUE(logic->isMessagingDisabled());
    set("enable_phone_call", 1);
    EXPECT_TRUE(logic->isPhoneCallEnabled());
    set("messaging_demo_mode", -1);
    EXPECT_TRUE(logic->isMessagingDemoMode());
    set("enable_qr_station_field", 1);
    EXPECT_FALSE(logic->isQRStationFieldDisabled());

    // qen::String's charset codes: 0 UTF-8, 1 ISO-8859-1, 8 ISO-8859-8.
    for (int code : {0, 1, 8}) {
        set("qr_charset", code);
        qen::test::LogLines log;
        EXPECT_EQ(logic->getQRCharset(), code);
        EXPECT_EQ(log.count(qen::logging::Warning, "qr_charset"), 0);
    }
    for (int code : {2, 7, -1, 1000}) {
        set("qr_charset", code);
        qen::test::LogLines log;
        EXPECT_EQ(logic->getQRCharset(), 1) << code;
        EXPECT_EQ(log.count(qen::logging::Warning, "qr_charset"), 1) << code;
    }

    // 255 ASCII bytes then a two-byte character: a cut at 256 would split it.
    const std::string split = std::string(255, 'a') + "\xC3\xA9" + "tail";
    const std::string fits = std::string(254, 'b') + "\xC3\xA9";
    const std::string multi = std::string(253, 'c') + "\xE2\x82\xAC" + "\xE2\x82\xAC";
    struct Case {
        std::string stored, shown;
    };
    for (const Case& c : {Case{"Dr. Dora", "Dr. Dora"}, Case{split, std::string(255, 'a')}, Case{fits, fits},
                          Case{multi, std::string(253, 'c') + "\xE2\x82\xAC"}}) {
        logic->m_options.clear();
        logic->m_options.addString("user_displayname");
        logic->m_options.addString(c.stored.c_str());
        const std::string shown = logic->getUserDisplayName();
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(shown.size(), 256u);
    }
}

// A successful fetch asks the stub for "client_options", keeps the result in memory and under the
// user's record, recomputes the lock times and tells the receivers once; a failed one changes
// nothing.
TEST_F(PellixViewerLogicServerOptionsTest, FetchTakesTheServersOptions) {
    connect();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(logic->m_inactivityLockTime, 290);

    optionsStore->answerNextWith({getSuccess(options(120))});
    logic->remoteOptionsGet(optionsKey());
    ASSERT_TRUE(pumpUntil([&] { return queryEnded(); }));
    ASSERT_EQ(optionsStore->requests.size(), 1u);
    qen::Packet* request = optionsStore->requests[0].packet.get();
    ASSERT_TRUE(request->fit(StoreProtocol::Get));
    EXPECT_EQ(request->getItem("key"), optionsKey());
    EXPECT_EQ(logic->m_options, options(120));
    ASSERT_NE(storedOptions(), nullptr);
    EXPECT_EQ(*storedOptions(), options(120));
    EXPECT_EQ(logic->m_inactivityLockTime, 120);
    EXPECT_EQ(std::string(logic->getUserDisplayName()), "Dr. Olga");
    EXPECT_EQ(optionsChanged, 1);

    // GetFail: a new query ran, but the options, the stored copy and the lock times stay.
    optionsStore->answerNextWith({getFail()});
    logic->remoteOptionsGet(optionsKey());
    ASSERT_TRUE(pumpUntil([&] { return queryEnded(); }));
    EXPECT_EQ(optionsStore->requests.size(), 2u);
    EXPECT_EQ(logic->m_options, options(120));
    EXPECT_EQ(*storedOptions(), options(120));
    EXPECT_EQ(logic->m_inactivityLockTime, 120);
    EXPECT_EQ(optionsChanged, 1);
}

// While a fetch waits, another starts none; the waiting one's result is still taken.
TEST_F(PellixViewerLogicServerOptionsTest, OneFetchAtATime) {
    connect();
    ASSERT_FALSE(HasFatalFailure());
    logic->remoteOptionsGet(optionsKey());
    ASSERT_TRUE(pumpUntil([&] { return optionsStore->requests.size() == 1; }));
    SmartPointer<qen::StoreClient::StoreGetQuery> first = logic->m_optionsQuery;
    logic->remoteOptionsGet(optionsKey());
    pumpSteps(5);
    EXPECT_EQ(optionsStore->requests.size(), 1u);
    EXPECT_EQ(logic->m_optionsQuery, first);

    ASSERT_NE(serverPeer(), nullptr);
    optionsStore->sendTo(serverPeer(), optionsStore->requests[0].packet->getSourcePort(),
                         getSuccess(options(60)).get());
    ASSERT_TRUE(pumpUntil([&] { return queryEnded(); }));
    EXPECT_EQ(logic->m_options, options(60));
    EXPECT_EQ(optionsChanged, 1);
}

// Without an options client, or once its connection is gone, nothing starts.
TEST_F(PellixViewerLogicServerOptionsTest, NoFetchWithoutAConnection) {
    logic->remoteOptionsGet(optionsKey());
    EXPECT_EQ(logic->m_optionsQuery, nullptr);

    connect();
    ASSERT_FALSE(HasFatalFailure());
    logic->m_peer->close(qen::NetCode::ClosedLocally);
    ASSERT_TRUE(pumpUntil([&] { return logic->m_optionsStoreClient->getPeer() == nullptr; }));
    logic->remoteOptionsGet(optionsKey());
    EXPECT_EQ(logic->m_optionsQuery, nullptr);
    pumpSteps(3);
    EXPECT_TRUE(optionsStore->requests.empty());
    EXPECT_EQ(optionsChanged, 0);
}

} // namespace
