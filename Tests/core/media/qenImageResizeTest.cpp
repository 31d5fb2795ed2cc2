// qen::Image::resizeFrom: the choice of passes, the bilinear and area-averaging kernels (every
// sample instance against a reference computed here in double, by tent weights and by interval
// overlaps), alpha weighting, the precision of 64-bit samples, row bands over any worker count,
// YUV planes, and the refusals: other formats, empty source planes, formats without a kernel.
#include "core/media/qenResizeKernels.h"

#include "core/media/qenImage.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using qen::FormatID;
using qen::Image;
using qen::IVec2;
using qen::ResizeMethod;

// Runs against the mocked system that the base fixture provides. Tests that start no pass through
// Image::resizeFrom, such as the plan and lane comparisons, use plain TEST suites instead. The
// last test does so on purpose, to have no system at all.
class ImageResizeTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        // A fixed processor count keeps the number of bands independent of the machine that runs
        // the tests. The band tests overwrite it before they start a pass.
        system().logicalProcessorCount = 4;
    }
};

// --- helpers -----------------------------------------------------------------------------------

template <class E>
E sampleAt(const Image& image, int plane, size_t index) {
    // Copied bytewise, as the plane is a byte pointer and a cast to E* would break aliasing and
    // perhaps alignment rules. The index counts elements, not pixels: channel c of pixel i in a
    // plane of n channels is i * n + c. Nothing checks it against the plane's length.
    E value;
    std::memcpy(&value, image.m_planeData[plane] + index * sizeof(E), sizeof(E));
    return value;
}

// E sets both the stride and the number of bytes written, and it can be deduced from the value. An
// int passed for an 8-bit plane would therefore write four bytes at a stride of four, so callers
// name the type or cast to it.
template <class E>
void setSample(Image& image, int plane, size_t index, E value) {
    std::memcpy(image.m_planeData[plane] + index * sizeof(E), &value, sizeof(E));
}

// Flattens a plane to doubles in row order with channels interleaved, the layout that
// resizeReference reads and returns. It assumes rows without padding. Double holds integers
// exactly up to 2^53, so the values that fillRandom gives to 64-bit planes pass through unchanged.
template <class E>
std::vector<double> planeSamples(const Image& image, int plane, int channels) {
    // The plane's own size, not the image's: the chroma plane of a 10x10 picture in format 500 is
    // 5x5.
    const IVec2<int> size = image.m_planeSize[plane];
    std::vector<double> samples(size_t(size.x) * size.y * channels);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = double(sampleAt<E>(image, plane, i));
    return samples;
}

Image makeImage(FormatID format, IVec2<int> size, const std::vector<uint8_t>& bytes) {
    Image image(format, size);
    // The bytes must fill the buffer exactly, all planes included. A fatal ASSERT cannot stand
    // here, because googletest allows it in functions returning void and this one returns the
    // image.
    EXPECT_EQ(image.m_buffer.length(), bytes.size());
    std::memcpy(image.m_buffer.data(), bytes.data(), bytes.size());
    return image;
}

// The length check lets the refusal tests pass images without pixels, whose data pointer may be
// null; memset on a null pointer is undefined even for a length of zero.
void fillBytes(Image& image, uint8_t value) {
    if (image.m_buffer.length())
        std::memset(image.m_buffer.data(), value, image.m_buffer.length());
}

// Takes a copy, so a snapshot made before a resize can be compared with the buffer afterwards.
std::vector<uint8_t> bytesOf(const Image& image) {
    return std::vector<uint8_t>(image.m_buffer.data(), image.m_buffer.data() + image.m_buffer.length());
}

// Fills a plane with reproducible values of the element type, within a range its arithmetic
// holds to the unit (wide integers keep far below 2^24).
template <class E>
void fillRandom(Image& image, int plane, int channels, uint32_t seed) {
    // The engine's sequence is fixed by the standard for a given seed, while the distributions may
    // map it differently in another standard library. Tests therefore compare with a reference
    // computed from the same samples and not with stored results.
    std::mt19937 random(seed);
    const IVec2<int> size = image.m_planeSize[plane];
    const size_t count = size_t(size.x) * size.y * channels;
    for (size_t i = 0; i < count; ++i) {
        E value;
        if constexpr (std::is_floating_point_v<E>) {
            // The magnitude of 1000 is what the floating tolerances in expectNear are chosen for;
            // a wider range here needs wider bounds there.
            value = E(std::uniform_real_distribution<double>(-1000.0, 1000.0)(random));
        } else if constexpr (sizeof(E) <= 2) {
            // The distribution runs on int64_t because the standard does not define it for 8-bit
            // types, and because one type then covers the limits of signed and unsigned elements
            // alike. These narrow elements use their full range.
            value = E(std::uniform_int_distribution<int64_t>(std::numeric_limits<E>::lowest(),
                                                             std::numeric_limits<E>::max())(random));
        } else {
            // Values stay within 2^20 in magnitude, where neighbouring single-precision numbers
            // are at most 1/8 apart, so a kernel that computes in float still lands within the one
            // unit that expectNear allows. Unsigned elements start at zero.
            const int64_t low = std::is_signed_v<E> ? -(int64_t(1) << 20) : 0;
            value = E(std::uniform_int_distribution<int64_t>(low, int64_t(1) << 20)(random));
        }
        setSample(image, plane, i, value);
    }
}

// Reference resizers in double, channel by channel. `alpha`: the last channel weights the
// others by alpha + 1. Each source pixel gets a weight per axis from `weightsX`/`weightsY`.
using AxisWeights = std::vector<std::vector<double>>; // [destination index][source index]

// Tent weights around the clamped, centre-aligned position of each destination pixel.
AxisWeights tentWeights(int to, int from) {
    // Gives one row of source weights per destination pixel, each row summing to 1 with at most
    // two entries above zero. For 2 pixels enlarged to 4 the positions are -0.25, 0.25, 0.75 and
    // 1.25; clamped, they give the rows (1, 0), (0.75, 0.25), (0.25, 0.75) and (0, 1). Both
    // lengths must be at least 1.
    AxisWeights weights(to, std::vector<double>(from, 0.0));
    for (int d = 0; d < to; ++d) {
        // The half-pixel shift lines up pixel centres: destination pixel d has its centre at d +
        // 0.5, which is scaled to the source and moved back to an index. With equal lengths the
        // position is d itself, so the weights reduce to a plain copy.
        double position = (d + 0.5) * from / to - 0.5;
        // Positions before the first or past the last centre take the edge pixel alone. The upper
        // bound is from - 1, so an empty source would hand std::clamp reversed bounds.
        position = std::clamp(position, 0.0, double(from - 1));
        for (int s = 0; s < from; ++s)
            weights[d][s] = std::max(0.0, 1.0 - std::abs(position - s));
    }
    return weights;
}

// The part of each source pixel that a destination pixel's interval covers, over its length.
AxisWeights overlapWeights(int to, int from) {
    // Destination pixel d covers the source interval from d * scale to (d + 1) * scale. For 5
    // pixels reduced to 2 the scale is 2.5: the first row is 0.4, 0.4, 0.2, 0, 0 and the second 0,
    // 0, 0.2, 0.4, 0.4, so the middle pixel is shared. Dividing by the scale makes a row sum to 1
    // up to rounding.
    AxisWeights weights(to, std::vector<double>(from, 0.0));
    const double scale = double(from) / to;
    for (int d = 0; d < to; ++d) {
        for (int s = 0; s < from; ++s) {
            // The overlap of two intervals is the smaller end minus the larger start. It comes out
            // negative when they do not meet, which the next step turns into a weight of zero.
            const double overlap = std::min((d + 1) * scale, s + 1.0) - std::max(d * scale, double(s));
            weights[d][s] = std::max(0.0, overlap) / scale;
        }
    }
    return weights;
}

// Computes each destination pixel on its own as a sum over source pixels weighted by the product
// of their column and row weights, in double and without rounding. It shares no arithmetic with
// the kernels, so an error in their sums does not repeat here. The cost grows with source width
// times destination area, so very large pictures are left to the tests that compare bytes.
std::vector<double> resizeReference(const std::vector<double>& source, IVec2<int> from, IVec2<int> to,
                                    int channels, bool alpha, const AxisWeights& weightsX,
                                    const AxisWeights& weightsY) {
    std::vector<double> result(size_t(to.x) * to.y * channels);
    for (int y = 0; y < to.y; ++y) {
        for (int x = 0; x < to.x; ++x) {
            std::vector<double> sums(channels, 0.0);
            double alphaWeights = 0.0;
            double coverage = 0.0;
            for (int r = 0; r < from.y; ++r) {
                // Skipping a row of zero weight saves its whole inner loop. In a bilinear
                // reference at most two source rows are left per destination row.
                if (weightsY[y][r] == 0.0)
                    continue;
                for (int c = 0; c < from.x; ++c) {
                    const double weight = weightsX[x][c] * weightsY[y][r];
                    if (weight == 0.0)
                        continue;
                    const double* pixel = &source[(size_t(r) * from.x + c) * channels];
                    // Sums the weights actually applied, which is about 1. Dividing by it at the
                    // end removes the rounding error left in the weight tables.
                    coverage += weight;
                    if (!alpha) {
                        for (int ch = 0; ch < channels; ++ch)
                            sums[ch] += weight * pixel[ch];
                        continue;
                    }
                    // Adding one keeps a fully transparent pixel at weight 1 instead of 0. The
                    // divisor below then cannot be zero, and a region that is wholly transparent
                    // still gets the plain mix of its colours.
                    const double opacity = pixel[channels - 1] + 1.0;
                    alphaWeights += weight * opacity;
                    // Alpha itself is averaged with the plain weights; weighting it by its own
                    // opacity would pull the result towards the opaque pixels.
                    sums[channels - 1] += weight * pixel[channels - 1];
                    for (int ch = 0; ch + 1 < channels; ++ch)
                        sums[ch] += weight * opacity * pixel[ch];
                }
            }
            double* out = &result[(size_t(y) * to.x + x) * channels];
            for (int ch = 0; ch < channels; ++ch) {
                const bool colour = alpha && ch + 1 < channels;
                // Colours divide by the sum of weight times opacity, while alpha and plain
                // channels divide by the coverage. Using one divisor for both would darken or
                // brighten colours wherever opacities differ.
                out[ch] = colour ? sums[ch] / alphaWeights : sums[ch] / coverage;
            }
        }
    }
    return result;
}

