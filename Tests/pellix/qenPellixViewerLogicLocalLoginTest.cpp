// qen::PellixViewerLogic's local session over a real database in a fresh working directory: the
// local login's outcomes with their statuses, messages and log lines, the signal order at sign-in
// and sign-out, the per-user values read at sign-in, external-app accounts, the automatic lock on
// the calendar and the frame clock, the unlock by signing in again, the local user records, and
// the resume of a stored session by a second logic over the same file.
#include "pellix/qenPellixViewerLogic.h"

#include "core/types/qenWipe.h"
#include "net/qenClientUserTable.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenNotificationManager.h"
#include "repo/qenRepository.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"

#include "pellix/qenPellixTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::PellixViewerLogic;
using qen::SmartPointer;
using qen::test::childKey;
using qen::test::integerItem;
using qen::test::storedInteger;
using Pairs = std::vector<std::pair<int, int>>;

constexpr const char* Server = "qsp://pacs.example.org";
constexpr const char* Full = "qsp://pacs.example.org:ann";
constexpr const char* Password = "ann's local password";
constexpr int64_t Start = 133590960000000000; // 2024-05-01, 100-ns ticks since 1601
constexpr int64_t TicksPerSecond = 10000000;

class PellixViewerLogicLocalLoginTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        setUTC(Start);
        readClock(1000);
        temp.makeDirectory("work");
        work = temp / "work";
        logic = makeLogic();
    }
    void TearDown() override {
        logic = nullptr;
        system().delegateIsDevicePinSecured.clear();
        system().backgroundMode = false;
        system().processEvents(0);
        FrameClockTest::TearDown();
    }

    SmartPointer<PellixViewerLogic> makeLogic() {
        SmartPointer<PellixViewerLogic> made(new PellixViewerLogic(work.c_str(), nullptr, &loginUI));
        made->signalShowMessage.connect([this](qen::AuthenticationCode code, const char* message) {
            messages.emplace_back(int(code), message);
        });
        made->signalLoginChanged.connect([this] { signals.push_back("login"); });
        made->signalOptionsChanged.connect([this] { signals.push_back("options"); });
        made->signalNumberOfPacsChanged.connect(
            [this](int n) { signals.push_back("pacs:" + std::to_string(n)); });
        made->signalExternalAppModeReset.connect([this] { ++externalResets; });
        return made;
    }

    // A user of the client user table under the login, with a password unless null.
    GUID addLocalUser(const char* login, const char* password) {
        const GUID user = system().generateGUID();
        Item entry;
        qen::String error;
        EXPECT_TRUE(logic->m_clientUserTable->userCreate(user, entry, error)) << error;
        if (password) {
            EXPECT_TRUE(logic->m_clientUserTable->userSetPassword(entry, password, error)) << error;
        }
        EXPECT_TRUE(logic->m_clientUserTable->mappingCreate(login, user));
        return user;
    }
    Item localEntry(const GUID& user) {
        Item entry;
        qen::String error;
        EXPECT_TRUE(logic->m_clientUserTable->entryFind(user, entry, error)) << error;
        return entry;
    }
    // The local half of a sign-in, as login leaves it for the tick: the remote half stays off.
    void requestLocalLogin(const char* username, const char* password, bool locked = false) {
        logic->m_username = username;
        logic->m_localFullUsername = std::string(Server) + ":" + username;
        logic->m_localPassword = password;
        logic->m_localLoginRequested = true;
        logic->m_localLoginTrusted = false;
        logic->m_localLocked = locked;
    }
    // Signs ann in, unlocked, and forgets what that reported.
    GUID signedIn() {
        const GUID ann = addLocalUser(Full, Password);
        requestLocalLogin("ann", Password);
        logic->localLogin();
        EXPECT_TRUE(logic->m_localLoggedIn);
        clearRecords();
        return ann;
    }
    void clearRecords() {
        loginUI.calls.clear();
        messages.clear();
        signals.clear();
        externalResets = 0;
    }
    // One main-loop step ms after the previous one (the logic's tick runs in it).
    void tick(uint64_t ms = 0) {
        advanceClock(ms);
        system().processEvents(0);
    }

    qen::test::PellixTexts texts;
    qen::test::TemporaryDirectory temp;
    std::string work;
    qen::test::FakeLoginUI loginUI;
    SmartPointer<PellixViewerLogic> logic;
    std::vector<std::pair<int, std::string>> messages;
    std::vector<std::string> signals;
    int externalResets = 0;
};

