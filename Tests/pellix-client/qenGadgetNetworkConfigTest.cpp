// The server settings form: the drop-downs built from the recent logins of the real local user
// table, the rows of its states (the demo button only with a demo server), the state table of the
// sign-in details, the reasons of failures, the password asked for, the progress text and icon
// over time, signing in and cancelling with what they do to the password, Return and Tab, and
// deleting recent logins after the dialog's answer.
#include "pellix-client/qenGadgetNetworkConfig.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenSystem.h"
#include "net/qenClientUserTable.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenSignInWidgetFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenFreedSecretWatch.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSecretSearch.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace network_config_test {

using qen::Float2;
using qen::GadgetNetworkConfig;
using qen::Rect;
using qen::SmartPointer;
using qen::String;
using Category = qen::PellixLoginUI::LoginStatusCategory;
using Detail = qen::PellixLoginUI::LoginStatusDetail;

using qen::test::rect;

std::string text(const Rect& r) {
    return "(" + std::to_string(int(r.leftTop.x)) + ", " + std::to_string(int(r.leftTop.y)) + ", " +
           std::to_string(int(r.rightBottom.x)) + ", " + std::to_string(int(r.rightBottom.y)) + ")";
}

std::vector<std::string> lines(const qen::Vector<String>& v) {
    std::vector<std::string> out;
    for (const String& s : v)
        out.push_back(s.c_str());
    return out;
}

constexpr const char* AddressA = "qsp://10.0.0.5:32000";
constexpr const char* AddressB = "qsp://b.example.org";

class NetworkConfigTest : public qen::test::SignInWidgetTest {
protected:
    void SetUp() override {
        SignInWidgetTest::SetUp();
        root->setBounds(rect(0, 0, 800, 600));
        form = new GadgetNetworkConfig();
        root->insertChild(form.get());
        form->setBounds(rect(0, 0, 800, 600));
    }
    void TearDown() override {
        form = nullptr;
        SignInWidgetTest::TearDown();
    }

    // A local login of the real user table, signed in last at time.
    void addLogin(const std::string& login, int64_t time) {
        qen::GUID user = system().generateGUID();
        qen::Item entry;
        String error;
        ASSERT_TRUE(logic->m_clientUserTable->userCreate(user, entry, error)) << error;
        ASSERT_TRUE(logic->m_clientUserTable->mappingCreate(login.c_str(), user));
        qen::Item stamp = entry;
        stamp.addString("lastLoginUTCDateTime");
        qen::Item value;
        value.addInteger(time);
        stamp.store(value);
    }
    // Anna and Ben at A (newest first), Carl at B, and a demo-server login newer than all.
    void addThreeLogins() {
        addLogin(std::string(AddressA) + ":Anna", 300);
        addLogin(std::string(AddressA) + ":Ben", 200);
        addLogin(std::string(AddressB) + ":Carl", 100);
        addLogin(std::string(qen::PellixViewerLogic::getDemoServer()) + ":Dora", 400);
    }
    std::vector<std::string> recentLogins() {
        qen::Vector<String> logins;
        logic->getRecentlyURLsAndUsers(logins);
        return lines(logins);
    }
    void layout() {
        form->postLayout();
        form->validateLayout();
    }
    // The form's render pass at frame time ms.
    void renderAt(uint64_t ms) {
        now = ms;
        beginStep(ms);
        form->onRender(renderer.get());
    }

    SmartPointer<GadgetNetworkConfig> form;
    SmartPointer<qen::test::RecordingRenderer> renderer{new qen::test::RecordingRenderer};
};

