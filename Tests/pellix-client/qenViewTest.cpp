// Tests of qen::View: construction and wiring, loading a data item with its parameters and access
// policy, cine state, presentation states resolved to their series, and the slice and axis the
// repository orders cubes by. The render window records what the view hands it; its drawing is
// tested with the render window.
#include "pellix-client/qenView.h"

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetWheel.h"
#include "core/rendering/qenTextActor.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenGadgetMessageOverlay.h"
#include "pellix-client/qenGadgetPresentationState.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetStructuredReport.h"
#include "pellix-client/qenLWPresetList.h"
#include "pellix-client/qenVRPresetList.h"
#include "pellix-client/qenViewFixture.h"
#include "pellix-client/qenViewSet.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenDatumExtStructuredReport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using qen::Datum;
using qen::GadgetRenderWindow;
using qen::SmartPointer;
using qen::View;
using qen::ZadiviVavivu;
using qen::test::PhantomDatumOptions;

// Base for the loading tests. It reads results back from the render window of a view and folds the
// five permission getters into one comparable value, so that a test of one flag also notices a
// change in the other four.
class ViewLoad : public qen::test::ViewTest {
protected:
    // Without an argument this is the window of the fixture's main view; pass another view to
    // inspect that one.
    GadgetRenderWindow* window(View* of = nullptr) { return (of ? of : view)->getRenderWindow(); }
    struct Flags {
        // The order matters: flags() and the expected rows below fill these fields by position, so
        // {true, false, true, true, true} means that only MPR is denied.
        bool multiple, mpr, thick, measurement, presets;
        bool operator==(const Flags&) const = default;
    };
    static Flags flags(const View* of) {
        return {of->isMultipleViewsAllowed(), of->isMPRAllowed(), of->isThickSlicesAllowed(),
                of->isMeasurementAllowed(), of->isLevelWindowPresetsAllowed()};
    }
    static constexpr Flags AllAllowed{true, true, true, true, true};
};

// ---- construction ----

TEST_F(ViewLoad, ContainerHoldsItsGadgetsInOrder) {
    // The children are copied into a vector so that one comparison checks both their number and
    // their order in the container.
    std::vector<qen::Gadget*> children(view->getGUI()->m_children.begin(), view->getGUI()->m_children.end());
    const std::vector<qen::Gadget*> expected{view->getRenderWindow(), view->getPresentationStateOverlay(),
                                             view->getStructuredReportGadget(), view->getInformationLayer(),
                                             view->getMessageOverlay()};
    EXPECT_EQ(children, expected);
    EXPECT_STREQ(view->getRenderWindow()->getDynamicClassName(), "GadgetRenderWindow");
    EXPECT_NE(view->getAnnotationController(), nullptr);
    EXPECT_EQ(view->getZadiviVavivu(), shell);
    EXPECT_EQ(view->getDatum(), nullptr);
    EXPECT_EQ(view->getDataNode(), nullptr);
    // Before anything is loaded nothing is restricted; unloading with null must return to this
    // same state.
    EXPECT_EQ(flags(view), AllAllowed);
    EXPECT_FALSE(view->isPresentationLocked());
}