std::vector<double> bilinearReference(const std::vector<double>& source, IVec2<int> from, IVec2<int> to,
                                      int channels, bool alpha = false) {
    // Note the order: the weight builders take the destination length first, while the reference
    // functions take the source size first. Both are plain ints, so a swap compiles.
    return resizeReference(source, from, to, channels, alpha, tentWeights(to.x, from.x),
                           tentWeights(to.y, from.y));
}

std::vector<double> areaReference(const std::vector<double>& source, IVec2<int> from, IVec2<int> to,
                                  int channels, bool alpha = false) {
    return resizeReference(source, from, to, channels, alpha, overlapWeights(to.x, from.x),
                           overlapWeights(to.y, from.y));
}

// E is not deducible from two vectors of double and must be named, since it selects the tolerance.
template <class E>
void expectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        // Integers: one unit. Floating samples reach 1000 in magnitude, so the bounds are a few
        // units in the last place of that.
        double tolerance = 1.0;
        // One unit for integers leaves room for two effects: the reference is not rounded, which
        // accounts for up to a half, and the kernels may compute in single precision. Tests that
        // need tighter bounds compare on their own.
        if constexpr (std::is_same_v<E, float>)
            tolerance = 1e-2;
        else if constexpr (std::is_same_v<E, double>)
            tolerance = 1e-10;
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "sample " << i;
    }
}

// --- choice of passes --------------------------------------------------------------------------

TEST(ImageResizePlanTest, ChoosesPassesByExactSizeComparisons) {
    // Sizes are written source first, as in the trace message. The last two members matter just
    // for rows with two passes.
    struct Row {
        IVec2<int> from, to;
        ResizeMethod first;
        bool twoPass;
        ResizeMethod second;
        IVec2<int> intermediate;
    };
    const ResizeMethod B = ResizeMethod::Bilinear;
    const ResizeMethod A = ResizeMethod::Accumulate;
    // The limit is strict: 200 to 100 stays bilinear, and one more source column at 201 to 100
    // turns to averaging. Where one axis shrinks past the limit and the other grows, the
    // intermediate takes the destination's length on the shrinking axis and the source's length on
    // the growing one, so 1000x100 to 100x200 goes through 100x100.
    const Row rows[] = {
        {{7, 5}, {7, 5}, B, false, B, {}},                 // same size
        {{200, 100}, {100, 50}, B, false, B, {}},          // halving both axes exactly
        {{201, 50}, {100, 50}, A, false, B, {}},           // 2w + 1 = W, height kept
        {{100, 201}, {100, 100}, A, false, B, {}},         // the same on the other axis
        {{64, 64}, {300, 200}, B, false, B, {}},           // growing
        {{1000, 1000}, {10, 400}, A, false, B, {}},        // both shrink, one by more than 2
        {{1000, 100}, {100, 200}, A, true, B, {100, 100}}, // columns averaged, rows interpolated
        {{100, 1000}, {200, 100}, A, true, B, {100, 100}}, // rows averaged, columns interpolated
        {{1000, 100}, {300, 101}, A, true, B, {300, 100}}, // W·h = 101000 > H·w = 30000
        {{10, 1000}, {300, 200}, A, true, B, {10, 200}},   // W·h = 2000 < H·w = 300000
        {{1000, 100}, {400, 150}, A, true, B, {400, 100}}, // the grown axis stays bilinear
        {{1000, 100}, {100, 190}, A, true, B, {100, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.from.x << "x" << row.from.y << " -> " << row.to.x << "x" << row.to.y);
        // planResize takes the destination size first, the reverse of the table's order, and both
        // arguments have the same type.
        const qen::ResizePlan plan = qen::planResize(row.to, row.from);
        EXPECT_EQ(plan.first, row.first);
        EXPECT_EQ(plan.twoPass, row.twoPass);
        // For a single pass the second method and the intermediate size in the table are fillers,
        // so they are not compared.
        if (row.twoPass) {
            EXPECT_EQ(plan.second, row.second);
            EXPECT_EQ(plan.intermediate, row.intermediate);
        }
    }
}

// At equal sizes each sampling position falls on a pixel centre, so weights are 1 and 0 and the
// conversion to floating point and back is all that could alter a sample. For that reason the test
// demands identical bytes, without a tolerance.
TEST_F(ImageResizeTest, SameSizeReproducesEveryEightAndSixteenBitSample) {
    // Every value of each element type appears; negative signed ones included.
    const FormatID formats[] = {101, 102, 121, 142, 162, 103, 104, 124, 143, 164, 201, 202, 204, 209};
    for (FormatID format : formats) {
        SCOPED_TRACE(format);
        const int bits = qen::util::getFormatSizeBits(format);
        // Below 200 a format number is 100 + element + 20 * (channels - 1). For 143 that gives
        // element (143 - 101) % 20 + 1 = 3 and channels 42 / 20 + 1 = 3, which is a three-channel
        // int16_t. Elements 3 and 4 are the 16-bit ones.
        const bool sixteen = format < 200 && ((format - 101) % 20 + 1 == 3 || (format - 101) % 20 + 1 == 4);
        const int samples = sixteen ? 65536 : 256;
        // The packed formats listed from 200 up use one byte per channel, so their channel count
        // is the pixel size in bytes.
        const int channels = format < 200 ? (format - 101) / 20 + 1 : bits / 8;
        // Rounded up twice, so that no value is cut off: 256 samples in three channels need 86
        // pixels, and at a width of 64 those take two rows. The picture may hold more samples than
        // needed, in which case values repeat.
        const int pixels = (samples + channels - 1) / channels;
        const IVec2<int> size(64, (pixels + 63) / 64);
        std::vector<uint8_t> bytes(size_t(size.x) * size.y * bits / 8);
        for (size_t i = 0; i < bytes.size() / (sixteen ? 2 : 1); ++i) {
            if (sixteen) {
                const uint16_t value = uint16_t(i * 40503u); // odd factor: all 65536 values
                std::memcpy(&bytes[i * 2], &value, 2);
            } else {
                // 167 is odd, so multiplying by it modulo 256 permutes the byte values, and 256
                // consecutive samples contain each value once.
                bytes[i] = uint8_t(i * 167u);
            }
        }
        const Image source = makeImage(format, size, bytes);
        Image destination(format, size);
        ASSERT_TRUE(destination.resizeFrom(source));
        EXPECT_EQ(bytesOf(destination), bytes);
    }
}

// Checks the result of the whole two-pass route against the two references applied one after the
// other, with the sizes that the plan test expects for the same pictures.
TEST_F(ImageResizeTest, TwoPassResizeAveragesOneAxisAndInterpolatesTheOther) {
    struct Row {
        IVec2<int> from, to, intermediate;
    };
    const Row rows[] = {
        {{1000, 100}, {100, 200}, {100, 100}},
        {{100, 1000}, {200, 100}, {100, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from.x << "x" << row.from.y);
        Image source(102, row.from);
        // Clearing the lowest bit in the loop below leaves even samples. Ten of them have an even
        // sum, whereas a mean ending in .5 would need an odd sum such as 15 or 25.
        fillRandom<uint8_t>(source, 0, 1, 7);
        // Even samples: no mean of ten lands on a half, where the reference's rounding of the
        // intermediate and the kernel's could go different ways.
        for (uint32_t i = 0; i < source.m_buffer.length(); ++i)
            source.m_buffer.data()[i] &= 0xFE;
        Image destination(102, row.to);
        ASSERT_TRUE(destination.resizeFrom(source));

        // Average the shrinking axis, round to the intermediate's samples, interpolate the other.
        std::vector<double> middle =
            areaReference(planeSamples<uint8_t>(source, 0, 1), row.from, row.intermediate, 1);
        for (double& value : middle)
            value = std::floor(value + 0.5);
        // The tolerance of one unit covers the second pass alone, because the middle picture was
        // already rounded to whole samples as the real intermediate is.
        expectNear<uint8_t>(planeSamples<uint8_t>(destination, 0, 1),
                            bilinearReference(middle, row.intermediate, row.to, 1));
    }
}

// --- the bilinear kernel -----------------------------------------------------------------------

struct SampleCase {
    const char* name;
    // The format's element type must match the template argument of runSampleCases, which writes
    // and reads the numbers below at that width.
    FormatID format;
    IVec2<int> from;
    // Samples in row order with channels interleaved, so the list holds width times height times
    // channels numbers. The expected list follows the same layout at the destination size.
    std::vector<double> source;
    IVec2<int> to;
    std::vector<double> expected;
};

// Runs a table of small resizes with samples given as numbers of the format's element type.
template <class E>
void runSampleCases(const std::vector<SampleCase>& cases) {
    // The ASSERTs in this loop return from the function, so cases after a wrongly sized list or a
    // refused resize do not run.
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image source(c.format, c.from);
        // Catches a list of the wrong length, or a format whose element is not E wide, before the
        // loop writes into the buffer.
        ASSERT_EQ(size_t(source.m_buffer.length()), c.source.size() * sizeof(E));
        for (size_t i = 0; i < c.source.size(); ++i)
            setSample(source, 0, i, E(c.source[i]));
        Image destination(c.format, c.to);
        ASSERT_TRUE(destination.resizeFrom(source));
        ASSERT_EQ(size_t(destination.m_buffer.length()), c.expected.size() * sizeof(E));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // Floating results may differ by four units in the last place, which EXPECT_FLOAT_EQ
            // allows, so an expected value such as 2.0 / 3.0 can be written as a double. Integer
            // results must match exactly, because these cases pin down the rounding.
            if constexpr (std::is_floating_point_v<E>)
                EXPECT_FLOAT_EQ(float(sampleAt<E>(destination, 0, i)), float(c.expected[i]))
                    << "sample " << i;
            else
                EXPECT_EQ(double(sampleAt<E>(destination, 0, i)), c.expected[i]) << "sample " << i;
        }
    }
}

