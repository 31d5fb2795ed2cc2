// vtkKovaThickSlicesFilter: every mode over every element type (against a plain per-pixel loop),
// single slices, the centre weighting, the one-slice output geometry and the pieces' input
// request, the output's array names, the error texts with their zeroed output, and float slabs
// holding NaN, infinities and huge values.
#include "core-kova/vtkKovaThickSlicesFilter.h"

#include "core-kova/kovaSliceFilterTesting.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"

#include <vtkBitArray.h>
#include <vtkDoubleArray.h>
#include <vtkInformation.h>
#include <vtkNew.h>
#include <vtkStreamingDemandDrivenPipeline.h>
#include <vtkUnsignedShortArray.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qen::test::forEachElementType;
using qen::test::holds;
using qen::test::imageOf;
using qen::test::LogLines;
using qen::test::valuesOf;
using Mode = vtkKovaThickSlicesFilter::Mode;

// The helpers are static and build a new filter for each run, so the tests share no filter state:
// a test that needs a second run of the same filter keeps the pointer from filterOn, the others
// call combine and see only the values.
class ThickSlicesFilterTest : public qen::test::SystemTest {
protected:
    // A filter in `pieces` pieces over the input, with the mode.
    static vtkSmartPointer<vtkKovaThickSlicesFilter> filterOn(vtkImageData* input, int mode, int pieces = 3) {
        auto filter = vtkSmartPointer<vtkKovaThickSlicesFilter>::New();
        // The count is a request. The filter may cut an extent into fewer pieces, so tests that
        // count errors ask piecesOf for the real number.
        filter->SetNumberOfThreads(pieces);
        // The mode is a plain public field, set here before the first Update so that this run
        // already uses it.
        filter->ThickSliceMode = mode;
        filter->SetInputData(input);
        return filter;
    }

    // The output values of one run.
    template <class T>
    static std::vector<T> combine(vtkImageData* input, int mode, int pieces = 3) {
        auto filter = filterOn(input, mode, pieces);
        filter->Update();
        // The filter and its output are released when this function returns, so the values leave
        // it as a vector of their own.
        return valuesOf<T>(filter->GetOutput());
    }

    // A slab of width x 1 pixels whose pixel i holds slabs[i] through z = 0..N-1.
    template <class T>
    static vtkSmartPointer<vtkImageData> slabOf(int scalarType,
                                                const std::vector<std::vector<double>>& slabs) {
        // The first slab sets the slice count for the whole image, so the list must not be empty
        // and every slab must have the same length.
        const int width = int(slabs.size()), slices = int(slabs[0].size());
        const int extent[6] = {0, width - 1, 0, 0, 0, slices - 1};
        std::vector<T> values(size_t(width) * size_t(slices));
        // Values are stored x fastest, then slice by slice. The slabs {10, 50, 90} and {90, 50,
        // 10} become 10, 90, 50, 50, 90, 10: slice 0 of both pixels, then slice 1, then slice 2.
        // The cast to T does not check the range, so callers leave out values the element type
        // cannot hold.
        for (int k = 0; k < slices; ++k)
            for (int x = 0; x < width; ++x)
                values[size_t(k) * size_t(width) + size_t(x)] = T(slabs[size_t(x)][size_t(k)]);
        return imageOf<T>(scalarType, extent, 1, values);
    }
};

// The plain per-pixel rule: maximum and minimum by comparison, averages in double.
double reference(const std::vector<double>& slab, int mode) {
    // The slab must hold at least one value: an empty one would divide by zero here or dereference
    // the end iterator below.
    const double n = double(slab.size());
    double sum = 0;
    for (double value : slab)
        sum += value;
    // Average multiplies by the reciprocal and Mean divides, and the two are kept apart because
    // rounding can separate them before the truncation. A sum of 49 over 49 slices gives 49 * (1.0
    // / 49) = 0.9999999999999999, which truncates to 0, while 49 / 49 gives 1.
    switch (mode) {
    case Mode::Average:
        // Truncation goes toward zero, so a sum of -5 over three slices gives -1, not -2.
        return std::trunc(sum * (1.0 / n));
    case Mode::Mean:
        return std::trunc(sum / n);
    case Mode::Minimum:
        return *std::min_element(slab.begin(), slab.end());
    // Any mode without a case of its own ends up as the maximum. That includes Weighted, so
    // callers must not use this rule to check that mode.
    default:
        return *std::max_element(slab.begin(), slab.end());
    }
}

