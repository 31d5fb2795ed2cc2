// qen::Image::convertFrom: every supported pair of layouts with its per-pixel rule and byte
// order, the failure line of every kind of unsupported pair, the centre crop of larger sources
// (even offsets for the YUV layouts), the refusal of smaller ones, and empty destinations.
#include "core/media/qenImage.h"

#include "support/qenImageFixtures.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using qen::FormatID;
using qen::Image;
using qen::IVec2;
using qen::test::Bytes;
using qen::test::floatBytes;
using qen::test::wordBytes;

// The fixture adds no members of its own, so the cases below share nothing beyond what SystemTest
// sets up around each of them; every case builds its own images.
class ImageConvertTest : public qen::test::SystemTest {};

// One conversion and its outcome. The last field decides how the rest is read: when it is null,
// convertFrom must return 1 and expected gives the bytes of each destination plane; otherwise it
// must return 0 and log this text after "[ERROR] ". In an interleaved chroma plane one pixel is a
// pair, so {20, 30} is a single chroma pixel of format 500.
struct PairRow {
    FormatID from;
    std::vector<Bytes> source; // one pixel per plane, repeated over the plane
    FormatID to;
    std::vector<Bytes> expected; // one pixel per destination plane; empty when the pair fails
    const char* line;            // the error line of a failing pair
};

// Comparisons with NaN are false, so a clamp written with them can let it through to the cast to a
// byte, which is undefined for NaN. Its row in the table pins the result to 0.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Red in BT.601: full range (RGBA8 sources) and video range through libyuv (BGRA8 sources).
const Bytes RGBA8Red = {255, 0, 0, 255};
// Both reds have to stay above pairRows: objects in one source file are initialised in order of
// definition, and the table copies these bytes while it is being built.
const Bytes BGRA8Red = {0, 0, 255, 255};

