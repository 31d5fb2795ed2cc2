// The list window's search, launch filters, retrieve status lines and notification handling, in
// the booted shell with a signed-in local user:
// - Search: typed text, a barcode read by the camera, the clearing after a tapped data row.
// - ExternalApp: the builder's filters of a launch, the show-all button, the mode's end.
// - QRStatus: status items of the archives into the inbox's status row.
// - Notification: a tapped local notification opens the chat, the inbox or only the list.
// - Launch (end to end): launch URLs sign the shell in over loopback TCP to a serving host with the
//   test repository and the archive adapter's stub; the launch is acted on once connected and the
//   server's list is in: a retrieve of a study the inbox lacks, a search for a patient ID, or the
//   opening of the one series of a study the inbox has.
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetCamera.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/media/qenCamera.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenApplication.h"
#include "net/qenHost.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/inbox/qenSrvInfoNode.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetNetworkConfig.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenShellLoopbackFixture.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenBarcodeFrames.h"
#include "support/qenBuildPath.h"
#include "support/qenCameraDoubles.h"
#include "support/qenListWindowFixture.h"
#include "support/qenPhantomDatum.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTheme.h"
#include "tools/qenTestQRService.h"
#include "tools/qenTestRepositoryService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace patient_list_search_test {
namespace {

using namespace qen;

// Counts what reaches it.
class Recorder : public Object {
public:
    void hit() { ++hits; }
    void text(const String&) { ++hits; }
    int hits = 0;
};

class PatientListSearchTest : public test::PatientListShellTest {
protected:
    void SetUp() override {
        settleFrames = 20;
        PatientListShellTest::SetUp();
        if (HasFatalFailure())
            return;
        carol = test::guidOf(0xC0, 1);
        contact(carol, "Carol", false, 11);
        contact(test::guidOf(0xC0, 2), "Dave", false, 12);
    }
    void TearDown() override {
        if (factory)
            system().delegateCreateCamera.clear();
        PatientListShellTest::TearDown();
        factory = nullptr;
    }

    Datum* series(const char* patient, const char* name, const char* study, const char* studyID,
                  const char* number, uint64_t serial) {
        Datum* item =
            PatientListShellTest::series(patient, name, study, number, serial, int64_t(serial) * 100);
        item->ext->dicom->studyID = studyID;
        return item;
    }
    // Two patients, three series: Ann's study with two series, Bob's with one.
    void addAnnAndBob() {
        ann1 = series("0042", "DOE^ANN", "1.1", "S1", "1", 1);
        ann2 = series("0042", "DOE^ANN", "1.1", "S1", "2", 2);
        bob = series("42", "ROE^BOB", "2.1", "S2", "1", 3);
        cid = series("P3", "ROE^CID", "3.1", "S3", "1", 4);
        list->slotServerListUpdated();
        list->slotContactListUpdated();
        tree->activate();
        settle();
    }
    // The items of the inbox's rows, after a rebuild in the next frame.
    std::set<Datum*> shownItems() {
        settle(2);
        List<GadgetTreeListNode*> rows;
        list->m_inboxRoot->getNodesWithData(rows);
        std::set<Datum*> items;
        for (GadgetTreeListNode* row : rows)
            if (auto* p = dynamic_cast<PatientNode*>(row))
                items.insert(p->m_private->m_datum.get());
        return items;
    }
    void launch(const char* patientID, const char* studyID, const char* studyUID, const char* seriesID) {
        logic->m_externalAppMode = 1;
        logic->m_externalAppPatientID = patientID;
        logic->m_externalAppStudyID = studyID;
        logic->m_externalAppStudyUID = studyUID;
        logic->m_externalAppSeriesID = seriesID;
        // Acting on the launch waits for a server connection, which this fixture has not.
        list->m_inboxDirty = true;
    }
    void type(const char* text) {
        tree->m_filterField->setText(text);
        tree->signalSearchTextChanged.send(String(text));
    }
    std::string showAllLabel() const { return list->m_showAllButton->m_text->getText().c_str(); }

