// kova::VtkPropRenderer and vtkKovaRenderProp without a display: the mapper queue's order, the passes
// of one frame, the 2D camera, the count of 3D renderers, the pickers' paths, and the skipping of
// mappers without a prop.
#include "core-kova/kovaVtkPropRenderer.h"

#include "core-kova/kovaNullMapper.h"
#include "core-kova/kovaStandaloneDataStorage.h"
#include "core-kova/vtkKovaRenderProp.h"
#include "kovaDataTesting.h"
#include "kovaGeometryTesting.h"
#include "kovaRenderTesting.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>
#include <vtkAssemblyPath.h>
#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkLightCollection.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

using kova::DataNode;
using kova::Mapper;
using kova::NullMapper;
using kova::StandaloneDataStorage;
using kova::VtkPropRenderer;
using kova::test::CallLog;
using kova::test::RecordingMapper;
using kova::test::TestData;

// A renderer over its own window with a storage of nodes carrying recording mappers in slot 1.
struct Scene {
    // The storage is still empty here and gives no bounds, which is why add() hands it to the
    // renderer again after each node.
    Scene() { renderer->SetDataStorage(storage); }

    // A node with data (so that the storage has bounds) and a recording mapper; "layer" only when
    // given.
    DataNode::Pointer add(const std::string& name, std::optional<int> layer = std::nullopt,
                          unsigned int slot = 1) {
        DataNode::Pointer node = DataNode::New();
        node->SetData(kova::test::BoxData());
        RecordingMapper::Pointer mapper = RecordingMapper::New();
        mapper->name = name;
        // All mappers of a scene write to the same log, so the order of calls across different
        // nodes can be read from it.
        mapper->log = &log;
        node->SetMapper(slot, mapper);
        // Without a value the property stays unset rather than being set to 1, so the renderer's
        // own default is what gets tested.
        if (layer)
            node->SetIntProperty("layer", *layer);
        storage->Add(node);
        // The storage's bounds are taken when the storage is given.
        renderer->SetDataStorage(storage);
        return node;
    }
    static RecordingMapper* mapperOf(const DataNode* node, unsigned int slot = 1) {
        // The cast is unchecked: the node must come from add() and `slot` must be the one given
        // there.
        return static_cast<RecordingMapper*>(node->GetMapper(slot));
    }
    std::vector<std::string> queueNames() const {
        std::vector<std::string> names;
        // Walks the queue in the order of its keys, which is the draw order. The cast below needs
        // a queue made of recording mappers, so this does not fit a scene with a NullMapper.
        for (const auto& [key, mapper] : renderer->GetMappersMap())
            names.push_back(static_cast<RecordingMapper*>(mapper)->name);
        return names;
    }

    // Members are initialised in the order they are declared, so the window must stay ahead of the
    // renderer that is built on it.
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window =
        vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    VtkPropRenderer::Pointer renderer = VtkPropRenderer::New("view", window);
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    // Entries have the form "name:update" or "name:passN", where N is the prop's pass number.
    CallLog log;
};

struct QueueCase {
    const char* name;
    // One node per element, added in this order as n0, n1 and so on; an empty element is a node
    // without the "layer" property.
    std::vector<std::optional<int>> layers;
};

class PropRendererQueue : public ::testing::TestWithParam<QueueCase> {};

// The draw order is worked out here from the storage's own node order and a stable sort by layer.
TEST_P(PropRendererQueue, OrdersByLayerThenStorageOrder) {
    Scene scene;
    std::map<const DataNode*, int> layerOf;
    for (std::size_t i = 0; i < GetParam().layers.size(); ++i) {
        const DataNode::Pointer node = scene.add("n" + std::to_string(i), GetParam().layers[i]);
        // A node without the property counts as layer 1. For {2, none, 1, none} the layers are 2,
        // 1, 1, 1, so n0 is drawn last and the other three keep their storage order.
        layerOf[node] = GetParam().layers[i].value_or(1);
    }
    // Taken from the storage instead of from the order of the add() calls, so the test does not
    // assume that the two agree.
    const auto all = scene.storage->GetAll();
    std::vector<const DataNode*> expectedNodes(all->begin(), all->end());
    // The sort must be stable: nodes of equal layer have to stay in storage order, which std::sort
    // does not promise.
    std::stable_sort(expectedNodes.begin(), expectedNodes.end(),
                     [&](const DataNode* a, const DataNode* b) { return layerOf[a] < layerOf[b]; });
    std::vector<std::string> expected;
    for (const DataNode* node : expectedNodes)
        expected.push_back(Scene::mapperOf(node)->name);

    // The opaque pass builds the queue, so it has to run before queueNames() is read.
    EXPECT_EQ(scene.renderer->Render(VtkPropRenderer::Opaque), 1);
    EXPECT_EQ(scene.queueNames(), expected);
    // Drawn in the queue's order.
    std::vector<std::string> drawn;
    // The log also holds the update entries; the filter keeps the opaque draws and cuts "n0:pass0"
    // down to "n0". This needs node names without a colon.
    for (const std::string& entry : scene.log)
        if (entry.ends_with(":pass0"))
            drawn.push_back(entry.substr(0, entry.find(':')));
    EXPECT_EQ(drawn, expected);
}

