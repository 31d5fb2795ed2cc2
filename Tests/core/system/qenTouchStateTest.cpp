// The touch state: scripted snapshots played through preparation and settling with the frame time
// set by the test; selection, claiming, iteration, further taps and double taps.
#include "core/system/qenTouchState.h"

#include "core/system/qenGestureState.h"
#include "core/system/qenSystem.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <thread>
#include <vector>

namespace {

using qen::Float2;
using qen::Object;
using qen::Rect;
using qen::SmartPointer;
using qen::System;
using qen::TouchButton;
using qen::TouchState;

// Each ordered comparison with NaN is false, so a range test that accepts on "distance < limit" or
// "left <= x" turns such a value away. The tests use it as a position and as a radius.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Platform touch identities are opaque pointers; small numbers stand in for them.
const void* finger(uintptr_t number) {
    // The pointers are made just to be compared. The same number gives the same pointer in each
    // snapshot, which is how a script says that one finger is still down.
    return reinterpret_cast<const void*>(number);
}

// The defaults let a script write a plain touch as {1, {10, 10}}. There is no time here because
// snapshot() gives one time to each touch of a list.
struct Raw {
    uintptr_t finger;
    Float2 position;
    uint32_t flags = 0;
    int32_t value = 0;
};

// The returned pointer is usually a temporary that drops its reference at the end of the pushing
// statement, so pushRawTouchList() has to have taken a reference of its own before it returns.
SmartPointer<TouchState::RawTouchList> snapshot(uint32_t time, std::initializer_list<Raw> touches) {
    SmartPointer<TouchState::RawTouchList> list(new TouchState::RawTouchList());
    for (const Raw& raw : touches)
        list->touches.push_back({finger(raw.finger), raw.position, time, raw.flags, raw.value});
    return list;
}

// Scripts run in passes: prepare() leaves the state in the middle of a pass, where began, ended
// and owners can be looked at and touches claimed; settle() closes it. Use pass() when the middle
// is of no interest.
class TouchStateTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        touches = system().getTouchState();
    }

    // One pass as the application's touch pass runs it: the snapshot, taken at the frame time
    // `now`, is prepared; settle() finishes the pass.
    void prepare(uint32_t now, std::initializer_list<Raw> raw) {
        touches->pushRawTouchList(snapshot(now, raw).get());
        // Set before preparing, because a touch's endTime is read from the frame time while its
        // beginTime comes from the snapshot. Both are `now` here, so a test that must tell them
        // apart has to push and prepare by hand.
        system().frameTime = now;
        // A failed ASSERT leaves just this helper, not the calling test, which then goes on with
        // whatever touches there are.
        ASSERT_TRUE(touches->prepareNewTouches());
    }
    // Until this runs, an ended touch is still in the active list and still has its owner.
    void settle() { touches->processedTick(); }
    void pass(uint32_t now, std::initializer_list<Raw> raw) {
        prepare(now, raw);
        settle();
    }

    // A touch that goes down at `down` and is lifted at `up`, both passes settled.
    void tap(uint32_t down, uint32_t up, Float2 position, uintptr_t id = 1) {
        pass(down, {{id, position}});
        // A snapshot has no entry for lifting a finger. The finger is simply missing, so the empty
        // list ends the touch.
        pass(up, {});
    }

    // This refers to the live list, whose order and length change from pass to pass. Keep a
    // TouchButton pointer rather than an index when a touch is followed over several passes.
    const TouchState::TouchList& active() { return touches->getAllTouches().active; }
    const TouchState::TouchList& ended() { return touches->getAllTouches().ended; }
    // Expects exactly one active touch. With none it records a failure and returns null, so
    // callers assert on the result before using it; with several it records a failure and returns
    // the first.
    TouchButton* only() {
        EXPECT_EQ(active().size(), 1u);
        return active().empty() ? nullptr : active().front().get();
    }

    // Borrowed from the current system. A test that restarts the system has to fetch it again
    // before the next use, as the table-driven tests below do.
    TouchState* touches = nullptr;
    // Owners are told apart by identity alone, so plain objects do. The fixture holds them, so
    // they outlive a restart of the system within a test.
    SmartPointer<Object> element{new Object()};
    SmartPointer<Object> otherElement{new Object()};
};

TEST_F(TouchStateTest, NewTouchTakesItsRawTouch) {
    // Prepared but not settled, so the touch is seen in the pass in which it begins. With no tap
    // before it, its three positions agree, its three begin times equal the snapshot time and both
    // end times are 0.
    prepare(1000, {{7, {10, 20}, 0x40, 3}});
    TouchButton* touch = only();
    ASSERT_NE(touch, nullptr);
    EXPECT_STREQ(touch->getDynamicClassName(), "TouchButton");
    EXPECT_EQ(touch->id, finger(7));
    EXPECT_TRUE(touch->began);
    EXPECT_FALSE(touch->ended);
    EXPECT_EQ(touch->position, Float2(10, 20));
    EXPECT_EQ(touch->previousPosition, Float2(10, 20));
    EXPECT_EQ(touch->startPosition, Float2(10, 20));
    EXPECT_EQ(touch->tapCount, 1);
    EXPECT_EQ(touch->firstTime, 1000u);
    EXPECT_EQ(touch->previousBeginTime, 1000u);
    EXPECT_EQ(touch->beginTime, 1000u);
    EXPECT_EQ(touch->previousEndTime, 0u);
    EXPECT_EQ(touch->endTime, 0u);
    EXPECT_EQ(touch->flags, 0x40u);
    EXPECT_EQ(touch->value, 3);
    EXPECT_FALSE(touch->owner);
    EXPECT_FALSE(touch->previousOwner);
}

