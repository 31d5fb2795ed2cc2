// kova::Stepper: clamped positions, the moves at both ends with and without auto repeat and
// ping-pong, which changes notify, and the range and unit name.
#include "core-kova/kovaStepper.h"
#include "kovaGeometryTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kova::Stepper;
using kova::test::ModifiedCounter;

// Each row sets up a fresh stepper, plays a string of moves on it and states the position,
// direction and number of change notices that must be left.
struct StepperRow {
    const char* what;
    unsigned int steps;
    unsigned int pos;
    bool autoRepeat;
    bool pingPong;
    bool inverse;
    // N = Next, P = Previous, F = First, L = Last.
    std::string moves;
    unsigned int expectedPos;
    bool expectedInverse;
    // Counts events from the moves alone, not from the setup. A turn at the end changes both
    // direction and position, yet the ping-pong row from 4 to 3 expects a single notice.
    int expectedNotices;
};

// Returns void because FAIL() returns from the enclosing function. An unknown letter therefore
// ends this call and marks the test failed, while the caller goes on with the next letter.
void move(Stepper& stepper, char what) {
    switch (what) {
    case 'N':
        stepper.Next();
        break;
    case 'P':
        stepper.Previous();
        break;
    case 'F':
        stepper.First();
        break;
    case 'L':
        stepper.Last();
        break;
    default:
        FAIL() << "unknown move " << what;
    }
}

TEST(Stepper, MovesAtTheEnds) {
    const std::vector<StepperRow> rows = {
        {"next at the end stays", 5, 4, false, false, false, "N", 4, false, 0},
        {"next at the end wraps with auto repeat", 5, 4, true, false, false, "N", 0, false, 1},
        {"ping-pong turns round at the end", 5, 4, true, true, false, "N", 3, true, 1},
        {"and keeps going back", 5, 4, true, true, false, "NN", 2, true, 2},
        {"ping-pong turns round at the start", 5, 0, true, true, true, "N", 1, false, 1},
        {"previous at the start wraps to the last", 5, 0, true, false, false, "P", 4, false, 1},
        {"previous at the start stays", 5, 0, false, false, false, "P", 0, false, 0},
        {"previous against the inverse direction steps up", 5, 2, false, false, true, "P", 3, true, 1},
        {"no steps: nothing moves", 0, 0, true, false, false, "NNPP", 0, false, 0},
        {"no steps with ping-pong: nothing moves", 0, 0, true, true, false, "N", 0, false, 0},
        {"one step with ping-pong", 1, 0, true, true, false, "NN", 0, false, 0},
        {"last and first", 5, 2, false, false, false, "LF", 0, false, 2},
        {"last with no steps stays at 0", 0, 0, false, false, false, "L", 0, false, 0},
    };
    for (const StepperRow& row : rows) {
        SCOPED_TRACE(row.what);
        Stepper::Pointer stepper = Stepper::New();
        // The steps must be set before the position, because SetPos clamps against the current
        // number of steps. With no steps yet, a start of 4 would end up as 0.
        stepper->SetSteps(row.steps);
        stepper->SetPos(row.pos);
        stepper->SetAutoRepeat(row.autoRepeat);
        stepper->SetPingPong(row.pingPong);
        stepper->SetInverseDirection(row.inverse);
        // Stops if the setup itself was clamped, since the expectations of the row hold only for
        // the start position it names.
        ASSERT_EQ(stepper->GetPos(), row.pos);
        // Attached after the setters so that their own notices stay out of the count.
        ModifiedCounter notices(stepper);
        for (char what : row.moves)
            move(*stepper, what);
        EXPECT_EQ(stepper->GetPos(), row.expectedPos);
        EXPECT_EQ(stepper->GetInverseDirection(), row.expectedInverse);
        EXPECT_EQ(notices.events(), row.expectedNotices);
    }
}

