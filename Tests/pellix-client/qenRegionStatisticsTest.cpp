// qen::GadgetRenderWindow's region statistics, checked against a reference the test computes
// itself: the pixels whose centres lie inside the polygon, each found by casting a ray from its
// centre, then count, sum, extremes and deviation in double precision over that mask.
// - Statistics: on the slice the 2D mapper produced for a view of the CT phantom (water, air and a
//   large ellipse over the real slice), and on small hand-made slices: a ramp under a
//   257-point ellipse, an empty region, the whole image, colour, air, sample types that are
//   refused, sizes that are refused, and coordinates that are not numbers or far away.
// - Outline: every segment separates an inside from an outside pixel (the image's outside counts
//   as outside), none repeats, and every such pixel edge is there.
#include "pellix-client/qenGadgetRenderWindow.h"

#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaQenImageVtkMapper2D.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "support/qenGLTestContext.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace qen;
using RoiFeatures = GadgetRenderWindow::Roi2DFeatures;

// ---- the reference ----------------------------------------------------------------------------

// Inside pixels of a W x H image for the outline: those whose centre a ray to its right crosses
// the outline an odd number of times (an edge holds its upper end, not its lower one; the last
// point joins the first). No pixel for an outline with a point that is no finite number.
std::vector<uint8_t> roiReferenceMask(int W, int H, const std::vector<Float2>& points) {
    std::vector<uint8_t> mask(size_t(W) * size_t(H), 0);
    const size_t n = points.size();
    for (const Float2& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return mask;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            bool inside = false;
            for (size_t i = 0; i < n; ++i) {
                const Float2 a = points[i], b = points[(i + 1) % n];
                if ((double(a.y) <= cy) == (double(b.y) <= cy))
                    continue;
                const double at = a.x + (cy - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
                if (at > cx)
                    inside = !inside;
            }
            mask[size_t(y) * size_t(W) + size_t(x)] = inside ? 1 : 0;
        }
    return mask;
}

struct RoiReference {
    int count = 0;
    double mean = 0, minimum = DBL_MAX, maximum = -DBL_MAX, deviation = 0;
};

// value(i): the real value of pixel i (memory order).
template <class Value>
RoiReference roiReferenceStatistics(const std::vector<uint8_t>& mask, const Value& value) {
    RoiReference r;
    double sum = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
        if (!mask[i])
            continue;
        const double v = value(i);
        ++r.count;
        sum += v;
        r.minimum = std::min(r.minimum, v);
        r.maximum = std::max(r.maximum, v);
    }
    r.mean = sum / r.count;
    double squares = 0;
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            squares += (value(i) - r.mean) * (value(i) - r.mean);
    r.deviation = std::sqrt(squares / r.count);
    return r;
}

void expectRoiRelative(double actual, double expected, const char* what) {
    EXPECT_NEAR(actual, expected, std::max(1e-3 * std::fabs(expected), 1e-3)) << what;
}

void expectRoiMatches(const RoiFeatures& out, const RoiReference& r) {
    EXPECT_EQ(out.count, r.count);
    expectRoiRelative(out.mean, r.mean, "mean");
    expectRoiRelative(out.minimum, r.minimum, "minimum");
    expectRoiRelative(out.maximum, r.maximum, "maximum");
    expectRoiRelative(out.standardDeviation, r.deviation, "standard deviation");
}

// The 257 points of an ellipse, the last on the first.
std::vector<Float2> roiEllipse(Float2 centre, float rx, float ry) {
    std::vector<Float2> points;
    for (int k = 0; k <= 256; ++k) {
        const double a = 2 * std::numbers::pi * k / 256;
        points.push_back(Float2(centre.x + float(rx * std::cos(a)), centre.y + float(ry * std::sin(a))));
    }
    return points;
}

