// The YUV kernels: banded conversions equal libyuv's whole-frame ones byte for byte for every
// worker count, RGBA8 follows full-range BT.601 with each block's chroma from its bottom-right
// pixel, white lands where each range puts it, 502 swaps the chroma planes, an odd last luma
// row is left alone and odd widths stay inside their planes. The camera's own: BGRA8 to full
// range equals libyuv's JPEG conversion, and packed 4:2:2 takes the range of its matrix.
#include "core/media/qenImageYUVKernels.h"
#include "core/media/qenImage.h"

#include "core/system/qenSystem.h"
#include "support/qenImageFixtures.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using qen::FormatID;
using qen::Image;
using qen::IVec2;
using qen::test::Bytes;

// Compares the conversions between RGB and YUV layouts with libyuv's whole-frame functions, or
// with formulas and fixed values where those say more. A typical test sets the worker count, fills
// a source with repeatable noise, converts it with convertFrom, which returns 1 on success, and
// compares bytes with a second image filled by the reference. The worker count lives in the
// fixture's system, so it is set before the conversions it is meant for. Tests on odd sizes also
// mark the destination first, so that bytes which must stay untouched can be told from converted
// ones.
class ImageYUVKernelsTest : public qen::test::SystemTest {
protected:
    void setWorkers(unsigned workers) { system().logicalProcessorCount = workers; }
};

// Takes the whole buffer, including bytes that belong to no plane. That suits even sizes, where
// the planes fill it: 6 x 4 in format 501 is 24 + 6 + 6 = 36 bytes. With odd sizes a comparison
// would also cover unused bytes at the end.
Bytes allBytes(const Image& image) {
    return Bytes(image.m_buffer.data(), image.m_buffer.data() + image.m_buffer.length());
}

// Sizes with widths that are and are not whole SIMD blocks, and heights with fewer chroma rows
// than workers.
const IVec2<int> evenSizes[] = {{64, 48}, {62, 34}, {6, 4}, {130, 2}};
// The 17 chroma rows of the 62 x 34 size divide evenly by none of 2, 3 and 8, so bands of unequal
// height occur as well.
const unsigned workerCounts[] = {1, 2, 3, 8};

TEST_F(ImageYUVKernelsTest, BandsEqualLibyuvWholeFrameConversions) {
    for (const unsigned workers : workerCounts) {
        setWorkers(workers);
        for (const IVec2<int> size : evenSizes) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << size.x << "x" << size.y);
            const int w = size.x;
            const int h = size.y;

            Image bgra(209, size);
            qen::test::fillNoise(bgra, unsigned(w * h));
            Image planar(501, size);
            ASSERT_EQ(planar.convertFrom(bgra), 1);
            Image expected(501, size);
            // A chroma row of w / 2 bytes is only right because every width in evenSizes is even;
            // libyuv itself rounds the chroma width up.
            libyuv::ARGBToI420(bgra.m_planeData[0], bgra.m_planeRowBytes[0], expected.m_planeData[0], w,
                               expected.m_planeData[1], w / 2, expected.m_planeData[2], w / 2, w, h);
            EXPECT_EQ(allBytes(planar), allBytes(expected)) << "BGRA8 -> 501";

            // Overwrites the conversion result, which is no longer needed, with noise. The way
            // back is thereby tested with luma and chroma values that do not depend on the first
            // conversion. The merge further down reads this same noise.
            qen::test::fillNoise(planar, unsigned(w + h));
            Image back(209, size);
            ASSERT_EQ(back.convertFrom(planar), 1);
            Image expectedBack(209, size);
            libyuv::I420ToARGB(planar.m_planeData[0], w, planar.m_planeData[1], w / 2, planar.m_planeData[2],
                               w / 2, expectedBack.m_planeData[0], w * 4, w, h);
            EXPECT_EQ(allBytes(back), allBytes(expectedBack)) << "501 -> BGRA8";

            Image pairs(500, size);
            qen::test::fillNoise(pairs, unsigned(w * 3 + h));
            Image split(501, size);
            ASSERT_EQ(split.convertFrom(pairs), 1);
            Image expectedSplit(501, size);
            libyuv::CopyPlane(pairs.m_planeData[0], w, expectedSplit.m_planeData[0], w, w, h);
            // A row of pairs is w bytes long, w / 2 pairs of two bytes, so the source stride is w
            // while both split planes use w / 2.
            libyuv::SplitUVPlane(pairs.m_planeData[1], w, expectedSplit.m_planeData[1], w / 2,
                                 expectedSplit.m_planeData[2], w / 2, w / 2, h / 2);
            EXPECT_EQ(allBytes(split), allBytes(expectedSplit)) << "500 -> 501";

            Image merged(500, size);
            ASSERT_EQ(merged.convertFrom(planar), 1);
            Image expectedMerged(500, size);
            libyuv::CopyPlane(planar.m_planeData[0], w, expectedMerged.m_planeData[0], w, w, h);
            libyuv::MergeUVPlane(planar.m_planeData[1], w / 2, planar.m_planeData[2], w / 2,
                                 expectedMerged.m_planeData[1], w, w / 2, h / 2);
            EXPECT_EQ(allBytes(merged), allBytes(expectedMerged)) << "501 -> 500";

            // The camera's route to the screen, in two steps through a temporary 501 image.
            Image shown(209, size);
            ASSERT_EQ(shown.convertFrom(pairs), 1);
            Image expectedShown(209, size);
            // Splitting the pairs loses nothing, so going through 501 has to give the same bytes
            // as libyuv's direct conversion.
            libyuv::NV12ToARGB(pairs.m_planeData[0], w, pairs.m_planeData[1], w, expectedShown.m_planeData[0],
                               w * 4, w, h);
            EXPECT_EQ(allBytes(shown), allBytes(expectedShown)) << "500 -> BGRA8";
        }
    }
}

