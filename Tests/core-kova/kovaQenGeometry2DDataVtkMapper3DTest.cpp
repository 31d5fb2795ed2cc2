// The 3D view's mappers in views driven as the viewer drives them:
// - Outline3D: the grey box around every voxel, kept for an uninitialised image, deaf to "color",
//   drawn by nothing while the node is invisible.
// - Plane3D: visibility, the box and tube radius from the reference geometry, the storage or nothing,
//   normals, two-sided colours, the tube's colour from the plane's own live 2D renderer, images stacked
//   by layer, dying 2D mappers, an empty mesh, a texture without a render mode.
// - Plane3D.Shared: the 3D copy of a slice shares the 2D mapper's property and texture, uploaded once.
// - View3D.Pictures: the CT phantom's three planes in a 3D view against a golden and lit probes.
#include "core-kova/kovaQenGeometry2DDataVtkMapper3D.h"

#include "core-kova/kovaColorProperty.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaGeometryTesting.h"
#include "core-kova/kovaPlaneGeometryData.h"
#include "core-kova/kovaQenImageVtkMapper3D.h"
#include "core-kova/kovaSliceViewTesting.h"
#include "core-kova/kovaSlicedGeometry3D.h"
#include "core-kova/kovaSurface.h"
#include "minivtk/vtkQenOpenGLTexture.h"
#include "minivtk/vtkQenShaderCode.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenLogLines.h"
#include "support/qenTestSliceView.h"

#include <gtest/gtest.h>
#include <vtkActor.h>
#include <vtkAssembly.h>
#include <vtkCamera.h>
#include <vtkHedgeHog.h>
#include <vtkOutlineSource.h>
#include <vtkPolyData.h>
#include <vtkProp3DCollection.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkShaderProperty.h>
#include <vtkTubeFilter.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using kova::QenGeometry2DDataVtkMapper3D;
using kova::QenImageVtkMapper3D;
using kova::test::CountingSliceMapper;
using kova::test::Phantom;
using kova::test::Volume;
using qen::test::RGBA;
using qen::test::RGBAPicture;
using qen::test::TestSliceView;
using qen::test::VolumeNode;

// Base fixture for the tests below: `view` is a ready 64 x 64 view whose renderer serves tests
// that only need something to update a mapper with, while `openView` collects further views for
// tests that need real scenes or pictures.
class View3DTest : public qen::test::GLTest {
protected:
    // The base set-up may skip or fail, for instance without a usable GL context, so the views are
    // created after that check. In that case `view` stays null and the test body does not run.
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setTarget(64, 64);
        context.bindTarget();
        view = std::make_unique<TestSliceView>(64, 64);
    }
    // GoogleTest calls this even after a skipped set-up, so `view` may be null here. The views
    // have to go before the base fixture does, with its target bound, because they were created
    // against that fixture's context.
    void TearDown() override {
        context.bindTarget();
        views.clear();
        view.reset();
        GLTest::TearDown();
    }
    // A 2D view (modes 0 to 2) showing `volumes` (the last one as its volume), or a 3D view (mode 3)
    // showing them with the planes of `others`.
    TestSliceView& openView(int size, int mode, const std::vector<kova::DataNode*>& volumes,
                            const std::vector<TestSliceView*>& others = {}) {
        // Views are held by pointer so that the references handed out stay valid when a later call
        // makes the vector grow; tests keep two to four of them at once.
        views.push_back(std::make_unique<TestSliceView>(size, size));
        TestSliceView& opened = *views.back();
        // The planes of `others` go in with the last volume alone. For volumes {a, b}, a is added
        // with an empty list and b with the planes, so no plane is added twice.
        for (size_t i = 0; i < volumes.size(); ++i)
            opened.updateScene(volumes[i], i + 1 == volumes.size() ? others : std::vector<TestSliceView*>{});
        // Without a volume the other views' planes are added as the scene adds them.
        for (TestSliceView* other : volumes.empty() ? others : std::vector<TestSliceView*>{}) {
            // Visibility is set for the opened view's renderer, which leaves the plane's setting
            // in its own 2D view untouched.
            other->planeNode()->SetVisibility(true, opened.renderer());
            opened.storage->Add(other->planeNode());
        }
        // The mode is selected last, once the storage holds the volumes and planes that it has to
        // show.
        opened.selectViewMode(mode);
        return opened;
    }
    // A frame of `shown` read back from the picture rig's target of the view's size.
    RGBAPicture frame(TestSliceView& shown, Volume& volume) {
        // Views of different sizes share one target, 64 and 256 pixels here, so it is set to the
        // size of the view's window before each drawing. A target left from another view would
        // give a picture of the wrong size.
        setTarget(shown.window->GetSize()[0], shown.window->GetSize()[1]);
        context.bindTarget();
        // A failed frame is reported but does not stop the test, so the pixels read back
        // afterwards mean nothing once this check has failed.
        EXPECT_TRUE(shown.frame(volume.cubes));
        return context.readPixels();
    }
    // A fixed camera looking at `centre` from `distance` along `direction`, z up.
    static void aim(TestSliceView& shown, const kova::Point3D& centre, const double direction[3],
                    double distance) {
        // `direction` is not normalised, so the true distance is `distance` times its length: {0,
        // -0.4, 1} has length 1.077, and a distance of 150 puts the camera about 161.6 from the
        // centre. It must not run along z, which is used as the up vector.
        vtkCamera* camera = shown.renderer()->GetVtkRenderer()->GetActiveCamera();
        camera->SetFocalPoint(centre[0], centre[1], centre[2]);
        camera->SetPosition(centre[0] + direction[0] * distance, centre[1] + direction[1] * distance,
                            centre[2] + direction[2] * distance);
        camera->SetViewUp(0, 0, 1);
        camera->SetViewAngle(30);
    }
    // Copies the parts in the assembly's own order, which lets tests compare the stacking with a
    // plain vector. The pointers are borrowed and hold no reference.
    static std::vector<vtkProp3D*> partsOf(vtkAssembly* assembly) {
        std::vector<vtkProp3D*> parts;
        vtkProp3DCollection* collection = assembly->GetParts();
        for (int i = 0; i < collection->GetNumberOfItems(); ++i)
            parts.push_back(vtkProp3D::SafeDownCast(collection->GetItemAsObject(i)));
        return parts;
    }
    // The 3D mapper files its actors under the image's 2D mapper, the one in slot 1, so the lookup
    // goes through that and not through the node. The result is null when there is no record for
    // it.
    static vtkActor* actorOf(QenGeometry2DDataVtkMapper3D* mapper, kova::DataNode* image) {
        auto* imageMapper = dynamic_cast<kova::QenImageVtkMapper2D*>(image->GetMapper(1));
        const auto found = mapper->GetImageActors().find(imageMapper);
        return found == mapper->GetImageActors().end() ? nullptr : found->second.m_Actor;
    }

    std::unique_ptr<TestSliceView> view;
    std::vector<std::unique_ptr<TestSliceView>> views;
};

