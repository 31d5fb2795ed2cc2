// The cross lines: the clipping of a line to a box, the segments and gaps of DrawLine, and the painting
// of other views' planes into a view's line collector: perpendicular planes give one segment on the
// volume's outline; the view's own plane, parallel planes, planes touching the box along an edge, a
// reference that is no Geometry3D and a missing collector give none; the colour is the node's. In a
// frame of an axial view the sagittal view's middle plane is one vertical line over the view's height.
#include "core-kova/kovaQenGeometry2DDataMapper2D.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaGeometryTesting.h"
#include "core-kova/kovaPlaneGeometryData.h"
#include "core-kova/kovaSlicedGeometry3D.h"
#include "core-kova/kovaStandaloneDataStorage.h"
#include "support/qenGLTestFixture.h"
#include "support/qenTestSliceView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using kova::GLMapper;
using kova::Line;
using kova::Point3D;
using kova::QenGeometry2DDataMapper2D;
using kova::Vector3D;
using kova::test::P;
using kova::test::V;
using qen::test::TestSliceView;
using qen::test::VolumeNode;

using Line3 = Line<float, 3>;

TEST(BoxLineIntersection, CountsTheFacesTheLineMeets) {
    struct Row {
        const char* what;
        std::array<float, 6> box; // x1, y1, z1, x2, y2, z2
        Point3D p;
        Vector3D d;
        int count;
        Point3D s1, s2;
    };
    const Row rows[] = {
        {"along x through the middle",
         {0, 0, 0, 10, 10, 10},
         P(5, 5, 5),
         V(1, 0, 0),
         2,
         P(0, 5, 5),
         P(10, 5, 5)},
        {"box given maximum first",
         {10, 10, 10, 0, 0, 0},
         P(5, 5, 5),
         V(0, 2, 0),
         2,
         P(5, 10, 5),
         P(5, 0, 5)},
        {"oblique through two faces",
         {0, 0, 0, 10, 10, 10},
         P(0, 2, 5),
         V(1, 1, 0),
         2,
         P(0, 2, 5),
         P(8, 10, 5)},
        {"parallel beside the box",
         {0, 0, 0, 10, 10, 10},
         P(5, 12, 5),
         V(1, 0, 0),
         0,
         P(0, 0, 0),
         P(0, 0, 0)},
        {"along an edge: the two end faces",
         {0, 0, 0, 10, 10, 10},
         P(5, 0, 0),
         V(1, 0, 0),
         2,
         P(0, 0, 0),
         P(10, 0, 0)},
        {"touching a corner from outside: three faces",
         {0, 0, 0, 10, 10, 10},
         P(0, 0, 0),
         V(1, -1, -1),
         3,
         P(0, 0, 0),
         P(0, 0, 0)},
        {"through a corner diagonal: six faces",
         {0, 0, 0, 10, 10, 10},
         P(5, 5, 5),
         V(1, 1, 1),
         6,
         P(0, 0, 0),
         P(10, 10, 10)},
        {"a zero direction meets nothing",
         {0, 0, 0, 10, 10, 10},
         P(5, 5, 5),
         V(0, 0, 0),
         0,
         P(0, 0, 0),
         P(0, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Point3D s1 = P(0, 0, 0), s2 = P(0, 0, 0);
        const auto& b = row.box;
        EXPECT_EQ(Line3::BoxLineIntersection(b[0], b[1], b[2], b[3], b[4], b[5], row.p, row.d, s1, s2),
                  row.count);
        EXPECT_TRUE(kova::test::Near3(s1, row.s1)) << s1;
        EXPECT_TRUE(kova::test::Near3(s2, row.s2)) << s2;
    }
}

// The view hands the mapper its own plane node, which holds the mapper: neither may keep the other
// alive. The storage is observed, not held.
TEST(CrossLineMapper, KeepsNeitherItsPlaneNodeNorItsStorageAlive) {
    kova::DataNode::Pointer node = kova::DataNode::New();
    QenGeometry2DDataMapper2D::Pointer mapper = QenGeometry2DDataMapper2D::New();
    node->SetMapper(1, mapper);
    kova::StandaloneDataStorage::Pointer storage = kova::StandaloneDataStorage::New();
    mapper->SetDatastorageAndGeometryBaseNode(storage.GetPointer(), node);
    EXPECT_EQ(mapper->GetGeometryBaseNode(), node.GetPointer());
    EXPECT_EQ(mapper->GetDataStorage(), storage.GetPointer());
    // Nulls change nothing.
    mapper->SetDatastorageAndGeometryBaseNode(nullptr, nullptr);
    EXPECT_EQ(mapper->GetGeometryBaseNode(), node.GetPointer());

    storage = nullptr;
    EXPECT_EQ(mapper->GetDataStorage(), nullptr);
    bool nodeDeleted = false;
    node->AddObserver(itk::DeleteEvent(), [&](const itk::EventObject&) { nodeDeleted = true; });
    mapper = nullptr;
    node = nullptr;
    EXPECT_TRUE(nodeDeleted);
}

// Views over one volume, no drawing: Paint is called directly with a collector of the test's own.
class CrossLinesTest : public testing::Test {
protected:
    void SetUp() override {
        volume = std::make_unique<VolumeNode>(std::array<unsigned, 3>{512, 512, 100},
                                              std::array<float, 3>{0.5f, 0.5f, 2.0f},
                                              std::array<float, 3>{0, 0, 0});
    }
    void TearDown() override {
        GLMapper::g_currentLinePrimActor = nullptr;
        views.clear();
        volume.reset();
    }
    TestSliceView& view(int mode, int size = 512) {
        views.push_back(std::make_unique<TestSliceView>(size, size));
        TestSliceView& v = *views.back();
        v.updateScene(volume->node);
        v.selectViewMode(mode);
        return v;
    }
    // What the other view's plane node paints into `shown`.
    std::vector<GLMapper::RepLine> paint(TestSliceView& shown, kova::DataNode* planeNode,
                                         bool collect = true) {
        // As the view adds other views' planes: visible in its renderer. (Views' renderers share one
        // name, and with it this list.)
        planeNode->SetVisibility(true, shown.renderer());
        std::vector<GLMapper::RepLine> lines;
        GLMapper::g_currentLinePrimActor = collect ? &lines : nullptr;
        auto* mapper = dynamic_cast<QenGeometry2DDataMapper2D*>(planeNode->GetMapper(1));
        EXPECT_NE(mapper, nullptr);
        if (mapper)
            mapper->Paint(shown.renderer());
        GLMapper::g_currentLinePrimActor = nullptr;
        return lines;
    }
    // A plane node of its own holding `plane` (referring to `reference`), with the cross-line mapper.
    kova::DataNode::Pointer planeNode(kova::PlaneGeometry* plane, const kova::BaseGeometry* reference) {
        plane->SetReferenceGeometry(reference);
        kova::PlaneGeometryData::Pointer data = kova::PlaneGeometryData::New();
        data->SetPlaneGeometry(plane);
        kova::DataNode::Pointer node = kova::DataNode::New();
        node->SetData(data);
        node->SetMapper(1, QenGeometry2DDataMapper2D::New());
        return node;
    }

    std::unique_ptr<VolumeNode> volume;
    std::vector<std::unique_ptr<TestSliceView>> views;
};

TEST_F(CrossLinesTest, PerpendicularPlanesGiveOneSegmentOnTheOutline) {
    TestSliceView& axial = view(0);
    TestSliceView& sagittal = view(2);
    const std::vector<GLMapper::RepLine> lines = paint(axial, sagittal.planeNode());
    ASSERT_EQ(lines.size(), 1u);
    // The sagittal middle plane lies on voxel column 256: x = 128 mm, 128.25 mm from the axial plane's
    // edge at -0.25, 256.5 display units at 0.5 mm per unit; the segment ends at the volume's outline,
    // half a voxel outside the voxel centres: the view's full height.
    EXPECT_NEAR(lines[0].x0, 256.5f, 1e-3f);
    EXPECT_NEAR(lines[0].x1, 256.5f, 1e-3f);
    EXPECT_NEAR(std::min(lines[0].y0, lines[0].y1), 0.0f, 1e-3f);
    EXPECT_NEAR(std::max(lines[0].y0, lines[0].y1), 512.0f, 1e-3f);
}

TEST_F(CrossLinesTest, NothingForTheOwnPlaneParallelPlanesOrNoCollector) {
    TestSliceView& axial = view(0);
    TestSliceView& otherAxial = view(0);
    TestSliceView& coronal = view(1);
    otherAxial.navigation()->GetSlice()->SetPos(10);
    EXPECT_TRUE(paint(axial, axial.planeNode()).empty()) << "the view's own plane";
    EXPECT_TRUE(paint(axial, otherAxial.planeNode()).empty()) << "a parallel plane";
    EXPECT_TRUE(paint(axial, coronal.planeNode(), false).empty()) << "no collector";
    EXPECT_EQ(paint(axial, coronal.planeNode()).size(), 1u) << "the coronal plane";
}

TEST_F(CrossLinesTest, APlaneTouchingTheBoxAlongAnEdgeOrWithoutAVolumeGivesNothing) {
    TestSliceView& axial = view(0);
    kova::Geometry3D::Pointer box = kova::Geometry3D::New();
    const std::array<float, 6> bounds = {0, 256, 0, 256, 0, 200};
    box->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds.data()));

    // Touching the box only along its edge x = 256, z = 200: the axial plane (z near 100) cuts it in
    // a line beside the box.
    kova::PlaneGeometry::Pointer edgePlane = kova::PlaneGeometry::New();
    edgePlane->InitializePlane(P(256, 0, 200), kova::Normalized(V(1, 0, 1)));
    EXPECT_TRUE(paint(axial, planeNode(edgePlane, box)).empty());

    // The same perpendicular cut works through a Geometry3D, and stops silently through any other
    // reference geometry.
    kova::PlaneGeometry::Pointer perpendicular = kova::PlaneGeometry::New();
    perpendicular->InitializePlane(P(128, 0, 0), V(1, 0, 0));
    EXPECT_EQ(paint(axial, planeNode(perpendicular, box)).size(), 1u);
    kova::SlicedGeometry3D::Pointer sliced = kova::SlicedGeometry3D::New();
    sliced->InitializeSlicedGeometry(1);
    sliced->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds.data()));
    kova::PlaneGeometry::Pointer other = kova::PlaneGeometry::New();
    other->InitializePlane(P(128, 0, 0), V(1, 0, 0));
    EXPECT_TRUE(paint(axial, planeNode(other, sliced)).empty());
}