TEST_F(NetworkConfigTest, Dropdowns) {
    addThreeLogins();
    form->fillCredentials(AddressA, nullptr, nullptr);
    EXPECT_EQ(lines(form->recentURLs), (std::vector<std::string>{AddressA, AddressB}));
    EXPECT_EQ(lines(form->recentUsers), (std::vector<std::string>{"Anna", "Ben"}));
    EXPECT_EQ(lines(form->urlField->m_dropdownContents), (std::vector<std::string>{AddressA, AddressB}));
    EXPECT_EQ(lines(form->userField->m_dropdownContents), (std::vector<std::string>{"Anna", "Ben"}));
    EXPECT_STREQ(form->lastUserName.c_str(), "Anna");

    // Choosing A from the address drop-down puts its newest user in.
    form->fillCredentials("", "", nullptr);
    form->urlField->slotDropdownLineSelected(0);
    EXPECT_STREQ(form->urlField->m_content.c_str(), AddressA);
    EXPECT_STREQ(form->userField->m_content.c_str(), "Anna");

    // B typed: only Carl.
    form->urlField->showKeyboard();
    keyboard->type(AddressB);
    EXPECT_EQ(lines(form->recentUsers), (std::vector<std::string>{"Carl"}));
    EXPECT_EQ(lines(form->recentURLs), (std::vector<std::string>{AddressA, AddressB}));

    // The demo server's address typed lists none of its users.
    form->fillCredentials(qen::PellixViewerLogic::getDemoServer().c_str(), nullptr, nullptr);
    EXPECT_TRUE(form->recentUsers.empty());
}

TEST_F(NetworkConfigTest, LoginsSplitAtTheLastColon) {
    struct Row {
        const char* login;
        const char* address;
        const char* user;
    };
    for (const Row& row : {Row{"x:y:z", "x:y", "z"}, Row{"qsp://h:32000:ann", "qsp://h:32000", "ann"},
                           Row{"plain", "plain", "plain"}, Row{"h:", "h", ""}}) {
        String address, user;
        GadgetNetworkConfig::splitLogin(row.login, address, user);
        EXPECT_STREQ(address.c_str(), row.address) << row.login;
        EXPECT_STREQ(user.c_str(), row.user) << row.login;
    }
    // A user name that holds ":" lists only its part after the last one.
    addLogin(std::string(AddressB) + ":x:y", 10);
    form->fillCredentials((std::string(AddressB) + ":x").c_str(), nullptr, nullptr);
    EXPECT_EQ(lines(form->recentUsers), (std::vector<std::string>{"y"}));
}

