// The messaging roads walked by two programs at once, alice and bob (contacts of each other in the
// demo hospital's configuration), each with its own home on its own virtual display, against one
// test server, driven by real X input: a text each way, with the receiver's banner and unread
// count in the window title, the sender's delivery mark and then its read mark once the other
// opened the chat; a series shared from alice's inbox, which bob opens from the chat and sees
// downloaded; a voice message recorded by alice from a file and played by bob into a file (SDL's
// disk audio driver), and bob, whose desktop has no microphone, told so by his recorder and by
// his call window in a call with alice; and the hostile
// phantom's markup-laden names shared into the chat, shown as the characters they are. Every road ends with
// the journeys' common checks.
#include "support/qenJourney.h"
#include "tools/qenPhantomStudy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace qen_messaging_journey_test {

using namespace std::chrono_literals;
using qen::test::AlicePassword;
using qen::test::BobPassword;
using qen::test::JourneyClient;
using qen::test::JourneyServer;
using qen::test::journeyText;
using qen::test::LayoutItem;
using qen::test::PhantomStudy;
using qen::test::pixelIs;
using qen::test::RGBA;
using qen::test::RGBAPicture;
using qen::test::ScreenLayout;

// The list window's tabs draw only icons: one tab width apart in the strip above the list's
// title, counted from the list's own left edge.
enum Tab { InboxTab = 0, ContactsTab = 1 };

// The phantom's names as the demo server stores them, plainly or in the hostile variant.
struct PhantomNames {
    std::string patient, study, series;
};
const PhantomNames DemoPhantom = {"Phantom^Test", PhantomStudy::StudyDescription,
                                  PhantomStudy::SeriesDescription};
const PhantomNames HostilePhantom = {PhantomStudy::HostilePatientName, PhantomStudy::HostileStudyDescription,
                                     PhantomStudy::HostileSeriesDescription};

// The phantom's study and series as their rows and a shared bubble name them.
std::string studyText(const PhantomNames& names) {
    return journeyText("study") + ": " + names.study;
}
std::string seriesText(const PhantomNames& names) {
    return journeyText("series") + ": " + names.series;
}
std::string sharedBubbleText(const PhantomNames& names) {
    return journeyText("patient") + ": " + names.patient + "\n" + studyText(names) + "\n" + seriesText(names);
}

// The drawn text of a shared series' bubble: its description, then the line that says where the
// series' pixels are (`where`; any line when empty).
const LayoutItem* sharedBubble(const ScreenLayout& layout, const PhantomNames& names,
                               const std::string& where = {}) {
    const std::string description = sharedBubbleText(names) + "\n";
    for (const LayoutItem& item : layout.items)
        if (!item.gadget && item.text.rfind(description, 0) == 0 &&
            (where.empty() ? item.text.find('\n', description.size()) == std::string::npos
                           : item.text == description + where))
            return &item;
    return nullptr;
}

bool isRed(const RGBA& p) {
    return p[0] > 150 && p[1] < 90 && p[2] < 90;
}

// Pixels in the box, clipped to the picture, that pass `test`.
template <typename Test>
size_t countPixels(const RGBAPicture& picture, int x0, int y0, int x1, int y1, Test test) {
    size_t count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x)
            count += test(picture.pixel(x, y));
    return count;
}

// The author line drawn right below a bubble's text: the date and time of the message, on the
// same left edge.
const LayoutItem* authorLineOf(const ScreenLayout& layout, const LayoutItem& text) {
    for (const LayoutItem& item : layout.items)
        if (!item.gadget && item.y0 == text.y1 && item.x0 == text.x0 && &item != &text)
            return &item;
    return nullptr;
}

// Pixels unlike the bubble's colour in the margin right of a bubble's text box, which a bubble
// with a thumbnail leaves between the two: text running over it, or a thumbnail over the text.
size_t inkRightOf(const RGBAPicture& picture, const LayoutItem& text) {
    const RGBA bubble = picture.pixel(text.x1 + 3, text.y0 + 9);
    return countPixels(picture, text.x1, text.y0, text.x1 + 7, text.y1,
                       [&](const RGBA& p) { return qen::test::largestDifference(p, bubble, 3) > 24; });
}

// Waits until the client shows a bubble whose text `find` finds, with the author line below it,
// and returns both from that frame.
::testing::AssertionResult bubbleShown(JourneyClient& client, const std::string& what,
                                       const std::function<const LayoutItem*(const ScreenLayout&)>& find,
                                       LayoutItem& bubble, LayoutItem& author) {
    return client.waitForLayout("a bubble " + what, [&](const ScreenLayout& layout) {
        const LayoutItem* found = find(layout);
        const LayoutItem* below = found ? authorLineOf(layout, *found) : nullptr;
        if (below) {
            bubble = *found;
            author = *below;
        }
        return below != nullptr;
    });
}
// The same for a bubble of the text.
::testing::AssertionResult bubbleShown(JourneyClient& client, const std::string& text, LayoutItem& bubble,
                                       LayoutItem& author) {
    return bubbleShown(
        client, "\"" + text + "\"", [&](const ScreenLayout& layout) { return layout.find(text); }, bubble,
        author);
}
// The same for the bubble of a shared series, its pixels `where` (anywhere when empty).
::testing::AssertionResult sharedBubbleShown(JourneyClient& client, const PhantomNames& names,
                                             LayoutItem& bubble, LayoutItem& author,
                                             const std::string& where = {}) {
    return bubbleShown(
        client, "of the shared series " + (where.empty() ? std::string() : "(" + where + ")"),
        [&](const ScreenLayout& layout) { return sharedBubble(layout, names, where); }, bubble, author);
}

