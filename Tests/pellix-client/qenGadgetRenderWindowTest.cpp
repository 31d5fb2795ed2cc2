// qen::GadgetRenderWindow without drawing, on views of the CT phantom item:
// - Modes: the view-mode cycle on phone and tablet, a 2D stack, the toolkit's direction and mapper
//   slot per mode, the middle slice, the own plane hidden in 3D only.
// - Viewport: the renderer's size and viewport for a gadget rectangle in the framebuffer, and no
//   division by a zero framebuffer.
// - Scene: the mappers, the other views' planes, "interpolation" per zoom mode, the software level
//   window, the first page of a document, the pending slice and area, builds only when marked, the
//   plane colour; items that cannot be shown.
// - LevelWindowOnce: many level changes between two timer steps reach the mapper once.
#include "pellix-client/qenGadgetRenderWindow.h"

#include "core-kova/kovaImage.h"
#include "core-kova/kovaQenImageVtkMapper2D.h"
#include "core-kova/kovaQenImageVtkMapper3D.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaStepper.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core-kova/vtkQenLevelWindowFilter.h"
#include "core/gui/qenTheme.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenViewFixture.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>
#include <vtkCallbackCommand.h>
#include <vtkRenderer.h>

#include <cmath>
#include <limits>

namespace {

using namespace qen;

using Mode = GadgetRenderWindow::ViewMode;

class RenderWindowTest : public test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        if (HasFatalFailure())
            return;
        system().processFramebufferSizeChange(800, 600);
    }
    // A view of the shell (the first one, then new ones) showing datum in mode, its scene built.
    View* show(Datum* datum, int mode, View* into = nullptr) {
        View* target = into ? into : (shown++ == 0 ? view : addView());
        View::ViewParameters parameters = defaults();
        parameters.viewMode = mode;
        target->setDatum(datum, parameters);
        GadgetRenderWindow* window = target->getRenderWindow();
        window->setBounds(Rect{Float2(0, 0), Float2(256, 256)});
        window->validateLayout();
        return target;
    }
    // One timer step of every view, in the shell's order.
    void timerStep() {
        for (const SmartPointer<View>& each : shell->getViews())
            each->getRenderWindow()->onTimer(1);
    }
    static bool holds(View* v, kova::DataNode* node) {
        return v->getRenderWindow()->getNodeStore()->Exists(node);
    }
    static bool visibleFor(kova::DataNode* node, View* v) {
        bool visible = false;
        node->GetBoolProperty("visible", visible, v->getRenderWindow()->getToolkitRenderer());
        return visible;
    }
    static bool globallyVisible(kova::DataNode* node) {
        bool visible = false;
        node->GetBoolProperty("visible", visible);
        return visible;
    }
    static kova::Stepper* stepper(View* v) {
        return v->getRenderWindow()->getSliceNavigationController()->GetSlice();
    }

    int shown = 0;
};

// ------------------------------------------------------------------------------------------------
// Modes

TEST_F(RenderWindowTest, ModesCycleByTheme) {
    Datum* datum = phantom();
    GadgetRenderWindow* window = show(datum, 0)->getRenderWindow();
    struct Row {
        bool tablet;
        std::vector<int> cycle;
    };
    for (const Row& row : {Row{false, {1, 2, 0, 1}}, Row{true, {1, 2, 3, 0, 1}}}) {
        SCOPED_TRACE(row.tablet ? "tablet" : "phone");
        system().getTheme()->m_tablet = row.tablet;
        window->kovaSelectViewMode(0);
        for (int expected : row.cycle) {
            window->kovaSelectNextViewMode();
            EXPECT_EQ(window->kovaGetViewMode(), expected);
        }
    }
    // Before the first selection there is no mode to go on from.
    SmartPointer<GadgetRenderWindow> fresh(new GadgetRenderWindow(nullptr));
    fresh->kovaSelectNextViewMode();
    EXPECT_EQ(fresh->kovaGetViewMode(), -1);
}