TEST_F(ViewLoad, InformationLayerButtonsReachTheirReceiversInOrder) {
    qen::GadgetInformationLayer* layer = view->getInformationLayer();
    GadgetRenderWindow* renderWindow = view->getRenderWindow();
    struct Row {
        const char* button;
        // A reference to the layer's own signal, so a row is valid only as long as the layer
        // lives.
        qen::Signal<void()>& signal;
        std::vector<int> indices;
    };
    // The indices are looked up while the table is built. Each row lists its receivers in the
    // order in which they must be connected, which is why the loop can compare an index with its
    // place in the row.
    const std::vector<Row> rows{
        {"view mode",
         layer->viewModeButton->signalClicked,
         {layer->viewModeButton->signalClicked.connectionIndex(renderWindow,
                                                               &GadgetRenderWindow::kovaSelectNextViewMode),
          layer->viewModeButton->signalClicked.connectionIndex(shell, &ZadiviVavivu::postAllUpdate)}},
        {"split",
         layer->splitButton->signalClicked,
         {layer->splitButton->signalClicked.connectionIndex(shell, &ZadiviVavivu::slotAddView)}},
        {"close",
         layer->closeButton->signalClicked,
         {layer->closeButton->signalClicked.connectionIndex(shell, &ZadiviVavivu::slotRemoveView),
          layer->closeButton->signalClicked.connectionIndex(shell, &ZadiviVavivu::slotToggleCineMode)}},
        {"coact",
         layer->coactButton->signalClicked,
         {layer->coactButton->signalClicked.connectionIndex(view, &View::slotToggleCoacting)}},
        {"maximize",
         layer->maximizeButton->signalClicked,
         {layer->maximizeButton->signalClicked.connectionIndex(shell, &ZadiviVavivu::slotMaximizeView)}},
        {"minimize",
         layer->minimizeButton->signalClicked,
         {layer->minimizeButton->signalClicked.connectionIndex(shell, &ZadiviVavivu::slotMinimizeView)}},
        {"patient list",
         layer->inboxButton->signalClicked,
         {layer->inboxButton->signalClicked.connectionIndex(shell->getPatientList(),
                                                            &qen::PatientList::selectInbox)}},
        {"previous series",
         layer->previousSeriesButton->signalClicked,
         {layer->previousSeriesButton->signalClicked.connectionIndex(shell, &ZadiviVavivu::slotPrevSeries)}},
        {"next series",
         layer->nextSeriesButton->signalClicked,
         {layer->nextSeriesButton->signalClicked.connectionIndex(shell, &ZadiviVavivu::slotNextSeries)}},
        {"next presentation state",
         layer->nextPresentationStateButton->signalClicked,
         {layer->nextPresentationStateButton->signalClicked.connectionIndex(
             shell, &ZadiviVavivu::slotNextPresentationState)}},
        {"volume-rendering presets",
         layer->vrPresetsButton->signalClicked,
         {layer->vrPresetsButton->signalClicked.connectionIndex(shell->getVRPresetList(),
                                                                &qen::VRPresetList::activate)}},
        {"level/window presets",
         layer->lwPresetsButton->signalClicked,
         {layer->lwPresetsButton->signalClicked.connectionIndex(shell->getLWPresetList(),
                                                                &qen::LWPresetList::activate)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        // For the view mode button this means that the mode change has index 0 and the update of
        // all views index 1, so the update already sees the new mode.
        for (size_t i = 0; i < row.indices.size(); ++i)
            EXPECT_EQ(row.indices[i], int(i)) << "receiver " << i;
        EXPECT_TRUE(row.signal.isConnected());
    }
    // The share button is the layer's own, connected by the layer to the shell's share command.
    EXPECT_EQ(layer->shareButton->signalClicked.connectionIndex(shell, &ZadiviVavivu::slotShare), 0);
    EXPECT_EQ(renderWindow->signalWheelAcceleration.connectionIndex(
                  shell->getSliceWheel(), &qen::GadgetWheel::slotExternalWheelAccelerate),
              0);
}

TEST_F(ViewLoad, CoactButtonMovesTheViewIntoTheActiveSet) {
    View* other = addView();
    // Sending the signal instead of calling the slot tests the connection as well as the toggle.
    other->getInformationLayer()->coactButton->signalClicked.send();
    EXPECT_EQ(other->getCoactingSet(), view->getCoactingSet());
}

// ---- setDatum ----

TEST_F(ViewLoad, ShowsTheItemAndRegistersAsItsUser) {
    Datum* datum = phantom();
    view->setDatum(datum, defaults());
    EXPECT_EQ(view->getDatum(), datum);
    ASSERT_NE(view->getDataNode(), nullptr);
    EXPECT_EQ(view->getDataNode(), datum->getDataNode());
    EXPECT_TRUE(isUserOf(datum, view));
    EXPECT_TRUE(datum->hasBeenViewedBy(user));
    EXPECT_EQ(window()->kovaGetViewMode(), 0);
    // Loading only marks the scene as pending; it is built later from the window's timer. Tests
    // that need the built scene call onTimer(1) first.
    EXPECT_TRUE(window()->isScenePending());
    EXPECT_TRUE(window()->isFullRebuildPending());
    // The item's own window, as the reset leaves it.
    EXPECT_FLOAT_EQ(window()->getLevel(), 40);
    EXPECT_FLOAT_EQ(window()->getWindow(), 400);
    // -1 stands for no slice having been asked for.
    EXPECT_EQ(window()->getPendingSlicePosition(), -1);
    EXPECT_EQ(window()->kovaGetThickSlices(), 0);
    view->postRerender();
    EXPECT_TRUE(window()->areAnnotationsStale());
}

TEST_F(ViewLoad, TheSameItemAgainChangesNothing) {
    Datum* datum = phantom(PhantomDatumOptions().withPolicyWords({"disableMPR"}));
    view->setDatum(datum, defaults());
    // Builds the scene now, so that the pending flag is down and would show it if the second
    // setDatum started another load.
    window()->onTimer(1);
    ASSERT_FALSE(window()->isScenePending());
    // A changed policy would show if the flags were reset and read again.
    datum->ext->policy->policies.clear();
    View::ViewParameters other;
    // These values differ from the first load on purpose. None may take effect, because a load of
    // the item already shown ends before its parameters are read.
    other.viewMode = 2;
    other.slicePosition = 7;
    view->setDatum(datum, other);
    EXPECT_FALSE(view->isMPRAllowed());
    EXPECT_FALSE(window()->isScenePending());
    EXPECT_EQ(window()->kovaGetViewMode(), 0);
    // The view must not be listed a second time as a user of the item.
    EXPECT_EQ(datum->datumUsers.size(), 1u);
}

TEST_F(ViewLoad, NullUnloadsBothItemsAndAllowsEverything) {
    Datum* series =
        phantom(PhantomDatumOptions().withPolicyWords({"disableMultiview", "disableMeasurements"}));
    Datum* auxiliary = phantom({}, 2);
    View::ViewParameters parameters;
    // The auxiliary item is loaded along with the series and has the view as its user too, so
    // unloading has to release both.
    parameters.auxiliaryDatum = auxiliary;
    view->setDatum(series, parameters);
    ASSERT_TRUE(isUserOf(auxiliary, view));
    ASSERT_EQ(view->getAuxiliaryDatum(), auxiliary);
    ASSERT_FALSE(view->isMultipleViewsAllowed());

    // Clears the pending flag left by the load, so that the last check proves that unloading
    // itself asks for a new scene.
    window()->onTimer(1);
    view->setDatum(nullptr, defaults());
    EXPECT_EQ(view->getDatum(), nullptr);
    EXPECT_EQ(view->getAuxiliaryDatum(), nullptr);
    EXPECT_FALSE(isUserOf(series, view));
    EXPECT_FALSE(isUserOf(auxiliary, view));
    // The view was the only user of the series, and once it has left, the item gives up its data
    // node.
    EXPECT_EQ(series->getDataNode(), nullptr);
    EXPECT_EQ(flags(view), AllAllowed);
    EXPECT_TRUE(window()->isScenePending());
}

TEST_F(ViewLoad, PolicyWordsClearTheirFlagsOnly) {
    struct Row {
        std::vector<std::string> words;
        Flags expected;
    };
    // Words are matched exactly: the lower-case spelling, an unrelated word and an empty one leave
    // every flag set. The order of the rows also shows that flags are reset on each load, since
    // MPR is allowed again right after the row that denied it.
    const std::vector<Row> rows{
        {{}, AllAllowed},
        {{"disableMPR"}, {true, false, true, true, true}},
        {{"disableMultiview"}, {false, true, true, true, true}},
        {{"disableThickslices"}, {true, true, false, true, true}},
        {{"disableMeasurements"}, {true, true, true, false, true}},
        {{"disableLevelWindowPresets"}, {true, true, true, true, false}},
        {{"disablempr", "autodownloadWifiEnabled", ""}, AllAllowed},
        {{"disableMPR", "disableMultiview", "disableThickslices", "disableMeasurements",
          "disableLevelWindowPresets"},
         {false, false, false, false, false}},
    };
    // Each row needs an item of its own, because setting the item already shown would not read the
    // policy again.
    uint64_t serial = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.words));
        view->setDatum(phantom(PhantomDatumOptions().withPolicyWords(row.words).withoutCubes(), serial++),
                       defaults());
        EXPECT_EQ(flags(view), row.expected);
    }
}

