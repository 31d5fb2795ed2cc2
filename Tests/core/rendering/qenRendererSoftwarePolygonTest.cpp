// The software renderer's filled polygon on the nine targets: which pixels an outline fills (the
// worked cases, tables of row runs), the tint thresholds by their bit patterns, the blend of each
// target, that the rows are in the image when the draw returns in every execution mode, the
// region-mask road of the viewer's statistics, and outlines with far, huge, infinite or NaN
// coordinates that stay bounded and inside the clip.
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRendererSoftware.h"
#include "support/qenGate.h"
#include "support/qenSoftwareTargets.h"
#include "support/qenThreadPoolFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace qen_software_polygon_test {

using qen::Float2;
using qen::Float4;
using qen::FormatID;
using qen::Image;
using qen::IVec4;
using qen::SmartPointer;
using qen::test::makeSoftwareTarget;
using qen::test::softwarePixelAt;
using qen::test::softwarePixels;
using qen::test::SoftwareTargets;
using Bytes = qen::test::SoftwareBytes;
using Points = std::vector<Float2>;
using namespace std::chrono_literals;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
const Float4 White(1, 1, 1, 1);

// Filled pixels of one row: columns from .. to, both included.
struct Run {
    int row;
    int from;
    int to;
};

class SoftwarePolygon : public qen::test::ThreadPoolTest {
protected:
    void SetUp() override {
        ThreadPoolTest::SetUp();
        installPools(1, 8);
        system().logicalProcessorCount = 4;
    }

public:
    // One frame: bound, started, the outline in `tint` (inside `clip` when it is not empty),
    // stopped.
    void fill(Image* image, const Points& points, const Float4& tint = White, const IVec4<int>& clip = {}) {
        renderer.setRenderTarget(image);
        ASSERT_NE(renderer.getBackend(), nullptr);
        renderer.start();
        if (clip.z > clip.x)
            renderer.pushClip(clip);
        renderer.pushColor(tint);
        renderer.drawFilledPolygonInternal(int(points.size()), points.data());
        renderer.popColor();
        if (clip.z > clip.x)
            renderer.popClip();
        renderer.stop();
    }

    qen::RendererSoftware renderer;
};

// Every pixel of a zeroed L target is 255 inside the runs and 0 elsewhere.
::testing::AssertionResult filledExactly(const Image& image, const std::vector<Run>& runs) {
    const int width = image.m_planeSize[0].x;
    const int height = image.m_planeSize[0].y;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool inside = false;
            for (const Run& run : runs)
                inside = inside || (run.row == y && x >= run.from && x <= run.to);
            const int value = image.m_planeData[0][y * image.m_planeRowBytes[0] + x];
            if (value != (inside ? 255 : 0))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << value;
        }
    return ::testing::AssertionSuccess();
}

struct Worked {
    const char* what;
    Points points;
    std::vector<Run> runs;
    IVec4<int> clip = IVec4<int>(0, 0, 0, 0);
};

void checkWorked(SoftwarePolygon& test, const std::vector<Worked>& cases) {
    for (const Worked& c : cases) {
        SCOPED_TRACE(c.what);
        SmartPointer<Image> target = makeSoftwareTarget(201, 20, 20);
        test.fill(target.get(), c.points, White, c.clip);
        EXPECT_TRUE(filledExactly(*target, c.runs));
    }
}

std::vector<Run> triangleRuns(int firstRow = 0, int lastRow = 10, int firstColumn = 0, int lastColumn = 10) {
    std::vector<Run> runs;
    for (int y = firstRow; y <= lastRow; ++y)
        runs.push_back({y, firstColumn, std::min(lastColumn, 10 - y)});
    return runs;
}

std::vector<Run> block(int x0, int y0, int x1, int y1) {
    std::vector<Run> runs;
    for (int y = y0; y <= y1; ++y)
        runs.push_back({y, x0, x1});
    return runs;
}

