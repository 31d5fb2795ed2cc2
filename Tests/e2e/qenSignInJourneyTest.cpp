// The sign-in roads walked through the built program against the test server with the demo
// hospital's configuration (Tests/data/qen_test_server.ini), each client with its own home on its
// own virtual display, driven by real X input: a wrong password refused with the reason in words
// and the right one taken after it; the PIN step, a wrong PIN refused and the right one taken;
// the demo button, which signs in as a guest of the demo server; and a server stopped while the
// user is signed in, which shows the offline mark, and started again, to which the client comes
// back without a new sign-in. Every road ends with the journeys' common checks.
#include "support/qenJourney.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qen_sign_in_journey_test {

using namespace std::chrono_literals;
using qen::test::AlicePassword;
using qen::test::CarolPassword;
using qen::test::CarolPIN;
using qen::test::JourneyClient;
using qen::test::JourneyServer;
using qen::test::journeyText;
using qen::test::LayoutItem;
using qen::test::RGBAPicture;
using qen::test::ScreenLayout;

bool signInScreenShown(const ScreenLayout& layout) {
    return layout.topmost("GadgetSecureLogin") != nullptr;
}

// The connection dot beside the main menu button in the bottom tool bar: pure red while offline,
// pure green online. How many pixels of the bar have the colour.
size_t dotPixels(const RGBAPicture& picture, const LayoutItem& bar, bool red) {
    size_t count = 0;
    for (int y = std::max(bar.y0, 0); y < std::min(bar.y1, picture.height); ++y)
        for (int x = std::max(bar.x0, 0); x < std::min(bar.x1, picture.width); ++x) {
            const qen::test::RGBA p = picture.pixel(x, y);
            const int on = red ? p[0] : p[1], off = red ? p[1] : p[0];
            count += on > 200 && off < 40 && p[2] < 40;
        }
    return count;
}

class SignInJourneyTest : public qen::test::JourneyTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(client.stop());
        EXPECT_TRUE(server.stop());
        JourneyTest::TearDown();
    }

    void typeSignIn(const std::string& user, const std::string& password) {
        JourneyTest::typeSignIn(client, server, user, password);
    }

    // Types the PIN into the PIN entry: all but its last digit, which the entry must show, then
    // the last, after which the entry signs in by itself.
    void typePIN(const std::string& pin) {
        ASSERT_TRUE(client.waitForStill());
        client.type(pin.substr(0, pin.size() - 1));
        std::string shown;
        for (size_t i = 0; i + 1 < pin.size(); ++i)
            shown += std::string(i ? " " : "") + pin[i];
        ASSERT_TRUE(client.waitForLayout("the typed digits",
                                         [&](const ScreenLayout& layout) { return layout.shows(shown); }));
        client.type(pin.substr(pin.size() - 1));
    }

    void clickOn(const std::string& key) { JourneyTest::clickOn(client, key); }
    ::testing::AssertionResult signedIn() { return JourneyTest::signedIn(client); }

    JourneyServer server{temp, "server"};
    JourneyClient client{temp, "client"};
};

TEST_F(SignInJourneyTest, AWrongPasswordIsRefusedInWordsAndTheRightOneSignsIn) {
    ASSERT_TRUE(server.start(demoConfig()));
    ASSERT_TRUE(client.start());
    ASSERT_NO_FATAL_FAILURE(typeSignIn("alice", "not-her-password"));
    ASSERT_TRUE(client.waitForLayout("the refusal", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("auth-fail")) && layout.shows(journeyText("sign-in-reason-refused"));
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("wrong-password");
    EXPECT_FALSE(client.layout().shows("not-her-password"));

    ASSERT_NO_FATAL_FAILURE(clickOn("ok"));
    ASSERT_NO_FATAL_FAILURE(typeSignIn("alice", AlicePassword));
    ASSERT_TRUE(signedIn());
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("signed-in");
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword, "not-her-password"}));
}

