// qen::RendererOpenGL drawing text actors: the GL calls per page and line, the shared index
// buffer's growth, pages beyond 16384 quads drawn in pieces, the fading uniforms, the colour
// bytes after the vertices, pages without a picture; and the pictures of the generated fonts
// (styles, wrapping, faded scrolling, right-to-left runs) against committed goldens, with probes
// computed from the layout: the cursor's columns, each glyph's ink inside its quad, faded alpha.
#include "glue-opengl/qenRendererOpenGL.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenTextActor.h"
#include "glue-linux/qenLinuxGlyphs.h"
#include "glue-opengl/qenGLFunctions.h"
#include "support/qenGLCallCounter.h"
#include "support/qenGLTestFixture.h"
#include "support/qenSharedTextScenes.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using qen::BitmapFont;
using qen::Float2;
using qen::Float4;
using qen::IVec4;
using qen::Rect;
using qen::SmartPointer;
using qen::TextActor;
using qen::test::GLCallCounter;
using qen::test::RGBAPicture;

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// The quads of every drawn line in framebuffer pixels, with the page they belong to.
struct PlacedQuad {
    IVec4<int> box;
    qen::Sprite* page;
};
std::vector<PlacedQuad> placedQuads(const TextActor& actor) {
    std::vector<PlacedQuad> quads;
    for (const TextActor::Line& line : actor.m_lines) {
        if (!line.drawn || !line.visible)
            continue;
        const int x = int(std::lround(actor.m_offset.x + line.x));
        const int y = int(std::lround(actor.m_offset.y + line.y));
        for (const auto& [sprite, page] : line.pages)
            for (size_t v = 0; v + 3 < page.vertices.size(); v += 4)
                quads.push_back({IVec4<int>(int(page.vertices[v].x) + x, int(page.vertices[v].y) + y,
                                            int(page.vertices[v + 3].x) + x, int(page.vertices[v + 3].y) + y),
                                 sprite});
    }
    return quads;
}

// The sum of one channel over a box of the picture, clipped to it.
long inkIn(const RGBAPicture& picture, const IVec4<int>& box, int channel = 0) {
    long sum = 0;
    for (int y = std::max(box.y, 0); y < std::min(box.w, picture.height); ++y)
        for (int x = std::max(box.x, 0); x < std::min(box.z, picture.width); ++x)
            sum += picture.at(x, y)[channel];
    return sum;
}

class RendererOpenGLTextTest : public qen::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        testFont = qen::test::makeTestTextFont();
        system().getTheme()->m_sizeD = 10; // fade width 9
    }

    SmartPointer<TextActor> actorFor(const std::string& text, const Rect& bounds,
                                     BitmapFont* font = nullptr) {
        SmartPointer<TextActor> actor(new TextActor());
        actor->setFont(font ? font : testFont.get());
        actor->setParser(TextActor::ParserMarkup);
        actor->setText(text.c_str());
        actor->setBounds(bounds);
        return actor;
    }

    // The generated fonts of the build tree as the theme's four fonts.
    void useGeneratedFonts() {
        qen::test::useGeneratedFonts(system());
        qen::Theme* theme = system().getTheme();
        theme->m_fontMediumLarge = system().getFont("font-tahoma-20");
        theme->m_fontLarge = system().getFont("font-tahoma-24s");
        ASSERT_GT(theme->m_fontMedium->m_lineHeight, 0) << "no generated fonts in the build tree";
    }

    SmartPointer<BitmapFont> testFont;
};

// --- GL calls ---

