// The PIN entry: its layout, the digits text with the pulsing cursor, the automatic sign-in half a
// second after the sixth character, clearing, the touches it takes, and the secrets it holds:
// wiped whenever it lets go of them and never logged.
#include "pellix-client/qenGadgetPIN.h"

#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenScriptedService.h"
#include "net/qenServerUserTable.h"
#include "net/qenSignInFixture.h"
#include "pellix-client/qenShellLoopbackFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenFreedSecretWatch.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLoopbackFixture.h"
#include "support/qenSecretSearch.h"
#include "support/qenServerUsers.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace pin_test {

using qen::Float2;
using qen::GadgetPIN;
using qen::Rect;
using qen::SmartPointer;

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

void expectRect(const Rect& actual, const Rect& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.leftTop.x, expected.leftTop.x) << what;
    EXPECT_FLOAT_EQ(actual.leftTop.y, expected.leftTop.y) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.x, expected.rightBottom.x) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.y, expected.rightBottom.y) << what;
}

// The secret but its first byte: emptying a string writes its end mark over that byte and
// leaves the rest where it was.
std::string_view afterFirst(std::string_view secret) {
    return secret.substr(1);
}

// Whether the string's whole storage, beyond its end too, still holds the secret.
bool storageHolds(const qen::String& s, std::string_view secret) {
    return std::string_view(s.data(), s.capacity()).find(afterFirst(secret)) != std::string_view::npos;
}

constexpr const char* Server = "qsp://pacs.example.org";
constexpr const char* User = "carol";

class GadgetPINTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        qen::test::useTestTextFont(system().getTheme());
        keyboardRecorder = std::make_unique<qen::test::KeyboardRecorder>();
        root->setBounds(rect(0, 0, 800, 600));
        panel = new GadgetPIN();
        root->insertChild(panel.get());
        panel->setActiveSkipAnim(true);
        password = secrets.secret("Carol-Pass-Secret-41");
    }
    void TearDown() override {
        panel = nullptr;
        root = nullptr;
        keyboardRecorder.reset();
        if (qen::ZadiviVavivu::getExistingSingleton())
            qen::ZadiviVavivu::releaseSingleton();
        secrets.check();
        WidgetTest::TearDown();
    }

    // The application singleton with its real logic, over fresh directories.
    qen::PellixViewerLogic* bootLogic() {
        temp.makeDirectory("data");
        temp.makeDirectory("cache");
        system().setApplicationDirectory((temp / "data").c_str());
        system().setCacheDirectory((temp / "cache").c_str());
        system().processFramebufferSizeChange(800, 600);
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        qen::PellixViewerLogic* logic = qen::ZadiviVavivu::getSingleton()->getLogic();
        qen::test::setWidgetTheme(system().getTheme());
        qen::test::useTestTextFont(system().getTheme());
        return logic;
    }
    // The pending sign-in as the sign-in screen's enablePin hands it over.
    void enable() {
        panel->fillCredentials(Server, User, password, "");
        panel->setDetails("An email containing the PIN has been sent to: c***@example.org");
        panel->setActive(true);
        panel->showKeyboard();
    }
    void type(const char* text) { keyboardRecorder->type(secrets.secret(text)); }

    qen::test::SecretLogCheck secrets;
    std::unique_ptr<qen::test::KeyboardRecorder> keyboardRecorder;
    qen::test::TemporaryDirectory temp;
    SmartPointer<GadgetPIN> panel;
    const char* password = nullptr;
};