// Each table row is tried in every order of its slab, since neither the extremes nor the averages
// may depend on which slice holds which value.
TEST_F(ThickSlicesFilterTest, CombinesThreeSlicesInEveryModeForEveryElementType) {
    struct Row {
        std::vector<double> slab;
        // An int rather than a Mode, so that the table can also hold the values 7 and -1, for
        // which it expects the maximum.
        int mode;
        double expected;
    };
    const Row rows[] = {
        {{10, 20, 60}, Mode::Maximum, 60},
        {{10, 20, 60}, Mode::Minimum, 10},
        {{10, 20, 60}, Mode::Average, 30},
        {{10, 20, 60}, Mode::Mean, 30},
        {{10, 20, 60}, 7, 60},
        {{10, 10, 10}, Mode::Mean, 10},
        {{-10, -20, -60}, Mode::Maximum, -10},
        {{-10, -20, -60}, Mode::Minimum, -60},
        {{-10, -20, -60}, Mode::Average, -30},
        {{-10, -20, -60}, Mode::Mean, -30},
        {{-10, -20, -60}, -1, -10},
        // The sum is taken in double precision: three times 200 does not wrap an 8-bit sum.
        {{200, 200, 200}, Mode::Average, 200},
        {{120, 120, 120}, Mode::Mean, 120},
    };
    // Integer elements truncate: 5 x (1/3) gives 1.
    const Row truncating[] = {
        {{1, 2, 2}, Mode::Average, 1},
        {{1, 2, 2}, Mode::Mean, 1},
    };
    forEachElementType([&]<class T>(int type, const char* name) {
        std::vector<Row> table(std::begin(rows), std::end(rows));
        // Only integer elements get these rows: a floating-point element keeps the fraction, so
        // the slab {1, 2, 2} would give about 1.667 there instead of 1.
        if (std::numeric_limits<T>::is_integer)
            table.insert(table.end(), std::begin(truncating), std::end(truncating));
        for (const Row& row : table) {
            // Rows with a value outside the element type are skipped, for example -10 for unsigned
            // types or 200 for signed 8-bit ones. Converting them would change the slab and make
            // the expected value meaningless.
            bool fits = true;
            for (double value : row.slab)
                fits = fits && holds<T>(value);
            if (!fits)
                continue;
            SCOPED_TRACE(testing::Message() << name << " mode " << row.mode << " " << row.slab[0] << ", "
                                            << row.slab[1] << ", " << row.slab[2]);
            // The same slab in each of its orders at one pixel each.
            std::vector<std::vector<double>> slabs;
            std::vector<double> slab = row.slab;
            // next_permutation returns false once it wraps round to the sorted order, so starting
            // from any other order would miss some. The do loop keeps the sorted order itself.
            // Three different values give 6 pixels, {1, 2, 2} gives 3 and {10, 10, 10} gives 1.
            std::sort(slab.begin(), slab.end());
            do
                slabs.push_back(slab);
            while (std::next_permutation(slab.begin(), slab.end()));
            const std::vector<T> out = combine<T>(slabOf<T>(type, slabs), row.mode);
            // Stops here on a wrong size, because the loop below pairs output pixel i with order
            // i.
            ASSERT_EQ(out.size(), slabs.size());
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_EQ(double(out[i]), row.expected) << "order " << i;
        }
    });
}

