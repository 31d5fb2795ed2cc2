// A serving host that tests (and anyone trying a sign-in by hand) sign in to over loopback TCP.
// It listens on 127.0.0.1, keeps its users in a server user table in memory, made at start from an
// INI file, runs the authentication phase for each connection and grants signed-in users the root
// service's rights; signed-in users can call each other through its call relay, sync messages,
// subscribe to the contact list's and the repository's change notifications, ask for their
// (empty) contact lists (qenTestContactlistService.h), and fetch the repository's test studies and audio note
// (qenTestRepositoryService.h) with, when configured, the CT phantom (qenPhantomStudy.h), and search and
// retrieve in the archives of its query/retrieve adapter stub (qenTestQRService.h, configured by the [qr]
// sections). It prints "listening on 127.0.0.1:<port>" when ready, blocks in poll between pumps of its host,
// and exits with 0 on SIGTERM or SIGINT. Passwords never reach a log line.
//
// Usage: qen_test_server --config FILE, where FILE holds
//   [server]  port = 0 (an ephemeral port), tokenLogin = yes|no, guests = yes|no,
//             phantom = no|yes|hostile (the phantom beside the test studies; hostile names its
//             patient with markup codes)
//   [users]   login = password   (one line per user; logins are read lower-case)
//   [qr], [qr.NAME]               the query/retrieve stub's archives (see qenTestQRService.h)
#include "core/db/qenMemoryStore.h"
#include "core/io/qenINIParser.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenContainers.h"
#include "core/types/qenItem.h"
#include "core/types/qenString.h"
#include "crypto/qenSRPServer.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenServerUserTable.h"
#include "support/qenListeningNetwork.h"
#include "tools/qenTestContactlistService.h"
#include "tools/qenTestPhoneRelay.h"
#include "tools/qenTestQRService.h"
#include "tools/qenTestRepositoryService.h"
#include "tools/qenTestSyncService.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string.h>
#include <string>
#include <sys/stat.h>

namespace {

// The longest the loop waits on its sockets: the link's workers hand decoded packets to the main
// thread without waking it, so it looks again at least this often.
constexpr int PollMs = 5;

std::atomic<int> g_stop{0};

extern "C" void onStop(int signal) {
    g_stop.store(signal);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "qen_test_server: %s\n", message.c_str());
    return 2;
}

// "yes" or "no" (any case); false when it is neither.
bool readSwitch(qen::INIParser& config, const char* key, bool& value) {
    qen::String text;
    config.getString(key, text, value ? "yes" : "no");
    text = text.utf8_lowercase();
    if (text != "yes" && text != "no")
        return false;
    value = text == "yes";
    return true;
}

// "no", "yes" or "hostile" (any case); false when it is none of them.
bool readPhantom(qen::INIParser& config, bool& phantom, bool& hostile) {
    qen::String text;
    config.getString("server:phantom", text, "no");
    text = text.utf8_lowercase();
    phantom = text == "yes" || text == "hostile";
    hostile = text == "hostile";
    return phantom || text == "no";
}

bool readPort(qen::INIParser& config, int& port) {
    qen::String text;
    config.getString("server:port", text, "0");
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(text);
    return port <= 65535;
}