TEST_F(NetworkConfigTest, Layout) {
    form->fillCredentials(AddressA, nullptr, nullptr);
    layout();
    EXPECT_FALSE(form->connecting);
    EXPECT_EQ(text(form->urlField->getBounds()), "(85, 232, 715, 272)");
    EXPECT_EQ(text(form->userField->getBounds()), "(85, 280, 396, 320)");
    EXPECT_EQ(text(form->passwordField->getBounds()), "(404, 280, 715, 320)");
    EXPECT_EQ(text(form->loginButton->getBounds()), "(607, 328, 715, 368)");
    EXPECT_EQ(text(form->m_layoutBounds), "(85, 232, 715, 368)");
    EXPECT_TRUE(form->userField->isActive());
    EXPECT_TRUE(form->passwordField->isActive());
    EXPECT_FALSE(form->cancelButton->isActive());
    EXPECT_FALSE(form->statusLabel->isActive());

    // W = 540 < 14 A: four rows.
    system().getTheme()->m_minSide = 600;
    layout();
    EXPECT_EQ(text(form->m_layoutBounds), "(130, 208, 670, 392)");
    EXPECT_EQ(text(form->urlField->getBounds()), "(130, 208, 670, 248)");
    EXPECT_EQ(text(form->userField->getBounds()), "(130, 256, 670, 296)");
    EXPECT_EQ(text(form->passwordField->getBounds()), "(130, 304, 670, 344)");
    EXPECT_EQ(text(form->loginButton->getBounds()), "(562, 352, 670, 392)");

    // No address and no demo server: the address field alone, in the middle; there is nothing a
    // login button could sign in to.
    system().getTheme()->m_minSide = 700;
    form->fillCredentials(AddressA, "ann", "pw");
    form->fillCredentials("", nullptr, nullptr);
    layout();
    EXPECT_FALSE(form->loginButton->isActive());
    EXPECT_EQ(text(form->urlField->getBounds()), "(85, 280, 715, 320)");
    EXPECT_EQ(text(form->m_layoutBounds), "(85, 280, 715, 320)");
    EXPECT_EQ(form->urlField->m_hintText, qen::Object::tr("enter-server-address"))
        << "no \"or\" without a demo";

    // No address with a demo server: the demo button centred above the field; user and password
    // gone and emptied.
    qen::Object::setTr("demoserver-url", "qsp://demo.example.org:4000");
    form->fillCredentials(AddressA, "ann", "pw");
    form->fillCredentials("", nullptr, nullptr);
    layout();
    EXPECT_TRUE(form->loginButton->isActive());
    EXPECT_EQ(form->urlField->m_hintText, qen::Object::tr("or-connect-to"));
    EXPECT_FALSE(form->userField->isActive());
    EXPECT_FALSE(form->passwordField->isActive());
    EXPECT_TRUE(form->userField->m_content.empty());
    EXPECT_TRUE(form->passwordField->m_content.empty());
    const Rect button = form->loginButton->getBounds();
    const Rect field = form->urlField->getBounds();
    EXPECT_FLOAT_EQ(button.leftTop.x + button.rightBottom.x, 800) << text(button);
    EXPECT_LT(button.rightBottom.x - button.leftTop.x, 630) << text(button);
    EXPECT_LT(button.rightBottom.y, field.leftTop.y);
    EXPECT_FLOAT_EQ(button.leftTop.y, form->m_layoutBounds.leftTop.y);
    EXPECT_EQ(text(field).substr(0, 4), "(85,");
    EXPECT_FLOAT_EQ(field.rightBottom.y - field.leftTop.y, A);
    EXPECT_TRUE(form->loginButton->m_text->m_visible);
    EXPECT_FALSE(form->loginButton->m_icon->m_visible);
    qen::Object::setTr("demoserver-url", nullptr);

    // Progress: one row.
    form->slotLoginStatus(Category::RemoteProgress, Detail::Connecting);
    layout();
    EXPECT_TRUE(form->connecting);
    EXPECT_EQ(text(form->cancelButton->getBounds()), "(607, 280, 715, 320)");
    EXPECT_EQ(text(form->statusLabel->getBounds()), "(85, 280, 599, 320)");
    EXPECT_FALSE(form->urlField->isActive());
    EXPECT_FALSE(form->loginButton->isActive());
    EXPECT_TRUE(form->cancelButton->isActive());
    EXPECT_TRUE(form->statusLabel->isActive());
}

TEST_F(NetworkConfigTest, State) {
    struct Row {
        Category category;
        Detail detail;
        bool connecting;
    };
    // Applied in order on one form.
    const Row rows[] = {
        {Category::RemoteProgress, Detail::Connecting, true},
        {Category::LocalProblem, Detail::Locked, false}, // the remote detail is still 11
        {Category::RemoteProgress, Detail::Reconnecting, false},
        {Category::LocalSession, Detail::LoggedIn, true},
        {Category::RemoteProblem, Detail::AuthenticationFailed, false},
        {Category::RemoteProgress, Detail::ConnectingWithPin, true},
        {Category::RemoteProgress, Detail::ReconnectingWithPin, true},
        {Category::RemoteProblem, Detail::InvalidURL, false},
        {Category::RemoteProgress, Detail::ServerReady, false},
    };
    form->fillCredentials(AddressA, nullptr, nullptr);
    for (const Row& row : rows) {
        form->slotLoginStatus(row.category, row.detail);
        form->validateLayout();
        EXPECT_EQ(form->connecting, row.connecting) << int(row.category) << "/" << int(row.detail);
    }

    // Categories outside 1 to 4 only relayout; details outside 0 to 16 change nothing.
    form->slotLoginStatus(Category::RemoteProgress, Detail::Connecting);
    form->validateLayout();
    for (int category : {0, 5, -1})
        form->slotLoginStatus(Category(category), Detail::LoggedOut);
    for (int detail : {-1, 17, 1000}) {
        form->slotLoginStatus(Category::RemoteProgress, Detail(detail));
        form->slotLoginStatus(Category::LocalProblem, Detail(detail));
    }
    EXPECT_EQ(form->remoteDetail, Detail::Connecting);
    EXPECT_EQ(form->localDetail, Detail::LoggedIn);
    form->validateLayout();
    EXPECT_TRUE(form->connecting);
}