// ------------------------------------------------------------------------------------------------
// Outline3D

using Outline3D = View3DTest;

// Bounds run from minus half a voxel to the size minus half a voxel: 512 columns give -0.5 to
// 511.5 and 200 slices give -0.5 to 199.5. The spacing of 0.5 and 2 does not show in them, so the
// outline source works in index units.
TEST_F(Outline3D, EnclosesEveryVoxelAndKeepsItsBoundsForAnUninitialisedImage) {
    VolumeNode volume({512, 512, 200}, {0.5f, 0.5f, 2.0f}, {0, 0, 0});
    QenImageVtkMapper3D::Pointer mapper = QenImageVtkMapper3D::New();
    volume.node->SetMapper(2, mapper);
    mapper->Update(view->renderer());
    const double expected[6] = {-0.5, 511.5, -0.5, 511.5, -0.5, 199.5};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(mapper->GetOutlineSource()->GetBounds()[i], expected[i]) << i;
    EXPECT_TRUE(mapper->GetOutlineActor()->GetVisibility());

    // The second half depends on the first update having filled the outline: the same mapper now
    // gets an image without a geometry of its own to offer and must leave the earlier box as it
    // was.
    kova::Image::Pointer empty = kova::Image::New();
    ASSERT_FALSE(empty->IsInitialized());
    volume.node->SetData(empty);
    mapper->Update(view->renderer());
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(mapper->GetOutlineSource()->GetBounds()[i], expected[i]) << i;
}

TEST_F(Outline3D, FollowsTimeStepZeroWhateverTheRenderersStep) {
    kova::Image::Pointer image = kova::Image::New();
    const unsigned sizes[4] = {16, 16, 8, 2};
    image->Initialize(kova::MakeScalarPixelType(kova::ComponentType::UnsignedShort), 4, sizes, 1);
    // Both steps must have a geometry of their own. If they shared one, widening step 1 below
    // would widen step 0 too and the test could not tell them apart.
    ASSERT_NE(image->GetGeometry(1), image->GetGeometry(0));
    const float wider[6] = {0, 64, 0, 64, 0, 32};
    // Step 1 is made four times as large, so an outline taken from the renderer's step would end
    // at 63.5 and 31.5 instead of 15.5 and 7.5.
    image->GetGeometry(1)->SetBounds(kova::BaseGeometry::BoundsArrayType(wider));
    kova::DataNode::Pointer node = kova::DataNode::New();
    node->SetData(image);
    QenImageVtkMapper3D::Pointer mapper = QenImageVtkMapper3D::New();
    node->SetMapper(2, mapper);
    // The renderer shows the image's second step.
    view->renderer()->SetWorldTimeGeometry(image->GetTimeGeometry());
    view->renderer()->SetTimeStep(1);
    mapper->Update(view->renderer());
    // Confirms that the renderer's step did reach the mapper; otherwise a mapper still at step 0
    // would pass the bounds check without showing anything.
    ASSERT_EQ(mapper->GetTimestep(), 1u);
    const double expected[6] = {-0.5, 15.5, -0.5, 15.5, -0.5, 7.5};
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
    // The properties are applied once more by hand, directly on the outline actor, so that the
    // check also covers this route by which the node's red could reach it.
    mapper->ApplyProperties(mapper->GetOutlineActor(), view->renderer());
    double rgb[3];
    mapper->GetOutlineActor()->GetProperty()->GetColor(rgb);
    EXPECT_DOUBLE_EQ(rgb[0], 0.5);
    EXPECT_DOUBLE_EQ(rgb[1], 0.5);
    EXPECT_DOUBLE_EQ(rgb[2], 0.5);
    EXPECT_FALSE(mapper->GetOutlineActor()->GetProperty()->GetLighting());
    // The prop is asked for with a null renderer: the mapper has one outline actor, and the answer
    // does not depend on the view.
    EXPECT_EQ(mapper->GetVtkProp(nullptr), mapper->GetOutlineActor());
}