// Fixed examples with results worked out by hand. They pin exact rounding, which the comparison
// with the double reference leaves open by one unit.
TEST_F(ImageResizeTest, BilinearInterpolatesCentreAligned) {
    // In the 2x2 to 1x1 cases each pixel weighs 1/4. Weighted by alpha + 1, red is 255 * 256 /
    // (256 + 1 + 1 + 1) = 252.05, hence 252, and alpha is 255 / 4 = 63.75, hence 64. Format 162
    // has the same bytes but treats the fourth channel like the others, so its red falls to 64 as
    // well.
    runSampleCases<uint8_t>({
        {"1x1 fills every pixel", 204, {1, 1}, {9, 80, 200, 77}, {3, 2}, {9, 80, 200, 77, 9, 80, 200, 77,
                                                                          9, 80, 200, 77, 9, 80, 200, 77,
                                                                          9, 80, 200, 77, 9, 80, 200, 77}},
        {"0,100 doubled", 102, {2, 1}, {0, 100}, {4, 1}, {0, 25, 75, 100}},
        {"width at scale 1",
         102,
         {3, 1},
         {3, 200, 17},
         {3, 4},
         {3, 200, 17, 3, 200, 17, 3, 200, 17, 3, 200, 17}},
        {"height at scale 1", 102, {1, 3}, {3, 200, 17}, {2, 3}, {3, 3, 200, 200, 17, 17}},
        // One opaque red pixel among transparent black ones: the colour keeps its strength.
        {"RGBA8 alpha-weighted",
         204,
         {2, 2},
         {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {1, 1},
         {252, 0, 0, 64}},
        {"BGRA8 alpha-weighted",
         209,
         {2, 2},
         {0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {1, 1},
         {0, 0, 252, 64}},
        {"the same as plain channels",
         162,
         {2, 2},
         {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {1, 1},
         {64, 0, 0, 64}},
        {"LA8 alpha-weighted", 202, {2, 2}, {255, 255, 0, 0, 0, 0, 0, 0}, {1, 1}, {252, 64}},
        {"LA8 as plain channels", 122, {2, 2}, {255, 255, 0, 0, 0, 0, 0, 0}, {1, 1}, {64, 64}},
        {"equal alphas give the plain mix",
         204,
         {2, 1},
         {0, 0, 0, 0, 200, 100, 40, 0},
         {4, 1},
         {0, 0, 0, 0, 50, 25, 10, 0, 150, 75, 30, 0, 200, 100, 40, 0}},
    });
    // Negative samples tell rounding from truncation: adding one half to -5 and cutting towards
    // zero would give -4.
    runSampleCases<int8_t>({{"signed -5 stays", 101, {2, 1}, {-5, -5}, {3, 1}, {-5, -5, -5}}});
    // Between -3 and -2 the four interpolated values are -3, -2.75, -2.25 and -2, which round to
    // -3, -3, -2 and -2. The single pixel in the last case falls on -2.5 and goes up to -2.
    runSampleCases<int16_t>({{"signed -5 stays", 103, {2, 1}, {-5, -5}, {3, 1}, {-5, -5, -5}},
                             {"rounds to nearest", 103, {2, 1}, {-3, -2}, {4, 1}, {-3, -3, -2, -2}},
                             {"rounds halves upward", 103, {2, 1}, {-3, -2}, {1, 1}, {-2}}});
    // The mean is 2.5 and must become 3. Rounding halves to even, the default floating-point mode,
    // would give 2.
    runSampleCases<uint16_t>({{"rounds halves upward", 104, {2, 1}, {2, 3}, {1, 1}, {3}}});
    // Format 125 has two channels, so the differing values -5 and -7 also show that channels are
    // not mixed.
    runSampleCases<int32_t>(
        {{"signed -5 stays", 125, {2, 1}, {-5, -7, -5, -7}, {3, 1}, {-5, -7, -5, -7, -5, -7}}});
    runSampleCases<float>({{"1x1 float", 109, {1, 1}, {0.25}, {2, 2}, {0.25, 0.25, 0.25, 0.25}}});
}

// --- the area-averaging kernel -----------------------------------------------------------------

TEST_F(ImageResizeTest, AccumulateAveragesTheCoveredArea) {
    // For LA8 the first box holds one opaque pixel of 200 and two transparent ones: 200 * 256 /
    // (256 + 1 + 1) = 198.4 gives 198, and alpha is 255 / 3 = 85. In the case over both axes the
    // first 3x3 block sums to 54 and the second to 135, giving 6 and 15.
    runSampleCases<uint8_t>({
        {"factor 3", 102, {6, 1}, {0, 30, 60, 90, 120, 150}, {2, 1}, {30, 120}},
        {"factor 2.5 cuts the middle pixel", 102, {5, 1}, {10, 20, 30, 40, 50}, {2, 1}, {18, 42}},
        {"both axes",
         201,
         {6, 3},
         {0, 3, 6, 9, 12, 15, 3, 6, 9, 12, 15, 18, 6, 9, 12, 15, 18, 21},
         {2, 1},
         {6, 15}},
        {"height at scale 1", 102, {5, 2}, {10, 20, 30, 40, 50, 1, 2, 3, 4, 5}, {2, 2}, {18, 42, 2, 4}},
        {"LA8 weighted by alpha",
         202,
         {6, 1},
         {200, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {2, 1},
         {198, 85, 0, 0}},
        {"RGBA8 weighted by alpha",
         204,
         {3, 1},
         {90, 60, 30, 255, 0, 0, 0, 0, 0, 0, 0, 0},
         {1, 1},
         {89, 60, 30, 85}},
    });
    runSampleCases<float>({{"float mean unrounded", 109, {3, 1}, {0, 1, 1}, {1, 1}, {2.0 / 3.0}}});
    // The mean of -1, -1 and 0 is -0.67, which must round to -1 where truncation would give 0. In
    // the second case the three samples sum to -98304, far outside int16_t, so the sum has to be
    // kept in a wider type than the element.
    runSampleCases<int16_t>(
        {{"negative means round to nearest", 103, {3, 1}, {-1, -1, 0}, {1, 1}, {-1}},
         {"saturates nothing in range", 103, {3, 1}, {-32768, -32768, -32768}, {1, 1}, {-32768}}});
}

// --- every sample instance ---------------------------------------------------------------------

template <class E>
void checkInstance(FormatID format, int channels, bool alpha) {
    // E, the format and the channel count must describe the same layout, since the samples are
    // written and read through E while the kernel goes by the format.
    SCOPED_TRACE(testing::Message() << "format " << format);
    struct Direction {
        IVec2<int> from, to;
        bool area;
    };
    // Going from 7x5 to 3x2 shrinks both axes by more than two, so it is averaged, with factors of
    // 7/3 and 5/2 that cut pixels. The way back grows and is interpolated. The flag has to agree
    // with the method that planResize picks, as it chooses the reference.
    const Direction directions[] = {{{7, 5}, {3, 2}, true}, {{3, 2}, {7, 5}, false}};
    for (const Direction& d : directions) {
        SCOPED_TRACE(testing::Message() << d.from.x << "x" << d.from.y << " -> " << d.to.x << "x" << d.to.y);
        Image source(format, d.from);
        // The seed mixes format and source width, so formats and directions get different samples
        // that are the same on each run.
        fillRandom<E>(source, 0, channels, uint32_t(format * 31 + d.from.x));
        Image destination(format, d.to);
        ASSERT_TRUE(destination.resizeFrom(source));
        const std::vector<double> samples = planeSamples<E>(source, 0, channels);
        const std::vector<double> expected = d.area
                                                 ? areaReference(samples, d.from, d.to, channels, alpha)
                                                 : bilinearReference(samples, d.from, d.to, channels, alpha);
        expectNear<E>(planeSamples<E>(destination, 0, channels), expected);
    }
}

template <class E>
void checkElement(int element) {
    // Follows the numbering below 200: element 2 gives the formats 102, 122, 142 and 162. None of
    // these weights by alpha, not even with two or four channels.
    for (int channels = 1; channels <= 4; ++channels)
        checkInstance<E>(100 + element + 20 * (channels - 1), channels, false);
}

// Ten element types by four channel counts, plus the packed 8-bit formats, each run in both
// directions. The number passed to checkElement and its type argument must stay paired as listed.
TEST_F(ImageResizeTest, EveryInstanceMatchesADoubleReference) {
    checkElement<int8_t>(1);
    checkElement<uint8_t>(2);
    checkElement<int16_t>(3);
    checkElement<uint16_t>(4);
    checkElement<int32_t>(5);
    checkElement<uint32_t>(6);
    checkElement<int64_t>(7);
    checkElement<uint64_t>(8);
    checkElement<float>(9);
    checkElement<double>(10);
    // The packed 8-bit formats: alpha-weighted LA8, RGBA8 and BGRA8, plain L8, A8 and RGB8.
    checkInstance<uint8_t>(202, 2, true);
    checkInstance<uint8_t>(204, 4, true);
    checkInstance<uint8_t>(209, 4, true);
    checkInstance<uint8_t>(201, 1, false);
    checkInstance<uint8_t>(205, 1, false);
    checkInstance<uint8_t>(203, 3, false);
}

// All samples are equal and the size stays the same, so interpolation leaves them alone and the
// result shows just the precision of the type that the kernel computes in.
TEST_F(ImageResizeTest, SixtyFourBitVectorsKeepSinglePrecision) {
    struct Row {
        FormatID format;
        int channels;
        bool isSigned;
        int64_t expected;
    };
    // 16777217 is the smallest positive integer that single precision cannot hold. It lies halfway
    // between 2^24 and 2^24 + 2 and rounds to the even neighbour 2^24, which is why the expected
    // result is Value - 1 there. Double keeps it.
    constexpr int64_t Value = (int64_t(1) << 24) + 1;
    const Row rows[] = {
        {107, 1, true, Value},                                 // scalars in double: 53 bits
        {108, 1, false, Value},     {127, 2, true, Value - 1}, // vectors in single precision: 24 bits
        {128, 2, false, Value - 1}, {167, 4, true, Value - 1},
        {105, 1, true, Value - 1}, // 32-bit integers in single precision too
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        Image source(row.format, {2, 2});
        // Elements 7 and 8 are the 64-bit ones, and format % 20 yields the element number for
        // them: 127 % 20 = 7 and 128 % 20 = 8.
        const bool wide = row.format % 20 == 7 || row.format % 20 == 8;
        // Four pixels times the channels. Unsigned formats are written through the signed type
        // too, which is harmless because the value is positive and has the same bits either way.
        for (int i = 0; i < 4 * row.channels; ++i) {
            if (wide)
                setSample<int64_t>(source, 0, i, Value);
            else
                setSample<int32_t>(source, 0, i, int32_t(Value));
        }
        Image destination(row.format, {2, 2});
        ASSERT_TRUE(destination.resizeFrom(source));
        for (int i = 0; i < 4 * row.channels; ++i) {
            const int64_t got =
                wide ? sampleAt<int64_t>(destination, 0, i) : sampleAt<int32_t>(destination, 0, i);
            EXPECT_EQ(got, row.expected) << "sample " << i;
        }
    }
}

TEST_F(ImageResizeTest, SaturatesAtTheElementLimits) {
    // Rounding the largest value upward must not wrap around.
    runSampleCases<uint8_t>({{"255 stays", 102, {3, 1}, {255, 255, 255}, {2, 1}, {255, 255}}});
    // Both kernels meet the limits here: three pixels to one is averaged, two to five is
    // interpolated.
    runSampleCases<int8_t>({{"-128 stays", 101, {3, 1}, {-128, -128, -128}, {1, 1}, {-128}},
                            {"127 stays", 101, {2, 1}, {127, 127}, {5, 1}, {127, 127, 127, 127, 127}}});
    runSampleCases<uint16_t>({{"65535 stays", 104, {2, 1}, {65535, 65535}, {3, 1}, {65535, 65535, 65535}}});
    // Converting 2^32 back to uint32_t is undefined in C++, as the value does not fit. The
    // expected result therefore depends on the limit being applied before the conversion.
    Image source(106, {2, 1});
    setSample<uint32_t>(source, 0, 0, 0xFFFFFFFFu); // 2^32 - 1 rounds to 2^32 in single precision
    setSample<uint32_t>(source, 0, 1, 0xFFFFFFFFu);
    Image destination(106, {3, 1});
    ASSERT_TRUE(destination.resizeFrom(source));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sampleAt<uint32_t>(destination, 0, i), 0xFFFFFFFFu);
}

// The vector-lane and whole-number paths must give what the scalar single-precision code gives, to
// the bit: random neighbourhoods and weights through both.
TEST(ImageResizeLanesTest, BilinearLanesMatchTheScalarCodeToTheBit) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    // A fixed seed and the trial number in the failure message are enough to reproduce a mismatch.
    // The same neighbourhood goes through the alpha-weighted and the plain variant.
    for (int trial = 0; trial < 20000; ++trial) {
        uint8_t pixels[4][4];
        // In every third trial all four pixels share one opacity, 0 in even trials and 255 in odd
        // ones. The other trials have four unrelated opacities.
        for (auto& pixel : pixels) {
            for (uint8_t& sample : pixel)
                sample = uint8_t(random());
            if (trial % 3 == 0)
                pixel[3] = trial % 2 ? 255 : 0; // opaque and transparent neighbours
        }
        // Exact halves and quarters, where rounding ties show, besides arbitrary weights.
        const float tx = trial % 4 == 0 ? float(trial % 8) / 8.0f : weight(random);
        // When both fractions are 0.5, as in trial 20 where tx is (20 % 8) / 8, the four
        // neighbours weigh 1/4 each, so sums often end exactly on a half.
        const float ty = trial % 5 == 0 ? 0.5f : weight(random);
        uint8_t lanes[4], scalar[4];
        using Vec = qen::Vector4<uint8_t>;
        qen::resize::BilinearPixel<Vec, qen::FormatAttr::Alpha>::write(lanes, pixels[0], pixels[1], pixels[2],
                                                                       pixels[3], tx, ty);
        qen::resize::ScalarBilinearPixel<Vec, qen::FormatAttr::Alpha>::write(scalar, pixels[0], pixels[1],
                                                                             pixels[2], pixels[3], tx, ty);
        // Compared bytewise after rounding, and fatal, so that the first differing trial is
        // reported and not thousands that follow from the same cause.
        ASSERT_EQ(std::memcmp(lanes, scalar, 4), 0) << "alpha, trial " << trial;
        qen::resize::BilinearPixel<Vec, qen::FormatAttr::Normal>::write(lanes, pixels[0], pixels[1],
                                                                        pixels[2], pixels[3], tx, ty);
        qen::resize::ScalarBilinearPixel<Vec, qen::FormatAttr::Normal>::write(scalar, pixels[0], pixels[1],
                                                                              pixels[2], pixels[3], tx, ty);
        ASSERT_EQ(std::memcmp(lanes, scalar, 4), 0) << "normal, trial " << trial;
    }
}

template <qen::FormatAttr A>
void expectAreaLanesMatchScalar() {
    using Vec = qen::Vector4<uint8_t>;
    // Both accumulators receive the same calls in the same order. Floating-point addition is not
    // associative, so a different order could give different bits even in correct code.
    std::mt19937 random(23);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    for (int trial = 0; trial < 5000; ++trial) {
        // The row accumulators live for the whole trial and are not reset between terms, so a
        // later addScaled brings in earlier pixels again. That is fine here because both sides do
        // the same.
        qen::resize::AreaSum<Vec, A> lanes, lanesRow;
        qen::resize::ScalarAreaSum<Vec, A> scalar, scalarRow;
        const int terms = 1 + trial % 40;
        for (int t = 0; t < terms; ++t) {
            uint8_t pixel[4] = {uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())};
            const float w = weight(random);
            // Mixes the three ways a sum can grow: a pixel added without a weight, a pixel with a
            // weight, and a row sum scaled into the total.
            switch (random() % 3) {
            case 0:
                lanes.addPlain(pixel);
                scalar.addPlain(pixel);
                break;
            case 1:
                lanes.add(pixel, w);
                scalar.add(pixel, w);
                break;
            default:
                lanesRow.add(pixel, w);
                scalarRow.add(pixel, w);
                lanesRow.addPlain(pixel);
                scalarRow.addPlain(pixel);
                lanes.addScaled(lanesRow, w);
                scalar.addScaled(scalarRow, w);
                break;
            }
        }
        // This factor is not the inverse of the weights added, so with up to 40 terms the scaled
        // sums can exceed 255. The two versions must then agree on out-of-range values as well as
        // on ordinary ones.
        const float k = 1.0f / float(1 + trial % 17);
        uint8_t fromLanes[4], fromScalar[4];
        lanes.write(fromLanes, k);
        scalar.write(fromScalar, k);
        ASSERT_EQ(std::memcmp(fromLanes, fromScalar, 4), 0) << "trial " << trial;
    }
}

TEST(ImageResizeLanesTest, AreaLanesMatchTheScalarCodeToTheBit) {
    expectAreaLanesMatchScalar<qen::FormatAttr::Normal>();
    expectAreaLanesMatchScalar<qen::FormatAttr::Alpha>();
}

// Alpha-weighted boxes sx pixels wide and `rows` high summed and written in one pass on each vector
// path this machine has, against the portable one: `width` boxes from `source`.
void expectBoxRowPathsMatchPortable(const std::vector<uint8_t>& source, int rows, int width, int sx) {
    using qen::resize::RowPath;
    // Bytes in one source row, which serves both as the stride between rows and as the length of
    // the scratch sums.
    const size_t count = size_t(width * sx * 4);
    // The normaliser is one over the number of pixels in a box.
    const float k = 1.0f / float(sx * rows);
    std::vector<uint32_t> sums(count);
    std::vector<uint8_t> portable(size_t(width) * 4), vector(portable.size());
    qen::resize::boxRowAlpha4On(RowPath::Portable, portable.data(), sums.data(), source.data(),
                                ptrdiff_t(count), rows, width, sx, k);
    // A routine returns false when this machine lacks its instructions, and that path is then left
    // out of the comparison. A pass of this test vouches for the paths that ran on the machine at
    // hand.
    for (RowPath path : {RowPath::AVX2, RowPath::AVX512BW}) {
        if (qen::resize::boxRowAlpha4On(path, vector.data(), sums.data(), source.data(), ptrdiff_t(count),
                                        rows, width, sx, k)) {
            EXPECT_EQ(vector, portable) << int(path);
        }
    }
}

// The row routines of whole-factor averaging: every vector path this machine has against the
// portable one, and the row-wise pass against the pixel-by-pixel one, to the bit, over widths
// that leave vector tails and factors up to the exact-sum limit.
TEST(ImageResizeRowsTest, VectorPathsMatchThePortableOneToTheBit) {
    using qen::resize::RowPath;
    std::mt19937 random(41);
    for (bool alpha : {false, true}) {
        // The counts are multiples of four because the alpha variant needs whole pixels. Four
        // bytes are less than one vector register, and 36, 100 or 4100 bytes leave a remainder
        // after the full registers.
        for (size_t count : {size_t(4), size_t(12), size_t(36), size_t(100), size_t(4096 + 4)}) {
            for (int rows : {1, 2, 3, 5, 16}) {
                SCOPED_TRACE(testing::Message()
                             << "alpha " << alpha << ", " << count << " bytes, " << rows << " rows");
                std::vector<uint8_t> source(count * size_t(rows) + 5);
                for (uint8_t& byte : source)
                    byte = uint8_t(random());
                // The sums start at 7 and not at 0, so a path that adds to the old contents cannot
                // pass for one that overwrites them.
                std::vector<uint32_t> portable(count, 7u);
                qen::resize::sumRowsOn(RowPath::Portable, portable.data(), source.data(), ptrdiff_t(count),
                                       rows, count, alpha);
                for (RowPath path : {RowPath::SSE41, RowPath::AVX2}) {
                    std::vector<uint32_t> sums(count, 7u);
                    if (qen::resize::sumRowsOn(path, sums.data(), source.data(), ptrdiff_t(count), rows,
                                               count, alpha)) {
                        EXPECT_EQ(sums, portable) << int(path);
                    }
                }
            }
        }
    }
    // Alpha-weighted sums as large as 16 × 16 pixels make them, with no opacity below one.
    for (int sx : {1, 2, 3, 4, 16}) {
        for (int width : {1, 3, 4, 5, 9, 34}) {
            SCOPED_TRACE(testing::Message() << "four channels by " << sx << ", width " << width);
            std::vector<uint32_t> sums(size_t(width * sx * 4));
            for (size_t i = 0; i < sums.size(); i += 4) {
                // An entry stands for one source column summed over sixteen rows. Sixteen
                // transparent pixels weigh 1 each, so the weight sum starts at 16, and it goes up
                // to 16 + 256 * 15 = 3856.
                const uint32_t weights = 16u + uint32_t(random() % (256u * 15u + 1u));
                sums[i + 3] = weights;
                // A colour sum cannot exceed 255 times its weight sum, so the random value is
                // drawn below that bound. Larger numbers could not come from real pixels.
                for (size_t c = 0; c < 3; ++c)
                    sums[i + c] = uint32_t(random() % (255u * weights + 1u));
            }
            // Sixteen rows again, to match the column sums made above.
            const float k = 1.0f / float(sx * 16);
            std::vector<uint8_t> portable(size_t(width) * 4), vector(portable.size());
            qen::resize::writeBoxRowAlpha4On(RowPath::Portable, portable.data(), sums.data(), width, sx, k);
            if (qen::resize::writeBoxRowAlpha4On(RowPath::AVX2, vector.data(), sums.data(), width, sx, k)) {
                EXPECT_EQ(vector, portable);
            }
        }
    }
    // Boxes summed and written in one pass: every block width the vector code takes whole, and
    // the tails it leaves, over odd and even row counts.
    for (int sx : {1, 2, 3, 4, 8}) {
        for (int width : {1, 3, 4, 5, 7, 8, 9, 16, 17, 33}) {
            for (int rows : {1, 2, 3, 4, 5}) {
                SCOPED_TRACE(testing::Message() << "fused by " << sx << "x" << rows << ", width " << width);
                std::vector<uint8_t> source(size_t(width * sx * 4) * size_t(rows));
                // Of each twelve pixels the first two are fully transparent and the seventh and
                // eighth fully opaque; the rest are random. This puts both extremes of opacity
                // next to varied pixels inside and across boxes.
                for (size_t i = 0; i < source.size(); ++i)
                    source[i] = i % 4 == 3 && i % 24 < 8 ? uint8_t(i % 48 < 8 ? 0 : 255) : uint8_t(random());
                expectBoxRowPathsMatchPortable(source, rows, width, sx);
            }
        }
    }
    // One-channel boxes summed and written in one pass: the block of 32 destination pixels, its
    // tails, and row counts up to and past the word sums' limit, with bright pictures that fill them.
    for (int sx : {1, 2, 3, 4, 8}) {
        for (int width : {1, 31, 32, 33, 70}) {
            // Four columns by 64 rows of 255 sum to 65280, which still fits a 16-bit word. With 65
            // rows they reach 66300 and do not, so the two last row counts lie on either side of
            // that limit.
            for (int rows : {1, 2, 3, 4, 5, 64, 65}) {
                for (bool bright : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "one channel fused by " << sx << "x" << rows
                                                    << ", width " << width << (bright ? ", bright" : ""));
                    const size_t count = size_t(width * sx);
                    std::vector<uint8_t> source(count * size_t(rows));
                    // Bright pictures hold just 254 and 255, which brings sums close to their
                    // maximum; random bytes average about half of it.
                    for (uint8_t& byte : source)
                        byte = bright ? uint8_t(255 - random() % 2) : uint8_t(random());
                    const float k = 1.0f / float(sx * rows);
                    std::vector<uint32_t> sums(count);
                    // The static_cast is needed. Written as size_t(width) in these parentheses,
                    // the line would declare a function named portable with a parameter named
                    // width.
                    std::vector<uint8_t> portable(static_cast<size_t>(width)), vector(portable.size());
                    qen::resize::boxRow1On(RowPath::Portable, portable.data(), sums.data(), source.data(),
                                           ptrdiff_t(count), rows, width, sx, k);
                    for (RowPath path : {RowPath::SSE41, RowPath::AVX2}) {
                        if (qen::resize::boxRow1On(path, vector.data(), sums.data(), source.data(),
                                                   ptrdiff_t(count), rows, width, sx, k)) {
                            EXPECT_EQ(vector, portable) << int(path);
                        }
                    }
                }
            }
        }
    }
    for (int sx : {1, 2, 3, 4}) {
        for (int width : {1, 7, 8, 9, 33}) {
            SCOPED_TRACE(testing::Message() << "by " << sx << ", width " << width);
            std::vector<uint32_t> sums(size_t(width * sx));
            // Column sums as large as sixteen rows produce, while the normaliser below counts
            // four. The means can thus reach 4080 / 4 = 1020, and the vector path must treat
            // values above 255 as the portable one does.
            for (uint32_t& sum : sums)
                sum = uint32_t(random() % (255u * 16u + 1u));
            const float k = 1.0f / float(sx * 4);
            std::vector<uint8_t> portable(sums.size() / size_t(sx)), vector(portable.size());
            qen::resize::writeBoxRow1On(RowPath::Portable, portable.data(), sums.data(), width, sx, k);
            if (qen::resize::writeBoxRow1On(RowPath::AVX2, vector.data(), sums.data(), width, sx, k)) {
                EXPECT_EQ(vector, portable);
            }
        }
    }
}

