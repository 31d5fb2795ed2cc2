// qen::PellixViewerLogic's launch URLs: "emrv1" (credentials to the sign-in screen and the
// sign-in, external-app texts, mode and status bar; a question first when it names another
// server; a missing password asked for), "pin" (a pending PIN step filled), refusals
// that change nothing, the reset of external-app mode, and log lines without any URL value. The
// sign-in itself runs against the loopback fixture's serving host, which also announces the
// version that the environment check reads.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenSystem.h"
#include "core/system/qenVersion.h"
#include "core/types/qenWipe.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenScriptedService.h"
#include "net/qenStoreProtocol.h"
#include "pellix/qenPellixTesting.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenLogLines.h"
#include "support/qenLoopbackFixture.h"
#include "support/qenServerUsers.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using qen::PellixViewerLogic;
using qen::SmartPointer;

constexpr const char* OlgaPassword = "Olga-Launch-Secret-7";

// The status bar delegates and the reset signal, in the order they came.
class ShellRecorder : public qen::Object {
    QEN_OBJECT(ShellRecorder)

public:
    void show() { events.push_back("show"); }
    void hide() { events.push_back("hide"); }
    std::vector<std::string> events;
};

class PellixViewerLogicLaunchTest : public qen::test::LoopbackTest {
protected:
    void SetUp() override {
        LoopbackTest::SetUp();
        serverUsers = std::make_unique<qen::test::ServerUsers>(*serverHost);
        serverUsers->add("olga", OlgaPassword);
        for (const char* name : {"userstore", "optionsstore", "repository", "audiorepositoryservice",
                                 "remotequeryretrieve", "phone", "contactlist", "SyncEventLog"}) {
            services[name] = new qen::test::ScriptedService(name);
            serverHost->registerService(services[name].get());
        }
        temp.makeDirectory("work");
        logic = new PellixViewerLogic((temp / "work").c_str(), nullptr, &loginUI);
        logic->m_network = new qen::CFSNetwork;
        logic->m_host->addNetwork(logic->m_network.get());
        clientHost = logic->m_host;
        clientNetwork = logic->m_network;
        system().delegateShowStatusBar.connect(&shell, &ShellRecorder::show);
        system().delegateHideStatusBar.connect(&shell, &ShellRecorder::hide);
        logic->signalExternalAppModeReset.connect([this] { shell.events.push_back("reset"); });
    }
    void TearDown() override {
        if (logic && logic->m_peer)
            logic->m_peer->close(qen::NetCode::ClosedLocally);
        pump();
        clientHost = nullptr;
        clientNetwork = nullptr;
        logic = nullptr;
        services.clear();
        LoopbackTest::TearDown();
    }

    // The external-app texts in declaration order.
    std::vector<std::string> texts() const {
        return {logic->m_externalAppUsername,  logic->m_externalAppPassword, logic->m_externalAppReserved,
                logic->m_externalAppPatientID, logic->m_externalAppStudyID,  logic->m_externalAppStudyUID,
                logic->m_externalAppSeriesID,  logic->m_externalAppSeriesUID};
    }
    // The next connection attempt, then pumps (bounded) until the logic is ready and signed in
    // locally, or has given the sign-in up.
    bool dialAndSettle() {
        pump(PellixViewerLogic::ConnectAttemptInterval + 1);
        return pumpUntil([&] {
            return (logic->m_peer && logic->m_peer->isReady() && logic->m_remoteReadyHandled &&
                    logic->m_localLoggedIn) ||
                   !logic->m_remoteLoginWanted;
        });
    }
    const qen::test::FakeLoginUI::Call* lastCall(const char* operation) const {
        for (auto it = loginUI.calls.rbegin(); it != loginUI.calls.rend(); ++it)
            if (it->operation == operation)
                return &*it;
        return nullptr;
    }

