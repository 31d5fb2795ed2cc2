// qen::util::barcode2String and qen::L8Source: every fixture read from 640 × 480 frames as BGRA8
// and as YUV 500, at full and half size; YUV and grey frames read in place, others through a
// grey copy that leaves the caller's frame alone; a frame without a code gives an empty text and
// the reader's two lines; frames that cannot be read never reach the reader; and the text, a
// patient identifier, never reaches the log.
#include "core/media/qenBarcode.h"

#include "support/qenBarcodeFrames.h"
#include "support/qenBuildPath.h"
#include "support/qenImageFixtures.h"
#include "support/qenLogLines.h"

#include <ZXing/ImageView.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qen::Image;
using qen::L8Source;
using qen::SmartPointer;
using qen::test::LogLines;

// Built once at namespace scope, before any test runs; the fixture loads below take their
// directory from it.
const std::string DataDirectory = qen::test::buildPath(QEN_TEST_DATA_DIR);

// Each fixture is read four times, two layouts by two sizes, and the trace names the combination
// that failed.
TEST(BarcodeTest, ReadsEveryFixtureInEveryFrameLayoutAndAtHalfSize) {
    for (const qen::test::BarcodeFixture& fixture : qen::test::barcodeFixtures())
        for (bool yuv : {false, true})
            for (int shrink : {1, 2}) {
                SCOPED_TRACE(std::string(fixture.file) + (yuv ? " as 500" : " as BGRA8") +
                             (shrink == 2 ? " at half size" : ""));
                SmartPointer<Image> frame;
                // ASSERT ends the whole test here, so a fixture that fails to load is never handed
                // to the reader as a missing frame.
                ASSERT_TRUE(qen::test::barcodeFrame(DataDirectory, fixture, yuv, shrink, frame));
                EXPECT_EQ(std::string(qen::util::barcode2String(frame.get())), fixture.text);
            }
}

TEST(BarcodeTest, LuminanceLayoutsAreReadInPlace) {
    for (qen::FormatID format : {500, 501, 502, 503, 102, 201}) {
        SCOPED_TRACE(format);
        Image frame(format, {64, 48});
        L8Source source(&frame);
        ASSERT_TRUE(source.isReadable());
        EXPECT_TRUE(source.isInPlace());
        const ZXing::ImageView view = source.getView();
        // Address equality is what proves the read is in place: a copy with the same pixels would
        // sit elsewhere.
        EXPECT_EQ(view.data(0, 0), frame.m_planeData[0]);
        EXPECT_EQ(view.format(), ZXing::ImageFormat::Lum);
        // One byte per pixel and no row padding at this width, so the stride equals the width of
        // 64.
        EXPECT_EQ(view.rowStride(), 64);
        EXPECT_EQ(view.width(), 64);
        EXPECT_EQ(view.height(), 48);
    }
}

TEST(BarcodeTest, ColourFramesAreReadThroughAGreyCopy) {
    for (qen::FormatID format : {209, 204, 203}) {
        SCOPED_TRACE(format);
        Image frame(format, {32, 16});
        qen::test::fillNoise(frame, 7);
        // The snapshot must be taken before the source exists, since the conversion may run as
        // early as its constructor.
        const std::vector<unsigned char> before(frame.m_planeData[0],
                                                frame.m_planeData[0] + frame.m_planeBytes[0]);
        L8Source source(&frame);
        ASSERT_TRUE(source.isReadable());
        EXPECT_FALSE(source.isInPlace());
        const ZXing::ImageView view = source.getView();
        ASSERT_EQ(view.rowStride(), 32);
        // Grey is the mean of the three colour bytes (alpha aside).
        const int bytesPerPixel = format == 203 ? 3 : 4;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                // Rows advance by the frame's own row bytes, not by width times pixel size, so
                // padding at a row's end would not shift the pixels compared.
                const unsigned char* p =
                    frame.m_planeData[0] + y * frame.m_planeRowBytes[0] + x * bytesPerPixel;
                // The sum is an int, so 255 * 3 = 765 does not wrap, and the division truncates:
                // 10, 20 and 32 give 62 / 3 = 20. A mean also makes the order of the colour bytes
                // irrelevant.
                ASSERT_EQ(*view.data(x, y), (p[0] + p[1] + p[2]) / 3) << x << "," << y;
            }
        EXPECT_TRUE(std::equal(before.begin(), before.end(), frame.m_planeData[0]))
            << "the caller's frame changed";
    }
}