// Runs `check` on every row path this machine takes, narrowest first, so the widest is the one
// left in use afterwards.
template <class Check>
void onEveryRowPath(Check&& check) {
    using qen::resize::RowPath;
    // useRowPath changes the path for later calls too, not for one call, so checks that run inside
    // this loop go through the chosen routine without naming it. A path the machine cannot take is
    // skipped.
    for (RowPath path : {RowPath::Portable, RowPath::SSE41, RowPath::AVX2, RowPath::AVX512BW}) {
        if (!qen::resize::useRowPath(path))
            continue;
        SCOPED_TRACE(qen::resize::rowPath());
        check();
    }
}

// The boxes' colours rounded as the portable code rounds them over enough boxes to meet the rare
// sums where another order of the same operations would round differently (some in ten
// thousand), for normalisers k that are powers of two and that are not.
TEST(ImageResizeRowsTest, ManyBoxesRoundAsThePortableCode) {
    std::mt19937 random(67);
    // The normalisers are 1/6, 1/12, 1/10 and 1/8. Only the last is a power of two and exact in
    // binary; the others are themselves rounded, so the order of multiplication and division can
    // show in the result.
    for (const auto& [sx, rows] : {std::pair{2, 3}, std::pair{4, 3}, std::pair{2, 5}, std::pair{2, 4}}) {
        SCOPED_TRACE(testing::Message() << sx << "x" << rows << " boxes");
        // With 4096 boxes and four repeats, each shape is tested on 16384 boxes, or 49152 colour
        // values, enough to expect several of the rare cases.
        const int width = 4096;
        std::vector<uint8_t> source(size_t(width * sx * 4) * size_t(rows));
        for (int repeat = 0; repeat < 4; ++repeat) {
            for (uint8_t& byte : source)
                byte = uint8_t(random());
            expectBoxRowPathsMatchPortable(source, rows, width, sx);
        }
    }
}

