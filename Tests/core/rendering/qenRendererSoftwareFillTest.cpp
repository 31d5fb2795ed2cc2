// The software back ends' pixels, clear and rectangle fill on all nine target formats: the store
// and load rules of each target, the bytes a clear and a fill store (tables of values worked out
// by hand from the quantisers), how rectangle corners become pixels (halves away from zero,
// saturating for NaN and values beyond the int range), the tint thresholds by their exact bit
// patterns, the blend of each target, and identical bytes in every execution mode.
#include "core/media/qenImage.h"
#include "core/rendering/qenRasterCoordinates.h"
#include "core/rendering/qenRenderBackendGeneric.h"
#include "core/rendering/qenRenderBackendPixels.h"
#include "core/rendering/qenRendererSoftware.h"
#include "support/qenGate.h"
#include "support/qenThreadPoolFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace qen_software_fill_test {

using qen::Float4;
using qen::FormatID;
using qen::Image;
using qen::IVec2;
using qen::IVec3;
using qen::IVec4;
using qen::Rect;
using qen::RenderBackendBase;
using qen::RenderPixel;
using qen::SmartPointer;
using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// One of each back end's formats and its pixel size.
struct TargetFormat {
    FormatID format;
    int pixelBytes;
    const char* name;
};
const TargetFormat Targets[] = {
    {201, 1, "L"},        {205, 1, "A"},        {202, 2, "LA"},       {203, 3, "RGB"},    {206, 2, "RGB565"},
    {204, 4, "RGBA8888"}, {207, 2, "RGBA4444"}, {209, 4, "BGRA8888"}, {210, 3, "BGR888"},
};

int pixelBytesOf(FormatID format) {
    for (const TargetFormat& target : Targets)
        if (target.format == format)
            return target.pixelBytes;
    return 0;
}

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{{x0, y0}, {x1, y1}};
}

// A target whose every pixel holds `pixel` (or zeros).
SmartPointer<Image> makeTarget(FormatID format, int width, int height, const Bytes& pixel = {}) {
    SmartPointer<Image> image(new Image(format, IVec2<int>(width, height)));
    std::memset(image->m_buffer.data(), 0, image->m_buffer.length());
    if (!pixel.empty())
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(image->m_planeData[0] + y * image->m_planeRowBytes[0] + x * int(pixel.size()),
                            pixel.data(), pixel.size());
    return image;
}

Bytes pixelAt(const Image& image, int x, int y) {
    const int bytes = pixelBytesOf(image.getImageFormat());
    const unsigned char* at = image.m_planeData[0] + y * image.m_planeRowBytes[0] + x * bytes;
    return Bytes(at, at + bytes);
}

// Plane 0's pixels, row after row, without padding.
Bytes pixelsOf(const Image& image) {
    Bytes all;
    const int rowLength = image.m_planeSize[0].x * pixelBytesOf(image.getImageFormat());
    for (int y = 0; y < image.m_planeSize[0].y; ++y) {
        const unsigned char* row = image.m_planeData[0] + y * image.m_planeRowBytes[0];
        all.insert(all.end(), row, row + rowLength);
    }
    return all;
}

class SoftwareFillTest : public qen::test::ThreadPoolTest {
protected:
    void SetUp() override {
        ThreadPoolTest::SetUp();
        installPools(1, 8);
        system().logicalProcessorCount = 4;
    }

    // A frame on `image`: bound, started, `draw`, stopped.
    void frame(Image* image, const std::function<void(qen::RendererSoftware&)>& draw) {
        renderer.setRenderTarget(image);
        ASSERT_NE(renderer.getBackend(), nullptr);
        renderer.start();
        draw(renderer);
        renderer.stop();
    }

    // Fills `r` in `tint` and stops, so the pixels are in the image.
    void fillRect(Image* image, const Rect& r, const Float4& tint = Float4(1, 1, 1, 1)) {
        frame(image, [&](qen::RendererSoftware& software) {
            software.pushColor(tint);
            software.drawRectInternal(r);
            software.popColor();
        });
    }