TEST_F(RenderWindowTest, ModesSetUpTheToolkit) {
    View* v = show(phantom(), 0);
    timerStep();
    GadgetRenderWindow* window = v->getRenderWindow();
    kova::SliceNavigationController* navigation = window->getSliceNavigationController();
    kova::VtkPropRenderer* renderer = window->getToolkitRenderer();
    struct Row {
        Mode mode;
        int direction;
        int slot;
        bool planeVisible;
    };
    // 3D keeps the direction of the mode before it (sagittal, 1).
    for (const Row& row : {Row{0, 0, 1, true}, Row{1, 2, 1, true}, Row{2, 1, 1, true}, Row{3, 1, 2, false}}) {
        SCOPED_TRACE(row.mode);
        window->kovaSelectViewMode(row.mode);
        EXPECT_EQ(window->kovaGetViewMode(), row.mode);
        EXPECT_EQ(int(navigation->GetDefaultViewDirection()), row.direction);
        EXPECT_EQ(renderer->GetMapperID(), row.slot);
        EXPECT_EQ(globallyVisible(window->getPlaneNode()), row.planeVisible);
    }
    window->kovaSelectViewMode(0);
    EXPECT_EQ(stepper(v)->GetSteps(), 48u);
    EXPECT_EQ(stepper(v)->GetPos(), 24u);
    window->kovaSelectViewMode(1);
    EXPECT_EQ(stepper(v)->GetSteps(), 128u);
    EXPECT_EQ(stepper(v)->GetPos(), 64u);
}

TEST_F(RenderWindowTest, ModesOfAStackStayTransversal) {
    for (int interpretation : {1, 2}) {
        SCOPED_TRACE(interpretation);
        test::PhantomDatumOptions options;
        options.dimensionInterpretation = interpretation;
        GadgetRenderWindow* window = show(phantom(options, uint64_t(interpretation)), 2)->getRenderWindow();
        EXPECT_EQ(window->kovaGetViewMode(), 0);
        for (Mode mode : {1, 2, 3}) {
            window->kovaSelectViewMode(mode);
            EXPECT_EQ(window->kovaGetViewMode(), 0);
            EXPECT_EQ(window->getToolkitRenderer()->GetMapperID(), 1);
        }
    }
}

// ------------------------------------------------------------------------------------------------
// Viewport

TEST_F(RenderWindowTest, Viewport) {
    SmartPointer<GadgetRenderWindow> gadget(new GadgetRenderWindow(nullptr));
    gadget->kovaSetViewport(Rect{Float2(100, 50), Float2(356, 306)});
    kova::VtkPropRenderer* renderer = gadget->getToolkitRenderer();
    EXPECT_EQ(renderer->GetSize()[0], 256);
    EXPECT_EQ(renderer->GetSize()[1], 256);
    double viewport[4];
    renderer->GetVtkRenderer()->GetViewport(viewport);
    EXPECT_DOUBLE_EQ(viewport[0], 0.125);
    EXPECT_DOUBLE_EQ(viewport[1], 0.49);
    EXPECT_DOUBLE_EQ(viewport[2], 0.445);
    EXPECT_DOUBLE_EQ(viewport[3], 1 - 50.0 / 600.0);
    // The library's window covers the whole framebuffer, from its origin.
    EXPECT_EQ(gadget->getToolkitWindow()->GetVtkRenderWindow()->GetSize()[0], 800);
    EXPECT_EQ(gadget->getToolkitWindow()->GetVtkRenderWindow()->GetSize()[1], 600);

    // Edges between pixels: the display has exactly the columns and rows the library draws, or the
    // image would be drawn at another scale than the one measurements use.
    const struct {
        Rect bounds;
        int width, height;
    } between[] = {
        {Rect{Float2(10.5f, 20.5f), Float2(110.4f, 70.5f)}, 99, 50},
        {Rect{Float2(0, 38), Float2(504.5f, 230.5f)}, 505, 193},
        {Rect{Float2(3.4f, 7.6f), Float2(200.6f, 90.4f)}, 198, 82},
    };
    for (const auto& c : between) {
        gadget->kovaSetViewport(c.bounds);
        EXPECT_EQ(renderer->GetSize()[0], c.width);
        EXPECT_EQ(renderer->GetSize()[1], c.height);
        const int* drawn = renderer->GetVtkRenderer()->GetSize();
        EXPECT_EQ(drawn[0], c.width);
        EXPECT_EQ(drawn[1], c.height);
    }
    gadget->kovaSetViewport(Rect{Float2(100, 50), Float2(356, 306)});

    // Half pixels round up; a headless framebuffer of zero size leaves the viewport as it was.
    system().processFramebufferSizeChange(0, 0);
    gadget->kovaSetViewport(Rect{Float2(0, 0), Float2(10.5f, 20.4f)});
    EXPECT_EQ(renderer->GetSize()[0], 11);
    EXPECT_EQ(renderer->GetSize()[1], 20);
    double unchanged[4];
    renderer->GetVtkRenderer()->GetViewport(unchanged);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(unchanged[i], viewport[i]) << i;
}