// Worked values: 16-bit grey is halved and capped, so 300 gives 150, 509 gives 254 and 510 or more
// gives 255. Float grey is clamped to 0..1 and scaled, so 0.5 gives 127.5, rounded to 128. Colour
// to grey is the mean rounded down: (10 + 20 + 31) / 3 = 20. The packed words show the bit layout:
// red 255 fills the top five bits of 206 (0xF800), and with opaque alpha gives 0xF00F in 207 and
// 0xF801 in 208.
const PairRow pairRows[] = {
    // Grey samples to RGB8.
    {102, {{7}}, 203, {{7, 7, 7}}, nullptr},
    {104, {wordBytes(300)}, 203, {{150, 150, 150}}, nullptr},
    {104, {wordBytes(509)}, 203, {{254, 254, 254}}, nullptr},
    {104, {wordBytes(510)}, 203, {{255, 255, 255}}, nullptr},
    {104, {wordBytes(65535)}, 203, {{255, 255, 255}}, nullptr},
    {109, {floatBytes(-0.2f)}, 203, {{0, 0, 0}}, nullptr},
    {109, {floatBytes(0.5f)}, 203, {{128, 128, 128}}, nullptr},
    {109, {floatBytes(1.7f)}, 203, {{255, 255, 255}}, nullptr},
    {109, {floatBytes(NaN)}, 203, {{0, 0, 0}}, nullptr},
    // Three-byte pixels.
    {203, {{10, 20, 31}}, 201, {{20}}, nullptr},
    {203, {{10, 20, 31}}, 102, {{20}}, nullptr},
    {210, {{31, 20, 10}}, 201, {{20}}, nullptr},
    {210, {{31, 20, 10}}, 102, {{20}}, nullptr},
    {203, {{1, 2, 3}}, 210, {{3, 2, 1}}, nullptr},
    {210, {{1, 2, 3}}, 203, {{3, 2, 1}}, nullptr},
    {203, {{255, 0, 0}}, 206, {wordBytes(0xF800)}, nullptr},
    {210, {{255, 0, 0}}, 206, {wordBytes(0x001F)}, nullptr},
    // Four-byte pixels: byte orders and the dithered 16-bit packings of saturated channels.
    {204, {{1, 2, 3, 4}}, 203, {{1, 2, 3}}, nullptr},
    {204, {{1, 2, 3, 4}}, 204, {{1, 2, 3, 4}}, nullptr},
    {204, {{1, 2, 3, 4}}, 209, {{3, 2, 1, 4}}, nullptr},
    {209, {{1, 2, 3, 4}}, 203, {{3, 2, 1}}, nullptr},
    {209, {{1, 2, 3, 4}}, 204, {{3, 2, 1, 4}}, nullptr},
    {209, {{1, 2, 3, 4}}, 209, {{1, 2, 3, 4}}, nullptr},
    {204, {{255, 0, 0, 0}}, 206, {wordBytes(0xF800)}, nullptr},
    {209, {{255, 0, 0, 0}}, 206, {wordBytes(0x001F)}, nullptr},
    {204, {{255, 0, 0, 255}}, 207, {wordBytes(0xF00F)}, nullptr},
    {209, {{255, 0, 0, 255}}, 207, {wordBytes(0x00FF)}, nullptr},
    {204, {{255, 0, 0, 255}}, 208, {wordBytes(0xF801)}, nullptr},
    {209, {{255, 0, 0, 255}}, 208, {wordBytes(0x003F)}, nullptr},
    // To YUV: RGBA8 full range (Y 76, U 85, V 255), BGRA8 video range as libyuv rounds it (Y 82,
    // U 90, V 239).
    {204, {RGBA8Red}, 501, {{76}, {85}, {255}}, nullptr},
    {204, {RGBA8Red}, 502, {{76}, {255}, {85}}, nullptr},
    {204, {RGBA8Red}, 500, {{76}, {85, 255}}, nullptr},
    {209, {BGRA8Red}, 501, {{82}, {90}, {239}}, nullptr},
    {209, {BGRA8Red}, 502, {{82}, {239}, {90}}, nullptr},
    {209, {BGRA8Red}, 500, {{82}, {90, 239}}, nullptr},
    // Two-plane sources: 500 pairs (U, V), 503 pairs (V, U); U = 20, V = 30.
    {500, {{10}, {20, 30}}, 500, {{10}, {20, 30}}, nullptr},
    {500, {{10}, {20, 30}}, 501, {{10}, {20}, {30}}, nullptr},
    {500, {{10}, {20, 30}}, 502, {{10}, {30}, {20}}, nullptr},
    {500, {{10}, {20, 30}}, 503, {{10}, {30, 20}}, nullptr},
    {500, {{16}, {128, 128}}, 209, {{0, 0, 0, 255}}, nullptr},
    {503, {{10}, {30, 20}}, 500, {{10}, {20, 30}}, nullptr},
    {503, {{10}, {30, 20}}, 501, {{10}, {20}, {30}}, nullptr},
    {503, {{10}, {30, 20}}, 502, {{10}, {30}, {20}}, nullptr},
    {503, {{10}, {30, 20}}, 503, {{10}, {30, 20}}, nullptr},
    // Three-plane sources: 501 planes Y, U, V; 502 planes Y, V, U.
    {501, {{10}, {20}, {30}}, 500, {{10}, {20, 30}}, nullptr},
    {501, {{10}, {20}, {30}}, 501, {{10}, {20}, {30}}, nullptr},
    {501, {{10}, {20}, {30}}, 502, {{10}, {30}, {20}}, nullptr},
    {501, {{10}, {20}, {30}}, 503, {{10}, {30, 20}}, nullptr},
    {501, {{16}, {128}, {128}}, 209, {{0, 0, 0, 255}}, nullptr},
    {502, {{10}, {30}, {20}}, 500, {{10}, {20, 30}}, nullptr},
    {502, {{10}, {30}, {20}}, 501, {{10}, {20}, {30}}, nullptr},
    {502, {{10}, {30}, {20}}, 502, {{10}, {30}, {20}}, nullptr},
    {502, {{10}, {30}, {20}}, 503, {{10}, {30, 20}}, nullptr},
    {502, {{16}, {128}, {128}}, 209, {{0, 0, 0, 255}}, nullptr},
    // A sample of the unsupported pairs, one of each failure line.
    {102, {{7}}, 201, {}, "unsupported converting format from UINT8 to 201"},
    {104, {wordBytes(1)}, 204, {}, "unsupported converting format from UINT16 to 204"},
    {109, {floatBytes(0.5f)}, 201, {}, "unsupported converting format from FLOAT32 to 201"},
    {203, {{1, 2, 3}}, 203, {}, "unsupported converting format from RGB8 to 203"},
    {204, {{1, 2, 3, 4}}, 503, {}, "unsupported converting format from RGBA8 to 503"},
    {209, {{1, 2, 3, 4}}, 210, {}, "unsupported converting format from BGRA8 to 210"},
    {210, {{1, 2, 3}}, 210, {}, "unsupported converting format from BGR8 to 210"},
    {205, {{9}}, 204, {}, "unsupported incoming single-planar format"},
    {124, {{1, 2, 3, 4}}, 203, {}, "unsupported incoming single-planar format"},
    {503, {{10}, {30, 20}}, 209, {}, "unsupported outgoing format"},
    {500, {{10}, {20, 30}}, 204, {}, "unsupported outgoing format"},
    {501, {{10}, {20}, {30}}, 204, {}, "unsupported outgoing format"},
};

