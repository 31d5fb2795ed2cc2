// Every voxel of a slice drawn on the screen area that the display geometry (which measurements
// use) gives it: a box of water in air, voxels of 0.7 x 0.9 x 2.5 mm, drawn in views of three sizes
// and shapes, in the axial, coronal and sagittal planes, sampled nearest and interpolated, fitted
// and after a zoom and a pan. Each edge of the drawn box lies within half a pixel of the place the
// display geometry maps the box's outer voxel faces to, and the drawn widths agree within a pixel
// (within half a pixel where the edges are smooth and found between pixels). The box's faces lie
// between air, far below the level window, and water inside it: the interpolated edge there is
// where blending greys rather than stored values matters.
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaSliceViewTesting.h"
#include "support/qenDrawnEdges.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenTestSliceView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using kova::test::Volume;
using qen::test::drawnEdge;
using qen::test::RGBAPicture;
using qen::test::TestSliceView;

constexpr std::array<unsigned, 3> Sizes = {80, 64, 24};
constexpr std::array<float, 3> Spacing = {0.7f, 0.9f, 2.5f};
constexpr std::array<float, 3> Origin = {-20, 15, 40};
// The box: voxels from the first up to before the second, on each axis.
constexpr int Box[3][2] = {{24, 56}, {20, 48}, {8, 16}};
// Stored as CT is (HU + 1024): air and water.
constexpr uint16_t Air = 24, Water = 1024;

// Where a picture shows the box, in continuous picture coordinates (rows from the top).
struct Span {
    double left, right, top, bottom;
};

class SliceFootprintTest : public qen::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        volume = std::make_unique<Volume>(Sizes, Spacing, Origin);
        for (int z = 0; z < int(Sizes[2]); ++z)
            for (int y = 0; y < int(Sizes[1]); ++y)
                for (int x = 0; x < int(Sizes[0]); ++x) {
                    const int at[3] = {x, y, z};
                    bool inside = true;
                    for (int axis = 0; axis < 3; ++axis)
                        inside = inside && at[axis] >= Box[axis][0] && at[axis] < Box[axis][1];
                    volume->set(x, y, z, inside ? Water : Air);
                }
    }
    void TearDown() override {
        context.bindTarget();
        view.reset();
        volume.reset();
        GLTest::TearDown();
    }

    // A view of width x height showing the volume in `mode` at level 40, window 400.
    TestSliceView& show(int width, int height, int mode, bool interpolation) {
        context.bindTarget();
        view.reset();
        setTarget(width, height);
        context.bindTarget();
        view = std::make_unique<TestSliceView>(width, height);
        view->updateScene(volume->node->node, {}, false, nullptr, interpolation);
        view->selectViewMode(mode);
        view->setLevelWindow(40, 400);
        return *view;
    }
    RGBAPicture frame() {
        context.bindTarget();
        EXPECT_TRUE(view->frame(volume->cubes));
        return context.readPixels();
    }
    // The box's outer voxel faces as the display geometry maps them: its corners (half a voxel out
    // from the outer voxels' centres) projected onto the view's plane, into display units.
    Span expectedBox() const {
        const kova::PlaneGeometry* plane = view->renderer()->GetCurrentWorldPlaneGeometry();
        const kova::DisplayGeometry* display = view->renderer()->GetDisplayGeometry();
        const float height = float(display->GetDisplayHeight());
        Span span{1e9, -1e9, 1e9, -1e9};
        for (int corner = 0; corner < 8; ++corner) {
            kova::Point3D index, world;
            for (int axis = 0; axis < 3; ++axis)
                index[axis] = float(Box[axis][(corner >> axis) & 1]) - 0.5f;
            volume->node->image->GetGeometry(0)->IndexToWorld(index, world);
            kova::Point2D mm, at;
            plane->Map(world, mm);
            display->WorldToDisplay(mm, at);
            span.left = std::min(span.left, double(at[0]));
            span.right = std::max(span.right, double(at[0]));
            span.top = std::min(span.top, double(height - at[1]));
            span.bottom = std::max(span.bottom, double(height - at[1]));
        }
        return span;
    }
    // The box's edges found in the picture, on a row and a column a third into the expected box, at
    // half the grey of the box's middle.
    static Span drawnBox(const RGBAPicture& picture, const Span& expected) {
        const int row = int(expected.top + (expected.bottom - expected.top) / 3);
        const int column = int(expected.left + (expected.right - expected.left) / 3);
        const int middleX = int((expected.left + expected.right) / 2);
        const int middleY = int((expected.top + expected.bottom) / 2);
        const double level = picture.pixel(middleX, middleY)[0] / 2.0;
        return Span{drawnEdge(picture, true, row, expected.left, level),
                    drawnEdge(picture, true, row, expected.right, level),
                    drawnEdge(picture, false, column, expected.top, level),
                    drawnEdge(picture, false, column, expected.bottom, level)};
    }
    // Each edge within half a pixel (and a little for rounding) of its place; the widths within a
    // pixel, or within half a pixel where the edges are found between pixels.
    static void expectAgree(const Span& drawn, const Span& expected, bool smooth) {
        const double edge = 0.5 + 0.02, width = smooth ? 0.5 : 1.0;
        EXPECT_NEAR(drawn.left, expected.left, edge) << "left";
        EXPECT_NEAR(drawn.right, expected.right, edge) << "right";
        EXPECT_NEAR(drawn.top, expected.top, edge) << "top";
        EXPECT_NEAR(drawn.bottom, expected.bottom, edge) << "bottom";
        EXPECT_NEAR(drawn.right - drawn.left, expected.right - expected.left, width) << "width";
        EXPECT_NEAR(drawn.bottom - drawn.top, expected.bottom - expected.top, width) << "height";
    }

    std::unique_ptr<Volume> volume;
    std::unique_ptr<TestSliceView> view;
};

TEST_F(SliceFootprintTest, TheDrawnBoxLiesWhereTheDisplayGeometryPutsIt) {
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{300, 200}, {170, 310}, {257, 257}};
    const char* const planes[] = {"axial", "coronal", "sagittal"};
    for (const Size& size : sizes)
        for (int mode = 0; mode < 3; ++mode)
            for (const bool interpolation : {false, true})
                for (const bool moved : {false, true}) {
                    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                                 planes[mode] + (interpolation ? ", interpolated" : ", nearest") +
                                 (moved ? ", zoomed and panned" : ", fitted"));
                    show(size.width, size.height, mode, interpolation);
                    kova::DisplayGeometry* display = view->renderer()->GetDisplayGeometry();
                    if (moved) {
                        kova::Point2D centre;
                        centre[0] = size.width * 0.5f;
                        centre[1] = size.height * 0.5f;
                        display->Zoom(1.3f, centre);
                        kova::Vector2D shift;
                        shift[0] = 5.3f;
                        shift[1] = -3.7f;
                        display->MoveBy(shift);
                    }
                    const RGBAPicture picture = frame();
                    const Span expected = expectedBox();
                    ASSERT_GT(expected.left, 2);
                    ASSERT_LT(expected.right, size.width - 2);
                    ASSERT_GT(expected.top, 2);
                    ASSERT_LT(expected.bottom, size.height - 2);
                    EXPECT_EQ(picture.pixel(int(expected.left + expected.right) / 2,
                                            int(expected.top + expected.bottom) / 2)[0],
                              kova::test::expectedGrey(Water));
                    expectAgree(drawnBox(picture, expected), expected, interpolation);
                }
}

} // namespace