TEST_F(TouchStateTest, NewTouchesAreAppendedInSnapshotOrder) {
    prepare(1000, {{1, {0, 0}}, {2, {100, 0}}});
    // Fingers 1 and 2 are matched by id with the touches they already have, so this snapshot adds
    // one touch, not three.
    prepare(1010, {{1, {0, 0}}, {2, {100, 0}}, {3, {200, 0}}});
    ASSERT_EQ(active().size(), 3u);
    EXPECT_EQ(active()[0]->id, finger(1));
    EXPECT_EQ(active()[1]->id, finger(2));
    EXPECT_EQ(active()[2]->id, finger(3));
}

TEST_F(TouchStateTest, UpdateMovesTheTouchAndAddsTheRawValue) {
    pass(1000, {{1, {10, 10}, 0, 5}});
    TouchButton* touch = only();
    ASSERT_NE(touch, nullptr);
    // Set directly rather than through acquireBegin(), since the point is just that an update
    // leaves the owner alone.
    touch->owner = element.get();
    prepare(1016, {{1, {12, 15}, 0x40, 2}});
    ASSERT_EQ(only(), touch);
    EXPECT_FALSE(touch->began);
    EXPECT_FALSE(touch->ended);
    EXPECT_EQ(touch->previousPosition, Float2(10, 10));
    EXPECT_EQ(touch->position, Float2(12, 15));
    EXPECT_EQ(touch->startPosition, Float2(10, 10));
    EXPECT_EQ(touch->flags, 0x40u);
    // The raw value is added up over the passes, 5 + 2 = 7, whereas the flags above are replaced
    // by those of the latest snapshot.
    EXPECT_EQ(touch->value, 7);
    // endTime moves on while the finger is still down, so a non-zero endTime does not mean that
    // the touch has ended; `ended` tells that.
    EXPECT_EQ(touch->endTime, 1016u);
    EXPECT_EQ(touch->beginTime, 1000u);
    EXPECT_EQ(touch->owner.get(), element.get());
}

TEST_F(TouchStateTest, RestartFlagBeginsTheTouchAgainWithoutOwner) {
    pass(1000, {{1, {10, 10}}});
    TouchButton* touch = only();
    ASSERT_NE(touch, nullptr);
    touch->owner = element.get();
    // The finger was not lifted in between. The flag alone makes the touch begin again, and losing
    // its owner makes it a candidate for another element. It is no further tap, so tapCount stays
    // 1.
    prepare(1016, {{1, {11, 10}, TouchState::RawFlagRestart}});
    EXPECT_TRUE(touch->began);
    EXPECT_FALSE(touch->owner);
    EXPECT_EQ(touch->tapCount, 1);
    EXPECT_EQ(touches->acquireBegin(otherElement.get(), false), touch);
}

TEST_F(TouchStateTest, TouchMissingFromTheSnapshotEndsAndIsSetAsideWhenSettled) {
    pass(1000, {{1, {10, 10}}, {2, {200, 200}}});
    TouchButton* lifted = active()[0].get();
    TouchButton* held = active()[1].get();
    // The owner must survive until the pass is settled, so that the element can still find its
    // ended touch; settling then moves it to previousOwner, where a further tap looks for it.
    lifted->owner = element.get();
    prepare(1050, {{2, {200, 200}}});
    EXPECT_TRUE(lifted->ended);
    EXPECT_EQ(lifted->endTime, 1050u);
    EXPECT_FALSE(held->ended);
    EXPECT_EQ(active().size(), 2u) << "an ended touch stays active for the rest of its pass";
    settle();
    ASSERT_EQ(active().size(), 1u);
    EXPECT_EQ(active()[0].get(), held);
    ASSERT_EQ(ended().size(), 1u);
    EXPECT_EQ(ended()[0].get(), lifted);
    EXPECT_FALSE(lifted->owner);
    EXPECT_EQ(lifted->previousOwner.get(), element.get());
}

TEST_F(TouchStateTest, SettlingPutsTheLatestEndedTouchFirst) {
    pass(1000, {{1, {0, 0}}});
    pass(1100, {});
    // 100 ms after the first touch ended, this one is soon enough to continue it. Being 500 units
    // away is what makes it a touch of its own, so that two ended touches remain.
    pass(1200, {{2, {500, 0}}});
    pass(1300, {});
    ASSERT_EQ(ended().size(), 2u);
    EXPECT_EQ(ended()[0]->id, finger(2));
    EXPECT_EQ(ended()[1]->id, finger(1));
}

TEST_F(TouchStateTest, PrepareWithoutPendingSnapshotReturnsFalseAndChangesNothing) {
    pass(1000, {{1, {10, 10}}});
    // No snapshot is not the same as an empty one: time passing without news leaves the finger
    // down, while an empty snapshot would have ended the touch.
    system().frameTime = 2000;
    EXPECT_FALSE(touches->prepareNewTouches());
    ASSERT_EQ(active().size(), 1u);
    EXPECT_FALSE(active()[0]->ended);
}