// The last case fails if a layer is cut to 16 bits anywhere: 65536 would become 0 and 70000 would
// become 4464. The full values give the order n1, n4, n2, n3, n5, n0, that is -70000, -32769, 1,
// 32768, 65536, 70000.
INSTANTIATE_TEST_SUITE_P(
    PropRenderer, PropRendererQueue,
    ::testing::Values(QueueCase{"LayerTwoAfterDefaults", {2, std::nullopt, 1, std::nullopt}},
                      QueueCase{"EqualLayersInStorageOrder", {1, 1, 1, 1, 1}},
                      QueueCase{"NegativeLayerFirst", {std::nullopt, -1, 0, 1000}},
                      QueueCase{"LayersBeyondSixteenBits", {70000, -70000, 1, 32768, -32769, 65536}}),
    [](const ::testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

TEST(PropRenderer, InvisibleNodeIsUpdatedAndQueuedButNotDrawn) {
    Scene scene;
    const DataNode::Pointer hidden = scene.add("hidden");
    const DataNode::Pointer shown = scene.add("shown");
    // Visibility is set for this renderer. It must hold back the drawing alone: the mapper is
    // still queued, and its data is still generated once.
    hidden->SetVisibility(false, scene.renderer);
    scene.renderer->Render(VtkPropRenderer::Opaque);
    EXPECT_EQ(scene.renderer->GetMappersMap().size(), 2u);
    EXPECT_EQ(std::count(scene.log.begin(), scene.log.end(), "hidden:update"), 1);
    EXPECT_EQ(Scene::mapperOf(hidden)->generated, 1);
    EXPECT_EQ(Scene::mapperOf(hidden)->prop->passes[0], 0);
    EXPECT_EQ(Scene::mapperOf(shown)->prop->passes[0], 1);
}

TEST(PropRenderer, LaterPassesDrawExactlyTheOpaquePassQueue) {
    Scene scene;
    const DataNode::Pointer first = scene.add("first");
    scene.renderer->Render(VtkPropRenderer::Opaque);
    // A node added after the opaque pass waits for the next frame.
    const DataNode::Pointer late = scene.add("late");
    // Drops the update and pass0 entries of the opaque pass, so that the comparison below sees the
    // three later passes alone.
    scene.log.clear();
    for (VtkPropRenderer::RenderType pass :
         {VtkPropRenderer::Translucent, VtkPropRenderer::Volumetric, VtkPropRenderer::Overlay})
        EXPECT_EQ(scene.renderer->Render(pass), 1);
    // The numbers are the prop's own pass indices, not the order of the calls: the volumetric pass
    // logs pass3 and the overlay, called last, logs pass2.
    EXPECT_EQ(scene.log, (CallLog{"first:pass1", "first:pass3", "first:pass2"}));
    EXPECT_EQ(Scene::mapperOf(late)->prop->passes[1], 0);
    // The next opaque pass rebuilds the queue, and with that the late node is drawn for the first
    // time.
    scene.renderer->Render(VtkPropRenderer::Opaque);
    EXPECT_EQ(Scene::mapperOf(late)->prop->passes[0], 1);
}

TEST(PropRenderer, NothingIsDrawnWithoutStorageOrWorldGeometry) {
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window =
        vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    VtkPropRenderer::Pointer renderer = VtkPropRenderer::New("view", window);
    // Without a storage Render() returns 0, where a frame that can be drawn returns 1.
    EXPECT_EQ(renderer->Render(VtkPropRenderer::Opaque), 0);
    // A storage without data gives no bounds: the world geometry stays empty.
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    renderer->SetDataStorage(storage);
    EXPECT_FALSE(renderer->SetWorldGeometryToDataStorageBounds());
    EXPECT_EQ(renderer->Render(VtkPropRenderer::Opaque), 0);
    EXPECT_EQ(renderer->GetNumberOfPaths(), 0);
}

TEST(PropRenderer, MapperWithoutPropIsSkippedByEveryPassAndQuery) {
    Scene scene;
    DataNode::Pointer node = DataNode::New();
    node->SetData(kova::test::BoxData());
    NullMapper::Pointer null1 = NullMapper::New();
    NullMapper::Pointer null2 = NullMapper::New();
    // Slot 1 is what the passes draw and slot 2 is what the path queries walk, so both get a
    // mapper without a prop.
    node->SetMapper(1, null1);
    node->SetMapper(2, null2);
    // Added by hand because Scene::add() makes recording mappers only.
    scene.storage->Add(node);
    const DataNode::Pointer translucent = scene.add("translucent");
    scene.renderer->SetDataStorage(scene.storage);

    vtkSmartPointer<vtkKovaRenderProp> prop = vtkSmartPointer<vtkKovaRenderProp>::New();
    prop->SetPropRenderer(scene.renderer);
    // The opaque pass goes first because the later passes draw the queue it builds. A mapper
    // without a prop in that queue must not change the result of 1.
    EXPECT_EQ(prop->RenderOpaqueGeometry(nullptr), 1);
    EXPECT_EQ(prop->HasTranslucentPolygonalGeometry(), 0);
    // Nothing but the recording prop's flag changes between the two queries, so the answer turns
    // from 0 to 1 through that prop, and the null mapper neither counts as translucent nor ends
    // the search.
    Scene::mapperOf(translucent)->prop->translucent = true;
    EXPECT_EQ(prop->HasTranslucentPolygonalGeometry(), 1);
    EXPECT_EQ(prop->RenderTranslucentPolygonalGeometry(nullptr), 1);
    EXPECT_EQ(prop->RenderVolumetricGeometry(nullptr), 1);
    EXPECT_EQ(prop->RenderOverlay(nullptr), 1);
    EXPECT_FALSE(null1->GetLocalStorageHandler().HasLocalStorage(scene.renderer));
    // `translucent` has its mapper in slot 1, so slot 2 holds just the null mapper and there is no
    // path to count.
    EXPECT_EQ(prop->GetNumberOfPaths(), 0);
    prop->InitPathTraversal();
    EXPECT_EQ(prop->GetNextPath(), nullptr);
}

TEST(PropRenderer, PathsWalkTheVisibleSlotTwoProps) {
    Scene scene;
    const DataNode::Pointer hidden = scene.add("hidden", std::nullopt, 2);
    const DataNode::Pointer shown = scene.add("shown", std::nullopt, 2);
    scene.add("flat", std::nullopt, 1);
    // Hides the VTK prop itself; the node's visibility property is left alone.
    Scene::mapperOf(hidden, 2)->prop->VisibilityOff();
    vtkSmartPointer<vtkKovaRenderProp> prop = vtkSmartPointer<vtkKovaRenderProp>::New();
    prop->SetPropRenderer(scene.renderer);
    // Of three nodes one counts: `hidden` has an invisible prop and `flat` has no mapper in slot
    // 2.
    EXPECT_EQ(prop->GetNumberOfPaths(), 1);
    prop->InitPathTraversal();
    vtkAssemblyPath* path = prop->GetNextPath();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetFirstNode()->GetViewProp(), Scene::mapperOf(shown, 2)->prop.Get());
    EXPECT_EQ(prop->GetNextPath(), nullptr);
    // Asked a second time past the end: the traversal must stay at null and not start over.
    EXPECT_EQ(prop->GetNextPath(), nullptr);
    // The traversal has to follow the prop's present visibility, so after a new start there is
    // nothing left to return.
    Scene::mapperOf(shown, 2)->prop->VisibilityOff();
    prop->InitPathTraversal();
    EXPECT_EQ(prop->GetNextPath(), nullptr);
}

TEST(PropRenderer, BoundsAreTheRenderersWorldBounds) {
    Scene scene;
    scene.add("a");
    vtkSmartPointer<vtkKovaRenderProp> prop = vtkSmartPointer<vtkKovaRenderProp>::New();
    EXPECT_EQ(prop->GetBounds(), nullptr);
    prop->SetPropRenderer(scene.renderer);
    // Compares addresses, not values: the prop must hand out the renderer's own bounds array.
    EXPECT_EQ(prop->GetBounds(), scene.renderer->GetBounds());
    EXPECT_STREQ(prop->GetClassName(), "vtkKovaRenderProp");
    EXPECT_TRUE(prop->IsA("vtkProp"));
}

// A 2D view of an axial plane `planeWidth` x `planeHeight` mm on a display of `width` x `height` units
// at `scale` mm per unit whose lower left corner shows (originX, originY) mm of the plane.
struct CameraCase {
    const char* name;
    float planeWidth, planeHeight;
    unsigned int width, height;
    // Size shown in mm is units times scale: 100 units at 2 mm show 200 mm, half of a plane 400 mm
    // high.
    float scale;
    float originX, originY;
};

class PropRendererCamera : public ::testing::TestWithParam<CameraCase> {};

TEST_P(PropRendererCamera, LooksAtTheDisplayedRectangleAlongTheNormal) {
    const CameraCase& c = GetParam();
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window =
        vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    VtkPropRenderer::Pointer renderer = VtkPropRenderer::New("view", window);
    kova::PlaneGeometry::Pointer plane = kova::PlaneGeometry::New();
    plane->InitializeStandardPlane(c.planeWidth, c.planeHeight);
    // An origin away from zero on all three axes makes the test fail if the camera leaves out the
    // plane's position.
    plane->SetOrigin(kova::test::P(10, 20, 30));
    renderer->SetWorldGeometry3D(plane);
    ASSERT_EQ(renderer->GetCurrentWorldPlaneGeometry(), plane.GetPointer());
    kova::DisplayGeometry* display = renderer->GetDisplayGeometry();
    // With the constraint on, the display could correct the zoom and the origin set below;
    // "WideDisplay", for one, starts 40 mm outside the plane.
    display->SetConstrainZoomingAndPanning(false);
    display->SetSizeInDisplayUnits(c.width, c.height, false);
    display->SetScaleFactor(c.scale);
    display->SetOriginInMM(kova::test::V2(c.originX, c.originY));
    // Makes sure the display kept the requested scale, since the expected values below are
    // computed from the case and not read back.
    ASSERT_FLOAT_EQ(display->GetSizeInMM()[1], c.height * c.scale);

    renderer->PrepareRender();
    vtkCamera* camera = renderer->GetVtkRenderer()->GetActiveCamera();
    EXPECT_TRUE(camera->GetParallelProjection());
    EXPECT_EQ(renderer->GetVtkRenderer()->GetLights()->GetNumberOfItems(), 0);
    // Parallel scale extent / 2, then zoomed by extent / shown height: half the shown height.
    EXPECT_NEAR(camera->GetParallelScale(), c.height * c.scale * 0.5, 1e-3);
    // The centre of the shown rectangle, 900000 mm along the normal, in world coordinates.
    const kova::Vector3D axis0 = plane->GetAxisVector(0), axis1 = plane->GetAxisVector(1);
    const kova::Vector3D normal = plane->GetNormal();
    // For "ZoomedAndPanned" this gives cx = 120 + 64 * 0.5 * 0.5 = 136 and cy = 250 + 32 * 0.5 *
    // 0.5 = 258.
    const double cx = c.originX + c.width * c.scale * 0.5, cy = c.originY + c.height * c.scale * 0.5;
    for (int i = 0; i < 3; ++i) {
        // The axis vectors are divided by their length, so that cx and cy count as millimetres
        // along them.
        const double onPlane =
            plane->GetOrigin()[i] + cx * axis0[i] / axis0.GetNorm() + cy * axis1[i] / axis1.GetNorm();
        EXPECT_NEAR(camera->GetFocalPoint()[i], onPlane, 1e-2) << i;
        // Near 900000 neighbouring single precision values lie 0.0625 apart, so the position gets
        // a wider tolerance than the focal point.
        EXPECT_NEAR(camera->GetPosition()[i], onPlane + 900000 * normal[i] / normal.GetNorm(), 0.5) << i;
        EXPECT_NEAR(camera->GetViewUp()[i], axis1[i] / axis1.GetNorm(), 1e-6) << i;
    }
    EXPECT_DOUBLE_EQ(camera->GetClippingRange()[0], 0.1);
    // The far limit must stay beyond the camera's distance of 900000 mm, or the plane would be
    // clipped away.
    EXPECT_DOUBLE_EQ(camera->GetClippingRange()[1], 1e6);
}

INSTANTIATE_TEST_SUITE_P(PropRenderer, PropRendererCamera,
                         ::testing::Values(CameraCase{"HalfOfThePlaneHigh", 300, 400, 100, 100, 2.0f, 0, 0},
                                           CameraCase{"WholePlane", 300, 400, 75, 100, 4.0f, 0, 0},
                                           CameraCase{"ZoomedAndPanned", 300, 400, 64, 32, 0.5f, 120, 250},
                                           CameraCase{"WideDisplay", 500, 200, 200, 50, 2.0f, -40, 10}),
                         [](const ::testing::TestParamInfo<CameraCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PropRenderer, PrepareRenderSwitchesProjectionWithTheSlot) {
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window =
        vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    VtkPropRenderer::Pointer renderer = VtkPropRenderer::New("view", window);
    vtkCamera* camera = renderer->GetVtkRenderer()->GetActiveCamera();
    // The light kit's lights are there until the first 2D frame.
    EXPECT_GT(renderer->GetVtkRenderer()->GetLights()->GetNumberOfItems(), 0);
    renderer->SetMapperID(2);
    // Set to the opposite of what slot 2 needs, so that the check below shows PrepareRender()
    // switching it off.
    camera->SetParallelProjection(true);
    // Copied by value, because GetPosition() points into the camera and would follow a change.
    const double position[3] = {camera->GetPosition()[0], camera->GetPosition()[1], camera->GetPosition()[2]};
    renderer->PrepareRender();
    EXPECT_FALSE(camera->GetParallelProjection());
    // The 3D camera is the controllers' business.
    EXPECT_EQ(camera->GetPosition()[2], position[2]);
    renderer->SetMapperID(1);
    renderer->PrepareRender();
    EXPECT_TRUE(camera->GetParallelProjection());
    // Slot 0 must leave the projection as it is, where slot 1 has just turned it parallel.
    renderer->SetMapperID(0);
    camera->SetParallelProjection(false);
    renderer->PrepareRender();
    EXPECT_FALSE(camera->GetParallelProjection());
}

TEST(PropRenderer, ImmediateLinesFollowTheNumberOf3DRenderers) {
    // The count is static and shared by the whole process, so 3D renderers of earlier tests must
    // be gone before this one starts.
    ASSERT_EQ(VtkPropRenderer::GetNumberOf3DRenderers(), 0);
    qen::test::LogLines lines;
    const char* multiple =
        "Multiple 3D Renderwindows active...: turning Immediate Rendering ON for legacy mappers";
    const char* single =
        "Single 3D Renderwindow active...: turning Immediate Rendering OFF for legacy mappers";
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window =
        vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    VtkPropRenderer::Pointer first = VtkPropRenderer::New("first", window);
    VtkPropRenderer::Pointer second = VtkPropRenderer::New("second", window);
    first->SetMapperID(2);
    // Setting slot 2 again must not count the renderer twice; a count of 2 would already log the
    // line for multiple windows.
    first->SetMapperID(2);
    EXPECT_TRUE(lines.lines().empty());
    EXPECT_FALSE(VtkPropRenderer::useImmediateModeRendering());
    second->SetMapperID(2);
    EXPECT_EQ(lines.count(qen::logging::Info, multiple), 1);
    EXPECT_TRUE(VtkPropRenderer::useImmediateModeRendering());
    // Leaving slot 2 brings the count from 2 to 1, which logs the line for a single window.
    second->SetMapperID(1);
    EXPECT_EQ(lines.count(qen::logging::Info, single), 1);
    EXPECT_FALSE(VtkPropRenderer::useImmediateModeRendering());
    second->SetMapperID(2);
    EXPECT_EQ(lines.count(qen::logging::Info, multiple), 2);
    // A 3D renderer that dies leaves the count.
    second = nullptr;
    EXPECT_EQ(lines.count(qen::logging::Info, single), 2);
    first = nullptr;
    EXPECT_EQ(VtkPropRenderer::GetNumberOf3DRenderers(), 0);
    // Two lines for multiple and two for single windows: the step from 0 to 1 at the start and the
    // one from 1 to 0 at the end log nothing.
    EXPECT_EQ(lines.lines().size(), 4u);
}

TEST(PropRenderer, SlotsBeyondFiveUpdateOnlyWhenStaleOrReset) {
    Scene scene;
    scene.renderer->SetMapperID(7);
    const DataNode::Pointer node = scene.add("a", std::nullopt, 7);
    RecordingMapper* mapper = Scene::mapperOf(node, 7);
    scene.renderer->Render(VtkPropRenderer::Opaque);
    EXPECT_EQ(mapper->generated, 1);
    scene.renderer->Render(VtkPropRenderer::Opaque);
    // The second frame draws the prop again, hence 2 opaque passes, but reuses the data generated
    // by the first.
    EXPECT_EQ(mapper->generated, 1);
    EXPECT_EQ(mapper->prop->passes[0], 2);
    // Initialising the renderer again, even with the same window, makes the generated data count
    // as outdated, so the next frame generates it a second time.
    scene.renderer->InitRenderer(scene.window);
    scene.renderer->Render(VtkPropRenderer::Opaque);
    EXPECT_EQ(mapper->generated, 2);
}

} // namespace