// Full-range BT.601 as JPEG defines it, in floating point.
struct FullRange {
    // Unrounded and unclamped, with u and v centred on 128.
    double y, u, v;
};
// Expects the bytes in the order R, G, B. White gives y = 255 and u = v = 128, since the weights
// of each chroma row add up to 0.
FullRange fullRange(const unsigned char* rgb) {
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    return {0.299 * r + 0.587 * g + 0.114 * b, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
            128 + 0.5 * r - 0.418688 * g - 0.081312 * b};
}

// Allows one step for rounding in integer arithmetic. The clamp is needed because the formula can
// leave the byte range: pure red gives v = 128 + 127.5 = 255.5, which a byte holds as 255 at most.
bool near(int value, double reference) {
    return std::abs(value - std::clamp(reference, 0.0, 255.0)) <= 1.0;
}

TEST_F(ImageYUVKernelsTest, RGBA8FollowsFullRangeWithTheBottomRightPixelsChroma) {
    for (const unsigned workers : workerCounts) {
        setWorkers(workers);
        // Five chroma rows, fewer than the largest worker count, and a width that is no multiple
        // of 4.
        const IVec2<int> size(34, 10);
        Image rgba(204, size);
        qen::test::fillNoise(rgba, workers);
        Image planar(501, size);
        ASSERT_EQ(planar.convertFrom(rgba), 1);
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                const unsigned char* pixel = rgba.m_planeData[0] + y * rgba.m_planeRowBytes[0] + x * 4;
                // ASSERT stops at the first wrong pixel, which keeps one mistake from being
                // reported for each pixel of the picture.
                ASSERT_TRUE(near(planar.m_planeData[0][y * size.x + x], fullRange(pixel).y)) << x << "," << y;
            }
        }
        for (int y = 0; y < size.y / 2; ++y) {
            for (int x = 0; x < size.x / 2; ++x) {
                // Chroma sample (x, y) belongs to pixel (2x + 1, 2y + 1): sample (0, 0) takes
                // pixel (1, 1), and the last one, (16, 4), takes pixel (33, 9), the picture's
                // last. An average over the block would not pass on noise.
                const FullRange bottomRight =
                    fullRange(rgba.m_planeData[0] + (2 * y + 1) * rgba.m_planeRowBytes[0] + (2 * x + 1) * 4);
                ASSERT_TRUE(near(planar.m_planeData[1][y * (size.x / 2) + x], bottomRight.u))
                    << x << "," << y;
                ASSERT_TRUE(near(planar.m_planeData[2][y * (size.x / 2) + x], bottomRight.v))
                    << x << "," << y;
            }
        }
    }
}

