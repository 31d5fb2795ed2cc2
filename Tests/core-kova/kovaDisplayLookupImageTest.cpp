// kova::MakeDisplayLookupImage: the image's layout (N × 2 texels of three equal bytes), its two
// rows rounding each entry down and up, clamping of entries outside 0..1 and NaN, and no entries.
#include "core-kova/kovaDisplayLookupImage.h"

#include <vtkImageData.h>
#include <vtkPointData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Row 0 and row 1 of every column, after checking that the three channels agree.
std::vector<std::pair<int, int>> rowsOf(vtkImageData* image) {
    // The columns come back in x order as (row 0, row 1) pairs, so a test can compare the whole
    // image with one expected list.
    std::vector<std::pair<int, int>> rows;
    const int width = image->GetDimensions()[0];
    for (int x = 0; x < width; ++x) {
        int bytes[2];
        for (int y = 0; y < 2; ++y) {
            // Reading through unsigned char with three adjacent components relies on the scalar
            // type and component count that the first test checks.
            const auto* texel = static_cast<const unsigned char*>(image->GetScalarPointer(x, y, 0));
            EXPECT_EQ(texel[0], texel[1]) << x << "," << y;
            EXPECT_EQ(texel[0], texel[2]) << x << "," << y;
            bytes[y] = texel[0];
        }
        rows.emplace_back(bytes[0], bytes[1]);
    }
    return rows;
}

TEST(DisplayLookupImageTest, HoldsEachEntryRoundedDownAndUpInThreeChannels) {
    const auto image = kova::MakeDisplayLookupImage({0.0f, 0.1f, 0.5f, 1.0f});
    const int* dims = image->GetDimensions();
    EXPECT_EQ(dims[0], 4);
    EXPECT_EQ(dims[1], 2);
    EXPECT_EQ(dims[2], 1);
    EXPECT_EQ(image->GetScalarType(), VTK_UNSIGNED_CHAR);
    EXPECT_EQ(image->GetNumberOfScalarComponents(), 3);
    // With 0.1, 255 × 0.1 = 25.5 lies between two bytes and gives 25 and 26; 0 and 1 fall on a
    // byte exactly, so both rows agree.
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {25, 26}, {127, 128}, {255, 255}};
    EXPECT_EQ(rowsOf(image), expected);
}

TEST(DisplayLookupImageTest, ClampsEntriesOutsideTheUnitRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto image = kova::MakeDisplayLookupImage({-0.5f, 2.0f, nan, inf, -inf, 0.999f});
    // NaN ends at 0 like the negative entries. The last entry is in range: 255 × 0.999 = 254.745,
    // so its rows stay apart at 254 and 255.
    const std::vector<std::pair<int, int>> expected = {{0, 0},     {255, 255}, {0, 0},
                                                       {255, 255}, {0, 0},     {254, 255}};
    EXPECT_EQ(rowsOf(image), expected);
}

TEST(DisplayLookupImageTest, FollowsTheRoundingOfEveryByteValue) {
    // 4096 entries spread over 0..1, each row checked against the rounding done in double.
    std::vector<float> entries(4096);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = float(i) / 4095.0f;
    const auto image = kova::MakeDisplayLookupImage(entries);
    const auto rows = rowsOf(image);
    // A fatal check, because the loop below indexes rows by entry number.
    ASSERT_EQ(rows.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const double v = entries[i];
        // The offsets 0.25 and 0.75 make the rows differ only when the fraction of 255 × v is from
        // 0.25 up to 0.75: 10.1 gives 10 and 10, 10.5 gives 10 and 11, 10.8 gives 11 and 11.
        const int down = int(std::min(255.0, std::floor(255.0 * v + 0.25)));
        const int up = int(std::min(255.0, std::floor(255.0 * v + 0.75)));
        ASSERT_EQ(rows[i], std::make_pair(down, up)) << i;
    }
}

TEST(DisplayLookupImageTest, NoEntriesGiveAnEmptyImage) {
    const auto image = kova::MakeDisplayLookupImage({});
    EXPECT_EQ(image->GetNumberOfPoints(), 0);
    // No scalar array is attached at all, rather than one of length zero.
    EXPECT_EQ(image->GetPointData()->GetScalars(), nullptr);
}

} // namespace
