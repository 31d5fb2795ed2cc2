// qen::test::RepositoryLoopbackTest: a client signed in over loopback TCP to a serving host that
// runs the test repository services (images and audio notes), with a repository of each kind
// whose cache directory lies in a fresh temporary directory, the two repository clients, and a
// pump that moves the frame clock 25 ms a step while waiting on the sockets, bounded.
#pragma once

#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryClient.h"
#include "support/qenLoopbackFixture.h"
#include "support/qenTemporaryDirectory.h"
#include "tools/qenTestRepositoryService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>

namespace qen::test {

class RepositoryLoopbackTest : public LoopbackTest {
protected:
    using Service = TestRepositoryService;

    void SetUp() override {
        LoopbackTest::SetUp();
        serverHost->setGuestsSupported(true);
        images = new TestRepositoryService(RepositoryProtocol::ServiceName);
        audio = new TestRepositoryService(RepositoryProtocol::AudioServiceName);
        serverHost->registerService(images.get());
        serverHost->registerService(audio.get());
        cacheDirectory = temp / "cache";
        ::mkdir(cacheDirectory.c_str(), 0700);
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
        audioRepository = new Repository(Repository::Usage::AudioNotes);
        audioRepository->cacheDirectory = cacheDirectory;
        signIn();
    }
    void TearDown() override {
        imageClient = nullptr;
        audioClient = nullptr;
        repository = nullptr;
        audioRepository = nullptr;
        images = nullptr;
        audio = nullptr;
        LoopbackTest::TearDown();
    }

    // The user the guest connection stands for: the tests set its markers.
    static GUID user() { return Service::guidOf(0x99); }
    // Connects as a guest and makes the two clients.
    void signIn() {
        ASSERT_NE(connect(), nullptr);
        ASSERT_TRUE(pumpAdvancing([&] { return clientPeer->isReady(); }));
        clientPeer->userGUID = user();
        imageClient = new RepositoryClient(clientPeer.get(), RepositoryProtocol::ServiceName);
        audioClient = new RepositoryClient(clientPeer.get(), RepositoryProtocol::AudioServiceName);
    }
    // Pumps with the frame clock moving 25 ms a step while nothing is in flight, waiting on the
    // sockets in between; false once the bound is reached. Time passes as on a machine that does
    // its work at once, so the timers (a cube request every 250 ms) see the same steps however
    // slowly the build runs: with the clock moving regardless, a slow build (ThreadSanitizer's)
    // asked for every cube again before the last answer arrived, until the answers piled up.
    bool pumpAdvancing(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (int i = 0; i < 200000; ++i) {
            pump(settled() ? 25 : 0);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            SocketSelectSet set;
            clientNetwork->fillSelectSet(&set);
            serverNetwork->fillSelectSet(&set);
            set.wait(1);
        }
        return false;
    }
    // No packet between the current connection's ends and no received cube waiting to be saved.
    bool settled() const {
        const Peer* server = serverPeers.empty() ? nullptr : serverPeers.back().get();
        const bool linkQuiet = !clientPeer || !server || clientPeer->isClosed() || server->isClosed() ||
                               (clientPeer->packetsReceived.load() >= server->packetsSent.load() &&
                                server->packetsReceived.load() >= clientPeer->packetsSent.load());
        return linkQuiet &&
               (!DatumExtCube::g_cubepool || DatumExtCube::g_cubepool->m_pendingSaveBytes.load() == 0);
    }
    // Fetches the list of the client's service.
    SmartPointer<RepositoryClient::RepositoryQuery> fetchList(RepositoryClient* client) {
        SmartPointer<RepositoryClient::RepositoryQuery> query(new RepositoryClient::RepositoryQuery(client));
        EXPECT_TRUE(pumpAdvancing([&] { return !query->client; }));
        return query;
    }
    // Adds the listed item to the repository; null when the list lacks it.
    Datum* adopt(RepositoryClient::RepositoryQuery& list, const GUID& guid, Repository* into) {
        auto it = list.datums.find(guid);
        if (it == list.datums.end())
            return nullptr;
        into->addDatum(it->second.get());
        return it->second.get();
    }

    TemporaryDirectory temp;
    std::string cacheDirectory;
    SmartPointer<TestRepositoryService> images;
    SmartPointer<TestRepositoryService> audio;
    SmartPointer<Repository> repository;
    SmartPointer<Repository> audioRepository;
    SmartPointer<RepositoryClient> imageClient;
    SmartPointer<RepositoryClient> audioClient;
};

} // namespace qen::test
