// The photo message walked through two built programs against the test server with the demo
// hospital's configuration, each client with its own home on its own virtual display, driven by
// real X input. alice's program finds a webcam, the test tool qen_fake_webcam preloaded into it,
// which sends a known picture in a webcam's limited-range YUYV: four vertical bars, red, green,
// blue and yellow from the left, over a white band. In her chat with bob she opens the camera with the button
// beside the message field, sees the live picture upright and takes the photo with the shutter; the photo
// goes out as a message, and the server keeps its upload. bob sees the photo in his chat, taps
// it to fetch it and taps it again to open it in the view, which shows the picture upright, not
// mirrored and in its own colours. The road ends with the journeys' common checks.
#include "support/qenBuildPath.h"
#include "support/qenJourney.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace qen_photo_message_journey_test {

using namespace std::chrono_literals;
using qen::test::AlicePassword;
using qen::test::BobPassword;
using qen::test::JourneyClient;
using qen::test::JourneyServer;
using qen::test::journeyText;
using qen::test::LayoutItem;
using qen::test::pixelIs;
using qen::test::RGBA;
using qen::test::RGBAPicture;
using qen::test::ScreenLayout;

// The fake webcam's picture: its size, and its bars left to right in the upper two thirds.
constexpr int PictureWidth = 640;
constexpr int PictureHeight = 480;
const std::array<RGBA, 4> Bars = {RGBA{255, 0, 0, 255}, RGBA{0, 255, 0, 255}, RGBA{0, 0, 255, 255},
                                  RGBA{255, 255, 0, 255}};
const RGBA Band = {255, 255, 255, 255};
// The webcam sends the picture in limited-range YUV, and the preview passes through the full-range
// 4:2:0 the YCbCr shaders draw: a few levels of rounding, far less than the 20 by which levels of
// limited range read as full range would wash out the colours.
constexpr int ColourTolerance = 8;

// Where the picture stands in a rectangle of the window: its bars and its band, each probed at
// its centre. Empty when all of them show their colour; else the first that does not.
std::string pictureMismatch(const RGBAPicture& picture, double x0, double y0, double x1, double y1) {
    const double w = x1 - x0, h = y1 - y0;
    const auto at = [&](double fx, double fy) { return std::pair{int(x0 + fx * w), int(y0 + fy * h)}; };
    for (size_t bar = 0; bar < Bars.size(); ++bar) {
        const auto [x, y] = at((double(bar) + 0.5) / 4, 0.25);
        if (!pixelIs(picture, x, y, Bars[bar], ColourTolerance)) {
            const RGBA p = picture.pixel(x, y);
            return "bar " + std::to_string(bar) + " at " + std::to_string(x) + "," + std::to_string(y) +
                   " is " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
        }
    }
    for (const double fx : {0.1, 0.5, 0.9}) {
        const auto [x, y] = at(fx, 5.0 / 6);
        if (!pixelIs(picture, x, y, Band, ColourTolerance))
            return "the band at " + std::to_string(x) + "," + std::to_string(y);
    }
    return std::string();
}

// A message's author line: its date and time.
bool isAuthorLine(const LayoutItem& item) {
    static const std::regex time(".*[0-9]{2}:[0-9]{2}$");
    return !item.gadget && std::regex_match(item.text, time);
}

class PhotoMessageJourneyTest : public qen::test::JourneyTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(alice.stop());
        EXPECT_TRUE(bob.stop());
        EXPECT_TRUE(server.stop());
        JourneyTest::TearDown();
    }

    // The fake webcam preloaded (before the address sanitizer's runtime, which is fine here),
    // and its node as the one video node the program finds.
    std::vector<std::string> webcamEnvironment() {
        std::filesystem::create_directories(temp / "dev");
        temp.write("dev/video0", "");
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {"LD_PRELOAD=" + qen::test::buildPath(QEN_FAKE_WEBCAM),
                "QEN_FAKE_WEBCAM=" + (temp / "dev/video0"), "QEN_VIDEO_NODE_DIRECTORY=" + (temp / "dev"),
                std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                    "verify_asan_link_order=0"};
    }

    // The list window's tabs draw only icons, one tab width apart above the list's title.
    static void openContacts(JourneyClient& client) {
        LayoutItem list;
        ASSERT_TRUE(client.waitForLayout("the list window", [&](const ScreenLayout& layout) {
            const LayoutItem* found = layout.topmost("GadgetTreeList");
            list = found ? *found : LayoutItem();
            return found != nullptr;
        }));
        client.click(list.x0 + 149, list.y0 + 34);
        const std::string title = journeyText("contacts");
        ASSERT_TRUE(client.waitForLayout("the contacts tab", [&](const ScreenLayout& layout) {
            const LayoutItem* shown = layout.find(title);
            return shown && shown->y0 > list.y0 + 34;
        }));
    }

    // The newest bubble's author line: the lowest one drawn.
    static ::testing::AssertionResult waitForBubble(JourneyClient& client, LayoutItem& line) {
        return client.waitForLayout("a bubble", [&](const ScreenLayout& layout) {
            line = LayoutItem();
            for (const LayoutItem& item : layout.items)
                if (isAuthorLine(item) && item.y0 > line.y0)
                    line = item;
            return line.y1 > line.y0;
        });
    }

    JourneyServer server{temp, "server"};
    JourneyClient alice{temp, "alice"};
    JourneyClient bob{temp, "bob"};
};

