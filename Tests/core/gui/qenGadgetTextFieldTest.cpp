// qen::GadgetTextField with a recorder in place of the platform keyboard and real touch passes:
// input beyond the maximum moves on, with the keyboard, into an empty next field; return and tab
// end the editing; secret fields draw one star per code point, put a tapped cursor at the end,
// and overwrite every copy of their text before it is released; the hint shows gray, and in the
// secondary colour with the keyboard; selections clamp; the clear button never shows beside
// suggestions; invalid UTF-8 is read as Windows-1252 and handed back to the keyboard; a touch
// elsewhere hides the keyboard; the layout insets the text and makes room for a fading button;
// a huge paste is laid out once.
#include "core/gui/qenGadgetTextField.h"

#include "core/gui/qenLayoutGrid.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/types/qenWipe.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenLogLines.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTouchDriver.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::GadgetTextField;
using qen::IVec2;
using qen::SmartPointer;
using qen::test::Finger;
using qen::test::KeyboardRecorder;
using qen::test::RecordedDraw;
using qen::test::rect;
using qen::test::rectIs;

// Claims every touch that begins in its bounds for a chosen owner.
class Claimer : public qen::Gadget {
public:
    Claimer(qen::Object* owner, const qen::Rect& area)
        : m_owner(owner)
        , m_area(area) {}
    void onTouch(qen::TouchState* t) override {
        while (t->acquireBegin(m_owner, m_area, true)) {
        }
    }

private:
    qen::Object* m_owner;
    qen::Rect m_area;
};

// What the wipe seam saw: each released storage as it was at that moment.
std::vector<std::string> g_wiped;
void recordWipe(const char* storage, size_t capacity) {
    g_wiped.emplace_back(storage, capacity);
}

class GadgetTextFieldTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        // A 40: background inset 5.
        qen::test::setWidgetTheme(system().getTheme(), {.b = 0, .d = 6, .e = 8, .g = 16});
        font = qen::test::useTestTextFont(system().getTheme());
        beginStep(now);
        recorder.emplace();
        field = new GadgetTextField();
        root->insertChild(field.get());
        root->setBounds(rect(0, 0, 300, 40));
        field->signalTextChanged.connect([this] { events.push_back("changed"); });
        field->signalEditingEnded.connect(
            [this](int how) { events.push_back("ended " + std::to_string(how)); });
        field->signalKeyboardShown.connect([this] { events.push_back("shown"); });
        renderer.start();
        g_wiped.clear();
    }
    void TearDown() override {
        qen::internal::setWipeObserver(nullptr);
        field = nullptr;
        root = nullptr;
        recorder.reset();
        FrameClockTest::TearDown();
    }
    void frame(std::initializer_list<Finger> fingers, uint32_t ms = 16) {
        beginStep(now += ms);
        driver.pass(root.get(), fingers);
        root->forwardTimer(1);
        renderer.draws.clear();
        root->forwardRender(&renderer);
    }
    void tap(Float2 at) {
        frame({{nextFinger, at}});
        frame({});
        ++nextFinger;
        now += 1000;
    }
    // The texts the field drew this frame, in order.
    std::vector<RecordedDraw> texts() const {
        std::vector<RecordedDraw> found;
        for (const RecordedDraw& d : renderer.drawsOf(RecordedDraw::Text))
            found.push_back(d);
        return found;
    }
    qen::KeyboardReceiver* receiver() { return system().getKeyboardReceiver(); }

    uint64_t now = 5000;
    uintptr_t nextFinger = 1;
    SmartPointer<qen::BitmapFont> font;
    SmartPointer<qen::Gadget> root{new qen::Gadget()};
    SmartPointer<GadgetTextField> field;
    std::optional<KeyboardRecorder> recorder;
    KeyboardRecorder& keyboard = *recorder;
    qen::test::TouchDriver driver;
    qen::test::RecordingRenderer renderer;
    std::vector<std::string> events;
};

