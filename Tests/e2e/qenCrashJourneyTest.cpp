// A crash walked through the built program against the test server with the demo hospital's
// configuration (Tests/data/qen_test_server.ini), driven by real X input on one virtual display:
// alice opens the phantom's series and the program is killed (SIGKILL) as soon as its log shows
// the download started, then started again on the same data folder. The cache file the killed
// download left behind is cleaned away as stale, the session resumes without a new sign-in, the
// study is still listed, opening its series downloads it and shows it, no "[ERROR]" line is
// written, and the database is whole once the program has stopped.
#include "support/qenJourney.h"
#include "support/qenSQLiteIntegrity.h"
#include "tools/qenPhantomStudy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

namespace qen_crash_journey_test {

using qen::test::AlicePassword;
using qen::test::JourneyClient;
using qen::test::JourneyServer;
using qen::test::journeyText;
using qen::test::LayoutItem;
using qen::test::ScreenLayout;
using Phantom = qen::test::PhantomStudy;

// The names of the image cache files in the client's cache folder.
std::set<std::string> cacheFiles(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (const std::string name = entry.path().filename().string(); name.rfind("cache_image_", 0) == 0)
            names.insert(name);
    return names;
}

class CrashJourneyTest : public qen::test::JourneyTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(client.stop());
        EXPECT_TRUE(server.stop());
        JourneyTest::TearDown();
    }

    // From the inbox: the phantom's study, then its series, which opens in the view.
    void openPhantomSeries() {
        for (const std::string& row : {studyRow, journeyText("series") + ": " + Phantom::SeriesDescription})
            ASSERT_TRUE(client.clickWhenStill(row));
    }

    ::testing::AssertionResult waitForCacheFile() {
        const auto until = std::chrono::steady_clock::now() + qen::test::JourneyLimit;
        while (cacheFiles(cacheFolder).empty()) {
            if (std::chrono::steady_clock::now() > until || !client.running())
                return ::testing::AssertionFailure() << "no cache file in " << cacheFolder;
            client.idle(std::chrono::milliseconds(5));
        }
        return ::testing::AssertionSuccess();
    }

    JourneyServer server{temp, "server"};
    JourneyClient client{temp, "client"};
    const std::string cacheFolder = temp / "client/cache/pellix";
    const std::string studyRow = journeyText("study") + ": " + Phantom::StudyDescription;
};

TEST_F(CrashJourneyTest, AClientKilledDuringADownloadResumesItsSessionAndDownloadsAgain) {
    ASSERT_TRUE(server.start(demoConfig()));
    ASSERT_NO_FATAL_FAILURE(startSignedIn(client, server, "alice", AlicePassword));
    const size_t beforeOpening = client.log().size();
    ASSERT_NO_FATAL_FAILURE(openPhantomSeries());
    // Killed as soon as the download started: its log line written and its cache file made.
    ASSERT_TRUE(client.waitForLog("starting download", beforeOpening));
    ASSERT_TRUE(waitForCacheFile());
    ASSERT_TRUE(client.kill());
    const std::set<std::string> killedFiles = cacheFiles(cacheFolder);
    EXPECT_EQ(killedFiles.size(), 1u);

    // Started again on the same data folder, without a sign-in on the command line. The sweep of
    // the cache folder comes before the stored configuration is read: the killed download's file
    // is gone as stale, unless the item had been stored with its name in the moment before the
    // kill (the repository writes its items behind, one a second), when the download goes on in it.
    const size_t restarted = client.log().size();
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.waitForLog("loading configuration from store", restarted));
    const bool kept = !cacheFiles(cacheFolder).empty();
    const std::string startLog = client.log().substr(restarted);
    if (kept) {
        EXPECT_EQ(cacheFiles(cacheFolder), killedFiles);
    }
    EXPECT_EQ(startLog.find("cleaned cache directory from 1 stale files") != std::string::npos, !kept)
        << startLog;

    // The session resumes: the local sign-in, then the server's with what the device holds, no
    // password asked and no terms shown again.
    ASSERT_TRUE(client.waitForLog("[LOCALLOGIN.SUCCESS]", restarted));
    ASSERT_TRUE(client.waitForLog("[AUTH.SUCCESS]", restarted));
    ASSERT_TRUE(
        client.waitForLayout("the resumed inbox with the phantom's study", [&](const ScreenLayout& layout) {
            return !layout.topmost("GadgetSecureLogin") && layout.find(studyRow) &&
                   layout.find(journeyText("inbox"));
        }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("resumed");
    const ScreenLayout resumed = client.layout();
    EXPECT_FALSE(resumed.find(journeyText("agree"))) << "the terms were asked for again";

    // The series downloads and shows the phantom.
    const size_t reopened = client.log().size();
    ASSERT_NO_FATAL_FAILURE(openPhantomSeries());
    ASSERT_TRUE(client.waitForLog("stopping download", reopened));
    ASSERT_TRUE(qen::test::waitForPhantomSlice(client));
    client.savePicture("downloaded");
    // One file: the killed download's, filled, when it was kept; else a new one.
    const std::set<std::string> files = cacheFiles(cacheFolder);
    EXPECT_EQ(files.size(), 1u);
    if (kept) {
        EXPECT_EQ(files, killedFiles);
    }

    ASSERT_TRUE(client.stop());
    EXPECT_EQ(qen::test::sqliteIntegrityCheck(temp / "client/data/pellix/rirodu.qen"), "ok\n");
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword}));
}

} // namespace qen_crash_journey_test
