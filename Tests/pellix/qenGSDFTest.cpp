// qen::util's GSDF: the luminance of JND indices against the published table of the DICOM
// grayscale standard, the inverse search, the table against a second implementation written from
// the same steps (support/qenGSDFReference.h), and the refusal of unusable samples.
#include "pellix/qenGSDF.h"

#include "support/qenGSDFReference.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using qen::Float2;
using qen::Vector;
using qen::test::referenceTable;

// JND index and luminance in cd/m² from the published table (four decimals).
TEST(GSDFTest, LuminanceAgreesWithThePublishedTable) {
    const struct {
        double j, luminance;
    } published[] = {{1, 0.0500}, {2, 0.0547}, {3, 0.0594}, {4, 0.0643}, {5, 0.0696}, {1023, 3993.4040}};
    for (const auto& row : published) {
        SCOPED_TRACE(row.j);
        // The table's rounding, and for the bright end its relative rounding.
        EXPECT_NEAR(qen::util::gsdfLuminance(row.j), row.luminance, std::fmax(0.00005, row.luminance * 1e-4));
    }
}

// The single-precision form the calibration wizard shows: the three figures (relative
// 1e-4) and agreement with the double form across the index range.
TEST(GSDFTest, SinglePrecisionLuminanceMatchesTheFiguresAndTheDoubleForm) {
    const struct {
        float j;
        double luminance;
    } figures[] = {{1, 0.0499818}, {400, 55.3646}, {1000, 3439.20}};
    for (const auto& row : figures) {
        SCOPED_TRACE(row.j);
        EXPECT_NEAR(qen::util::gsdfLuminanceFloat(row.j), row.luminance, row.luminance * 1e-4);
    }
    for (float j = 1; j <= 1023; j += 7.25f)
        EXPECT_NEAR(qen::util::gsdfLuminanceFloat(j), qen::util::gsdfLuminance(j),
                    qen::util::gsdfLuminance(j) * 1e-4)
            << j;
}

TEST(GSDFTest, JNDIndexInvertsTheLuminance) {
    for (double j : {1.5, 48.37, 100.0, 650.14, 1000.0}) {
        EXPECT_NEAR(qen::util::gsdfJNDIndex(qen::util::gsdfLuminance(j)), j, 1e-9) << j;
    }
    EXPECT_NEAR(qen::util::gsdfJNDIndex(0.53), 48.37, 0.01);
    EXPECT_NEAR(qen::util::gsdfJNDIndex(343.03), 650.14, 0.01);
}

// The default curve: non-decreasing, from about 0.0299 to 1.0, equal to the second implementation.
TEST(GSDFTest, DefaultTableMatchesTheReference) {
    Vector<float> table(4096, 0.0f);
    ASSERT_TRUE(qen::util::computeGSDF(0.03f, table, qen::test::defaultCalibrationSamples()));
    EXPECT_NEAR(table.front(), 0.0299, 0.0001);
    EXPECT_NEAR(table.back(), 1.0, 1e-6);
    for (size_t i = 1; i < table.size(); ++i)
        ASSERT_GE(table[i], table[i - 1]) << i;
    const std::vector<float> reference =
        referenceTable(0.03f, qen::test::defaultCalibrationSamples(), table.size());
    for (size_t i = 0; i < table.size(); ++i)
        ASSERT_NEAR(table[i], reference[i], 2e-6) << i;
}

// The floor: a darker first sample starts at ambience + 0.5, a brighter one at itself.
TEST(GSDFTest, DarkestLuminanceRaisedToTheFloor) {
    const Vector<Float2> dark = {{0.0f, 0.1f}, {0.5f, 40.0f}, {1.0f, 200.0f}};
    const Vector<Float2> bright = {{0.0f, 2.0f}, {0.5f, 40.0f}, {1.0f, 200.0f}};
    for (const auto& [samples, ambience] : {std::pair{dark, 0.2f}, std::pair{bright, 0.2f}}) {
        Vector<float> table(64, 0.0f);
        ASSERT_TRUE(qen::util::computeGSDF(ambience, table, samples));
        const std::vector<float> reference = referenceTable(ambience, samples, table.size());
        for (size_t i = 0; i < table.size(); ++i)
            ASSERT_NEAR(table[i], reference[i], 2e-6) << i;
    }
    // Starting at the floor (0.7 cd/m²) the first entry lies above the darkest sample's level.
    Vector<float> table(64, 0.0f);
    ASSERT_TRUE(qen::util::computeGSDF(0.2f, table, dark));
    EXPECT_GT(table.front(), 0.0f);
    ASSERT_TRUE(qen::util::computeGSDF(0.2f, table, bright));
    EXPECT_EQ(table.front(), 0.0f);
}

// Unusable input leaves the table as it was, with one line naming the reason.
TEST(GSDFTest, UnusableSamplesAreRejected) {
    using Problem = qen::util::CalibrationProblem;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float ambience;
        Vector<Float2> samples;
        size_t entries;
        const char* reason;
        Problem problem; // what the samples alone are found to be
    } cases[] = {
        {"one sample", 0.03f, {{0.0f, 1.0f}}, 16, "fewer than two samples", Problem::TooFewSamples},
        {"none", 0.03f, {}, 16, "fewer than two samples", Problem::TooFewSamples},
        {"equal luminances",
         0.03f,
         {{0.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 9.0f}},
         16,
         "luminances not strictly increasing",
         Problem::NotIncreasing},
        {"falling luminances",
         0.03f,
         {{0.0f, 9.0f}, {1.0f, 1.0f}},
         16,
         "luminances not strictly increasing",
         Problem::NotIncreasing},
        {"NaN luminance",
         0.03f,
         {{0.0f, 1.0f}, {1.0f, nan}},
         16,
         "sample not finite",
         Problem::SampleNotFinite},
        {"infinite level",
         0.03f,
         {{0.0f, 1.0f}, {inf, 9.0f}},
         16,
         "sample not finite",
         Problem::SampleNotFinite},
        {"NaN ambience",
         nan,
         {{0.0f, 1.0f}, {1.0f, 9.0f}},
         16,
         "ambience not finite",
         Problem::AmbienceNotFinite},
        {"level above 1",
         0.03f,
         {{0.0f, 1.0f}, {1.5f, 9.0f}},
         16,
         "driving level outside 0..1",
         Problem::DrivingLevelOutOfRange},
        {"negative level",
         0.03f,
         {{-0.1f, 1.0f}, {1.0f, 9.0f}},
         16,
         "driving level outside 0..1",
         Problem::DrivingLevelOutOfRange},
        {"all below the floor",
         2.0f,
         {{0.0f, 1.0f}, {1.0f, 2.4f}},
         16,
         "darkest luminance not below brightest",
         Problem::TooDim},
        {"one entry",
         0.03f,
         {{0.0f, 1.0f}, {1.0f, 9.0f}},
         1,
         "table has fewer than two entries",
         Problem::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qen::util::findCalibrationProblem(c.ambience, c.samples), c.problem);
        Vector<float> table(c.entries, 0.25f);
        qen::test::LogLines log;
        EXPECT_FALSE(qen::util::computeGSDF(c.ambience, table, c.samples));
        EXPECT_EQ(table, Vector<float>(c.entries, 0.25f));
        EXPECT_EQ(log.count(qen::logging::Warning, std::string("[PELLIX] calibration rejected: ") + c.reason),
                  1);
    }
}

} // namespace
