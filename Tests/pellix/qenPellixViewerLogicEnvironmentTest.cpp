// qen::PellixViewerLogic's environment markers under the signed-in user's record: what changed
// since the last acceptance (OS text from the System's delegate, the server's announced version,
// the client release), the acceptance itself, and the changelog marker.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenSystem.h"
#include "core/system/qenVersion.h"
#include "net/qenClientUserTable.h"
#include "pellix/qenPellixTesting.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using qen::Item;
using qen::PellixViewerLogic;
using qen::SmartPointer;
using qen::test::childKey;
using qen::test::storedInteger;

// Stands in for the device's OS text. It has static storage because the delegate is connected to a
// plain function, which can't reach the fixture's members; tests assign to it to play an OS
// update.
std::string g_osVersion;
const char* osVersion() {
    // The pointer stays valid only until g_osVersion is next assigned or changed.
    return g_osVersion.c_str();
}

// Each test starts with a logic that nobody is signed in to. Tests then call signIn(), write
// markers through record(), and query through changes().
class PellixViewerLogicEnvironmentTest : public qen::test::FrameClockTest {
public:
    void SetUp() override {
        FrameClockTest::SetUp();
        system().delegateGetDeviceOSVersion.connect(&osVersion);
        freshLogic();
    }
    // A logic over a new working directory, so nothing of an earlier one is stored.
    void freshLogic() {
        // Lets go of the previous logic before the next one is built, so the fixture never holds
        // two at a time.
        logic = nullptr;
        // The counter gives each call its own directory name, "work1", then "work2", within the
        // one temporary directory of the test.
        const std::string name = "work" + std::to_string(++logics);
        temp.makeDirectory(name);
        logic = new PellixViewerLogic((temp / name).c_str(), nullptr, &loginUI);
        // Undoes what an earlier table row did to the global, such as "" or "17.3", so each row
        // starts from the same OS text.
        g_osVersion = "17.2";
    }
    void TearDown() override {
        // The logic goes first, while the system and its OS delegate are still in place.
        logic = nullptr;
        system().delegateGetDeviceOSVersion.clear();
        FrameClockTest::TearDown();
    }

    // A local user "ann" signed in, with a record of her own.
    void signIn() {
        // localLogin() takes no arguments, so the account is created first and the request is then
        // laid out in the logic's fields. The full name given to mappingCreate must equal
        // m_localFullUsername, and both passwords must match. A failed ASSERT leaves only this
        // helper; the calling test runs on.
        const qen::GUID user = system().generateGUID();
        Item entry;
        qen::String error;
        ASSERT_TRUE(logic->m_clientUserTable->userCreate(user, entry, error)) << error;
        ASSERT_TRUE(logic->m_clientUserTable->userSetPassword(entry, "ann's password", error)) << error;
        ASSERT_TRUE(logic->m_clientUserTable->mappingCreate("qsp://pacs.example.org:ann", user));
        logic->m_username = "ann";
        logic->m_localFullUsername = "qsp://pacs.example.org:ann";
        logic->m_localPassword = "ann's password";
        logic->m_localLoginRequested = true;
        logic->m_localLocked = false;
        logic->localLogin();
        ASSERT_TRUE(logic->m_localLoggedIn);
        ASSERT_FALSE(logic->m_localUserItem.isEmpty());
    }
    // Builds a key below the signed-in user's record, so it is meaningful only after signIn() has
    // filled m_localUserItem.
    Item record(const char* name) const { return childKey(logic->m_localUserItem, name); }
    // What the root service stores at each remote sign-in.
    void announceServer(const char* version) const {
        Item value;
        value.addString(version);
        childKey(record("lastHostInformation"), "version").store(value);
    }
    void storeText(const char* name, const char* text) const {
        Item value;
        value.addString(text);
        record(name).store(value);
    }

