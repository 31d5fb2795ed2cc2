// The level/window preset edit panel: the check of its three texts (a table), its layout in an
// 800 x 600 gadget at size A 32, the keyboard shown on opening and hidden by ok and cancel, the
// signals sent after the panel closed, and touches beside its parts reaching nothing below it.
#include "pellix-client/qenGadgetLWEdit.h"
#include "core/gui/qenTheme.h"
#include "core/types/qenObject.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lwedit_test {
namespace {

using qen::Float2;
using qen::GadgetLWEdit;
using qen::Rect;
using qen::SmartPointer;

class LWEdit : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        system().getTheme()->m_sizeA = 32;
        // Labels of measurable widths: 10 pixels a glyph.
        qen::test::useTestTextFont(system().getTheme());
        edit = new GadgetLWEdit;
        edit->setLayer(7);
        edit->setActiveSkipAnim(false);
        edit->setBounds(Rect{Float2(0, 0), Float2(800, 600)});
        root->setBounds(Rect{Float2(0, 0), Float2(800, 600)});
        root->insertChild(catcher.get());
        root->insertChild(edit.get());
    }
    void TearDown() override {
        edit = nullptr;
        WidgetTest::TearDown();
    }
    void open() {
        edit->setActive(true);
        frame({});
        edit->validateLayout();
    }

    SmartPointer<GadgetLWEdit> edit;
    SmartPointer<qen::test::TouchCatcher> catcher{new qen::test::TouchCatcher};
};

TEST_F(LWEdit, ChecksNameLevelAndWindowInThatOrder) {
    struct Case {
        std::string name, level, window;
        const char* failure; // null: valid
    };
    // Bytes count, not characters: 50 two-byte letters pass, one more byte fails.
    std::string umlauts;
    for (int i = 0; i < 50; ++i)
        umlauts += "\xC3\xA4";
    const Case cases[] = {
        {"", "1e3", "x", "invalid-preset-name"},
        {std::string(100, 'n'), "1", "2", nullptr},
        {std::string(101, 'n'), "1", "2", "invalid-preset-name"},
        // Bytes count, not characters: 50 two-byte letters pass, one more byte fails.
        {umlauts, "1", "2", nullptr},
        {umlauts + "x", "1", "2", "invalid-preset-name"},
        {"bones", "-500", "1500", nullptr},
        {"bones", "1e3", "1500", "invalid-level"},
        {"bones", "300", "x", "invalid-window"},
        {"bones", "12,5", "0.5", nullptr},
        {"bones", "", "", nullptr},
        {"bones", "1.2.3", "1", "invalid-level"},
        {"bones", "5", "--5", "invalid-window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.level + " / " + c.window);
        edit->setFieldTexts(c.name.c_str(), c.level.c_str(), c.window.c_str());
        qen::String message = "untouched";
        const bool valid = edit->validContent(message);
        EXPECT_EQ(valid, c.failure == nullptr);
        EXPECT_EQ(message, c.failure ? qen::String(qen::Object::tr(c.failure)) : qen::String("untouched"));
    }
    EXPECT_EQ(edit->getNameText(), "bones");
    EXPECT_EQ(edit->getLevelText(), "5");
    EXPECT_EQ(edit->getWindowText(), "--5");
}

TEST_F(LWEdit, LayoutInUnitsOfSizeA) {
    open();
    const struct {
        const char* what;
        Rect actual, expected;
    } cases[] = {
        {"shade", edit->m_shade->m_bounds, Rect{Float2(0, 0), Float2(800, 600)}},
        {"frame", edit->m_frame->m_bounds, Rect{Float2(100, 196), Float2(700, 404)}},
        {"name", edit->m_nameField->getBounds(), Rect{Float2(116, 212), Float2(684, 244)}},
        {"level", edit->m_levelField->getBounds(), Rect{Float2(116, 260), Float2(684, 292)}},
        {"window", edit->m_windowField->getBounds(), Rect{Float2(116, 308), Float2(684, 340)}},
        {"ok", edit->m_okButton->getBounds(), Rect{Float2(116, 356), Float2(212, 388)}},
        {"cancel", edit->m_cancelButton->getBounds(), Rect{Float2(588, 356), Float2(684, 388)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.actual.leftTop, c.expected.leftTop);
        EXPECT_EQ(c.actual.rightBottom, c.expected.rightBottom);
    }
    // A labelled row: the label as wide as the widest of the three ("Window:"), the field after
    // a gap of size B, so that the three fields start at one x.
    float labelWidth = 0;
    for (GadgetLWEdit::Field* row :
         {edit->m_nameField.get(), edit->m_levelField.get(), edit->m_windowField.get()}) {
        row->validateLayout();
        labelWidth = std::max(labelWidth, row->m_label.m_text->getActualSize().x);
    }
    EXPECT_GT(labelWidth, edit->m_levelField->m_label.m_text->getActualSize().x);
    for (GadgetLWEdit::Field* row :
         {edit->m_nameField.get(), edit->m_levelField.get(), edit->m_windowField.get()}) {
        EXPECT_EQ(row->m_label.getBounds().rightBottom.x, 116 + labelWidth);
        EXPECT_EQ(row->m_field.getBounds().leftTop.x, 116 + labelWidth + B);
    }
    GadgetLWEdit::Field* level = edit->m_levelField.get();
    EXPECT_EQ(level->m_field.getBounds().rightBottom, Float2(684, 292));
    EXPECT_EQ(level->m_field.m_keyboardType, 3);
    EXPECT_STREQ(edit->m_nameField->getDynamicClassName(), "GadgetLabelExt");
}

TEST_F(LWEdit, OkAndCancelCloseHideTheKeyboardAndThenSignal) {
    qen::test::KeyboardRecorder keyboard;
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "ok" : "cancel");
        edit->setFieldTexts("bones", "300", "1500");
        open();
        ASSERT_TRUE(keyboard.visible);
        EXPECT_EQ(keyboard.shownText, "bones");
        bool activeWhenSent = true;
        int sent = 0;
        auto record = [&] {
            activeWhenSent = edit->isActive();
            ++sent;
        };
        qen::Signal<void()>& signal = ok ? edit->signalOk : edit->signalCancel;
        signal.connect(record);
        qen::GadgetButton* button = ok ? edit->m_okButton.get() : edit->m_cancelButton.get();
        tapAt(centre(button->getBounds()));
        signal.clear();
        EXPECT_EQ(sent, 1);
        EXPECT_FALSE(activeWhenSent);
        EXPECT_FALSE(keyboard.visible);
    }
}

TEST_F(LWEdit, TouchesBesideItsPartsReachNothingBelow) {
    open();
    // Outside the panel, and on the panel between its parts.
    for (const Float2 p : {Float2(10, 10), Float2(400, 200), Float2(790, 590)})
        tapAt(p);
    EXPECT_EQ(catcher->taken, 0);
    EXPECT_EQ(catcher->seen, 0);
    // Closed, the panel lets them through.
    edit->setActiveSkipAnim(false);
    tapAt(Float2(10, 10));
    EXPECT_EQ(catcher->taken, 1);
}

} // namespace
} // namespace lwedit_test
