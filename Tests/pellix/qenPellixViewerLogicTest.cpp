// qen::PellixViewerLogic over real SQLite files in a fresh working directory: the database
// versions and their upgrade steps, a failing step rolled back and retried, an unopenable
// database, the legacy move, construction and teardown, the stored configuration, the wiring of
// the root service's messages, the lock times and the server options' lookups.
#include "pellix/qenPellixViewerLogic.h"

#include "core/db/qenMemoryStore.h"
#include "core/io/qenFile.h"
#include "core/types/qenWipe.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "net/qenHost.h"
#include "net/qenRootService.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenNotificationManager.h"
#include "pellix/qenPellixFailingStore.h"
#include "pellix/qenPellixTesting.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenRepository.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using qen::Item;
using qen::PellixViewerLogic;
using qen::SmartPointer;
using qen::test::FailingStore;

Item key(qen::Store* store, std::initializer_list<const char*> parts) {
    Item item(store);
    for (const char* part : parts)
        item.addString(part);
    return item;
}
Item integer(int64_t value) {
    Item item;
    item.addInteger(value);
    return item;
}
Item text(const char* value) {
    Item item;
    item.addString(value);
    return item;
}
// The stored integer under the key, if there is one.
std::optional<int64_t> readInteger(const Item& at) {
    const Item* value = at.fetch();
    int64_t out = 0;
    int pos = 0;
    if (!value || !value->decodeElementAsInteger(pos, out))
        return std::nullopt;
    return out;
}
std::optional<std::string> readString(const Item& at) {
    const Item* value = at.fetch();
    qen::String out;
    int pos = 0;
    if (!value || !value->decodeElementAsString(pos, out))
        return std::nullopt;
    return std::string(out);
}
bool hasLine(qen::test::LogLines& log, const std::string& needle) {
    for (const auto& line : log.lines())
        if (line.text.find(needle) != std::string::npos)
            return true;
    return false;
}

class PellixViewerLogicTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(1000);
        setUTC(133590960000000000);
        temp.makeDirectory("work");
        temp.makeDirectory("cache");
        work = temp / "work";
        cache = temp / "cache";
        database = work + "/rirodu.qen";
    }
    void TearDown() override {
        logic = nullptr;
        system().processEvents(0);
        FrameClockTest::TearDown();
    }

    SmartPointer<PellixViewerLogic> makeLogic(const char* cachePath = nullptr) {
        return SmartPointer<PellixViewerLogic>(
            new PellixViewerLogic(work.c_str(), cachePath ? cachePath : cache.c_str(), &loginUI));
    }
    // Opens the database file directly, runs body on it and closes it again.
    template <class Body>
    void withDatabase(Body&& body) {
        SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(database.c_str(), true, nullptr));
        ASSERT_TRUE(store->good());
        body(store.get());
        EXPECT_EQ(store->getDepth(), 0);
        store->close();
    }
    // Three data items, the second with a presentation state.
    static void addItems(qen::Store* store) {
        for (const char* name : {"a", "b", "c"})
            key(store, {"pellix", "repository", "data", name}).store(text("item"));
        key(store, {"pellix", "repository", "data", "b", "ext_presentationState"}).store(text("ps"));
        key(store, {"pellix", "repository", "data", "c", "ext_image"}).store(text("img"));
    }
    std::string cacheFile(const char* tag) const { return cache + "/cache_" + tag + "_0001.qen"; }

    qen::test::TemporaryDirectory temp;
    std::string work, cache, database;
    qen::test::FakeLoginUI loginUI;
    SmartPointer<PellixViewerLogic> logic;
};

// Each stored version with the steps it takes: which items go, whether image cache files go,
// and the version read back.
TEST_F(PellixViewerLogicTest, UpgradesEveryStoredVersion) {
    struct Case {
        const char* name;
        std::optional<Item> stored;
        std::vector<std::string> itemsLeft;
        bool imageCacheGone;
        std::optional<int64_t> finalVersion;
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, {}, true, 40104},
        {"40050", integer(40050), {}, true, 40104},
        {"40100", integer(40100), {"a", "c"}, false, 40104},
        {"40103", integer(40103), {"a", "c"}, false, 40104},
        {"40104", integer(40104), {"a", "b", "c"}, false, 40104},
        {"40200 (newer)", integer(40200), {"a", "b", "c"}, false, 40200},
        {"not an integer", text("40100"), {"a", "b", "c"}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(database.c_str());
        std::remove((database + "-wal").c_str());
        std::remove((database + "-shm").c_str());
        temp.write("cache/cache_image_0001.qen", "x");
        temp.write("cache/cache_audio_0001.qen", "x");
        qen::test::LogLines log;
        withDatabase([&](qen::Store* store) {
            addItems(store);
            if (c.stored)
                key(store, {"pellix", "version"}).store(*c.stored);
            const Item root = key(store, {"pellix"});
            PellixViewerLogic::upgradeDatabase(store, root, cache.c_str());
        });
        withDatabase([&](qen::Store* store) {
            std::vector<std::string> left;
            for (const char* name : {"a", "b", "c"})
                if (key(store, {"pellix", "repository", "data", name}).exists())
                    left.push_back(name);
            EXPECT_EQ(left, c.itemsLeft);
            EXPECT_EQ(readInteger(key(store, {"pellix", "version"})), c.finalVersion);
        });
        EXPECT_EQ(!qen::File::existsFile(cacheFile("image").c_str()), c.imageCacheGone);
        EXPECT_TRUE(qen::File::existsFile(cacheFile("audio").c_str()));
        if (!c.finalVersion) {
            EXPECT_TRUE(hasLine(log, "[PELLIX] database version unreadable; no upgrade"));
        }
        if (c.finalVersion == 40200) {
            EXPECT_TRUE(
                hasLine(log, "[PELLIX] local database version 40200 is newer than this client (40104)"));
        }
    }
}

