// Tests of the shell's view management on the singleton: the view limit, adding a view that
// shows what the active view shows, closing (the last view, the maximised view, all views, a
// foreign view, the deferred close and the late release), slice and series stepping through the
// active view's set, and the quick-hanging notices.
#include "core/gui/qenGadgetMaximize.h"
#include "core/gui/qenGadgetWheel.h"
#include "core/gui/qenTheme.h"
#include "core/types/qenItem.h"
#include "core/types/qenWeakPointer.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationList.h"
#include "pellix-client/qenGadgetMessageOverlay.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewFixture.h"
#include "pellix-client/qenViewSet.h"
#include "pellix-client/qenZadiviVavivu.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using qen::Datum;
using qen::GadgetRenderWindow;
using qen::Item;
using qen::SmartPointer;
using qen::View;

// Each test starts from the base fixture's shell with its one view, called view, and drives it
// through the shell's own slots. The helpers separate two moments that the checks depend on:
// setting an item leaves a render window with a pending slice and scene, and only the timer step
// in buildScenes turns these into a current slice. The view limit lives in the system's theme, so
// it is set to a known value for each test and put back afterwards.
class Views : public qen::test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        theme = system().getTheme();
        savedLimit = theme->m_maxViews;
        // Four is the most views that a test here opens at once, so slotAddView succeeds wherever
        // a test does not aim at the limit itself.
        theme->m_maxViews = 4;
    }
    void TearDown() override {
        theme->m_maxViews = savedLimit;
        ViewTest::TearDown();
    }

    static GadgetRenderWindow* window(View* of) { return of->getRenderWindow(); }
    // A snapshot of raw pointers in the shell's order. It holds no references, so it does not
    // delay the release of a closed view, and comparing two snapshots checks identity and order as
    // well as the count.
    std::vector<View*> views() const {
        std::vector<View*> list;
        for (const SmartPointer<View>& v : shell->getViews())
            list.push_back(v.get());
        return list;
    }
    // Shows the item in the view (from an empty view, so the same item loads again) and builds
    // its scene, so its slices exist.
    void show(View* of, Datum* datum, int mode, int slice = -1) {
        of->setDatum(nullptr, View::ViewParameters());
        View::ViewParameters parameters;
        parameters.viewMode = mode;
        parameters.slicePosition = slice;
        of->setDatum(datum, parameters);
        // This steps the shell's own views only; a view made outside the shell gets its item here
        // but no timer step.
        buildScenes();
    }
    // The timer step of every view's render window: pending scenes are built.
    void buildScenes() {
        for (View* v : views())
            window(v)->onTimer(1);
    }
    // A second view through the shell, moved into the active view's set.
    View* addCoactingView() {
        // The new view is taken from the end of the list, which holds only while the limit is not
        // reached: a refused add would leave an older view there, and the toggle below would act
        // on that one.
        shell->slotAddView();
        View* added = shell->getViews().back().get();
        added->slotToggleCoacting();
        buildScenes();
        return added;
    }
    // This reads the slice of the built scene. Before the timer step a newly set position is found
    // through getPendingSlicePosition instead.
    int slice(View* of) { return window(of)->kovaGetCurrentSlicePosition(); }

    qen::Theme* theme = nullptr;
    int savedLimit = 0;
};

// ---- the limit and adding ----

TEST_F(Views, Limit) {
    for (int limit : {2, 4}) {
        SCOPED_TRACE(limit);
        // Closing all views leaves one, so the loop below starts at 1: for a limit of 4 it adds
        // three views.
        shell->closeAllViews();
        theme->m_maxViews = limit;
        for (int i = 1; i < limit; ++i)
            shell->slotAddView();
        ASSERT_EQ(int(shell->getViews().size()), limit);
        const std::vector<View*> before = views();
        // One add beyond the limit must leave the same views in the same order and put no extra
        // gadget into the view area.
        shell->slotAddView();
        EXPECT_EQ(views(), before);
        EXPECT_EQ(int(shell->getViewArea()->m_children.size()), limit);
    }
}