// Runs one input through several piece counts, so a piece that starts at a wrong offset, or pixels
// left out between two pieces, show up as a mismatch with the per-pixel rule.
TEST_F(ThickSlicesFilterTest, PiecesMatchThePlainRuleOverAPatternedSlab) {
    // A 5-slice slab of 10 x 10 pixels from z = -2 to 2, away from index 0 in x and y.
    const int extent[6] = {3, 12, -4, 5, -2, 2};
    std::vector<short> values(500);
    // The values run from -2000 to 2000 and no two of the 500 are equal, so reading a wrong voxel
    // changes the slab. Index 0 gives -2000; index 1 gives 7919 % 4001 - 2000 = 3918 - 2000 =
    // 1918.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = short((int(i) * 7919 % 4001) - 2000);
    auto input = imageOf<short>(VTK_SHORT, extent, 1, values);
    for (int mode : {0, 1, 2, 3, 4}) {
        // Neither 4 nor 7 divides the 10 rows or 10 columns evenly, so these counts also cover
        // pieces of unequal size.
        for (int pieces : {1, 4, 7}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << pieces << " pieces");
            const std::vector<short> out = combine<short>(input, mode, pieces);
            ASSERT_EQ(out.size(), 100u);
            for (int pixel = 0; pixel < 100; ++pixel) {
                std::vector<double> slab;
                // A slice holds 100 values, so pixel 37 collects the indices 37, 137, 237, 337 and
                // 437.
                for (int k = 0; k < 5; ++k)
                    slab.push_back(values[size_t(k * 100 + pixel)]);
                // The plain rule has no weights to compare with, so this mode is only checked
                // against bounds. Truncating to a whole number cannot leave them, as both bounds
                // are whole numbers themselves.
                if (mode == Mode::Weighted) {
                    // Between the slab's extremes.
                    EXPECT_GE(out[size_t(pixel)], *std::min_element(slab.begin(), slab.end())) << pixel;
                    EXPECT_LE(out[size_t(pixel)], *std::max_element(slab.begin(), slab.end())) << pixel;
                } else {
                    EXPECT_EQ(out[size_t(pixel)], reference(slab, mode)) << pixel;
                }
            }
        }
    }
}

TEST_F(ThickSlicesFilterTest, OneSliceIsCopiedInEveryMode) {
    forEachElementType([&]<class T>(int type, const char* name) {
        using Limits = std::numeric_limits<T>;
        // The extremes show whether a value takes a detour through double. The largest 64-bit
        // signed value, 2^63 - 1, would become 2^63 there, and the value one below it would round
        // to the same number. The six values fill the 3 x 2 pixels of the extent.
        const std::vector<T> values = {Limits::lowest(),     Limits::max(),          T(0), T(1),
                                       T(Limits::max() - 1), T(Limits::lowest() + 1)};
        const int extent[6] = {0, 2, 5, 6, 4, 4};
        auto input = imageOf<T>(type, extent, 1, values);
        // A single slice has nothing to combine, so the mode must make no difference, not even the
        // number 9.
        for (int mode : {0, 1, 2, 3, 4, 9}) {
            SCOPED_TRACE(testing::Message() << name << " mode " << mode);
            EXPECT_EQ(combine<T>(input, mode), values);
        }
    });
}

