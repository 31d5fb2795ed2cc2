// The 3D view's mappers in views driven as the viewer drives them:
// - Outline3D: the grey box around every voxel, kept for an uninitialised image, deaf to "color".
// - Plane3D: visibility, the box and tube radius from the reference geometry or nothing, normals,
//   two-sided colours and the tube's colour from the plane's own 2D renderer.
#include "core-kova/kovaQenGeometry2DDataVtkMapper3D.h"

#include "core-kova/kovaColorProperty.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaGeometryTesting.h"
#include "core-kova/kovaPlaneGeometryData.h"
#include "core-kova/kovaQenImageVtkMapper3D.h"
#include "core-kova/kovaSurface.h"
#include "support/qenGLTestFixture.h"
#include "support/qenTestSliceView.h"

#include <gtest/gtest.h>
#include <vtkActor.h>
#include <vtkAssembly.h>
#include <vtkHedgeHog.h>
#include <vtkOutlineSource.h>
#include <vtkProp3DCollection.h>
#include <vtkProperty.h>
#include <vtkTubeFilter.h>

#include <memory>

namespace {

using kova::QenGeometry2DDataVtkMapper3D;
using kova::QenImageVtkMapper3D;
using qen::test::TestSliceView;
using qen::test::VolumeNode;

class View3DTest : public qen::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setTarget(64, 64);
        context.bindTarget();
        view = std::make_unique<TestSliceView>(64, 64);
    }
    void TearDown() override {
        context.bindTarget();
        view.reset();
        GLTest::TearDown();
    }
    std::unique_ptr<TestSliceView> view;
};

// ------------------------------------------------------------------------------------------------
// Outline3D

using Outline3D = View3DTest;

TEST_F(Outline3D, EnclosesEveryVoxelAndKeepsItsBoundsForAnUninitialisedImage) {
    VolumeNode volume({512, 512, 200}, {0.5f, 0.5f, 2.0f}, {0, 0, 0});
    QenImageVtkMapper3D::Pointer mapper = QenImageVtkMapper3D::New();
    volume.node->SetMapper(2, mapper);
    mapper->Update(view->renderer());
    const double expected[6] = {-0.5, 511.5, -0.5, 511.5, -0.5, 199.5};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(mapper->GetOutlineSource()->GetBounds()[i], expected[i]) << i;
    EXPECT_TRUE(mapper->GetOutlineActor()->GetVisibility());

    kova::Image::Pointer empty = kova::Image::New();
    ASSERT_FALSE(empty->IsInitialized());
    volume.node->SetData(empty);
    mapper->Update(view->renderer());
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(mapper->GetOutlineSource()->GetBounds()[i], expected[i]) << i;
}

TEST_F(Outline3D, StaysGreyWhateverTheNodesColour) {
    VolumeNode volume({16, 16, 16}, {1, 1, 1}, {0, 0, 0});
    QenImageVtkMapper3D::Pointer mapper = QenImageVtkMapper3D::New();
    volume.node->SetMapper(2, mapper);
    const float red[3] = {1, 0, 0};
    volume.node->SetColor(red);
    mapper->Update(view->renderer());
    mapper->ApplyProperties(mapper->GetOutlineActor(), view->renderer());
    double rgb[3];
    mapper->GetOutlineActor()->GetProperty()->GetColor(rgb);
    EXPECT_DOUBLE_EQ(rgb[0], 0.5);
    EXPECT_DOUBLE_EQ(rgb[1], 0.5);
    EXPECT_DOUBLE_EQ(rgb[2], 0.5);
    EXPECT_FALSE(mapper->GetOutlineActor()->GetProperty()->GetLighting());
    EXPECT_EQ(mapper->GetVtkProp(nullptr), mapper->GetOutlineActor());
}

// ------------------------------------------------------------------------------------------------
// Plane3D

// A plane node as a 2D view's current plane: the axial plane through the middle of a 256³ image
// geometry, with the 3D mapper in slot 2.
struct PlaneNode {
    explicit PlaneNode(bool withReference = true) {
        reference = kova::Geometry3D::New();
        const float bounds[6] = {0, 256, 0, 256, 0, 256};
        reference->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds));
        reference->ImageGeometryOn();
        kova::PlaneGeometry::Pointer plane = kova::PlaneGeometry::New();
        if (withReference)
            plane->InitializeStandardPlane(reference, kova::PlaneGeometry::Axial, 128);
        else
            plane->InitializeStandardPlane(256, 256);
        data = kova::PlaneGeometryData::New();
        data->SetPlaneGeometry(plane);
        node = kova::DataNode::New();
        node->SetData(data);
        mapper = QenGeometry2DDataVtkMapper3D::New();
        node->SetMapper(2, mapper);
    }
    kova::Geometry3D::Pointer reference;
    kova::PlaneGeometryData::Pointer data;
    kova::DataNode::Pointer node;
    QenGeometry2DDataVtkMapper3D::Pointer mapper;
};

using Plane3D = View3DTest;

TEST_F(Plane3D, AnInvisiblePlaneHidesImagesAndTubeAndComputesNothing) {
    PlaneNode plane;
    plane.node->SetVisibility(false, view->renderer());
    plane.mapper->Update(view->renderer());
    EXPECT_FALSE(plane.mapper->GetImageAssembly()->GetVisibility());
    EXPECT_FALSE(plane.mapper->GetEdgeActor()->GetVisibility());
    EXPECT_EQ(plane.mapper->GetSurfaceCreator()->GetNumberOfIndexedInputs(), 0u);
    EXPECT_EQ(plane.mapper->GetImageAssembly()->GetParts()->GetNumberOfItems(), 0);
}

