// The password page: the status line, strength bar and OK button while the user types (the first
// problem wins), input that never reaches the delegates, the wait for a started change and its
// outcome in words, wrong current passwords counted per signed-in session with the real logic,
// the change against a serving host on loopback and the
// sign-ins after it, the opening through the application, the layout, the overwriting of every
// password copy the page reads, and its picture. Every test checks that none of its passwords
// shows in any log line, the serving host's included.
#include "pellix-client/qenGadgetPasswordChange.h"

#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "core/types/qenWipe.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "net/qenClientUserTable.h"
#include "net/qenHost.h"
#include "net/qenPasswordRules.h"
#include "net/qenPeer.h"
#include "net/qenScriptedService.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetPellixSettings.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix-client/qenShellLoopbackFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenFreedSecretWatch.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenLoopbackFixture.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSecretSearch.h"
#include "support/qenServerUsers.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace password_test {

using qen::AuthenticationCode;
using qen::Float2;
using qen::GadgetPasswordChange;
using qen::GadgetTextField;
using qen::Rect;
using qen::SmartPointer;

using qen::test::rect;

void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_FLOAT_EQ(actual.leftTop.x, expected.leftTop.x) << what;
    EXPECT_FLOAT_EQ(actual.leftTop.y, expected.leftTop.y) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.x, expected.rightBottom.x) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.y, expected.rightBottom.y) << what;
}

int scoreOf(const char* password) {
    qen::util::PasswordValidationStatus status;
    qen::util::validatePassword(password, "", status);
    return status.score;
}

// Stands for the application behind the page's delegates and records what reaches it.
class Receivers : public qen::Object {
public:
    void message(AuthenticationCode code, const char* text) {
        messages.emplace_back(int(code), text ? text : "");
    }
    bool verify(const char* password) {
        verified.push_back(password ? password : "");
        return verifyAnswer;
    }
    bool change(const char* current, const char* password) {
        changedFrom.push_back(current ? current : "");
        changed.push_back(password ? password : "");
        return changeAnswer;
    }

    std::vector<std::pair<int, std::string>> messages;
    std::vector<std::string> verified;
    std::vector<std::string> changedFrom;
    std::vector<std::string> changed;
    bool verifyAnswer = true;
    bool changeAnswer = true;
};

// The page in a 640 × 600 root, typed into through the platform keyboard stand-in.
class GadgetPasswordChangeTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        qen::test::useTestTextFont(system().getTheme());
        keyboard = std::make_unique<qen::test::KeyboardRecorder>();
        root->setBounds(rect(0, 0, 640, 600));
        page = new GadgetPasswordChange(nullptr);
        root->insertChild(page.get());
        receivers.increaseReferenceCount();
        connectReceivers();
        page->reset();
        frame({});
    }
    void TearDown() override {
        page = nullptr;
        root = nullptr;
        keyboard.reset();
        if (qen::ZadiviVavivu::getExistingSingleton())
            qen::ZadiviVavivu::releaseSingleton();
        secrets.check();
        WidgetTest::TearDown();
    }
    void connectReceivers() {
        page->messageDelegate.connect(&receivers, &Receivers::message);
        page->verifyPasswordDelegate.connect(&receivers, &Receivers::verify);
        page->changePasswordDelegate.connect(&receivers, &Receivers::change);
    }

    // A tap on the field, then the whole text from the keyboard.
    void type(GadgetTextField* field, const char* text) {
        tapAt(centre(field->getBounds()));
        ASSERT_TRUE(field->hasKeyboard());
        keyboard->type(*text ? secrets.secret(text) : text);
    }
    void fill(const char* current, const char* fresh, const char* confirmation) {
        type(page->currentPasswordField.get(), current);
        type(page->newPasswordField.get(), fresh);
        type(page->confirmPasswordField.get(), confirmation);
    }
    // A render pass decides whether the bar is shown.
    bool barShown() {
        SmartPointer<qen::test::RecordingRenderer> renderer(new qen::test::RecordingRenderer);
        driver.render(root.get(), renderer.get());
        return page->strengthBar->isActive();
    }
    // The status line: the text, or "(hidden)" when no message hides it.
    std::string status() {
        if (!page->statusText->m_text->m_visible)
            return "(hidden)";
        return page->statusText->m_text->getText().c_str();
    }
    bool fieldsEmpty() {
        return page->currentPasswordField->m_content.empty() && page->newPasswordField->m_content.empty() &&
               page->confirmPasswordField->m_content.empty();
    }
    void pressOk() {
        frame({});
        tapAt(centre(page->okButton->getBounds()));
    }

    qen::test::SecretLogCheck secrets;
    std::unique_ptr<qen::test::KeyboardRecorder> keyboard;
    SmartPointer<GadgetPasswordChange> page;
    Receivers receivers;
};

