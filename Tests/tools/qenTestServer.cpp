// A serving host that tests, and anyone trying the client by hand, sign in to over loopback TCP:
// a small hospital with every service the client uses. It listens on 127.0.0.1, keeps its users
// in a server user table made at start from an INI file (qenTestServerConfig.h), runs the
// authentication phase for each connection (with the PIN step for the users of [pins],
// qenTestUserAccounts.h) and grants signed-in users the root service's rights. Signed-in users
// call each other through its call relay, sync messages, subscribe to the contact list's and the
// repository's change notifications, get their contact lists (every other user, or whom
// [contacts] names: qenTestContactlistService.h) and the client options of [options]
// (qenTestOptionsService.h), fetch the repository's test studies and audio note with, when
// configured, the CT phantom (qenTestRepositoryService.h, qenPhantomStudy.h), upload items that
// it keeps and serves to whom they are shared with (qenTestUploads.h), and search and retrieve in
// the archives of its query/retrieve adapter stub (qenTestQRService.h, the [qr] sections). It
// prints "listening on 127.0.0.1:<port>" when ready, blocks in poll between pumps of its host,
// and exits with 0 on SIGTERM or SIGINT, with 2 and one line on a bad command line or INI file.
// Passwords and PINs never reach a log line.
//
// Usage: qen_test_server --config FILE [--state FOLDER]
// Without --state everything lives in memory; with it the server keeps its port, its users'
// identities, devices and the passwords they changed, the messages and the uploads in that folder
// (qenTestServerState.h) and writes nowhere else.
#include "core/io/qenINIParser.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenContainers.h"
#include "core/types/qenItem.h"
#include "core/types/qenString.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenServerUserTable.h"
#include "support/qenListeningNetwork.h"
#include "tools/qenTestContactlistService.h"
#include "tools/qenTestOptionsService.h"
#include "tools/qenTestPhoneRelay.h"
#include "tools/qenTestQRService.h"
#include "tools/qenTestRepositoryService.h"
#include "tools/qenTestRootNotification.h"
#include "tools/qenTestServerConfig.h"
#include "tools/qenTestServerState.h"
#include "tools/qenTestSyncService.h"
#include "tools/qenTestUserAccounts.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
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

