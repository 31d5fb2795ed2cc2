// The software renderer's textured copy: how a destination pixel finds its texel (the worked
// mappings, the eight orientations, the three row kernels told apart by the unscaled kernel's
// skip of faint texels), the failures (unsupported formats and orientations, empty textures), the
// texel rules of all nine targets from every source format (the worked values; an alpha target
// never changes), and that queued copies keep reading the pixels they were drawn with when
// the texture is released or uploaded again before stop.
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRenderBackendTexture.h"
#include "core/rendering/qenRendererSoftware.h"
#include "core/rendering/qenTextureSoftware.h"
#include "core/system/qenLogging.h"
#include "support/qenGate.h"
#include "support/qenLogLines.h"
#include "support/qenSoftwareTargets.h"
#include "support/qenThreadPoolFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qen_software_texture_test {

using qen::Float2;
using qen::Float4;
using qen::FormatID;
using qen::Image;
using qen::IVec4;
using qen::Rect;
using qen::SmartPointer;
using qen::TextureSoftware;
using qen::test::makeSoftwareTarget;
using qen::test::softwarePixelAt;
using qen::test::softwarePixels;
using Bytes = qen::test::SoftwareBytes;
using namespace std::chrono_literals;

// Serves in two roles: as a tint channel, where the expected result is 0 in that channel, and as
// all four destination corners in Failure, where the copy must draw nothing and log nothing.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
const Float4 White(1, 1, 1, 1);
// A marker rather than a real clip: copy pushes a clip only when z is greater than x, so these
// four zeros mean that no clip is pushed at all. For the same reason a clip of zero width can't be
// tried through copy; it would silently draw on the whole target.
const IVec4<int> WholeTarget(0, 0, 0, 0);

// Corners, not a corner and a size. They are passed on unsorted, which lets Failure build a
// rectangle with reversed corners.
Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{{x0, y0}, {x1, y1}};
}
// The whole texture, since source rectangles are given as fractions of its width and height.
// TexelKernelList copies this value while the program starts, and such initialisation runs in the
// order of definition, so this has to stay above that table.
const Rect Unit = rect(0, 0, 1, 1);

// Holds the renderer and the one-frame helper that the texture tests share. GoogleTest builds a
// new object for each test, so tints, clips and mode flags carry over between the copies of one
// test but not into the next test.
class SoftwareTextureTest : public qen::test::ThreadPoolTest {
protected:
    // The renderer member already exists when this runs, because GoogleTest constructs the fixture
    // before calling SetUp. The base set-up goes first; the pools and the processor count then
    // have to be in place before a test draws its first frame.
    void SetUp() override {
        ThreadPoolTest::SetUp();
        installPools(1, 8);
        system().logicalProcessorCount = 4;
    }

public:
    // A texture of the format and size whose texel (x, y) holds texel(x, y).
    SmartPointer<TextureSoftware> makeTexture(FormatID format, int width, int height,
                                              const std::function<Bytes(int, int)>& texel) {
        // The cast down to TextureSoftware is unchecked. It holds because the renderer here is a
        // RendererSoftware, and the tests need the concrete type to look at m_copy.
        SmartPointer<TextureSoftware> texture(
            static_cast<TextureSoftware*>(renderer.createTextureInternal()));
        Image image(format, qen::IVec2<int>(width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Bytes bytes = texel(x, y);
                // The length of the returned bytes doubles as the pixel size, so the callback must
                // return exactly as many bytes as the format has per pixel: with 4 bytes, x = 3
                // lands 12 bytes into the row. Rows are found through m_planeRowBytes, not width
                // times pixel size, so padding at the row ends does no harm. Only plane 0 is
                // filled.
                std::memcpy(image.m_planeData[0] + y * image.m_planeRowBytes[0] + x * int(bytes.size()),
                            bytes.data(), bytes.size());
            }
        // The image is a local and goes away on return, while the copies read the texture later,
        // so the texture has to keep its pixels available beyond this call.
        texture->uploadData(image);
        return texture;
    }
    // The 64 × 64 RGBA texture whose texel (x, y) is (4x, 4y, 0, 255): each pixel shows what it
    // sampled.
    SmartPointer<TextureSoftware> pattern(int width = 64, int height = 64, int scale = 4) {
        // The coordinate times the scale has to fit a byte or two texels would look alike: 63 × 4
        // = 252 fits, and a width of 256 works only with scale 1. The scale is captured by value
        // because the callback outlives nothing but is handed on as a std::function.
        return makeTexture(204, width, height, [scale](int x, int y) {
            return Bytes{static_cast<unsigned char>(x * scale), static_cast<unsigned char>(y * scale), 0,
                         255};
        });
    }

    // One frame: the copy in `tint`, inside `clip` unless it is empty.
    void copy(Image* target, TextureSoftware* texture, const Rect& dst, const Rect& src, int orientation = 0,
              const Float4& tint = White, const IVec4<int>& clip = WholeTarget) {
        // The target is set before the backend is asked for, then everything is drawn between
        // start and stop. Pushes and pops are paired, so the next copy begins from the same clip
        // and tint. Callers compare pixels as soon as this returns and so depend on stop having
        // waited for the queued rows.
        renderer.setRenderTarget(target);
        // A fatal assertion leaves only this helper, not the test that called it; the caller
        // carries on and then fails on its pixel checks.
        ASSERT_NE(renderer.getBackend(), nullptr);
        renderer.start();
        if (clip.z > clip.x)
            renderer.pushClip(clip);
        renderer.pushColor(tint);
        renderer.drawTextureInternal(texture, dst, src, orientation);
        renderer.popColor();
        if (clip.z > clip.x)
            renderer.popClip();
        renderer.stop();
    }

    qen::RendererSoftware renderer;
};

// Empty on purpose: TEST_F takes the suite name from the class, so these two split the mapping
// tests from the texel tests in reports and filters while sharing one fixture.
class SoftwareTexture : public SoftwareTextureTest {};
class SoftwareTexels : public SoftwareTextureTest {};

// A target for the pattern: blue 255 marks an untouched pixel (the pattern's blue is 0).
SmartPointer<Image> blankTarget(int width, int height) {
    return makeSoftwareTarget(204, width, height, {0, 0, 255, 0});
}

// The texel (x, y) a pattern pixel shows, (-1, -1) for an untouched pixel.
std::pair<int, int> sampled(const Image& target, int x, int y, int scale = 4) {
    const Bytes pixel = softwarePixelAt(target, x, y);
    // Reliable only for copies under an opaque white tint, which replace the blue 255 by the
    // pattern's 0. At half alpha the blue would blend to 128, and the pixel would count as drawn
    // with red and green that no longer name a texel.
    if (pixel[2] == 255)
        return {-1, -1};
    // Undoes the multiplication in pattern, so the scale given here must be the one the texture
    // was made with: red 252 at scale 4 is column 63.
    return {pixel[0] / scale, pixel[1] / scale};
}

// The modes every copy runs in: bands, one task, inline.
struct Mode {
    // Shown by SCOPED_TRACE, so a failure tells which mode it happened in.
    const char* name;
    bool singleTask;
    bool serial;
};
// Results must not depend on how rows are spread over tasks, hence the same expectations for each
// entry. The two flags are never set together here. Tests that loop over this table put both flags
// back to false after drawing, so that later copies run in bands again.
const Mode Modes[] = {{"bands", false, false}, {"single task", true, false}, {"serial", false, true}};

// Each case draws the pattern, reads back which texel every pixel shows and compares that with a
// position worked out by hand. The cases go from fractional corners over a start outside the
// target to turned copies with a clip and with unequal sides.
TEST_F(SoftwareTexture, Mapping) {
    for (const Mode& mode : Modes) {
        SCOPED_TRACE(mode.name);
        SmartPointer<TextureSoftware> texture = pattern();
        auto frame = [&](Image* target, const Rect& dst, int orientation, const IVec4<int>& clip) {
            // copy sets the same target again, but the flags belong to the backend, which is
            // dereferenced on the next lines; setting the target first makes sure there is one.
            renderer.setRenderTarget(target);
            renderer.getBackend()->setSingleTask(mode.singleTask);
            renderer.getBackend()->setSerial(mode.serial);
            copy(target, texture.get(), dst, Unit, orientation, White, clip);
            renderer.getBackend()->setSerial(false);
            renderer.getBackend()->setSingleTask(false);
        };

        // Columns 11..19 of row 0; the column is the running single-precision sum from 3.5556 by
        // 7.1111, row 32.
        SmartPointer<Image> target = blankTarget(32, 4);
        // The corners round to whole pixels, 10.5 to 11 and 20.4 to 20, with the end left out, so
        // nine columns share 64 texels: a step of 64 / 9 = 7.1111 and a first centre half a step
        // in. The single row has its centre at 64 × 0.5 = 32.
        frame(target.get(), rect(10.5f, 0, 20.4f, 1), 0, WholeTarget);
        // Repeats the single-precision additions instead of computing each position afresh. That
        // matters at column 15, the fifth: 4.5 × 64 / 9 is 32 in exact arithmetic, so the rounding
        // error gathered so far decides between texel 31 and 32. Regrouping the factors or using
        // double could change the expected texel.
        float u = 64.0f * (0.5f * (1.0f / 9.0f));
        for (int x = 0; x < 32; ++x) {
            if (x < 11 || x > 19) {
                EXPECT_EQ(sampled(*target, x, 0), std::make_pair(-1, -1)) << x;
                continue;
            }
            EXPECT_EQ(sampled(*target, x, 0), std::make_pair(int(u), 32)) << x;
            u += 64.0f * (1.0f / 9.0f);
        }
        // Fixed numbers beside the running sum, so a mistake made the same way in the sum and in
        // the renderer would still show: 3.56, 10.67 and 60.44 cut down to whole texels.
        EXPECT_EQ(sampled(*target, 11, 0).first, 3);
        EXPECT_EQ(sampled(*target, 12, 0).first, 10);
        EXPECT_EQ(sampled(*target, 19, 0).first, 60);
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(sampled(*target, x, 1), std::make_pair(-1, -1));

        // Starting left of and above the target: columns and rows 0..2, start (24, 32), steps
        // (16, 0) and (0, 12.8).
        target = blankTarget(8, 8);
        // Halves round away from zero: -0.5 to -1 and -1.5 to -2, 2.5 to 3. That gives 4 columns
        // of 16 texels and 5 rows of 12.8. Column 0 is the second of its four, so its centre is
        // 1.5 × 16 = 24; row 0 is the third of its five, at 2.5 × 12.8 = 32. Rounding -0.5 to 0
        // would give three columns and other steps.
        frame(target.get(), rect(-0.5f, -1.5f, 3, 2.5f), 0, WholeTarget);
        const int columns[3] = {24, 40, 56};
        const int rows[3] = {32, 44, 57};
        // Goes over the whole target, not just the nine drawn pixels, so writes beyond the rounded
        // edges are caught too.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(sampled(*target, x, y),
                          x < 3 && y < 3 ? std::make_pair(columns[x], rows[y]) : std::make_pair(-1, -1))
                    << x << ", " << y;

        // A quarter turn inside a clip: start (16.5, 55.5), column step (0, -1), row step (1, 0).
        target = blankTarget(64, 64);
        // The clip cuts the drawn area but must not shift the picture: the walk starts at the
        // clip's corner with the texel that corner would have had anyway. Pixel (10, 20), for
        // example, reads texel column 20 and row 63 - 10 = 53.
        frame(target.get(), rect(0, 0, 64, 64), 1, IVec4<int>(8, 16, 40, 48));
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= 8 && x < 40 && y >= 16 && y < 48;
                ASSERT_EQ(sampled(*target, x, y),
                          inside ? std::make_pair(16 + (y - 16), 55 - (x - 8)) : std::make_pair(-1, -1))
                    << x << ", " << y;
            }