TEST_F(GadgetPasswordChangeTest, MessagesWhileTyping) {
    const std::string tooShort = qen::Object::tr("password-too-short");
    const std::string mismatch = qen::Object::tr("password-confirm-mismatch");
    const std::string identical = qen::Object::tr("new-old-password-identical");
    const std::string empty = qen::Object::tr("password-empty");
    struct Row {
        const char* current;
        const char* fresh;
        const char* confirmation;
        std::string status;
        bool bar;
        bool ok;
    };
    const Row rows[] = {
        // Nothing to say until the current password is given; the bar scores the new one.
        {"", "abcd", "", "", true, false},
        {"Current-1", "abcd", "abcd", tooShort, true, false},
        {"Current-1", "abcde", "abcdx", mismatch, true, false},
        {"Current-1", "Current-1", "Current-1", identical, true, false},
        {"Current-1", "", "x", empty, true, false},
        {"Current-1", "", "", "", false, false},
        {"Current-1", "Fresh-Pass-22", "Fresh-Pass-22", "(hidden)", true, true},
        // The first problem wins: short before mismatch.
        {"Current-1", "abc", "xyz", tooShort, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.current) + " / " + row.fresh + " / " + row.confirmation);
        page->reset();
        fill(row.current, row.fresh, row.confirmation);
        EXPECT_EQ(status(), row.status);
        EXPECT_EQ(page->strengthBar->m_value, scoreOf(row.fresh));
        EXPECT_EQ(barShown(), row.bar);
        EXPECT_EQ(page->okButton->isActive(), row.ok);
        EXPECT_TRUE(page->statusText->m_frontColor.m_wantColor == qen::ColorPreset::Red);
    }
    EXPECT_TRUE(receivers.verified.empty());
    EXPECT_TRUE(receivers.changed.empty());
}

// Input the rules refuse never reaches a delegate, even when OK is pressed without the button.
TEST_F(GadgetPasswordChangeTest, RefusedInputNeverReachesTheDelegates) {
    const std::string longText(300, 'k');
    // A field repairs what the keyboard sends; broken bytes can only be there behind its back.
    const std::string broken = "Abc\xff\xfe-12";
    struct Row {
        std::string fresh;
        uint32_t flag;
        std::string status;
    };
    const Row rows[] = {
        {longText, qen::util::PasswordValidationStatus::TooLong, qen::Object::tr("password-too-long")},
        {broken, qen::util::PasswordValidationStatus::InvalidUTF8,
         qen::Object::tr("password-contains-special-chars")},
    };
    int okPresses = 0;
    page->signalOkPressed.connect([&] { ++okPresses; });
    for (const Row& row : rows) {
        qen::util::PasswordValidationStatus check;
        EXPECT_FALSE(qen::util::validatePassword(row.fresh, row.fresh.c_str(), check));
        EXPECT_EQ(check.errorFlags & row.flag, row.flag);
        page->currentPasswordField->m_content = secrets.secret("Current-2");
        page->newPasswordField->m_content = secrets.secret(row.fresh.c_str());
        page->confirmPasswordField->m_content = row.fresh;
        page->slotPasswordChanged();
        EXPECT_EQ(status(), row.status);
        EXPECT_FALSE(page->okButton->isActive());
        page->slotOk();
    }
    EXPECT_EQ(okPresses, 2);
    EXPECT_TRUE(receivers.verified.empty());
    EXPECT_TRUE(receivers.changed.empty());
    EXPECT_TRUE(receivers.messages.empty());
}

