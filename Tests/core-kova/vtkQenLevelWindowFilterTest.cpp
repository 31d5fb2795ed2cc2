// vtkQenLevelWindowFilter: grey mapping over every element type (published values and a double
// precision reference), guarded and inverted ranges, clipping per pixel and the inside-piece
// path, colour with and without alpha, what re-runs the filter, the output format, the error
// texts with their zeroed output, and NaN, infinities and huge values in float slices.
#include "core-kova/vtkQenLevelWindowFilter.h"

#include "core-kova/kovaSliceFilterTesting.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"

#include <vtkBitArray.h>
#include <vtkNew.h>
#include <vtkUnsignedShortArray.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using qen::test::forEachElementType;
using qen::test::holds;
using qen::test::imageOf;
using qen::test::LogLines;
using qen::test::valuesOf;
using Pixel = std::array<unsigned char, 4>;

// Alpha is zero along with the colour, so a clipped pixel equals a pixel of zeroed output; the
// error tests compare against this same constant.
constexpr Pixel Transparent = {0, 0, 0, 0};

// Builds an opaque grey pixel. The value has to lie in 0..255, because the cast would wrap
// anything else: 256 would become 0.
Pixel grey(int value) {
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value),
            static_cast<unsigned char>(value), 255};
}

class LevelWindowFilterTest : public qen::test::SystemTest {
protected:
    // Configures a filter but does not run it, so a test can still set clipping bounds and
    // opacities before the first Update. That order matters, since those setters alone do not
    // cause a new run. The piece count is passed as the thread count.
    static vtkSmartPointer<vtkQenLevelWindowFilter> filterOn(vtkImageData* input, float min, float max,
                                                             int pieces = 3) {
        auto filter = vtkSmartPointer<vtkQenLevelWindowFilter>::New();
        filter->SetNumberOfThreads(pieces);
        filter->setRange(min, max);
        filter->SetInputData(input);
        return filter;
    }

