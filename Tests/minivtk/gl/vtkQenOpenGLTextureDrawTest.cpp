// vtkQenOpenGLTexture in a GL context: what each input uploads (formats, sizes, texels read back
// from the GL), the decimation of oversized images, refused inputs, filters and wraps, the
// uniforms read back from the drawing program, the units behind the sampler names, and a level
// change that costs no upload.
#include "minivtk/gl/vtkQenGLTest.h"

#include <vtkCellData.h>
#include <vtkPointData.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnsignedShortArray.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using qen::test::makeGreyImage;
using qen::test::makeImage;
using qen::test::VtkGLTest;
using qen::test::windowPixel;

// The scalars of an image as bytes, point by point.
std::vector<unsigned char> bytesOf(vtkDataArray* scalars) {
    // Element 0 is the start of the array's own storage, so this relies on the values lying
    // contiguously; the result keeps the host's byte order.
    const auto* data = static_cast<const unsigned char*>(scalars->GetVoidPointer(0));
    // The vector copies the bytes, so it no longer depends on the array. A 7 by 5 image of 16-bit
    // grey gives 35 values of 2 bytes, 70 in all.
    return {data, data + scalars->GetNumberOfValues() * scalars->GetDataTypeSize()};
}

class TextureUploadTest : public VtkGLTest {};

