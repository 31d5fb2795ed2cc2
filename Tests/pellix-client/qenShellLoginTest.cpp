// The shell's receivers of the logic's sign-in, message, badge and deletion reports on the
// singleton with its real logic: the environment warning after a sign-in, the message dialog,
// the inbox tabs' badges, views of a deleted item, in-app notifications while locked or not, the
// settings page, and a real sign-in typed into the sign-in screen against a serving host on
// loopback.
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetNotification.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetText.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenApplication.h"
#include "core/system/qenNotification.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenScriptedService.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenGadgetSidemenu.h"
#include "pellix-client/qenShellLoopbackFixture.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLoopbackFixture.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSecretSearch.h"
#include "support/qenServerUsers.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace shell_login_test {

using qen::Datum;
using qen::SmartPointer;
using qen::String;
using qen::View;

class ShellLogin : public qen::test::ViewTest {
protected:
    std::string warningText() { return shell->getEnvironmentWarning()->m_text->m_text->getText().c_str(); }
    bool warningShown() { return shell->getEnvironmentWarning()->isActive(); }
    bool agreeShown() { return shell->getEnvironmentWarning()->m_button2->isActive(); }
    std::string dialogText() {
        qen::GadgetDialog* dialog = shell->getMessageDialog();
        return dialog->isActive() ? dialog->messageText->getText().c_str() : "(closed)";
    }
    // The announced version of the server the user last signed in to.
    void announceServerVersion(const char* version) {
        qen::Item key = logic->m_localUserItem;
        key.addString("lastHostInformation");
        key.addString("version");
        qen::Item value;
        value.addString(version);
        key.store(value);
    }
    std::string badge(int tab) {
        qen::GadgetTabBar::Tab* t = shell->getPatientList()->getTabBar()->tabAt(tab);
        return t->m_badge->m_visible ? t->m_badgeText->getText().c_str() : "";
    }
};

TEST_F(ShellLogin, FirstSignInToAProductionServerAsksForTheEula) {
    // The fixture's sign-in to a production server, as a first one: nothing accepted yet.
    qen::Item accepted = logic->m_localUserItem;
    accepted.addString("lastEnviromentAccepted");
    qen::Item zero;
    zero.addInteger(0);
    accepted.store(zero);
    shell->slotLoginChanged();
    ASSERT_FALSE(logic->isDemoServer());
    EXPECT_TRUE(warningShown());
    EXPECT_TRUE(agreeShown());
    const std::string eula = qen::Object::tr("eula");
    const std::string text = warningText();
    ASSERT_GE(text.size(), eula.size());
    EXPECT_EQ(text.substr(text.size() - eula.size()), eula) << text;

    // Agreeing records the environment: the next sign-in asks nothing.
    shell->getEnvironmentWarning()->m_button2->signalClicked.send();
    EXPECT_FALSE(warningShown());
    shell->slotLoginChanged();
    EXPECT_FALSE(warningShown());
}

TEST_F(ShellLogin, AcceptedAndUnchangedAsksNothing) {
    logic->acceptCurrentEnviroment();
    shell->slotLoginChanged();
    EXPECT_FALSE(warningShown());
    // The demo server with the environment accepted: nothing either.
    const std::string demo = qen::PellixViewerLogic::getDemoServer();
    if (!demo.empty()) {
        logic->m_serverURL = demo.c_str();
        shell->slotLoginChanged();
        EXPECT_FALSE(warningShown());
    }
    // A server of another version asks again, with the server's version quoted.
    announceServerVersion("4.7.3");
    shell->slotLoginChanged();
    EXPECT_TRUE(warningShown());
    EXPECT_NE(warningText().find("Server version: 4.7.3"), std::string::npos) << warningText();
    EXPECT_TRUE(agreeShown());
}

TEST_F(ShellLogin, ServerTooOldOnlyLetsTheUserQuit) {
    announceServerVersion("4.0.9");
    shell->slotLoginChanged();
    EXPECT_TRUE(warningShown());
    EXPECT_FALSE(agreeShown());
    const char* tooOld = qen::Object::tr("server-too-old");
    EXPECT_EQ(warningText(), qen::Object::isTrValid("server-too-old") ? std::string(tooOld) : std::string());
    // Quitting logs out.
    shell->getEnvironmentWarning()->m_button1->signalClicked.send();
    EXPECT_FALSE(logic->m_localLoggedIn);
    EXPECT_FALSE(warningShown());
}

TEST_F(ShellLogin, SignOutResetsTheScreensAndAsksNothing) {
    Datum* series = phantom();
    view->setDatum(series, defaults());
    shell->slotAddView();
    logic->localLogout();
    EXPECT_EQ(shell->getViews().size(), 1u);
    EXPECT_EQ(shell->getActiveView()->getDatum(), nullptr);
    EXPECT_FALSE(warningShown());
    EXPECT_EQ(shell->getActiveTool(), shell->getDefaultTool());
}