TEST_F(ThickSlicesFilterTest, WeightedModeIsACentreWeightedAverage) {
    forEachElementType([&]<class T>(int type, const char* name) {
        SCOPED_TRACE(name);
        // Constant slabs give their value exactly, whatever the slab's length.
        for (int slices : {2, 3, 7, 21}) {
            // Exact equality is a strict demand on the weights: if they summed to slightly less
            // than 1, an integer element would get 99.99999 for a slab of 100 and truncate it to
            // 99. The value -77 is skipped for unsigned types.
            for (double value : {100.0, 1.0, 127.0, -77.0}) {
                if (!holds<T>(value))
                    continue;
                const std::vector<std::vector<double>> slabs = {std::vector<double>(size_t(slices), value)};
                EXPECT_EQ(double(combine<T>(slabOf<T>(type, slabs), Mode::Weighted)[0]), value)
                    << slices << " slices of " << value;
            }
        }
        // The centre counts most: more than a third of a lone centre value.
        const std::vector<T> centre = combine<T>(slabOf<T>(type, {{0, 100, 0}}), Mode::Weighted);
        // For integer elements equal weights would give 100 / 3, truncated to 33, and fail this
        // check. The upper bound shows that the outer slices have a share too.
        EXPECT_GT(double(centre[0]), 33.0);
        EXPECT_LT(double(centre[0]), 100.0);
        // A lone value through a 5-slice slab: symmetric about the centre, falling outward.
        // (An outermost slice's weight is under 1 %: a value of 100 there truncates to 0.)
        const double impulse = holds<T>(10000) ? 10000 : 100;
        // Pixel k has its only non-zero value in slice k, so output pixel k is the weight of slice
        // k times the impulse. One run thus reads out all five weights.
        std::vector<std::vector<double>> impulses(5, std::vector<double>(5, 0.0));
        for (int k = 0; k < 5; ++k)
            impulses[size_t(k)][size_t(k)] = impulse;
        const std::vector<T> out = combine<T>(slabOf<T>(type, impulses), Mode::Weighted);
        EXPECT_EQ(out[0], out[4]);
        EXPECT_EQ(out[1], out[3]);
        EXPECT_GT(out[2], out[1]);
        EXPECT_GE(out[1], out[0]);
        // With an impulse of 10000 each 0.01 % of weight adds 1 to the output, so even the small
        // outer weights survive the truncation and can be compared strictly. With 100 they cannot,
        // which is why the check above allows equality.
        if (impulse > 100) {
            EXPECT_GT(out[1], out[0]);
            EXPECT_GT(double(out[0]), 0.0);
        }
        // Mirrored slabs give the same value.
        const std::vector<T> mirrored =
            combine<T>(slabOf<T>(type, {{10, 50, 90}, {90, 50, 10}}), Mode::Weighted);
        EXPECT_EQ(mirrored[0], mirrored[1]);
    });
}

// The filter reduces z from -2..2 to the single index 0 and must report that both in its pipeline
// information and in the image it makes.
TEST_F(ThickSlicesFilterTest, OutputIsTheSliceAtZeroWithTheInputsGeometry) {
    const int extent[6] = {0, 9, 0, 9, -2, 2};
    auto input = imageOf<unsigned short>(VTK_UNSIGNED_SHORT, extent, 1, std::vector<unsigned short>(500, 7));
    input->SetOrigin(1.5, -2, 3);
    input->SetSpacing(0.5, 0.25, 2);
    auto filter = filterOn(input, Mode::Maximum, 4);
    filter->Update();
    vtkImageData* output = filter->GetOutput();
    int whole[6];
    filter->GetOutputInformation(0)->Get(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), whole);
    EXPECT_EQ(std::vector<int>(whole, whole + 6), (std::vector<int>{0, 9, 0, 9, 0, 0}));
    EXPECT_EQ(std::vector<int>(output->GetExtent(), output->GetExtent() + 6),
              (std::vector<int>{0, 9, 0, 9, 0, 0}));
    EXPECT_EQ(output->GetScalarType(), VTK_UNSIGNED_SHORT);
    EXPECT_EQ(output->GetNumberOfScalarComponents(), 1);
    // Origin and spacing stay as they are because the output keeps index 0: its slice then lies at
    // z = 3, exactly where slice 0 of the input lies. Moving the origin to the start of the slab
    // would shift the result in space.
    EXPECT_EQ(std::vector<double>(output->GetOrigin(), output->GetOrigin() + 3),
              (std::vector<double>{1.5, -2, 3}));
    EXPECT_EQ(std::vector<double>(output->GetSpacing(), output->GetSpacing() + 3),
              (std::vector<double>{0.5, 0.25, 2}));

    // A part of the output asks for its own rows and columns through the whole slab.
    auto partial = filterOn(input, Mode::Maximum, 4);
    // This is 4 columns by 5 rows, which gives the 20 pixels expected at the end.
    const int part[6] = {2, 5, 3, 7, 0, 0};
    partial->UpdateExtent(part);
    int requested[6];
    // The update leaves its request in the input's pipeline information. x and y must be passed on
    // unchanged and z widened to -2..2: asking for the output's own z range would supply one slice
    // only.
    partial->GetInputInformation()->Get(vtkStreamingDemandDrivenPipeline::UPDATE_EXTENT(), requested);
    EXPECT_EQ(std::vector<int>(requested, requested + 6), (std::vector<int>{2, 5, 3, 7, -2, 2}));
    EXPECT_EQ(valuesOf<unsigned short>(partial->GetOutput()), std::vector<unsigned short>(20, 7));
}