        // 64 × 32 at a quarter turn: the column step takes the destination's height, (0, -2), and
        // the walk past the texture's top row is clamped to it.
        target = blankTarget(64, 32);
        // At a quarter turn the two sides trade places: going right walks up the texture by 64 /
        // 32 = 2 texels, going down moves 64 / 64 = 1 column. The walk starts at row 63, reaches
        // row 1 at x = 31 and would be at -1 from x = 32, so the right half repeats row 0. Texture
        // columns 32 to 63 are never reached.
        frame(target.get(), rect(0, 0, 64, 32), 1, WholeTarget);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(sampled(*target, x, y), std::make_pair(y, std::max(0, 63 - 2 * x)))
                    << x << ", " << y;
    }
}

// Checks the eight codes twice: first on a 2 × 2 picture drawn at its own size in the three modes,
// then enlarged or squeezed, where the step lengths matter as well as the directions.
TEST_F(SoftwareTexture, Orientations) {
    // p q / r s.
    const unsigned char p = 10, q = 20, r = 30, s = 40;
    // One byte per texel and four different values, so a drawn corner names its texel directly.
    // Byte 0 of the target pixel is enough to read it back, since a luminance texel under white
    // puts the same value in each colour byte.
    SmartPointer<TextureSoftware> texture = makeTexture(201, 2, 2, [&](int x, int y) {
        const unsigned char values[2][2] = {{p, q}, {r, s}};
        return Bytes{values[y][x]};
    });
    // The 2 × 2 picture as it should appear on the target, top row and bottom row, each from left
    // to right.
    struct Row {
        int orientation;
        unsigned char top[2];
        unsigned char bottom[2];
    };
    // Codes 0 to 3 turn the picture clockwise by 0, 90, 180 and 270 degrees: at code 1 the left
    // column r, p read upwards becomes the top row. Code 4 swaps left and right, 6 swaps top and
    // bottom, 7 swaps rows with columns, and 5 mirrors along the other diagonal, exchanging p and
    // s.
    const Row rows[] = {
        {0, {p, q}, {r, s}}, {1, {r, p}, {s, q}}, {2, {s, r}, {q, p}}, {3, {q, s}, {p, r}},
        {4, {q, p}, {s, r}}, {5, {s, q}, {r, p}}, {6, {r, s}, {p, q}}, {7, {p, r}, {q, s}},
    };
    for (const Mode& mode : Modes) {
        SCOPED_TRACE(mode.name);
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << "orientation " << row.orientation);
            SmartPointer<Image> target = makeSoftwareTarget(210, 2, 2);
            renderer.setRenderTarget(target.get());
            renderer.getBackend()->setSingleTask(mode.singleTask);
            renderer.getBackend()->setSerial(mode.serial);
            copy(target.get(), texture.get(), rect(0, 0, 2, 2), Unit, row.orientation);
            renderer.getBackend()->setSerial(false);
            renderer.getBackend()->setSingleTask(false);
            EXPECT_EQ(softwarePixelAt(*target, 0, 0)[0], row.top[0]);
            EXPECT_EQ(softwarePixelAt(*target, 1, 0)[0], row.top[1]);
            EXPECT_EQ(softwarePixelAt(*target, 0, 1)[0], row.bottom[0]);
            EXPECT_EQ(softwarePixelAt(*target, 1, 1)[0], row.bottom[1]);
        }
    }

    // Into 4 × 4: texel (column, row) of each destination pixel.
    SmartPointer<TextureSoftware> pat = pattern(2, 2, 100);
    // Binds the scale of 100 used for this pattern; at sampled's default of 4 a red of 100 would
    // be taken for column 25.
    auto texelAt = [](const Image& target, int x, int y) { return sampled(target, x, y, 100); };
    SmartPointer<Image> target = blankTarget(4, 4);
    copy(target.get(), pat.get(), rect(0, 0, 4, 4), Unit, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(texelAt(*target, x, y), std::make_pair(x / 2, y / 2)) << x << ", " << y;
    target = blankTarget(4, 4);
    copy(target.get(), pat.get(), rect(0, 0, 4, 4), Unit, 1);
    // Indexed by the half of the target, row first, while each entry is (texel column, texel row).
    // The upper left quarter shows (0, 1), the lower left texel, which agrees with r at the top
    // left for code 1 in the table above.
    const std::pair<int, int> turned[2][2] = {{{0, 1}, {0, 0}}, {{1, 1}, {1, 0}}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(texelAt(*target, x, y), turned[y / 2][x / 2]) << x << ", " << y;
    target = blankTarget(4, 4);
    copy(target.get(), pat.get(), rect(0, 0, 4, 4), Unit, 4);
    // Compares the texel column alone: mirroring is the matter here, with the left two pixels
    // showing column 1.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(texelAt(*target, x, y).first, x < 2 ? 1 : 0) << x << ", " << y;
    target = blankTarget(4, 4);
    copy(target.get(), pat.get(), rect(0, 0, 4, 4), Unit, 7);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(texelAt(*target, x, y), std::make_pair(y / 2, x / 2)) << x << ", " << y;
    // Code 1 into 4 × 2: texel column 0, texel rows 1, 0, 0, 0 along each row.
    target = blankTarget(4, 2);
    // Each step to the right climbs 2 / 2 = 1 texel, from 1.5 to 0.5 and then -0.5 and -1.5, which
    // are held at row 0. Each step down moves only 2 / 4 = 0.5 of a column, so both rows, at 0.25
    // and 0.75, stay in texel column 0.
    copy(target.get(), pat.get(), rect(0, 0, 4, 2), Unit, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(texelAt(*target, x, y), std::make_pair(0, x == 0 ? 1 : 0)) << x << ", " << y;
}

// An A texture of bytes 1 under the tint (1, 1, 1, 0.5) weighs each pixel exactly 0.5/255: the
// unscaled kernel leaves the black pixels, the scaled and general kernels write (1, 1, 1, 0).
TEST_F(SoftwareTexture, Kernels) {
    // One geometry and the kernel it must end up in. The kernel can't be asked for, so it is told
    // by its effect on a faint texel; the mapping is then checked with a second, opaque texture.
    struct Row {
        const char* what;
        int textureWidth;
        int textureHeight;
        Rect dst;
        Rect src;
        int orientation;
        // True when the faint copy must leave the pixel black. False covers both the scaled and
        // the general kernel, which this probe can't tell apart.
        bool unscaled;
        std::vector<int> columns; // texel columns of row 0 from column 0 on, when given
    };
    // Shape alone doesn't decide: the whole texture at 1:1 isn't taken as unscaled, its left half
    // is. With the start at -0.3125 × 4 = -1.25 the first centre is -0.75, cut to texel 0; the
    // unscaled walk then goes on by whole texels to 1, where sampling 0.25 by itself would give 0
    // again. Beyond the texture, the centres -0.5, 0.5, 1.5 and 2.5 become 0, 0, 1 and 1.
    const Row rows[] = {
        {"a whole texture 1:1 (the last column reaches W)",
         4,
         4,
         rect(0, 0, 4, 4),
         Unit,
         0,
         false,
         {0, 1, 2, 3}},
        {"its left half", 4, 4, rect(0, 0, 2, 4), rect(0, 0, 0.5f, 1), 0, true, {0, 1}},
        {"a glyph of a font page",
         256,
         64,
         rect(0, 0, 10, 1),
         rect(10.0f / 256, 0, 20.0f / 256, 1.0f / 64),
         0,
         true,
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"a start left of the texture within one texel",
         4,
         4,
         rect(0, 0, 2, 1),
         rect(-0.3125f, 0, 0.1875f, 0.25f),
         0,
         true,
         {0, 1}},
        {"half turn", 4, 4, rect(0, 0, 4, 4), Unit, 2, false, {3, 2, 1, 0}},
        {"mirrored", 4, 4, rect(0, 0, 4, 4), Unit, 4, false, {3, 2, 1, 0}},
        {"quarter turn", 4, 4, rect(0, 0, 4, 4), Unit, 1, false, {}},
        {"counter-clockwise", 4, 4, rect(0, 0, 4, 4), Unit, 3, false, {}},
        {"anti-diagonal", 4, 4, rect(0, 0, 4, 4), Unit, 5, false, {}},
        {"transposed", 4, 4, rect(0, 0, 4, 4), Unit, 7, false, {}},
        {"beyond the texture repeats the edge",
         2,
         2,
         rect(0, 0, 4, 1),
         rect(-0.5f, 0, 1.5f, 1),
         0,
         false,
         {0, 0, 1, 1}},
        {"starting two columns left of the clip", 4, 4, rect(-2, 0, 2, 1), Unit, 0, false, {2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const Mode& mode : Modes) {
            SCOPED_TRACE(mode.name);
            // White at a weight of 0.5/255 over black comes to exactly 0.5, which rounds up to 1.
            // So a blended pixel becomes 1 and a skipped one stays 0, the smallest difference a
            // byte can show.
            SmartPointer<TextureSoftware> faint =
                makeTexture(205, row.textureWidth, row.textureHeight, [](int, int) { return Bytes{1}; });
            SmartPointer<Image> target = makeSoftwareTarget(204, 16, 4);
            renderer.setRenderTarget(target.get());
            renderer.getBackend()->setSingleTask(mode.singleTask);
            renderer.getBackend()->setSerial(mode.serial);
            copy(target.get(), faint.get(), row.dst, row.src, row.orientation, Float4(1, 1, 1, 0.5f));
            // One pixel is enough, because a copy uses one kernel throughout. The alpha byte is 0
            // either way, as the copy keeps the target's alpha.
            EXPECT_EQ(softwarePixelAt(*target, 0, 0),
                      row.unscaled ? Bytes({0, 0, 0, 0}) : Bytes({1, 1, 1, 0}));

            if (!row.columns.empty()) {
                // At scale 1 the red byte is the texel column itself, up to 255 for the 256 wide
                // font page. The texels are opaque under white, so the skipping of faint ones
                // plays no part. The rows that swap the axes list no columns; Orientations covers
                // their mapping.
                SmartPointer<TextureSoftware> texels = pattern(row.textureWidth, row.textureHeight, 1);
                target = makeSoftwareTarget(204, 16, 4);
                copy(target.get(), texels.get(), row.dst, row.src, row.orientation);
                for (size_t x = 0; x < row.columns.size(); ++x)
                    EXPECT_EQ(softwarePixelAt(*target, int(x), 0)[0], row.columns[x]) << "column " << x;
            }
            renderer.getBackend()->setSerial(false);
            renderer.getBackend()->setSingleTask(false);
        }
    }
}

// Runs the copies that must leave the target alone and splits them into those that report an error
// and those that stay silent, then compares the two pairs of formats that must draw alike.
TEST_F(SoftwareTexture, Failure) {
    // Four different bytes, none of them 0 or 255, so that a stray clear, a white texel or a
    // swapped channel would all change the comparison.
    SmartPointer<Image> target = makeSoftwareTarget(204, 8, 8, {5, 6, 7, 8});
    const Bytes untouched = softwarePixels(*target);
    SmartPointer<TextureSoftware> rgba5551 = makeTexture(208, 4, 4, [](int, int) {
        return Bytes{0xFF, 0xFF};
    });
    // Gets no upload, so its copy still has format 0, and the copy must answer with the same error
    // as for an unsupported format.
    SmartPointer<TextureSoftware> never(static_cast<TextureSoftware*>(renderer.createTextureInternal()));
    SmartPointer<TextureSoftware> good = pattern(4, 4, 1);
    // Width 0 with a supported format: the upload succeeds as a call, and the draw has to give up
    // quietly because there is no texel to read.
    Image empty(204, qen::IVec2<int>(0, 4));
    SmartPointer<TextureSoftware> emptyTexture(
        static_cast<TextureSoftware*>(renderer.createTextureInternal()));
    emptyTexture->uploadData(empty);
    struct Row {
        const char* what;
        // Plain pointers; the smart pointers above own the textures and have to stay alive until
        // the loop over the rows is done.
        TextureSoftware* texture;
        Rect dst;
        int orientation;
        float alpha;
        const char* line; // expected error line, or null for none
    };
    // The silent rows fix the order of the checks. A copy that lies outside the target or has
    // alpha 0 ends before the format is looked at, so format 208 is reported only when something
    // would have been drawn. Reversed corners count as empty and don't mirror the picture, and NaN
    // corners are treated the same way.
    const Row rows[] = {
        {"format 208 in the clip", rgba5551.get(), rect(0, 0, 4, 4), 0, 1,
         "unsupported texture format for softwarerendering, texture->m_copy.getImageFormat()=208"},
        {"a texture never uploaded", never.get(), rect(0, 0, 4, 4), 0, 1,
         "unsupported texture format for softwarerendering, texture->m_copy.getImageFormat()=0"},
        {"format 208 outside the clip", rgba5551.get(), rect(20, 20, 24, 24), 0, 1, nullptr},
        {"format 208 with alpha 0", rgba5551.get(), rect(0, 0, 4, 4), 0, 0, nullptr},
        {"orientation 9", good.get(), rect(0, 0, 4, 4), 9, 1,
         "unsupported orientation for softwarerendering, orientation=9"},
        {"orientation -1", good.get(), rect(0, 0, 4, 4), -1, 1,
         "unsupported orientation for softwarerendering, orientation=-1"},
        {"a texture without width", emptyTexture.get(), rect(0, 0, 4, 4), 0, 1, nullptr},
        {"reversed corners", good.get(), rect(4, 4, 0, 0), 0, 1, nullptr},
        {"NaN corners", good.get(), rect(NaN, NaN, NaN, NaN), 0, 1, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Made anew for each row, so the count below belongs to this one copy: an error must
        // appear once, not once for each of the four pixel rows or each task.
        qen::test::LogLines log;
        copy(target.get(), row.texture, row.dst, Unit, row.orientation, Float4(1, 1, 1, row.alpha));
        EXPECT_EQ(softwarePixels(*target), untouched);
        const auto lines = log.lines();
        if (row.line) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, qen::logging::Error);
            // Searches for the message inside the line, so extra text around it doesn't matter.
            EXPECT_NE(lines[0].text.find(row.line), std::string::npos) << lines[0].text;
        } else {
            EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0].text);
        }
    }

    // 102 and 122 textures draw as 201 and 202 of the same bytes.
    const std::pair<FormatID, FormatID> alike[] = {{102, 201}, {122, 202}};
    // The bytes are the same in both textures and only the format number differs, so any
    // difference between the two targets comes from how that number is handled.
    for (const auto& [plane, packed] : alike) {
        SCOPED_TRACE(plane);
        auto bytes = [plane](int x, int y) {
            // No two of the 16 texels share a value (x = 2, y = 1 gives 89), so a mistake in row
            // length or orientation can't hide behind equal neighbours.
            const unsigned char l = static_cast<unsigned char>(x * 40 + y * 9);
            return plane == 102 ? Bytes{l} : Bytes{l, static_cast<unsigned char>(255 - x * 50)};
        };
        SmartPointer<TextureSoftware> a = makeTexture(plane, 4, 4, bytes);
        SmartPointer<TextureSoftware> b = makeTexture(packed, 4, 4, bytes);
        SmartPointer<Image> first = makeSoftwareTarget(204, 8, 8, {9, 99, 199, 40});
        SmartPointer<Image> second = makeSoftwareTarget(204, 8, 8, {9, 99, 199, 40});
        copy(first.get(), a.get(), rect(0, 0, 8, 8), Unit, 3, Float4(1, 0.5f, 1, 0.75f));
        copy(second.get(), b.get(), rect(0, 0, 8, 8), Unit, 3, Float4(1, 0.5f, 1, 0.75f));
        EXPECT_EQ(softwarePixels(*first), softwarePixels(*second));
        // Without this check two copies that both drew nothing would pass as equal.
        EXPECT_NE(softwarePixels(*first), softwarePixels(*makeSoftwareTarget(204, 8, 8, {9, 99, 199, 40})));
    }
}