TEST_F(ShellLogin, Messages) {
    shell->slotShowMessage(qen::AuthenticationCode::Message, "abc");
    EXPECT_EQ(dialogText(), "Abc");
    shell->getMessageDialog()->slotOk();
    shell->slotShowMessage(qen::AuthenticationCode::AuthenticationFailed, "");
    EXPECT_EQ(dialogText(), "(closed)");
    shell->slotShowMessage(qen::AuthenticationCode::Message, nullptr);
    EXPECT_EQ(dialogText(), "(closed)");
    // A server's text is shown, never read as markup.
    logic->signalShowMessage.send(qen::AuthenticationCode::Message, "{color:red}x");
    EXPECT_EQ(dialogText(), std::string(qen::util::escapeMarkup("{color:red}x").c_str()));
}

TEST_F(ShellLogin, Badges) {
    struct Row {
        int data, messages;
        const char* inbox;
        const char* contacts;
    };
    for (const Row& row : {Row{3, 0, "3", ""}, Row{0, 12, "", "12"}, Row{0, 0, "", ""}}) {
        logic->signalBadgeNumbersChanged.send(row.data, row.messages);
        EXPECT_EQ(badge(0), row.inbox) << row.data;
        EXPECT_EQ(badge(1), row.contacts) << row.messages;
    }
}

TEST_F(ShellLogin, DeletingAnItemClosesEveryViewShowingIt) {
    Datum* doomed = phantom({}, 1);
    Datum* other = phantom({}, 2);
    // Room for three views; the theme is the System's, which outlives the test.
    struct ViewLimit {
        explicit ViewLimit(qen::Theme* t)
            : theme(t)
            , saved(t->m_maxViews) {
            t->m_maxViews = 4;
        }
        ~ViewLimit() { theme->m_maxViews = saved; }
        qen::Theme* theme;
        int saved;
    } limit(system().getTheme());
    view->setDatum(doomed, defaults());
    shell->slotAddView(); // shows what the active view shows
    shell->slotAddView();
    ASSERT_EQ(shell->getViews().size(), 3u);
    View* keeper = shell->getViews()[2].get();
    View::ViewParameters withAuxiliary;
    withAuxiliary.auxiliaryDatum = doomed;
    keeper->setDatum(other, withAuxiliary);
    ASSERT_EQ(keeper->getAuxiliaryDatum(), doomed);
    ASSERT_EQ(shell->getViews()[1]->getDatum(), doomed);

    shell->slotAboutToDelete(doomed);
    ASSERT_EQ(shell->getViews().size(), 1u);
    EXPECT_EQ(shell->getViews()[0].get(), keeper);
    EXPECT_EQ(keeper->getDatum(), other);
    EXPECT_EQ(keeper->getAuxiliaryDatum(), nullptr);
    // Null, or an item nobody shows, changes nothing.
    shell->slotAboutToDelete(nullptr);
    shell->slotAboutToDelete(doomed);
    EXPECT_EQ(keeper->getDatum(), other);
}

TEST_F(ShellLogin, NotificationsHidePrivateTextsWhileLocked) {
    struct Row {
        bool locked;
        const char* title;
        const char* message;
    };
    for (const Row& row :
         {Row{true, "New message", "Open the app"}, Row{false, "Dr. Ada", "MR knee, series 3"}}) {
        logic->m_localLocked = row.locked;
        SmartPointer<qen::Notification> n(new qen::Notification);
        n->title = "New message";
        n->message = "Open the app";
        n->secondTitle = "Dr. Ada";
        n->secondMessage = "MR knee, series 3";
        system().delegateInAppNotification.send(n.get());
        EXPECT_STREQ(n->title.c_str(), row.title);
        EXPECT_STREQ(n->message.c_str(), row.message);
    }
}

TEST_F(ShellLogin, SettingsPageFromTheSideMenu) {
    qen::PatientList* list = shell->getPatientList();
    list->setExtraNode(nullptr);
    shell->getSidemenu()->settingsEntry->signalClicked.send();
    EXPECT_NE(list->getExtraNode(), nullptr);
    EXPECT_EQ(list->getTabBar()->getCurrentIndex(), qen::PatientList::ExtraTab);
}

// ---- a real sign-in through the sign-in screen ----

constexpr const char* AnnPassword = "Ann-Real-Secret-2024!";