TEST_F(SoftwarePolygon, Worked) {
    const Points triangle = {{0, 0}, {10, 0}, {0, 10}};
    Points closed = triangle;
    closed.push_back(triangle.front());
    checkWorked(
        *this, {
                   {"a triangle fills its interior and the pixels under its edges: 66 pixels", triangle,
                    triangleRuns()},
                   {"a single point", {{2.9f, 3.2f}}, {{3, 2, 2}}},
                   {"two points: the pixel under the segment on each row, not joined",
                    {{1, 1}, {8, 4}},
                    {{1, 1, 1}, {2, 3, 3}, {3, 6, 6}, {4, 8, 8}}},
                   {"points on one row", {{1, 4}, {7, 4.9f}, {3, 4.2f}}, {{4, 1, 7}}},
                   {"a U fills its notch",
                    {{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}},
                    block(0, 0, 9, 9)},
                   {"the triangle inside a clip", triangle, triangleRuns(2, 5, 2, 5), IVec4<int>(2, 2, 6, 6)},
                   {"a repeated closing point", closed, triangleRuns()},
               });
    SmartPointer<Image> target = makeSoftwareTarget(201, 20, 20);
    fill(target.get(), triangle);
    int filled = 0;
    for (unsigned char byte : softwarePixels(*target))
        filled += byte == 255;
    EXPECT_EQ(filled, 66);
}

TEST_F(SoftwarePolygon, WorkedP8) {
    checkWorked(
        *this,
        {
            {"a square fills its far vertices too", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, block(0, 0, 4, 4)},
            {"one vertex", {{3.7f, 2.2f}}, {{2, 3, 3}}},
            {"a horizontal segment", {{1, 1}, {9, 1}}, {{1, 1, 9}}},
            {"a segment over two rows", {{1, 1}, {9, 2}}, {{1, 1, 1}, {2, 9, 9}}},
            // Row 4 starts at 1: the closing edge's x is accumulated (1.9999999 there).
            {"x accumulated by addition",
             {{1, 1}, {10, 3}, {2, 7}},
             {{1, 1, 1}, {2, 1, 6}, {3, 1, 10}, {4, 1, 8}, {5, 2, 6}, {6, 2, 4}, {7, 2, 2}}},
            // -1.5 snaps to -0.5, whose row is 0.
            {"a vertex above row -1 is walked as row 0",
             {{0, -1.5f}, {8, 5}, {0, 5}},
             {{0, 0, 0}, {1, 0, 1}, {2, 0, 3}, {3, 0, 4}, {4, 0, 5}, {5, 0, 8}}},
            {"x in (-1, 0) lands in column 0", {{-0.7f, 3}, {4, 3}}, {{3, 0, 4}}},
            {"a lone vertex at x -0.99", {{-0.99f, 6.5f}}, {{6, 0, 0}}},
        });
}

// Far vertices are stepped over without losing the edge: the walk records the edge's x at the
// rows near the box, not the far vertex's.
TEST_F(SoftwarePolygon, FarVertex) {
    checkWorked(*this, {
                           {"a vertex 1e9 rows below", {{0, 0}, {10, 0}, {5, 1e9f}}, block(0, 0, 10, 19)},
                           {"a vertex 1e9 rows above", {{0, 19}, {10, 19}, {5, -1e9f}}, block(0, 0, 10, 19)},
                           // Within the margin the rows are walked one by one as always.
                           {"a vertex 60000 rows below", {{0, 0}, {10, 0}, {5, 60000}}, block(0, 0, 10, 19)},
                       });
}

