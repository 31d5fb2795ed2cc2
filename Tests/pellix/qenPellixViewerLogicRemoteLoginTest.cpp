// qen::PellixViewerLogic signing in to a serving host on 127.0.0.1 with stub services: the status
// pairs from login to ready, the first-ready work done once, refusals before any dial, mutes
// while signed in, the once-a-second redial after a lost connection, a user changed under the
// signed-in user, the password change, the resume with the device identity, the PIN road, and
// the connection's status texts. The logic's host is the calling host of the loopback fixture
// and its tick runs in every pump.
#include "pellix/qenPellixViewerLogic.h"

#include "crypto/qenSRPServer.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "net/qenClientUserTable.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootClient.h"
#include "net/qenScriptedService.h"
#include "net/qenServerUserTable.h"
#include "net/qenSignInFixture.h"
#include "pellix/qenNotificationManager.h"
#include "pellix/qenPellixTesting.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenRepository.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenLogLines.h"
#include "support/qenLoopbackFixture.h"
#include "support/qenSecretSearch.h"
#include "support/qenServerUsers.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::PellixViewerLogic;
using qen::SmartPointer;
using qen::test::childKey;
using qen::test::integerItem;
using qen::test::storedInteger;
using Pairs = std::vector<std::pair<int, int>>;
using Outcome = PellixViewerLogic::PasswordChangeOutcome;
using Outcomes = std::vector<std::pair<Outcome, std::string>>;

constexpr const char* OlgaPassword = "Olga-Remote-Secret-7";
constexpr int64_t Start = 133590960000000000;

class PellixViewerLogicRemoteLoginTest : public qen::test::LoopbackTest {
protected:
    void SetUp() override {
        LoopbackTest::SetUp();
        setUTC(Start);
        serverUsers = std::make_unique<qen::test::ServerUsers>(*serverHost);
        olga = serverUsers->add("olga", OlgaPassword);
        for (const char* name : {"userstore", "optionsstore", "repository", "audiorepositoryservice",
                                 "remotequeryretrieve", "phone", "contactlist", "SyncEventLog"}) {
            services[name] = new qen::test::ScriptedService(name);
            serverHost->registerService(services[name].get());
        }
        makeLogic("work");
    }
    void TearDown() override {
        dropLogic();
        services.clear();
        LoopbackTest::TearDown();
    }

    // A logic over the working directory `name`, its host the fixture's calling host.
    void makeLogic(const std::string& name) {
        if (!temp.exists(name))
            temp.makeDirectory(name);
        logic = new PellixViewerLogic((temp / name).c_str(), nullptr, &loginUI);
        logic->m_network = new qen::CFSNetwork;
        logic->m_host->addNetwork(logic->m_network.get());
        clientHost = logic->m_host;
        clientNetwork = logic->m_network;
        logic->signalShowMessage.connect([this](qen::AuthenticationCode code, const char* text) {
            messages.emplace_back(int(code), text);
        });
        logic->signalPasswordChangeFinished.connect(
            [this](Outcome outcome, const char* text) { outcomes.emplace_back(outcome, text); });
    }
    void dropLogic() {
        if (logic && logic->m_peer)
            logic->m_peer->close(qen::NetCode::ClosedLocally);
        pump();
        clientHost = nullptr;
        clientNetwork = nullptr;
        logic = nullptr;
    }

    // The frame clock to `ms` after the logic's last connection attempt, then one pump.
    void pumpAtAttemptDistance(uint32_t ms) {
        const uint32_t now = system().getTime();
        const uint32_t target = logic->m_lastConnectAttempt + ms;
        pump(target > now ? target - now : 0);
    }
    bool remoteReady() const {
        return logic->m_peer && logic->m_peer->isReady() && logic->m_remoteReadyHandled;
    }
    // Signs olga in with the password and pumps until the connection is ready and the local
    // user signed in.
    bool signIn(const char* password = OlgaPassword) {
        logic->login(serverURI().c_str(), "olga", password, nullptr);
        pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
        return pumpUntil([&] {
                   return (remoteReady() && logic->m_localLoggedIn) || !logic->m_remoteLoginWanted;
               }) &&
               remoteReady() && logic->m_localLoggedIn;
    }
    // A fixed number of pumps, for what must not happen.
    void pumpSteps(int steps, uint32_t ms = 0) {
        for (int i = 0; i < steps; ++i)
            pump(ms);
    }
    size_t requestsAt(const char* service) { return services[service]->requests.size(); }
    qen::Peer* lastServerPeer() const { return serverPeers.empty() ? nullptr : serverPeers.back().get(); }
    void clearRecords() {
        loginUI.calls.clear();
        messages.clear();
    }
    // The program started again over the folder: the session resumes with the device identity.
    bool resume(const std::string& folder = "work") {
        dropLogic();
        makeLogic(folder);
        pump();
        pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
        return pumpUntil([&] { return remoteReady() || !logic->m_remoteLoginWanted; }) && remoteReady() &&
               logic->m_peer->authenticationMode == qen::Peer::ModeToken;
    }
    // Signed-in users may change their passwords, as on the test server.
    void allowPasswordChanges() {
        for (const SmartPointer<qen::Peer>& peer : serverPeers)
            peer->grantRight("root.change_password");
        serverHost->signalPeerReady.connect([](qen::Peer* peer) {
            if (!peer->isOutgoing())
                peer->grantRight("root.change_password");
        });
    }
    // The server ends the connection, as when it stops; true once the client is ready again on a
    // connection of its own making, its local session kept throughout.
    bool reconnectAfterLoss() {
        const size_t peers = serverPeers.size();
        lastServerPeer()->close(qen::NetCode::ClosedLocally);
        clearRecords();
        return pumpRedialling([&] {
                   return (serverPeers.size() > peers && remoteReady()) || !logic->m_remoteLoginWanted ||
                          !logic->m_localLoggedIn;
               }) &&
               remoteReady() && logic->m_localLoggedIn;
    }
    // Pumps until done; whenever the logic waits to dial, the clock moves past the redial
    // distance, so every attempt it wants is made.
    bool pumpRedialling(const std::function<bool()>& done) {
        return pumpUntil([&] {
            if (!logic->m_peer && logic->m_remoteLoginWanted)
                advanceClock(PellixViewerLogic::ConnectAttemptInterval + 1);
            return done();
        });
    }
    // The server's verifier of olga becomes that of another password, kept for the logic's device
    // alone, as a change made on this device would leave it.
    void serverHoldsForDevice(const char* password) {
        Item entry;
        qen::String error;
        ASSERT_TRUE(serverUsers->table->userFind("olga", entry, error));
        SmartPointer<qen::SRPServer::UserRecord> record = qen::SRPServer::createUserRecord("olga", password);
        qen::ConstByteSpan salt{record->salt.data(), uint32_t(record->salt.size())};
        qen::ConstByteSpan verifier{record->verifier.data(), uint32_t(record->verifier.size())};
        ASSERT_TRUE(
            serverUsers->table->userSetPassword(entry, logic->m_localDeviceGUID, salt, verifier, error));
    }

