// qen::DatumExtImage: the extension of a device photo, the largest stored value (rounded, and
// kept within what the 16-bit cube voxels hold whatever the server sends), and arrays of other
// than three entries.
#include "repo/qenDatumExtImage.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using qen::DatumExtImage;
using qen::Packet;
using qen::SmartPointer;

// The format passed in, 204, is expected back in externalFormat, while internalFormat is 203, so
// mixing up the two fields shows here. create2D receives two extents and two spacings and has to
// fill the third of each itself: one slice, 1.0 apart.
TEST(DatumExtImageTest, PhotoIsOneRgbSliceOfTheGivenSizeAndSpacing) {
    SmartPointer<DatumExtImage> image = DatumExtImage::create2D(204, {1024, 768}, {0.5f, 0.5f});
    EXPECT_STREQ(image->getDynamicClassName(), "DatumExtImage");
    EXPECT_EQ(image->externalFormat, 204);
    EXPECT_EQ(image->internalFormat, 203);
    EXPECT_EQ(image->resolutionReduce, 0);
    EXPECT_EQ(image->dimensionInterpretation, 1);
    EXPECT_EQ(std::vector<int>(image->extents, image->extents + 3), (std::vector<int>{1024, 768, 1}));
    EXPECT_EQ(std::vector<double>(image->origin, image->origin + 3), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(std::vector<double>(image->spacing, image->spacing + 3), (std::vector<double>{0.5, 0.5, 1.0}));
    EXPECT_EQ(image->scaleScalar, 1.0);
    EXPECT_EQ(image->biasScalar, 0.0);
    EXPECT_EQ(image->minScalar, 0.0);
    EXPECT_EQ(image->maxScalar, 255.0);
    // The result follows from the three scalars checked above: (255 - 0) / 1 = 255.
    EXPECT_EQ(image->getMaxValue(), 255u);
}

// The stored value is (maximum - bias) / scale, rounded with halves going up. A finite result
// above 65535 is capped there, but a negative, infinite or NaN result gives 0, so the test for
// finiteness has to come before the cap.
TEST(DatumExtImageTest, LargestStoredValueIsRoundedAndKeptInSixteenBits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double scale, bias, maximum;
        unsigned expected;
    };
    // In the first row 2047 / 0.5 = 4094. In the fifth 3 / 2 = 1.5 rounds to 2, and 65534.6
    // reaches 65535 by rounding alone, without the cap.
    const Row rows[] = {
        {0.5, -1024, 1023, 4094}, // (1023 + 1024) / 0.5
        {1, -1024, 3071, 4095},
        {1, 0, 254.4, 254},
        {1, 0, 254.5, 255},
        {2, 0, 3, 2},
        {1, 0, 65535, 65535},
        {1, 0, 65534.6, 65535},
        {1, 0, 70000, 65535},  // above what a cube voxel holds
        {1, 0, 1e300, 65535},  // far beyond any unsigned
        {1e-300, 0, 1e300, 0}, // infinite
        {1, 0, -0.4, 0},
        {1, 100, 0, 0}, // negative
        {0, 0, 10, 0},  // a zero scale: infinite
        {0, 0, 0, 0},   // 0 / 0
        {1, 0, nan, 0},
        {1, 0, inf, 0},
        {-1, 0, 5, 0},
    };
    // One image serves all rows. This works because getMaxValue reflects the fields as they are at
    // each call; every row sets all three of them, so nothing carries over from the row before.
    SmartPointer<DatumExtImage> image = DatumExtImage::create2D(203, {1, 1}, {1, 1});
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.scale << " " << row.bias << " " << row.maximum);
        image->scaleScalar = row.scale;
        image->biasScalar = row.bias;
        image->maxScalar = row.maximum;
        EXPECT_EQ(image->getMaxValue(), row.expected);
    }
}

TEST(DatumExtImageTest, ArraysOfOtherLengthsGiveThreeEntriesPaddedWithZero) {
    struct Row {
        std::vector<int32_t> extents;
        std::vector<double> spacing;
        std::vector<int32_t> expectedExtents;
        std::vector<double> expectedSpacing;
    };
    // Missing entries become 0 and surplus ones are dropped: {7} reads as {7, 0, 0}, and {9, 8, 7,
    // 6} as {9, 8, 7}.
    const Row rows[] = {
        {{}, {}, {0, 0, 0}, {0, 0, 0}},
        {{7}, {0.25, 0.5}, {7, 0, 0}, {0.25, 0.5, 0}},
        {{1, 2, 3, 4, 5}, {9, 8, 7, 6}, {1, 2, 3}, {9, 8, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extents.size());
        // The origin is left out of the record on purpose. It must still read as three zeros and
        // be written again with three entries, just like an array that was sent too short.
        SmartPointer<Packet> sent(new Packet(qen::RepositoryProtocol::DatumExtImage, -1));
        sent->set("extents", row.extents.data(), int(row.extents.size()), typeid(int32_t));
        sent->set("spacing", row.spacing.data(), int(row.spacing.size()), typeid(double));
        SmartPointer<DatumExtImage> image =
            DatumExtImage::createFromPacket(qen::test::asReceived(*sent).get());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(std::vector<int32_t>(image->extents, image->extents + 3), row.expectedExtents);
        EXPECT_EQ(std::vector<double>(image->spacing, image->spacing + 3), row.expectedSpacing);
        EXPECT_EQ(std::vector<double>(image->origin, image->origin + 3), (std::vector<double>{0, 0, 0}));

        // Written again, each array has exactly three entries.
        SmartPointer<Packet> written = image->serialize();
        // get reports the number of entries through count, which is all that matters here, so the
        // returned data is ignored.
        unsigned count = 0;
        written->get("extents", count, typeid(int32_t));
        EXPECT_EQ(count, 3u);
        written->get("origin", count, typeid(double));
        EXPECT_EQ(count, 3u);
    }
}

} // namespace