// Outlines from the user's drawing: whatever the coordinates, nothing outside the clip changes,
// and the draw returns.
TEST_F(SoftwarePolygon, BadInput) {
    const float big = 3e9f;
    const std::vector<Points> outlines = {
        {{NaN, NaN}},
        {{NaN, 3}, {12, NaN}, {7, 14}},
        {{Inf, 5}, {-Inf, 12}, {8, Inf}},
        {{-Inf, -Inf}, {Inf, Inf}},
        {{big, big}, {-big, big}, {-big, -big}, {big, -big}},
        {{0, 0}, {1e30f, 0}, {0, 10}},
        {{2147483520.0f, 8}, {-2147483520.0f, 9}},
        {{8, 8}, {9, -2147483520.0f}, {10, 2147483520.0f}, {11, -1e20f}},
        {{5, NaN}, {NaN, 7}, {Inf, NaN}},
    };
    const IVec4<int> clip(5, 5, 15, 15);
    for (size_t i = 0; i < outlines.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "outline " << i);
        SmartPointer<Image> target = makeSoftwareTarget(204, 20, 20, {1, 2, 3, 4});
        fill(target.get(), outlines[i], White, clip);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                if (x < clip.x || x >= clip.z || y < clip.y || y >= clip.w) {
                    ASSERT_EQ(softwarePixelAt(*target, x, y), Bytes({1, 2, 3, 4})) << x << ", " << y;
                }
            }
    }
    // The whole target as the clip: NaN counts as 0, so a NaN point fills pixel (0, 0).
    SmartPointer<Image> target = makeSoftwareTarget(201, 20, 20);
    fill(target.get(), {{NaN, NaN}});
    EXPECT_TRUE(filledExactly(*target, {{0, 0, 0}}));
    // Huge outlines covering the target fill all of it, no byte beyond.
    std::vector<unsigned char> memory(20 * 20 + 64, 0x5A);
    SmartPointer<Image> bare(new Image());
    bare->update(201, qen::IVec2<int>(20, 20), memory.data());
    fill(bare.get(), {{-big, -big}, {big, -big}, {big, big}, {-big, big}});
    for (size_t i = 0; i < memory.size(); ++i)
        ASSERT_EQ(memory[i], i < 400 ? 255 : 0x5A) << "byte " << i;
    // No points, or a negative count, draw nothing.
    SmartPointer<Image> untouched = makeSoftwareTarget(201, 20, 20);
    const Float2 point(3, 3);
    renderer.setRenderTarget(untouched.get());
    renderer.start();
    renderer.drawFilledPolygonInternal(0, &point);
    renderer.drawFilledPolygonInternal(-5, &point);
    renderer.drawFilledPolygonInternal(3, nullptr);
    renderer.stop();
    EXPECT_TRUE(filledExactly(*untouched, {}));
}