    // Regroups the output bytes in fours, with x running fastest, so pixel (x, y) of an image w
    // wide whose extent starts at 0 is at index y * w + x. The division assumes four components
    // per pixel; a remainder would be dropped.
    static std::vector<Pixel> pixelsOf(vtkImageData* output) {
        const std::vector<unsigned char> bytes = valuesOf<unsigned char>(output);
        std::vector<Pixel> pixels(bytes.size() / 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        return pixels;
    }

    // The pixels of one run over a row of values with `components` per pixel.
    template <class T>
    static std::vector<Pixel> map(int type, const std::vector<T>& values, float min, float max,
                                  int components = 1, int pieces = 3) {
        // Lays the values out as a single row: ten values with five components give the extent
        // 0..1, thus two pixels. The number of values should be a multiple of the components.
        const int extent[6] = {0, int(values.size()) / components - 1, 0, 0, 0, 0};
        auto filter = filterOn(imageOf<T>(type, extent, components, values), min, max, pieces);
        filter->Update();
        return pixelsOf(filter->GetOutput());
    }
};

// g = floor((v - a) * 256 / (b - a) + 0.5) clamped to 0..255, in double precision.
double referenceGrey(double value, double min, double max) {
    // Needs max != min. With 128 in 0..255 the sum is 128.502 + 0.5, which floors to 129. At value
    // == max it is 256.5, so the clamp below is what turns 256 into 255.
    const double g = std::floor((value - min) * 256.0 / (max - min) + 0.5);
    return std::min(255.0, std::max(0.0, g));
}

TEST_F(LevelWindowFilterTest, MapsGreyThroughTheRangeForEveryElementType) {
    struct Row {
        float min, max;
        double value;
        int expected;
    };
    // Worked rows: 1 in 0..100 gives 2.56 + 0.5 = 3.06, thus 3; 1399 in 1000..1400 gives 399 *
    // 0.64 + 0.5 = 255.86, thus 255; -50 in -100..100 gives 50 * 1.28 + 0.5 = 64.5, thus 64.
    // Values beyond the range check the clamp at both ends.
    const Row rows[] = {
        {0, 100, 0, 0},          {0, 100, 50, 128},       {0, 100, 100, 255},     {0, 100, -20, 0},
        {0, 100, 300, 255},      {0, 100, 1, 3},          {0, 255, 128, 129},     {0, 255, 255, 255},
        {0, 255, 0, 0},          {1000, 1400, 999, 0},    {1000, 1400, 1100, 64}, {1000, 1400, 1200, 128},
        {1000, 1400, 1300, 192}, {1000, 1400, 1399, 255}, {-100, 100, -50, 64},   {-100, 100, 127, 255},
    };
    forEachElementType([&]<class T>(int type, const char* name) {
        for (const Row& row : rows) {
            // A value the element type cannot represent would turn into another one in the cast
            // below, for example 300 into 44 for unsigned char, and the expected grey would no
            // longer belong to it.
            if (!holds<T>(row.value))
                continue;
            SCOPED_TRACE(testing::Message()
                         << name << " " << row.min << ".." << row.max << " value " << row.value);
            // The input is one pixel while three pieces are asked for, so this also covers an
            // image too small to be split.
            EXPECT_EQ(map<T>(type, {T(row.value)}, row.min, row.max), std::vector<Pixel>{grey(row.expected)});
        }
    });
}

TEST_F(LevelWindowFilterTest, GreyMatchesTheRuleInDoublePrecisionAwayFromBinEdges) {
    // Fractional ends make the scale 256 / 1999.75, about 0.128 grey levels per input step. Inputs
    // run from 0 to 4095, so many also fall below or above the range and are clamped.
    const float min = 1000.5f, max = 3000.25f;
    // The fixed seed repeats the same input on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(47);
    std::uniform_int_distribution<int> values(0, 4095);
    std::vector<unsigned short> input(4096);
    for (unsigned short& value : input)
        value = static_cast<unsigned short>(values(random));
    const std::vector<Pixel> out = map<unsigned short>(VTK_UNSIGNED_SHORT, input, min, max, 1, 5);
    int compared = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        // This is the reference value before the floor. An integer here is a bin edge, where a
        // tiny rounding difference moves the result by a whole grey level.
        const double exact = (input[i] - double(min)) * 256.0 / (double(max) - double(min)) + 0.5;
        if (std::fabs(exact - std::round(exact)) < 1e-3)
            continue; // single precision may fall on either side of a bin edge
        ++compared;
        ASSERT_EQ(out[i], grey(int(referenceGrey(input[i], min, max)))) << input[i];
    }
    // Keeps the skip above from hollowing out the test: at most 95 of the 4096 values may be left
    // uncompared.
    EXPECT_GT(compared, 4000);
}

