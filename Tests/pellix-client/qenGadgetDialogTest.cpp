// The shell's modal dialog: its window size per layout, the placement of its parts, one answer
// per opening (also to a receiver that reopens it from its answer slot), the labels and the
// placeholder restored on close, and the touches it keeps from the gadgets below.
#include "pellix-client/qenGadgetDialog.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "core/types/qenObject.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace dialog_test {

using qen::Float2;
using qen::GadgetDialog;
using qen::Rect;
using qen::SmartPointer;

// Records every answer; `during` runs inside the answer slot.
class Receiver : public qen::Object {
public:
    // The answer is stored before `during` runs, so a callback that reopens the dialog finds the
    // current answer already in the list, and the order of answers stays that of the closings.
    void slotAnswer(int result) {
        answers.push_back(result);
        if (during)
            during(result);
    }
    std::vector<int> answers;
    std::function<void(int)> during;
};

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// The checks are non-fatal, so one call reports each edge that is off, with `what` naming the
// part.
void expectRect(const Rect& actual, const Rect& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.leftTop.x, expected.leftTop.x) << what;
    EXPECT_FLOAT_EQ(actual.leftTop.y, expected.leftTop.y) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.x, expected.rightBottom.x) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.y, expected.rightBottom.y) << what;
}

// Tests pass raw bits so that they can combine flags freely, unknown ones included. As used below,
// 2 adds cancel, 8 the text input and 0x100 the close button, while 0x80 lets touches through.
GadgetDialog::Layout layout(int bits) {
    return GadgetDialog::Layout(bits);
}

// Keeps one closed dialog in an 800 x 600 root. A test either goes through open(), which connects
// the receiver and runs a frame, or calls popup() itself and lays the dialog out by hand.
class GadgetDialogTest : public qen::test::WidgetTest {
protected:
    static constexpr float C = 24;
    static constexpr float D = 8;

    // Theme sizes, font and translations are set before the dialog is constructed, so whatever it
    // takes from them at that moment is already the test's. It starts inactive, and each test
    // opens it.
    void SetUp() override {
        WidgetTest::SetUp();
        qen::Theme* theme = system().getTheme();
        theme->m_sizeC = int(C);
        qen::test::useTestTextFont(theme);
        qen::Object::setTr("ok", "OK");
        qen::Object::setTr("cancel", "Cancel");
        root->setBounds(rect(0, 0, 800, 600));
        dialog = new GadgetDialog();
        root->insertChild(dialog.get());
        dialog->setActiveSkipAnim(false);
        receiver = new Receiver();
    }
    // The fixture lets go of its gadgets and the receiver before the base class tears down what
    // they were created in.
    void TearDown() override {
        dialog = nullptr;
        receiver = nullptr;
        root = nullptr;
        WidgetTest::TearDown();
    }

    // Connects on each opening because an answer drops the connection. The frame without touches
    // runs before any tap, since taps are aimed at the parts' current bounds.
    void open(int bits, const char* text = "Really") {
        dialog->callerDelegate.connect(receiver.get(), &Receiver::slotAnswer);
        dialog->popup(text, layout(bits));
        frame({});
    }
    // Reads the bounds at the moment of the tap, so the part must have been laid out for the
    // present layout.
    void tapPart(qen::Gadget* part) { tapAt(centre(part->getBounds())); }

    SmartPointer<GadgetDialog> dialog;
    SmartPointer<Receiver> receiver;
};

TEST_F(GadgetDialogTest, DefaultSize) {
    dialog->setBounds(rect(0, 0, 800, 600));
    EXPECT_EQ(dialog->dialogLayout, 5);
    // Before any popup the layout is 5, and the width is three quarters of the gadget's: 0.75 *
    // 800 = 600.
    Float2 size = dialog->getDefaultSize();
    EXPECT_FLOAT_EQ(size.x, 600);
    EXPECT_FLOAT_EQ(size.y, 200);

    // Bit 0x20 selects the larger window: 760 leaves 40 of the 800 pixels of width free.
    dialog->popup("bar", layout(0x20 | 1));
    size = dialog->getDefaultSize();
    EXPECT_FLOAT_EQ(size.x, 760);
    EXPECT_FLOAT_EQ(size.y, 280);

    // The 280 high window no longer fits into 250. The size then becomes the whole gadget, so the
    // width grows too, from 760 to 800.
    dialog->setBounds(rect(0, 0, 800, 250));
    size = dialog->getDefaultSize();
    EXPECT_FLOAT_EQ(size.x, 800);
    EXPECT_FLOAT_EQ(size.y, 250);
}