TEST_F(GadgetPINTest, Layout) {
    panel->setBounds(rect(0, 0, 800, 600));
    panel->validateLayout();
    expectRect(panel->frame->m_bounds, rect(260, 120, 540, 480), "frame");
    expectRect(panel->hint->m_bounds, rect(280, 380, 520, 460), "hint");
    expectRect(panel->digits->m_bounds, rect(280, 300, 520, 380), "digits");
    expectRect(panel->digitsBackground->m_bounds, rect(280, 300, 520, 380), "digits background");
    expectRect(panel->closeButton->getBounds(), rect(480, 140, 520, 180), "close");
    expectRect(panel->title->m_bounds, rect(280, 140, 520, 300), "title");
    expectRect(panel->dimmer->m_bounds, rect(0, 0, 800, 600), "dimmer");
    EXPECT_TRUE(panel->hint->m_visible);

    // 350 high: short, box 6 A high, no hint.
    panel->setBounds(rect(0, 0, 800, 350));
    panel->validateLayout();
    expectRect(panel->frame->m_bounds, rect(260, 35, 540, 315), "short frame");
    expectRect(panel->digits->m_bounds, rect(280, 215, 520, 295), "short digits");
    expectRect(panel->title->m_bounds, rect(280, 55, 520, 215), "short title");
    EXPECT_FALSE(panel->hint->m_visible);

    // What remains after 2 A when even 6 A do not fit; no size at all gives no NaN.
    panel->setBounds(rect(0, 0, 800, 200));
    panel->validateLayout();
    EXPECT_FLOAT_EQ(panel->frame->m_bounds.height(), 120 + 40);
    panel->setBounds(rect(0, 0, 0, 0));
    panel->validateLayout();
    for (const Rect& r : {panel->frame->m_bounds, panel->title->m_bounds, panel->digits->m_bounds})
        EXPECT_FALSE(std::isnan(r.leftTop.x) || std::isnan(r.rightBottom.y));
}

TEST_F(GadgetPINTest, Digits) {
    const uint64_t base = 1024 * 100;
    readClock(base);
    panel->generateSeenText();
    EXPECT_STREQ(
        panel->digits->getText().c_str(),
        "{color:7f7f7f}- {color:white}- {color:white}-{spacer}{color:white}- {color:white}- {color:white}-");
    EXPECT_EQ(system().changeStamp, system().frameTime.load());

    readClock(base + 256);
    panel->generateSeenText();
    EXPECT_EQ(panel->digits->getText().substr(0, 14), "{color:ffffff}");
    readClock(base + 768);
    panel->generateSeenText();
    EXPECT_EQ(panel->digits->getText().substr(0, 14), "{color:000000}");

    readClock(base + 1024 * 3);
    panel->processKeyboardInput("123", qen::IVec2<int>(3, 3));
    panel->generateSeenText();
    EXPECT_STREQ(
        panel->digits->getText().c_str(),
        "{color:white}1 {color:white}2 {color:white}3{spacer}{color:7f7f7f}- {color:white}- {color:white}-");

    // All six typed: no place pulses, and the interface may go idle.
    system().changeStamp = 1;
    panel->processKeyboardInput("123456", qen::IVec2<int>(6, 6));
    panel->generateSeenText();
    EXPECT_EQ(panel->digits->getText().find("{color:7f"), std::string::npos);
    EXPECT_EQ(system().changeStamp, 1u);

    // Places count characters: a character of two bytes fills one place whole; a brace is
    // shown, not read as a code; a null text empties the PIN.
    panel->processKeyboardInput("\xc3\xa9{2", qen::IVec2<int>(6, 6));
    panel->generateSeenText();
    EXPECT_STREQ(panel->digits->getText().c_str(),
                 "{color:white}\xc3\xa9 {color:white}{! {color:white}2{spacer}{color:white}- {color:white}- "
                 "{color:white}-");
    panel->processKeyboardInput(nullptr, qen::IVec2<int>(0, 0));
    EXPECT_TRUE(panel->pin.empty());

    // 10 000 characters: the first six shown.
    panel->processKeyboardInput(std::string(10000, '7').c_str(), qen::IVec2<int>(10000, 10000));
    panel->generateSeenText();
    EXPECT_STREQ(
        panel->digits->getText().c_str(),
        "{color:white}7 {color:white}7 {color:white}7{spacer}{color:white}7 {color:white}7 {color:white}7");
}