// Queued rows read the texture after the call: a latch holds the queue while the texture is
// released, or uploaded again, before stop; the rows still draw the pixels of the call.
TEST_F(SoftwareTexture, QueuedCopiesKeepTheirPixels) {
    // Both ways of losing the pixels are tried: dropping the test's reference to the texture, and
    // replacing the content of a texture that stays alive.
    for (bool reupload : {false, true}) {
        SCOPED_TRACE(reupload ? "uploaded again" : "released");
        SmartPointer<Image> target = makeSoftwareTarget(204, 4, 4);
        SmartPointer<TextureSoftware> texture = pattern(4, 4, 10);
        renderer.setRenderTarget(target.get());
        renderer.start();
        qen::test::Gate started;
        qen::test::Gate release;
        // The task holds references to the two gates, so they must outlive stop. Its wait has no
        // time limit: from here to release.open nothing may leave the test early, which is why the
        // check in between is an EXPECT and not an ASSERT.
        renderer.getBackend()->async(1, [&](int) {
            started.open();
            release.wait();
        });
        // Makes sure the task is already running and blocked before the barrier goes in; otherwise
        // the rows might be drawn before the texture is touched, and the test would show nothing.
        started.wait();
        // Behind the latch: a barrier, so the copy's rows wait for it.
        renderer.getBackend()->getTaskQueue().pushBarrier();
        renderer.drawTextureInternal(texture.get(), rect(0, 0, 4, 4), Unit, 0);
        if (reupload) {
            Image other(204, qen::IVec2<int>(4, 4));
            std::memset(other.m_buffer.data(), 0xEE, other.m_buffer.length());
            texture->uploadData(other);
            // Proves that the new bytes really are in the texture while the rows still wait, so
            // the old pixels seen at the end can't come from an upload that did nothing.
            EXPECT_EQ(texture->m_copy.m_planeData[0][0], 0xEE);
        } else {
            texture = nullptr;
        }
        // Has to come before stop, which waits for the queue; with the latch still closed it would
        // never return.
        release.open();
        renderer.stop();
        // Rows that read the new upload would show 238 (0xEE). The expected alpha is 0 although
        // the texels have 255, because the target keeps its own.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(softwarePixelAt(*target, x, y), Bytes({static_cast<unsigned char>(x * 10),
                                                                 static_cast<unsigned char>(y * 10), 0, 0}))
                    << x << ", " << y;
    }
}