// Stores each [users] entry with the SRP-6a verifier of its password; the clear passwords are
// wiped as soon as their verifiers exist.
bool addUsers(qen::INIParser& config, qen::ServerUserTable& table, const qen::Item& users,
              std::string& error) {
    qen::Vector<qen::String> keys;
    config.getKeys("users", keys);
    for (const qen::String& key : keys) {
        const qen::String login = key.substr(key.find(':') + 1);
        qen::String password;
        config.getString(key.c_str(), password, nullptr);
        qen::SmartPointer<qen::SRPServer::UserRecord> record =
            qen::SRPServer::createUserRecord(login.c_str(), password.c_str());
        explicit_bzero(password.data(), password.size());
        if (login.empty() || !record) {
            error = "can not make the verifier of user '" + login + "'";
            return false;
        }
        qen::Item entry = users;
        entry.addGUID(qen::internal::g_system->generateGUID());
        entry.store(qen::Item());
        qen::Item loginKey = entry;
        loginKey.addString("loginName");
        qen::Item loginValue;
        loginValue.addString(login);
        loginKey.store(loginValue);
        qen::ConstByteSpan salt{record->salt.data(), uint32_t(record->salt.size())};
        qen::ConstByteSpan verifier{record->verifier.data(), uint32_t(record->verifier.size())};
        qen::String tableError;
        if (!table.userSetPassword(entry, qen::GUID(), salt, verifier, tableError)) {
            error = "can not store user '" + login + "': " + tableError;
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--config") != 0)
        return fail("usage: qen_test_server --config FILE");
    struct stat status;
    if (::stat(argv[2], &status) != 0 || !S_ISREG(status.st_mode))
        return fail(std::string("can not read ") + argv[2]);

    qen::LogBackend::registerBackend(false);
    qen::System::initialize();
    int result = 0;
    {
        qen::SmartPointer<qen::INIParser> config(new qen::INIParser(argv[2]));
        int port = 0;
        bool tokenLogin = false;
        bool guests = false;
        bool phantom = false;
        bool hostilePhantom = false;
        qen::SmartPointer<qen::MemoryStore> store(new qen::MemoryStore);
        qen::Item users(store.get());
        users.addString("users");
        users.store(qen::Item());
        auto table = std::make_unique<qen::ServerUserTable>(users);
        std::string error;
        if (!readPort(*config, port))
            result = fail("[server] port must be a number from 0 to 65535");
        else if (!readSwitch(*config, "server:tokenlogin", tokenLogin) ||
                 !readSwitch(*config, "server:guests", guests))
            result = fail("[server] tokenLogin and guests must be yes or no");
        else if (!readPhantom(*config, phantom, hostilePhantom))
            result = fail("[server] phantom must be yes, no or hostile");
        else if (!addUsers(*config, *table, users, error))
            result = fail(error);
        qen::SmartPointer<qen::test::TestQRService> qrService(new qen::test::TestQRService);
        if (result == 0 && !qrService->configure(*config, error))
            result = fail(error);
        config = nullptr;

        // The call service relays between signed-in users; it outlives the host that holds it.
        qen::SmartPointer<qen::test::PhoneRelay> phoneRelay(new qen::test::PhoneRelay);
        qen::SmartPointer<qen::Host> host(new qen::Host);
        qen::SmartPointer<qen::test::ListeningNetwork> network(new qen::test::ListeningNetwork);
        qen::SmartPointer<qen::test::TestSyncService> syncService(new qen::test::TestSyncService);
        qen::SmartPointer<qen::test::TestContactlistService> contactlistService(
            new qen::test::TestContactlistService);
        qen::SmartPointer<qen::test::TestRepositoryService> repositoryService(
            new qen::test::TestRepositoryService(qen::RepositoryProtocol::ServiceName));
        qen::SmartPointer<qen::test::TestRepositoryService> audioService(
            new qen::test::TestRepositoryService(qen::RepositoryProtocol::AudioServiceName));
        if (phantom) {
            repositoryService->served.push_back(qen::test::TestRepositoryService::phantomVolume());
            if (hostilePhantom)
                repositoryService->phantomPatientName = qen::test::PhantomStudy::HostilePatientName;
        }
        if (result == 0) {
            host->setProductName("qen_test_server");
            host->setUserTable(std::move(table));
            host->setTokenLoginSupported(tokenLogin);
            host->setGuestsSupported(guests);
            host->addNetwork(network.get());
            host->registerService(phoneRelay.get());
            host->registerService(syncService.get());
            host->registerService(contactlistService.get());
            host->registerService(repositoryService.get());
            host->registerService(audioService.get());
            host->registerService(qrService.get());
            host->signalPeerReady.connect([](qen::Peer* peer) {
                if (peer->isOutgoing())
                    return;
                for (const char* right :
                     {"root.status", "root.change_password", "root.guid_domain",
                      "notification:pellix.contacts_changed", "notification:pellix.repository_changed"})
                    peer->grantRight(right);
            });
            if (!network->listen(port, &error))
                result = fail("can not listen on 127.0.0.1:" + std::to_string(port) + ": " + error);
        }
        if (result == 0) {
            struct sigaction action;
            std::memset(&action, 0, sizeof action);
            action.sa_handler = &onStop;
            sigemptyset(&action.sa_mask);
            sigaction(SIGTERM, &action, nullptr);
            sigaction(SIGINT, &action, nullptr);
            std::printf("listening on 127.0.0.1:%d\n", network->getPort());
            std::fflush(stdout);
            qen::System* system = qen::internal::g_system;
            qen::SocketSelectSet sockets;
            while (g_stop.load() == 0) {
                system->processEvents(0);
                host->processEvents();
                sockets.clear();
                network->fillSelectSet(&sockets);
                sockets.wait(PollMs);
            }
            QEN_LOG_INFO << "stopping on signal " << g_stop.load();
        }
        host = nullptr;
        network = nullptr;
        syncService = nullptr;
        contactlistService = nullptr;
        repositoryService = nullptr;
        audioService = nullptr;
        qrService = nullptr;
        qen::internal::g_system->processEvents(0);
    }
    qen::System::deinitialize();
    qen::LogBackend::unregisterBackend();
    return result;
}
