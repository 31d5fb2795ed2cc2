// qen::PellixViewerLogic's user and device settings: the defaults a sign-in applies, changes
// applied at once and stored under the user's record without a signal, the device limit read,
// refused below 1 GB and stored, the preset key, the settings screen's actions on local data and
// the move of the cache directory.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenSystemInternals.h"
#include "pellix/qenNotificationManager.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenRepository.h"
#include "support/qenLogLines.h"

#include "pellix/qenPellixLogicFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::PellixViewerLogic;
using qen::test::childKey;
using qen::test::integerItem;
using qen::test::storedInteger;

class PellixViewerLogicSettingsTest : public qen::test::PellixLogicTest {
protected:
    Item settingsKey(const char* name) const {
        return childKey(childKey(logic->m_localUserItem, "settings"), name);
    }
    Item maxDiskUsageKey() const {
        return childKey(childKey(logic->m_rootItem, "deviceSettings"), "maxDiskUsage");
    }
};

// A user without stored settings ends the sign-in with the defaults, announced once.
TEST_F(PellixViewerLogicSettingsTest, SignInWithoutStoredSettingsGivesTheDefaults) {
    logic->m_userSettings = {0, 0};
    logic->m_repository->autoDownloadMask = 0;
    std::vector<PellixViewerLogic::UserSettings> announced;
    logic->signalUserSettings.connect(
        [&](const PellixViewerLogic::UserSettings* s) { announced.push_back(*s); });
    signIn();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].autoDownload, 1);
    EXPECT_EQ(announced[0].notifications, 1);
    EXPECT_EQ(logic->m_repository->autoDownloadMask, 1);
    EXPECT_TRUE(logic->m_notificationManager->m_messagesEnabled);
    EXPECT_FALSE(logic->m_notificationManager->m_dataEnabled);
}

// Every offered combination applies at once, is stored and sends no signal; a new sign-in reads
// it back.
TEST_F(PellixViewerLogicSettingsTest, ChangesApplyAtOnceAndPersist) {
    struct Case {
        int autoDownload;
        int notifications;
        bool messages;
        bool data;
    };
    const std::vector<Case> cases = {
        {0, 0, false, false}, {1, 1, true, false},  {3, 2, true, true},
        {1, 2, true, true},   {3, 0, false, false},
    };
    signIn();
    int announced = 0;
    logic->signalUserSettings.connect([&](const PellixViewerLogic::UserSettings*) { ++announced; });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoDownload << "/" << c.notifications);
        const PellixViewerLogic::UserSettings changed{c.autoDownload, c.notifications};
        logic->slotUserChangedSettings(&changed);
        EXPECT_EQ(logic->m_repository->autoDownloadMask, c.autoDownload);
        EXPECT_EQ(logic->m_notificationManager->m_messagesEnabled, c.messages);
        EXPECT_EQ(logic->m_notificationManager->m_dataEnabled, c.data);
        EXPECT_EQ(storedInteger(settingsKey("autoDownload")), c.autoDownload);
        EXPECT_EQ(storedInteger(settingsKey("notifications")), c.notifications);
        EXPECT_EQ(announced, 0);

        logic->localLogout();
        signIn();
        EXPECT_EQ(logic->m_userSettings.autoDownload, c.autoDownload);
        EXPECT_EQ(logic->m_userSettings.notifications, c.notifications);
        EXPECT_EQ(logic->m_repository->autoDownloadMask, c.autoDownload);
        announced = 0;
    }
}

// Only the two line bits reach the repository's mask.
TEST_F(PellixViewerLogicSettingsTest, DownloadMaskKeepsTheLineBits) {
    signIn();
    const PellixViewerLogic::UserSettings changed{0x7f, 1};
    logic->slotUserChangedSettings(&changed);
    EXPECT_EQ(logic->m_repository->autoDownloadMask, 3);
    settingsKey("autoDownload").store(integerItem(-1));
    logic->loadUserSettings();
    EXPECT_EQ(logic->m_repository->autoDownloadMask, 3);
}