    qen::test::PellixTexts pellixTexts;
    qen::test::TemporaryDirectory temp;
    qen::test::FakeLoginUI loginUI;
    ShellRecorder shell;
    SmartPointer<PellixViewerLogic> logic;
    std::unique_ptr<qen::test::ServerUsers> serverUsers;
    std::map<std::string, SmartPointer<qen::test::ScriptedService>> services;
};

// Values that must never reach a log line: passwords, user names, patient, study and series texts.
const std::vector<std::string>& secretValues() {
    static const std::vector<std::string> values = {"Geheim-1", "olga", "0012345", "ST-77",
                                                    "4.5.6",    "SE-9", "9.8.7"};
    return values;
}

// The non-empty query values of a URL as written there (encoded or not), split by hand.
std::vector<std::string> writtenQueryValues(const std::string& url) {
    std::vector<std::string> values;
    const size_t query = url.find('?');
    if (query == std::string::npos)
        return values;
    size_t start = query + 1;
    while (start <= url.size()) {
        const size_t end = std::min(url.find('&', start), url.size());
        const std::string pair = url.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos && equals + 1 < pair.size())
            values.push_back(pair.substr(equals + 1));
        start = end + 1;
    }
    return values;
}

// No line written while the URL was handled holds a secret value, a value of the URL's query as
// written, or one of the decoded values given.
void expectNoValueLogged(qen::test::LogLines& log, const std::string& url = {},
                         const std::vector<std::string>& decoded = {}) {
    std::vector<std::string> values = secretValues();
    for (const std::vector<std::string>& more : {writtenQueryValues(url), decoded})
        for (const std::string& value : more)
            if (!value.empty())
                values.push_back(value);
    for (const auto& line : log.lines())
        for (const std::string& value : values)
            EXPECT_EQ(line.text.find(value), std::string::npos) << value << " in: " << line.text;
}

struct EmrRow {
    const char* label;
    std::string url;
    bool anyServer; // the device setting that signs in to any server
    std::string server;
    std::string username;
    bool hasPassword;
    bool signInStarted;
    std::vector<std::string> texts; // patient, study ID, study UID, series ID, series UID
};

