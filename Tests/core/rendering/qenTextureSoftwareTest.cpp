// qen::TextureSoftware: what m_copy holds before and after uploads — any format with all its
// planes, the last upload's size whole, pixels of its own that later changes of the source do not
// reach, also when the source's planes lie outside its own buffer — and the texture fields the
// upload records.
#include "core/rendering/qenTextureSoftware.h"

#include "core/media/qenImage.h"
#include "core/rendering/qenRendererSoftware.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qen_texture_software_test {

using qen::FormatID;
using qen::Image;
using qen::IVec2;
using qen::SmartPointer;

class TextureSoftware : public qen::test::SystemTest {
protected:
    SmartPointer<qen::TextureSoftware> makeTexture() {
        return SmartPointer<qen::TextureSoftware>(
            static_cast<qen::TextureSoftware*>(m_renderer.createTextureInternal()));
    }

    qen::RendererSoftware m_renderer;
};

// Byte i of the buffer becomes seed + i (mod 256), so planes and rows are told apart.
void fillSoftwareTexturePattern(Image& image, unsigned char seed) {
    for (uint32_t i = 0; i < image.m_buffer.length(); ++i)
        image.m_buffer.data()[i] = static_cast<unsigned char>(seed + i);
}

// Plane by plane and row by row, the first `rowBytes` of each row of the copy equal the source's.
void expectSamePlanes(const Image& copy, const Image& source) {
    ASSERT_EQ(copy.m_planeCount, source.m_planeCount);
    for (uint32_t plane = 0; plane < source.m_planeCount; ++plane) {
        SCOPED_TRACE(plane);
        EXPECT_EQ(copy.m_planeSize[plane], source.m_planeSize[plane]);
        EXPECT_EQ(copy.m_planeFormat[plane], source.m_planeFormat[plane]);
        const int rowBytes = copy.m_planeRowBytes[plane];
        for (int y = 0; y < source.m_planeSize[plane].y; ++y)
            ASSERT_EQ(std::memcmp(copy.m_planeData[plane] + y * rowBytes,
                                  source.m_planeData[plane] + y * source.m_planeRowBytes[plane],
                                  size_t(rowBytes)),
                      0)
                << "row " << y;
    }
}

TEST_F(TextureSoftware, NeverUploadedHoldsNothing) {
    SmartPointer<qen::TextureSoftware> texture = makeTexture();
    EXPECT_STREQ(texture->getDynamicClassName(), "TextureSoftware");
    EXPECT_EQ(texture->m_copy.getImageFormat(), 0);
    EXPECT_EQ(texture->m_copy.m_planeCount, 0u);
    EXPECT_FALSE(texture->m_valid);
    EXPECT_EQ(texture->m_renderer, &m_renderer);
}

TEST_F(TextureSoftware, KeepsAnyFormatWithAllPlanes) {
    const FormatID formats[] = {204, 201, 208, 500, 501, 502, 503};
    for (FormatID format : formats) {
        SCOPED_TRACE(format);
        system().frameTime = 4321;
        SmartPointer<qen::TextureSoftware> texture = makeTexture();
        Image source(format, IVec2<int>(8, 6));
        fillSoftwareTexturePattern(source, 7);
        texture->uploadData(source);

        const Image& copy = texture->m_copy;
        EXPECT_EQ(copy.getImageFormat(), format);
        EXPECT_NE(copy.m_planeData[0], source.m_planeData[0]);
        expectSamePlanes(copy, source);
        EXPECT_TRUE(texture->m_valid);
        EXPECT_EQ(texture->m_format, format);
        EXPECT_EQ(texture->m_width, 8);
        EXPECT_EQ(texture->m_height, 6);
        EXPECT_EQ(texture->m_timeStamp, 4321u);
    }
}

TEST_F(TextureSoftware, SmallerUploadReplacesTheLargerWhole) {
    SmartPointer<qen::TextureSoftware> texture = makeTexture();
    Image large(204, IVec2<int>(8, 8));
    fillSoftwareTexturePattern(large, 1);
    texture->uploadData(large);
    Image small(204, IVec2<int>(4, 4));
    fillSoftwareTexturePattern(small, 100);
    texture->uploadData(small);

    EXPECT_EQ(texture->m_copy.m_planeSize[0], IVec2<int>(4, 4));
    EXPECT_EQ(texture->m_copy.m_planeRowBytes[0], 4 * 4);
    EXPECT_EQ(texture->m_width, 4);
    EXPECT_EQ(texture->m_height, 4);
    expectSamePlanes(texture->m_copy, small);
}

TEST_F(TextureSoftware, LaterChangesOfTheSourceDoNotReachTheCopy) {
    SmartPointer<qen::TextureSoftware> texture = makeTexture();
    Image expected(203, IVec2<int>(5, 3));
    fillSoftwareTexturePattern(expected, 40);
    {
        Image source(expected);
        texture->uploadData(source);
        fillSoftwareTexturePattern(source, 90);
        source.initialize(201, IVec2<int>(20, 20));
    }
    EXPECT_EQ(texture->m_copy.getImageFormat(), 203);
    expectSamePlanes(texture->m_copy, expected);
}

// Pixels that qen::Image::update laid planes over, outside the image's own buffer (which may be
// empty or hold something else), are copied row by row through the source's row bytes.
TEST_F(TextureSoftware, CopiesPixelsOutsideTheImagesOwnBuffer) {
    struct Row {
        const char* what;
        FormatID format;
        IVec2<int> size;
        int rowBytes; // of plane 0; 0 keeps the packed rows
        bool ownBuffer;
    };
    const Row rows[] = {
        {"packed rows", 204, {4, 3}, 0, false},
        {"padded rows", 204, {4, 3}, 20, false},
        {"own buffer holds other pixels", 203, {3, 5}, 0, true},
        {"two planes", 500, {8, 4}, 0, false},
        {"three planes", 502, {8, 4}, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<unsigned char> outside(4096);
        for (size_t i = 0; i < outside.size(); ++i)
            outside[i] = static_cast<unsigned char>(i * 7 + 3);
        Image source;
        if (row.ownBuffer) {
            source.initialize(row.format, row.size);
            std::memset(source.m_buffer.data(), 0xEE, source.m_buffer.length());
        }
        source.update(row.format, row.size, outside.data());
        if (row.rowBytes) {
            source.m_planeRowBytes[0] = row.rowBytes;
            source.m_planeBytes[0] = row.rowBytes * row.size.y;
        }

        SmartPointer<qen::TextureSoftware> texture = makeTexture();
        texture->uploadData(source);
        const Image& copy = texture->m_copy;
        EXPECT_TRUE(texture->m_valid);
        EXPECT_EQ(copy.getImageFormat(), row.format);
        EXPECT_EQ(copy.m_planeSize[0], row.size);
        // Packed rows in the copy's own buffer.
        Image packed(row.format, row.size);
        for (uint32_t plane = 0; plane < copy.m_planeCount; ++plane)
            EXPECT_EQ(copy.m_planeRowBytes[plane], packed.m_planeRowBytes[plane]);
        EXPECT_EQ(copy.m_planeData[0], copy.m_buffer.data());
        expectSamePlanes(copy, source);
        // The outside pixels can go: the copy does not point at them.
        std::memset(outside.data(), 0, outside.size());
        EXPECT_NE(copy.m_planeData[0][copy.m_planeRowBytes[0] + 1], 0);
    }
}

} // namespace qen_texture_software_test
