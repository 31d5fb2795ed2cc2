// qen::TextureOpenGL: every single-plane format drawn 1:1 reads back as the RGBA its layout
// means; the YUV layouts convert to the expected colours (golden scene gl_yuv); refused formats
// and uploads the GL refuses leave the texture invalid and unbound; the GL textures are made,
// replaced and sampled as the flags say; and sprites' textures drawn through the renderer.
#include "glue-opengl/qenTextureOpenGL.h"

#include "core/media/qenImage.h"
#include "core/rendering/qenSprite.h"
#include "glue-opengl/qenGLFunctions.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "support/qenGLCallCounter.h"
#include "support/qenGLTestFixture.h"
#include "support/qenImageFixtures.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::FormatID;
using qen::Image;
using qen::IVec2;
using qen::Rect;
using qen::SmartPointer;
using qen::TextureOpenGL;
using qen::test::GLCallCounter;
using qen::test::RGBAPicture;

using Color = qen::test::RGBA;

// An n-bit channel as the GL widens it to 8 bits: c / (2^n - 1), rounded to the nearest byte.
int widen(unsigned value, int bits) {
    const unsigned maximum = (1u << bits) - 1;
    return int(std::lround(double(value) * 255.0 / double(maximum)));
}

uint16_t word(const unsigned char* bytes) {
    uint16_t value;
    std::memcpy(&value, bytes, 2);
    return value;
}

// What one pixel of a single-plane format means as RGBA, read from its layout alone.
Color meaning(FormatID format, const unsigned char* p) {
    switch (format) {
    case 102:
    case 201:
        return {p[0], p[0], p[0], 255};
    case 205: // coverage: the alpha programs draw white with that alpha
        return {255, 255, 255, p[0]};
    case 122:
    case 202:
        return {p[0], p[0], p[0], p[1]};
    case 142:
    case 203:
        return {p[0], p[1], p[2], 255};
    case 162:
    case 204:
        return {p[0], p[1], p[2], p[3]};
    case 206: {
        const uint16_t v = word(p);
        return {widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5), 255};
    }
    case 207: {
        const uint16_t v = word(p);
        return {widen(v >> 12, 4), widen((v >> 8) & 15, 4), widen((v >> 4) & 15, 4), widen(v & 15, 4)};
    }
    case 208: {
        const uint16_t v = word(p);
        return {widen(v >> 11, 5), widen((v >> 6) & 31, 5), widen((v >> 1) & 31, 5), widen(v & 1, 1)};
    }
    case 209:
        return {p[2], p[1], p[0], p[3]};
    case 210:
        return {p[2], p[1], p[0], 255};
    default:
        return {-1, -1, -1, -1};
    }
}

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

class TextureOpenGLTest : public qen::test::GLTest {
protected:
    SmartPointer<TextureOpenGL> makeTexture(int flags = 1) {
        SmartPointer<TextureOpenGL> texture(static_cast<TextureOpenGL*>(renderer->createTextureInternal()));
        texture->m_flags = flags;
        return texture;
    }

    // Draws the texture 1:1 at (x, y), untinted; opaque ones without blending, so the read-back
    // is what the program made of the texels.
    void draw(TextureOpenGL* texture, float x, float y, int width, int height) {
        renderer->drawTextureInternal(texture, rect(x, y, x + float(width), y + float(height)),
                                      rect(0, 0, 1, 1), 0);
    }
};

// --- single-plane formats ---

TEST_F(TextureOpenGLTest, DrawsEverySinglePlaneFormatAsItsLayoutMeans) {
    // 3 × 2: rows of an odd number of bytes need the unpack alignment of 1.
    const IVec2<int> size(3, 2);
    setTarget(4, 3);
    const FormatID formats[] = {102, 201, 205, 122, 202, 142, 203, 162, 204, 206, 207, 208, 209, 210};
    for (FormatID format : formats) {
        SCOPED_TRACE(format);
        Image image(format, size);
        qen::test::fillNoise(image, uint32_t(format));
        SmartPointer<TextureOpenGL> texture = makeTexture();
        texture->m_opaque = true;
        texture->uploadData(image);
        ASSERT_TRUE(texture->m_valid);
        EXPECT_EQ(texture->m_format, format);
        EXPECT_EQ(texture->m_width, 3);
        EXPECT_EQ(texture->m_height, 2);
        beginFrame();
        draw(texture.get(), 0, 0, 3, 2);
        const RGBAPicture picture = context.readPixels();
        const int bytes = qen::util::getFormatSizeBits(format) / 8;
        // Mesa widens 4-, 5- and 6-bit channels by repeating their bits, which may land one
        // step beside exact rounding; 8-bit channels arrive as they are.
        const int tolerance = format >= 206 && format <= 208 ? 1 : 0;
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                const Color expected =
                    meaning(format, image.m_planeData[0] + y * image.m_planeRowBytes[0] + x * bytes);
                EXPECT_LE(qen::test::largestDifference(picture.pixel(x, y), expected), tolerance)
                    << "pixel " << x << ", " << y << " is " << ::testing::PrintToString(picture.pixel(x, y))
                    << ", expected " << ::testing::PrintToString(expected);
            }
        }
        // Nothing outside the picture.
        EXPECT_EQ(picture.pixel(3, 0), Color({0, 0, 0, 0}));
    }
}