TEST_F(TouchStateTest, IsTouchedWhileATouchIsActiveOrASnapshotIsPending) {
    EXPECT_FALSE(touches->isTouched());
    // Even a snapshot without touches counts while it is pending, because a pass is still needed
    // to play it.
    touches->pushRawTouchList(snapshot(1000, {}).get());
    EXPECT_TRUE(touches->isTouched()) << "a pending snapshot";
    system().frameTime = 1000;
    ASSERT_TRUE(touches->prepareNewTouches());
    EXPECT_FALSE(touches->isTouched());
    pass(1010, {{1, {0, 0}}});
    EXPECT_TRUE(touches->isTouched()) << "an active touch";
    pass(1020, {});
    EXPECT_FALSE(touches->isTouched()) << "ended touches do not count";
}

TEST_F(TouchStateTest, NullSnapshotIsIgnored) {
    // Null is dropped, not queued, so it neither counts as pending nor uses up a pass.
    touches->pushRawTouchList(nullptr);
    EXPECT_FALSE(touches->isTouched());
    EXPECT_FALSE(touches->prepareNewTouches());
}

TEST_F(TouchStateTest, TwoSnapshotsBetweenFramesArePlayedBackOldestFirst) {
    touches->pushRawTouchList(snapshot(1003, {{1, {10, 10}}}).get());
    touches->pushRawTouchList(snapshot(1009, {}).get());
    // Later than both snapshots, as when a finger goes down and up within one frame. Each
    // prepareNewTouches() takes one snapshot, so the begin and the end show up in separate passes
    // and neither is lost.
    system().frameTime = 1016;

    ASSERT_TRUE(touches->prepareNewTouches());
    TouchButton* touch = only();
    ASSERT_NE(touch, nullptr);
    EXPECT_TRUE(touch->began);
    EXPECT_FALSE(touch->ended);
    EXPECT_EQ(touches->acquireBegin(element.get(), false), touch);
    touches->processedTick();

    ASSERT_TRUE(touches->prepareNewTouches());
    EXPECT_FALSE(touch->began);
    EXPECT_TRUE(touch->ended);
    // The claim made in the first pass still holds in the second, which is how the element learns
    // that its touch ended.
    EXPECT_EQ(touches->iterateOwnedEnd(element.get()), touch);
    touches->processedTick();

    EXPECT_FALSE(touches->prepareNewTouches());
    EXPECT_TRUE(active().empty());
}

TEST_F(TouchStateTest, SnapshotTakesTheReferenceItIsPushedWith) {
    // Held by a bare pointer on purpose: the count of 1 after the push is then the reference of
    // the touch state alone. After preparation the list must not be used any more.
    TouchState::RawTouchList* list = new TouchState::RawTouchList();
    list->touches.push_back({finger(1), {0, 0}, 1000, 0, 0});
    touches->pushRawTouchList(list);
    EXPECT_EQ(list->getReferenceCount(), 1);
    system().frameTime = 1000;
    EXPECT_TRUE(touches->prepareNewTouches()); // releases, and so deletes, the list
    EXPECT_EQ(active().size(), 1u);
}

// One row of the further-tap table. `continues` means that the second touch reuses the TouchButton
// of the first instead of getting a new one.
struct FurtherTapCase {
    const char* name;
    uint32_t gap;    // from the pass that ended the first touch to the second touch's snapshot
    Float2 position; // of the second touch; the first one was at (100, 100)
    uint32_t flags;
    bool continues;
};

TEST_F(TouchStateTest, NewTouchSoonAndCloseAfterAnEndedOneContinuesItAsAFurtherTap) {
    // Both limits are exclusive: less than 500 ms and less than 48 units. From (100, 100), the
    // point (112, 116) is 12 and 16 away, so 20 units, and (130, 140) is 30 and 40 away, so 50.
    // The secondary flag rules a continuation out; the restart flag does not.
    const FurtherTapCase cases[] = {
        {"300 ms, 20 units", 300, {112, 116}, 0, true},
        {"same place at once", 0, {100, 100}, 0, true},
        {"just under 500 ms", 499, {100, 100}, 0, true},
        {"500 ms", 500, {100, 100}, 0, false},
        {"600 ms", 600, {112, 116}, 0, false},
        {"just under 48 units", 100, {147.9f, 100}, 0, true},
        {"48 units", 100, {148, 100}, 0, false},
        {"50 units", 300, {130, 140}, 0, false},
        {"secondary touch", 300, {112, 116}, TouchState::RawFlagSecondary, false},
        {"restart flag alone", 300, {112, 116}, TouchState::RawFlagRestart, true},
        {"NaN position", 300, {NaN, 100}, 0, false},
    };
    for (const FurtherTapCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts with a new system; otherwise an ended touch of the row before could be
        // continued by this one.
        System::deinitialize();
        System::initialize();
        touches = system().getTouchState();

        tap(10000, 10100, {100, 100}, 1);
        ASSERT_EQ(ended().size(), 1u);
        TouchButton* first = ended()[0].get();
        pass(10100 + row.gap, {{2, row.position, row.flags, 4}});
        TouchButton* second = only();
        ASSERT_NE(second, nullptr);
        // Compares addresses. This is sound because the first touch is still held in either case:
        // continued, it is back among the active touches; not continued, it stays in the ended
        // list, since even the longest gap of 600 ms is too short for it to be dropped.
        EXPECT_EQ(second == first, row.continues);
        EXPECT_EQ(second->tapCount, row.continues ? 2 : 1);
        EXPECT_EQ(ended().size(), row.continues ? 0u : 1u);
        EXPECT_EQ(second->id, finger(2));
        EXPECT_EQ(second->value, 4);
        EXPECT_EQ(second->beginTime, 10100 + row.gap);
    }
}

