// qen::GadgetText: the actor it sets up, the laid-out bounds it reports for texts that wrap at
// its width (or, below one pixel, do not), and drawing only under a clip with area.
#include "core/gui/qenGadgetText.h"

#include "core/gui/qenTheme.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSystemFixture.h"
#include "support/qenTestTextFont.h"

#include <gtest/gtest.h>

namespace {

using qen::Float2;
using qen::GadgetText;
using qen::IVec4;
using qen::Rect;
using qen::SmartPointer;
using qen::TextActor;
using qen::test::RecordedDraw;

// Takes two corners, not a size, and doesn't sort them, so a test can pass a rectangle whose right
// edge lies left of its left one.
Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

class GadgetTextTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        // Has to happen before a test builds its gadget, since the actor's font is compared with
        // the theme's right after construction. The widths expected below follow from this font: n
        // characters on a line measure 10n - 2, so "ab" is 18 wide, and each line is 20 high.
        system().getTheme()->m_fontSmall = qen::test::makeTestTextFont();
    }
};

TEST_F(GadgetTextTest, SetsUpItsActor) {
    SmartPointer<GadgetText> gadget(new GadgetText());
    ASSERT_TRUE(gadget->m_text);
    EXPECT_EQ(gadget->m_text->m_font.get(), system().getTheme()->m_fontSmall.get());
    EXPECT_EQ(gadget->m_text->m_horizontalAlign, TextActor::AlignLeft);
    EXPECT_EQ(gadget->m_text->m_verticalAlign, TextActor::AlignTop);
    EXPECT_EQ(gadget->m_text->m_parser, TextActor::ParserPlainLines);
    EXPECT_TRUE(gadget->m_text->m_shadow);
    EXPECT_EQ(std::string(gadget->getDynamicClassName()), "GadgetText");
}

TEST_F(GadgetTextTest, ReportsTheSizeItsTextTakes) {
    // "aaaa bbbb cccc" is 138 wide on one line; at 100 it breaks after "bbbb" (88 wide).
    struct Case {
        const char* name;
        Rect bounds;
        Rect laidOut;
        int wrap;
    };
    // The laid-out rectangle starts at the left top of the bounds and takes its size from the text
    // alone. Two lines at 100 give 10 + 88 = 98 and 20 + 2 * 20 = 60; the second row reports a
    // bottom of 40 although its bounds end at 30. Widths of 0.5 and -10 both give a wrap of 0,
    // which means one unbroken line.
    const Case cases[] = {
        {"two lines", rect(10, 20, 110, 300), rect(10, 20, 98, 60), 100},
        {"wide enough", rect(10, 20, 210, 30), rect(10, 20, 148, 40), 200},
        {"below a pixel", rect(10, 20, 10.5f, 300), rect(10, 20, 148, 40), 0},
        {"reversed", rect(10, 20, 0, 300), rect(10, 20, 148, 40), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPointer<GadgetText> gadget(new GadgetText());
        gadget->setText("aaaa bbbb cccc");
        gadget->setBounds(c.bounds);
        gadget->validateLayout();
        EXPECT_EQ(gadget->m_layoutBounds.leftTop, c.laidOut.leftTop);
        EXPECT_EQ(gadget->m_layoutBounds.rightBottom, c.laidOut.rightBottom);
        EXPECT_EQ(gadget->m_text->m_wordWrap, c.wrap);
        // The actor gets the gadget's bounds as they are, even reversed; only the wrap width is
        // adjusted.
        EXPECT_EQ(gadget->m_text->m_bounds.rightBottom, c.bounds.rightBottom);
    }
}

TEST_F(GadgetTextTest, NewTextMarksOnlyItsOwnLayout) {
    SmartPointer<qen::Gadget> parent(new qen::Gadget());
    SmartPointer<GadgetText> gadget(new GadgetText());
    parent->insertChild(gadget.get());
    gadget->setBounds(rect(0, 0, 100, 100));
    // Both gadgets are laid out before the text changes, so a dirty flag seen afterwards can only
    // come from setText.
    parent->validateLayout();
    gadget->validateLayout();
    EXPECT_EQ(gadget->m_layoutBounds.rightBottom, Float2(0, 20)); // no text yet: one empty line
    gadget->setText("ab");
    EXPECT_TRUE(gadget->m_layoutDirty);
    EXPECT_FALSE(parent->m_layoutDirty);
    gadget->validateLayout();
    EXPECT_EQ(gadget->m_layoutBounds.rightBottom, Float2(18, 20));
}

TEST_F(GadgetTextTest, DrawsItsTextOnlyUnderAClipWithArea) {
    SmartPointer<qen::test::RecordingRenderer> renderer(new qen::test::RecordingRenderer());
    renderer->start();
    SmartPointer<GadgetText> gadget(new GadgetText());
    gadget->setText("ab");
    gadget->setBounds(rect(0, 0, 100, 100));
    gadget->validateLayout();
    gadget->onRender(renderer.get());
    // The shadow copy, then the text.
    EXPECT_EQ(renderer->drawsOf(RecordedDraw::Text).size(), 2u);

    renderer->draws.clear();
    // The clip spans x 50 to 50 and y 50 to 80: it is 30 high but has no width, and one empty side
    // is enough to suppress both the shadow and the text.
    renderer->pushClip(IVec4<int>(50, 50, 50, 80));
    gadget->onRender(renderer.get());
    EXPECT_TRUE(renderer->draws.empty());
}

} // namespace
