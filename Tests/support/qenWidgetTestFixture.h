// qen::test::WidgetTest: the fixture of the widget tests: a System with an injected frame clock,
// the theme the widgets are measured in (A 40, B 8, D 8, E 10, G 24, pixel scale 1), a root
// gadget, and frames that run the touch pass with the fingers down and then the timer pass, as
// the frame loop does. qen::test::TouchCatcher stands for whatever lies beneath a widget.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTouchDriver.h"
#include "support/qenWidgetTheme.h"

#include <cstdint>
#include <initializer_list>

namespace qen::test {

class WidgetTest : public FrameClockTest {
protected:
    static constexpr float A = WidgetThemeSizes{}.a;
    static constexpr float B = WidgetThemeSizes{}.b;
    static constexpr float E = WidgetThemeSizes{}.e;
    static constexpr float G = WidgetThemeSizes{}.g;

    void SetUp() override {
        FrameClockTest::SetUp();
        setWidgetTheme(system().getTheme());
        beginStep(now);
    }

    // The frame at `at`: the touch pass with the fingers down, then the timer pass (dt 1).
    void frameAt(uint64_t at, std::initializer_list<Finger> fingers) {
        now = at;
        beginStep(now);
        driver.pass(root.get(), fingers);
        root->forwardTimer(1);
    }
    // The frame 16 ms after the last one.
    void frame(std::initializer_list<Finger> fingers) { frameAt(now + 16, fingers); }
    // A finger down and lifted a frame later; then a second passes, so the next tap is no
    // further tap of this one.
    void tapAt(Float2 point) {
        frame({{1, point}});
        frame({});
        now += 1000;
    }
    static Float2 centre(const Rect& r) {
        return Float2((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
    }

    uint64_t now = 100000;
    SmartPointer<Gadget> root{new Gadget()};
    TouchDriver driver;
};

// Takes every new touch that reaches it anywhere (with includeFlagged the mouse's buttons and
// wheel too, as a view does), and counts every touch it sees begin whoever owns it (as a pressed
// look would read it).
class TouchCatcher : public Gadget {
public:
    void onTouch(TouchState* t) override {
        t->clearIterated();
        while (TouchButton* touch = t->iterateBegin())
            seen += touch->began;
        while (t->acquireBegin(this, includeFlagged))
            ++taken;
    }
    bool includeFlagged = false;
    int seen = 0;
    int taken = 0;
};

} // namespace qen::test