// The delivery or read mark of an own bubble: one line height wide, half a line right of its
// author line. Its lit pixels, grey and bright, are the mark's strokes.
struct MarkBox {
    int x0, y0, x1, y1;
};
MarkBox markOf(const LayoutItem& author) {
    const int line = author.y1 - author.y0;
    return {author.x1 + line / 2, author.y0, author.x1 + line * 3 / 2 + 1, author.y1};
}
size_t markPixels(const RGBAPicture& picture, const MarkBox& mark) {
    return countPixels(picture, mark.x0, mark.y0, mark.x1, mark.y1,
                       [](const RGBA& p) { return p[0] > 102 && p[0] == p[1] && p[1] == p[2]; });
}
// The eye that replaced the check: the box changed and holds more strokes than the check did.
bool readMarkShown(const RGBAPicture& picture, const RGBAPicture& delivered, const MarkBox& mark) {
    size_t differing = 0;
    for (int y = mark.y0; y < mark.y1; ++y)
        for (int x = mark.x0; x < mark.x1; ++x)
            differing += qen::test::largestDifference(picture.pixel(x, y), delivered.pixel(x, y), 3) > 40;
    return differing >= 6 && markPixels(picture, mark) > markPixels(delivered, mark);
}

// The buttons inside the last drawn gadget of the class, in drawing order.
std::vector<LayoutItem> buttonsOf(const ScreenLayout& layout, const std::string& className) {
    std::vector<LayoutItem> buttons;
    bool inside = false;
    int depth = 0;
    for (const LayoutItem& item : layout.items) {
        if (!item.gadget)
            continue;
        if (item.className == className) {
            inside = true;
            depth = item.depth;
            buttons.clear();
        } else if (inside && item.depth <= depth) {
            inside = false;
        } else if (inside && item.className == "GadgetButton") {
            buttons.push_back(item);
        }
    }
    return buttons;
}

// A 440 Hz tone at 16 kHz, one 16-bit channel: what the microphone hears.
std::string toneSamples(double seconds) {
    std::string bytes;
    const int count = int(16000 * seconds);
    for (int i = 0; i < count; ++i) {
        const auto value = int16_t(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * i / 16000.0)));
        bytes.push_back(char(uint16_t(value) & 0xff));
        bytes.push_back(char(uint16_t(value) >> 8));
    }
    return bytes;
}

// The loudest 16-bit sample in the raw bytes.
int loudest(const std::string& bytes) {
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        peak = std::max(
            peak, std::abs(int(int16_t(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1]) << 8)))));
    return peak;
}

