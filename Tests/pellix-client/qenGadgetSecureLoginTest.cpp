// The sign-in screen: the logic's sign-in interface handed on to the form and the PIN entry, the
// failure message with what it empties and keeps, the slide with the fade, the logos that give
// way to the form, the touches it keeps from what lies below and the back press it ignores.
#include "pellix-client/qenGadgetSecureLogin.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenSignInWidgetFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenSecretSearch.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace secure_login_test {

using qen::Float2;
using qen::GadgetSecureLogin;
using qen::Rect;
using qen::SmartPointer;
using qen::String;

using qen::test::rect;

constexpr const char* Server = "qsp://pacs.example.org";

// Puts the screen over a touch catcher under one root, already shown and laid out at 800 by 600.
// The shell, logic, keyboard recorder and secrets that the tests use come from the base fixture.
class SecureLoginTest : public qen::test::SignInWidgetTest {
protected:
    void SetUp() override {
        SignInWidgetTest::SetUp();
        catcher = new qen::test::TouchCatcher();
        // Goes in before the screen, so that it stands for whatever lies below the sign-in screen.
        root->insertChild(catcher.get());
        screen = new GadgetSecureLogin();
        root->insertChild(screen.get());
        // Without a fade the screen starts at its resting place; SlidesWithTheFade relies on x
        // being 0 at the outset.
        screen->setActiveSkipAnim(true);
        place(rect(0, 0, 800, 600));
    }
    // The gadgets are released in reverse order, before the base takes down what its own SetUp
    // built.
    void TearDown() override {
        screen = nullptr;
        catcher = nullptr;
        SignInWidgetTest::TearDown();
    }
    // Gives all three gadgets the same bounds and lays the screen out at once, so a test can read
    // positions without drawing a frame. The layout is requested explicitly because tests also
    // place the screen again at a size it already has.
    void place(const Rect& bounds) {
        root->setBounds(bounds);
        catcher->setBounds(bounds);
        screen->setBounds(bounds);
        screen->postLayout();
        screen->validateLayout();
    }
    // A closed dialog yields a fixed word instead of its text, so a message left over from earlier
    // cannot satisfy a comparison.
    std::string dialogText() {
        qen::GadgetDialog* dialog = shell->getMessageDialog();
        return dialog->isActive() ? dialog->messageText->getText().c_str() : "(closed)";
    }
    // Builds the expected dialog text from a translation key: translate, capitalize, then escape,
    // since the dialog's text is held as markup.
    static std::string shown(const char* key) {
        return qen::util::escapeMarkup(String(qen::Object::tr(key)).utf8_capitalize()).c_str();
    }

    SmartPointer<qen::test::TouchCatcher> catcher;
    SmartPointer<GadgetSecureLogin> screen;
};

TEST_F(SecureLoginTest, FillCredentialsKeepsWhatIsNull) {
    qen::PellixLoginUI* ui = screen.get();
    ui->fillCredentials(Server, "ann", nullptr);
    // With every argument null the call must change nothing, so the server and user of the line
    // before are still there.
    ui->fillCredentials(nullptr, nullptr, nullptr);
    EXPECT_STREQ(screen->serverForm->urlField->m_content.c_str(), Server);
    EXPECT_STREQ(screen->serverForm->userField->m_content.c_str(), "ann");

    // An open PIN entry is cleared and closed first.
    ui->enablePin(secrets.secret("Pin-Pass-Secret-31"), "Check your mail");
    ASSERT_TRUE(screen->pinEntry->isActive());
    // enablePin was given only a password and a message; the server and user must come from what
    // fillCredentials left behind.
    EXPECT_STREQ(screen->pinEntry->server.c_str(), Server);
    EXPECT_STREQ(screen->pinEntry->user.c_str(), "ann");
    EXPECT_TRUE(keyboard->visible);
    ui->fillCredentials(nullptr, "bob", nullptr);
    EXPECT_FALSE(screen->pinEntry->isActive());
    EXPECT_TRUE(screen->pinEntry->password.empty());
    // The PIN entry loses its server although the form keeps the same one: null spares the form's
    // fields, not the entry's copies.
    EXPECT_TRUE(screen->pinEntry->server.empty());
    EXPECT_STREQ(screen->serverForm->urlField->m_content.c_str(), Server);
    EXPECT_STREQ(screen->serverForm->userField->m_content.c_str(), "bob");

    // disablePin clears and closes.
    ui->enablePin(secrets.secret("Pin-Pass-Secret-32"), "again");
    ui->disablePin();
    EXPECT_FALSE(screen->pinEntry->isActive());
    EXPECT_TRUE(screen->pinEntry->password.empty());
}

