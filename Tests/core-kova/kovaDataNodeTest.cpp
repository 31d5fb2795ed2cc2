// kova::DataNode: the mapper slots (growth past the table, links to the node), the rules of SetData,
// per-renderer properties that override the global ones for renderers of that name only and do not
// move the node's time, typed reads that leave the out-argument on a miss or a wrong class, the
// name rules, the empty renderer name on the global list, null keys, the node's time following its
// data, its geometry transform, and the text a node writes to a stream.
#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaColorProperty.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaLevelWindowProperty.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaStringProperty.h"
#include "kovaDataTesting.h"
#include "kovaGeometryTesting.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>
#include <vtkLinearTransform.h>
#include <vtkMatrix4x4.h>

#include <sstream>

namespace {

using namespace kova;
using kova::test::ModifiedCounter;
using kova::test::TestData;
using kova::test::TestMapper;
using kova::test::TestRenderer;

// The same mapper object goes into slots 25, 34 and 100 of one node. Its link back names the node
// and not a slot, so sharing it between slots is allowed.
TEST(DataNode, MapperSlotsGrowAndLinkTheirMappers) {
    DataNode::Pointer node = DataNode::New();
    // Reading a slot that was never set answers null, so a caller can probe a slot before anything
    // is stored there.
    EXPECT_EQ(node->GetMapper(9), nullptr);
    EXPECT_EQ(node->GetMapper(25), nullptr);
    TestMapper::Pointer mapper = TestMapper::New();
    // Taken before the mapper is stored, so the comparison below shows that assigning a mapper
    // does not count as a modification of the node.
    const itk::ModifiedTimeType time = node->GetMTime();
    node->SetMapper(25, mapper);
    EXPECT_EQ(node->GetMapper(25), mapper.GetPointer());
    EXPECT_EQ(mapper->GetDataNode(), node.GetPointer());
    EXPECT_EQ(node->GetMTime(), time);
    // The table had grown to 35 slots: 34 is the last one, 35 grows it again.
    EXPECT_EQ(node->GetMapper(34), nullptr);
    node->SetMapper(34, mapper);
    EXPECT_EQ(node->GetMapper(34), mapper.GetPointer());
    // A slot beyond the table grows it instead of writing past it.
    node->SetMapper(100, mapper);
    EXPECT_EQ(node->GetMapper(100), mapper.GetPointer());
    // Null is a legal value here and is the way to empty a slot.
    node->SetMapper(25, nullptr);
    EXPECT_EQ(node->GetMapper(25), nullptr);
}

// Mappers belong to the data object they were set for. SetData compares by identity: the held
// object again is a no-op, while another object or null empties the slots.
TEST(DataNode, SetDataKeepsMappersOnlyForTheHeldData) {
    DataNode::Pointer node = DataNode::New();
    TestData::Pointer data = TestData::New();
    node->SetData(data);
    TestMapper::Pointer mapper = TestMapper::New();
    node->SetMapper(1, mapper);
    node->SetMapper(2, mapper);

    // Read after the data and both mappers are in place, so nothing but the repeated SetData lies
    // between the two readings.
    const itk::ModifiedTimeType time = node->GetMTime();
    node->SetData(data);
    EXPECT_EQ(node->GetMapper(1), mapper.GetPointer());
    EXPECT_EQ(node->GetMTime(), time);

    // A new object of the same class still counts as different data. The mapper itself survives
    // through the test's own smart pointer and can be stored again below.
    node->SetData(TestData::New());
    EXPECT_EQ(node->GetMapper(1), nullptr);
    EXPECT_EQ(node->GetMapper(2), nullptr);
    EXPECT_GT(node->GetMTime(), time);

    // The slot was just emptied, so it is filled again first; otherwise the null check after
    // SetData(nullptr) would pass without proving anything.
    node->SetMapper(1, mapper);
    node->SetData(nullptr);
    EXPECT_EQ(node->GetData(), nullptr);
    EXPECT_EQ(node->GetMapper(1), nullptr);
}

// Two renderers share the name "axial" on purpose: an override made through one must be seen
// through the other, because the lookup goes by name and not by renderer object.
TEST(DataNode, RendererPropertiesOverrideTheGlobalOnesForThatNameOnly) {
    DataNode::Pointer node = DataNode::New();
    TestRenderer::Pointer axial = TestRenderer::New("axial");
    TestRenderer::Pointer sagittal = TestRenderer::New("sagittal");
    TestRenderer::Pointer alsoAxial = TestRenderer::New("axial");
    node->SetVisibility(true);
    bool visible = false;
    EXPECT_TRUE(node->GetBoolProperty("visible", visible, axial));
    EXPECT_TRUE(visible);

    const itk::ModifiedTimeType time = node->GetMTime();
    node->SetVisibility(false, axial);
    EXPECT_EQ(node->GetMTime(), time);
    for (const auto& [renderer, expected] : std::vector<std::pair<const BaseRenderer*, bool>>{
             {axial, false}, {alsoAxial, false}, {sagittal, true}, {nullptr, true}}) {
        // Preloaded with the opposite of the expected value, so a read that answers true without
        // writing fails. For sagittal, for example, it starts false and must become true.
        visible = !expected;
        EXPECT_TRUE(node->GetBoolProperty("visible", visible, renderer));
        EXPECT_EQ(visible, expected) << (renderer ? renderer->GetName() : "global");
    }
    // Only the global list moves the node's time, and only on a real change.
    node->SetVisibility(true);
    EXPECT_EQ(node->GetMTime(), time);
    // The global value goes from true to false, which is a change even though the axial override
    // already holds false.
    node->SetVisibility(false);
    EXPECT_GT(node->GetMTime(), time);

    // A renderer list without the key falls back to the global one.
    node->SetIntProperty("layer", 7);
    int layer = 0;
    // By now axial has a list of its own, but it holds just "visible", so the lookup of "layer"
    // goes on to the global list and finds 7.
    EXPECT_TRUE(node->GetIntProperty("layer", layer, axial));
    EXPECT_EQ(layer, 7);
}

TEST(DataNode, ReadingMakesNoListAndAnEmptyRendererNameUsesTheGlobalList) {
    DataNode::Pointer node = DataNode::New();
    TestRenderer::Pointer named = TestRenderer::New("view");
    TestRenderer::Pointer empty = TestRenderer::New("");
    node->SetBoolProperty("visible", true);
    // Nothing was stored for this renderer; the property found is the global one.
    EXPECT_NE(node->GetProperty("visible", named), nullptr);
    EXPECT_NE(node->GetPropertyList(named), node->GetPropertyList());
    EXPECT_EQ(node->GetPropertyList(std::string("view")), node->GetPropertyList(named));

    // Both calls give the same list object, so a write through the renderer with the empty name is
    // a global write: it moves the node's time and is seen by a read without a renderer.
    EXPECT_EQ(node->GetPropertyList(empty), node->GetPropertyList());
    const itk::ModifiedTimeType time = node->GetMTime();
    node->SetVisibility(false, empty);
    EXPECT_GT(node->GetMTime(), time);
    bool visible = true;
    EXPECT_TRUE(node->GetBoolProperty("visible", visible, nullptr));
    EXPECT_FALSE(visible);
}

TEST(DataNode, TypedReadsLeaveTheOutArgumentOnAMissOrAWrongClass) {
    DataNode::Pointer node = DataNode::New();
    node->SetIntProperty("layer", 5);
    bool flag = true;
    // The stored 5 is an IntProperty and is not converted to a bool: a wrong class is treated like
    // a missing key, and so is a null key below.
    EXPECT_FALSE(node->GetBoolProperty("layer", flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(node->GetBoolProperty("absent", flag));
    EXPECT_FALSE(node->GetBoolProperty(nullptr, flag));
    EXPECT_TRUE(flag);
    std::string text = "kept";
    EXPECT_FALSE(node->GetStringProperty("layer", text));
    EXPECT_EQ(text, "kept");
    // The failed read must leave this array alone; the 9 in the last place would be lost if a
    // default colour were written.
    float rgb[3] = {7, 8, 9};
    EXPECT_FALSE(node->GetColor(rgb));
    EXPECT_EQ(rgb[2], 9);
    // No FloatProperty is ever stored: opacity is never found.
    float opacity = 0.5f;
    EXPECT_FALSE(node->GetOpacity(opacity));
    EXPECT_EQ(opacity, 0.5f);
    LevelWindow levelWindow(40, 400);
    EXPECT_FALSE(node->GetLevelWindow(levelWindow));
    EXPECT_TRUE(levelWindow == LevelWindow(40, 400));

    // Three different components, so that channels in the wrong order would show.
    const float orange[3] = {1, 0.5f, 0};
    node->SetColor(orange);
    EXPECT_TRUE(node->GetColor(rgb));
    EXPECT_EQ(rgb[0], 1);
    EXPECT_EQ(rgb[1], 0.5f);
    EXPECT_EQ(rgb[2], 0);
    node->SetLevelWindow(LevelWindow(40, 400));
    // Starts from another window than the stored one, so the equality below can come from nothing
    // but the read.
    LevelWindow read(127.5f, 255);
    EXPECT_TRUE(node->GetLevelWindow(read));
    EXPECT_TRUE(read == LevelWindow(40, 400));
}

TEST(DataNode, AValueOfAnotherClassKeepsTheStoredProperty) {
    DataNode::Pointer node = DataNode::New();
    node->SetBoolProperty("visible", true);
    BaseProperty* stored = node->GetProperty("visible");
    // Opened after the first value is stored, so the single line expected below belongs to the
    // refused assignment.
    qen::test::LogCapture log;
    node->SetIntProperty("visible", 1);
    // Compares pointers: the original property object must stay in the list, not merely an equal
    // value.
    EXPECT_EQ(node->GetProperty("visible"), stored);
    EXPECT_STREQ(stored->GetNameOfClass(), "BoolProperty");
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("of type BoolProperty to a property with different type IntProperty."),
              std::string::npos);
}

TEST(DataNode, ANullKeyChangesNothingAndLogsOneError) {
    DataNode::Pointer node = DataNode::New();
    TestRenderer::Pointer renderer = TestRenderer::New("view");
    const itk::ModifiedTimeType time = node->GetMTime();
    const float white[3] = {1, 1, 1};
    // The setters cover the global list and, through SetVisibility with a renderer, a renderer's
    // list; both are checked to be empty at the end.
    const std::vector<std::function<void()>> setters = {
        [&] { node->SetColor(white, nullptr, nullptr); },
        [&] { node->SetVisibility(false, renderer, nullptr); },
        [&] { node->SetLevelWindow(LevelWindow(1, 2), nullptr, nullptr); },
        [&] { node->SetIntProperty(nullptr, 1); },
        [&] { node->SetBoolProperty(nullptr, true); },
        [&] { node->SetProperty(nullptr, IntProperty::New(3)); },
    };
    for (const auto& setter : setters) {
        // A fresh capture for each setter ties the one expected line to that call. The fatal size
        // check then guards the access to lines[0].
        qen::test::LogCapture log;
        setter();
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix.
        EXPECT_EQ(lines[0].rfind("[ERROR] In ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("without a key"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(node->GetMTime(), time);
    EXPECT_TRUE(node->GetPropertyList()->GetMap().empty());
    EXPECT_TRUE(node->GetPropertyList(renderer)->GetMap().empty());
}

TEST(DataNode, NameRules) {
    DataNode::Pointer node = DataNode::New();
    EXPECT_EQ(node->GetName(), "");
    const itk::ModifiedTimeType time = node->GetMTime();
    // A null name is ignored and not stored as an empty one: no "name" property appears and the
    // time stands still.
    node->SetName(nullptr);
    EXPECT_EQ(node->GetMTime(), time);
    EXPECT_EQ(node->GetProperty("name"), nullptr);
    node->SetName("liver");
    EXPECT_EQ(node->GetName(), "liver");
    node->SetName(std::string("spleen"));
    EXPECT_EQ(node->GetName(), "spleen");

    DataNode::Pointer other = DataNode::New();
    // The name is read as a string property, so a number under that key gives an empty name and
    // not "3".
    other->SetIntProperty("name", 3);
    EXPECT_EQ(other->GetName(), "");
}

TEST(DataNode, TimeFollowsItsData) {
    DataNode::Pointer node = DataNode::New();
    TestData::Pointer data = TestData::New();
    data->SetGeometry(kova::test::ImageLikeGeometry());
    node->SetData(data);
    const itk::ModifiedTimeType before = node->GetMTime();
    // Reading the time twice with no change between must give the same value, or whoever compares
    // times would see changes that never happened.
    EXPECT_EQ(node->GetMTime(), before);
    ModifiedCounter events(node);
    data->Modified();
    const itk::ModifiedTimeType after = node->GetMTime();
    EXPECT_GT(after, before);
    // The node ends strictly later than its data, so it takes a new time stamp of its own instead
    // of copying the data's.
    EXPECT_GT(after, data->GetMTime());
    EXPECT_EQ(events.events(), 1);
    // A change of the data's time geometry reaches the node through the data.
    dynamic_cast<ProportionalTimeGeometry*>(data->GetTimeGeometry())->SetStepDuration(5);
    // The earlier Modified() is already contained in `after`, so this increase comes from the new
    // step duration.
    EXPECT_GT(node->GetMTime(), after);
}

TEST(DataNode, GivesTheTransformOfItsDatasGeometry) {
    DataNode::Pointer node = DataNode::New();
    EXPECT_EQ(node->GetVtkTransform(0), nullptr);
    TestData::Pointer data = TestData::New();
    // Spacing 2 makes the first diagonal element of the matrix 2, which an identity transform
    // could not give.
    Geometry3D::Pointer geometry = kova::test::ImageLikeGeometry(2.0f);
    data->SetGeometry(geometry);
    node->SetData(data);
    vtkLinearTransform* transform = node->GetVtkTransform(0);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->GetMatrix()->GetElement(0, 0), 2.0);
    // A time step past the end or below zero answers null, not the transform of the nearest step.
    EXPECT_EQ(node->GetVtkTransform(3), nullptr);
    EXPECT_EQ(node->GetVtkTransform(-1), nullptr);
}

TEST(DataNode, WritesItsDataClassOrEmptyData) {
    DataNode::Pointer node = DataNode::New();
    std::ostringstream empty;
    // The smart pointer itself is streamed, and the text must describe the node and not print an
    // address.
    empty << node;
    EXPECT_EQ(empty.str(), "empty data");
    node->SetData(TestData::New());
    std::ostringstream named;
    named << node;
    EXPECT_EQ(named.str(), "TestData");
    // The hierarchy runs from the most derived class to the root.
    EXPECT_EQ(node->GetClassHierarchy(), (std::vector<std::string>{"DataNode", "DataObject", "Object"}));
    EXPECT_STREQ(node->GetNameOfClass(), "DataNode");
}

} // namespace