    // Whether a row queued after `draw` ran while a row queued before it was held back: true when
    // the draw pushed no barrier.
    bool laterRowRanAlongside(const std::function<void()>& draw, std::chrono::milliseconds limit) {
        RenderBackendBase* backend = renderer.getBackend();
        qen::test::Gate blockerStarted;
        qen::test::Gate release;
        qen::test::Gate laterRan;
        backend->async(1, [&](int) {
            blockerStarted.open();
            release.wait();
        });
        blockerStarted.wait();
        draw();
        backend->async(1, [&](int) { laterRan.open(); });
        const bool alongside = laterRan.waitFor(limit);
        release.open();
        renderer.stop();
        return alongside;
    }

    qen::RendererSoftware renderer;
};

class SoftwarePixels : public SoftwareFillTest {};
class SoftwareFill : public SoftwareFillTest {};

// store(load(p)) == p for the given pixels of one target.
template <class Pixel, class Semantic>
::testing::AssertionResult roundTrips(const std::vector<Pixel>& pixels) {
    using Rule = RenderPixel<Pixel, Semantic>;
    for (const Pixel& pixel : pixels) {
        const Pixel again = Rule::store(Rule::load(pixel));
        if (std::memcmp(&again, &pixel, sizeof(Pixel)) != 0) {
            unsigned char before[sizeof(Pixel)];
            unsigned char after[sizeof(Pixel)];
            std::memcpy(before, &pixel, sizeof(Pixel));
            std::memcpy(after, &again, sizeof(Pixel));
            return ::testing::AssertionFailure()
                   << "pixel " << ::testing::PrintToString(Bytes(before, before + sizeof(Pixel)))
                   << " came back as " << ::testing::PrintToString(Bytes(after, after + sizeof(Pixel)));
        }
    }
    return ::testing::AssertionSuccess();
}

// Each channel through all its levels, the others at a level that moves the other way.
template <class Vector>
std::vector<Vector> everyLevelPerChannel() {
    std::vector<Vector> pixels;
    constexpr int channels = int(sizeof(Vector));
    for (int channel = 0; channel < channels; ++channel) {
        for (int level = 0; level < 256; ++level) {
            unsigned char bytes[channels];
            for (int c = 0; c < channels; ++c)
                bytes[c] = static_cast<unsigned char>(c == channel ? level : 255 - level);
            Vector pixel;
            std::memcpy(&pixel, bytes, sizeof pixel);
            pixels.push_back(pixel);
        }
    }
    return pixels;
}

template <class Word>
std::vector<Word> everyWord() {
    std::vector<Word> words;
    for (unsigned value = 0; value < 65536; ++value)
        words.push_back(Word{uint16_t(value)});
    return words;
}

