// qen::Sprite: pixels from an image, raw planes, a PNG resource or the System's glyph generator;
// failed loads that are logged once and final; one texture per requested size, the sprite's own
// image at its own size and a resized, optimised copy elsewhere; textures that expire 25 to 30 s
// after their last use and pixels 5 to 6 s after their last load (on an injected clock); the
// free-caches signal; the load flags; and the System's one-texture-per-step prefetch.
#include "core/rendering/qenSprite.h"

#include "core/io/qenResourceLocator.h"
#include "core/system/qenScheduler.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenImageFixtures.h"
#include "support/qenPNGFixtures.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qen::Image;
using qen::IVec2;
using qen::SmartPointer;
using qen::Sprite;
using qen::test::RecordingRenderer;
using qen::test::RecordingTexture;

// What the bound glyph generator was asked, and what it answers.
struct GeneratorLog {
    int calls = 0;
    IVec2<unsigned> cellSize;
    unsigned codePoint = 0;
};
GeneratorLog generatorLog;

// Draws a cell-sized white glyph whose coverage falls to the right, one row taller as the
// platform's generator does.
bool generateGlyph(const IVec2<unsigned>& cellSize, unsigned codePoint, Image& image) {
    ++generatorLog.calls;
    generatorLog.cellSize = cellSize;
    generatorLog.codePoint = codePoint;
    image.initialize(204, {int(cellSize.x), int(cellSize.y) + 1});
    for (int y = 0; y < image.m_planeSize[0].y; ++y)
        for (int x = 0; x < image.m_planeSize[0].x; ++x) {
            unsigned char* pixel = image.m_planeData[0] + y * image.m_planeRowBytes[0] + x * 4;
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = static_cast<unsigned char>(255 - x * 20);
        }
    return true;
}

size_t countOf(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

class SpriteTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        generatorLog = GeneratorLog();
        ASSERT_TRUE(system().resourceLocator->addResourceDirectory(resources.path().c_str(), 0));
        readClock(1000);
    }

    void bindGenerator() { system().delegateGenerateGlyph.connect(&generateGlyph); }

    // A PNG resource of RGBA pixels of that size (colourful noise, opaque unless told otherwise).
    void writeResource(const std::string& name, int width, int height, int alpha = 255) {
        qen::test::PNGPicture picture = qen::test::makePNGPicture(PNG_COLOR_TYPE_RGBA, 8, width, height);
        for (size_t i = 3; i < picture.samples.size(); i += 4)
            picture.samples[i] = static_cast<unsigned char>(alpha);
        resources.write(name, qen::test::encodePNG(picture));
    }

    // Moves the clock and lets the scheduler fire what is due.
    void tickAt(uint64_t ms) {
        readClock(ms);
        system().getScheduler()->tick();
    }

    RecordingTexture* texture(size_t index) { return renderer.textures[index]; }

    qen::test::TemporaryDirectory resources;
    RecordingRenderer renderer;
};

// --- creation ---

TEST_F(SpriteTest, KeepsACopyOrTakesOverTheImagesPixels) {
    Image image = qen::test::rampPicture();
    SmartPointer<Sprite> copied = Sprite::createFromImage(image);
    EXPECT_EQ(image.m_planeCount, 1u); // the caller keeps its picture
    EXPECT_EQ(copied->getSize(), IVec2<int>(16, 16));
    EXPECT_EQ(copied->getFormat(), 203);
    ASSERT_NE(copied->getData(), nullptr);
    EXPECT_NE(copied->getData(), image.m_planeData[0]);
    EXPECT_EQ(std::memcmp(copied->getData(), image.m_planeData[0], 16 * 16 * 3), 0);

    const unsigned char* pixels = image.m_planeData[0];
    SmartPointer<Sprite> taken = Sprite::createFromImageSwap(image);
    EXPECT_EQ(taken->getData(), pixels);
    EXPECT_EQ(image.m_planeCount, 0u);
    EXPECT_TRUE(taken->hasMetaData());
    EXPECT_TRUE(taken->hasImageData());
}