TEST_F(ViewLoad, PolicyDecodingStopsAtTheFirstElementThatIsNotText) {
    Datum* datum = phantom(PhantomDatumOptions().withPolicyWords({"disableMPR"}).withoutCubes());
    // The list is now a word, the number 7 and another word. Reading ends at the number, so
    // disableMPR counts and disableMultiview does not.
    datum->ext->policy->policies.addInteger(7);
    datum->ext->policy->policies.addString("disableMultiview");
    view->setDatum(datum, defaults());
    EXPECT_FALSE(view->isMPRAllowed());
    EXPECT_TRUE(view->isMultipleViewsAllowed());
}

TEST_F(ViewLoad, StacksOf2DImagesOpenTransversalWithoutThickSlabs) {
    for (int interpretation : {1, 2}) {
        SCOPED_TRACE(interpretation);
        View::ViewParameters parameters;
        // Mode 2 is asked for on purpose: for these two interpretations the item overrules the
        // caller and opens in mode 0.
        parameters.viewMode = 2;
        parameters.thickSlices = 0;
        view->setDatum(phantom(PhantomDatumOptions().withDimensionInterpretation(interpretation),
                               uint64_t(20 + interpretation)),
                       parameters);
        EXPECT_EQ(window()->kovaGetViewMode(), 0);
        EXPECT_FALSE(view->isThickSlicesAllowed());
    }
}