TEST_F(LevelWindowFilterTest, EmptyNonFiniteAndInvertedRangesStayDefined) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float min, max;
        std::vector<float> values;
        std::vector<int> expected;
    };
    // With min..min + 1 in force, 100.5 in the range 100..100 gives 0.5 * 256 + 0.5 = 128.5, thus
    // 128. In the inverted range 100..0 the negative width flips the slope: 0 gives 256.5, clamped
    // to 255, and 105 gives -12.3, clamped to 0.
    const Row rows[] = {
        // Empty, too narrow for single precision, or with an end that is not finite: min..min + 1.
        {100, 100, {99, 100, 100.5f, 101, 102}, {0, 0, 128, 255, 255}},
        {100, 100.00001f, {99, 100, 101}, {0, 0, 255}},
        {1e-44f, 2e-44f, {0, 1, 2}, {0, 255, 255}},
        {5, inf, {4, 5, 6}, {0, 0, 255}},
        {5, nan, {4, 5, 6}, {0, 0, 255}},
        {nan, nan, {-1, 0, 1}, {0, 0, 0}},
        // Inverted grey.
        {100, 0, {0, 50, 100, -5, 105}, {255, 128, 0, 255, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.min << ".." << row.max);
        std::vector<Pixel> expected;
        for (int g : row.expected)
            expected.push_back(grey(g));
        EXPECT_EQ(map<float>(VTK_FLOAT, row.values, row.min, row.max), expected);
        // Colour follows the same range.
        std::vector<float> colour;
        // Repeats each value as red, green and blue. The loop below checks just that the pixels
        // stay opaque, because colour is scaled differently from grey and the expected greys do
        // not apply to it.
        for (float value : row.values)
            colour.insert(colour.end(), {value, value, value});
        for (const Pixel& pixel : map<float>(VTK_FLOAT, colour, row.min, row.max, 3))
            EXPECT_EQ(pixel[3], 255);
    }
    // An empty colour range maps a to 0 and a + 1 to 255.
    EXPECT_EQ(map<unsigned char>(VTK_UNSIGNED_CHAR, {7, 7, 7, 8, 8, 8}, 7, 7, 3),
              (std::vector<Pixel>{{0, 0, 0, 255}, {255, 255, 255, 255}}));
}

TEST_F(LevelWindowFilterTest, PixelsOutsideTheClippingBoundsAreTransparent) {
    const int extent[6] = {0, 7, 0, 7, 0, 0};
    // Values run from 10 to 199 in steps of 3, so every pixel has its own grey, none of them 0 or
    // 255. A pixel written to the wrong place therefore shows up.
    std::vector<unsigned short> values(64);
    for (int i = 0; i < 64; ++i)
        values[size_t(i)] = static_cast<unsigned short>(10 + 3 * i);
    auto input = imageOf<unsigned short>(VTK_UNSIGNED_SHORT, extent, 1, values);
    // Compares the whole image with a predicate that tells which pixels should be mapped; the
    // others must be transparent.
    auto expectPixels = [&](vtkImageData* output, auto mapped) {
        const std::vector<Pixel> pixels = pixelsOf(output);
        // Guards the indexing below. A failure here leaves the lambda, not the test that called
        // it.
        ASSERT_EQ(pixels.size(), 64u);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const Pixel wanted =
                    mapped(x, y) ? grey(int(referenceGrey(values[size_t(8 * y + x)], 0, 255))) : Transparent;
                EXPECT_EQ(pixels[size_t(8 * y + x)], wanted) << x << ", " << y;
            }
    };

    // No piece lies inside these bounds: every pixel is tested.
    for (int pieces : {1, 3, 8}) {
        SCOPED_TRACE(testing::Message() << pieces << " pieces");
        auto filter = filterOn(input, 0, 255, pieces);
        // The order is x min, x max, y min, y max. Tested per pixel, the lower ends belong to the
        // bounds and the upper ends do not, so column 6 and row 5 are already transparent.
        const double bounds[4] = {2, 6, 1, 5};
        filter->SetClippingBounds(bounds);
        filter->Update();
        expectPixels(filter->GetOutput(), [](int x, int y) { return 2 <= x && x < 6 && 1 <= y && y < 5; });
    }

    // Four pieces of two rows each. Rows 0-1 lie inside the bounds taken as closed intervals and
    // map every pixel, column 7 (= x max) too; rows 2-3 are tested pixel by pixel.
    auto filter = filterOn(input, 0, 255, 4);
    const std::vector<std::vector<int>> parts = qen::test::piecesOf(filter, extent);
    // The pixels expected below depend on this exact split, so it is checked first. If rows 1 and
    // 2 shared a piece, column 7 of row 1 would be tested per pixel and come out transparent.
    ASSERT_EQ(parts, (std::vector<std::vector<int>>{
                         {0, 7, 0, 1, 0, 0}, {0, 7, 2, 3, 0, 0}, {0, 7, 4, 5, 0, 0}, {0, 7, 6, 7, 0, 0}}));
    // The first piece ends at x 7 and y 1, within 7 and 2.5, and is mapped whole. The second
    // reaches y 3, beyond 2.5, so its pixels are tested: row 2 passes up to column 6 and row 3
    // fails.
    const double bounds[4] = {0, 7, 0, 2.5};
    filter->SetClippingBounds(bounds);
    filter->Update();
    expectPixels(filter->GetOutput(), [](int x, int y) { return y < 2 || (y == 2 && x < 7); });
}