// Opaque pictures, which the averaging by whole factors sums without weights, against the
// pixel-by-pixel pass on every row path: wholly opaque, with one pixel of another opacity placed
// in each part of a step (its first and last columns and rows, the step's second half, the
// row's tail), with opaque steps after varied ones (where the opaque sums are tried again) and
// with more rows than their word sums hold.
TEST(ImageResizeRowsTest, OpaqueBoxesMatchThePixelByPixelPassToTheBit) {
    using Box = qen::resize::WholeBox<qen::Vector4<uint8_t>, qen::FormatAttr::Alpha>;
    // The width w and height h count destination pixels, whereas oddX and oddY are a position in
    // the source, which is w * factor.x pixels wide.
    struct Case {
        IVec2<int> factor;
        int w;
        int h;
        int oddX; // the pixel of another opacity, or -1 for none
        int oddY;
        uint8_t oddAlpha;
    };
    // An opacity of 254 is the hardest to notice, one step from opaque. The positions are chosen
    // by source size: with 4x4 boxes and w = 33 the source is 132x8, so 130,7 lies in its last box
    // and last row, and with 2x2 boxes and w = 19 column 37 is the last one.
    const Case cases[] = {
        {{4, 4}, 64, 3, -1, 0, 0},   {{2, 2}, 64, 3, -1, 0, 0},     {{4, 4}, 33, 2, 0, 0, 254},
        {{4, 4}, 33, 2, 31, 3, 0},   {{4, 4}, 33, 2, 17, 1, 128},   {{4, 4}, 33, 2, 130, 7, 254},
        {{2, 2}, 19, 2, 15, 1, 254}, {{2, 2}, 19, 2, 8, 0, 1},      {{2, 2}, 19, 2, 37, 3, 0},
        {{2, 3}, 20, 2, 5, 4, 200},  {{4, 1}, 16, 4, 63, 2, 254},   {{2, 4}, 24, 2, 47, 7, 254},
        {{2, 128}, 9, 1, -1, 0, 0},  {{2, 128}, 9, 1, 3, 127, 254},
    };
    // The generator is shared by the calls of the lambda below, so each row path sees new
    // pictures. The templated helpers further down seed their own and repeat the same pictures on
    // each path.
    std::mt19937 random(61);
    onEveryRowPath([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.factor.x << "x" << c.factor.y << " boxes, " << c.w << " wide, odd " << c.oddX
                         << "," << c.oddY << " = " << int(c.oddAlpha));
            // WholeBox::run is called for factors that applies accepts, so a table entry it
            // refuses is a mistake in the table and ends the check.
            ASSERT_TRUE(Box::applies(c.factor.x, c.factor.y));
            const int W = c.w * c.factor.x;
            const int H = c.h * c.factor.y;
            std::vector<uint8_t> source(size_t(W) * size_t(H) * 4);
            // Byte 3 of each pixel is its alpha, set to opaque here before one pixel is changed.
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = i % 4 == 3 ? 255 : uint8_t(random());
            if (c.oddX >= 0)
                source[(size_t(c.oddY) * size_t(W) + size_t(c.oddX)) * 4 + 3] = c.oddAlpha;
            std::vector<uint8_t> rows(size_t(c.w) * size_t(c.h) * 4), pixels(rows.size());
            const float k = 1.0f / (float(c.factor.x) * float(c.factor.y));
            // run takes the row routines of the path in use and runScalar goes pixel by pixel.
            // Both get the same normaliser, because a differently rounded k could change the last
            // bit by itself.
            Box::run(rows.data(), source.data(), c.w, W, c.factor.x, c.factor.y, 0, c.h, k);
            Box::runScalar(pixels.data(), source.data(), c.w, W, c.factor.x, c.factor.y, 0, c.h, k);
            EXPECT_EQ(rows, pixels);
        }
        // More rows than the opaque word sums hold: opaque, they are summed with the weights.
        for (int sx : {2, 4}) {
            SCOPED_TRACE(testing::Message() << "129 rows by " << sx);
            const int width = 9;
            // Two columns by 128 rows of 255 give 65280, within a 16-bit word, and one more row
            // gives 65790, beyond it. The 2x128 cases above stay on the near side.
            const int rows = 129;
            std::vector<uint8_t> source(size_t(width * sx * 4) * size_t(rows));
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = i % 4 == 3 ? 255 : uint8_t(random());
            expectBoxRowPathsMatchPortable(source, rows, width, sx);
        }
        // Varied opacity on the first steps of each row, opaque pixels after them.
        for (IVec2<int> factor : {IVec2<int>(2, 2), IVec2<int>(4, 4)}) {
            SCOPED_TRACE(testing::Message() << "opaque after varied, " << factor.x << "x" << factor.y);
            const int w = 200;
            const int h = 2;
            const int W = w * factor.x;
            std::vector<uint8_t> source(size_t(W) * size_t(h * factor.y) * 4);
            // The first fifth of each source row has random opacity and the rest is opaque. For
            // 2x2 boxes that is 80 of 400 pixels, so the row changes from one kind to the other
            // well before its end.
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = i % 4 == 3 && (i / 4) % size_t(W) >= size_t(W / 5) ? 255 : uint8_t(random());
            std::vector<uint8_t> rows(size_t(w * h * 4)), pixels(rows.size());
            const float k = 1.0f / float(factor.x * factor.y);
            Box::run(rows.data(), source.data(), w, W, factor.x, factor.y, 0, h, k);
            Box::runScalar(pixels.data(), source.data(), w, W, factor.x, factor.y, 0, h, k);
            EXPECT_EQ(rows, pixels);
        }
    });
}