    GUID carol;
    Datum* ann1 = nullptr;
    Datum* ann2 = nullptr;
    Datum* bob = nullptr;
    Datum* cid = nullptr;
    SmartPointer<test::CameraFactory> factory;
};

// ---- Search ----

TEST_F(PatientListSearchTest, TypedTextIsLowerCasedAndNarrowsTheTrees) {
    addAnnAndBob();
    ASSERT_EQ(shownItems(), (std::set<Datum*>{ann1, ann2, bob, cid}));
    list->m_inboxDirty = list->m_favoritesDirty = list->m_contactsDirty = false;
    type("DoE");
    EXPECT_EQ(list->m_searchText, "doe");
    EXPECT_TRUE(list->m_inboxDirty);
    EXPECT_TRUE(list->m_favoritesDirty);
    EXPECT_TRUE(list->m_contactsDirty);
    EXPECT_EQ(shownItems(), (std::set<Datum*>{ann1, ann2}));
}

TEST_F(PatientListSearchTest, BarcodeButtonScansTheCodeIntoTheSearch) {
    addAnnAndBob();
    factory = new test::CameraFactory();
    factory->camera = new test::FakeCamera(CameraParameters());
    system().delegateCreateCamera.connect(factory.get(), &test::CameraFactory::create);
    // A photo button pointed the barcode delegate elsewhere before: the scan must still search.
    Recorder elsewhere;
    list->m_camera->delegateBarcodeRead.connect(&elsewhere, &Recorder::text);

    list->m_barcodeFilterButton->signalClicked.send();
    ASSERT_EQ(factory->asked.size(), 1u);
    EXPECT_EQ(factory->asked[0].position, CameraParameters::PositionBack);
    EXPECT_TRUE(list->m_camera->m_barcodeMode);
    EXPECT_TRUE(list->m_camera->isActive());
    ASSERT_EQ(list->m_camera->m_camera.get(), factory->camera.get());

    SmartPointer<Image> code;
    ASSERT_TRUE(
        test::barcodeFrame(test::buildPath(QEN_TEST_DATA_DIR), test::barcodeFixtures()[0], true, 1, code));
    ASSERT_STREQ(test::barcodeFixtures()[0].text, "PAT-0001234");
    list->m_inboxDirty = list->m_favoritesDirty = list->m_contactsDirty = false;
    // The camera searches every twenty-first frame; the text reaches the list on the main thread.
    for (int i = 0; i <= list->m_camera->m_scanInterval; ++i)
        factory->camera->signalFrame.send(33, code.get());
    system().deferredMainThreadCall.run();
    EXPECT_EQ(std::string(tree->m_filterField->m_content.c_str()), "PAT-0001234");
    EXPECT_EQ(list->m_searchText, "pat-0001234");
    EXPECT_TRUE(list->m_inboxDirty);
    EXPECT_TRUE(list->m_favoritesDirty);
    EXPECT_TRUE(list->m_contactsDirty);
    EXPECT_FALSE(list->m_camera->isActive());
    EXPECT_EQ(list->m_camera->m_camera.get(), nullptr);
    EXPECT_EQ(elsewhere.hits, 0);
}

TEST_F(PatientListSearchTest, TappedDataRowClearsTheSearchOnTheNextStep) {
    addAnnAndBob();
    type("roe");
    ASSERT_EQ(shownItems(), (std::set<Datum*>{bob, cid}));
    List<GadgetTreeListNode*> rows;
    list->m_inboxRoot->getNodesWithData(rows);
    ASSERT_FALSE(rows.empty());
    list->slotSelect(rows.front());
    EXPECT_EQ(list->m_searchText, "roe");
    system().deferredMainThreadCall.run();
    EXPECT_EQ(list->m_searchText, "");
    EXPECT_EQ(std::string(tree->m_filterField->m_content.c_str()), "");
    // The series opened and closed the list; opened again, it shows every row.
    list->selectInbox();
    EXPECT_EQ(shownItems(), (std::set<Datum*>{ann1, ann2, bob, cid}));
}

// ---- ExternalApp ----

TEST_F(PatientListSearchTest, LaunchFiltersReachTheTreeBuilder) {
    addAnnAndBob();
    struct Row {
        const char* what;
        const char* patientID;
        const char* studyID;
        const char* studyUID;
        const char* seriesID;
        std::set<Datum*> shown;
    };
    const Row rows[] = {
        // No exact ID: the launch's ID is compared without leading zeros, so "0042" and "42" match.
        {"patient ID without zeros", "000042", "", "", "", {ann1, ann2, bob}},
        {"study ID", "", "S2", "", "", {bob}},
        {"study UID", "", "", "3.1", "", {cid}},
        {"series ID as series number", "", "", "", "2", {ann2}},
        {"all of them", "42", "S1", "1.1", "1", {ann1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        launch(row.patientID, row.studyID, row.studyUID, row.seriesID);
        EXPECT_EQ(shownItems(), row.shown);
    }
    // Other modes and the favourites take no filter.
    logic->m_externalAppMode = 2;
    list->m_inboxDirty = true;
    EXPECT_EQ(shownItems(), (std::set<Datum*>{ann1, ann2, bob, cid}));
}

TEST_F(PatientListSearchTest, ShowAllTogglesTheFilterAndClearsTheSearchEachTime) {
    addAnnAndBob();
    launch("", "S2", "", "");
    ASSERT_EQ(shownItems(), (std::set<Datum*>{bob}));
    const float touch = currentThemeSizes().A;

    type("roe");
    list->m_inboxDirty = list->m_favoritesDirty = false;
    list->m_showAllButton->signalClicked.send();
    EXPECT_TRUE(list->m_showAll);
    EXPECT_EQ(showAllLabel(), Object::tr("show-less"));
    EXPECT_FLOAT_EQ(list->m_showAllButton->m_layoutHintSize.y, touch);
    // Whichever its label, the button leaves a B of room on either side of it.
    const auto expectRoomAroundLabel = [this] {
        EXPECT_FLOAT_EQ(list->m_showAllButton->m_layoutHintSize.x,
                        list->m_showAllButton->m_text->getActualSize().x + 2 * currentThemeSizes().B);
    };
    expectRoomAroundLabel();
    EXPECT_EQ(list->m_searchText, "");
    EXPECT_EQ(std::string(tree->m_filterField->m_content.c_str()), "");
    EXPECT_TRUE(list->m_inboxDirty);
    EXPECT_TRUE(list->m_favoritesDirty);
    EXPECT_EQ(shownItems(), (std::set<Datum*>{ann1, ann2, bob, cid}));

    type("doe");
    list->m_showAllButton->signalClicked.send();
    EXPECT_FALSE(list->m_showAll);
    EXPECT_EQ(showAllLabel(), Object::tr("show-all"));
    expectRoomAroundLabel();
    EXPECT_EQ(list->m_searchText, "");
    EXPECT_EQ(std::string(tree->m_filterField->m_content.c_str()), "");
    EXPECT_EQ(shownItems(), (std::set<Datum*>{bob}));

    // Switched off again, then the logic ends the mode: the filter and the label start over.
    list->m_showAllButton->signalClicked.send();
    list->m_externalAppHandled = true;
    list->m_inboxDirty = list->m_favoritesDirty = false;
    logic->resetExternalAppMode();
    EXPECT_FALSE(list->m_externalAppHandled);
    EXPECT_FALSE(list->m_showAll);
    EXPECT_EQ(showAllLabel(), Object::tr("show-all"));
    EXPECT_TRUE(list->m_inboxDirty);
    EXPECT_TRUE(list->m_favoritesDirty);
    EXPECT_EQ(shownItems(), (std::set<Datum*>{ann1, ann2, bob, cid}));
}

// ---- QRStatus ----

struct Archive {
    const char* name; // null: no "pacsName" pair
    int64_t pending = 0;
    double percent = 0;
    int64_t fails = 0;
    int64_t waiting = 0;
};

Item statusItem(int scanning, const std::vector<Archive>& archives) {
    Item status;
    status.addInteger(scanning);
    for (const Archive& a : archives) {
        Item pairs;
        if (a.name) {
            pairs.addString("pacsName");
            pairs.addString(a.name);
        }
        pairs.addString("pendingRetrieves");
        pairs.addInteger(a.pending);
        pairs.addString("totalPercent");
        pairs.addFloat(a.percent);
        pairs.addString("totalFails");
        pairs.addInteger(a.fails);
        pairs.addString("waitingForOthers");
        pairs.addInteger(a.waiting);
        status.addSubItem(pairs);
    }
    return status;
}

TEST_F(PatientListSearchTest, RetrieveStatusLines) {
    SrvInfoNode* info = list->m_inboxServerInfo.get();
    const std::string red = util::color2escape(ColorPreset::WhiteRed).c_str();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* what;
        Item status;
        const char* line0;
        const char* line1;
        const char* line2;
        std::string line4;
        bool tappable;
    };
    Item stopsAtInteger = statusItem(0, {{"A", 1, 0.5}});
    stopsAtInteger.addInteger(7);
    Item afterInteger;
    afterInteger.addString("pendingRetrieves");
    afterInteger.addInteger(5);
    stopsAtInteger.addSubItem(afterInteger);
    Item mistyped;
    mistyped.addInteger(0);
    Item pairs;
    pairs.addString("pacsName");
    pairs.addInteger(3);  // a number where the name belongs: the default stays
    pairs.addInteger(99); // a key that is not a text is stepped over
    pairs.addString("pendingRetrieves");
    pairs.addString("many"); // a text where a count belongs
    pairs.addString("totalFails");
    pairs.addInteger(1);
    mistyped.addSubItem(pairs);

    const Row rows[] = {
        {"two archives pending", statusItem(0, {{"A", 2, 0.25}, {"B", 1, 0.75}}), "",
         "Retrieving 3 studies from several archives: 50%", "", "", false},
        {"one pending retrieve", statusItem(0, {{"A", 1, 0.4}}), "", "Retrieving 1 study from A: 40%", "", "",
         false},
        {"waiting for others", statusItem(0, {{"A", 0, 0, 0, 1}}),
         "A is busy with other requests, retrieves wait", "", "", "", false},
        {"the last active archive's waiting counts", statusItem(0, {{"A", 1, 0, 0, 1}, {"B", 1, 1, 0, 0}}),
         "", "Retrieving 2 studies from several archives: 50%", "", "", false},
        {"scanning", statusItem(1, {}), "", "", "Scanning the archive...", "", false},
        {"one failure", statusItem(0, {{"A", 0, 0, 1}}), "", "", "",
         red + "A retrieve from A failed. Click to dismiss.", true},
        {"failures at two archives", statusItem(0, {{"A", 0, 0, 2}, {"B", 0, 0, 1}}), "", "", "",
         red + "3 retrieves from several archives failed. Click to dismiss.", true},
        {"no archives", statusItem(0, {}), "", "", "", "", false},
        {"no name", statusItem(0, {{nullptr, 1, 1}}), "", "Retrieving 1 study from Unknown: 100%", "", "",
         false},
        {"a name cannot change the markup", statusItem(0, {{"A{color:00000000}", 1, 0}}), "",
         "Retrieving 1 study from A{!color:00000000}: 0%", "", "", false},
        {"progress beyond 0 to 1 is clamped",
         statusItem(0, {{"A", 1, nan}, {"B", 1, inf}, {"C", 1, -3}, {"D", 1, 7}}), "",
         "Retrieving 4 studies from several archives: 50%", "", "", false},
        {"negative counts as 0", statusItem(0, {{"A", -5, 0.5, -2}}), "", "", "", "", false},
        {"huge counts saturate", statusItem(0, {{"A", int64_t(1) << 40, 1}, {"B", int64_t(1) << 40, 1}}), "",
         "Retrieving 2147483647 studies from several archives: 100%", "", "", false},
        {"reading stops at an element that is not an archive", stopsAtInteger, "",
         "Retrieving 1 study from A: 50%", "", "", false},
        {"mistyped values keep their defaults", mistyped, "", "", "",
         red + "A retrieve from Unknown failed. Click to dismiss.", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        info->setLine(3, "three");
        info->setLine(5, "five");
        // The status item arrives through the logic's signal.
        logic->signalQRInformation.send(row.status);
        ASSERT_GE(info->m_lines.size(), 6u);
        EXPECT_EQ(info->m_lines[0], row.line0);
        EXPECT_EQ(info->m_lines[1], row.line1);
        EXPECT_EQ(info->m_lines[2], row.line2);
        EXPECT_EQ(info->m_lines[3], "three");
        EXPECT_EQ(info->m_lines[4], row.line4);
        EXPECT_EQ(info->m_lines[5], "five");
        EXPECT_EQ(info->m_tappable, row.tappable);
    }
}

TEST_F(PatientListSearchTest, FailureRowIsTappableUntilTheFailuresAreGone) {
    addAnnAndBob();
    Recorder hits;
    list->signalServerInfoSelected.connect(&hits, &Recorder::hit);
    logic->signalQRInformation.send(statusItem(0, {{"A", 0, 0, 1}}));
    EXPECT_TRUE(list->m_inboxServerInfo->m_tappable);
    list->slotSelect(list->m_inboxServerInfo.get());
    EXPECT_EQ(hits.hits, 1);
    logic->signalQRInformation.send(statusItem(0, {{"A", 1, 0.5}}));
    EXPECT_FALSE(list->m_inboxServerInfo->m_tappable);
    EXPECT_EQ(list->m_inboxServerInfo->m_lines[4], "");
}

// ---- Notification ----

TEST_F(PatientListSearchTest, TappedNotificationOpensTheChatTheInboxOrTheList) {
    addAnnAndBob();
    Item chat;
    chat.addInteger(2);
    chat.addGUID(carol);
    Item inbox;
    inbox.addInteger(1);
    inbox.addGUID(GUID());
    Item text;
    text.addString("2");
    Item cut;
    cut.addInteger(2);
    cut.addBuffer("\x01\x02", 2);
    Item unknownContact;
    unknownContact.addInteger(2);
    unknownContact.addGUID(test::guidOf(0xDE, 9));
    struct Row {
        const char* what;
        const Item& payload;
        int tab;          // -1: the tab stays as it was
        bool chatOfCarol; // else the tab's root is active
    };
    const Row rows[] = {
        {"a conversation", chat, PatientList::ContactsTab, true},
        {"the inbox", inbox, PatientList::InboxTab, false},
        {"a text", text, -1, false},
        {"a kind without its GUID", cut, PatientList::ContactsTab, false},
        {"a conversation nobody has", unknownContact, PatientList::ContactsTab, false},
        {"nothing", Item(), -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        list->selectTab(PatientList::FavoritesTab);
        settle(2);
        tree->deactivate();
        settle(2);
        ASSERT_FALSE(tree->isActive());
        const int before = list->currentTab();
        system().signalNotificationExtraData.send(row.payload);
        EXPECT_TRUE(tree->isActive());
        settle(2);
        if (row.tab < 0) {
            EXPECT_EQ(list->currentTab(), before);
            continue;
        }
        EXPECT_EQ(list->currentTab(), row.tab);
        GadgetTreeListNode* active = tree->getActiveNode();
        if (row.chatOfCarol) {
            auto* contact = dynamic_cast<ContactNode*>(active);
            ASSERT_NE(contact, nullptr);
            EXPECT_EQ(contact->m_private->m_datum->getContact()->userGUID, carol);
        } else {
            EXPECT_EQ(active, list->rootOfTab(row.tab));
        }
    }
}

// ---- Launch, end to end ----

constexpr const char* AlicePassword = "Alice-Launch-Secret-2024!";

class PatientListLaunchEndToEnd : public test::ShellInputSteps<test::ShellLoopbackTest> {
protected:
    using Service = test::TestRepositoryService;

    // The host serves the test repository (three studies of three patients) and the adapter's
    // stub with one archive in place of the scripted services.
    void beforeShellBoots() override {
        for (const char* name :
             {RepositoryProtocol::ServiceName, RepositoryProtocol::AudioServiceName, "remotequeryretrieve"})
            serverHost->unregisterService(services[name].get());
        images = new Service(RepositoryProtocol::ServiceName);
        audio = new Service(RepositoryProtocol::AudioServiceName);
        images->describePatients = true;
        archive = new test::TestQRService();
        test::TestQRService::Pool pool;
        pool.name = "a";
        pool.guid.setWord(0, 1);
        pool.aeTitle = "ARCHIVE_A";
        archive->pools.push_back(pool);
        for (Service* s : {images.get(), audio.get()})
            ASSERT_TRUE(serverHost->registerService(s));
        ASSERT_TRUE(serverHost->registerService(archive.get()));
    }
    void SetUp() override {
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        installVolumeDataNodes();
        serverUsers->add("alice", secrets.secret(AlicePassword));
        list = shell->getPatientList();
        tree = list->m_treeList.get();
    }
    void TearDown() override {
        list = nullptr;
        tree = nullptr;
        ShellInputSteps::TearDown();
        images = nullptr;
        audio = nullptr;
        archive = nullptr;
    }

    void fullFrame() {
        system().changeStamp = system().getTime();
        pump(1);
    }
    // Opens the client with the launch URL's query (after the credentials) and waits (bounded)
    // until it is signed in and the server's list is in; the stub's lines meanwhile are kept.
    void launch(const std::string& query) {
        logic->m_deviceSettings.launchUrlAutoSignInAnyServer = 1;
        const std::string hostPort = serverURI().substr(std::string("qsp://").size());
        testing::internal::CaptureStdout();
        logic->processURL(String("pellix://" + hostPort + "/emrv1?u=alice&p=" + AlicePassword + "&" + query));
        awaitLaunchHandled(1);
    }
    // Once the launch's sign-in has started: the next attempt, then (bounded) until signed in in
    // external-app mode, the environment accepted, and the launch acted on in the inbox. The
    // stub's information session stays silent: the logic learns of its archives as from it.
    void awaitLaunchHandled(int archives) {
        now += PellixViewerLogic::ConnectAttemptInterval + 1;
        setClock(now);
        pump();
        adoptLogicNetwork();
        ASSERT_TRUE(pumpUntil([&] { return logic->userCanAccessUI() || !logic->m_remoteLoginWanted; }));
        ASSERT_TRUE(logic->userCanAccessUI());
        ASSERT_EQ(logic->getExternalAppMode(), 1);
        logic->acceptCurrentEnviroment();
        shell->getEnvironmentWarning()->setActiveSkipAnim(false);
        if (archives)
            logic->slotNumberOfPacsChanged(archives);
        // The list opens on the inbox, as when the last view closes.
        list->selectInbox();
        ASSERT_TRUE(pumpUntil([&] {
            fullFrame();
            return list->m_externalAppHandled;
        }));
    }
    // The stub's lines printed since launch (or since the last call): once it has answered that
    // many more queries (a bounded wait, however slow the machine), and bounded further frames in
    // which any other would come.
    std::vector<std::string> stubLines(int expected = 0) {
        const int until = answered + expected;
        EXPECT_TRUE(pumpUntil([&] {
            fullFrame();
            return archive->queries >= until;
        }));
        for (int i = 0; i < 60; ++i)
            fullFrame();
        answered = archive->queries;
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<std::string> lines;
        for (size_t at = out.find("qr stub: "); at != std::string::npos; at = out.find("qr stub: ", at + 1)) {
            const size_t end = out.find('\n', at);
            lines.push_back(out.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9));
        }
        return lines;
    }

    SmartPointer<Service> images;
    SmartPointer<Service> audio;
    SmartPointer<test::TestQRService> archive;
    int answered = 0;
    PatientList* list = nullptr;
    GadgetTreeList* tree = nullptr;
};

// Links handed over by the platform, with the user's input as it arrives: a link without a
// password fills the sign-in form and waits for the password; one naming another server asks
// first. Either way the link's patient filter applies once the user has signed in.
class PatientListLinkEndToEnd : public PatientListLaunchEndToEnd {
protected:
    // Drawn frames (the sign-in form acts on what is on screen), and the desktop's keyboard.
    void SetUp() override {
        PatientListLaunchEndToEnd::SetUp();
        renderer = new test::RecordingRenderer;
        system().getApplication()->setRenderer(renderer.get());
        input->attachToSystem();
    }
    void TearDown() override {
        system().delegateShowKeyboard.clear();
        system().delegateHideKeyboard.clear();
        PatientListLaunchEndToEnd::TearDown();
    }
    void settle(int frames) {
        for (int i = 0; i < frames; ++i)
            frame({});
    }
    static Float2 middleOf(const Rect& r) { return (r.leftTop + r.rightBottom) * 0.5f; }
    // The patient IDs of the inbox's patient rows, as their keys begin.
    std::set<std::string> listedPatients() const {
        std::set<std::string> ids;
        for (const SmartPointer<GadgetTreeListNode>& n : list->m_inboxRoot->m_nodes)
            if (auto* row = dynamic_cast<PatientNode*>(n.get()))
                ids.insert(std::string(row->m_private->m_key.c_str()).substr(0, 5));
        return ids;
    }
    std::string link(const std::string& query) const {
        return "pellix://" + serverURI().substr(std::string("qsp://").size()) + "/emrv1?" + query;
    }
    void tapAt(Float2 p) {
        frame({mouseButton(SDL_MOUSEBUTTONDOWN, p)}, 600);
        frame({mouseButton(SDL_MOUSEBUTTONUP, p)}, 40);
    }
    // After the sign-in the user typed: connected, the server's list in, the launch handled.
    void expectSignedInWithThePatientFilter() {
        awaitLaunchHandled(0);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(logic->m_repository->getDatums().size(), Service::volumes().size());
        EXPECT_EQ(listedPatients(), std::set<std::string>{"TEST1"});
    }
};

TEST_F(PatientListLinkEndToEnd, ALinkWithoutPasswordWaitsForItOnTheFormAndThenFilters) {
    logic->m_serverURL = serverURI().c_str();
    system().delegateHandleURL.send(String(link("u=alice&pid=TEST1")));
    settle(2);
    GadgetSecureLogin* screen = shell->getSignInScreen();
    GadgetNetworkConfig* form = screen->serverForm.get();
    ASSERT_TRUE(screen->isActive());
    EXPECT_FALSE(form->connecting) << "no progress display for an attempt that never starts";
    EXPECT_EQ(std::string(form->urlField->m_content.c_str()), serverURI());
    EXPECT_EQ(std::string(form->userField->m_content.c_str()), "alice");
    EXPECT_TRUE(form->passwordField->hasKeyboard()) << "typing goes to the password";
    now += PellixViewerLogic::ConnectAttemptInterval + 1;
    settle(2);
    EXPECT_EQ(logic->m_peer, nullptr);

    frame({textInput(AlicePassword)});
    frame({keyDown(SDLK_RETURN)});
    EXPECT_TRUE(form->passwordField->m_content.empty());
    expectSignedInWithThePatientFilter();
}

TEST_F(PatientListLinkEndToEnd, ALinkToAnotherServerAsksBeforeItSignsIn) {
    const char* configured = "qsp://pacs.elsewhere.example:32000";
    GadgetDialog* dialog = shell->getMessageDialog();
    const std::string url = link(std::string("u=alice&p=") + AlicePassword + "&pid=TEST1");
    const std::string question =
        String::formatTranslated("launch-other-server", "ss", serverURI().c_str(), configured);
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "signs in" : "cancelled");
        logic->m_serverURL = configured;
        system().delegateHandleURL.send(String(url));
        settle(2);
        ASSERT_TRUE(dialog->isActive());
        EXPECT_EQ(std::string(dialog->messageText->getText().c_str()), question);
        EXPECT_EQ(std::string(logic->m_serverURL.c_str()), configured) << "nothing changes before the answer";
        EXPECT_EQ(logic->getExternalAppMode(), 0);
        dialog->validateLayout();
        tapAt(middleOf((confirm ? dialog->okButton : dialog->cancelButton)->getBounds()));
        settle(2);
        EXPECT_FALSE(dialog->isActive());
        if (!confirm) {
            EXPECT_EQ(std::string(logic->m_serverURL.c_str()), configured);
            EXPECT_FALSE(logic->hasPendingLaunch());
            EXPECT_FALSE(logic->m_remoteLoginWanted);
            continue;
        }
        EXPECT_EQ(std::string(logic->m_serverURL.c_str()), serverURI());
        expectSignedInWithThePatientFilter();
    }
}

TEST_F(PatientListLaunchEndToEnd, StudyMissingFromTheInboxIsRetrievedOnce) {
    launch("studyuid=9.9.9");
    if (HasFatalFailure())
        return;
    // The server's three studies arrived; the launch's filter shows none of them.
    EXPECT_EQ(logic->m_repository->getDatums().size(), Service::volumes().size());
    EXPECT_EQ(stubLines(1), (std::vector<std::string>{"level 1 retrieve 1 pool all tags 0020000D"}));
    // Acted on once: later frames retrieve nothing more.
    testing::internal::CaptureStdout();
    list->m_inboxDirty = true;
    EXPECT_EQ(stubLines(), std::vector<std::string>{});
    EXPECT_TRUE(list->m_externalAppHandled);
}

TEST_F(PatientListLaunchEndToEnd, PatientIDAloneSearchesTheArchive) {
    launch("pid=PH-7");
    if (HasFatalFailure())
        return;
    QRList* qr = list->m_qrList.get();
    EXPECT_EQ(std::string(qr->m_form->m_idField->m_content.c_str()), "PH-7");
    ASSERT_NE(qr->m_selectedStudyDateRow, nullptr);
    EXPECT_EQ(qr->m_selectedStudyDateRow->m_value, 7);
    EXPECT_EQ(list->currentTab(), PatientList::QueryRetrieveTab);
    const std::vector<std::string> lines = stubLines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("level 1 retrieve 0 pool all tags ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("00100020"), std::string::npos) << lines[0];
}

TEST_F(PatientListLaunchEndToEnd, StudyInTheInboxOpensItsSeries) {
    launch("studyuid=1.2.826.0.1.1");
    if (HasFatalFailure())
        return;
    Datum* second = logic->m_repository->getDatum(Service::volumes()[1].guid);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(shell->getActiveView()->getDatum(), second);
    EXPECT_FALSE(tree->isActive());
    EXPECT_EQ(stubLines(), std::vector<std::string>{});
}

} // namespace
} // namespace patient_list_search_test