// A started change waits for its outcome: the input stays, OK hides, the status line says what
// goes on, and OK presses meanwhile start nothing.
TEST_F(GadgetPasswordChangeTest, AStartedChangeWaitsForItsOutcome) {
    fill("Current-3", "Fresh-Pass-33", "Fresh-Pass-33");
    ASSERT_TRUE(page->okButton->isActive());
    pressOk();
    ASSERT_EQ(receivers.verified, std::vector<std::string>{"Current-3"});
    ASSERT_EQ(receivers.changedFrom, std::vector<std::string>{"Current-3"});
    ASSERT_EQ(receivers.changed, std::vector<std::string>{"Fresh-Pass-33"});
    EXPECT_TRUE(receivers.messages.empty());
    EXPECT_TRUE(page->waiting);
    EXPECT_EQ(status(), qen::Object::tr("password-change-waiting"));
    EXPECT_FALSE(page->okButton->isActive());
    EXPECT_EQ(page->newPasswordField->m_content, "Fresh-Pass-33");
    // Editing or reopening the page meanwhile changes nothing of that.
    page->slotPasswordChanged();
    EXPECT_FALSE(page->okButton->isActive());
    page->reset();
    EXPECT_EQ(status(), qen::Object::tr("password-change-waiting"));
    EXPECT_FALSE(page->okButton->isActive());
    page->slotOk();
    EXPECT_EQ(receivers.changed.size(), 1u);
}