// Each case replaces the image in the same scene, draws, then reads level 0 back and compares it
// byte for byte with the scalars.
TEST_F(TextureUploadTest, UploadsEachSupportedInputAsItLies) {
    const struct {
        const char* name;
        int scalarType;
        int components;
        GLenum internalFormat;
        GLenum format;
        GLenum type;
        int mode;
    } cases[] = {
        // llvmpipe's fragment floats are single precision: the upload records mode 3.
        {"16-bit grey", VTK_UNSIGNED_SHORT, 1, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 3},
        {"RGB", VTK_UNSIGNED_CHAR, 3, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 5},
        {"RGBA", VTK_UNSIGNED_CHAR, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Odd sizes and values over the whole range: rows are packed, bytes kept in their order.
        const auto image = makeImage(7, 5, c.scalarType, c.components, [&](int x, int y, int k) {
            // The 16-bit values reach 6 * 9973 + 4 * 1237 = 64786 and stay distinct without
            // wrapping; the byte values run to 506 and wrap, so the corner's third channel becomes
            // 250.
            return c.scalarType == VTK_UNSIGNED_SHORT ? (x * 9973 + y * 1237) % 65536
                                                      : (x * 37 + y * 11 + k * 80) % 256;
        });
        scene->setImage(image);
        chooseAndDraw();
        // Read before the texture queries below, so an error found here belongs to the upload or
        // the draw and not to the read-back.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(scene->texture->RenderMode, c.mode);
        EXPECT_EQ(levelParameter(GL_TEXTURE_INTERNAL_FORMAT), GLint(c.internalFormat));
        EXPECT_EQ(levelParameter(GL_TEXTURE_WIDTH), 7);
        EXPECT_EQ(levelParameter(GL_TEXTURE_HEIGHT), 5);
        const auto expected = bytesOf(image->GetPointData()->GetScalars());
        // A row takes 14 bytes as 16-bit grey and 21 as RGB. Neither is a multiple of 4, GL's
        // default row alignment, so a padded upload would shift the later rows and show up here.
        EXPECT_EQ(texels(c.format, c.type, expected.size()), expected);
        EXPECT_EQ(vtkErrors(), 0);
    }
}

// The axis of length 1 is dropped and the remaining two keep their order as width and height. For
// cell scalars the sizes are those of the cells: 7 by 5 points hold 6 by 4 cells.
TEST_F(TextureUploadTest, TakesTheTwoDimensionsOfASliceAndTheCellsOfCellScalars) {
    const struct {
        const char* name;
        int dims[3];
        bool cellScalars;
        int width;
        int height;
    } cases[] = {
        {"x by y", {6, 4, 1}, false, 6, 4},         {"y by z", {1, 6, 4}, false, 6, 4},
        {"x by z", {6, 1, 4}, false, 6, 4},         {"cells of x by y", {7, 5, 1}, true, 6, 4},
        {"cells of y by z", {1, 7, 5}, true, 6, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vtkNew<vtkImageData> image;
        image->SetDimensions(c.dims[0], c.dims[1], c.dims[2]);
        vtkNew<vtkUnsignedShortArray> scalars;
        // The dimensions must be set first, since both counts derive from them. Every case comes
        // to 24 values.
        scalars->SetNumberOfValues(c.cellScalars ? image->GetNumberOfCells() : image->GetNumberOfPoints());
        for (vtkIdType i = 0; i < scalars->GetNumberOfValues(); ++i)
            scalars->SetValue(i, static_cast<unsigned short>(1000 + 37 * i));
        // Only one of the two attributes is filled, so the texture has to find the scalars where
        // they are.
        if (c.cellScalars)
            image->GetCellData()->SetScalars(scalars);
        else
            image->GetPointData()->SetScalars(scalars);
        scene->setImage(image);
        chooseAndDraw();
        EXPECT_EQ(levelParameter(GL_TEXTURE_WIDTH), c.width);
        EXPECT_EQ(levelParameter(GL_TEXTURE_HEIGHT), c.height);
        // The values rise by 37 from texel to texel, so swapped axes or reordered rows could not
        // compare equal. The size is in bytes, two to a texel: 48.
        EXPECT_EQ(texels(GL_RED, GL_UNSIGNED_SHORT, size_t(c.width * c.height) * 2), bytesOf(scalars));
        EXPECT_EQ(vtkErrors(), 0);
    }
}

TEST_F(TextureUploadTest, DecimatesImagesBeyondTheLargestTextureExactly) {
    // The limit is asked of the running context, so the oversized cases follow whatever the driver
    // supports.
    const int maxSize = vtkTextureObject::GetMaximumTextureSize(scene->window);
    ASSERT_GT(maxSize, 0);
    const struct {
        const char* name;
        int width;
        int height;
        int scalarType;
        int components;
        GLenum format;
        GLenum type;
        int factorX;
        int factorY;
    } cases[] = {
        // Two texels too many ask for a factor of 3; the taller side for 2.
        {"16-bit grey, too wide", 2 * maxSize + 1, 3, VTK_UNSIGNED_SHORT, 1, GL_RED, GL_UNSIGNED_SHORT, 3, 1},
        {"RGB, too tall", 2, maxSize + 1, VTK_UNSIGNED_CHAR, 3, GL_RGB, GL_UNSIGNED_BYTE, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same function fills the image and serves as the reference below, so the expected
        // texels need no second copy of the large image.
        const auto value = [&](int x, int y, int k) {
            return c.scalarType == VTK_UNSIGNED_SHORT ? (x * 7 + y * 13001) % 65536
                                                      : (x * 5 + y * 3 + k * 70) % 256;
        };
        scene->setImage(makeImage(c.width, c.height, c.scalarType, c.components, value));
        // Drops what earlier cases logged, so that the count of warnings below belongs to this
        // draw alone.
        log->clear();
        chooseAndDraw();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // Division rounded up, because texel 0 is kept as well as each factor-th one after it.
        // With a limit of 16384 the wide image has 32769 columns: a factor of 2 would leave 16385,
        // one too many, so 3 is needed and leaves 10923.
        const int width = (c.width + c.factorX - 1) / c.factorX;
        const int height = (c.height + c.factorY - 1) / c.factorY;
        EXPECT_LE(width, maxSize);
        EXPECT_LE(height, maxSize);
        // Fatal, because the read-back and the index arithmetic below rely on these sizes.
        ASSERT_EQ(levelParameter(GL_TEXTURE_WIDTH), width);
        ASSERT_EQ(levelParameter(GL_TEXTURE_HEIGHT), height);
        // Every factor-th texel of every factor-th row, the values exact.
        const int bytes = c.scalarType == VTK_UNSIGNED_SHORT ? 2 : 1;
        const auto uploaded =
            texels(c.format, c.type, size_t(width) * size_t(height) * size_t(c.components * bytes));
        // Mismatches are counted and checked once, since an expectation for each of the many
        // texels would flood the output on failure.
        size_t mismatches = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < c.components; ++k) {
                    // Index of the component in the packed read-back, counted in values; it is
                    // scaled by the value's size when the bytes are fetched.
                    const size_t at =
                        (size_t(y) * size_t(width) + size_t(x)) * size_t(c.components) + size_t(k);
                    int got = uploaded[at * size_t(bytes)];
                    // The low byte comes first, as on a little-endian host: bytes 0x34, 0x12 give
                    // 0x1234.
                    if (bytes == 2)
                        got |= uploaded[at * 2 + 1] << 8;
                    // Texel (2, 1) of the wide case must equal source pixel (6, 1), which is 6 * 7
                    // + 13001 = 13043. An averaging reduction would not give these exact values.
                    mismatches += got != int(value(x * c.factorX, y * c.factorY, k));
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_EQ(log->count(qen::logging::Warning, "exceeds the maximum size"), 1);
        EXPECT_EQ(vtkErrors(), 0);
    }
}

TEST_F(TextureUploadTest, RefusesAThreeDimensionalImage) {
    vtkNew<vtkImageData> volume;
    volume->SetDimensions(4, 4, 4);
    // The scalars are left unset; the refusal depends on the three dimensions and no texel is
    // compared.
    volume->AllocateScalars(VTK_UNSIGNED_SHORT, 1);
    scene->setImage(volume);
    chooseAndDraw();
    EXPECT_EQ(log->count(qen::logging::Error, "3D texture maps currently are not supported!"), 1);
    // Written as "not above zero" so that any non-positive answer counts as no image at this
    // level.
    EXPECT_EQ(levelParameter(GL_TEXTURE_WIDTH) > 0, false);
    EXPECT_EQ(scene->texture->RenderMode, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureUploadTest, UploadsNoPixelsForAnUnsupportedInputAndKeepsTheMode) {
    // 1400 is the top of the range, so this image draws white and would stand out from the blue
    // background if it were still shown later.
    scene->setImage(makeGreyImage(4, 4, [](int, int) { return 1400; }));
    scene->setRange(1000, 1400);
    chooseAndDraw();
    ASSERT_EQ(scene->texture->RenderMode, 3);
    // The owner asks first and keeps its shaders; the texture keeps its mode and uploads nothing.
    scene->setImage(makeImage(4, 4, VTK_FLOAT, 1, [](int, int, int) { return 0.5; }));
    log->clear();
    // The answer 0 has no shaders to install, so the scene's installedMode and the actor's sources
    // stay as they were.
    EXPECT_EQ(scene->chooseShaders(), 0);
    const auto picture = draw();
    EXPECT_EQ(scene->texture->RenderMode, 3);
    // The log was cleared before the mode was asked for, so the two messages cover that question
    // and the draw together.
    EXPECT_EQ(log->count(qen::logging::Error, "unsupported input texture format"), 2);
    // What it showed before is not shown as the new image: nothing is drawn, without a GL error.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(qen::test::comparePictures(picture, background(), 0).largest, 0);
}

// An empty image is a legitimate input, unlike the volume or the float image above: it must draw
// nothing and also log no error.
TEST_F(TextureUploadTest, DrawsNothingOfAnEmptyImageWithoutAGLError) {
    vtkNew<vtkImageData> empty;
    empty->SetDimensions(0, 0, 1);
    empty->AllocateScalars(VTK_UNSIGNED_SHORT, 1);
    scene->setImage(empty);
    scene->setRange(0, 1);
    const auto picture = chooseAndDraw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(vtkErrors(), 0);
    EXPECT_EQ(levelParameter(GL_TEXTURE_WIDTH) > 0, false);
    // Only the background.
    EXPECT_EQ(qen::test::comparePictures(picture, background(), 0).largest, 0);
}

TEST_F(TextureUploadTest, SetsTheFiltersByInterpolationAndPrecisionAndTheWrapsByRepeat) {
    const struct {
        const char* name;
        int scalarType;
        int components;
        bool interpolate;
        // Stands in for the fragment float precision the driver reports. The cases place 16 bits
        // on the side of the hardware filter and 20 on the side of the shader's own interpolation.
        int precisionBits;
        bool repeat;
        // Differs from the recorded mode only in the first case: without interpolation the owner
        // installs 4 while the upload records 3. That pairing works because both modes use the
        // same level window coefficients, as the uniforms test below expects.
        int chosen;   // what the owner installs
        int recorded; // what the upload records
        // Stays nearest wherever mode 3 is recorded, even with interpolation on, because the
        // shader blends the texels itself and would otherwise blend values already filtered.
        GLenum filter;
        GLenum wrap;
    } cases[] = {
        // -1: what llvmpipe answers, single-precision floats (23 bits).
        {"grey, nearest", VTK_UNSIGNED_SHORT, 1, false, -1, false, 4, 3, GL_NEAREST, GL_CLAMP_TO_EDGE},
        {"grey, interpolated by the shader", VTK_UNSIGNED_SHORT, 1, true, -1, false, 3, 3, GL_NEAREST,
         GL_CLAMP_TO_EDGE},
        {"grey, interpolated, low precision", VTK_UNSIGNED_SHORT, 1, true, 16, false, 4, 4, GL_LINEAR,
         GL_CLAMP_TO_EDGE},
        {"grey, nearest, low precision", VTK_UNSIGNED_SHORT, 1, false, 16, true, 4, 4, GL_NEAREST, GL_REPEAT},
        {"grey, 20 bits", VTK_UNSIGNED_SHORT, 1, true, 20, true, 3, 3, GL_NEAREST, GL_REPEAT},
        {"colour, interpolated", VTK_UNSIGNED_CHAR, 3, true, -1, true, 5, 5, GL_LINEAR, GL_REPEAT},
        {"colour, nearest", VTK_UNSIGNED_CHAR, 4, false, -1, false, 5, 5, GL_NEAREST, GL_CLAMP_TO_EDGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each case, so neither the overridden precision nor the mode recorded
        // or installed by the previous case carries over.
        openScene(64, 64);
        scene->texture->SetInterpolate(c.interpolate);
        scene->texture->SetRepeat(c.repeat);
        scene->texture->OverridePrecisionBits(c.precisionBits);
        scene->setImage(makeImage(4, 4, c.scalarType, c.components, [](int x, int, int) { return x * 50; }));
        // The flags, precision and image must be set before this call, since the mode is chosen
        // from them.
        EXPECT_EQ(scene->chooseShaders(), c.chosen);
        draw();
        EXPECT_EQ(scene->texture->RenderMode, c.recorded);
        EXPECT_EQ(textureParameter(GL_TEXTURE_MIN_FILTER), GLint(c.filter));
        EXPECT_EQ(textureParameter(GL_TEXTURE_MAG_FILTER), GLint(c.filter));
        EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_S), GLint(c.wrap));
        EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_T), GLint(c.wrap));
        EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_R), GLint(c.wrap));
    }
}

