// Links from another application and second starts, walked through the built program against the
// test server with the demo hospital's configuration, driven by real X input. A pellix: link
// with a user and a password starts the program on a new data folder: it asks before it signs in
// to the link's server, signs in, and the inbox lists the link's patient alone until "Show all".
// Second starts on the same data folder hand their link to the running client and end, or ask
// for its window: over the folder's socket without a session bus, and over a bus of the
// journey's own with one. A link with a user and no password fills the sign-in form and asks for
// the password, and the filter applies once it is typed. The first client's database passes the
// engine's integrity check after it stopped.
#include "support/qenJourney.h"
#include "support/qenSQLiteIntegrity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qen_link_journey_test {

using qen::test::AlicePassword;
using qen::test::BobPassword;
using qen::test::JourneyClient;
using qen::test::JourneyServer;
using qen::test::journeyText;
using qen::test::LayoutItem;
using qen::test::ScreenLayout;

constexpr const char* AskedForWindow = "[LINUX] a second start asked for the window";

class LinkJourneyTest : public qen::test::JourneyTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(client.stop());
        EXPECT_TRUE(server.stop());
        JourneyTest::TearDown();
    }

    // A link of the record system: sign in to the test server as the user (with the password
    // when one is given) and show the phantom patient.
    std::string link(const std::string& user, const std::string& password = {}) const {
        return "pellix://127.0.0.1:" + std::to_string(server.port()) + "/emrv1?u=" + user +
               (password.empty() ? "" : "&pw=" + password) + "&pid=PH-0001";
    }

    // The inbox in the link's mode: "Show all" offered, the phantom patient listed and, once the
    // picture rests, no patient of the other test studies.
    void expectFilteredInbox(const std::string& picture) {
        ASSERT_TRUE(
            client.waitForLayout("the inbox filtered to the phantom patient", [](const ScreenLayout& layout) {
                return layout.find(journeyText("show-all")) && layout.shows("Test Phantom") &&
                       layout.shows("PH-0001") && !layout.topmost("GadgetSecureLogin");
            }));
        ASSERT_TRUE(client.waitForStill());
        client.savePicture(picture);
        EXPECT_FALSE(client.layout().shows(journeyText("patient-unknown"))) << client.layout().texts();
    }

    // A second start that hands its link over, or asks for the window, ends at once with status
    // 0 and writes nothing: no banner, no log, no database of its own.
    void expectHandedOver(const JourneyClient::Run& run, const char* firstLogs, size_t logged) {
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(client.waitForLog(firstLogs, logged));
    }

    // A second start without a link, while a window of another program covers the client's,
    // brings the client's window to the front.
    void expectWindowBroughtForward(const std::vector<std::string>& environment, const std::string& picture) {
        ASSERT_TRUE(client.coverWindow());
        const size_t logged = client.log().size();
        ASSERT_NO_FATAL_FAILURE(expectHandedOver(client.runAgain({}, environment), AskedForWindow, logged));
        ASSERT_TRUE(client.waitForWindowOnTop());
        ASSERT_TRUE(client.waitForStill());
        client.savePicture(picture);
    }

    // Stops the first client; its database is whole then.
    void stopWithWholeDatabase() {
        ASSERT_TRUE(client.stop());
        EXPECT_EQ(qen::test::sqliteIntegrityCheck(client.dataFolder() + "/rirodu.qen"), "ok\n");
        EXPECT_EQ(client.log().find("[STORE.SQLITE] context="), std::string::npos) << client.log();
    }

    JourneyServer server{temp, "server"};
    JourneyClient client{temp, "client"};
};