// Each outcome is told in words, with what to do; the input stays where trying again can use it.
TEST_F(GadgetPasswordChangeTest, TheOutcomeIsToldInWords) {
    using Outcome = qen::PellixViewerLogic::PasswordChangeOutcome;
    const std::string internalError = "Internal error occurred when changing the password";
    struct Row {
        Outcome outcome;
        const char* serverText;
        std::string message;
        // What the fields hold afterwards.
        std::string current, fresh;
        bool ok;
    };
    const Row rows[] = {
        {Outcome::Changed, "Password has been successfully changed", qen::Object::tr("password-changed"), "",
         "", false},
        {Outcome::NotAllowed, "You have no rights to change the password",
         qen::Object::tr("password-change-not-allowed"), "", "", false},
        {Outcome::Failed, internalError.c_str(),
         std::string(qen::Object::tr("password-change-failed")) + "\n" +
             qen::String::formatTranslated("sign-in-reason-server-says", "s", internalError.c_str()).c_str(),
         "Current-5", "Fresh-Pass-55", true},
        {Outcome::CurrentPasswordRefused, "", qen::Object::tr("password-change-current-refused"), "",
         "Fresh-Pass-55", false},
        {Outcome::NotChanged, "", qen::Object::tr("password-change-not-made"), "Current-5", "Fresh-Pass-55",
         true},
        {Outcome::Unconfirmed, "", qen::Object::tr("password-change-unconfirmed"), "", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        page->reset();
        page->wrongAttempts = 1;
        receivers.messages.clear();
        fill("Current-5", "Fresh-Pass-55", "Fresh-Pass-55");
        pressOk();
        ASSERT_TRUE(page->waiting);
        page->slotChangeFinished(row.outcome, row.serverText);
        EXPECT_FALSE(page->waiting);
        ASSERT_EQ(receivers.messages.size(), 1u);
        EXPECT_EQ(receivers.messages[0], (std::pair<int, std::string>{0, row.message}));
        EXPECT_EQ(page->currentPasswordField->m_content, row.current);
        EXPECT_EQ(page->newPasswordField->m_content, row.fresh);
        EXPECT_EQ(page->okButton->isActive(), row.ok);
        EXPECT_NE(status(), qen::Object::tr("password-change-waiting"));
        EXPECT_EQ(page->wrongAttempts, row.outcome == Outcome::Changed ? 0 : 1);
    }
}

TEST_F(GadgetPasswordChangeTest, ChangeNotStartedKeepsTheInput) {
    receivers.changeAnswer = false;
    fill("Current-4", "Fresh-Pass-44", "Fresh-Pass-44");
    pressOk();
    ASSERT_EQ(receivers.messages.size(), 1u);
    EXPECT_EQ(receivers.messages[0],
              (std::pair<int, std::string>{0, qen::Object::tr("not-connected-or-logged-in")}));
    EXPECT_EQ(page->currentPasswordField->m_content, "Current-4");
    EXPECT_EQ(page->newPasswordField->m_content, "Fresh-Pass-44");
    EXPECT_EQ(page->confirmPasswordField->m_content, "Fresh-Pass-44");
    EXPECT_TRUE(page->okButton->isActive());
}

TEST_F(GadgetPasswordChangeTest, Layout) {
    for (float width : {100.0f, 640.0f, 3000.0f})
        EXPECT_FLOAT_EQ(page->getVerticalNodeSize(width), 376) << width;
    page->setBounds(rect(0, 100, 640, 476));
    page->validateLayout();
    const float x0 = page->m_contentRect.leftTop.x;
    const float x1 = page->m_contentRect.rightBottom.x;
    const float y0 = page->m_contentRect.leftTop.y;
    const float cx = (x0 + x1) / 2;
    const std::pair<qen::Gadget*, const char*> rows[] = {
        {page->currentPasswordLabel.get(), "current caption"}, {page->currentPasswordField.get(), "current"},
        {page->newPasswordLabel.get(), "new caption"},         {page->newPasswordField.get(), "new"},
        {page->confirmPasswordLabel.get(), "confirm caption"}, {page->confirmPasswordField.get(), "confirm"},
    };
    float top = y0 + 40;
    for (const auto& [gadget, name] : rows) {
        expectRect(gadget->getBounds(), rect(cx - 160, top, cx + 160, top + 40), name);
        top += 40;
    }
    EXPECT_FLOAT_EQ(top, y0 + 280);
    expectRect(page->strengthBar->getBounds(), rect(cx - 160, y0 + 308 + 4, cx - 32, y0 + 348 - 4), "bar");
    expectRect(page->statusText->getBounds(), rect(cx - 32 + 8, y0 + 308, cx + 160 - 8, y0 + 348), "status");
    expectRect(page->okButton->getBounds(), rect(cx + 64, y0 + 308, cx + 160, y0 + 348), "ok");

    // Not narrowed with the content.
    page->setBounds(rect(0, 0, 200, 376));
    page->validateLayout();
    const float narrowCx = (page->m_contentRect.leftTop.x + page->m_contentRect.rightBottom.x) / 2;
    EXPECT_FLOAT_EQ(page->currentPasswordField->getBounds().width(), 320);
    EXPECT_FLOAT_EQ(page->currentPasswordField->getBounds().leftTop.x, narrowCx - 160);
}

// The three fields are secret fields: stars are drawn, and the text a reset replaces is
// overwritten before its storage goes.
TEST_F(GadgetPasswordChangeTest, FieldsAreSecretAndResetOverwritesThem) {
    for (GadgetTextField* field :
         {page->currentPasswordField.get(), page->newPasswordField.get(), page->confirmPasswordField.get()})
        EXPECT_TRUE(field->isSecret());
    const char* secret = "Current-Secret-Long-Enough-55";
    fill(secret, "Fresh-Secret-Long-Enough-55", "Fresh-Secret-Long-Enough-56");
    qen::test::FreedSecretWatch watch;
    page->reset();
    watch.stop();
    EXPECT_TRUE(fieldsEmpty());
    EXPECT_FALSE(watch.sawReleased(std::string(secret).substr(1)));
    EXPECT_FALSE(watch.sawReleased("resh-Secret-Long-Enough-55"));
}

// The copies the page reads to validate and to verify are overwritten before they are released.
TEST_F(GadgetPasswordChangeTest, CopiesReadByTheSlotsAreOverwritten) {
    const char* current = "Current-Secret-Long-Enough-66";
    const char* fresh = "Fresh-Secret-Long-Enough-66";
    fill(current, fresh, fresh);
    {
        qen::test::FreedSecretWatch watch;
        page->slotPasswordChanged();
        watch.stop();
        EXPECT_FALSE(watch.sawReleased(current));
        EXPECT_FALSE(watch.sawReleased(fresh));
    }
    receivers.changeAnswer = false;
    {
        qen::test::FreedSecretWatch watch;
        page->slotOk();
        watch.stop();
        EXPECT_FALSE(watch.sawReleased(current));
        EXPECT_FALSE(watch.sawReleased(fresh));
    }
    // The receivers' own records of the passwords are the test's, not the page's.
    receivers.verified.clear();
    receivers.changed.clear();
}

TEST_F(GadgetPasswordChangeTest, DestructorOverwritesTheFields) {
    const char* secret = "Current-Secret-Long-Enough-77";
    fill(secret, "", "");
    root->removeChild(page.get());
    qen::test::FreedSecretWatch watch;
    page = nullptr;
    watch.stop();
    EXPECT_FALSE(watch.sawReleased(std::string(secret).substr(1)));
}

} // namespace password_test