TEST_F(LevelWindowFilterTest, ColourMapsChannelsAndAlpha) {
    forEachElementType([&]<class T>(int type, const char* name) {
        SCOPED_TRACE(name);
        // Types that cannot hold 255 skip this block, as the values would change in the cast. The
        // block at 200 below is guarded in the same way.
        if (holds<T>(255)) {
            // RGB through 0..255 passes unchanged and opaque.
            EXPECT_EQ(map<T>(type, {T(0), T(17), T(255), T(128), T(200), T(3)}, 0, 255, 3),
                      (std::vector<Pixel>{{0, 17, 255, 255}, {128, 200, 3, 255}}));
            // RGBA with the opacities 0 and 255 passes alpha; a fifth component is skipped.
            EXPECT_EQ(
                map<T>(type, {T(1), T(2), T(3), T(0), T(99), T(4), T(5), T(6), T(255), T(99)}, 0, 255, 5),
                (std::vector<Pixel>{{1, 2, 3, 0}, {4, 5, 6, 255}}));
            // An alpha between the ends passes unchanged too, since the opacities 0 and 255 give a
            // scale of 1.
            EXPECT_EQ(map<T>(type, {T(9), T(8), T(7), T(77)}, 0, 255, 4),
                      (std::vector<Pixel>{{9, 8, 7, 77}}));
        }
        // The scale is 255 / 150 = 1.7. Colour has no half added, unlike grey: 51 gives 1.7 and
        // becomes 1. The values 20 and 210 lie outside the range and clamp to 0 and 255.
        if (holds<T>(200)) {
            // 50..200: (125 - 50) * 1.7 = 127.5 truncates.
            EXPECT_EQ(map<T>(type, {T(50), T(125), T(200), T(20), T(210), T(51)}, 50, 200, 3),
                      (std::vector<Pixel>{{0, 127, 255, 255}, {0, 255, 1, 255}}));
        }
    });

    // Opacities other than 0..255 scale alpha (by 255 / 51 = 5 here) and clamp it.
    const int extent[6] = {0, 4, 0, 0, 0, 0};
    // Five RGBA pixels whose colour is zero, so that alpha alone varies: 10, 35.5, 61, 70 and 5.
    auto filter = filterOn(imageOf<float>(VTK_FLOAT, extent, 4, {0, 0,  0, 10, 0, 0,  0, 35.5f, 0, 0,
                                                                 0, 61, 0, 0,  0, 70, 0, 0,     0, 5}),
                           0, 255);
    // Both opacities must be set before the first Update, because changing them later does not
    // make the filter run again.
    filter->SetMinOpacity(10);
    filter->SetMaxOpacity(61);
    filter->Update();
    std::vector<int> alpha;
    for (const Pixel& pixel : pixelsOf(filter->GetOutput()))
        alpha.push_back(pixel[3]);
    // 35.5 gives 25.5 * 5 = 127.5, truncated to 127. 70 gives 300 and 5 gives -25, which clamp to
    // 255 and 0.
    EXPECT_EQ(alpha, (std::vector<int>{0, 127, 255, 255, 0}));
}