TEST_F(PhotoMessageJourneyTest, APhotoTakenInTheChatReachesTheContactUprightAndInItsColours) {
    ASSERT_TRUE(server.start(demoConfig()));
    ASSERT_NO_FATAL_FAILURE(startSignedIn(
        server, {{alice, "alice", AlicePassword, webcamEnvironment()}, {bob, "bob", BobPassword}}));

    // alice: the chat with bob, and its camera button, the icon left of the message field.
    ASSERT_NO_FATAL_FAILURE(openContacts(alice));
    LayoutItem field;
    ASSERT_NO_FATAL_FAILURE(openChat(alice, "bob", field));
    const size_t aliceLogged = alice.log().size();
    alice.click(field.x0 - 35, field.centreY());
    LayoutItem screen, shutter;
    ASSERT_TRUE(alice.waitForLayout("the camera's shutter", [&](const ScreenLayout& layout) {
        const LayoutItem* camera = layout.topmost("GadgetCamera");
        const LayoutItem* button = layout.inside("GadgetCamera", "GadgetButton");
        screen = camera ? *camera : LayoutItem();
        shutter = button ? *button : LayoutItem();
        return button != nullptr;
    }));
    ASSERT_TRUE(alice.waitForLog("[CAMERA] found suitable camera: Pellix test camera", aliceLogged));
    // The live picture fills the screen upright: the webcam's 4:3 picture in the 4:3 window.
    std::string mismatch;
    ASSERT_TRUE(alice.waitForPicture("the live picture upright", [&](const RGBAPicture& picture) {
        mismatch = pictureMismatch(picture, screen.x0, screen.y0, screen.x1, screen.y1);
        return mismatch.empty();
    })) << mismatch;
    EXPECT_FALSE(alice.layout().shows(journeyText("camera-not-found")));
    alice.savePicture("live-picture");

    // The shutter: the camera closes and the photo goes out as a message to bob.
    alice.click(shutter);
    ASSERT_TRUE(alice.waitForLog("[MESSAGING] attachments uploaded, outbox released", aliceLogged));
    const std::string held = "outbox held for an attachment, datumGUID=";
    const size_t heldAt = alice.log().find(held, aliceLogged);
    ASSERT_NE(heldAt, std::string::npos);
    const std::string photo = alice.log().substr(heldAt + held.size(), 64);
    ASSERT_TRUE(server.waitForLog("upload of " + photo + " version 0 kept"));
    ASSERT_TRUE(alice.waitForLayout(
        "the chat again", [](const ScreenLayout& layout) { return !layout.topmost("GadgetCamera"); }));
    LayoutItem aliceLine;
    ASSERT_TRUE(waitForBubble(alice, aliceLine));
    ASSERT_TRUE(alice.waitForStill());
    alice.savePicture("photo-sent");

    // bob: the banner, the chat with alice and the photo in it.
    ASSERT_TRUE(bob.waitForLayout("the banner", [](const ScreenLayout& layout) {
        return layout.shows("alice: " + journeyText("photo"));
    }));
    ASSERT_NO_FATAL_FAILURE(openContacts(bob));
    ASSERT_NO_FATAL_FAILURE(openChat(bob, "alice", field));
    LayoutItem line;
    ASSERT_TRUE(waitForBubble(bob, line));
    // The photo stands above the bubble's author line, across the bubble.
    const int photoX = line.x0 + 100, photoY = line.y0 - 100;
    const size_t bobLogged = bob.log().size();
    bob.click(photoX, photoY);
    ASSERT_TRUE(bob.waitForLog("[DATUM:" + photo + "] stopping download", bobLogged));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("photo-received");

    // A second tap opens it in the view, which fits the 4:3 picture into its area.
    bob.click(photoX, photoY);
    LayoutItem area;
    ASSERT_TRUE(bob.waitForLayout("the view", [&](const ScreenLayout& layout) {
        const LayoutItem* found = layout.topmost("GadgetMaximize");
        area = found ? *found : LayoutItem();
        return found && !layout.topmost("GadgetTreeList") && layout.topmost("GadgetViewBack");
    }));
    const double areaW = area.x1 - area.x0, areaH = area.y1 - area.y0;
    const double scale = std::min(areaW / PictureWidth, areaH / PictureHeight);
    const double w = PictureWidth * scale, h = PictureHeight * scale;
    const double x0 = area.x0 + (areaW - w) / 2, y0 = area.y0 + (areaH - h) / 2;
    ASSERT_TRUE(bob.waitForPicture("the photo upright in the view", [&](const RGBAPicture& picture) {
        mismatch = pictureMismatch(picture, x0, y0, x0 + w, y0 + h);
        return mismatch.empty();
    })) << mismatch;
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("photo-opened");
    qen::test::expectCleanJourney({&alice, &bob}, {&server}, withPatient({AlicePassword, BobPassword}));
}

} // namespace qen_photo_message_journey_test
