// The report dialog: its size and the placement of its parts in the theme's sizes, the small
// window that shows only the focused input, one answer per opening, the labels restored on close,
// the report text emptied by popup, and the lock, tried through the real touch path.
#include "pellix-client/qenGadgetStructuredReportDialog.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "core/types/qenObject.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace structured_report_dialog_test {
namespace {

using qen::Float2;
using qen::GadgetStructuredReportDialog;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;

// Keeps the answers in a list instead of the last one only, so the tests see how many came as well
// as which.
class Receiver : public qen::Object {
public:
    void slotAnswer(int result) { answers.push_back(result); }
    std::vector<int> answers;
};

// Compares the four edges one by one with EXPECT, so a misplaced part reports each wrong edge at
// once, with its name.
void expectRect(const Rect& actual, const Rect& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.leftTop.x, expected.leftTop.x) << what;
    EXPECT_FLOAT_EQ(actual.leftTop.y, expected.leftTop.y) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.x, expected.rightBottom.x) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.y, expected.rightBottom.y) << what;
}

class StructuredReportDialog : public qen::test::WidgetTest {
protected:
    // C is written into the theme in SetUp. D is not, so it has to match the size the theme
    // already has; A and B come from the base fixture.
    static constexpr float C = 24;
    static constexpr float D = 8;

    void SetUp() override {
        WidgetTest::SetUp();
        qen::Theme* theme = system().getTheme();
        theme->m_sizeC = int(C);
        qen::test::useTestTextFont(theme);
        // Fixed translations for the general labels, which the dialog puts back on closing and the
        // tests compare by text.
        qen::Object::setTr("ok", "OK");
        qen::Object::setTr("cancel", "Cancel");
        root->setBounds(rect(0, 0, 800, 600));
        keyboard = std::make_unique<qen::test::KeyboardRecorder>();
        dialog = new GadgetStructuredReportDialog();
        root->insertChild(dialog.get());
        // The dialog begins hidden and without a fading animation, so that open() starts from a
        // settled state.
        dialog->setActiveSkipAnim(false);
        receiver = new Receiver();
    }
    // The references to the widgets are dropped first, then the keyboard recorder, and the base
    // fixture is taken down last. The recorder thus outlives the fixture's hold on the dialog
    // whose inputs use it.
    void TearDown() override {
        dialog = nullptr;
        receiver = nullptr;
        root = nullptr;
        keyboard.reset();
        WidgetTest::TearDown();
    }
    // Connects the receiver anew each time, because a connection serves for one answer only. The
    // animation is skipped and the layout computed at once, so tests can read final colours and
    // bounds.
    void open() {
        dialog->resultDelegate.connect(receiver.get(), &Receiver::slotAnswer);
        dialog->setBounds(root->getBounds());
        dialog->popup();
        dialog->m_animColor.skipAnimation();
        dialog->validateLayout();
        frame({});
    }
    void tapPart(qen::Gadget* part) {
        // The bounds must be up to date before their centre is taken, or the tap could land where
        // the part used to be.
        dialog->validateLayout();
        tapAt(centre(part->getBounds()));
    }

    std::unique_ptr<qen::test::KeyboardRecorder> keyboard;
    SmartPointer<GadgetStructuredReportDialog> dialog;
    SmartPointer<Receiver> receiver;
};