TEST_F(Views, Add) {
    Datum* series = phantom();
    Datum* auxiliary = phantom({}, 2);
    View::ViewParameters parameters;
    // The values differ from one another, so a setting that is lost or swapped on the way to the
    // new view shows up in the checks below.
    parameters.viewMode = 1;
    parameters.slicePosition = 30;
    parameters.level = 50;
    parameters.window = 300;
    parameters.thickSlices = 2;
    parameters.auxiliaryDatum = auxiliary;
    view->setDatum(series, parameters);
    buildScenes();
    ASSERT_EQ(slice(view), 30);
    // The scene has to be finished here, otherwise the pending scene expected after the add could
    // be left over from this setup.
    ASSERT_FALSE(window(view)->isScenePending());

    shell->slotAddView();
    ASSERT_EQ(shell->getViews().size(), 2u);
    View* added = shell->getViews().back().get();
    // Adding does not move the activity: the new view appears beside the active one, which stays
    // active.
    EXPECT_EQ(shell->getActiveView(), view);
    EXPECT_EQ(added->getGUI()->m_parent, shell->getViewArea());
    EXPECT_EQ(added->getDatum(), series);
    EXPECT_EQ(added->getAuxiliaryDatum(), auxiliary);
    EXPECT_EQ(window(added)->kovaGetViewMode(), 1);
    // The new view has no scene yet, so its slice is still only pending; it becomes the current
    // slice after buildScenes below.
    EXPECT_EQ(window(added)->getPendingSlicePosition(), 30);
    EXPECT_EQ(window(added)->kovaGetLevelWindow(), qen::Float2(50, 300));
    EXPECT_EQ(window(added)->kovaGetThickSlices(), 2);
    // A new view is alone in its own set.
    EXPECT_FALSE(view->getCoactingSet()->contains(added));
    // Every render window rebuilds its scene (cross lines, layout); the active one keeps its
    // slice and zoom.
    for (View* v : views())
        EXPECT_TRUE(window(v)->isScenePending());
    EXPECT_FALSE(window(view)->isFullRebuildPending());
    buildScenes();
    EXPECT_EQ(slice(added), 30);
    EXPECT_EQ(slice(view), 30);
}

// ---- fitting ----

// Split two, three and four ways and joined again, every view shows the whole image of its item,
// fitted to its own size; a view that the user panned keeps what it shows.
TEST_F(Views, EveryViewShowsItsWholeImageFittedAfterASplitOrAJoin) {
    show(view, phantom(), 0);
    const qen::Float2 image(128, 128);
    // Layout runs from the outside in: the area sizes the views' gadgets, these size their
    // children, and only then are the scenes built, so that fitting sees the final size of each
    // render window.
    const auto layOut = [&] {
        qen::Gadget* area = shell->getViewArea();
        area->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(1000, 600)});
        area->validateLayout();
        for (View* v : views()) {
            v->getGUI()->validateLayout();
            for (qen::Gadget* child : v->getGUI()->m_children)
                child->validateLayout();
        }
        buildScenes();
    };
    const auto everyViewFitted = [&](const char* what) {
        for (View* v : views())
            EXPECT_TRUE(qen::test::showsWholeImageFitted(window(v), image)) << what;
    };
    layOut();
    everyViewFitted("one view");
    // Three adds take the count from one to four, which is exactly the limit set in SetUp.
    for (const char* what : {"split in two", "in three", "in four"}) {
        shell->slotAddView();
        layOut();
        everyViewFitted(what);
    }
    // The list is read anew in each pass because closing changes it. Taking the last view each
    // time leaves the first one, which the pan below uses.
    while (views().size() > 1) {
        shell->closeView(views().back());
        layOut();
        everyViewFitted("joined");
    }

    // The world position under the centre of the render window. It is taken from the current
    // bounds, so it can be compared before and after a split that changes the window's size.
    const auto middle = [&] {
        const qen::Rect& bounds = window(view)->getBounds();
        qen::Float2 mm;
        window(view)->kova2dDisplayToWorld(qen::Float2(bounds.width() / 2, bounds.height() / 2), mm);
        return mm;
    };
    // The pan moves the image off its fitted position. The split must then keep the world point in
    // the middle, within a thousandth, and must not fit the image again.
    window(view)->kova2dMoveByPixels(qen::Float2(40, 0));
    const qen::Float2 centre = middle();
    shell->slotAddView();
    layOut();
    const qen::Float2 after = middle();
    EXPECT_NEAR(after.x, centre.x, 1e-3f);
    EXPECT_NEAR(after.y, centre.y, 1e-3f);
    EXPECT_FALSE(qen::test::showsWholeImageFitted(window(view), image)) << "the pan was undone";
}