namespace password_logic_test {

using qen::GadgetPasswordChange;
using qen::PellixViewerLogic;
using qen::SmartPointer;

constexpr const char* Server = "qsp://pacs.example.org";
constexpr const char* LocalPassword = "Ann-Local-Secret-1";

// The page against the application's real logic with "ann" signed in locally.
class PasswordLogicTest : public password_test::GadgetPasswordChangeTest {
protected:
    void SetUp() override {
        GadgetPasswordChangeTest::SetUp();
        qen::test::prepareShellSystem(system(), temp);
        logic = qen::ZadiviVavivu::getSingleton()->getLogic();
        qen::test::setWidgetTheme(system().getTheme());
        qen::test::useTestTextFont(system().getTheme());
        page->messageDelegate.connect(&receivers, &password_test::Receivers::message);
        page->verifyPasswordDelegate.connect(logic, &PellixViewerLogic::verifyPasswordLocally);
        page->changePasswordDelegate.connect(logic, &PellixViewerLogic::userChangePassword);
        logic->signalLoginChanged.connect(page.get(), &GadgetPasswordChange::slotLoginChanged);
        secrets.secret(LocalPassword);
        signInLocally();
    }
    void signInLocally() { qen::test::signInLocally(system(), logic, Server, LocalPassword); }
    void wrongAttempt() {
        fill("Not-Anns-Password", "Fresh-Pass-88", "Fresh-Pass-88");
        ASSERT_TRUE(page->okButton->isActive());
        pressOk();
    }
    std::string lastMessage() const {
        return receivers.messages.empty() ? "" : receivers.messages.back().second;
    }

    qen::test::TemporaryDirectory temp;
    PellixViewerLogic* logic = nullptr;
};

TEST_F(PasswordLogicTest, ThreeWrongCurrentPasswords) {
    const std::string wrong = qen::Object::tr("current-password-wrong");
    const std::string advice = wrong + "\n" + qen::Object::tr("contact-admin-password-reset");
    for (int attempt = 1; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        wrongAttempt();
        ASSERT_EQ(receivers.messages.size(), size_t(attempt));
        EXPECT_EQ(receivers.messages.back().first, 0);
        EXPECT_EQ(lastMessage(), attempt == 3 ? advice : wrong);
        EXPECT_TRUE(page->currentPasswordField->m_content.empty());
        EXPECT_EQ(page->okButton->isActive(), false);
        if (attempt == 3) {
            EXPECT_TRUE(fieldsEmpty());
            EXPECT_EQ(page->wrongAttempts, 0);
        } else {
            EXPECT_EQ(page->newPasswordField->m_content, "Fresh-Pass-88");
            EXPECT_EQ(page->wrongAttempts, attempt == 4 ? 1 : attempt);
        }
    }
    EXPECT_TRUE(logic->verifyPasswordLocally(LocalPassword));
}

// Reopening the page (reset) does not give three more tries; a new sign-in does.
TEST_F(PasswordLogicTest, WrongAttemptsCountPerSession) {
    const std::string advice = std::string(qen::Object::tr("current-password-wrong")) + "\n" +
                               qen::Object::tr("contact-admin-password-reset");
    wrongAttempt();
    wrongAttempt();
    page->reset();
    wrongAttempt();
    EXPECT_EQ(lastMessage(), advice);

    wrongAttempt();
    wrongAttempt();
    EXPECT_EQ(page->wrongAttempts, 2);
    logic->logout();
    signInLocally();
    EXPECT_EQ(page->wrongAttempts, 0);
    wrongAttempt();
    EXPECT_EQ(lastMessage(), qen::Object::tr("current-password-wrong"));
}

// The right current password without a connection: the change cannot start and the input stays.
TEST_F(PasswordLogicTest, RightPasswordWithoutConnection) {
    fill(LocalPassword, "Fresh-Pass-99", "Fresh-Pass-99");
    pressOk();
    ASSERT_EQ(receivers.messages.size(), 1u);
    EXPECT_EQ(lastMessage(), qen::Object::tr("not-connected-or-logged-in"));
    EXPECT_EQ(page->currentPasswordField->m_content, LocalPassword);
    EXPECT_EQ(page->wrongAttempts, 0);
    EXPECT_TRUE(logic->verifyPasswordLocally(LocalPassword));
}

// The application opens the page at the next drain of the main queue; without a connection it
// shows the not-connected message in its message dialog, first letter capitalised.
TEST_F(PasswordLogicTest, OpeningWithoutConnectionShowsTheMessage) {
    qen::Object::setTr("not-connected-or-logged-in", "not connected or not signed in");
    qen::ZadiviVavivu* shell = qen::ZadiviVavivu::getSingleton();
    shell->slotShowPasswordChangeTreeListNode();
    EXPECT_FALSE(shell->getMessageDialog()->isActive());
    system().deferredMainThreadCall.run();
    EXPECT_TRUE(shell->getMessageDialog()->isActive());
    EXPECT_STREQ(shell->getMessageDialog()->messageText->getText().c_str(), "Not connected or not signed in");
    EXPECT_NE(shell->getPatientList()->getExtraNode(), shell->getPasswordChangeForm()->m_parentNode);

    // A text from elsewhere is shown, not read as markup; an empty one shows nothing.
    shell->slotShowMessage(qen::AuthenticationCode::Message, "{color:red}x");
    EXPECT_STREQ(shell->getMessageDialog()->messageText->getText().c_str(), "{!color:red}x");
    shell->getMessageDialog()->slotOk();
    shell->slotShowMessage(qen::AuthenticationCode::Message, "");
    EXPECT_FALSE(shell->getMessageDialog()->isActive());
}

} // namespace password_logic_test