TEST_F(Outline3D, AnInvisibleNodeDrawsNothingWhileTheActorStaysVisible) {
    Volume volume({32, 32, 16}, {1, 1, 2});
    TestSliceView& view3D = openView(64, 3, {volume.node->node});
    auto* mapper = dynamic_cast<QenImageVtkMapper3D*>(volume.node->node->GetMapper(2));
    ASSERT_NE(mapper, nullptr);
    struct Row {
        bool visible;
        bool drawn;
    };
    // The visible row comes first: it proves that the outline lights pixels in this view at all,
    // without which an empty second picture would say nothing about visibility.
    for (const Row& row : {Row{true, true}, Row{false, false}}) {
        SCOPED_TRACE(row.visible);
        volume.node->node->SetVisibility(row.visible, view3D.renderer());
        const RGBAPicture picture = frame(view3D, volume);
        int lit = 0;
        // Counting non-zero red is enough to find the outline, as its grey has equal channels. The
        // invisible row expects a count of exactly zero, so the background must be black.
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                lit += picture.pixel(x, y)[0] > 0 ? 1 : 0;
        EXPECT_EQ(lit > 0, row.drawn) << lit << " pixels drawn";
        // Hiding works through the node's visibility and not through the actor's own flag, which
        // has to stay on in both rows.
        EXPECT_TRUE(mapper->GetOutlineActor()->GetVisibility());
    }
}

// ------------------------------------------------------------------------------------------------
// Plane3D

// A plane node as a 2D view's current plane: the axial plane through the middle of a 256³ image
// geometry, with the 3D mapper in slot 2.
struct PlaneNode {
    // With a reference the plane is cut from the 256-unit geometry at position 128; without one it
    // is a bare 256 x 256 plane that knows no reference geometry. The member `reference` is filled
    // in both cases but is attached to the plane only in the first.
    explicit PlaneNode(bool withReference = true) {
        reference = kova::Geometry3D::New();
        const float bounds[6] = {0, 256, 0, 256, 0, 256};
        reference->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds));
        // Marks the bounds as those of an image, which is what makes the mapper's box shift by
        // half a voxel, from 0..256 to -0.5..255.5.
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

// The mapper is fresh, so the absence of inputs on the surface creator and of parts in the
// assembly shows that the update returned before it set up any geometry, and did not merely hide
// the result.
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
    // Bounds come as minimum and maximum for x, y and z in turn, hence the indices 2i and 2i + 1.
    // The half-voxel shift moves both ends alike, so the edge length stays 256 and the radius
    // below comes to about 0.985.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(b[2 * i], -0.5f) << i;
        EXPECT_FLOAT_EQ(b[2 * i + 1], 255.5f) << i;
    }
    // The diagonal of a 256-unit cube, computed here, over 450.
    EXPECT_NEAR(plane.mapper->GetEdgeTuber()->GetRadius(), std::sqrt(3.0) * 256 / 450, 1e-5);
    EXPECT_TRUE(plane.mapper->GetImageAssembly()->GetVisibility());
    EXPECT_TRUE(plane.mapper->GetEdgeActor()->GetVisibility());
}

// With neither a reference geometry nor a storage there is no box to clip against or to scale the
// tube by: the plane's own rectangle becomes a single cell and the radius falls back to 1.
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
    // This is the assembly's live collection and not a copy, so its counts follow the updates
    // below. The two parts present from the start are there without normals.
    vtkProp3DCollection* parts = plane.mapper->GetPropAssembly()->GetParts();
    EXPECT_EQ(parts->GetNumberOfItems(), 2);
    plane.node->SetBoolProperty("draw normals 3D", true);
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        plane.node->SetBoolProperty("invert normals", invert);
        plane.mapper->Update(view->renderer());
        // The repeated update is deliberate: a mapper that added its normals on each pass would
        // reach six parts instead of four.
        plane.mapper->Update(view->renderer());
        EXPECT_EQ(parts->GetNumberOfItems(), 4);
        EXPECT_TRUE(parts->IsItemPresent(plane.mapper->GetFrontNormalsActor()));
        EXPECT_TRUE(parts->IsItemPresent(plane.mapper->GetBackNormalsActor()));
        // Inversion swaps the signs of the two scale factors: front -1 and back 1 normally, front
        // 1 and back -1 when inverted, so the arrows change sides while the actors stay the same.
        EXPECT_DOUBLE_EQ(plane.mapper->GetFrontHedgeHog()->GetScaleFactor(), invert ? 1.0 : -1.0);
        EXPECT_DOUBLE_EQ(plane.mapper->GetBackHedgeHog()->GetScaleFactor(), invert ? -1.0 : 1.0);
    }
    plane.node->SetBoolProperty("draw normals 3D", false);
    // Updating twice again checks that removing normals that are already gone does no harm to the
    // two remaining parts.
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
        // A new plane for each case keeps colours set by the previous one from passing as the
        // result of this one.
        PlaneNode plane;
        plane.node->SetBoolProperty("color two sides", true);
        plane.node->SetBoolProperty("invert normals", c.invert);
        plane.mapper->Update(view->renderer());
        double face[3], back[3];
        // The two sides are the front and back-face properties of one background actor: red in
        // front and blue behind, exchanged when the normals are inverted.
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
    // The colour is stored for this renderer specifically. The tube can turn green only if the
    // mapper finds that renderer through the plane node and reads the colour for it.
    viewPlane->SetColor(green, view->renderer());
    QenGeometry2DDataVtkMapper3D::Pointer mapper = QenGeometry2DDataVtkMapper3D::New();
    viewPlane->SetMapper(2, mapper);
    view->selectViewMode(0);
    EXPECT_EQ(mapper->GetPlaneRenderer(), view->renderer());
    // The same renderer stands in for the 3D one here: the plane is shown in it.
    viewPlane->SetVisibility(true, view->renderer());

    PlaneNode other;
    // This node is green too, but its plane names no renderer. White in the second case therefore
    // shows that the mapper does not fall back to the node's general colour.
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
    // The plane node belongs to the view and outlives this function, so the local mapper is taken
    // out of slot 2 before the test returns.
    viewPlane->SetMapper(2, nullptr);
}