TEST_F(SpriteTest, CopiesRawPlanesOneAfterAnother) {
    // A 4 × 2 picture of three planes: 8 luma bytes, then 2 and 2 chroma bytes.
    const unsigned char planes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    SmartPointer<Sprite> sprite = Sprite::createFromExternal(4, 2, 501, planes);
    EXPECT_EQ(sprite->getSize(), IVec2<int>(4, 2));
    EXPECT_EQ(sprite->getFormat(), 501);
    ASSERT_NE(sprite->getData(), nullptr);
    EXPECT_EQ(std::memcmp(sprite->getData(), planes, sizeof planes), 0);
}

TEST_F(SpriteTest, CopiesOddSizedPlanesWithoutReadingPastThem) {
    // A 5 x 5 planar YUV picture: 25 luma bytes, then two 2 x 2 chroma planes, 33 bytes in all.
    // Exactly that many bytes are given, so a copy of the whole padded buffer reads past them.
    std::vector<unsigned char> pixels(33);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(3 * i + 1);
    SmartPointer<Sprite> sprite = Sprite::createFromExternal(5, 5, 501, pixels.data());
    const std::vector<unsigned char> expected = pixels;
    std::fill(pixels.begin(), pixels.end(), 0);
    EXPECT_EQ(sprite->getSize(), IVec2<int>(5, 5));
    const unsigned char* data = sprite->getData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(data, data + expected.size()), expected);
}

// --- loading ---

TEST_F(SpriteTest, GlyphIsDrawnByTheGeneratorWhenFirstNeeded) {
    bindGenerator();
    SmartPointer<Sprite> sprite = Sprite::createFromGlyph({7, 9}, 0x263A);
    EXPECT_FALSE(sprite->hasImageData());
    EXPECT_EQ(generatorLog.calls, 0);

    sprite->preloadData();
    EXPECT_TRUE(sprite->hasImageData());
    EXPECT_TRUE(sprite->hasMetaData());
    EXPECT_FALSE(sprite->hasLoadFailed());
    EXPECT_EQ(generatorLog.calls, 1);
    EXPECT_EQ(generatorLog.cellSize, IVec2<unsigned>(7, 9));
    EXPECT_EQ(generatorLog.codePoint, 0x263Au);
    // White with falling coverage: kept as alpha only, the smallest exact format.
    EXPECT_EQ(sprite->getFormat(), 205);
    EXPECT_EQ(sprite->getSize(), IVec2<int>(7, 10));

    sprite->preloadData();
    EXPECT_EQ(generatorLog.calls, 1);
}

TEST_F(SpriteTest, GlyphWithoutGeneratorFailsOnceAndForGood) {
    SmartPointer<Sprite> sprite = Sprite::createFromGlyph({7, 9}, 9731);
    qen::test::LogCapture log;
    sprite->preloadData();
    sprite->preloadData();
    EXPECT_EQ(sprite->getTexture(&renderer, {7, 10}), nullptr);
    EXPECT_EQ(countOf(log.text(), "no glyph available for codepoint: 9731\n"), 1u);
    EXPECT_TRUE(sprite->hasLoadFailed());
    EXPECT_FALSE(sprite->hasImageData());
    EXPECT_TRUE(renderer.textures.empty());

    // A generator bound later is not asked: the failure is final.
    bindGenerator();
    sprite->preloadData();
    EXPECT_EQ(generatorLog.calls, 0);
}

TEST_F(SpriteTest, ResourceIsDecodedAndOptimisedWhenFirstNeeded) {
    writeResource("photo.png", 6, 5);
    SmartPointer<Sprite> sprite = Sprite::createFromResource("photo.png");
    EXPECT_FALSE(sprite->hasMetaData());
    EXPECT_EQ(sprite->getSize(), IVec2<int>(6, 5));
    EXPECT_TRUE(sprite->hasImageData());
    // Opaque: RGBA8 in the file, RGB8 in memory.
    EXPECT_EQ(sprite->getFormat(), 203);
}