// A failed sign-in leaves its reason under the rows of the form, with the server's own words
// (escaped) where it sent some; the next attempt or a success takes it away.
TEST_F(NetworkConfigTest, FailureReasons) {
    const std::string said = "{color:red}Your password has been changed";
    const std::string saidEscaped =
        std::string("{eol}The server says: ") + qen::util::escapeMarkup(String(said)).c_str();
    struct Row {
        Category category;
        Detail detail;
        bool serverSaid;
        std::string text; // empty: no reason shown
    };
    const Row rows[] = {
        {Category::RemoteProblem, Detail::MissingPassword, true,
         "Type the password of this user to sign in."},
        {Category::LocalProblem, Detail::LoginRefused, false,
         "This user name and password do not match the sign-in kept on this computer."},
        {Category::RemoteProblem, Detail::LoginRefused, false,
         "This account can only be opened from another application, through a link that signs it in."},
        {Category::RemoteProblem, Detail::AuthenticationFailed, true,
         "The server did not accept this user name and password." + saidEscaped},
        {Category::LocalProblem, Detail::AuthenticationFailed, false,
         "The server did not accept this user name and password."},
        {Category::RemoteProblem, Detail::AuthenticationFailedCode3, true,
         "The server refused the sign-in (reason 3)." + saidEscaped},
        {Category::RemoteProblem, Detail::AuthenticationFailedCode4, false,
         "The server refused the sign-in (reason 4)."},
        {Category::RemoteProblem, Detail::InvalidURL, true,
         "No connection can be made to this server address. Check the address and try again."},
        {Category::RemoteProblem, Detail::PinRequired, true,
         "This account needs a PIN: type the PIN you were given." + saidEscaped},
    };
    const Row clearing[] = {
        {Category::RemoteProgress, Detail::Connecting, false, ""},
        {Category::RemoteProgress, Detail::ServerReady, false, ""},
        {Category::LocalSession, Detail::LoggedIn, false, ""},
    };
    form->fillCredentials(AddressA, "anna", nullptr);
    layout();
    const Rect rowsAlone = form->m_layoutBounds;
    // A sign-in without a user name (the demo server's) was refused as such.
    logic->m_signInFailureMessage = "";
    form->fillCredentials(nullptr, "", nullptr);
    form->slotLoginStatus(Category::RemoteProblem, Detail::AuthenticationFailed);
    EXPECT_EQ(std::string(form->failureText->getText().c_str()),
              "The server does not admit a sign-in without a user name.");
    form->fillCredentials(nullptr, "anna", nullptr);
    form->slotLoginStatus(Category::RemoteProgress, Detail::Connecting);
    layout();
    for (const Row& row : rows) {
        for (const Row& next : clearing) {
            SCOPED_TRACE(::testing::Message()
                         << int(row.category) << "/" << int(row.detail) << " then " << int(next.detail));
            logic->m_signInFailureMessage = row.serverSaid ? said.c_str() : "";
            form->slotLoginStatus(row.category, row.detail);
            layout();
            EXPECT_FALSE(form->connecting);
            EXPECT_EQ(std::string(form->failureText->getText().c_str()), row.text);
            EXPECT_TRUE(form->failureText->m_visible);
            // Under the login button, inside the rows' rectangle, which grew by it.
            const Rect reason = form->failureText->m_bounds;
            EXPECT_GE(reason.leftTop.y, form->loginButton->getBounds().rightBottom.y) << text(reason);
            EXPECT_FLOAT_EQ(reason.rightBottom.y, form->m_layoutBounds.rightBottom.y);
            EXPECT_GT(form->m_layoutBounds.height(), rowsAlone.height());
            // Progress details other than these leave it; an attempt or a success takes it away.
            form->slotLoginStatus(Category::RemoteProblem, Detail::RemoteLoggedOut);
            EXPECT_EQ(std::string(form->failureText->getText().c_str()), row.text);
            form->slotLoginStatus(next.category, next.detail);
            form->slotLoginStatus(Category::RemoteProblem, Detail::RemoteLoggedOut);
            layout();
            EXPECT_EQ(form->failureText->getText(), "");
            EXPECT_FALSE(form->failureText->m_visible);
            EXPECT_EQ(text(form->m_layoutBounds), text(rowsAlone));
        }
    }
    logic->m_signInFailureMessage.clear();

    // A refusal of an attempt that carried a PIN names the PIN; the next attempt without one
    // does not.
    const struct {
        Detail attempt;
        const char* reason;
    } attempts[] = {
        {Detail::ConnectingWithPin, "The server did not accept this user name, password and PIN."},
        {Detail::Connecting, "The server did not accept this user name and password."},
        {Detail::ReconnectingWithPin, "The server did not accept this user name, password and PIN."},
    };
    for (const auto& attempt : attempts) {
        form->slotLoginStatus(Category::RemoteProgress, attempt.attempt);
        form->slotLoginStatus(Category::RemoteProblem, Detail::AuthenticationFailed);
        EXPECT_EQ(std::string(form->failureText->getText().c_str()), attempt.reason) << int(attempt.attempt);
    }
}