TEST_F(ImageConvertTest, ConvertsEverySupportedPairAndNamesEveryFailure) {
    for (const PairRow& row : pairRows) {
        SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to);
        Image source(row.from, {4, 2});
        qen::test::fillUniform(source, row.source);
        Image destination(row.to, {4, 2});
        // The destination starts as noise so that a byte the conversion fails to write does not
        // pass for a result, as it might in a zeroed buffer.
        qen::test::fillNoise(destination, 7);
        // The whole buffer is copied, not just the pixels of each plane, so a refused conversion
        // is caught if it changes any byte.
        const Bytes before(destination.m_buffer.data(),
                           destination.m_buffer.data() + destination.m_buffer.length());

        qen::test::LogCapture log;
        const int result = destination.convertFrom(source);
        const std::vector<std::string> lines = log.lines();
        if (!row.line) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(lines.empty()) << log.text();
            // This has to be an ASSERT: the loop below indexes row.expected by plane, and a plane
            // count above its size would read past the end.
            ASSERT_EQ(destination.m_planeCount, row.expected.size());
            for (unsigned plane = 0; plane < destination.m_planeCount; ++plane) {
                SCOPED_TRACE(plane);
                EXPECT_EQ(qen::test::planeBytes(destination, plane),
                          qen::test::repeated(destination, plane, row.expected[plane]));
            }
            continue;
        }
        // An unsupported pair must be refused before anything is written: one line in the log, and
        // a buffer identical to the copy taken before the call.
        EXPECT_EQ(result, 0);
        ASSERT_EQ(lines.size(), 1u) << log.text();
        EXPECT_EQ(lines[0], std::string("[ERROR] ") + row.line);
        EXPECT_EQ(
            Bytes(destination.m_buffer.data(), destination.m_buffer.data() + destination.m_buffer.length()),
            before);
    }
}

// This calls the overload that takes raw planes, because an Image built from a format brings the
// matching number of planes and could not produce these mismatches. The number of planes passed
// picks the error line, even though 204 and 500 are both known source formats.
TEST_F(ImageConvertTest, SourcesOfTheWrongPlaneCountFail) {
    // One zeroed block serves as every plane. The largest use is two rows of 8 bytes, so 64 bytes
    // leave ample room.
    const unsigned char plane[64] = {};
    Image destination(204, {2, 2});
    {
        qen::test::LogCapture log;
        EXPECT_EQ(destination.convertFrom(2, 2, 204, plane, 8, plane, 8), 0);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"[ERROR] unsupported incoming double-planar format"});
    }
    {
        qen::test::LogCapture log;
        EXPECT_EQ(destination.convertFrom(2, 2, 500, plane, 2, plane, 2, plane, 1), 0);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"[ERROR] unsupported incoming triple-planar format"});
    }
    {
        // An empty source has no planes: refused without a line.
        qen::test::LogCapture log;
        EXPECT_EQ(destination.convertFrom(Image()), 0);
        EXPECT_TRUE(log.text().empty());
    }
}