TEST_F(SecureLoginTest, FillPinSignsInWithoutShowingTheEntry) {
    qen::PellixLoginUI* ui = screen.get();
    // One call carries all four values through to the logic. The entry must hold no PIN
    // afterwards, as it would otherwise turn up when the entry is next opened.
    ui->fillPin(Server, "ann", secrets.secret("Fill-Pin-Secret-5"), secrets.secret("482913"));
    EXPECT_FALSE(screen->pinEntry->isActive());
    EXPECT_TRUE(logic->m_remoteLoginWanted);
    EXPECT_STREQ(logic->m_serverURL.c_str(), Server);
    EXPECT_STREQ(logic->m_username.c_str(), "ann");
    EXPECT_STREQ(logic->m_pin.c_str(), "482913");
    EXPECT_TRUE(screen->pinEntry->pin.empty());
}

TEST_F(SecureLoginTest, InformStatusReachesTheForm) {
    screen->fillCredentials(Server, "ann", nullptr);
    qen::PellixLoginUI* ui = screen.get();
    ui->informStatus(qen::PellixLoginUI::LoginStatusCategory::RemoteProgress,
                     qen::PellixLoginUI::LoginStatusDetail::Connecting);
    // The form is laid out before its flag is read, so the check also holds if a status takes
    // effect only with the next layout.
    screen->serverForm->validateLayout();
    EXPECT_TRUE(screen->serverForm->connecting);
}

TEST_F(SecureLoginTest, AuthenticationFailed) {
    struct Row {
        bool withPin;
        const char* key;
    };
    for (const Row& row : {Row{true, "auth-fail-pin-pass"}, Row{false, "auth-fail"}}) {
        // Dismisses the message of the previous row, so that each row reads the one it caused
        // itself.
        shell->getMessageDialog()->slotOk();
        screen->fillCredentials(Server, "ann", secrets.secret("Failed-Secret-77"));
        screen->enablePin(secrets.secret("Failed-Secret-77"), "details");
        // The digits reach the PIN without a tap on the field, because opening the entry has
        // already given it the keyboard.
        keyboard->type(secrets.secret("123"));
        ASSERT_STREQ(screen->pinEntry->pin.c_str(), "123");
        qen::PellixLoginUI* ui = screen.get();
        ui->informAuthenticationFailed(row.withPin);
        EXPECT_EQ(dialogText(), shown(row.key)) << row.key;
        // Both kinds of failure empty the password and the PIN but keep server and user, so only
        // the secrets have to be entered again.
        EXPECT_TRUE(screen->serverForm->passwordField->m_content.empty());
        EXPECT_STREQ(screen->serverForm->urlField->m_content.c_str(), Server);
        EXPECT_STREQ(screen->serverForm->userField->m_content.c_str(), "ann");
        EXPECT_TRUE(screen->pinEntry->pin.empty());
        EXPECT_FALSE(screen->pinEntry->isActive());
        EXPECT_FALSE(keyboard->visible);
    }
}