// A write refused inside either step leaves the version and every item as they were, and the
// image cache files too; the next start finishes the upgrade.
TEST_F(PellixViewerLogicTest, FailedUpgradeStepChangesNothingAndIsRetried) {
    struct Case {
        const char* name;
        int64_t version;
        int failWrite; // counted over the whole upgrade
        int64_t versionAfterFailure;
    };
    // From 40050: write 0 is V41's version, 1 its removal; from 40100: 0 the version, 1 the
    // first removal.
    const std::vector<Case> cases = {
        {"V40 to V41, removal", 40050, 1, 40050},
        {"V410 to V414, version", 40100, 0, 40100},
        {"V410 to V414, removal", 40100, 1, 40100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logic = nullptr;
        for (const char* suffix : {"", "-wal", "-shm"})
            std::remove((database + suffix).c_str());
        temp.write("cache/cache_image_0001.qen", "x");
        withDatabase([&](qen::Store* store) {
            addItems(store);
            key(store, {"pellix", "version"}).store(integer(c.version));
            SmartPointer<FailingStore> failing(new FailingStore(store));
            failing->failWrite = c.failWrite;
            EXPECT_EQ(PellixViewerLogic::upgradeDatabase(failing.get(), key(failing.get(), {"pellix"}),
                                                         cache.c_str()),
                      c.versionAfterFailure);
        });
        withDatabase([&](qen::Store* store) {
            EXPECT_EQ(readInteger(key(store, {"pellix", "version"})), c.version);
            for (const char* name : {"a", "b", "c"})
                EXPECT_TRUE(key(store, {"pellix", "repository", "data", name}).exists()) << name;
            EXPECT_TRUE(key(store, {"pellix", "repository", "data", "b", "ext_presentationState"}).exists());
        });
        EXPECT_TRUE(qen::File::existsFile(cacheFile("image").c_str()));

        logic = makeLogic();
        EXPECT_EQ(readInteger(key(logic->m_store.get(), {"pellix", "version"})), 40104);
        EXPECT_FALSE(key(logic->m_store.get(), {"pellix", "repository", "data", "b"}).exists());
    }
}

// A file that is no database, or one another process holds, is left untouched; the run goes
// on with a memory store and keeps nothing.
TEST_F(PellixViewerLogicTest, UnopenableDatabaseRunsOnMemoryAndKeepsTheFile) {
    struct Case {
        const char* name;
        bool locked;
    };
    for (const Case& c : {Case{"not a database", false}, Case{"locked", true}}) {
        SCOPED_TRACE(c.name);
        for (const char* suffix : {"", "-wal", "-shm"})
            std::remove((database + suffix).c_str());
        SmartPointer<qen::SQLiteStore> holder;
        if (c.locked) {
            holder = new qen::SQLiteStore(database.c_str(), true, nullptr);
            ASSERT_TRUE(holder->good());
            key(holder.get(), {"pellix", "version"}).store(integer(40104));
            key(holder.get(), {"pellix", "config", "username"}).store(text("holder"));
        } else {
            temp.write("work/rirodu.qen", std::string(4096, 'Z'));
            ::chmod(database.c_str(), 0600);
        }
        const std::string before = c.locked ? "" : temp.read("work/rirodu.qen");
        qen::test::LogLines log;
        logic = makeLogic();
        EXPECT_FALSE(logic->isDatabasePersistent());
        EXPECT_TRUE(hasLine(log, "[PELLIX] can not open the local database '" + database + "'"));
        EXPECT_EQ(logic->getUsername(), "");
        logic->m_username = "runner";
        logic->m_configDirty = true;
        logic->slotApplicationTick();
        logic = nullptr;
        if (c.locked) {
            EXPECT_EQ(readString(key(holder.get(), {"pellix", "config", "username"})), "holder");
            holder->close();
        } else {
            EXPECT_EQ(temp.read("work/rirodu.qen"), before);
        }
    }
}

// The legacy database and its log arrive in the working directory before the store opens; an
// existing database there is kept aside; a failed copy keeps the legacy files.
TEST_F(PellixViewerLogicTest, MovesTheLegacyDatabase) {
    temp.makeDirectory("legacy");
    const std::string legacy = temp / "legacy";
    {
        SmartPointer<qen::SQLiteStore> old(
            new qen::SQLiteStore((legacy + "/rirodu.qen").c_str(), true, nullptr));
        key(old.get(), {"pellix", "config", "username"}).store(text("legacy-user"));
        // Closing checkpoints; a log file of the legacy database is then written by hand.
        old->close();
    }
    const std::string legacyBytes = temp.read("legacy/rirodu.qen");
    temp.write("legacy/rirodu.qen-wal", "");
    withDatabase([](qen::Store* store) {
        key(store, {"pellix", "config", "username"}).store(text("newer"));
    });
    temp.write("work/rirodu.qen-shm", "stale");

    EXPECT_TRUE(PellixViewerLogic::migrateLegacyDatabase(legacy.c_str(), work.c_str()));
    EXPECT_FALSE(temp.exists("legacy/rirodu.qen"));
    EXPECT_FALSE(temp.exists("legacy/rirodu.qen-wal"));
    EXPECT_EQ(temp.read("work/rirodu.qen"), legacyBytes);
    EXPECT_TRUE(temp.exists("work/rirodu.qen-wal"));
    EXPECT_FALSE(temp.exists("work/rirodu.qen-shm"));
    EXPECT_TRUE(temp.exists("work/rirodu.qen.bak"));
    EXPECT_EQ(temp.read("work/rirodu.qen.bak-shm"), "stale");

    // Through the constructor: the System's legacy path is read before the database opens; the
    // moved file is made owner-only, or the database would refuse to open.
    temp.write("legacy/rirodu.qen", legacyBytes);
    ::chmod((legacy + "/rirodu.qen").c_str(), 0644);
    system().setLegacyCacheDirectory(legacy.c_str());
    logic = makeLogic();
    EXPECT_FALSE(temp.exists("legacy/rirodu.qen"));
    EXPECT_EQ(logic->getUsername(), "legacy-user");
    logic = nullptr;

    // A copy that cannot be made (a directory where it goes) keeps the legacy file and the
    // database in place.
    temp.write("legacy/rirodu.qen", legacyBytes);
    const std::string current = temp.read("work/rirodu.qen");
    temp.makeDirectory("work/rirodu.qen.migrating");
    EXPECT_FALSE(PellixViewerLogic::migrateLegacyDatabase(legacy.c_str(), work.c_str()));
    EXPECT_EQ(temp.read("legacy/rirodu.qen"), legacyBytes);
    EXPECT_EQ(temp.read("work/rirodu.qen"), current);
    system().setLegacyCacheDirectory(nullptr);
}

TEST_F(PellixViewerLogicTest, ConstructionSetsPathsDefaultsAndAnOwnerOnlyDatabase) {
    qen::test::LogLines log;
    logic = makeLogic();
    EXPECT_TRUE(hasLine(log, "paths initialized, m_workingDirectory=" + work + ", m_cachePath=" + cache));
    EXPECT_TRUE(logic->isDatabasePersistent());
    EXPECT_EQ(readInteger(key(logic->m_store.get(), {"pellix", "version"})), 40104);
    EXPECT_EQ(logic->m_repository->getUsage(), qen::Repository::Usage::Main);
    EXPECT_EQ(logic->m_audioRepository->getUsage(), qen::Repository::Usage::AudioNotes);
    EXPECT_EQ(logic->m_repository->autoDownloadMask, 1);
    EXPECT_EQ(logic->m_userSettings.autoDownload, 1);
    EXPECT_EQ(logic->m_userSettings.notifications, 1);
    EXPECT_EQ(logic->m_deviceSettings.maxDiskUsage, 4);
    EXPECT_TRUE(logic->m_localLocked);
    EXPECT_EQ(logic->m_lastUserAction, 133590960000000000);
    EXPECT_EQ(logic->m_messagingLogic->m_notificationManager, logic->m_notificationManager);
    EXPECT_TRUE(system().delegateIdleWorks.isConnected());
    logic->m_configDirty = true;
    logic->slotApplicationTick();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat status;
        if (::stat((database + suffix).c_str(), &status) != 0)
            continue;
        EXPECT_EQ(status.st_mode & 0077, 0u) << suffix;
    }
    logic = nullptr;

    qen::test::LogLines second;
    logic = new PellixViewerLogic(work.c_str(), nullptr, &loginUI);
    EXPECT_TRUE(hasLine(second, "paths initialized, m_workingDirectory=" + work + ", m_cachePath="));
    EXPECT_EQ(logic->m_cachePath, "");
}