TEST_F(ViewLoad, ColourPicturesAndItemsWithoutImageGetNoThickSlabs) {
    view->setDatum(phantom(PhantomDatumOptions().asColourPicture()), defaults());
    EXPECT_FALSE(view->isThickSlicesAllowed());
    EXPECT_TRUE(view->isMPRAllowed());

    Datum* noImage = phantom(PhantomDatumOptions().withoutCubes(), 2);
    // The image record is removed before the load. The item must still be shown, and the missing
    // record may only cost it the thick slabs.
    noImage->ext->image = nullptr;
    view->setDatum(noImage, defaults());
    EXPECT_EQ(view->getDatum(), noImage);
    EXPECT_FALSE(view->isThickSlicesAllowed());

    // An ordinary item afterwards gets thick slabs again, so the refusal does not stick to the
    // view.
    view->setDatum(phantom({}, 3), defaults());
    EXPECT_TRUE(view->isThickSlicesAllowed());
}

TEST_F(ViewLoad, AutomaticModeTakesTheLeastUsedModeOfTheItemLowerOnATie) {
    Datum* datum = phantom();
    Datum* elsewhere = phantom({}, 2);
    struct Row {
        const char* name;
        std::vector<int> otherModes;
        int expected;
    };
    // Each row gives the modes in which other views show the item. With modes 0 and 2 in use, 1
    // and 3 are both unused and the lower one, 1, wins. With two views in mode 0 and one in each
    // of the others, modes 1, 2 and 3 tie at one and 1 wins again.
    const std::vector<Row> rows{
        {"none", {}, 0},
        {"0 and 2", {0, 2}, 1},
        {"0, 1 and 2", {0, 1, 2}, 3},
        {"tie of 1 and 2 at one each", {1, 2, 0, 3}, 0},
        {"two in 0", {0, 0, 1, 2, 3}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<SmartPointer<View>> others;
        // Every listed mode gets a view of its own on the same item, and the assertion makes sure
        // that the mode was really taken before it is counted.
        for (int mode : row.otherModes) {
            View* other = addView();
            View::ViewParameters parameters;
            parameters.viewMode = mode;
            other->setDatum(datum, parameters);
            ASSERT_EQ(window(other)->kovaGetViewMode(), mode);
        }
        // A view of another item does not count.
        View* unrelated = addView();
        View::ViewParameters unrelatedMode;
        // Mode 1 is chosen so that a wrong count shows. In the row with 0 and 2 it would make 1
        // look used, and the result would be 3 instead of 1.
        unrelatedMode.viewMode = 1;
        unrelated->setDatum(elsewhere, unrelatedMode);

        View::ViewParameters automatic;
        // -1 asks the view to choose the mode itself.
        automatic.viewMode = -1;
        view->setDatum(datum, automatic);
        EXPECT_EQ(window()->kovaGetViewMode(), row.expected);

        // The item has to be unloaded between rows; otherwise the next automatic load would find
        // it already shown and keep the old mode.
        view->setDatum(nullptr, defaults());
        while (shell->getViews().size() > 1) {
            // The other views let go of the item before they leave the list, so the next row
            // starts counting from zero. The loop stops at one view, which is the one under test.
            shell->getViews().back()->setDatum(nullptr, defaults());
            shell->getViews().pop_back();
        }
    }
}

TEST_F(ViewLoad, LevelAndWindowApplyUnlessBothAreZero) {
    struct Row {
        float level, window;
        float expectedLevel, expectedWindow;
    };
    // Negative zero counts as zero, so the first two rows keep the phantom's 40/400. One value
    // other than zero is enough to apply both: 0/80 really sets level 0, and -20/0 really sets
    // window 0.
    const std::vector<Row> rows{
        {0, -0.0f, 40, 400}, {-0.0f, 0, 40, 400}, {100, 50, 100, 50}, {0, 80, 0, 80}, {-20, 0, -20, 0},
    };
    uint64_t serial = 30;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.level << "/" << row.window);
        View::ViewParameters parameters;
        parameters.level = row.level;
        parameters.window = row.window;
        // A new serial for each row, as a repeated item would ignore the new parameters.
        view->setDatum(phantom({}, serial++), parameters);
        EXPECT_FLOAT_EQ(window()->getLevel(), row.expectedLevel);
        EXPECT_FLOAT_EQ(window()->getWindow(), row.expectedWindow);
    }
}