TEST_F(ThickSlicesFilterTest, OutputScalarsAreNamedGradientBesideTheInputArray) {
    const int extent[6] = {0, 3, 0, 2, -1, 1};
    // The null name stands for an array that was never named. It must not be turned into a
    // std::string or streamed, hence the conditional expressions below; the expected output name
    // is then just "Gradient".
    for (const char* name : {"ct", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? name : "unnamed");
        auto input = imageOf<short>(VTK_SHORT, extent, 1, std::vector<short>(36, 4));
        vtkDataArray* inArray = input->GetPointData()->GetScalars();
        inArray->SetName(name);
        auto filter = filterOn(input, Mode::Average);
        const std::string expected = std::string(name ? name : "") + "Gradient";
        // Modified forces the filter to execute again on the same output. The second run must
        // replace its array instead of adding a third one, and must not append the suffix a second
        // time.
        for (int run = 0; run < 2; ++run) {
            filter->Modified();
            filter->Update();
            vtkPointData* pointData = filter->GetOutput()->GetPointData();
            ASSERT_EQ(pointData->GetNumberOfArrays(), 2) << "run " << run;
            ASSERT_NE(pointData->GetScalars(), nullptr);
            EXPECT_EQ(std::string(pointData->GetScalars()->GetName()), expected);
            EXPECT_EQ(pointData->GetArray(0), pointData->GetScalars());
            // Compares pointers: the output carries the input's own array object, not a copy. It
            // comes after the new scalars, so code that takes array 0 gets the combined slice.
            EXPECT_EQ(pointData->GetArray(1), inArray);
            EXPECT_EQ(valuesOf<short>(filter->GetOutput()), std::vector<short>(12, 4));
        }
    }
}