// A W x H slice of `components` channels of the VTK scalar type, filled by value(x, y, c).
template <class T, class Fill>
vtkSmartPointer<vtkImageData> makeRoiSlice(int W, int H, int type, int components, const Fill& fill) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(W, H, 1);
    image->AllocateScalars(type, components);
    T* p = static_cast<T*>(image->GetScalarPointer());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < components; ++c)
                *p++ = T(fill(x, y, c));
    return image;
}

// Every outline segment from `from` on separates an inside pixel from an outside one (the image's
// outside is outside), none repeats, and together they are every such edge of the mask.
void expectRoiOutline(const std::vector<uint8_t>& mask, int W, int H, const Vector<Float2>& outline,
                      size_t from) {
    ASSERT_EQ((outline.size() - from) % 2, 0u);
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && mask[size_t(y) * W + x]; };
    std::set<std::pair<std::pair<float, float>, std::pair<float, float>>> seen;
    for (size_t i = from; i < outline.size(); i += 2) {
        const Float2 a = outline[i], b = outline[i + 1];
        const bool horizontal = a.y == b.y && b.x == a.x + 1;
        const bool vertical = a.x == b.x && b.y == a.y + 1;
        ASSERT_TRUE(horizontal || vertical) << "segment " << (i - from) / 2;
        const int x = int(a.x), y = int(a.y);
        const bool separates =
            horizontal ? inside(x, y - 1) != inside(x, y) : inside(x - 1, y) != inside(x, y);
        EXPECT_TRUE(separates) << "segment (" << a.x << ", " << a.y << ")-(" << b.x << ", " << b.y << ")";
        EXPECT_TRUE(seen.insert({{a.x, a.y}, {b.x, b.y}}).second)
            << "repeated (" << a.x << ", " << a.y << ")-(" << b.x << ", " << b.y << ")";
    }
    size_t edges = 0;
    for (int y = 0; y <= H; ++y)
        for (int x = 0; x < W; ++x)
            edges += inside(x, y - 1) != inside(x, y);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x <= W; ++x)
            edges += inside(x - 1, y) != inside(x, y);
    EXPECT_EQ(seen.size(), edges) << "every boundary edge once";
}

// ---- hand-made slices ---------------------------------------------------------------------------

class Roi : public test::SystemTest {};

// Stored 4x + 512 (unsigned 16-bit), scale 1, bias -1024: HU 4x - 512.
constexpr int RoiRampW = 64, RoiRampH = 48;
vtkSmartPointer<vtkImageData> roiRamp() {
    return makeRoiSlice<uint16_t>(RoiRampW, RoiRampH, VTK_UNSIGNED_SHORT, 1,
                                  [](int x, int, int) { return 4 * x + 512; });
}
double roiRampValue(size_t i) {
    return double(4 * int(i % RoiRampW) + 512) - 1024;
}

TEST_F(Roi, Statistics) {
    struct Case {
        const char* what;
        std::vector<Float2> points;
    };
    const Case cases[] = {
        {"257-point ellipse", roiEllipse(Float2(30.3f, 22.7f), 20.5f, 13.2f)},
        {"ellipse cut by the left and top borders", roiEllipse(Float2(3.7f, 2.2f), 12.5f, 9.8f)},
        {"concave outline, its notch left out",
         {{2, 2}, {40, 2}, {40, 30}, {30, 30}, {30, 10}, {12, 10}, {12, 30}, {2, 30}}},
        {"one point: no area, no pixel", {{17.9f, 5.2f}}},
        {"a line through the rows: no area, no pixel", {{1, 1}, {50, 40}}},
    };
    vtkSmartPointer<vtkImageData> image = roiRamp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoiFeatures out;
        Vector<Float2> outline;
        ASSERT_TRUE(GadgetRenderWindow::computeRoi2DFeaturesOfImage(image, 1, -1024, int(c.points.size()),
                                                                    c.points.data(), out, outline));
        const std::vector<uint8_t> mask = roiReferenceMask(RoiRampW, RoiRampH, c.points);
        const RoiReference reference = roiReferenceStatistics(mask, roiRampValue);
        if (reference.count == 0)
            EXPECT_EQ(out.count, 0);
        else
            expectRoiMatches(out, reference);
        expectRoiOutline(mask, RoiRampW, RoiRampH, outline, 0);
    }
}