TEST_F(ViewLoad, ParametersReachTheRenderWindow) {
    View::ViewParameters parameters;
    parameters.viewMode = 1;
    parameters.slicePosition = 12;
    parameters.displayedArea = qen::Rect{{10, 20}, {60, 50}};
    parameters.thickSlices = 4;
    Datum* first = phantom();
    Datum* second = phantom({}, 2);
    view->setDatum(first, parameters);
    EXPECT_EQ(window()->kovaGetViewMode(), 1);
    // Slice and area are held as pending values after the load, since no timer has run yet to
    // build the scene.
    EXPECT_EQ(window()->getPendingSlicePosition(), 12);
    EXPECT_EQ(window()->getPendingDisplayedArea().leftTop, qen::Float2(10, 20));
    EXPECT_EQ(window()->getPendingDisplayedArea().rightBottom, qen::Float2(60, 50));
    EXPECT_EQ(window()->kovaGetThickSlices(), 4);

    // An area with one extent zero is not applied.
    parameters.displayedArea = qen::Rect{{5, 5}, {5, 90}};
    parameters.thickSlices = -1;
    view->setDatum(second, parameters);
    // Both corners of the second area have x = 5, so its width is zero. The corner read here is
    // still the one from the first load.
    EXPECT_EQ(window()->getPendingDisplayedArea().rightBottom, qen::Float2(60, 50));
}

TEST_F(ViewLoad, WithoutASignedInUserTheItemIsSetButNothingIsLoaded) {
    Datum* datum = phantom();
    const qen::GUID signedIn = logic->m_localUserGUID;
    // An empty GUID means that nobody is signed in. The real one is put back before the checks, so
    // only the load itself runs without a user.
    logic->m_localUserGUID = qen::GUID();
    view->setDatum(datum, defaults());
    logic->m_localUserGUID = signedIn;
    // Unlike an item without access, which leaves the view empty, this one stays set; only the
    // steps that need a user are left out: registering, creating the node and marking it as
    // viewed.
    EXPECT_EQ(view->getDatum(), datum);
    EXPECT_FALSE(isUserOf(datum, view));
    EXPECT_EQ(view->getDataNode(), nullptr);
    EXPECT_FALSE(datum->hasBeenViewedBy(user));
}

TEST_F(ViewLoad, AnItemWithoutAccessLeavesTheViewEmptyWithoutAMessage) {
    Datum* datum = phantom();
    // Access is taken away from the signed-in user, so the view drops the item before it registers
    // as its user or marks it as viewed.
    datum->denyAccess(user);
    view->setDatum(datum, defaults());
    EXPECT_EQ(view->getDatum(), nullptr);
    EXPECT_FALSE(isUserOf(datum, view));
    EXPECT_FALSE(datum->hasBeenViewedBy(user));
    EXPECT_FALSE(shell->getMessageDialog()->isActive());
    EXPECT_FALSE(view->getMessageOverlay()->isActive()) << "no notice";
}