TEST_F(ImageYUVKernelsTest, WhiteTakesEachRangesWhite) {
    struct Row {
        FormatID from;
        // The luma that white must get: 255 from RGBA8, which converts to full range, and 235 from
        // BGRA8, which converts to limited range.
        int y;
    };
    for (const Row row : {Row{204, 255}, Row{209, 235}}) {
        SCOPED_TRACE(row.from);
        Image white(row.from, {16, 8});
        qen::test::fillUniform(white, {{255}});
        Image planar(501, {16, 8});
        ASSERT_EQ(planar.convertFrom(white), 1);
        EXPECT_EQ(qen::test::planeBytes(planar, 0),
                  qen::test::repeated(planar, 0, {static_cast<unsigned char>(row.y)}));
        // White has no colour, so both chroma planes sit at the neutral 128 in either range.
        EXPECT_EQ(qen::test::planeBytes(planar, 1), qen::test::repeated(planar, 1, {128}));
        EXPECT_EQ(qen::test::planeBytes(planar, 2), qen::test::repeated(planar, 2, {128}));
    }
}

// The full-range conversion of camera frames: banded, it equals libyuv's whole-frame JPEG one
// byte for byte for every worker count, and white and black take full range's ends.
TEST_F(ImageYUVKernelsTest, BGRA8ToFullRangeEqualsLibyuvsJPEGConversion) {
    for (const unsigned workers : workerCounts) {
        setWorkers(workers);
        for (const IVec2<int> size : evenSizes) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << size.x << "x" << size.y);
            const int w = size.x;
            const int h = size.y;
            Image bgra(209, size);
            qen::test::fillNoise(bgra, unsigned(w * h + 5));
            Image planar(501, size);
            // Called directly, because convertFrom takes BGRA8 to limited range, as the tests
            // above show. Sizes and row bytes therefore have to be passed by hand, plane by plane.
            qen::util::convertImage_BGRA8_Y1U2V2J(
                unsigned(w), unsigned(h), bgra.m_planeData[0], bgra.m_planeRowBytes[0], planar.m_planeData[0],
                planar.m_planeRowBytes[0], planar.m_planeData[1], planar.m_planeRowBytes[1],
                planar.m_planeData[2], planar.m_planeRowBytes[2]);
            Image expected(501, size);
            libyuv::ARGBToJ420(bgra.m_planeData[0], bgra.m_planeRowBytes[0], expected.m_planeData[0], w,
                               expected.m_planeData[1], w / 2, expected.m_planeData[2], w / 2, w, h);
            EXPECT_EQ(allBytes(planar), allBytes(expected));
        }
    }
    for (const unsigned char level : {0, 255}) {
        Image grey(209, {16, 8});
        qen::test::fillUniform(grey, {{level}});
        Image planar(501, {16, 8});
        qen::util::convertImage_BGRA8_Y1U2V2J(16, 8, grey.m_planeData[0], grey.m_planeRowBytes[0],
                                              planar.m_planeData[0], planar.m_planeRowBytes[0],
                                              planar.m_planeData[1], planar.m_planeRowBytes[1],
                                              planar.m_planeData[2], planar.m_planeRowBytes[2]);
        // Full range keeps the grey level as luma; a limited-range conversion would give 16 and
        // 235 here.
        EXPECT_EQ(qen::test::planeBytes(planar, 0), qen::test::repeated(planar, 0, {level}));
        EXPECT_EQ(qen::test::planeBytes(planar, 1), qen::test::repeated(planar, 1, {128}));
        EXPECT_EQ(qen::test::planeBytes(planar, 2), qen::test::repeated(planar, 2, {128}));
    }
}