    qen::test::PellixTexts texts;
    qen::test::TemporaryDirectory temp;
    qen::test::FakeLoginUI loginUI;
    SmartPointer<PellixViewerLogic> logic;
    std::unique_ptr<qen::test::ServerUsers> serverUsers;
    std::map<std::string, SmartPointer<qen::test::ScriptedService>> services;
    std::vector<std::pair<int, std::string>> messages;
    Outcomes outcomes;
    GUID olga;
    const char* fresh = "Olga-Fresh-Secret-8";
};

// login → failed first local login (unknown user) → dial more than a second later → ready with
// the password stored and mapped → local login. The first-ready work runs once; no secret
// reaches a log line.
TEST_F(PellixViewerLogicRemoteLoginTest, SignInReachesReadyAndDoesTheFirstReadyWorkOnce) {
    qen::test::LogLines log;
    logic->login(serverURI().c_str(), "olga", OlgaPassword, nullptr);
    EXPECT_EQ(loginUI.statuses(), (Pairs{{4, 12}, {3, 11}}));
    pump();
    EXPECT_EQ(loginUI.statuses().back(), (std::pair<int, int>{2, 5}));
    EXPECT_EQ(log.count(qen::logging::Info, ", m_remoteTriggerLocalLogin=1"), 1);
    // Not at exactly one second after the previous attempt, at the first tick after it.
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval);
    EXPECT_EQ(logic->m_peer, nullptr);
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_NE(logic->m_peer, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return remoteReady() && logic->m_localLoggedIn; }));
    ASSERT_TRUE(pumpUntil([&] {
        return requestsAt("optionsstore") && requestsAt("remotequeryretrieve") && requestsAt("repository") &&
               requestsAt("contactlist");
    }));

    EXPECT_EQ(loginUI.statuses(), (Pairs{{4, 12}, {3, 11}, {2, 5}, {3, 11}, {3, 10}, {1, 1}}));
    EXPECT_TRUE(logic->userCanAccessUI());
    EXPECT_EQ(logic->m_localUserGUID, olga);
    EXPECT_TRUE(logic->verifyPasswordLocally(OlgaPassword));
    GUID mapped;
    qen::String error;
    EXPECT_TRUE(logic->m_clientUserTable->mappingFind((serverURI() + ":olga").c_str(), mapped, error));
    EXPECT_EQ(mapped, olga);
    EXPECT_TRUE(logic->m_peer->hasRight("root.status"));
    EXPECT_NE(logic->m_repositoryChangedQuery, nullptr);
    EXPECT_NE(logic->m_phoneQuery, nullptr);
    EXPECT_NE(logic->m_remoteQRInfoQuery, nullptr);
    EXPECT_FALSE(logic->m_remoteOptionsPending);
    // The options, the archive information, the server list and messaging's clients were asked.
    EXPECT_EQ(requestsAt("optionsstore"), 1u);
    EXPECT_GE(requestsAt("remotequeryretrieve"), 1u);
    EXPECT_EQ(requestsAt("repository"), 1u);
    const size_t contacts = requestsAt("contactlist");
    EXPECT_GE(contacts, 1u);

    // Later ticks do none of it again.
    pumpSteps(5, 200);
    EXPECT_EQ(loginUI.statuses().size(), 6u);
    EXPECT_EQ(requestsAt("optionsstore"), 1u);
    EXPECT_EQ(requestsAt("repository"), 1u);
    EXPECT_EQ(requestsAt("contactlist"), contacts);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find(OlgaPassword), std::string::npos) << line.text;
    }
    EXPECT_EQ(std::string(logic->getConnectionStatus()), "Connected to (t) " + serverURI());
    EXPECT_TRUE(logic->isCompletelyConnectedAndAuthenticated());
}