template <class T, qen::FormatAttr A>
void expectWholeBoxRowsMatchPixelByPixel(int channels) {
    using Box = qen::resize::WholeBox<T, A>;
    // Seeded inside the function, so the pictures are the same for each row path and a failure on
    // one path can be set against the others.
    std::mt19937 random(43);
    const IVec2<int> factors[] = {{2, 2}, {4, 4}, {3, 5}, {1, 7}, {2, 3}, {4, 2}, {2, 4}, {8, 8}, {16, 16}};
    for (IVec2<int> factor : factors) {
        // Some factors do not suit each pixel type. Those are passed over without a message, so
        // adding a factor to the list does not by itself prove that it is tested.
        if (!Box::applies(factor.x, factor.y))
            continue;
        for (int w : {1, 3, 4, 5, 9, 33}) {
            SCOPED_TRACE(testing::Message()
                         << channels << " channels by " << factor.x << "x" << factor.y << ", width " << w);
            const int h = 3;
            const int W = w * factor.x;
            std::vector<uint8_t> source(size_t(W) * size_t(h * factor.y) * size_t(channels));
            for (uint8_t& byte : source)
                byte = uint8_t(random());
            // Sets the alpha of one pixel in eight, alternating between 0 and 255; the step of 32
            // bytes is eight pixels of four channels.
            if (A == qen::FormatAttr::Alpha)
                for (size_t i = 3; i < source.size(); i += 32)
                    source[i] = i % 64 == 3 ? 0 : 255; // transparent and opaque pixels among the others
            std::vector<uint8_t> rows(size_t(w * h * channels)), pixels(rows.size());
            const float k = 1.0f / (float(factor.x) * float(factor.y));
            Box::run(rows.data(), source.data(), w, W, factor.x, factor.y, 0, h, k);
            Box::runScalar(pixels.data(), source.data(), w, W, factor.x, factor.y, 0, h, k);
            EXPECT_EQ(rows, pixels);
        }
    }
}

// The extremes of the row routines: one pixel, and the widest row an image may have.
template <class T, qen::FormatAttr A>
void expectExtremeRowsMatch(int channels) {
    using Box = qen::resize::WholeBox<T, A>;
    // The source width is a multiple of each factor: 65535 / 5 = 13107 pixels, and 65535 by 65535
    // leaves one. In one channel that single box sums to at most 255 * 65535 = 16711425, just
    // below 2^24 and so exact in single precision.
    for (const auto& [W, sx] : {std::pair{1, 1}, std::pair{65535, 5}, std::pair{65535, 65535}}) {
        if (!Box::applies(sx, 1))
            continue;
        SCOPED_TRACE(testing::Message() << channels << " channels, " << W << " wide by " << sx);
        const int w = W / sx;
        std::vector<uint8_t> source(size_t(W) * size_t(channels));
        std::mt19937 random(47);
        for (uint8_t& byte : source)
            byte = uint8_t(random());
        std::vector<uint8_t> rows(size_t(w * channels)), pixels(rows.size());
        Box::run(rows.data(), source.data(), w, W, sx, 1, 0, 1, 1.0f / float(sx));
        Box::runScalar(pixels.data(), source.data(), w, W, sx, 1, 0, 1, 1.0f / float(sx));
        EXPECT_EQ(rows, pixels);
    }
}

TEST(ImageResizeRowsTest, OnePixelAndTheWidestRowMatchThePixelByPixelPass) {
    // The number passed must equal the bytes in the pixel type, as the helpers size their buffers
    // with it. The same holds for the two tests that follow this pattern.
    onEveryRowPath([] {
        expectExtremeRowsMatch<uint8_t, qen::FormatAttr::Normal>(1);
        expectExtremeRowsMatch<qen::Vector4<uint8_t>, qen::FormatAttr::Alpha>(4);
    });
}

TEST(ImageResizeRowsTest, WholeBoxRowsMatchThePixelByPixelPassToTheBit) {
    onEveryRowPath([] {
        expectWholeBoxRowsMatchPixelByPixel<uint8_t, qen::FormatAttr::Normal>(1);
        expectWholeBoxRowsMatchPixelByPixel<qen::Vector3<uint8_t>, qen::FormatAttr::Normal>(3);
        expectWholeBoxRowsMatchPixelByPixel<qen::Vector4<uint8_t>, qen::FormatAttr::Alpha>(4);
    });
}

// Bilinear by rows against pixel by pixel, to the bit: L8 and alpha-weighted RGBA8 over
// enlargements, reductions up to 2, one-pixel and one-row pictures, widths that leave vector
// tails, and the widest row; transparent and opaque pixels among the random ones.
template <class T, qen::FormatAttr A>
void expectBilinearRowsMatchPixelByPixel(int channels) {
    // Pairs of source and destination size. The row function is called directly and not through
    // the plan, so pairs that resizeFrom would average, such as 5x3 to 1x1, are interpolated here
    // too. 16x16 to 8x8 puts each sample midway between pixels, and 65535 to 32768 stays just
    // under a factor of 2.
    const std::pair<IVec2<int>, IVec2<int>> sizes[] = {
        {{1, 1}, {5, 3}},      {{5, 3}, {1, 1}},     {{2, 2}, {3, 3}},       {{37, 29}, {61, 53}},
        {{64, 48}, {33, 25}},  {{100, 7}, {199, 3}}, {{1, 9}, {17, 18}},     {{65535, 1}, {32768, 2}},
        {{300, 2}, {301, 4}},  {{16, 16}, {8, 8}},   {{1024, 3}, {1536, 5}}, {{333, 7}, {170, 5}},
        {{1000, 3}, {700, 4}}, {{120, 2}, {64, 3}},
    };
    std::mt19937 random(53);
    for (const auto& [from, to] : sizes) {
        SCOPED_TRACE(testing::Message() << channels << " channels, " << from.x << "x" << from.y << " to "
                                        << to.x << "x" << to.y);
        std::vector<uint8_t> source(size_t(from.x) * size_t(from.y) * size_t(channels));
        for (uint8_t& byte : source)
            byte = uint8_t(random());
        if (A == qen::FormatAttr::Alpha)
            for (size_t i = 3; i < source.size(); i += 28)
                source[i] = i % 56 == 3 ? 0 : 255;
        // The two buffers start with different bytes, so a pixel that both functions left
        // unwritten would still show up as a difference.
        std::vector<uint8_t> rows(size_t(to.x) * size_t(to.y) * size_t(channels), 0xA5),
            pixels(rows.size(), 0x5A);
        qen::resize::bilinearRows(rows.data(), source.data(), to, from, 0, to.y, A == qen::FormatAttr::Alpha);
        qen::resize::bilinearPixels<T, A>(pixels.data(), source.data(), to, from, 0, to.y);
        ASSERT_EQ(rows, pixels);
        // A band that starts inside the picture gives the same rows.
        std::vector<uint8_t> band(rows.size(), 0xA5);
        // The destination pointer is that of the whole picture even for a band: rows are written
        // at their final place, starting with row to.y / 2. With one destination row the band is
        // the whole picture.
        qen::resize::bilinearRows(band.data(), source.data(), to, from, to.y / 2, to.y,
                                  A == qen::FormatAttr::Alpha);
        const size_t skipped = size_t(to.y / 2) * size_t(to.x) * size_t(channels);
        EXPECT_TRUE(
            std::equal(band.begin() + ptrdiff_t(skipped), band.end(), pixels.begin() + ptrdiff_t(skipped)));
    }
}