// Teardown writes a dirty configuration and flushes the repositories.
TEST_F(PellixViewerLogicTest, TeardownWritesWhatIsPending) {
    logic = makeLogic();
    logic->m_serverURL = "qsp://example.org:1";
    logic->m_username = "dora";
    logic->m_configDirty = true;
    logic = nullptr;
    withDatabase([](qen::Store* store) {
        EXPECT_EQ(readString(key(store, {"pellix", "config", "serverURL"})), "qsp://example.org:1");
        EXPECT_EQ(readString(key(store, {"pellix", "config", "username"})), "dora");
    });
}

// Items waiting for their write in the three repositories reach the file at teardown.
TEST_F(PellixViewerLogicTest, TeardownFlushesTheThreeRepositories) {
    logic = makeLogic();
    const std::vector<std::pair<SmartPointer<qen::Repository>, std::vector<const char*>>> repositories = {
        {logic->m_repository, {"pellix", "repository", "data"}},
        {logic->m_audioRepository, {"pellix", "audioRepository", "data"}},
        {logic->m_messagingLogic->m_contactsRepository,
         {"pellix", "messaging", "contactsRepository", "data"}},
    };
    uint64_t number = 0x71;
    for (const auto& [repository, where] : repositories) {
        ASSERT_NE(repository, nullptr);
        SmartPointer<qen::Datum> datum(new qen::Datum);
        datum->datumGUID.setWord(0, ++number);
        repository->addDatum(datum.get());
        datum->markForUpdateInStore();
    }
    logic = nullptr;
    withDatabase([&](qen::Store* store) {
        uint64_t expected = 0x71;
        for (const auto& [repository, where] : repositories) {
            Item at(store);
            for (const char* part : where)
                at.addString(part);
            qen::GUID guid;
            guid.setWord(0, ++expected);
            at.addGUID(guid);
            EXPECT_TRUE(at.exists()) << where[1];
        }
    });
}