// The worked texel values of the four targets. Each row runs through the three kernels over a
// 2 × 1 texture of two equal texels: the left half into one pixel (unscaled), the whole into one
// pixel (scaled) and transposed (general).
TEST_F(SoftwareTexels, P8Targets) {
    enum Kernels { All, UnscaledOnly, OthersOnly };
    // One texel rule with all its inputs: the stored pixel, the source texel and the tint on one
    // side, the resulting bytes on the other. Pixels are written in memory order, so a BGRA target
    // lists blue first and a 16-bit one its low byte first.
    struct Row {
        const char* what;
        FormatID target;
        Bytes before;
        FormatID source;
        Bytes texel;
        Float4 tint;
        Bytes after;
        // Defaults to all three kernels; a row narrows it only where skipping faint texels makes
        // the unscaled result differ, and then a second row covers the others.
        Kernels kernels = All;
    };
    const Float4 half(1, 1, 1, 0.5f);
    // Levels round to the nearest: on RGBA4444 8 / 17 = 0.47 gives 0, 9 / 17 = 0.53 gives 1, and
    // the low nibble, alpha, stays 4. A 565 field of 3 is 3 × 255 / 31 = 24.7, so 25, where
    // copying bits down would give 24. The faint red texel has weight 0.3/255: under a red tint of
    // 4 it adds 1.2, stored as 1, so the tinted value isn't cut to 255 before the blend, yet the
    // unscaled kernel skips it by its weight alone.
    const std::vector<Row> rows = {
        // L sources.
        {"L 8 on RGBA4444", 207, {0x34, 0x12}, 201, {8}, White, {0x04, 0x00}},
        {"L 9 on RGBA4444", 207, {0x34, 0x12}, 201, {9}, White, {0x14, 0x11}},
        {"L 25 on RGBA4444", 207, {0x34, 0x12}, 201, {25}, White, {0x14, 0x11}},
        {"L 26 on RGBA4444", 207, {0x34, 0x12}, 201, {26}, White, {0x24, 0x22}},
        {"L 128 on RGBA4444", 207, {0x34, 0x12}, 201, {128}, White, {0x84, 0x88}},
        {"L 255 on RGBA4444", 207, {0x34, 0x12}, 201, {255}, White, {0xF4, 0xFF}},
        {"L 0 on BGRA8888", 209, {10, 20, 30, 40}, 201, {0}, White, {0, 0, 0, 40}},
        {"L 127 on BGRA8888", 209, {10, 20, 30, 40}, 201, {127}, White, {127, 127, 127, 40}},
        {"L 254 on BGRA8888", 209, {10, 20, 30, 40}, 201, {254}, White, {254, 254, 254, 40}},
        {"L 100 grey tint on BGR888", 210, {0, 0, 0}, 201, {100}, Float4(0.5f, 0.5f, 0.5f, 1), {50, 50, 50}},
        {"L 255 NaN red", 204, {0, 0, 0, 0}, 201, {255}, Float4(NaN, 1, 1, 1), {0, 255, 255, 0}},
        {"L 0 tint alpha 1.5", 204, {200, 100, 50, 77}, 201, {0}, Float4(1, 1, 1, 1.5f), {0, 0, 0, 77}},
        {"L 255 tint alpha 1.5",
         204,
         {200, 100, 50, 77},
         201,
         {255},
         Float4(1, 1, 1, 1.5f),
         {255, 255, 255, 77}},
        // A and LA sources.
        {"A 255 on BGR888", 210, {7, 7, 7}, 205, {255}, Float4(0.5f, 0.25f, 1, 1), {255, 64, 128}},
        {"A 255 on RGBA4444", 207, {0x00, 0x00}, 205, {255}, Float4(1, 0, 0.5f, 1), {0x80, 0xF0}},
        {"A 128 black tint", 204, {255, 255, 255, 9}, 205, {128}, Float4(0, 0, 0, 1), {127, 127, 127, 9}},
        {"A 0 leaves the pixel", 204, {255, 1, 2, 9}, 205, {0}, Float4(0.3f, 0.6f, 0.9f, 1), {255, 1, 2, 9}},
        {"A 1 at the threshold, unscaled", 204, {0, 0, 0, 0}, 205, {1}, half, {0, 0, 0, 0}, UnscaledOnly},
        {"A 1 at the threshold, others", 204, {0, 0, 0, 0}, 205, {1}, half, {1, 1, 1, 0}, OthersOnly},
        {"LA black opaque", 204, {200, 100, 50, 77}, 202, {0, 255}, White, {0, 0, 0, 77}},
        {"LA half", 204, {0, 0, 0, 77}, 202, {200, 128}, White, {100, 100, 100, 77}},
        {"LA at the threshold, unscaled", 204, {0, 0, 0, 0}, 202, {255, 1}, half, {0, 0, 0, 0}, UnscaledOnly},
        {"LA at the threshold, others", 204, {0, 0, 0, 0}, 202, {255, 1}, half, {1, 1, 1, 0}, OthersOnly},
        // RGB, BGR and RGB565 sources.
        {"RGB on RGBA8888", 204, {1, 1, 1, 77}, 203, {10, 20, 30}, White, {10, 20, 30, 77}},
        {"RGB on BGRA8888", 209, {1, 1, 1, 77}, 203, {10, 20, 30}, White, {30, 20, 10, 77}},
        {"RGB on BGR888", 210, {1, 1, 1}, 203, {10, 20, 30}, White, {30, 20, 10}},
        {"BGR on RGBA8888", 204, {1, 1, 1, 77}, 210, {10, 20, 30}, White, {30, 20, 10, 77}},
        {"BGR on BGR888", 210, {1, 1, 1}, 210, {10, 20, 30}, White, {10, 20, 30}},
        {"565 red", 204, {1, 1, 1, 9}, 206, {0x00, 0xF8}, White, {255, 0, 0, 9}},
        {"565 green", 204, {1, 1, 1, 9}, 206, {0xE0, 0x07}, White, {0, 255, 0, 9}},
        {"565 0x0841", 204, {1, 1, 1, 9}, 206, {0x41, 0x08}, White, {8, 8, 8, 9}},
        {"565 16, 32, 16", 204, {1, 1, 1, 9}, 206, {0x10, 0x84}, White, {132, 130, 132, 9}},
        {"565 3, 11, 3 multiplied, not widened", 210, {1, 1, 1}, 206, {0x63, 0x19}, White, {25, 45, 25}},
        {"RGB on RGBA4444", 207, {0x0A, 0x00}, 203, {255, 128, 0}, White, {0x0A, 0xF8}},
        {"565 fields on RGBA4444", 207, {0x0A, 0x00}, 206, {0x61, 0x10}, White, {0x0A, 0x11}},
        {"RGB 255 over 0 at half", 204, {0, 0, 0, 3}, 203, {255, 0, 100}, half, {128, 0, 50, 3}},
        {"RGB 0 over 255 at half", 210, {255, 51, 255}, 203, {0, 100, 0}, half, {128, 76, 128}},
        {"RGB 255 over nibble 0 at half", 207, {0x00, 0x00}, 203, {255, 255, 255}, half, {0x80, 0x88}},
        {"tint 2 saturates", 204, {0, 0, 0, 0}, 203, {200, 200, 200}, Float4(2, 2, 2, 1), {255, 255, 255, 0}},
        // RGBA, BGRA and RGBA4444 sources.
        {"4444 red on RGBA8888", 204, {5, 6, 7, 33}, 207, {0x0F, 0xF0}, White, {255, 0, 0, 33}},
        {"RGBA 136, 8, 9 on RGBA4444", 207, {0x35, 0x12}, 204, {136, 8, 9, 255}, White, {0x15, 0x80}},
        {"BGRA 9, 8, 136 on RGBA4444", 207, {0x35, 0x12}, 209, {9, 8, 136, 255}, White, {0x15, 0x80}},
        {"4444 on RGBA4444", 207, {0x37, 0x12}, 207, {0xCF, 0xAB}, White, {0xC7, 0xAB}},
        {"BGRA on BGR888", 210, {1, 1, 1}, 209, {10, 20, 30, 255}, White, {10, 20, 30}},
        {"BGRA on BGRA8888", 209, {1, 1, 1, 66}, 209, {10, 20, 30, 255}, White, {10, 20, 30, 66}},
        {"BGRA on RGBA8888", 204, {1, 1, 1, 66}, 209, {10, 20, 30, 255}, White, {30, 20, 10, 66}},
        {"RGBA alpha 128", 204, {0, 0, 0, 77}, 204, {255, 255, 255, 128}, White, {128, 128, 128, 77}},
        {"RGBA at half tint", 204, {0, 0, 0, 77}, 204, {200, 100, 0, 255}, half, {100, 50, 0, 77}},
        {"RGBA grey tint",
         204,
         {0, 0, 0, 0},
         204,
         {255, 255, 255, 255},
         Float4(0.5f, 0.5f, 0.5f, 1),
         {128, 128, 128, 0}},
        {"RGBA alpha 0", 209, {3, 4, 5, 6}, 204, {255, 255, 255, 0}, White, {3, 4, 5, 6}},
        {"RGBA faint, unscaled",
         204,
         {0, 0, 0, 0},
         204,
         {255, 0, 0, 3},
         Float4(4, 1, 1, 0.1f),
         {0, 0, 0, 0},
         UnscaledOnly},
        {"RGBA faint, others",
         204,
         {0, 0, 0, 0},
         204,
         {255, 0, 0, 3},
         Float4(4, 1, 1, 0.1f),
         {1, 0, 0, 0},
         OthersOnly},
        {"RGBA faint under white",
         204,
         {0, 0, 0, 0},
         204,
         {255, 0, 0, 3},
         Float4(1, 1, 1, 0.1f),
         {0, 0, 0, 0}},
        {"red tint 2", 210, {0, 0, 0}, 204, {128, 0, 0, 255}, Float4(2, 1, 1, 1), {0, 0, 255}},
        {"never full alpha, BGRA", 209, {0, 0, 0, 0}, 204, {9, 9, 9, 255}, White, {9, 9, 9, 0}},
        {"never full alpha, RGBA4444", 207, {0x00, 0x00}, 203, {255, 255, 255}, White, {0xF0, 0xFF}},
    };
    struct Kernel {
        const char* name;
        Rect src;
        int orientation;
        bool unscaled;
    };
    // One destination pixel each time: half of two texels is a step of 1, the whole is a step of
    // 2. The whole has its centre at 1.0, right between the texels, so both hold the same value
    // and it doesn't matter which is read.
    const Kernel kernels[] = {
        {"unscaled", rect(0, 0, 0.5f, 1), 0, true},
        {"scaled", Unit, 0, false},
        {"general", Unit, 7, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const Kernel& kernel : kernels) {
            if ((row.kernels == UnscaledOnly && !kernel.unscaled) ||
                (row.kernels == OthersOnly && kernel.unscaled))
                continue;
            SCOPED_TRACE(kernel.name);
            SmartPointer<TextureSoftware> texture =
                makeTexture(row.source, 2, 1, [&](int, int) { return row.texel; });
            // Larger than the drawn area by a column and a row, so that the checks on the right
            // and lower neighbour catch a kernel that writes one pixel too many.
            SmartPointer<Image> target = makeSoftwareTarget(row.target, 2, 2, row.before);
            copy(target.get(), texture.get(), rect(0, 0, 1, 1), kernel.src, kernel.orientation, row.tint);
            EXPECT_EQ(softwarePixelAt(*target, 0, 0), row.after);
            EXPECT_EQ(softwarePixelAt(*target, 1, 0), row.before);
            EXPECT_EQ(softwarePixelAt(*target, 0, 1), row.before);
        }
    }
}