TEST_F(TouchStateTest, FurtherTapCarriesTheTimesOfTheTapBefore) {
    tap(1000, 1200, {100, 100}, 1);
    // 300 ms after the end and 10 units away, so this continues the first tap.
    prepare(1500, {{2, {110, 100}, 0x40, 9}});
    TouchButton* touch = only();
    ASSERT_NE(touch, nullptr);
    EXPECT_TRUE(touch->began);
    EXPECT_FALSE(touch->ended);
    EXPECT_EQ(touch->tapCount, 2);
    // The begin and end of the first tap, 1000 and 1200, move into the previous times and
    // beginTime becomes 1500. firstTime stays at the start of the whole series, which from a third
    // tap on would differ from previousBeginTime.
    EXPECT_EQ(touch->previousBeginTime, 1000u);
    EXPECT_EQ(touch->previousEndTime, 1200u);
    EXPECT_EQ(touch->beginTime, 1500u);
    EXPECT_EQ(touch->firstTime, 1000u);
    EXPECT_EQ(touch->previousPosition, Float2(100, 100));
    EXPECT_EQ(touch->position, Float2(110, 100));
    // The start stays where the first tap went down, not where this one did.
    EXPECT_EQ(touch->startPosition, Float2(100, 100));
    EXPECT_EQ(touch->flags, 0x40u);
    EXPECT_EQ(touch->value, 9);
}

TEST_F(TouchStateTest, FurtherTapMovesToTheFrontOfTheActiveTouches) {
    tap(1000, 1100, {100, 100}, 1);
    pass(1200, {{3, {400, 400}}});
    // The snapshot names finger 3 first and finger 3 is already active, so neither order explains
    // the result. A continued touch goes to the front, while a new one is appended.
    pass(1250, {{3, {400, 400}}, {2, {100, 100}}});
    ASSERT_EQ(active().size(), 2u);
    EXPECT_EQ(active()[0]->id, finger(2));
    EXPECT_EQ(active()[0]->tapCount, 2);
    EXPECT_EQ(active()[1]->id, finger(3));
}

TEST_F(TouchStateTest, FurtherTapContinuesTheMostRecentlyEndedTouchNearby) {
    // The two touches are just 20 units apart, but neither had ended when the other began, so both
    // are first taps.
    pass(1000, {{1, {100, 100}}, {2, {120, 100}}});
    pass(1100, {{2, {120, 100}}});
    pass(1200, {});
    ASSERT_EQ(ended().size(), 2u);
    TouchButton* latest = ended()[0].get();
    EXPECT_EQ(latest->id, finger(2));
    // Both ended touches qualify: each is 10 units away, and they ended 200 and 100 ms ago. The
    // order of the ended list, latest first, decides.
    pass(1300, {{3, {110, 100}}});
    EXPECT_EQ(only(), latest);
}

TEST_F(TouchStateTest, EndedTouchIsDroppedOnlyWhenMoreThanOneSecondOld) {
    // The limit is inclusive: a touch exactly 1000 ms old is kept. That is longer than the 500 ms
    // for a further tap, so the ended list also holds touches that can no longer be continued.
    const struct {
        uint32_t elapsed;
        bool kept;
    } cases[] = {{999, true}, {1000, true}, {1001, false}, {5000, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.elapsed);
        System::deinitialize();
        System::initialize();
        touches = system().getTouchState();
        tap(20000, 20100, {0, 0});
        // The age counts from the lift at 20100, not from the touch going down at 20000. The empty
        // snapshot is there to make a pass run.
        pass(20100 + row.elapsed, {});
        EXPECT_EQ(ended().size(), row.kept ? 1u : 0u);
    }
}

TEST_F(TouchStateTest, CheckBeginFindsWithoutClaiming) {
    prepare(1000, {{1, {10, 10}}});
    TouchButton* touch = touches->checkBegin(false);
    ASSERT_NE(touch, nullptr);
    EXPECT_FALSE(touch->owner);
    // The same touch again, because looking leaves no mark. acquireBegin() sets the owner, and
    // that takes the touch out of later searches.
    EXPECT_EQ(touches->checkBegin(false), touch);
    EXPECT_EQ(touches->acquireBegin(element.get(), false), touch);
    EXPECT_EQ(touch->owner.get(), element.get());
    EXPECT_EQ(touches->checkBegin(false), nullptr) << "owned touches are no candidates";
    EXPECT_EQ(touches->acquireBegin(otherElement.get(), false), nullptr);
}

TEST_F(TouchStateTest, AcquireBeginTakesCandidatesInListOrder) {
    prepare(1000, {{1, {10, 10}}, {2, {20, 20}}, {3, {30, 30}}});
    // Each claim removes its touch from the candidates, so repeated calls walk through the list.
    // One element may own several touches; null says that none is left.
    EXPECT_EQ(touches->acquireBegin(element.get(), false)->id, finger(1));
    EXPECT_EQ(touches->acquireBegin(element.get(), false)->id, finger(2));
    EXPECT_EQ(touches->acquireBegin(element.get(), false)->id, finger(3));
    EXPECT_EQ(touches->acquireBegin(element.get(), false), nullptr);
}