class ShellRealSignIn : public qen::test::ShellLoopbackTest {
protected:
    void SetUp() override {
        ShellLoopbackTest::SetUp();
        if (HasFatalFailure())
            return;
        serverUsers->add("ann", secrets.secret(AnnPassword));
        renderer = new qen::test::RecordingRenderer;
        system().getApplication()->setRenderer(renderer.get());
        screen = shell->getSignInScreen();
    }
    void TearDown() override {
        screen = nullptr;
        ShellLoopbackTest::TearDown();
    }
    // A full frame of the shell (a change just made) and a pump of both hosts.
    void fullFrame() {
        system().changeStamp = system().getTime();
        pump();
    }
    // The clock past the logic's connect interval, then pumps; the logic's own network is
    // waited on from then on.
    void dial() {
        pump(qen::PellixViewerLogic::ConnectAttemptInterval + 1);
        adoptLogicNetwork();
    }
    // The user's input path: URL, Return, user, Return, password, Return.
    void typeSignIn(const char* password) {
        qen::GadgetNetworkConfig* form = screen->serverForm.get();
        form->urlField->showKeyboard();
        keyboard->type((serverURI() + "\n").c_str());
        ASSERT_TRUE(form->userField->hasKeyboard());
        keyboard->type("ann\n");
        ASSERT_TRUE(form->passwordField->hasKeyboard());
        keyboard->type((std::string(password) + "\n").c_str());
    }

    qen::GadgetSecureLogin* screen = nullptr;
};

TEST_F(ShellRealSignIn, TypedCredentialsSignIn) {
    fullFrame();
    ASSERT_TRUE(screen->isActive());
    typeSignIn(AnnPassword);
    EXPECT_TRUE(screen->serverForm->passwordField->m_content.empty());
    ASSERT_TRUE(logic->m_remoteLoginWanted);
    dial();
    ASSERT_TRUE(pumpUntil([&] { return logic->userCanAccessUI() || !logic->m_remoteLoginWanted; }));
    ASSERT_TRUE(logic->userCanAccessUI());
    fullFrame();
    EXPECT_FALSE(screen->isActive());
}

TEST_F(ShellRealSignIn, WrongPasswordShowsTheFailure) {
    fullFrame();
    typeSignIn(secrets.secret("Not-Ann's-Password-1"));
    dial();
    ASSERT_TRUE(pumpUntil([&] { return !logic->m_remoteLoginWanted; }));
    fullFrame();
    EXPECT_FALSE(logic->userCanAccessUI());
    EXPECT_TRUE(screen->isActive());
    qen::GadgetDialog* dialog = shell->getMessageDialog();
    ASSERT_TRUE(dialog->isActive());
    // The message says why, once the connection's end has named the reason.
    const std::string reason = std::string(qen::Object::tr("sign-in-reason-refused")) +
                               "{eol}The server says: Authentication failed";
    EXPECT_EQ(
        std::string(dialog->messageText->getText().c_str()),
        std::string(qen::util::escapeMarkup(String(qen::Object::tr("auth-fail")).utf8_capitalize()).c_str()) +
            "{eol}" + reason);
    EXPECT_TRUE(screen->serverForm->passwordField->m_content.empty());
    EXPECT_STREQ(screen->serverForm->userField->m_content.c_str(), "ann");
    EXPECT_EQ(std::string(screen->serverForm->urlField->m_content.c_str()), serverURI());
    // The screen keeps saying why once the message is closed.
    EXPECT_TRUE(screen->serverForm->failureText->m_visible);
    EXPECT_EQ(std::string(screen->serverForm->failureText->getText().c_str()), reason);
}

// A server that ends a signed-in session (the password changed on another device, the account
// dropped) brings the sign-in screen back with the reason and the server's words, escaped.
TEST_F(ShellRealSignIn, ServerEndingTheSessionShowsItsReason) {
    struct Row {
        const char* name;
        int code;
        const char* said;
        std::string reason;
    };
    const Row rows[] = {
        {"password changed", 10, "Your password has been changed",
         std::string(qen::Object::tr("sign-in-reason-refused")) +
             "{eol}The server says: Your password has been changed"},
        {"user dropped", 3, "Account {closed}",
         "The server refused the sign-in (reason 3).{eol}The server says: Account {!closed}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fullFrame();
        screen->serverForm->fillCredentials("", "", nullptr);
        typeSignIn(AnnPassword);
        dial();
        ASSERT_TRUE(pumpUntil([&] { return logic->userCanAccessUI() || !logic->m_remoteLoginWanted; }));
        ASSERT_TRUE(logic->userCanAccessUI());
        fullFrame();
        ASSERT_FALSE(screen->isActive());

        serverPeers.back()->mute(qen::AuthenticationCode(row.code), row.said, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return !logic->m_localLoggedIn; }));
        fullFrame();
        EXPECT_TRUE(screen->isActive());
        EXPECT_FALSE(screen->serverForm->connecting);
        EXPECT_TRUE(screen->serverForm->failureText->m_visible);
        EXPECT_EQ(std::string(screen->serverForm->failureText->getText().c_str()), row.reason);
        shell->getMessageDialog()->deactivate();
        serverPeers.clear();
    }
}

} // namespace shell_login_test