TEST_F(GadgetDialogTest, Layout) {
    // 5 is the plain question, 7 adds cancel, 15 adds cancel and the input, and 0x105 is 5 with
    // the close button.
    for (const int bits : {5, 7, 15, 0x105}) {
        SCOPED_TRACE(bits);
        dialog->popup("One line", layout(bits));
        dialog->setBounds(rect(0, 0, 800, 600));
        dialog->validateLayout();
        // Centred: (800 - 600) / 2 = 100 from the left and (600 - 200) / 2 = 200 from the top.
        expectRect(dialog->m_frame, rect(100, 200, 700, 400), "window");
        expectRect(dialog->frameRect->m_bounds, rect(100, 200, 700, 400), "frame");
        expectRect(dialog->dimRect->m_bounds, rect(0, 0, 800, 600), "dimmer");

        // Content (108, 208, 692, 392); the button row its bottom A.
        const float okLabel = dialog->okButton->m_text->getActualSize().x;
        const float cancelLabel = dialog->cancelButton->m_text->getActualSize().x;
        EXPECT_GT(okLabel, 0);
        // The longer cancel label is what lets the width check below tell the widest label from
        // OK's own.
        EXPECT_GT(cancelLabel, okLabel);
        const bool withCancel = bits & 2;
        // Both buttons share one width, the widest label in use plus 12. A hidden cancel button
        // does not count, so OK is narrower in layouts 5 and 0x105.
        const float width = (withCancel ? cancelLabel : okLabel) + C / 2;
        expectRect(dialog->okButton->getBounds(), rect(692 - width, 352, 692, 392), "ok");
        EXPECT_TRUE(dialog->okButton->isActive());
        EXPECT_EQ(dialog->cancelButton->isActive(), withCancel);
        if (withCancel)
            expectRect(dialog->cancelButton->getBounds(),
                       rect(692 - width - B - width, 352, 692 - width - B, 392), "cancel");

        // The close button is a square of C, 24 pixels, set D inside the content's top right
        // corner: 692 - 8 = 684 and 208 + 8 = 216. The message then ends D before it, at 660 - 8 =
        // 652.
        const bool withClose = bits & 0x100;
        EXPECT_EQ(dialog->closeButton->isActive(), withClose);
        if (withClose)
            expectRect(dialog->closeButton->getBounds(), rect(660, 216, 684, 240), "close");
        // One line still gets a box two A high.
        expectRect(dialog->messageText->m_bounds, rect(108, 208, withClose ? 652 : 692, 288), "message");

        EXPECT_EQ(dialog->inputField->isActive(), bits == 15);
        // The input is 40 high between the message's bottom at 288 and the button row at 352,
        // which leaves 12 pixels on either side.
        if (bits == 15)
            expectRect(dialog->inputField->getBounds(), rect(116, 300, 684, 340), "input");
        dialog->closeAndNotifyCaller(0);
    }
}

TEST_F(GadgetDialogTest, LongMessageWrapsAndStopsAtTheButtonRow) {
    // 300 characters are far too many for one line of 584 pixels, so the box has to grow past its
    // two-line minimum at 288, but not beyond 352, where the buttons begin.
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "word ";
    dialog->popup(text.c_str(), layout(5));
    dialog->setBounds(rect(0, 0, 800, 600));
    dialog->validateLayout();
    const Rect message = dialog->messageText->m_bounds;
    EXPECT_FLOAT_EQ(message.rightBottom.x, 692);
    EXPECT_GT(message.rightBottom.y, 288);
    EXPECT_LE(message.rightBottom.y, 352);
}