// Ping-pong travels 0, 1, ..., n - 1, n - 2, ..., 0, 1, ...: a triangle wave of period 2(n - 1).
TEST(Stepper, PingPongTravelsBackAndForth) {
    // Two steps are the smallest usable case, with a period of 2. One step would give a period of
    // 0, and the modulo below would divide by zero.
    for (unsigned int steps : {2u, 3u, 7u}) {
        SCOPED_TRACE(steps);
        Stepper::Pointer stepper = Stepper::New();
        stepper->SetSteps(steps);
        stepper->AutoRepeatOn();
        stepper->PingPongOn();
        const unsigned int period = 2 * (steps - 1);
        // Three full periods show that the wave repeats and does not drift after the first turn at
        // either end.
        for (unsigned int k = 1; k <= 3 * period; ++k) {
            stepper->Next();
            const unsigned int phase = k % period;
            // The rising half uses the phase itself and the falling half mirrors it. With 3 steps
            // the period is 4, so moves 1, 2, 3, 4 have phases 1, 2, 3, 0 and positions 1, 2, 1,
            // 0.
            ASSERT_EQ(stepper->GetPos(), phase < steps ? phase : period - phase) << "after " << k << " moves";
        }
    }
}

TEST(Stepper, PositionsAreClampedAndOnlyChangesNotify) {
    struct Row {
        unsigned int steps;
        unsigned int start;
        unsigned int asked;
        unsigned int expected;
        int notices;
    };
    // The notice depends on the clamped value, not on the one asked for. With 5 steps, asking for
    // 10 from 0 stores 4 and notifies once, but asking for 4000000000 from 4 also clamps to 4 and
    // stays silent.
    const std::vector<Row> rows = {
        {5, 0, 10, 4, 1}, {0, 0, 3, 0, 0}, {5, 2, 2, 2, 0}, {5, 4, 4000000000u, 4, 0}, {5, 3, 1, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.steps << " steps, SetPos(" << row.asked << ")");
        Stepper::Pointer stepper = Stepper::New();
        stepper->SetSteps(row.steps);
        stepper->SetPos(row.start);
        ModifiedCounter notices(stepper);
        stepper->SetPos(row.asked);
        EXPECT_EQ(stepper->GetPos(), row.expected);
        EXPECT_EQ(notices.events(), row.notices);
    }
}

// Reducing the steps does not touch the stored position, so code that reads GetPos after SetSteps
// can see a value beyond the last step.
TEST(Stepper, FewerStepsLeaveThePositionUntilTheNextMove) {
    Stepper::Pointer stepper = Stepper::New();
    stepper->SetSteps(10);
    stepper->SetPos(7);
    stepper->SetSteps(3);
    EXPECT_EQ(stepper->GetPos(), 7u);
    // Asking for the stored value still clamps it: 7 becomes 2, the last of three steps. The
    // comparison with the current position must therefore come after the clamping.
    stepper->SetPos(7);
    EXPECT_EQ(stepper->GetPos(), 2u);
}

TEST(Stepper, SettersNotifyOnlyOnChangeButTheRangeAlways) {
    Stepper::Pointer stepper = Stepper::New();
    EXPECT_FALSE(stepper->HasValidRange());
    EXPECT_FALSE(stepper->HasRange());
    EXPECT_EQ(stepper->GetRangeMin(), 0.0f);
    // The initial maximum lies below the minimum of 0, which marks the range as not valid.
    EXPECT_EQ(stepper->GetRangeMax(), -1.0f);
    ModifiedCounter notices(stepper);
    // These four calls pass the values a new stepper already has, so no notice may follow.
    stepper->SetSteps(0);
    stepper->SetAutoRepeat(false);
    stepper->SetPingPong(false);
    stepper->SetInverseDirection(false);
    EXPECT_EQ(notices.events(), 0);

    stepper->SetRange(-50, 70);
    // The same range again still notifies, unlike the setters above, which brings the count to 2.
    stepper->SetRange(-50, 70);
    EXPECT_EQ(notices.events(), 2);
    EXPECT_TRUE(stepper->HasValidRange());
    EXPECT_EQ(stepper->GetRangeMin(), -50.0f);
    EXPECT_EQ(stepper->GetRangeMax(), 70.0f);
    stepper->InvalidateRange();
    EXPECT_EQ(notices.events(), 3);
    EXPECT_FALSE(stepper->HasValidRange());
    // Invalidating does not forget that a range was given: HasRange stays true while HasValidRange
    // turns false.
    EXPECT_TRUE(stepper->HasRange());

    stepper->SetUnitName("mm");
    // The count runs on from above: two for the ranges, one for the invalidation and one for the
    // unit name.
    EXPECT_EQ(notices.events(), 4);
    EXPECT_EQ(stepper->GetUnitName(), "mm");
    EXPECT_TRUE(stepper->HasUnitName());
}

} // namespace