// Refusals before any dial: a user without a password, an address that cannot be dialled. The
// stored address stays and no further attempt follows.
TEST_F(PellixViewerLogicRemoteLoginTest, RefusalsNeverDial) {
    struct Case {
        std::string address;
        const char* user;
        const char* password;
        Pairs statuses; // the local login's first, then the attempt's
        std::vector<std::pair<int, std::string>> shown;
    };
    const std::vector<std::pair<int, std::string>> badAddress = {{0, "Invalid address (t)"}};
    const std::vector<Case> cases = {
        {serverURI(),
         "olga",
         "",
         {{2, 4}, {4, 12}, {4, 4}},
         {{0, "No password (t)"}, {0, "Invalid name (t)"}}},
        {"qsp://", "olga", "pw", {{2, 5}, {4, 12}, {4, 9}}, badAddress},
        {"qsp://127.0.0.1:0", "olga", "pw", {{2, 5}, {4, 12}, {4, 9}}, badAddress},
        {"qsp://127.0.0.1:65536", "olga", "pw", {{2, 5}, {4, 12}, {4, 9}}, badAddress},
        {"nope://127.0.0.1:1", "olga", "pw", {{2, 5}, {4, 12}, {4, 9}}, badAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " " + c.user);
        logic->login(c.address.c_str(), c.user, c.password, nullptr);
        clearRecords();
        // The first tick runs the local login and, a second after the last attempt, the dial.
        pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
        EXPECT_EQ(loginUI.statuses(), c.statuses);
        EXPECT_EQ(messages, c.shown);
        EXPECT_FALSE(logic->m_remoteLoginWanted);
        EXPECT_EQ(std::string(logic->getServer()), c.address);
        clearRecords();
        pumpSteps(3, 1001);
        EXPECT_TRUE(loginUI.statuses().empty());
        EXPECT_TRUE(serverPeers.empty());
    }
}

// A mute while signed in ends both sessions and resets the stored password; no redial. The
// PIN request locks the session first and asks for the PIN; a failed authentication tells the
// screen; other codes reach signalShowMessage.
TEST_F(PellixViewerLogicRemoteLoginTest, MutesWhileSignedInEndBothSessions) {
    struct Case {
        int code;
        Pairs statuses;
        std::vector<std::string> screen; // further calls of the sign-in screen
        bool shown;                      // reached signalShowMessage
    };
    const std::vector<Case> cases = {
        {12, {{2, 3}, {2, 2}, {2, 14}, {4, 12}, {4, 14}}, {"enablePin"}, false},
        {4, {{2, 2}, {2, 8}, {4, 12}, {4, 8}}, {}, true},
        {3, {{2, 2}, {2, 7}, {4, 12}, {4, 7}}, {}, true},
        {2, {{2, 2}, {2, 6}, {4, 12}, {4, 6}}, {"informAuthenticationFailed"}, false},
        {10, {{2, 2}, {2, 6}, {4, 12}, {4, 6}}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(signIn());
        const Item entry = logic->m_localUserItem;
        clearRecords();
        lastServerPeer()->getRootClient()->sendUserMessage(qen::AuthenticationCode(c.code),
                                                           "server says %s%n", nullptr);
        ASSERT_TRUE(pumpUntil([&] { return !logic->m_remoteLoginWanted; }));
        EXPECT_EQ(loginUI.statuses(), c.statuses);
        std::vector<std::string> others;
        for (const auto& call : loginUI.calls)
            if (call.operation != "informStatus")
                others.push_back(call.operation);
        EXPECT_EQ(others, c.screen);
        if (c.code == 12) {
            EXPECT_EQ(loginUI.calls[1].message, "server says %s%n");
            EXPECT_TRUE(loginUI.calls[1].hasPassword);
            EXPECT_EQ(std::string(logic->m_pinRequestPassword), OlgaPassword);
        }
        EXPECT_EQ(messages.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(messages[0], (std::pair<int, std::string>{c.code, "server says %s%n"}));
        }
        EXPECT_FALSE(logic->m_localLoggedIn);
        EXPECT_EQ(logic->m_peer, nullptr);
        qen::String error;
        EXPECT_FALSE(logic->m_clientUserTable->userVerifyPassword(entry, OlgaPassword, error));
        const size_t peers = serverPeers.size();
        pumpSteps(3, 1001);
        EXPECT_EQ(serverPeers.size(), peers);
    }
}

// A lost connection reports (3, 13), with a PIN (3, 16), never (4, 12), and redials at the first
// tick more than a second after the last attempt, without limit and without growing delays.
TEST_F(PellixViewerLogicRemoteLoginTest, LostConnectionsAreRedialledOnceASecond) {
    ASSERT_TRUE(signIn());
    clearRecords();
    lastServerPeer()->close(qen::NetCode::ClosedLocally);
    ASSERT_TRUE(pumpUntil([&] { return logic->m_peer == nullptr; }));
    EXPECT_EQ(loginUI.statuses(), (Pairs{{3, 13}}));
    EXPECT_TRUE(logic->m_remoteLoginWanted);
    EXPECT_TRUE(logic->m_localLoggedIn);
    EXPECT_EQ(std::string(logic->getConnectionStatus()), "Disconnected (t)");

    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval);
    EXPECT_EQ(logic->m_peer, nullptr);
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_NE(logic->m_peer, nullptr);
    EXPECT_TRUE(logic->m_peer->quiet);
    ASSERT_TRUE(pumpUntil([&] { return remoteReady(); }));
    EXPECT_EQ(loginUI.statuses(), (Pairs{{3, 13}, {3, 11}, {3, 10}}));

    // With a PIN in the credentials the loss reads (3, 16).
    logic->m_pin = "2468";
    clearRecords();
    lastServerPeer()->close(qen::NetCode::ClosedLocally);
    ASSERT_TRUE(pumpUntil([&] { return logic->m_peer == nullptr; }));
    EXPECT_EQ(loginUI.statuses(), (Pairs{{3, 16}}));
    logic->m_pin.clear();

    // A server that hangs up at once: an attempt every 1001 ms, as many as the time allows.
    serverNetwork->onAccepted = [this](qen::Peer* peer) {
        serverPeers.push_back(peer);
        peer->close(qen::NetCode::ClosedLocally);
    };
    const size_t before = serverPeers.size();
    for (int attempt = 0; attempt < 6; ++attempt) {
        pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
        ASSERT_NE(logic->m_peer, nullptr) << attempt;
        ASSERT_TRUE(pumpUntil([&] { return logic->m_peer == nullptr; })) << attempt;
    }
    EXPECT_EQ(serverPeers.size(), before + 6);
    for (const auto& pair : loginUI.statuses()) {
        EXPECT_NE(pair, (std::pair<int, int>{4, 12}));
    }
}