TEST_F(SoftwarePolygon, Thresholds) {
    const float skip = std::bit_cast<float>(0x3B008081u);
    const float opaque = std::bit_cast<float>(0x3F7F7F7Fu);
    const Points square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    struct Row {
        const char* what;
        float alpha;
        Bytes rgba;     // RGBA8888 over (0, 0, 0, 40)
        Bytes rgba4444; // RGBA4444 over red, green, blue 0, alpha 10
    };
    const Row rows[] = {
        {"0.5/255 draws nothing", skip, {0, 0, 0, 40}, {0x0A, 0x00}},
        {"the next float blends", std::nextafter(skip, 1.0f), {1, 1, 1, 40}, {0x0A, 0x00}},
        {"254.5/255 still blends", opaque, {255, 255, 255, 40}, {0xFA, 0xFF}},
        {"the next float is opaque", std::nextafter(opaque, 2.0f), {255, 255, 255, 255}, {0xFF, 0xFF}},
        {"1.0 has full alpha", 1.0f, {255, 255, 255, 255}, {0xFF, 0xFF}},
        {"NaN draws nothing", NaN, {0, 0, 0, 40}, {0x0A, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SmartPointer<Image> rgba = makeSoftwareTarget(204, 3, 3, {0, 0, 0, 40});
        fill(rgba.get(), square, Float4(1, 1, 1, row.alpha));
        EXPECT_EQ(softwarePixelAt(*rgba, 1, 1), row.rgba);
        SmartPointer<Image> rgba4444 = makeSoftwareTarget(207, 3, 3, {0x0A, 0x00});
        fill(rgba4444.get(), square, Float4(1, 1, 1, row.alpha));
        EXPECT_EQ(softwarePixelAt(*rgba4444, 2, 2), row.rgba4444);
    }

    // A skipped draw returns without waiting for the queue: a row queued before it is still held.
    SmartPointer<Image> target = makeSoftwareTarget(201, 4, 4);
    renderer.setRenderTarget(target.get());
    renderer.start();
    qen::test::Gate started;
    qen::test::Gate release;
    qen::test::Gate finished;
    renderer.getBackend()->async(1, [&](int) {
        started.open();
        release.waitFor(20s);
        finished.open();
    });
    started.wait();
    for (float alpha : {skip, NaN, 0.0f, -1.0f}) {
        renderer.pushColor(Float4(1, 1, 1, alpha));
        renderer.drawFilledPolygonInternal(int(square.size()), square.data());
        renderer.popColor();
    }
    // Nor does an outline outside the clip.
    const Points outside = {{10, 10}, {12, 10}, {12, 12}};
    renderer.drawFilledPolygonInternal(int(outside.size()), outside.data());
    EXPECT_FALSE(finished.isOpen());
    release.open();
    renderer.stop();
    EXPECT_TRUE(filledExactly(*target, {}));
}

TEST_F(SoftwarePolygon, Blend) {
    struct Row {
        FormatID format;
        Bytes before;
        Bytes after;
    };
    const Row rows[] = {
        {201, {0}, {128}},
        {201, {255}, {255}},
        {205, {77}, {77}},
        {202, {0, 77}, {128, 77}},
        {203, {0, 0, 0}, {128, 128, 128}},
        {206, {0x00, 0x00}, {0x10, 0x84}}, // R5 16, G6 32, B5 16
        {204, {0, 0, 0, 77}, {128, 128, 128, 77}},
        {209, {0, 0, 0, 77}, {128, 128, 128, 77}},
        {207, {0x0A, 0x00}, {0x8A, 0x88}}, // (8, 8, 8), alpha 10 kept
        {210, {0, 0, 0}, {128, 128, 128}},
    };
    const Points triangle = {{0, 0}, {3, 0}, {0, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "format " << row.format << " before " << ::testing::PrintToString(row.before));
        SmartPointer<Image> target = makeSoftwareTarget(row.format, 5, 5, row.before);
        fill(target.get(), triangle, Float4(1, 1, 1, 0.5f));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(softwarePixelAt(*target, x, y), x + y <= 3 ? row.after : row.before)
                    << x << ", " << y;
    }
}

// A star whose points reach beyond the target, and a small polygon inside it.
const Points& starOutline() {
    static const Points star = [] {
        Points points;
        for (int i = 0; i < 18; ++i) {
            const double angle = 2 * std::numbers::pi * i / 18;
            const double radius = i % 2 ? 14 : 40;
            points.push_back(
                Float2(float(30 + radius * std::cos(angle)), float(25 + radius * std::sin(angle))));
        }
        return points;
    }();
    return star;
}

// The mask is in the image when the draw returns, in every mode, with a clear queued before it
// under it; the bytes are the same in every mode. The queue is held back by a row that opens only
// after a while, so a draw that returned early would show the cleared pixels.
TEST_F(SoftwarePolygon, Synchronous) {
    struct Mode {
        const char* name;
        unsigned workers;
        bool singleTask;
        bool serial;
    };
    const Mode modes[] = {
        {"one worker", 1, false, false},    {"three workers", 3, false, false},
        {"eight workers", 8, false, false}, {"single task", 8, true, false},
        {"serial", 4, false, true},
    };
    const Points small = {{20.5f, 10}, {35, 18.25f}, {27, 33}, {22.75f, 30}};
    const int height = 50;
    for (const auto& format : SoftwareTargets) {
        SCOPED_TRACE(format.name);
        Bytes reference;
        for (const Mode& mode : modes) {
            SCOPED_TRACE(mode.name);
            system().logicalProcessorCount = mode.workers;
            qen::RendererSoftware software;
            SmartPointer<Image> target = makeSoftwareTarget(format.format, 61, height);
            software.setRenderTarget(target.get());
            ASSERT_EQ(software.getBackend()->getWorkerCount(), int(mode.workers));
            software.start();
            qen::test::Gate release;
            std::thread opener;
            if (!mode.serial) {
                software.getBackend()->async(1, [&](int) { release.waitFor(20s); });
                opener = std::thread([&] {
                    std::this_thread::sleep_for(30ms);
                    release.open();
                });
            }
            software.getBackend()->setSingleTask(mode.singleTask);
            software.getBackend()->setSerial(mode.serial);
            software.clearInternal(Float4(0.1f, 0.6f, 0.3f, 0.8f));
            software.pushColor(Float4(0.9f, 0.2f, 0.4f, 1));
            software.drawFilledPolygonInternal(int(starOutline().size()), starOutline().data());
            software.popColor();
            software.pushColor(Float4(0.2f, 0.7f, 1, 0.5f));
            software.drawFilledPolygonInternal(int(small.size()), small.data());
            software.popColor();
            // Read before stop.
            const Bytes pixels = softwarePixels(*target);
            if (opener.joinable())
                opener.join();
            software.stop();
            if (reference.empty()) {
                reference = pixels;
                SmartPointer<Image> cleared = makeSoftwareTarget(format.format, 1, 1);
                qen::RendererSoftware clearing;
                clearing.setRenderTarget(cleared.get());
                clearing.start();
                clearing.clearInternal(Float4(0.1f, 0.6f, 0.3f, 0.8f));
                clearing.stop();
                // The corner lies outside both outlines and shows the clear; the centre does not.
                EXPECT_EQ(softwarePixelAt(*target, 0, 0), softwarePixels(*cleared));
                EXPECT_NE(softwarePixelAt(*target, 28, 20), softwarePixels(*cleared));
            } else {
                ASSERT_EQ(pixels, reference);
            }
        }
    }
}

// The road of a region mask: an ellipse of 257 points (the last repeating the first) into a
// zeroed 102 image through bind, start, draw, stop.
TEST_F(SoftwarePolygon, RegionMask) {
    Points ellipse;
    for (int i = 0; i <= 256; ++i) {
        const double angle = 2 * std::numbers::pi * i / 256;
        ellipse.push_back(Float2(float(64 + 40 * std::cos(angle)), float(64 + 25 * std::sin(angle))));
    }
    Bytes masks[2];
    const unsigned workers[2] = {1, 8};
    for (int m = 0; m < 2; ++m) {
        system().logicalProcessorCount = workers[m];
        qen::RendererSoftware software;
        SmartPointer<Image> mask(new Image(102, qen::IVec2<int>(128, 128)));
        std::memset(mask->m_buffer.data(), 0, mask->m_buffer.length());
        software.setRenderTarget(mask.get());
        software.start();
        software.drawFilledPolygonInternal(int(ellipse.size()), ellipse.data());
        // Complete when the draw returns.
        masks[m] = softwarePixels(*mask);
        software.stop();
        EXPECT_EQ(softwarePixels(*mask), masks[m]);
    }
    EXPECT_EQ(masks[0], masks[1]);
    int count = 0;
    for (int y = 0; y < 128; ++y) {
        int runs = 0;
        for (int x = 0; x < 128; ++x) {
            const unsigned char byte = masks[0][size_t(y * 128 + x)];
            ASSERT_TRUE(byte == 0 || byte == 255) << x << ", " << y;
            count += byte == 255;
            runs += byte == 255 && (x == 0 || masks[0][size_t(y * 128 + x - 1)] == 0);
        }
        ASSERT_LE(runs, 1) << "row " << y;
        EXPECT_EQ(runs, y >= 39 && y <= 89 ? 1 : 0) << "row " << y;
    }
    // Pixels under the edges are filled as well.
    EXPECT_GT(count, std::numbers::pi * 40 * 25);
    std::printf("region mask of the 40 × 25 ellipse: %d pixels\n", count);
}

} // namespace qen_software_polygon_test
