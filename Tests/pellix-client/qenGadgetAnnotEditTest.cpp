// The annotation rename panel: its parts and their layout in an 800 x 600 gadget at size A 32, the
// keyboard shown on opening and hidden by ok and cancel, the signals sent after the panel closed
// with the typed text left as typed (an empty one too), a dismissed keyboard closing the panel
// without a signal, and touches beside its parts reaching nothing below it.
#include "pellix-client/qenGadgetAnnotEdit.h"
#include "core/system/qenSystem.h"
#include "core/types/qenObject.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenWidgetTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace annot_edit_test {
namespace {

using qen::Float2;
using qen::GadgetAnnotEdit;
using qen::Rect;
using qen::SmartPointer;

class GadgetAnnotEditTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        system().getTheme()->m_sizeA = 32;
        edit = new GadgetAnnotEdit;
        edit->setLayer(7);
        edit->setActiveSkipAnim(false);
        edit->setBounds(Rect{Float2(0, 0), Float2(800, 600)});
        root->setBounds(Rect{Float2(0, 0), Float2(800, 600)});
        root->insertChild(catcher.get());
        root->insertChild(edit.get());
        edit->signalOk.connect([this] { record("ok"); });
        edit->signalCancel.connect([this] { record("cancel"); });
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
    void record(const char* what) {
        signals += what;
        activeWhenSent = edit->isActive();
    }

    SmartPointer<GadgetAnnotEdit> edit;
    SmartPointer<qen::test::TouchCatcher> catcher{new qen::test::TouchCatcher};
    std::string signals;
    bool activeWhenSent = true;
};

TEST_F(GadgetAnnotEditTest, PartsAndTheirLayoutInUnitsOfSizeA) {
    EXPECT_STREQ(edit->getDynamicClassName(), "GadgetAnnotEdit");
    EXPECT_EQ(edit->m_okButton->m_text->getText(), "Ok");
    EXPECT_EQ(edit->m_cancelButton->m_text->getText(), "Cancel");
    EXPECT_EQ(edit->m_nameField->m_label.m_text->getText(), std::string(qen::Object::tr("name")) + ":");
    edit->setOkText("Apply");
    EXPECT_EQ(edit->m_okButton->m_text->getText(), "Apply");

    open();
    // Centre (400, 300), w 800: the frame 600 wide and 5.5 A high, inner edges A / 2 inside it.
    const struct {
        const char* what;
        Rect actual, expected;
    } cases[] = {
        {"shade", edit->m_shade->m_bounds, Rect{Float2(0, 0), Float2(800, 600)}},
        {"frame", edit->m_frame->m_bounds, Rect{Float2(100, 212), Float2(700, 388)}},
        {"name", edit->m_nameField->getBounds(), Rect{Float2(116, 228), Float2(684, 260)}},
        {"ok", edit->m_okButton->getBounds(), Rect{Float2(116, 340), Float2(212, 372)}},
        {"cancel", edit->m_cancelButton->getBounds(), Rect{Float2(588, 340), Float2(684, 372)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.actual.leftTop, c.expected.leftTop);
        EXPECT_EQ(c.actual.rightBottom, c.expected.rightBottom);
    }
}

TEST_F(GadgetAnnotEditTest, OkAndCancelCloseHideTheKeyboardAndThenSignalWithTheTextAsTyped) {
    qen::test::KeyboardRecorder keyboard;
    const struct {
        bool ok;
        const char* typed;
    } cases[] = {{true, "aorta {b}"}, {true, ""}, {false, "left kidney"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ok ? "ok: " : "cancel: ") + c.typed);
        signals.clear();
        edit->getNameField()->setText("Measurement 1");
        open();
        ASSERT_TRUE(keyboard.visible);
        EXPECT_EQ(keyboard.shownText, "Measurement 1");
        keyboard.type(c.typed);
        qen::GadgetButton* button = c.ok ? edit->m_okButton.get() : edit->m_cancelButton.get();
        tapAt(centre(button->getBounds()));
        EXPECT_EQ(signals, c.ok ? "ok" : "cancel");
        EXPECT_FALSE(activeWhenSent);
        EXPECT_FALSE(keyboard.visible);
        EXPECT_EQ(edit->getNameField()->m_content, c.typed) << "the text stays in the field";
    }
}

TEST_F(GadgetAnnotEditTest, DismissingTheKeyboardClosesWithoutASignal) {
    qen::test::KeyboardRecorder keyboard;
    open();
    frame({});
    EXPECT_TRUE(edit->isActive()) << "open while the field has the keyboard";
    system().hideKeyboard(nullptr);
    frame({});
    EXPECT_FALSE(edit->isActive());
    EXPECT_EQ(signals, "");
}

TEST_F(GadgetAnnotEditTest, TouchesBesideItsPartsReachNothingBelow) {
    // Outside the panel, and on the panel between its parts.
    for (const Float2 p : {Float2(10, 10), Float2(400, 300), Float2(790, 590)}) {
        open();
        tapAt(p);
    }
    EXPECT_EQ(catcher->taken, 0);
    EXPECT_EQ(catcher->seen, 0);
    EXPECT_EQ(signals, "");
    edit->setActiveSkipAnim(false);
    tapAt(Float2(10, 10));
    EXPECT_EQ(catcher->taken, 1) << "closed, the panel lets them through";
}

} // namespace
} // namespace annot_edit_test