TEST(ImageResizeRowsTest, BilinearRowsMatchThePixelByPixelPassToTheBit) {
    onEveryRowPath([] {
        expectBilinearRowsMatchPixelByPixel<uint8_t, qen::FormatAttr::Normal>(1);
        expectBilinearRowsMatchPixelByPixel<qen::Vector4<uint8_t>, qen::FormatAttr::Alpha>(4);
    });
}

// Every bilinear row routine this machine has against the portable one: enlargements, whose
// blocks of eight find their neighbours in eight source pixels, reductions up to 2, which need
// sixteen, rows too narrow for a window, blocks at the row's end (their window moved left), and
// widths that leave pixels after the last block.
TEST(ImageResizeRowsTest, BilinearVectorPathsMatchThePortableOneToTheBit) {
    using qen::resize::RowPath;
    std::mt19937 random(59);
    for (bool alpha : {false, true}) {
        const int channels = alpha ? 4 : 1;
        // Source width and destination width of one row. Widths such as 17, 63 and 51 are not
        // multiples of eight, and sources of 1, 2 and 5 pixels are narrower than a block of
        // neighbours.
        for (const auto& [W, width] :
             {std::pair{1, 3}, std::pair{2, 17}, std::pair{5, 8}, std::pair{9, 63}, std::pair{16, 8},
              std::pair{17, 9}, std::pair{40, 63}, std::pair{40, 20}, std::pair{100, 150}, std::pair{100, 51},
              std::pair{333, 170}, std::pair{1024, 1536}, std::pair{64, 64}}) {
            SCOPED_TRACE(testing::Message() << "alpha " << alpha << ", " << W << " wide to " << width);
            std::vector<uint8_t> row(size_t(W * channels));
            for (uint8_t& byte : row)
                byte = uint8_t(random());
            // The destination width comes first. One plan serves all paths, so they start from the
            // same columns and weights and differ just in how they carry out the interpolation.
            qen::resize::ColumnPlan plan(width, W, alpha);
            const size_t floats = qen::resize::lerpFloats(width, alpha);
            std::vector<float> portable(floats), vector(floats);
            qen::resize::lerpRowOn(RowPath::Portable, portable.data(), row.data(), plan, alpha);
            for (RowPath path : {RowPath::SSE41, RowPath::AVX2, RowPath::AVX512BW}) {
                // Cleared before each path, so that results left by the previous path cannot stand
                // in for values this one failed to write.
                std::fill(vector.begin(), vector.end(), 0.0f);
                if (qen::resize::lerpRowOn(path, vector.data(), row.data(), plan, alpha)) {
                    for (int x = 0; x < width; ++x) {
                        for (int c = 0; c < channels; ++c) {
                            // With alpha the floats are not stored pixel by pixel, so the position
                            // comes from interpolatedIndex. Comparing through it leaves out
                            // padding after the last pixel, where paths may differ.
                            const size_t i = alpha ? qen::resize::interpolatedIndex(x, c) : size_t(x);
                            ASSERT_EQ(vector[i], portable[i]) << int(path) << ", pixel " << x;
                        }
                    }
                }
            }
            // Blends of that row with one of random values (weights from 1 in the fourth channel).
            std::vector<float> bottom(floats);
            // In the alpha layout a block has 64 floats, and positions 48 to 63 hold the weights.
            // They get values from 1 to 256, the range of alpha + 1, and so are never zero.
            for (size_t i = 0; i < floats; ++i)
                bottom[i] = alpha && i % 64 >= 48 ? float(1 + random() % 256) : float(random() % 256);
            // A fraction of 0 leaves the top row alone, 0.25 is exact in binary and 0.7 is not.
            for (float ty : {0.0f, 0.25f, 0.7f}) {
                const size_t bytes = size_t(width * channels);
                std::vector<uint8_t> expected(bytes), blended(bytes);
                // The top row is the portable result for each path, so a fault in a path's
                // interpolation is reported above and does not surface a second time as a blending
                // error.
                qen::resize::blendRowsOn(RowPath::Portable, expected.data(), portable.data(), bottom.data(),
                                         ty, width, alpha);
                for (RowPath path : {RowPath::SSE41, RowPath::AVX2, RowPath::AVX512BW}) {
                    if (qen::resize::blendRowsOn(path, blended.data(), portable.data(), bottom.data(), ty,
                                                 width, alpha)) {
                        EXPECT_EQ(blended, expected) << int(path);
                    }
                }
            }
        }
    }
}

TEST_F(ImageResizeTest, WholeScaleFactorsAverageToTheNearestValue) {
    // By whole factors the sums are exact (counted in integers while they stay below 2^24, as
    // 17 x 17 alpha-weighted pixels would not), so every result is the mean rounded to nearest.
    struct Row {
        FormatID format;
        int channels;
        IVec2<int> to;
        int factor;
    };
    // The last two rows lie on either side of 2^24 = 16777216: an alpha-weighted colour sum
    // reaches 16 * 16 * 256 * 255 = 16711680 for a factor of 16, and 17 * 17 * 256 * 255 =
    // 18865920 for 17.
    for (const Row& row :
         {Row{201, 1, {9, 7}, 4}, Row{202, 2, {9, 7}, 3}, Row{204, 4, {9, 7}, 4}, Row{162, 4, {6, 5}, 5},
          Row{142, 3, {6, 5}, 3}, Row{204, 4, {3, 2}, 16}, Row{204, 4, {3, 2}, 17}}) {
        SCOPED_TRACE(testing::Message() << row.format << " by " << row.factor);
        const IVec2<int> from(row.to.x * row.factor, row.to.y * row.factor);
        Image source(row.format, from);
        fillRandom<uint8_t>(source, 0, row.channels, 31);
        Image destination(row.format, row.to);
        ASSERT_TRUE(destination.resizeFrom(source));
        // The reference weights by alpha for the two packed formats that do so. Format 162 has
        // four plain channels and must be averaged without weights.
        const std::vector<double> expected =
            areaReference(planeSamples<uint8_t>(source, 0, row.channels), from, row.to, row.channels,
                          row.format == 202 || row.format == 204);
        const std::vector<double> got = planeSamples<uint8_t>(destination, 0, row.channels);
        // Half a unit is the most that rounding to nearest can move a value, so this is stricter
        // than expectNear. The extra thousandth absorbs rounding in the double reference and near
        // exact halves.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 0.5 + 1e-3) << "sample " << i;
    }
}

// --- bands -------------------------------------------------------------------------------------

// Counts the bands that a pass runs.
class CountingBilinear : public qen::ResizeBilinear {
public:
    using ResizeBilinear::ResizeBilinear;
    // Called by several runners at once, hence the mutex around the set. Its scope closes before
    // the base method is called, so the bands themselves still run side by side.
    void process(unsigned plane, unsigned band) override {
        // Only plane 0 is recorded. The set would otherwise be filled by calls for the chroma
        // plane and hide a luma band that did not run.
        if (plane == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            bands.insert(band);
        }
        ResizeBilinear::process(plane, band);
    }
    std::mutex mutex;
    std::set<unsigned> bands;
};

TEST_F(ImageResizeTest, BandsGiveTheSameBytesForAnyWorkerCount) {
    struct Row {
        const char* name;
        FormatID format;
        IVec2<int> from, to;
    };
    const Row rows[] = {
        // Large enough for several bands of their kernel's minBandPixels() each.
        {"bilinear RGBA8", 204, {370, 230}, {610, 410}},    {"accumulate L8", 201, {1940, 1220}, {130, 110}},
        {"whole box RGBA8", 204, {1024, 1024}, {256, 256}}, {"whole box L8", 201, {2048, 1024}, {512, 256}},
        {"two passes float", 149, {12000, 90}, {90, 1400}}, {"YUV 500", 500, {1600, 1200}, {360, 260}},
        {"YUV 501 enlarged", 501, {120, 100}, {600, 440}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image source(row.format, row.from);
        std::mt19937 random(5);
        for (uint32_t i = 0; i < source.m_buffer.length(); ++i)
            source.m_buffer.data()[i] = uint8_t(random());
        // Random bytes read as floats would include NaN and infinities, which spread through the
        // sums and say nothing about bands. They are replaced by values from 0 to 35.52. Format
        // 149 has three float channels.
        if (row.format == 149) {
            for (int i = 0; i < row.from.x * row.from.y * 3; ++i)
                setSample<float>(source, 0, i, float(i % 97) * 0.37f);
        }
        std::vector<uint8_t> single;
        // One worker must come first, as its bytes are what the later counts are compared with.
        // Three workers do not divide most of these heights evenly, so bands of unequal size occur
        // as well.
        for (unsigned workers : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(workers);
            system().logicalProcessorCount = workers;
            Image destination(row.format, row.to);
            // Filled with a known byte, so a row that falls between two bands keeps 0xA5 and
            // stands out against the one-worker result.
            fillBytes(destination, 0xA5);
            ASSERT_TRUE(destination.resizeFrom(source));
            if (workers == 1)
                single = bytesOf(destination);
            else
                EXPECT_EQ(bytesOf(destination), single);
        }
    }
}

TEST_F(ImageResizeTest, WorkerCountFollowsTheSmallestPlaneWithRows) {
    struct Row {
        const char* name;
        FormatID format;
        IVec2<int> to;
        unsigned bands;
    };
    // With eight processors the count is held down by the rows available and by the amount of
    // work. In format 500 a height of 7 leaves 3 chroma rows, so three bands are cut although the
    // luma plane has seven rows. A plane without rows does not count, or the picture of height 1
    // would get no band.
    const Row rows[] = {
        {"one row", 204, {50, 1}, 1},
        {"three rows", 204, {200000, 3}, 3},
        {"many rows", 204, {1000, 1100}, 8},
        // A small picture is not worth a second band.
        {"small picture", 204, {50, 300}, 1},
        {"height 0", 204, {50, 0}, 0},
        {"width 0", 204, {0, 40}, 0},
        {"chroma 3 rows", 500, {60000, 7}, 3},
        // The chroma plane has no rows; the luma row is still written.
        {"chroma without rows", 500, {8, 1}, 1},
    };
    system().logicalProcessorCount = 8;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image source(row.format, {16, 16});
        Image destination(row.format, row.to);
        // Built directly, destination first, so that the kernel is bilinear for each size in the
        // table whatever planResize would choose.
        CountingBilinear kernel(&destination, &source);
        // A destination without pixels is a success with no bands, not an error.
        EXPECT_TRUE(kernel.execute());
        EXPECT_EQ(kernel.getWorkerCount(), row.bands);
        // The bands must be numbered from 0 without gaps, as each number stands for its share of
        // the rows.
        std::set<unsigned> expected;
        for (unsigned band = 0; band < row.bands; ++band)
            expected.insert(band);
        EXPECT_EQ(kernel.bands, expected);
    }
}

