// qen::TextActor drawing through a recording back end: the tint threshold, the colour animation,
// line visibility under the clip and alignment, the sideways scrolling of wide lines on the frame
// clock with its second copy and fading, the shadow copy, the cursor, and the bars the clip shows.
#include "core/rendering/qenTextActor.h"

#include "core/gui/qenAnimColor.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTestTextFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::IVec4;
using qen::Rect;
using qen::SmartPointer;
using qen::TextActor;
using qen::test::RecordedDraw;
using qen::test::RecordingRenderer;

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

::testing::AssertionResult near(const Float4& actual, const Float4& expected) {
    const float error = std::fabs(actual.x - expected.x) + std::fabs(actual.y - expected.y) +
                        std::fabs(actual.z - expected.z) + std::fabs(actual.w - expected.w);
    if (error < 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ") is not ("
           << expected.x << ", " << expected.y << ", " << expected.z << ", " << expected.w << ")";
}

class TextActorDrawTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        font = qen::test::makeTestTextFont();
        system().getTheme()->m_sizeD = 10; // fade width 9
        renderer = new RecordingRenderer();
        renderer->start();
    }

    SmartPointer<TextActor> actorFor(const char* text, const Rect& bounds = rect(0, 0, 100, 100)) {
        SmartPointer<TextActor> actor(new TextActor());
        actor->setFont(font.get());
        actor->setParser(TextActor::ParserMarkup);
        actor->setText(text);
        actor->setBounds(bounds);
        return actor;
    }

    std::vector<RecordedDraw> texts() const {
        const auto found = renderer->drawsOf(RecordedDraw::Text);
        return {found.begin(), found.end()};
    }
    std::vector<RecordedDraw> rects() const {
        const auto found = renderer->drawsOf(RecordedDraw::Rect);
        return {found.begin(), found.end()};
    }

    SmartPointer<qen::BitmapFont> font;
    SmartPointer<RecordingRenderer> renderer;
};

TEST_F(TextActorDrawTest, DrawsOnlyAtAVisibleTint) {
    struct Case {
        float alpha;
        size_t draws;
    };
    for (const Case& c : {Case{0.003f, 0}, Case{0.004f, 1}, Case{1.0f, 1}}) {
        SCOPED_TRACE(c.alpha);
        renderer->draws.clear();
        SmartPointer<TextActor> actor = actorFor("ab");
        actor->m_color = Float4(1, 1, 1, c.alpha);
        actor->onRender(renderer.get());
        EXPECT_EQ(texts().size(), c.draws);
        EXPECT_TRUE(near(renderer->getColor(), Float4(1, 1, 1, 1))); // the tint is popped
    }
    // The animation's colour multiplies the actor's.
    renderer->draws.clear();
    SmartPointer<TextActor> actor = actorFor("ab");
    qen::AnimColor animation;
    animation.setColor(Float4(1, 0.5f, 1, 0.5f));
    actor->m_animColor = &animation;
    actor->m_color = Float4(0.5f, 1, 1, 1);
    renderer->pushColor(Float4(1, 1, 0.5f, 1));
    actor->onRender(renderer.get());
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_TRUE(near(texts()[0].tint, Float4(0.5f, 0.5f, 0.5f, 0.5f)));
    // Nothing while the actor is hidden.
    renderer->draws.clear();
    actor->m_visible = false;
    actor->onRender(renderer.get());
    EXPECT_TRUE(renderer->draws.empty());
}