TEST_F(SoftwarePixels, StoreLoadRoundTrip) {
    std::vector<unsigned char> bytes;
    for (int level = 0; level < 256; ++level)
        bytes.push_back(static_cast<unsigned char>(level));
    std::vector<IVec2<unsigned char>> pairs;
    for (int l = 0; l < 256; ++l)
        for (int a = 0; a < 256; ++a)
            pairs.push_back(
                IVec2<unsigned char>(static_cast<unsigned char>(l), static_cast<unsigned char>(a)));

    EXPECT_TRUE((roundTrips<unsigned char, qen::SemanticL>(bytes)));
    EXPECT_TRUE((roundTrips<unsigned char, qen::SemanticA>(bytes)));
    EXPECT_TRUE((roundTrips<IVec2<unsigned char>, qen::SemanticLA>(pairs)));
    EXPECT_TRUE(
        (roundTrips<IVec3<unsigned char>, qen::SemanticRGB>(everyLevelPerChannel<IVec3<unsigned char>>())));
    EXPECT_TRUE(
        (roundTrips<IVec3<unsigned char>, qen::SemanticBGR>(everyLevelPerChannel<IVec3<unsigned char>>())));
    EXPECT_TRUE(
        (roundTrips<IVec4<unsigned char>, qen::SemanticRGBA>(everyLevelPerChannel<IVec4<unsigned char>>())));
    EXPECT_TRUE(
        (roundTrips<IVec4<unsigned char>, qen::SemanticBGRA>(everyLevelPerChannel<IVec4<unsigned char>>())));
    // Every word holds every combination of the 32 and 64 levels, or of the 16 nibbles.
    EXPECT_TRUE((roundTrips<qen::RGB565, qen::SemanticRGB>(everyWord<qen::RGB565>())));
    EXPECT_TRUE((roundTrips<qen::RGBA4444, qen::SemanticRGBA>(everyWord<qen::RGBA4444>())));

    // Loading gives the channels in colour order, whatever the byte order.
    using BGRA = RenderPixel<IVec4<unsigned char>, qen::SemanticBGRA>;
    const Float4 loaded = BGRA::load(IVec4<unsigned char>(0, 51, 255, 102));
    EXPECT_FLOAT_EQ(loaded.x, 1.0f);
    EXPECT_FLOAT_EQ(loaded.y, 0.2f);
    EXPECT_FLOAT_EQ(loaded.z, 0.0f);
    EXPECT_FLOAT_EQ(loaded.w, 0.4f);
}