TEST_F(CrossLinesTest, TheColourIsThePlaneNodesForTheRenderer) {
    TestSliceView& axial = view(0);
    TestSliceView& sagittal = view(2);
    struct Row {
        const char* what;
        bool colour, opacity, forRenderer;
        std::array<float, 4> rgba;
    };
    const Row rows[] = {
        {"white and opaque without properties", false, false, false, {1, 1, 1, 1}},
        {"global colour and opacity", true, true, false, {0.25f, 0.5f, 0.75f, 0.5f}},
        {"the renderer's own colour", true, false, true, {0.25f, 0.5f, 0.75f, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        kova::DataNode::Pointer node = sagittal.planeNode();
        node->GetPropertyList()->Clear();
        node->GetPropertyList(axial.renderer())->Clear();
        const float rgb[3] = {0.25f, 0.5f, 0.75f};
        const kova::BaseRenderer* owner = row.forRenderer ? axial.renderer() : nullptr;
        if (row.colour)
            node->SetColor(rgb, owner);
        if (row.opacity)
            node->SetProperty("opacity", kova::FloatProperty::New(0.5f), owner);
        const std::vector<GLMapper::RepLine> lines = paint(axial, node);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ((std::array<float, 4>{lines[0].r, lines[0].g, lines[0].b, lines[0].a}), row.rgba);
    }
}

TEST_F(CrossLinesTest, InteriorParametersCutGapsOfTheGapSize) {
    TestSliceView& axial = view(0, 100);
    auto* mapper = dynamic_cast<QenGeometry2DDataMapper2D*>(axial.planeNode()->GetMapper(1));
    ASSERT_NE(mapper, nullptr);
    // A horizontal line of 100 display units across the middle of the view.
    kova::DisplayGeometry* display = axial.renderer()->GetDisplayGeometry();
    kova::Point2D left, right;
    display->DisplayToWorld(kova::test::P2(0, 50), left);
    display->DisplayToWorld(kova::test::P2(100, 50), right);
    struct Row {
        std::vector<float> parameters;
        std::vector<std::array<float, 2>> segments; // along the line, in display units
    };
    const Row rows[] = {
        {{0, 1}, {{0, 100}}},
        {{0, 0.5f, 1}, {{0, 45}, {55, 100}}},
        {{1, 0.5f, 0}, {{0, 45}, {55, 100}}},
        {{0, 0.3f, 0.35f, 1}, {{0, 25}, {40, 100}}},
        {{0, 0.02f, 1}, {{7, 100}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.parameters));
        std::vector<GLMapper::RepLine> lines;
        GLMapper::g_currentLinePrimActor = &lines;
        Line<float, 2> line(left, right - left);
        std::vector<float> parameters = row.parameters;
        mapper->DrawLine(axial.renderer(), 100, line, parameters, nullptr, false, 10);
        GLMapper::g_currentLinePrimActor = nullptr;
        ASSERT_EQ(lines.size(), row.segments.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i].x0, row.segments[i][0], 1e-3f);
            EXPECT_NEAR(lines[i].x1, row.segments[i][1], 1e-3f);
            EXPECT_NEAR(lines[i].y0, 50, 1e-3f);
            EXPECT_NEAR(lines[i].y1, 50, 1e-3f);
        }
    }
}