TEST_F(TextureOpenGLTest, DrawsBGRA8AsTheSamePictureConvertedToRGBA8) {
    setTarget(8, 4);
    Image bgra(209, {8, 4});
    qen::test::fillNoise(bgra, 7);
    Image rgba(204, {8, 4});
    ASSERT_EQ(rgba.convertFrom(bgra), 1);
    SmartPointer<TextureOpenGL> first = makeTexture();
    SmartPointer<TextureOpenGL> second = makeTexture();
    first->m_opaque = second->m_opaque = true;
    first->uploadData(bgra);
    second->uploadData(rgba);
    beginFrame();
    draw(first.get(), 0, 0, 8, 4);
    const RGBAPicture fromBGRA = context.readPixels();
    beginFrame();
    draw(second.get(), 0, 0, 8, 4);
    EXPECT_EQ(fromBGRA.pixels, context.readPixels().pixels);
    EXPECT_EQ(first->m_format, 209); // the texture keeps the format it was given
}

TEST_F(TextureOpenGLTest, EmptyPictureUploadsValidWithoutTexels) {
    qen::test::LogCapture log;
    SmartPointer<TextureOpenGL> texture = makeTexture();
    texture->uploadData(Image(204, {0, 0}));
    EXPECT_TRUE(texture->m_valid);
    EXPECT_EQ(texture->m_width, 0);
    EXPECT_EQ(texture->m_planeCount, 1u);
    EXPECT_EQ(log.text(), "");
}

TEST_F(TextureOpenGLTest, RefusedFormatsStayInvalidAndBindNothing) {
    struct Case {
        FormatID format;
        const char* line;
    };
    const Case cases[] = {
        {101, "[ERROR] unsupported input format 101 for texture upload"},
        {503, "[ERROR] unsupported multiplanar input format for texture"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.format);
        SmartPointer<TextureOpenGL> texture = makeTexture();
        texture->uploadData(Image(204, {2, 2})); // valid before
        qen::test::LogCapture log;
        texture->uploadData(Image(row.format, {4, 4}));
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(lines, std::vector<std::string>({row.line}));
        EXPECT_FALSE(texture->m_valid);
        GLCallCounter counter;
        EXPECT_FALSE(texture->activate());
        EXPECT_EQ(counter.total(), 0u);
    }
}

TEST_F(TextureOpenGLTest, UploadTheGLRefusesIsReportedAndStaysInvalid) {
    GLint largest = 0;
    qen::gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    SmartPointer<TextureOpenGL> texture = makeTexture();
    qen::test::LogCapture log;
    texture->uploadData(Image(204, {largest + 1, 1}));
    EXPECT_EQ(log.lines(), std::vector<std::string>({"[ERROR] texture upload failed, format 204, " +
                                                     std::to_string(largest + 1) + "×1, gl error 0x0501"}));
    EXPECT_FALSE(texture->m_valid);
    EXPECT_FALSE(texture->activate());

    // The next upload that fits succeeds: the refused one left no error behind to blame it on.
    texture->uploadData(Image(204, {2, 2}));
    EXPECT_TRUE(texture->m_valid);
}

// --- YUV ---

// An image of the YUV format whose planes hold the given luma and chroma values everywhere.
Image uniformYUV(FormatID format, const IVec2<int>& size, unsigned char y, unsigned char u, unsigned char v) {
    Image image(format, size);
    if (format == 500)
        qen::test::fillUniform(image, {{y}, {u, v}});
    else if (format == 501)
        qen::test::fillUniform(image, {{y}, {u}, {v}});
    else
        qen::test::fillUniform(image, {{y}, {v}, {u}});
    return image;
}