TEST_F(TouchStateTest, OnlyTouchesThatBeganInThisPassAreCandidates) {
    pass(1000, {{1, {10, 10}}});
    // Finger 1 has no owner either, but it began in the pass before and can no longer be claimed.
    // In the next pass the same happens to finger 2.
    prepare(1016, {{1, {10, 10}}, {2, {20, 20}}});
    TouchButton* touch = touches->checkBegin(false);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->id, finger(2));
    settle();
    prepare(1032, {{1, {10, 10}}, {2, {20, 20}}});
    EXPECT_EQ(touches->checkBegin(false), nullptr);
}

TEST_F(TouchStateTest, SecondaryTouchIsPassedOverUnlessIncluded) {
    prepare(1000, {{1, {10, 10}, TouchState::RawFlagSecondary}});
    // The area, and the circle further down, hold the touch, so the secondary flag is the one
    // reason for the refusals. They also leave the touch unowned, or the last call could not claim
    // it.
    const Rect area{{0, 0}, {50, 50}};
    EXPECT_EQ(touches->checkBegin(false), nullptr);
    EXPECT_EQ(touches->checkBegin(area, false), nullptr);
    EXPECT_EQ(touches->acquireBegin(element.get(), area, false), nullptr);
    EXPECT_EQ(touches->acquireBegin(element.get(), {10, 10}, 5, false), nullptr);
    EXPECT_NE(touches->checkBegin(true), nullptr);
    EXPECT_NE(touches->acquireBegin(element.get(), area, true), nullptr);
}

struct AreaCase {
    const char* name;
    Float2 position;
    bool inRect;   // of {{0, 0}, {100, 50}}
    bool inCircle; // centre (0, 0), radius 5
};

TEST_F(TouchStateTest, AreaTestsIncludeRectangleEdgesAndExcludeTheCircleBorder) {
    const Rect rect{{0, 0}, {100, 50}};
    // The rectangle includes its edges, the circle does not. (3, 4) lies at 9 + 16 = 25, exactly
    // the squared radius, and is outside; (3, 3.99) gives about 24.92 and is inside. A NaN in
    // either coordinate is in neither area.
    const AreaCase cases[] = {
        {"inside both", {1, 1}, true, true},
        {"on the left-top corner", {0, 0}, true, true},
        {"on the right edge", {100, 25}, true, false},
        {"on the bottom edge", {50, 50}, true, false},
        {"just past the right edge", {100.001f, 25}, false, false},
        {"left of the rectangle", {-1, 1}, false, true},
        {"exactly at the radius", {3, 4}, true, false},
        {"just inside the radius", {3, 3.99f}, true, true},
        {"NaN x", {NaN, 1}, false, false},
        {"NaN y", {1, NaN}, false, false},
    };
    for (const AreaCase& row : cases) {
        SCOPED_TRACE(row.name);
        System::deinitialize();
        System::initialize();
        touches = system().getTouchState();
        prepare(1000, {{1, row.position}});
        EXPECT_EQ(touches->checkBegin(rect, false) != nullptr, row.inRect);
        EXPECT_EQ(touches->acquireBegin(element.get(), {0, 0}, 5, false) != nullptr, row.inCircle);
        // The circle was asked first and has claimed the touch if it holds it. The rectangle can
        // therefore succeed just for a touch that lies in it but not in the circle.
        EXPECT_EQ(touches->acquireBegin(otherElement.get(), rect, false) != nullptr,
                  row.inRect && !row.inCircle);
    }
}

TEST_F(TouchStateTest, CircleWithoutPositiveRadiusHoldsNoTouch) {
    prepare(1000, {{1, {1, 1}}});
    // The negative radius needs its own care: its square is 25 and the touch lies at a squared
    // distance of 2, so comparing squares alone would accept it.
    for (float radius : {0.0f, -5.0f, NaN}) {
        SCOPED_TRACE(radius);
        EXPECT_EQ(touches->acquireBegin(element.get(), {0, 0}, radius, false), nullptr);
    }
    // Shows that the position was fine and that the refused calls did not claim the touch.
    EXPECT_NE(touches->acquireBegin(element.get(), {0, 0}, 5, false), nullptr);
}

TEST_F(TouchStateTest, AcquireBeginWithTwoRectanglesTakesATouchInEither) {
    prepare(1000, {{1, {500, 500}}, {2, {150, 10}}, {3, {10, 10}}});
    const Rect left{{0, 0}, {50, 50}};
    const Rect right{{100, 0}, {200, 50}};
    // The order of the touches decides, not that of the rectangles: finger 2 in the right one
    // comes before finger 3 in the left one. Finger 1 lies in neither and is passed over.
    EXPECT_EQ(touches->acquireBegin(element.get(), left, right, false)->id, finger(2));
    EXPECT_EQ(touches->acquireBegin(element.get(), left, right, false)->id, finger(3));
    EXPECT_EQ(touches->acquireBegin(element.get(), left, right, false), nullptr);
}

// Reaches the test function through its untyped userData pointer, so the call must be given the
// address of a TestCall.
struct TestCall {
    std::vector<Float2> seen;
    Float2 accepted;
};

bool acceptsOnePoint(float x, float y, void* userData) {
    TestCall* call = static_cast<TestCall*>(userData);
    call->seen.push_back({x, y});
    // Exact comparison of floats is fine here, as the positions are handed through without
    // arithmetic.
    return Float2(x, y) == call->accepted;
}

