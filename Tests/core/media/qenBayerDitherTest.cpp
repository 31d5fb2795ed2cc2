// The ordered dithering of the 16-bit packings: the matrix is the standard Bayer matrix, full and
// empty channels never spill over, the one alpha bit of RGBA5551 is set at exactly half of the
// positions for alpha 0, and a channel's mean over an 8 × 8 block follows its input.
#include "core/media/qenBayerDither.h"

#include "core/media/qenImage.h"
#include "support/qenImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using qen::Image;
using qen::test::Bytes;

uint16_t wordAt(const Image& image, int x, int y) {
    uint16_t word;
    std::memcpy(&word, image.m_planeData[0] + y * image.m_planeRowBytes[0] + 2 * x, 2);
    return word;
}

// The recursive definition: bits of (row xor column) and row interleaved, then reversed.
int bayer(int row, int column) {
    const int mixed = row ^ column;
    int value = 0;
    for (int bit = 0; bit < 3; ++bit) {
        value |= ((mixed >> bit) & 1) << (5 - 2 * bit);
        value |= ((row >> bit) & 1) << (4 - 2 * bit);
    }
    return value;
}

TEST(BayerDitherTest, IsTheStandardBayerMatrix) {
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column)
            EXPECT_EQ(qen::g_bayer8x8[row][column], bayer(row, column)) << row << "," << column;
    }
}

TEST(BayerDitherTest, FullAndEmptyChannelsStayExact) {
    struct Row {
        qen::FormatID to;
        unsigned char value;
        uint16_t word;
    };
    for (const Row row : {Row{207, 255, 0xFFFF}, Row{207, 0, 0x0000}, Row{206, 255, 0xFFFF},
                          Row{206, 0, 0x0000}, Row{208, 255, 0xFFFF}}) {
        for (const qen::FormatID from : {204, 209}) {
            SCOPED_TRACE(testing::Message() << from << " " << int(row.value) << " -> " << row.to);
            Image source(from, {16, 16});
            qen::test::fillUniform(source, {{row.value}});
            Image packed(row.to, {16, 16});
            ASSERT_EQ(packed.convertFrom(source), 1);
            EXPECT_EQ(qen::test::planeBytes(packed, 0),
                      qen::test::repeated(packed, 0, qen::test::wordBytes(row.word)));
        }
    }
}

TEST(BayerDitherTest, RGBA5551AlphaBitFollowsTheThreshold) {
    Image source(204, {8, 8});
    Image packed(208, {8, 8});
    for (const int alpha : {128, 200, 255}) {
        qen::test::fillUniform(source, {{10, 20, 30, static_cast<unsigned char>(alpha)}});
        ASSERT_EQ(packed.convertFrom(source), 1);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(wordAt(packed, x, y) & 1, 1) << alpha << " at " << x << "," << y;
        }
    }
    qen::test::fillUniform(source, {{10, 20, 30, 0}});
    ASSERT_EQ(packed.convertFrom(source), 1);
    int set = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            set += wordAt(packed, x, y) & 1;
    }
    EXPECT_EQ(set, 32);
    EXPECT_EQ(wordAt(packed, 0, 0) & 1, 0);
    EXPECT_EQ(wordAt(packed, 1, 0) & 1, 1);
}

// Dithering adds a threshold spread evenly over the block, so a channel's packed values average
// to its input divided by the step, rounded up by half a step at most.
TEST(BayerDitherTest, BlockMeansFollowTheInput) {
    for (const int value : {3, 100, 130, 200, 240}) {
        SCOPED_TRACE(value);
        Image source(204, {8, 8});
        qen::test::fillUniform(source,
                               {{static_cast<unsigned char>(value), static_cast<unsigned char>(value),
                                 static_cast<unsigned char>(value), static_cast<unsigned char>(value)}});
        Image packed(207, {8, 8});
        ASSERT_EQ(packed.convertFrom(source), 1);
        for (int shift : {12, 8, 4, 0}) {
            double sum = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x)
                    sum += (wordAt(packed, x, y) >> shift) & 15;
            }
            EXPECT_NEAR(sum / 64, value / 16.0, 0.5) << "channel at bit " << shift;
        }
    }
}

} // namespace