// A missing password, reported while user and address are filled in (a link without one), moves
// the typing to the password field as soon as the form is drawn, not before.
TEST_F(NetworkConfigTest, AMissingPasswordIsAskedForWhenTheFormIsDrawn) {
    form->fillCredentials(AddressA, "anna", "");
    form->slotLoginStatus(Category::RemoteProgress, Detail::Connecting);
    form->slotLoginStatus(Category::RemoteProblem, Detail::MissingPassword);
    EXPECT_FALSE(form->passwordField->hasKeyboard());
    layout();
    renderAt(2000);
    EXPECT_TRUE(form->passwordField->hasKeyboard());
    keyboard->type(secrets.secret("Anna-Asked-Secret-8\n"));
    EXPECT_STREQ(logic->m_serverURL.c_str(), AddressA);
    EXPECT_STREQ(logic->m_username.c_str(), "anna");
    EXPECT_STREQ(logic->m_password.c_str(), "Anna-Asked-Secret-8");
    // Once: a later frame leaves the keyboard where the user put it.
    form->urlField->showKeyboard();
    renderAt(3000);
    EXPECT_TRUE(form->urlField->hasKeyboard());
}

TEST_F(NetworkConfigTest, Progress) {
    const auto label = [&] { return std::string(form->statusLabel->m_text->getText().c_str()); };
    const std::string connectingText = String(qen::Object::tr("connecting")).utf8_capitalize().c_str();
    const std::string checkText =
        String(qen::Object::tr("check-server-connection")).utf8_capitalize().c_str();
    ASSERT_NE(connectingText, checkText);

    form->fillCredentials(AddressA, nullptr, nullptr);
    form->slotLoginStatus(Category::RemoteProgress, Detail::Connecting);
    layout();
    const uint64_t start = 100000;
    renderAt(start);
    EXPECT_EQ(form->connectingSince, uint32_t(start));
    EXPECT_EQ(label(), connectingText);
    EXPECT_EQ(system().changeStamp, uint32_t(start));
    for (uint64_t at : {start, start + 127, start + 128, start + 1000, start + 1024 + 5 * 128}) {
        renderAt(at);
        const String name = GadgetNetworkConfig::progressIconName(uint32_t(at));
        EXPECT_EQ(name, String::format("icon-progress-anim-%d.png", int((at / 128) % 8)));
        EXPECT_EQ(form->statusLabel->m_icon->m_sprite.get(), system().getSprite(name.c_str())) << at;
    }
    renderAt(start + 20000);
    EXPECT_EQ(label(), connectingText);
    renderAt(start + 20001);
    EXPECT_EQ(label(), checkText);

    // A frame in the form state, then the next attempt starts the count again.
    form->slotLoginStatus(Category::RemoteProblem, Detail::InvalidURL);
    layout();
    renderAt(start + 30000);
    EXPECT_EQ(form->connectingSince, 0u);
    form->slotLoginStatus(Category::RemoteProgress, Detail::Connecting);
    layout();
    renderAt(start + 40000);
    EXPECT_EQ(form->connectingSince, uint32_t(start + 40000));
    EXPECT_EQ(label(), connectingText);
}