// ---- closing ----

TEST_F(Views, Close) {
    Datum* series = phantom();
    SCOPED_TRACE("the only view");
    {
        show(view, series, 0);
        // The patient list is hidden first, so finding it active afterwards shows that closing the
        // only view opened it.
        shell->getPatientList()->getGUI()->deactivate();
        shell->closeView(view);
        // The only view is emptied, not removed: the same object stays in the list and stays
        // active, and the item no longer counts it as a user.
        EXPECT_EQ(views(), std::vector<View*>{view});
        EXPECT_EQ(shell->getActiveView(), view);
        EXPECT_EQ(view->getDatum(), nullptr);
        EXPECT_FALSE(isUserOf(series, view));
        EXPECT_TRUE(shell->getPatientList()->getGUI()->isActive());
    }
    SCOPED_TRACE("the maximised, active view");
    {
        show(view, series, 0);
        shell->slotAddView();
        View* second = shell->getViews().back().get();
        // Maximising works on the active view, so the second view has to be made active before it.
        shell->setActiveView(second);
        shell->slotMaximizeView();
        ASSERT_EQ(shell->getMaximiser()->m_overlay.get(), second->getGUI());
        shell->closeView(second);
        // The maximiser must let go of the closed view's gadget, and the activity must pass to the
        // view that remains.
        EXPECT_EQ(shell->getMaximiser()->m_overlay.get(), nullptr);
        EXPECT_EQ(views(), std::vector<View*>{view});
        EXPECT_EQ(shell->getActiveView(), view);
        EXPECT_EQ(shell->getViewArea()->m_children.size(), 1u);
        EXPECT_TRUE(shell->getAnnotationList()->m_rebuildPending);
        // Minimising clears the overlay too.
        shell->slotMaximizeView();
        shell->slotMinimizeView();
        EXPECT_EQ(shell->getMaximiser()->m_overlay.get(), nullptr);
    }
    SCOPED_TRACE("all views, two of three empty");
    {
        shell->slotAddView();
        shell->slotAddView();
        ASSERT_EQ(shell->getViews().size(), 3u);
        // An added view takes over the item of the active view, so the two new ones are emptied by
        // hand to get the mixed state.
        shell->getViews()[1]->setDatum(nullptr, defaults());
        shell->getViews()[2]->setDatum(nullptr, defaults());
        shell->setActiveView(shell->getViews()[2].get());
        shell->closeAllViews();
        ASSERT_EQ(shell->getViews().size(), 1u);
        // The check compares with the first entry of the list, not with the fixture's view, so it
        // leaves open which of the three views survives.
        EXPECT_EQ(shell->getActiveView(), shell->getViews()[0].get());
        EXPECT_EQ(shell->getActiveView()->getDatum(), nullptr);
        EXPECT_EQ(shell->getViewArea()->m_children.size(), 1u);
    }
}