TEST_F(GadgetPINTest, AutoSignIn) {
    qen::PellixViewerLogic* logic = bootLogic();
    ASSERT_NE(logic, nullptr);
    enable();
    const uint64_t t = now + 1000;
    type("123456");
    frameAt(t, {});
    frameAt(t + 500, {});
    EXPECT_FALSE(logic->m_remoteLoginWanted);
    EXPECT_TRUE(panel->isActive());
    frameAt(t + 501, {});
    ASSERT_TRUE(logic->m_remoteLoginWanted);
    EXPECT_STREQ(logic->m_serverURL.c_str(), Server);
    EXPECT_STREQ(logic->m_username.c_str(), User);
    EXPECT_STREQ(logic->m_password.c_str(), password);
    EXPECT_STREQ(logic->m_pin.c_str(), "123456");
    EXPECT_FALSE(panel->isActive());
    // The panel let go of the secrets once the logic had them.
    EXPECT_FALSE(storageHolds(panel->pin, "123456"));
    EXPECT_FALSE(storageHolds(panel->password, password));
}

TEST_F(GadgetPINTest, AutoSignInWaitsForSixStandingCharacters) {
    qen::PellixViewerLogic* logic = bootLogic();
    enable();
    uint64_t t = now + 1000;
    // Five never.
    type("12345");
    for (uint64_t at = t; at <= t + 5000; at += 250)
        frameAt(at, {});
    EXPECT_FALSE(logic->m_remoteLoginWanted);

    // Two bytes of one character do not make it six.
    t = now + 1000;
    type("\xc3\xa9"
         "1234");
    frameAt(t, {});
    frameAt(t + 2000, {});
    EXPECT_FALSE(logic->m_remoteLoginWanted);

    // Taking the sixth back restarts the wait from the retyping.
    t = now + 1000;
    type("123456");
    frameAt(t, {});
    type("12345");
    frameAt(t + 300, {});
    type("123456");
    frameAt(t + 400, {});
    frameAt(t + 900, {});
    EXPECT_FALSE(logic->m_remoteLoginWanted);
    frameAt(t + 901, {});
    EXPECT_TRUE(logic->m_remoteLoginWanted);
    EXPECT_STREQ(logic->m_pin.c_str(), "123456");
}

TEST_F(GadgetPINTest, CharactersNotBytesArmThePanel) {
    qen::PellixViewerLogic* logic = bootLogic();
    enable();
    const uint64_t t = now + 1000;
    type("\xc3\xa9"
         "12345");
    frameAt(t, {});
    frameAt(t + 501, {});
    EXPECT_TRUE(logic->m_remoteLoginWanted);
    EXPECT_STREQ(logic->m_pin.c_str(), "\xc3\xa9"
                                       "12345");
}

TEST_F(GadgetPINTest, NoSecondSignInWhileOneIsWanted) {
    qen::PellixViewerLogic* logic = bootLogic();
    enable();
    logic->m_remoteLoginWanted = true;
    const uint64_t t = now + 1000;
    type(std::string(10000, '9').c_str());
    for (uint64_t at = t; at <= t + 3000; at += 500)
        frameAt(at, {});
    EXPECT_TRUE(logic->m_pin.empty());
    EXPECT_TRUE(panel->isActive());
    EXPECT_EQ(panel->armedAt, 0u);

    // Once the sign-in is over, the long PIN goes whole.
    logic->m_remoteLoginWanted = false;
    frameAt(t + 4000, {});
    frameAt(t + 4501, {});
    EXPECT_TRUE(logic->m_remoteLoginWanted);
    EXPECT_EQ(logic->m_pin.size(), 10000u);
}

TEST_F(GadgetPINTest, LoginWithPINSignsInAtOnce) {
    qen::PellixViewerLogic* logic = bootLogic();
    panel->fillCredentials(Server, User, password, secrets.secret("424242"));
    panel->loginWithPIN();
    EXPECT_TRUE(logic->m_remoteLoginWanted);
    EXPECT_STREQ(logic->m_pin.c_str(), "424242");
    EXPECT_FALSE(panel->isActive());
    EXPECT_FALSE(storageHolds(panel->pin, "424242"));
    EXPECT_FALSE(storageHolds(panel->password, password));
}