TEST_F(SpriteTest, MissingOrCorruptResourceLogsOneErrorAndIsNotRetried) {
    resources.write("corrupt.png", "\x89PNG\r\n\x1a\n not really");
    for (const char* name : {"icon-close.png", "corrupt.png"}) {
        SCOPED_TRACE(name);
        SmartPointer<Sprite> sprite = Sprite::createFromResource(name);
        qen::test::LogCapture log;
        EXPECT_EQ(sprite->getTexture(&renderer, {16, 16}), nullptr);
        sprite->preloadData();
        EXPECT_EQ(sprite->getSize(), IVec2<int>(0, 0));
        EXPECT_EQ(sprite->getData(), nullptr);
        EXPECT_EQ(countOf(log.text(), std::string("[ERROR] can not load image file: ") + name + "\n"), 1u)
            << log.text();
        EXPECT_TRUE(sprite->hasLoadFailed());
        EXPECT_FALSE(sprite->hasMetaData());
        EXPECT_TRUE(renderer.textures.empty());

        // A good file appearing later is not read: the failure is final.
        writeResource(name, 2, 2);
        EXPECT_EQ(sprite->getTexture(&renderer, {2, 2}), nullptr);
    }
}

TEST_F(SpriteTest, LoadFlagsActWhenThePixelsAreLoaded) {
    // Opaque grey loads as L8, which intensity to alpha turns into coverage; grey of half alpha
    // loads as LA8, whose partial alpha the gamma correction lowers.
    const auto writeGrey = [&](const char* name, int alpha) {
        qen::test::PNGPicture picture = qen::test::makePNGPicture(PNG_COLOR_TYPE_RGBA, 8, 4, 4);
        for (size_t i = 0; i < picture.samples.size(); i += 4) {
            picture.samples[i] = picture.samples[i + 1] = picture.samples[i + 2] = 200;
            picture.samples[i + 3] = static_cast<unsigned char>(alpha);
        }
        resources.write(name, qen::test::encodePNG(picture));
    };
    writeGrey("grey.png", 255);
    writeGrey("half.png", 128);

    SmartPointer<Sprite> grey = Sprite::createFromResource("grey.png");
    SmartPointer<Sprite> mask = Sprite::createFromResource("grey.png");
    mask->m_intensityToAlpha = true;
    EXPECT_EQ(grey->getFormat(), 201);
    EXPECT_EQ(mask->getFormat(), 205);
    EXPECT_EQ(mask->getData()[0], 200);

    SmartPointer<Sprite> half = Sprite::createFromResource("half.png");
    SmartPointer<Sprite> corrected = Sprite::createFromResource("half.png");
    corrected->m_gammaCorrectAlpha = true;
    EXPECT_EQ(half->getFormat(), 202);
    EXPECT_EQ(corrected->getFormat(), 202);
    EXPECT_EQ(half->getData()[1], 128);
    EXPECT_LT(corrected->getData()[1], 128);
    EXPECT_EQ(corrected->getData()[0], 200);

    // Set after the load, a flag changes nothing until the pixels are loaded again.
    half->m_gammaCorrectAlpha = true;
    EXPECT_EQ(half->getData()[1], 128);
    half->unload();
    EXPECT_EQ(half->getData()[1], corrected->getData()[1]);
}

// --- textures ---

TEST_F(SpriteTest, UploadsTheOwnImageAtItsSizeAndAResizedCopyElsewhere) {
    Image image = qen::test::rampPicture();
    SmartPointer<Sprite> exact = Sprite::createFromImage(image);
    exact->m_lossyTextureOptimization = false;
    SmartPointer<Sprite> lossy = Sprite::createFromImage(image);

    ASSERT_NE(exact->getTexture(&renderer, {16, 16}), nullptr);
    ASSERT_NE(exact->getTexture(&renderer, {8, 8}), nullptr);
    ASSERT_NE(lossy->getTexture(&renderer, {8, 8}), nullptr);
    ASSERT_NE(lossy->getTexture(&renderer, {16, 16}), nullptr);
    ASSERT_EQ(renderer.textures.size(), 4u);

    // The own size: the sprite's pixels as they are.
    const Image& own = texture(0)->uploaded;
    EXPECT_EQ(own.getImageFormat(), 203);
    EXPECT_EQ(qen::test::planeBytes(own, 0), qen::test::planeBytes(image, 0));
    // Half the size: each texel the average of a 2 × 2 block.
    const Image& half = texture(1)->uploaded;
    ASSERT_EQ(half.m_planeSize[0], IVec2<int>(8, 8));
    EXPECT_EQ(half.getImageFormat(), 203);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(half.m_planeData[0][y * half.m_planeRowBytes[0] + x * 3 + c],
                            qen::test::rampAverage(x, y)[size_t(c)], 1)
                    << x << ", " << y;
    // With lossy optimisation the colourful picture goes to RGB565 at every size.
    EXPECT_EQ(texture(2)->uploaded.getImageFormat(), 206);
    EXPECT_EQ(texture(2)->uploaded.m_planeSize[0], IVec2<int>(8, 8));
    EXPECT_EQ(texture(3)->uploaded.getImageFormat(), 206);
    for (RecordingTexture* each : renderer.textures) {
        EXPECT_EQ(each->uploads, 1);
        EXPECT_EQ(each->getReferenceCount(), 1); // the sprite's map holds it
    }
}