// Each outcome of a requested local login: statuses, message, log line and the session after.
TEST_F(PellixViewerLogicLocalLoginTest, LocalLoginOutcomes) {
    struct Case {
        const char* name;
        const char* storedPassword; // ann's stored password; null: ann has none
        const char* username;
        const char* password;
        bool trusted;
        bool locked;
        Pairs statuses;
        std::vector<std::pair<int, std::string>> shown;
        std::string logLine; // empty: no FAIL/SUCCESS line
        bool loggedIn;
    };
    const std::string failUnknown = "[LOCALLOGIN.FAIL] local login of qsp://pacs.example.org:bob failed: ";
    const std::string failWrong = "[LOCALLOGIN.FAIL] local login of qsp://pacs.example.org:ann failed: ";
    const std::string success = "[LOCALLOGIN.SUCCESS] successful local login of qsp://pacs.example.org:ann";
    const std::vector<Case> cases = {
        {"missing password",
         Password,
         "ann",
         "",
         false,
         false,
         {{2, 4}},
         {{0, "No password (t)"}},
         "",
         false},
        {"unknown login", Password, "bob", "x", false, false, {{2, 5}}, {}, failUnknown, false},
        {"wrong password", Password, "ann", "not it", false, false, {{2, 5}}, {}, failWrong, false},
        {"success unlocked", Password, "ann", Password, false, false, {{1, 1}}, {}, success, true},
        {"success locked", Password, "ann", Password, false, true, {{1, 3}}, {}, success, true},
        {"trusted without stored password", nullptr, "ann", "", true, false, {{1, 1}}, {}, success, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a database of its own.
        logic = nullptr;
        const std::string directory = "case" + std::to_string(++round);
        temp.makeDirectory(directory);
        work = temp / directory;
        logic = makeLogic();
        addLocalUser(Full, c.storedPassword);
        requestLocalLogin(c.username, c.password, c.locked);
        logic->m_localLoginTrusted = c.trusted;
        clearRecords();
        qen::test::LogLines log;
        logic->localLogin();
        EXPECT_EQ(loginUI.statuses(), c.statuses);
        EXPECT_EQ(messages, c.shown);
        EXPECT_EQ(logic->m_localLoggedIn, c.loggedIn);
        EXPECT_FALSE(logic->m_localLoginRequested);
        const int lines = log.count(qen::logging::Info, "[LOCALLOGIN.");
        EXPECT_EQ(lines, c.logLine.empty() ? 0 : 1);
        if (!c.logLine.empty()) {
            EXPECT_EQ(log.count(qen::logging::Info, c.logLine), 1);
        }
        if (c.logLine.rfind("[LOCALLOGIN.FAIL]", 0) == 0) {
            EXPECT_EQ(log.count(qen::logging::Info, ", m_remoteTriggerLocalLogin=0"), 1);
        }
        EXPECT_EQ(log.count(qen::logging::Info, Password), 0);
    }
}

// Two requests before a tick run one local login; a second request after it runs another.
TEST_F(PellixViewerLogicLocalLoginTest, TwoRequestsRunOneLogin) {
    addLocalUser(Full, Password);
    requestLocalLogin("ann", Password);
    logic->m_localLoginRequested = true;
    qen::test::LogLines log;
    tick();
    tick();
    EXPECT_EQ(log.count(qen::logging::Info, "[LOCALLOGIN.SUCCESS]"), 1);
    EXPECT_EQ(loginUI.statuses(), (Pairs{{1, 1}}));
}

// Sign-in sends login-changed twice, then options, then the number of archives; sign-out sends
// login-changed, options and 0 archives. The sign-in stores its time and reads the user's values.
TEST_F(PellixViewerLogicLocalLoginTest, SignalsAndStoredValuesAtSignInAndSignOut) {
    const GUID ann = addLocalUser(Full, Password);
    const Item entry = localEntry(ann);
    const GUID device = system().generateGUID();
    const GUID share = system().generateGUID();
    Item guid;
    guid.addGUID(device);
    childKey(entry, "deviceGUID").store(guid);
    guid.clear();
    guid.addGUID(share);
    childKey(entry, "sharePoolGUID").store(guid);
    childKey(entry, "numberOfPacs").store(integerItem(3));
    childKey(entry, "latestDataImport").store(integerItem(123456789012));
    Item options;
    options.addString("inactivity_lock_time_without_passcode");
    options.addInteger(77);
    childKey(entry, "options").store(options);

    setUTC(Start + 42);
    requestLocalLogin("ann", Password);
    logic->localLogin();
    EXPECT_EQ(signals, (std::vector<std::string>{"login", "login", "options", "pacs:3"}));
    EXPECT_EQ(storedInteger(childKey(entry, "lastLoginUTCDateTime")), Start + 42);
    EXPECT_EQ(logic->m_localUserGUID, ann);
    EXPECT_EQ(logic->m_localDeviceGUID, device);
    EXPECT_EQ(logic->m_messagingLogic->m_userGUID, ann);
    EXPECT_EQ(logic->m_messagingLogic->m_deviceGUID, device);
    EXPECT_EQ(logic->m_numberOfPacs, 3);
    EXPECT_EQ(logic->m_latestDataImport, 123456789012);
    EXPECT_EQ(logic->m_repository->sharePoolGUID, share);
    EXPECT_EQ(logic->m_repository->pacsUploadPoolGUID, GUID());
    EXPECT_EQ(logic->m_inactivityLockTime, 77);
    EXPECT_TRUE(logic->m_configDirty);

    signals.clear();
    loginUI.calls.clear();
    logic->localLogout();
    EXPECT_EQ(signals, (std::vector<std::string>{"login", "options", "pacs:0"}));
    EXPECT_EQ(loginUI.statuses(), (Pairs{{2, 2}}));
    EXPECT_FALSE(logic->m_localLoggedIn);
    EXPECT_TRUE(logic->m_localLocked);
    EXPECT_EQ(logic->m_messagingLogic->m_userGUID, GUID());
    EXPECT_TRUE(logic->m_messagingLogic->m_userItem.isEmpty());
    EXPECT_EQ(logic->m_inactivityLockTime, 290);
    EXPECT_EQ(logic->m_numberOfPacs, 0);

    // Signed out already: only the status.
    signals.clear();
    loginUI.calls.clear();
    logic->localLogout();
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(loginUI.statuses(), (Pairs{{2, 2}}));
}

// A stored per-user value of the wrong type reads as 0 or the zero GUID with one warning naming
// the key; the sign-in goes on.
TEST_F(PellixViewerLogicLocalLoginTest, MistypedUserValuesReadAsZero) {
    const GUID ann = addLocalUser(Full, Password);
    const Item entry = localEntry(ann);
    Item wrong;
    wrong.addString("not a number");
    for (const char* key :
         {"numberOfPacs", "latestDataImport", "sharePoolGUID", "pacsUploadPoolGUID", "deviceGUID"})
        childKey(entry, key).store(wrong);
    qen::test::LogLines log;
    requestLocalLogin("ann", Password);
    logic->localLogin();
    EXPECT_TRUE(logic->m_localLoggedIn);
    EXPECT_EQ(logic->m_numberOfPacs, 0);
    EXPECT_EQ(logic->m_latestDataImport, 0);
    EXPECT_EQ(logic->m_localDeviceGUID, GUID());
    EXPECT_EQ(logic->m_repository->sharePoolGUID, GUID());
    EXPECT_EQ(logic->m_repository->pacsUploadPoolGUID, GUID());
    for (const char* key :
         {"numberOfPacs", "latestDataImport", "sharePoolGUID", "pacsUploadPoolGUID", "deviceGUID"})
        EXPECT_EQ(log.count(qen::logging::Warning, std::string("'") + key + "'"), 1) << key;
    EXPECT_EQ(log.count(qen::logging::Warning, "not a number"), 0);
}

// An account that may sign in only through an external app: outside external-app mode the
// sign-in is aborted, the stored password reset, both sessions end; in the mode it succeeds. The
// same holds when the options first arrive from the server.
TEST_F(PellixViewerLogicLocalLoginTest, ExternalAppAccountsSignInOnlyInExternalAppMode) {
    const GUID ann = addLocalUser(Full, Password);
    Item options;
    options.addString("external_app_user");
    options.addInteger(1);
    childKey(localEntry(ann), "options").store(options);

    requestLocalLogin("ann", Password);
    qen::test::LogLines log;
    logic->localLogin();
    EXPECT_FALSE(logic->m_localLoggedIn);
    EXPECT_EQ(log.count(qen::logging::Warning, "trying to login with external app user account. Aborting"),
              1);
    EXPECT_EQ(loginUI.statuses(), (Pairs{{2, 2}, {2, 5}, {4, 12}, {4, 5}}));
    EXPECT_EQ(messages, (std::vector<std::pair<int, std::string>>{{0, "Authentication failed (t)"}}));
    EXPECT_FALSE(logic->m_remoteLoginWanted);
    qen::String error;
    EXPECT_FALSE(logic->m_clientUserTable->userVerifyPassword(localEntry(ann), Password, error));

    // In external-app mode (the stored password was reset: a trusted login here).
    clearRecords();
    logic->m_externalAppMode = 1;
    requestLocalLogin("ann", "");
    logic->m_localLoginTrusted = true;
    logic->localLogin();
    EXPECT_TRUE(logic->m_localLoggedIn);
    EXPECT_EQ(loginUI.statuses(), (Pairs{{1, 1}}));

    // Options arriving from the server for a user signed in outside the mode.
    logic->m_externalAppMode = 0;
    logic->m_options.clear();
    clearRecords();
    logic->slotRemoteOptionsGetResult(&options);
    EXPECT_FALSE(logic->m_localLoggedIn);
    EXPECT_EQ(loginUI.statuses(), (Pairs{{2, 2}, {2, 5}, {4, 12}, {4, 5}}));
}

// The lock time by passcode and foreground: the session locks only once the elapsed calendar time
// exceeds it; (2, 3) comes once, the external-app reset on every expired tick until an action.
TEST_F(PellixViewerLogicLocalLoginTest, LocksOnlyAfterTheLockTime) {
    struct Case {
        bool passcode;
        bool background;
        int64_t limit; // seconds
    };
    static bool s_passcode = false;
    system().delegateIsDevicePinSecured.connect(+[]() { return s_passcode; });
    for (const Case& c :
         {Case{true, false, 100}, Case{true, true, 50}, Case{false, false, 30}, Case{false, true, 20}}) {
        SCOPED_TRACE(std::to_string(c.passcode) + "/" + std::to_string(c.background));
        s_passcode = c.passcode;
        system().backgroundMode = false;
        logic->localLogout();
        logic->m_clientUserTable->mappingDelete(Full);
        signedIn();
        Item options;
        for (auto [key, value] :
             {std::pair{"inactivity_lock_time", 100}, std::pair{"background_mode_lock_time", 50},
              std::pair{"inactivity_lock_time_without_passcode", 30},
              std::pair{"background_mode_lock_time_without_passcode", 20}}) {
            options.addString(key);
            options.addInteger(value);
        }
        logic->m_options = options;
        logic->applyAutolockTime();
        system().backgroundMode = c.background;
        logic->userAction();
        clearRecords();

        // Exactly the limit: nothing (the frame clock moves on a little only).
        advanceUTC(c.limit * TicksPerSecond);
        tick(10);
        EXPECT_FALSE(logic->m_localLocked);
        EXPECT_TRUE(loginUI.statuses().empty());
        EXPECT_EQ(externalResets, 0);

        advanceUTC(1);
        tick(10);
        tick(10);
        tick(10);
        EXPECT_TRUE(logic->m_localLocked);
        EXPECT_TRUE(logic->m_localLoggedIn);
        EXPECT_FALSE(logic->userCanAccessUI());
        EXPECT_EQ(loginUI.statuses(), (Pairs{{2, 3}}));
        EXPECT_EQ(externalResets, 3);

        logic->userAction();
        tick(10);
        EXPECT_EQ(externalResets, 3);
        EXPECT_EQ(loginUI.statuses(), (Pairs{{2, 3}}));
    }
}

// Inactivity is measured on the frame clock too: a wall clock set back does not postpone the
// lock.
TEST_F(PellixViewerLogicLocalLoginTest, WallClockSetBackDoesNotPostponeTheLock) {
    signedIn();
    logic->userAction();
    advanceUTC(-3600 * TicksPerSecond);
    tick(290 * 1000);
    EXPECT_FALSE(logic->m_localLocked);
    tick(1);
    EXPECT_TRUE(logic->m_localLocked);
    EXPECT_EQ(loginUI.statuses(), (Pairs{{2, 3}}));
}

// userCanAccessUI needs a signed-in, unlocked session in the foreground.
TEST_F(PellixViewerLogicLocalLoginTest, UserCanAccessUI) {
    EXPECT_FALSE(logic->userCanAccessUI());
    signedIn();
    EXPECT_TRUE(logic->userCanAccessUI());
    system().backgroundMode = true;
    EXPECT_FALSE(logic->userCanAccessUI());
    system().backgroundMode = false;
    logic->m_localLocked = true;
    EXPECT_FALSE(logic->userCanAccessUI());
}

// login with the locked user's own login and password unlocks without a new local login; with
// another password the local user is signed out first and a new local login is requested.
TEST_F(PellixViewerLogicLocalLoginTest, LoginAgainUnlocksOrSignsOut) {
    signedIn();
    logic->m_localLocked = true;
    logic->login(Server, "ann", Password, nullptr);
    EXPECT_FALSE(logic->m_localLocked);
    EXPECT_TRUE(logic->m_localLoggedIn);
    EXPECT_FALSE(logic->m_localLoginRequested);
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(loginUI.statuses(), (Pairs{{4, 12}, {3, 11}}));

    clearRecords();
    logic->m_localLocked = true;
    logic->login(Server, "ann", "another password", nullptr);
    EXPECT_FALSE(logic->m_localLoggedIn);
    EXPECT_TRUE(logic->m_localLoginRequested);
    EXPECT_FALSE(logic->m_localLocked);
    EXPECT_EQ(signals, (std::vector<std::string>{"login", "options", "pacs:0"}));
    EXPECT_EQ(loginUI.statuses(), (Pairs{{2, 2}, {4, 12}, {3, 11}}));
    logic->localLogin();
    EXPECT_EQ(loginUI.statuses().back(), (std::pair<int, int>{2, 5}));
}

// The local password check, and forgetting stored logins: the user's record stays while another
// login maps to it.
TEST_F(PellixViewerLogicLocalLoginTest, PasswordCheckAndStoredLogins) {
    EXPECT_FALSE(logic->verifyPasswordLocally(Password));
    const GUID ann = signedIn();
    EXPECT_TRUE(logic->verifyPasswordLocally(Password));
    EXPECT_FALSE(logic->verifyPasswordLocally("not it"));
    EXPECT_FALSE(logic->verifyPasswordLocally(nullptr));

    const char* second = "qsp://other.example.org:ann";
    ASSERT_TRUE(logic->m_clientUserTable->mappingCreate(second, ann));
    logic->deleteLocalLogin(Full);
    GUID found;
    qen::String error;
    EXPECT_FALSE(logic->m_clientUserTable->mappingFind(Full, found, error));
    Item entry;
    EXPECT_TRUE(logic->m_clientUserTable->entryFind(ann, entry, error));
    logic->deleteLocalLogin(second);
    EXPECT_FALSE(logic->m_clientUserTable->entryFind(ann, entry, error));
    logic->deleteLocalLogin("qsp://nowhere:nobody");
    logic->deleteLocalLogin(nullptr);
}

// A password change needs a ready connection.
TEST_F(PellixViewerLogicLocalLoginTest, ChangePasswordNeedsAReadyConnection) {
    EXPECT_FALSE(logic->userChangePassword(Password, "Fresh-Local-9"));
    signedIn();
    EXPECT_FALSE(logic->userChangePassword(Password, "Fresh-Local-9"));
    EXPECT_FALSE(logic->isPasswordChangePending());
    EXPECT_TRUE(logic->verifyPasswordLocally(Password));
}

// Clearing a password wipes its bytes: the local logout, the full remote logout.
TEST_F(PellixViewerLogicLocalLoginTest, ClearedSecretsAreWiped) {
    static std::vector<std::string> s_seen;
    s_seen.clear();
    qen::internal::setWipeObserver(
        +[](const char* storage, size_t capacity) { s_seen.emplace_back(storage, capacity); });
    logic->m_localPassword = "a local password long enough for the heap";
    logic->m_password = "a server password long enough for the heap";
    logic->m_pin = "a PIN that is long enough for the heap too";
    logic->localLogout();
    logic->remoteLogout(false);
    qen::internal::setWipeObserver(nullptr);
    EXPECT_TRUE(logic->m_localPassword.empty());
    EXPECT_TRUE(logic->m_password.empty());
    EXPECT_TRUE(logic->m_pin.empty());
    int longWipes = 0;
    for (const std::string& seen : s_seen) {
        EXPECT_EQ(seen.find_first_not_of('\0'), std::string::npos);
        longWipes += seen.size() >= 40;
    }
    EXPECT_EQ(longWipes, 3);
}

// A stored session resumes in a second logic over the same file: trusted local login on the
// first tick, unlocked only while "localLocked" is 0 and the stored last action is recent enough
// for the user's lock time; otherwise locked. Without a user nothing resumes.
TEST_F(PellixViewerLogicLocalLoginTest, StoredSessionResumesOnTheFirstTick) {
    struct Case {
        const char* name;
        std::function<void(PellixViewerLogic&)> change; // on the first logic, after its save
        int64_t later;                                  // seconds between the runs
        bool resumed;
        bool locked;
    };
    auto config = [](PellixViewerLogic& l, const char* name) {
        Item key = l.m_rootItem;
        key.addString("config");
        key.addString(name);
        return key;
    };
    const std::vector<Case> cases = {
        {"recent", [](PellixViewerLogic&) {}, 10, true, false},
        {"stored locked", [&](PellixViewerLogic& l) { config(l, "localLocked").store(integerItem(1)); }, 10,
         true, true},
        {"no lock flag", [&](PellixViewerLogic& l) { config(l, "localLocked").remove(); }, 10, true, true},
        {"exactly the lock time", [](PellixViewerLogic&) {}, 290, true, false},
        {"expired", [](PellixViewerLogic&) {}, 291, true, true},
        {"stamp in the future",
         [&](PellixViewerLogic& l) {
             config(l, "lastUserAction").store(integerItem(Start + 3600 * TicksPerSecond));
         },
         0, true, true},
        {"the user's own lock time",
         [&](PellixViewerLogic& l) {
             Item options;
             options.addString("inactivity_lock_time_without_passcode");
             options.addInteger(1000);
             childKey(l.m_localUserItem, "options").store(options);
         },
         500, true, false},
        {"no user",
         [&](PellixViewerLogic& l) {
             Item empty;
             empty.addString("");
             config(l, "username").store(empty);
         },
         10, false, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logic = nullptr;
        const std::string directory = "resume" + std::to_string(++round);
        temp.makeDirectory(directory);
        work = temp / directory;
        setUTC(Start);
        logic = makeLogic();
        signedIn();
        logic->m_serverURL = Server;
        logic->userAction();
        ASSERT_TRUE(logic->saveConfig());
        c.change(*logic);
        logic = nullptr;

        advanceUTC(c.later * TicksPerSecond);
        logic = makeLogic();
        clearRecords();
        EXPECT_EQ(logic->m_localLoginRequested, c.resumed);
        tick();
        EXPECT_EQ(logic->m_localLoggedIn, c.resumed);
        EXPECT_EQ(logic->m_localLocked, c.locked);
        if (c.resumed) {
            EXPECT_EQ(loginUI.statuses(), (Pairs{{1, c.locked ? 3 : 1}}));
            EXPECT_EQ(signals.front(), "login");
            EXPECT_TRUE(logic->m_remoteLoginWanted);
            EXPECT_TRUE(logic->m_remoteDeviceLogin);
        } else {
            EXPECT_TRUE(loginUI.statuses().empty());
            EXPECT_FALSE(logic->m_remoteLoginWanted);
        }
    }
}

// New credentials given before the first tick replace the pending resume: the password login
// opens the session even though the stored last action is long past.
TEST_F(PellixViewerLogicLocalLoginTest, LoginBeforeTheFirstTickReplacesTheResume) {
    signedIn();
    logic->m_serverURL = Server;
    logic->userAction();
    ASSERT_TRUE(logic->saveConfig());
    logic = nullptr;
    advanceUTC(3600 * TicksPerSecond);
    logic = makeLogic();
    ASSERT_TRUE(logic->m_localLoginTrusted);
    clearRecords();
    logic->login(Server, "ann", Password, nullptr);
    logic->localLogin();
    EXPECT_TRUE(logic->m_localLoggedIn);
    EXPECT_FALSE(logic->m_localLocked);
    EXPECT_EQ(loginUI.statuses().back(), (std::pair<int, int>{1, 1}));
}

// The sign-in applies the user's stored settings and announces them; a value of the wrong type
// keeps the default.
TEST_F(PellixViewerLogicLocalLoginTest, SignInAppliesTheUsersSettings) {
    const GUID ann = addLocalUser(Full, Password);
    const Item settings = childKey(localEntry(ann), "settings");
    childKey(settings, "notifications").store(integerItem(2));
    Item wrong;
    wrong.addString("3");
    childKey(settings, "autoDownload").store(wrong);
    std::vector<qen::PellixViewerLogic::UserSettings> announced;
    logic->signalUserSettings.connect(
        [&](const PellixViewerLogic::UserSettings* s) { announced.push_back(*s); });
    requestLocalLogin("ann", Password);
    logic->localLogin();
    EXPECT_EQ(logic->m_userSettings.notifications, 2);
    EXPECT_EQ(logic->m_userSettings.autoDownload, 1);
    EXPECT_TRUE(logic->m_notificationManager->m_dataEnabled);
    EXPECT_EQ(logic->m_repository->autoDownloadMask, 1);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].notifications, 2);

    childKey(settings, "autoDownload").store(integerItem(3));
    logic->localLogout();
    EXPECT_FALSE(logic->m_notificationManager->m_dataEnabled);
    requestLocalLogin("ann", Password);
    logic->localLogin();
    EXPECT_EQ(logic->m_repository->autoDownloadMask, 3);
}

} // namespace
