// qen::Image: buffer sizes and plane layouts per format (YUV planes included), copying,
// freeing, swapping and the sizes that cannot be allocated.
#include "core/media/qenImage.h"

#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using qen::FormatID;
using qen::Image;
using qen::IVec2;

// Pins down how an Image divides one buffer into planes, and what becomes of that buffer when the
// image is initialised again, copied, freed or swapped. The layout test walks a table of formats
// and sizes and compares every plane field with numbers worked out beforehand. The other tests
// follow the buffer's address, length and capacity through one operation at a time. What ties them
// together is that plane pointers point into the image's own buffer, so they have to change
// whenever the buffer does.
struct PlaneRow {
    int offset; // from the buffer's start
    FormatID format;
    IVec2<int> size;
    int rowBytes;
    int bytes;
};

struct LayoutRow {
    FormatID format;
    IVec2<int> size;
    // Can exceed the sum of the planes. A YUV 4:2:0 buffer here takes w * h * 3 / 2 bytes rounded
    // down, so 5 x 5 in format 501 has 37 bytes, while its planes use 25 + 4 + 4 = 33.
    unsigned bufferBytes;
    std::vector<PlaneRow> planes;
};

TEST(ImageTest, LaysOutPlanesPerFormat) {
    // Chroma sizes are halved and rounded down, so 5 x 5 has 2 x 2 chroma. At 1 x 4 the pair plane
    // is 0 x 2: it still counts as a plane but holds no bytes.
    const LayoutRow rows[] = {
        {204, {4, 3}, 48, {{0, 204, {4, 3}, 16, 48}}},
        {206, {3, 2}, 12, {{0, 206, {3, 2}, 6, 12}}},
        {203, {5, 1}, 15, {{0, 203, {5, 1}, 15, 15}}},
        {201, {7, 3}, 21, {{0, 201, {7, 3}, 7, 21}}},
        {169, {2, 2}, 64, {{0, 169, {2, 2}, 32, 64}}},
        {501, {5, 5}, 37, {{0, 102, {5, 5}, 5, 25}, {25, 102, {2, 2}, 2, 4}, {29, 102, {2, 2}, 2, 4}}},
        {502, {4, 4}, 24, {{0, 102, {4, 4}, 4, 16}, {16, 102, {2, 2}, 2, 4}, {20, 102, {2, 2}, 2, 4}}},
        {500, {3, 3}, 13, {{0, 102, {3, 3}, 3, 9}, {9, 122, {1, 1}, 2, 2}}},
        {503, {6, 4}, 36, {{0, 102, {6, 4}, 6, 24}, {24, 122, {3, 2}, 6, 12}}},
        {500, {1, 4}, 6, {{0, 102, {1, 4}, 1, 4}, {4, 122, {0, 2}, 0, 0}}},
        {204, {0, 0}, 0, {{0, 204, {0, 0}, 0, 0}}},
    };
    for (const LayoutRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format << " " << row.size.x << "x" << row.size.y);
        Image image(row.format, row.size);
        EXPECT_EQ(image.getImageFormat(), row.format);
        EXPECT_EQ(image.m_buffer.length(), row.bufferBytes);
        // Stops the test here when the counts differ, since the loop below indexes the image's
        // planes by the table's.
        ASSERT_EQ(image.m_planeCount, row.planes.size());
        for (size_t i = 0; i < row.planes.size(); ++i) {
            SCOPED_TRACE(i);
            const PlaneRow& plane = row.planes[i];
            EXPECT_EQ(image.m_planeData[i] - image.m_planeData[0], plane.offset);
            EXPECT_EQ(image.m_planeFormat[i], plane.format);
            EXPECT_EQ(image.m_planeSize[i], plane.size);
            EXPECT_EQ(image.m_planeRowBytes[i], plane.rowBytes);
            EXPECT_EQ(image.m_planeBytes[i], plane.bytes);
            // Not an equality, because odd sizes leave unused bytes behind the last plane.
            EXPECT_LE(plane.offset + plane.bytes, int(row.bufferBytes));
        }
        EXPECT_EQ(image.m_planeData[0], image.m_buffer.data());
    }
}

TEST(ImageTest, InitializeKeepsALargerAllocation) {
    Image image(204, {16, 16});
    const unsigned char* data = image.m_buffer.data();
    // The first allocation is 16 * 16 * 4 = 1024 bytes and the new layout needs only 4 * 4 = 16,
    // so the length shrinks while address and capacity stay.
    image.initialize(201, {4, 4});
    EXPECT_EQ(image.m_buffer.data(), data);
    EXPECT_EQ(image.m_buffer.length(), 16u);
    EXPECT_EQ(image.m_buffer.capacity(), 1024u);
    EXPECT_EQ(image.m_planeSize[0], IVec2<int>(4, 4));
}