// A login that the server maps to another user than the signed-in local one: the local user is
// signed out and the server's user signed in on the next tick, trusted.
TEST_F(PellixViewerLogicRemoteLoginTest, UserChangedUnderTheSignedInUser) {
    const std::string full = serverURI() + ":olga";
    const GUID stale = system().generateGUID();
    Item entry;
    qen::String error;
    ASSERT_TRUE(logic->m_clientUserTable->userCreate(stale, entry, error));
    ASSERT_TRUE(logic->m_clientUserTable->userSetPassword(entry, OlgaPassword, error));
    ASSERT_TRUE(logic->m_clientUserTable->mappingCreate(full.c_str(), stale));
    qen::test::LogLines log;
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pumpUntil([&] { return logic->m_localUserGUID == olga; }));
    EXPECT_EQ(loginUI.statuses(),
              (Pairs{{4, 12}, {3, 11}, {1, 1}, {3, 11}, {2, 2}, {1, 0}, {3, 10}, {1, 1}}));
    EXPECT_EQ(log.count(qen::logging::Warning,
                        "userGUID changed while user is logged in, m_localFullUsername=" + full +
                            ", m_localUserGUID=" + std::string(stale.toString()) +
                            ", m_peer->getServerUserGUID()=" + std::string(olga.toString())),
              1);
    EXPECT_TRUE(logic->m_localLoggedIn);
    EXPECT_FALSE(logic->m_localLocked);
    EXPECT_TRUE(logic->verifyPasswordLocally(OlgaPassword));
}

// The change of the password. Nothing is stored before the server's answer; once it confirmed,
// the on-device table, the reconnect after a lost connection and a later PIN step use the new
// password, and the old one is refused wherever it is tried.
TEST_F(PellixViewerLogicRemoteLoginTest, APasswordChangeTakesEffectWithTheServersAnswerEverywhere) {
    serverHost->setTokenLoginSupported(true);
    ASSERT_TRUE(signIn());
    allowPasswordChanges();
    // A PIN step the server asked for earlier leaves its copy of the password.
    logic->m_pinRequestPassword = OlgaPassword;
    clearRecords();
    ASSERT_TRUE(logic->userChangePassword(OlgaPassword, fresh));
    EXPECT_TRUE(logic->isPasswordChangePending());
    EXPECT_FALSE(logic->userChangePassword(OlgaPassword, "Olga-Second-Secret-9"));
    EXPECT_TRUE(logic->verifyPasswordLocally(OlgaPassword));
    EXPECT_FALSE(logic->verifyPasswordLocally(fresh));
    ASSERT_TRUE(pumpUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, (Outcomes{{Outcome::Changed, "Password has been successfully changed"}}));
    EXPECT_FALSE(logic->isPasswordChangePending());
    EXPECT_TRUE(messages.empty()) << "the answer is the change's, not a message of its own";
    EXPECT_TRUE(logic->verifyPasswordLocally(fresh));
    EXPECT_FALSE(logic->verifyPasswordLocally(OlgaPassword));
    EXPECT_TRUE(serverUsers->accepts("olga", fresh));
    EXPECT_FALSE(serverUsers->accepts("olga", OlgaPassword));
    EXPECT_TRUE(logic->m_pinRequestPassword.empty());

    // The connection lost: the redial signs in with the new password, the session goes on.
    ASSERT_TRUE(reconnectAfterLoss());
    EXPECT_EQ(logic->m_peer->authenticationMode, qen::Peer::ModePassword);
    EXPECT_EQ(loginUI.statuses(), (Pairs{{3, 13}, {3, 11}, {3, 10}}));

    // A PIN step the server asks for gets the new password.
    lastServerPeer()->mute(qen::AuthenticationCode::PinLoginRequired, "Please update app to login", "ask");
    ASSERT_TRUE(pumpUntil([&] { return !logic->m_remoteLoginWanted; }));
    EXPECT_EQ(std::string(logic->m_pinRequestPassword), fresh);

    // Elsewhere, the old password is refused and the new one signs in.
    dropLogic();
    makeLogic("elsewhere");
    EXPECT_FALSE(signIn(OlgaPassword));
    EXPECT_TRUE(signIn(fresh));
}

