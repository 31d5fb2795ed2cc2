// The 2D slice mapper in views driven as the viewer drives them, over volumes held as 32-voxel cubes:
// - Rebuild: one pixel per voxel crossed; tiny planes are skipped; slab widths are clamped; colour
//   ignores slabs; only real changes regenerate (a level window does not); "layer" depth; an invisible
//   node keeps its slice and draws nothing; the lookup texture comes and goes with its render mode.
// - Geometry: the resliced image, the actor's place and the rectangle of an axial view, and a slab.
// - Messages and silent stops: the texts, once; planes that miss the volume, non-finite sizes, a
//   reference that is no Geometry3D, an unsupported slice keeping the shaders, no linked table.
// - Pictures: axial, coronal, oblique and slab views of a CT phantom against goldens and probes; the
//   software level window against the shaders; an identity lookup against the plain picture.
#include "core-kova/kovaQenImageVtkMapper2D.h"
#include "core-kova/kovaDisplayLookupImage.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaGeometryTesting.h"
#include "core-kova/kovaOperation.h"
#include "core-kova/kovaSliceViewTesting.h"
#include "core-kova/kovaSlicedGeometry3D.h"
#include "core-kova/vtkKovaThickSlicesFilter.h"
#include "core-kova/vtkQenImageReslice.h"
#include "core-kova/vtkQenLevelWindowFilter.h"
#include "minivtk/vtkQenOpenGLTexture.h"
#include "repo/qenCubeCacheTestFixture.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"
#include "support/qenTestSliceView.h"

#include <gtest/gtest.h>
#include <vtkActor.h>
#include <vtkImageData.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>
#include <vtkProperty.h>
#include <vtkShaderProperty.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using kova::QenImageVtkMapper2D;
using kova::test::CountingSliceMapper;
using kova::test::expectedGrey;
using kova::test::Phantom;
using kova::test::Volume;
using qen::test::RGBA;
using qen::test::RGBAPicture;
using qen::test::TestCubeVolume;
using qen::test::TestSliceView;
using qen::test::VolumeNode;

// Fixture for tests that draw whole frames. It owns the views and a log capture; a test builds its
// own volume, opens a view on it, draws with frame() and then inspects either the picture or the
// mapper's per-renderer storage.
class SliceViewTest : public qen::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // Returning from the base SetUp, even on a skip or a fatal failure, does not stop this
        // one, so the state has to be asked for. Without this check the fixture would go on after
        // drawing was found impossible.
        if (IsSkipped() || HasFatalFailure())
            return;
        log = std::make_unique<qen::test::LogLines>();
    }
    void TearDown() override {
        // The views go while the GL context of the base fixture still exists, with the target
        // bound again, because what they hold on the GPU can be released only through a live
        // context. GLTest::TearDown therefore comes last.
        context.bindTarget();
        views.clear();
        log.reset();
        GLTest::TearDown();
    }
    // The target gets the view's own size, so a picture read back has one pixel per display unit.
    // The reference stays good when further views are opened, since the vector holds pointers; it
    // dangles after views.clear().
    TestSliceView& openView(int size) {
        setTarget(size, size);
        context.bindTarget();
        views.push_back(std::make_unique<TestSliceView>(size, size));
        return *views.back();
    }
    // A view of `size` pixels showing the volume in `mode` through `mapper` (a plain one when null).
    TestSliceView& showVolume(Volume& volume, int size, int mode, QenImageVtkMapper2D* mapper = nullptr,
                              bool software = false) {
        TestSliceView& view = openView(size);
        // The mapper is put on the node before the scene is updated, so the first frame already
        // runs through it. With a null mapper the node keeps whatever mapper it has, which matters
        // when one volume is shown several times.
        if (mapper)
            volume.node->node->SetMapper(1, mapper);
        view.updateScene(volume.node->node, {}, software);
        view.selectViewMode(mode);
        // Level 40 and window 400 span -160 to 240 HU. Stored values lie 1024 above HU, so the
        // texture range becomes 864 to 1264.
        view.setLevelWindow(40, 400);
        return view;
    }
    // Draws one frame with the volume's cubes and reads the target back. The target is bound
    // first, since the drawing and the reading both go to whatever is bound. A failed frame is
    // recorded but the picture is returned all the same.
    RGBAPicture frame(TestSliceView& view, Volume& volume) {
        context.bindTarget();
        EXPECT_TRUE(view.frame(volume.cubes));
        return context.readPixels();
    }
    // The mapper keeps one storage per renderer, so this is the state of this view alone. The
    // pointer must be fetched again for another view.
    static QenImageVtkMapper2D::LocalStorage* storageOf(TestSliceView& view) {
        return view.sliceMapper()->GetLocalStorage(view.renderer());
    }

    std::vector<std::unique_ptr<TestSliceView>> views;
    std::unique_ptr<qen::test::LogLines> log;
};

// ------------------------------------------------------------------------------------------------
// Rebuild

TEST_F(SliceViewTest, OnePixelPerVoxelCrossed) {
    // The three sizes and the three spacings all differ, so swapped axes would show. In the plane
    // the volume measures 512 x 0.5 = 256 mm by 64 x 2 = 128 mm; dividing by the pixel sizes must
    // give back 512 and 64.
    Volume volume({512, 64, 8}, {0.5f, 2.0f, 3.0f});
    TestSliceView& view = showVolume(volume, 128, 0);
    frame(view, volume);
    QenImageVtkMapper2D::LocalStorage* storage = storageOf(view);
    EXPECT_FLOAT_EQ(storage->m_mmPerPixel[0], 0.5f);
    EXPECT_FLOAT_EQ(storage->m_mmPerPixel[1], 2.0f);
    int extent[6];
    storage->m_ReslicedImage->GetExtent(extent);
    // Extents include both ends, hence the added 1.
    EXPECT_EQ(extent[1] - extent[0] + 1, 512);
    EXPECT_EQ(extent[3] - extent[2] + 1, 64);
}

TEST_F(SliceViewTest, PlanesOfAtMostTwoByTwoPixelsAreNotRebuilt) {
    // The rows separate a test on both sides from a test on the area: 2 x 2 has four pixels and is
    // skipped, while 3 x 1 and 1 x 3 have three and are rebuilt. One side longer than 2 is enough.
    struct Row {
        unsigned x, y;
        bool rebuilt;
    };
    for (const Row& row :
         {Row{2, 2, false}, Row{1, 2, false}, Row{1, 1, false}, Row{3, 1, true}, Row{1, 3, true}}) {
        SCOPED_TRACE(testing::Message() << row.x << " x " << row.y);
        Volume volume({row.x, row.y, 4}, {1, 1, 1});
        volume.cubes.fillPattern();
        TestSliceView& view = showVolume(volume, 64, 0);
        frame(view, volume);
        int dimensions[3];
        storageOf(view)->m_ReslicedImage->GetDimensions(dimensions);
        if (row.rebuilt) {
            EXPECT_EQ(dimensions[0], int(row.x));
            EXPECT_EQ(dimensions[1], int(row.y));
        } else {
            // Still the empty image the storage began with.
            EXPECT_EQ(dimensions[0] * dimensions[1], 0);
        }
        // Closes this row's view while its volume still exists, and lets the next row start
        // without any view.
        views.clear();
    }
}