namespace password_road_test {

using qen::GadgetPasswordChange;
using qen::PellixViewerLogic;
using qen::SmartPointer;

constexpr const char* AlicePassword = "Alice-Old-Secret-1";
constexpr const char* AliceFresh = "Alice-New-Secret-2";

// The application's logic signing alice in to a serving host on loopback, the page wired to it
// as the application wires it.
class PasswordRoadTest : public qen::test::ShellLoopbackTest {
protected:
    void SetUp() override {
        ShellLoopbackTest::SetUp();
        if (HasFatalFailure())
            return;
        secrets.secret(AlicePassword);
        secrets.secret(AliceFresh);
        serverUsers->add("alice", AlicePassword);
        // As the test server does: signed-in users may change their passwords.
        serverHost->signalPeerReady.connect([](qen::Peer* peer) {
            if (!peer->isOutgoing())
                peer->grantRight("root.change_password");
        });
        page = shell->getPasswordChangeForm();
        receivers.increaseReferenceCount();
        page->messageDelegate.connect(&receivers, &password_test::Receivers::message);
        logic->signalShowMessage.connect([this](qen::AuthenticationCode code, const char* text) {
            serverMessages.emplace_back(int(code), text ? text : "");
        });
    }
    bool signIn(const char* password) {
        logic->login(serverURI().c_str(), "alice", password, nullptr);
        pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
        return pumpUntil([&] {
                   return (remoteReady() && logic->m_localLoggedIn) || !logic->m_remoteLoginWanted;
               }) &&
               remoteReady() && logic->m_localLoggedIn;
    }
    // The page's fields filled as the keyboard fills them.
    void fill(const char* current, const char* fresh, const char* confirmation) {
        for (auto [field, text] : {std::pair{page->currentPasswordField.get(), current},
                                   std::pair{page->newPasswordField.get(), fresh},
                                   std::pair{page->confirmPasswordField.get(), confirmation}}) {
            field->showKeyboard();
            keyboard->type(text);
        }
    }