// Packed 4:2:2 camera rows: limited range puts luma 16 and 235 at black and white, full range
// keeps them; UYVY holds the same samples in the other byte order; an odd last column repeats
// the one before it, and nothing is written past the row.
TEST_F(ImageYUVKernelsTest, PackedYUVTakesTheRangeOfItsMatrix) {
    using M = qen::YUVMatrix;
    // Each row names a matrix, a luma byte and the grey it must become. Limited range stretches
    // 16..235 over 0..255, roughly (y - 16) * 255 / 219, so 235 gives 255, whereas the full
    // matrices leave 235 as it is.
    const struct {
        M matrix;
        unsigned char y;
        int grey;
    } cases[] = {
        {M::BT601Limited, 16, 0},    {M::BT601Limited, 235, 255}, {M::BT709Limited, 16, 0},
        {M::BT709Limited, 235, 255}, {M::BT601Full, 16, 16},      {M::BT601Full, 235, 235},
        {M::BT709Full, 0, 0},        {M::BT709Full, 255, 255},
    };
    for (const auto& row : cases) {
        for (const bool uyvy : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << int(row.matrix) << " " << int(row.y) << (uyvy ? " UYVY" : " YUYV"));
            // Packed 4:2:2 stores two pixels in 4 bytes, so 5 pixels need three groups, 12 bytes.
            // Each output row has 4 spare bytes after its 20 bytes of pixels, to catch writes past
            // the end.
            constexpr int Width = 5, Height = 2, SourceRowBytes = 12, RowBytes = Width * 4 + 4;
            Bytes source(SourceRowBytes * Height);
            // Luma sits on the even bytes of YUYV and on the odd bytes of UYVY. Every other byte
            // is neutral chroma, so all three colour channels come out as the same grey whichever
            // matrix is used. A source row has an even length, so the pattern starts afresh in
            // each row.
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = (i % 2 == (uyvy ? 1u : 0u)) ? row.y : 128;
            // Fills the output with a marker value that the spare bytes must still hold
            // afterwards.
            Bytes out(RowBytes * Height, 0x5A);
            (uyvy ? qen::util::convertImage_UYVY_BGRA8 : qen::util::convertImage_YUYV_BGRA8)(
                Width, Height, source.data(), SourceRowBytes, out.data(), RowBytes, row.matrix);
            for (int y = 0; y < Height; ++y) {
                for (int x = 0; x < Width; ++x) {
                    const unsigned char* pixel = out.data() + y * RowBytes + x * 4;
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(pixel[c], row.grey, 1) << x << "," << y << " channel " << c;
                    // The source has no alpha, so the conversion has to supply an opaque one.
                    EXPECT_EQ(pixel[3], 255);
                }
                // Bytes 20 to 23 of each row are the spare ones.
                EXPECT_EQ(Bytes(out.data() + y * RowBytes + Width * 4, out.data() + (y + 1) * RowBytes),
                          Bytes(4, 0x5A))
                    << "written past row " << y;
            }
        }
    }
}

TEST_F(ImageYUVKernelsTest, Layout502SwapsTheChromaPlanes) {
    for (const FormatID from : {204, 209}) {
        SCOPED_TRACE(from);
        Image source(from, {20, 12});
        // Noise makes the two chroma planes differ, without which swapped planes would look the
        // same as unswapped ones.
        qen::test::fillNoise(source, 11);
        Image uv(501, {20, 12});
        Image vu(502, {20, 12});
        ASSERT_EQ(uv.convertFrom(source), 1);
        ASSERT_EQ(vu.convertFrom(source), 1);
        EXPECT_EQ(qen::test::planeBytes(vu, 0), qen::test::planeBytes(uv, 0));
        EXPECT_EQ(qen::test::planeBytes(vu, 1), qen::test::planeBytes(uv, 2));
        EXPECT_EQ(qen::test::planeBytes(vu, 2), qen::test::planeBytes(uv, 1));
        // And back: 502 to BGRA8 reads its planes the other way round.
        Image fromUV(209, {20, 12});
        Image fromVU(209, {20, 12});
        ASSERT_EQ(fromUV.convertFrom(uv), 1);
        ASSERT_EQ(fromVU.convertFrom(vu), 1);
        // Both images came from one source and differ only in plane order, so equal pixels show
        // that the order is undone on the way back.
        EXPECT_EQ(allBytes(fromVU), allBytes(fromUV));
    }
}

TEST_F(ImageYUVKernelsTest, OddHeightLeavesTheLastLumaRowAlone) {
    struct Row {
        FormatID from, to;
    };
    // Covers conversions to and from planar chroma in both plane orders, and the split and merge
    // of pairs, each of which handles luma rows in its own way.
    const Row rows[] = {{209, 501}, {209, 502}, {204, 501}, {204, 502},
                        {501, 209}, {502, 209}, {500, 501}, {501, 500}};
    for (const unsigned workers : workerCounts) {
        setWorkers(workers);
        for (const Row row : rows) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << row.from << " -> " << row.to);
            // Seven rows have 7 / 2 = 3 chroma rows, which serve luma rows 0 to 5; row 6 has no
            // chroma of its own.
            const IVec2<int> size(10, 7);
            Image source(row.from, size);
            qen::test::fillNoise(source, 13);
            Image destination(row.to, size);
            // Marks every plane beforehand, so a row that was never written can be recognised.
            qen::test::fillUniform(destination, {{0xA5}, {0xA5}, {0xA5}});
            ASSERT_EQ(destination.convertFrom(source), 1);
            const int rowBytes = destination.m_planeRowBytes[0];
            // Starts row 6 of the destination. A row is 40 bytes when the destination is BGRA8 and
            // 10 when it is a luma plane.
            const unsigned char* last = destination.m_planeData[0] + (size.y - 1) * rowBytes;
            EXPECT_EQ(Bytes(last, last + rowBytes), Bytes(size_t(rowBytes), 0xA5));
            // The row above it was converted.
            EXPECT_NE(Bytes(last - rowBytes, last), Bytes(size_t(rowBytes), 0xA5));
        }
    }
}

