// qen::GadgetNotification through real touch and timer passes: the title with and without its
// message, the 8 s time-out, taps with and without extra data (the touch never reaches what lies
// below), the close button, a replacement while shown, and the layout around the wrapped text
// measured in the test font (10 px per letter, lines 20 px).
#include "core/gui/qenGadgetNotification.h"

#include "core/system/qenNotification.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::GadgetNotification;
using qen::SmartPointer;
using qen::test::Finger;
using qen::test::rect;
using qen::test::rectIs;

constexpr float W = 800;

class GadgetNotificationTest : public qen::test::WidgetTest {
protected:
    // The banner's spacing is the theme's B.
    static constexpr float S = B;

    void SetUp() override {
        WidgetTest::SetUp();
        below = new qen::test::TouchCatcher();
        root->insertChild(below.get());
        banner = new GadgetNotification();
        banner->m_text.setFont(qen::test::makeTestTextFont().get());
        banner->setLayer(19);
        root->insertChild(banner.get());
        root->setBounds(rect(0, 0, W, 600));
        root->validateLayout();
        // A hidden gadget gets no bounds from its parent's layout; the shell sizes the banner.
        banner->setBounds(rect(0, 0, W, 600));
        system().signalNotificationExtraData.connect([this](const qen::Item& item) {
            opened.push_back(item);
            activeWhenOpened = banner->isActive();
        });
    }
    void TearDown() override {
        system().signalNotificationExtraData.clear();
        FrameClockTest::TearDown();
    }
    void show(const char* title, const char* message, const char* extra = nullptr) {
        SmartPointer<qen::Notification> n(new qen::Notification());
        n->title = title;
        n->message = message;
        if (extra)
            n->extraData.setData(extra, uint32_t(std::string(extra).size()));
        banner->notifyUser(n.get());
    }
    // The middle of the banner's text.
    Float2 onText() const { return centre(banner->m_text.m_bounds); }

    SmartPointer<qen::test::TouchCatcher> below;
    SmartPointer<GadgetNotification> banner;
    std::vector<qen::Item> opened;
    bool activeWhenOpened = true;
};

TEST_F(GadgetNotificationTest, StartsHiddenAndShowsTitleAndMessage) {
    EXPECT_FALSE(banner->isActive());
    EXPECT_FALSE(banner->isVisible()) << "hidden without a fade";
    const struct {
        const char* title;
        const char* message;
        const char* shown;
    } cases[] = {{"Alice", "hello", "Alice: hello"}, {"Alice", "", "Alice"}, {"", "", ""}};
    for (const auto& c : cases) {
        show(c.title, c.message);
        EXPECT_EQ(banner->m_text.getText(), c.shown);
        EXPECT_TRUE(banner->isActive());
        EXPECT_EQ(banner->m_shownTime, now);
    }
    EXPECT_EQ(banner->m_text.getParser(), qen::TextActor::ParserMarkup);
}

TEST_F(GadgetNotificationTest, ShowingStampsTheActivityTime) {
    system().changeStamp = 0;
    show("Alice", "hello");
    EXPECT_EQ(system().changeStamp, system().frameTime.load());
}

TEST_F(GadgetNotificationTest, NullNotificationIsIgnored) {
    banner->notifyUser(nullptr);
    EXPECT_FALSE(banner->isActive());
}

TEST_F(GadgetNotificationTest, GoesAwayAtTheFirstPassAfterEightSeconds) {
    const uint64_t shown = now;
    show("Alice", "hello");
    frameAt(shown + 8000, {});
    EXPECT_TRUE(banner->isActive());
    frameAt(shown + 8001, {});
    EXPECT_FALSE(banner->isActive());
}

TEST_F(GadgetNotificationTest, NewNotificationRestartsTheEightSeconds) {
    show("Alice", "hello", "first");
    frameAt(now + 5000, {});
    show("Bob", "hi", "second");
    const uint64_t replaced = now;
    frameAt(replaced + 8000, {});
    EXPECT_TRUE(banner->isActive());
    EXPECT_EQ(banner->m_text.getText(), "Bob: hi");
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(banner->m_extraData.data()), banner->m_extraData.length()),
        "second");
    frameAt(replaced + 8001, {});
    EXPECT_FALSE(banner->isActive());
}