// With A at 40 the window is 800 - 60 = 740 wide and 400 high. Centred on 800 x 600 that leaves 30
// at each side and 100 above and below, which gives the fixed numbers used here.
TEST_F(StructuredReportDialog, SizeAndLayout) {
    open();
    EXPECT_STREQ(dialog->getDynamicClassName(), "GadgetStructuredReportDialog");
    const Float2 size = dialog->getDefaultSize();
    EXPECT_FLOAT_EQ(size.x, 800 - 1.5f * A);
    EXPECT_FLOAT_EQ(size.y, 10 * A);
    EXPECT_FALSE(dialog->isSmall());
    EXPECT_TRUE(dialog->isMovable());
    // Window (30, 100, 770, 500) in the middle of the screen.
    expectRect(dialog->m_frame, rect(30, 100, 770, 500), "window");
    expectRect(dialog->m_frameRect->m_bounds, rect(30, 100, 770, 500), "frame");
    expectRect(dialog->m_closeButton->getBounds(),
               rect(770 - B - D - C, 100 + B + D, 770 - B - D, 100 + B + D + C), "close");
    // Both buttons get the same width, that of the wider label plus C / 2, so "OK" is as wide as
    // "Cancel".
    const float w = std::max(dialog->m_okButton->m_text->getActualSize().x,
                             dialog->m_cancelButton->m_text->getActualSize().x);
    // Without a working font both labels would measure zero, and the button checks would prove
    // little.
    ASSERT_GT(w, 0);
    const float buttonsTop = 500 - B - A;
    expectRect(dialog->m_okButton->getBounds(), rect(770 - B - w - C / 2, buttonsTop, 770 - B, 500 - B),
               "ok");
    const float cancelRight = 770 - B - w - C / 2 - B;
    expectRect(dialog->m_cancelButton->getBounds(),
               rect(cancelRight - w - C / 2, buttonsTop, cancelRight, 500 - B), "cancel");
    // A short heading still takes 2 A.
    expectRect(dialog->m_title->m_bounds, rect(30 + B, 100 + B, 770 - B - C - 2 * D, 100 + B + 2 * A),
               "title");
    const float seriesTop = 100 + B + 2 * A;
    expectRect(dialog->m_seriesDescription->getBounds(), rect(30 + B, seriesTop, 770 - B, seriesTop + A),
               "series");
    // The report text takes the height that is left between the description line and the buttons,
    // with a gap of D on both sides.
    expectRect(dialog->m_reportText->getBounds(), rect(30 + B, seriesTop + A + D, 770 - B, buttonsTop - D),
               "report");
}

// A screen 300 high cannot hold the window's 400, so the dialog fills the screen and gives the
// room to one input. The other gets a width of zero and comes back when it takes the keyboard.
TEST_F(StructuredReportDialog, ASmallWindowShowsOnlyTheFocusedInput) {
    root->setBounds(rect(0, 0, 800, 300));
    open();
    EXPECT_TRUE(dialog->isSmall());
    expectRect(dialog->m_frame, rect(0, 0, 800, 300), "the whole screen");
    ASSERT_TRUE(dialog->m_reportText->hasKeyboard());
    EXPECT_TRUE(dialog->m_reportTextShown);
    EXPECT_FALSE(dialog->m_seriesDescriptionShown);
    // The strip of 1.5 A plus B at the right is kept free of the inputs in this form.
    const float right = 800 - B - 1.5f * A;
    expectRect(dialog->m_reportText->getBounds(), rect(B, B + A + D, right, 300 - B - A - D), "report");
    EXPECT_FLOAT_EQ(dialog->m_seriesDescription->getBounds().width(), 0);

    dialog->m_seriesDescription->showKeyboard();
    // Which input is shown is decided during layout, from the keyboard focus. After the focus has
    // moved the layout has to be requested again before the bounds are read.
    dialog->postLayout();
    dialog->validateLayout();
    EXPECT_TRUE(dialog->m_seriesDescriptionShown);
    EXPECT_FALSE(dialog->m_reportTextShown);
    expectRect(dialog->m_seriesDescription->getBounds(), rect(B, B, right, B + A), "series");
    EXPECT_FLOAT_EQ(dialog->m_reportText->getBounds().width(), 0);
}