TEST_F(Views, ClosedViewIsReleasedOneStepLater) {
    shell->slotAddView();
    View* second = shell->getViews().back().get();
    // The weak pointer reports whether the view still exists without keeping it alive, which a
    // SmartPointer here would do.
    qen::WeakPointer<View> watched(second);
    shell->closeView(second);
    ASSERT_EQ(shell->getViews().size(), 1u);
    // A caller that still holds the view in this step may use it (asan checks the access).
    ASSERT_TRUE(watched);
    second->getRenderWindow()->postUpdate(false);
    // The item is dropped at the close itself; only the release of the view object waits for the
    // next step.
    EXPECT_EQ(second->getDatum(), nullptr);
    activeStep(2000);
    EXPECT_FALSE(watched);
}

TEST_F(Views, RemoveViewClosesOnTheNextMainQueueDrain) {
    shell->slotAddView();
    View* second = shell->getViews().back().get();
    shell->setActiveView(second);
    shell->slotRemoveView();
    // The slot only queues the close, so both views are still listed until the step below drains
    // the queue.
    EXPECT_EQ(shell->getViews().size(), 2u);
    activeStep(2000);
    EXPECT_EQ(views(), std::vector<View*>{view});
    EXPECT_EQ(shell->getActiveView(), view);
}

TEST_F(Views, ClosingAForeignViewDoesNothing) {
    Datum* series = phantom();
    show(view, series, 0);
    // This view is built on the same shell but never enters its list, which makes it foreign. The
    // SmartPointer here keeps it alive for the checks.
    SmartPointer<View> foreign(new View(shell));
    show(foreign.get(), series, 1);
    shell->slotAddView();
    const std::vector<View*> before = views();
    // Neither a foreign view nor null may fall through to a default such as closing the active
    // view or emptying the one passed in.
    shell->closeView(foreign.get());
    shell->closeView(nullptr);
    EXPECT_EQ(views(), before);
    EXPECT_EQ(shell->getActiveView(), view);
    EXPECT_EQ(foreign->getDatum(), series);
    EXPECT_EQ(view->getDatum(), series);
    // The shell does not manage this view, so the test takes the item from it before the pointer
    // goes out of scope.
    foreign->setDatum(nullptr, defaults());
}

TEST_F(Views, ActiveViewAndLoading) {
    Datum* first = phantom();
    Datum* second = phantom({}, 2);
    View* coacting = addCoactingView();
    // The active view is still empty here, so the added one starts empty too, and any item found
    // in it later came from a load.
    shell->slotAddView();
    View* alone = shell->getViews().back().get();

    // An inbox item goes into the active view's set only, in the defaults.
    shell->loadDatum(first);
    EXPECT_EQ(view->getDatum(), first);
    EXPECT_EQ(coacting->getDatum(), first);
    EXPECT_EQ(alone->getDatum(), nullptr);

    // The flag is lowered by hand before each call, so its value afterwards belongs to that call:
    // a change of the active view requests a rebuild, while activating the already active view
    // does not.
    shell->getAnnotationList()->m_rebuildPending = false;
    shell->setActiveView(alone);
    EXPECT_EQ(shell->getActiveView(), alone);
    EXPECT_TRUE(shell->getAnnotationList()->m_rebuildPending);
    shell->getAnnotationList()->m_rebuildPending = false;
    shell->setActiveView(alone);
    EXPECT_FALSE(shell->getAnnotationList()->m_rebuildPending);
    // The active view is now alone in its set, so the second item goes there and the other set
    // keeps the first. The redraw check below needs these two different items.
    shell->loadDatum(second);
    EXPECT_EQ(alone->getDatum(), second);
    EXPECT_EQ(view->getDatum(), first);

    // Redraws reach the views of the item only.
    // A render recomputes the annotations and clears the flag.
    for (View* v : {view, alone}) {
        window(v)->onRender(renderer.get());
        ASSERT_FALSE(window(v)->areAnnotationsStale());
    }
    shell->slotNeedRerender(second);
    EXPECT_TRUE(window(alone)->areAnnotationsStale());
    EXPECT_FALSE(window(view)->areAnnotationsStale());
}