TEST_F(GadgetTextFieldTest, InputBeyondTheMaximumMovesOnWithTheKeyboard) {
    SmartPointer<GadgetTextField> next(new GadgetTextField());
    field->m_maxLength = 4;
    field->m_nextField = next.get();
    field->showKeyboard();
    keyboard.type("1234");
    EXPECT_EQ(field->m_content, "1234");
    EXPECT_EQ(receiver(), field.get());
    keyboard.type("12345");
    EXPECT_EQ(field->m_content, "1234");
    EXPECT_EQ(next->m_content, "5");
    EXPECT_EQ(receiver(), next.get());
    // The keyboard opened on the next field's new text, so the next key keeps the 5.
    EXPECT_EQ(keyboard.shownText, "5");
    EXPECT_EQ(next->m_selection, (IVec2<int32_t>(1, 1)));
    keyboard.type("56");
    EXPECT_EQ(next->m_content, "56");

    // A next field that holds text already takes nothing; the keyboard stays, showing the cut text.
    field->showKeyboard();
    keyboard.type("1234789");
    EXPECT_EQ(field->m_content, "1234");
    EXPECT_EQ(next->m_content, "56");
    EXPECT_EQ(receiver(), field.get());
    EXPECT_EQ(keyboard.shownText, "1234");

    // A next field that died is forgotten.
    next = nullptr;
    keyboard.type("12345");
    EXPECT_EQ(field->m_content, "1234");
    EXPECT_EQ(receiver(), field.get());
}

TEST_F(GadgetTextFieldTest, ReturnAndTabEndTheEditing) {
    struct Case {
        const char* input;
        const char* content;
        const char* ended;
    };
    const Case cases[] = {
        {"ab\ncd", "abcd", "ended 1"},
        {"ab\tcd", "abcd", "ended 2"},
        {"\n", "", "ended 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        field->setText("xy");
        field->showKeyboard();
        events.clear();
        keyboard.type(c.input, IVec2<int>(2, 2));
        EXPECT_EQ(field->m_content, c.content);
        EXPECT_EQ(receiver(), nullptr);
        EXPECT_FALSE(keyboard.visible);
        EXPECT_EQ(field->m_selection, (IVec2<int32_t>(0, 0)));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), c.ended);
    }
    field->processKeyboardEnd();
    EXPECT_EQ(events.back(), "ended 0");
}

TEST_F(GadgetTextFieldTest, SecretFieldsDrawOneStarPerCodePointAndTapToTheEnd) {
    for (int type : {2, 6}) {
        SCOPED_TRACE(type);
        field->m_keyboardType = type;
        field->setText("a\xF0\x9F\x98\x80"
                       "b"); // a, a four-byte character, b
        field->m_selection = IVec2<int32_t>(0, 0);
        frame({});
        ASSERT_FALSE(texts().empty());
        EXPECT_EQ(texts().back().text, "***");
        EXPECT_EQ(field->m_textActor->getText(), "***");
        EXPECT_TRUE(field->m_touchText->m_text->getText().empty());
        tap(Float2(20, 20)); // at the text's start
        EXPECT_EQ(receiver(), field.get());
        EXPECT_EQ(field->m_selection, (IVec2<int32_t>(3, 3)));
        EXPECT_EQ(keyboard.events.back().type, type);
        field->hideKeyboard();
    }
}

TEST_F(GadgetTextFieldTest, APlainFieldPutsATappedCursorWhereTheFingerIs) {
    field->setText("abcdef");
    frame({});
    tap(Float2(12, 20)); // the text starts at x 11: before the first letter
    EXPECT_EQ(field->m_selection, (IVec2<int32_t>(0, 0)));
    tap(Float2(50, 20)); // 39 pixels in, nearest to the fifth cursor place
    EXPECT_EQ(field->m_selection, (IVec2<int32_t>(4, 4)));
    EXPECT_EQ(keyboard.events.back().selection, (IVec2<int>(4, 4)));
}

TEST_F(GadgetTextFieldTest, HintShowsCentredInGrayAndInTheSecondaryColourWhileEditing) {
    field->m_hintText = "Name";
    struct Case {
        const char* name;
        bool keyboard;
        const char* editingHint;
        const char* shown;
        Float4 colour;
    };
    const Case cases[] = {
        {"no keyboard", false, "Type", "Name", qen::ColorPreset::Gray},
        {"keyboard, editing hint", true, "Type", "Type", qen::ColorPreset::Secondary},
        {"keyboard, no editing hint", true, "", "Name", qen::ColorPreset::Secondary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->m_hintTextEditing = c.editingHint;
        if (c.keyboard)
            field->showKeyboard();
        else
            field->hideKeyboard();
        frame({});
        const std::vector<RecordedDraw> drawn = texts();
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.front().text, c.shown);
        EXPECT_EQ(drawn.front().tint, c.colour);
        // Centred: the 38-pixel word in the 278 pixels between 11 and 289.
        EXPECT_FLOAT_EQ(drawn.front().offset.x, 11 + (278 - 38) / 2.0f);
    }
    field->setText("x");
    frame({});
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0].text, "x");
}