// Each source plane in its own allocation of exactly its size, so the address sanitizer sees any
// read past a plane; the destination's bytes that belong to no plane must keep their value.
TEST_F(ImageYUVKernelsTest, OddWidthsStayInsideThePlanes) {
    for (const unsigned workers : workerCounts) {
        setWorkers(workers);
        // Width 7 has 3 chroma columns and one luma column left over. Width 1 has no chroma
        // columns at all. The 33 x 5 case combines an odd width with an odd height.
        for (const IVec2<int> size : {IVec2<int>(7, 6), IVec2<int>(1, 4), IVec2<int>(33, 5)}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << size.x << "x" << size.y);
            const int w = size.x;
            const int h = size.y;
            const int cw = w / 2;
            const int ch = h / 2;

            Bytes bgra(size_t(w) * h * 4);
            qen::test::fillNoise(bgra.data(), bgra.size(), 17);
            Image planar(501, size);
            qen::test::fillUniform(planar, {{0xA5}, {0xA5}, {0xA5}});
            // The end of the last plane, which lies before the end of the buffer for these sizes.
            // At 7 x 6 the planes take 42 + 2 * 9 = 60 bytes of 63, leaving 3 that belong to
            // nobody.
            const size_t planeEnd = size_t(w) * h + 2 * size_t(cw) * ch;
            // Taken after the fill and before the conversion, so that whatever the tail holds at
            // this point is what must remain.
            const Bytes tailBefore(planar.m_buffer.data() + planeEnd,
                                   planar.m_buffer.data() + planar.m_buffer.length());
            // This form takes bare pointers and row bytes, which lets the source be an allocation
            // of exactly w * h * 4 bytes.
            ASSERT_EQ(planar.convertFrom(w, h, 209, bgra.data(), w * 4), 1);
            EXPECT_EQ(
                Bytes(planar.m_buffer.data() + planeEnd, planar.m_buffer.data() + planar.m_buffer.length()),
                tailBefore);
            // libyuv makes (w + 1) / 2 chroma samples a row; the first w / 2 are ours.
            Bytes y(size_t(w) * h), u(size_t((w + 1) / 2) * ((h + 1) / 2)), v(u.size());
            libyuv::ARGBToI420(bgra.data(), w * 4, y.data(), w, u.data(), (w + 1) / 2, v.data(), (w + 1) / 2,
                               w, h);
            // Only the rows that have chroma are compared: 2 * ch is 4 of the 5 rows at height 5.
            for (int row = 0; row < 2 * ch; ++row)
                EXPECT_EQ(Bytes(planar.m_planeData[0] + row * w, planar.m_planeData[0] + (row + 1) * w),
                          Bytes(y.data() + row * w, y.data() + (row + 1) * w));
            // The two sides step differently, cw bytes per row here and (w + 1) / 2 in libyuv's
            // planes. At width 7 that is 3 against 4, and the fourth sample is skipped. At width 1
            // both ranges are empty.
            for (int row = 0; row < ch; ++row) {
                EXPECT_EQ(Bytes(planar.m_planeData[1] + row * cw, planar.m_planeData[1] + (row + 1) * cw),
                          Bytes(u.data() + row * ((w + 1) / 2), u.data() + row * ((w + 1) / 2) + cw));
                EXPECT_EQ(Bytes(planar.m_planeData[2] + row * cw, planar.m_planeData[2] + (row + 1) * cw),
                          Bytes(v.data() + row * ((w + 1) / 2), v.data() + row * ((w + 1) / 2) + cw));
            }

            // Back to BGRA8 from exact-size planes: the last column takes its left neighbour's chroma.
            Bytes sy(size_t(w) * h), su(size_t(cw) * ch), sv(su.size());
            qen::test::fillNoise(sy.data(), sy.size(), 19);
            qen::test::fillNoise(su.data(), su.size(), 23);
            qen::test::fillNoise(sv.data(), sv.size(), 29);
            Image back(209, size);
            // At width 1 the chroma planes have no bytes, and null is passed in their place. The
            // conversion has to cope with that and still write the luma column.
            ASSERT_EQ(back.convertFrom(w, h, 501, sy.data(), w, su.empty() ? nullptr : su.data(), cw,
                                       sv.empty() ? nullptr : sv.data(), cw),
                      1);
            for (int row = 0; row < 2 * ch; ++row) {
                for (int x = 0; x < w; ++x) {
                    // At width 7, column 6 would ask for chroma sample 3, but the last one is 2,
                    // so it shares the sample of columns 4 and 5. With no chroma columns this
                    // becomes -1, which is never used as an index because the next lines then
                    // choose 128.
                    const int chroma = std::min(x / 2, cw - 1);
                    // One chroma sample covers two luma samples in a row, so the single pixel is
                    // doubled to form a complete 2 x 1 picture for libyuv. Only the first four
                    // bytes of its result are compared.
                    const unsigned char py[2] = {sy[size_t(row * w + x)], sy[size_t(row * w + x)]};
                    // Without any chroma column the pixel has to come out grey, which is what
                    // neutral 128 gives.
                    const unsigned char pu = cw ? su[size_t((row / 2) * cw + chroma)] : 128;
                    const unsigned char pv = cw ? sv[size_t((row / 2) * cw + chroma)] : 128;
                    unsigned char expected[8];
                    libyuv::I420ToARGB(py, 2, &pu, 1, &pv, 1, expected, 8, 2, 1);
                    const unsigned char* got = back.m_planeData[0] + row * w * 4 + x * 4;
                    ASSERT_EQ(Bytes(got, got + 4), Bytes(expected, expected + 4)) << x << "," << row;
                }
            }

            // Split and merge of exact-size chroma rows.
            Bytes pairs(size_t(cw) * 2 * ch);
            qen::test::fillNoise(pairs.data(), pairs.size(), 31);
            Image split(501, size);
            // A row of pairs is 2 * cw bytes, 6 at width 7, one byte less than the luma row.
            // Reading a whole luma width from it would run past the allocation on the last row.
            ASSERT_EQ(
                split.convertFrom(w, h, 500, sy.data(), w, pairs.empty() ? nullptr : pairs.data(), 2 * cw),
                1);
            Image merged(500, size);
            ASSERT_EQ(merged.convertFrom(w, h, 501, sy.data(), w, su.empty() ? nullptr : su.data(), cw,
                                         sv.empty() ? nullptr : sv.data(), cw),
                      1);
            for (int row = 0; row < ch; ++row) {
                for (int x = 0; x < cw; ++x) {
                    // U is the even byte of a pair and V the odd one. In row 1 at width 7, sample
                    // 2 of the split planes comes from bytes 1 * 6 + 4 = 10 and 11.
                    EXPECT_EQ(split.m_planeData[1][row * cw + x], pairs[size_t(row * 2 * cw + 2 * x)]);
                    EXPECT_EQ(split.m_planeData[2][row * cw + x], pairs[size_t(row * 2 * cw + 2 * x + 1)]);
                    // The same rule in the other direction, with the merged row also 2 * cw bytes
                    // long.
                    EXPECT_EQ(merged.m_planeData[1][row * 2 * cw + 2 * x], su[size_t(row * cw + x)]);
                    EXPECT_EQ(merged.m_planeData[1][row * 2 * cw + 2 * x + 1], sv[size_t(row * cw + x)]);
                }
            }
        }
    }
}

// Without a System there are no workers: the kernels run on the calling thread, not never.
TEST(ImageYUVKernelsWithoutSystemTest, RunsOnTheCallingThread) {
    // The test only means something while no System exists, so it stops here if one is still
    // alive.
    ASSERT_EQ(qen::internal::g_system, nullptr);
    Image bgra(209, {8, 4});
    qen::test::fillNoise(bgra, 37);
    Image planar(501, {8, 4});
    // Zeroes the planes so that a conversion which did nothing cannot pass: limited-range luma is
    // at least 16, so libyuv's result has no zero luma.
    qen::test::fillUniform(planar, {{0}, {0}, {0}});
    ASSERT_EQ(planar.convertFrom(bgra), 1);
    Image expected(501, {8, 4});
    // The row bytes are written out for 8 x 4: 8 * 4 = 32 for BGRA8, 8 for luma and 4 for each
    // chroma plane.
    libyuv::ARGBToI420(bgra.m_planeData[0], 32, expected.m_planeData[0], 8, expected.m_planeData[1], 4,
                       expected.m_planeData[2], 4, 8, 4);
    EXPECT_EQ(allBytes(planar), allBytes(expected));
}

} // namespace
