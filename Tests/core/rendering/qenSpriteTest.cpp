// qen::Sprite: glyph pixels drawn through the System's glyph generator, load failures that are
// logged once and final, one texture per requested size, the free-caches signal, and pixels
// given at creation (copied plane by plane, or taken over from an image).
#include "core/rendering/qenSprite.h"

#include "support/qenRecordingRenderer.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qen::Image;
using qen::IVec2;
using qen::Sprite;
using qen::test::RecordingRenderer;

// What the bound glyph generator was asked, and what it answers.
struct GeneratorLog {
    int calls = 0;
    IVec2<unsigned> cellSize;
    unsigned codePoint = 0;
};
GeneratorLog generatorLog;

// Draws a cell-sized RGBA8 glyph, one row taller as the platform's generator does.
bool generateGlyph(const IVec2<unsigned>& cellSize, unsigned codePoint, Image& image) {
    ++generatorLog.calls;
    generatorLog.cellSize = cellSize;
    generatorLog.codePoint = codePoint;
    image.initialize(204, {int(cellSize.x), int(cellSize.y) + 1});
    return true;
}

size_t countOf(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

class SpriteTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        generatorLog = GeneratorLog();
    }

    void bindGenerator() { system().delegateGenerateGlyph.connect(&generateGlyph); }

    RecordingRenderer renderer;
};

TEST_F(SpriteTest, GlyphIsDrawnByTheGeneratorWhenFirstNeeded) {
    bindGenerator();
    qen::SmartPointer<Sprite> sprite = Sprite::createFromGlyph({7, 9}, 0x263A);
    EXPECT_FALSE(sprite->hasImageData());
    EXPECT_EQ(generatorLog.calls, 0);

    sprite->preloadData();
    EXPECT_TRUE(sprite->hasImageData());
    EXPECT_TRUE(sprite->hasMetaData());
    EXPECT_FALSE(sprite->hasLoadFailed());
    EXPECT_EQ(generatorLog.calls, 1);
    EXPECT_EQ(generatorLog.cellSize, IVec2<unsigned>(7, 9));
    EXPECT_EQ(generatorLog.codePoint, 0x263Au);

    sprite->preloadData();
    EXPECT_EQ(generatorLog.calls, 1);
}

TEST_F(SpriteTest, GlyphWithoutGeneratorFailsOnceAndForGood) {
    qen::SmartPointer<Sprite> sprite = Sprite::createFromGlyph({7, 9}, 9731);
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

TEST_F(SpriteTest, ResourceLoadFailsWithOneWarningNamingTheResource) {
    qen::SmartPointer<Sprite> sprite = Sprite::createFromResource("icon-close.png");
    qen::test::LogCapture log;
    EXPECT_EQ(sprite->getTexture(&renderer, {16, 16}), nullptr);
    sprite->preloadData();
    EXPECT_EQ(countOf(log.text(), "[WARNING] can not load image file: icon-close.png"), 1u);
    EXPECT_TRUE(sprite->hasLoadFailed());
    EXPECT_FALSE(sprite->hasMetaData());
    EXPECT_TRUE(renderer.textures.empty());
}

TEST_F(SpriteTest, CreatesOneTexturePerRequestedSize) {
    bindGenerator();
    qen::SmartPointer<Sprite> sprite = Sprite::createFromGlyph({8, 11}, 'A');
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
        qen::Texture* texture = sprite->getTexture(&renderer, rows[i].size);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(renderer.textures.size(), rows[i].texturesCreated);
        if (rows[i].sameAs != size_t(-1)) {
            EXPECT_EQ(texture, returned[rows[i].sameAs]);
        }
        returned.push_back(texture);
    }
    EXPECT_EQ(generatorLog.calls, 1);
    for (qen::test::RecordingTexture* texture : renderer.textures) {
        EXPECT_EQ(texture->uploads, 1);
        EXPECT_TRUE(texture->m_valid);
        EXPECT_EQ(texture->m_format, 204);
        EXPECT_EQ(texture->m_renderer, &renderer);
        EXPECT_EQ(texture->getReferenceCount(), 1); // the sprite's map holds it
    }
    EXPECT_EQ(sprite->getTexture(nullptr, {1, 1}), nullptr);
}