TEST(BarcodeTest, FrameWithoutCodeGivesEmptyTextAndTheReadersLines) {
    for (bool yuv : {false, true}) {
        SCOPED_TRACE(yuv ? "500" : "BGRA8");
        Image blank(209, {640, 480});
        qen::test::fillNoise(blank, 3);
        // The BGRA8 case wraps a heap copy, because the smart pointer must not own the local
        // image.
        SmartPointer<Image> frame =
            yuv ? qen::test::yuvFrameOf(blank) : SmartPointer<Image>(new Image(blank));
        // Capture starts after the frame is made, so the exact count of two covers the read alone.
        LogLines log;
        EXPECT_TRUE(qen::util::barcode2String(frame.get()).empty());
        const std::vector<LogLines::Line> lines = log.lines();
        // ASSERT guards the indexing of both lines below.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].level, qen::logging::Info);
        EXPECT_NE(lines[0].text.find("READEREXCEPTION: No Barcode detected"), std::string::npos);
        EXPECT_EQ(lines[1].level, qen::logging::Info);
        EXPECT_FALSE(lines[1].text.empty());
    }
}

TEST(BarcodeTest, UnreadableFramesNeverReachTheReader) {
    struct Row {
        const char* name;
        Image* frame;
        // True if the failed grey conversion must log its error, exactly once; the other rows must
        // log none.
        bool conversionLine;
    };
    Image zeroWidth(500, {0, 480});
    Image zeroHeight(209, {640, 0});
    Image freed(500, {64, 64});
    // Unlike the image never initialised, this one had valid planes before losing them.
    freed.free();
    Image alphaOnly(205, {64, 64}); // no route to grey
    Image empty;
    const Row rows[] = {
        {"null", nullptr, false}, {"zero width", &zeroWidth, false},    {"zero height", &zeroHeight, false},
        {"freed", &freed, false}, {"never initialised", &empty, false}, {"alpha only", &alphaOnly, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogLines log;
        EXPECT_TRUE(qen::util::barcode2String(row.frame).empty());
        EXPECT_EQ(log.count(qen::logging::Info, "READEREXCEPTION"), 0);
        EXPECT_EQ(log.count(qen::logging::Error, "can not convert incoming camera format for barcode reader"),
                  row.conversionLine ? 1 : 0);
        // Checked after the counts, so that nothing this second source logs can alter them.
        EXPECT_FALSE(L8Source(row.frame).isReadable());
    }
}

TEST(BarcodeTest, TextNeverReachesTheLog) {
    SmartPointer<Image> frame;
    ASSERT_TRUE(qen::test::barcodeFrame(DataDirectory, qen::test::barcodeFixtures()[0], true, 1, frame));
    LogLines log;
    // ASSERT because the searches below would pass without meaning if no text had been read.
    ASSERT_EQ(std::string(qen::util::barcode2String(frame.get())), "PAT-0001234");
    for (const LogLines::Line& line : log.lines()) {
        // Prefix and digits are searched separately, so a line holding only part of the text fails
        // too.
        EXPECT_EQ(line.text.find("PAT-"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("0001234"), std::string::npos) << line.text;
    }
    // The length may be logged: "PAT-" is 4 bytes and "0001234" is 7, which makes 11.
    EXPECT_EQ(log.count(qen::logging::Info, "11 bytes"), 1);
}

} // namespace