TEST_F(Plane3D, AReferenceOfAnotherClassCountsAsNone) {
    // The plane lies in a stack of planes, not in a 3D geometry: the storage's box when there is a
    // storage, else the plane's own quad with a radius of 1.
    VolumeNode volume({64, 64, 32}, {1, 1, 1}, {0, 0, 0});
    kova::StandaloneDataStorage::Pointer storage = kova::StandaloneDataStorage::New();
    storage->Add(volume.node);
    for (bool withStorage : {false, true}) {
        SCOPED_TRACE(withStorage);
        PlaneNode plane(false);
        kova::SlicedGeometry3D::Pointer stack = kova::SlicedGeometry3D::New();
        // The reference pointer is set but is of the sliced class, so the mapper has to check the
        // type and not just for null. The stack is a local that lives through the update below.
        plane.data->GetPlaneGeometry()->SetReferenceGeometry(stack);
        if (withStorage)
            plane.mapper->SetDataStorageForTexture(storage);
        plane.mapper->Update(view->renderer());
        const kova::PlaneGeometryDataToSurfaceFilter* creator = plane.mapper->GetSurfaceCreator();
        EXPECT_EQ(creator->GetUseBoundingBox(), withStorage);
        if (withStorage) {
            // The expected box is computed by the storage itself with the same property names, so
            // the test follows whatever the volume contributes instead of fixing numbers of its
            // own.
            const auto b = creator->GetBoundingBox()->GetBounds();
            const auto expected =
                storage->ComputeBoundingBox("visible", nullptr, "includeInBoundingBox")->GetBounds();
            double diagonal2 = 0;
            for (int i = 0; i < 6; ++i)
                EXPECT_FLOAT_EQ(b[i], expected[i]) << i;
            for (int i = 0; i < 3; ++i)
                diagonal2 += double(b[2 * i + 1] - b[2 * i]) * double(b[2 * i + 1] - b[2 * i]);
            // The storage's box feeds the same rule as a reference geometry does: the length of
            // its diagonal divided by 450.
            EXPECT_NEAR(plane.mapper->GetEdgeTuber()->GetRadius(), std::sqrt(diagonal2) / 450, 1e-5);
        } else {
            EXPECT_DOUBLE_EQ(plane.mapper->GetEdgeTuber()->GetRadius(), 1.0);
        }
        EXPECT_TRUE(plane.mapper->GetEdgeActor()->GetVisibility());
    }
}

TEST_F(Plane3D, ImagesStackByLayerAndEqualLayersKeepTheStoragesOrder) {
    // Layers 5, 2, none (1) and 2.
    VolumeNode a({32, 32, 8}, {1, 1, 1}, {0, 0, 0}), b({32, 32, 8}, {1, 1, 1}, {0, 0, 0}),
        c({32, 32, 8}, {1, 1, 1}, {0, 0, 0}), d({32, 32, 8}, {1, 1, 1}, {0, 0, 0});
    // Node c gets no layer and counts as layer 1, so it comes first. The expected order is c, then
    // b and d as stored, then a, with the background actor as the last part.
    a.node->SetIntProperty("layer", 5);
    b.node->SetIntProperty("layer", 2);
    d.node->SetIntProperty("layer", 2);
    qen::test::LogLines log;
    TestSliceView& axial = openView(64, 0, {a.node, b.node, c.node, d.node});
    TestSliceView& view3D = openView(64, 3, {}, {&axial});
    // The 3D mapper belongs to the axial view's plane node and is updated with the 3D view's
    // renderer: it gathers the images of the first view to show them in the second.
    QenGeometry2DDataVtkMapper3D* mapper = axial.planeMapper;
    mapper->Update(view3D.renderer());
    // The storage keeps its nodes by address: b and d, of equal layers, come in that order.
    std::vector<vtkProp3D*> layerTwo;
    // Addresses differ from run to run, so the order of the two equal layers is read from the
    // storage instead of being assumed.
    const kova::DataStorage::NodeSetConstPointer stored = axial.storage->GetAll();
    for (const kova::DataNode::Pointer& node : *stored)
        if (node == b.node || node == d.node)
            layerTwo.push_back(actorOf(mapper, node));
    ASSERT_EQ(layerTwo.size(), 2u);
    const std::vector<vtkProp3D*> expected = {actorOf(mapper, c.node), layerTwo[0], layerTwo[1],
                                              actorOf(mapper, a.node), mapper->GetBackgroundActor()};
    for (vtkProp3D* part : expected)
        ASSERT_NE(part, nullptr);
    EXPECT_EQ(partsOf(mapper->GetImageAssembly()), expected);
    // The next update rebuilds the same stack from the same actors.
    mapper->Update(view3D.renderer());
    EXPECT_EQ(partsOf(mapper->GetImageAssembly()), expected);
    // Four records after two updates: the actors are looked up again by their 2D mapper and not
    // created anew.
    EXPECT_EQ(mapper->GetImageActors().size(), 4u);
}

