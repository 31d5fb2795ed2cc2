// qen::GadgetAlert: its size from the text measured in the test font (10 px per letter, lines
// 20 px), the text read once, the drag that moves it, and its red picture.
#include "pellix-client/qenGadgetAlert.h"

#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using qen::Float2;
using qen::Float4;
using qen::GadgetAlert;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

// Holds one alert in an 800 by 600 root. The alert is built in SetUp but not activated, so a test
// that needs its window laid out calls show() first.
class GadgetAlertTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Font and translation have to be in place before the alert is constructed: it keeps the
        // text it found then, and the expected sizes count on this font's widths.
        qen::test::useTestTextFont(system().getTheme());
        qen::Object::setTr("different-patients", "Two patients");
        alert = new GadgetAlert();
        root->insertChild(alert.get());
        root->setBounds(rect(0, 0, 800, 600));
        root->validateLayout();
        alert->setBounds(rect(0, 0, 800, 600));
    }
    void TearDown() override {
        // The translation is set through a static call and outlives the fixture, so it is cleared
        // for the tests that follow.
        qen::Object::setTr("different-patients", nullptr);
        WidgetTest::TearDown();
    }
    void show() {
        alert->activate();
        // Jumps the colour animation to its end, so no test depends on elapsed time; the layout
        // pass after it gives the window the rectangle the tests read.
        alert->m_animColor.skipAnimation();
        alert->validateLayout();
    }

    SmartPointer<GadgetAlert> alert;
};

TEST_F(GadgetAlertTest, StartsHiddenMovableOnItsLayer) {
    EXPECT_FALSE(alert->isActive());
    EXPECT_TRUE(alert->isMovable());
    EXPECT_EQ(alert->getLayer(), 2);
    EXPECT_EQ(alert->getDynamicClassName(), std::string("GadgetAlert"));
}

TEST_F(GadgetAlertTest, SizeFollowsTheTextPlusHalfOfA) {
    show();
    // "Two patients": 12 letters, 118 px; one line of 20 px.
    const Float2 size = alert->m_text.getActualSize();
    ASSERT_FLOAT_EQ(size.x, 118);
    const float w = std::round(size.x + A * 0.5f), h = std::round(size.y + A * 0.5f);
    EXPECT_FLOAT_EQ(alert->m_metricsLandscape.size.x, w);
    EXPECT_FLOAT_EQ(alert->m_metricsLandscape.size.y, h);
    // The qualified name is needed because the alert has an m_frame of its own, a gadget with
    // m_bounds, which hides the window rectangle of the base class. The window is centred in 800
    // by 600, so a width of 140 would run from x = 330 to 470.
    const Rect& window = alert->qen::GadgetWindow::m_frame;
    EXPECT_TRUE(rectIs(window, rect(400 - w / 2, 300 - h / 2, 400 + w / 2, 300 + h / 2)));
    EXPECT_TRUE(rectIs(alert->m_frame.m_bounds, window));
    EXPECT_TRUE(rectIs(alert->m_text.m_bounds, window));
    // Portrait bounds use the portrait record.
    alert->setBounds(rect(0, 0, 400, 700));
    alert->validateLayout();
    EXPECT_FLOAT_EQ(alert->m_metricsPortrait.size.x, w);
}

TEST_F(GadgetAlertTest, TextIsReadOnce) {
    qen::Object::setTr("different-patients", "Zwei Patienten");
    EXPECT_EQ(alert->m_text.getText(), "Two patients");
}

TEST_F(GadgetAlertTest, DragMovesIt) {
    show();
    frame({});
    // A copy, not a reference, since the drag changes the rectangle it is compared with.
    const Rect before = alert->qen::GadgetWindow::m_frame;
    const Float2 start = centre(before);
    frame({{1, start}});
    // Touch 1 goes down at the centre, moves by (50, 10) and lifts in the next, empty frame. The
    // window must shift by that full distance, with nothing lost to a drag threshold.
    frame({{1, start + Float2(50, 10)}});
    frame({});
    alert->validateLayout();
    const Rect& after = alert->qen::GadgetWindow::m_frame;
    EXPECT_FLOAT_EQ(after.leftTop.x, before.leftTop.x + 50);
    EXPECT_FLOAT_EQ(after.leftTop.y, before.leftTop.y + 10);
    EXPECT_TRUE(rectIs(alert->m_frame.m_bounds, after));
}

class GadgetAlertPictureTest : public qen::test::WidgetGLTest {
protected:
    void SetUp() override {
        WidgetGLTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        qen::Object::setTr("different-patients", "Different patients");
        beginStep(1000);
    }
    void TearDown() override {
        qen::Object::setTr("different-patients", nullptr);
        WidgetGLTest::TearDown();
    }
};

// The alert over black: frame and text drawn in red.
TEST_F(GadgetAlertPictureTest, TwoPatients) {
    SmartPointer<qen::Gadget> root(new qen::Gadget());
    root->setBounds(Rect{Float2(0, 0), Float2(320, 160)});
    SmartPointer<GadgetAlert> alert(new GadgetAlert());
    root->insertChild(alert.get());
    alert->activate();
    alert->m_animColor.skipAnimation();
    setTarget(320, 160);
    beginFrame(Float4(0, 0, 0, 1));
    root->forwardRender(renderer.get());
    const qen::test::RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("alert_two_patients", picture));
    // Read after rendering, as this test never validates the layout itself.
    const Rect& window = alert->qen::GadgetWindow::m_frame;
    // The rim on the left edge, halfway down: red.
    const qen::test::RGBA rim =
        picture.pixel(int(window.leftTop.x) + 1, int((window.leftTop.y + window.rightBottom.y) / 2));
    EXPECT_GE(rim[0], 200);
    EXPECT_LE(rim[1], 40);
    EXPECT_LE(rim[2], 40);
    // Near the corner, outside the window, the clear colour must remain: the alert doesn't tint
    // its surroundings.
    EXPECT_TRUE(qen::test::pixelNear(picture.pixel(2, 2), qen::test::RGBA{0, 0, 0, 255}, 1));
}

} // namespace