// Counts the bands of an averaging pass and the threads they ran on.
class CountingAccumulate : public qen::ResizeAccumulate {
public:
    using ResizeAccumulate::ResizeAccumulate;
    // Works like the bilinear counter above and also records the thread, so the test can compare
    // the number of bands with the number of threads that ran them.
    void process(unsigned plane, unsigned band) override {
        if (plane == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            bands.insert(band);
            threads.insert(std::this_thread::get_id());
        }
        ResizeAccumulate::process(plane, band);
    }
    std::mutex mutex;
    std::set<unsigned> bands;
    std::set<std::thread::id> threads;
};

// An averaging pass cuts four bands per runner, so a runner that starts late holds up the others
// for a quarter of its share at most; its bands still run on no more threads than its runners.
TEST_F(ImageResizeTest, AveragingCutsFourBandsPerRunner) {
    struct Row {
        const char* name;
        FormatID format;
        IVec2<int> from, to;
        unsigned runners, bands;
    };
    // Two runners give 2 * 4 = 8 bands and eight give 32. Three runners would give 12, but three
    // destination rows allow just 3 bands. A picture too small for a second runner is not cut at
    // all.
    const Row rows[] = {
        {"RGBA8 1024 to 256", 204, {1024, 1024}, {256, 256}, 2, 8},
        {"L8 4096 to 1024", 201, {4096, 4096}, {1024, 1024}, 8, 32},
        {"three rows", 204, {4000, 600}, {100, 3}, 3, 3},
        {"small picture", 204, {300, 300}, {100, 100}, 1, 1},
    };
    system().logicalProcessorCount = 8;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image source(row.format, row.from);
        Image destination(row.format, row.to);
        CountingAccumulate kernel(&destination, &source);
        kernel.run();
        EXPECT_EQ(kernel.getRunnerCount(), row.runners);
        EXPECT_EQ(kernel.getWorkerCount(), row.bands);
        EXPECT_EQ(kernel.bands.size(), size_t(row.bands));
        // An upper bound and not an equality, because a quick runner may take several bands before
        // another one has started.
        EXPECT_LE(kernel.threads.size(), size_t(row.runners));
    }
}

TEST_F(ImageResizeTest, DestinationWithoutPixelsWritesNothing) {
    std::vector<uint8_t> pixels(64, 7);
    const Image source = makeImage(204, {4, 4}, pixels);
    // Zero in both directions, in width alone and in height alone.
    for (IVec2<int> size : {IVec2<int>(0, 0), IVec2<int>(0, 5), IVec2<int>(5, 0)}) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        Image destination(204, size);
        EXPECT_TRUE(destination.resizeFrom(source));
        EXPECT_EQ(destination.m_buffer.length(), 0u);
    }
    // A layout with a negative size over a real buffer: no band may touch it.
    std::vector<uint8_t> guard(64, 0x5A);
    Image destination;
    // The guard is 64 bytes, what 4x4 pixels of format 204 take, so a kernel that ignored the sign
    // of the size would write into it. The image is laid over the vector's memory, which has to
    // outlive it.
    destination.update(204, {-4, 4}, guard.data());
    EXPECT_TRUE(destination.resizeFrom(source));
    destination.update(204, {4, -4}, guard.data());
    EXPECT_TRUE(destination.resizeFrom(source));
    EXPECT_EQ(guard, std::vector<uint8_t>(64, 0x5A));
}

TEST_F(ImageResizeTest, YUVPlanesUseTheLumaPlanesMethodAtTheirOwnSizes) {
    // Luma 10x10 -> 5x5 is a bilinear halving; the chroma pairs go 5x5 -> 2x2, which on their own
    // would be averaged, and bilinear gives other values there.
    Image source(500, {10, 10});
    // Plane 0 has one channel at full size, plane 1 has two interleaved channels at half size.
    // Different seeds keep the planes from resembling each other.
    fillRandom<uint8_t>(source, 0, 1, 11);
    fillRandom<uint8_t>(source, 1, 2, 12);
    // Half of 5 is rounded down, so the chroma plane of the destination is 2x2.
    Image destination(500, {5, 5});
    ASSERT_TRUE(destination.resizeFrom(source));

    expectNear<uint8_t>(planeSamples<uint8_t>(destination, 0, 1),
                        bilinearReference(planeSamples<uint8_t>(source, 0, 1), {10, 10}, {5, 5}, 1));
    const std::vector<double> chroma = planeSamples<uint8_t>(source, 1, 2);
    const std::vector<double> bilinear = bilinearReference(chroma, {5, 5}, {2, 2}, 2);
    const std::vector<double> area = areaReference(chroma, {5, 5}, {2, 2}, 2);
    const std::vector<double> got = planeSamples<uint8_t>(destination, 1, 2);
    expectNear<uint8_t>(got, bilinear);
    double largest = 0;
    // Shows that the check above can tell the methods apart: had the chroma been averaged, no
    // sample would be more than about half a unit from the area reference. A difference above 2
    // also exceeds the tolerance of expectNear.
    for (size_t i = 0; i < area.size(); ++i)
        largest = std::max(largest, std::abs(got[i] - area[i]));
    EXPECT_GT(largest, 2.0) << "the data must tell the two methods apart";
}

// --- refusals ----------------------------------------------------------------------------------

TEST_F(ImageResizeTest, RefusesADestinationThatCannotTakeTheSource) {
    struct Row {
        const char* name;
        Image source;
        Image destination;
        std::string warning;
    };
    Image unallocated(204, {-1, 4}); // initialize refused it: no planes
    // The table is not const because the loop fills and resizes its images. A warning ending in a
    // line break is the full text; the short ones are a fragment, which is enough as the log is
    // searched. The 1x4 source in format 500 has luma pixels but a chroma width of zero.
    Row rows[] = {
        {"other format", Image(204, {4, 4}), Image(203, {2, 2}),
         "[WARNING] can not resize format 204 into format 203\n"},
        {"no planes", Image(204, {4, 4}), unallocated,
         "[WARNING] can not resize format 204 into format 204\n"},
        {"empty source", Image(204, {0, 3}), Image(204, {2, 2}),
         "[WARNING] can not resize format 204 into format 204: empty source plane\n"},
        {"source without chroma", Image(500, {1, 4}), Image(500, {2, 2}),
         "[WARNING] can not resize format 500 into format 500: empty source plane\n"},
        {"no source at all", Image(), Image(),
         "[WARNING] can not resize format 0 into format 0: empty source plane\n"},
        {"no kernel for RGB565", Image(206, {4, 4}), Image(206, {2, 2}),
         "[WARNING] can not resize format 206: no resize kernel\n"},
        {"no kernel for RGBA4444", Image(207, {4, 4}), Image(207, {8, 8}), "no resize kernel"},
        {"no kernel for RGBA5551", Image(208, {4, 4}), Image(208, {8, 8}), "no resize kernel"},
        {"no kernel for BGR8", Image(210, {4, 4}), Image(210, {3, 3}), "no resize kernel"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Source and destination get different bytes, so a partial write before the refusal would
        // be seen in the comparison below.
        fillBytes(row.source, 0x11);
        fillBytes(row.destination, 0x22);
        const std::vector<uint8_t> before = bytesOf(row.destination);
        // Starts after the images are set up, so that messages from building them do not count
        // towards the single line expected.
        qen::test::LogCapture log;
        EXPECT_FALSE(row.destination.resizeFrom(row.source));
        EXPECT_EQ(bytesOf(row.destination), before);
        const std::string& text = log.text();
        EXPECT_NE(text.find(row.warning), std::string::npos) << text;
        // One line break means one message per refused call, not one per plane, band or pass.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

TEST_F(ImageResizeTest, ResizesItselfFromACopy) {
    Image image(204, {9, 7});
    fillRandom<uint8_t>(image, 0, 4, 3);
    const std::vector<uint8_t> before = bytesOf(image);
    // Source and destination are the same object, so replacing or overwriting its buffer before
    // the samples are read would show. The size does not change, and the picture must therefore
    // come back byte for byte.
    EXPECT_TRUE(image.resizeFrom(image));
    EXPECT_EQ(bytesOf(image), before);
}

// A plain TEST without the fixture, so nothing has set up a system. Formats and sizes are valid,
// and the failure must come from the missing runner alone.
TEST(ImageResizeWithoutSystemTest, ReportsAPassThatCouldNotRun) {
    // Without the system singleton no runner exists; nothing may claim success.
    Image source(102, {4, 4});
    Image destination(102, {2, 2});
    qen::test::LogCapture log;
    // The return value has to carry the failure of the pass, because a caller that saw true would
    // use a destination that was not written.
    EXPECT_FALSE(destination.resizeFrom(source));
    EXPECT_NE(log.text().find("no qen::System"), std::string::npos);
}

} // namespace