TEST_F(Plane3D, ADyingImageMapperTakesItsActorAndKeepsItsObservers) {
    VolumeNode first({32, 32, 8}, {1, 1, 1}, {0, 0, 0}), second({32, 32, 8}, {1, 1, 1}, {0, 0, 0});
    qen::test::LogLines log;
    TestSliceView& axial = openView(64, 0, {first.node, second.node});
    TestSliceView& view3D = openView(64, 3, {}, {&axial});
    QenGeometry2DDataVtkMapper3D* mapper = axial.planeMapper;
    mapper->Update(view3D.renderer());
    ASSERT_EQ(mapper->GetImageActors().size(), 2u);
    // Kept so that the last check can compare by address: the remaining image must keep this very
    // actor after its neighbour has gone.
    vtkActor* survivor = actorOf(mapper, second.node);

    // A listener placed after the 3D mapper's sees, while the mapper dies, that the record is gone and
    // that the 3D mapper's observer is still in place: nothing was removed from the dying mapper.
    auto* dying = dynamic_cast<kova::QenImageVtkMapper2D*>(first.node->GetMapper(1));
    // The tag is read now because the record that holds it is expected to be gone by the time the
    // listener runs.
    const unsigned long tag = mapper->GetImageActors().at(dying).m_ObserverTag;
    bool checked = false;
    auto listener = itk::CStyleCommand::New();
    // A C-style callback gets its context through one untyped pointer, so what it needs is bundled
    // here. The struct sits on the stack and has to live until the mapper dies, further down in
    // this function.
    struct Check {
        QenGeometry2DDataVtkMapper3D* mapper;
        kova::QenImageVtkMapper2D* dying;
        unsigned long tag;
        bool* checked;
    } check{mapper, dying, tag, &checked};
    listener->SetClientData(&check);
    listener->SetCallback([](itk::Object* caller, const itk::EventObject&, void* data) {
        auto* c = static_cast<Check*>(data);
        // ITK calls observers in the order in which they were added, so the 3D mapper's own
        // handler has already run and the record must be gone.
        EXPECT_EQ(c->mapper->GetImageActors().count(c->dying), 0u);
        // A handler that removed its observer while the event was being delivered would change the
        // list being walked. The tag must therefore still lead to a command at this point.
        EXPECT_NE(caller->GetCommand(c->tag), nullptr);
        *c->checked = true;
    });
    dying->AddObserver(itk::DeleteEvent(), listener);
    axial.storage->Remove(first.node);
    // Emptying the slot releases the mapper, whose destruction sends the event. Removing the node
    // from the storage was not enough, since `first` still holds the node and the node its mapper.
    // `dying` is a raw pointer and must not be used after this line.
    first.node->SetMapper(1, nullptr);
    // Guards against a listener that did not run, in which case the expectations inside it would
    // have passed unseen.
    EXPECT_TRUE(checked);

    mapper->Update(view3D.renderer());
    EXPECT_EQ(mapper->GetImageActors().size(), 1u);
    const std::vector<vtkProp3D*> expected = {survivor, mapper->GetBackgroundActor()};
    EXPECT_EQ(partsOf(mapper->GetImageAssembly()), expected);
}

TEST_F(Plane3D, WithoutALiveRendererOrAStorageNoImageIsDrawnAndTheRestIs) {
    VolumeNode volume({32, 32, 8}, {1, 1, 1}, {0, 0, 0});
    // This storage belongs to the test and not to the axial view, so in the last row the images
    // are still there and only the renderer is missing.
    kova::StandaloneDataStorage::Pointer images = kova::StandaloneDataStorage::New();
    qen::test::LogLines log;
    TestSliceView& view3D = openView(64, 3, {});
    // Held here and not in `views`, because the test destroys this view halfway through.
    auto axial = std::make_unique<TestSliceView>(64, 64);
    axial->updateScene(volume.node);
    axial->selectViewMode(0);
    const float green[3] = {0, 1, 0};
    // A counted reference keeps the plane node alive after its view is destroyed, so the last row
    // can still update a mapper on it.
    kova::DataNode::Pointer planeNode = axial->planeNode();
    planeNode->SetVisibility(true, view3D.renderer());
    planeNode->SetColor(green, axial->renderer());
    images->Add(volume.node);

    struct Row {
        const char* name;
        bool storage;
        bool liveRenderer;
        size_t images;
        double tube[3];
    };
    // The row that destroys the view must stay last, since the renderer cannot be brought back for
    // a row after it. Without it the tube turns white, as it does for a plane that names no
    // renderer.
    const Row rows[] = {{"storage and live renderer", true, true, 1, {0, 1, 0}},
                        {"no storage", false, true, 0, {0, 1, 0}},
                        {"renderer gone", true, false, 0, {1, 1, 1}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.liveRenderer)
            axial.reset();
        // A new mapper per row starts without records, so actors found in the first row cannot be
        // counted in the next.
        QenGeometry2DDataVtkMapper3D::Pointer mapper = QenGeometry2DDataVtkMapper3D::New();
        planeNode->SetMapper(2, mapper);
        if (row.storage)
            mapper->SetDataStorageForTexture(images);
        mapper->Update(view3D.renderer());
        EXPECT_EQ(mapper->GetImageActors().size(), row.images);
        // The one extra part is the background actor, which stays in the assembly when there are
        // no images to stack on it.
        EXPECT_EQ(size_t(mapper->GetImageAssembly()->GetParts()->GetNumberOfItems()), 1 + row.images);
        EXPECT_TRUE(mapper->GetImageAssembly()->GetVisibility());
        EXPECT_TRUE(mapper->GetEdgeActor()->GetVisibility());
        double rgb[3];
        mapper->GetEdgeActor()->GetProperty()->GetColor(rgb);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(rgb[i], row.tube[i]) << i;
        planeNode->SetMapper(2, nullptr);
    }
}