TEST_F(PellixViewerLogicTest, ConfigurationRoundTripsThroughASecondLogic) {
    logic = makeLogic();
    logic->m_serverURL = "qsp://pacs.example.org:4000";
    logic->m_username = "emil";
    logic->m_lastUserAction = 133590960000000123;
    logic->m_localLocked = false;
    EXPECT_TRUE(logic->saveConfig());
    EXPECT_FALSE(logic->m_configDirty);
    logic = nullptr;

    logic = makeLogic();
    EXPECT_EQ(logic->m_serverURL, "qsp://pacs.example.org:4000");
    EXPECT_EQ(logic->getUsername(), "emil");
    EXPECT_EQ(logic->m_lastUserAction, 133590960000000123);
    EXPECT_EQ(logic->m_localFullUsername, "qsp://pacs.example.org:4000:emil");
}

TEST_F(PellixViewerLogicTest, FirstStartUsesTheDemoServerAndStaysLocked) {
    // The installation's address, written as a text file would hold it, line end included.
    qen::Object::setTr("demoserver-url", "qsp://demo.example.org:4000\n");
    logic = makeLogic();
    EXPECT_EQ(std::string(logic->m_serverURL), "qsp://demo.example.org:4000");
    EXPECT_TRUE(logic->isDemoServer());
    EXPECT_EQ(logic->getUsername(), "");
    EXPECT_TRUE(logic->m_localLocked);
    EXPECT_FALSE(logic->m_localLoggedIn);
    EXPECT_FALSE(logic->m_localLoginRequested);
    logic->m_serverURL = "qsp://other.example.org:4000";
    EXPECT_FALSE(logic->isDemoServer());
    // Without an address nothing is the demo server, not even an empty one.
    qen::Object::setTr("demoserver-url", " \n");
    EXPECT_EQ(std::string(PellixViewerLogic::getDemoServer()), "");
    logic->m_serverURL = "";
    EXPECT_FALSE(logic->isDemoServer());
    qen::Object::setTr("demoserver-url", nullptr);
}

// Keys of the wrong element type read as their defaults, with one warning naming the key.
TEST_F(PellixViewerLogicTest, MistypedConfigurationKeysReadAsDefaults) {
    withDatabase([](qen::Store* store) {
        key(store, {"pellix", "config", "serverURL"}).store(integer(7));
        key(store, {"pellix", "config", "username"}).store(integer(8));
        key(store, {"pellix", "config", "lastUserAction"}).store(text("secret-ish"));
        key(store, {"pellix", "config", "localLocked"}).store(text("no"));
        key(store, {"pellix", "config", "localLogin"}).store(text("yes"));
    });
    qen::test::LogLines log;
    logic = makeLogic();
    EXPECT_EQ(logic->getUsername(), "");
    EXPECT_EQ(logic->m_lastUserAction, 133590960000000000);
    EXPECT_TRUE(logic->m_localLocked);
    for (const char* name : {"serverURL", "username", "lastUserAction", "localLocked", "localLogin"})
        EXPECT_TRUE(hasLine(log, std::string("stored configuration key '") + name + "' unreadable")) << name;
    EXPECT_FALSE(hasLine(log, "secret-ish"));
    // Nothing is written back until the next save.
    EXPECT_EQ(readInteger(key(logic->m_store.get(), {"pellix", "config", "username"})), 8);
}

// Touches every 16 ms for 20 s: "lastUserAction" is written on the first tick more than
// 5000 ms after the first unsaved touch, three times, each with the latest action.
TEST_F(PellixViewerLogicTest, UserActionsAreWrittenAtMostEveryFiveSeconds) {
    logic = makeLogic();
    const Item stored = key(logic->m_store.get(), {"pellix", "config", "lastUserAction"});
    int writes = 0;
    std::optional<int64_t> last = readInteger(stored);
    uint64_t ms = 1000;
    for (int frame = 0; ms < 21000; ++frame) {
        ms += 16;
        readClock(ms);
        advanceUTC(16 * 10000);
        logic->userAction();
        logic->slotApplicationTick();
        const std::optional<int64_t> now = readInteger(stored);
        if (now != last) {
            ++writes;
            EXPECT_EQ(now, logic->m_lastUserAction);
            last = now;
        }
    }
    EXPECT_EQ(writes, 3);
    EXPECT_TRUE(logic->m_lastUserActionDirty);
    // The System's sync-unsaved writes the whole record.
    logic->m_username = "fritz";
    system().signalSyncUnsaved.send();
    EXPECT_EQ(readInteger(stored), logic->m_lastUserAction);
    EXPECT_EQ(readString(key(logic->m_store.get(), {"pellix", "config", "username"})), "fritz");
    EXPECT_FALSE(logic->m_lastUserActionDirty);
}

