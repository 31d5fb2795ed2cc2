// qen::GadgetTextEditor with the platform keyboard played by the recorder: newlines stay and a
// trailing one gives an empty last line with the cursor; a tab ends the editing; the cursor's
// line is scrolled to the middle only when it lies more than a pixel outside; Hebrew text is
// right-aligned; bytes that are not UTF-8 are read as Windows-1252 and shown to the keyboard
// again; a tap places the cursor; every selection is clamped to the text.
#include "core/gui/qenGadgetTextEditor.h"

#include "support/qenDropdownTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using qen::Float2;
using qen::IVec2;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::TestTextAdvance;
using qen::test::TestTextLineHeight;

class GadgetTextEditorTest : public qen::test::DropdownTest {
protected:
    void SetUp() override {
        DropdownTest::SetUp();
        editor = new qen::GadgetTextEditor();
        holder = new qen::test::PinnedHolder(kAt);
        holder->insertChild(editor.get());
        root->insertChild(holder.get());
        editor->signalEditingEnded.connect([this](int how) { ended.push_back(how); });
        editor->signalTextChanged.connect([this] { ++changes; });
        settle(2);
    }
    void TearDown() override {
        if (editor->hasKeyboard())
            system().hideKeyboard(editor.get());
        root->removeChild(holder.get());
        editor = nullptr;
        holder = nullptr;
        DropdownTest::TearDown();
    }
    // The keyboard opens for the editor as a tap at its end would open it.
    void focus() {
        editor->showKeyboard();
        ASSERT_TRUE(editor->hasKeyboard());
    }
    qen::TextActor* actor() { return editor->m_textGadget->m_text.get(); }
    Rect view() { return editor->m_scrollArea->getBounds(); }
    static float middle(const Rect& r) { return (r.leftTop.y + r.rightBottom.y) / 2; }
    // n numbered lines joined by newlines.
    static std::string lines(int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += (i ? "\nline " : "line ") + std::to_string(i);
        return s;
    }

    // Background inset A/8 = 5 on every side (the icon shows no picture), the text D = 8 more at
    // the left and right.
    static inline const Rect kAt = rect(100, 100, 500, 300);
    static inline const Rect kView = rect(113, 105, 487, 295);
    SmartPointer<qen::GadgetTextEditor> editor;
    SmartPointer<qen::test::PinnedHolder> holder;
    std::vector<int> ended;
    int changes = 0;
};

TEST_F(GadgetTextEditorTest, NewlinesMakeLinesAndATrailingOneAnEmptyLastLineWithTheCursor) {
    focus();
    EXPECT_TRUE(qen::test::rectIs(view(), kView));
    recorder->type("a\nb");
    EXPECT_EQ(std::string(editor->m_content.c_str()), "a\nb");
    frame({});
    EXPECT_EQ(actor()->m_lines.size(), 2u);

    recorder->type("a\nb\n");
    frame({});
    EXPECT_EQ(actor()->m_lines.size(), 3u);
    EXPECT_EQ(editor->m_selection, IVec2<int32_t>(4, 4));
    // The cursor stands at the start of the third line.
    const Rect c = actor()->getCursorBounds();
    const float top = editor->m_textGadget->m_layoutBounds.leftTop.y;
    EXPECT_GE(c.leftTop.y, top + 2 * TestTextLineHeight - 1);
    EXPECT_LE(c.rightBottom.y, top + 3 * TestTextLineHeight + 1);
    EXPECT_NEAR(c.leftTop.x, kView.leftTop.x, 2);
    EXPECT_EQ(changes, 2);
}

TEST_F(GadgetTextEditorTest, ATabHidesTheKeyboardAndEndsTheEditing) {
    focus();
    recorder->type("ab\tc");
    EXPECT_EQ(std::string(editor->m_content.c_str()), "abc");
    EXPECT_FALSE(editor->hasKeyboard());
    EXPECT_FALSE(recorder->visible);
    EXPECT_EQ(ended, std::vector<int>{2});
    EXPECT_EQ(editor->m_selection, IVec2<int32_t>(0, 0));
    editor->processKeyboardEnd();
    EXPECT_EQ(ended, (std::vector<int>{2, 0}));
}

TEST_F(GadgetTextEditorTest, TheCursorsLineComesToTheMiddleOnlyWhenOutside) {
    editor->setText(lines(40).c_str());
    focus();
    // The text ends far below: its last line is brought to the middle, within the scroll limits.
    frame({});
    const float offsetAtEnd = editor->m_scrollArea->m_scrollOffset;
    EXPECT_LT(offsetAtEnd, -200);

    // Line 2 lies above the view: it comes to the middle as far as the top limit allows (0).
    editor->processKeyboardSelection(IVec2<int>(14, 14));
    EXPECT_EQ(editor->m_scrollArea->m_scrollOffset, 0);

    // Line 20 lies below the view: its middle comes to the view's middle.
    const int line20 = int(lines(20).size()) + 1;
    editor->processKeyboardSelection(IVec2<int>(line20, line20));
    frame({});
    EXPECT_NEAR(middle(actor()->getCursorBounds()), middle(kView), 1.0f);
    const float centred = editor->m_scrollArea->m_scrollOffset;

    // Lines 18 and 22 are inside the view: nothing scrolls.
    for (int line : {18, 22}) {
        const int at = int(lines(line).size()) + 1;
        editor->processKeyboardSelection(IVec2<int>(at, at));
        frame({});
        EXPECT_EQ(editor->m_scrollArea->m_scrollOffset, centred) << line;
    }
}