// Source pixel (x, y) of a one-plane image holds x in its first bytes and y in the next ones.
TEST_F(ImageConvertTest, CentreCropTakesTheMiddleOfALargerSource) {
    // Only the width differs from the 480x480 destination, so the crop is (640 - 480) / 2 = 80
    // columns on each side and no rows.
    Image source(209, {640, 480});
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            unsigned char* pixel = source.m_planeData[0] + y * source.m_planeRowBytes[0] + x * 4;
            pixel[0] = static_cast<unsigned char>(x); // blue
            // Columns run to 639 and do not fit a byte, so green carries the high part. Column 400
            // is stored as blue 144 and green 1; without green it would look the same as column
            // 144.
            pixel[1] = static_cast<unsigned char>(x >> 8);
            pixel[2] = static_cast<unsigned char>(y); // red
            pixel[3] = 255;
        }
    }
    Image destination(203, {480, 480});
    ASSERT_EQ(destination.convertFrom(source), 1);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 480; ++x) {
            const unsigned char* pixel =
                destination.m_planeData[0] + y * destination.m_planeRowBytes[0] + x * 3;
            // The destination is RGB8 while the source is BGRA8, so the row, written as red, comes
            // first and the low column byte last. Destination pixel 320 comes from column 400 and
            // must read 1 in green and 144 in blue.
            const int column = x + 80;
            // ASSERT stops at the first wrong pixel; with EXPECT, a wrong offset could print a
            // failure for each of the 230,400 pixels.
            ASSERT_EQ(pixel[0], static_cast<unsigned char>(y)) << x << "," << y;
            ASSERT_EQ(pixel[1], static_cast<unsigned char>(column >> 8)) << x << "," << y;
            ASSERT_EQ(pixel[2], static_cast<unsigned char>(column)) << x << "," << y;
        }
    }
}

// Every byte of each source plane says where it lies: (row * 7 + column) & 255, over the
// plane's own rows and bytes.
void markPlanes(Image& image) {
    // Going down a row adds 7 and going along a byte adds 1, so a crop that is off by one row or
    // one byte changes the values. The cast wraps the sum at 256.
    for (unsigned plane = 0; plane < image.m_planeCount; ++plane) {
        for (int y = 0; y < image.m_planeSize[plane].y; ++y) {
            for (int i = 0; i < image.m_planeRowBytes[plane]; ++i)
                image.m_planeData[plane][y * image.m_planeRowBytes[plane] + i] =
                    static_cast<unsigned char>(y * 7 + i);
        }
    }
}