TEST_F(NetworkConfigTest, Submit) {
    const char* password = secrets.secret("Anna-Form-Secret-77");
    form->fillCredentials(AddressA, "anna", password);
    {
        qen::test::FreedSecretWatch watch;
        form->slotOk();
        watch.stop();
        EXPECT_FALSE(watch.sawReleased(password));
    }
    EXPECT_STREQ(logic->m_serverURL.c_str(), AddressA);
    EXPECT_STREQ(logic->m_username.c_str(), "anna");
    EXPECT_STREQ(logic->m_password.c_str(), password);
    EXPECT_TRUE(logic->m_pin.empty());
    EXPECT_TRUE(logic->m_remoteLoginWanted);
    EXPECT_TRUE(form->passwordField->m_content.empty());

    // An empty address signs in to the demo server, without user or password; without a demo
    // server it signs in nowhere.
    form->fillCredentials("", nullptr, nullptr);
    layout();
    form->slotOk();
    EXPECT_STREQ(logic->m_serverURL.c_str(), AddressA);
    qen::Object::setTr("demoserver-url", "qsp://demo.example.org:4000\n");
    form->slotOk();
    qen::Object::setTr("demoserver-url", nullptr);
    EXPECT_STREQ(logic->m_serverURL.c_str(), "qsp://demo.example.org:4000");
    EXPECT_TRUE(logic->m_username.empty());
    EXPECT_TRUE(logic->m_password.empty());

    // Return in the password field signs in; Tab goes back to the address field.
    form->fillCredentials(AddressB, "ben", nullptr);
    layout();
    form->passwordField->showKeyboard();
    keyboard->type(secrets.secret("Ben-Typed-Secret-12\n"));
    EXPECT_STREQ(logic->m_serverURL.c_str(), AddressB);
    EXPECT_STREQ(logic->m_password.c_str(), "Ben-Typed-Secret-12");
    EXPECT_TRUE(form->passwordField->m_content.empty());
    EXPECT_FALSE(form->passwordField->hasKeyboard());
    form->passwordField->showKeyboard();
    keyboard->type("\t");
    EXPECT_TRUE(form->urlField->hasKeyboard());

    // Return in the address and user fields moves on to the next field; with no address nothing.
    keyboard->type((std::string(AddressB) + "\n").c_str());
    EXPECT_TRUE(form->userField->hasKeyboard());
    keyboard->type("ben\n");
    EXPECT_TRUE(form->passwordField->hasKeyboard());
    form->fillCredentials("", nullptr, nullptr);
    form->urlField->showKeyboard();
    keyboard->type("\n");
    EXPECT_FALSE(form->userField->hasKeyboard());
    EXPECT_FALSE(form->urlField->hasKeyboard());

    // Cancel logs out and forgets the password.
    form->fillCredentials(AddressB, "ben", secrets.secret("Ben-Cancel-Secret-3"));
    form->slotCancel();
    EXPECT_FALSE(logic->m_remoteLoginWanted);
    EXPECT_TRUE(form->passwordField->m_content.empty());

    // The application's deactivation empties the password field too.
    form->fillCredentials(nullptr, nullptr, secrets.secret("Ben-Deactivated-Secret-4"));
    system().signalApplicationDeactivated.send();
    EXPECT_TRUE(form->passwordField->m_content.empty());
}

