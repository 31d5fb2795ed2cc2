// The viewer's picture and its measurements agree, on an item holding a box of water in air (voxels
// of 0.7 x 0.9 x 2.5 mm) drawn by the shell's views in the picture rig:
// - Footprint: in every zoom mode (fitted, 1:1, 1:2, 1:4, real size), after a pan, in the axial,
//   coronal and sagittal planes and in views split two and four ways, each edge of the drawn box
//   lies within half a pixel of where the render window's world-to-view mapping (the one
//   annotations use) puts the box's outer voxel faces; at real size the box is as many pixels wide
//   as its millimetres make at the display's dots per inch.
// - Numbers: a measurement dragged onto the drawn edges reads the box's width, a right angle on
//   its drawn corners reads 90 degrees and its diagonal the angle of the box's sides, a region over
//   a corner counts exactly the voxels inside its outline with their values, its count times the
//   voxel area is its area, and the scale bar is as long as its label at the picture's scale.
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenTextActor.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenInformationLayerFixture.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "repo/qenDatumExtAnno.h"
#include "support/qenDrawnEdges.h"
#include "support/qenGoldenImage.h"
#include "support/qenNumberInText.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace picture_measurements_test {
namespace {

using namespace qen;
using test::drawnEdge;
using test::numberAfter;
using test::RGBAPicture;

constexpr double Pi = 3.14159265358979323846;
constexpr std::array<int32_t, 3> VolumeSize = {80, 64, 24};
constexpr std::array<double, 3> Spacing = {0.7, 0.9, 2.5};
// The box: voxels from the first up to before the second, on each axis (22.4 x 25.2 x 20 mm).
constexpr int Box[3][2] = {{24, 56}, {20, 48}, {8, 16}};
constexpr int Air = -1000, Water = 0;
// The dots per inch the display states.
constexpr float Dpi = 150;

int boxHU(int x, int y, int z) {
    const int at[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis)
        if (at[axis] < Box[axis][0] || at[axis] >= Box[axis][1])
            return Air;
    return Water;
}

test::PhantomDatumOptions boxItem() {
    test::PhantomDatumOptions options;
    options.size = VolumeSize;
    options.spacing = Spacing;
    return options.withContent(boxHU);
}

// A rectangle in continuous window coordinates (rows from the top).
struct Span {
    double left, right, top, bottom;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

class PictureMeasurementsTest : public test::InformationLayerFixture<test::ViewDrawingTest> {
protected:
    void SetUp() override {
        test::InformationLayerFixture<test::ViewDrawingTest>::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        test::useGeneratedFonts(system());
        test::setInformationLayerTheme(system().getTheme());
        system().getTheme()->m_dpi = Dpi;
        shell->getPatientList()->getGUI()->setActive(false);
    }

    // The view area at (0, 0, w, h - trim) in a target of w x h laid out, every view's scene built.
    void layOut(int w, int h, float trim = 0) {
        target(w, h);
        Gadget* area = shell->getViewArea();
        area->setBounds(Rect{Float2(0, 0), Float2(float(w), float(h) - trim)});
        area->validateLayout();
        for (const SmartPointer<View>& v : shell->getViews()) {
            v->getGUI()->validateLayout();
            for (Gadget* child : v->getGUI()->m_children)
                child->validateLayout();
            v->getRenderWindow()->onTimer(1);
        }
    }
    // The view's plane (0 axial, 1 coronal, 2 sagittal) and zoom mode, the scene built again as
    // the shell has it built after either changes.
    static void choose(View* v, int mode, int zoom) {
        GadgetRenderWindow* window = v->getRenderWindow();
        window->kovaSelectViewMode(mode);
        window->setZoomMode(zoom);
        window->postUpdate(false);
        window->onTimer(1);
    }
    // The render windows alone, drawn over black.
    RGBAPicture drawImages() {
        context.bindTarget();
        gl->start();
        gl->clearInternal(Float4(0, 0, 0, 1));
        for (const SmartPointer<View>& v : shell->getViews())
            v->getRenderWindow()->onRender(gl.get());
        gl->stop();
        return context.readPixels();
    }
    // The whole view area, information layers and annotations included.
    RGBAPicture drawArea() {
        for (const SmartPointer<View>& v : shell->getViews())
            settle(v.get());
        shell->setViewColorMask(0);
        context.bindTarget();
        gl->start();
        gl->clearInternal(Float4(0, 0, 0, 1));
        shell->getViewArea()->forwardRender(gl.get());
        gl->stop();
        return context.readPixels();
    }