TEST_F(ViewLoad, AnItemTheLogicRefusesLeavesTheViewEmpty) {
    // A zero spacing gives no volume node, so the item refuses its user.
    Datum* datum = phantom(PhantomDatumOptions().withSpacing({0, 1, 2}).withoutCubes());
    view->setDatum(datum, defaults());
    // Here the refusal comes from the item and not from access rights, and the view must not keep
    // an item that did not accept it as a user.
    EXPECT_EQ(view->getDatum(), nullptr);
    EXPECT_FALSE(isUserOf(datum, view));
}

TEST_F(ViewLoad, SharedItemsAndReportsArePresentationLocked) {
    Datum* shared = phantom();
    shared->flags = Datum::FlagSharedPresentationState;
    view->setDatum(shared, defaults());
    EXPECT_TRUE(view->isPresentationLocked());

    // The lock follows the item shown, so an ordinary item after a shared one is unlocked again.
    view->setDatum(phantom({}, 2), defaults());
    EXPECT_FALSE(view->isPresentationLocked());

    Datum* report = phantom(PhantomDatumOptions().withoutCubes(), 3);
    report->ext->structuredReport = new qen::DatumExtStructuredReport;
    qen::Item& root = report->ext->structuredReport->root;
    // A node of the report tree begins with its type as a number, followed by its text, so the
    // order of these two calls matters.
    root.addInteger(qen::DatumExtStructuredReport::NodeSection);
    root.addString("Findings");
    // The sheet is empty before the load, which proves that the text found below comes from this
    // report.
    EXPECT_TRUE(view->getStructuredReportGadget()->getMarkup().empty());
    view->setDatum(report, defaults());
    EXPECT_EQ(view->getDatum(), report);
    EXPECT_TRUE(view->isPresentationLocked());
    // The sheet built its text from the item's tree.
    EXPECT_NE(view->getStructuredReportGadget()->getMarkup().find("Findings"), std::string::npos);
}

TEST_F(ViewLoad, ADestroyedViewNoLongerUsesItsItems) {
    Datum* series = phantom();
    Datum* auxiliary = phantom({}, 2);
    SmartPointer<View> doomed(new View(shell));
    View::ViewParameters parameters;
    parameters.auxiliaryDatum = auxiliary;
    doomed->setDatum(series, parameters);
    ASSERT_TRUE(isUserOf(series, doomed.get()));
    // This is the only reference, so the destructor runs here and has to remove the view from the
    // user lists of both items.
    doomed = nullptr;
    // Under the address sanitizer a dead user still listed would be read here.
    EXPECT_TRUE(series->datumUsers.empty());
    EXPECT_TRUE(auxiliary->datumUsers.empty());
    // The download's cube choice asks every user of the item for its slice.
    ASSERT_NE(series->ext->cube, nullptr);
    qen::Vector<unsigned> cubes;
    // There is nothing to compare here: the call walks the item's users, and getting through it is
    // the test.
    series->ext->cube->getNextCubeAndMarkAsPending(1, cubes);
}

// ---- cine ----

TEST_F(ViewLoad, FrameTimeShowsCineAndEveryLoadStopsIt) {
    view->setDatum(phantom(PhantomDatumOptions().withFrameTime("33.3")), defaults());
    // Having a frame time only makes cine available. A load never starts it, so shown and running
    // are checked separately.
    EXPECT_TRUE(view->isCineShown());
    EXPECT_FALSE(view->isCineRunning());
    view->setDatum(phantom({}, 2), defaults());
    EXPECT_FALSE(view->isCineShown());
    // A huge Frame Time is only tested for being there.
    view->setDatum(phantom(PhantomDatumOptions().withFrameTime(std::string(10 << 20, '7')).withoutCubes(), 3),
                   defaults());
    EXPECT_TRUE(view->isCineShown());
    EXPECT_FALSE(view->isCineRunning());
}

// ---- presentation states ----