TEST_F(SpriteTest, CreatesOneTexturePerRequestedSize) {
    bindGenerator();
    SmartPointer<Sprite> sprite = Sprite::createFromGlyph({8, 11}, 'A');
    struct Row {
        IVec2<int> size;
        size_t texturesCreated; // after the request
        size_t sameAs;          // index of the request whose texture is returned again, or -1
    };
    const Row rows[] = {
        {{8, 12}, 1, size_t(-1)}, {{8, 12}, 1, 0}, {{16, 24}, 2, size_t(-1)},
        {{12, 8}, 3, size_t(-1)}, {{8, 12}, 3, 0}, {{16, 24}, 3, 2},
    };
    std::vector<qen::Texture*> returned;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        qen::Texture* each = sprite->getTexture(&renderer, rows[i].size);
        ASSERT_NE(each, nullptr);
        EXPECT_EQ(renderer.textures.size(), rows[i].texturesCreated);
        EXPECT_EQ(each->m_width, rows[i].size.x);
        EXPECT_EQ(each->m_height, rows[i].size.y);
        if (rows[i].sameAs != size_t(-1)) {
            EXPECT_EQ(each, returned[rows[i].sameAs]);
        }
        returned.push_back(each);
    }
    EXPECT_EQ(generatorLog.calls, 1);
    for (RecordingTexture* each : renderer.textures) {
        EXPECT_EQ(each->uploads, 1);
        EXPECT_TRUE(each->m_valid);
        EXPECT_EQ(each->m_renderer, &renderer);
    }
    EXPECT_EQ(sprite->getTexture(nullptr, {1, 1}), nullptr);
}

TEST_F(SpriteTest, TextureLastsWhileUsedAndExpiresWhenIdle) {
    writeResource("icon.png", 8, 8);
    SmartPointer<Sprite> sprite = Sprite::createFromResource("icon.png");
    qen::Texture* first = sprite->getTexture(&renderer, {4, 4});
    ASSERT_NE(first, nullptr);

    // Used again at 20 s: the same texture, and its 25 to 30 s start again.
    tickAt(20000);
    EXPECT_EQ(sprite->getTexture(&renderer, {4, 4}), first);
    EXPECT_EQ(renderer.textures.size(), 1u);
    // The pixels went 5 to 6 s after the only load; the texture did not need them.
    EXPECT_FALSE(sprite->hasImageData());
    EXPECT_TRUE(sprite->hasMetaData());
    tickAt(40000);
    EXPECT_TRUE(sprite->hasTexture({4, 4})) << "expired 20 s after its last use";

    // hasTexture counts as a use too; 30 s after it, the texture is gone.
    tickAt(70001);
    EXPECT_FALSE(sprite->hasTexture({4, 4}));

    // The next request loads the dropped pixels again and makes a new texture.
    EXPECT_NE(sprite->getTexture(&renderer, {4, 4}), nullptr);
    EXPECT_EQ(renderer.textures.size(), 2u);
    EXPECT_TRUE(sprite->hasImageData());
}

TEST_F(SpriteTest, HasTextureCreatesNothing) {
    writeResource("icon.png", 8, 8);
    SmartPointer<Sprite> sprite = Sprite::createFromResource("icon.png");
    EXPECT_FALSE(sprite->hasTexture({8, 8}));
    EXPECT_TRUE(renderer.textures.empty());
    EXPECT_FALSE(sprite->hasMetaData()); // nor does it load
}