// The logic's signals and the argument lists their receivers are built for.
using Logic = PellixViewerLogic;
static_assert(std::is_same_v<decltype(Logic::signalLoginChanged), qen::Signal<void()>>);
static_assert(
    std::is_same_v<decltype(Logic::signalUserSettings), qen::Signal<void(const Logic::UserSettings*)>>);
static_assert(
    std::is_same_v<decltype(Logic::signalDeviceSettings), qen::Signal<void(const Logic::DeviceSettings*)>>);
static_assert(std::is_same_v<decltype(Logic::signalOptionsChanged), qen::Signal<void()>>);
static_assert(std::is_same_v<decltype(Logic::signalShowMessage),
                             qen::Signal<void(qen::AuthenticationCode, const char*)>>);
static_assert(std::is_same_v<decltype(Logic::signalQRInformation), qen::Signal<void(const Item&)>>);
static_assert(std::is_same_v<decltype(Logic::signalNumberOfPacsChanged), qen::Signal<void(int)>>);
static_assert(std::is_same_v<decltype(Logic::signalBadgeNumbersChanged), qen::Signal<void(int, int)>>);
static_assert(std::is_same_v<decltype(Logic::signalExternalAppModeReset), qen::Signal<void()>>);
static_assert(std::is_same_v<decltype(Logic::signalSaveQuickHanging), qen::Signal<void(bool)>>);
static_assert(std::is_same_v<decltype(Logic::signalLoadQuickHanging), qen::Signal<void(const Item*)>>);

// The constructor's connections to the System, the root service and the notification manager
// exist, and the System's end with the logic.
TEST_F(PellixViewerLogicTest, ConstructorConnectsAndTeardownEndsTheConnections) {
    qen::System& s = system();
    auto systemConnections = [&] {
        return std::vector<bool>{
            s.signalApplicationTick.isConnected(),       s.signalSyncUnsaved.isConnected(),
            s.signalApplicationActivated.isConnected(),  s.signalApplicationDeactivated.isConnected(),
            s.signalCacheDirectoryChanged.isConnected(), s.delegateIdleWorks.isConnected()};
    };
    EXPECT_EQ(systemConnections(), std::vector<bool>(6, false));
    logic = makeLogic();
    EXPECT_EQ(systemConnections(), std::vector<bool>(6, true));
    qen::RootService* root = logic->m_host->getRootService();
    EXPECT_TRUE(root->signalUserMessage.isConnected());
    EXPECT_TRUE(root->signalLocalUserCreated.isConnected());
    EXPECT_TRUE(logic->m_notificationManager->signalNotificationShown.isConnected());

    // The tick and the activation reach the logic: a pending record is written, the lock times
    // are recomputed.
    logic->m_username = "hanna";
    logic->m_configDirty = true;
    s.signalApplicationTick.send();
    EXPECT_FALSE(logic->m_configDirty);
    logic->m_options.addString("inactivity_lock_time_without_passcode");
    logic->m_options.addInteger(77);
    s.signalApplicationActivated.send();
    EXPECT_EQ(logic->m_inactivityLockTime, 77);

    logic = nullptr;
    EXPECT_EQ(systemConnections(), std::vector<bool>(6, false));
    s.signalApplicationTick.send();
    s.signalSyncUnsaved.send();
}

// Root-service messages reach signalShowMessage unless they act on the sign-in screen; a dead
// receiver ends its connection.
TEST_F(PellixViewerLogicTest, RootServiceMessagesReachShowMessage) {
    logic = makeLogic();
    struct Receiver : qen::Object {
        QEN_OBJECT(Receiver)
    public:
        std::vector<std::pair<int, std::string>> got;
        void take(qen::AuthenticationCode code, const char* message) { got.emplace_back(int(code), message); }
    };
    SmartPointer<Receiver> receiver(new Receiver);
    logic->signalShowMessage.connect(receiver, &Receiver::take);
    for (int code : {0, 2, 3, 12, 13, 4})
        logic->m_host->getRootService()->signalUserMessage.send(qen::AuthenticationCode(code), "text");
    EXPECT_EQ(receiver->got,
              (std::vector<std::pair<int, std::string>>{{0, "text"}, {3, "text"}, {4, "text"}}));
    receiver = nullptr;
    logic->signalShowMessage.send(qen::AuthenticationCode(0), "after");
    EXPECT_FALSE(logic->signalShowMessage.isConnected());
}