TEST_F(RendererOpenGLTextTest, DrawsOnePagePerVisibleLineWithOneIndexedDraw) {
    setTarget(200, 100);
    // Lines at 0..20, 20..40 and 40..60; the clip shows the first two.
    SmartPointer<TextActor> actor = actorFor("ab{eol}cd{eol}ef", rect(0, 0, 200, 100));
    beginFrame();
    renderer->pushClip(IVec4<int>(0, 0, 200, 39));
    GLCallCounter counter;
    actor->onRender(renderer.get());
    EXPECT_EQ(counter.count("DrawElements"), 2u);
    EXPECT_EQ(counter.count("DrawArrays"), 0u);
    // One vertex buffer per page and line, built once.
    EXPECT_EQ(counter.count("BufferData"), 2u);
    counter.reset();
    actor->onRender(renderer.get());
    EXPECT_EQ(counter.count("DrawElements"), 2u);
    EXPECT_EQ(counter.count("BufferData"), 0u);
    renderer->popClip();
    EXPECT_EQ(qen::gl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererOpenGLTextTest, GrowsTheIndexBufferBeyondTheLongestPage) {
    setTarget(64, 64);
    EXPECT_EQ(renderer->m_glyphIndices.size(), 1542u); // 257 quads
    SmartPointer<TextActor> actor = actorFor(std::string(300, 'a'), rect(0, 0, 64, 64));
    beginFrame();
    actor->onRender(renderer.get());
    EXPECT_EQ(renderer->m_glyphIndices.size(), 3336u);
    // The pattern of quad q: 4q, 4q+3, 4q+2, 4q+1, 4q+3, 4q.
    const std::vector<uint16_t> last(renderer->m_glyphIndices.end() - 6, renderer->m_glyphIndices.end());
    EXPECT_EQ(last, (std::vector<uint16_t>{2220, 2223, 2222, 2221, 2223, 2220}));
}

TEST_F(RendererOpenGLTextTest, DrawsAPageOfMoreThan16384QuadsInPieces) {
    setTarget(64, 32);
    // 20000 solid glyphs 10 apart; the bounds put glyph 16385 at x 0 of the target.
    SmartPointer<TextActor> actor = actorFor(std::string(20000, 'a'), rect(-163850, 0, 64, 32));
    beginFrame(Float4(0, 0, 0, 1));
    GLCallCounter counter;
    actor->onRender(renderer.get());
    EXPECT_EQ(counter.count("DrawElements"), 2u);
    EXPECT_EQ(renderer->m_glyphIndices.size(), 98304u); // 16384 quads, the 16-bit limit
    const RGBAPicture picture = context.readPixels();
    EXPECT_EQ(qen::gl.GetError(), GLenum(GL_NO_ERROR));
    // Glyphs 16385 to 16390 stand at 0, 10, ... each 8 wide and 12 high from row 4.
    for (int glyph = 0; glyph < 6; ++glyph) {
        SCOPED_TRACE(glyph);
        EXPECT_EQ(picture.pixel(glyph * 10 + 4, 10)[0], 255);
        EXPECT_EQ(picture.pixel(glyph * 10 + 9, 10)[0], 0);
        EXPECT_EQ(picture.pixel(glyph * 10 + 4, 2)[0], 0);
    }
}

// Records the uniforms and the second colour's pointer the renderer hands the GL.
struct Observed {
    static inline std::vector<std::vector<float>> fading;
    static inline std::vector<float> offsets;
    static inline std::vector<uintptr_t> colorPointers;
    static inline std::vector<GLsizeiptr> bufferSizes;
    static inline decltype(qen::gl.Uniform4fv) uniform4fv;
    static inline decltype(qen::gl.Uniform1f) uniform1f;
    static inline decltype(qen::gl.VertexAttribPointer) vertexAttribPointer;
    static inline decltype(qen::gl.BufferData) bufferData;

    Observed() {
        fading.clear();
        offsets.clear();
        colorPointers.clear();
        bufferSizes.clear();
        uniform4fv = qen::gl.Uniform4fv;
        uniform1f = qen::gl.Uniform1f;
        vertexAttribPointer = qen::gl.VertexAttribPointer;
        bufferData = qen::gl.BufferData;
        qen::gl.Uniform4fv = [](GLint location, GLsizei count, const GLfloat* values) {
            fading.emplace_back(values, values + 4);
            uniform4fv(location, count, values);
        };
        qen::gl.Uniform1f = [](GLint location, GLfloat value) {
            offsets.push_back(value);
            uniform1f(location, value);
        };
        qen::gl.VertexAttribPointer = [](GLuint index, GLint size, GLenum type, GLboolean normalized,
                                         GLsizei stride, const void* pointer) {
            if (index == qen::RendererOpenGL::AttributeSecondColor)
                colorPointers.push_back(reinterpret_cast<uintptr_t>(pointer));
            vertexAttribPointer(index, size, type, normalized, stride, pointer);
        };
        qen::gl.BufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
            if (target == GL_ARRAY_BUFFER)
                bufferSizes.push_back(size);
            bufferData(target, size, data, usage);
        };
    }
    ~Observed() {
        qen::gl.Uniform4fv = uniform4fv;
        qen::gl.Uniform1f = uniform1f;
        qen::gl.VertexAttribPointer = vertexAttribPointer;
        qen::gl.BufferData = bufferData;
    }
};