// The byte shortcut of a white opaque tint (opaque texels stored as they are, transparent ones
// leaving the pixel) gives exactly what the texel rule gives, for every stored and texel byte, on
// each pair of byte orders and in both the skipping and the blending kernels.
template <class TargetPixel, class TargetSemantic, class SourcePixel, class SourceSemantic>
::testing::AssertionResult shortcutMatchesTheRule() {
    using Target = qen::texel::TargetTexel<TargetPixel, TargetSemantic>;
    using Source = qen::texel::SourceTexel<SourcePixel, SourceSemantic>;
    // A pair that doesn't meet ByteTexelPair stops the build here instead of running a comparison.
    static_assert(qen::texel::ByteTexelPair<Target, Source>);
    const Float4 white(1, 1, 1, 1);
    // 0 and 255 are the alphas the shortcut treats specially; 1 and 254 are their neighbours,
    // which must still go through the blend. With all stored and texel bytes that makes 4 × 256 ×
    // 256 = 262144 cases.
    for (int alpha : {0, 255, 1, 254})
        for (int stored = 0; stored < 256; ++stored)
            for (int value = 0; value < 256; ++value) {
                // Three values derived from one, so the colour channels differ and a swapped byte
                // order shows: 10 gives 10, 245 and 80. Each channel still runs through all 256
                // values as the loop goes on. Alpha is the fourth byte in both source orders.
                const unsigned char texel[4] = {
                    static_cast<unsigned char>(value), static_cast<unsigned char>(255 - value),
                    static_cast<unsigned char>(value ^ 0x5A), static_cast<unsigned char>(alpha)};
                // Four copies of the same starting pixel, one for each call below. For the
                // three-byte target the fourth byte lies past the pixel; as all four bytes are
                // compared, a write there by just one of the two functions is noticed.
                unsigned char pixels[4][4];
                for (auto& pixel : pixels) {
                    pixel[0] = static_cast<unsigned char>(stored);
                    pixel[1] = static_cast<unsigned char>(stored ^ 0xA5);
                    pixel[2] = static_cast<unsigned char>(255 - stored);
                    pixel[3] = 77;
                }
                // Compared in pairs that agree in the third template argument: 0 with 1, 2 with 3.
                // Crossing them would set the skipping variant against the blending one, which may
                // rightly differ for faint texels.
                qen::texel::copyTexel<Target, Source, true, true>(pixels[0], texel, white);
                qen::texel::blendTexel<Target, Source, true>(pixels[1], texel, white);
                qen::texel::copyTexel<Target, Source, false, true>(pixels[2], texel, white);
                qen::texel::blendTexel<Target, Source, false>(pixels[3], texel, white);
                // Returns at the first mismatch with the values that caused it, so a broken rule
                // gives one readable failure and not thousands.
                if (std::memcmp(pixels[0], pixels[1], 4) != 0 || std::memcmp(pixels[2], pixels[3], 4) != 0)
                    return ::testing::AssertionFailure()
                           << "alpha " << alpha << ", stored " << stored << ", texel " << value;
            }
    return ::testing::AssertionSuccess();
}