// Each way of closing must send exactly one answer, 1 for OK and 0 for the rest, and leave the
// dialog closed and disconnected.
TEST_F(GadgetDialogTest, Answers) {
    struct Case {
        const char* name;
        std::function<void()> close;
        int answer;
    };
    const std::vector<Case> cases = {
        {"ok", [this] { tapPart(dialog->okButton.get()); }, 1},
        {"cancel", [this] { tapPart(dialog->cancelButton.get()); }, 0},
        {"close", [this] { tapPart(dialog->closeButton.get()); }, 0},
        {"back", [this] { root->onBack(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver->answers.clear();
        // Layout 0x107 shows OK, cancel and close together, so one opening serves each row of the
        // table.
        open(0x100 | 7);
        c.close();
        EXPECT_EQ(receiver->answers, std::vector<int>{c.answer});
        EXPECT_FALSE(dialog->isActive());
        EXPECT_FALSE(dialog->callerDelegate.isConnected());
        // Nobody hears a second close.
        dialog->closeAndNotifyCaller(1);
        EXPECT_EQ(receiver->answers.size(), 1u);
    }

    // The receiver connected last gets the answer.
    SmartPointer<Receiver> second(new Receiver);
    receiver->answers.clear();
    open(7);
    // Connecting replaces the earlier receiver instead of adding to it, so the first one hears
    // nothing.
    dialog->callerDelegate.connect(second.get(), &Receiver::slotAnswer);
    tapPart(dialog->okButton.get());
    EXPECT_TRUE(receiver->answers.empty());
    EXPECT_EQ(second->answers, std::vector<int>{1});
}

TEST_F(GadgetDialogTest, AnswerSlotReadsTheTypedText) {
    qen::test::KeyboardRecorder keyboard;
    std::string seen;
    // Reads the text inside the answer slot, so it must still be in the field when the answer is
    // sent.
    receiver->during = [&](int) { seen = dialog->getInputText().c_str(); };
    open(15, "Name");
    tapPart(dialog->inputField.get());
    // Fatal, because without the field as receiver the typed text would not reach it and the
    // checks below would mean nothing.
    ASSERT_EQ(system().getKeyboardReceiver(), static_cast<qen::KeyboardReceiver*>(dialog->inputField.get()));
    keyboard.type("Ann Smith");
    tapPart(dialog->okButton.get());
    EXPECT_EQ(receiver->answers, std::vector<int>{1});
    EXPECT_EQ(seen, "Ann Smith");
    EXPECT_STREQ(dialog->getInputText().c_str(), "Ann Smith");
    // The field lost the keyboard with the close.
    EXPECT_FALSE(keyboard.visible);
    // The typed text outlives the close and is cleared by the next opening.
    open(15, "Again");
    EXPECT_STREQ(dialog->getInputText().c_str(), "");
}

TEST_F(GadgetDialogTest, Reopen) {
    receiver->during = [&](int result) {
        // Only OK reopens, so the cancel that follows ends the chain with the answers 1, 0.
        if (result == 1) {
            dialog->callerDelegate.connect(receiver.get(), &Receiver::slotAnswer);
            dialog->popup("Sure", layout(7));
        }
    };
    open(7);
    tapPart(dialog->okButton.get());
    // The dialog must finish closing and drop its old connection before it sends the answer. Done
    // afterwards, either step would undo the popup or the connection made inside the slot.
    EXPECT_TRUE(dialog->isActive());
    EXPECT_TRUE(dialog->callerDelegate.isConnected());
    frame({});
    tapPart(dialog->cancelButton.get());
    EXPECT_EQ(receiver->answers, (std::vector<int>{1, 0}));
    EXPECT_FALSE(dialog->isActive());
    EXPECT_FALSE(dialog->callerDelegate.isConnected());
}

TEST_F(GadgetDialogTest, Restore) {
    open(15);
    dialog->setOkButtonText("Save");
    dialog->setEmptyInputText("Name");
    EXPECT_STREQ(dialog->okButton->m_text->getText().c_str(), "Save");
    EXPECT_STREQ(dialog->inputField->m_hintText.c_str(), "Name");
    tapPart(dialog->cancelButton.get());
    // The placeholder is already back to empty after the close, without another opening.
    EXPECT_STREQ(dialog->inputField->m_hintText.c_str(), "");
    open(15);
    EXPECT_STREQ(dialog->okButton->m_text->getText().c_str(), "OK");
    EXPECT_STREQ(dialog->cancelButton->m_text->getText().c_str(), "Cancel");
}

TEST_F(GadgetDialogTest, Modal) {
    SmartPointer<qen::test::TouchCatcher> below(new qen::test::TouchCatcher);
    root->insertChild(below.get());
    // The catcher is below the dialog in the touch order: the dialog is on a higher layer.
    dialog->setLayer(5);
    root->insertChild(dialog.get());

    open(7);
    // (20, 20) lies beside the window. The dialog swallows the tap, and it counts neither as an
    // answer nor as a way to close.
    tapAt(Float2(20, 20));
    EXPECT_EQ(below->taken, 0);
    EXPECT_TRUE(dialog->isActive());
    EXPECT_TRUE(receiver->answers.empty());

    // Bit 0x80 makes the dialog non-modal: the same tap now reaches the catcher.
    dialog->popup("Not modal", layout(0x80 | 5));
    frame({});
    tapAt(Float2(20, 20));
    EXPECT_EQ(below->taken, 1);

    // Layout 7, then 5: where cancel stood nothing answers.
    open(7);
    // The place has to be read while layout 7 is in force. In layout 5 the OK button is narrower
    // and keeps its right edge, so it does not cover this point.
    const Float2 cancelPlace = centre(dialog->cancelButton->getBounds());
    open(5);
    tapAt(cancelPlace);
    EXPECT_TRUE(receiver->answers.empty());
    EXPECT_TRUE(dialog->isActive());
}

TEST_F(GadgetDialogTest, BadInput) {
    // A null message is shown as an empty one.
    dialog->popup(nullptr, layout(5));
    EXPECT_STREQ(dialog->messageText->getText().c_str(), "");

    // Unknown bits change nothing.
    dialog->popup("x", layout(0x7000 | 0x10 | 5));
    dialog->setBounds(rect(0, 0, 800, 600));
    dialog->validateLayout();
    expectRect(dialog->m_frame, rect(100, 200, 700, 400), "window");
    EXPECT_FALSE(dialog->cancelButton->isActive());

    // Empty bounds, at the origin and away from it, with the optional parts switched on: a
    // division by a zero width or height would show up as NaN in one of these rectangles.
    for (const Rect& bounds : {rect(0, 0, 0, 0), rect(10, 10, 10, 10)}) {
        dialog->popup("x", layout(0x100 | 15));
        dialog->setBounds(bounds);
        dialog->validateLayout();
        for (const Rect& r : {dialog->m_frame, dialog->messageText->m_bounds, dialog->inputField->getBounds(),
                              dialog->okButton->getBounds(), dialog->closeButton->getBounds()}) {
            EXPECT_FALSE(std::isnan(r.leftTop.x) || std::isnan(r.leftTop.y) || std::isnan(r.rightBottom.x) ||
                         std::isnan(r.rightBottom.y));
        }
    }
}

} // namespace dialog_test

namespace dialog_picture_test {

using qen::Float2;
using qen::Float4;
using qen::GadgetDialog;
using qen::Rect;
using qen::SmartPointer;
using qen::test::RGBA;
using qen::test::RGBAPicture;

// Alpha is set to 0 on both sides, so only red, green and blue count.
int colourDifference(const RGBA& a, const RGBA& b) {
    return qen::test::largestDifference({a[0], a[1], a[2], 0}, {b[0], b[1], b[2], 0});
}

class GadgetDialogPictureTest : public qen::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it must be
        // checked here before the fonts and theme are touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        qen::test::useGeneratedFonts(system());
        system().getTheme()->m_fontLarge = system().getFont("font-tahoma-20");
        qen::test::setWidgetTheme(system().getTheme());
        system().getTheme()->m_sizeC = 24;
        beginStep(1000);
    }
};

// A question with a text input over a white screen: the dimmer leaves a quarter of the white, the
// window's frame is drawn in grey.
TEST_F(GadgetDialogPictureTest, Question) {
    qen::Object::setTr("ok", "OK");
    qen::Object::setTr("cancel", "Cancel");
    SmartPointer<qen::Gadget> root(new qen::Gadget());
    root->setBounds(Rect{Float2(0, 0), Float2(640, 400)});
    SmartPointer<GadgetDialog> dialog(new GadgetDialog());
    root->insertChild(dialog.get());
    dialog->popup("Really delete?", GadgetDialog::Layout(15));
    // Jumps to the end of the colour animation, so that the picture shows the final dimmer and
    // window instead of a stage of the fade.
    dialog->m_animColor.skipAnimation();
    setTarget(640, 400);
    beginFrame(Float4(1, 1, 1, 1));
    root->forwardRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("dialog_question", picture));
    // Window (80, 100, 560, 300).
    EXPECT_TRUE(dialog->m_frame.leftTop == Float2(80, 100));
    // Three quarters of 640 is 480, which leaves 80 on each side; a height of 200 in 400 leaves
    // 100 above and below.
    EXPECT_TRUE(dialog->m_frame.rightBottom == Float2(560, 300));
    // The four points lie outside the window, where white dimmed to a quarter is 255 / 4, about
    // 64.
    for (const Float2& p : {Float2(10, 10), Float2(630, 390), Float2(320, 50), Float2(40, 200)})
        EXPECT_LE(colourDifference(picture.pixel(int(p.x), int(p.y)), RGBA{64, 64, 64, 255}), 2);
    // One pixel below the window's top edge at y = 100, so the sample falls on the frame line.
    EXPECT_LE(colourDifference(picture.pixel(320, 101), qen::test::colorBytes(qen::ColorPreset::Gray)), 16);
}

} // namespace dialog_picture_test