// A session resumed with the device identity has no login to bind a new password to: it signs
// in with the current password first, without leaving the local session, then changes it. The
// reconnect and the next start after it sign in as before the change, with the new password or
// the device identity.
TEST_F(PellixViewerLogicRemoteLoginTest, AResumedSessionSignsInWithTheCurrentPasswordToChangeIt) {
    serverHost->setTokenLoginSupported(true);
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(resume());
    allowPasswordChanges();
    clearRecords();
    qen::test::SecretLogCheck secrets;
    secrets.secret(OlgaPassword);
    secrets.secret(fresh);
    ASSERT_TRUE(logic->userChangePassword(OlgaPassword, fresh));
    ASSERT_TRUE(pumpRedialling([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, (Outcomes{{Outcome::Changed, "Password has been successfully changed"}}));
    EXPECT_EQ(logic->m_peer->authenticationMode, qen::Peer::ModePassword);
    EXPECT_EQ(loginUI.calls.size(), 3u);
    EXPECT_EQ(loginUI.statuses(), (Pairs{{3, 13}, {3, 11}, {3, 10}}));
    EXPECT_TRUE(logic->m_localLoggedIn);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(logic->verifyPasswordLocally(fresh));
    EXPECT_TRUE(serverUsers->accepts("olga", fresh));
    EXPECT_FALSE(serverUsers->accepts("olga", OlgaPassword));

    // The server gone and back: the client signs in again by itself, with the new password.
    ASSERT_TRUE(reconnectAfterLoss());
    EXPECT_EQ(logic->m_peer->authenticationMode, qen::Peer::ModePassword);

    // The next start resumes with the device identity, which the change left to this device.
    ASSERT_TRUE(resume());
    EXPECT_TRUE(logic->verifyPasswordLocally(fresh));
    secrets.check();
}

// Refused changes store nothing anywhere and say why; the session goes on as it was.
TEST_F(PellixViewerLogicRemoteLoginTest, ARefusedPasswordChangeStoresNothing) {
    serverHost->setTokenLoginSupported(true);
    const std::string internalError = "Internal error occurred when changing the password";
    struct Row {
        const char* name;
        bool resumed;
        // Before the change: what the server holds or answers first.
        std::function<void()> arrange;
        Outcome outcome;
        std::string text;
        // The connection of the session afterwards.
        int mode;
    };
    const Row rows[] = {
        {"no right", false, [] {}, Outcome::NotAllowed, "You have no rights to change the password",
         qen::Peer::ModePassword},
        {"server error", false,
         [&] {
             lastServerPeer()->getRootClient()->sendUserMessage(qen::AuthenticationCode::Message,
                                                                internalError.c_str(), nullptr);
         },
         Outcome::Failed, internalError, qen::Peer::ModePassword},
        // The server holds another password than the device (set for this device alone).
        {"current password refused", true, [&] { serverHoldsForDevice("Olga-Server-Secret-5"); },
         Outcome::CurrentPasswordRefused, "", qen::Peer::ModeToken},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dropLogic();
        makeLogic(row.name);
        ASSERT_TRUE(signIn());
        if (row.resumed) {
            ASSERT_TRUE(resume(row.name));
        }
        clearRecords();
        outcomes.clear();
        const size_t peers = serverPeers.size();
        ASSERT_TRUE(logic->userChangePassword(OlgaPassword, fresh));
        row.arrange();
        ASSERT_TRUE(pumpRedialling([&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes, (Outcomes{{row.outcome, row.text}}));
        ASSERT_TRUE(pumpRedialling([&] { return remoteReady() || !logic->m_remoteLoginWanted; }));
        EXPECT_TRUE(remoteReady());
        EXPECT_EQ(logic->m_peer->authenticationMode, row.mode);
        EXPECT_TRUE(logic->m_localLoggedIn);
        EXPECT_TRUE(logic->verifyPasswordLocally(OlgaPassword));
        EXPECT_FALSE(logic->verifyPasswordLocally(fresh));
        EXPECT_FALSE(serverUsers->accepts("olga", fresh));
        for (const auto& call : loginUI.calls) {
            EXPECT_NE(call.operation, "informAuthenticationFailed");
            EXPECT_NE(call.first, 2) << "the local session was told of a problem";
            EXPECT_NE(call.first, 4) << "the connection was told of a problem";
        }
        for (const auto& [code, text] : messages)
            EXPECT_NE(text, "Password has been successfully changed");
        if (row.resumed) {
            EXPECT_GT(serverPeers.size(), peers + 1) << "back on the device identity";
        }
    }
}
// A change whose answer is lost with the connection is settled by the next sign-in, with the old
// password first: refused, the server took the change and the new one signs in; accepted, it did
// not. The refusal on the way is nobody's "sign-in failed". Signed out before the answer, the
// device opens with neither password until a sign-in at the server stores the one it accepted.
TEST_F(PellixViewerLogicRemoteLoginTest, AChangeWhoseAnswerIsLostIsSettledByTheNextSignIn) {
    struct Row {
        const char* name;
        // The direction held back from the change on, then cut with what it held.
        bool answerLost;
        Outcome outcome;
    };
    const Row rows[] = {
        {"answer lost", true, Outcome::Changed},
        {"request lost", false, Outcome::NotChanged},
    };
    startRelay();
    allowPasswordChanges();
    Item serverEntry;
    qen::String error;
    ASSERT_TRUE(serverUsers->table->userFind("olga", serverEntry, error));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(serverUsers->table->userSetPassword(serverEntry, OlgaPassword, error));
        dropLogic();
        makeLogic(row.name);
        ASSERT_TRUE(signIn());
        qen::test::RecordingRelay::Direction& held =
            row.answerLost ? relay->serverToClient : relay->clientToServer;
        held.holdPumps = std::numeric_limits<int>::max();
        const size_t before = held.held.size();
        ASSERT_TRUE(logic->userChangePassword(OlgaPassword, fresh));
        if (row.answerLost) {
            ASSERT_TRUE(pumpUntil([&] { return serverUsers->accepts("olga", fresh); }));
        } else {
            ASSERT_TRUE(pumpUntil([&] { return held.held.size() > before; }));
        }
        relay->cut();
        held.holdPumps = 0;
        clearRecords();
        outcomes.clear();
        ASSERT_TRUE(pumpRedialling([&] { return !outcomes.empty() || !logic->m_localLoggedIn; }));
        EXPECT_EQ(outcomes,
                  (Outcomes{{row.outcome, row.answerLost ? "Password has been successfully changed" : ""}}));
        ASSERT_TRUE(pumpRedialling([&] { return remoteReady() || !logic->m_remoteLoginWanted; }));
        EXPECT_TRUE(logic->m_localLoggedIn);
        EXPECT_EQ(logic->m_peer->authenticationMode, qen::Peer::ModePassword);
        EXPECT_EQ(serverUsers->accepts("olga", fresh), row.answerLost);
        EXPECT_EQ(logic->verifyPasswordLocally(fresh), row.answerLost);
        EXPECT_EQ(logic->verifyPasswordLocally(OlgaPassword), !row.answerLost);
        for (const auto& call : loginUI.calls) {
            EXPECT_NE(call.operation, "informAuthenticationFailed");
            EXPECT_NE(call.first, 2) << "the local session was told of a problem";
            EXPECT_NE(call.first, 4) << "the connection was told of a problem";
        }
        EXPECT_TRUE(messages.empty());
    }

    // Signed out before the answer came.
    ASSERT_TRUE(serverUsers->table->userSetPassword(serverEntry, OlgaPassword, error));
    dropLogic();
    makeLogic("signed out");
    ASSERT_TRUE(signIn());
    const Item entry = logic->m_localUserItem;
    relay->serverToClient.holdPumps = std::numeric_limits<int>::max();
    outcomes.clear();
    ASSERT_TRUE(logic->userChangePassword(OlgaPassword, fresh));
    logic->logout();
    EXPECT_EQ(outcomes, (Outcomes{{Outcome::Unconfirmed, ""}}));
    EXPECT_FALSE(logic->m_clientUserTable->userVerifyPassword(entry, OlgaPassword, error));
    EXPECT_FALSE(logic->m_clientUserTable->userVerifyPassword(entry, fresh, error));
    relay->serverToClient.holdPumps = 0;
    pump();
    const char* held = serverUsers->accepts("olga", fresh) ? fresh : OlgaPassword;
    ASSERT_TRUE(signIn(held));
    EXPECT_TRUE(logic->verifyPasswordLocally(held));
}

// A resumed session dials with the device identity, no sooner than a second after construction,
// and reaches ready; without a stored device password it never dials.
TEST_F(PellixViewerLogicRemoteLoginTest, ResumedSessionDialsWithTheDeviceIdentity) {
    serverHost->setTokenLoginSupported(true);
    ASSERT_TRUE(signIn());
    const Item record = logic->m_localUserItem;
    qen::String devicePassword;
    int pos = 0;
    ASSERT_TRUE(childKey(record, "devicePassword").fetch()->decodeElementAsString(pos, devicePassword));
    ASSERT_FALSE(devicePassword.empty());
    dropLogic();

    qen::test::LogLines log;
    makeLogic("work");
    clearRecords();
    pump();
    EXPECT_EQ(loginUI.statuses(), (Pairs{{1, 1}}));
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval);
    EXPECT_EQ(logic->m_peer, nullptr);
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_NE(logic->m_peer, nullptr);
    EXPECT_EQ(logic->m_peer->authenticationMode, qen::Peer::ModeToken);
    EXPECT_EQ(logic->m_peer->userGUID, olga);
    ASSERT_TRUE(pumpUntil([&] { return remoteReady() || !logic->m_remoteLoginWanted; }));
    EXPECT_TRUE(remoteReady());
    EXPECT_EQ(loginUI.statuses(), (Pairs{{1, 1}, {3, 11}, {3, 10}}));
    EXPECT_TRUE(logic->verifyPasswordLocally(OlgaPassword));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find(devicePassword.c_str()), std::string::npos) << line.text;
    }

    // The next start without the device password: (4, 12), (4, 4) and no dial.
    childKey(logic->m_localUserItem, "devicePassword").remove();
    dropLogic();
    const size_t peers = serverPeers.size();
    makeLogic("work");
    pump();
    clearRecords();
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    EXPECT_EQ(loginUI.statuses(), (Pairs{{4, 12}, {4, 4}}));
    pumpSteps(3, 1001);
    EXPECT_EQ(serverPeers.size(), peers);
    EXPECT_TRUE(logic->m_localLoggedIn);
}