TEST_F(ThickSlicesFilterTest, ErrorsAreReportedOncePerPieceAndLeaveZeros) {
    // The test looks for this wording as it stands, spelling included, so text and filter can only
    // change together.
    const char* const multipleComponents =
        "Execute: input has more than one component. The input to gradient should be a single component "
        "image. Think about it. If you insist on using a color image then run it though RGBToHSV then "
        "ExtractComponents to get the V components. That's probably what you want anyhow.";
    const int extent[6] = {0, 9, 0, 9, -1, 1};
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"two components", multipleComponents},
        {"missing array", "No input array was found. Cannot execute"},
        {"bits", "Execute: Unknown ScalarType 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A first run fills the output; the failing run must not leave those values.
        auto input =
            imageOf<unsigned short>(VTK_UNSIGNED_SHORT, extent, 1, std::vector<unsigned short>(300, 9));
        // The same filter is used for the good and the failing run, so the output really has
        // earlier values that could be left behind.
        auto filter = filterOn(input, Mode::Maximum, 4);
        filter->Update();
        ASSERT_EQ(valuesOf<unsigned short>(filter->GetOutput()), std::vector<unsigned short>(100, 9));
        const int outExtent[6] = {0, 9, 0, 9, 0, 0};
        const size_t pieces = qen::test::piecesOf(filter, outExtent).size();
        // With one piece, an error per piece and an error per run would look the same.
        ASSERT_GT(pieces, 1u);

        const std::string name = c.name;
        // A std::string, because == on two char pointers would compare addresses instead of text.
        if (name == "two components") {
            vtkNew<vtkUnsignedShortArray> pair;
            pair->SetName("pair");
            pair->SetNumberOfComponents(2);
            // As many tuples as the slab has voxels, 10 * 10 * 3, so the number of components is
            // the only thing wrong with this array. It is added beside the active scalars and
            // selected by name.
            pair->SetNumberOfTuples(300);
            pair->Fill(5);
            input->GetPointData()->AddArray(pair);
            filter->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, "pair");
        } else if (name == "missing array") {
            filter->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, "missing");
        } else {
            auto bits = vtkSmartPointer<vtkImageData>::New();
            // SetExtent takes a pointer to non-const int, hence the cast.
            bits->SetExtent(const_cast<int*>(extent));
            bits->AllocateScalars(VTK_BIT, 1);
            auto* array = vtkBitArray::SafeDownCast(bits->GetPointData()->GetScalars());
            // The bits are all set to one, so zeros in the output cannot be values copied from the
            // input.
            for (vtkIdType i = 0; i < array->GetNumberOfValues(); ++i)
                array->SetValue(i, 1);
            filter->SetInputData(bits);
        }
        LogLines log;
        filter->Update();
        // The three counts belong together: one VTK error line per piece, each piece's line with
        // the expected text, and no other line in the log.
        EXPECT_EQ(size_t(log.count(qen::logging::Error, "[ERROR] [VTK] ")), pieces);
        EXPECT_EQ(size_t(log.count(qen::logging::Error, c.text)), pieces);
        EXPECT_EQ(log.lines().size(), pieces);

        vtkDataArray* out = filter->GetOutput()->GetPointData()->GetScalars();
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->GetNumberOfTuples(), 100);
        int nonZero = 0;
        // GetComponent reads any element type as a double. The output's type is not the same in
        // all cases, so a typed read would not do here.
        for (vtkIdType i = 0; i < 100; ++i)
            nonZero += out->GetComponent(i, 0) != 0.0;
        EXPECT_EQ(nonZero, 0);
    }
}

TEST_F(ThickSlicesFilterTest, ArraysThatDoNotFitTheImagesAreRefused) {
    // An input array shorter than the slab, and an array of another element type than the output
    // (which follows the active scalars): reading or writing them as the images say would leave
    // their memory.
    const int extent[6] = {0, 9, 0, 9, -1, 1};
    struct Case {
        const char* name;
        const char* text;
    };
    // In both cases the array is found and has one component, so it gets past the checks of the
    // previous test and only its fit to the images is wrong.
    for (const Case& c :
         {Case{"short array", "Execute: the input's extent or array does not cover the piece"},
          Case{"other type", "Execute: output scalars do not match the input array"}}) {
        SCOPED_TRACE(c.name);
        auto input =
            imageOf<unsigned short>(VTK_UNSIGNED_SHORT, extent, 1, std::vector<unsigned short>(300, 9));
        auto filter = filterOn(input, Mode::Average, 4);
        if (std::string(c.name) == "short array") {
            vtkNew<vtkUnsignedShortArray> shorter;
            // Slice -1 needs tuples 0 to 99, slice 0 needs 100 to 199 and slice 1 needs 200 to
            // 299. With 150 tuples the last slice is missing for every pixel, so every piece has
            // to refuse.
            shorter->SetNumberOfTuples(150);
            shorter->Fill(3);
            input->GetPointData()->SetScalars(shorter);
        } else {
            vtkNew<vtkDoubleArray> wide;
            wide->SetName("wide");
            // The length is right for the slab, which leaves the element type as the only
            // mismatch.
            wide->SetNumberOfTuples(300);
            wide->Fill(3);
            input->GetPointData()->AddArray(wide);
            filter->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, "wide");
        }
        const int outExtent[6] = {0, 9, 0, 9, 0, 0};
        const size_t pieces = qen::test::piecesOf(filter, outExtent).size();
        LogLines log;
        filter->Update();
        EXPECT_EQ(size_t(log.count(qen::logging::Error, c.text)), pieces);
        vtkDataArray* out = filter->GetOutput()->GetPointData()->GetScalars();
        ASSERT_NE(out, nullptr);
        // The output keeps the type of the active scalars although the selected array holds
        // doubles, so writing doubles into it would run past its end.
        EXPECT_EQ(out->GetDataType(), VTK_UNSIGNED_SHORT);
        EXPECT_EQ(valuesOf<unsigned short>(filter->GetOutput()), std::vector<unsigned short>(100, 0));
    }
}