TEST_F(LevelWindowFilterTest, ColourIsClippedPixelByPixel) {
    const int extent[6] = {0, 3, 0, 1, 0, 0};
    // Eight pixels of three components. The value 40 stays 40 through 0..255, so mapped pixels are
    // easy to tell from clipped ones.
    std::vector<unsigned char> values(24, 40);
    auto filter = filterOn(imageOf<unsigned char>(VTK_UNSIGNED_CHAR, extent, 3, values), 0, 255, 2);
    // Inside the closed bounds, yet colour is tested per pixel: x max and y max stay outside.
    const double bounds[4] = {0, 3, 0, 1};
    filter->SetClippingBounds(bounds);
    filter->Update();
    const Pixel in = {40, 40, 40, 255};
    // Row 0 keeps columns 0 to 2 and loses column 3, which equals x max. Row 1 equals y max and is
    // lost entirely. A grey image would be mapped whole with these bounds.
    EXPECT_EQ(pixelsOf(filter->GetOutput()), (std::vector<Pixel>{in, in, in, Transparent, Transparent,
                                                                 Transparent, Transparent, Transparent}));
}

TEST_F(LevelWindowFilterTest, OnlyAChangedRangeRerunsTheFilter) {
    const int extent[6] = {0, 3, 0, 3, 0, 0};
    auto input = imageOf<short>(VTK_SHORT, extent, 1, std::vector<short>(16, 50));
    auto filter = filterOn(input, 0, 100);
    filter->Update();
    EXPECT_EQ(pixelsOf(filter->GetOutput()), std::vector<Pixel>(16, grey(128)));

    // Taken after a run, as the reference for telling which setters mark the filter as modified.
    const vtkMTimeType configured = filter->GetMTime();
    // No pixel satisfies 0 <= x < 0, so any run with these bounds would give a transparent image.
    // This makes an unwanted run visible in the pixels and not just in the modification time.
    const double bounds[4] = {0, 0, 0, 0};
    filter->SetClippingBounds(bounds);
    filter->SetMinOpacity(3);
    filter->SetMaxOpacity(4);
    // Setting the range already in force must not count as a change.
    filter->setRange(0, 100);
    EXPECT_EQ(filter->GetMTime(), configured);
    filter->Update();
    // Still the grey of the first run, which shows that Update reused the output although bounds
    // and opacities had been changed.
    EXPECT_EQ(pixelsOf(filter->GetOutput()), std::vector<Pixel>(16, grey(128)));

    // A range that differs does mark the filter as modified. Without the bounds, 50 in 0..200
    // would now map to grey 64.
    filter->setRange(0, 200);
    EXPECT_GT(filter->GetMTime(), configured);
    filter->Update();
    // The new run also applies the bounds set before: nothing is inside them.
    EXPECT_EQ(pixelsOf(filter->GetOutput()), std::vector<Pixel>(16, Transparent));
    const vtkMTimeType changed = filter->GetMTime();
    filter->setRange(0, 200);
    EXPECT_EQ(filter->GetMTime(), changed);
}

TEST_F(LevelWindowFilterTest, OutputIsRGBABytesOverTheInputsExtent) {
    // The extent is 8 by 8 pixels but starts at 3 and -2, so code that assumes a start at zero
    // would be caught.
    const int extent[6] = {3, 10, -2, 5, 0, 0};
    forEachElementType([&]<class T>(int type, const char* name) {
        SCOPED_TRACE(name);
        // Two components are left out because the filter refuses them with an error.
        for (int components : {1, 3, 4}) {
            auto filter = filterOn(
                imageOf<T>(type, extent, components, std::vector<T>(size_t(64 * components), T(1))), 0, 255);
            filter->Update();
            vtkImageData* output = filter->GetOutput();
            EXPECT_EQ(output->GetScalarType(), VTK_UNSIGNED_CHAR);
            EXPECT_EQ(output->GetNumberOfScalarComponents(), 4);
            EXPECT_EQ(std::vector<int>(output->GetExtent(), output->GetExtent() + 6),
                      std::vector<int>(extent, extent + 6));
        }
    });
    // A filter that nobody configured maps the range of 8-bit values over every pixel.
    auto filter = vtkSmartPointer<vtkQenLevelWindowFilter>::New();
    filter->SetInputData(
        imageOf<unsigned char>(VTK_UNSIGNED_CHAR, extent, 1, std::vector<unsigned char>(64, 128)));
    filter->Update();
    // 129 is what 128 gives in the range 0..255, so this pins the default range; the opaque,
    // unclipped pixels pin the default bounds.
    EXPECT_EQ(pixelsOf(filter->GetOutput()), std::vector<Pixel>(64, grey(129)));
}

