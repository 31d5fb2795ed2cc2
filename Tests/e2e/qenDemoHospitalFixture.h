// qen::test::DemoHospitalTest: the test server as a child process, with a configuration the test
// writes or the sample one, and application logics that sign in to it over loopback TCP as the
// program's do, each with a working and a cache folder of its own. One pump steps the System
// (which ticks every logic) with the frame clock moving 25 ms a step, and waits on the logics'
// sockets in between, bounded. At the end the server must stop with status 0 on SIGTERM, and
// none of the secrets the test names may show in what it wrote.
#pragma once

#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenSecretSearch.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qen::test {

// One program's logic.
struct DemoHospitalClient {
    std::string login;
    // The names of its working folder and (with "-cache") its cache folder.
    std::string folders;
    FakeLoginUI ui;
    SmartPointer<PellixViewerLogic> logic;
    // What the logic showed the user, in order.
    std::vector<std::string> messages;
};

class DemoHospitalTest : public FrameClockTest {
protected:
    static constexpr std::chrono::seconds Limit{60};

    using Client = DemoHospitalClient;

    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(1000);
        temp.makeDirectory("home");
    }
    void TearDown() override {
        for (std::unique_ptr<Client>& client : clients)
            if (client->logic && client->logic->m_peer)
                client->logic->m_peer->close(NetCode::ClosedLocally);
        system().processEvents(0);
        clients.clear();
        system().processEvents(0);
        stopServer();
        secrets.check();
        FrameClockTest::TearDown();
    }

    // The server's command line environment: a home of its own and the sanitizers' settings.
    std::vector<std::string> environment() const {
        std::vector<std::string> result = {"HOME=" + (temp / "home"), "PATH=/usr/bin:/bin"};
        qen::test::addSanitizerOptions(result);
        return result;
    }

    // Starts the server with the configuration file and learns its port.
    void startServerWith(const std::string& configPath, const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments = {"--config", configPath};
        arguments.insert(arguments.end(), more.begin(), more.end());
        server = std::make_unique<ChildProcess>();
        ASSERT_TRUE(server->start(buildPath(QEN_TEST_SERVER), arguments, environment(), temp.path()));
        ASSERT_TRUE(server->waitForOutput("listening on 127.0.0.1:", Limit)) << server->errors();
        ASSERT_TRUE(server->waitForOutput("\n", Limit, server->output().find("listening on")));
        const size_t at =
            server->output().rfind("listening on 127.0.0.1:") + std::strlen("listening on 127.0.0.1:");
        port = std::stoi(server->output().substr(at));
    }
    // Starts the server with the configuration text.
    void startServer(const std::string& config, const std::vector<std::string>& more = {}) {
        temp.write("server.ini", config);
        startServerWith(temp / "server.ini", more);
    }
    // Stops the server as on SIGTERM: it ends with 0, and no secret shows in its output.
    void stopServer() {
        if (!server)
            return;
        server->sendSignal(SIGTERM);
        const int status = server->finish(std::chrono::milliseconds(20000));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << server->errors();
        for (const std::string& secret : serverSecrets)
            for (const std::string* log : {&server->output(), &server->errors()})
                EXPECT_TRUE(secretFormsIn(*log, secret).empty()) << "the server wrote " << secret;
        finishedOutput += server->output();
        // What the server said helps to read a failure.
        if (::testing::Test::HasFailure())
            std::printf("qen_test_server wrote:\n%s%s", server->output().c_str(), server->errors().c_str());
        server = nullptr;
    }
    std::string serverURI() const { return "qsp://127.0.0.1:" + std::to_string(port); }

    // A program's logic over its own folders, new ones or those of an earlier client (which
    // then resumes the session it kept); not signed in.
    Client& addClient(const std::string& login, const std::string& folders = "") {
        clients.push_back(std::make_unique<Client>());
        Client& client = *clients.back();
        client.login = login;
        client.folders = folders;
        if (client.folders.empty()) {
            client.folders = "work-" + login + "-" + std::to_string(++m_folders);
            temp.makeDirectory(client.folders);
            temp.makeDirectory(client.folders + "-cache");
        }
        const std::string& work = client.folders;
        client.logic =
            new PellixViewerLogic((temp / work).c_str(), (temp / (work + "-cache")).c_str(), &client.ui);
        client.logic->m_network = new CFSNetwork;
        client.logic->m_host->addNetwork(client.logic->m_network.get());
        client.logic->signalShowMessage.connect([&client](AuthenticationCode, const char* message) {
            client.messages.push_back(message ? message : "");
        });
        return client;
    }
    // Hands the credentials to the logic as the sign-in screen does and waits until the logic
    // is signed in or gave up; true when it is signed in.
    bool signIn(Client& client, const std::string& password, const char* pin = nullptr) {
        secrets.secret(password.c_str());
        serverSecrets.push_back(password);
        client.logic->login(serverURI().c_str(), client.login.c_str(), password.c_str(), pin);
        pump(PellixViewerLogic::ConnectAttemptInterval + 1);
        pumpUntil([&] { return signedIn(client) || !client.logic->m_remoteLoginWanted; });
        return signedIn(client);
    }
    static bool signedIn(const Client& client) {
        const PellixViewerLogic& logic = *client.logic;
        return logic.m_localLoggedIn && logic.m_peer && logic.m_peer->isReady() && logic.m_remoteReadyHandled;
    }
    // Signs in and waits for the first list of the server and the contacts.
    Client& signedInClient(const std::string& login, const std::string& password) {
        Client& client = addClient(login);
        EXPECT_TRUE(signIn(client, password)) << login << "\n" << server->errors();
        listed(client);
        return client;
    }
    // The program started again over the client's folders: its logic resumes the kept session
    // with the device identity the server gave it, as every start after the first does. The
    // earlier logic is gone; the new one is signed in, its first list merged.
    Client& restart(Client& client) {
        const std::string login = client.login, folders = client.folders;
        if (client.logic->m_peer)
            client.logic->m_peer->close(NetCode::ClosedLocally);
        system().processEvents(0);
        client.logic = nullptr;
        system().processEvents(0);
        Client& again = addClient(login, folders);
        EXPECT_TRUE(pumpUntil([&] { return signedIn(again); })) << login;
        listed(again);
        return again;
    }
    // Waits until the server's list arrived and was merged.
    void listed(Client& client) {
        pumpUntil([&] { return !client.logic->isServerListCurrentlyRetrieving(); });
        for (int i = 0; i < 3; ++i)
            pump();
    }

    // One main-loop step, the frame clock moved on by ms.
    void pump(uint32_t ms = 25) {
        advanceClock(ms);
        system().processEvents(0);
    }
    // Steps until done, waiting on the logics' sockets between steps; false after the limit,
    // which only a broken build reaches.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + Limit;
        for (;;) {
            pump();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            SocketSelectSet set;
            for (std::unique_ptr<Client>& client : clients)
                if (client->logic && client->logic->m_network)
                    client->logic->m_network->fillSelectSet(&set);
            set.wait(1);
        }
    }
    // The server's standard output so far, earlier runs of it included.
    std::string serverOutput() const { return finishedOutput + (server ? server->output() : std::string()); }

    TemporaryDirectory temp;
    SecretLogCheck secrets;
    // Texts that must never show in the server's output.
    std::vector<std::string> serverSecrets;
    std::unique_ptr<ChildProcess> server;
    std::string finishedOutput;
    int port = 0;
    std::vector<std::unique_ptr<Client>> clients;

private:
    int m_folders = 0;
};

} // namespace qen::test