TEST_F(TouchStateTest, CheckBeginAsksTheTestFunctionWithTheTouchPosition) {
    prepare(1000, {{1, {10, 20}}, {2, {30, 40}}});
    TestCall call{{}, {30, 40}};
    TouchButton* touch = touches->checkBegin(acceptsOnePoint, &call, false);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->id, finger(2));
    // Two calls: the function refuses the first touch and accepts the second, which ends the
    // search.
    ASSERT_EQ(call.seen.size(), 2u);
    EXPECT_EQ(call.seen[0], Float2(10, 20));
    EXPECT_EQ(call.seen[1], Float2(30, 40));
}

bool acceptsEverything(float, float, void*) {
    // Reads no user data, so it can be passed with a null pointer.
    return true;
}

TEST_F(TouchStateTest, TouchOutsideTheClipStackIsNeverSelected) {
    prepare(1000, {{1, {150, 150}}});
    // Each call below would take the touch if there were no clip: the areas hold (150, 150), the
    // function accepts it and secondary touches are included. A null result can thus come from the
    // clip alone.
    const Rect everywhere{{-1000, -1000}, {1000, 1000}};
    touches->pushClip({{0, 0}, {100, 100}});
    EXPECT_EQ(touches->checkBegin(true), nullptr);
    EXPECT_EQ(touches->checkBegin(everywhere, true), nullptr);
    EXPECT_EQ(touches->checkBegin(acceptsEverything, nullptr, true), nullptr);
    EXPECT_EQ(touches->acquireBegin(element.get(), true), nullptr);
    EXPECT_EQ(touches->acquireBegin(element.get(), everywhere, true), nullptr);
    EXPECT_EQ(touches->acquireBegin(element.get(), everywhere, everywhere, true), nullptr);
    EXPECT_EQ(touches->acquireBegin(element.get(), {150, 150}, 1000, true), nullptr);
    touches->popClip();
    // The touch is found once the clip is gone, so the refused acquireBegin() calls did not claim
    // it either.
    EXPECT_NE(touches->checkBegin(true), nullptr);
}

TEST_F(TouchStateTest, TouchMustLieInsideEveryRectangleOfTheClipStack) {
    prepare(1000, {{1, {150, 50}}, {2, {50, 50}}});
    touches->pushClip({{0, 0}, {200, 100}});
    touches->pushClip({{0, 0}, {100, 100}});
    // Finger 1 at x = 150 is inside the outer rectangle but outside the inner one, so finger 2 is
    // found although it comes later in the list. Without the inner clip finger 1 is first again.
    EXPECT_EQ(touches->checkBegin(false)->id, finger(2));
    touches->popClip();
    EXPECT_EQ(touches->checkBegin(false)->id, finger(1));
    touches->popClip();
}

TEST_F(TouchStateTest, PopClipOnAnEmptyStackLogsAndKeepsWorking) {
    prepare(1000, {{1, {10, 10}}});
    // Has to exist before popClip() is called in order to catch its message. The text is compared
    // as a whole, so a second message would fail the test as well.
    qen::test::LogCapture log;
    touches->popClip();
    EXPECT_EQ(log.text(), "[ERROR] TouchState::popClip without a clip on the stack\n");
    EXPECT_NE(touches->checkBegin(false), nullptr);
}

TEST_F(TouchStateTest, FurtherTapClaimedByAnotherElementCountsAsAFirstTap) {
    const struct {
        const char* name;
        bool sameElement;
        int tapCount;
    } cases[] = {{"same element", true, 2}, {"other element", false, 1}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        System::deinitialize();
        System::initialize();
        touches = system().getTouchState();
        prepare(1000, {{1, {10, 10}}});
        // The claim matters: settling the ended touch records this element as the previous owner,
        // and the next claimer is compared with it.
        ASSERT_NE(touches->acquireBegin(element.get(), false), nullptr);
        settle();
        pass(1150, {});
        prepare(1300, {{2, {12, 10}}});
        // Before the claim the count is 2 in both rows, since 150 ms and 2 units make a further
        // tap. It is acquireBegin() that sets it back to 1 for a different element.
        ASSERT_EQ(only()->tapCount, 2);
        Object* claimer = row.sameElement ? element.get() : otherElement.get();
        TouchButton* touch = touches->acquireBegin(claimer, false);
        ASSERT_NE(touch, nullptr);
        EXPECT_EQ(touch->tapCount, row.tapCount);
        EXPECT_EQ(touch->owner.get(), claimer);
    }
}

TEST_F(TouchStateTest, FurtherTapAfterThePreviousOwnerDiedCountsAsAFirstTap) {
    SmartPointer<Object> shortLived(new Object());
    prepare(1000, {{1, {10, 10}}});
    ASSERT_NE(touches->acquireBegin(shortLived.get(), false), nullptr);
    settle();
    pass(1100, {});
    // Drops the last reference. The touch does not keep its owner alive, so the previous owner now
    // reads as empty and does not match the new claimer.
    shortLived = nullptr;
    prepare(1200, {{2, {10, 10}}});
    TouchButton* touch = touches->acquireBegin(element.get(), false);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->tapCount, 1);
}

TEST_F(TouchStateTest, TouchOfADeadOwnerIsUnowned) {
    SmartPointer<Object> shortLived(new Object());
    prepare(1000, {{1, {10, 10}}});
    TouchButton* touch = touches->acquireBegin(shortLived.get(), false);
    ASSERT_NE(touch, nullptr);
    // The owner dies within the pass in which the touch began, so the touch is free again and can
    // still be claimed.
    shortLived = nullptr;
    EXPECT_FALSE(touch->owner);
    EXPECT_EQ(touches->acquireBegin(element.get(), false), touch);
}