// The configured server is "qsp://host.example:32000".
TEST_F(PellixViewerLogicLaunchTest, EmrURLFillsTheScreenSignsInAndSetsTheTexts) {
    const std::string configured = "qsp://host.example:32000";
    const std::vector<EmrRow> rows = {
        {"long keys, default port",
         "pellix://host.example/emrv1?username=olga&pw=Geheim-1&patientid=0012345&studyid=ST-77&"
         "studyuid=1.2.3,4.5.6&seriesid=SE-9&seriesuid=9.8.7",
         false,
         configured,
         "olga",
         true,
         true,
         {"0012345", "ST-77", "4.5.6", "SE-9", "9.8.7"}},
        {"short keys, two commas",
         "pellix://host.example:32000/emrv1?u=olga&p=Geheim-1&pid=0012345&stid=ST-77&sid=a,b,c&seid=SE-9&"
         "seuid=9.8.7",
         false,
         configured,
         "olga",
         true,
         true,
         {"0012345", "ST-77", "b,c", "SE-9", "9.8.7"}},
        {"long wins over short, empty long yields",
         "pellix://host.example/emrv1?username=olga&u=other&pw=&p=Geheim-1&studyuid=4.5.6&sid=x,y",
         false,
         configured,
         "olga",
         true,
         true,
         {"", "", "4.5.6", "", ""}},
        {"keys in any case, percent and plus decoded",
         "pellix://host.example/emrv1?U=olga&P=Geheim-1&PID=00%312+3",
         false,
         configured,
         "olga",
         true,
         true,
         {"0012 3", "", "", "", ""}},
        {"user without password starts no sign-in",
         "pellix://host.example/emrv1?u=olga&pid=0012345",
         false,
         configured,
         "olga",
         false,
         false,
         {"0012345", "", "", "", ""}},
        {"other server with the device setting",
         "pellix://other.example:4000/emrv1?u=olga&p=Geheim-1",
         true,
         "qsp://other.example:4000",
         "olga",
         true,
         true,
         {"", "", "", "", ""}},
    };
    for (const EmrRow& row : rows) {
        SCOPED_TRACE(row.label);
        logic->m_serverURL = configured;
        logic->m_deviceSettings.launchUrlAutoSignInAnyServer = row.anyServer;
        loginUI.calls.clear();
        shell.events.clear();
        qen::test::LogLines log;
        logic->processURL(row.url);

        const auto* fill = lastCall("fillCredentials");
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->serverURL, row.server);
        EXPECT_EQ(fill->username, row.username);
        EXPECT_EQ(fill->hasPassword, row.hasPassword);
        EXPECT_EQ(logic->m_serverURL, row.server);
        EXPECT_EQ(logic->m_username, row.username);
        EXPECT_EQ(logic->m_localLoginRequested, row.signInStarted);
        EXPECT_EQ(logic->m_remoteLoginWanted, row.signInStarted);
        EXPECT_EQ(logic->getExternalAppMode(), 1);
        std::vector<std::string> expected = {row.username, "", ""};
        expected.insert(expected.end(), row.texts.begin(), row.texts.end());
        EXPECT_EQ(texts(), expected);
        // Reset first (by processURL and by logout), the status bar shown last.
        ASSERT_FALSE(shell.events.empty());
        EXPECT_EQ(shell.events.front(), "hide");
        EXPECT_EQ(shell.events.back(), "show");
        EXPECT_EQ(log.count(qen::logging::Info, "EMR mode enabled."), 1);
        EXPECT_EQ(
            log.count(qen::logging::Info, "Attention: Ignoring leading zeros for PatientID in EMR mode."), 1);
        EXPECT_EQ(log.count(qen::logging::Info, ", parser->m_path=emrv1"), 1);
        std::vector<std::string> decoded = row.texts;
        decoded.push_back(row.username);
        expectNoValueLogged(log, row.url, decoded);
    }
}

// The line keeps the URL's shape: scheme, host, port, path and the key names, no value.
TEST_F(PellixViewerLogicLaunchTest, URLLineShowsTheShapeWithoutValues) {
    logic->m_serverURL = "qsp://host.example:32000";
    qen::test::LogLines log;
    const std::string url = "pellix://host.example:32000/emrv1?username=olga&pw=Geheim-1&pid=0012345";
    logic->processURL(url);
    EXPECT_EQ(log.count(qen::logging::Info,
                        "URL: pellix://host.example:32000/emrv1?pid&pw&username, parser->m_path=emrv1"),
              1u);
    expectNoValueLogged(log, url);
}

// A second "emrv1" clears every text of the first before it sets its own.
TEST_F(PellixViewerLogicLaunchTest, SecondEmrURLClearsTheFirstsTexts) {
    logic->m_serverURL = "qsp://host.example:32000";
    logic->processURL("pellix://host.example/emrv1?u=olga&p=Geheim-1&pid=0012345&sid=4.5.6&seuid=9.8.7");
    logic->processURL("pellix://host.example/emrv1?u=olga&p=Geheim-1&stid=ST-77");
    EXPECT_EQ(texts(), (std::vector<std::string>{"olga", "", "", "", "ST-77", "", "", ""}));
    EXPECT_EQ(logic->getExternalAppMode(), 1);
}