TEST_F(Plane3D, AnImageReferenceGivesTheHalfVoxelBoxAndADiagonalTube) {
    PlaneNode plane;
    plane.mapper->Update(view->renderer());
    const kova::PlaneGeometryDataToSurfaceFilter* creator = plane.mapper->GetSurfaceCreator();
    ASSERT_TRUE(creator->GetUseBoundingBox());
    ASSERT_NE(creator->GetBoundingBox(), nullptr);
    const auto b = creator->GetBoundingBox()->GetBounds();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(b[2 * i], -0.5f) << i;
        EXPECT_FLOAT_EQ(b[2 * i + 1], 255.5f) << i;
    }
    // The diagonal of a 256-unit cube, computed here, over 450.
    EXPECT_NEAR(plane.mapper->GetEdgeTuber()->GetRadius(), std::sqrt(3.0) * 256 / 450, 1e-5);
    EXPECT_TRUE(plane.mapper->GetImageAssembly()->GetVisibility());
    EXPECT_TRUE(plane.mapper->GetEdgeActor()->GetVisibility());
}

TEST_F(Plane3D, NoReferenceAndNoStorageGiveTheQuadAndARadiusOfOne) {
    PlaneNode plane(false);
    plane.mapper->Update(view->renderer());
    EXPECT_FALSE(plane.mapper->GetSurfaceCreator()->GetUseBoundingBox());
    EXPECT_DOUBLE_EQ(plane.mapper->GetEdgeTuber()->GetRadius(), 1.0);
    vtkPolyData* mesh = plane.mapper->GetSurfaceCreator()->GetOutput()->GetVtkPolyData(0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumberOfCells(), 1);
}

TEST_F(Plane3D, NormalsAreAddedAndRemovedOnceAndInversionFlipsThem) {
    PlaneNode plane;
    vtkProp3DCollection* parts = plane.mapper->GetPropAssembly()->GetParts();
    EXPECT_EQ(parts->GetNumberOfItems(), 2);
    plane.node->SetBoolProperty("draw normals 3D", true);
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        plane.node->SetBoolProperty("invert normals", invert);
        plane.mapper->Update(view->renderer());
        plane.mapper->Update(view->renderer());
        EXPECT_EQ(parts->GetNumberOfItems(), 4);
        EXPECT_TRUE(parts->IsItemPresent(plane.mapper->GetFrontNormalsActor()));
        EXPECT_TRUE(parts->IsItemPresent(plane.mapper->GetBackNormalsActor()));
        EXPECT_DOUBLE_EQ(plane.mapper->GetFrontHedgeHog()->GetScaleFactor(), invert ? 1.0 : -1.0);
        EXPECT_DOUBLE_EQ(plane.mapper->GetBackHedgeHog()->GetScaleFactor(), invert ? -1.0 : 1.0);
    }
    plane.node->SetBoolProperty("draw normals 3D", false);
    plane.mapper->Update(view->renderer());
    plane.mapper->Update(view->renderer());
    EXPECT_EQ(parts->GetNumberOfItems(), 2);
    EXPECT_FALSE(parts->IsItemPresent(plane.mapper->GetFrontNormalsActor()));
}

TEST_F(Plane3D, ColorTwoSidesSwapsTheFacesWithInversion) {
    struct Case {
        bool invert;
        double face[3];
        double back[3];
    };
    const Case cases[] = {{false, {1, 0, 0}, {0, 0, 1}}, {true, {0, 0, 1}, {1, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invert);
        PlaneNode plane;
        plane.node->SetBoolProperty("color two sides", true);
        plane.node->SetBoolProperty("invert normals", c.invert);
        plane.mapper->Update(view->renderer());
        double face[3], back[3];
        plane.mapper->GetBackgroundActor()->GetProperty()->GetColor(face);
        plane.mapper->GetBackgroundActor()->GetBackfaceProperty()->GetColor(back);
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(face[i], c.face[i]) << i;
            EXPECT_DOUBLE_EQ(back[i], c.back[i]) << i;
        }
    }
}

TEST_F(Plane3D, TheTubeTakesTheColourOfThePlanesOwnLiveRenderer) {
    // The view's own plane node names its renderer; a node without the property gets white.
    kova::DataNode* viewPlane = view->planeNode();
    const float green[3] = {0, 1, 0};
    viewPlane->SetColor(green, view->renderer());
    QenGeometry2DDataVtkMapper3D::Pointer mapper = QenGeometry2DDataVtkMapper3D::New();
    viewPlane->SetMapper(2, mapper);
    view->selectViewMode(0);
    EXPECT_EQ(mapper->GetPlaneRenderer(), view->renderer());
    // The same renderer stands in for the 3D one here: the plane is shown in it.
    viewPlane->SetVisibility(true, view->renderer());

    PlaneNode other;
    other.node->SetColor(green);
    struct Case {
        const char* name;
        QenGeometry2DDataVtkMapper3D* mapper;
        double rgb[3];
    };
    const Case cases[] = {{"named renderer", mapper, {0, 1, 0}},
                          {"no renderer property", other.mapper, {1, 1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.mapper->Update(view->renderer());
        double rgb[3];
        c.mapper->GetEdgeActor()->GetProperty()->GetColor(rgb);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(rgb[i], c.rgb[i]) << i;
    }
    viewPlane->SetMapper(2, nullptr);
}

} // namespace