// ---- stepping ----

TEST_F(Views, Step) {
    Datum* series = phantom();
    show(view, series, 0, 20);
    View* other = addCoactingView();
    show(other, series, 1, 40);
    // Membership is asserted first, so that the other view staying at 40 is down to its different
    // mode and not to a separate set.
    ASSERT_TRUE(view->getCoactingSet()->contains(other));
    qen::GadgetWheel* wheel = shell->getSliceWheel();

    SCOPED_TRACE("modes 0 and 1: only the active view moves");
    shell->slotSliceStep(3);
    EXPECT_EQ(slice(view), 23);
    EXPECT_EQ(slice(other), 40);

    SCOPED_TRACE("both mode 0: both move");
    show(other, series, 0, 10);
    // Both views get the same step from their own positions: 23 - 2 = 21 and 10 - 2 = 8.
    shell->slotSliceStep(-2);
    EXPECT_EQ(slice(view), 21);
    EXPECT_EQ(slice(other), 8);

    SCOPED_TRACE("all at the end: the wheel stops at the step's edge, not centred");
    // 47 is the last slice, so a step of 1 can move neither view. The wheel is given a speed
    // beforehand to make its stop visible.
    window(view)->kovaSetCurrentSlicePosition(47);
    window(other)->kovaSetCurrentSlicePosition(47);
    wheel->m_speed = 100;
    shell->slotSliceStep(1);
    EXPECT_EQ(wheel->m_speed, 0);
    EXPECT_EQ(wheel->m_phase, qen::GadgetWheel::StepPhase - 1);
    // One view still moving keeps the wheel turning.
    window(other)->kovaSetCurrentSlicePosition(10);
    wheel->m_speed = 100;
    // The first view is still held at 47, but the other goes from 10 to 11, and that is enough to
    // leave the wheel's speed at 100.
    shell->slotSliceStep(1);
    EXPECT_EQ(wheel->m_speed, 100);
    EXPECT_EQ(slice(other), 11);

    SCOPED_TRACE("the scrollbar: the same delta for every moved view");
    window(other)->kovaSetCurrentSlicePosition(40);
    // The fraction of 12.9 is dropped, so the active view goes from 47 to 12. That delta of -35 is
    // applied to the other view, which goes from 40 to 5 and not to 12.
    shell->slotAbsoluteSlice(64, 12.9f, 13.9f);
    EXPECT_EQ(slice(view), 12);
    EXPECT_EQ(slice(other), 40 - 35);
}

TEST_F(Views, SliceStepsAreClampedByTheRange) {
    Datum* series = phantom();
    show(view, series, 0, 20);
    // The extreme steps must end at the first and last slice, 0 and 47, without wrapping round in
    // the integer arithmetic.
    shell->slotSliceStep(INT_MIN);
    EXPECT_EQ(slice(view), 0);
    shell->slotSliceStep(INT_MAX);
    EXPECT_EQ(slice(view), 47);
    // 1e30 lies far outside the range of int, where a direct conversion from float is undefined in
    // C++, so the limit has to apply before the conversion.
    shell->slotAbsoluteSlice(64, 1e30f, 0);
    EXPECT_EQ(slice(view), 47);
    shell->slotAbsoluteSlice(64, -1e30f, 0);
    EXPECT_EQ(slice(view), 0);
    shell->slotAbsoluteSlice(64, -0.9f, 0);
    EXPECT_EQ(slice(view), 0);
}

TEST_F(Views, AbsoluteSliceIgnoresValuesThatAreNotFinite) {
    Datum* series = phantom();
    show(view, series, 0, 20);
    // NaN compares false with both ends of a range, so clamping alone does not catch it.
    // Infinities are ignored as well, unlike the huge finite values above, which go to an end.
    // Each pass starts from 20 because the one before moved nothing.
    for (float from : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(from);
        shell->slotAbsoluteSlice(64, from, from);
        EXPECT_EQ(slice(view), 20);
    }
}