// The frame as the view renders it: the cross line reaches the view's collector.
class CrossLinesFrameTest : public qen::test::GLTest {};

TEST_F(CrossLinesFrameTest, TheSagittalMiddlePlaneIsOneVerticalLineOverTheAxialView) {
    VolumeNode volume({512, 512, 100}, {0.5f, 0.5f, 2.0f}, {0, 0, 0});
    qen::test::TestCubeVolume cubes(512, 512, 100, 2);
    setTarget(512, 512);
    context.bindTarget();
    {
        TestSliceView axial(512, 512);
        TestSliceView sagittal(512, 512);
        sagittal.updateScene(volume.node);
        sagittal.selectViewMode(2);
        axial.updateScene(volume.node, {&sagittal});
        axial.selectViewMode(0);
        ASSERT_TRUE(axial.frame(cubes));
        EXPECT_EQ(GLMapper::g_currentLinePrimActor, nullptr);
        ASSERT_EQ(axial.lines.size(), 1u);
        const GLMapper::RepLine& line = axial.lines[0];
        EXPECT_NEAR(line.x0, 256.5f, 1e-3f);
        EXPECT_NEAR(line.x1, 256.5f, 1e-3f);
        EXPECT_NEAR(std::min(line.y0, line.y1), 0.0f, 1e-3f);
        EXPECT_NEAR(std::max(line.y0, line.y1), 512.0f, 1e-3f);
        // The view's own plane node is not drawn in its own storage, and a view without the other's
        // plane collects nothing.
        ASSERT_TRUE(sagittal.frame(cubes));
        EXPECT_TRUE(sagittal.lines.empty());
    }
}

} // namespace