// ------------------------------------------------------------------------------------------------
// Scene

TEST_F(RenderWindowTest, SceneHoldsTheImageNodeWithBothMappers) {
    Datum* datum = phantom();
    View* v = show(datum, 0);
    EXPECT_TRUE(v->getRenderWindow()->isScenePending());
    EXPECT_TRUE(v->getRenderWindow()->getNodeStore()->GetAll()->empty()) << "built in the timer step";
    timerStep();
    kova::DataNode* node = v->getDataNode();
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(holds(v, node));
    EXPECT_NE(dynamic_cast<kova::QenImageVtkMapper2D*>(node->GetMapper(1)), nullptr);
    EXPECT_NE(dynamic_cast<kova::QenImageVtkMapper3D*>(node->GetMapper(2)), nullptr);
    EXPECT_FALSE(v->getRenderWindow()->isScenePending());
    EXPECT_FALSE(v->getRenderWindow()->isFullRebuildPending());
    // A mapper that is already of the kind stays.
    kova::Mapper* mapper = node->GetMapper(1);
    v->getRenderWindow()->postUpdate(false);
    timerStep();
    EXPECT_EQ(node->GetMapper(1), mapper);
    EXPECT_FALSE(node->GetMapper(1)->GetDataNode() == nullptr);
}

TEST_F(RenderWindowTest, SceneHoldsThePlanesOfTheOtherOrientations) {
    Datum* datum = phantom();
    View* axial = show(datum, 0);
    View* coronal = show(datum, 1);
    View* axial2 = show(datum, 0);
    View* volume = show(datum, 3);
    // Another item's view shows no plane of these.
    View* other = show(phantom({}, 2), 2);
    for (const SmartPointer<View>& each : shell->getViews())
        each->getRenderWindow()->postUpdate(false);
    timerStep();
    auto plane = [](View* v) { return v->getRenderWindow()->getPlaneNode(); };

    EXPECT_TRUE(holds(axial, plane(coronal)));
    EXPECT_TRUE(visibleFor(plane(coronal), axial));
    EXPECT_TRUE(holds(coronal, plane(axial)));
    EXPECT_TRUE(holds(coronal, plane(axial2)));
    EXPECT_FALSE(holds(axial, plane(axial2))) << "same orientation: no cross line";
    EXPECT_FALSE(holds(axial2, plane(axial)));
    for (View* v : {axial, coronal, axial2})
        EXPECT_TRUE(holds(volume, plane(v)));
    for (View* v : {axial, coronal, axial2, other})
        EXPECT_FALSE(holds(v, plane(volume))) << "a 3D view has no plane to show";
    for (View* v : {axial, coronal, axial2, volume})
        EXPECT_FALSE(holds(other, plane(v)));
    EXPECT_FALSE(holds(axial, plane(axial))) << "the own plane is not in the own store";
}

TEST_F(RenderWindowTest, SceneInterpolatesOnlyTheFreeAndRealZooms) {
    View* v = show(phantom(), 0);
    timerStep();
    GadgetRenderWindow* window = v->getRenderWindow();
    for (const auto& [zoom, interpolated] : {std::pair{1, false}, std::pair{3, true}, std::pair{2, false},
                                             std::pair{4, false}, std::pair{0, true}}) {
        SCOPED_TRACE(zoom);
        window->setZoomMode(zoom);
        window->postUpdate(false);
        timerStep();
        bool value = !interpolated;
        EXPECT_TRUE(v->getDataNode()->GetBoolProperty("interpolation", value));
        EXPECT_EQ(value, interpolated);
    }
}

