// The mapper bases: the node link, the per-renderer update, the prop mapper's passes and records,
// the painting mapper's line collector, and the colour defaults.
#include "core-kova/kovaMapper.h"
#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaGLMapper.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaNullMapper.h"
#include "core-kova/kovaVtkMapper.h"
#include "kovaDataTesting.h"
#include "kovaGeometryTesting.h"
#include "kovaNavigationTesting.h"
#include "kovaRenderTesting.h"

#include <vtkActor.h>
#include <vtkNew.h>
#include <vtkProperty.h>

#include <gtest/gtest.h>

namespace {

using kova::DataNode;
using kova::test::ModifiedCounter;
using kova::test::TestMapper;

TEST(Mapper, MarksItselfModifiedOnlyForAnotherNode) {
    TestMapper::Pointer mapper = TestMapper::New();
    DataNode::Pointer node = DataNode::New();
    // The counter is attached after the mapper exists, so only events from the two SetDataNode
    // calls count: the first changes the node, the second passes the same one and adds nothing.
    ModifiedCounter events(mapper);
    mapper->SetDataNode(node);
    mapper->SetDataNode(node);
    EXPECT_EQ(events.events(), 1);
    EXPECT_EQ(mapper->GetClassHierarchy(), (std::vector<std::string>{"TestMapper", "Mapper", "Object"}));
}

} // namespace