TEST_F(RendererOpenGLTextTest, FadesBeyondTheBoundsEdges) {
    setTarget(200, 40);
    // A line 200 wide in bounds from 20.4 to 120: it scrolls and fades.
    SmartPointer<TextActor> actor = actorFor("aaaaaaaaaaaaaaaaaW", rect(20.4f, 3, 120, 40));
    actor->m_scrollLongLines = true;
    readClock(1000); // standing still
    beginFrame();
    Observed observed;
    actor->onRender(renderer.get());
    ASSERT_FALSE(Observed::fading.empty());
    const float f = 9;
    const std::vector<float> expected = {1 - 20.4f / f, 1 + 120 / f, 1 / f, -1 / f};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(Observed::fading[0][i], expected[i]) << i;
    // The origin rounded half away from zero: 20.4 → 20.
    ASSERT_FALSE(Observed::offsets.empty());
    EXPECT_EQ(Observed::offsets[0], 20.0f);
    EXPECT_FALSE(actor->m_fading);
}

TEST_F(RendererOpenGLTextTest, PutsTheColourBytesRightAfterTheVertices) {
    setTarget(64, 32);
    SmartPointer<TextActor> actor = actorFor("a{color:ff0000}b{color:00ff0080}c", rect(0, 0, 64, 32));
    beginFrame(Float4(0, 0, 0, 1));
    Observed observed;
    actor->onRender(renderer.get());
    // Three quads: 12 vertices of 16 bytes, then 12 colours of 4 bytes.
    ASSERT_EQ(Observed::colorPointers.size(), 1u);
    EXPECT_EQ(Observed::colorPointers[0], 12u * 16u);
    ASSERT_EQ(Observed::bufferSizes.size(), 1u);
    EXPECT_EQ(Observed::bufferSizes[0], 12 * 16 + 12 * 4);
    const RGBAPicture picture = context.readPixels();
    EXPECT_EQ(picture.pixel(4, 10), (qen::test::RGBA{255, 255, 255, 255}));
    EXPECT_EQ(picture.pixel(14, 10), (qen::test::RGBA{255, 0, 0, 255}));
    EXPECT_EQ(picture.pixel(24, 10)[1], 128);
    // A white text after it has no colours: the second colour is a constant again.
    SmartPointer<TextActor> white = actorFor("ab", rect(0, 16, 64, 32));
    white->onRender(renderer.get());
    EXPECT_EQ(Observed::colorPointers.size(), 1u);
    EXPECT_EQ(context.readPixels().pixel(14, 30), (qen::test::RGBA{255, 255, 255, 255}));
}