// The PIN road: the server asks for the PIN (the logic keeps the password for it and ends the
// sessions), the PIN sign-in synchronises the password and the server sends the user back to
// the password, which then signs in; a later failure tells the screen without PIN.
TEST_F(PellixViewerLogicRemoteLoginTest, PinRoad) {
    qen::test::LogLines log;
    SmartPointer<qen::test::FakeUserDirectory> directory(new qen::test::FakeUserDirectory);
    directory->byEmail = false;
    serverHost->setExternalUserDirectorySynchronization(directory.get());
    const char* carolPassword = "Carol-Outside-Secret-5";
    const GUID carol = system().generateGUID();
    Item entry = serverUsers->users;
    entry.addGUID(carol);
    entry.store(Item());
    auto put = [&](const char* name, const Item& value) { childKey(entry, name).store(value); };
    Item value;
    value.addString("carol");
    put("loginName", value);
    value.clear();
    value.addString("carol.ext");
    put("externalLogin", value);
    value.clear();
    value.addInteger(qen::ServerUserTable::FlagExternal);
    put("userFlags", value);

    logic->login(serverURI().c_str(), "carol", carolPassword, nullptr);
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    clearRecords();
    ASSERT_TRUE(pumpUntil([&] { return !logic->m_remoteLoginWanted; }));
    ASSERT_GE(loginUI.calls.size(), 1u);
    EXPECT_EQ(loginUI.calls[0].operation, "enablePin");
    EXPECT_TRUE(loginUI.calls[0].hasPassword);
    EXPECT_FALSE(loginUI.calls[0].message.empty());
    EXPECT_EQ(loginUI.statuses(), (Pairs{{4, 12}, {4, 14}}));
    EXPECT_EQ(std::string(logic->m_pinRequestPassword), carolPassword);
    const qen::ServerUserTable::PINRecord* pin = serverUsers->table->userGetPIN(carol);
    ASSERT_NE(pin, nullptr);
    const std::string pinText = pin->pin.c_str();

    clearRecords();
    logic->login(serverURI().c_str(), "carol", carolPassword, pinText.c_str());
    EXPECT_EQ(loginUI.statuses(), (Pairs{{4, 12}, {3, 15}}));
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_NE(logic->m_peer, nullptr);
    EXPECT_EQ(logic->m_peer->authenticationMode, qen::Peer::ModePasswordSyncByPin);
    ASSERT_TRUE(pumpUntil([&] { return directory->lastCheck != nullptr; }));
    directory->lastCheck->state = qen::ExternalUserDirectory::PasswordCheck::Verified;
    ASSERT_TRUE(pumpUntil([&] { return logic->m_peer == nullptr; }));
    EXPECT_TRUE(logic->m_remoteLoginWanted);
    EXPECT_TRUE(logic->m_pin.empty());
    std::vector<std::string> operations;
    for (const auto& call : loginUI.calls)
        operations.push_back(call.operation);
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "disablePin"), 1);
    EXPECT_EQ(loginUI.statuses().back(), (std::pair<int, int>{3, 13}));

    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_NE(logic->m_peer, nullptr);
    EXPECT_EQ(logic->m_peer->authenticationMode, qen::Peer::ModePassword);
    ASSERT_TRUE(
        pumpUntil([&] { return (remoteReady() && logic->m_localLoggedIn) || !logic->m_remoteLoginWanted; }));
    EXPECT_TRUE(remoteReady());
    EXPECT_TRUE(logic->m_localLoggedIn);

    // A later failed sign-in: the screen hears of it, without PIN; the status names the mute.
    logic->logout();
    clearRecords();
    logic->login(serverURI().c_str(), "carol", "not carol's", nullptr);
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& call : loginUI.calls)
            if (call.operation == "informAuthenticationFailed")
                return true;
        return false;
    }));
    for (const auto& call : loginUI.calls)
        if (call.operation == "informAuthenticationFailed") {
            EXPECT_EQ(call.first, 0);
        }
    if (logic->m_peer) {
        EXPECT_EQ(std::string(logic->getConnectionStatus()), "Authentication failed (t) " + serverURI());
    }
    ASSERT_TRUE(pumpUntil([&] { return !logic->m_remoteLoginWanted; }));
    EXPECT_EQ(loginUI.statuses().back(), (std::pair<int, int>{4, 6}));
    // Neither the password nor the PIN reached a log line.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find(carolPassword), std::string::npos) << line.text;
        // The PIN is a few digits: only as a word of its own does it count.
        for (size_t at = line.text.find(pinText); at != std::string::npos;
             at = line.text.find(pinText, at + 1)) {
            const size_t end = at + pinText.size();
            const bool word =
                (at == 0 || !std::isalnum(static_cast<unsigned char>(line.text[at - 1]))) &&
                (end == line.text.size() || !std::isalnum(static_cast<unsigned char>(line.text[end])));
            EXPECT_FALSE(word) << line.text;
        }
    }
    serverHost->setExternalUserDirectorySynchronization(nullptr);
}