TEST_F(SecureLoginTest, SlidesWithTheFade) {
    EXPECT_FLOAT_EQ(GadgetSecureLogin::slideOffset(800, 1.0f), 0);
    EXPECT_FLOAT_EQ(GadgetSecureLogin::slideOffset(800, 0.0f), 800);
    // The offset is the width times what is left of the fade: 800 * (1 - 0.25) = 600.
    EXPECT_FLOAT_EQ(GadgetSecureLogin::slideOffset(800, 0.25f), 600);
    EXPECT_FLOAT_EQ(GadgetSecureLogin::slideOffset(801, 0.5f), 401); // half away from zero
    EXPECT_FLOAT_EQ(screen->backgroundRect->m_bounds.leftTop.x, 0);
    EXPECT_FLOAT_EQ(screen->serverForm->getBounds().leftTop.x, 0);

    // Fading out: every frame lays the screen out again, further to the left; the PIN entry
    // stays.
    screen->m_animColor.enableAnimation();
    screen->setActive(false);
    float last = 0;
    for (int i = 0; i < 5; ++i) {
        frame({});
        screen->validateLayout();
        const float f = screen->m_animColor.getClampedAnimFactor();
        const float x0 = screen->backgroundRect->m_bounds.leftTop.x;
        EXPECT_FLOAT_EQ(x0, -GadgetSecureLogin::slideOffset(800, f));
        // Strictly further left each time, so the fade must outlast the five frames: once the
        // factor rests at 0, x would stay at -800 and this would fail.
        EXPECT_LT(x0, last);
        last = x0;
        EXPECT_FLOAT_EQ(screen->pinEntry->getBounds().leftTop.x, 0);
    }
}

TEST_F(SecureLoginTest, LogosGiveWayToTheForm) {
    screen->fillCredentials(Server, "ann", nullptr);
    place(rect(0, 0, 800, 600));
    EXPECT_TRUE(screen->productLogoButton->isActive());
    EXPECT_TRUE(screen->vendorLogoButton->isActive());
    EXPECT_TRUE(screen->versionText->m_visible);

    // 300 high: the form's rows (y 82 to 218) meet the product logo (y 20 to 100).
    place(rect(0, 0, 800, 300));
    EXPECT_FALSE(screen->productLogoButton->isActive());
    EXPECT_FALSE(screen->productLogoButton->isVisible()); // no fade
    EXPECT_TRUE(screen->vendorLogoButton->isActive());
    EXPECT_TRUE(screen->versionText->m_visible);

    // 296 high: the vendor logo's top edge (216) lies on the form's bottom edge (216).
    place(rect(0, 0, 800, 296));
    EXPECT_FALSE(screen->vendorLogoButton->isActive());
    EXPECT_FALSE(screen->vendorLogoButton->isVisible());
    EXPECT_TRUE(screen->versionText->m_visible);

    // Back to a large screen: they return.
    place(rect(0, 0, 800, 600));
    EXPECT_TRUE(screen->productLogoButton->isActive());
    EXPECT_TRUE(screen->vendorLogoButton->isActive());
    EXPECT_TRUE(screen->productLogoButton->isVisible());
}

TEST_F(SecureLoginTest, KeepsTouchesAndStaysOnBack) {
    screen->fillCredentials(Server, "ann", nullptr);
    place(rect(0, 0, 800, 600));
    for (Float2 at : {Float2(10, 300), Float2(400, 590), Float2(790, 10)}) {
        tapAt(at);
        EXPECT_EQ(catcher->taken, 0);
        // Shows that the taps did get as far as the catcher; without this, a tap that was never
        // delivered would also leave taken at 0.
        EXPECT_GT(catcher->seen, 0);
    }
    screen->onBack();
    EXPECT_TRUE(screen->isActive());
    EXPECT_TRUE(screen->isBlockingUnderlying());
}

TEST_F(SecureLoginTest, HidingClosesKeyboardAndPinEvenWhenHidden) {
    screen->fillCredentials(Server, "ann", secrets.secret("Hidden-Secret-8"));
    screen->serverForm->userField->showKeyboard();
    ASSERT_TRUE(keyboard->visible);
    // Hiding takes the keyboard away and empties the password immediately, with no frame drawn in
    // between.
    screen->setActive(false);
    EXPECT_FALSE(keyboard->visible);
    EXPECT_TRUE(screen->serverForm->passwordField->m_content.empty());

    // Already hidden: a field that took the keyboard since loses it, the PIN entry closes.
    screen->serverForm->urlField->showKeyboard();
    screen->pinEntry->setActive(true);
    // The state does not change this time, yet the clean-up must still run. Returning early for an
    // already hidden screen would leave the keyboard and the PIN entry open.
    screen->setActive(false);
    EXPECT_FALSE(screen->serverForm->urlField->hasKeyboard());
    EXPECT_FALSE(screen->pinEntry->isActive());
}

} // namespace secure_login_test