TEST_F(RendererOpenGLTextTest, LeavesOutAPageWithoutAPicture) {
    setTarget(64, 32);
    // The Hebrew letters sit on a second page whose picture cannot be loaded.
    qen::test::TestBitmapFont file = qen::test::testTextFontFile();
    file.pages = 2;
    for (qen::test::TestGlyph& glyph : file.glyphs)
        if (glyph.id >= 0x5D0 && glyph.id <= 0x5D2)
            glyph.page = 1;
    SmartPointer<BitmapFont> font = qen::test::makeTestTextFont(file);
    font->m_pages.push_back(qen::Sprite::createFromResource("missing-page.png"));
    SmartPointer<TextActor> actor = actorFor("a \xD7\x90 b", rect(0, 0, 64, 32), font.get());
    actor->setParser(TextActor::ParserPlain);
    beginFrame(Float4(0, 0, 0, 1));
    GLCallCounter counter;
    actor->onRender(renderer.get());
    EXPECT_EQ(counter.count("DrawElements"), 1u);
    const RGBAPicture picture = context.readPixels();
    EXPECT_EQ(picture.pixel(4, 10)[0], 255);  // a
    EXPECT_EQ(picture.pixel(24, 10)[0], 0);   // the letter of the missing page
    EXPECT_EQ(picture.pixel(44, 10)[0], 255); // b
}

TEST_F(RendererOpenGLTextTest, StopLeavesNoIndexBufferBound) {
    setTarget(64, 32);
    SmartPointer<TextActor> actor = actorFor("ab", rect(0, 0, 64, 32));
    beginFrame();
    actor->onRender(renderer.get());
    renderer->stop();
    GLint elements = -1, arrays = -1;
    qen::gl.GetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
    qen::gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrays);
    EXPECT_EQ(elements, 0);
    EXPECT_EQ(arrays, 0);
    // After a resume the index buffer is bound again for the next text.
    renderer->resume();
    actor->onRender(renderer.get());
    EXPECT_EQ(qen::gl.GetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(context.readPixels().pixel(4, 10)[3], 255);
}

// --- pictures of the generated fonts ---