// With nobody signed in a change applies in memory, nothing is stored, one warning.
TEST_F(PellixViewerLogicSettingsTest, ChangeWithNobodySignedInIsNotStored) {
    const GUID ann = signIn();
    const Item stored = childKey(logic->m_localUserItem, "settings");
    logic->localLogout();
    qen::test::LogLines log;
    const PellixViewerLogic::UserSettings changed{0, 2};
    logic->slotUserChangedSettings(&changed);
    EXPECT_EQ(logic->m_repository->autoDownloadMask, 0);
    EXPECT_TRUE(logic->m_notificationManager->m_dataEnabled);
    EXPECT_EQ(log.count(qen::logging::Warning, "[PELLIX] settings changed with nobody signed in"), 1);
    EXPECT_FALSE(childKey(stored, "autoDownload").exists());
    EXPECT_FALSE(childKey(stored, "notifications").exists());
    // Nor under the empty key at the top of the store.
    EXPECT_FALSE(childKey(Item(logic->m_store.get()), "settings").exists());
    (void)ann;
}

// A stored setting of the wrong type keeps the member with one warning naming the key only.
TEST_F(PellixViewerLogicSettingsTest, MistypedSettingKeepsTheMember) {
    signIn();
    Item text;
    text.addString("2");
    settingsKey("notifications").store(text);
    settingsKey("autoDownload").store(integerItem(3));
    qen::test::LogLines log;
    logic->loadUserSettings();
    EXPECT_EQ(logic->m_userSettings.notifications, 1);
    EXPECT_EQ(logic->m_userSettings.autoDownload, 3);
    EXPECT_EQ(log.count(qen::logging::Warning, "'notifications'"), 1);
    EXPECT_EQ(log.count(qen::logging::Warning, "\"2\""), 0);
}

// The device limit: read and announced, stored on change, refused below 1 GB.
TEST_F(PellixViewerLogicSettingsTest, DeviceSettings) {
    std::vector<int> announced;
    logic->signalDeviceSettings.connect(
        [&](const PellixViewerLogic::DeviceSettings* s) { announced.push_back(s->maxDiskUsage); });
    logic->loadDeviceSettings();
    EXPECT_EQ(announced, std::vector<int>{4});

    const PellixViewerLogic::DeviceSettings sixteen{16};
    logic->slotUserChangedDeviceSettings(&sixteen);
    EXPECT_EQ(storedInteger(maxDiskUsageKey()), 16);
    EXPECT_EQ(announced.size(), 1u);

    // A new logic over the same file reads the stored limit.
    logic = nullptr;
    logic = makeLogic();
    logic->signalDeviceSettings.connect(
        [&](const PellixViewerLogic::DeviceSettings* s) { announced.push_back(s->maxDiskUsage); });
    logic->loadDeviceSettings();
    EXPECT_EQ(announced.back(), 16);

    for (int refused : {0, -4}) {
        qen::test::LogLines log;
        const PellixViewerLogic::DeviceSettings offered{refused};
        logic->slotUserChangedDeviceSettings(&offered);
        EXPECT_EQ(logic->m_deviceSettings.maxDiskUsage, 16);
        EXPECT_EQ(storedInteger(maxDiskUsageKey()), 16);
        EXPECT_EQ(log.count(qen::logging::Warning, "'maxDiskUsage' below 1 GB refused"), 1);
    }
    // A stored value below 1 is refused on loading too; the default stays.
    maxDiskUsageKey().store(integerItem(0));
    logic = nullptr;
    logic = makeLogic();
    qen::test::LogLines log;
    logic->loadDeviceSettings();
    EXPECT_EQ(logic->m_deviceSettings.maxDiskUsage, 4);
    EXPECT_EQ(log.count(qen::logging::Warning, "'maxDiskUsage' below 1 GB refused"), 1);
}