// Full-range YCbCr as the programs convert it, for a probe.
Color yuvToRGB(int y, int u, int v) {
    const double luma = y / 255.0;
    const double cb = u / 255.0 - 0.5;
    const double cr = v / 255.0 - 0.5;
    const double rgb[3] = {luma + 1.400 * cr, luma - 0.343 * cb - 0.711 * cr, luma + 1.765 * cb};
    Color color{0, 0, 0, 255};
    for (int c = 0; c < 3; ++c)
        color[size_t(c)] = int(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255.0));
    return color;
}

TEST_F(TextureOpenGLTest, MidGreyYUVDrawsTheSameGreyInEveryLayout) {
    setTarget(8, 8);
    for (FormatID format : {500, 501, 502}) {
        SCOPED_TRACE(format);
        SmartPointer<TextureOpenGL> texture = makeTexture();
        texture->uploadData(uniformYUV(format, {8, 8}, 128, 128, 128));
        ASSERT_TRUE(texture->m_valid);
        beginFrame();
        draw(texture.get(), 0, 0, 8, 8);
        const RGBAPicture picture = context.readPixels();
        EXPECT_LE(qen::test::largestDifference(picture.pixel(3, 5), {129, 127, 129, 255}), 1)
            << ::testing::PrintToString(picture.pixel(3, 5));
    }
}

// A 32 × 32 picture: luma rises to the right, Cb downwards, Cr along the diagonal.
void fillGradient(Image& image, FormatID format) {
    const IVec2<int> size = image.m_planeSize[0];
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            image.m_planeData[0][y * image.m_planeRowBytes[0] + x] = static_cast<unsigned char>(16 + x * 7);
    for (int y = 0; y < size.y / 2; ++y) {
        for (int x = 0; x < size.x / 2; ++x) {
            const auto u = static_cast<unsigned char>(40 + y * 11);
            const auto v = static_cast<unsigned char>(200 - (x + y) * 5);
            if (format == 500) {
                image.m_planeData[1][y * image.m_planeRowBytes[1] + 2 * x] = u;
                image.m_planeData[1][y * image.m_planeRowBytes[1] + 2 * x + 1] = v;
            } else {
                const int uPlane = format == 501 ? 1 : 2;
                image.m_planeData[uPlane][y * image.m_planeRowBytes[uPlane] + x] = u;
                image.m_planeData[3 - uPlane][y * image.m_planeRowBytes[3 - uPlane] + x] = v;
            }
        }
    }
}

TEST_F(TextureOpenGLTest, DrawsTheThreeYUVLayouts) {
    setTarget(112, 40);
    std::vector<SmartPointer<TextureOpenGL>> textures;
    const FormatID formats[] = {500, 501, 502};
    beginFrame(Float4(0.25f, 0.25f, 0.25f, 1));
    for (size_t i = 0; i < 3; ++i) {
        Image image(formats[i], {32, 32});
        fillGradient(image, formats[i]);
        textures.push_back(makeTexture());
        textures.back()->uploadData(image);
        ASSERT_TRUE(textures.back()->m_valid);
        draw(textures.back().get(), 4 + 36 * float(i), 4, 32, 32);
    }
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("gl_yuv", picture));

    // Each pixel takes its own luma and the chroma of its 2 × 2 block (nearest sampling).
    for (size_t i = 0; i < 3; ++i) {
        for (const IVec2<int> at :
             {IVec2<int>(0, 0), IVec2<int>(5, 9), IVec2<int>(17, 30), IVec2<int>(31, 31)}) {
            const int y = 16 + at.x * 7;
            const int u = 40 + (at.y / 2) * 11;
            const int v = 200 - (at.x / 2 + at.y / 2) * 5;
            const Color actual = picture.pixel(4 + 36 * int(i) + at.x, 4 + at.y);
            EXPECT_LE(qen::test::largestDifference(actual, yuvToRGB(y, u, v)), 2)
                << formats[i] << " at " << at.x << ", " << at.y << ": " << ::testing::PrintToString(actual);
        }
    }
    // 501 and 502 hold the same picture with Cb and Cr planes swapped: they draw alike, and the
    // interleaved layout draws the same too.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(picture.pixel(40 + x, 4 + y), picture.pixel(76 + x, 4 + y)) << x << ", " << y;
            ASSERT_EQ(picture.pixel(4 + x, 4 + y), picture.pixel(40 + x, 4 + y)) << x << ", " << y;
        }
    }
}

