// The command line's sign-in through the application logic against a serving host on loopback
// TCP: it signs in and names the server, it tells a refused password by the server's message, a
// refused connection by its reason and an unusable address as such, the URI takes the default
// scheme and port, the password it was given is wiped at once and never logged, and the logic's
// connection is the only one.
#include "pellix-client/qenCommandLineSignIn.h"

#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenApplication.h"
#include "net/qenSignInFixture.h"
#include "pellix-client/qenGadgetNetworkConfig.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenSecretSearch.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using qen::SmartPointer;
using qen::String;
using qen::ZadiviVavivu;

class ShellCommandLineSignIn : public qen::test::SignInTest {
protected:
    struct Outcome {
        bool finished = false;
        bool signedIn = false;
        std::string text;
    };

    void SetUp() override {
        SignInTest::SetUp();
        temp.makeDirectory("data");
        system().setApplicationDirectory((temp / "data").c_str());
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        shell = ZadiviVavivu::getSingleton();
    }
    void TearDown() override {
        ZadiviVavivu::releaseSingleton();
        SignInTest::TearDown();
    }

    // Signs in with the command line's values and steps until the outcome is known.
    Outcome run(const std::string& server, const char* login, const char* password) {
        String secret = password;
        qen::PellixViewerLogic* logic = shell->getLogic();
        SmartPointer<qen::CommandLineSignIn> signIn(
            new qen::CommandLineSignIn(logic, server.c_str(), login, secret));
        EXPECT_TRUE(secret.empty()) << "the caller's copy of the password is wiped";
        // The logic dials once a second: the first attempt is due now.
        logic->m_lastConnectAttempt = system().frameTime - 2 * qen::PellixViewerLogic::ConnectAttemptInterval;
        Outcome outcome;
        signIn->signalFinished.connect([&](bool signedIn, const char* text) {
            outcome.finished = true;
            outcome.signedIn = signedIn;
            outcome.text = text;
        });
        system().signalApplicationTick.connect(signIn.get(), &qen::CommandLineSignIn::slotTick);
        EXPECT_TRUE(pumpUntil([&] { return outcome.finished; }));
        return outcome;
    }
    std::string localURI(int port) const { return "qsp://127.0.0.1:" + std::to_string(port); }

    qen::test::TemporaryDirectory temp;
    ZadiviVavivu* shell = nullptr;
};