    // A view point (y down, from the view's top left) in the plane's millimetres, and back, as the
    // annotations convert them.
    static Float2 world(View* v, const Float2& windowPoint) {
        GadgetRenderWindow* window = v->getRenderWindow();
        Float2 mm;
        window->kova2dDisplayToWorld(windowPoint - window->getBounds().leftTop, mm);
        return mm;
    }
    static Float2 windowPoint(View* v, const Float2& mm) {
        GadgetRenderWindow* window = v->getRenderWindow();
        Float2 at;
        window->kova2dWorldToDisplay(mm, at);
        return at + window->getBounds().leftTop;
    }
    // The box's corners (half a voxel out from its outer voxels' centres) on the view's plane, in
    // millimetres of the plane: the smallest and largest of each coordinate.
    static Span boxOnPlane(View* v) {
        const kova::PlaneGeometry* plane =
            v->getRenderWindow()->getToolkitRenderer()->GetCurrentWorldPlaneGeometry();
        const kova::BaseGeometry* image = v->getDataNode()->GetData()->GetGeometry(0);
        Span span{1e9, -1e9, 1e9, -1e9};
        for (int corner = 0; corner < 8; ++corner) {
            kova::Point3D index, at;
            for (int axis = 0; axis < 3; ++axis)
                index[axis] = float(Box[axis][(corner >> axis) & 1]) - 0.5f;
            image->IndexToWorld(index, at);
            kova::Point2D mm;
            plane->Map(at, mm);
            span.left = std::min(span.left, double(mm[0]));
            span.right = std::max(span.right, double(mm[0]));
            span.top = std::min(span.top, double(mm[1]));
            span.bottom = std::max(span.bottom, double(mm[1]));
        }
        return span;
    }
    // Where the annotations' mapping puts the box in the window.
    static Span expectedBox(View* v) {
        const Span mm = boxOnPlane(v);
        const Float2 a = windowPoint(v, Float2(float(mm.left), float(mm.top)));
        const Float2 b = windowPoint(v, Float2(float(mm.right), float(mm.bottom)));
        return Span{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
    }
    // The box's edges as drawn, at half the grey of the box's middle: the left and right edges on the
    // row a third (or, lower, two thirds) down the expected box, the top and bottom edges on the
    // column a third (or, farther right, two thirds) across it.
    static Span drawnBox(const RGBAPicture& picture, const Span& expected, bool farRight = false,
                         bool lower = false) {
        const int row = int(expected.top + expected.height() * (lower ? 2.0 : 1.0) / 3);
        const int column = int(expected.left + expected.width() * (farRight ? 2.0 : 1.0) / 3);
        const double level = picture.pixel(int((expected.left + expected.right) / 2),
                                           int((expected.top + expected.bottom) / 2))[0] /
                             2.0;
        return Span{drawnEdge(picture, true, row, expected.left, level),
                    drawnEdge(picture, true, row, expected.right, level),
                    drawnEdge(picture, false, column, expected.top, level),
                    drawnEdge(picture, false, column, expected.bottom, level)};
    }

    // An annotation of the type on the view's slice, its handles at window points.
    static DatumExtAnno* annotate(View* v, DatumExtAnno::Type type, std::initializer_list<Float2> points) {
        SmartPointer<DatumExtAnno> annotation(new DatumExtAnno(type));
        GadgetRenderWindow* window = v->getRenderWindow();
        annotation->slicePosition = window->kovaGetCurrentSlicePosition();
        annotation->viewMode = window->kovaGetViewMode();
        size_t i = 0;
        for (const Float2& p : points)
            annotation->handles[i++]->position = world(v, p);
        annotation->statisticsDirty = type == DatumExtAnno::RegionOfInterest;
        v->getDatum()->ext->annotations.push_back(annotation);
        return annotation.get();
    }
    // The text an annotation shows in its first text actor.
    static std::string shownText(const DatumExtAnno* annotation) {
        const auto* actor = dynamic_cast<const TextActor*>(annotation->renderObjects[0].get());
        return actor ? std::string(actor->getText().c_str()) : std::string();
    }
};

// ------------------------------------------------------------------------------------------------
// Footprint

TEST_F(PictureMeasurementsTest, FootprintOfTheBoxInEveryZoomModePlaneAndSplit) {
    struct Case {
        const char* name;
        int width, height, views, mode, zoom;
        bool pan;
        // The view area ends this far above the target's bottom edge.
        float trim = 0;
    };
    const Case cases[] = {
        {"fitted axial", 420, 300, 1, 0, 0, false},
        {"fitted coronal after a pan", 300, 420, 1, 1, 0, true},
        {"sagittal at 1:1", 509, 347, 1, 2, 1, false},
        {"axial at 1:2 after a pan", 509, 347, 1, 0, 2, true},
        {"coronal at 1:4", 420, 300, 1, 1, 4, false},
        {"sagittal at real size", 300, 420, 1, 2, 3, false},
        {"axial split in two", 509, 347, 2, 0, 0, false},
        {"coronal split in four, at 1:2 after a pan", 509, 347, 4, 1, 2, true},
        {"fitted coronal, the view ending half a pixel into a row", 420, 300, 1, 1, 0, false, 0.5f},
    };
    uint64_t serial = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (shell->getViews().size() > 1)
            shell->closeView(shell->getViews().back().get());
        view = shell->getViews().front().get();
        shell->setActiveView(view);
        show(view, boxItem(), serial++);
        layOut(c.width, c.height, c.trim);
        while (int(shell->getViews().size()) < c.views)
            shell->slotAddView();
        ASSERT_EQ(int(shell->getViews().size()), c.views);
        layOut(c.width, c.height, c.trim);
        for (const SmartPointer<View>& v : shell->getViews()) {
            choose(v.get(), c.mode, c.zoom);
            if (c.pan)
                v->getRenderWindow()->kova2dMoveByPixels(Float2(7.4f, -5.3f));
        }
        const RGBAPicture picture = drawImages();
        for (const SmartPointer<View>& v : shell->getViews()) {
            const Rect& bounds = v->getRenderWindow()->getBounds();
            SCOPED_TRACE(testing::Message() << "view at " << bounds.leftTop.x << ", " << bounds.leftTop.y);
            const Span expected = expectedBox(v.get());
            ASSERT_GT(expected.left, bounds.leftTop.x + 2);
            ASSERT_LT(expected.right, bounds.rightBottom.x - 2);
            ASSERT_GT(expected.top, bounds.leftTop.y + 2);
            ASSERT_LT(expected.bottom, bounds.rightBottom.y - 2);
            const Span drawn = drawnBox(picture, expected);
            // Interpolated (fitted and real size) the edges are smooth and found between pixels.
            const bool smooth = c.zoom == 0 || c.zoom == 3;
            const double edge = 0.5 + 0.02, width = smooth ? 0.5 : 1.0;
            EXPECT_NEAR(drawn.left, expected.left, edge) << "left";
            EXPECT_NEAR(drawn.right, expected.right, edge) << "right";
            EXPECT_NEAR(drawn.top, expected.top, edge) << "top";
            EXPECT_NEAR(drawn.bottom, expected.bottom, edge) << "bottom";
            EXPECT_NEAR(drawn.width(), expected.width(), width) << "width";
            EXPECT_NEAR(drawn.height(), expected.height(), width) << "height";
            if (c.zoom == 3) {
                // One millimetre of the image is one millimetre of the screen.
                const Span mm = boxOnPlane(v.get());
                EXPECT_NEAR(drawn.width(), mm.width() * Dpi / 25.4, 0.5) << "real width";
                EXPECT_NEAR(drawn.height(), mm.height() * Dpi / 25.4, 0.5) << "real height";
            }
        }
    }
}

// ------------------------------------------------------------------------------------------------
// Numbers

TEST_F(PictureMeasurementsTest, NumbersTakenOnThePictureAgreeWithIt) {
    show(view, boxItem());
    layOut(509, 347);
    GadgetRenderWindow* window = view->getRenderWindow();
    struct Zoom {
        const char* name;
        int mode;
    };
    for (const Zoom& zoom : {Zoom{"fitted", 0}, Zoom{"1:2", 2}}) {
        SCOPED_TRACE(zoom.name);
        choose(view, 0, zoom.mode);
        view->getDatum()->ext->annotations.clear();
        const RGBAPicture image = drawImages();
        const Span expected = expectedBox(view);
        // The corners from edges found on different rows and columns.
        const Span upperLeft = drawnBox(image, expected, false, false);
        const Span lowerRight = drawnBox(image, expected, true, true);
        const Float2 lowerLeftCorner(float(lowerRight.left), float(upperLeft.bottom));
        const Float2 lowerRightCorner(float(lowerRight.right), float(lowerRight.bottom));
        const Float2 upperLeftCorner(float(upperLeft.left), float(upperLeft.top));
        const Float2 upperRightCorner(float(upperLeft.right), float(lowerRight.top));
        const double mmPerPixel = window->kova2dGetScale();
        // Smooth edges are found to a small fraction of a pixel; nearest ones to half a pixel.
        const bool smooth = zoom.mode == 0;

        // A measurement across the box, its ends on the drawn edges.
        const float row = float(expected.top + expected.height() / 2);
        DatumExtAnno* measurement =
            annotate(view, DatumExtAnno::Measurement,
                     {Float2(float(upperLeft.left), row), Float2(float(upperLeft.right), row)});
        // A right angle on three drawn corners, and the angle of the box's diagonal.
        DatumExtAnno* right =
            annotate(view, DatumExtAnno::Angle, {lowerLeftCorner, lowerRightCorner, upperLeftCorner});
        DatumExtAnno* diagonal =
            annotate(view, DatumExtAnno::Angle, {lowerLeftCorner, lowerRightCorner, upperRightCorner});
        // A region over the box's upper left corner: semi-axes of a third of the box's width and
        // height, the second upwards.
        const float a = float(expected.width() / 3), b = float(expected.height() / 3);
        DatumExtAnno* region =
            annotate(view, DatumExtAnno::RegionOfInterest,
                     {upperLeftCorner, upperLeftCorner + Float2(a, 0), upperLeftCorner - Float2(0, b)});
        const RGBAPicture picture = drawArea();

        const double width = (Box[0][1] - Box[0][0]) * Spacing[0];
        const std::string length = shownText(measurement);
        if (smooth)
            EXPECT_EQ(length, String::format("%.1fmm", width).c_str());
        else
            EXPECT_NEAR(std::atof(length.c_str()), width, mmPerPixel) << length;

        const std::string inner = test::trText("inner") + " : ";
        const double angleTolerance = smooth ? 0.05 : 0.6;
        EXPECT_NEAR(numberAfter(right->text, inner), 90, angleTolerance) << right->text;
        const double sides = std::atan2((Box[1][1] - Box[1][0]) * Spacing[1], width) * 180 / Pi;
        EXPECT_NEAR(numberAfter(diagonal->text, inner), sides, angleTolerance) << diagonal->text;

        // The voxels whose centres lie inside the region's ellipse, as the view maps them; those
        // within a hair of the outline may go either way (the outline is a polygon of 256 sides).
        const kova::PlaneGeometry* plane = window->getToolkitRenderer()->GetCurrentWorldPlaneGeometry();
        const kova::BaseGeometry* imageGeometry = view->getDataNode()->GetData()->GetGeometry(0);
        const Float2 centre = windowPoint(view, region->handles[0]->position);
        const Float2 axisA = windowPoint(view, region->handles[1]->position) - centre;
        const Float2 axisB = windowPoint(view, region->handles[2]->position) - centre;
        int surely = 0, maybe = 0, water = 0, waterMaybe = 0;
        for (int j = 0; j < int(plane->GetExtent(1)); ++j)
            for (int i = 0; i < int(plane->GetExtent(0)); ++i) {
                Float2 at;
                window->kova2dIndexToDisplay(Float2(float(i) + 0.5f, float(j) + 0.5f), at);
                const Float2 d = at + window->getBounds().leftTop - centre;
                const double u = (d.x * axisA.x + d.y * axisA.y) / (axisA.x * axisA.x + axisA.y * axisA.y);
                const double v = (d.x * axisB.x + d.y * axisB.y) / (axisB.x * axisB.x + axisB.y * axisB.y);
                const double r = u * u + v * v;
                if (r > 1 + 1e-3)
                    continue;
                kova::Point3D planeIndex, at3, voxel;
                planeIndex[0] = float(i) + 0.5f;
                planeIndex[1] = float(j) + 0.5f;
                planeIndex[2] = 0;
                plane->IndexToWorld(planeIndex, at3);
                imageGeometry->WorldToIndex(at3, voxel);
                const bool isWater = boxHU(int(std::lround(voxel[0])), int(std::lround(voxel[1])),
                                           int(std::lround(voxel[2]))) == Water;
                (r < 1 - 1e-3 ? surely : maybe) += 1;
                (r < 1 - 1e-3 ? water : waterMaybe) += isWater ? 1 : 0;
            }
        const double count = numberAfter(region->text, "count: ");
        const double mean = numberAfter(region->text, "avg: ");
        EXPECT_GE(count, surely) << region->text;
        EXPECT_LE(count, surely + maybe) << region->text;
        const double counted = count * (1 + mean / 1000); // the mean is -1000 times the air's share
        EXPECT_GE(counted, water - 0.05) << region->text;
        EXPECT_LE(counted, water + waterMaybe + 0.05) << region->text;
        EXPECT_GT(water, 0);
        EXPECT_LT(water, surely) << "the region lies over the box's corner";
        EXPECT_EQ(numberAfter(region->text, "min: "), Air);
        EXPECT_EQ(numberAfter(region->text, "max: "), Water);
        // Its area: count times the voxel's, up to the voxels the outline crosses.
        const double voxelArea = Spacing[0] * Spacing[1];
        const double ellipse = Pi * a * b * mmPerPixel * mmPerPixel;
        const double perimeter = 2 * Pi * std::sqrt((a * a + b * b) / 2) * mmPerPixel;
        EXPECT_NEAR(count * voxelArea, ellipse, perimeter * std::sqrt(voxelArea) / 2);

        // The scale bar: its long ticks, at its ends, found by their colour on a column that
        // crosses no other tick; their distance is five of the label's lengths.
        GadgetInformationLayer* l = layer();
        const float q = std::floor(float(system().getTheme()->m_sizeA) / 4);
        const int column = int(l->textRect.rightBottom.x - 0.5f - q - 0.75f * q);
        std::vector<double> ticks;
        double sum = 0, weighted = 0;
        for (int y = 0; y < picture.height; ++y) {
            const test::RGBA p = picture.pixel(column, y);
            const double weight = std::max(0, p[0] - p[2] - 40);
            if (weight > 0) {
                sum += weight;
                weighted += weight * (y + 0.5);
            } else if (sum > 0) {
                ticks.push_back(weighted / sum);
                sum = weighted = 0;
            }
        }
        ASSERT_EQ(ticks.size(), 2u) << "the scale bar's two long ticks";
        const std::string label = l->scaleText->getText().c_str();
        const double unit = label.find("cm") != std::string::npos ? 10 : 1;
        const double labelled = std::atof(label.c_str()) * unit;
        ASSERT_GT(labelled, 0) << label;
        const double pixelsPerMM = (upperLeft.right - upperLeft.left) / width;
        EXPECT_NEAR(ticks[1] - ticks[0], 5 * labelled * pixelsPerMM, 1) << label;
    }
}

} // namespace
} // namespace picture_measurements_test