TEST_F(ThickSlicesFilterTest, FloatSlabsWithNaNInfinitiesAndHugeValuesGiveDefinedValues) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Row {
        std::vector<double> slab;
        double maximum, minimum, average; // NaN: the result is NaN
    };
    // A NaN in the first slice becomes the starting extreme, and since every comparison with it is
    // false, it stays. The rows near 3e38 need the sum in double: 3 * 3e38 = 9e38 is beyond the
    // largest float, about 3.4e38, although the average fits again.
    const Row rows[] = {
        {{nan, 1, 2}, nan, nan, nan},
        // A NaN after the first slice never compares larger or smaller.
        {{1, nan, 2}, 2, 1, nan},
        {{inf, -inf, 0}, inf, -inf, nan},
        {{-inf, 5, -inf}, 5, -inf, -inf},
        {{1e30, 1e30, 1e30}, 1e30, 1e30, 1e30},
        {{-1e30, 1e30, 0}, 1e30, -1e30, 0},
        {{3e38, 3e38, 3e38}, 3e38, 3e38, 3e38},
        {{-3e38, -3e38, 3e38}, 3e38, -3e38, -1e38},
    };
    // Narrowing the expected value first matters for float, where 1e30 has no exact form. NaN
    // needs its own test because it never equals itself. Infinity and zero are compared exactly,
    // since a relative tolerance becomes infinite for the one and nothing for the other.
    auto same = []<class T>(T value, double wanted) {
        // The expected value as the element type holds it.
        const double expected = double(T(wanted));
        if (std::isnan(expected))
            return std::isnan(value);
        if (std::isinf(expected) || expected == 0)
            return value == expected;
        return std::fabs(value - expected) <= 1e-6 * std::fabs(expected);
    };
    auto run = [&]<class T>(int type, const char* name) {
        // All rows go into one image, one pixel each, so output index i belongs to rows[i] and
        // pixels with NaN or infinity sit next to ordinary ones that they must not disturb.
        std::vector<std::vector<double>> slabs;
        for (const Row& row : rows)
            slabs.push_back(row.slab);
        auto input = slabOf<T>(type, slabs);
        const std::vector<T> maximum = combine<T>(input, Mode::Maximum);
        const std::vector<T> minimum = combine<T>(input, Mode::Minimum);
        const std::vector<T> average = combine<T>(input, Mode::Average);
        const std::vector<T> mean = combine<T>(input, Mode::Mean);
        const std::vector<T> weighted = combine<T>(input, Mode::Weighted);
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(testing::Message() << name << " row " << i);
            EXPECT_TRUE(same(maximum[i], rows[i].maximum)) << maximum[i];
            EXPECT_TRUE(same(minimum[i], rows[i].minimum)) << minimum[i];
            EXPECT_TRUE(same(average[i], rows[i].average)) << average[i];
            EXPECT_TRUE(same(mean[i], rows[i].average)) << mean[i];
            // Weighted: NaN where the average is NaN or infinite, else a value within the slab.
            if (std::isnan(rows[i].average) || std::isinf(rows[i].average)) {
                EXPECT_TRUE(std::isnan(weighted[i]) || std::isinf(weighted[i])) << weighted[i];
            } else {
                // (Weighted double elements may round by an ulp.)
                const double low = double(T(rows[i].minimum)), high = double(T(rows[i].maximum));
                // The slack grows with the larger bound. For the slab of three 1e30 both bounds
                // are 1e30 and the slack is 1e18, far above the rounding of a double of that size
                // but tiny beside the value.
                const double slack = 1e-12 * std::max(std::fabs(low), std::fabs(high));
                EXPECT_GE(double(weighted[i]), low - slack);
                EXPECT_LE(double(weighted[i]), high + slack);
            }
        }
    };
    // T appears in none of the lambda's parameters, so it cannot be deduced and has to be given
    // through operator().
    run.operator()<float>(VTK_FLOAT, "float");
    run.operator()<double>(VTK_DOUBLE, "double");
}