// The contact lists: each user's contacts by GUID, named by their logins.
void addContacts(const qen::test::TestServerConfig& config, const qen::test::TestUserAccounts& accounts,
                 qen::test::TestContactlistService& service) {
    for (const qen::test::TestServerConfig::User& user : config.users) {
        std::vector<qen::test::TestContactlistService::Contact> contacts;
        for (const std::string& login : user.contacts)
            contacts.push_back({accounts.userOf(login), login, 0});
        service.setContacts(accounts.userOf(user.login), std::move(contacts));
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool withState = argc == 5 && std::strcmp(argv[3], "--state") == 0;
    if ((argc != 3 && !withState) || std::strcmp(argv[1], "--config") != 0)
        return fail("usage: qen_test_server --config FILE [--state FOLDER]");
    struct stat status;
    if (::stat(argv[2], &status) != 0 || !S_ISREG(status.st_mode))
        return fail(std::string("can not read ") + argv[2]);

    qen::LogBackend::registerBackend(false);
    qen::System::initialize();
    // The PIN step's instruction is a text in the user's language, from the client's resources.
    const qen::String resources = qen::findResourceDirectory(1, argv);
    if (!resources.empty())
        qen::internal::g_system->resourceLocator->addResourcePackagesFromDirectory(resources.c_str());
    int result = 0;
    {
        auto config = std::make_unique<qen::test::TestServerConfig>();
        qen::test::TestServerState state;
        std::string error;
        if (!config->read(argv[2], error))
            result = fail(error);
        else if (withState && !state.open(argv[4], error))
            result = fail(error);

        qen::Item users = state.key("users");
        if (!users.exists())
            users.store(qen::Item());
        auto ownedTable = std::make_unique<qen::ServerUserTable>(users);
        qen::ServerUserTable* table = ownedTable.get();
        qen::SmartPointer<qen::test::TestUserAccounts> accounts(new qen::test::TestUserAccounts);
        qen::SmartPointer<qen::test::TestQRService> qrService(new qen::test::TestQRService);
        if (result == 0 && !accounts->configure(*config, *table, users, state.key("configured"), error))
            result = fail(error);
        if (result == 0 && !qrService->configure(*config->parser, error))
            result = fail(error);

        // The call service relays between signed-in users; it outlives the host that holds it.
        qen::SmartPointer<qen::test::PhoneRelay> phoneRelay(new qen::test::PhoneRelay);
        qen::SmartPointer<qen::Host> host(new qen::Host);
        qen::SmartPointer<qen::test::ListeningNetwork> network(new qen::test::ListeningNetwork);
        qen::SmartPointer<qen::test::TestSyncService> syncService(new qen::test::TestSyncService);
        qen::SmartPointer<qen::test::TestContactlistService> contactlistService(
            new qen::test::TestContactlistService);
        qen::SmartPointer<qen::test::TestOptionsService> optionsService(
            new qen::test::TestOptionsService(config->options));
        qen::SmartPointer<qen::test::TestRepositoryService> repositoryService(
            new qen::test::TestRepositoryService(qen::RepositoryProtocol::ServiceName,
                                                 state.keptKey("repository")));
        qen::SmartPointer<qen::test::TestRepositoryService> audioService(new qen::test::TestRepositoryService(
            qen::RepositoryProtocol::AudioServiceName, state.keptKey("audiorepository")));
        syncService->keepIn(state.keptKey("sync"));
        // A message that names an item shares it, in whichever repository holds it.
        syncService->signalAttachment = [&](const qen::GUID& item, const qen::GUID& sender,
                                            const std::vector<qen::GUID>& receivers) {
            repositoryService->shareAttachment(item, sender, receivers);
            audioService->shareAttachment(item, sender, receivers);
        };
        if (config->archivedPhantom) {
            // The phantom reaches the users as a study from an archive would: once retrieved.
            qrService->signalRetrieved = [&](const std::string& study) {
                if (!repositoryService || !host || study != qen::test::PhantomStudy::StudyInstanceUID)
                    return;
                for (const qen::test::TestRepositoryService::Volume& volume : repositoryService->served)
                    if (volume.phantom)
                        return;
                repositoryService->served.push_back(qen::test::TestRepositoryService::phantomVolume());
                qen::test::notifyListeners(host->getRootService(),
                                           qen::test::TestRepositoryService::RepositoryChanged);
            };
        } else if (config->phantom) {
            repositoryService->served.push_back(qen::test::TestRepositoryService::phantomVolume());
            repositoryService->hostileNames = config->hostilePhantom;
        }
        int port = config->port;
        if (port == 0)
            port = state.keptPort();
        if (result == 0) {
            addContacts(*config, *accounts, *contactlistService);
            host->setProductName("qen_test_server");
            host->setUserTable(std::move(ownedTable));
            host->setExternalUserDirectorySynchronization(accounts.get());
            host->setTokenLoginSupported(config->tokenLogin);
            host->setGuestsSupported(config->guests);
            host->addNetwork(network.get());
            host->registerService(phoneRelay.get());
            host->registerService(syncService.get());
            host->registerService(contactlistService.get());
            host->registerService(optionsService.get());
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
        // The secrets of the file are kept only where they are needed from here on.
        config = nullptr;
        if (result == 0) {
            if (withState)
                state.keepPort(network->getPort());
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
                // The table draws a PIN of its own when one expired or failed too often.
                accounts->keepPINs(*table);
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
        optionsService = nullptr;
        repositoryService = nullptr;
        audioService = nullptr;
        qrService = nullptr;
        accounts = nullptr;
        qen::internal::g_system->processEvents(0);
    }
    qen::System::deinitialize();
    qen::LogBackend::unregisterBackend();
    return result;
}
