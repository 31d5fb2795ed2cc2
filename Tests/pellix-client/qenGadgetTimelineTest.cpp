// qen::GadgetTimeline in the booted shell (theme A 32, B 8): the texts, slider and buttons that
// setTime shows, the toggles over the active view's coacting set, both layouts, and touches
// through the touch pass that drag the slider and press play.
#include "pellix-client/qenGadgetTimeline.h"

#include "core/gui/qenTheme.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewFixture.h"
#include "pellix-client/qenViewSet.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qen;
using test::rect;
using test::rectIs;

class TimelineTest : public test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function. Without this check the
        // code below would go on with a shell that may not exist.
        if (HasFatalFailure())
            return;
        Theme* theme = system().getTheme();
        theme->m_sizeA = 32;
        theme->m_sizeB = 8;
        // The shell's own gadget, held as a plain pointer. The layout tests create a separate one,
        // so their bounds don't touch the shell's tree.
        timeline = shell->getTimeline();
    }
    // A view in the active view's coacting set.
    View* coactingView() {
        View* added = addView();
        added->slotToggleCoacting();
        return added;
    }
    // The sprite the button's icon shows.
    static Sprite* iconOf(GadgetButton* button) { return button->m_icon->m_sprite.get(); }
    // The icon checks compare addresses, so they rely on one name giving the same sprite object on
    // every call.
    static Sprite* sprite(const char* name) { return internal::g_system->getSprite(name); }

    GadgetTimeline* timeline = nullptr;
};

TEST_F(TimelineTest, NameAndChildren) {
    SmartPointer<GadgetTimeline> fresh(new GadgetTimeline);
    EXPECT_STREQ(fresh->getDynamicClassName(), "GadgetTimeline");
    // A gadget that has never been given a time shows minutes and seconds. After setTime with a
    // duration of 0 the same position reads "0.00s" instead.
    EXPECT_STREQ(fresh->getCurrentTimeText().c_str(), "00:00");
    EXPECT_STREQ(fresh->getDurationText().c_str(), "00:00");
    EXPECT_TRUE(fresh->getPlayButton()->isActive());
    EXPECT_FALSE(fresh->getPauseButton()->isActive());
    EXPECT_TRUE(fresh->getModeButton()->isActive());
    EXPECT_EQ(iconOf(fresh->getModeButton()), sprite("icon-revert.png"));
    EXPECT_EQ(fresh->getPlayButton()->m_icon->m_orientation, 2);
    EXPECT_FLOAT_EQ(fresh->getPlayButton()->m_icon->m_scale, 0.75f);
    EXPECT_FLOAT_EQ(fresh->getPauseButton()->m_icon->m_scale, 0.7f);
    EXPECT_TRUE(fresh->getSlider()->m_alwaysVisible);
    ASSERT_EQ(fresh->m_children.size(), 6u);
    auto child = fresh->m_children.begin();
    EXPECT_EQ(*child, fresh->getSlider());
    // Steps over the slider and the next two children, so that play, pause and mode are checked as
    // the fourth, fifth and sixth child.
    std::advance(child, 3);
    EXPECT_EQ(*child++, fresh->getPlayButton());
    EXPECT_EQ(*child++, fresh->getPauseButton());
    EXPECT_EQ(*child, fresh->getModeButton());
    // A missing sprite would be null on both sides of an icon comparison and pass unnoticed, so
    // the names themselves are checked here.
    for (const Sprite* s : {sprite("icon-pause.png"), sprite("icon-sweep.png"), sprite("icon-revert.png")})
        EXPECT_NE(s, nullptr);
}