TEST_F(TextActorDrawTest, AlignsEachVisibleLine) {
    // Lines 100, 50 and 8 wide; the last two carry their own alignments.
    const char* text = "aaaaaaaW{eol}{align:center}aaW{eol}{align:right}a";
    struct Case {
        const char* name;
        bool toBounds;
        TextActor::Align actorAlign;
        std::vector<float> lineX;
    };
    const Case cases[] = {
        {"text width", false, TextActor::AlignLeft, {0, 25, 92}},
        {"bounds width", true, TextActor::AlignLeft, {0, 50, 142}},
        {"actor's alignment for the first line", false, TextActor::AlignRight, {0, 25, 92}},
        {"centred actor", true, TextActor::AlignCenter, {25, 50, 142}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->draws.clear();
        SmartPointer<TextActor> actor = actorFor(text, rect(0, 0, 150, 100));
        actor->m_alignLinesToBounds = c.toBounds;
        actor->setHorizontalAlign(c.actorAlign);
        actor->onRender(renderer.get());
        ASSERT_EQ(texts().size(), 1u);
        EXPECT_EQ(texts()[0].lineX, c.lineX);
        EXPECT_FALSE(texts()[0].fading);
    }
}

TEST_F(TextActorDrawTest, DrawsOnlyTheLinesTheClipShows) {
    // Three lines at 10..30, 30..50 and 50..70, each with room for the shadow below.
    struct Case {
        IVec4<int> clip;
        size_t lines;
    };
    const Case cases[] = {
        {IVec4<int>(0, 0, 640, 480), 3},
        {IVec4<int>(0, 31, 640, 50), 1},  // the second line only
        {IVec4<int>(0, 30, 640, 50), 2},  // the first line's shadow row and the second
        {IVec4<int>(0, 72, 640, 480), 0}, // below every line
    };
    for (const Case& c : cases) {
        renderer->draws.clear();
        renderer->pushClip(c.clip);
        SmartPointer<TextActor> actor = actorFor("a{eol}b{eol}c", rect(0, 10, 100, 100));
        actor->onRender(renderer.get());
        renderer->popClip();
        ASSERT_EQ(texts().size(), 1u);
        EXPECT_EQ(texts()[0].lineX.size(), c.lines) << c.clip.y << ".." << c.clip.w;
    }
}

TEST_F(TextActorDrawTest, ScrollsWideLinesAfterAPause) {
    // 17 a and a W: a line 200 wide in bounds 100 wide; line height 20, so the period is
    // (200 + 30) × 35 = 8050 ms plus the pause of 4000 ms.
    const char* text = "aaaaaaaaaaaaaaaaaW";
    struct Case {
        uint64_t time;
        float x;
        bool changed; // the System marked as changed
    };
    const Case cases[] = {
        {1, 0, false},
        {3000, 0, false},
        {3001, 0, true},
        {4000, 0, true},
        {4001, -20.0f / 700, true},
        {4000 + 700, -20, true},
        {12049, -8049 * 20.0f / 700, true},
        {12050, 0, false}, // the next cycle
        {12050 + 4350, -350 * 20.0f / 700, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        renderer->draws.clear();
        system().changeStamp = 0;
        readClock(c.time);
        SmartPointer<TextActor> actor = actorFor(text, rect(10, 0, 110, 100));
        actor->m_scrollLongLines = true;
        actor->onRender(renderer.get());
        const std::vector<RecordedDraw> draws = texts();
        ASSERT_EQ(draws.size(), 2u);
        ASSERT_EQ(draws[0].lineX.size(), 1u);
        EXPECT_NEAR(draws[0].lineX[0], c.x, 1e-3);
        EXPECT_TRUE(draws[0].fading);
        EXPECT_TRUE(draws[1].fading);
        // The start follows the end 1.5 line heights behind, drawn once it reaches the fade.
        const float second = c.x + 230;
        const bool secondShown = 10 + second <= 110 + 9;
        EXPECT_EQ(draws[1].lineX.size(), secondShown ? 1u : 0u);
        if (secondShown) {
            EXPECT_NEAR(draws[1].lineX[0], second, 1e-3);
        }
        EXPECT_EQ(system().changeStamp, c.changed ? uint32_t(c.time) : 0u);
        EXPECT_FALSE(actor->m_fading);
    }
}

TEST_F(TextActorDrawTest, AWideLineDrawnInItsPauseWakesTheStepsWhenItsScrollIsDue) {
    // A program at rest draws no frame: a line drawn early in its pause (the same line as above)
    // must mark a change itself once it needs frames again, or it never moves.
    readClock(1000);
    system().changeStamp = 0;
    SmartPointer<TextActor> actor = actorFor("aaaaaaaaaaaaaaaaaW", rect(10, 0, 110, 100));
    actor->m_scrollLongLines = true;
    actor->onRender(renderer.get());
    EXPECT_EQ(system().changeStamp, 0u);
    // Drawn again meanwhile, it keeps the wake-up it has.
    readClock(2000);
    actor->onRender(renderer.get());
    struct Step {
        uint64_t time;
        uint32_t changeStamp;
    };
    for (const Step step : {Step{3000, 0}, Step{3002, 3002}}) {
        SCOPED_TRACE(step.time);
        setClock(step.time);
        system().processEvents(0);
        EXPECT_EQ(system().changeStamp, step.changeStamp);
    }
}

TEST_F(TextActorDrawTest, FadesWideTextThatFollowsTheCursor) {
    const char* wide = "aaaaaaaaaaaaaaaaaW";
    struct Case {
        const char* name;
        const char* text;
        TextActor::Align align;
        bool fading;
    };
    const Case cases[] = {
        {"wide, cursor alignment", wide, TextActor::AlignCursorLeft, true},
        {"wide, right end", wide, TextActor::AlignCursorRightEnd, true},
        {"wide, left", wide, TextActor::AlignLeft, false},
        {"narrow, cursor alignment", "aa", TextActor::AlignCursorRight, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->draws.clear();
        SmartPointer<TextActor> actor = actorFor(c.text);
        actor->setHorizontalAlign(c.align);
        actor->onRender(renderer.get());
        ASSERT_EQ(texts().size(), 1u);
        EXPECT_EQ(texts()[0].fading, c.fading);
    }
}

TEST_F(TextActorDrawTest, DrawsTheShadowFirstMovedByThePixelScale) {
    qen::Theme* theme = system().getTheme();
    theme->m_pixelScale = 2;
    // Automatic sizing picks among the theme's fonts; drawing the shadow must not make it lay the
    // text out again and lose the lines being drawn (such texts drew nothing).
    theme->m_fontSmall = theme->m_fontMedium = theme->m_fontMediumLarge = theme->m_fontLarge = font;
    struct Case {
        const char* name;
        int wrap;
        bool autoSize;
    };
    for (const Case& c : {Case{"no wrap", 0, false}, Case{"wrap at the bounds", -1, false},
                          Case{"automatic size", 0, true}, Case{"automatic size, wrapped", -1, true}}) {
        SCOPED_TRACE(c.name);
        renderer->draws.clear();
        SmartPointer<TextActor> actor = actorFor("ab cd", rect(10, 20, 110, 120));
        actor->setWordWrap(c.wrap);
        actor->setAutoSize(c.autoSize);
        actor->m_shadow = true;
        actor->m_color = Float4(1, 0, 1, 1);
        renderer->pushColor(Float4(0.5f, 1, 1, 1));
        actor->onRender(renderer.get());
        renderer->popColor();
        const std::vector<RecordedDraw> draws = texts();
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].offset, Float2(12, 22));
        EXPECT_TRUE(near(draws[0].tint, Float4(0.05f, 0, 0.1f, 0.8f)));
        EXPECT_EQ(draws[0].lineX.size(), 1u); // the shadow's move keeps the lines drawn
        EXPECT_EQ(draws[1].offset, Float2(10, 20));
        EXPECT_TRUE(near(draws[1].tint, Float4(0.5f, 0, 1, 1)));
        EXPECT_EQ(draws[1].lineX.size(), 1u);
        EXPECT_EQ(actor->m_bounds.leftTop, Float2(10, 20));
    }
}

TEST_F(TextActorDrawTest, DrawsTheCursorAsATwoPixelBarOfTheLine) {
    struct Case {
        const char* name;
        const char* text;
        int cursor;
        Rect bar;
    };
    const Case cases[] = {
        // An empty text at (10, 10): from x - 1 to x + 1, the whole line height.
        {"empty text", "", 0, rect(9, 10, 11, 30)},
        {"between glyphs", "abc", 2, rect(29, 10, 31, 30)},
        {"second line", "ab{eol}cd", 8, rect(19, 30, 21, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->draws.clear();
        SmartPointer<TextActor> actor = actorFor(c.text, rect(10, 10, 110, 110));
        actor->setCursor(c.cursor);
        actor->m_color = Float4(0, 1, 0, 1);
        actor->onRender(renderer.get());
        const std::vector<RecordedDraw> bars = rects();
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_EQ(bars[0].rect.leftTop, c.bar.leftTop);
        EXPECT_EQ(bars[0].rect.rightBottom, c.bar.rightBottom);
        EXPECT_TRUE(near(bars[0].tint, Float4(0, 1, 0, 1)));
    }
    // A hidden cursor draws no bar.
    renderer->draws.clear();
    actorFor("abc")->onRender(renderer.get());
    EXPECT_TRUE(rects().empty());
}

TEST_F(TextActorDrawTest, DrawsTheBarsTheClipShows) {
    // A red bar behind the first line (10..30) and a blue one behind the third (50..70).
    const char* text = "{bar}ab{endbar:ff0000}{eol}cd{eol}{bar}ef{endbar:0000ff80}";
    struct Case {
        IVec4<int> clip;
        std::vector<float> tops;
    };
    const Case cases[] = {
        {IVec4<int>(0, 0, 640, 480), {10, 50}}, {IVec4<int>(0, 31, 640, 50), {}}, // only the second line
        {IVec4<int>(0, 30, 640, 50), {10}}, // a bar ending at the clip's top still counts
        {IVec4<int>(0, 0, 640, 50), {10}},      {IVec4<int>(0, 0, 640, 0), {}}, // empty clip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip.w);
        renderer->draws.clear();
        renderer->pushClip(c.clip);
        SmartPointer<TextActor> actor = actorFor(text, rect(5, 10, 105, 110));
        actor->m_color = Float4(1, 1, 1, 0.5f);
        actor->onRender(renderer.get());
        renderer->popClip();
        std::vector<float> tops;
        for (const RecordedDraw& bar : rects()) {
            tops.push_back(bar.rect.leftTop.y);
            EXPECT_EQ(bar.rect.leftTop.x, 5);
            EXPECT_EQ(bar.rect.rightBottom.x, 105);
            EXPECT_EQ(bar.rect.rightBottom.y - bar.rect.leftTop.y, 20);
            const Float4 expected =
                bar.rect.leftTop.y == 10 ? Float4(1, 0, 0, 0.5f) : Float4(0, 0, 1, 128.0f / 255 * 0.5f);
            EXPECT_TRUE(near(bar.tint, expected));
        }
        EXPECT_EQ(tops, c.tops);
    }
}

TEST_F(TextActorDrawTest, BoundsThatAreNotNumbersDrawNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SmartPointer<TextActor> actor = actorFor("{bar}ab{endbar:ff0000}", rect(nan, 0, 100, nan));
    actor->setCursor(0);
    actor->m_shadow = true;
    actor->onRender(renderer.get());
    EXPECT_TRUE(renderer->draws.empty());
    EXPECT_EQ(actor->findCursorPositionInLine(Float2(0, 5)), -1);
}

} // namespace