class ViewPresentationState : public ViewLoad {
protected:
    // A presentation state of the repository that refers to target with the reference.
    Datum* state(const qen::GUID& target, int slice, int viewMode, int thickSlices, uint64_t serial = 90) {
        // The GUID has its own prefix and a high default serial, which keeps states apart from the
        // phantom items created with small serials.
        Datum* datum = repository->acquireDatum(qen::test::guidOf(0x5057, serial));
        datum->ext->dicom = new qen::DatumExtDICOM;
        SmartPointer<qen::DatumExtPresentationState> presentation(new qen::DatumExtPresentationState);
        qen::DatumExtPresentationState::Reference reference;
        reference.datumGUID = target;
        reference.slice = slice;
        reference.viewMode = viewMode;
        reference.thickSlices = thickSlices;
        presentation->qenReferences.push_back(reference);
        presentation->level = 50.25;
        presentation->window = 350.5;
        presentation->topLeftX = 10;
        presentation->topLeftY = 20;
        presentation->bottomRightX = 100;
        presentation->bottomRightY = 80;
        datum->ext->presentationState = presentation;
        // An item that the user has no access to would leave the view empty before its reference
        // was looked at.
        datum->grantAccess(user);
        return datum;
    }
    bool missingSeriesShown() {
        qen::GadgetDialog* dialog = shell->getMessageDialog();
        // The dialog is shared by the whole shell, so being active is not enough; layout and text
        // must match as well.
        return dialog->isActive() && dialog->dialogLayout == 5 &&
               dialog->messageText->getText() == qen::Object::tr("missing-series");
    }
};

TEST_F(ViewPresentationState, AValidReferenceShowsTheSeriesAsTheStateSaysWithTheStateAsAuxiliary) {
    Datum* series = phantom();
    Datum* presentation = state(series->datumGUID, 12, 1, 3);
    view->setDatum(presentation, defaults());
    // The caller passed the state, but getDatum() gives the series it refers to; the state itself
    // is found through getAuxiliaryDatum().
    EXPECT_EQ(view->getDatum(), series);
    EXPECT_EQ(view->getAuxiliaryDatum(), presentation);
    EXPECT_TRUE(isUserOf(series, view));
    EXPECT_TRUE(isUserOf(presentation, view));
    // Mode, slice and slab thickness come from the reference and take the place of the defaults
    // passed to setDatum.
    EXPECT_EQ(window()->kovaGetViewMode(), 1);
    EXPECT_EQ(window()->getPendingSlicePosition(), 12);
    EXPECT_EQ(window()->kovaGetThickSlices(), 3);
    // Pixel corners to world: x times spacing, y from the far edge (128 rows of 1 mm).
    EXPECT_EQ(window()->getPendingDisplayedArea().leftTop, qen::Float2(10, 108));
    // The stored bottom row 80 becomes 128 - 80 = 48, and the top row 20 becomes 108, so in world
    // coordinates the top corner has the larger y.
    EXPECT_EQ(window()->getPendingDisplayedArea().rightBottom, qen::Float2(100, 48));
    EXPECT_FLOAT_EQ(window()->getLevel(), 50.25f);
    EXPECT_FLOAT_EQ(window()->getWindow(), 350.5f);
    EXPECT_FALSE(shell->getMessageDialog()->isActive());

    // Another item unloads the state with the series.
    view->setDatum(phantom({}, 2), defaults());
    EXPECT_FALSE(isUserOf(series, view));
    EXPECT_FALSE(isUserOf(presentation, view));
    EXPECT_EQ(view->getAuxiliaryDatum(), nullptr);
}

TEST_F(ViewPresentationState, AMissingSeriesClearsTheViewAndAsksTheShellsDialog) {
    // A series is shown first, so the empty view below proves that the failed load cleared it.
    view->setDatum(phantom(), defaults());
    view->setDatum(state(qen::test::guidOf(0xDEAD, 1), 0, 0, 0), defaults());
    EXPECT_EQ(view->getDatum(), nullptr);
    EXPECT_EQ(view->getAuxiliaryDatum(), nullptr);
    EXPECT_TRUE(missingSeriesShown());
}

TEST_F(ViewPresentationState, AnInvalidReferenceShowsTheSeriesInDefaultsWithANotice) {
    Datum* series = phantom();
    // Slice 48 lies beyond the 48 transversal slices.
    view->setDatum(state(series->datumGUID, 48, 0, 2), defaults());
    EXPECT_EQ(view->getDatum(), series);
    // An invalid reference discards the state as a whole: it is not kept as auxiliary item, and
    // its level of 50.25 gives way to the phantom's 40.
    EXPECT_EQ(view->getAuxiliaryDatum(), nullptr);
    EXPECT_EQ(view->getMessageOverlay()->m_text.getText(), qen::Object::tr("missing-slice"));
    EXPECT_EQ(window()->kovaGetViewMode(), 0);
    EXPECT_EQ(window()->getPendingSlicePosition(), -1);
    EXPECT_EQ(window()->kovaGetThickSlices(), 0);
    EXPECT_FLOAT_EQ(window()->getLevel(), 40);
    EXPECT_FALSE(shell->getMessageDialog()->isActive());
}