TEST_F(GadgetPINTest, Clear) {
    enable();
    type("314159");
    panel->clearPIN();
    EXPECT_TRUE(panel->pin.empty());
    EXPECT_FALSE(storageHolds(panel->pin, "314159"));
    EXPECT_STREQ(panel->server.c_str(), Server);
    EXPECT_STREQ(panel->user.c_str(), User);
    EXPECT_STREQ(panel->password.c_str(), password);

    panel->fillCredentials(nullptr, nullptr, nullptr, "271828");
    EXPECT_STREQ(panel->server.c_str(), Server);
    EXPECT_STREQ(panel->password.c_str(), password);
    EXPECT_STREQ(panel->pin.c_str(), "271828");

    frame({});
    tapAt(centre(panel->closeButton->getBounds()));
    EXPECT_FALSE(panel->isActive());
    EXPECT_TRUE(panel->server.empty());
    EXPECT_TRUE(panel->user.empty());
    EXPECT_TRUE(panel->password.empty());
    EXPECT_TRUE(panel->pin.empty());
    EXPECT_FALSE(storageHolds(panel->password, password));
}

TEST_F(GadgetPINTest, ClearWipesBeforeTheStorageIsReused) {
    const char* pin = secrets.secret("PIN-that-is-long-enough-1");
    panel->fillCredentials(Server, User, password, pin);
    qen::test::FreedSecretWatch watch;
    panel->clear();
    EXPECT_FALSE(storageHolds(panel->password, password));
    EXPECT_FALSE(storageHolds(panel->pin, pin));
    // Longer values, written straight into the members, move them to new storage and release
    // the old as clear left it.
    panel->password = std::string(200, 'x');
    panel->pin = std::string(200, 'y');
    watch.stop();
    EXPECT_FALSE(watch.sawReleased(afterFirst(password)));
    EXPECT_FALSE(watch.sawReleased(afterFirst(pin)));
}

TEST_F(GadgetPINTest, DestructorWipes) {
    const char* pin = secrets.secret("PIN-that-is-long-enough-2");
    panel->fillCredentials(Server, User, password, pin);
    root->removeChild(panel.get());
    qen::test::FreedSecretWatch watch;
    panel = nullptr;
    watch.stop();
    EXPECT_FALSE(watch.sawReleased(password));
    EXPECT_FALSE(watch.sawReleased(pin));
}

TEST_F(GadgetPINTest, Touches) {
    SmartPointer<qen::test::TouchCatcher> below(new qen::test::TouchCatcher);
    root->insertChild(below.get());
    panel->setLayer(5);
    root->insertChild(panel.get());
    panel->fillCredentials(Server, User, password, "12");
    panel->processKeyboardSelection(qen::IVec2<int>(2, 2));
    frame({});
    keyboardRecorder->events.clear();

    tapAt(Float2(400, 200));
    ASSERT_EQ(keyboardRecorder->shows(), 1);
    EXPECT_EQ(keyboardRecorder->events[0].type, 6);
    EXPECT_EQ(keyboardRecorder->events[0].text, "12");
    EXPECT_EQ(keyboardRecorder->events[0].selection, qen::IVec2<int>(2, 2));

    tapAt(Float2(20, 20));
    EXPECT_EQ(keyboardRecorder->shows(), 1);
    EXPECT_EQ(below->taken, 0);
}

TEST_F(GadgetPINTest, DetailsAreShownNotRead) {
    panel->setDetails("{color:red}x");
    const std::string text = panel->title->getText().c_str();
    EXPECT_NE(text.find("{!color:red}x"), std::string::npos) << text;
    EXPECT_EQ(text.find("{color:red}"), std::string::npos) << text;
}

} // namespace pin_test

