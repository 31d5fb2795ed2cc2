// The shell's slice controls and view resets driven by the desktop's mouse: SDL events go into
// qen::LinuxInput and whole main-loop steps of the shell run its touch, timer and render passes.
// - Scrollbar: its thumb is at least the theme's touch unit long however many slices, a drag
//   keeps the thumb under the pointer one to one and the view on the bar's slice, a press on the
//   track puts the thumb's centre under the pointer, and the ends of the track are the ends of
//   the series.
// - One slice: no wheel (with its arrows), scrollbar or cine entry, and the mouse wheel changes
//   nothing; two slices show them.
// - Resets: the view-mode button returns to the middle slice of the new orientation; the zoom mode
//   chosen in the tools menu stays for the next series opened, at that series' own fixed scale.
// - The tools menu open over the view: the mouse wheel over it scrolls its rows where they scroll
//   (a small window), keeps it open and never steps the slices beneath; outside it, it closes the
//   menu as a click there does.
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetMenu.h"
#include "core/gui/qenGadgetWheel.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetSliceScrollbar.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "support/qenWidgetTheme.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace shell_slice_controls_test {
namespace {

using qen::Datum;
using qen::Float2;
using qen::GadgetRenderWindow;
using qen::GadgetSliceScrollbar;
using qen::Rect;

constexpr int Width = 1024;
constexpr int Height = 512;
// A desktop's theme at 96 dots per inch: the touch unit A is 30 pixels, the strips F = A + B.
constexpr int SizeA = 30;
constexpr int PixelScale = 1;

Float2 centre(const Rect& r) {
    return Float2((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
}

class SliceControls : public qen::test::ShellInputSteps<qen::test::ViewTest> {
protected:
    void SetUp() override {
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        system().processFramebufferSizeChange(Width, Height);
        qen::test::setWidgetTheme(system().getTheme(), {SizeA, 8, 8, 4, SizeA + 8, 8, PixelScale});
        system().getTheme()->m_sizeC = 26;
        system().getTheme()->m_dpi = 96;
        // The inbox would lie over the views.
        shell->getPatientList()->getGUI()->setActive(false);
    }
    void TearDown() override {
        SDL_SetModState(KMOD_NONE);
        ShellInputSteps::TearDown();
    }

    // The series of `slices` slices in the view at `slice`, after steps long past any click.
    GadgetRenderWindow* show(int slices, int slice, uint64_t serial = 1) {
        qen::test::PhantomDatumOptions options;
        options.size = {32, 32, slices};
        view->setDatum(phantom(options, serial), defaults());
        settle();
        GadgetRenderWindow* window = view->getRenderWindow();
        window->kovaSetCurrentSlicePosition(slice);
        frame({});
        return window;
    }
    // Half a second of frames: the welcome screen of the empty view has faded out, and every
    // button has faded in.
    void settle() {
        for (int i = 0; i < 30; ++i)
            frame({});
    }
    void click(Float2 p) {
        frame({mouseButton(SDL_MOUSEBUTTONDOWN, p)}, 600);
        frame({mouseButton(SDL_MOUSEBUTTONUP, p)}, 40);
    }

    GadgetSliceScrollbar* bar() const { return shell->getSliceScrollbar(); }
    // The thumb as drawn, its centre along the vertical bar.
    const Rect& thumb() const { return bar()->m_thumbActor.m_bounds; }
    float thumbCentre() const { return centre(thumb()).y; }
    float trackTop() const { return bar()->getBounds().leftTop.y; }
    float trackBottom() const { return bar()->getBounds().rightBottom.y; }
    int slice() const { return view->getRenderWindow()->kovaGetCurrentSlicePosition(); }
};

// ------------------------------------------------------------------------------------------------
// Scrollbar

TEST_F(SliceControls, TheThumbIsTouchSizedAndFollowsTheMouseOneToOne) {
    struct Case {
        int slices;
        int startSlice;
    };
    // Few slices give a thumb longer than the touch unit; many a thumb of a pixel or less that
    // the bar lengthens.
    for (const Case& c : {Case{8, 2}, Case{64, 10}, Case{400, 50}}) {
        SCOPED_TRACE(c.slices);
        show(c.slices, c.startSlice, uint64_t(c.slices));
        ASSERT_TRUE(bar()->isActive());
        ASSERT_FALSE(bar()->m_horizontal) << "a strip along the views' right edge";
        const float L = trackBottom() - trackTop();
        ASSERT_GT(L, 300);
        EXPECT_GE(thumb().height(), float(SizeA)) << "the touch unit long, as drawn";
        EXPECT_GE(thumb().height(), L / float(c.slices) - 2 * PixelScale - 0.01f)
            << "no shorter than its share";

        // Take the thumb a little off its centre and drag it down in steps, then up again.
        const Float2 press(centre(bar()->getBounds()).x, std::round(thumbCentre()) + 3);
        const float grip = press.y - thumbCentre();
        frame({mouseButton(SDL_MOUSEBUTTONDOWN, press)}, 600);
        EXPECT_EQ(slice(), c.startSlice) << "taking the thumb moves nothing";
        Float2 pointer = press;
        for (float step : {17.0f, 23.0f, 60.0f, -15.0f, 25.0f}) {
            pointer.y += step;
            frame({mouseMotion(pointer)});
            EXPECT_NEAR(thumbCentre() + grip, pointer.y, 1.0f) << "moved by " << pointer.y - press.y;
            EXPECT_EQ(slice(), int(bar()->m_windowStart)) << "the view shows the bar's slice";
        }
        EXPECT_GT(slice(), c.startSlice);

        // Past the track's end: the last slice, the thumb's end at the track's end.
        pointer.y = trackBottom() + 200;
        frame({mouseMotion(pointer)});
        EXPECT_EQ(slice(), c.slices - 1);
        EXPECT_NEAR(thumb().rightBottom.y + PixelScale, trackBottom(), 0.5f);
        // And back before its start: the first.
        pointer.y = trackTop() - 200;
        frame({mouseMotion(pointer)});
        EXPECT_EQ(slice(), 0);
        EXPECT_NEAR(thumb().leftTop.y - PixelScale, trackTop(), 0.5f);
        frame({mouseButton(SDL_MOUSEBUTTONUP, pointer)});
    }
}

TEST_F(SliceControls, APressOnTheTrackPutsTheThumbUnderThePointer) {
    for (int slices : {8, 400}) {
        SCOPED_TRACE(slices);
        show(slices, 0, uint64_t(slices));
        ASSERT_TRUE(bar()->isActive());
        const float x = centre(bar()->getBounds()).x;
        const float at = std::round(trackTop() + 0.8f * (trackBottom() - trackTop()));
        frame({mouseButton(SDL_MOUSEBUTTONDOWN, Float2(x, at))}, 600);
        EXPECT_NEAR(thumbCentre(), at, 1.0f);
        EXPECT_EQ(slice(), int(bar()->m_windowStart));
        EXPECT_GT(slice(), slices / 2);
        frame({mouseButton(SDL_MOUSEBUTTONUP, Float2(x, at))});
    }
}

// ------------------------------------------------------------------------------------------------
// One slice

TEST_F(SliceControls, AnImageWithOneSliceShowsNoSliceControls) {
    struct Case {
        const char* name;
        qen::test::PhantomDatumOptions options;
        bool controls;
    };
    qen::test::PhantomDatumOptions oneSlice, twoSlices;
    oneSlice.size = {32, 32, 1};
    twoSlices.size = {32, 32, 2};
    const Case cases[] = {
        {"a colour picture", qen::test::PhantomDatumOptions().asColourPicture(), false},
        {"a CT of one slice", oneSlice, false},
        {"a CT of two slices", twoSlices, true},
    };
    uint64_t serial = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setDatum(phantom(c.options, serial++), defaults());
        settle();
        GadgetRenderWindow* window = view->getRenderWindow();
        ASSERT_EQ(window->kovaGetNumberOfSlices() > 1, c.controls);
        EXPECT_EQ(shell->getSliceWheel()->isActive(), c.controls) << "the wheel with its arrows";
        EXPECT_EQ(bar()->isActive(), c.controls);
        EXPECT_EQ(shell->getCineEntry()->isActive(), c.controls);

        // The mouse wheel over the image steps only where there is a slice to go to.
        const int before = window->kovaGetCurrentSlicePosition();
        frame({mouseWheel(-1, centre(window->getBounds()))});
        frame({});
        EXPECT_EQ(window->kovaGetCurrentSlicePosition() != before, c.controls);
        view->setDatum(nullptr, defaults());
    }
}

// ------------------------------------------------------------------------------------------------
// Resets

TEST_F(SliceControls, TheViewModeButtonReturnsToTheMiddleSlice) {
    show(48, 5);
    GadgetRenderWindow* window = view->getRenderWindow();
    qen::GadgetButton* button = view->getInformationLayer()->viewModeButton.get();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        window->kovaSetCurrentSlicePosition(3);
        frame({});
        ASSERT_TRUE(button->isActive());
        click(centre(button->getBounds()));
        EXPECT_EQ(window->kovaGetViewMode(), mode);
        EXPECT_EQ(window->kovaGetCurrentSlicePosition(), window->kovaGetNumberOfSlices() / 2);
    }
}

TEST_F(SliceControls, TheZoomModeStaysForTheNextSeriesOpened) {
    // Two series of one study in the inbox, the second with finer pixels.
    qen::test::PhantomDatumOptions fine;
    fine.size = {32, 32, 8};
    fine.spacing = {0.5, 0.5, 2};
    Datum* second = phantom(fine, 2);
    show(8, 2);
    // The inbox's tree, as it stands once the user has seen the inbox.
    shell->getPatientList()->updateList();
    frame({});
    qen::GadgetButton* next = view->getInformationLayer()->nextSeriesButton.get();
    ASSERT_TRUE(next->isActive()) << "the inbox knows the next series";

    // 1:1 from the tools menu.
    shell->slotOpenToolsMenu();
    settle();
    click(centre(shell->getZoomEntry()->getBounds()));
    GadgetRenderWindow* window = view->getRenderWindow();
    ASSERT_EQ(window->getZoomMode(), 1);
    shell->getToolsMenu()->setActive(false);
    frame({});
    EXPECT_FLOAT_EQ(window->kova2dGetScale(), 1.0f) << "the first series' pixels";

    settle();
    click(centre(next->getBounds()));
    frame({});
    ASSERT_EQ(view->getDatum(), second);
    EXPECT_EQ(window->getZoomMode(), 1);
    EXPECT_FLOAT_EQ(window->kova2dGetScale(), 0.5f) << "one screen pixel per pixel of the new series";
}

// ------------------------------------------------------------------------------------------------
// The tools menu

TEST_F(SliceControls, TheWheelOverTheOpenToolsMenuNeverStepsTheSlicesBeneath) {
    struct Case {
        int width, height;
        bool rowsScroll;
    };
    // A window of 800 × 400 leaves the menu's rows (in this theme) too little height; one of
    // 1024 × 768 enough.
    for (const Case& c : {Case{800, 400, true}, Case{1024, 768, false}}) {
        SCOPED_TRACE(c.height);
        system().processFramebufferSizeChange(c.width, c.height);
        GadgetRenderWindow* window = show(48, 20, uint64_t(c.height));
        qen::GadgetMenu* menu = shell->getToolsMenu();
        shell->slotOpenToolsMenu();
        settle();
        ASSERT_TRUE(menu->isActive());
        const qen::GadgetScrollarea& rows = *menu->m_scrollArea;
        ASSERT_EQ(rows.m_scrollable, c.rowsScroll);
        // Over the menu where it lies over the image.
        const Rect& panel = menu->m_panel->m_bounds;
        const Rect& image = window->getBounds();
        const Rect both{
            Float2(std::max(panel.leftTop.x, image.leftTop.x), std::max(panel.leftTop.y, image.leftTop.y)),
            Float2(std::min(panel.rightBottom.x, image.rightBottom.x),
                   std::min(panel.rightBottom.y, image.rightBottom.y))};
        ASSERT_TRUE(both.width() > 10 && both.height() > 10) << "the menu lies over the view";
        const Float2 over = centre(both);

        // A notch, then a burst of notches in one step as a turned wheel gives them.
        frame({mouseWheel(-1, over)});
        frame({});
        EXPECT_EQ(slice(), 20);
        EXPECT_TRUE(menu->isActive());
        const float afterOne = rows.m_scrollOffset;
        EXPECT_EQ(afterOne < 0, c.rowsScroll) << "the rows show what lies below";
        frame({mouseWheel(-1, over), mouseWheel(-1, over), mouseWheel(-1, over)});
        frame({});
        EXPECT_EQ(slice(), 20);
        EXPECT_TRUE(menu->isActive());
        EXPECT_LE(rows.m_scrollOffset, afterOne);
        frame({mouseWheel(10, over)});
        frame({});
        EXPECT_EQ(rows.m_scrollOffset, 0) << "back at the top";
        EXPECT_EQ(slice(), 20);

        // Outside the menu the wheel is a click outside: the menu closes, the slice holds.
        const Float2 outside(panel.rightBottom.x + 20, image.rightBottom.y - 20);
        ASSERT_FALSE(panel.contains(outside));
        ASSERT_TRUE(image.contains(outside));
        frame({mouseWheel(-1, outside)});
        frame({});
        EXPECT_FALSE(menu->isActive());
        EXPECT_EQ(slice(), 20);
        settle();
        // With the menu closed the wheel steps the slices again.
        frame({mouseWheel(-1, over)});
        frame({});
        EXPECT_NE(slice(), 20);
        view->setDatum(nullptr, defaults());
    }
}

} // namespace
} // namespace shell_slice_controls_test