// The status text by the connection's state.
TEST_F(PellixViewerLogicRemoteLoginTest, ConnectionStatusTexts) {
    EXPECT_EQ(std::string(logic->getConnectionStatus()), "Disconnected (t)");
    EXPECT_EQ(logic->getConnectionQuality(), 0.0f);
    EXPECT_FALSE(logic->isCompletelyConnectedAndAuthenticated());
    logic->login(serverURI().c_str(), "olga", OlgaPassword, nullptr);
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_NE(logic->m_peer, nullptr);
    EXPECT_EQ(std::string(logic->getConnectionStatus()), "Authenticating at (t) " + serverURI());
    EXPECT_FALSE(logic->isCompletelyConnectedAndAuthenticated());
    ASSERT_TRUE(pumpUntil([&] { return remoteReady(); }));
    EXPECT_EQ(std::string(logic->getConnectionStatus()), "Connected to (t) " + serverURI());
    EXPECT_TRUE(logic->isCompletelyConnectedAndAuthenticated());
    // A muted peer reads as a failed authentication while it is still open.
    logic->m_peer->mutedCode = qen::AuthenticationCode(4);
    EXPECT_EQ(std::string(logic->getConnectionStatus()), "Authentication failed (t) " + serverURI());
    EXPECT_FALSE(logic->isCompletelyConnectedAndAuthenticated());
    logic->m_peer->mutedCode = qen::AuthenticationCode::Message;
    logic->m_peer->close(qen::NetCode::ClosedLocally);
    EXPECT_EQ(std::string(logic->getConnectionStatus()), "Disconnected (t)");
}

