// The software renderer's text: glyph by glyph through the textured copy, inline after the rows
// queued before it, so the glyphs are in the image when the draw returns; pages without colours
// in the current tint, pages with colours in the starting tint times each glyph's colour, the
// tint stack as deep afterwards; empty text lays nothing out and waits for nothing.
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRendererSoftware.h"
#include "core/rendering/qenTextActor.h"
#include "support/qenGate.h"
#include "support/qenSoftwareTargets.h"
#include "support/qenTestTextFont.h"
#include "support/qenThreadPoolFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace qen_software_text_test {

using qen::Float2;
using qen::Float4;
using qen::Image;
using qen::IVec4;
using qen::Rect;
using qen::SmartPointer;
using qen::TextActor;
using qen::test::makeSoftwareTarget;
using qen::test::softwarePixelAt;
using qen::test::softwarePixels;
using Bytes = qen::test::SoftwareBytes;
using namespace std::chrono_literals;

class SoftwareText : public qen::test::ThreadPoolTest {
protected:
    void SetUp() override {
        ThreadPoolTest::SetUp();
        installPools(1, 8);
        system().logicalProcessorCount = 4;
        font = qen::test::makeTestTextFont();
    }

    SmartPointer<TextActor> actorFor(const char* text) {
        SmartPointer<TextActor> actor(new TextActor());
        actor->setFont(font.get());
        actor->setParser(TextActor::ParserMarkup);
        actor->setText(text);
        actor->setBounds(Rect{Float2(0, 0), Float2(64, 32)});
        return actor;
    }

    // The glyph boxes of the actor's drawn lines in target pixels.
    static std::vector<IVec4<int>> glyphBoxes(const TextActor& actor) {
        std::vector<IVec4<int>> boxes;
        for (const TextActor::Line& line : actor.m_lines) {
            if (!line.drawn || !line.visible)
                continue;
            const int x = int(std::lround(actor.m_offset.x + line.x));
            const int y = int(std::lround(actor.m_offset.y + line.y));
            for (const auto& [sprite, page] : line.pages)
                for (size_t v = 0; v + 3 < page.vertices.size(); v += 4)
                    boxes.push_back(IVec4<int>(int(page.vertices[v].x) + x, int(page.vertices[v].y) + y,
                                               int(page.vertices[v + 3].x) + x,
                                               int(page.vertices[v + 3].y) + y));
        }
        return boxes;
    }

    SmartPointer<qen::BitmapFont> font;
    qen::RendererSoftware renderer;
};

TEST_F(SoftwareText, EmptyTextLaysNothingOutAndWaitsForNothing) {
    SmartPointer<Image> target = makeSoftwareTarget(204, 64, 32);
    const Bytes before = softwarePixels(*target);
    SmartPointer<TextActor> actor = actorFor("");
    renderer.setRenderTarget(target.get());
    renderer.start();
    qen::test::Gate started;
    qen::test::Gate release;
    qen::test::Gate finished;
    renderer.getBackend()->async(1, [&](int) {
        started.open();
        release.waitFor(20s);
        finished.open();
    });
    started.wait();
    const int dirty = actor->m_dirty;
    renderer.drawTextActorInternal(actor.get());
    EXPECT_FALSE(finished.isOpen());
    EXPECT_EQ(actor->m_dirty, dirty);
    EXPECT_TRUE(actor->m_lines.empty());
    release.open();
    renderer.stop();
    EXPECT_EQ(softwarePixels(*target), before);
}