TEST_F(TimelineTest, SetTimeTexts) {
    struct Case {
        int current;
        int duration;
        const char* currentText;
        const char* durationText;
    };
    // The duration alone picks the format for both texts: below 5000 ms seconds with two decimals,
    // from 5000 ms on minutes and seconds. The decimals are rounded, so 4999 gives "5.00s", while
    // whole seconds are cut off, so 1250 gives "00:01". Minutes run on past 59, and a negative
    // time shows as zero.
    const Case cases[] = {
        {1250, 4999, "1.25s", "5.00s"},       {0, 0, "0.00s", "0.00s"},
        {1250, 5000, "00:01", "00:05"},       {61000, 75000, "01:01", "01:15"},
        {3599000, 3600000, "59:59", "60:00"}, {-20, 1000, "0.00s", "1.00s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " of " + std::to_string(c.duration));
        timeline->setTime(false, false, c.current, c.duration);
        EXPECT_STREQ(timeline->getCurrentTimeText().c_str(), c.currentText);
        EXPECT_STREQ(timeline->getDurationText().c_str(), c.durationText);
    }
}

TEST_F(TimelineTest, SetTimeButtonsAndSlider) {
    // The first flag swaps play for pause, the second picks the icon of the mode button.
    timeline->setTime(true, false, 1250, 4999);
    EXPECT_FALSE(timeline->getPlayButton()->isActive());
    EXPECT_TRUE(timeline->getPauseButton()->isActive());
    // Switched without the fade.
    EXPECT_EQ(timeline->getPauseButton()->m_animColor.m_wantColor,
              timeline->getPauseButton()->m_animColor.m_curColor);
    EXPECT_EQ(iconOf(timeline->getModeButton()), sprite("icon-revert.png"));
    // The slider counts in milliseconds: its total is the duration, and its window is one
    // millisecond wide, starting at the current time.
    EXPECT_FLOAT_EQ(timeline->getSlider()->m_total, 4999);
    EXPECT_FLOAT_EQ(timeline->getSlider()->m_windowStart, 1250);
    EXPECT_FLOAT_EQ(timeline->getSlider()->m_windowEnd, 1251);

    timeline->setTime(false, true, 10, 8000);
    EXPECT_TRUE(timeline->getPlayButton()->isActive());
    EXPECT_FALSE(timeline->getPauseButton()->isActive());
    EXPECT_EQ(timeline->getPlayButton()->m_animColor.m_wantColor,
              timeline->getPlayButton()->m_animColor.m_curColor);
    EXPECT_EQ(iconOf(timeline->getModeButton()), sprite("icon-sweep.png"));
    EXPECT_FLOAT_EQ(timeline->getModeButton()->m_icon->m_scale, 0.75f);
    // Only the mode flag differs from the call before, so the icon has to follow it in both
    // directions.
    timeline->setTime(false, false, 10, 8000);
    EXPECT_EQ(iconOf(timeline->getModeButton()), sprite("icon-revert.png"));
}

TEST_F(TimelineTest, TogglesActOnTheCoactingSet) {
    View* partner = coactingView();
    View* alone = addView();
    // Adding views must not move the activity to them, because the toggles start from the active
    // view and reach the others through its coacting set.
    ASSERT_EQ(shell->getActiveView(), view);
    ASSERT_EQ(view->getCoactingSet(), partner->getCoactingSet());
    ASSERT_NE(view->getCoactingSet(), alone->getCoactingSet());

    timeline->togglePlayPause();
    EXPECT_TRUE(view->isCineRunning());
    EXPECT_TRUE(partner->isCineRunning());
    EXPECT_FALSE(alone->isCineRunning());
    // The gadget waits for the next cine step.
    EXPECT_TRUE(timeline->getPlayButton()->isActive());
    // The play button is still the one showing, yet this call stops the film: the toggle goes by
    // the state of the view and not by which button is visible.
    timeline->togglePlayPause();
    EXPECT_FALSE(view->isCineRunning());
    EXPECT_FALSE(partner->isCineRunning());

    // All three views start from the same mode, so the first toggle gives 1 for the two in the set
    // and leaves the outsider at 2. The second brings the pair back to 2.
    view->setCineMode(2);
    partner->setCineMode(2);
    alone->setCineMode(2);
    timeline->toggleMode();
    EXPECT_EQ(view->getCineMode(), 1);
    EXPECT_EQ(partner->getCineMode(), 1);
    EXPECT_EQ(alone->getCineMode(), 2);
    timeline->toggleMode();
    EXPECT_EQ(view->getCineMode(), 2);
    EXPECT_EQ(partner->getCineMode(), 2);
}

TEST_F(TimelineTest, HorizontalLayout) {
    SmartPointer<GadgetTimeline> bar(new GadgetTimeline);
    // A is 32 and B is 8: play takes 0 to 32, mode 368 to 400, and a gap of 8 on either side
    // leaves 40 to 360 for the slider. The two texts share that span above it and meet in the
    // middle at 200. Play and pause have the same place because only one of them is shown at a
    // time.
    bar->setBounds(rect(0, 0, 400, 48));
    bar->validateLayout();
    EXPECT_TRUE(rectIs(bar->getPlayButton()->getBounds(), rect(0, 0, 32, 48)));
    EXPECT_TRUE(rectIs(bar->getPauseButton()->getBounds(), rect(0, 0, 32, 48)));
    EXPECT_TRUE(rectIs(bar->getModeButton()->getBounds(), rect(368, 0, 400, 48)));
    EXPECT_TRUE(rectIs(bar->getSlider()->getBounds(), rect(40, 16, 360, 48)));
    EXPECT_TRUE(bar->getSlider()->m_horizontal);
    EXPECT_TRUE(rectIs(bar->getCurrentTimeActor()->m_bounds, rect(40, 0, 200, 16)));
    EXPECT_TRUE(rectIs(bar->getDurationActor()->m_bounds, rect(200, 0, 360, 16)));
    EXPECT_EQ(bar->getCurrentTimeActor()->m_horizontalAlign, TextActor::AlignLeft);
    EXPECT_EQ(bar->getDurationActor()->m_horizontalAlign, TextActor::AlignRight);
}

TEST_F(TimelineTest, VerticalLayout) {
    SmartPointer<GadgetTimeline> bar(new GadgetTimeline);
    // The bounds start at x 10, so a layout that forgot their origin would show. Downwards come
    // play to 32, a gap of 8, the current time from 40 to 56, the slider to 344, the duration to
    // 360, another gap of 8 and mode from 368.
    bar->setBounds(rect(10, 0, 58, 400));
    bar->validateLayout();
    EXPECT_TRUE(rectIs(bar->getPlayButton()->getBounds(), rect(10, 0, 58, 32)));
    EXPECT_TRUE(rectIs(bar->getModeButton()->getBounds(), rect(10, 368, 58, 400)));
    EXPECT_TRUE(rectIs(bar->getCurrentTimeActor()->m_bounds, rect(10, 40, 58, 56)));
    EXPECT_TRUE(rectIs(bar->getDurationActor()->m_bounds, rect(10, 344, 58, 360)));
    EXPECT_TRUE(rectIs(bar->getSlider()->getBounds(), rect(10, 56, 58, 344)));
    EXPECT_FALSE(bar->getSlider()->m_horizontal);
    EXPECT_EQ(bar->getCurrentTimeActor()->m_horizontalAlign, TextActor::AlignCenter);
    // Square counts as vertical.
    bar->setBounds(rect(0, 0, 100, 100));
    bar->validateLayout();
    EXPECT_FALSE(bar->getSlider()->m_horizontal);
}

// Touches through the touch pass, on the shell's own timeline with the active view's film.
class TimelineTouchTest : public TimelineTest {
protected:
    void SetUp() override {
        TimelineTest::SetUp();
        if (HasFatalFailure())
            return;
        test::PhantomDatumOptions options;
        options.size = {64, 64, 64};
        // A cube of 64 gives the film 64 slices, the count that the drag test's expected range
        // rests on.
        view->setDatum(phantom(options), defaults());
        view->getRenderWindow()->onTimer(1);
        // The shell's tree keeps the bar hidden until its interface update shows a film; here the
        // bar is driven alone, shown as that update would.
        root->insertChild(timeline);
        timeline->setActive(true);
        root->setBounds(rect(0, 0, 400, 48));
        beginStep(now);
        // One tick before the first touch, as the bar takes the film's state over from the view's
        // ticks.
        view->invokeApplicationTick();
    }
    // One frame of 16 ms: the touch pass runs first, then the view's tick. An empty list means
    // that no finger is down, which is how the tests release a touch.
    void frame(std::initializer_list<test::Finger> fingers) {
        beginStep(now += 16);
        driver.pass(root.get(), fingers);
        view->invokeApplicationTick();
    }

    uint64_t now = 3000;
    SmartPointer<Gadget> root{new Gadget};
    test::TouchDriver driver;
};

TEST_F(TimelineTouchTest, DragOfTheSliderMovesTheSlice) {
    // Starts at the first slice, so that the range checked at the end can only be reached by the
    // drag.
    view->getRenderWindow()->kovaSetCurrentSlicePosition(0);
    frame({});
    // The slider spans x 40 to 360 for 8000 ms; a drag to three quarters asks for about 6000 ms.
    frame({{1, Float2(45, 32)}});
    // The finger moves in two steps and ends at x 280, which is (280 - 40) / 320 = 0.75 of the
    // slider. That is 6000 of 8000 ms, or slice 48 of 64.
    frame({{1, Float2(160, 32)}});
    frame({{1, Float2(280, 32)}});
    frame({});
    const int slice = view->getRenderWindow()->kovaGetCurrentSlicePosition();
    EXPECT_GE(slice, 44);
    EXPECT_LE(slice, 52);
    // One slice lasts 8000 / 64 = 125 ms, so 500 ms is the same tolerance of four slices that the
    // range above allows.
    EXPECT_NEAR(view->getCineTime(), 6000, 500);
}

TEST_F(TimelineTouchTest, PressOnPlayStartsTheFilm) {
    // The middle of the play button, which covers 0 to 32 by 0 to 48 in this layout. The film is
    // checked only after the finger has been lifted.
    frame({{1, Float2(16, 24)}});
    frame({});
    EXPECT_TRUE(view->isCineRunning());
    // The buttons change only once the view has ticked with the film running, so they get a
    // further frame before they are checked.
    frame({});
    EXPECT_TRUE(timeline->getPauseButton()->isActive());
    EXPECT_FALSE(timeline->getPlayButton()->isActive());
    // Pause on the same place stops it.
    frame({{2, Float2(16, 24)}});
    frame({});
    EXPECT_FALSE(view->isCineRunning());
}

TEST_F(TimelineTouchTest, TouchesBesideTheControlsPassOn) {
    // Above the slider, between the texts: nothing claims it.
    frame({{1, Float2(200, 4)}});
    bool owned = false;
    // Looked at while the finger is still down, as the owner is read from the active touches. The
    // point lies above the slider, which begins at y 16.
    for (const auto& t : system().getTouchState()->getAllTouches().active)
        owned = owned || t->owner.get() != nullptr;
    EXPECT_FALSE(owned);
    // Lifts the finger, so that no touch is still active when the test ends.
    frame({});
}

} // namespace