TEST_F(RendererOpenGLTextTest, DrawsFontsColoursAlignmentsBarsAndTheCursor) {
    useGeneratedFonts();
    setTarget(qen::test::TextBasicScene.width, qen::test::TextBasicScene.height);
    SmartPointer<TextActor> actor = qen::test::textBasicActor(system());
    // The cursor before the 'u' of "Cursor": the last line's second position.
    ASSERT_EQ(actor->m_lines.size(), 5u);
    ASSERT_GE(actor->m_lines[4].cursorPositions.size(), 2u);
    beginFrame(Float4(0, 0, 0, 1));
    actor->onRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("text_basic", picture));

    // The cursor: two white columns the height of the line, from x - 1 to x + 1.
    const Rect cursor = actor->getCursorBounds();
    const int cx = int(cursor.leftTop.x);
    const int cy = int(cursor.leftTop.y + cursor.height() / 2);
    EXPECT_EQ(cursor.width(), 2.0f);
    EXPECT_EQ(cursor.height(), float(system().getTheme()->m_fontMedium->m_lineHeight));
    EXPECT_EQ(picture.pixel(cx, cy), (qen::test::RGBA{255, 255, 255, 255}));
    EXPECT_EQ(picture.pixel(cx + 1, cy), (qen::test::RGBA{255, 255, 255, 255}));

    // Every glyph has ink in its quad, and nothing is drawn outside the quads (one pixel of
    // filtering around them), the bar and the cursor.
    const std::vector<PlacedQuad> quads = placedQuads(*actor);
    ASSERT_GT(quads.size(), 40u);
    std::vector<char> allowed(size_t(picture.width) * size_t(picture.height), 0);
    const auto allow = [&](int x0, int y0, int x1, int y1) {
        for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x)
                allowed[size_t(y) * size_t(picture.width) + size_t(x)] = 1;
    };
    long full = 0, area = 0;
    for (const PlacedQuad& quad : quads) {
        EXPECT_GT(inkIn(picture, quad.box), 0) << quad.box.x << ", " << quad.box.y;
        allow(quad.box.x - 1, quad.box.y - 1, quad.box.z + 1, quad.box.w + 1);
        for (int y = std::max(quad.box.y, 0); y < std::min(quad.box.w, picture.height); ++y)
            for (int x = std::max(quad.box.x, 0); x < std::min(quad.box.z, picture.width); ++x) {
                full += picture.pixel(x, y)[1] == 255;
                ++area;
            }
    }
    // Coverage is blended: glyphs are shapes, not filled boxes.
    EXPECT_LT(full, area / 3);
    ASSERT_EQ(actor->m_bars.size(), 1u);
    const int barTop = int(actor->m_offset.y) + actor->m_bars[0].top;
    const int barBottom = int(actor->m_offset.y) + actor->m_bars[0].bottom;
    allow(4, barTop, 196, barBottom);
    allow(cx, int(cursor.leftTop.y), cx + 2, int(cursor.rightBottom.y));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (!allowed[size_t(y) * size_t(picture.width) + size_t(x)]) {
                ASSERT_EQ(picture.pixel(x, y), (qen::test::RGBA{0, 0, 0, 255})) << x << ", " << y;
            }

    // The bar fills the bounds' width behind its line, in its colour where no glyph is.
    const int barY = (barTop + barBottom) / 2;
    EXPECT_EQ(picture.pixel(6, barY), (qen::test::RGBA{64, 64, 128, 255}));
    EXPECT_EQ(picture.pixel(2, barY), (qen::test::RGBA{0, 0, 0, 255}));
    // Within the bounds' width (192): the centred line in the middle, the right one at the edge.
    EXPECT_EQ(actor->m_lines[2].x, (192 - actor->m_lines[2].width) / 2);
    EXPECT_EQ(actor->m_lines[3].x, 192 - actor->m_lines[3].width);
    // "Primary" in orange, "secondary" in blue: the first and last quads of the second line.
    const TextActor::Line& colored = actor->m_lines[1];
    ASSERT_EQ(colored.pages.size(), 1u);
    const TextActor::Page& page = colored.pages.begin()->second;
    const int y = int(actor->m_offset.y);
    const auto channelOf = [&](size_t first, size_t count, int channel) {
        long sum = 0;
        for (size_t q = first; q < first + count; ++q) {
            const Float4& a = page.vertices[q * 4];
            const Float4& b = page.vertices[q * 4 + 3];
            sum +=
                inkIn(picture, IVec4<int>(int(a.x) + 4, int(a.y) + y, int(b.x) + 4, int(b.y) + y), channel);
        }
        return sum;
    };
    const size_t glyphs = page.vertices.size() / 4;
    ASSERT_GE(glyphs, 16u);
    EXPECT_GT(channelOf(0, 7, 0), 3 * channelOf(0, 7, 2));
    EXPECT_GT(channelOf(glyphs - 9, 9, 2), 2 * channelOf(glyphs - 9, 9, 0));
}

TEST_F(RendererOpenGLTextTest, WrapsAParagraphInsideItsBounds) {
    useGeneratedFonts();
    setTarget(qen::test::TextWrapScene.width, qen::test::TextWrapScene.height);
    SmartPointer<TextActor> actor = qen::test::textWrapActor(system());
    beginFrame(qen::test::TextWrapScene.background);
    actor->onRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("text_wrap", picture));
    EXPECT_GE(actor->m_lines.size(), 4u);
    // No line runs past the wrap width (the shadow adds one pixel).
    const qen::test::RGBA background = picture.pixel(picture.width - 1, 0);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 152; x < picture.width; ++x)
            ASSERT_EQ(picture.pixel(x, y), background) << x << ", " << y;
    for (const TextActor::Line& line : actor->m_lines)
        EXPECT_LE(line.width, 140.0f);
}