TEST(ImageTest, CopyOwnsItsPixelsAndDerivesItsPlanes) {
    Image source(500, {4, 2});
    for (unsigned i = 0; i < source.m_buffer.length(); ++i)
        source.m_buffer.data()[i] = static_cast<unsigned char>(i);
    Image copy;
    copy = source;
    EXPECT_EQ(copy.getImageFormat(), 500);
    ASSERT_EQ(copy.m_planeCount, 2u);
    EXPECT_NE(copy.m_buffer.data(), source.m_buffer.data());
    // The 4 x 2 luma plane takes 8 bytes, so chroma starts at byte 8 of the copy's own buffer.
    // Pointers taken over from the source would still point into the source's pixels.
    EXPECT_EQ(copy.m_planeData[1], copy.m_buffer.data() + 8);
    EXPECT_EQ(copy.m_planeSize[1], IVec2<int>(2, 1));
    ASSERT_EQ(copy.m_buffer.length(), source.m_buffer.length());
    EXPECT_EQ(std::memcmp(copy.m_buffer.data(), source.m_buffer.data(), source.m_buffer.length()), 0);

    Image constructed(source);
    EXPECT_EQ(constructed.m_planeData[1], constructed.m_buffer.data() + 8);
    // The count belongs to the object and not to its picture, so a fresh copy starts at 0.
    EXPECT_EQ(constructed.getReferenceCount(), 0);

    // Assigning an image to itself must not lose the buffer or leave the plane pointers behind.
    copy = copy;
    EXPECT_EQ(copy.m_planeData[1], copy.m_buffer.data() + 8);
}

TEST(ImageTest, CopyOfAFreedImageHasNoPlanes) {
    Image source(204, {8, 8});
    source.free();
    // Holds pixels of another format beforehand, so the assignment has to drop them and not merely
    // leave an empty image empty.
    Image copy(203, {2, 2});
    copy = source;
    EXPECT_EQ(copy.getImageFormat(), 204);
    EXPECT_EQ(copy.m_planeCount, 0u);
    EXPECT_EQ(copy.m_buffer.length(), 0u);
}

TEST(ImageTest, FreeKeepsTheFormatButDropsThePixels) {
    Image image(501, {4, 4});
    image.free();
    EXPECT_EQ(image.getImageFormat(), 501);
    EXPECT_EQ(image.m_planeCount, 0u);
    EXPECT_EQ(image.m_buffer.data(), nullptr);
    // Unlike initialize with a smaller size, free gives the allocation back too.
    EXPECT_EQ(image.m_buffer.capacity(), 0u);
}

TEST(ImageTest, SwapMovesPixelsWithoutCopying) {
    Image filled(204, {3, 3});
    // The address is noted before the swap; finding it in the other image afterwards shows that
    // the buffer itself moved.
    const unsigned char* pixels = filled.m_buffer.data();
    Image empty;
    empty.swap(filled);
    EXPECT_EQ(filled.m_planeCount, 0u);
    EXPECT_EQ(filled.m_buffer.data(), nullptr);
    EXPECT_EQ(filled.getImageFormat(), 0);
    EXPECT_EQ(empty.m_buffer.data(), pixels);
    EXPECT_EQ(empty.m_planeData[0], pixels);
    EXPECT_EQ(empty.m_planeSize[0], IVec2<int>(3, 3));
    EXPECT_EQ(empty.getImageFormat(), 204);
}

TEST(ImageTest, RefusesSizesItCannotAllocate) {
    struct Row {
        FormatID format;
        IVec2<int> size;
    };
    // The last row would need 40000 * 40000 * 4 = 6,400,000,000 bytes, more than the 4,294,967,296
    // that 32 bits can count.
    const Row rows[] = {
        {204, {-1, 10}},       // negative width
        {0, {4, 4}},           // a code without a pixel size
        {204, {40000, 40000}}, // beyond 32-bit plane sizes
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format << " " << row.size.x << "x" << row.size.y);
        qen::test::LogCapture log;
        // Starts as a valid image, so the checks below show that a failed initialize also clears
        // what was there.
        Image image(203, {2, 2});
        image.initialize(row.format, row.size);
        EXPECT_EQ(image.m_planeCount, 0u);
        EXPECT_EQ(image.m_buffer.length(), 0u);
        EXPECT_NE(log.text().find("[ERROR] can not initialize image"), std::string::npos);
    }
}

} // namespace