TEST_F(GadgetTextFieldTest, SelectionsClampToTheText) {
    field->showKeyboard();
    keyboard.type("abc", IVec2<int>(-3, 99));
    EXPECT_EQ(field->m_selection, (IVec2<int32_t>(0, 3)));
    field->processKeyboardSelection(IVec2<int>(7, -1));
    EXPECT_EQ(field->m_selection, (IVec2<int32_t>(3, 0)));
    field->processKeyboardInput(nullptr, IVec2<int>(2, 2));
    EXPECT_EQ(field->m_content, "");
    EXPECT_EQ(field->m_selection, (IVec2<int32_t>(0, 0)));
    field->setText(nullptr);
    EXPECT_EQ(field->m_content, "");
}

TEST_F(GadgetTextFieldTest, TheClearButtonShowsOnlyWhileEditingTextWithoutSuggestions) {
    struct Case {
        const char* name;
        const char* text;
        bool keyboard, suggestions, enabled;
        bool clear, dropdown;
    };
    const Case cases[] = {
        {"editing text", "abc", true, false, true, true, false},
        {"no keyboard", "abc", false, false, true, false, false},
        {"empty", "", true, false, true, false, false},
        {"suggestions", "abc", true, true, true, false, true},
        {"disabled", "abc", true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->setText(c.text);
        field->m_clearButtonEnabled = c.enabled;
        field->setDropdownContents(c.suggestions ? qen::Vector<qen::String>{"one", "two"}
                                                 : qen::Vector<qen::String>{});
        if (c.keyboard)
            field->showKeyboard();
        else
            field->hideKeyboard();
        frame({});
        EXPECT_EQ(field->m_clearButton->isActive(), c.clear);
        EXPECT_EQ(field->m_dropdownButton->isActive(), c.dropdown);
    }
}

TEST_F(GadgetTextFieldTest, TheClearButtonEmptiesTheTextAndReopensTheKeyboard) {
    field->setText("abc");
    field->showKeyboard();
    for (int i = 0; i < 60; ++i)
        frame({});
    ASSERT_TRUE(field->m_clearButton->isActive());
    events.clear();
    keyboard.events.clear();
    tap(Float2(280, 20));
    EXPECT_EQ(field->m_content, "");
    EXPECT_EQ(events, (std::vector<std::string>{"shown", "changed"}));
    ASSERT_FALSE(keyboard.events.empty());
    EXPECT_EQ(keyboard.shownText, "");
    EXPECT_EQ(receiver(), field.get());
}

TEST_F(GadgetTextFieldTest, InvalidUtf8IsReadAsWindows1252AndHandedBack) {
    field->showKeyboard();
    keyboard.events.clear();
    events.clear();
    keyboard.type("caf\xE9 \x80", IVec2<int>(6, 6));
    EXPECT_EQ(field->m_content, "caf\xC3\xA9 \xE2\x82\xAC"); // é and the euro sign
    EXPECT_EQ(keyboard.shows(), 1);
    EXPECT_EQ(keyboard.shownText, field->m_content);
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "shown"}));
    // Valid input is not handed back.
    keyboard.events.clear();
    keyboard.type("caf\xC3\xA9!");
    EXPECT_EQ(keyboard.shows(), 0);
}