namespace pin_picture_test {

using qen::Float2;
using qen::Float4;
using qen::GadgetPIN;
using qen::Rect;
using qen::SmartPointer;
using qen::test::RGBA;
using qen::test::RGBAPicture;

int colourDifference(const RGBA& a, const RGBA& b) {
    return qen::test::largestDifference({a[0], a[1], a[2], 0}, {b[0], b[1], b[2], 0});
}

class GadgetPINPictureTest : public qen::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        qen::test::useGeneratedFonts(system());
        system().getTheme()->m_fontLarge = system().getFont("font-tahoma-20");
        qen::test::setWidgetTheme(system().getTheme());
        // The cursor's pulse at its mid grey.
        beginStep(1024 * 100);
    }
};

// The tall panel over a white screen with "12" typed and the cursor on the third place. The
// digits band, half black, halves what lies under it: the dimmed white seen through the frame's
// veil.
TEST_F(GadgetPINPictureTest, Entry) {
    qen::Object::setTr("two-factor-auth", "Two-step sign-in");
    qen::Object::setTr("two-factor-auth-required", "Type the PIN from the e-mail");
    SmartPointer<qen::Gadget> root(new qen::Gadget());
    root->setBounds(Rect{Float2(0, 0), Float2(480, 480)});
    SmartPointer<GadgetPIN> panel(new GadgetPIN());
    root->insertChild(panel.get());
    // A live screen shows the icon a frame after its picture has loaded; here it shows at once.
    panel->closeButton->m_icon->m_prefetch = false;
    panel->setDetails("An email containing the PIN has been sent to: c***@example.org");
    panel->processKeyboardInput("12", qen::IVec2<int>(2, 2));
    panel->setActiveSkipAnim(true);
    setTarget(480, 480);
    beginFrame(Float4(1, 1, 1, 1));
    root->forwardRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("pin_entry", picture));
    // Box (120, 80, 360, 400): hint 320-400, digits 240-320.
    EXPECT_TRUE(panel->digits->m_bounds.leftTop == Float2(120, 240));
    EXPECT_TRUE(panel->hint->m_visible);
    // Outside the frame the dimmer leaves a quarter of the white.
    EXPECT_LE(colourDifference(picture.pixel(10, 10), RGBA{64, 64, 64, 255}), 2);
    const RGBA veiled = picture.pixel(123, 230);
    EXPECT_GE(veiled[0], 64);
    for (const Float2& p : {Float2(123, 243), Float2(356, 316), Float2(123, 316)}) {
        const RGBA band = picture.pixel(int(p.x), int(p.y));
        EXPECT_LE(colourDifference(band, RGBA{veiled[0] / 2, veiled[1] / 2, veiled[2] / 2, 255}), 2);
    }
}

} // namespace pin_picture_test

namespace pin_road_test {

using qen::Float2;
using qen::GadgetPIN;
using qen::GUID;
using qen::Item;
using qen::PellixViewerLogic;
using qen::Rect;
using qen::SmartPointer;

constexpr int64_t Start = 133590960000000000;
constexpr const char* CarolPassword = "Carol-Outside-Secret-5";

// The shell's own logic signing in over loopback to a serving host whose directory sends PINs:
// the server asks for the PIN, the panel is opened as the sign-in screen opens it, and typing the
// PIN the server holds signs in.
class GadgetPINRoadTest : public qen::test::ShellLoopbackTest {
protected:
    void beforeShellBoots() override {
        setUTC(Start);
        directory = new qen::test::FakeUserDirectory;
        directory->byEmail = false;
        serverHost->setExternalUserDirectorySynchronization(directory.get());
        carol = addExternalUser("carol");
    }
    void SetUp() override {
        ShellLoopbackTest::SetUp();
        if (HasFatalFailure())
            return;
        root = new qen::Gadget();
        root->setBounds(Rect{Float2(0, 0), Float2(800, 600)});
        panel = new GadgetPIN();
        root->insertChild(panel.get());
        panel->setActiveSkipAnim(false);
    }
    void TearDown() override {
        panel = nullptr;
        root = nullptr;
        ShellLoopbackTest::TearDown();
    }