// Lock times by the passcode delegate and the options; a negative option counts as absent.
TEST_F(PellixViewerLogicTest, LockTimesFollowPasscodeAndOptions) {
    logic = makeLogic();
    struct Case {
        bool passcode;
        std::vector<std::pair<const char*, int>> options;
        int inactivity, background;
    };
    const std::vector<Case> cases = {
        {true, {}, 604800, 604800},
        {false, {}, 290, 290},
        {true, {{"inactivity_lock_time", 60}, {"background_mode_lock_time", 30}}, 60, 30},
        {false,
         {{"inactivity_lock_time_without_passcode", 45}, {"background_mode_lock_time_without_passcode", 15}},
         45,
         15},
        {false, {{"inactivity_lock_time", 60}}, 290, 290},
        {true, {{"inactivity_lock_time", -5}, {"background_mode_lock_time", -1}}, 604800, 604800},
    };
    static bool s_passcode = false;
    system().delegateIsDevicePinSecured.connect(+[]() { return s_passcode; });
    for (const Case& c : cases) {
        s_passcode = c.passcode;
        logic->m_options.clear();
        for (const auto& [name, value] : c.options) {
            logic->m_options.addString(name);
            logic->m_options.addInteger(value);
        }
        logic->applyAutolockTime();
        EXPECT_EQ(logic->m_inactivityLockTime, c.inactivity);
        EXPECT_EQ(logic->m_backgroundLockTime, c.background);
    }
    system().delegateIsDevicePinSecured.clear();
}

// The number of archives is stored under the user only when one is signed in; the signal goes
// always.
TEST_F(PellixViewerLogicTest, NumberOfPacsIsStoredOnlyWhenSignedIn) {
    logic = makeLogic();
    std::vector<int> sent;
    logic->signalNumberOfPacsChanged.connect([&](int number) { sent.push_back(number); });
    const Item user = key(logic->m_store.get(), {"pellix", "clientuserlist", "u1"});
    user.store(Item());
    logic->m_localUserItem = user;
    Item stored = user;
    stored.addString("numberOfPacs");
    logic->slotNumberOfPacsChanged(3);
    EXPECT_FALSE(stored.exists());
    logic->m_localLoggedIn = true;
    logic->slotNumberOfPacsChanged(5);
    EXPECT_EQ(readInteger(stored), 5);
    EXPECT_EQ(sent, (std::vector<int>{3, 5}));
    EXPECT_EQ(logic->m_numberOfPacs, 5);
    // Before any connection there is no query to clear.
    logic->clearQRRetrieveNotification();
}

// A configuration write that does not take keeps its dirty flags, so the next tick writes again;
// its error line comes once a minute at most.
TEST_F(PellixViewerLogicTest, FailedConfigurationWritesAreRetried) {
    logic = makeLogic();
    ASSERT_TRUE(logic->saveConfig()); // the record exists: each key is then one write
    SmartPointer<FailingStore> failing(new FailingStore(logic->m_store.get()));
    logic->m_store = failing;
    logic->m_rootItem.setStore(failing.get());
    const Item username = key(failing.get(), {"pellix", "config", "username"});
    const Item server = key(failing.get(), {"pellix", "config", "serverURL"});
    const std::optional<std::string> serverBefore = readString(server);

    // The whole record: the second of its five writes is refused, the transaction rolls back and
    // the first write does not stay either.
    failing->failWrite = failing->writes + 1;
    failing->failCount = 4 + 5; // the rest of this tick's record and all of the next one
    logic->m_serverURL = "qsp://new.example.org:1";
    logic->m_username = "gerda";
    logic->m_configDirty = true;
    qen::test::LogLines log;
    logic->slotApplicationTick();
    EXPECT_TRUE(logic->m_configDirty);
    EXPECT_NE(readString(username), "gerda");
    EXPECT_EQ(readString(server), serverBefore);
    logic->slotApplicationTick();
    EXPECT_TRUE(logic->m_configDirty);
    EXPECT_EQ(log.count(qen::logging::Error, "can not store the configuration"), 1);
    readClock(1000 + PellixViewerLogic::SaveErrorLogInterval + 1);
    // Every write taken, but the commit fails.
    failing->failCommit = true;
    logic->slotApplicationTick();
    EXPECT_EQ(log.count(qen::logging::Error, "can not store the configuration"), 2);
    EXPECT_TRUE(logic->m_configDirty);
    EXPECT_NE(readString(username), "gerda");
    logic->slotApplicationTick();
    EXPECT_FALSE(logic->m_configDirty);
    EXPECT_EQ(readString(username), "gerda");

    // "lastUserAction" alone: refused once, written on the next tick.
    const Item stamp = key(failing.get(), {"pellix", "config", "lastUserAction"});
    uint64_t ms = 1000 + PellixViewerLogic::SaveErrorLogInterval + 1;
    advanceUTC(50000000);
    logic->userAction();
    readClock(ms += PellixViewerLogic::UserActionSaveDelay + 1);
    failing->failWrite = failing->writes;
    failing->failCount = 1;
    logic->slotApplicationTick();
    EXPECT_TRUE(logic->m_lastUserActionDirty);
    EXPECT_NE(readInteger(stamp), logic->m_lastUserAction);
    readClock(ms += 16);
    logic->slotApplicationTick();
    EXPECT_FALSE(logic->m_lastUserActionDirty);
    EXPECT_EQ(readInteger(stamp), logic->m_lastUserAction);
    logic = nullptr;
}