TEST_F(Plane3D, AnEmptyMeshHidesTheImagesWhileTheTubeKeepsTheLastOutline) {
    PlaneNode plane;
    plane.mapper->Update(view->renderer());
    vtkPolyData* tube = plane.mapper->GetEdgeTuber()->GetOutput();
    // VTK filters run on demand, so the tube filter has to be updated by hand before its output
    // holds points to count.
    plane.mapper->GetEdgeTuber()->Update();
    const vtkIdType outline = tube->GetNumberOfPoints();
    ASSERT_GT(outline, 0);

    vtkNew<vtkPolyData> empty;
    // Puts an empty mesh in place of the creator's result for step 0. The plane itself is left
    // unchanged, and the test relies on the next update keeping this mesh instead of building the
    // plane's again.
    plane.mapper->GetSurfaceCreator()->GetOutput()->SetVtkPolyData(empty, 0);
    plane.mapper->Update(view->renderer());
    EXPECT_FALSE(plane.mapper->GetImageAssembly()->GetVisibility());
    EXPECT_TRUE(plane.mapper->GetEdgeActor()->GetVisibility());
    // The tube filter is run again before counting: otherwise the old number could simply be
    // output that had not been refreshed after its input changed.
    plane.mapper->GetEdgeTuber()->Update();
    EXPECT_EQ(plane.mapper->GetEdgeTuber()->GetOutput()->GetNumberOfPoints(), outline);
}

TEST_F(Plane3D, ATextureWithoutARenderModeKeepsTheLitShaders) {
    Volume volume({32, 32, 8}, {1, 1, 1});
    TestSliceView& axial = openView(64, 0, {volume.node->node});
    TestSliceView& view3D = openView(64, 3, {volume.node->node}, {&axial});
    // One frame has to be drawn first: it fills the slice texture and its render mode, and gives
    // the actor the shader code that is compared below.
    frame(view3D, volume);
    vtkActor* actor = actorOf(axial.planeMapper, volume.node->node);
    ASSERT_NE(actor, nullptr);
    // The code is copied into strings because the shader property returns pointers to its own
    // buffers, which would not survive new code being set.
    const std::string vertex = actor->GetShaderProperty()->GetVertexShaderCode();
    const std::string fragment = actor->GetShaderProperty()->GetFragmentShaderCode();
    const char* litVertex = nullptr;
    const char* litFragment = nullptr;
    // The render mode is taken from the axial view's storage, as the texture is shared with it.
    // The final `true` asks for the lit variant of the sources.
    vtkGetShaderCodeByRenderMode(axial.sliceMapper()->GetLocalStorage(axial.renderer())->m_ShaderRenderMode,
                                 &litVertex, &litFragment, true);
    // Stops before a null pointer is compared with a string, which would be undefined behaviour.
    ASSERT_NE(litVertex, nullptr);
    EXPECT_EQ(vertex, litVertex);
    EXPECT_EQ(fragment, litFragment);

    // The slice texture loses its input: render mode 0, for which the shader table has no sources.
    qen::test::LogLines log;
    axial.sliceMapper()->GetLocalStorage(axial.renderer())->m_Texture->SetInputData(nullptr);
    axial.planeMapper->Update(view3D.renderer());
    // The lookup for mode 0 finds no sources, so the actor must keep the code it had instead of
    // being given null or empty shaders.
    EXPECT_EQ(actor->GetShaderProperty()->GetVertexShaderCode(), vertex);
    EXPECT_EQ(actor->GetShaderProperty()->GetFragmentShaderCode(), fragment);
}

// ------------------------------------------------------------------------------------------------
// Plane3D.Shared

// A slice texture that counts its uploads.
class CountingTexture : public vtkQenOpenGLTexture {
public:
    // Written out by hand instead of using VTK's macro. `InitializeObjectBase` is the registration
    // step that the macro would do, and the caller receives the first reference, which `vtkNew`
    // releases.
    static CountingTexture* New() {
        auto* texture = new CountingTexture;
        texture->InitializeObjectBase();
        return texture;
    }
    vtkTypeMacro(CountingTexture, vtkQenOpenGLTexture);
    // Load runs whenever the texture is drawn, but the base class moves its load time only when it
    // sends data. Comparing the time before and after therefore counts real uploads and not calls.
    void Load(vtkRenderer* renderer) override {
        const vtkMTimeType before = GetLoadTime();
        vtkQenOpenGLTexture::Load(renderer);
        if (GetLoadTime() != before)
            ++uploads;
    }
    int uploads = 0;

protected:
    CountingTexture() { RepeatOff(); }
};

using Plane3DShared = View3DTest;