class MessagingJourneyTest : public qen::test::JourneyTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(alice.stop());
        EXPECT_TRUE(bob.stop());
        EXPECT_TRUE(server.stop());
        JourneyTest::TearDown();
    }

    // The server with the configuration, then both users signed in, each at the resting inbox.
    void startBoth(const std::string& config, const std::vector<std::string>& aliceEnvironment = {},
                   const std::vector<std::string>& bobEnvironment = {}) {
        ASSERT_TRUE(server.start(config));
        ASSERT_NO_FATAL_FAILURE(startSignedIn(server, {{alice, "alice", AlicePassword, aliceEnvironment},
                                                       {bob, "bob", BobPassword, bobEnvironment}}));
    }

    static void openTab(JourneyClient& client, Tab tab, const std::string& titleKey) {
        LayoutItem list;
        ASSERT_TRUE(client.waitForLayout("the list window", [&](const ScreenLayout& layout) {
            const LayoutItem* found = layout.topmost("GadgetTreeList");
            list = found ? *found : LayoutItem();
            return found != nullptr;
        }));
        client.click(list.x0 + 59 + 181 * int(tab) / 2, list.y0 + 34);
        const std::string title = journeyText(titleKey);
        ASSERT_TRUE(client.waitForLayout("the tab " + title, [&](const ScreenLayout& layout) {
            const LayoutItem* shown = layout.find(title);
            return shown && shown->y0 > list.y0 + 34;
        }));
        ASSERT_TRUE(client.waitForStill());
    }

    // Types the text into the chat's field and sends it with the button right of the field.
    static void sendText(JourneyClient& client, const LayoutItem& field, const std::string& text) {
        client.click(field);
        client.type(text);
        ASSERT_TRUE(client.waitForLayout("the typed text", [&](const ScreenLayout& layout) {
            return layout.shows(text) && !layout.find(journeyText("message"));
        }));
        client.click(field.x1 + 34, field.centreY());
        ASSERT_TRUE(client.waitForLayout("the sent bubble", [&](const ScreenLayout& layout) {
            const LayoutItem* bubble = layout.find(text);
            return bubble && bubble->y0 < field.y0 && layout.find(journeyText("message"));
        }));
    }

    // The road of a share: the phantom's study, a long press on its series row, the share button
    // of the marked rows, "Share with", the contact, and the confirmation's Ok. `queued` runs
    // right after the contact is chosen, which queues the message.
    static void shareSeriesWith(JourneyClient& client, const std::string& contact, const PhantomNames& names,
                                const std::function<void()>& queued) {
        ASSERT_NO_FATAL_FAILURE(openTab(client, InboxTab, "inbox"));
        LayoutItem study;
        ASSERT_TRUE(client.waitFor(studyText(names), study));
        client.click(study);
        LayoutItem series;
        ASSERT_TRUE(client.waitFor(seriesText(names), series));
        ASSERT_TRUE(client.waitForStill());
        ASSERT_TRUE(client.waitFor(seriesText(names), series));
        // Held until the marking mode shows: the share button stands left of its Cancel in the
        // title strip.
        LayoutItem cancel;
        ASSERT_TRUE(
            client.pressUntil(series.centreX(), series.centreY() + 20, "the marking mode",
                              [](const ScreenLayout& layout) { return layout.find(journeyText("cancel")); }));
        ASSERT_TRUE(client.waitFor(journeyText("cancel"), cancel));
        ASSERT_TRUE(client.waitForStill());
        client.savePicture("series-marked");
        client.click(cancel.x0 - 32, cancel.centreY());
        ASSERT_TRUE(client.waitForLayout("the contacts to share with", [&](const ScreenLayout& layout) {
            return layout.find(journeyText("share-with")) && layout.find(contact);
        }));
        ASSERT_TRUE(client.waitForStill());
        LayoutItem row;
        ASSERT_TRUE(client.waitFor(contact, row));
        client.click(row);
        ASSERT_NO_FATAL_FAILURE(queued());
        // Connected, the message goes out at once, and the words say so.
        std::string told = journeyText("share-sent");
        told.replace(told.find("%s"), 2, contact);
        LayoutItem ok;
        ASSERT_TRUE(client.waitForLayout("the confirmation", [&](const ScreenLayout& layout) {
            const LayoutItem* found = layout.find(journeyText("ok"));
            ok = found ? *found : LayoutItem();
            return found && layout.topmost("GadgetDialog") && layout.shows(told);
        }));
        ASSERT_TRUE(client.waitForStill());
        client.savePicture("shared");
        client.click(ok);
        ASSERT_TRUE(client.waitForLayout("the chat without the dialog", [](const ScreenLayout& layout) {
            return !layout.topmost("GadgetDialog");
        }));
    }

    // The banner a receiver shows: "sender: what came".
    static ::testing::AssertionResult bannerShown(JourneyClient& client, const std::string& text) {
        return client.waitForLayout("the banner \"" + text + "\"", [&](const ScreenLayout& layout) {
            return layout.topmost("GadgetNotification") && layout.find(text);
        });
    }

    // The shared series' bubble: its three lines and the line of where its pixels are, the author
    // line below them, and the thumbnail beside them: the phantom's water disc in the middle of a
    // black square.
    static void expectSharedBubble(JourneyClient& client, const PhantomNames& names, bool own) {
        LayoutItem bubble, author;
        ASSERT_TRUE(sharedBubbleShown(client, names, bubble, author));
        ASSERT_TRUE(client.waitForStill());
        ASSERT_TRUE(sharedBubbleShown(client, names, bubble, author));
        EXPECT_EQ(own, bubble.x0 > 512) << "own bubbles stand at the right, others' at the left";
        const RGBAPicture picture = client.screenshot();
        // The bubble is as wide as its widest line: that line's glyphs reach the end of the text's
        // box, and the bubble's colour stands between it and the square.
        const RGBA bubbleColour = picture.pixel(bubble.x1 + 3, bubble.y0 + 9);
        EXPECT_GT(
            countPixels(picture, bubble.x1 - 8, bubble.y0, bubble.x1, bubble.y1,
                        [&](const RGBA& p) { return qen::test::largestDifference(p, bubbleColour, 3) > 24; }),
            0u)
            << "the widest line does not reach the bubble's edge";
        EXPECT_EQ(inkRightOf(picture, bubble), 0u) << "the text and the thumbnail overlap";
        EXPECT_TRUE(pixelIs(picture, bubble.x1 + 12, bubble.y0 + 8, {0, 0, 0, 255}));
        EXPECT_TRUE(pixelIs(picture, bubble.x1 + 30, bubble.y0 + 22, {102, 102, 102, 255}, 6));
    }

    // alice shares the phantom's series with bob; bob's banner tells of it, and alice sees her
    // bubble; bob opens his contacts. The banner, shown for eight seconds, is looked for as soon
    // as the share is queued: alice's steps after that may take longer on a busy machine.
    void shareFromAliceToBob(const PhantomNames& names) {
        ASSERT_NO_FATAL_FAILURE(shareSeriesWith(alice, "bob", names, [this] {
            ASSERT_TRUE(bannerShown(bob, "alice: " + journeyText("attachment")));
        }));
        ASSERT_NO_FATAL_FAILURE(expectSharedBubble(alice, names, true));
        alice.savePicture("chat");
        ASSERT_NO_FATAL_FAILURE(openTab(bob, ContactsTab, "contacts"));
    }

    JourneyServer server{temp, "server"};
    JourneyClient alice{temp, "alice"};
    JourneyClient bob{temp, "bob"};
};