TEST_F(GadgetNotificationTest, TapWithoutExtraDataIsTakenAndChangesNothing) {
    show("Alice", "hello");
    frame({});
    tapAt(onText());
    EXPECT_EQ(below->taken, 0) << "the banner takes touches on it";
    EXPECT_TRUE(banner->isActive());
    EXPECT_TRUE(opened.empty());
    // Beside the banner the touch goes through.
    tapAt(Float2(5, 300));
    EXPECT_EQ(below->taken, 1);
}

TEST_F(GadgetNotificationTest, TapWithExtraDataClosesThenHandsTheDataOn) {
    show("Alice", "hello", "message 42");
    frame({});
    frame({{1, onText()}});
    EXPECT_TRUE(opened.empty()) << "only when the finger lifts";
    frame({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened[0].data()), opened[0].length()), "message 42");
    EXPECT_FALSE(activeWhenOpened) << "deactivated before the signal";
    EXPECT_FALSE(banner->isActive());
    EXPECT_EQ(below->taken, 0);
}

TEST_F(GadgetNotificationTest, CloseButtonDismissesWithoutHandingOn) {
    show("Alice", "hello", "message 42");
    frame({});
    tapAt(centre(banner->m_closeButton->getBounds()));
    EXPECT_FALSE(banner->isActive());
    EXPECT_TRUE(opened.empty());
}

TEST_F(GadgetNotificationTest, BannerFitsItsTextCentredBelowTheTopEdge) {
    // "Alice" is 5 letters 10 px apart, the last 8 px wide, on one line of 20 px: the banner is
    // 48 + A + 3S wide and, the text being shorter than A, 2S + A high.
    show("Alice", "");
    banner->validateLayout();
    const float c = 48 + A + 3 * S;
    const float x0 = (W - c) / 2;
    EXPECT_TRUE(rectIs(banner->m_touchRect, rect(x0, 0, x0 + c, 2 * S + A)));
    EXPECT_TRUE(rectIs(banner->m_background.m_bounds, banner->m_touchRect));
    EXPECT_TRUE(rectIs(banner->m_text.m_bounds, rect(x0 + S, S, x0 + c - 2 * S - A, S + A)));
    EXPECT_TRUE(rectIs(banner->m_closeButton->getBounds(), rect(x0 + c - S - A, S, x0 + c - S, S + A)));
}

TEST_F(GadgetNotificationTest, LongTextWrapsAndStaysWithinTheWidthLessA) {
    std::string words;
    for (int i = 0; i < 100; ++i)
        words += "abcd ";
    show("Alice", words.c_str());
    banner->validateLayout();
    EXPECT_EQ(banner->m_text.m_wordWrap, int(W - 2 * A - 3 * S));
    const qen::Rect& r = banner->m_touchRect;
    EXPECT_LE(r.width(), W - A + 0.5f);
    EXPECT_GT(r.width(), W - A - 60) << "wrapped lines fill the width";
    EXPECT_NEAR((r.leftTop.x + r.rightBottom.x) / 2, W / 2, 1e-3);
    // Many lines of 20 px: the height follows the text.
    const float lines = (r.height() - 2 * S) / float(qen::test::TestTextLineHeight);
    EXPECT_GT(lines, 5);
}

TEST_F(GadgetNotificationTest, DrawsBackgroundTextAndButtonUnderTheFade) {
    show("Alice", "");
    qen::test::RecordingRenderer renderer;
    renderer.start();
    banner->m_animColor.skipAnimation();
    root->forwardRender(&renderer);
    const auto texts = renderer.drawsOf(qen::test::RecordedDraw::Text);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].text, "Alice");
    // Hidden: nothing drawn.
    banner->setActiveSkipAnim(false);
    renderer.draws.clear();
    root->forwardRender(&renderer);
    EXPECT_TRUE(renderer.draws.empty());
}

} // namespace