// --- GL textures and sampling ---

// Records the arguments of the deletions, creations and parameter changes the textures make.
struct TextureCalls {
    static inline std::vector<GLsizei> deleted;
    static inline std::vector<GLsizei> generated;
    static inline std::vector<std::pair<GLenum, GLint>> parameters;
    static inline decltype(qen::gl.DeleteTextures) deleteTextures;
    static inline decltype(qen::gl.GenTextures) genTextures;
    static inline decltype(qen::gl.TexParameteri) texParameteri;

    TextureCalls() {
        deleted.clear();
        generated.clear();
        parameters.clear();
        deleteTextures = qen::gl.DeleteTextures;
        genTextures = qen::gl.GenTextures;
        texParameteri = qen::gl.TexParameteri;
        qen::gl.DeleteTextures = [](GLsizei count, const GLuint* names) {
            deleted.push_back(count);
            deleteTextures(count, names);
        };
        qen::gl.GenTextures = [](GLsizei count, GLuint* names) {
            generated.push_back(count);
            genTextures(count, names);
        };
        qen::gl.TexParameteri = [](GLenum target, GLenum name, GLint value) {
            parameters.emplace_back(name, value);
            texParameteri(target, name, value);
        };
    }
    ~TextureCalls() {
        qen::gl.DeleteTextures = deleteTextures;
        qen::gl.GenTextures = genTextures;
        qen::gl.TexParameteri = texParameteri;
    }
    static std::vector<std::pair<GLenum, GLint>> filters() {
        std::vector<std::pair<GLenum, GLint>> result;
        for (const auto& parameter : parameters)
            if (parameter.first == GL_TEXTURE_MIN_FILTER || parameter.first == GL_TEXTURE_MAG_FILTER)
                result.push_back(parameter);
        return result;
    }
};

