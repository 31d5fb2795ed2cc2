// qen::GadgetMaximize: with an overlay only the overlay is drawn and touched while both keep
// their timers, both get the bounds, removing the overlay shows the primary laid out anew, and
// neither receives the back press through it.
#include "core/gui/qenGadgetMaximize.h"

#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingGadget.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using qen::GadgetMaximize;
using qen::SmartPointer;
using qen::test::CallLog;
using qen::test::RecordingGadget;
using qen::test::rect;
using qen::test::rectIs;

// Drives the container by hand through one frame's calls and reads from a shared log which of the
// two gadgets each call reached. Both gadgets write entries of the form name.call into that log,
// and frame() empties it first, so the checks after it see the last frame only. Layout counts are
// kept in the gadget itself and survive the clearing.
class GadgetMaximizeTest : public qen::test::SystemTest {
protected:
    void frame() {
        log.clear();
        // Touch and renderer are null here, so a gadget used in these tests must not read them.
        max->forwardTouch(nullptr);
        max->forwardTimer(1);
        max->forwardRender(nullptr);
        max->onBack();
    }
    bool logged(const std::string& entry) { return std::find(log.begin(), log.end(), entry) != log.end(); }

    // Declared before the gadgets that keep its address, so it outlives them.
    CallLog log;
    SmartPointer<GadgetMaximize> max{new GadgetMaximize()};
    SmartPointer<RecordingGadget> primary{new RecordingGadget("p", &log)};
    SmartPointer<RecordingGadget> overlay{new RecordingGadget("o", &log)};
};

TEST_F(GadgetMaximizeTest, PrimaryAloneIsDrawnTouchedAndTimed) {
    max->setPrimary(primary.get());
    max->setBounds(rect(0, 0, 100, 50));
    frame();
    // Compares the whole log, so order counts: the layout is not run by setBounds but inside the
    // touch call, ahead of the touch, and the back press adds no entry.
    EXPECT_EQ(log, (CallLog{"p.layout", "p.touch", "p.timer", "p.render"}));
    EXPECT_TRUE(rectIs(primary->getBounds(), rect(0, 0, 100, 50)));
    EXPECT_EQ(primary->m_parent, nullptr);
}

TEST_F(GadgetMaximizeTest, OverlayIsTheOnlyOneShownAndTouchedButBothAreTimed) {
    max->setPrimary(primary.get());
    max->setOverlay(overlay.get());
    max->setBounds(rect(0, 0, 100, 50));
    frame();
    EXPECT_TRUE(logged("o.touch"));
    EXPECT_TRUE(logged("o.render"));
    EXPECT_FALSE(logged("p.touch"));
    EXPECT_FALSE(logged("p.render"));
    EXPECT_TRUE(logged("o.timer"));
    EXPECT_TRUE(logged("p.timer"));
    EXPECT_FALSE(logged("o.back"));
    EXPECT_FALSE(logged("p.back"));
    EXPECT_TRUE(rectIs(overlay->getBounds(), rect(0, 0, 100, 50)));
    EXPECT_TRUE(rectIs(primary->getBounds(), rect(0, 0, 100, 50)));
}

TEST_F(GadgetMaximizeTest, RemovingTheOverlayShowsThePrimaryLaidOutAnew) {
    max->setPrimary(primary.get());
    max->setBounds(rect(0, 0, 100, 50));
    frame();
    max->setOverlay(overlay.get());
    frame();
    // Taken after the overlay's frame, so the one extra layout is due to the removal, although the
    // bounds have not changed.
    const int layoutsBefore = primary->layouts;
    max->setOverlay(nullptr);
    frame();
    EXPECT_EQ(primary->layouts, layoutsBefore + 1);
    EXPECT_TRUE(logged("p.render"));
    EXPECT_FALSE(logged("o.render"));
    EXPECT_FALSE(logged("o.timer"));
}

// The presence of an overlay decides, not its visibility: a deactivated one is not drawn, yet the
// primary gets neither touch nor drawing until setOverlay(nullptr).
TEST_F(GadgetMaximizeTest, InvisibleOverlayHidesThePrimaryStill) {
    max->setPrimary(primary.get());
    max->setOverlay(overlay.get());
    overlay->deactivate();
    frame();
    EXPECT_FALSE(logged("o.render"));
    EXPECT_FALSE(logged("p.render"));
    EXPECT_FALSE(logged("p.touch"));
}

} // namespace