// A plain TEST: the texel functions are called directly on local bytes, so neither a renderer nor
// thread pools are needed.
TEST(SoftwareTexelShortcut, GivesWhatTheRuleGives) {
    using qen::IVec3;
    using qen::IVec4;
    // The extra parentheses are necessary: the macro would otherwise take the commas between the
    // template arguments as separators of its own arguments.
    EXPECT_TRUE((shortcutMatchesTheRule<IVec4<unsigned char>, qen::SemanticRGBA, IVec4<unsigned char>,
                                        qen::SemanticRGBA>()));
    EXPECT_TRUE((shortcutMatchesTheRule<IVec4<unsigned char>, qen::SemanticRGBA, IVec4<unsigned char>,
                                        qen::SemanticBGRA>()));
    EXPECT_TRUE((shortcutMatchesTheRule<IVec4<unsigned char>, qen::SemanticBGRA, IVec4<unsigned char>,
                                        qen::SemanticRGBA>()));
    EXPECT_TRUE((shortcutMatchesTheRule<IVec3<unsigned char>, qen::SemanticBGR, IVec4<unsigned char>,
                                        qen::SemanticBGRA>()));
}

// The texel rules of the L, A, LA, RGB and RGB565 targets: one pixel drawn from a 2 × 1 texture
// holding the texel, through each of the three kernels and in each of the three execution modes
// (unless a row names its kernels); the pixels beside it stay as they were.
enum TexelKernels { AllKernels, UnscaledKernel, OtherKernels };
struct TexelRow {
    // An owned string, unlike the literals in P8Targets, because the loops below build names at
    // run time with named, and a pointer into such a temporary would dangle.
    std::string what;
    FormatID target;
    Bytes before;
    FormatID source;
    Bytes texel;
    Float4 tint;
    Bytes after;
    // Left out by rows that hold for every kernel, which then get all three.
    TexelKernels kernels = AllKernels;
};
struct TexelKernel {
    const char* name;
    Rect src;
    int orientation;
    bool unscaled;
};
// Relies on Unit being initialised already, as both are set up in order of definition; moved above
// it, the table would copy a rectangle that isn't filled in yet.
const TexelKernel TexelKernelList[] = {
    {"unscaled", rect(0, 0, 0.5f, 1), 0, true},
    {"scaled", Unit, 0, false},
    {"general", Unit, 7, false},
};

class SoftwareTargetTexels : public SoftwareTextureTest {
public:
    // Draws each row once per mode and fitting kernel. The texture is shared by the kernels of a
    // row, but each draw gets a fresh target, so one kernel's result can't pass for the next
    // one's.
    void expectRows(const std::vector<TexelRow>& rows) {
        for (const Mode& mode : Modes) {
            SCOPED_TRACE(mode.name);
            for (const TexelRow& row : rows) {
                SCOPED_TRACE(row.what);
                SmartPointer<TextureSoftware> texture =
                    makeTexture(row.source, 2, 1, [&](int, int) { return row.texel; });
                for (const TexelKernel& kernel : TexelKernelList) {
                    if ((row.kernels == UnscaledKernel && !kernel.unscaled) ||
                        (row.kernels == OtherKernels && kernel.unscaled))
                        continue;
                    SCOPED_TRACE(kernel.name);
                    SmartPointer<Image> target = makeSoftwareTarget(row.target, 2, 2, row.before);
                    renderer.setRenderTarget(target.get());
                    renderer.getBackend()->setSingleTask(mode.singleTask);
                    renderer.getBackend()->setSerial(mode.serial);
                    copy(target.get(), texture.get(), rect(0, 0, 1, 1), kernel.src, kernel.orientation,
                         row.tint);
                    EXPECT_EQ(softwarePixelAt(*target, 0, 0), row.after);
                    EXPECT_EQ(softwarePixelAt(*target, 1, 0), row.before);
                    EXPECT_EQ(softwarePixelAt(*target, 0, 1), row.before);
                }
            }
        }
    }
};

// Keeps the low eight bits. The explicit cast also lets computed values such as 255 - v stand
// inside the braces of a Bytes list, where an implicit narrowing from int isn't allowed.
unsigned char byte(int value) {
    return static_cast<unsigned char>(value);
}
// A 16-bit word as its two little-endian bytes.
Bytes word(unsigned value) {
    // Low byte first, as the 16-bit formats are stored: 0xF800 becomes 0x00, 0xF8.
    return Bytes{byte(value & 255), byte(value >> 8)};
}
std::string named(const char* what, int value) {
    return std::string(what) + " " + std::to_string(value);
}

