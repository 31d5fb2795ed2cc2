// The display going away under the built program (its Xvfb stopped, as when the desktop session
// logs out) while the phantom is open in a view, three times on one data folder: each time the
// program ends in its shutdown order with status 1 (no crash, no hang), says why, closes its
// database whole, and keeps the change the user made last (the study's favourite star, set,
// cleared and set again right before the display went), which the next start shows. After the
// first time the server is gone too, so the star can only come from the client's own database.
#include "support/qenJourney.h"
#include "support/qenSQLiteIntegrity.h"
#include "tools/qenPhantomStudy.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

namespace qen_display_loss_journey_test {

using qen::test::AlicePassword;
using qen::test::JourneyClient;
using qen::test::JourneyServer;
using qen::test::journeyText;
using qen::test::LayoutItem;
using qen::test::RGBAPicture;
using qen::test::ScreenLayout;
using Phantom = qen::test::PhantomStudy;

class DisplayLossJourneyTest : public qen::test::JourneyTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(client.stop());
        EXPECT_TRUE(server.stop());
        JourneyTest::TearDown();
    }

    // The study row's favourite star, left of its text, drawn in the accent orange when set.
    static bool starSet(const RGBAPicture& picture, const LayoutItem& row) {
        int orange = 0;
        for (int y = row.centreY() - 8; y <= row.centreY() + 8; ++y)
            for (int x = row.x0 - 28; x <= row.x0 - 10; ++x) {
                if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
                    continue;
                const qen::test::RGBA p = picture.pixel(x, y);
                orange += p[0] > 200 && p[1] > 100 && p[1] < 200 && p[2] < 100;
            }
        // A dozen pixels or so: the star is small; cleared, it is grey.
        return orange >= 4;
    }

    // At the inbox: the star shows `before`, a click turns it to the other state, and the study's
    // series opens in the view.
    void toggleStarAndOpenTheView(bool before) {
        // The rows move while the inbox fills, and their stars come after them.
        LayoutItem row;
        ASSERT_TRUE(client.waitFor(studyRow, row));
        ASSERT_TRUE(client.waitForStill());
        ASSERT_TRUE(client.waitFor(studyRow, row));
        ASSERT_TRUE(
            client.waitForPicture("the star as the last start left it", [&](const RGBAPicture& picture) {
                return starSet(picture, row) == before;
            }));
        ASSERT_TRUE(client.waitForStill());
        client.click(row.x0 - 19, row.centreY());
        ASSERT_TRUE(client.waitForPicture(
            "the star turned", [&](const RGBAPicture& picture) { return starSet(picture, row) != before; }));
        client.click(row);
        LayoutItem series;
        ASSERT_TRUE(client.waitFor(journeyText("series") + ": " + Phantom::SeriesDescription, series));
        client.click(series);
        ASSERT_TRUE(qen::test::waitForPhantomSlice(client));
    }

    // Ends the display and checks the program's end.
    void endTheDisplay() {
        const size_t before = client.log().size();
        const int status = client.endDisplay();
        const std::string end = client.log().substr(before);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n"
                                                                   << end << client.errors();
        for (const char* line : {"[LINUX] lost the display ", "[LINUX] leaving run loop on display loss",
                                 "[PELLIX] deinitializing mobileviewer", "[STORE.SQLITE] closed database"})
            EXPECT_NE(end.find(line), std::string::npos) << line << " missing from\n" << end;
        EXPECT_EQ(qen::test::sqliteIntegrityCheck(temp / "client/data/pellix/rirodu.qen"), "ok\n");
    }

    JourneyServer server{temp, "server"};
    JourneyClient client{temp, "client"};
    const std::string studyRow = journeyText("study") + ": " + Phantom::StudyDescription;
};

TEST_F(DisplayLossJourneyTest, TheProgramEndsInOrderAndKeepsTheLastChangeEachTimeItsDisplayEnds) {
    ASSERT_TRUE(server.start(demoConfig()));
    ASSERT_NO_FATAL_FAILURE(startSignedIn(client, server, "alice", AlicePassword));
    ASSERT_NO_FATAL_FAILURE(toggleStarAndOpenTheView(false));
    client.savePicture("view-before-the-end");
    ASSERT_NO_FATAL_FAILURE(endTheDisplay());
    ASSERT_TRUE(server.stop());

    bool star = true;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("start " + std::to_string(round + 2));
        ASSERT_TRUE(client.start());
        ASSERT_NO_FATAL_FAILURE(toggleStarAndOpenTheView(star));
        star = !star;
        ASSERT_NO_FATAL_FAILURE(endTheDisplay());
    }

    ASSERT_TRUE(client.start());
    LayoutItem row;
    ASSERT_TRUE(client.waitFor(studyRow, row));
    ASSERT_TRUE(client.waitForStill());
    ASSERT_TRUE(client.waitFor(studyRow, row));
    EXPECT_TRUE(client.waitForPicture("the star as the last start left it", [&](const RGBAPicture& picture) {
        return starSet(picture, row) == star;
    }));
    client.savePicture("inbox-after-the-last-end");
    ASSERT_TRUE(client.stop());
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword}));
}

} // namespace qen_display_loss_journey_test