TEST_F(RenderWindowTest, SceneUsesTheSoftwareLevelWindowWhenTheRendererLacksPrecision) {
    for (bool software : {false, true}) {
        SCOPED_TRACE(software);
        system().softwareLevelWindow = software;
        View* v = show(phantom({}, software ? 2 : 1), 0, view);
        timerStep();
        auto* mapper = dynamic_cast<kova::QenImageVtkMapper2D*>(v->getDataNode()->GetMapper(1));
        ASSERT_NE(mapper, nullptr);
        EXPECT_EQ(mapper->GetUseSoftwareLevelWindow(), software);
        EXPECT_EQ(mapper->GetLocalStorage(v->getRenderWindow()->getToolkitRenderer())->m_LookupTexture,
                  nullptr)
            << "calibration is off";
    }
}

TEST_F(RenderWindowTest, SceneOpensOnTheMiddleSliceOrTheFirstPageOrThePendingSlice) {
    test::PhantomDatumOptions pdf;
    pdf.modality = "DOC PDF";
    struct Row {
        const char* name;
        bool document;
        int pending;
        unsigned expected;
    };
    uint64_t serial = 0;
    for (const Row& row : {Row{"series", false, -1, 24}, Row{"document", true, -1, 0},
                           Row{"series at 12", false, 12, 12}, Row{"document at 12", true, 12, 12}}) {
        SCOPED_TRACE(row.name);
        View::ViewParameters parameters = defaults();
        parameters.slicePosition = row.pending;
        view->setDatum(phantom(row.document ? pdf : test::PhantomDatumOptions(), ++serial), parameters);
        GadgetRenderWindow* window = view->getRenderWindow();
        EXPECT_EQ(window->getPendingSlicePosition(), row.pending);
        timerStep();
        EXPECT_EQ(stepper(view)->GetPos(), row.expected);
        EXPECT_EQ(window->getPendingSlicePosition(), -1) << "applied once";
        // A rebuild that is not full keeps the slice; so does a full one with nothing pending.
        stepper(view)->SetPos(5);
        window->postUpdate(false);
        timerStep();
        EXPECT_EQ(stepper(view)->GetPos(), 5u);
    }
}

TEST_F(RenderWindowTest, ScenePendingAreaIsCentredAndFitted) {
    struct Row {
        const char* name;
        Rect area;
    };
    uint64_t serial = 0;
    for (const Row& row : {Row{"area", Rect{Float2(0, 0), Float2(89.6f, 44.8f)}},
                           Row{"zero height", Rect{Float2(10, 20), Float2(99.6f, 20)}}}) {
        SCOPED_TRACE(row.name);
        view->setDatum(phantom({}, ++serial), defaults());
        GadgetRenderWindow* window = view->getRenderWindow();
        window->setBounds(Rect{Float2(0, 0), Float2(256, 128)});
        window->validateLayout();
        window->setPendingDisplayedArea(row.area);
        kova::DisplayGeometry* display = window->getToolkitRenderer()->GetDisplayGeometry();
        timerStep();
        // The size the scene build found: what the view shows after the fit of the new item.
        const float scaleAfter = float(display->GetScaleFactorMMPerDisplayUnit());
        const kova::Vector2D size = display->GetSizeInMM();
        const float w = float(size[0]), h = float(size[1]);
        const float areaW = row.area.rightBottom.x - row.area.leftTop.x;
        const float areaH = row.area.rightBottom.y - row.area.leftTop.y;
        // Centred on the area's centre whatever the zoom.
        const kova::Vector2D origin = display->GetOriginInMM();
        EXPECT_NEAR(origin[0] + w / 2, (row.area.leftTop.x + row.area.rightBottom.x) / 2, 1e-3);
        EXPECT_NEAR(origin[1] + h / 2, (row.area.leftTop.y + row.area.rightBottom.y) / 2, 1e-3);
        // The area fills the view along its tighter side (zoom factor min(h / 44.8, w / 89.6)), or
        // keeps the zoom for a zero height.
        if (areaH != 0) {
            EXPECT_NEAR(std::min(w / areaW, h / areaH), 1.0f, 1e-3);
        }
        EXPECT_EQ(window->getPendingDisplayedArea().width(), 0.0f) << "applied once";
        // A later rebuild keeps the zoom and the place.
        window->postUpdate(false);
        timerStep();
        EXPECT_FLOAT_EQ(float(display->GetScaleFactorMMPerDisplayUnit()), scaleAfter);
        EXPECT_FLOAT_EQ(float(display->GetOriginInMM()[0]), float(origin[0]));
    }
}