    GUID addExternalUser(const char* login) {
        const GUID user = system().generateGUID();
        Item entry = serverUsers->users;
        entry.addGUID(user);
        entry.store(Item());
        auto put = [&](const char* name, const Item& value) {
            Item key = entry;
            key.addString(name);
            key.store(value);
        };
        Item value;
        value.addString(login);
        put("loginName", value);
        value.clear();
        value.addString((std::string(login) + ".ext").c_str());
        put("externalLogin", value);
        value.clear();
        value.addInteger(qen::ServerUserTable::FlagExternal);
        put("userFlags", value);
        return user;
    }
    // Password sign-in until the server asks for the PIN; then the panel opens as enablePin opens it.
    std::string askForPin() {
        logic->login(serverURI().c_str(), "carol", CarolPassword, nullptr);
        pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
        EXPECT_TRUE(pumpUntil([&] { return !logic->m_remoteLoginWanted; }));
        EXPECT_STREQ(logic->m_pinRequestPassword.c_str(), CarolPassword);
        const qen::ServerUserTable::PINRecord* pin = serverUsers->table->userGetPIN(carol);
        EXPECT_NE(pin, nullptr);
        const std::string text = pin ? pin->pin.c_str() : "";
        secrets.secret(text.c_str());
        panel->fillCredentials(serverURI().c_str(), "carol", logic->m_pinRequestPassword.c_str(), "");
        panel->setDetails("An email containing the PIN has been sent to: c***@example.org");
        panel->setActive(true);
        panel->showKeyboard();
        return text;
    }
    // Types the PIN and runs the panel's timer until the sign-in starts (at most 501 ms later).
    void typeAndWait(const std::string& pin) {
        keyboard->type(pin.c_str());
        root->forwardTimer(1);
        advanceClock(500);
        root->forwardTimer(1);
        EXPECT_TRUE(panel->isActive());
        advanceClock(1);
        root->forwardTimer(1);
        EXPECT_FALSE(panel->isActive());
    }

    SmartPointer<qen::test::FakeUserDirectory> directory;
    SmartPointer<qen::Gadget> root;
    SmartPointer<GadgetPIN> panel;
    GUID carol;
};

TEST_F(GadgetPINRoadTest, TheServersPinSignsIn) {
    secrets.secret(CarolPassword);
    const std::string pin = askForPin();
    ASSERT_FALSE(pin.empty());
    typeAndWait(pin);
    ASSERT_TRUE(logic->m_remoteLoginWanted);
    EXPECT_STREQ(logic->m_pin.c_str(), pin.c_str());

    // The PIN sign-in has the directory check the password, then the password signs in.
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_TRUE(pumpUntil([&] { return directory->lastCheck != nullptr; }));
    directory->lastCheck->state = qen::ExternalUserDirectory::PasswordCheck::Verified;
    ASSERT_TRUE(pumpUntil([&] { return logic->m_peer == nullptr; }));
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_TRUE(
        pumpUntil([&] { return (remoteReady() && logic->m_localLoggedIn) || !logic->m_remoteLoginWanted; }));
    EXPECT_TRUE(remoteReady());
    EXPECT_TRUE(logic->m_localLoggedIn);
}

TEST_F(GadgetPINRoadTest, AWrongPinFails) {
    secrets.secret(CarolPassword);
    const std::string pin = askForPin();
    ASSERT_FALSE(pin.empty());
    const std::string wrong = pin == "000000" ? "111111" : "000000";
    typeAndWait(wrong);
    ASSERT_TRUE(logic->m_remoteLoginWanted);
    pumpAtAttemptDistance(PellixViewerLogic::ConnectAttemptInterval + 1);
    ASSERT_TRUE(pumpUntil([&] { return !logic->m_remoteLoginWanted; }));
    EXPECT_FALSE(logic->m_localLoggedIn);
    EXPECT_FALSE(remoteReady());
    // The panel keeps no PIN.
    EXPECT_TRUE(panel->pin.empty());
}

} // namespace pin_road_test