    // The four results of one getEnviromentChanges call plus its return value, as one comparable
    // value. An empty serverVersionText means there is no server change to report.
    struct Changes {
        bool accepted;
        bool osChanged;
        std::string serverVersionText;
        bool clientChanged;
        bool serverTooOld;
        bool operator==(const Changes&) const = default;
    };
    Changes changes() const {
        // The outputs are preset to true and "stale", so an output the call fails to write shows
        // up as a mismatch wherever false or an empty text is expected.
        Changes out{};
        qen::String text = "stale";
        out.osChanged = out.clientChanged = out.serverTooOld = true;
        out.accepted = logic->getEnviromentChanges(out.osChanged, text, out.clientChanged, out.serverTooOld);
        out.serverVersionText = text;
        return out;
    }

    qen::test::TemporaryDirectory temp;
    qen::test::FakeLoginUI loginUI;
    SmartPointer<PellixViewerLogic> logic;
    int logics = 0;
};

// Lets a failed EXPECT_EQ print the fields by name instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const PellixViewerLogicEnvironmentTest::Changes& c) {
    return out << "{accepted " << c.accepted << ", os " << c.osChanged << ", server text '"
               << c.serverVersionText << "', client " << c.clientChanged << ", too old " << c.serverTooOld
               << "}";
}