TEST_F(LevelWindowFilterTest, ErrorsAreReportedOncePerPieceAndLeaveZeros) {
    const int extent[6] = {0, 9, 0, 9, 0, 0};
    struct Case {
        const char* name;
        const char* text;
    };
    for (const Case& c : {Case{"bits", "Execute: Unknown ScalarType"},
                          Case{"two components", "Execute: input has two components"}}) {
        SCOPED_TRACE(c.name);
        // A first run fills the output; the failing run must not leave those bytes.
        auto filter = filterOn(
            imageOf<unsigned char>(VTK_UNSIGNED_CHAR, extent, 1, std::vector<unsigned char>(100, 200)), 0,
            255, 4);
        filter->Update();
        // 200 gives 200.78 + 0.5 = 201.28, thus 201. The buffer is now known to hold no zero
        // bytes, which gives the zero check after the failing run its meaning.
        ASSERT_EQ(pixelsOf(filter->GetOutput()), std::vector<Pixel>(100, grey(201)));
        const size_t pieces = qen::test::piecesOf(filter, extent).size();
        // With a single piece, one error per piece could not be told from one error per run.
        ASSERT_GT(pieces, 1u);

        auto input = vtkSmartPointer<vtkImageData>::New();
        // The new input keeps the extent of the first one, so the piece count taken above still
        // holds for the failing run.
        input->SetExtent(const_cast<int*>(extent));
        if (std::string(c.name) == "bits") {
            input->AllocateScalars(VTK_BIT, 1);
            auto* bits = vtkBitArray::SafeDownCast(input->GetPointData()->GetScalars());
            // The bits are set to 1, and the bytes in the other branch to 90, so zeros in the
            // output cannot simply be copied input.
            for (vtkIdType i = 0; i < bits->GetNumberOfValues(); ++i)
                bits->SetValue(i, 1);
        } else {
            input->AllocateScalars(VTK_UNSIGNED_CHAR, 2);
            // 100 pixels of two components make 200 bytes.
            std::fill_n(static_cast<unsigned char*>(input->GetScalarPointer()), 200, 90);
        }
        filter->SetInputData(input);
        // Created after the first run and right before the failing one, so that the counts below
        // concern the failing Update.
        LogLines log;
        filter->Update();
        EXPECT_EQ(size_t(log.count(qen::logging::Error, "[ERROR] [VTK] ")), pieces);
        EXPECT_EQ(size_t(log.count(qen::logging::Error, c.text)), pieces);
        // Together with the two counts above, this proves that each logged line is one of the
        // expected errors and that nothing else was logged.
        EXPECT_EQ(log.lines().size(), pieces);
        EXPECT_EQ(pixelsOf(filter->GetOutput()), std::vector<Pixel>(100, Transparent));
    }
}