TEST_F(SoftwareTargetTexels, Luminance) {
    const Float4 red(1, 0, 0, 1);
    // Alpha 128 weighs 128 / 255 = 0.502: 0 onto 255 leaves 127, 200 onto 100 gives 150.2, stored
    // as 150. Red alone is 255 / 3 = 85, where the usual brightness weights would give about 76.
    // Values outside the range are held at its ends, 128 × 3 at 255 and 128 × -1 at 0, and a NaN
    // in one channel turns the whole mean into 0.
    std::vector<TexelRow> rows = {
        {"LA alpha 128, 255 onto 0", 201, {0}, 202, {255, 128}, White, {128}},
        {"LA alpha 128, 0 onto 255", 201, {255}, 202, {0, 128}, White, {127}},
        {"LA alpha 128, 200 onto 100", 201, {100}, 202, {200, 128}, White, {150}},
        // The plain mean of the three channels: red alone is a third.
        {"RGB red", 201, {9}, 203, {255, 0, 0}, White, {85}},
        {"RGB red under red", 201, {9}, 203, {255, 0, 0}, red, {85}},
        {"RGB white", 201, {9}, 203, {255, 255, 255}, White, {255}},
        {"565 red", 201, {9}, 206, word(0xF800), White, {85}},
        {"565 white", 201, {9}, 206, word(0xFFFF), White, {255}},
        {"BGR red", 201, {9}, 210, {0, 0, 255}, White, {85}},
        {"RGBA half", 201, {0}, 204, {255, 255, 255, 128}, White, {128}},
        {"BGRA alpha 0", 201, {44}, 209, {255, 255, 255, 0}, White, {44}},
        {"4444 white", 201, {9}, 207, word(0xFFFF), White, {255}},
        {"4444 alpha 0", 201, {44}, 207, word(0xFFF0), White, {44}},
        {"L 128 under 3", 201, {0}, 201, {128}, Float4(3, 3, 3, 1), {255}},
        {"L 128 under -1", 201, {200}, 201, {128}, Float4(-1, -1, -1, 1), {0}},
        {"L 128 under NaN", 201, {200}, 201, {128}, Float4(NaN, 1, 1, 1), {0}},
        {"A 1 at the threshold, unscaled", 201, {0}, 205, {1}, Float4(1, 1, 1, 0.5f), {0}, UnscaledKernel},
        {"A 1 at the threshold, others", 201, {0}, 205, {1}, Float4(1, 1, 1, 0.5f), {1}, OtherKernels},
        {"102 target", 102, {0}, 201, {77}, White, {77}},
    };
    // Goes through every byte value, so a mean or blend that is off by one for just a few values
    // is found.
    for (int v = 0; v < 256; ++v) {
        // The starting byte 255 - v never equals v, as 255 is odd, so a copy that leaves the pixel
        // alone fails for each v.
        rows.push_back({named("L exact", v), 201, {byte(255 - v)}, 201, {byte(v)}, White, {byte(v)}});
        rows.push_back(
            {named("grey RGB", v), 201, {byte(255 - v)}, 203, {byte(v), byte(v), byte(v)}, White, {byte(v)}});
        // The texel's luminance is 255 - v, different from the stored v, so any weight given to a
        // texel of alpha 0 at a distant value would show.
        rows.push_back(
            {named("LA alpha 0 keeps", v), 201, {byte(v)}, 202, {byte(255 - v), 0}, White, {byte(v)}});
        rows.push_back({named("A onto 0", v), 201, {0}, 205, {byte(v)}, White, {byte(v)}});
    }
    expectRows(rows);

    // BGR (0, g, 255) draws what RGB (255, g, 0) draws.
    std::vector<TexelRow> bgr;
    // The expected byte is itself drawn, from an RGB texture, so these rows prove only that both
    // byte orders agree; the absolute values are fixed by the rows above. For g = 15 both should
    // give (255 + 15 + 0) / 3 = 90.
    for (int g = 0; g < 256; g += 15) {
        SmartPointer<Image> target = makeSoftwareTarget(201, 1, 1, {0});
        SmartPointer<TextureSoftware> rgb = makeTexture(203, 1, 1, [g](int, int) {
            return Bytes{255, byte(g), 0};
        });
        copy(target.get(), rgb.get(), rect(0, 0, 1, 1), Unit);
        bgr.push_back(
            {named("BGR", g), 201, {0}, 210, {0, byte(g), 255}, White, softwarePixelAt(*target, 0, 0)});
    }
    expectRows(bgr);
}

TEST_F(SoftwareTargetTexels, LuminanceAlpha) {
    const Float4 red(1, 0, 0, 1);
    // The second byte, alpha, must survive each of these copies, including those with a tint alpha
    // of 1.5. The tint is applied per channel before the mean: BGR bytes {0, 0, 255} are red and
    // keep 85 under the red tint, {255, 0, 0} are blue and drop to 0. An opaque A texel takes the
    // mean of the tint, (0.2 + 0.4 + 0.6) / 3 × 255 = 102.
    std::vector<TexelRow> rows = {
        {"RGB red", 202, {9, 33}, 203, {255, 0, 0}, White, {85, 33}},
        {"RGB white", 202, {9, 33}, 203, {255, 255, 255}, White, {255, 33}},
        {"565 white", 202, {9, 33}, 206, word(0xFFFF), White, {255, 33}},
        {"4444 white", 202, {9, 33}, 207, word(0xFFFF), White, {255, 33}},
        {"RGBA half over 0", 202, {0, 200}, 204, {255, 255, 255, 128}, White, {128, 200}},
        {"BGR blue under red", 202, {9, 33}, 210, {0, 0, 255}, red, {85, 33}},
        {"BGR red byte under red", 202, {9, 33}, 210, {255, 0, 0}, red, {0, 33}},
        {"A under a colour, over 0", 202, {0, 1}, 205, {255}, Float4(0.2f, 0.4f, 0.6f, 1), {102, 1}},
        {"A under a colour, over 255", 202, {255, 254}, 205, {255}, Float4(0.2f, 0.4f, 0.6f, 1), {102, 254}},
        {"A alpha 0", 202, {123, 45}, 205, {0}, White, {123, 45}},
        {"LA alpha 0", 202, {123, 45}, 202, {9, 0}, White, {123, 45}},
        {"RGBA alpha 0", 202, {123, 45}, 204, {9, 9, 9, 0}, White, {123, 45}},
        {"BGRA alpha 0", 202, {123, 45}, 209, {9, 9, 9, 0}, White, {123, 45}},
        {"4444 alpha 0", 202, {123, 45}, 207, word(0x9990), White, {123, 45}},
        {"A 1 at the threshold, unscaled",
         202,
         {0, 7},
         205,
         {1},
         Float4(1, 1, 1, 0.5f),
         {0, 7},
         UnscaledKernel},
        {"A 1 at the threshold, others", 202, {0, 7}, 205, {1}, Float4(1, 1, 1, 0.5f), {1, 7}, OtherKernels},
        {"L 128 under 3", 202, {0, 0}, 201, {128}, Float4(3, 3, 3, 1), {255, 0}},
        {"tint alpha 1.5", 202, {200, 9}, 201, {0}, Float4(1, 1, 1, 1.5f), {0, 9}},
        {"122 target", 122, {0, 66}, 201, {77}, White, {77, 66}},
    };
    for (int v = 0; v < 256; ++v) {
        rows.push_back(
            {named("L exact", v), 202, {byte(255 - v), byte(v)}, 201, {byte(v)}, White, {byte(v), byte(v)}});
        // The source alpha is 255 while the target's is v, so a copy that stored the texel's alpha
        // would fail for each v below 255.
        rows.push_back({named("LA opaque exact", v),
                        202,
                        {byte(255 - v), byte(v)},
                        202,
                        {byte(v), 255},
                        White,
                        {byte(v), byte(v)}});
    }
    expectRows(rows);
}

TEST_F(SoftwareTargetTexels, Rgb) {
    const Float4 half(1, 1, 1, 0.5f);
    const Float4 colour(0.2f, 0.4f, 0.6f, 1);
    // A nibble n widens to 17 × n, so 0x1F3F gives 17, 255 and 51. The opaque A texel takes the
    // tint itself, 0.2, 0.4 and 0.6 of 255. With the tint (3, -2, 1.5) the products 600, -200 and
    // 75 are stored as 255, 0 and 75.
    expectRows({
        {"RGB", 203, {1, 2, 3}, 203, {10, 20, 30}, White, {10, 20, 30}},
        {"BGR swapped", 203, {1, 2, 3}, 210, {10, 20, 30}, White, {30, 20, 10}},
        {"L to all three", 203, {1, 2, 3}, 201, {77}, White, {77, 77, 77}},
        {"LA opaque", 203, {1, 2, 3}, 202, {77, 255}, White, {77, 77, 77}},
        {"RGBA opaque", 203, {1, 2, 3}, 204, {10, 20, 30, 255}, White, {10, 20, 30}},
        {"BGRA opaque", 203, {1, 2, 3}, 209, {10, 20, 30, 255}, White, {30, 20, 10}},
        {"565 16, 32, 16", 203, {1, 2, 3}, 206, word(0x8410), White, {132, 130, 132}},
        {"565 white", 203, {1, 2, 3}, 206, word(0xFFFF), White, {255, 255, 255}},
        {"565 31, 0, 0", 203, {1, 2, 3}, 206, word(0xF800), White, {255, 0, 0}},
        {"4444 levels", 203, {1, 2, 3}, 207, word(0x1F3F), White, {17, 255, 51}},
        {"A opaque under a colour", 203, {1, 2, 3}, 205, {255}, colour, {51, 102, 153}},
        {"A 0", 203, {1, 2, 3}, 205, {0}, colour, {1, 2, 3}},
        {"RGBA alpha 0", 203, {1, 2, 3}, 204, {10, 20, 30, 0}, colour, {1, 2, 3}},
        {"RGBA alpha 128 over 0", 203, {0, 0, 0}, 204, {255, 255, 255, 128}, White, {128, 128, 128}},
        {"A 1 at the threshold, unscaled", 203, {0, 0, 0}, 205, {1}, half, {0, 0, 0}, UnscaledKernel},
        {"A 1 at the threshold, others", 203, {0, 0, 0}, 205, {1}, half, {1, 1, 1}, OtherKernels},
        {"tint out of range", 203, {9, 9, 9}, 203, {200, 100, 50}, Float4(3, -2, 1.5f, 1), {255, 0, 75}},
    });
}