TEST_F(MessagingJourneyTest, TextsBothWaysShowTheBannerTheUnreadCountAndTheReadMark) {
    ASSERT_NO_FATAL_FAILURE(startBoth(demoConfig()));
    EXPECT_EQ(bob.windowName(), "Pellix");
    ASSERT_NO_FATAL_FAILURE(openTab(alice, ContactsTab, "contacts"));
    LayoutItem aliceField;
    ASSERT_NO_FATAL_FAILURE(openChat(alice, "bob", aliceField));
    const std::string hello = "Hello Bob, the CT is ready";
    ASSERT_NO_FATAL_FAILURE(sendText(alice, aliceField, hello));

    // The server delivers it: bob's banner, his unread count, and the check mark on alice's side.
    ASSERT_TRUE(bannerShown(bob, "alice: " + hello));
    ASSERT_TRUE(bob.waitForWindowName("Pellix (1)"));
    bob.savePicture("banner");
    LayoutItem sent, author;
    ASSERT_TRUE(bubbleShown(alice, hello, sent, author));
    // The mark stands right of the author line, one line height wide, half a line from it.
    const int line = author.y1 - author.y0;
    const int markX0 = author.x1 + line / 2, markX1 = author.x1 + line * 3 / 2 + 1;
    const auto lit = [](const RGBA& p) { return p[0] > 102 && p[0] == p[1] && p[1] == p[2]; };
    RGBAPicture delivered;
    ASSERT_TRUE(alice.waitForPicture("the delivery mark", [&](const RGBAPicture& picture) {
        delivered = picture;
        return countPixels(picture, markX0, author.y0, markX1, author.y1, lit) >= 8;
    }));
    alice.savePicture("delivered");
    const size_t checkPixels = countPixels(delivered, markX0, author.y0, markX1, author.y1, lit);

    // Opening the contacts tab clears the count; the contact's row previews the unread text.
    ASSERT_NO_FATAL_FAILURE(openTab(bob, ContactsTab, "contacts"));
    ASSERT_TRUE(bob.waitForWindowName("Pellix"));
    LayoutItem preview;
    ASSERT_TRUE(bob.waitFor(hello, preview));
    bob.savePicture("contacts-preview");
    // The unread message's new banner: the red corner at the preview bubble's right.
    EXPECT_GT(countPixels(bob.screenshot(), preview.x1 - 16, preview.y0, preview.x1 + 16, preview.y1 + 24,
                          [](const RGBA& p) { return isRed(p); }),
              10u);

    // Reading the chat sends the read acknowledgement: alice's check becomes the eye.
    LayoutItem bobField;
    ASSERT_NO_FATAL_FAILURE(openChat(bob, "alice", bobField));
    LayoutItem received;
    ASSERT_TRUE(bob.waitFor(hello, received));
    EXPECT_LT(received.x0, 512) << "received bubbles stand at the left";
    bob.savePicture("chat");
    ASSERT_TRUE(alice.waitForPicture("the read mark", [&](const RGBAPicture& picture) {
        size_t differing = 0;
        for (int y = author.y0; y < author.y1; ++y)
            for (int x = markX0; x < markX1; ++x)
                differing += qen::test::largestDifference(picture.pixel(x, y), delivered.pixel(x, y), 3) > 40;
        return differing >= 6 &&
               countPixels(picture, markX0, author.y0, markX1, author.y1, lit) > checkPixels;
    }));
    ASSERT_TRUE(alice.waitForStill());
    alice.savePicture("read");

    // The answer comes into the chat alice has open: a bubble at the left and no notification.
    const std::string answer = "Thanks, looking now";
    ASSERT_NO_FATAL_FAILURE(sendText(bob, bobField, answer));
    LayoutItem answered;
    ASSERT_TRUE(alice.waitFor(answer, answered));
    EXPECT_LT(answered.x0, 512);
    ASSERT_TRUE(alice.waitForStill());
    alice.savePicture("answer");
    EXPECT_EQ(alice.windowName(), "Pellix");
    EXPECT_EQ(alice.log().find("[NOTIFICATION] showing"), std::string::npos);
    const ScreenLayout answerShown = alice.layout();
    EXPECT_FALSE(answerShown.topmost("GadgetNotification"));
    qen::test::expectCleanJourney({&alice, &bob}, {&server}, withPatient({AlicePassword, BobPassword}));
}

