// qen::GadgetWindow: the frame clamped into the bounds with size and offset stored back, the
// recentring on showing, the drag by the fingers' average movement through real touch passes,
// separate portrait and landscape metrics, the docked frame, and NaN or negative metrics.
#include "core/gui/qenGadgetWindow.h"

#include "core/gui/qenTheme.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qen::Float2;
using qen::Gadget;
using qen::GadgetWindow;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

// Drives a GadgetWindow inside a 300 × 400 root gadget and checks both the frame it computes and
// the metrics it stores back. Tests change metrics, bounds or fingers, then validate the root and
// after it the window before they read m_frame. An offset is the distance from the centre of the
// bounds to the centre of the frame, so (0, 0) means centred. A drag takes at least two touch
// passes, one to put the fingers down and one to move them.
constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();

class GadgetWindowTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        beginStep(1000);
        // Handed to root by insertChild() and not deleted here, so the plain pointer is good only
        // as long as root holds the window.
        window = new GadgetWindow();
        root->insertChild(window);
        root->setBounds(rect(0, 0, 300, 400));
    }
    // A frame's touch pass with the fingers down now, then the layout the next pass runs.
    void touch(std::initializer_list<qen::test::Finger> fingers) {
        // Each pass gets a clock step of its own. The layout follows the pass because it is what
        // turns a dragged offset into a new m_frame and clamps the stored value.
        advance();
        driver.pass(root.get(), fingers);
        root->validateLayout();
        window->validateLayout();
    }
    void layout() {
        root->validateLayout();
        window->validateLayout();
    }
    void advance() { beginStep(now += 16); }

    SmartPointer<Gadget> root{new Gadget()};
    GadgetWindow* window = nullptr;
    qen::test::TouchDriver driver;
    // Has to equal the time given to beginStep() in SetUp(), since advance() counts on from here
    // in steps of 16 ms.
    uint64_t now = 1000;
};

TEST_F(GadgetWindowTest, ClampsSizeAndOffsetIntoTheBoundsAndStoresThem) {
    struct Case {
        const char* name;
        Float2 size, offset;
        Rect frame;
        Float2 storedSize, storedOffset;
    };
    // Bounds 300 × 400, centre (150, 200).
    const Case cases[] = {
        {"centred", Float2(240, 320), Float2(0, 0), rect(30, 40, 270, 360), Float2(240, 320), Float2(0, 0)},
        {"larger than the bounds", Float2(500, 900), Float2(10, 10), rect(0, 0, 300, 400), Float2(300, 400),
         Float2(0, 0)},
        {"dragged past the right and top edges", Float2(100, 100), Float2(500, -500), rect(200, 0, 300, 100),
         Float2(100, 100), Float2(100, -150)},
        {"negative size", Float2(-5, -1), Float2(0, 0), rect(150, 200, 150, 200), Float2(0, 0), Float2(0, 0)},
        {"NaN size and offset", Float2(quietNaN, quietNaN), Float2(quietNaN, quietNaN),
         rect(150, 200, 150, 200), Float2(0, 0), Float2(0, 0)},
        {"NaN offset centres", Float2(100, 100), Float2(quietNaN, 30), rect(100, 180, 200, 280),
         Float2(100, 100), Float2(0, 30)},
        {"odd size stays inside", Float2(301, 401), Float2(0, 0), rect(0, 0, 300, 400), Float2(300, 400),
         Float2(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The metrics take the offset first and the size second, the reverse of the order in Case.
        // The field is written directly, so postLayout() has to ask for the layout.
        window->m_metricsPortrait = {c.offset, c.size};
        window->postLayout();
        layout();
        EXPECT_TRUE(rectIs(window->m_frame, c.frame));
        EXPECT_EQ(window->m_metricsPortrait.size, c.storedSize);
        EXPECT_EQ(window->m_metricsPortrait.offset, c.storedOffset);
    }
}

TEST_F(GadgetWindowTest, NaNBoundsGiveNoNaNFrame) {
    // Left and bottom are NaN, top and right are finite. The bounds go straight to the window, and
    // only the window is validated, so the root has no part in this result.
    window->setBounds(rect(quietNaN, 0, 100, quietNaN));
    window->validateLayout();
    EXPECT_TRUE(window->m_frame.isFinite());
}

TEST_F(GadgetWindowTest, ShowingAgainRecentresUnlessThePositionIsKept) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        window->m_keepPosition = keep;
        // Both orientations get an offset because showing the window recentres both, not only the
        // one in use. No layout runs in this test, so the values compared are unclamped.
        window->m_metricsPortrait.offset = Float2(20, 30);
        window->m_metricsLandscape.offset = Float2(5, 6);
        window->activate(); // already active: nothing changes
        EXPECT_EQ(window->m_metricsPortrait.offset, Float2(20, 30));
        window->deactivate();
        window->activate();
        EXPECT_EQ(window->m_metricsPortrait.offset, keep ? Float2(20, 30) : Float2(0, 0));
        EXPECT_EQ(window->m_metricsLandscape.offset, keep ? Float2(5, 6) : Float2(0, 0));
    }
}