// The bytes of the destination plane read from the source plane at (row, byte) offsets.
Bytes shiftedPlane(const Image& source, unsigned plane, IVec2<int> size, int rowBytes, int firstRow,
                   int firstByte) {
    Bytes bytes;
    for (int y = 0; y < size.y; ++y) {
        // The step between rows is the source's own, while the caller gives the destination's row
        // length. With source rows of 644 bytes, a start at row 2, byte 2 is offset 2 * 644 + 2 =
        // 1290. The caller has to keep the shifted area inside the source plane, as no bounds are
        // checked here.
        const unsigned char* row =
            source.m_planeData[plane] + (y + firstRow) * source.m_planeRowBytes[plane] + firstByte;
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    return bytes;
}

// Source and destination have the same format in each row, so the bytes are moved without
// arithmetic and the crop offset is all that can differ. Expected planes are cut from the marked
// source by shiftedPlane.
TEST_F(ImageConvertTest, YUVCropsAtEvenOffsets) {
    struct Row {
        FormatID format;
        IVec2<int> sourceSize;
        // Offsets into the planes, in rows and bytes of the plane concerned. An interleaved chroma
        // pair takes two bytes, so one chroma pixel is byte offset 2 in 500 and 503, but 1 in the
        // separate planes of 501 and 502.
        int lumaRow, lumaByte, chromaRow, chromaByte;
    };
    // The offset is half the size difference, rounded down to an even number: 646 - 640 = 6 gives
    // 3, then 2; 648 - 640 = 8 gives 4. An odd offset would start in the middle of a 2x2 block
    // that shares one chroma sample, and colour would no longer line up with luma. Chroma rows
    // move by half the luma offset.
    const Row rows[] = {
        {500, {642, 482}, 0, 0, 0, 0}, // dw = dh = 2: offsets of one pixel round down to 0
        {500, {644, 484}, 2, 2, 1, 2}, // one chroma pair in
        {503, {646, 486}, 2, 2, 1, 2},
        {501, {644, 484}, 2, 2, 1, 1}, // one chroma sample in each chroma plane
        {502, {648, 488}, 4, 4, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format << " " << row.sourceSize.x << "x" << row.sourceSize.y);
        Image source(row.format, row.sourceSize);
        markPlanes(source);
        Image destination(row.format, {640, 480});
        ASSERT_EQ(destination.convertFrom(source), 1);
        for (unsigned plane = 0; plane < destination.m_planeCount; ++plane) {
            SCOPED_TRACE(plane);
            const bool luma = plane == 0;
            EXPECT_EQ(qen::test::planeBytes(destination, plane),
                      shiftedPlane(source, plane, destination.m_planeSize[plane],
                                   destination.m_planeRowBytes[plane], luma ? row.lumaRow : row.chromaRow,
                                   luma ? row.lumaByte : row.chromaByte));
        }
    }
}

// The list includes formats that convertFrom does not accept as a source, such as 205, and pairs
// it cannot convert. All of them must log the size line, which fixes the order of checks: size
// comes before format.
TEST_F(ImageConvertTest, RefusesASmallerSourceForEveryPair) {
    const FormatID formats[] = {102, 104, 109, 201, 203, 204, 205, 206,
                                207, 208, 209, 210, 500, 501, 502, 503};
    for (FormatID from : formats) {
        for (FormatID to : formats) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            // Each source is short by one pixel in one direction only, 7x6 or 8x5, so width and
            // height must each be checked for themselves.
            for (const IVec2<int> shrink : {IVec2<int>(1, 0), IVec2<int>(0, 1)}) {
                Image source(from, IVec2<int>(8, 6) - shrink);
                Image destination(to, {8, 6});
                qen::test::LogCapture log;
                EXPECT_EQ(destination.convertFrom(source), 0);
                EXPECT_EQ(log.lines(),
                          std::vector<std::string>{"[ERROR] incoming size smaller than outgoing size"});
            }
        }
    }
}

// The 4x4 source is at least as large as every destination here, so the size check passes, and the
// pairs are ones the table above lists as supported. An empty area is therefore a success with no
// work, not an error.
TEST_F(ImageConvertTest, EmptyDestinationsSucceedAndWriteNothing) {
    const std::pair<FormatID, FormatID> pairs[] = {{204, 207}, {209, 501}, {204, 500},
                                                   {500, 209}, {501, 503}, {203, 201}};
    for (const auto& [from, to] : pairs) {
        for (const IVec2<int> size :
             {IVec2<int>(0, 0), IVec2<int>(0, 4), IVec2<int>(4, 0), IVec2<int>(1, 1)}) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to << " " << size.x << "x" << size.y);
            Image source(from, {4, 4});
            qen::test::fillNoise(source, 3);
            Image destination(to, size);
            qen::test::fillNoise(destination, 5);
            const Bytes before(destination.m_buffer.data(),
                               destination.m_buffer.data() + destination.m_buffer.length());
            EXPECT_EQ(destination.convertFrom(source), 1);
            // The 1x1 destination has a pixel to write, so for that size just the return value is
            // checked; the untouched buffer is required where a side is zero.
            if (size.x == 0 || size.y == 0) {
                EXPECT_EQ(Bytes(destination.m_buffer.data(),
                                destination.m_buffer.data() + destination.m_buffer.length()),
                          before);
            }
        }
    }
}

TEST_F(ImageConvertTest, ADestinationWithoutPixelsFails) {
    Image source(204, {4, 4});
    Image destination(203, {4, 4});
    // Both images are 4x4 and 204 to 203 is a supported pair, so the call to free() is the one
    // cause of the refusal.
    destination.free();
    qen::test::LogCapture log;
    EXPECT_EQ(destination.convertFrom(source), 0);
    // Just the number of lines is checked, so the wording of this error may change without
    // breaking the test.
    EXPECT_EQ(log.lines().size(), 1u);
}

} // namespace