    GadgetPasswordChange* page = nullptr;
    password_test::Receivers receivers;
    std::vector<std::pair<int, std::string>> serverMessages;
};

TEST_F(PasswordRoadTest, ChangeOnTheServerAndSignInWithTheNewPassword) {
    ASSERT_TRUE(signIn(AlicePassword));

    // Opened from the settings page: at the next drain, reset and handed to the list's hidden tab.
    shell->getSettingsForm()->changePasswordButton->signalClicked.send();
    fill("left over", "", "");
    pump();
    EXPECT_TRUE(page->currentPasswordField->m_content.empty());
    ASSERT_NE(shell->getPatientList()->getExtraNode(), nullptr);
    EXPECT_EQ(shell->getPatientList()->getExtraNode()->m_nodes.front().get(), page);

    fill(AlicePassword, AliceFresh, AliceFresh);
    ASSERT_TRUE(page->okButton->isActive());
    page->okButton->signalClicked.send();
    // Told only once the server's answer confirmed it.
    EXPECT_TRUE(receivers.messages.empty());
    EXPECT_EQ(page->newPasswordField->m_content, AliceFresh);
    ASSERT_TRUE(pumpUntil([&] { return !receivers.messages.empty(); }));
    EXPECT_EQ(receivers.messages,
              (std::vector<std::pair<int, std::string>>{{0, qen::Object::tr("password-changed")}}));
    EXPECT_TRUE(page->currentPasswordField->m_content.empty());
    EXPECT_TRUE(page->newPasswordField->m_content.empty());
    EXPECT_TRUE(page->confirmPasswordField->m_content.empty());
    EXPECT_STREQ(page->statusText->m_text->getText().c_str(), "");
    EXPECT_EQ(page->strengthBar->m_value, 0);
    EXPECT_TRUE(serverMessages.empty());

    // The next sign-ins: the old password is refused, the new one signs in.
    logic->logout();
    pump();
    EXPECT_FALSE(signIn(AlicePassword));
    logic->logout();
    pump();
    EXPECT_TRUE(signIn(AliceFresh));
}

TEST_F(PasswordRoadTest, WithoutReadyConnectionTheInputStays) {
    ASSERT_TRUE(signIn(AlicePassword));
    logic->m_peer->close(qen::NetCode::ClosedLocally);
    pump();
    ASSERT_EQ(logic->m_peer, nullptr);
    fill(AlicePassword, AliceFresh, AliceFresh);
    page->slotOk();
    ASSERT_EQ(receivers.messages.size(), 1u);
    EXPECT_EQ(receivers.messages[0].second, qen::Object::tr("not-connected-or-logged-in"));
    EXPECT_EQ(page->newPasswordField->m_content, AliceFresh);
    EXPECT_TRUE(logic->verifyPasswordLocally(AlicePassword));
}

} // namespace password_road_test

namespace password_picture_test {

using qen::Float2;
using qen::Float4;
using qen::GadgetPasswordChange;
using qen::Rect;
using qen::SmartPointer;
using qen::test::RGBA;
using qen::test::RGBAPicture;

using PasswordPictureTest = qen::test::WidgetGLTest;

// A new password and a confirmation that differ: the mismatch message; the bar, set to 35 by the
// scene, filled to 35 % in the colour 35 % of the way from red to green.
TEST_F(PasswordPictureTest, PasswordChange) {
    qen::Object::setTr("current-password", "Current password");
    qen::Object::setTr("new-password", "New password");
    qen::Object::setTr("confirm-new-password", "Confirm new password");
    qen::Object::setTr("password-confirm-mismatch", "The passwords do not match");
    qen::test::SecretLogCheck secrets;
    const char* fresh = secrets.secret("Tulip9");
    SmartPointer<qen::Gadget> root(new qen::Gadget());
    root->setBounds(Rect{Float2(0, 0), Float2(400, 376)});
    SmartPointer<GadgetPasswordChange> page(new GadgetPasswordChange(nullptr));
    root->insertChild(page.get());
    page->reset();
    page->currentPasswordField->setText(secrets.secret("Current-7"));
    page->newPasswordField->setText(fresh);
    page->confirmPasswordField->setText(secrets.secret("Something-else"));
    page->slotPasswordChanged();
    ASSERT_EQ(page->strengthBar->m_value, password_test::scoreOf(fresh));
    page->strengthBar->setValue(35);
    setTarget(400, 376);
    beginFrame(Float4(0, 0, 0, 1));
    root->forwardRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("password_change", picture));

    const Rect bar = page->strengthBar->getBounds();
    const RGBA expected =
        qen::test::colorBytes(qen::ColorPreset::Red * 0.65f + qen::ColorPreset::Green * 0.35f);
    const int midY = int((bar.leftTop.y + bar.rightBottom.y) / 2);
    EXPECT_TRUE(qen::test::pixelNear(picture.pixel(int(bar.leftTop.x) + 6, midY), expected, 2));
    EXPECT_FALSE(page->okButton->isActive());
    secrets.check();
}

} // namespace password_picture_test