TEST_F(ViewPresentationState, AStateReferringToAStateIsFollowedOneHopOnly) {
    // A state that is itself a series the repository would hand back (image and DICOM), and
    // refers to itself: following it would never end.
    Datum* looping = phantom({}, 5);
    SmartPointer<qen::DatumExtPresentationState> presentation(new qen::DatumExtPresentationState);
    qen::DatumExtPresentationState::Reference reference;
    reference.datumGUID = looping->datumGUID;
    presentation->qenReferences.push_back(reference);
    looping->ext->presentationState = presentation;
    // The one permitted step leads back to the same item, which still carries a state. The view
    // stops there and reports a missing series.
    view->setDatum(looping, defaults());
    EXPECT_EQ(view->getDatum(), nullptr);
    EXPECT_TRUE(missingSeriesShown());

    // A state referring to that one stops there too.
    shell->getMessageDialog()->setActive(false);
    view->setDatum(state(looping->datumGUID, 0, 0, 0), defaults());
    EXPECT_EQ(view->getDatum(), nullptr);
    EXPECT_TRUE(missingSeriesShown());
}

// ---- the repository's questions ----

TEST_F(ViewLoad, SliceAndAxisFollowTheViewMode) {
    Datum* datum = phantom();
    struct Row {
        int mode;
        int slice;
        int expectedSlice;
        int expectedAxis;
    };
    // In mode 0 the displayed slices run against the volume's: of 48 slices, position 10 is volume
    // slice 47 - 10 = 37. Modes 1 and 2 pass the position on unchanged. Mode 3 has no slice, so
    // both answers are -1.
    const std::vector<Row> rows{
        {0, 10, 37, 2},
        {1, 10, 10, 1},
        {2, 10, 10, 0},
        {3, 10, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        // All rows use the same item, which must be unloaded first for the new mode and slice to
        // be read.
        view->setDatum(nullptr, defaults());
        View::ViewParameters parameters;
        parameters.viewMode = row.mode;
        parameters.slicePosition = row.slice;
        view->setDatum(datum, parameters);
        // The requested slice is only pending until the timer has built the scene; the current
        // position is not meaningful before that.
        window()->onTimer(1);
        ASSERT_EQ(window()->kovaGetViewMode(), row.mode);
        if (row.mode != 3) {
            ASSERT_EQ(window()->kovaGetCurrentSlicePosition(), row.slice);
            EXPECT_EQ(window()->kovaGetNumberOfSlices(), row.mode == 0 ? 48 : 128);
        }
        EXPECT_EQ(view->DatumUserView_getSlice(), row.expectedSlice);
        EXPECT_EQ(view->DatumUserView_getAxis(), row.expectedAxis);
        // A presentation state can be saved only from mode 0.
        EXPECT_EQ(view->isPresentationStatePossible(), row.mode == 0);
    }
}

TEST_F(ViewLoad, CubePredictionOrdersSlabsAroundTheShownSlice) {
    Datum* datum = phantom();
    View::ViewParameters parameters;
    parameters.slicePosition = 10;
    view->setDatum(datum, parameters);
    window()->onTimer(1);
    ASSERT_EQ(view->DatumUserView_getSlice(), 37);
    // The cube record asks the view for its slice and axis and writes its answer into the view's
    // own prediction fields, which are read next.
    datum->ext->cube->preparePrediction(view);
    EXPECT_EQ(view->m_predictionAxis, 2);
    // Slice 37 of the volume lies in its second slab of 32 slices.
    ASSERT_FALSE(view->m_slabOrder.empty());
    // 37 / 32 gives index 1, so the slab holding the shown slice comes first. The 48 slices fill
    // only two slabs, 0 to 31 and 32 to 47, hence the size of 2.
    EXPECT_EQ(view->m_slabOrder.front(), 1u);
    EXPECT_EQ(view->m_slabOrder.size(), 2u);
}

} // namespace