TEST_F(SoftwareFill, Clear) {
    struct Row {
        FormatID format;
        Float4 colour;
        Bytes expected;
    };
    const Float4 mixed(1, 0.5f, 0.25f, 0.75f);
    const Row rows[] = {
        // One colour on every target.
        {201, mixed, {149}},
        {205, mixed, {191}},
        {202, mixed, {149, 191}},
        {203, mixed, {255, 128, 64}},
        {206, mixed, {0x08, 0xFC}},
        {204, mixed, {255, 128, 64, 191}},
        {207, mixed, {0x4B, 0xF8}},
        {209, mixed, {64, 128, 255, 191}},
        {210, mixed, {64, 128, 255}},
        // Luminance is the mean of the colour channels; L and RGB565 ignore alpha.
        {201, Float4(1, 0, 0, 1), {85}},
        {201, Float4(0.5f, 0.5f, 0.5f, 0.1f), {128}},
        {206, Float4(0.5f, 0.5f, 0.5f, 0.1f), {0x10, 0x84}},
        {206, Float4(1, 1, 1, 1), {0xFF, 0xFF}},
        {207, Float4(1, 0, 0, 1), {15, 240}},
        {207, Float4(0.5f, 0.5f, 0.5f, 0.5f), {0x88, 0x88}},
        {210, Float4(1, 0, 0, 0), {0, 0, 255}},
        // Nothing is blended: a transparent clear replaces the pixels.
        {205, Float4(0, 0, 0, 0), {0}},
        {204, Float4(0, 0, 0, 0), {0, 0, 0, 0}},
        // Channels beyond 0..1 are clamped, NaN stores 0.
        {204, Float4(2, -1, Inf, -Inf), {255, 0, 255, 0}},
        {207, Float4(1e30f, -1e30f, 7, -0.1f), {0xF0, 0xF0}},
        {204, Float4(NaN, 0.5f, NaN, NaN), {0, 128, 0, 0}},
        {201, Float4(NaN, 1, 1, 1), {0}},
        {202, Float4(Inf, -Inf, 0, NaN), {0, 0}},
        {206, Float4(NaN, NaN, 3, 1), {0x1F, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "format " << row.format << " colour (" << row.colour.x << ", " << row.colour.y << ", "
                     << row.colour.z << ", " << row.colour.w << ")");
        SmartPointer<Image> target =
            makeTarget(row.format, 5, 3, Bytes(size_t(pixelBytesOf(row.format)), 0x5A));
        // A small clip and a tint: the clear uses neither.
        frame(target.get(), [&](qen::RendererSoftware& software) {
            software.pushClip(IVec4<int>(1, 1, 2, 2));
            software.pushColor(Float4(0.2f, 0.3f, 0.4f, 0.5f));
            software.clearInternal(row.colour);
            software.popColor();
            software.popClip();
        });
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(pixelAt(*target, x, y), row.expected) << "pixel " << x << ", " << y;
    }
}

TEST_F(SoftwareFill, ClearPushesABarrierAlsoInline) {
    SmartPointer<Image> target = makeTarget(204, 4, 4);
    renderer.setRenderTarget(target.get());
    renderer.start();
    EXPECT_FALSE(laterRowRanAlongside([&] { renderer.clearInternal(Float4(1, 0, 0, 1)); }, 100ms));
    // Inline rows are in the image when the clear returns.
    renderer.getBackend()->setSerial(true);
    renderer.clearInternal(Float4(0, 0, 1, 1));
    EXPECT_EQ(pixelAt(*target, 3, 3), Bytes({0, 0, 255, 255}));
    renderer.getBackend()->setSerial(false);
    renderer.stop();
}

TEST_F(SoftwareFill, RectRounding) {
    struct Row {
        const char* what;
        Rect r;
        IVec4<int> clip;     // pushed when not the whole 8 × 8 target
        IVec4<int> expected; // covered pixels (x0, y0, x1, y1), empty for none
    };
    const IVec4<int> whole(0, 0, 8, 8);
    const IVec4<int> none(0, 0, 0, 0);
    const Row rows[] = {
        {"corners below the half round down", rect(0.4f, 0.4f, 2.6f, 2.6f), whole, IVec4<int>(0, 0, 3, 3)},
        {"halves round up", rect(0.5f, 0.5f, 2.5f, 2.5f), whole, IVec4<int>(1, 1, 3, 3)},
        {"wider than the target", rect(-3.5f, 2.2f, 10.5f, 4.49f), whole, IVec4<int>(0, 2, 8, 4)},
        {"-0.5 rounds to -1, then clipped", rect(-0.5f, -0.5f, 1, 1), whole, IVec4<int>(0, 0, 1, 1)},
        {"a column from 0.3 to 0.7", rect(0.3f, 0, 0.7f, 8), whole, IVec4<int>(0, 0, 1, 8)},
        {"0.6 to 0.9 both round to 1", rect(0.6f, 0, 0.9f, 8), whole, none},
        {"reversed corners", rect(5, 5, 2, 2), whole, none},
        {"reversed in x only", rect(5, 1, 2, 6), whole, none},
        {"partly outside the clip", rect(0, 0, 4, 8), IVec4<int>(2, 2, 6, 6), IVec4<int>(2, 2, 4, 6)},
        {"an empty clip", rect(0, 0, 8, 8), IVec4<int>(3, 3, 3, 6), none},
        // Coordinates a plain cast leaves undefined: NaN gives 0, beyond the int range the nearest int.
        {"NaN to far beyond the int range", rect(NaN, NaN, 1e30f, 1e30f), whole, whole},
        {"the same inside a clip", rect(NaN, NaN, 1e30f, 1e30f), IVec4<int>(2, 3, 6, 7),
         IVec4<int>(2, 3, 6, 7)},
        {"from minus infinity", rect(-Inf, 0, 2, 2), whole, IVec4<int>(0, 0, 2, 2)},
        {"infinite both ways", rect(-Inf, -1e30f, Inf, 3e9f), whole, whole},
        {"NaN as the far corner", rect(0, 0, NaN, 4), whole, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SmartPointer<Image> target = makeTarget(201, 8, 8);
        frame(target.get(), [&](qen::RendererSoftware& software) {
            if (!(row.clip == whole))
                software.pushClip(row.clip);
            software.drawRectInternal(row.r);
        });
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside =
                    x >= row.expected.x && x < row.expected.z && y >= row.expected.y && y < row.expected.w;
                ASSERT_EQ(pixelAt(*target, x, y)[0], inside ? 255 : 0) << "pixel " << x << ", " << y;
            }
    }
}

TEST_F(SoftwareFill, RasterCoordinates) {
    EXPECT_EQ(qen::rasterRound(2.5f), 3);
    EXPECT_EQ(qen::rasterRound(-2.5f), -3);
    EXPECT_EQ(qen::rasterRound(0.49f), 0);
    EXPECT_EQ(qen::rasterRound(NaN), 0);
    EXPECT_EQ(qen::rasterRound(1e30f), INT_MAX);
    EXPECT_EQ(qen::rasterRound(-1e30f), INT_MIN);
    EXPECT_EQ(qen::rasterRound(Inf), INT_MAX);
    EXPECT_EQ(qen::rasterRound(-Inf), INT_MIN);
    EXPECT_EQ(qen::rasterTruncate(2147483648.0f), INT_MAX);
    EXPECT_EQ(qen::rasterTruncate(-2147483648.0f), INT_MIN);
    EXPECT_EQ(qen::rasterTruncate(2147483520.0f), 2147483520);
    EXPECT_EQ(qen::rasterTruncate(-7.9f), -7);
}

// Row times row bytes beyond 2 GiB: the address is formed in 64 bits (computed only, never
// touched).
TEST_F(SoftwareFill, PixelAddressBeyondTwoGiB) {
    unsigned char base[4] = {};
    Image image;
    image.m_planeData[0] = base;
    image.m_planeRowBytes[0] = 65536 * 4;
    image.m_planeSize[0] = IVec2<int>(65536, 40000);
    const unsigned char* address = qen::fill::pixelAddress(image, 65535, 39999, 4);
    EXPECT_EQ(uint64_t(uintptr_t(address) - uintptr_t(base)), uint64_t(39999) * 262144 + uint64_t(65535) * 4);
}

// Nothing drawn and no barrier when nothing is left to draw; a barrier after a drawn rectangle.
TEST_F(SoftwareFill, BarrierOnlyAfterADrawnRectangle) {
    SmartPointer<Image> target = makeTarget(203, 8, 8);
    renderer.setRenderTarget(target.get());
    renderer.start();
    EXPECT_TRUE(laterRowRanAlongside([&] { renderer.drawRectInternal(rect(5, 5, 2, 2)); }, 20s));
    EXPECT_TRUE(laterRowRanAlongside([&] { renderer.drawRectInternal(rect(0.6f, 0, 0.9f, 8)); }, 20s));
    EXPECT_FALSE(laterRowRanAlongside([&] { renderer.drawRectInternal(rect(0, 0, 2, 2)); }, 100ms));
    renderer.pushColor(Float4(1, 1, 1, 0.5f));
    EXPECT_FALSE(laterRowRanAlongside([&] { renderer.drawRectInternal(rect(0, 0, 2, 2)); }, 100ms));
    renderer.popColor();
}

// A clip that reaches beyond the target (pushed before the frame's start, where it stands alone)
// keeps the fill inside the image: bytes beyond plane 0 stay untouched.
TEST_F(SoftwareFill, ClipBeyondTheTargetStaysInside) {
    std::vector<unsigned char> memory(64, 0x5A);
    SmartPointer<Image> target(new Image());
    target->update(201, IVec2<int>(4, 4), memory.data());
    ASSERT_EQ(target->m_planeRowBytes[0], 4);
    renderer.setRenderTarget(target.get());
    renderer.pushClip(IVec4<int>(0, 0, 100, 100));
    renderer.drawRectInternal(rect(-10, -10, 100, 100));
    renderer.stop();
    for (size_t i = 0; i < memory.size(); ++i)
        ASSERT_EQ(memory[i], i < 16 ? 255 : 0x5A) << "byte " << i;
}

TEST_F(SoftwareFill, Thresholds) {
    const float skip = std::bit_cast<float>(0x3B008081u);
    const float opaque = std::bit_cast<float>(0x3F7F7F7Fu);
    struct Row {
        const char* what;
        float alpha;
        Bytes rgba;   // RGBA8888 over (0, 0, 0, 40)
        Bytes a;      // A over 40
        bool barrier; // whether anything was queued (and a barrier pushed)
    };
    const Row rows[] = {
        {"0.5/255 draws nothing", skip, {0, 0, 0, 40}, {40}, false},
        {"the next float blends", std::nextafter(skip, 1.0f), {1, 1, 1, 40}, {40}, true},
        {"254.5/255 still blends", opaque, {255, 255, 255, 40}, {40}, true},
        {"the next float is opaque", std::nextafter(opaque, 2.0f), {255, 255, 255, 255}, {255}, true},
        {"NaN draws nothing", NaN, {0, 0, 0, 40}, {40}, false},
        {"0.999 is opaque with full alpha", 0.999f, {255, 255, 255, 255}, {255}, true},
        {"zero draws nothing", 0.0f, {0, 0, 0, 40}, {40}, false},
        {"a negative alpha draws nothing", -1.0f, {0, 0, 0, 40}, {40}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SmartPointer<Image> rgba = makeTarget(204, 3, 3, {0, 0, 0, 40});
        fillRect(rgba.get(), rect(0, 0, 3, 3), Float4(1, 1, 1, row.alpha));
        EXPECT_EQ(pixelAt(*rgba, 1, 1), row.rgba);
        SmartPointer<Image> alpha = makeTarget(205, 3, 3, {40});
        fillRect(alpha.get(), rect(0, 0, 3, 3), Float4(1, 1, 1, row.alpha));
        EXPECT_EQ(pixelAt(*alpha, 2, 2), row.a);
    }
    // A skipped draw pushes no barrier; a blended one does.
    SmartPointer<Image> target = makeTarget(204, 3, 3);
    renderer.setRenderTarget(target.get());
    renderer.start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        renderer.pushColor(Float4(1, 1, 1, row.alpha));
        if (row.barrier)
            EXPECT_FALSE(laterRowRanAlongside([&] { renderer.drawRectInternal(rect(0, 0, 3, 3)); }, 50ms));
        else
            EXPECT_TRUE(laterRowRanAlongside([&] { renderer.drawRectInternal(rect(0, 0, 3, 3)); }, 20s));
        renderer.popColor();
    }
}

TEST_F(SoftwareFill, Blend) {
    struct Row {
        FormatID format;
        Bytes before;
        Float4 tint;
        Bytes after;
    };
    const Float4 halfWhite(1, 1, 1, 0.5f);
    const Float4 halfRed(1, 0, 0, 0.5f);
    const Row rows[] = {
        {201, {0}, halfWhite, {128}},
        {201, {255}, Float4(0, 0, 0, 0.5f), {128}},
        {201, {100}, Float4(1, 0, 0, 0.25f), {96}}, // 0.25 × 85 + 0.75 × 100 = 96.25
        // A keeps its alpha through a blend; LA changes byte 0 only.
        {205, {77}, halfWhite, {77}},
        {202, {0, 77}, halfWhite, {128, 77}},
        {203, {0, 0, 255}, halfRed, {128, 0, 128}},
        {206, {0x00, 0x00}, halfWhite, {0x10, 0x84}},
        {206, {0x1F, 0x00}, halfRed, {0x10, 0x80}}, // blue 31 halves to 16, red 16
        {204, {0, 0, 255, 77}, halfRed, {128, 0, 128, 77}},
        {209, {255, 0, 0, 77}, halfRed, {128, 0, 128, 77}},
        {210, {255, 0, 0}, halfRed, {128, 0, 128}},
        {207, {0xF5, 0x00}, halfRed, {0x85, 0x80}}, // blue 15 and red 0 meet at 8, alpha 5 kept
        // Opaque fills store the packed tint, with full alpha.
        {207, {0x00, 0x00}, Float4(0.2f, 0.4f, 0.6f, 1), {0x9F, 0x36}},
        {205, {3}, Float4(0, 0, 0, 1), {255}},
        {202, {9, 3}, Float4(0, 0, 0, 1), {0, 255}},
        // Tints outside 0..1 are weighed, then the sum is clamped.
        {203, {100, 100, 100}, Float4(4, -3, NaN, 0.5f), {255, 0, 0}},
        {204, {100, 100, 100, 9}, Float4(Inf, -Inf, 0.5f, 0.5f), {255, 0, 114, 9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "format " << row.format << " before " << ::testing::PrintToString(row.before));
        SmartPointer<Image> target = makeTarget(row.format, 4, 3, row.before);
        fillRect(target.get(), rect(1, 1, 3, 2), row.tint);
        EXPECT_EQ(pixelAt(*target, 1, 1), row.after);
        EXPECT_EQ(pixelAt(*target, 2, 1), row.after);
        EXPECT_EQ(pixelAt(*target, 0, 1), row.before);
        EXPECT_EQ(pixelAt(*target, 3, 1), row.before);
        EXPECT_EQ(pixelAt(*target, 1, 0), row.before);
        EXPECT_EQ(pixelAt(*target, 1, 2), row.before);
    }
}

// The same draws give the same bytes however the rows run: 1, 3 and 8 workers in bands, one task,
// inline. Translucent rectangles overlap, so a band that ran before the previous draw finished
// would show.
TEST_F(SoftwareFill, Modes) {
    struct Mode {
        const char* name;
        unsigned workers;
        bool singleTask;
        bool serial;
    };
    const Mode modes[] = {
        {"serial", 4, false, true},         {"one worker", 1, false, false},
        {"three workers", 3, false, false}, {"eight workers", 8, false, false},
        {"single task", 8, true, false},
    };
    const int rectangles = 50;
    const int width = 61;
    const int height = 47;
    for (const TargetFormat& format : Targets) {
        SCOPED_TRACE(format.name);
        Bytes reference;
        Bytes clearedOnly;
        for (const Mode& mode : modes) {
            SCOPED_TRACE(mode.name);
            system().logicalProcessorCount = mode.workers;
            qen::RendererSoftware software;
            SmartPointer<Image> target = makeTarget(format.format, width, height);
            software.setRenderTarget(target.get());
            ASSERT_EQ(software.getBackend()->getWorkerCount(), int(mode.workers));
            software.getBackend()->setSerial(mode.serial);
            software.getBackend()->setSingleTask(mode.singleTask);
            software.start();
            software.clearInternal(Float4(0.1f, 0.6f, 0.3f, 0.8f));
            if (clearedOnly.empty()) {
                software.stop();
                clearedOnly = pixelsOf(*target);
            }
            unsigned seed = 12345;
            auto next = [&seed](int range) {
                seed = seed * 1103515245u + 12345u;
                return int((seed >> 16) % unsigned(range));
            };
            for (int i = 0; i < rectangles; ++i) {
                const float x = float(next(width + 10) - 5) + 0.25f * float(next(4));
                const float y = float(next(height + 10) - 5) + 0.25f * float(next(4));
                const float w = float(5 + next(width / 2));
                const float h = float(5 + next(height / 2));
                const float alphas[] = {0.25f, 0.5f, 0.75f, 1.0f};
                software.pushColor(Float4(float(next(256)) / 255, float(next(256)) / 255,
                                          float(next(256)) / 255, alphas[next(4)]));
                if (i % 7 == 3)
                    software.pushClip(IVec4<int>(next(width), next(height), width, height));
                software.drawRectInternal(rect(x, y, x + w, y + h));
                if (i % 7 == 3)
                    software.popClip();
                software.popColor();
            }
            software.stop();
            const Bytes pixels = pixelsOf(*target);
            if (reference.empty()) {
                reference = pixels;
                EXPECT_NE(reference, clearedOnly);
            } else {
                ASSERT_EQ(pixels, reference);
            }
        }
    }
}

} // namespace qen_software_fill_test