TEST_F(RendererOpenGLTextTest, FadesAScrollingLineAtBothEdges) {
    useGeneratedFonts();
    setTarget(160, 48);
    // Em dashes in the generated font above, the solid boxes of the test font below; both far
    // wider than the bounds from 30 to 130.
    std::string dashes;
    for (int i = 0; i < 40; ++i)
        dashes += "\xE2\x80\x94";
    SmartPointer<TextActor> top =
        actorFor(dashes, rect(30, 2, 130, 22), system().getTheme()->m_fontMedium.get());
    SmartPointer<TextActor> boxes = actorFor(std::string(40, 'a'), rect(30, 24, 130, 44));
    readClock(5000); // 1000 ms into the scrolling: the lines have moved left
    beginFrame(Float4(0, 0, 0, 1));
    for (TextActor* actor : {top.get(), boxes.get()}) {
        actor->m_scrollLongLines = true;
        actor->onRender(renderer.get());
    }
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("text_fade", picture));

    // Fading over F = 9 pixels beyond each edge: a column's factor is
    // min((x - L)/F + 1, (R - x)/F + 1) at its centre, 0 beyond.
    const float fade = 9;
    const int row = 24 + 10;
    int probed = 0;
    // The first copy stood 1.5 line heights before the second one, which is out of view.
    TextActor::Line& line = boxes->m_lines[0];
    EXPECT_FALSE(line.drawn);
    line.x -= line.width + 30;
    line.drawn = true;
    EXPECT_NEAR(line.x, -1000 * 20 / 700.0f, 1e-3);
    for (const PlacedQuad& quad : placedQuads(*boxes)) {
        for (int x = quad.box.x + 1; x < quad.box.z - 1; ++x) {
            if (x < 0 || x >= picture.width)
                continue;
            const float centre = float(x) + 0.5f;
            const float factor =
                std::clamp(std::min((centre - 30) / fade + 1, (130 - centre) / fade + 1), 0.0f, 1.0f);
            EXPECT_NEAR(picture.pixel(x, row)[0], 255 * factor, 3) << x;
            probed += factor > 0 && factor < 1;
        }
    }
    EXPECT_GT(probed, 6);
    for (int x : {0, 10, 20, 140, 150, 159})
        EXPECT_EQ(picture.pixel(x, 12)[0], 0) << x;
}

TEST_F(RendererOpenGLTextTest, DrawsRightToLeftRunsMirrored) {
    // The fonts learn the platform glyphs' baseline when they load.
    qen::bindLinuxGlyphs(system());
    useGeneratedFonts();
    setTarget(qen::test::TextRtlScene.width, qen::test::TextRtlScene.height);
    SmartPointer<TextActor> actor = qen::test::textRtlActor(system());
    beginFrame(Float4(0, 0, 0, 1));
    actor->onRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("text_rtl", picture));

    // Each letter has a page of its own; the first is drawn rightmost, and each has ink.
    BitmapFont* font = system().getTheme()->m_fontMedium.get();
    const std::vector<PlacedQuad> quads = placedQuads(*actor);
    std::vector<IVec4<int>> letters;
    for (uint32_t code : {0x5D0u, 0x5D1u, 0x5D2u}) {
        const BitmapFont::Character* glyph = font->getCharacter(code);
        ASSERT_NE(glyph, nullptr);
        ASSERT_GE(glyph->page, int(font->m_pageCount));
        qen::Sprite* page = font->m_pages[size_t(glyph->page)].get();
        const auto found =
            std::find_if(quads.begin(), quads.end(), [&](const PlacedQuad& q) { return q.page == page; });
        ASSERT_NE(found, quads.end());
        letters.push_back(found->box);
        EXPECT_GT(inkIn(picture, found->box, 3), 0);
    }
    EXPECT_GT(letters[0].x, letters[1].x);
    EXPECT_GT(letters[1].x, letters[2].x);
    // The run stands between "Patient" and "CT".
    int latinMin = 1 << 30, latinMax = -(1 << 30);
    for (const PlacedQuad& quad : quads)
        if (quad.page == font->m_pages[0].get()) {
            latinMin = std::min(latinMin, quad.box.x);
            latinMax = std::max(latinMax, quad.box.z);
        }
    EXPECT_LT(latinMin, letters[2].x);
    EXPECT_GT(latinMax, letters[0].z);
}

} // namespace