TEST_F(TouchStateTest, TransferOwnerMovesOnlyTheTouchesOfOneOwner) {
    prepare(1000, {{1, {10, 10}}, {2, {20, 20}}, {3, {30, 30}}});
    // Claims follow the list order, which gives fingers 1 and 3 to one element and finger 2 to the
    // other.
    TouchButton* first = touches->acquireBegin(element.get(), false);
    TouchButton* second = touches->acquireBegin(otherElement.get(), false);
    TouchButton* third = touches->acquireBegin(element.get(), false);
    SmartPointer<Object> receiver(new Object());

    touches->transferOwner(element.get(), receiver.get());
    EXPECT_EQ(first->owner.get(), receiver.get());
    EXPECT_EQ(second->owner.get(), otherElement.get());
    EXPECT_EQ(third->owner.get(), receiver.get());

    // A null receiver releases the touches instead of moving them.
    touches->transferOwner(receiver.get(), nullptr);
    EXPECT_FALSE(first->owner);
    EXPECT_FALSE(third->owner);
    EXPECT_EQ(second->owner.get(), otherElement.get());

    touches->clearAllOwners();
    EXPECT_FALSE(second->owner);
}

TEST_F(TouchStateTest, IterateBeginVisitsEveryActiveTouchOncePerIteration) {
    prepare(1000, {{1, {10, 10}}, {2, {20, 20}}});
    EXPECT_EQ(touches->iterateBegin()->id, finger(1));
    EXPECT_EQ(touches->iterateBegin()->id, finger(2));
    EXPECT_EQ(touches->iterateBegin(), nullptr);
    // Reaching the end does not start the iteration over; the marks on visited touches stay until
    // they are cleared.
    touches->clearIterated();
    EXPECT_EQ(touches->iterateBegin()->id, finger(1));
}

TEST_F(TouchStateTest, IterateOwnedReturnsTheOwnersTouchesInsideTheArea) {
    prepare(1000, {{1, {10, 10}}, {2, {20, 20}}, {3, {300, 300}}, {4, {30, 30}}});
    active()[0]->owner = element.get();
    active()[1]->owner = otherElement.get();
    active()[2]->owner = element.get();
    active()[3]->owner = element.get();
    const Rect area{{0, 0}, {100, 100}};

    EXPECT_EQ(touches->iterateOwned(element.get(), area)->id, finger(1));
    EXPECT_EQ(touches->iterateOwned(element.get(), area)->id, finger(4));
    EXPECT_EQ(touches->iterateOwned(element.get(), area), nullptr);
    // The marks are shared by the calls with and without an area. Fingers 1 and 4 were already
    // returned above, so just finger 3, outside the area, is left for this one.
    EXPECT_EQ(touches->iterateOwned(element.get())->id, finger(3));
    EXPECT_EQ(touches->iterateOwned(element.get()), nullptr);
    EXPECT_EQ(touches->iterateOwned(otherElement.get())->id, finger(2));
}

TEST_F(TouchStateTest, IterateOwnedEndReturnsOnlyTouchesThatEndedInThisPass) {
    pass(1000, {{1, {10, 10}}, {2, {20, 20}}, {3, {300, 300}}});
    for (const auto& touch : active())
        touch->owner = element.get();
    // Fingers 1 and 3 are lifted and finger 2 stays down. The pass is left unsettled, because
    // settling would take the ended touches and their owners out of reach.
    prepare(1100, {{2, {20, 20}}});
    const Rect area{{0, 0}, {100, 100}};
    EXPECT_EQ(touches->iterateOwnedEnd(element.get(), area)->id, finger(1));
    EXPECT_EQ(touches->iterateOwnedEnd(element.get(), area), nullptr);
    EXPECT_EQ(touches->iterateOwnedEnd(element.get())->id, finger(3));
    EXPECT_EQ(touches->iterateOwnedEnd(element.get()), nullptr);
    EXPECT_EQ(touches->iterateOwnedEnd(otherElement.get()), nullptr);
}

TEST_F(TouchStateTest, GetFirstOwnedDoesNotMark) {
    prepare(1000, {{1, {10, 10}}, {2, {20, 20}}});
    active()[0]->owner = element.get();
    active()[1]->owner = element.get();
    const Rect area{{0, 0}, {100, 100}};

    EXPECT_EQ(touches->getFirstOwned(element.get(), area)->id, finger(1));
    EXPECT_EQ(touches->getFirstOwned(element.get(), area)->id, finger(1)) << "not marked";
    // Marks finger 1, which separates the two forms of getFirstOwned(): the one with an area now
    // skips it, the one without still returns it.
    ASSERT_EQ(touches->iterateOwned(element.get())->id, finger(1));
    EXPECT_EQ(touches->getFirstOwned(element.get(), area)->id, finger(2)) << "skips iterated touches";
    EXPECT_EQ(touches->getFirstOwned(element.get())->id, finger(1)) << "iterated or not";
    EXPECT_EQ(touches->getFirstOwned(otherElement.get()), nullptr);
    EXPECT_EQ(touches->getFirstOwned(element.get(), Rect{{50, 50}, {60, 60}}), nullptr);
}

// Times in milliseconds: how long the first tap is held, the pause until the second goes down, and
// how long that one is held.
struct DoubleTapCase {
    const char* name;
    uint32_t firstTap, gap, secondTap;
    bool multiTouch;
    bool expectBegin, expectEnd;
};