// bob's session locks after a while without a touch, with his chat with alice open behind the
// sign-in form. The while is a minute and a half: the lock counts from the program's start until the
// first touch, and a loaded machine has taken more than half a minute to sign both in and show the
// terms to agree to. What alice sends meanwhile is kept and counted (bob's title says so) but not
// read: alice keeps the delivery mark. bob signs in again; the chat shows the message, which he
// then reads: alice's mark turns to the eye and bob's count goes.
TEST_F(MessagingJourneyTest, AMessageThatCameUnderTheLockIsReadOnlyOnceBobSeesIt) {
    constexpr std::chrono::seconds LockTime(90);
    const std::string lockTime = std::to_string(LockTime.count());
    ASSERT_NO_FATAL_FAILURE(
        startBoth(demoConfigWith("lock.ini", "enable_phone_call = 1",
                                 "enable_phone_call = 1\ninactivity_lock_time = " + lockTime +
                                     "\ninactivity_lock_time_without_passcode = " + lockTime)));
    // bob's last touch before alice's: his session locks first.
    ASSERT_NO_FATAL_FAILURE(openTab(bob, ContactsTab, "contacts"));
    LayoutItem bobField;
    ASSERT_NO_FATAL_FAILURE(openChat(bob, "alice", bobField));
    ASSERT_NO_FATAL_FAILURE(openTab(alice, ContactsTab, "contacts"));
    LayoutItem aliceField;
    ASSERT_NO_FATAL_FAILURE(openChat(alice, "bob", aliceField));
    ASSERT_TRUE(bob.waitForLayout(
        "bob's session locked",
        [](const ScreenLayout& layout) {
            return layout.topmost("GadgetSecureLogin") && layout.find(journeyText("message"));
        },
        LockTime + qen::test::JourneyLimit));
    bob.savePicture("locked");

    const std::string text = "While you were away";
    ASSERT_NO_FATAL_FAILURE(sendText(alice, aliceField, text));
    // Where the bubble comes to rest: it slides into place above the field.
    ASSERT_TRUE(alice.waitForStill());
    LayoutItem sent, author;
    ASSERT_TRUE(bubbleShown(alice, text, sent, author));
    const MarkBox mark = markOf(author);
    RGBAPicture delivered;
    ASSERT_TRUE(alice.waitForPicture("the delivery mark", [&](const RGBAPicture& picture) {
        delivered = picture;
        return markPixels(picture, mark) >= 8;
    }));
    // Counted behind the lock, a while after it came: by then a bubble drawn behind the lock and
    // taken as shown would have been read.
    ASSERT_TRUE(bob.waitForWindowName("Pellix (1)"));
    ASSERT_TRUE(alice.waitForStill());
    EXPECT_FALSE(readMarkShown(alice.screenshot(), delivered, mark)) << "read behind the lock";
    const ScreenLayout stillLocked = bob.layout();
    EXPECT_TRUE(stillLocked.topmost("GadgetSecureLogin")) << "bob's session is no longer locked";
    alice.savePicture("unread-behind-the-lock");
    // alice touches her window: her session stays open while bob comes back.
    alice.click(aliceField);

    ASSERT_NO_FATAL_FAILURE(typeSignIn(bob, server, "bob", BobPassword));
    ASSERT_TRUE(signedIn(bob));
    LayoutItem received;
    ASSERT_TRUE(bob.waitFor(text, received));
    EXPECT_LT(received.x0, 512) << "received bubbles stand at the left";
    // (Never, too, when the message was read behind the lock before its first mark was seen.)
    ASSERT_TRUE(alice.waitForPicture("the read mark", [&](const RGBAPicture& picture) {
        return readMarkShown(picture, delivered, mark);
    }));
    alice.savePicture("read-after-unlocking");
    ASSERT_TRUE(bob.waitForWindowName("Pellix"));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("read");
    qen::test::expectCleanJourney({&alice, &bob}, {&server}, withPatient({AlicePassword, BobPassword}));
}