// Glyphs in the current tint, in the image when the draw returns although a clear queued before
// is held back until then: the text lands on the clear.
TEST_F(SoftwareText, PageWithoutColoursInTheTint) {
    for (qen::FormatID format : {204, 209, 207, 210}) {
        SCOPED_TRACE(format);
        SmartPointer<Image> target = makeSoftwareTarget(format, 64, 32);
        SmartPointer<TextActor> actor = actorFor("ab c");
        renderer.setRenderTarget(target.get());
        renderer.start();
        qen::test::Gate release;
        renderer.getBackend()->async(1, [&](int) { release.waitFor(20s); });
        renderer.clearInternal(Float4(0, 0, 0, 1));
        std::thread opener([&] {
            std::this_thread::sleep_for(20ms);
            release.open();
        });
        renderer.pushColor(Float4(1, 0.2f, 0.6f, 1));
        // The actor's own draw: it marks the lines drawn and hands itself to drawTextActorInternal.
        actor->onRender(&renderer);
        renderer.popColor();
        const Bytes drawn = softwarePixels(*target);
        opener.join();
        renderer.stop();
        EXPECT_EQ(softwarePixels(*target), drawn);

        SmartPointer<Image> ink = makeSoftwareTarget(format, 1, 1);
        SmartPointer<Image> background = makeSoftwareTarget(format, 1, 1);
        qen::RendererSoftware reference;
        reference.setRenderTarget(background.get());
        reference.start();
        reference.clearInternal(Float4(0, 0, 0, 1));
        reference.stop();
        reference.setRenderTarget(ink.get());
        reference.start();
        reference.clearInternal(Float4(0, 0, 0, 1));
        reference.pushColor(Float4(1, 0.2f, 0.6f, 1));
        reference.drawRectInternal(Rect{Float2(0, 0), Float2(1, 1)});
        reference.stop();
        // The fill writes full alpha, the copy keeps the clear's: compare colour through a clear
        // of alpha 1 on both.
        const std::vector<IVec4<int>> boxes = glyphBoxes(*actor);
        ASSERT_EQ(boxes.size(), 3u);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                bool inside = false;
                for (const IVec4<int>& box : boxes)
                    inside = inside || (x >= box.x && x < box.z && y >= box.y && y < box.w);
                ASSERT_EQ(softwarePixelAt(*target, x, y), softwarePixels(inside ? *ink : *background))
                    << x << ", " << y;
            }
    }
}

// Coloured glyphs: the starting tint times each glyph's colour bytes; a first colour of
// 0xFFFFFFFF leaves the tint; the tint stack is as deep afterwards.
TEST_F(SoftwareText, PageWithColours) {
    SmartPointer<Image> target = makeSoftwareTarget(204, 64, 32);
    SmartPointer<TextActor> actor = actorFor("abc");
    actor->update();
    ASSERT_EQ(actor->m_lines.size(), 1u);
    ASSERT_EQ(actor->m_lines[0].pages.size(), 1u);
    TextActor::Page& page = actor->m_lines[0].pages.begin()->second;
    ASSERT_EQ(page.vertices.size(), 12u);
    // White, red at half alpha, then (0x80, 0x40, 0xFF).
    const uint32_t colours[3] = {0xFFFFFFFFu, 0x800000FFu, 0xFFFF4080u};
    page.colors.clear();
    for (uint32_t colour : colours)
        for (int v = 0; v < 4; ++v)
            page.colors.push_back(colour);

    renderer.setRenderTarget(target.get());
    renderer.start();
    renderer.pushColor(Float4(0.5f, 1, 1, 1));
    // The actor's own draw: it marks the lines drawn and hands itself to drawTextActorInternal.
    actor->onRender(&renderer);
    EXPECT_FLOAT_EQ(renderer.getColor().x, 0.5f);
    EXPECT_FLOAT_EQ(renderer.getColor().w, 1.0f);
    renderer.popColor();
    EXPECT_FLOAT_EQ(renderer.getColor().x, 1.0f);
    renderer.stop();

    const std::vector<IVec4<int>> boxes = glyphBoxes(*actor);
    ASSERT_EQ(boxes.size(), 3u);
    // (0.5, 1, 1) × white; (0.5, 0, 0) at alpha 0.5 × 1 over black; (0.5 × 128/255, 64/255, 1).
    const Bytes expected[3] = {{128, 255, 255, 0}, {64, 0, 0, 0}, {64, 64, 255, 0}};
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(softwarePixelAt(*target, boxes[size_t(g)].x, boxes[size_t(g)].y), expected[g]);
        EXPECT_EQ(softwarePixelAt(*target, boxes[size_t(g)].z - 1, boxes[size_t(g)].w - 1), expected[g]);
    }
}

} // namespace qen_software_text_test