class TextureUniformsTest : public VtkGLTest {
protected:
    void SetUp() override {
        VtkGLTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so the
        // derived one has to stop by itself before it touches the scene.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The sides differ, 4 by 3, so that a swapped width and height would be noticed in the
        // texel sizes.
        scene->setImage(makeGreyImage(4, 3, [](int x, int y) { return 1000 + 100 * x + 10 * y; }));
        scene->setRange(1000, 1400);
        chooseAndDraw();
        ASSERT_EQ(scene->texture->RenderMode, 3);
    }
};

// Single-precision references, computed in double from the range and rounded once.
TEST_F(TextureUniformsTest, SetsTheLevelWindowCoefficientsOfEachMode) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        int mode;
        float m;
        float M;
        // Samples arrive as value / 65535, so the scale is 65535 / 400 = 163.8375 and the offset
        // -1000 / 400 = -2.5; value 1200 gives 3 - 2.5 = 0.5. Byte pairs need two scales, 255 /
        // 400 = 0.6375 and 256 times that, 163.2, which moves the offset to the third place. With
        // one finite end the offset is that end negated, and with none it is 0.
        std::array<float, 3> coefficients;
    } cases[] = {
        {"16-bit red, shader interpolation", 3, 1000, 1400, {163.8375f, -2.5f, 0.0f}},
        {"16-bit red", 4, 1000, 1400, {163.8375f, -2.5f, 0.0f}},
        {"16-bit red, lookup", 9, 1000, 1400, {163.8375f, -2.5f, 0.0f}},
        {"byte pairs, shader interpolation", 1, 1000, 1400, {0.6375f, 163.2f, -2.5f}},
        {"byte pairs", 2, 1000, 1400, {0.6375f, 163.2f, -2.5f}},
        {"byte pairs, lookup", 7, 1000, 1400, {0.6375f, 163.2f, -2.5f}},
        {"colour", 5, 50, 200, {1.7f, float(-50.0 / 150.0), 0.0f}},
        {"colour, lookup", 10, 50, 200, {1.7f, float(-50.0 / 150.0), 0.0f}},
        {"colour, software window", 5, 0, 255, {1.0f, 0.0f, 0.0f}},
        {"inverted range", 4, 1400, 1000, {-163.8375f, 3.5f, 0.0f}},
        // An empty or non-finite range thresholds at its lower end (w = 1).
        {"empty range", 4, 1000, 1000, {65535.0f, -1000.0f, 0.0f}},
        {"empty colour range", 5, 50, 50, {255.0f, -50.0f, 0.0f}},
        {"infinite top", 4, 1000, inf, {65535.0f, -1000.0f, 0.0f}},
        {"undefined top", 4, 1000, nan, {65535.0f, -1000.0f, 0.0f}},
        {"undefined bottom", 4, nan, 1400, {65535.0f, -1400.0f, 0.0f}},
        {"both infinite", 4, -inf, inf, {65535.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Load records only 3, 4 and 5; the other modes are written as an owner of byte-pair
        // textures would see them, with the mode's own shaders installed.
        scene->texture->RenderMode = c.mode;
        // Modes from 6 up read the lookup. It stays attached for later cases, which does no harm
        // to the choice of mode because each case installs its own shaders directly.
        if (c.mode >= 6)
            scene->setLookup(makeImage(16, 2, VTK_UNSIGNED_CHAR, 3, [](int x, int, int) { return x * 16; }));
        ASSERT_TRUE(scene->install(c.mode));
        scene->setRange(c.m, c.M);
        log->clear();
        // A plain draw, because the input is unchanged: no new upload replaces the mode written
        // above, and the uniforms are set for that mode.
        draw();
        const auto coefficients = uniform("uLwCoeff");
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(coefficients[size_t(i)], c.coefficients[size_t(i)]) << i;
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty log.
        EXPECT_TRUE(log->lines().empty()) << log->lines().front().text;
    }
}

TEST_F(TextureUniformsTest, ZeroesTheCoefficientsOfAnUnsupportedMode) {
    // One value on each side of the modes 1 to 10, and a negative one. The shaders from SetUp stay
    // installed, so the coefficients can still be read from a working program.
    for (const int mode : {0, 11, -3}) {
        SCOPED_TRACE(mode);
        scene->texture->RenderMode = mode;
        log->clear();
        draw();
        const auto coefficients = uniform("uLwCoeff");
        EXPECT_EQ(coefficients[0], 0.0f);
        EXPECT_EQ(coefficients[1], 0.0f);
        EXPECT_EQ(coefficients[2], 0.0f);
        EXPECT_GE(log->count(qen::logging::Error, "unsupported rendermode"), 1);
    }
}

TEST_F(TextureUniformsTest, SetsTheTexelSizesAndTheLookupsScale) {
    // Only the shaders' own interpolation reads the texel sizes.
    ASSERT_TRUE(scene->install(3));
    draw();
    // The order is width, height, 1 / width, 1 / height.
    const auto texel = uniform("uLwTexel");
    EXPECT_EQ(texel[0], 4.0f);
    EXPECT_EQ(texel[1], 3.0f);
    EXPECT_EQ(texel[2], 0.25f);
    EXPECT_FLOAT_EQ(texel[3], float(1.0 / 3.0));

    scene->setLookup(makeImage(16, 2, VTK_UNSIGNED_CHAR, 3, [](int x, int, int) { return x * 16; }));
    EXPECT_EQ(scene->chooseShaders(), 9);
    // Mode 8 replaces the chosen 9 because its program carries both the lookup's scale and the
    // texel sizes, so both can be read after one draw.
    ASSERT_TRUE(scene->install(8));
    draw();
    const auto lookupMAD = uniform("lookupMAD");
    // 4095 / 4096, with 0.5 / 4096 as the offset: level 0 lands on the centre of the first of 4096
    // entries and level 1 on the centre of the last. The lookup here is only 16 wide, so the scale
    // does not follow its width.
    EXPECT_EQ(lookupMAD[0], 0.999755859375f);
    EXPECT_EQ(lookupMAD[1], 0.0001220703125f);
    // The image texture's uniforms stay the image's, not the lookup's.
    EXPECT_EQ(uniform("uLwTexel")[0], 4.0f);
    EXPECT_FLOAT_EQ(uniform("uLwCoeff")[0], 163.8375f);
}

TEST_F(TextureUniformsTest, PointsTheSamplerNamesAtTheActivatedUnits) {
    scene->setLookup(makeImage(16, 2, VTK_UNSIGNED_CHAR, 3, [](int x, int, int) { return x * 16; }));
    scene->chooseShaders();
    draw();
    // The scene resets both units to -1 before it renders and fills them in when the mapper
    // announces its program, so a value from 0 up shows that this happened in this draw.
    EXPECT_GE(scene->imageUnit, 0);
    EXPECT_GE(scene->lookupUnit, 0);
    EXPECT_NE(scene->imageUnit, scene->lookupUnit);
    EXPECT_EQ(samplerUnit("texture1"), scene->imageUnit);
    EXPECT_EQ(samplerUnit("texture2"), scene->lookupUnit);
    // The units go back after the draw; without a texture object there is none.
    EXPECT_EQ(scene->texture->GetTextureUnit(), -1);
    vtkNew<vtkQenOpenGLTexture> unused;
    EXPECT_EQ(unused->GetTextureUnit(), -1);
}

TEST_F(TextureUniformsTest, ALevelChangeRedrawsWithoutAnUpload) {
    // Replaces the small scene from SetUp, so that one texel covers one pixel and image columns
    // can be read as window columns.
    openScene(64, 64);
    scene->setImage(makeGreyImage(64, 64, [](int x, int) { return 1000 + 10 * x; }));
    scene->setRange(1000, 1400);
    auto before = chooseAndDraw();
    vtkTextureObject* object = scene->texture->GetTextureObject();
    ASSERT_NE(object, nullptr);
    // Kept by value before the second draw, so a texture recreated inside the same object would
    // still be noticed.
    const unsigned handle = object->GetHandle();
    const vtkMTimeType loaded = scene->texture->GetLoadTime();

    // Only the two range fields are written and the texture is not marked modified, so the new
    // window reaches the picture through the uniforms.
    scene->setRange(1100, 1200);
    const auto after = chooseAndDraw();
    EXPECT_EQ(scene->texture->GetTextureObject(), object);
    EXPECT_EQ(object->GetHandle(), handle);
    EXPECT_EQ(scene->texture->GetLoadTime(), loaded);
    // Column x holds 1000 + 10x: black below 1100, white above 1200.
    for (int x = 0; x < 64; x += 3) {
        SCOPED_TRACE(x);
        const double v = 1000 + 10 * x;
        // At x = 15 the value is 1150: 0.375 of the first window, grey 96, and half of the second,
        // grey 128.
        EXPECT_NEAR(windowPixel(before, x, 5)[0], 255.0 * std::clamp((v - 1000) / 400, 0.0, 1.0), 2.0);
        EXPECT_NEAR(windowPixel(after, x, 5)[0], 255.0 * std::clamp((v - 1100) / 100, 0.0, 1.0), 2.0);
    }

    // The rule is not vacuous: new pixels do upload.
    scene->texture->GetInput()->Modified();
    // Marking the input modified is enough to require an upload, even though its values are the
    // same.
    chooseAndDraw();
    EXPECT_GT(scene->texture->GetLoadTime(), loaded);
}

} // namespace