TEST_F(SignInJourneyTest, ThePinStepRefusesAWrongPinAndTakesTheRightOne) {
    ASSERT_TRUE(server.start(demoConfig()));
    ASSERT_TRUE(client.start());
    ASSERT_NO_FATAL_FAILURE(typeSignIn("carol", CarolPassword));
    const auto pinAsked = [](const ScreenLayout& layout) {
        return layout.shows(journeyText("two-factor-auth")) && layout.shows("- - -");
    };
    ASSERT_TRUE(client.waitForLayout("the PIN entry", pinAsked));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("pin-entry");
    // The PIN entry can be left: its close button goes back to the form, which keeps the reason.
    LayoutItem close;
    ASSERT_TRUE(client.waitForLayout("the PIN entry's close button", [&](const ScreenLayout& layout) {
        const LayoutItem* button = layout.inside("GadgetPIN", "GadgetButton");
        close = button ? *button : LayoutItem();
        return button != nullptr;
    }));
    client.click(close);
    ASSERT_TRUE(client.waitForLayout("the form without the PIN entry", [](const ScreenLayout& layout) {
        return !layout.topmost("GadgetPIN") && layout.shows(journeyText("sign-in-reason-pin-required"));
    }));
    ASSERT_NO_FATAL_FAILURE(typeSignIn("carol", CarolPassword));
    ASSERT_TRUE(client.waitForLayout("the PIN entry again", pinAsked));
    ASSERT_NO_FATAL_FAILURE(typePIN("314159"));
    ASSERT_TRUE(client.waitForLayout("the refused PIN", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("auth-fail-pin-pass")) &&
               layout.shows(journeyText("sign-in-reason-refused-pin"));
    }));
    // The refusal names the PIN, not the user name and password alone.
    EXPECT_FALSE(client.layout().shows(journeyText("sign-in-reason-refused")));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("wrong-pin");

    ASSERT_NO_FATAL_FAILURE(clickOn("ok"));
    ASSERT_NO_FATAL_FAILURE(typeSignIn("carol", CarolPassword));
    ASSERT_TRUE(client.waitForLayout("the PIN entry a third time", pinAsked));
    ASSERT_NO_FATAL_FAILURE(typePIN(CarolPIN));
    ASSERT_TRUE(signedIn());
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({CarolPassword, CarolPIN, "314159"}));
}

TEST_F(SignInJourneyTest, TheDemoButtonSignsInAsAGuestOfTheDemoServer) {
    ASSERT_TRUE(server.start(demoConfig()));
    // The demo server of this installation is the test server: a resource package in the data
    // folder names it, as scripts/run does.
    const std::string package = temp / "client/data/pellix/resources/res-demo";
    std::filesystem::create_directories(package);
    std::ofstream(package + "/resources.ini") << "[general]\npriority = 10\n";
    std::ofstream(package + "/tr-demoserver-url.txt") << server.uri();
    ASSERT_TRUE(client.start());
    LayoutItem demo;
    ASSERT_TRUE(client.waitFor(journeyText("demoserver"), demo));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("demo-form");
    client.click(demo);
    ASSERT_TRUE(signedIn());
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("demo-signed-in");
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({}));
}

TEST_F(SignInJourneyTest, AServerStoppedWhileSignedInShowsOfflineAndTheClientComesBackByItself) {
    // The server keeps its port and the devices it knows over the restart.
    ASSERT_TRUE(server.start(demoConfig(), true));
    ASSERT_NO_FATAL_FAILURE(startSignedIn(client, server, "alice", AlicePassword));
    LayoutItem bar;
    ASSERT_TRUE(client.waitForLayout("the inbox's tool bars", [&](const ScreenLayout& layout) {
        for (const LayoutItem& item : layout.items)
            if (item.gadget && item.className == "GadgetToolBar" && item.y0 > bar.y0)
                bar = item;
        return bar.y1 > bar.y0;
    }));
    const auto online = [&](const RGBAPicture& picture) { return dotPixels(picture, bar, false) > 4; };
    const auto offline = [&](const RGBAPicture& picture) { return dotPixels(picture, bar, true) > 4; };
    ASSERT_TRUE(client.waitForPicture("the online mark", online));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("online");

    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(client.waitForPicture("the offline mark", offline));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("offline");
    EXPECT_FALSE(signInScreenShown(client.layout()));

    const size_t logged = client.log().size();
    ASSERT_TRUE(server.start(demoConfig(), true));
    ASSERT_TRUE(client.waitForPicture("the online mark again", online));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("online-again");
    EXPECT_FALSE(signInScreenShown(client.layout()));
    EXPECT_EQ(client.log().find("signed in as", logged), std::string::npos) << "a new sign-in";
    qen::test::expectCleanJourney({&client}, {&server}, withPatient({AlicePassword}));
}

} // namespace qen_sign_in_journey_test