TEST_F(LinkJourneyTest, ALinkAsksThenSignsInAndSecondStartsHandOverThroughTheFoldersSocket) {
    ASSERT_TRUE(server.start(demoConfig()));
    ASSERT_TRUE(client.start({link("alice", AlicePassword)}));
    // The process list never shows the link's password.
    {
        std::ifstream file("/proc/" + std::to_string(client.pid()) + "/cmdline", std::ios::binary);
        const std::string commandLine{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(commandLine.find(AlicePassword), std::string::npos);
    }

    // A new data folder has no server of its own: the link's server is signed in to only when the
    // user agrees.
    std::string question = journeyText("launch-new-server");
    question.replace(question.find("%s"), 2, server.uri());
    LayoutItem signIn;
    ASSERT_TRUE(client.waitForLayout("the question and its button", [&](const ScreenLayout& layout) {
        const LayoutItem* found = layout.find(journeyText("sign-in"));
        if (found)
            signIn = *found;
        return layout.shows(question) && found;
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("question");
    EXPECT_EQ(client.log().find("[AUTH.SUCCESS]"), std::string::npos) << "signed in before the answer";
    client.click(signIn);
    ASSERT_TRUE(
        client.waitForLog("[LOCALLOGIN.SUCCESS] successful local login of " + server.uri() + ":alice"));
    ASSERT_TRUE(signedIn(client));
    ASSERT_NO_FATAL_FAILURE(agreeToTerms(client));
    ASSERT_NO_FATAL_FAILURE(expectFilteredInbox("filtered"));

    LayoutItem showAll;
    ASSERT_TRUE(client.waitFor(journeyText("show-all"), showAll));
    client.click(showAll);
    ASSERT_TRUE(client.waitForLayout("every patient", [](const ScreenLayout& layout) {
        return layout.find(journeyText("show-less")) && layout.shows("Test Phantom") &&
               layout.shows(journeyText("patient-unknown"));
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("all");

    // No session bus: a second start with bob's link, without his password, reaches the client
    // through its folder's socket. The client fills the form and asks for the password.
    const size_t logged = client.log().size();
    ASSERT_NO_FATAL_FAILURE(
        expectHandedOver(client.runAgain({link("bob")}), "[PELLIX] handling URL ", logged));
    ASSERT_TRUE(client.waitForLayout("the filled form", [&](const ScreenLayout& layout) {
        return layout.topmost("GadgetSecureLogin") && layout.shows(server.uri()) && layout.find("bob") &&
               layout.shows(journeyText("sign-in-reason-no-password"));
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("password-asked");
    EXPECT_EQ(client.log().find("[AUTH.SUCCESS]", logged), std::string::npos)
        << "signed in without a password";
    ASSERT_NO_FATAL_FAILURE(typeSignIn(client, server, "bob", BobPassword));
    ASSERT_TRUE(
        client.waitForLog("[LOCALLOGIN.SUCCESS] successful local login of " + server.uri() + ":bob", logged));
    ASSERT_TRUE(signedIn(client));
    ASSERT_NO_FATAL_FAILURE(agreeToTerms(client));
    ASSERT_NO_FATAL_FAILURE(expectFilteredInbox("filtered-for-bob"));

    ASSERT_NO_FATAL_FAILURE(expectWindowBroughtForward({}, "brought-forward"));
    ASSERT_NO_FATAL_FAILURE(stopWithWholeDatabase());
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword, BobPassword}));
}

TEST_F(LinkJourneyTest, SecondStartsHandOverThroughTheSessionBus) {
    qen::test::JourneySessionBus bus(temp);
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(server.start(demoConfig()));
    ASSERT_NO_FATAL_FAILURE(startSignedIn(client, server, "alice", AlicePassword, {bus.environment()}));
    ASSERT_TRUE(client.waitForLayout("every patient", [](const ScreenLayout& layout) {
        return layout.shows("Test Phantom") && layout.shows(journeyText("patient-unknown"));
    }));

    // Without the folder's socket only the bus can carry the link. It names the server the client
    // is signed in to, so the client signs in again at once, without asking.
    ASSERT_TRUE(std::filesystem::remove(client.dataFolder() + "/pellix.socket"));
    const size_t logged = client.log().size();
    ASSERT_NO_FATAL_FAILURE(
        expectHandedOver(client.runAgain({link("alice", AlicePassword)}, {bus.environment()}),
                         "[PELLIX] handling URL ", logged));
    ASSERT_TRUE(client.waitForLog("[LOCALLOGIN.SUCCESS] successful local login of " + server.uri() + ":alice",
                                  logged));
    ASSERT_NO_FATAL_FAILURE(expectFilteredInbox("filtered"));
    EXPECT_EQ(client.log().find("launch URL names another server", logged), std::string::npos);

    ASSERT_NO_FATAL_FAILURE(expectWindowBroughtForward({bus.environment()}, "brought-forward"));
    ASSERT_NO_FATAL_FAILURE(stopWithWholeDatabase());
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword}));
}

} // namespace qen_link_journey_test