TEST_F(LevelWindowFilterTest, AnInputArrayShorterThanItsImageIsRefused) {
    const int extent[6] = {0, 9, 0, 9, 0, 0};
    auto input = imageOf<unsigned short>(VTK_UNSIGNED_SHORT, extent, 1, std::vector<unsigned short>(100, 9));
    vtkNew<vtkUnsignedShortArray> shorter;
    shorter->SetNumberOfTuples(40);
    shorter->Fill(3);
    // Swaps in 40 values while the extent still asks for 100 pixels. Reading by extent alone would
    // run past the end of the array.
    input->GetPointData()->SetScalars(shorter);
    auto filter = filterOn(input, 0, 255, 4);
    const size_t pieces = qen::test::piecesOf(filter, extent).size();
    LogLines log;
    filter->Update();
    EXPECT_EQ(size_t(log.count(qen::logging::Error, "Execute: the images do not hold the piece")), pieces);
    // No piece may write grey, not even from the 40 values that do exist, so the whole image has
    // to be zero.
    EXPECT_EQ(pixelsOf(filter->GetOutput()), std::vector<Pixel>(100, Transparent));
}

TEST_F(LevelWindowFilterTest, NaNInfinitiesAndHugeValuesMapToDefinedBytes) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Row {
        double value;
        int expected;
    };
    // 3e38 fits in a float, but times the scale 2.56 it exceeds the largest float, so the result
    // must survive an overflow to infinity. The ordinary value 50 stands last because the clipping
    // below removes the last column.
    const Row rows[] = {{nan, 0},    {inf, 255}, {-inf, 0},    {1e30, 255}, {-1e30, 0},
                        {3e38, 255}, {-3e38, 0}, {1e300, 255}, {-1e300, 0}, {50, 128}};
    auto run = [&]<class T>(int type, const char* name) {
        std::vector<T> values;
        std::vector<Pixel> expected;
        for (const Row& row : rows) {
            // Drops finite values too large for the type, such as 1e300 for float, whose
            // conversion would be undefined. NaN and the infinities are kept, since both types can
            // hold them.
            if (std::isfinite(row.value) && std::fabs(row.value) > double(std::numeric_limits<T>::max()))
                continue;
            values.push_back(T(row.value));
            expected.push_back(grey(row.expected));
        }
        const int count = int(values.size());
        const int extent[6] = {0, count - 1, 0, 1, 0, 0};
        std::vector<T> twoRows = values;
        twoRows.insert(twoRows.end(), values.begin(), values.end());
        auto input = imageOf<T>(type, extent, 1, twoRows);
        // Every pixel inside (the inside-piece path), then bounds that cut every piece.
        for (double xMax : {1e9, count - 1.5}) {
            SCOPED_TRACE(testing::Message() << name << " x max " << xMax);
            auto filter = filterOn(input, 0, 100, 2);
            const double bounds[4] = {0, xMax, 0, 5};
            filter->SetClippingBounds(bounds);
            filter->Update();
            std::vector<Pixel> wanted = expected;
            if (xMax < count)
                wanted.back() = Transparent;
            wanted.insert(wanted.end(), wanted.begin(), wanted.end());
            EXPECT_EQ(pixelsOf(filter->GetOutput()), wanted);
        }
        // Colour channels and alpha clamp the same way.
        std::vector<T> colour;
        std::vector<Pixel> colourExpected;
        for (size_t i = 0; i < values.size(); ++i) {
            // Green stays at zero while the other three components carry the value, so a mix-up
            // between channels would show.
            colour.insert(colour.end(), {values[i], T(0), values[i], values[i]});
            const double value = double(values[i]);
            // The range and the opacities are 0..255, so values in between pass through: 50 stays
            // 50, infinity clamps to 255 and NaN is expected as 0.
            const int channel = std::isnan(value) ? 0 : int(std::min(255.0, std::max(0.0, value)));
            colourExpected.push_back({static_cast<unsigned char>(channel), 0,
                                      static_cast<unsigned char>(channel),
                                      static_cast<unsigned char>(channel)});
        }
        EXPECT_EQ(map<T>(type, colour, 0, 255, 4), colourExpected) << name;
    };
    // The element type cannot be deduced from the arguments, so it is named explicitly. Integer
    // types are left out because they have no NaN or infinity.
    run.template operator()<float>(VTK_FLOAT, "float");
    run.template operator()<double>(VTK_DOUBLE, "double");
}

} // namespace