TEST_F(Views, SeriesStepsPassOverViewsWithoutAnItem) {
    Datum* series = phantom();
    // The view is added before the item is shown; the other way round it would take over the
    // series and not be empty.
    View* empty = addCoactingView();
    show(view, series, 1);
    shell->slotNextSeries();
    shell->slotPrevSeries();
    // Without a next series in the inbox every view keeps what it shows.
    EXPECT_EQ(view->getDatum(), series);
    EXPECT_EQ(window(view)->kovaGetViewMode(), 1);
    EXPECT_EQ(empty->getDatum(), nullptr);
}

// ---- quick hangings ----

TEST_F(Views, Hanging) {
    Datum* series = phantom();
    // The overlay is looked up at each call, since the notice belongs to whichever view is active
    // at that moment.
    auto overlay = [this] { return shell->getActiveView()->getMessageOverlay(); };

    activeStep(5000);
    Item hanging;
    // The item is a flat list in which each key string is followed by its value, so the order of
    // these calls matters.
    hanging.addString("viewMode"), hanging.addInteger(2), hanging.addString("slicePos"),
        hanging.addInteger(9);
    hanging.addString("datumGUID"), hanging.addGUID(series->datumGUID);
    // The clock moves on 40 after the step, so the stamps of 5040 below show that the slot reads
    // the clock itself and does not reuse the step's time of 5000.
    readClock(5040);
    shell->slotLoadQuickHanging(&hanging);
    EXPECT_EQ(view->getDatum(), series);
    EXPECT_EQ(window(view)->kovaGetViewMode(), 2);
    EXPECT_EQ(window(view)->getPendingSlicePosition(), 9);
    EXPECT_EQ(std::string(overlay()->m_text.getText().c_str()), "Hanging loaded");
    EXPECT_TRUE(overlay()->isActive());
    EXPECT_EQ(overlay()->m_shownAt, 5040u);
    EXPECT_EQ(system().changeStamp, 5040u);

    // An item without the keys: the restore's own rules empty the view; still reported.
    const Item empty;
    shell->slotLoadQuickHanging(&empty);
    EXPECT_EQ(view->getDatum(), nullptr);
    EXPECT_EQ(std::string(overlay()->m_text.getText().c_str()), "Hanging loaded");

    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved);
        // The earlier notice is hidden at once, without its animation, so an active overlay
        // afterwards comes from this save.
        overlay()->setActiveSkipAnim(false);
        // The bool adds 0 or 1, giving 6000 and then 6001, so the second pass cannot succeed on
        // the stamp of the first.
        readClock(6000 + saved);
        shell->slotSaveQuickHanging(saved);
        EXPECT_EQ(std::string(overlay()->m_text.getText().c_str()),
                  saved ? "Hanging saved" : "Hanging NOT saved");
        EXPECT_TRUE(overlay()->isActive());
        EXPECT_EQ(system().changeStamp, 6000u + saved);
    }

    // No item: nothing.
    show(view, series, 0);
    shell->slotLoadQuickHanging(nullptr);
    EXPECT_EQ(view->getDatum(), series);
}

// ---- resets ----

TEST_F(Views, ResetAllLeavesOneEmptyViewAndTheDefaultTool) {
    Datum* series = phantom();
    show(view, series, 0);
    // The reset has to deal with both kinds of view: one that shares the active view's set and one
    // that is alone in its own.
    addCoactingView();
    shell->slotAddView();
    shell->resetAll();
    ASSERT_EQ(shell->getViews().size(), 1u);
    EXPECT_EQ(shell->getActiveView()->getDatum(), nullptr);
    EXPECT_TRUE(shell->getPatientList()->getGUI()->isActive());
}

} // namespace