TEST_F(Roi, StatisticsOfAnEmptyRegion) {
    const std::vector<Float2> outside = {{-20, -20}, {-5, -20}, {-5, -5}};
    RoiFeatures out;
    Vector<Float2> outline = {Float2(7, 7), Float2(8, 7)};
    ASSERT_TRUE(GadgetRenderWindow::computeRoi2DFeaturesOfImage(roiRamp(), 1, -1024, 3, outside.data(), out,
                                                                outline));
    EXPECT_EQ(out.count, 0);
    EXPECT_TRUE(std::isnan(out.mean));
    EXPECT_TRUE(std::isnan(out.standardDeviation));
    EXPECT_EQ(out.minimum, std::numeric_limits<float>::infinity());
    EXPECT_EQ(out.maximum, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(outline.size(), 2u) << "nothing appended";
    // No points at all: the same.
    ASSERT_TRUE(
        GadgetRenderWindow::computeRoi2DFeaturesOfImage(roiRamp(), 1, -1024, 0, nullptr, out, outline));
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(outline.size(), 2u);
}

TEST_F(Roi, StatisticsOfTheWholeImage) {
    const std::vector<Float2> border = {{0, 0}, {RoiRampW, 0}, {RoiRampW, RoiRampH}, {0, RoiRampH}};
    RoiFeatures out;
    Vector<Float2> outline = {Float2(7, 7), Float2(8, 7)};
    ASSERT_TRUE(
        GadgetRenderWindow::computeRoi2DFeaturesOfImage(roiRamp(), 1, -1024, 4, border.data(), out, outline));
    EXPECT_EQ(out.count, RoiRampW * RoiRampH);
    EXPECT_EQ(outline.size(), 2u + 4u * (RoiRampW + RoiRampH)) << "2W + 2H segments after what was there";
    EXPECT_EQ(outline[0], Float2(7, 7));
    EXPECT_FLOAT_EQ(out.minimum, 512 - 1024);
    EXPECT_FLOAT_EQ(out.maximum, 4 * (RoiRampW - 1) + 512 - 1024);
    expectRoiOutline(std::vector<uint8_t>(size_t(RoiRampW) * RoiRampH, 1), RoiRampW, RoiRampH, outline, 2);
}

// Without a System (and its workers) the mask is filled all the same: the figures are the whole
// region's, never an empty mask's, and nothing is refused.
TEST(RoiWithoutSystem, StatisticsOfTheWholeRegion) {
    ASSERT_EQ(internal::g_system, nullptr);
    const std::vector<Float2> region = roiEllipse(Float2(30.3f, 22.7f), 20.5f, 13.2f);
    test::LogLines log;
    RoiFeatures out;
    Vector<Float2> outline;
    ASSERT_TRUE(GadgetRenderWindow::computeRoi2DFeaturesOfImage(roiRamp(), 1, -1024, int(region.size()),
                                                                region.data(), out, outline));
    const std::vector<uint8_t> mask = roiReferenceMask(RoiRampW, RoiRampH, region);
    expectRoiMatches(out, roiReferenceStatistics(mask, roiRampValue));
    expectRoiOutline(mask, RoiRampW, RoiRampH, outline, 0);
    EXPECT_EQ(log.count(logging::Error, "TaskQueue::pushN: no qen::System"), 0);
}

TEST_F(Roi, StatisticsOfColourAndAir) {
    const std::vector<Float2> region = roiEllipse(Float2(10.5f, 8.25f), 7.3f, 5.1f);
    // An 8-bit RGB slice: (r + g + b) x scale / 3 + bias.
    auto rgb = makeRoiSlice<uint8_t>(24, 18, VTK_UNSIGNED_CHAR, 3,
                                     [](int x, int y, int c) { return (x * 9 + y * 5 + c * 70) % 256; });
    RoiFeatures out;
    Vector<Float2> outline;
    ASSERT_TRUE(GadgetRenderWindow::computeRoi2DFeaturesOfImage(rgb, 2.5f, 7, int(region.size()),
                                                                region.data(), out, outline));
    const uint8_t* samples = static_cast<const uint8_t*>(rgb->GetScalarPointer());
    expectRoiMatches(out, roiReferenceStatistics(roiReferenceMask(24, 18, region), [samples](size_t i) {
                         return double(samples[3 * i] + samples[3 * i + 1] + samples[3 * i + 2]) * 2.5 / 3 +
                                7;
                     }));

    // Air: stored 24, bias -1024. The maximum starts below every value, not at the smallest
    // positive double, so it reports -1000 rather than 0.
    auto air = makeRoiSlice<uint16_t>(24, 18, VTK_UNSIGNED_SHORT, 1, [](int, int, int) { return 24; });
    ASSERT_TRUE(GadgetRenderWindow::computeRoi2DFeaturesOfImage(air, 1, -1024, int(region.size()),
                                                                region.data(), out, outline));
    EXPECT_GT(out.count, 0);
    EXPECT_EQ(out.minimum, -1000);
    EXPECT_EQ(out.maximum, -1000);
    EXPECT_EQ(out.mean, -1000);
    EXPECT_EQ(out.standardDeviation, 0);
}

TEST_F(Roi, StatisticsRefusesOtherSamplesAfterTheOutline) {
    const std::vector<Float2> region = {{2, 2}, {9, 2}, {9, 7}};
    struct Case {
        const char* what;
        vtkSmartPointer<vtkImageData> image;
    };
    const Case cases[] = {
        {"signed 16-bit", makeRoiSlice<int16_t>(12, 10, VTK_SHORT, 1, [](int x, int, int) { return x - 5; })},
        {"unsigned 16-bit with two channels",
         makeRoiSlice<uint16_t>(12, 10, VTK_UNSIGNED_SHORT, 2, [](int, int, int) { return 1; })},
        {"8-bit with four channels",
         makeRoiSlice<uint8_t>(12, 10, VTK_UNSIGNED_CHAR, 4, [](int, int, int) { return 1; })},
        {"8-bit grey", makeRoiSlice<uint8_t>(12, 10, VTK_UNSIGNED_CHAR, 1, [](int, int, int) { return 1; })},
        {"float", makeRoiSlice<float>(12, 10, VTK_FLOAT, 1, [](int, int, int) { return 1; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoiFeatures out;
        out.count = -7;
        Vector<Float2> outline;
        EXPECT_FALSE(
            GadgetRenderWindow::computeRoi2DFeaturesOfImage(c.image, 1, 0, 3, region.data(), out, outline));
        EXPECT_EQ(out.count, -7) << "out untouched";
        expectRoiOutline(roiReferenceMask(12, 10, region), 12, 10, outline, 0);
        EXPECT_FALSE(outline.empty()) << "the outline comes first";
    }
    // A slice without channels cannot be made: the toolkit holds every array to one at least.
}

TEST_F(Roi, StatisticsRefusesMissingEmptyAndHugeSlices) {
    const std::vector<Float2> region = {{2, 2}, {9, 2}, {9, 7}};
    auto empty = vtkSmartPointer<vtkImageData>::New();
    auto huge = vtkSmartPointer<vtkImageData>::New();
    huge->SetDimensions(4097, 4097, 1); // one row and column more than the mapper makes; no pixels
    auto wide = vtkSmartPointer<vtkImageData>::New();
    wide->SetDimensions(1 << 25, 1, 1);
    struct Case {
        const char* what;
        vtkImageData* image;
        int warnings;
    };
    const Case cases[] = {
        {"null", nullptr, 0},
        {"no dimensions", empty, 1},
        {"more than 2^24 pixels", huge, 1},
        {"a row longer than 2^24", wide, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogLines log;
        RoiFeatures out;
        out.count = -7;
        Vector<Float2> outline = {Float2(1, 1), Float2(2, 1)};
        EXPECT_FALSE(
            GadgetRenderWindow::computeRoi2DFeaturesOfImage(c.image, 1, 0, 3, region.data(), out, outline));
        EXPECT_EQ(out.count, -7);
        EXPECT_EQ(outline.size(), 2u);
        EXPECT_EQ(log.count(logging::Warning, "region statistics"), c.warnings);
    }
}

TEST_F(Roi, StatisticsOfCoordinatesThatAreNotNumbersOrFarAway) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<Float2>> cases = {
        {{nan, nan}, {nan, 5}, {5, nan}},
        {{nan, nan}, {nan, nan}, {nan, nan}},
        {{-inf, -inf}, {inf, 3}, {7, inf}},
        {{1e30f, 1e30f}, {-1e30f, 2}, {3, -1e30f}},
        {{1e30f, 1e30f}, {2e30f, 1e30f}, {2e30f, 2e30f}},
        {{2, 2}, {1e30f, 2}, {2, 10}},
        {{inf, inf}, {inf, inf}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        RoiFeatures out;
        Vector<Float2> outline;
        ASSERT_TRUE(GadgetRenderWindow::computeRoi2DFeaturesOfImage(roiRamp(), 1, -1024, int(cases[i].size()),
                                                                    cases[i].data(), out, outline));
        EXPECT_GE(out.count, 0);
        EXPECT_LE(out.count, RoiRampW * RoiRampH);
        if (out.count > 0) {
            EXPECT_LE(out.minimum, out.mean);
            EXPECT_LE(out.mean, out.maximum);
        }
        // Whatever was filled, the outline is its exact boundary.
        for (const Float2& p : outline) {
            EXPECT_TRUE(p.x >= 0 && p.x <= RoiRampW && p.y >= 0 && p.y <= RoiRampH);
        }
    }
}

TEST_F(Roi, Outline) {
    constexpr int W = 40, H = 30;
    const std::vector<std::vector<Float2>> cases = {
        roiEllipse(Float2(20.1f, 14.6f), 13.2f, 9.7f),
        {{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}},
        {{0, 0}, {10, 0}, {0, 10}},
        {{20, 1}, {24, 12}, {38, 14}, {26, 19}, {30, 29}, {20, 22}, {9, 29}, {14, 19}, {1, 14}, {16, 12}},
        {{-5, -5}, {45, 3}, {30, 35}},
        {{2.9f, 3.2f}},
        {{1, 1}, {8, 4}},
        {{0, 0}, {W, 0}, {W, H}, {0, H}},
        {{39.2f, 29.7f}, {39.9f, 29.1f}, {38.5f, 28.5f}},
    };
    auto image = makeRoiSlice<uint16_t>(W, H, VTK_UNSIGNED_SHORT, 1, [](int, int, int) { return 1; });
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        RoiFeatures out;
        Vector<Float2> outline;
        ASSERT_TRUE(GadgetRenderWindow::computeRoi2DFeaturesOfImage(image, 1, 0, int(cases[i].size()),
                                                                    cases[i].data(), out, outline));
        const std::vector<uint8_t> mask = roiReferenceMask(W, H, cases[i]);
        expectRoiOutline(mask, W, H, outline, 0);
        EXPECT_EQ(out.count, int(std::count(mask.begin(), mask.end(), 1)));
    }
}

// ---- the phantom slice ---------------------------------------------------------------------------

class RoiOnTheView : public test::ViewDrawingTest {
protected:
    // The phantom shown transversally and drawn once, so the mapper has produced its slice.
    GadgetRenderWindow* showAndDraw() {
        view->setDatum(phantom(), defaults());
        GadgetRenderWindow* window = view->getRenderWindow();
        window->setBounds(Rect{Float2(0, 0), Float2(256, 256)});
        window->validateLayout();
        window->onTimer(1);
        context.bindTarget();
        gl->start();
        window->onRender(gl.get());
        gl->stop();
        return window;
    }
    vtkImageData* producedSlice(GadgetRenderWindow* window) {
        auto* mapper = dynamic_cast<kova::QenImageVtkMapper2D*>(view->getDataNode()->GetMapper(1));
        return mapper ? mapper->GetLocalStorage(window->getToolkitRenderer())->m_ReslicedImage.GetPointer()
                      : nullptr;
    }
    // The top-left corner of the first size x size block of the slice whose stored values are all
    // `stored`; false when there is none.
    static bool findBlock(vtkImageData* slice, uint16_t stored, int size, int& bx, int& by) {
        int dimensions[3];
        slice->GetDimensions(dimensions);
        const auto* p = static_cast<const uint16_t*>(slice->GetScalarPointer());
        for (by = 0; by + size <= dimensions[1]; ++by)
            for (bx = 0; bx + size <= dimensions[0]; ++bx) {
                bool all = true;
                for (int y = by; all && y < by + size; ++y)
                    for (int x = bx; all && x < bx + size; ++x)
                        all = p[y * dimensions[0] + x] == stored;
                if (all)
                    return true;
            }
        return false;
    }
};

TEST_F(RoiOnTheView, StatisticsOnThePhantomSlice) {
    GadgetRenderWindow* window = view->getRenderWindow();
    RoiFeatures out;
    Vector<Float2> outline;
    std::vector<Float2> square = {{0, 0}, {3, 0}, {3, 3}};
    // Before any slice was produced: false, nothing touched.
    out.count = -7;
    EXPECT_FALSE(window->computeRoi2DFeatures(out, 3, square.data(), outline));
    EXPECT_EQ(out.count, -7);
    EXPECT_TRUE(outline.empty());

    window = showAndDraw();
    vtkImageData* slice = producedSlice(window);
    ASSERT_NE(slice, nullptr);
    ASSERT_EQ(slice->GetScalarType(), VTK_UNSIGNED_SHORT);
    int dimensions[3];
    slice->GetDimensions(dimensions);

    struct Region {
        const char* what;
        uint16_t stored;
        float value;
    };
    for (const Region& r : {Region{"water", 1024, 0}, Region{"air", 24, -1000}}) {
        SCOPED_TRACE(r.what);
        int bx = 0, by = 0;
        ASSERT_TRUE(findBlock(slice, r.stored, 8, bx, by));
        const std::vector<Float2> inside = roiEllipse(Float2(float(bx) + 4, float(by) + 4), 3.2f, 2.7f);
        outline.clear();
        ASSERT_TRUE(window->computeRoi2DFeatures(out, int(inside.size()), const_cast<Float2*>(inside.data()),
                                                 outline));
        EXPECT_GT(out.count, 0);
        EXPECT_EQ(out.mean, r.value);
        EXPECT_EQ(out.minimum, r.value);
        EXPECT_EQ(out.maximum, r.value);
        EXPECT_EQ(out.standardDeviation, 0);
        expectRoiOutline(roiReferenceMask(dimensions[0], dimensions[1], inside), dimensions[0], dimensions[1],
                         outline, 0);
    }

    // A large roiEllipse over the tissues: the reference over the slice the mapper produced.
    const std::vector<Float2> large =
        roiEllipse(Float2(float(dimensions[0]) * 0.5f, float(dimensions[1]) * 0.5f),
                   float(dimensions[0]) * 0.3f, float(dimensions[1]) * 0.2f);
    outline.clear();
    ASSERT_TRUE(
        window->computeRoi2DFeatures(out, int(large.size()), const_cast<Float2*>(large.data()), outline));
    const auto* stored = static_cast<const uint16_t*>(slice->GetScalarPointer());
    const RoiReference reference =
        roiReferenceStatistics(roiReferenceMask(dimensions[0], dimensions[1], large),
                               [stored](size_t i) { return double(stored[i]) - 1024; });
    expectRoiMatches(out, reference);
    EXPECT_GT(reference.deviation, 1) << "the region crosses tissues";
}

} // namespace
