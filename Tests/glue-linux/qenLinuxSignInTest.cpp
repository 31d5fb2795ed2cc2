// qen::LinuxSignIn against a serving host on loopback TCP: it signs in and names the server, it
// tells a refused password by the server's message and a refused connection by its reason, the
// URI takes the default scheme and port, and the password it was given is wiped at once.
#include "glue-linux/qenLinuxSignIn.h"

#include "net/qenSignInFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using qen::SmartPointer;
using qen::String;
using qen::test::LogCapture;
using ::testing::HasSubstr;

class LinuxSignInTest : public qen::test::SignInTest {
protected:
    struct Outcome {
        bool finished = false;
        bool signedIn = false;
        std::string text;
    };

    // Signs in with the command line's values and ticks until the outcome is known.
    Outcome run(const std::string& server, const char* login, const char* password) {
        String secret = password;
        SmartPointer<qen::LinuxSignIn> signIn(new qen::LinuxSignIn(server.c_str(), login, secret));
        EXPECT_TRUE(secret.empty()) << "the caller's copy of the password is wiped";
        Outcome outcome;
        signIn->signalFinished.connect([&](bool signedIn, const char* text) {
            outcome.finished = true;
            outcome.signedIn = signedIn;
            outcome.text = text;
        });
        EXPECT_TRUE(pumpUntil([&] {
            signIn->slotTick();
            return outcome.finished;
        }));
        return outcome;
    }
    std::string localURI(int port) const { return "qsp://127.0.0.1:" + std::to_string(port); }
};

TEST_F(LinuxSignInTest, TellsTheServerOnSuccessAndTheReasonOnFailure) {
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
        LogCapture log;
        const Outcome outcome = run(row.server, "alice", row.password);
        EXPECT_EQ(outcome.signedIn, row.signedIn);
        EXPECT_EQ(outcome.text, row.text);
        EXPECT_THAT(log.text(), ::testing::Not(HasSubstr(row.password)));
        for (auto& peer : serverPeers)
            peer->close(qen::NetCode::ClosedLocally);
        serverPeers.clear();
    }
    ::close(refusing);
}

TEST_F(LinuxSignInTest, AddressWithoutPortGoesToTheDefaultPort) {
    String password = "pw";
    SmartPointer<qen::LinuxSignIn> signIn(new qen::LinuxSignIn("localhost", "alice", password));
    LogCapture log;
    signIn->slotTick();
    EXPECT_THAT(log.text(),
                HasSubstr("[URL:qsp://localhost:32000] [CONNECT] initiating outgoing connection"));
}

} // namespace