TEST_F(StructuredReportDialog, AnswersOncePerOpening) {
    struct Case {
        const char* name;
        std::function<void()> close;
        int answer;
    };
    // Four ways out, of which only the OK button answers 1. The taps go to the parts themselves
    // and back goes through the root, so the real input path is covered.
    const std::vector<Case> cases = {
        {"ok", [this] { tapPart(dialog->m_okButton.get()); }, 1},
        {"cancel", [this] { tapPart(dialog->m_cancelButton.get()); }, 0},
        {"close", [this] { tapPart(dialog->m_closeButton.get()); }, 0},
        {"back", [this] { root->onBack(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver->answers.clear();
        open();
        // Labels set by the owner after opening last for this opening only; the checks below
        // expect the general ones again.
        dialog->m_okButton->setContent("Save", nullptr);
        dialog->m_cancelButton->setContent("Hide", nullptr);
        keyboard->events.clear();
        c.close();
        EXPECT_EQ(receiver->answers, std::vector<int>{c.answer});
        EXPECT_FALSE(dialog->isActive());
        EXPECT_FALSE(dialog->isLocked());
        EXPECT_FALSE(dialog->m_reportText->hasKeyboard());
        EXPECT_EQ(dialog->m_okButton->m_text->getText(), "OK");
        EXPECT_EQ(dialog->m_cancelButton->m_text->getText(), "Cancel");
        dialog->closeAndNotifyCaller(1);
        EXPECT_EQ(receiver->answers.size(), 1u) << "nobody hears a second close";
    }
}

TEST_F(StructuredReportDialog, PopupEmptiesTheReportTextOnly) {
    open();
    dialog->setSeriesDescription("Report 1");
    // The keys reach the report text because popup() has given it the keyboard; no tap is needed
    // first.
    keyboard->type("first\nsecond");
    EXPECT_EQ(dialog->getReportText(), "first\nsecond");
    // Hidden and shown by the owner: both texts stay.
    dialog->setActive(false);
    dialog->setActive(true);
    EXPECT_EQ(dialog->getReportText(), "first\nsecond");
    EXPECT_EQ(dialog->getSeriesDescription(), "Report 1");
    dialog->popup();
    EXPECT_EQ(dialog->getReportText(), "");
    EXPECT_EQ(dialog->getSeriesDescription(), "Report 1");
    EXPECT_TRUE(dialog->m_reportText->hasKeyboard());
}

TEST_F(StructuredReportDialog, ALockedDialogTakesOnlyCancelAndClose) {
    open();
    // The keyboard has to be up beforehand, or its being hidden by the lock would show nothing.
    ASSERT_TRUE(keyboard->visible);
    dialog->lock("Another study");
    EXPECT_TRUE(dialog->isLocked());
    EXPECT_FALSE(keyboard->visible);
    EXPECT_EQ(dialog->m_warning.getText(), "Another study");
    // Looks at the colour the animation is heading for, so there is no need to wait until it gets
    // there.
    EXPECT_EQ(dialog->m_animColor.m_wantColor.x, qen::ColorPreset::Gray.x);
    EXPECT_EQ(dialog->m_animColor.getWantAnimFactor(), 1.0f) << "the lock does not fade the window out";

    // Forgets the keyboard events so far, so that shows() counts only what the taps on the locked
    // parts cause.
    keyboard->events.clear();
    for (qen::Gadget* part : {static_cast<qen::Gadget*>(dialog->m_okButton.get()),
                              static_cast<qen::Gadget*>(dialog->m_reportText.get()),
                              static_cast<qen::Gadget*>(dialog->m_seriesDescription.get())})
        tapPart(part);
    EXPECT_TRUE(receiver->answers.empty());
    EXPECT_EQ(keyboard->shows(), 0);
    EXPECT_TRUE(dialog->isActive());

    dialog->unlock();
    EXPECT_FALSE(dialog->isLocked());
    EXPECT_EQ(dialog->m_warning.getText(), "");
    EXPECT_EQ(dialog->m_animColor.m_wantColor.x, 1.0f);
    // The same tap that did nothing under the lock now brings up the keyboard exactly once, which
    // shows that the lock was what held it back.
    tapPart(dialog->m_seriesDescription.get());
    EXPECT_EQ(keyboard->shows(), 1);
    EXPECT_TRUE(dialog->m_seriesDescription->hasKeyboard());

    dialog->lock("Another study");
    // No answer has been given since open(), so the connection is still unused and the list holds
    // just this one 0.
    tapPart(dialog->m_cancelButton.get());
    EXPECT_EQ(receiver->answers, std::vector<int>{0});
    EXPECT_FALSE(dialog->isLocked());
}

TEST_F(StructuredReportDialog, TouchesBelowTheOpenDialogAreClaimed) {
    SmartPointer<qen::test::TouchCatcher> below(new qen::test::TouchCatcher);
    root->insertChild(below.get());
    // The dialog is taken out and put in again so that it lies above the catcher, which was added
    // after it. The fixture's own reference keeps it alive in between.
    root->removeChild(dialog.get());
    root->insertChild(dialog.get());
    open();
    // The point (5, 5) lies outside the window, which starts at (30, 100), but inside the dialog's
    // bounds, which cover the screen. Touches beside the window must not get through either.
    tapAt(Float2(5, 5));
    EXPECT_EQ(below->taken, 0);
}

} // namespace
} // namespace structured_report_dialog_test