// The launch setting survives a restart and decides what a URL naming another server does: on,
// it signs in there; off, absent or damaged (wrong type, a number other than 0 and 1), it only
// fills the sign-in screen. A refused disk limit in the same change does not drop it.
TEST_F(PellixViewerLogicSettingsTest, LaunchSettingSurvivesARestart) {
    // The key of the current logic's store.
    auto key = [&] {
        return childKey(childKey(logic->m_rootItem, "deviceSettings"), "launchUrl.autoSignInAnyServer");
    };
    Item text;
    text.addString("1");
    struct Row {
        const char* label;
        std::optional<int> changed; // set through the settings screen, else stored as `stored`
        std::optional<Item> stored;
        bool on;
        bool warned;
    };
    const std::vector<Row> rows = {
        {"changed on", 1, std::nullopt, true, false},
        {"changed off", 0, std::nullopt, false, false},
        {"nothing stored", std::nullopt, std::nullopt, false, false},
        {"stored as text", std::nullopt, text, false, true},
        {"stored as 2", std::nullopt, integerItem(2), false, true},
        {"stored as -1", std::nullopt, integerItem(-1), false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        key().remove();
        if (row.changed) {
            // A disk limit the screen offers below 1 GB is refused; the launch setting is not.
            const PellixViewerLogic::DeviceSettings offered{0, *row.changed};
            logic->slotUserChangedDeviceSettings(&offered);
            EXPECT_EQ(storedInteger(key()), *row.changed);
        } else if (row.stored) {
            key().store(*row.stored);
        }
        logic = nullptr;
        logic = makeLogic();
        // What the device held before the stored setting is read must not matter.
        logic->m_deviceSettings.launchUrlAutoSignInAnyServer = 1;
        std::vector<int> announced;
        logic->signalDeviceSettings.connect([&](const PellixViewerLogic::DeviceSettings* s) {
            announced.push_back(s->launchUrlAutoSignInAnyServer);
        });
        qen::test::LogLines log;
        logic->loadDeviceSettings();
        EXPECT_EQ(announced, std::vector<int>{row.on ? 1 : 0});
        EXPECT_EQ(log.count(qen::logging::Warning, "'launchUrl.autoSignInAnyServer' unreadable"),
                  row.warned ? 1 : 0);

        logic->m_serverURL = Server;
        logic->processURL("pellix://other.example:4000/emrv1?u=olga&p=Geheim-1&pid=0012345");
        EXPECT_EQ(logic->m_serverURL, row.on ? "qsp://other.example:4000" : Server);
        EXPECT_EQ(logic->m_remoteLoginWanted, row.on);
        EXPECT_EQ(logic->getExternalAppMode(), row.on ? 1 : 0);
    }
}

TEST_F(PellixViewerLogicSettingsTest, PresetListKeyIsTheSameWhetherOrNotStored) {
    const Item before = logic->getLWPresetList();
    EXPECT_EQ(Item::compare(before, childKey(logic->m_rootItem, "lwpresets")), 0);
    before.store(integerItem(1));
    EXPECT_EQ(Item::compare(logic->getLWPresetList(), before), 0);
}

// The wipe and the reveal act only for an unlocked signed-in user.
TEST_F(PellixViewerLogicSettingsTest, LocalDataActionsNeedAnUnlockedUser) {
    const GUID ann = signIn();
    qen::Datum* datum = logic->m_repository->createDatum();
    datum->ext->cube = new qen::DatumExtCube(datum);
    ASSERT_TRUE(datum->grantAccess(ann));
    ASSERT_TRUE(datum->hideByUser(ann));
    logic->m_localLocked = true;
    qen::test::LogLines log;
    logic->slotShowAllHiddenData();
    logic->slotDeleteLocalData();
    EXPECT_TRUE(datum->isHiddenByUser(ann));
    EXPECT_TRUE(datum->ext->cube);
    EXPECT_EQ(log.count(qen::logging::Warning, "refused: no unlocked user"), 2);
    logic->m_localLocked = false;
    logic->slotShowAllHiddenData();
    EXPECT_FALSE(datum->isHiddenByUser(ann));
    logic->slotDeleteLocalData();
    EXPECT_FALSE(datum->ext->cube);
}

// The cache move reaches both repositories, even when the path stayed the same.
TEST_F(PellixViewerLogicSettingsTest, CacheDirectoryChangeUpdatesBothRepositories) {
    temp.makeDirectory("cache");
    const std::string cache = temp / "cache";
    system().setCacheDirectory(cache.c_str());
    logic->m_repository->cacheDirectory = "elsewhere";
    logic->slotCacheDirectoryChanged();
    EXPECT_EQ(std::string(logic->m_cachePath.c_str()), cache);
    EXPECT_EQ(std::string(logic->m_repository->cacheDirectory.c_str()), cache);
    EXPECT_EQ(std::string(logic->m_audioRepository->cacheDirectory.c_str()), cache);
    logic->m_audioRepository->cacheDirectory = "";
    logic->slotCacheDirectoryChanged();
    EXPECT_EQ(std::string(logic->m_audioRepository->cacheDirectory.c_str()), cache);
}

} // namespace