TEST_F(ShellCommandLineSignIn, TellsTheServerOnSuccessAndTheReasonOnFailure) {
    addUser("alice", "wonderland-7");
    // A port bound but not listening refuses connections.
    const int refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = serverNetwork->getPort();
    struct Row {
        const char* name;
        std::string server;
        const char* password;
        bool signedIn;
        std::string text;
    };
    const Row rows[] = {
        {"right password", localURI(port), "wonderland-7", true, "127.0.0.1:" + std::to_string(port)},
        {"no scheme", "127.0.0.1:" + std::to_string(port), "wonderland-7", true,
         "127.0.0.1:" + std::to_string(port)},
        {"wrong password", localURI(port), "looking-glass", false, "Authentication failed"},
        {"refused", localURI(ntohs(address.sin_port)), "wonderland-7", false, "connection closed (reason 6)"},
        {"no host", "qsp://", "wonderland-7", false, "can not connect to qsp://"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qen::test::SecretLogCheck check;
        check.secret(row.password);
        const Outcome outcome = run(row.server, "alice", row.password);
        EXPECT_EQ(outcome.signedIn, row.signedIn);
        EXPECT_EQ(outcome.text, row.text);
        if (row.signedIn) {
            // The one connection is the logic's, signed in as the user.
            EXPECT_TRUE(shell->getLogic()->isCompletelyConnectedAndAuthenticated());
            EXPECT_EQ(shell->getLogic()->getUsername(), "alice");
            EXPECT_EQ(serverPeers.size(), 1u);
        }
        check.check();
        shell->getLogic()->logout();
        for (auto& peer : serverPeers)
            peer->close(qen::NetCode::ClosedLocally);
        serverPeers.clear();
        pump();
    }
    ::close(refusing);
}

// A data folder whose last use lies longer ago than the inactivity lock: the password the command
// line gave is the user's action now, so the session it opens is not locked at the next tick,
// which left the program showing the sign-in screen after it had signed in.
TEST_F(ShellCommandLineSignIn, ASignInAfterALongPauseOpensAnUnlockedSession) {
    addUser("alice", "wonderland-7");
    qen::PellixViewerLogic* logic = shell->getLogic();
    // The wall clock counts 100 ns ticks, the frame clock milliseconds.
    logic->m_lastUserAction = system().getUTCDateTime() - int64_t(3600) * 10000000;
    logic->m_lastUserActionFrame = system().getTime() - 3600 * 1000;
    const Outcome outcome = run(localURI(serverNetwork->getPort()), "alice", "wonderland-7");
    ASSERT_TRUE(outcome.signedIn);
    for (int i = 0; i < 5; ++i)
        pump();
    EXPECT_TRUE(logic->userCanAccessUI());
}

TEST_F(ShellCommandLineSignIn, AddressWithoutPortGoesToTheDefaultPort) {
    String password = "pw";
    SmartPointer<qen::CommandLineSignIn> signIn(
        new qen::CommandLineSignIn(shell->getLogic(), "localhost", "alice", password));
    shell->getLogic()->m_lastConnectAttempt = system().frameTime - 2000;
    qen::test::LogCapture log;
    pump();
    EXPECT_NE(log.text().find("[URL:qsp://localhost:32000] [CONNECT] initiating outgoing connection"),
              std::string::npos)
        << log.text();
}

// The sign-in screen shows what the command line named, so a user whose sign-in failed only types
// the password again; the password itself never reaches the form.
TEST_F(ShellCommandLineSignIn, FillsTheSignInFormWithServerAndUser) {
    addUser("alice", "wonderland-7");
    const std::string server = localURI(serverNetwork->getPort());
    const Outcome outcome = run(server, "alice", "looking-glass");
    EXPECT_FALSE(outcome.signedIn);
    const qen::GadgetNetworkConfig* form = shell->getSignInScreen()->serverForm.get();
    EXPECT_EQ(std::string(form->urlField->m_content), server);
    EXPECT_EQ(std::string(form->userField->m_content), "alice");
    EXPECT_TRUE(form->passwordField->m_content.empty());
}

// A named user of the demo server (the demo hospital has them) whose session resumes locked after
// a long pause finds the server and the name on the sign-in screen: the empty form would offer
// only the demo button, which signs in a guest instead.
TEST_F(ShellCommandLineSignIn, ALockedResumeOnTheDemoServerKeepsServerAndUserOnTheForm) {
    addUser("alice", "wonderland-7");
    const std::string server = localURI(serverNetwork->getPort());
    qen::Object::setTr("demoserver-url", server.c_str());
    const std::shared_ptr<void> noDemoServerAfter(
        nullptr, [](void*) { qen::Object::setTr("demoserver-url", nullptr); });
    ASSERT_TRUE(run(server, "alice", "wonderland-7").signedIn);
    qen::PellixViewerLogic* logic = shell->getLogic();
    ASSERT_TRUE(pumpUntil([&] { return logic->userCanAccessUI(); }));
    ASSERT_TRUE(logic->isDemoServer());
    // The last action an hour ago, longer than any lock time, kept for the next start.
    logic->m_lastUserAction = system().getUTCDateTime() - int64_t(3600) * 10000000;
    ASSERT_TRUE(logic->saveConfig());
    ZadiviVavivu::releaseSingleton();
    for (auto& peer : serverPeers)
        peer->close(qen::NetCode::ClosedLocally);
    serverPeers.clear();

    shell = ZadiviVavivu::getSingleton();
    logic = shell->getLogic();
    ASSERT_TRUE(pumpUntil([&] { return logic->m_localLoggedIn; }));
    EXPECT_FALSE(logic->userCanAccessUI());
    const qen::GadgetNetworkConfig* form = shell->getSignInScreen()->serverForm.get();
    EXPECT_TRUE(shell->getSignInScreen()->isActive());
    EXPECT_EQ(std::string(form->urlField->m_content), server);
    EXPECT_EQ(std::string(form->userField->m_content), "alice");
    EXPECT_TRUE(form->passwordField->m_content.empty());
}

// Without a logic (the application ended first) the sign-in fails at its first tick, and the
// password is wiped all the same.
TEST_F(ShellCommandLineSignIn, WithoutTheLogicItFailsAtOnce) {
    String password = "pw";
    SmartPointer<qen::CommandLineSignIn> signIn(
        new qen::CommandLineSignIn(nullptr, "localhost", "alice", password));
    EXPECT_TRUE(password.empty());
    std::string text;
    signIn->signalFinished.connect([&](bool, const char* reason) { text = reason; });
    signIn->slotTick();
    EXPECT_EQ(text, "the application ended");
    EXPECT_TRUE(signIn->isFinished());
}

} // namespace
