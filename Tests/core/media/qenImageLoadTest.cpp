// qen::Image::loadFrom: PNG files of every colour type, bit depth and interlacing, written with
// libpng, load as RGBA8 equal to libpng's own decode; bad files of every kind (empty, text,
// truncated, bad CRCs, bad Adler-32, a directory, a FIFO, a device, a file past the size bound,
// a picture declaring more than the limits) fail with one line and leave the image as it was; a
// smaller picture reuses a larger buffer.
#include "core/media/qenImage.h"

#include "core/io/qenMemoryMap.h"
#include "core/types/qenSmartPointer.h"
#include "lodepng/qenUtilLodePNG.h"
#include "support/qenHostileFiles.h"
#include "support/qenImageFixtures.h"
#include "support/qenPNGFixtures.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::Image;
using qen::IVec2;
using qen::test::Bytes;
using qen::test::PNGPicture;

class ImageLoadTest : public qen::test::TemporaryDirectoryTest {
protected:
    // Returns the full path by value. Callers may pass its c_str() straight to loadFrom, because
    // the temporary lives until the end of that statement, but must not keep the pointer. Several
    // loops reuse one name and so count on the new content replacing the old.
    std::string writeFile(const std::string& name, const std::string& content) {
        temp.write(name, content);
        return temp / name;
    }
};

// Reading plane 0 is enough because the images in these tests are in single-plane formats: 201,
// 203 or the loaded 204.
Bytes pixelsOf(const Image& image) {
    return qen::test::planeBytes(image, 0);
}

// A recipe for one generated picture. The colour types are libpng's constants, and
// transparentEntries is non-zero in palette rows alone, since the alpha list it fills belongs to
// the palette.
struct PictureRow {
    const char* name;
    int colorType;
    int bitDepth;
    bool interlaced;
    int transparentEntries; // palette entries given an alpha by a tRNS chunk
};