// Without the device setting a URL naming another server (or any server while none is
// configured) changes nothing until the user answers the question it raises: dropped, nothing
// happens; confirmed, it is applied as one for the configured server.
TEST_F(PellixViewerLogicLaunchTest, OtherServerWaitsForTheUsersAnswer) {
    std::vector<std::pair<std::string, std::string>> asked;
    logic->signalLaunchNeedsConfirmation.connect([&](const qen::String& link, const qen::String& configured) {
        asked.emplace_back(link, configured);
    });
    for (const char* configured : {"qsp://host.example:32000", ""}) {
        for (bool confirmed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "configured '" << configured << "', " << confirmed);
            logic->resetExternalAppMode();
            shell.events.clear();
            logic->m_serverURL = configured;
            logic->m_username = "olga";
            logic->m_remoteLoginWanted = true;
            loginUI.calls.clear();
            shell.events.clear();
            asked.clear();
            qen::test::LogLines log;
            const std::string url = "pellix://evil.example/emrv1?u=olga&p=Geheim-1&pid=0012345";
            logic->processURL(url);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0],
                      std::make_pair(std::string("qsp://evil.example:32000"), std::string(configured)));
            EXPECT_TRUE(logic->hasPendingLaunch());
            EXPECT_TRUE(loginUI.calls.empty());
            EXPECT_EQ(logic->m_serverURL, configured);
            EXPECT_TRUE(logic->m_remoteLoginWanted);
            EXPECT_EQ(logic->getExternalAppMode(), 0);
            EXPECT_EQ(texts(), std::vector<std::string>(8));
            EXPECT_TRUE(shell.events.empty());

            logic->answerPendingLaunch(confirmed);
            EXPECT_FALSE(logic->hasPendingLaunch());
            expectNoValueLogged(log, url);
            if (!confirmed) {
                EXPECT_TRUE(loginUI.calls.empty());
                EXPECT_EQ(logic->m_serverURL, configured);
                EXPECT_EQ(logic->getExternalAppMode(), 0);
                continue;
            }
            const auto* fill = lastCall("fillCredentials");
            ASSERT_NE(fill, nullptr);
            EXPECT_EQ(fill->serverURL, "qsp://evil.example:32000");
            EXPECT_TRUE(fill->hasPassword);
            EXPECT_EQ(logic->m_serverURL, "qsp://evil.example:32000");
            EXPECT_TRUE(logic->m_remoteLoginWanted);
            EXPECT_EQ(logic->getExternalAppMode(), 1);
            EXPECT_EQ(logic->m_externalAppPatientID, "0012345");
            // A second answer finds nothing waiting.
            logic->m_serverURL = configured;
            logic->answerPendingLaunch(true);
            EXPECT_EQ(logic->m_serverURL, configured);
        }
    }
}

// A link with a user and no password makes no attempt: the sign-in screen is told the password
// is missing (so it leaves its progress display and asks for it), and the link's texts wait for
// the sign-in the user completes on the screen.
TEST_F(PellixViewerLogicLaunchTest, UserWithoutPasswordAsksForItAndKeepsTheTextsForTheSignIn) {
    const std::string uri = serverURI();
    logic->m_serverURL = uri;
    const std::string hostPort = uri.substr(std::string("qsp://").size());
    qen::test::LogLines log;
    logic->processURL("pellix://" + hostPort + "/emrv1?u=olga&pid=0012345");
    const std::vector<std::pair<int, int>> statuses = loginUI.statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), std::make_pair(4, 4)) << "the screen must not stay on its progress display";
    EXPECT_FALSE(logic->m_remoteLoginWanted);
    pump(PellixViewerLogic::ConnectAttemptInterval + 1);
    EXPECT_EQ(logic->m_peer, nullptr);

    // The user types the password on the screen, which signs in with the form's values.
    logic->login(uri, "olga", OlgaPassword, nullptr);
    ASSERT_TRUE(dialAndSettle());
    EXPECT_TRUE(logic->m_localLoggedIn);
    EXPECT_EQ(logic->getExternalAppMode(), 1);
    EXPECT_EQ(logic->m_externalAppPatientID, "0012345");
    for (const auto& line : log.lines())
        for (const char* value : {OlgaPassword, "0012345"})
            EXPECT_EQ(line.text.find(value), std::string::npos) << line.text;
}