TEST_F(ThickSlicesFilterTest, SixtyFourBitAveragesSaturateInsteadOfOverflowing) {
    // The double nearest to these sums' averages lies beyond the type's largest value.
    const int extent[6] = {0, 0, 0, 0, 0, 2};
    // 2^63 - 1 has no exact double and rounds up to 2^63. Converting that average straight back to
    // long long is undefined behaviour, so the result must be clamped to the largest value before
    // the cast.
    auto input = imageOf<long long>(VTK_LONG_LONG, extent, 1,
                                    std::vector<long long>(3, std::numeric_limits<long long>::max()));
    for (int mode : {Mode::Average, Mode::Mean, Mode::Weighted})
        EXPECT_EQ(combine<long long>(input, mode)[0], std::numeric_limits<long long>::max()) << mode;
    // The unsigned limit behaves alike: 2^64 - 1 rounds up to 2^64, one past what the type holds.
    auto unsignedInput = imageOf<unsigned long long>(
        VTK_UNSIGNED_LONG_LONG, extent, 1,
        std::vector<unsigned long long>(3, std::numeric_limits<unsigned long long>::max()));
    for (int mode : {Mode::Average, Mode::Mean, Mode::Weighted})
        EXPECT_EQ(combine<unsigned long long>(unsignedInput, mode)[0],
                  std::numeric_limits<unsigned long long>::max())
            << mode;
}

TEST_F(ThickSlicesFilterTest, SettersClampAndPrintTheirValues) {
    vtkNew<vtkKovaThickSlicesFilter> filter;
    EXPECT_EQ(filter->GetDimensionality(), 2);
    EXPECT_EQ(filter->GetHandleBoundaries(), 1);
    EXPECT_EQ(filter->ThickSliceMode, 0);
    // Setting a value the filter already has must leave its modification time alone; otherwise the
    // next update would execute again for nothing.
    const vtkMTimeType before = filter->GetMTime();
    filter->SetDimensionality(2);
    filter->HandleBoundariesOn();
    EXPECT_EQ(filter->GetMTime(), before);
    // Values are clamped to the range 2 to 3 rather than rejected: 7 becomes 3 and 0 becomes 2.
    filter->SetDimensionality(7);
    EXPECT_EQ(filter->GetDimensionality(), 3);
    filter->SetDimensionality(0);
    EXPECT_EQ(filter->GetDimensionality(), 2);
    filter->HandleBoundariesOff();
    EXPECT_GT(filter->GetMTime(), before);
    std::ostringstream printed;
    filter->Print(printed);
    // The line break in the searched text marks the end of the value, so a longer number starting
    // with the same digit does not match.
    EXPECT_NE(printed.str().find("HandleBoundaries: 0\n"), std::string::npos) << printed.str();
    EXPECT_NE(printed.str().find("Dimensionality: 2\n"), std::string::npos) << printed.str();
    EXPECT_TRUE(filter->IsA("vtkKovaThickSlicesFilter"));
    EXPECT_TRUE(filter->IsA("vtkThreadedImageAlgorithm"));
}

} // namespace