TEST_F(SpriteTest, FreeCachesDropsPixelsAndTexturesButKeepsMetaData) {
    bindGenerator();
    qen::SmartPointer<Sprite> sprite = Sprite::createFromGlyph({8, 11}, 'x');
    qen::SmartPointer<qen::Texture> held = sprite->getTexture(&renderer, {8, 12});
    ASSERT_TRUE(held);

    system().signalFreeCaches.send();
    EXPECT_FALSE(sprite->hasImageData());
    EXPECT_TRUE(sprite->hasMetaData());
    EXPECT_EQ(held->getReferenceCount(), 1); // only this test holds it now

    qen::Texture* again = sprite->getTexture(&renderer, {8, 12});
    EXPECT_NE(again, held.get());
    EXPECT_EQ(renderer.textures.size(), 2u);
    EXPECT_EQ(generatorLog.calls, 2);
}

TEST_F(SpriteTest, DeadSpriteNoLongerHearsFreeCaches) {
    bindGenerator();
    Sprite::createFromGlyph({8, 11}, 'y')->preloadData();
    // A connection left behind would call into the dead sprite.
    system().signalFreeCaches.send();
    qen::SmartPointer<Sprite> living = Sprite::createFromGlyph({8, 11}, 'z');
    living->preloadData();
    system().signalFreeCaches.send();
    EXPECT_FALSE(living->hasImageData());
}

// Sprites whose pixels come with them: copied from outside bytes or taken over from an image.
class SpriteFromPixelsTest : public qen::test::SystemTest {
protected:
    RecordingRenderer renderer;
};

TEST_F(SpriteFromPixelsTest, ExternalPixelsAreCopiedPlaneByPlane) {
    // A 5 x 5 planar YUV picture: 25 luma bytes, then two 2 x 2 chroma planes, 33 bytes in all.
    // Exactly that many bytes are given, so a copy of the whole buffer (37 bytes) reads past them.
    std::vector<unsigned char> pixels(33);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(3 * i + 1);
    qen::SmartPointer<Sprite> sprite = Sprite::createFromExternal(5, 5, 501, pixels.data());
    const std::vector<unsigned char> expected = pixels;
    std::fill(pixels.begin(), pixels.end(), 0);

    EXPECT_TRUE(sprite->hasMetaData());
    EXPECT_TRUE(sprite->hasImageData());
    EXPECT_EQ(sprite->getSize(), IVec2<int>(5, 5));
    EXPECT_EQ(sprite->getFormat(), 501);
    const unsigned char* data = sprite->getData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(data, data + expected.size()), expected);
}

TEST_F(SpriteFromPixelsTest, RgbPixelsArriveRowsPackedAndSurviveFreeCaches) {
    const unsigned char pixels[2 * 3 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    qen::SmartPointer<Sprite> sprite = Sprite::createFromExternal(3, 2, 203, pixels);
    system().signalFreeCaches.send();
    ASSERT_TRUE(sprite->hasImageData());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sprite->getData()), sizeof pixels),
              std::string(reinterpret_cast<const char*>(pixels), sizeof pixels));
}

TEST_F(SpriteFromPixelsTest, SwappedImageHandsItsPixelsOverWithoutCopying) {
    Image image(203, {4, 3});
    for (int i = 0; i < image.m_planeBytes[0]; ++i)
        image.m_planeData[0][i] = static_cast<unsigned char>(i);
    const unsigned char* pixels = image.m_planeData[0];

    qen::SmartPointer<Sprite> sprite = Sprite::createFromImageSwap(image);
    EXPECT_EQ(image.m_planeCount, 0u);
    EXPECT_EQ(image.m_buffer.data(), nullptr);
    EXPECT_EQ(sprite->getData(), pixels);
    EXPECT_EQ(sprite->getSize(), IVec2<int>(4, 3));
    EXPECT_EQ(sprite->getFormat(), 203);
    EXPECT_EQ(sprite->getData()[35], 35);

    qen::Texture* texture = sprite->getTexture(&renderer, {4, 3});
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(renderer.textures.back()->m_format, 203);
}

TEST_F(SpriteFromPixelsTest, FailedResourceHasNoDataAndNoSize) {
    qen::SmartPointer<Sprite> sprite = Sprite::createFromResource("missing.png");
    qen::test::LogCapture log;
    EXPECT_EQ(sprite->getData(), nullptr);
    EXPECT_EQ(sprite->getSize(), IVec2<int>(0, 0));
}

} // namespace