TEST_F(RenderWindowTest, ScenePendingAreaWithZeroHeightKeepsTheFittedZoom) {
    view->setDatum(phantom(), defaults());
    GadgetRenderWindow* window = view->getRenderWindow();
    timerStep();
    kova::DisplayGeometry* display = window->getToolkitRenderer()->GetDisplayGeometry();
    const float fitted = float(display->GetScaleFactorMMPerDisplayUnit());
    view->setDatum(phantom({}, 2), defaults());
    window->setPendingDisplayedArea(Rect{Float2(10, 20), Float2(99.6f, 20)});
    timerStep();
    EXPECT_FLOAT_EQ(float(display->GetScaleFactorMMPerDisplayUnit()), fitted) << "factor 1";
}

TEST_F(RenderWindowTest, SceneIsBuiltOncePerMarkedStep) {
    Datum* datum = phantom();
    View* v = show(datum, 0);
    GadgetRenderWindow* window = v->getRenderWindow();
    int builds = 0;
    window->getNodeStore()->AddNodeEvent.AddListener([&](const kova::DataNode* node) {
        if (node == v->getDataNode())
            ++builds;
    });
    timerStep();
    EXPECT_EQ(builds, 1);
    for (int i = 0; i < 3; ++i)
        timerStep();
    EXPECT_EQ(builds, 1) << "nothing marked, nothing built";
    window->postUpdate(false);
    window->postUpdate(true);
    EXPECT_TRUE(window->getNodeStore()->GetAll()->empty()) << "marking empties the store";
    timerStep();
    timerStep();
    EXPECT_EQ(builds, 2);
}

TEST_F(RenderWindowTest, ScenePlaneTakesTheFrameColourEachStep) {
    View* v = show(phantom(), 0);
    GadgetRenderWindow* window = v->getRenderWindow();
    for (const Float4& colour : {Float4(1, 0, 0, 1), Float4(0.25f, 0.5f, 1, 1)}) {
        v->getInformationLayer()->frameColor.setColor(colour);
        v->getInformationLayer()->frameColor.skipAnimation();
        timerStep();
        float rgb[3] = {};
        EXPECT_TRUE(window->getPlaneNode()->GetColor(rgb));
        EXPECT_FLOAT_EQ(rgb[0], colour.x);
        EXPECT_FLOAT_EQ(rgb[1], colour.y);
        EXPECT_FLOAT_EQ(rgb[2], colour.z);
    }
}

TEST_F(RenderWindowTest, SceneOfItemsThatCannotBeShownStaysEmpty) {
    test::LogLines log;
    // No cube extension: no node, nothing in the store, no crash.
    test::PhantomDatumOptions noCubes;
    noCubes.withCubes = false;
    View* v = show(phantom(noCubes, 1), 0);
    timerStep();
    const kova::DataStorage::NodeSetConstPointer all = v->getRenderWindow()->getNodeStore()->GetAll();
    for (const kova::DataNode::Pointer& node : *all)
        EXPECT_NE(node.GetPointer(), nullptr);
    // Zero spacing (a broken series): the repository builds no node for it, so nothing is shown.
    test::PhantomDatumOptions flat;
    flat.spacing = {0, 0, 0};
    v->setDatum(phantom(flat, 2), defaults());
    timerStep();
    EXPECT_EQ(v->getDataNode(), nullptr);
    EXPECT_TRUE(v->getRenderWindow()->getNodeStore()->GetAll()->empty());
    // A node whose image has lost its geometry: the view is not initialised on empty bounds, one
    // warning, no retry in the next steps, and the display keeps finite sizes.
    v->setDatum(phantom({}, 4), defaults());
    timerStep();
    v->getDataNode()->SetData(kova::Image::New());
    v->getRenderWindow()->postUpdate(true);
    timerStep();
    timerStep();
    EXPECT_TRUE(v->getRenderWindow()->getNodeStore()->GetAll()->empty());
    EXPECT_EQ(log.count(logging::Warning, "volume bounds empty or not finite"), 1);
    const kova::Vector2D size =
        v->getRenderWindow()->getToolkitRenderer()->GetDisplayGeometry()->GetSizeInMM();
    EXPECT_TRUE(std::isfinite(size[0]) && std::isfinite(size[1]));
    // A 2D stack of one colour picture shows as one slice.
    test::PhantomDatumOptions colour;
    colour.colour = true;
    v->setDatum(phantom(colour, 3), defaults());
    timerStep();
    EXPECT_TRUE(holds(v, v->getDataNode()));
    EXPECT_EQ(stepper(v)->GetSteps(), 1u);
}