TEST_F(MessagingJourneyTest, ASeriesSharedFromTheInboxOpensFromTheChatAndDownloads) {
    ASSERT_NO_FATAL_FAILURE(startBoth(demoConfig()));
    ASSERT_NO_FATAL_FAILURE(shareFromAliceToBob(DemoPhantom));
    LayoutItem field;
    ASSERT_NO_FATAL_FAILURE(openChat(bob, "alice", field));
    ASSERT_NO_FATAL_FAILURE(expectSharedBubble(bob, DemoPhantom, false));
    bob.savePicture("chat");

    // A tap on the bubble opens the series in the view, which downloads it.
    const size_t logged = bob.log().size();
    LayoutItem bubble, author;
    ASSERT_TRUE(
        sharedBubbleShown(bob, DemoPhantom, bubble, author, journeyText("attachment-not-downloaded")));
    bob.click(bubble);
    ASSERT_TRUE(bob.waitForLog("starting download", logged));
    // Its end; the counts are of the last request series only: on a busy line a cube requested
    // twice ends a series and the next one asks for the cubes still missing.
    ASSERT_TRUE(bob.waitForLog("stopping download", logged));
    EXPECT_TRUE(std::regex_search(
        bob.log().substr(logged),
        std::regex("stopping download, .* 0 raw cubes, [1-9][0-9]* lossless cubes, 0 jpeg cubes")))
        << bob.log().substr(logged);
    ASSERT_TRUE(
        bob.waitForLayout("the middle slice at the series' level and window", [](const ScreenLayout& layout) {
            return layout.shows("Slice: 33/64") && layout.shows("Level: 40 Window: 400") &&
                   !layout.topmost("GadgetTreeList");
        }));
    LayoutItem view;
    ASSERT_TRUE(bob.waitForLayout("the view", [&](const ScreenLayout& layout) {
        const LayoutItem* found = layout.topmost("GadgetMaximize");
        view = found ? *found : LayoutItem();
        return found != nullptr;
    }));
    // Slice 33 lies past the bone: water (0 HU) in the middle of the disc and the soft-tissue
    // square (40 HU) left of it, at level 40 and window 400: 0.4 and 0.5 of full grey.
    const int centreX = view.centreX(), centreY = view.centreY();
    const int tissueX = centreX - (view.y1 - view.y0) * 555 / 2560;
    ASSERT_TRUE(bob.waitForPicture("the phantom's slice", [&](const RGBAPicture& picture) {
        return pixelIs(picture, centreX, centreY, {102, 102, 102, 255}, 4) &&
               pixelIs(picture, tissueX, centreY, {128, 128, 128, 255}, 4);
    }));
    bob.savePicture("series");
    qen::test::expectCleanJourney({&alice, &bob}, {&server}, withPatient({AlicePassword, BobPassword}));
}

// The hospital ends while bob opens a series that alice shared and that he never downloaded, and
// starts again (on its address, with what it kept): at each step bob's bubble and view say where
// the series is (not on his device yet; not here and the server out of reach; in the view, that
// the download goes on once the server is back), and the series arrives by itself.
TEST_F(MessagingJourneyTest, ASharedSeriesOpenedWhileTheHospitalIsDownArrivesOnceItIsBack) {
    ASSERT_TRUE(server.start(demoConfig(), true));
    ASSERT_NO_FATAL_FAILURE(
        startSignedIn(server, {{alice, "alice", AlicePassword}, {bob, "bob", BobPassword}}));
    ASSERT_NO_FATAL_FAILURE(shareFromAliceToBob(DemoPhantom));
    LayoutItem field, bubble, author;
    ASSERT_NO_FATAL_FAILURE(openChat(bob, "alice", field));
    ASSERT_TRUE(
        sharedBubbleShown(bob, DemoPhantom, bubble, author, journeyText("attachment-not-downloaded")));
    bob.savePicture("bubble-not-downloaded");

    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(sharedBubbleShown(bob, DemoPhantom, bubble, author, journeyText("attachment-offline")));
    ASSERT_TRUE(bob.waitForStill());
    ASSERT_TRUE(sharedBubbleShown(bob, DemoPhantom, bubble, author, journeyText("attachment-offline")));
    bob.savePicture("bubble-out-of-reach");

    // Opened, the view (black: no cube is here) says that the download waits for the server.
    bob.click(bubble);
    const std::string waits = journeyText("download-waits-for-server");
    ASSERT_TRUE(bob.waitForLayout("the view waiting for the server", [&](const ScreenLayout& layout) {
        return layout.shows("Download: ") && layout.shows(waits) && !layout.topmost("GadgetTreeList");
    }));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("view-out-of-reach");

    // The hospital back, bob signs in again by himself and the download goes on to its end.
    const size_t logged = bob.log().size();
    ASSERT_TRUE(server.start(demoConfig(), true));
    ASSERT_TRUE(bob.waitForLog("stopping download", logged));
    ASSERT_TRUE(bob.waitForLayout("the series arrived", [&](const ScreenLayout& layout) {
        return layout.shows("Slice: 33/64") && !layout.shows("Download: ") && !layout.shows(waits);
    }));
    LayoutItem view;
    ASSERT_TRUE(bob.waitForLayout("the view", [&](const ScreenLayout& layout) {
        const LayoutItem* found = layout.topmost("GadgetMaximize");
        view = found ? *found : LayoutItem();
        return found != nullptr;
    }));
    ASSERT_TRUE(bob.waitForPicture("the phantom's slice", [&](const RGBAPicture& picture) {
        return pixelIs(picture, view.centreX(), view.centreY(), {102, 102, 102, 255}, 4);
    }));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("view-arrived");

    // Back in the chat (the view's inbox button, at its top left), the bubble says it is here.
    bob.click(view.x0 + 27, view.y0 + 21);
    ASSERT_TRUE(sharedBubbleShown(bob, DemoPhantom, bubble, author, journeyText("attachment-on-device")));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("bubble-on-device");
    qen::test::expectCleanJourney({&alice, &bob}, {&server}, withPatient({AlicePassword, BobPassword}));
}