TEST_F(GadgetWindowTest, TwoFingersDragTheFrameByTheirAverageMovement) {
    window->setMovable(true);
    layout();
    ASSERT_TRUE(rectIs(window->m_frame, rect(30, 40, 270, 360)));
    touch({{1, Float2(100, 100)}, {2, Float2(200, 200)}});
    // The fingers move by 10 and 20, so the frame moves by their average, 15.
    touch({{1, Float2(110, 100)}, {2, Float2(220, 200)}});
    EXPECT_EQ(window->m_metricsPortrait.offset, Float2(15, 0));
    EXPECT_TRUE(rectIs(window->m_frame, rect(45, 40, 285, 360)));
    // Dragged on beyond the right edge: stops there, and the stored offset is the clamped one.
    touch({{1, Float2(200, 100)}, {2, Float2(250, 200)}});
    EXPECT_TRUE(rectIs(window->m_frame, rect(60, 40, 300, 360)));
    EXPECT_EQ(window->m_metricsPortrait.offset, Float2(30, 0));
    touch({});
}

TEST_F(GadgetWindowTest, TouchesBeginningOutsideTheFrameOrOnAFixedWindowMoveNothing) {
    layout();
    touch({{1, Float2(100, 100)}});
    // This finger began inside the frame and moves by 50, but the window has not been made
    // movable, so it neither moves nor takes ownership of the touch.
    touch({{1, Float2(150, 100)}});
    EXPECT_EQ(window->m_metricsPortrait.offset, Float2(0, 0));
    EXPECT_EQ(driver.touches()->getFirstOwned(window), nullptr);
    // Lifts the finger, so that finger 1 begins a new touch below instead of continuing this one.
    touch({});
    window->setMovable(true);
    // (10, 10) lies outside the frame, which starts at (30, 40). The movable window must ignore
    // the whole touch.
    touch({{1, Float2(10, 10)}});
    touch({{1, Float2(60, 10)}});
    EXPECT_EQ(window->m_metricsPortrait.offset, Float2(0, 0));
    touch({});
}

TEST_F(GadgetWindowTest, LandscapeUsesOnlyTheLandscapeMetrics) {
    window->setMovable(true);
    // Wider than high, so the landscape metrics apply: a 320 × 240 frame centred on (200, 150).
    root->setBounds(rect(0, 0, 400, 300));
    layout();
    EXPECT_TRUE(rectIs(window->m_frame, rect(40, 30, 360, 270)));
    touch({{1, Float2(100, 100)}});
    touch({{1, Float2(90, 95)}});
    touch({});
    EXPECT_EQ(window->m_metricsLandscape.offset, Float2(-10, -5));
    EXPECT_EQ(window->m_metricsPortrait.offset, Float2(0, 0));
    // Turning back restores the portrait frame where it was.
    root->setBounds(rect(0, 0, 300, 400));
    layout();
    EXPECT_TRUE(rectIs(window->m_frame, rect(30, 40, 270, 360)));
}

TEST_F(GadgetWindowTest, DockedFrameRestsOnTheBottomEdge) {
    // Must be set before the layout, which takes the 40 off the height of the bounds: 400 − 40 =
    // 360.
    system().getTheme()->m_sizeB = 40;
    window->m_metricsPortrait.size = Float2(200, 100);
    window->m_dockBottom = true;
    layout();
    // Offsets (20, 400 − 40), clamped: y to 400 − 50 − 200 = 150.
    EXPECT_TRUE(rectIs(window->m_frame, rect(70, 300, 270, 400)));
    EXPECT_EQ(window->m_metricsPortrait.offset, Float2(20, 150));
    // Docking writes both orientations, but the layout clamps only the current one, so the
    // landscape offset keeps the full 360.
    EXPECT_EQ(window->m_metricsLandscape.offset, Float2(20, 360));
    // Docking happens once: the layout clears the flag after placing the frame.
    EXPECT_FALSE(window->m_dockBottom);
}

} // namespace