// The merge section with a ready connection: a list that ended without its end record is
// dropped; a whole one is merged, its pools and latest import stored under the user, and its new
// items announced as one notification with their count. (A session resumed with the device
// identity: its connection carries the user for the merge's access grants.)
TEST_F(PellixViewerLogicRemoteLoginTest, MergeTakesOnlyACompleteServerList) {
    serverHost->setTokenLoginSupported(true);
    ASSERT_TRUE(signIn());
    dropLogic();
    makeLogic("work");
    pump();
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_TRUE(pumpUntil([&] { return remoteReady() && logic->m_serverListQuery; }));
    qen::NotificationManager& notifications = *logic->m_notificationManager;
    notifications.setNotificationsEnabled(2);
    const Item latestKey = childKey(logic->m_localUserItem, "latestDataImport");
    latestKey.remove();

    // Ended without its end record.
    SmartPointer<qen::RepositoryClient::RepositoryQuery> query = logic->m_serverListQuery;
    query->endQuery(nullptr);
    pump();
    EXPECT_EQ(logic->m_serverListQuery, nullptr);
    EXPECT_FALSE(latestKey.exists());
    EXPECT_EQ(notifications.m_pendingNotification, nullptr);

    // A whole list of three items of another creator, imported after the last import.
    auto completeList = [&](int items) {
        logic->retrieveServerList();
        SmartPointer<qen::RepositoryClient::RepositoryQuery> list = logic->m_serverListQuery;
        for (int n = 0; n < items; ++n) {
            SmartPointer<qen::Datum> datum(new qen::Datum);
            datum->datumGUID = system().generateGUID();
            datum->version = 1;
            SmartPointer<qen::DatumExtMeta> meta(new qen::DatumExtMeta);
            meta->importTime = 1000 + n;
            datum->ext->meta = meta;
            list->datums[datum->datumGUID] = datum;
        }
        list->complete = true;
        list->endQuery(nullptr);
        pump();
        EXPECT_EQ(logic->m_serverListQuery, nullptr);
    };
    completeList(3);
    EXPECT_EQ(logic->m_latestDataImport, 1002);
    EXPECT_EQ(storedInteger(latestKey), 1002);
    EXPECT_TRUE(childKey(logic->m_localUserItem, "sharePoolGUID").exists());
    EXPECT_TRUE(childKey(logic->m_localUserItem, "pacsUploadPoolGUID").exists());
    EXPECT_EQ(logic->m_repository->currentUserGUID, olga);
    ASSERT_NE(notifications.m_pendingNotification, nullptr);
    EXPECT_EQ(std::string(notifications.m_pendingNotification->title), "New data (t)");
    EXPECT_EQ(notifications.m_newDataSets, 3);

    // Nothing new: no further notification.
    completeList(0);
    EXPECT_EQ(notifications.m_newDataSets, 3);

    // While the connection is not ready the finished list waits; once it is, it is merged.
    logic->retrieveServerList();
    SmartPointer<qen::RepositoryClient::RepositoryQuery> waiting = logic->m_serverListQuery;
    waiting->complete = true;
    waiting->endQuery(nullptr);
    logic->m_peer->state = qen::Peer::Authenticating;
    logic->slotApplicationTick();
    EXPECT_EQ(logic->m_serverListQuery, waiting);
    logic->m_peer->state = qen::Peer::Ready;
    logic->slotApplicationTick();
    EXPECT_EQ(logic->m_serverListQuery, nullptr);
}

// Storing the password after sign-in is retried every tick, and nothing else of the first-ready
// work happens meanwhile; the failure is logged at once, then at most once a minute with the
// number of failures since the last line.
TEST_F(PellixViewerLogicRemoteLoginTest, FailingPasswordStoreIsRetriedAndLoggedSparsely) {
    ASSERT_TRUE(signIn());
    const Item entry = logic->m_peer->clientUserItem;
    Item missing = logic->m_clientUserListItem;
    missing.addString("list");
    missing.addGUID(system().generateGUID());
    logic->m_peer->clientUserItem = missing;
    logic->m_remoteReadyHandled = false;
    clearRecords();
    qen::test::LogLines log;
    const std::string line = "cant store local password of " + serverURI() + ":olga failed: ";
    pump();
    EXPECT_EQ(log.count(qen::logging::Warning, line), 1);
    int ticks = 0;
    system().signalApplicationTick.connect([&] { ++ticks; });
    // A second at a time, with the waits on the sockets that let the pings keep the link alive.
    auto second = [&] {
        pump(1000);
        int steps = 0;
        pumpUntil([&] { return ++steps > 3; });
    };
    for (int step = 0; step < 59; ++step)
        second();
    EXPECT_EQ(log.count(qen::logging::Warning, line), 1);
    // The minute is full at this tick.
    pump(1000);
    EXPECT_EQ(log.count(qen::logging::Warning, line), 2);
    // Every tick since the first line failed once.
    EXPECT_EQ(
        log.count(qen::logging::Warning, ", " + std::to_string(ticks) + " failures since the last line"), 1);
    EXPECT_TRUE(loginUI.statuses().empty());
    EXPECT_FALSE(logic->m_remoteReadyHandled);

    logic->m_peer->clientUserItem = entry;
    pump();
    EXPECT_TRUE(logic->m_remoteReadyHandled);
    EXPECT_EQ(loginUI.statuses(), (Pairs{{3, 10}}));
}

// An empty user name and password sign in as guest where the server offers it, the guest's
// account then signed in locally as any other; where it does not, the attempt ends as a failed authentication
// without redial.
TEST_F(PellixViewerLogicRemoteLoginTest, GuestSignIn) {
    serverHost->setGuestsSupported(true);
    logic->login(serverURI().c_str(), "", "", nullptr);
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_NE(logic->m_peer, nullptr);
    EXPECT_EQ(logic->m_peer->authenticationMode, qen::Peer::ModeGuest);
    ASSERT_TRUE(pumpUntil([&] { return remoteReady() || !logic->m_remoteLoginWanted; }));
    EXPECT_TRUE(remoteReady());
    pumpSteps(3);
    EXPECT_TRUE(logic->m_localLoggedIn);
    EXPECT_EQ(logic->m_localUserGUID, logic->m_peer->serverUserGUID);
    EXPECT_EQ(loginUI.statuses(), (Pairs{{4, 12}, {3, 11}, {2, 5}, {3, 11}, {3, 10}, {1, 1}}));

    serverHost->setGuestsSupported(false);
    logic->logout();
    clearRecords();
    logic->login(serverURI().c_str(), "", "", nullptr);
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_TRUE(pumpUntil([&] { return !logic->m_remoteLoginWanted; }));
    EXPECT_EQ(loginUI.statuses().back(), (std::pair<int, int>{4, 6}));
    const size_t peers = serverPeers.size();
    pumpSteps(3, 1001);
    EXPECT_EQ(serverPeers.size(), peers);
}

} // namespace