TEST_F(Plane3DShared, TheSliceIsUploadedOnceAndALevelWindowChangesOnlyUniforms) {
    // A ramp along x from 0 to 252: both level windows below show part of it in greys.
    Volume volume({64, 64, 16}, {1, 1, 1});
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                volume.set(x, y, z, uint16_t(4 * x));
    CountingSliceMapper::Pointer sliceMapper = CountingSliceMapper::New();
    // The counting mapper goes into slot 1 before any view is opened, so that its counter covers
    // the first generation of the slice too.
    volume.node->node->SetMapper(1, sliceMapper);
    TestSliceView& axial = openView(64, 0, {volume.node->node});
    // Stored values lie 1024 above the level window's scale, so this means level 128 and width 256
    // in stored units: a range from 0 to 256, which holds the whole ramp.
    axial.setLevelWindow(-1024 + 128, 256);
    kova::QenImageVtkMapper2D::LocalStorage* slice = sliceMapper->GetLocalStorage(axial.renderer());
    vtkNew<CountingTexture> texture;
    // The texture is exchanged before the first frame, so both the axial slice and its 3D copy
    // pick up the counting one.
    slice->m_Texture = texture;
    TestSliceView& view3D = openView(64, 3, {volume.node->node}, {&axial});
    const double fromAbove[3] = {0, -0.4, 1};
    aim(view3D, kova::test::P(31.5f, 31.5f, 7.5f), fromAbove, 150);

    const RGBAPicture before = frame(view3D, volume);
    vtkActor* actor = actorOf(axial.planeMapper, volume.node->node);
    ASSERT_NE(actor, nullptr);
    // Compared by address: the 3D actor uses the very property of the 2D slice, and that is how
    // the texture attached to it comes along without a copy.
    EXPECT_EQ(actor->GetProperty(), slice->m_Actor->GetProperty());
    EXPECT_EQ(actor->GetProperty()->GetAllTextures().at("texture1"), texture.Get());
    EXPECT_EQ(sliceMapper->generated, 1);
    EXPECT_EQ(texture->uploads, 1);

    // Level 64 and width 128 in stored units, a range from 0 to 128. The value 64, at column 16,
    // moves from a quarter of the range to its middle, and columns from 32 on reach the upper end.
    axial.setLevelWindow(-1024 + 64, 128);
    const RGBAPicture after = frame(view3D, volume);
    EXPECT_EQ(sliceMapper->generated, 1) << "no regeneration";
    EXPECT_EQ(texture->uploads, 1) << "no new upload";
    // Level minus and plus half the window, in stored units: 0 and 128. These limits sit on the
    // shared texture, so the 3D copy follows the 2D view's level window without being told.
    EXPECT_FLOAT_EQ(texture->LwRangeMin, 64 - 64);
    EXPECT_FLOAT_EQ(texture->LwRangeMax, 64 + 64);
    int changed = 0;
    // The unchanged counters alone would also fit a plane that ignored the new window, so the
    // pictures are compared as well.
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            changed += after.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
    EXPECT_GT(changed, 100) << "the plane shows the new level window";
}

// ------------------------------------------------------------------------------------------------
// View3D.Pictures

// The phantom's axial, coronal and sagittal planes in a 3D view from a fixed camera above the front
// left corner, at level 40 / window 400.
class View3DPictures : public View3DTest {
protected:
    static constexpr int Size = 256;

    // The inherited set-up can itself end in a skip, so the check is repeated before anything is
    // built on the context. The planes come first, because the 3D view takes their plane nodes
    // when it is opened.
    void SetUp() override {
        View3DTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        phantom = std::make_unique<Phantom>();
        kova::DataNode* node = phantom->volume.node->node;
        for (int mode = 0; mode < 3; ++mode) {
            planes[mode] = &openView(Size, mode, {node});
            planes[mode]->setLevelWindow(40, 400);
            // The view's colour, as the viewer sets it on its plane.
            planes[mode]->planeNode()->SetColor(ViewColours[mode]);
        }
        view3D = &openView(Size, 3, {node}, {planes[0], planes[1], planes[2]});
        aim(*view3D, Phantom::centre(), CameraDirection, 420);
    }
    // The views show the phantom's node, so they are destroyed before the phantom. The base class
    // then clears an already empty list, and the pointers in `planes` and `view3D` are no longer
    // valid.
    void TearDown() override {
        views.clear();
        phantom.reset();
        View3DTest::TearDown();
    }
    // The window pixel showing a world point.
    RGBA at(const RGBAPicture& picture, const kova::Point3D& world) {
        vtkRenderer* renderer = view3D->renderer()->GetVtkRenderer();
        // Projects with the camera as it stands now, so `picture` must be a frame of `view3D`
        // taken without moving the camera since. The fourth coordinate, 1, marks a point and not a
        // direction.
        renderer->SetWorldPoint(world[0], world[1], world[2], 1);
        renderer->WorldToDisplay();
        double display[3];
        renderer->GetDisplayPoint(display);
        // Display rows count from the bottom and picture rows from the top: in a picture 256 high,
        // a display height of 10.4 falls into row 245. The point must lie inside the window, as
        // nothing is clamped here.
        return picture.pixel(int(std::floor(display[0])), picture.height - 1 - int(std::floor(display[1])));
    }
    // The lit shader's factor for a plane of world normal `normal` seen by the camera.
    static double litFactor(const double normal[3]) {
        const double length =
            std::sqrt(CameraDirection[0] * CameraDirection[0] + CameraDirection[1] * CameraDirection[1] +
                      CameraDirection[2] * CameraDirection[2]);
        // The cosine between the plane's normal and the camera's direction, divided by the length
        // because the direction is only nearly a unit vector. It does not depend on the point, so
        // one factor holds for a whole plane.
        const double z = (normal[0] * CameraDirection[0] + normal[1] * CameraDirection[1] +
                          normal[2] * CameraDirection[2]) /
                         length;
        // The absolute value makes the side of the plane irrelevant: the sagittal normal points
        // away from this camera. The factors come to about 0.617 axial, 0.721 coronal and 0.641
        // sagittal.
        return 0.8 * std::abs(z) + 0.2;
    }