namespace mapperbases {

using kova::BaseRenderer;
using kova::DataNode;
using kova::GLMapper;
using kova::Mapper;
using kova::NullMapper;
using kova::OverlayManager;
using kova::TimeGeometry;
using kova::VtkMapper;
using kova::test::BareTimeGeometry;
using kova::test::CallLog;
using kova::test::CountingOverlay;
using kova::test::RecordingMapper;
using kova::test::TestData;
using kova::test::TestRenderer;

// The data a node carries in one row of the update table.
enum class DataKind { None, NoTimeGeometry, ZeroSteps, OneStep, StepBeyondData };

// One row: the kind of data on the node and what a single Update must leave behind, namely the
// calls that generated data, the calls that reset the mapper, and whether the overlay was updated.
struct UpdateCase {
    const char* name;
    DataKind data;
    int generated;
    int resets;
    bool overlaysUpdated;
};

class MapperUpdate : public ::testing::TestWithParam<UpdateCase> {};

// A valid time step generates once and updates the overlay. Data without a usable step resets the
// mapper instead, and a node without data does neither, which is why the first row expects 0 and
// 0.
TEST_P(MapperUpdate, RegeneratesOrResetsByTheDataTimeStep) {
    const UpdateCase& c = GetParam();
    TestRenderer::Pointer renderer = TestRenderer::New("view");
    RecordingMapper::Pointer mapper = RecordingMapper::New();
    OverlayManager::Pointer overlays = OverlayManager::New();
    CountingOverlay::Pointer overlay = CountingOverlay::New();
    overlays->AddOverlay(overlay);
    mapper->overlays = overlays;
    DataNode::Pointer node = DataNode::New();
    TestData::Pointer data = kova::test::BoxData();
    switch (c.data) {
    case DataKind::None:
        break;
    case DataKind::NoTimeGeometry:
        data->SetTimeGeometry(nullptr);
        break;
    case DataKind::ZeroSteps:
        data->SetTimeGeometry(BareTimeGeometry::New());
        break;
    case DataKind::OneStep:
        break;
    case DataKind::StepBeyondData:
        // The renderer stands at time point 2 of three steps; the data has only step 0.
        renderer->SetWorldTimeGeometry(kova::test::Box({0, 10, 0, 10, 0, 10}, 3));
        // Steps count from 0, so 2 is the last of the three.
        renderer->SetTimeStep(2);
        break;
    }
    if (c.data != DataKind::None)
        node->SetData(data);
    // Putting the mapper into slot 1 also links it to the node; the tests of this namespace never
    // call SetDataNode themselves and still read the node's properties through the mapper.
    node->SetMapper(1, mapper);

    mapper->Update(renderer);

    EXPECT_EQ(mapper->generated, c.generated);
    EXPECT_EQ(mapper->resets, c.resets);
    // The overlay manager learns of the renderer before anything else is looked at.
    EXPECT_TRUE(overlays->HasBaseRenderer(renderer));
    // The overlay is attached in every row, even without data, while its update depends on a valid
    // step.
    EXPECT_EQ(overlay->attached, 1);
    EXPECT_EQ(overlay->updates, c.overlaysUpdated ? 1 : 0);
}

// The lambda makes each row's name the suffix of its test. GoogleTest accepts letters, digits and
// underscores there and needs each name to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Mapper, MapperUpdate,
    ::testing::Values(UpdateCase{"NoData", DataKind::None, 0, 0, false},
                      UpdateCase{"NoTimeGeometry", DataKind::NoTimeGeometry, 0, 1, false},
                      UpdateCase{"ZeroTimeSteps", DataKind::ZeroSteps, 0, 1, false},
                      UpdateCase{"ValidStep", DataKind::OneStep, 1, 0, true},
                      UpdateCase{"StepBeyondTheData", DataKind::StepBeyondData, 0, 1, false}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// The first call has neither node nor renderer and generates nothing. The second has a node with
// data but still no renderer; it generates once, at time step 0, so the total is 1.
TEST(Mapper, UpdateWithoutNodeOrRendererDoesNotCrash) {
    RecordingMapper::Pointer mapper = RecordingMapper::New();
    mapper->Update(nullptr);
    DataNode::Pointer node = DataNode::New();
    node->SetData(kova::test::BoxData());
    node->SetMapper(1, mapper);
    mapper->Update(nullptr);
    EXPECT_EQ(mapper->generated, 1);
    EXPECT_EQ(mapper->GetTimestep(), 0u);
}

TEST(Mapper, GettersAnswerFalseAndLeaveTheOutputWithoutNodeOrProperty) {
    RecordingMapper::Pointer mapper = RecordingMapper::New();
    float rgb[3] = {0.25f, 0.5f, 0.75f};
    float opacity = 0.5f;
    // The three outputs start with values that differ from the defaults of opaque white and
    // visible, so a getter that wrote a default despite answering false would show up below.
    bool visible = false;
    EXPECT_FALSE(mapper->GetColor(rgb, nullptr));
    EXPECT_FALSE(mapper->GetOpacity(opacity, nullptr));
    EXPECT_FALSE(mapper->GetVisibility(visible, nullptr));
    // Unlike GetVisibility, which reports that it found no property, IsVisible gives a usable
    // answer and falls back to true.
    EXPECT_TRUE(mapper->IsVisible(nullptr));
    DataNode::Pointer node = DataNode::New();
    node->SetMapper(1, mapper);
    // Now there is a node, but a new one carries neither colour nor visibility, so the answers
    // stay the same as without it.
    EXPECT_FALSE(mapper->GetColor(rgb, nullptr));
    EXPECT_FALSE(mapper->GetVisibility(visible, nullptr));
    EXPECT_EQ(rgb[1], 0.5f);
    EXPECT_EQ(opacity, 0.5f);
    EXPECT_FALSE(visible);
}

TEST(VtkMapper, PassValuesDispatchAndBeyondVolumetricOnlyMakesTheRecord) {
    TestRenderer::Pointer renderer = TestRenderer::New("view");
    RecordingMapper::Pointer mapper = RecordingMapper::New();
    DataNode::Pointer node = DataNode::New();
    node->SetMapper(1, mapper);
    // The record for a renderer is made by the first KovaRender call, not when the mapper joins
    // the node.
    EXPECT_FALSE(mapper->GetLocalStorageHandler().HasLocalStorage(renderer));
    mapper->KovaRender(renderer, static_cast<Mapper::RenderType>(4));
    EXPECT_TRUE(mapper->GetLocalStorageHandler().HasLocalStorage(renderer));
    // Pass 3 runs twice, so the expected counts 1, 1, 1, 2 show that each value reaches its own
    // counter. The earlier call with 4 must not appear in any of them.
    for (int pass : {0, 1, 2, 3, 3})
        mapper->KovaRender(renderer, static_cast<Mapper::RenderType>(pass));
    EXPECT_EQ((std::vector<int>(mapper->prop->passes, mapper->prop->passes + 4)),
              (std::vector<int>{1, 1, 1, 2}));
    // An invisible prop is not drawn.
    mapper->prop->VisibilityOff();
    // The opaque pass is counter 0, which stays at 1 from the loop above.
    mapper->KovaRender(renderer, Mapper::Opaque);
    EXPECT_EQ(mapper->prop->passes[0], 1);
}

TEST(VtkMapper, NodeInvisibleForOneRendererIsDrawnOnlyInTheOthers) {
    TestRenderer::Pointer hidden = TestRenderer::New("hidden");
    TestRenderer::Pointer shown = TestRenderer::New("shown");
    RecordingMapper::Pointer mapper = RecordingMapper::New();
    DataNode::Pointer node = DataNode::New();
    node->SetMapper(1, mapper);
    node->SetVisibility(true);
    // The value set for one renderer takes precedence over the general one, which still applies to
    // the other renderer.
    node->SetVisibility(false, hidden);
    mapper->KovaRender(hidden, Mapper::Opaque);
    EXPECT_EQ(mapper->prop->passes[0], 0);
    mapper->KovaRender(shown, Mapper::Opaque);
    EXPECT_EQ(mapper->prop->passes[0], 1);
}

TEST(VtkMapper, MapperWithoutPropIsSkippedAndHoldsNoProp) {
    TestRenderer::Pointer renderer = TestRenderer::New("view");
    NullMapper::Pointer mapper = NullMapper::New();
    DataNode::Pointer node = DataNode::New();
    node->SetMapper(1, mapper);
    // All four passes must get through without a prop to draw.
    for (int pass = 0; pass < 4; ++pass)
        mapper->KovaRender(renderer, static_cast<Mapper::RenderType>(pass));
    // A null prop does not count as a match for a mapper that has none, so the answer is false
    // rather than a comparison of two null pointers.
    EXPECT_FALSE(mapper->HasVtkProp(nullptr, renderer));
    EXPECT_EQ(mapper->GetClassHierarchy(),
              (std::vector<std::string>{"NullMapper", "VtkMapper", "Mapper", "Object"}));
}

TEST(VtkMapper, RecordsEndWithTheirRendererAndTheMapperLeavesTheRest) {
    RecordingMapper::Pointer mapper = RecordingMapper::New();
    DataNode::Pointer node = DataNode::New();
    node->SetMapper(1, mapper);
    TestRenderer::Pointer first = TestRenderer::New("first");
    TestRenderer::Pointer second = TestRenderer::New("second");
    mapper->KovaRender(first, Mapper::Opaque);
    mapper->KovaRender(second, Mapper::Opaque);
    mapper->KovaRender(second, Mapper::Overlay);
    // Three render calls but two records: the second pass in the same renderer reuses the record
    // made by the first.
    EXPECT_EQ(mapper->GetLocalStorageHandler().GetNumberOfLocalStorages(), 2u);
    // Dropping the last reference destroys the renderer, and its record goes with it without any
    // call on the mapper.
    first = nullptr;
    EXPECT_EQ(mapper->GetLocalStorageHandler().GetNumberOfLocalStorages(), 1u);
    EXPECT_TRUE(mapper->GetLocalStorageHandler().HasLocalStorage(second));
    // The mapper's end unregisters from the living renderer only (asan sees a touch of the dead one);
    // the living renderer's end then finds no handler of the dead mapper.
    node = nullptr;
    // The node was released first because it holds the mapper too. With it gone, this drops the
    // last reference, so the mapper ends while the second renderer still lives; swapping these
    // lines would test another order of destruction.
    mapper = nullptr;
    second = nullptr;
}

TEST(VtkMapper, ClearingWithTheFlagLeavesTheRendererList) {
    RecordingMapper::Pointer mapper = RecordingMapper::New();
    TestRenderer::Pointer renderer = TestRenderer::New("view");
    mapper->KovaRender(renderer, Mapper::Opaque);
    // With the flag set to true, the handler also takes itself off the renderer's list. The record
    // is gone by then, so the mapper's end has nothing left to unregister for this renderer.
    mapper->GetLocalStorageHandler().ClearLocalStorage(renderer, true);
    EXPECT_FALSE(mapper->GetLocalStorageHandler().HasLocalStorage(renderer));
    // Freed with the mapper before the renderer: the renderer must not clear it again.
    mapper = nullptr;
    // Initialising again makes the renderer go through the handlers it still lists; an entry left
    // from the dead mapper would be touched here.
    renderer->InitRenderer(renderer->GetRenderWindow());
}

TEST(VtkMapper, ColourAndOpacityDefaultToOpaqueWhite) {
    RecordingMapper::Pointer mapper = RecordingMapper::New();
    TestRenderer::Pointer renderer = TestRenderer::New("view");
    DataNode::Pointer node = DataNode::New();
    node->SetMapper(1, mapper);
    vtkNew<vtkActor> actor;
    // The actor starts with another colour and opacity, so the white and the 1.0 expected below
    // must have been written by ApplyProperties and are not simply left over.
    actor->GetProperty()->SetColor(0.1, 0.2, 0.3);
    actor->GetProperty()->SetOpacity(0.4);
    mapper->ApplyProperties(actor, renderer);
    EXPECT_EQ(actor->GetProperty()->GetColor()[1], 1.0);
    EXPECT_EQ(actor->GetProperty()->GetOpacity(), 1.0);
    const float red[3] = {1.0f, 0.0f, 0.0f};
    // The colour is set for this renderer only, the opacity for all of them. Both must be found
    // when the properties are applied for the renderer.
    node->SetColor(red, renderer);
    node->SetProperty("opacity", kova::FloatProperty::New(0.5f));
    mapper->ApplyProperties(actor, renderer);
    EXPECT_EQ(actor->GetProperty()->GetColor()[0], 1.0);
    EXPECT_EQ(actor->GetProperty()->GetColor()[1], 0.0);
    // An exact comparison is fine here, since 0.5 survives the way from float to double unchanged.
    EXPECT_EQ(actor->GetProperty()->GetOpacity(), 0.5);
}

TEST(VtkMapper, NodeTransformGoesOnlyToA3DProp) {
    RecordingMapper::Pointer mapper = RecordingMapper::New();
    TestRenderer::Pointer renderer = TestRenderer::New("view");
    DataNode::Pointer node = DataNode::New();
    node->SetData(kova::test::BoxData());
    node->SetMapper(1, mapper);
    // A plain prop has no user transform: nothing happens.
    mapper->UpdateVtkTransform(renderer);
    vtkSmartPointer<vtkActor> actor = vtkSmartPointer<vtkActor>::New();
    // From here on the mapper works with the actor, a 3D prop that can take a user transform, in
    // place of its plain prop.
    mapper->otherProp = actor;
    // Without this check the comparison below would also pass if both pointers were null.
    ASSERT_NE(node->GetVtkTransform(0), nullptr);
    mapper->UpdateVtkTransform(renderer);
    // Pointers are compared: the actor must refer to the node's own transform object, not to a
    // copy with equal values.
    EXPECT_EQ(actor->GetUserTransform(), node->GetVtkTransform(0));
}

// Paints one line from the display origin to (width, height) of a unit view.
class LineMapper : public GLMapper {
public:
    KOVA_CLASS(LineMapper, GLMapper);
    itkNewMacro(Self);
    void Paint(BaseRenderer* renderer) override {
        ++paints;
        // This loads the node's colour and opacity as the current colour, which AppendLine stores
        // with the line, so it has to run first.
        ApplyProperties(renderer);
        AppendLine(0, 0, 4, 3);
    }
    int paints = 0;

protected:
    LineMapper() = default;
};

TEST(GLMapper, PaintsOnlyInTheOpaquePassAndCollectsOnlyWithACollector) {
    LineMapper::Pointer mapper = LineMapper::New();
    TestRenderer::Pointer renderer = TestRenderer::New("view");
    DataNode::Pointer node = DataNode::New();
    node->SetMapper(1, mapper);
    const float green[3] = {0.0f, 1.0f, 0.0f};
    node->SetColor(green);
    node->SetProperty("opacity", kova::FloatProperty::New(0.5f));
    // The painting mapper draws in pass 0 alone; the values 1 to 3 and the unknown 4 must not
    // reach Paint.
    for (int pass : {1, 2, 3, 4})
        mapper->KovaRender(renderer, static_cast<Mapper::RenderType>(pass));
    EXPECT_EQ(mapper->paints, 0);
    // The collector is a static pointer shared by all painting mappers, so it has to be null here
    // for the next call to show painting without one.
    ASSERT_EQ(GLMapper::g_currentLinePrimActor, nullptr);
    mapper->KovaRender(renderer, Mapper::Opaque);
    EXPECT_EQ(mapper->paints, 1);

    std::vector<GLMapper::RepLine> lines;
    // The static pointer now refers to a local vector. It must be set back to null before the
    // vector goes out of scope, and before the fatal check below, which would leave the test
    // early.
    GLMapper::g_currentLinePrimActor = &lines;
    mapper->KovaRender(renderer, Mapper::Opaque);
    // Hidden in this renderer, the mapper adds no line in the second call, so one line remains in
    // total.
    node->SetVisibility(false, renderer);
    mapper->KovaRender(renderer, Mapper::Opaque);
    GLMapper::g_currentLinePrimActor = nullptr;
    ASSERT_EQ(lines.size(), 1u);
    const GLMapper::RepLine& line = lines[0];
    // The line carries the node's green with opacity 0.5 as its alpha, followed by the end points
    // (0, 0) and (4, 3) as Paint passed them.
    EXPECT_EQ((std::vector<float>{line.r, line.g, line.b, line.a, line.x0, line.y0, line.x1, line.y1}),
              (std::vector<float>{0, 1, 0, 0.5f, 0, 0, 4, 3}));
}

TEST(GLMapper, ColourDefaultsToOpaqueWhite) {
    LineMapper::Pointer mapper = LineMapper::New();
    DataNode::Pointer node = DataNode::New();
    node->SetMapper(1, mapper);
    // A null renderer is allowed. The node has neither colour nor opacity, so all four components
    // fall back to 1.
    mapper->ApplyProperties(nullptr);
    const float* colour = mapper->GetCurrentColor();
    EXPECT_EQ((std::vector<float>(colour, colour + 4)), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_FALSE(mapper->IsVtkBased());
}

} // namespace mapperbases