// ------------------------------------------------------------------------------------------------
// Level/window

TEST_F(RenderWindowTest, LevelWindowOnce) {
    View* v = show(phantom(), 0);
    GadgetRenderWindow* window = v->getRenderWindow();
    // The reset of the new item (40/400) waits for the mapper, which the scene build makes.
    EXPECT_TRUE(window->isLevelWindowPending());
    EXPECT_FLOAT_EQ(window->getLowerBound(), 864);
    EXPECT_FLOAT_EQ(window->getUpperBound(), 1264);
    timerStep();
    EXPECT_FALSE(window->isLevelWindowPending());
    auto* mapper = dynamic_cast<kova::QenImageVtkMapper2D*>(v->getDataNode()->GetMapper(1));
    ASSERT_NE(mapper, nullptr);
    vtkQenLevelWindowFilter* filter =
        mapper->GetLocalStorage(window->getToolkitRenderer())->m_LevelWindowFilter;
    EXPECT_FLOAT_EQ(float(filter->GetRangeMin()), 864);
    EXPECT_FLOAT_EQ(float(filter->GetRangeMax()), 1264);

    // Hand-overs counted as the filter's modifications: one change, then ten, between two steps.
    int modified = 0;
    vtkNew<vtkCallbackCommand> counter;
    counter->SetClientData(&modified);
    counter->SetCallback([](vtkObject*, unsigned long, void* data, void*) { ++*static_cast<int*>(data); });
    filter->AddObserver(vtkCommand::ModifiedEvent, counter);
    window->kovaSetLevelWindow(Float2(100, 200));
    timerStep();
    const int once = modified;
    EXPECT_GT(once, 0);
    modified = 0;
    for (int i = 1; i <= 10; ++i)
        window->kovaSetLevelWindow(Float2(100 + float(i), 200));
    timerStep();
    EXPECT_EQ(modified, once);
    EXPECT_FLOAT_EQ(float(filter->GetRangeMin()), 110 - 100 + 1024);
    EXPECT_FLOAT_EQ(float(filter->GetRangeMax()), 110 + 100 + 1024);
    modified = 0;
    timerStep();
    EXPECT_EQ(modified, 0) << "nothing pending, nothing handed over";
}

TEST_F(RenderWindowTest, LevelWindowWaitsForTheMapper) {
    View* v = show(phantom(), 0);
    GadgetRenderWindow* window = v->getRenderWindow();
    timerStep();
    // Without a 2D mapper (and no build marked to make one) the bounds wait.
    v->getDataNode()->SetMapper(1, nullptr);
    window->kovaSetLevelWindow(Float2(40, -400));
    timerStep();
    EXPECT_TRUE(window->isLevelWindowPending());
    // Inverted: lower above upper.
    EXPECT_FLOAT_EQ(window->getLowerBound(), 1264);
    EXPECT_FLOAT_EQ(window->getUpperBound(), 864);
    window->postUpdate(false);
    timerStep();
    EXPECT_FALSE(window->isLevelWindowPending()) << "the build made the mapper";
    // Nothing to hand over without an item.
    v->setDatum(nullptr, defaults());
    window->kovaSetLevelWindow(Float2(1, 2));
    EXPECT_FALSE(window->isLevelWindowPending());
}

} // namespace