TEST_F(SliceViewTest, SlabHalfWidthsAreClampedAndAbsentSlabsAreSingleSlices) {
    // setMethod says whether the plane node gets the thick-slab method at all. The first row
    // leaves it out but still sets a number, 5, to show that the number alone makes no slab.
    struct Row {
        const char* what;
        bool setMethod;
        int num;
        bool colour;
        int dimensionality, zLower, zUpper;
    };
    const Row rows[] = {
        {"no thick-slab property", false, 5, false, 2, 0, 0},
        {"num 0 acts as 1", true, 0, false, 3, -1, 1},
        {"num -3 acts as 1", true, -3, false, 3, -1, 1},
        {"num 4", true, 4, false, 3, -4, 4},
        {"num 25 acts as 10", true, 25, false, 3, -10, 10},
        {"colour ignores slabs", true, 4, true, 2, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Volume volume({64, 64, 32}, {1, 1, 1}, {0, 0, 0}, row.colour ? 3 : 2);
        TestSliceView& view = showVolume(volume, 64, 0);
        kova::DataNode* plane = view.planeNode();
        if (row.setMethod)
            plane->SetProperty("reslice.thickslices", kova::ResliceMethodProperty::New(1));
        // The number is set in every row, whether or not there is a method to go with it.
        plane->SetProperty("reslice.thickslices.num", kova::IntProperty::New(row.num));
        view.renderer()->SendUpdateSlice();
        frame(view, volume);
        vtkQenImageReslice* reslicer = storageOf(view)->m_Reslicer;
        // A slab is resliced as a 3D block and reduced afterwards; a single slice is resliced as a
        // 2D image. The dimensionality tells which of the two paths the mapper took.
        EXPECT_EQ(reslicer->GetOutputDimensionality(), row.dimensionality);
        // Elements 4 and 5 are the z bounds, counted from the shown slice. A half width of 4 gives
        // -4 to 4, nine slices; 25 is cut to 10 and gives -10 to 10, twenty-one slices.
        EXPECT_EQ(reslicer->GetOutputExtent()[4], row.zLower);
        EXPECT_EQ(reslicer->GetOutputExtent()[5], row.zUpper);
        views.clear();
    }
}

// The counter is cumulative, so the steps depend on their order: a change that should cost nothing
// leaves the number where the step before left it, and a real one adds exactly one.
TEST_F(SliceViewTest, OnlyRealChangesRegenerate) {
    Volume volume({64, 64, 32}, {1, 1, 1});
    volume.cubes.fillPattern();
    CountingSliceMapper::Pointer mapper = CountingSliceMapper::New();
    TestSliceView& view = showVolume(volume, 64, 0, mapper);
    frame(view, volume);
    ASSERT_EQ(mapper->generated, 1);
    vtkQenOpenGLTexture* texture = storageOf(view)->m_Texture;
    // The load time moves when the texture is sent to the GPU again. Keeping it from the first
    // frame lets the level window step show that it changes two numbers and uploads no pixels.
    const vtkMTimeType loaded = texture->GetLoadTime();

    frame(view, volume);
    EXPECT_EQ(mapper->generated, 1) << "an unchanged frame";

    view.setLevelWindow(100, 50);
    frame(view, volume);
    EXPECT_EQ(mapper->generated, 1) << "a level window alone";
    EXPECT_EQ(texture->GetLoadTime(), loaded) << "a level window uploads nothing";
    // Half of the window of 50 lies on either side of the level, and HU are shifted by 1024 to
    // stored values: 100 - 25 + 1024 = 1099 and 100 + 25 + 1024 = 1149.
    EXPECT_FLOAT_EQ(texture->LwRangeMin, 100 - 25 + 1024);
    EXPECT_FLOAT_EQ(texture->LwRangeMax, 100 + 25 + 1024);

    // Panning moves the display geometry, which says what part of the plane is on the screen. The
    // plane being cut stays the same, so the slice can be kept.
    view.renderer()->GetDisplayGeometry()->MoveBy(kova::test::V2(3, 4));
    frame(view, volume);
    EXPECT_EQ(mapper->generated, 1) << "panning";

    view.setThickSlices(2);
    frame(view, volume);
    EXPECT_EQ(mapper->generated, 2) << "thick slabs with SendUpdateSlice";

    view.navigation()->GetSlice()->Next();
    frame(view, volume);
    EXPECT_EQ(mapper->generated, 3) << "another slice";

    // A node has a general property list and one for each renderer. This step changes the general
    // list and the last one the renderer's list; a rebuild check that looked at one list alone
    // would miss the other.
    volume.node->node->SetIntProperty("layer", 3);
    frame(view, volume);
    EXPECT_EQ(mapper->generated, 4) << "a node property";

    volume.node->node->SetIntProperty("layer", 4, view.renderer());
    frame(view, volume);
    EXPECT_EQ(mapper->generated, 5) << "a property of the renderer's list";
}

TEST_F(SliceViewTest, LayerBeyondTheClippingRangeLiesAtDepthZero) {
    // The depth is the layer times 10 less 10000: layer 7 gives 70 - 10000 = -9930. Layer 1001
    // would give 10, in front of the range, so it is put at 0 and a warning is logged.
    struct Row {
        int layer;
        double depth;
        int warnings;
    };
    for (const Row& row : {Row{0, -10000, 0}, Row{7, -9930, 0}, Row{1001, 0, 1}}) {
        SCOPED_TRACE(row.layer);
        Volume volume({32, 32, 8}, {1, 1, 1});
        volume.node->node->SetIntProperty("layer", row.layer);
        TestSliceView& view = showVolume(volume, 64, 0);
        // Cleared after the view is set up, so that the count covers the messages of this one
        // frame.
        log->clear();
        frame(view, volume);
        EXPECT_DOUBLE_EQ(storageOf(view)->m_Plane->GetOrigin()[2], row.depth);
        EXPECT_EQ(
            log->count(qen::logging::Warning, "Layer value exceeds clipping range. Set to minimum instead."),
            row.warnings);
        views.clear();
    }
}

TEST_F(SliceViewTest, AnInvisibleNodeKeepsItsSliceAndDrawsNothing) {
    Volume volume({64, 64, 16}, {1, 1, 1});
    volume.cubes.fillPattern();
    CountingSliceMapper::Pointer mapper = CountingSliceMapper::New();
    TestSliceView& view = showVolume(volume, 64, 0, mapper);
    // A level of -896 and a window of 256 span -1024 to -768 HU, which are the stored values 0 to
    // 256. The low values of the pattern would be black in the usual window.
    view.setLevelWindow(-1024 + 128, 256);
    const RGBAPicture shown = frame(view, volume);
    vtkImageData* slice = storageOf(view)->m_ReslicedImage;
    const vtkMTimeType sliceTime = slice->GetMTime();
    // Shows that the volume is drawn at the centre while visible. Otherwise the empty picture
    // further down would prove nothing.
    EXPECT_NE(shown.pixel(32, 32), (RGBA{0, 0, 0, 0}));

    // Visibility is switched off for this renderer, and the slice is then moved so that a rebuild
    // would be due if the node were visible. The count staying at 1 shows that visibility is
    // looked at before the slice is regenerated.
    volume.node->node->SetVisibility(false, view.renderer());
    view.navigation()->GetSlice()->Next();
    const RGBAPicture hidden = frame(view, volume);
    EXPECT_EQ(mapper->generated, 1);
    // The same image object with the same modification time: it was neither replaced nor written
    // to, so the old slice is still there when the node is shown again.
    EXPECT_EQ(storageOf(view)->m_ReslicedImage.Get(), slice);
    EXPECT_EQ(slice->GetMTime(), sliceTime);
    // A grid of every seventh pixel stands for the whole picture and keeps the loop short.
    for (int y = 0; y < hidden.height; y += 7)
        for (int x = 0; x < hidden.width; x += 7)
            ASSERT_EQ(hidden.pixel(x, y), (RGBA{0, 0, 0, 0})) << x << ", " << y;
}

TEST_F(SliceViewTest, ALookupTextureComesAndGoesWithItsRenderMode) {
    Volume volume({64, 64, 16}, {1, 1, 1});
    TestSliceView& view = showVolume(volume, 64, 0);
    vtkNew<vtkQenOpenGLTexture> lookup;
    frame(view, volume);
    QenImageVtkMapper2D::LocalStorage* storage = storageOf(view);
    vtkProperty* property = storage->m_Actor->GetProperty();
    // Either of the two plain modes is accepted here. A lookup adds 5 to the mode, so 3 becomes 8
    // and 4 becomes 9, and the later checks are written relative to what is found now.
    const int plainMode = storage->m_ShaderRenderMode;
    EXPECT_TRUE(plainMode == 3 || plainMode == 4) << plainMode;
    EXPECT_EQ(property->GetAllTextures().count("texture2"), 0u);

    storage->m_LookupTexture = lookup;
    // The lookup is written straight into the storage, which the mapper's check for changes does
    // not notice. SendUpdateSlice is what makes the next frame rebuild and attach the texture to
    // the actor's property.
    view.renderer()->SendUpdateSlice();
    frame(view, volume);
    EXPECT_EQ(property->GetAllTextures().count("texture2"), 1u);
    EXPECT_EQ(property->GetAllTextures().at("texture2"), lookup.Get());
    EXPECT_EQ(storage->m_ShaderRenderMode, plainMode + 5);

    // Another lookup (the user switches from the default calibration to a measured one) takes the
    // sampler's place quietly: the rendering library warns when a named texture is overwritten.
    vtkNew<vtkQenOpenGLTexture> measured;
    storage->m_LookupTexture = measured;
    view.renderer()->SendUpdateSlice();
    frame(view, volume);
    EXPECT_EQ(property->GetAllTextures().at("texture2"), measured.Get());
    EXPECT_EQ(log->count(qen::logging::Warning, "[VTK]"), 0);

    // Nulling this pointer does not touch the property, which holds its own reference to the
    // texture. The frame that follows has no reason to rebuild and goes on drawing with the
    // lookup, in its render mode.
    storage->m_LookupTexture = nullptr;
    frame(view, volume);
    EXPECT_EQ(property->GetAllTextures().count("texture2"), 1u) << "kept until the next rebuild";
    view.renderer()->SendUpdateSlice();
    frame(view, volume);
    EXPECT_EQ(property->GetAllTextures().count("texture2"), 0u);
    EXPECT_EQ(storage->m_ShaderRenderMode, plainMode);
}

// ------------------------------------------------------------------------------------------------
// Geometry

class SliceGeometryTest : public SliceViewTest {
protected:
    // Adds a volume to the drawing fixture: 512 x 0.5 = 256 mm square and 100 slices of 2 mm,
    // filled with a pattern whose voxel values the tests can ask for.
    void SetUp() override {
        SliceViewTest::SetUp();
        // Repeated from the base class, whose early return does not carry over to this method. It
        // also spares a skipped test the filling of a large volume.
        if (IsSkipped() || HasFatalFailure())
            return;
        volume = std::make_unique<Volume>(std::array<unsigned, 3>{512, 512, 100},
                                          std::array<float, 3>{0.5f, 0.5f, 2});
        volume->cubes.fillPattern();
    }
    void TearDown() override {
        // The base TearDown destroys the views, so the volume they show is released after them.
        SliceViewTest::TearDown();
        volume.reset();
    }
    std::unique_ptr<Volume> volume;
};

TEST_F(SliceGeometryTest, AnAxialSliceLiesVoxelForPixelAndItsQuadSpansThePlane) {
    TestSliceView& view = showVolume(*volume, 512, 0);
    // Position 50 of the stack shows voxel slice 49, as the comparison below expects.
    view.navigation()->GetSlice()->SetPos(50);
    frame(view, *volume);
    QenImageVtkMapper2D::LocalStorage* storage = storageOf(view);
    vtkImageData* slice = storage->m_ReslicedImage;
    int extent[6];
    slice->GetExtent(extent);
    EXPECT_EQ(std::vector<int>(extent, extent + 6), (std::vector<int>{0, 511, 0, 511, 0, 0}));
    EXPECT_DOUBLE_EQ(slice->GetSpacing()[0], 0.5);
    EXPECT_DOUBLE_EQ(slice->GetSpacing()[1], 0.5);
    // The output is a single image, so its z spacing is 1 and not the 2 mm between the volume's
    // slices.
    EXPECT_DOUBLE_EQ(slice->GetSpacing()[2], 1.0);
    // Asserted, because the pixels are read through a 16-bit pointer next. With another scalar
    // type the cast would read wrong values or run past the buffer.
    ASSERT_EQ(slice->GetScalarType(), VTK_UNSIGNED_SHORT);
    const auto* pixels = static_cast<const uint16_t*>(slice->GetScalarPointer());
    // Mismatches are counted instead of checked one by one, so a broken slice gives one failure
    // and not up to 262144. Image rows run against the voxel rows: row 0 is compared with voxel
    // row 511.
    int wrong = 0;
    for (int j = 0; j < 512; ++j)
        for (int i = 0; i < 512; ++i)
            wrong += pixels[j * 512 + i] != volume->value(i, 511 - j, 49);
    EXPECT_EQ(wrong, 0);

    const double* position = storage->m_Actor->GetPosition();
    // The actor is shifted by half a pixel, 0.5 / 2 = 0.25 mm, because the quad starts at a
    // pixel's edge while image positions refer to pixel centres.
    EXPECT_NEAR(position[0], -0.25, 1e-6);
    EXPECT_NEAR(position[1], -0.25, 1e-6);
    EXPECT_EQ(position[2], 0.0);
    vtkPlaneSource* quad = storage->m_Plane;
    const double* origin = quad->GetOrigin();
    const double* point1 = quad->GetPoint1();
    const double* point2 = quad->GetPoint2();
    // The quad spans 512 pixels of 0.5 mm, 256 mm a side, from the plane's corner at 0. The
    // tolerance leaves room for the float arithmetic behind these values.
    for (const auto& [value, expected] : std::vector<std::pair<double, double>>{{origin[0], 0},
                                                                                {origin[1], 0},
                                                                                {point1[0], 256},
                                                                                {point1[1], 0},
                                                                                {point2[0], 0},
                                                                                {point2[1], 256}})
        EXPECT_NEAR(value, expected, 1e-3);
    // The node has no layer set here, which counts as layer 0 and lies at the far depth of -10000.
    EXPECT_DOUBLE_EQ(origin[2], -10000);
    EXPECT_DOUBLE_EQ(point1[2], -10000);
}

TEST_F(SliceGeometryTest, AThreeSlabMaximumHoldsTheLargestOfSevenSlices) {
    TestSliceView& view = showVolume(*volume, 512, 0);
    view.navigation()->GetSlice()->SetPos(50);
    view.setThickSlices(3);
    frame(view, *volume);
    vtkImageData* slice = storageOf(view)->m_ReslicedImage;
    int extent[6];
    slice->GetExtent(extent);
    // The z extent is 0 to 0 although seven slices went in: the slab has already been reduced to
    // one image, the same size as a thin slice.
    EXPECT_EQ(std::vector<int>(extent, extent + 6), (std::vector<int>{0, 511, 0, 511, 0, 0}));
    const auto* pixels = static_cast<const uint16_t*>(slice->GetScalarPointer());
    int wrong = 0;
    for (int j = 0; j < 512; ++j) {
        for (int i = 0; i < 512; ++i) {
            // Zero is the smallest 16-bit value, so the first slice always replaces or equals it.
            // The slices run from 49 - 3 = 46 to 49 + 3 = 52, both included.
            uint16_t expected = 0;
            for (int z = 46; z <= 52; ++z)
                expected = std::max(expected, volume->value(i, 511 - j, z));
            wrong += pixels[j * 512 + i] != expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// ------------------------------------------------------------------------------------------------
// Messages and silent stops, on planes of the test's choosing (no drawing).

// A renderer whose current plane the test sets, with or without its plane node.
class PlaneRenderer : public kova::VtkPropRenderer {
public:
    KOVA_CLASS(PlaneRenderer, kova::VtkPropRenderer);
    static Pointer New(vtkRenderWindow* window) { return kova::AdoptNew(new Self(window)); }
    // The base class's setter is not open to callers, so this passes on the plane the test wants.
    // A null plane is accepted and used by one of the tests.
    void SetPlane(kova::PlaneGeometry* plane) { SetCurrentWorldPlaneGeometry(plane); }
    kova::DataNode* GetCurrentWorldPlaneGeometryNode() override {
        // The mapper reads its slab properties from this node. Hiding it lets a test meet the case
        // of a plane that has no node in the scene.
        return withPlaneNode ? Superclass::GetCurrentWorldPlaneGeometryNode() : nullptr;
    }
    bool withPlaneNode = true;

protected:
    explicit PlaneRenderer(vtkRenderWindow* window)
        : VtkPropRenderer("planes", window, nullptr, RenderingMode::Standard) {}
};

// Fixture that calls the mapper's Update directly, without GL or a view. The members are public
// because the row functions in the tests reach them through a plain SliceStopsTest reference,
// which C++ does not allow for protected members, even from within a derived test class.
class SliceStopsTest : public qen::test::SystemTest {
public:
    void SetUp() override {
        SystemTest::SetUp();
        window = vtkSmartPointer<vtkQenRenderWindow>::New();
        renderer = PlaneRenderer::New(window);
        useVolume(2, kova::MakeScalarPixelType(kova::ComponentType::UnsignedShort));
        // The volume's box in mm: voxel edges half a voxel outside the centres.
        box = kova::Geometry3D::New();
        const std::array<float, 6> bounds = {-0.5f, 31.5f, -0.5f, 31.5f, -0.5f, 7.5f};
        box->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds.data()));
    }
    // One test calls this and SetUp again in the middle of its body, so everything must end up
    // null: useVolume() creates a node and a mapper only where there are none, and a leftover node
    // would carry its properties into the next case.
    void TearDown() override {
        node = nullptr;
        mapper = nullptr;
        volume.reset();
        cubes.reset();
        renderer = nullptr;
        window = nullptr;
        SystemTest::TearDown();
    }
    // A 32 x 32 x 8 volume of 1 mm voxels of the pixel type, shown through a counting mapper.
    void useVolume(int bytesPerPixel, const kova::PixelType& type) {
        // The cubes can be replaced here because update() never leaves them linked: between
        // updates the reslicer's global table does not refer to them.
        cubes = std::make_unique<TestCubeVolume>(32, 32, 8, bytesPerPixel);
        cubes->fillPattern();
        volume =
            std::make_unique<VolumeNode>(std::array<unsigned, 3>{32, 32, 8}, std::array<float, 3>{1, 1, 1},
                                         std::array<float, 3>{0, 0, 0}, type);
        if (!mapper)
            mapper = CountingSliceMapper::New();
        // On later calls the node and the mapper stay and only the image changes, so the mapper's
        // storage lives on and the tests can see what a rebuild keeps. The first volume's node is
        // held by `node` even after `volume` has been replaced.
        if (node) {
            node->SetData(volume->image);
        } else {
            node = volume->node;
            node->SetMapper(1, mapper);
        }
    }
    // A plane of width x height mm through `origin` along `right` and `down`, cutting `reference`.
    kova::PlaneGeometry::Pointer plane(kova::Point3D origin, kova::Vector3D right, kova::Vector3D down,
                                       float width, float height, const kova::BaseGeometry* reference) {
        // The origin is a corner of the plane, not its middle. The reference geometry is the box
        // the mapper clips the plane against, so the plane itself may reach beyond the volume.
        kova::PlaneGeometry::Pointer p = kova::PlaneGeometry::New();
        p->InitializeStandardPlane(width, height, right, down);
        p->SetOrigin(origin);
        p->SetReferenceGeometry(reference);
        return p;
    }
    // From -0.5 the 32 mm reach 31.5, so the plane covers the box exactly. The volume spans z from
    // -0.5 to 7.5: the default of 3 cuts it, and a z of 40 misses it.
    kova::PlaneGeometry::Pointer axial(float z = 3) {
        return plane(kova::test::P(-0.5f, -0.5f, z), kova::test::V(1, 0, 0), kova::test::V(0, 1, 0), 32, 32,
                     box);
    }
    // The table is linked for the length of one Update. Unlinking runs in either case, so no test
    // leaves the global table tied to cubes that are about to be destroyed.
    void update(bool linked = true) {
        if (linked)
            cubes->link(g_vtkQenResliceIndirectImage);
        mapper->Update(renderer);
        cubes->unlink();
    }
    QenImageVtkMapper2D::LocalStorage* storage() { return mapper->GetLocalStorage(renderer); }
    // Counts the lines of at least this level, so asking for warnings counts errors as well.
    int lines(int level) {
        int count = 0;
        for (const auto& line : log.lines())
            count += line.level >= level;
        return count;
    }

    vtkSmartPointer<vtkQenRenderWindow> window;
    PlaneRenderer::Pointer renderer;
    std::unique_ptr<TestCubeVolume> cubes;
    std::unique_ptr<VolumeNode> volume;
    kova::DataNode::Pointer node;
    CountingSliceMapper::Pointer mapper;
    kova::Geometry3D::Pointer box;
    qen::test::LogLines log;
};

TEST_F(SliceStopsTest, TheMessagesKeepTheirTextsAndComeOncePerState) {
    renderer->SetPlane(axial());
    renderer->withPlaneNode = false;
    update();
    EXPECT_EQ(log.count(qen::logging::Warning, "no associated widget plane data tree node found"), 1);
    // The slab settings live on the plane node; without one the mapper falls back to a single
    // slice, warns and still shows it.
    EXPECT_EQ(storage()->m_Reslicer->GetOutputDimensionality(), 2) << "single slices without a plane node";
    EXPECT_TRUE(storage()->m_Actor->GetVisibility());

    // A plane that touches the box only along its edge x = 31.5, z = 7.5: the clipped rectangle has no
    // width, the reslicer nothing to return. The stamp advances: the same state is not tried again.
    renderer->withPlaneNode = true;
    // Along (r, 0, -r) x grows as fast as z falls, so x + z stays at 31.5 + 7.5 = 39 on the whole
    // plane. No point of the box has a larger sum than 39, and only the points of that one edge
    // reach it.
    const float r = std::sqrt(0.5f);
    renderer->SetPlane(plane(kova::test::P(31.5f, -0.5f, 7.5f), kova::test::V(r, 0, -r),
                             kova::test::V(0, 1, 0), 10, 32, box));
    update();
    update();
    EXPECT_EQ(log.count(qen::logging::Warning, "reslicer returned empty image"), 1);

    // Two components per pixel: the rebuild goes on after the error.
    useVolume(2, kova::MakeScalarPixelType(kova::ComponentType::UnsignedChar, 2));
    renderer->SetPlane(axial());
    update();
    EXPECT_EQ(log.count(qen::logging::Error,
                        "2D Reindering Error: Unknown number of components!!! Please report to "
                        "rendering task force or check your data!"),
              1);
    // The message is an error but not a stop: the slice is still put on the actor.
    EXPECT_TRUE(storage()->m_Actor->GetVisibility());
}

TEST_F(SliceStopsTest, SilentStopsKeepThePreviousSlice) {
    // A row's change is applied to a fixture that already shows a good slice. All rows must then
    // behave alike: the rebuild is asked for, stops early without a message, and leaves the image,
    // the quad and the visibility as they were.
    struct Row {
        const char* what;
        std::function<void(SliceStopsTest&)> change;
    };
    const Row rows[] = {
        {"a plane of no width resampled by its own extents (infinite mm per pixel)",
         [](SliceStopsTest& t) {
             // This property takes the pixel size from the plane's own extents and not from the
             // voxels crossed, so that the plane below can bring a useless size into the
             // calculation.
             t.node->SetBoolProperty("in plane resample extent by geometry", true);
             kova::PlaneGeometry::Pointer flat = t.axial();
             kova::BaseGeometry::BoundsArrayType bounds = flat->GetBounds();
             // The upper x bound is moved onto the lower one, so the plane has no width to divide.
             bounds[1] = bounds[0];
             flat->SetBounds(bounds);
             t.renderer->SetPlane(flat);
         }},
        {"pixels too small for an int index",
         [](SliceStopsTest& t) {
             t.node->SetBoolProperty("in plane resample extent by geometry", true);
             // The plane still covers 32 mm, since 32e12 units of 1e-12 mm make 32, and it cuts
             // the box like the default plane. Only the pixel count is out of reach: about 3.2e13
             // to a side, where an int ends near 2.1e9.
             const kova::Vector3D spacing = kova::test::V(1e-12f, 1e-12f, 1);
             kova::PlaneGeometry::Pointer fine = kova::PlaneGeometry::New();
             fine->InitializeStandardPlane(32e12f, 32e12f, kova::test::V(1, 0, 0), kova::test::V(0, 1, 0),
                                           &spacing);
             fine->SetOrigin(kova::test::P(-0.5f, -0.5f, 3));
             fine->SetReferenceGeometry(t.box);
             t.renderer->SetPlane(fine);
         }},
        {"a reference geometry that is not a Geometry3D",
         [](SliceStopsTest& t) {
             // The sliced geometry has the same bounds as the box, and the plane at z = 5 does cut
             // the volume. The type of the reference is thus the one thing that can stop the
             // rebuild.
             kova::SlicedGeometry3D::Pointer sliced = kova::SlicedGeometry3D::New();
             sliced->InitializeSlicedGeometry(1);
             sliced->SetBounds(t.box->GetBounds());
             t.renderer->SetPlane(t.plane(kova::test::P(-0.5f, -0.5f, 5), kova::test::V(1, 0, 0),
                                          kova::test::V(0, 1, 0), 32, 32, sliced));
         }},
        {"no plane at all", [](SliceStopsTest& t) { t.renderer->SetPlane(nullptr); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Gives every row a fresh mapper whose count starts at 0 and a node without the properties
        // of the row before. The test framework's own SetUp and TearDown stay paired with these
        // two calls.
        TearDown();
        SetUp();
        renderer->SetPlane(axial());
        update();
        ASSERT_EQ(mapper->generated, 1);
        // What the first, good update left behind is noted here: the image object, its
        // modification time and a corner of the quad. The log is emptied as well, so that only the
        // change can account for a line.
        vtkImageData* slice = storage()->m_ReslicedImage;
        const vtkMTimeType sliceTime = slice->GetMTime();
        const double quadX = storage()->m_Plane->GetPoint1()[0];
        log.clear();

        row.change(*this);
        update();
        // The counter goes up when the rebuild is asked for, so it reaches 2 although the work is
        // then given up. Without this check a mapper that ignored the change would pass all the
        // checks that follow.
        EXPECT_EQ(mapper->generated, 2) << "the change asks for a rebuild";
        EXPECT_EQ(storage()->m_ReslicedImage.Get(), slice);
        EXPECT_EQ(slice->GetMTime(), sliceTime);
        EXPECT_EQ(storage()->m_Plane->GetPoint1()[0], quadX);
        // The actor stays visible and goes on showing the previous slice, unlike the case of a
        // plane beside the volume, where it is hidden.
        EXPECT_TRUE(storage()->m_Actor->GetVisibility());
        EXPECT_EQ(lines(qen::logging::Warning), 0) << (log.lines().empty() ? "" : log.lines()[0].text);
    }
}

TEST_F(SliceStopsTest, APlaneBesideTheVolumeHidesTheSliceUntilTheNextOne) {
    renderer->SetPlane(axial());
    update();
    ASSERT_TRUE(storage()->m_Actor->GetVisibility());
    // At z = 40 the plane is well above the volume's top at 7.5. There is nothing to show, so the
    // old slice would mislead and the actor is hidden; z = 5 is inside again and brings it back.
    renderer->SetPlane(axial(40));
    update();
    EXPECT_FALSE(storage()->m_Actor->GetVisibility());
    renderer->SetPlane(axial(5));
    update();
    EXPECT_TRUE(storage()->m_Actor->GetVisibility());
    // Moving past the end of a volume is ordinary use and must not fill the log.
    EXPECT_EQ(lines(qen::logging::Warning), 0);
}

TEST_F(SliceStopsTest, WithoutALinkedTableNothingIsDrawnAndOneLineLogged) {
    renderer->SetPlane(axial());
    // Two updates in the same state give one line, since a view redrawn many times a second would
    // otherwise repeat it with every frame.
    update(false);
    update(false);
    EXPECT_EQ(log.count(qen::logging::Warning, "no cube table linked"), 1);
    EXPECT_FALSE(storage()->m_Actor->GetVisibility());
    // No cube was asked for: the mapper stops before the reslicer touches the volume.
    EXPECT_EQ(cubes->needCalls(), 0);
    // Linked again, the next frame rebuilds although nothing else changed.
    update();
    EXPECT_TRUE(storage()->m_Actor->GetVisibility());
    EXPECT_GT(cubes->needCalls(), 0);
    EXPECT_EQ(log.count(qen::logging::Warning, "no cube table linked"), 1);
}

TEST_F(SliceStopsTest, AnUnsupportedSliceKeepsTheShadersItCarries) {
    renderer->SetPlane(axial());
    update();
    vtkShaderProperty* shaders = storage()->m_Actor->GetShaderProperty();
    // The code is copied into strings, since the shader property may replace its own buffers
    // during the next rebuild. The render mode is kept beside it, because mode and shader code
    // have to go on matching each other.
    const std::string vertex = shaders->GetVertexShaderCode();
    const std::string fragment = shaders->GetFragmentShaderCode();
    const int mode = storage()->m_ShaderRenderMode;
    ASSERT_TRUE(mode == 3 || mode == 4) << mode;

    // Two components per pixel have no shaders of their own here. The node and the mapper stay the
    // same, so the actor still carries the shaders of the 16-bit slice.
    useVolume(2, kova::MakeScalarPixelType(kova::ComponentType::UnsignedChar, 2));
    update();
    EXPECT_EQ(storage()->m_ShaderRenderMode, mode);
    EXPECT_EQ(shaders->GetVertexShaderCode(), vertex);
    EXPECT_EQ(shaders->GetFragmentShaderCode(), fragment);
}

TEST_F(SliceStopsTest, TheRangeBeforeAnyLevelWindowIsTheFiltersDefault) {
    renderer->SetPlane(axial());
    update();
    EXPECT_EQ(storage()->m_Texture->LwRangeMin, 0.0f);
    EXPECT_EQ(storage()->m_Texture->LwRangeMax, 255.0f);
    // The range is given in stored values and reaches the texture at once, with no update in
    // between.
    mapper->SetLevelWindowForRenderer(renderer, 900, 1100);
    EXPECT_EQ(storage()->m_Texture->LwRangeMin, 900.0f);
    EXPECT_EQ(storage()->m_Texture->LwRangeMax, 1100.0f);
    // The software path keeps the texture at 0..255 whatever the level window.
    mapper->UseSoftwareLevelWindow(true);
    // On the software path the range goes to the filter, which turns the slice into 8-bit greys.
    // The texture then has to pass 0 to 255 unchanged; applying the window there too would window
    // the picture twice.
    mapper->SetLevelWindowForRenderer(renderer, 800, 1200);
    EXPECT_EQ(storage()->m_Texture->LwRangeMin, 0.0f);
    EXPECT_EQ(storage()->m_Texture->LwRangeMax, 255.0f);
    EXPECT_EQ(storage()->m_LevelWindowFilter->GetRangeMin(), 800.0f);
}

// ------------------------------------------------------------------------------------------------
// Pictures of a CT phantom

// The probes of every region: a point well inside it.
const std::array<std::pair<const char*, kova::Vector3D>, 5> Probes = {{
    {"air", kova::test::V(-58, -56, -6)},
    {"fat", kova::test::V(0, 39, 0)},
    {"water", kova::test::V(0, -20, 0)},
    {"soft tissue", kova::test::V(-18, -8, 0)},
    {"bone", kova::test::V(18, 6, 0)},
}};

// Fixture that ties world points to pixels, so that a picture can be checked against the phantom's
// known HU at chosen points as well as against a stored golden.
class SlicePicturesTest : public SliceViewTest {
protected:
    static constexpr int Size = 256;

    // The pixel of the picture showing the world point's projection onto the view's plane, and the
    // projection.
    RGBA at(TestSliceView& view, const RGBAPicture& picture, const kova::Point3D& world,
            kova::Point3D& shown) {
        const kova::PlaneGeometry* plane = view.renderer()->GetCurrentWorldPlaneGeometry();
        // The shown plane need not pass through the point, so the point is first moved onto it.
        // The projection is handed back because the tissue to expect is the one found there, not
        // the one at the original point.
        plane->Project(world, shown);
        kova::Point2D mm, display;
        // Two steps lead to the pixel: from the world to millimetres within the plane, then
        // through the display geometry, which holds zoom and pan, to display units.
        plane->Map(shown, mm);
        view.renderer()->GetDisplayGeometry()->WorldToDisplay(mm, display);
        // Window coordinates count rows from the bottom.
        return picture.pixel(int(std::floor(display[0])), picture.height - 1 - int(std::floor(display[1])));
    }
    // Every region's probe shows its grey within 2, where the region is the same 1.5 mm around.
    void expectProbes(TestSliceView& view, const RGBAPicture& picture) {
        int probed = 0;
        for (const auto& [region, offset] : Probes) {
            SCOPED_TRACE(region);
            kova::Point3D shown;
            const RGBA pixel = at(view, picture, Phantom::centre() + offset, shown);
            const int hu = Phantom::hu(shown);
            // Near a region's border the pixel may belong to the neighbour or be a blend of both,
            // so the tissue 1.5 mm away in the six axis directions must be the same. On a tilted
            // plane a projected probe can fail this and is passed over.
            bool uniform = true;
            for (const auto& step :
                 {kova::test::V(1.5f, 0, 0), kova::test::V(0, 1.5f, 0), kova::test::V(0, 0, 1.5f)})
                uniform = uniform && Phantom::hu(shown + step) == hu && Phantom::hu(shown - step) == hu;
            if (!uniform)
                continue;
            ++probed;
            // The grey is worked out from the stored value, 1024 above HU. In the window from -160
            // to 240 HU, water at 0 lies 160 / 400 = 40 % of the way up, near grey 102.
            const int grey = expectedGrey(hu + 1024);
            EXPECT_NEAR(pixel[0], grey, 2) << "HU " << hu;
            EXPECT_NEAR(pixel[1], grey, 2);
            EXPECT_NEAR(pixel[2], grey, 2);
            EXPECT_EQ(pixel[3], 255);
            // Air at -1000 lies below the window and bone at 700 above it. Both are clamped, so
            // their greys must be exact, without the tolerance of 2.
            if (hu == -1000) {
                EXPECT_EQ(pixel[0], 0) << "air is black";
            }
            if (hu == 700) {
                EXPECT_EQ(pixel[0], 255) << "bone is white";
            }
        }
        // At most one of the five probes may be passed over. Without this a picture in which no
        // region was uniform would pass unchecked.
        EXPECT_GE(probed, 4);
    }
    // Turns the view's stack 30 degrees about x and 20 about y through the phantom's centre and fits
    // the display to the new plane.
    static void tilt(TestSliceView& view) {
        auto* stack = dynamic_cast<kova::SlicedGeometry3D*>(
            view.navigation()->GetCreatedWorldGeometry()->GetGeometryForTimeStep(0).GetPointer());
        // In a helper an ASSERT leaves just the helper: the calling test goes on with an untilted
        // stack, with the failure recorded.
        ASSERT_NE(stack, nullptr);
        kova::RotationOperation aboutX(kova::OpRotate, Phantom::centre(), kova::test::V(1, 0, 0), 30);
        stack->ExecuteOperation(&aboutX);
        // The second rotation acts on the stack as the first one left it, so the order matters.
        // Both turn about the phantom's centre, which keeps the centre inside the stack.
        kova::RotationOperation aboutY(kova::OpRotate, Phantom::centre(), kova::test::V(0, 1, 0), 20);
        stack->ExecuteOperation(&aboutY);
        view.renderer()->GetDisplayGeometry()->Fit();
    }
};

TEST_F(SlicePicturesTest, ShowsThePhantomsRegionsInTheirGreys) {
    Phantom phantom;
    struct Row {
        const char* golden;
        int mode;
        bool oblique;
    };
    for (const Row& row : {Row{"kova_slice_axial", 0, false}, Row{"kova_slice_coronal", 1, false},
                           Row{"kova_slice_oblique", 0, true}}) {
        SCOPED_TRACE(row.golden);
        TestSliceView& view = showVolume(phantom.volume, Size, row.mode);
        if (row.oblique) {
            tilt(view);
            // Makes sure that the rotations have reached the plane on the screen. From (0, 0, 1),
            // 30 degrees about x and 20 about y give a normal with about 0.30 in x and 0.50 in y,
            // without regard to sign, both clear of the limit of 0.2.
            const kova::Vector3D normal =
                kova::Normalized(view.renderer()->GetCurrentWorldPlaneGeometry()->GetNormal());
            EXPECT_GT(std::abs(normal[0]), 0.2f) << "the shown plane is oblique";
            EXPECT_GT(std::abs(normal[1]), 0.2f);
        }
        // The golden checks the picture as a whole, the probes check it against the phantom
        // itself. A golden recorded from a wrong picture would still fail at the probes.
        const RGBAPicture picture = frame(view, phantom.volume);
        EXPECT_TRUE(qen::test::matchesGolden(row.golden, picture));
        expectProbes(view, picture);
        views.clear();
    }
}

TEST_F(SlicePicturesTest, ASevenSliceMaximumShowsTheRodBeyondItsEnd) {
    Phantom phantom;
    TestSliceView& view = showVolume(phantom.volume, Size, 0);
    // A plane 34 mm above the centre lies 4 mm past the rod's end: thin, the rod is not there; a slab of
    // 3 slices to each side (6 mm) reaches it.
    const kova::Point3D rod = Phantom::centre() + kova::test::V(18, 6, 34);
    view.navigation()->SelectSliceByPoint(rod);
    RGBAPicture picture = frame(view, phantom.volume);
    kova::Point3D shown;
    EXPECT_LT(at(view, picture, rod, shown)[0], 255) << "thin: no bone";
    // The rod ends 30 mm above the centre, and the slab's lowest slice lies at 34 - 6 = 28 mm,
    // where the rod is still present. Its bone is the brightest tissue there and wins the maximum.
    view.setThickSlices(3);
    picture = frame(view, phantom.volume);
    EXPECT_TRUE(qen::test::matchesGolden("kova_slice_mip7", picture));
    EXPECT_EQ(at(view, picture, rod, shown)[0], 255) << "the slab's maximum holds the bone";
    // Every slice of the slab holds fat (or air, darker) there.
    EXPECT_EQ(at(view, picture, Phantom::centre() + kova::test::V(0, -20, 34), shown)[0],
              expectedGrey(-100 + 1024))
        << "fat stays fat";
}

TEST_F(SlicePicturesTest, TheSoftwareLevelWindowMatchesTheShaders) {
    Phantom phantom;
    struct Row {
        // The bounds are the lower and upper end of the window. The rows include a lower end above
        // the upper one, which inverts the greys, and two equal ends, where a division by the
        // width would be by zero.
        const char* what;
        float lower, upper; // HU
        bool interpolation = false;
    };
    // Interpolated, the shaders blend greys as the texture filters the software path's 8-bit slice:
    // the edges of regions beyond the window (air, bone) lie where they lie without interpolation.
    const Row rows[] = {{"level 40, window 400", -160, 240},
                        {"inverted", 240, -160},
                        {"an empty range", 40, 40},
                        {"bone window", -300, 1200},
                        {"level 40, window 400, interpolated", -160, 240, true},
                        {"inverted, interpolated", 240, -160, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestSliceView& view = showVolume(phantom.volume, Size, 0);
        // The phantom is shared by all rows, so the property is written in each of them, false as
        // well as true; otherwise a row would inherit the setting of the one before.
        phantom.volume.node->node->SetBoolProperty("interpolation", row.interpolation);
        tilt(view);
        // The node keeps its mapper from row to row: each row starts on the shaders.
        QenImageVtkMapper2D* mapper = view.sliceMapper();
        mapper->UseSoftwareLevelWindow(false);
        // The mapper sends the range to the texture or to the filter depending on the path in use
        // at that moment. It therefore has to be applied again after every switch, which is why
        // this is a function.
        const auto applyRange = [&] {
            mapper->SetLevelWindowForRenderer(view.renderer(), row.lower + 1024, row.upper + 1024);
        };
        applyRange();
        const RGBAPicture shaders = frame(view, phantom.volume);
        mapper->UseSoftwareLevelWindow(true);
        // The two paths need different slices, 16-bit values for the shaders and finished greys
        // for the software, so the slice is rebuilt before the second picture.
        view.renderer()->SendUpdateSlice();
        applyRange();
        const RGBAPicture software = frame(view, phantom.volume);
        // 5 is the render mode of the software path. This rules out that the shaders were compared
        // with themselves.
        EXPECT_EQ(storageOf(view)->m_ShaderRenderMode, 5);

        int transparent = 0, compared = 0, worst = 0;
        for (int y = 0; y < Size; ++y) {
            for (int x = 0; x < Size; ++x) {
                const RGBA s = software.pixel(x, y), g = shaders.pixel(x, y);
                // The software path leaves pixels outside the volume transparent while the shaders
                // draw them, so the two pictures differ there by design. Such pixels are counted
                // and left out of the comparison.
                if (s[3] == 0) {
                    ++transparent;
                    // Outside the volume the shaders show the zeros the reslicer wrote.
                    EXPECT_EQ((RGBA{s[0], s[1], s[2]}), (RGBA{0, 0, 0})) << x << ", " << y;
                    continue;
                }
                ++compared;
                worst = std::max(worst, qen::test::largestDifference(s, g));
            }
        }
        // Interpolated, the software path's greys are whole bytes before the texture blends them.
        EXPECT_LE(worst, row.interpolation ? 2 : 1);
        // Both counts guard the test against passing on an empty picture: of the 65536 pixels some
        // must lie outside the volume and a good part inside it.
        EXPECT_GT(transparent, 100) << "the oblique plane's corners lie outside the volume";
        EXPECT_GT(compared, 10000);
        views.clear();
    }
}

TEST_F(SlicePicturesTest, AnIdentityLookupLeavesThePictureAsItIs) {
    Phantom phantom;
    TestSliceView& plain = showVolume(phantom.volume, Size, 0);
    const RGBAPicture expected = frame(plain, phantom.volume);
    // The plain picture has been read back already, so its view can go. The reference `plain` must
    // not be used after this.
    views.clear();

    // The entries rise evenly from 0 to 1. Dividing by 4095, one less than the number of entries,
    // makes the last one exactly 1, so that white stays white.
    std::vector<float> identity(4096);
    for (size_t i = 0; i < identity.size(); ++i)
        identity[i] = float(i) / float(identity.size() - 1);
    vtkNew<vtkQenOpenGLTexture> lookup;
    lookup->SetInputData(kova::MakeDisplayLookupImage(identity));
    // With repeat on, a coordinate of 1 would wrap round to the first entry and turn the brightest
    // pixels black. Without interpolation each pixel takes one entry as it is.
    lookup->RepeatOff();
    lookup->InterpolateOff();
    TestSliceView& view = openView(Size);
    // Here the lookup is handed over with the scene, so it is in place for the first frame and no
    // separate request for a rebuild is needed.
    view.updateScene(phantom.volume.node->node, {}, false, lookup);
    view.selectViewMode(0);
    view.setLevelWindow(40, 400);
    const RGBAPicture looked = frame(view, phantom.volume);
    EXPECT_EQ(storageOf(view)->m_ShaderRenderMode, 9) << "16-bit read once, through the lookup";
    // One grey step is allowed, since 4096 entries cannot hold every value of the window without
    // rounding.
    const qen::test::PictureDifference difference = qen::test::comparePictures(expected, looked, 1);
    EXPECT_EQ(difference.pixelsOverStrict, 0u) << "largest difference " << difference.largest;
}

// ------------------------------------------------------------------------------------------------
// End to end: the phantom stored as the repository stores a volume, none of its cubes in memory.

class SliceEndToEndTest : public qen::test::CubeCacheTest {
public:
    void SetUp() override {
        CubeCacheTest::SetUp();
        qen::DatumExtCube::g_cubepool = new qen::DatumExtCube::CubePool(uint64_t(1024) << 20);
        std::string why;
        if (!context.open(why))
            QEN_SKIP_WITHOUT_DRAWING(why);
        context.setTarget(256, 256);
    }
    void TearDown() override {
        // The view is destroyed with the context still open and its target bound. The cube pool
        // stays set until the cache fixture has finished its own teardown.
        context.bindTarget();
        view.reset();
        context.close();
        CubeCacheTest::TearDown();
        qen::DatumExtCube::g_cubepool = nullptr;
    }

    qen::test::GLTestContext context;
    std::unique_ptr<TestSliceView> view;
};

TEST_F(SliceEndToEndTest, TheFirstFrameLoadsTheCubesOfItsSliceAndDrawsTheDenseGolden) {
    Phantom phantom;
    const std::array<unsigned, 3> sizes = Phantom::Sizes;
    qen::DatumExtCube& cubes = makeVolume(int32_t(sizes[0]), int32_t(sizes[1]), int32_t(sizes[2]));
    ASSERT_TRUE(cubes.enableMemoryRepresentation());
    // Every cube as a raw record, cut from the phantom's voxels as the brick table lays them out.
    const int perRow = int(sizes[0]) / 32, perSlab = perRow * int(sizes[1]) / 32;
    // Cubes are counted along x, then y, then z. Sizes in x and y must be multiples of 32, because
    // those divisions drop a remainder; z is rounded up. Sizes of 128, 128 and 80 would give 4 to
    // a row, 16 to a slab and 3 slabs, 48 cubes.
    const int cubeCount = perSlab * ((int(sizes[2]) + 31) / 32);
    for (int index = 0; index < cubeCount; ++index) {
        // A record holds 32 x 32 x 32 voxels of two bytes, 65536 in all. It starts as zeros, which
        // remain in the slices of a last slab that reach beyond the volume.
        std::string payload(size_t(32 * 32 * 32 * 2), '\0');
        // The index is taken apart into the cube's first voxel. With 4 cubes to a row and 16 to a
        // slab, index 22 gives x = 2 * 32 = 64, y = 6 / 4 * 32 = 32 and z = 1 * 32 = 32.
        const int x0 = index % perRow * 32, y0 = index % perSlab / perRow * 32, z0 = index / perSlab * 32;
        // Only z needs a bound, as the cubes fill x and y completely. Each copy moves one row of
        // 32 voxels, 64 bytes.
        for (int z = 0; z < 32 && z0 + z < int(sizes[2]); ++z)
            for (int y = 0; y < 32; ++y)
                std::memcpy(&payload[size_t(((z * 32 + y) * 32) * 2)],
                            phantom.volume.cubes.voxel(x0, y0 + y, z0 + z), 64);
        ASSERT_TRUE(receive(uint32_t(index), 400, payload)) << index;
    }
    // Receiving the records may leave cubes in memory. Once the pending work is drained, whatever
    // is loaded is unloaded, so that a cube found at the end can only have been loaded by the
    // frame.
    drain(cubes);
    for (int index = 0; index < cubeCount; ++index)
        if (cubes.m_cubeData[size_t(index)].load())
            cubes.unloadCube(unsigned(index));

    context.bindTarget();
    view = std::make_unique<TestSliceView>(256, 256);
    // The phantom's node supplies the geometry and the properties, but the voxels come from the
    // cube cache, whose table is linked for this frame in place of the phantom's own cubes.
    view->updateScene(phantom.volume.node->node);
    view->selectViewMode(0);
    view->setLevelWindow(40, 400);
    context.bindTarget();
    ASSERT_TRUE(view->frame([&](qen::IndirectImage* table) { return cubes.linkIndirectImage(table); },
                            [&] { cubes.unlinkIndirectImage(); }));
    const RGBAPicture picture = context.readPixels();
    // The golden is the one of the test that holds all voxels in memory: loading on demand must
    // not change the picture.
    EXPECT_TRUE(qen::test::matchesGolden("kova_slice_axial", picture));

    // The axial slice lies in one slab of cubes: exactly those were loaded.
    vtkQenImageReslice* reslicer = view->sliceMapper()->GetLocalStorage(view->renderer())->m_Reslicer;
    // The reslice axes hold the plane's position in world millimetres; element (2, 3) is its z.
    // Less the origin and divided by the spacing it becomes a slice index, and slice 40, for
    // example, lies in slab 40 / 32 = 1.
    const double sliceZ =
        (reslicer->GetResliceAxes()->GetElement(2, 3) - Phantom::Origin[2]) / Phantom::Spacing[2];
    // Rounded before the division, because a float error that turned 32 into 31.999 would
    // otherwise name the slab below.
    const int slab = int(std::lround(sliceZ)) / 32;
    // The comparison works both ways: a cube of the slab that is missing fails, and so does a cube
    // of another slab that was loaded without need.
    for (int index = 0; index < cubeCount; ++index)
        EXPECT_EQ(cubes.m_cubeData[size_t(index)].load() != nullptr, index / perSlab == slab)
            << "cube " << index;
}

} // namespace