TEST_F(TouchStateTest, DoubleTapNeedsTwoShortTapsCloseTogether) {
    // Each tap may last up to 250 ms inclusive. A first tap that is too long is known when the
    // second begins, so it spoils both answers. A second tap that is too long shows at its end, so
    // its begin still counts as a double tap.
    const DoubleTapCase cases[] = {
        {"200, 400, 200", 200, 400, 200, false, true, true},
        {"250, 499, 250", 250, 499, 250, false, true, true},
        {"long first tap", 251, 400, 200, false, false, false},
        {"long second tap", 200, 400, 251, false, true, false},
        {"multi-touch", 200, 400, 200, true, false, false},
    };
    for (const DoubleTapCase& row : cases) {
        SCOPED_TRACE(row.name);
        System::deinitialize();
        System::initialize();
        touches = system().getTouchState();

        // For the first row: down at 5000, up at 5200, down again at 5600 and lifted at 5800.
        const uint32_t down = 5000, up = down + row.firstTap, again = up + row.gap;
        prepare(down, {{1, {50, 50}}});
        ASSERT_NE(touches->acquireBegin(element.get(), false), nullptr);
        settle();
        prepare(up, {});
        EXPECT_FALSE(only()->isDoubleTapEnd()) << "a single tap";
        settle();

        prepare(again, {{2, {55, 50}}});
        // The same element has to claim both taps; another one would set tapCount back to 1.
        TouchButton* touch = touches->acquireBegin(element.get(), false);
        ASSERT_NE(touch, nullptr);
        ASSERT_EQ(touch->tapCount, 2);
        // Set by hand, because a single scripted finger is not expected to set it.
        touch->multiTouch = row.multiTouch;
        EXPECT_EQ(touch->isDoubleTapBegin(), row.expectBegin);
        EXPECT_FALSE(touch->isDoubleTapEnd());
        settle();

        prepare(again + row.secondTap / 2, {{2, {55, 50}}});
        EXPECT_FALSE(touch->isDoubleTapBegin()) << "begins in one pass only";
        settle();

        // Checked before settling, while the touch still counts as ended in this pass.
        prepare(again + row.secondTap, {});
        EXPECT_FALSE(touch->isDoubleTapBegin());
        EXPECT_EQ(touch->isDoubleTapEnd(), row.expectEnd);
        settle();
    }
}

TEST_F(TouchStateTest, TouchTimeCountsFromTheBeginOfTheCurrentTap) {
    tap(1000, 1100, {0, 0});
    prepare(1300, {{2, {0, 0}}});
    // Moves the clock without a pass. The result is 1450 - 1300 = 150, not the 450 since the first
    // tap of the series.
    system().frameTime = 1450;
    EXPECT_EQ(only()->touchTime(), 150u);
}

TEST_F(TouchStateTest, SnapshotsPushedFromOtherThreadsAreAllPrepared) {
    constexpr int threadCount = 4, pushesPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // Captures t by value, because the loop goes on changing it while the thread runs.
        threads.emplace_back([this, t] {
            for (int i = 0; i < pushesPerThread; ++i)
                touches->pushRawTouchList(snapshot(1000, {{uintptr_t(t + 1), {float(i), 0}}}).get());
        });
    }
    // Just the pushing is concurrent. Joining first means that the queue is complete before it is
    // emptied.
    for (std::thread& thread : threads)
        thread.join();
    system().frameTime = 1000;
    int prepared = 0;
    while (touches->prepareNewTouches()) {
        ++prepared;
        touches->processedTick();
    }
    // The order in which the threads' snapshots mix is not fixed, so the test counts passes, 4 *
    // 50 = 200, and does not look at the touches.
    EXPECT_EQ(prepared, threadCount * pushesPerThread);
}

TEST(TouchStateWithoutSystemTest, FrameTimeReadsAsZero) {
    // This test has no fixture and depends on no system being left over, as one would supply a
    // frame time.
    ASSERT_EQ(qen::internal::g_system, nullptr);
    SmartPointer<TouchState> touches(new TouchState());
    EXPECT_STREQ(touches->getDynamicClassName(), "TouchState");
    touches->pushRawTouchList(snapshot(500, {{1, {0, 0}}}).get());
    ASSERT_TRUE(touches->prepareNewTouches());
    touches->processedTick();
    // A second pass is needed, because a new touch has endTime 0 anyway. The update would show 600
    // if it took the snapshot's time; it shows the frame time, 0.
    touches->pushRawTouchList(snapshot(600, {{1, {0, 0}}}).get());
    ASSERT_TRUE(touches->prepareNewTouches());
    const TouchButton& touch = *touches->getAllTouches().active.front();
    EXPECT_EQ(touch.endTime, 0u);
    // The begin time is the snapshot's 500, so the unsigned subtraction wraps around to
    // 4294966796.
    EXPECT_EQ(touch.touchTime(), uint32_t(0 - 500u));
}

TEST_F(TouchStateTest, SystemCreatesOneTouchStateAndOneGestureState) {
    // Checked for null first, since two null pointers would pass the comparison that follows.
    ASSERT_NE(system().getTouchState(), nullptr);
    EXPECT_EQ(system().getTouchState(), system().getTouchState());
    ASSERT_NE(system().getGestureState(), nullptr);
    EXPECT_EQ(system().getGestureState(), system().getGestureState());
    EXPECT_STREQ(system().getGestureState()->getDynamicClassName(), "GestureState");
}

} // namespace