TEST_F(NetworkConfigTest, PasswordGoesWithTheForm) {
    const char* password = secrets.secret("Form-Dies-Secret-55");
    form->fillCredentials(AddressA, "anna", password);
    qen::test::FreedSecretWatch watch;
    root->removeChild(form.get());
    form = nullptr;
    watch.stop();
    EXPECT_FALSE(watch.sawReleased(password));
}

TEST_F(NetworkConfigTest, HugeAddressIsRefused) {
    // 4 KiB typed: no sign-in starts, the user is told, the password goes all the same.
    const std::string huge = "qsp://" + std::string(4096, 'h') + ":32000";
    form->fillCredentials(huge.c_str(), "anna", secrets.secret("Huge-Address-Secret-9"));
    layout();
    form->slotOk();
    EXPECT_FALSE(logic->m_remoteLoginWanted);
    EXPECT_NE(logic->m_serverURL.c_str(), huge);
    EXPECT_TRUE(form->passwordField->m_content.empty());
    qen::GadgetDialog* dialog = shell->getMessageDialog();
    EXPECT_TRUE(dialog->isActive());
    EXPECT_EQ(std::string(dialog->messageText->getText().c_str()),
              std::string(
                  qen::util::escapeMarkup(String(qen::Object::tr("invalid-url")).utf8_capitalize()).c_str()));
    // The longest accepted address still signs in.
    const std::string longest = "qsp://" + std::string(GadgetNetworkConfig::MaxAddressBytes - 6, 'h');
    form->fillCredentials(longest.c_str(), nullptr, nullptr);
    form->slotOk();
    EXPECT_TRUE(logic->m_remoteLoginWanted);
    EXPECT_EQ(std::string(logic->m_serverURL.c_str()), longest);
}

TEST_F(NetworkConfigTest, Delete) {
    addThreeLogins();
    qen::GadgetDialog* dialog = shell->getMessageDialog();
    form->fillCredentials(AddressA, "Anna", nullptr);

    // Cancel: nothing goes.
    form->slotDeleteURL(0);
    EXPECT_TRUE(dialog->isActive());
    EXPECT_EQ(form->pendingDeleteIndex, 0);
    dialog->slotCancel();
    EXPECT_EQ(recentLogins().size(), 4u);
    EXPECT_STREQ(form->urlField->m_content.c_str(), AddressA);

    // A line outside the list deletes nothing.
    form->slotDeleteURL(7);
    dialog->slotOk();
    EXPECT_EQ(recentLogins().size(), 4u);
    form->slotDeleteUser(-1);
    dialog->slotOk();
    EXPECT_EQ(recentLogins().size(), 4u);

    // OK: every user of that server goes; address and user are emptied.
    form->fillCredentials(AddressA, "Anna", nullptr);
    form->slotDeleteURL(0);
    dialog->slotOk();
    const std::vector<std::string> left = recentLogins();
    EXPECT_EQ(left.size(), 2u);
    for (const std::string& login : left)
        EXPECT_EQ(login.find(AddressA), std::string::npos) << login;
    EXPECT_TRUE(form->urlField->m_content.empty());
    EXPECT_TRUE(form->userField->m_content.empty());
    EXPECT_EQ(lines(form->recentURLs), (std::vector<std::string>{AddressB}));

    // One user of a server.
    form->fillCredentials(AddressB, "Carl", nullptr);
    form->slotDeleteUser(0);
    dialog->slotOk();
    EXPECT_EQ(recentLogins().size(), 1u);
    EXPECT_TRUE(form->userField->m_content.empty());
    EXPECT_STREQ(form->urlField->m_content.c_str(), AddressB);
}

} // namespace network_config_test