TEST_F(SoftwareTargetTexels, Rgb565) {
    const Float4 half(1, 1, 1, 0.5f);
    // 128 becomes 15.6 of 31 and 31.6 of 63, rounded to 16 and 32, which is 0x8410. The faint
    // texel under white changes nothing, as half a byte step is far below a 5-bit step. Under a
    // tint of 10 it adds 5 of 255, that is 0.61 of a red or blue step and 1.24 of a green one;
    // each rounds to 1, giving 0x0821, and only the unscaled kernel still skips it.
    expectRows({
        {"565 exact", 206, word(0x1234), 206, word(0xABCD), White, word(0xABCD)},
        {"L 128", 206, word(0x1234), 201, {128}, White, word(0x8410)},
        {"L 255", 206, word(0x1234), 201, {255}, White, word(0xFFFF)},
        {"L 0", 206, word(0x1234), 201, {0}, White, word(0x0000)},
        {"RGB white at half", 206, word(0), 203, {255, 255, 255}, half, word(0x8410)},
        {"LA 255, 128", 206, word(0), 202, {255, 128}, White, word(0x8410)},
        {"RGBA alpha 0", 206, word(0x5A5A), 204, {255, 255, 255, 0}, White, word(0x5A5A)},
        {"BGRA alpha 0", 206, word(0x5A5A), 209, {255, 255, 255, 0}, White, word(0x5A5A)},
        {"BGRA blue", 206, word(0x5A5A), 209, {255, 0, 0, 255}, White, word(0x001F)},
        {"BGR blue", 206, word(0x5A5A), 210, {255, 0, 0}, White, word(0x001F)},
        {"RGBA red", 206, word(0x5A5A), 204, {255, 0, 0, 255}, White, word(0xF800)},
        {"4444 red", 206, word(0x5A5A), 207, word(0xF00F), White, word(0xF800)},
        {"A under red", 206, word(0x5A5A), 205, {255}, Float4(1, 0, 0, 1), word(0xF800)},
        {"tint out of range", 206, word(0x5A5A), 203, {200, 100, 50}, Float4(3, -2, 1.5f, 1), word(0xF809)},
        {"A 1 at the threshold", 206, word(0x5A5A), 205, {1}, half, word(0x5A5A)},
        {"A 1 under 10, unscaled", 206, word(0), 205, {1}, Float4(10, 10, 10, 0.5f), word(0), UnscaledKernel},
        {"A 1 under 10, others",
         206,
         word(0),
         205,
         {1},
         Float4(10, 10, 10, 0.5f),
         word(0x0821),
         OtherKernels},
    });
}

// The alpha target has no colour: every copy does the mapping and leaves every byte as it was.
TEST_F(SoftwareTargetTexels, AlphaTargetNeverChanges) {
    const std::pair<FormatID, Bytes> sources[] = {
        {201, {200}},          {102, {200}},        {202, {200, 255}},
        {122, {200, 255}},     {203, {1, 2, 3}},    {204, {255, 255, 255, 255}},
        {205, {255}},          {206, word(0xFFFF)}, {207, word(0xFFFF)},
        {209, {1, 2, 3, 128}}, {210, {1, 2, 3}},
    };
    // Includes channels above 1 and below 0 and an alpha of 2, so that no clamping path touches
    // the stored alpha either.
    const Float4 tints[] = {White, Float4(0.2f, 3, -1, 0.5f), Float4(1, 1, 1, 2)};
    for (const Mode& mode : Modes) {
        SCOPED_TRACE(mode.name);
        for (const auto& [format, texel] : sources) {
            SCOPED_TRACE(format);
            // Sized for the two source rectangles below: half of 512 × 2 over 256 × 1 pixels is a
            // step of exactly one texel, the whole is a step of two. Together with the eight
            // orientations that reaches the unscaled, scaled and general kernels.
            SmartPointer<TextureSoftware> texture =
                makeTexture(format, 512, 2, [&](int, int) { return texel; });
            for (const Float4& tint : tints)
                for (int orientation = 0; orientation < 8; ++orientation)
                    for (const Rect& src : {rect(0, 0, 0.5f, 0.5f), Unit}) {
                        // One row holding 0..255, so each value is read and written back.
                        SmartPointer<Image> target(new Image(205, qen::IVec2<int>(256, 1)));
                        for (int x = 0; x < 256; ++x)
                            target->m_planeData[0][x] = byte(x);
                        const Bytes before = softwarePixels(*target);
                        renderer.setRenderTarget(target.get());
                        renderer.getBackend()->setSingleTask(mode.singleTask);
                        renderer.getBackend()->setSerial(mode.serial);
                        copy(target.get(), texture.get(), rect(0, 0, 256, 1), src, orientation, tint);
                        // Compares the complete row of 256 values and stops at the first failure,
                        // since one broken rule would otherwise repeat over the many combinations
                        // of format, tint, orientation and source.
                        ASSERT_EQ(softwarePixels(*target), before) << orientation;
                    }
        }
    }

    // Opaque and transparent texels leave zeros and 255s alike.
    expectRows({
        {"RGBA opaque white onto 0", 205, {0}, 204, {255, 255, 255, 255}, White, {0}},
        {"A 0 onto 255", 205, {255}, 205, {0}, White, {255}},
        {"LA 0 onto 255", 205, {255}, 202, {0, 0}, White, {255}},
        {"BGRA 0 onto 255", 205, {255}, 209, {0, 0, 0, 0}, White, {255}},
        {"4444 0 onto 255", 205, {255}, 207, word(0), White, {255}},
    });

    // An unsupported format is reported, unless the tint is too faint to draw anything.
    SmartPointer<TextureSoftware> rgba5551 = makeTexture(208, 2, 2, [](int, int) {
        return Bytes{0xFF, 0xFF};
    });
    // The target can't change in either case, so only the log tells them apart: one error at alpha
    // 1, none at alpha 0. An alpha target therefore must not skip the format check just because it
    // has nothing to draw.
    for (float alpha : {1.0f, 0.0f}) {
        SmartPointer<Image> target = makeSoftwareTarget(205, 4, 4, {77});
        qen::test::LogLines log;
        copy(target.get(), rgba5551.get(), rect(0, 0, 4, 4), Unit, 0, Float4(1, 1, 1, alpha));
        EXPECT_EQ(softwarePixels(*target), softwarePixels(*makeSoftwareTarget(205, 4, 4, {77})));
        const auto lines = log.lines();
        if (alpha > 0) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].text.find("unsupported texture format for softwarerendering, "
                                         "texture->m_copy.getImageFormat()=208"),
                      std::string::npos);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// A copy into a luminance target queued behind a latch, its texture released before stop: the
// rows still draw the texture's pixels, as their plain mean.
TEST_F(SoftwareTargetTexels, QueuedLuminanceCopyKeepsItsPixels) {
    SmartPointer<Image> target = makeSoftwareTarget(201, 4, 4);
    SmartPointer<TextureSoftware> texture = pattern(4, 4, 10);
    renderer.setRenderTarget(target.get());
    renderer.start();
    qen::test::Gate started;
    qen::test::Gate release;
    renderer.getBackend()->async(1, [&](int) {
        started.open();
        release.wait();
    });
    // The latch task must be blocked before the barrier and the copy are queued, so that the
    // texture is certainly released while the rows are still waiting.
    started.wait();
    renderer.getBackend()->getTaskQueue().pushBarrier();
    renderer.drawTextureInternal(texture.get(), rect(0, 0, 4, 4), Unit, 0);
    // Drops the test's only reference; from here on the waiting rows depend on what the queued
    // copy itself keeps alive.
    texture = nullptr;
    release.open();
    renderer.stop();
    // Each texel is (10x, 10y, 0), so its mean is (x + y) × 10 / 3, rounded to the nearest: pixel
    // (1, 0) is 3.33, stored as 3, and pixel (1, 1) is 6.67, stored as 7.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(softwarePixelAt(*target, x, y), Bytes{byte(int((x + y) * 10 / 3.0 + 0.5))})
                << x << ", " << y;
}

} // namespace qen_software_texture_test