// The complete sign-out stores the signed-out state at once, so a restart does not resume the
// session; when the record already holds that state it writes nothing, and a newer user-action
// stamp keeps its delayed write.
TEST_F(PellixViewerLogicTest, SignOutStoresItsStateUnlessTheRecordHoldsIt) {
    struct Row {
        const char* label;
        // Brings the logic and its record to the state the sign-out starts from.
        std::function<void(PellixViewerLogic&)> before;
        bool writes;
    };
    const std::vector<Row> rows = {
        {"signed in",
         [](PellixViewerLogic& l) {
             l.m_localLoggedIn = true;
             l.m_localLocked = false;
             ASSERT_TRUE(l.saveConfig());
         },
         true},
        {"record not written by this logic", [](PellixViewerLogic&) {}, true},
        {"signed out, record holds it",
         [](PellixViewerLogic& l) {
             l.logout();
             advanceUTC(50000000);
             l.userAction();
         },
         false},
        {"record read again since",
         [](PellixViewerLogic& l) {
             l.logout();
             l.loadConfig();
         },
         true},
        {"server changed since",
         [](PellixViewerLogic& l) {
             l.logout();
             l.m_serverURL = "qsp://new.example.org:1";
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        logic = makeLogic();
        logic->m_serverURL = "qsp://pacs.example.org:4000";
        logic->m_username = "dora";
        SmartPointer<FailingStore> counting(new FailingStore(logic->m_store.get()));
        logic->m_store = counting;
        logic->m_rootItem.setStore(counting.get());
        row.before(*logic);
        const int64_t stampBefore = logic->m_lastUserAction;
        const bool stampPending = logic->m_lastUserActionDirty;
        const int writesBefore = counting->writes;
        logic->logout();
        EXPECT_EQ(counting->writes != writesBefore, row.writes);
        EXPECT_FALSE(logic->m_configDirty);
        EXPECT_EQ(readString(key(counting.get(), {"pellix", "config", "serverURL"})), logic->m_serverURL);
        EXPECT_EQ(readString(key(counting.get(), {"pellix", "config", "username"})), "");
        EXPECT_EQ(readInteger(key(counting.get(), {"pellix", "config", "localLogin"})), 0);
        EXPECT_EQ(readInteger(key(counting.get(), {"pellix", "config", "localLocked"})), 1);
        if (!row.writes) {
            // The stamp waits for the tick, as any user action does.
            EXPECT_EQ(logic->m_lastUserActionDirty, stampPending);
            EXPECT_NE(readInteger(key(counting.get(), {"pellix", "config", "lastUserAction"})), stampBefore);
            readClock(1000 + PellixViewerLogic::UserActionSaveDelay + 1);
            logic->slotApplicationTick();
            EXPECT_EQ(readInteger(key(counting.get(), {"pellix", "config", "lastUserAction"})), stampBefore);
            readClock(1000);
        }
        logic = nullptr;
    }
}

namespace wipes {
std::vector<std::string> g_seen;
void record(const char* storage, size_t capacity) {
    g_seen.emplace_back(storage, capacity);
}
} // namespace wipes

// The four secrets held in memory are overwritten, their whole storage, when the logic goes.
TEST_F(PellixViewerLogicTest, SecretsAreWipedOnDestruction) {
    logic = makeLogic();
    const std::vector<std::string> secrets = {
        "server password that is long enough", "local password that is long enough",
        "pin request copy that is long enough", "pin 4711 padded to be long"};
    logic->m_password = secrets[0].c_str();
    logic->m_localPassword = secrets[1].c_str();
    logic->m_pinRequestPassword = secrets[2].c_str();
    logic->m_pin = secrets[3].c_str();
    wipes::g_seen.clear();
    qen::internal::setWipeObserver(wipes::record);
    logic = nullptr;
    qen::internal::setWipeObserver(nullptr);
    // One wipe per secret, each over storage at least as long as the shortest secret, all zero.
    ASSERT_EQ(wipes::g_seen.size(), secrets.size());
    for (const std::string& seen : wipes::g_seen) {
        EXPECT_EQ(seen.find_first_not_of('\0'), std::string::npos);
        EXPECT_GE(seen.size(), secrets[3].size());
    }
}

// The tick's timed sections at their intervals, each seen through its effect: sync passes at
// 126 ms (they reset the active downloads), cube-pool growth after more than a second, outdated
// data after more than a minute, and a transfer sample after more than 500 ms, into the ring's
// slots in order.
TEST_F(PellixViewerLogicTest, TickSectionsRunAtTheirIntervals) {
    SmartPointer<qen::DatumExtCube::CubePool> previousPool = qen::DatumExtCube::g_cubepool;
    qen::DatumExtCube::g_cubepool = new qen::DatumExtCube::CubePool(uint64_t(8) << 30);
    // Well below the limit, so every growth step shows.
    qen::DatumExtCube::g_cubepool->m_memoryTarget = uint64_t(64) << 20;
    const uint64_t target = qen::DatumExtCube::g_cubepool->m_memoryTarget;
    logic = makeLogic(); // at 1000 ms
    auto tickAt = [&](uint64_t ms) {
        readClock(ms);
        logic->slotApplicationTick();
    };
    tickAt(1000);
    EXPECT_EQ(logic->m_transferSampleIndex, 1);
    logic->m_activeDownloads = 7;
    tickAt(1125);
    EXPECT_EQ(logic->m_activeDownloads, 7);
    tickAt(1126);
    EXPECT_EQ(logic->m_activeDownloads, 0);
    logic->m_activeDownloads = 7;
    tickAt(1226);
    EXPECT_EQ(logic->m_activeDownloads, 7);
    tickAt(1252);
    EXPECT_EQ(logic->m_activeDownloads, 0);

    // Transfer samples: not at exactly 500 ms after the newest, then into slot 1, 2, ...
    tickAt(1500);
    EXPECT_EQ(logic->m_transferSampleIndex, 1);
    for (int sample = 1; sample <= 16; ++sample) {
        const uint64_t ms = 1000 + 501 * uint64_t(sample);
        tickAt(ms);
        const int slot = sample % 16;
        EXPECT_EQ(logic->m_transferSamples[slot].time, ms) << sample;
        EXPECT_EQ(logic->m_transferSampleIndex, (slot + 1) % 16) << sample;
    }

    // The cube pool grows once more than a second passed since the previous step.
    const uint64_t grown = qen::DatumExtCube::g_cubepool->m_memoryTarget;
    EXPECT_GT(grown, target);
    const uint32_t lastStep = logic->m_lastMemoryIncrease;
    tickAt(lastStep + 1000);
    EXPECT_EQ(qen::DatumExtCube::g_cubepool->m_memoryTarget, grown);
    tickAt(lastStep + 1001);
    EXPECT_GT(qen::DatumExtCube::g_cubepool->m_memoryTarget, grown);

    // Outdated local data: a minute after construction exactly is not yet due.
    tickAt(61000);
    EXPECT_EQ(logic->m_lastOutdatedCheck, 1000u);
    tickAt(61001);
    EXPECT_EQ(logic->m_lastOutdatedCheck, 61001u);
    qen::DatumExtCube::g_cubepool = previousPool;
}

// Downloads stop while the known free space is below 250,000,000 bytes, with one "disk-full"
// message per episode; no figure (0) lets them run.
TEST_F(PellixViewerLogicTest, DiskFullStopsDownloadsAndIsShownOncePerEpisode) {
    qen::test::PellixTexts texts;
    logic = makeLogic();
    std::vector<std::string> shown;
    logic->signalShowMessage.connect(
        [&](qen::AuthenticationCode, const char* text) { shown.push_back(text); });
    struct Step {
        uint64_t freeSpace;
        bool reported;
        size_t messages;
    };
    uint64_t ms = 1000;
    for (const Step& step : {Step{0, false, 0}, Step{249999999, true, 1}, Step{1, true, 1},
                             Step{250000000, false, 1}, Step{100, true, 2}, Step{0, false, 2}}) {
        SCOPED_TRACE(step.freeSpace);
        logic->m_lastFreeSpace = step.freeSpace;
        ms += 126;
        readClock(ms);
        logic->slotApplicationTick();
        EXPECT_EQ(logic->m_diskFullReported, step.reported);
        EXPECT_EQ(shown.size(), step.messages);
    }
    EXPECT_EQ(shown.front(), "Disk full (t)");
}

// Entering the background keeps the tick running only while someone is signed in or a sign-in
// is under way, and the options allow it; the keyboard goes. Returning re-reads the lock times.
TEST_F(PellixViewerLogicTest, BackgroundTickFlagAndActivation) {
    logic = makeLogic();
    struct Case {
        bool loggedIn, requested, wanted;
        int disable; // -1: option absent
        bool keep;
    };
    for (const Case& c : {Case{false, false, false, -1, false}, Case{false, false, false, 0, false},
                          Case{true, false, false, -1, true}, Case{false, true, false, 0, true},
                          Case{false, false, true, -1, true}, Case{true, true, true, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.loggedIn) + std::to_string(c.requested) + std::to_string(c.wanted) +
                     std::to_string(c.disable));
        logic->m_localLoggedIn = c.loggedIn;
        logic->m_localLoginRequested = c.requested;
        logic->m_remoteLoginWanted = c.wanted;
        logic->m_options.clear();
        if (c.disable >= 0) {
            logic->m_options.addString("disable_background_tick");
            logic->m_options.addInteger(c.disable);
        }
        system().keepRunningInBackground = !c.keep;
        logic->slotApplicationDeactivated();
        EXPECT_EQ(system().keepRunningInBackground, c.keep);
    }
    logic->m_localLoggedIn = logic->m_localLoginRequested = logic->m_remoteLoginWanted = false;

    logic->m_options.clear();
    logic->m_options.addString("inactivity_lock_time_without_passcode");
    logic->m_options.addInteger(33);
    logic->slotApplicationActivated();
    EXPECT_EQ(logic->m_inactivityLockTime, 33);
    system().keepRunningInBackground = false;
}

} // namespace