TEST_F(MessagingJourneyTest, AVoiceMessageFromAliceIsPlayedByBobWhoseMissingMicrophoneIsToldInWords) {
    // SDL's disk driver stands in for the microphone and the speaker: alice's microphone hears a
    // tone from a file, and bob's speaker writes what it plays into another.
    temp.write("alice-microphone.raw", toneSamples(4));
    const auto audio = [&](const std::string& name) {
        return std::vector<std::string>{"SDL_AUDIODRIVER=disk",
                                        "SDL_DISKAUDIOFILEIN=" + (temp / (name + "-microphone.raw")),
                                        "SDL_DISKAUDIOFILE=" + (temp / (name + "-speaker.raw"))};
    };
    ASSERT_NO_FATAL_FAILURE(startBoth(demoConfig(), audio("alice"), audio("bob")));
    ASSERT_NO_FATAL_FAILURE(openTab(alice, ContactsTab, "contacts"));
    LayoutItem field;
    ASSERT_NO_FATAL_FAILURE(openChat(alice, "bob", field));

    // The microphone button left of the field opens the recorder, which counts the time. A step
    // held up on a loaded machine draws the seconds recorded meanwhile at once: a second may
    // never be shown, so the waits are for two seconds or more (under a minute).
    const std::regex twoSecondsOrMore("00:0[2-9]|00:[1-5][0-9]");
    alice.click(field.x0 - 73, field.centreY());
    ASSERT_TRUE(alice.waitForLayout("two seconds recorded", [&](const ScreenLayout& layout) {
        return layout.topmost("GadgetDatumAudioRecorder") && layout.matching(twoSecondsOrMore);
    }));
    alice.savePicture("recording");
    // Its send button: the lowest, rightmost of its buttons.
    const ScreenLayout recording = alice.layout();
    LayoutItem send;
    bool inRecorder = false;
    int recorderDepth = 0;
    for (const LayoutItem& item : recording.items) {
        if (!item.gadget)
            continue;
        if (item.className == "GadgetDatumAudioRecorder") {
            inRecorder = true;
            recorderDepth = item.depth;
        } else if (inRecorder && item.depth <= recorderDepth) {
            inRecorder = false;
        } else if (inRecorder && item.className == "GadgetButton" &&
                   (item.y0 > send.y0 || (item.y0 == send.y0 && item.x0 > send.x0))) {
            send = item;
        }
    }
    ASSERT_GT(send.x1, send.x0);
    alice.click(send);
    ASSERT_TRUE(alice.waitForLayout("the chat without the recorder", [](const ScreenLayout& layout) {
        return !layout.topmost("GadgetDatumAudioRecorder");
    }));

    ASSERT_TRUE(bannerShown(bob, "alice: " + journeyText("audiomessage")));
    ASSERT_NO_FATAL_FAILURE(openTab(bob, ContactsTab, "contacts"));
    LayoutItem bobField;
    ASSERT_NO_FATAL_FAILURE(openChat(bob, "alice", bobField));
    // The note's bubble shows its length; the play button stands three and a half button widths
    // left of it, level with the track.
    LayoutItem time;
    ASSERT_TRUE(bob.waitForLayout("the voice message's length", [&](const ScreenLayout& layout) {
        const LayoutItem* found = layout.matching(twoSecondsOrMore);
        time = found ? *found : LayoutItem();
        return found != nullptr;
    }));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("voice-message");
    const std::string speaker = temp / "bob-speaker.raw";
    EXPECT_LT(loudest(temp.read("bob-speaker.raw")), 100) << "sound before the play button";
    bob.click(time.x0 - 105, time.y0 + 20);
    // The speaker's file grows with the tone alice's microphone heard. (The playing time shows
    // "00:01" for about a second only, which a loaded machine's frames may pass over.)
    ASSERT_TRUE(bob.waitForPicture("the tone in the speaker's file", [&](const RGBAPicture&) {
        return std::filesystem::exists(speaker) && loudest(temp.read("bob-speaker.raw")) > 4000;
    }));
    bob.savePicture("playing");

    // Bob's desktop has no microphone (his disk driver finds no file to record from): his
    // recorder says that none was found and never asks for a permission; back closes it.
    const size_t beforeMicrophone = bob.log().size();
    bob.click(bobField.x0 - 73, bobField.centreY());
    ASSERT_TRUE(bob.waitForLayout("no microphone found", [](const ScreenLayout& layout) {
        return layout.topmost("GadgetDialog") && layout.shows(journeyText("microphone-not-found"));
    }));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("no-microphone");
    EXPECT_FALSE(bob.layout().shows(journeyText("give-record-permission")));
    EXPECT_NE(bob.log().find("can not create audio queue, sdl=", beforeMicrophone), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(clickOn(bob, "ok"));
    ASSERT_TRUE(bob.waitForLayout("the recorder without the dialog", [](const ScreenLayout& layout) {
        return !layout.topmost("GadgetDialog") && layout.topmost("GadgetDatumAudioRecorder");
    }));
    bob.key("Escape");
    ASSERT_TRUE(bob.waitForLayout("the chat without the recorder", [](const ScreenLayout& layout) {
        return !layout.topmost("GadgetDatumAudioRecorder");
    }));

    // A call from bob, taken by alice: it goes on, and bob's call window says that his side has
    // no microphone; alice's, with both devices, says nothing of the kind.
    const size_t beforeCall = bob.log().size();
    // The list draws its title strip's buttons itself: the call button stands right of the
    // chat's title, the back button left of it.
    LayoutItem title;
    ASSERT_TRUE(bob.waitFor("alice", title));
    bob.click(title.x1 + 25, title.centreY());
    ASSERT_TRUE(alice.waitForLayout("the incoming call", [](const ScreenLayout& layout) {
        return layout.topmost("GadgetPhoneCall") && layout.shows("Incoming call") && layout.shows("bob");
    }));
    ASSERT_TRUE(alice.waitForStill());
    const std::vector<LayoutItem> ringing = buttonsOf(alice.layout(), "GadgetPhoneCall");
    ASSERT_FALSE(ringing.empty());
    alice.click(ringing.front());
    const std::string noMicrophone = journeyText("call-no-microphone");
    ASSERT_TRUE(bob.waitForLayout("the call without a microphone", [&](const ScreenLayout& layout) {
        return layout.shows("Call established") && layout.shows(noMicrophone);
    }));
    ASSERT_TRUE(alice.waitForLayout(
        "the call established", [](const ScreenLayout& layout) { return layout.shows("Call established"); }));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("call-without-microphone");
    alice.savePicture("call");
    for (const char* key : {"call-no-microphone", "call-no-speaker", "call-no-sound"})
        EXPECT_FALSE(alice.layout().shows(journeyText(key))) << key;
    EXPECT_NE(bob.log().find("call goes on without microphone", beforeCall), std::string::npos);
    // Bob hangs up with the cancel button, the panel's rightmost: both windows close.
    const std::vector<LayoutItem> established = buttonsOf(bob.layout(), "GadgetPhoneCall");
    ASSERT_FALSE(established.empty());
    bob.click(established.back());
    for (JourneyClient* client : {&alice, &bob})
        ASSERT_TRUE(client->waitForLayout("the call over", [](const ScreenLayout& layout) {
            return !layout.topmost("GadgetPhoneCall") && !layout.shows("Call established");
        }));
    qen::test::expectCleanJourney({&alice, &bob}, {&server}, withPatient({AlicePassword, BobPassword}),
                                  {"can not create audio queue, sdl="});
}

TEST_F(MessagingJourneyTest, TheHostilePhantomSharedIntoTheChatShowsItsNamesLiterally) {
    ASSERT_NO_FATAL_FAILURE(startBoth(demoConfigWith("hostile.ini", "phantom = yes", "phantom = hostile")));
    ASSERT_NO_FATAL_FAILURE(shareFromAliceToBob(HostilePhantom));
    // The contact's row previews a shared item by the word alone.
    LayoutItem preview;
    ASSERT_TRUE(bob.waitFor(journeyText("attachment"), preview));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("contacts-preview");
    EXPECT_EQ(inkRightOf(bob.screenshot(), preview), 0u) << "the preview's text and thumbnail overlap";
    EXPECT_FALSE(bob.layout().shows("Evil"));
    LayoutItem field;
    ASSERT_NO_FATAL_FAILURE(openChat(bob, "alice", field));
    ASSERT_NO_FATAL_FAILURE(expectSharedBubble(bob, HostilePhantom, false));
    bob.savePicture("chat");
    for (JourneyClient* client : {&alice, &bob}) {
        LayoutItem bubble, author;
        ASSERT_TRUE(sharedBubbleShown(*client, HostilePhantom, bubble, author));
        EXPECT_FALSE(client->layout().shows(journeyText("patient-noid")))
            << "a code of the name was translated";
        EXPECT_EQ(countPixels(client->screenshot(), bubble.x0, bubble.y0, bubble.x1, bubble.y1,
                              [](const RGBA& p) { return isRed(p); }),
                  0u)
            << "a code of the name coloured the bubble";
    }
    qen::test::expectCleanJourney(
        {&alice, &bob}, {&server},
        withPatient({AlicePassword, BobPassword, "Evil{color:red}", "{tr:patient-noid}"}));
}

} // namespace qen_messaging_journey_test