TEST_F(GadgetTextEditorTest, ACursorLessThanAPixelOutsideCountsAsShown) {
    editor->setText(lines(12).c_str());
    focus();
    const int at = int(lines(9).size()) + 1;
    // Where the cursor on line 9 reaches with the text at the top of a tall view.
    holder->m_at = rect(100, 100, 500, 600);
    holder->postLayout();
    settle(1);
    editor->processKeyboardSelection(IVec2<int>(at, at));
    const float cursorBottom = actor()->getCursorBounds().rightBottom.y;
    ASSERT_EQ(editor->m_scrollArea->m_scrollOffset, 0);
    // The view's bottom (5 pixels above the editor's) half a pixel, then a pixel and a half,
    // above the cursor's bottom.
    for (auto [outside, scrolls] : {std::pair{0.5f, false}, std::pair{1.5f, true}}) {
        editor->processKeyboardSelection(IVec2<int>(0, 0));
        holder->m_at = rect(100, 100, 500, cursorBottom - outside + 5);
        holder->postLayout();
        settle(1);
        ASSERT_EQ(editor->m_scrollArea->m_scrollOffset, 0);
        editor->processKeyboardSelection(IVec2<int>(at, at));
        EXPECT_EQ(editor->m_scrollArea->m_scrollOffset != 0, scrolls) << outside;
    }
}

TEST_F(GadgetTextEditorTest, HebrewTextIsAlignedRight) {
    struct Case {
        const char* text;
        bool rightToLeft;
    };
    for (const Case& c : {Case{"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc", true}, Case{"abc \xD7\xA9", false}}) {
        editor->setText(c.text);
        frame({});
        EXPECT_EQ(editor->m_startsRightToLeft, c.rightToLeft) << c.text;
        EXPECT_EQ(actor()->m_horizontalAlign,
                  c.rightToLeft ? qen::TextActor::AlignRight : qen::TextActor::AlignLeft);
    }
}

TEST_F(GadgetTextEditorTest, BytesThatAreNotUtf8AreReadAsWindows1252AndShownAgain) {
    focus();
    recorder->events.clear();
    recorder->type("caf\xE9\n\x80", IVec2<int>(6, 6));
    // é is U+00E9; 0x80 is the euro sign in Windows-1252.
    const std::string repaired = "caf\xC3\xA9\n\xE2\x82\xAC";
    EXPECT_EQ(std::string(editor->m_content.c_str()), repaired);
    ASSERT_EQ(recorder->shows(), 1);
    EXPECT_EQ(recorder->shownText, repaired);
    EXPECT_EQ(editor->m_selection, IVec2<int32_t>(6, 6));

    // Valid text comes back as it was sent: the keyboard is not shown again.
    recorder->events.clear();
    recorder->type("ok");
    EXPECT_EQ(recorder->shows(), 0);
}

TEST_F(GadgetTextEditorTest, ATapPlacesTheCursorAtTheTouchedPlace) {
    editor->setText("hello world\nsecond");
    frame({});
    // Cursor positions lie one advance apart from the text's left edge; a tap a little right of
    // position 3 of the second line takes it.
    const Float2 at(kView.leftTop.x + 3 * TestTextAdvance + 2, kView.leftTop.y + 1.5f * TestTextLineHeight);
    tap(at);
    ASSERT_TRUE(editor->hasKeyboard());
    EXPECT_EQ(editor->m_selection, IVec2<int32_t>(15, 15));
    EXPECT_EQ(recorder->events.back().selection, IVec2<int>(15, 15));
    // A tap below the text puts the cursor at its end.
    tap(Float2(kView.leftTop.x + 5, kView.rightBottom.y - 5));
    EXPECT_EQ(editor->m_selection, IVec2<int32_t>(18, 18));
}

TEST_F(GadgetTextEditorTest, EverySelectionIsClampedToTheText) {
    editor->setText(nullptr);
    EXPECT_TRUE(editor->m_content.empty());
    focus();
    recorder->type("abc", IVec2<int>(7, -2));
    EXPECT_EQ(editor->m_selection, IVec2<int32_t>(3, 0));
    // A selection meant for a longer text than the editor holds.
    editor->processKeyboardSelection(IVec2<int>(100, 1 << 30));
    EXPECT_EQ(editor->m_selection, IVec2<int32_t>(3, 3));
    editor->processKeyboardSelection(IVec2<int>(-5, 2));
    EXPECT_EQ(editor->m_selection, IVec2<int32_t>(0, 2));
    frame({});
}

TEST_F(GadgetTextEditorTest, ATouchElsewhereHidesTheKeyboard) {
    focus();
    tap(Float2(600, 900));
    EXPECT_FALSE(editor->hasKeyboard());
}

} // namespace