TEST_F(PellixViewerLogicEnvironmentTest, ChangesSinceTheLastAcceptance) {
    using Fixture = PellixViewerLogicEnvironmentTest;
    struct Row {
        const char* label;
        // Runs with ann signed in, before the query.
        std::function<void(Fixture&)> before;
        Changes expected;
    };
    // Expected values read: accepted, OS changed, server text, client changed, server too old. A
    // fresh user has no markers, so the OS and client count as changed, but an empty OS text is
    // not reported as a change.
    const std::vector<Row> rows = {
        {"fresh user", [](Fixture&) {}, {false, true, "", true, false}},
        {"fresh user, no OS text", [](Fixture&) { g_osVersion = ""; }, {false, false, "", true, false}},
        {"after accepting",
         [](Fixture& f) { f.logic->acceptCurrentEnviroment(); },
         {true, false, "", false, false}},
        {"OS updated since",
         [](Fixture& f) {
             // Accepting stores "17.2", so the later "17.3" differs from the marker. The
             // acceptance itself still stands: accepted stays true beside osChanged.
             f.logic->acceptCurrentEnviroment();
             g_osVersion = "17.3";
         },
         {true, true, "", false, false}},
        {"server 4.0.12",
         [](Fixture& f) { f.announceServer("4.0.12"); },
         {false, true, "4.0.12", true, true}},
        {"server 4.0.12 accepted",
         [](Fixture& f) {
             // Acceptance silences the server text but not the too-old flag, which stays true for
             // 4.0.12. The 4.1 and 4.1.0-rc rows below are not too old.
             f.announceServer("4.0.12");
             f.logic->acceptCurrentEnviroment();
         },
         {true, false, "", false, true}},
        {"server 4.1", [](Fixture& f) { f.announceServer("4.1"); }, {false, true, "4.1", true, false}},
        {"server 4.1.0-rc",
         [](Fixture& f) { f.announceServer("4.1.0-rc"); },
         {false, true, "4.1.0-rc", true, false}},
        {"server updated since",
         [](Fixture& f) {
             // The order matters: 4.1.0 becomes the accepted marker, then 4.2.0 replaces only the
             // announced version, so the text reports 4.2.0.
             f.announceServer("4.1.0");
             f.logic->acceptCurrentEnviroment();
             f.announceServer("4.2.0");
         },
         {true, false, "4.2.0", false, false}},
        {"server at the client's version",
         [](Fixture& f) { f.announceServer(qen::Version::getVersionString()); },
         {false, true, "", true, false}},
        {"markers of the wrong type",
         [](Fixture& f) {
             // Starts from valid markers and overwrites three with the other type: text where an
             // integer belongs, and an integer where text belongs. They count as missing, so the
             // result equals the fresh user's.
             f.logic->acceptCurrentEnviroment();
             f.storeText("lastEnviromentAccepted", "1");
             f.storeText("lastClientVersion", "50000");
             f.record("lastOSVersion").store(qen::test::integerItem(17));
         },
         {false, true, "", true, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A new store for each row keeps markers from leaking between rows. The row's step comes
        // after signIn() because it writes to the user's record.
        freshLogic();
        signIn();
        row.before(*this);
        EXPECT_EQ(changes(), row.expected);
    }
}

// Nobody signed in: nothing accepted, nothing changed, and accepting stores nothing.
TEST_F(PellixViewerLogicEnvironmentTest, NobodySignedInAnswersNothingAndStoresNothing) {
    EXPECT_EQ(changes(), (Changes{false, false, "", false, false}));
    signIn();
    // Only the flag is cleared. m_localUserItem still points to ann's record, so the checks below
    // can look there for markers that should not have been stored.
    logic->m_localLoggedIn = false;
    EXPECT_EQ(changes(), (Changes{false, false, "", false, false}));
    logic->acceptCurrentEnviroment();
    for (const char* name :
         {"lastEnviromentAccepted", "lastOSVersion", "lastServerVersion", "lastClientVersion"})
        EXPECT_FALSE(record(name).exists()) << name;
}

// Accepting stores the four markers the next query reads.
TEST_F(PellixViewerLogicEnvironmentTest, AcceptStoresTheCurrentEnvironment) {
    signIn();
    announceServer("4.1.2");
    logic->acceptCurrentEnviroment();
    EXPECT_EQ(storedInteger(record("lastEnviromentAccepted")), 1);
    EXPECT_EQ(storedInteger(record("lastClientVersion")), 50000);
    qen::String text;
    int pos = 0;
    // fetch() gives null for a missing marker, so this is asserted before the result is
    // dereferenced.
    ASSERT_NE(record("lastOSVersion").fetch(), nullptr);
    ASSERT_TRUE(record("lastOSVersion").fetch()->decodeElementAsString(pos, text));
    EXPECT_EQ(text, "17.2");
    // The decode position is shared by both reads and has to start again at the first element.
    pos = 0;
    ASSERT_NE(record("lastServerVersion").fetch(), nullptr);
    ASSERT_TRUE(record("lastServerVersion").fetch()->decodeElementAsString(pos, text));
    EXPECT_EQ(text, "4.1.2");
}

// Closed for a stored marker up to the client's; the two calls read only the record.
TEST_F(PellixViewerLogicEnvironmentTest, ChangelogClosedUpToTheClientsMarker) {
    EXPECT_FALSE(logic->getChangelogClosedOnce());
    logic->closeChangelog(); // no record: nothing to store in
    signIn();
    EXPECT_FALSE(logic->getChangelogClosedOnce());
    struct Row {
        std::optional<int64_t> stored;
        bool closed;
    };
    // The bound is inclusive: 50000 equals the client's marker and counts as closed, while 50001
    // does not. A negative marker is simply below the bound.
    for (const Row& row :
         std::vector<Row>{{40000, true}, {50000, true}, {50001, false}, {-1, true}, {999999, false}}) {
        SCOPED_TRACE(*row.stored);
        record("changelogClosed").store(qen::test::integerItem(*row.stored));
        EXPECT_EQ(logic->getChangelogClosedOnce(), row.closed);
    }
    // As an integer 40000 counted as closed above; the same digits stored as text do not.
    storeText("changelogClosed", "40000");
    EXPECT_FALSE(logic->getChangelogClosedOnce());

    // Removes the text marker so that the 50000 read below can only come from closeChangelog().
    record("changelogClosed").remove();
    logic->m_localLoggedIn = false; // the record alone counts
    logic->closeChangelog();
    EXPECT_EQ(storedInteger(record("changelogClosed")), 50000);
    EXPECT_TRUE(logic->getChangelogClosedOnce());
}

} // namespace
