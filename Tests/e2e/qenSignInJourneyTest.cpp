// The sign-in roads walked through the built program against the test server with the demo
// hospital's configuration (Tests/data/qen_test_server.ini), each client with its own home on its
// own virtual display, driven by real X input: a wrong password refused with the reason in words
// and the right one taken after it; the PIN step, a wrong PIN refused and the right one taken;
// the demo button, which signs in as a guest of the demo server; and a server stopped while the
// user is signed in, which shows the offline mark, and started again, to which the client comes
// back without a new sign-in. Every road ends with the journeys' common checks.
#include "support/qenBuildPath.h"
#include "support/qenJourney.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qen_sign_in_journey_test {

using namespace std::chrono_literals;
using qen::test::JourneyClient;
using qen::test::JourneyServer;
using qen::test::journeyText;
using qen::test::LayoutItem;
using qen::test::RGBAPicture;
using qen::test::ScreenLayout;

// The demo hospital's users.
constexpr const char* AlicePassword = "wonderland-7";
constexpr const char* CarolPassword = "through-the-glass-5";
constexpr const char* CarolPIN = "271828";
// The phantom's patient, whom every signed-in inbox lists: no log may name him.
const std::vector<std::string> PatientTexts = {"Phantom^Test", "Test Phantom", "PH-0001"};

std::vector<std::string> withPatient(std::vector<std::string> secrets) {
    secrets.insert(secrets.end(), PatientTexts.begin(), PatientTexts.end());
    return secrets;
}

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

class SignInJourneyTest : public qen::test::TemporaryDirectoryTest {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // The thread-checked program is many times slower, and its threads are checked in process.
        GTEST_SKIP() << "the program's runs are checked in the other trees";
#endif
        started = std::chrono::steady_clock::now();
    }
    void TearDown() override {
        EXPECT_TRUE(client.stop());
        EXPECT_TRUE(server.stop());
        std::printf("journey %s: %.1f s\n", ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }

    std::string demoConfig() const {
        return qen::test::buildPath(QEN_DEMO_SERVER_CONFIG);
    }

    // Fills the sign-in form as a user does: the server's address into the empty form (which
    // offers the demo server until an address is typed), the user name, each unless the form
    // shows it already, then the password, and Return.
    void typeSignIn(const std::string& user, const std::string& password) {
        const auto field = [](const ScreenLayout& layout, size_t index) {
            const LayoutItem* found = layout.gadgetOfClass("GadgetTextField", index);
            return found ? *found : LayoutItem();
        };
        ASSERT_TRUE(client.waitForLayout("the address field", [&](const ScreenLayout& layout) {
            return layout.gadgetOfClass("GadgetTextField", 0) != nullptr;
        }));
        if (!client.layout().shows(server.uri())) {
            client.click(field(client.layout(), 0));
            client.type(server.uri());
        }
        // Nothing over the form any more: a dialog or PIN entry still fading out takes the clicks.
        ASSERT_TRUE(client.waitForLayout("the user and password fields", [&](const ScreenLayout& layout) {
            return layout.gadgetOfClass("GadgetTextField", 2) != nullptr && !layout.topmost("GadgetDialog") &&
                   !layout.topmost("GadgetPIN");
        }));
        // The rows move into place as the fields appear: their places hold once the picture rests.
        ASSERT_TRUE(client.waitForStill());
        const ScreenLayout form = client.layout();
        if (!form.find(user)) {
            client.click(field(form, 1));
            client.type(user);
            ASSERT_TRUE(client.waitForLayout("the user name",
                                             [&](const ScreenLayout& layout) { return layout.find(user); }));
        }
        client.click(field(form, 2));
        client.type(password);
        client.key("Return");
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

    // Clicks what shows the translation of `key`.
    void clickOn(const std::string& key) {
        LayoutItem item;
        ASSERT_TRUE(client.waitFor(journeyText(key), item));
        client.click(item);
    }

    ::testing::AssertionResult signedIn() {
        return client.waitForLayout("the inbox without the sign-in screen",
                                    [](const ScreenLayout& layout) { return !signInScreenShown(layout); });
    }

    JourneyServer server{temp, "server"};
    JourneyClient client{temp, "client"};
    std::chrono::steady_clock::time_point started;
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
        return layout.shows(journeyText("auth-fail-pin-pass"));
    }));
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
    temp.write("pw", std::string(AlicePassword) + "\n");
    ASSERT_EQ(::chmod((temp / "pw").c_str(), 0600), 0);
    ASSERT_TRUE(client.start({"--server", server.uri(), "--user", "alice", "--password-file", temp / "pw"}));
    ASSERT_TRUE(client.waitForLog("signed in as alice"));
    ASSERT_TRUE(signedIn());
    // The first sign-in on this computer asks to agree to the terms; then the inbox shows.
    ASSERT_NO_FATAL_FAILURE(clickOn("agree"));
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