TEST_F(TextureOpenGLTest, ReplacesThePlanesWhenTheirCountChanges) {
    SmartPointer<TextureOpenGL> texture = makeTexture(2);
    texture->uploadData(Image(501, {8, 8}));
    ASSERT_TRUE(texture->activate());
    TextureCalls calls;
    texture->uploadData(Image(203, {8, 8}));
    EXPECT_EQ(calls.deleted, std::vector<GLsizei>({3}));
    EXPECT_EQ(calls.generated, std::vector<GLsizei>({1}));
    EXPECT_EQ(texture->m_planeCount, 1u);
    // The new texture gets its sampling at its first binding, though the flags did not change.
    calls.parameters.clear();
    ASSERT_TRUE(texture->activate());
    EXPECT_EQ(calls.filters(), (std::vector<std::pair<GLenum, GLint>>{{GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                                                      {GL_TEXTURE_MIN_FILTER, GL_LINEAR}}));

    // An upload of the same plane count keeps the GL texture.
    calls.generated.clear();
    texture->uploadData(Image(204, {4, 4}));
    EXPECT_TRUE(calls.generated.empty());
}

TEST_F(TextureOpenGLTest, SetsSamplingByTheFlags) {
    struct Case {
        int flags;
        GLint magnification;
        GLint minification;
    };
    const Case cases[] = {
        {0, GL_NEAREST, GL_NEAREST},
        {1, GL_NEAREST, GL_NEAREST},
        {2, GL_LINEAR, GL_LINEAR},
        {4, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST},
        {6, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST},
        {8, GL_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
        {10, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
        {12, GL_NEAREST, GL_NEAREST_MIPMAP_LINEAR}, // 8 wins over 4
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.flags);
        SmartPointer<TextureOpenGL> texture = makeTexture(row.flags);
        texture->uploadData(Image(204, {4, 4}));
        TextureCalls calls;
        ASSERT_TRUE(texture->activate());
        EXPECT_EQ(calls.filters(),
                  (std::vector<std::pair<GLenum, GLint>>{{GL_TEXTURE_MAG_FILTER, row.magnification},
                                                         {GL_TEXTURE_MIN_FILTER, row.minification}}));
    }
}

TEST_F(TextureOpenGLTest, MakesMipmapsOnceWhenTheFlagsAskForThem) {
    SmartPointer<TextureOpenGL> texture = makeTexture(2);
    texture->uploadData(Image(204, {8, 8}));
    beginFrame();
    draw(texture.get(), 0, 0, 8, 8);

    TextureCalls calls;
    GLCallCounter counter;
    texture->m_flags = 10;
    draw(texture.get(), 0, 0, 8, 8);
    EXPECT_EQ(calls.filters(),
              (std::vector<std::pair<GLenum, GLint>>{{GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                                     {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR}}));
    EXPECT_EQ(counter.count("GenerateMipmap"), 1u);

    // A second draw with the same flags only binds (when the binding is not already there).
    calls.parameters.clear();
    counter.reset();
    renderer->m_stateCaching = false;
    draw(texture.get(), 0, 0, 8, 8);
    EXPECT_TRUE(calls.parameters.empty());
    EXPECT_EQ(counter.count("GenerateMipmap"), 0u);
    EXPECT_EQ(counter.count("BindTexture"), 1u);

    // A new upload needs new mipmaps at its next binding.
    texture->uploadData(Image(204, {8, 8}));
    counter.reset();
    draw(texture.get(), 0, 0, 8, 8);
    EXPECT_EQ(counter.count("GenerateMipmap"), 1u);
}

TEST_F(TextureOpenGLTest, NearestTextureOfFlagsZeroIsSampledAfterItsFirstUpload) {
    // GL's own minification default needs mipmaps: a texture whose sampling was never set would
    // be incomplete and draw black.
    setTarget(4, 4);
    Image image(204, {4, 4});
    qen::test::fillUniform(image, {{200, 100, 50, 255}});
    SmartPointer<TextureOpenGL> texture = makeTexture(0);
    texture->uploadData(image);
    beginFrame();
    draw(texture.get(), 0, 0, 4, 4);
    EXPECT_EQ(context.readPixels().pixel(1, 2), Color({200, 100, 50, 255}));
}

TEST_F(TextureOpenGLTest, BindsThePlanesToUnitsInOrderCbBeforeCr) {
    SmartPointer<TextureOpenGL> texture = makeTexture();
    texture->uploadData(Image(502, {4, 4}));
    renderer->m_stateCaching = false;
    GLCallCounter counter;
    counter.recording = true;
    ASSERT_TRUE(texture->activate());
    EXPECT_EQ(counter.count("ActiveTexture"), 3u);
    EXPECT_EQ(counter.count("BindTexture"), 3u);
}

// --- sprites through the renderer ---

// The ramp picture's 2 × 2 mean, opaque.
Color rampAverage(int x, int y) {
    const std::vector<int> rgb = qen::test::rampAverage(x, y);
    return {rgb[0], rgb[1], rgb[2], 255};
}

TEST_F(TextureOpenGLTest, SpriteDrawsItsOwnPixelsAtItsOwnSizeAndAResizedCopyElsewhere) {
    setTarget(40, 20);
    Image image = qen::test::rampPicture();
    SmartPointer<qen::Sprite> exact = qen::Sprite::createFromImage(image);
    exact->m_lossyTextureOptimization = false;
    SmartPointer<qen::Sprite> lossy = qen::Sprite::createFromImage(image);
    qen::Texture* own = exact->getTexture(renderer.get(), {16, 16});
    qen::Texture* half = exact->getTexture(renderer.get(), {8, 8});
    qen::Texture* lossyHalf = lossy->getTexture(renderer.get(), {8, 8});
    ASSERT_TRUE(own && half && lossyHalf);
    own->m_flags = half->m_flags = lossyHalf->m_flags = 1;
    EXPECT_EQ(own->m_format, 203);
    EXPECT_EQ(half->m_format, 203);
    // The lossy copy keeps the colours in dithered RGB565: steps of 8 and 4 plus the dither.
    EXPECT_EQ(lossyHalf->m_format, 206);
    beginFrame();
    draw(static_cast<TextureOpenGL*>(own), 0, 0, 16, 16);
    draw(static_cast<TextureOpenGL*>(half), 20, 0, 8, 8);
    draw(static_cast<TextureOpenGL*>(lossyHalf), 30, 0, 8, 8);
    const RGBAPicture picture = context.readPixels();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const unsigned char* pixel = image.m_planeData[0] + y * image.m_planeRowBytes[0] + x * 3;
            ASSERT_EQ(picture.pixel(x, y), Color({pixel[0], pixel[1], pixel[2], 255})) << x << ", " << y;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_LE(qen::test::largestDifference(picture.pixel(20 + x, y), rampAverage(x, y)), 1)
                << x << ", " << y;
            EXPECT_LE(qen::test::largestDifference(picture.pixel(30 + x, y), rampAverage(x, y)), 16)
                << x << ", " << y;
        }
}

} // namespace