TEST_F(GadgetTextFieldTest, ATouchElsewhereHidesTheKeyboard) {
    // Left of the field at y 100..200: strips whose touches go to different owners.
    SmartPointer<qen::GadgetButton> otherButton(new qen::GadgetButton());
    SmartPointer<qen::Gadget> somebody(new qen::Gadget());
    struct Case {
        const char* name;
        qen::Object* owner; // null: nobody claims it
        uint32_t flags;
        bool keeps;
    };
    const Case cases[] = {
        {"nobody's", nullptr, 0, false},
        {"a plain gadget's", somebody.get(), 0, false},
        {"a button's", otherButton.get(), 0, true},
        {"the text area's", field->m_touchArea.get(), 0, true},
        {"an unowned scroll touch", nullptr, 16, true},
        {"a plain gadget's scroll touch", somebody.get(), 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPointer<qen::Gadget> claimer;
        if (c.owner) {
            claimer = new Claimer(c.owner, rect(0, 100, 300, 200));
            claimer->setLayer(-1);
            root->insertChild(claimer.get());
        }
        field->showKeyboard();
        frame({{nextFinger, Float2(150, 150), c.flags}});
        EXPECT_EQ(receiver() == field.get(), c.keeps);
        frame({});
        ++nextFinger;
        now += 1000;
        if (claimer)
            root->removeChild(claimer.get());
    }
    // The field's own tap keeps it.
    field->showKeyboard();
    tap(Float2(150, 20));
    EXPECT_EQ(receiver(), field.get());
}

TEST_F(GadgetTextFieldTest, LayoutInsetsTheTextAndMakesRoomForAFadingButton) {
    root->validateLayout();
    field->validateLayout();
    // Background inset m_sizeA / 8 = 5 (left too: the icon shows without a picture), the text a
    // further m_sizeD = 6.
    EXPECT_TRUE(rectIs(field->m_textArea->m_bounds, rect(5, 5, 295, 35)));
    EXPECT_TRUE(rectIs(field->m_textActor->m_bounds, rect(11, 5, 289, 35)));
    EXPECT_TRUE(rectIs(field->m_touchArea->getBounds(), rect(11, 5, 289, 35)));

    // The clear button fades in: the text gives way by the button's 30 times its fade factor.
    field->setText("abc");
    field->showKeyboard();
    float lastRight = 289;
    for (int i = 0; i < 60; ++i) {
        frame({});
        const float f = field->m_clearButton->m_animColor.getClampedAnimFactor();
        EXPECT_FLOAT_EQ(field->m_textActor->m_bounds.rightBottom.x, 295 - 30 * f - 6);
        EXPECT_LE(field->m_textActor->m_bounds.rightBottom.x, lastRight);
        lastRight = field->m_textActor->m_bounds.rightBottom.x;
    }
    EXPECT_FLOAT_EQ(lastRight, 259);
    EXPECT_TRUE(rectIs(field->m_clearButton->getBounds(), rect(265, 5, 295, 35)));

    // An icon picture takes a square at the left; no background: no insets.
    const unsigned char white[4] = {255, 255, 255, 255};
    SmartPointer<qen::Sprite> sprite(qen::Sprite::createFromExternal(1, 1, 204, white));
    field->hideKeyboard();
    for (int i = 0; i < 60; ++i)
        frame({});
    field->setContent(nullptr, sprite.get());
    field->validateLayout();
    EXPECT_TRUE(rectIs(field->m_icon->m_bounds, rect(0, 0, 40, 40)));
    EXPECT_TRUE(rectIs(field->m_textArea->m_bounds, rect(40, 5, 295, 35)));
    field->m_background->m_visible = false;
    field->postLayout();
    field->validateLayout();
    EXPECT_TRUE(rectIs(field->m_textActor->m_bounds, rect(40, 0, 300, 40)));
}

TEST_F(GadgetTextFieldTest, WhileEditingItAsksItsScrollareaToKeepItInView) {
    // The field in the middle row of a 1000-pixel grid: rows 0..500, 500..540, 540..1000.
    SmartPointer<qen::GadgetScrollarea> area(new qen::GadgetScrollarea());
    SmartPointer<qen::Gadget> content(new qen::Gadget());
    SmartPointer<qen::LayoutGrid> grid(new qen::LayoutGrid());
    grid->m_cellWidth = 280;
    grid->m_cellHeight = 40;
    content->setLayout(grid.get());
    SmartPointer<qen::Gadget> above(new qen::Gadget()), below(new qen::Gadget());
    above->setLayoutHintSize(Float2(0, 500));
    below->setLayoutHintSize(Float2(0, 460));
    below->setLayer(2);
    field->setLayer(1);
    root->removeChild(field.get());
    root->insertChild(area.get());
    area->insertChild(content.get());
    content->insertChild(above.get());
    content->insertChild(field.get());
    content->insertChild(below.get());
    root->setBounds(rect(0, 0, 300, 300));
    frame({});
    ASSERT_TRUE(rectIs(field->getBounds(), rect(0, 500, 280, 540)));
    frame({});
    EXPECT_EQ(area->m_scrollOffset, 0);
    field->showKeyboard();
    frame({});
    EXPECT_EQ(area->m_scrollOffset, -240);
    frame({});
    EXPECT_EQ(area->m_scrollOffset, -240);
    EXPECT_TRUE(rectIs(field->getBounds(), rect(0, 260, 280, 300)));
}

TEST_F(GadgetTextFieldTest, SecretTextIsOverwrittenBeforeItsRelease) {
    qen::internal::setWipeObserver(recordWipe);
    const std::string secret = "correct horse battery staple";
    auto containsSecret = [&](const std::string& bytes) {
        return bytes.find("horse") != std::string::npos || bytes.find("staple") != std::string::npos;
    };
    struct Case {
        const char* name;
        void (*release)(GadgetTextField* field, KeyboardRecorder& keyboard);
    };
    const Case cases[] = {
        {"replaced by typing", [](GadgetTextField*, KeyboardRecorder& k) { k.type("x"); }},
        {"replaced by setText", [](GadgetTextField* f, KeyboardRecorder&) { f->setText("x"); }},
        {"cleared", [](GadgetTextField* f, KeyboardRecorder&) { f->clear(); }},
        {"cleared by the button", [](GadgetTextField* f, KeyboardRecorder&) { f->slotClearButtonClicked(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->m_keyboardType = 2;
        field->showKeyboard();
        keyboard.type(secret.c_str());
        ASSERT_EQ(field->m_content, secret);
        g_wiped.clear();
        c.release(field.get(), keyboard);
        // The content's storage went through the wipe, zeroed; no wiped storage held the secret.
        ASSERT_FALSE(g_wiped.empty());
        bool sawContent = false;
        for (const std::string& bytes : g_wiped) {
            EXPECT_FALSE(containsSecret(bytes));
            sawContent = sawContent || bytes.size() >= secret.size();
        }
        EXPECT_TRUE(sawContent);
    }
    // The field dies holding the secret.
    keyboard.type(secret.c_str());
    field->hideKeyboard();
    g_wiped.clear();
    root->removeChild(field.get());
    field = nullptr;
    ASSERT_FALSE(g_wiped.empty());
    for (const std::string& bytes : g_wiped)
        EXPECT_FALSE(containsSecret(bytes));
}

TEST_F(GadgetTextFieldTest, SecretTextIsNeverLoggedAndTakesNoSuggestions) {
    qen::test::LogLines log;
    field->m_keyboardType = 6;
    field->showKeyboard();
    keyboard.type("4711\xE9");
    field->setDropdownContents({"4711", "0815"});
    EXPECT_TRUE(field->m_dropdownContents.empty());
    EXPECT_EQ(log.count(qen::logging::Warning, "secret"), 1);
    for (int i = 0; i < 5; ++i)
        frame({{1, Float2(150, 20)}});
    frame({});
    keyboard.type("4711\n");
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("4711"), std::string::npos) << line.text;
}

TEST_F(GadgetTextFieldTest, AHugePasteIsLaidOutOnceNotEveryFrame) {
    const std::string paste(1 << 20, 'a');
    field->showKeyboard();
    keyboard.type(paste.c_str());
    EXPECT_EQ(field->m_content.size(), paste.size());
    EXPECT_EQ(field->m_selection, (IVec2<int32_t>(1 << 20, 1 << 20)));
    // Drawing clipped away, so no update runs: the first frame hands the actor the pasted text;
    // the frames after it set the same state and mark nothing for redoing. (Laying out a million
    // glyphs once is the actor's business and slow enough to keep out of this test.)
    renderer.pushClip(qen::IVec4<int>(0, 0, 0, 0));
    frame({});
    EXPECT_EQ(field->m_textActor->getText().size(), paste.size());
    field->m_textActor->m_dirty = 0;
    for (int i = 0; i < 3; ++i) {
        frame({});
        EXPECT_EQ(field->m_textActor->m_dirty & (qen::TextActor::DirtyParse | qen::TextActor::DirtyLayout),
                  0);
    }
    renderer.popClip();
    keyboard.type("b");
    renderer.pushClip(qen::IVec4<int>(0, 0, 0, 0));
    frame({});
    EXPECT_NE(field->m_textActor->m_dirty & qen::TextActor::DirtyParse, 0);
    renderer.popClip();
}

} // namespace