// Refused URLs change nothing: no screen call, mode, texts, server and user as they were.
TEST_F(PellixViewerLogicLaunchTest, RefusedURLsChangeNothing) {
    struct Row {
        std::string url;
        const char* line;
    };
    const std::vector<Row> rows = {
        {"pellix://host.example/EMRV1?u=olga&p=Geheim-1", "invalid path for external app mode"},
        {"pellix://host.example/emrv1/x?u=olga&p=Geheim-1", "invalid path for external app mode"},
        {"pellix:///emrv1?u=olga&p=Geheim-1", "invalid emrv1 launch URL: no host"},
        {"pellix://host.example:0/emrv1?u=olga&p=Geheim-1", "invalid emrv1 launch URL: port out of range"},
        {"pellix://host.example:65536/emrv1?u=olga&p=Geheim-1",
         "invalid emrv1 launch URL: port out of range"},
        {"pellix://host.example:0065535/emrv1?u=olga", "invalid emrv1 launch URL: port out of range"},
        {"not a uri \x01 Geheim-1", "launch URL could not be decoded"},
        {"pellix://host.example/emrv1?u=olga&p=" + std::string(PellixViewerLogic::MaxLaunchURLBytes, 'G'),
         "launch URL refused: longer than 8192 bytes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        logic->m_serverURL = "qsp://host.example:32000";
        logic->m_username = "olga";
        logic->m_remoteLoginWanted = true;
        logic->m_externalAppMode = 1;
        logic->m_externalAppPatientID = "0012345";
        loginUI.calls.clear();
        shell.events.clear();
        qen::test::LogLines log;
        logic->processURL(row.url);
        EXPECT_TRUE(loginUI.calls.empty());
        EXPECT_TRUE(shell.events.empty());
        EXPECT_EQ(logic->getExternalAppMode(), 1);
        EXPECT_EQ(logic->m_externalAppPatientID, "0012345");
        EXPECT_EQ(logic->m_serverURL, "qsp://host.example:32000");
        EXPECT_EQ(logic->m_username, "olga");
        EXPECT_TRUE(logic->m_remoteLoginWanted);
        size_t matching = 0;
        for (const auto& line : log.lines())
            matching += line.text.find(row.line) != std::string::npos;
        EXPECT_EQ(matching, 1u);
        expectNoValueLogged(log, row.url);
    }
}

// "pin" acts only for the configured user while the server's PIN step is pending.
TEST_F(PellixViewerLogicLaunchTest, PinURLFillsOnlyAPendingStepOfTheConfiguredUser) {
    struct Row {
        const char* label;
        std::string query;
        bool pending;
        bool filled;
        bool malformed;
    };
    // "olga" is 6F6C6761, "1234" is 31323334.
    const std::vector<Row> rows = {
        {"configured user, step pending", "login=6f6c6761&pin=31323334", true, true, false},
        {"keys in upper case", "LOGIN=6F6C6761&PIN=31323334", true, true, false},
        {"no step pending", "login=6f6c6761&pin=31323334", false, false, false},
        {"another user", "login=6f6c6762&pin=31323334", true, false, false},
        {"no login", "pin=31323334", true, false, false},
        {"odd length", "login=6f6c676&pin=31323334", true, false, true},
        {"not hex", "login=6f6c6761&pin=3132333g", true, false, true},
        {"zero byte", "login=6f6c676100&pin=31323334", true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        logic->m_serverURL = "qsp://host.example:32000";
        logic->m_username = "olga";
        logic->m_pinRequestPassword = row.pending ? "Geheim-1" : "";
        loginUI.calls.clear();
        qen::test::LogLines log;
        const std::string url = "pellix://x/pin?" + row.query;
        logic->processURL(url);
        const auto* fill = lastCall("fillPin");
        if (row.filled) {
            ASSERT_NE(fill, nullptr);
            EXPECT_EQ(fill->serverURL, "qsp://host.example:32000");
            EXPECT_EQ(fill->username, "olga");
            EXPECT_TRUE(fill->hasPassword);
            EXPECT_TRUE(fill->hasPin);
            // The pending password went to the screen and is gone.
            EXPECT_TRUE(logic->m_pinRequestPassword.empty());
        } else {
            EXPECT_EQ(fill, nullptr);
            EXPECT_EQ(logic->m_pinRequestPassword.empty(), !row.pending);
        }
        EXPECT_EQ(log.count(qen::logging::Warning, "pin launch URL refused: malformed hex"),
                  row.malformed ? 1 : 0);
        EXPECT_EQ(logic->getExternalAppMode(), 0);
        // The hex as written, the PIN and the other login decoded, and the pending password.
        expectNoValueLogged(log, url, {"1234", "olgb"});
    }
}

// The URL's password and PIN, and the pending password handed to the PIN step, are wiped once
// handed on: the parser's copies and the logic's own.
TEST_F(PellixViewerLogicLaunchTest, HandedOnSecretsAreWiped) {
    static std::vector<std::string> s_seen;
    const std::string password(48, 'S');
    const std::string pinHex(96, '7'); // 48 bytes of "w"
    const std::string pending(48, 'P');
    struct Row {
        const char* label;
        std::string url;
        int answer; // to the question of another server: -1 none, 0 drop, 1 confirm
        size_t longWipes;
    };
    const std::vector<Row> rows = {
        // The URI library's block of the query value, the parser's value and the logic's copy.
        {"emrv1, same server", "pellix://host.example/emrv1?u=olga&p=" + password, -1, 3},
        // The copy waits with the question, and is wiped whichever the answer.
        {"emrv1, other server, unanswered", "pellix://other.example/emrv1?u=olga&p=" + password, -1, 2},
        {"emrv1, other server, dropped", "pellix://other.example/emrv1?u=olga&p=" + password, 0, 3},
        {"emrv1, other server, confirmed", "pellix://other.example/emrv1?u=olga&p=" + password, 1, 3},
        // The URI library's block and the parser's hex, the decoded PIN and the pending password.
        {"pin", "pellix://x/pin?login=6f6c6761&pin=" + pinHex, -1, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        logic->m_serverURL = "qsp://host.example:32000";
        logic->m_username = "olga";
        logic->m_pinRequestPassword = pending;
        s_seen.clear();
        qen::internal::setWipeObserver(
            +[](const char* storage, size_t capacity) { s_seen.emplace_back(storage, capacity); });
        logic->processURL(row.url);
        if (row.answer >= 0)
            logic->answerPendingLaunch(row.answer == 1);
        qen::internal::setWipeObserver(nullptr);
        size_t longWipes = 0;
        for (const std::string& seen : s_seen) {
            EXPECT_EQ(seen.find_first_not_of('\0'), std::string::npos);
            longWipes += seen.size() >= 48;
        }
        EXPECT_EQ(longWipes, row.longWipes);
        // Keep the next row's session apart from what this one started: fresh storage, so no
        // later wipe counts this row's.
        logic->answerPendingLaunch(false);
        qen::String().swap(logic->m_password);
        qen::String().swap(logic->m_localPassword);
    }
}

// The reset clears the eight texts, leaves the mode, hides the bar and signals last; the complete
// sign-out and the automatic lock reset.
TEST_F(PellixViewerLogicLaunchTest, ResetClearsEverythingAndSignalsLast) {
    for (const char* how : {"reset", "logout", "lock"}) {
        SCOPED_TRACE(how);
        logic->m_serverURL = "qsp://host.example:32000";
        logic->processURL("pellix://host.example/emrv1?u=olga&p=Geheim-1&pid=0012345&stid=ST-77&sid=4.5.6&"
                          "seid=SE-9&seuid=9.8.7");
        logic->m_externalAppPassword = "stale";
        logic->m_externalAppReserved = "stale";
        shell.events.clear();
        if (std::string(how) == "reset") {
            logic->resetExternalAppMode();
        } else if (std::string(how) == "logout") {
            logic->logout();
        } else {
            logic->m_inactivityLockTime = 1;
            logic->m_localLoggedIn = true;
            logic->m_localLocked = false;
            advanceClock(5000);
            logic->autoLock();
            logic->m_localLoggedIn = false;
        }
        EXPECT_EQ(logic->getExternalAppMode(), 0);
        EXPECT_EQ(texts(), std::vector<std::string>(8));
        ASSERT_GE(shell.events.size(), 2u);
        EXPECT_EQ(shell.events[shell.events.size() - 2], "hide");
        EXPECT_EQ(shell.events.back(), "reset");
    }
}

// Good credentials through the URL reach the serving host and a ready connection, in
// external-app mode, with no value in the log; the server's mark of an account that may sign in
// only through an external app is accepted in that mode.
TEST_F(PellixViewerLogicLaunchTest, GoodCredentialsReachReadyInExternalAppMode) {
    qen::Item options;
    options.addString("external_app_user");
    options.addInteger(1);
    SmartPointer<qen::Packet> reply(new qen::Packet(qen::StoreProtocol::GetSuccess, -1));
    reply->setItem("value", options);
    services["optionsstore"]->answerNextWith({reply});
    qen::test::LogLines log;
    logic->m_deviceSettings.launchUrlAutoSignInAnyServer = 1;
    const std::string uri = serverURI();
    const std::string hostPort = uri.substr(std::string("qsp://").size());
    logic->processURL("pellix://" + hostPort + "/emrv1?u=olga&p=" + OlgaPassword + "&pid=0012345");
    EXPECT_EQ(logic->m_serverURL, uri);
    ASSERT_TRUE(dialAndSettle());
    EXPECT_TRUE(logic->m_localLoggedIn);
    ASSERT_TRUE(pumpUntil([&] { return logic->getOptionAsInt("external_app_user", 0) == 1; }));
    EXPECT_TRUE(logic->m_localLoggedIn);
    EXPECT_EQ(log.count(qen::logging::Warning, "trying to login with external app user account"), 0);
    EXPECT_EQ(logic->getExternalAppMode(), 1);
    EXPECT_EQ(logic->m_externalAppPatientID, "0012345");
    EXPECT_TRUE(logic->m_externalAppPassword.empty());
    // The sign-in's own lines name the account; neither the password nor the patient appears.
    for (const auto& line : log.lines())
        for (const char* value : {OlgaPassword, "0012345"})
            EXPECT_EQ(line.text.find(value), std::string::npos) << line.text;
}

// The environment check reads the version the server announced at the last sign-in, which the
// root service stores under the signed-in user's record.
TEST_F(PellixViewerLogicLaunchTest, SignInRecordsTheServersVersionForTheEnvironmentCheck) {
    logic->login(serverURI(), "olga", OlgaPassword, nullptr);
    ASSERT_TRUE(dialAndSettle());
    ASSERT_TRUE(logic->m_localLoggedIn);
    qen::Item key = logic->m_localUserItem;
    key.addString("lastHostInformation");
    key.addString("version");
    const qen::Item* stored = key.fetch();
    ASSERT_NE(stored, nullptr);
    qen::String version;
    int pos = 0;
    ASSERT_TRUE(stored->decodeElementAsString(pos, version));
    EXPECT_EQ(version, qen::Version::getVersionString());

    bool osChanged = false, clientChanged = false, serverTooOld = true;
    qen::String serverVersionText = "stale";
    EXPECT_FALSE(logic->getEnviromentChanges(osChanged, serverVersionText, clientChanged, serverTooOld));
    EXPECT_TRUE(clientChanged);
    EXPECT_FALSE(serverTooOld);
    // The server runs this client's own version: nothing to warn about.
    EXPECT_EQ(serverVersionText, "");
}

} // namespace