TEST_F(ImageLoadTest, DecodesEveryColourTypeAsLibpngDoes) {
    const PictureRow rows[] = {
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, 0},
        {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, false, 0},
        {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, false, 0},
        {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false, 0},
        {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, 0},
        {"grey and alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 0},
        {"grey and alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 0},
        {"palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1, false, 0},
        {"palette 4-bit", PNG_COLOR_TYPE_PALETTE, 4, false, 0},
        {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8, false, 0},
        {"palette 8-bit with tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, 100},
        {"palette 2-bit with tRNS", PNG_COLOR_TYPE_PALETTE, 2, false, 3},
        {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false, 0},
        {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, false, 0},
        {"RGBA 8-bit", PNG_COLOR_TYPE_RGBA, 8, false, 0},
        {"RGBA 16-bit", PNG_COLOR_TYPE_RGBA, 16, false, 0},
        {"Adam7 RGBA 8-bit", PNG_COLOR_TYPE_RGBA, 8, true, 0},
        {"Adam7 grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, true, 0},
        {"Adam7 palette 4-bit with tRNS", PNG_COLOR_TYPE_PALETTE, 4, true, 5},
        {"Adam7 RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, true, 0},
    };
    // The expected pixels are not written down by hand: the same file bytes are decoded by libpng
    // and by loadFrom, and the two results must match byte for byte, including how 16-bit samples
    // are reduced to 8 bits.
    for (const PictureRow& row : rows) {
        SCOPED_TRACE(row.name);
        // 13 × 9: rows that end inside a byte, and Adam7 passes of uneven sizes.
        PNGPicture picture = qen::test::makePNGPicture(row.colorType, row.bitDepth, 13, 9, row.interlaced, 3);
        // Gives entry i the alpha i * 37, wrapped at 256: 0, 37, 74 and so on up to 222, then 259
        // becomes 3. Entries past the count stay opaque by the PNG rules, so each tRNS row mixes
        // listed and unlisted entries, such as 3 of the 4 colours at 2 bits.
        for (int i = 0; i < row.transparentEntries; ++i)
            picture.paletteAlpha.push_back(static_cast<unsigned char>(i * 37));
        const std::string file = qen::test::encodePNG(picture);
        ASSERT_FALSE(file.empty());
        std::vector<unsigned char> expected;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(qen::test::decodePNGToRGBA8(file, expected, width, height));

        Image image;
        qen::test::LogCapture log;
        ASSERT_TRUE(image.loadFrom(writeFile("picture.png", file).c_str()));
        EXPECT_TRUE(log.text().empty()) << log.text();
        // Format 204 is required for every colour type and depth, so callers of loadFrom need not
        // handle a grey or palette layout.
        EXPECT_EQ(image.getImageFormat(), 204);
        EXPECT_EQ(image.m_planeSize[0], IVec2<int>(width, height));
        EXPECT_EQ(pixelsOf(image), expected);
    }
}

TEST_F(ImageLoadTest, GreyBecomesOpaqueRGBA8) {
    PNGPicture picture = qen::test::makePNGPicture(PNG_COLOR_TYPE_GRAY, 8, 3, 2);
    // Replaces the generated samples with six known ones, one byte for each pixel of the 3x2
    // picture. Changing the size or depth above means changing this list too.
    picture.samples = {0, 50, 100, 150, 200, 255};
    Image image;
    ASSERT_TRUE(image.loadFrom(writeFile("grey.png", qen::test::encodePNG(picture)).c_str()));
    EXPECT_EQ(image.getImageFormat(), 204);
    EXPECT_EQ(image.m_planeSize[0], IVec2<int>(3, 2));
    // Three pixels of four bytes give 12, so rows are packed with no padding.
    EXPECT_EQ(image.m_planeRowBytes[0], 12);
    Bytes expected;
    for (unsigned char g : picture.samples)
        expected.insert(expected.end(), {g, g, g, 255});
    EXPECT_EQ(pixelsOf(image), expected);
}

// The first picture needs 64 * 64 * 4 = 16,384 bytes and the second 3 * 2 * 4 = 24, so the second
// fits in the buffer that is already there.
TEST_F(ImageLoadTest, ASmallerPictureKeepsTheLargerBuffer) {
    Image image;
    ASSERT_TRUE(image.loadFrom(writeFile("large.png", qen::test::encodePNG(qen::test::makePNGPicture(
                                                          PNG_COLOR_TYPE_RGBA, 8, 64, 64)))
                                   .c_str()));
    // The address is kept for comparison and never read through. The capacity is compared as well,
    // because an allocator may hand out the same address again for a new, smaller block.
    const unsigned char* buffer = image.m_buffer.data();
    const unsigned capacity = image.m_buffer.capacity();
    const PNGPicture small = qen::test::makePNGPicture(PNG_COLOR_TYPE_RGB, 8, 3, 2, false, 9);
    const std::string file = qen::test::encodePNG(small);
    ASSERT_TRUE(image.loadFrom(writeFile("small.png", file).c_str()));
    EXPECT_EQ(image.m_buffer.data(), buffer);
    EXPECT_EQ(image.m_buffer.capacity(), capacity);
    EXPECT_EQ(image.m_planeSize[0], IVec2<int>(3, 2));
    std::vector<unsigned char> expected;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(qen::test::decodePNGToRGBA8(file, expected, width, height));
    EXPECT_EQ(pixelsOf(image), expected);
}

TEST_F(ImageLoadTest, AnEmptyFileFailsToMap) {
    // A known picture is put in first, so the checks at the end can show that a failed load left
    // both format and pixels alone.
    Image image(201, {2, 2});
    qen::test::fillUniform(image, {{42}});
    qen::test::LogCapture log;
    EXPECT_FALSE(image.loadFrom(writeFile("empty.png", "").c_str()));
    const std::vector<std::string> logged = log.lines();
    ASSERT_EQ(logged.size(), 1u) << log.text();
    // An empty file is stopped at the mapping step, before the decoder, so its line differs from
    // those of the other bad files. A search is used because the line may carry more text around
    // this part.
    EXPECT_NE(logged[0].find("[ERROR] memory mapping file failed, size=0"), std::string::npos);
    EXPECT_EQ(image.getImageFormat(), 201);
    // Round brackets matter: Bytes(4, 42) is four bytes of 42, while Bytes{4, 42} would be the two
    // bytes 4 and 42.
    EXPECT_EQ(pixelsOf(image), Bytes(4, 42));
}

// Takes the offset of a chunk's length field and returns the offset just past its CRC. The 12
// added bytes are length, type and CRC at 4 each: IHDR at offset 8 with 13 data bytes ends at 8 +
// 12 + 13 = 33. The file must hold at least the 4 length bytes there, as nothing is checked.
size_t chunkEnd(const std::string& file, size_t offset) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data() + offset);
    // PNG lengths are big-endian. The bytes are widened before the shift, since a first byte of
    // 128 or more shifted by 24 would not fit a 32-bit int.
    const size_t length = size_t(bytes[0]) << 24 | size_t(bytes[1]) << 16 | size_t(bytes[2]) << 8 | bytes[3];
    return offset + 12 + length;
}

// The decoder's line: "[ERROR] error <code>: <LodePNG's text>".
bool isDecoderError(const std::string& line) {
    const std::string prefix = "[ERROR] error ";
    size_t position = prefix.size();
    if (line.compare(0, position, prefix) != 0)
        return false;
    // Finds where the error number ends. In "[ERROR] error 57: x" the prefix is 14 long, so digits
    // becomes 16, and ": " must stand there with at least one character after it.
    const size_t digits = line.find_first_not_of("0123456789", position);
    // The npos test has to come before the second compare, which throws when its position lies
    // past the end of the string.
    return digits != position && digits != std::string::npos && line.compare(digits, 2, ": ") == 0 &&
           line.size() > digits + 2;
}

TEST_F(ImageLoadTest, BadFilesFailWithOneLineAndLeaveTheImageAlone) {
    PNGPicture picture = qen::test::makePNGPicture(PNG_COLOR_TYPE_RGBA, 8, 16, 16, false, 5);
    // The text makes the encoder write a tEXt chunk, which the bad ancillary CRC case needs; the
    // ASSERT on its offset catches a file without one.
    picture.text = "made by the loader's test";
    const std::string good = qen::test::encodePNG(picture);
    const size_t ihdr = qen::test::findPNGChunk(good, "IHDR");
    const size_t text = qen::test::findPNGChunk(good, "tEXt");
    const size_t idat = qen::test::findPNGChunk(good, "IDAT");
    ASSERT_NE(text, std::string::npos);
    ASSERT_NE(idat, std::string::npos);

    std::string badCriticalCRC = good;
    // The last byte before the chunk's end is the last byte of its CRC, so flipping one bit there
    // breaks the checksum and leaves the data intact.
    badCriticalCRC[chunkEnd(good, ihdr) - 1] ^= 1;
    std::string badAncillaryCRC = good;
    badAncillaryCRC[chunkEnd(good, text) - 1] ^= 1;
    // The zlib stream's Adler-32 ends the IDAT data; the chunk's CRC is made right again.
    std::string badAdler = good;
    // The CRC fills the last four bytes of the chunk, so the fifth from the end is the last data
    // byte, here the last byte of the Adler-32.
    badAdler[chunkEnd(good, idat) - 5] ^= 1;
    qen::test::rewritePNGChunkCRC(badAdler, idat);
    std::string corruptData = good;
    // The data starts 8 bytes into the chunk, after length and type. Four bytes further is past
    // the two-byte zlib header, so the damage hits the compressed stream itself. The CRC is then
    // recomputed, otherwise the load would fail on that first.
    corruptData[idat + 8 + 4] ^= 0x55;
    qen::test::rewritePNGChunkCRC(corruptData, idat);

    struct Row {
        const char* name;
        std::string content;
    };
    // The cuts are chosen by structure. 20 bytes are the signature, IHDR's length and type, and
    // the width, with the height missing. idat + 30 leaves 22 bytes of compressed data. Dropping
    // the last 12 bytes removes exactly the empty IEND chunk, so a file with all its pixels must
    // still fail without it.
    const Row rows[] = {
        {"text", "This is no picture at all.\n"},
        {"signature only", good.substr(0, 8)},
        {"truncated in the header", good.substr(0, 20)},
        {"truncated in the data", good.substr(0, idat + 30)},
        {"truncated before the end chunk", good.substr(0, good.size() - 12)},
        {"bad critical CRC", badCriticalCRC},
        {"bad ancillary CRC", badAncillaryCRC},
        {"bad Adler-32", badAdler},
        {"corrupt compressed data", corruptData},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The starting image is 203, a format loadFrom does not produce, so a format or size
        // replaced before the decode failed would show.
        Image image(203, {2, 1});
        qen::test::fillUniform(image, {{1, 2, 3}});
        const std::string path = writeFile("bad.png", row.content);
        qen::test::LogCapture log;
        EXPECT_FALSE(image.loadFrom(path.c_str()));
        const std::vector<std::string> logged = log.lines();
        ASSERT_EQ(logged.size(), 1u) << log.text();
        EXPECT_TRUE(isDecoderError(logged[0])) << logged[0];
        EXPECT_EQ(image.getImageFormat(), 203);
        EXPECT_EQ(image.m_planeSize[0], IVec2<int>(2, 1));
        // The extra brackets keep the preprocessor from splitting the macro argument at the commas
        // inside the braces.
        EXPECT_EQ(pixelsOf(image), (Bytes{1, 2, 3, 1, 2, 3}));
    }
}

TEST_F(ImageLoadTest, PathsThatAreNoFileFailWithOneLine) {
    temp.makeDirectory("folder.png");
    for (const std::string& path : {temp / "folder.png", temp / "missing.png"}) {
        SCOPED_TRACE(path);
        Image image(201, {1, 1});
        qen::test::fillUniform(image, {{7}});
        qen::test::LogCapture log;
        EXPECT_FALSE(image.loadFrom(path.c_str()));
        // The two paths may fail in different ways, so one line is required but not its text.
        EXPECT_EQ(log.lines().size(), 1u) << log.text();
        EXPECT_EQ(pixelsOf(image), Bytes{7});
    }
}

// What a resource folder may hold in place of a picture: each fails at once, with one line,
// the image untouched. Without the checks a FIFO would hang the load and /dev/zero or a file
// past the bound would be read.
TEST_F(ImageLoadTest, PicturesThatAreNoBoundedRegularFileAreRefusedAtOnce) {
    int row = 0;
    for (const qen::test::HostileFile& hostile : qen::test::hostileFiles()) {
        SCOPED_TRACE(hostile.kind);
        // Each kind gets a name of its own, so making one never meets what an earlier round left
        // in the directory.
        const std::string name = "picture" + std::to_string(row++) + ".png";
        // One byte above the bound is the smallest size that must be refused.
        if (!hostile.make(temp, name, Image::MaxFileSize + 1))
            continue; // a device node needs privileges; the link to /dev/zero stands in for it
        Image image(201, {1, 1});
        qen::test::fillUniform(image, {{7}});
        qen::test::LogCapture log;
        EXPECT_FALSE(image.loadFrom((temp / name).c_str()));
        const std::vector<std::string> logged = log.lines();
        ASSERT_EQ(logged.size(), 1u) << log.text();
        // Refused before the decoder saw a byte.
        EXPECT_FALSE(isDecoderError(logged[0])) << logged[0];
        EXPECT_EQ(pixelsOf(image), Bytes{7});
    }
}

// Restores the process-wide decode limits when the test ends.
class LimitsGuard {
public:
    // Saves the limits on construction and puts them back on destruction, which also happens when
    // a failed ASSERT returns early from the test.
    LimitsGuard()
        : m_saved(qen::util::getRawImageLimits()) {}
    ~LimitsGuard() { qen::util::setRawImageLimits(m_saved); }

private:
    qen::util::RawImageLimits m_saved;
};

TEST_F(ImageLoadTest, RefusesPicturesDeclaringMoreThanTheLimits) {
    // The guard must come before the first setRawImageLimits call, or it would save and later
    // restore the test's own values.
    LimitsGuard guard;
    qen::util::setRawImageLimits(qen::util::RawImageLimits());
    struct Row {
        unsigned width, height;
    };
    // Above the default width, height, and decoded bytes (256 MiB); and beyond 32-bit sizes.
    for (const Row row : {Row{16385, 1}, Row{1, 16385}, Row{8192, 8193}, Row{16384, 16384}}) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
        // The check goes by the size the file declares, at four bytes a pixel. 8192x8192 is
        // exactly 256 MiB, so 8192x8193 is over by one row of 32,768 bytes although each side
        // alone is allowed.
        const std::string file = qen::test::declaringPNG(row.width, row.height);
        Image image(201, {1, 1});
        qen::test::fillUniform(image, {{7}});
        qen::test::LogCapture log;
        EXPECT_FALSE(image.loadFrom(writeFile("huge.png", file).c_str()));
        const std::vector<std::string> logged = log.lines();
        ASSERT_EQ(logged.size(), 1u) << log.text();
        EXPECT_NE(logged[0].find("[ERROR] picture too large to decode: file of " +
                                 std::to_string(file.size()) + " bytes declares " +
                                 std::to_string(row.width) + "x" + std::to_string(row.height)),
                  std::string::npos)
            << logged[0];
        EXPECT_EQ(pixelsOf(image), Bytes{7});
    }

    // The limits are a setting: a small picture is refused under small limits.
    const std::string file = qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_RGB, 8, 10, 10));
    const std::string path = writeFile("small.png", file);
    Image image;
    // Loading once under the default limits proves the file itself is good, so the refusals that
    // follow come from the limits.
    EXPECT_TRUE(image.loadFrom(path.c_str()));
    // Each set is too small in a single value: width 9, height 9, or 399 bytes. The 10x10 picture
    // needs 10 * 10 * 4 = 400 bytes, counted as the decoded RGBA8 and not as the 300 bytes of its
    // RGB samples.
    for (const qen::util::RawImageLimits limits :
         {qen::util::RawImageLimits{9, 100, 1 << 20}, qen::util::RawImageLimits{100, 9, 1 << 20},
          qen::util::RawImageLimits{100, 100, 399}}) {
        qen::util::setRawImageLimits(limits);
        qen::test::LogCapture log;
        EXPECT_FALSE(image.loadFrom(path.c_str()));
        EXPECT_NE(log.text().find("declares 10x10"), std::string::npos) << log.text();
    }
    // The limits are inclusive: a picture that meets all three exactly still loads.
    qen::util::setRawImageLimits({10, 10, 400});
    EXPECT_TRUE(image.loadFrom(path.c_str()));
}

TEST_F(ImageLoadTest, LoadsFromAnOpenMap) {
    const PNGPicture picture = qen::test::makePNGPicture(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 5, 4);
    const std::string file = qen::test::encodePNG(picture);
    // The smart pointer owns the map and loadFrom gets a plain pointer to it, so the map stays
    // open between the two loads.
    const qen::SmartPointer<qen::MemoryMap> map(
        new qen::MemoryMap(writeFile("map.png", file).c_str(), qen::MemoryMap::ReadOnly));
    Image image;
    ASSERT_TRUE(image.loadFrom(map.get()));
    std::vector<unsigned char> expected;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(qen::test::decodePNGToRGBA8(file, expected, width, height));
    EXPECT_EQ(pixelsOf(image), expected);
    // The window is unmapped again: the same map serves a second load.
    ASSERT_TRUE(image.loadFrom(map.get()));
    EXPECT_EQ(pixelsOf(image), expected);
}

} // namespace