TEST_F(SpriteTest, PixelsGoSomeSecondsAfterTheLastLoad) {
    writeResource("icon.png", 8, 8);
    SmartPointer<Sprite> sprite = Sprite::createFromResource("icon.png");
    sprite->preloadData();
    tickAt(5000);
    sprite->preloadData(); // moves the moment out
    tickAt(9999);
    EXPECT_TRUE(sprite->hasImageData());
    tickAt(11001);
    EXPECT_FALSE(sprite->hasImageData());
    EXPECT_EQ(sprite->getSize(), IVec2<int>(8, 8));

    // A sprite of given pixels keeps them.
    Image image = qen::test::rampPicture();
    SmartPointer<Sprite> given = Sprite::createFromImage(image);
    given->unload();
    EXPECT_TRUE(given->hasImageData());
}

TEST_F(SpriteTest, FreeCachesDropsTexturesOfEverySpriteAndPixelsOfLoadedOnes) {
    writeResource("icon.png", 8, 8);
    SmartPointer<Sprite> loaded = Sprite::createFromResource("icon.png");
    Image image = qen::test::rampPicture();
    SmartPointer<Sprite> given = Sprite::createFromImage(image);
    SmartPointer<qen::Texture> held = loaded->getTexture(&renderer, {8, 8});
    ASSERT_TRUE(held);
    ASSERT_NE(given->getTexture(&renderer, {16, 16}), nullptr);

    system().signalFreeCaches.send();
    EXPECT_FALSE(loaded->hasImageData());
    EXPECT_TRUE(loaded->hasMetaData());
    EXPECT_TRUE(given->hasImageData());
    EXPECT_FALSE(loaded->hasTexture({8, 8}));
    EXPECT_FALSE(given->hasTexture({16, 16}));
    EXPECT_EQ(held->getReferenceCount(), 1); // only this test holds it now

    qen::Texture* again = loaded->getTexture(&renderer, {8, 8});
    EXPECT_NE(again, held.get());
    EXPECT_EQ(renderer.textures.size(), 3u);
}

TEST_F(SpriteTest, DeadSpriteHearsNeitherFreeCachesNorItsAlarms) {
    bindGenerator();
    Sprite::createFromGlyph({8, 11}, 'y')->preloadData();
    // The unload alarm went with the sprite.
    EXPECT_EQ(system().getScheduler()->getCount(), 0u);
    // A connection left behind would call into the dead sprite.
    system().signalFreeCaches.send();
    SmartPointer<Sprite> living = Sprite::createFromGlyph({8, 11}, 'z');
    living->preloadData();
    system().signalFreeCaches.send();
    EXPECT_FALSE(living->hasImageData());
}

TEST_F(SpriteTest, PrefetchMakesAtMostOneTexturePerStep) {
    writeResource("a.png", 8, 8);
    writeResource("b.png", 8, 8);
    SmartPointer<Sprite> a = Sprite::createFromResource("a.png");
    SmartPointer<Sprite> b = Sprite::createFromResource("b.png");
    qen::SmartPointer<RecordingRenderer> live(new RecordingRenderer());
    b->preloadData();

    system().prefetchSprite(a.get(), live.get(), {8, 8});
    system().prefetchSprite(b.get(), live.get(), {8, 8}); // ignored: one is pending
    setClock(1100);
    system().processEvents(0);
    // The pixels first, the texture in a later step.
    EXPECT_TRUE(a->hasImageData());
    EXPECT_TRUE(live->textures.empty());
    setClock(1120);
    system().processEvents(0);
    EXPECT_TRUE(a->hasTexture({8, 8}));
    EXPECT_EQ(live->textures.size(), 1u);

    system().prefetchSprite(b.get(), live.get(), {4, 4});
    system().prefetchSprite(a.get(), live.get(), {4, 4});
    setClock(1140);
    system().processEvents(0);
    EXPECT_EQ(live->textures.size(), 2u);
    EXPECT_TRUE(b->hasTexture({4, 4}));
    EXPECT_FALSE(a->hasTexture({4, 4}));
}

} // namespace