    // Red, green and blue: the axial, coronal and sagittal views.
    static constexpr float ViewColours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // From the phantom's centre towards the camera: left, to the front, above.
    static constexpr double CameraDirection[3] = {-0.55, -0.65, 0.52};
    std::unique_ptr<Phantom> phantom;
    // Borrowed pointers into `views`, indexed by view mode: 0 axial, 1 coronal, 2 sagittal. The
    // probes and the colour check below use the same index.
    TestSliceView* planes[3] = {};
    TestSliceView* view3D = nullptr;
};

TEST_F(View3DPictures, EachPlaneShowsItsViewsSliceLitInTheOutlineBox) {
    const RGBAPicture picture = frame(*view3D, phantom->volume);
    EXPECT_TRUE(qen::test::matchesGolden("kova_view3d_planes", picture));

    // The ball of soft tissue lies in the front left quadrant of the axial plane, which faces the
    // camera unoccluded; water lies in front of the centre on the sagittal plane's left face.
    struct Probe {
        const char* region;
        int view;
        kova::Vector3D offset;
        double normal[3];
    };
    const Probe probes[] = {{"soft tissue on the axial plane", 0, kova::test::V(-18, -8, 0), {0, 0, 1}},
                            {"water on the coronal plane", 1, kova::test::V(-25, 0, 15), {0, 1, 0}},
                            {"water on the sagittal plane", 2, kova::test::V(0, -20, 10), {1, 0, 0}},
                            {"fat on the axial plane", 0, kova::test::V(-30, -30, 0), {0, 0, 1}}};
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.region);
        kova::Point3D point = Phantom::centre() + probe.offset;
        kova::Point3D shown;
        // The slice shown need not pass exactly through the phantom's centre, so the probe is
        // first projected onto the view's current plane. Both the expected density and the pixel
        // are then taken at the projected point.
        planes[probe.view]->renderer()->GetCurrentWorldPlaneGeometry()->Project(point, shown);
        const int hu = Phantom::hu(shown);
        // The expected grey is the windowed value times the light factor. Level 40 and window 400
        // span -160 to 240, so HU 0 lies at 40 percent, about 102 of 255, and shows as about 74 on
        // the coronal plane.
        const double grey = kova::test::expectedGrey(hu + 1024) * litFactor(probe.normal);
        const RGBA pixel = at(picture, shown);
        // The three channels are checked separately, so a tint from a neighbouring tube or a
        // coloured background would fail even where the brightness fits.
        EXPECT_NEAR(pixel[0], grey, 3) << "HU " << hu;
        EXPECT_NEAR(pixel[1], grey, 3);
        EXPECT_NEAR(pixel[2], grey, 3);
    }

    // Each view's tube edges its plane in the view's colour: pixels of that pure hue.
    for (int view = 0; view < 3; ++view) {
        SCOPED_TRACE(view);
        int edged = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const RGBA pixel = picture.pixel(x, y);
                // The remainder picks the other two channels: for view 2 these are 0 and 1.
                // Requiring both to be dark excludes the grey slices and the outline, whose
                // channels are equal.
                edged +=
                    pixel[view] > 100 && pixel[(view + 1) % 3] < 40 && pixel[(view + 2) % 3] < 40 ? 1 : 0;
            }
        EXPECT_GT(edged, 40);
    }
}

TEST_F(View3DPictures, MovingASliceMovesItsPlaneInTheNextFrame) {
    // The first frame builds the plane's geometry in the assembly; without it the bounds read next
    // would not describe the plane.
    frame(*view3D, phantom->volume);
    vtkAssembly* assembly = planes[0]->planeMapper->GetPropAssembly();
    double before[6];
    assembly->GetBounds(before);
    const float planeBefore = planes[0]->renderer()->GetCurrentWorldPlaneGeometry()->GetOrigin()[2];
    planes[0]->navigation()->GetSlice()->SetPos(planes[0]->navigation()->GetSlice()->GetPos() + 10);
    const float planeAfter = planes[0]->renderer()->GetCurrentWorldPlaneGeometry()->GetOrigin()[2];
    // The absolute value is used because the slice position may count up or down along z. The
    // signed difference is kept for the comparison with the assembly below.
    ASSERT_NEAR(std::abs(planeAfter - planeBefore), 20, 1e-3) << "ten slices of 2 mm";
    // The assembly follows the moved slice when the 3D view is drawn, so the bounds have to be
    // read after this frame.
    const RGBAPicture picture = frame(*view3D, phantom->volume);
    double after[6];
    assembly->GetBounds(after);
    // Entries 4 and 5 are the lower and upper z bound. Both must shift by the plane's signed
    // distance, which shows that the plane moved as a whole, in the right direction and without
    // growing.
    EXPECT_NEAR(after[4] - before[4], planeAfter - planeBefore, 1e-3);
    EXPECT_NEAR(after[5] - before[5], planeAfter - planeBefore, 1e-3);
    EXPECT_TRUE(qen::test::matchesGolden("kova_view3d_axial_moved", picture));
}

} // namespace
