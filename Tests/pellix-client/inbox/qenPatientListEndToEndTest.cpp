// The list window end to end: the booted shell signs in over loopback TCP to a serving host whose
// repository service lists its three test studies (each of its own patient). After the sign-in
// the inbox shows the three patients; a change on the server (a fourth study and the repository
// notification) adds a fourth patient row in the frame after the new list arrived; a tap on its
// series through the Linux input path opens the series in the view and closes the list.
// Sharing end to end: bob marks a series in his inbox, shares it and taps alice's contact row;
// the serving host's sync service keeps the message for alice. Bob signs out and alice signs in
// on the same shell (it is one per process): her chat with bob shows the bubble with the series,
// and her tap on it opens the series in her active view.
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetTreeList.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootProtocol.h"
#include "net/qenRootService.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenMessageNode.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenShellLoopbackFixture.h"
#include "pellix-client/qenView.h"
#include "pellix/qenMessagingLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenListWindowFixture.h"
#include "support/qenRecordingRenderer.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"
#include "tools/qenTestRepositoryService.h"
#include "tools/qenTestRootNotification.h"
#include "tools/qenTestSyncService.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace patient_list_end_to_end_test {
namespace {

using namespace qen;
using Service = test::TestRepositoryService;

constexpr const char* AlicePassword = "Alice-Inbox-Secret-2024!";
constexpr const char* BobPassword = "Bob-Inbox-Secret-2024!";
constexpr const char* RepositoryChanged = "pellix.repository_changed";

class PatientListEndToEnd : public test::ShellInputSteps<test::ShellLoopbackTest> {
protected:
    // The host serves the real test repository in place of the scripted one, and lets every
    // signed-in device listen for repository changes.
    void beforeShellBoots() override {
        // The test sync service keeps each user's messages, so what one user sends reaches the
        // other's device.
        serverHost->unregisterService(services["SyncEventLog"].get());
        sync = new test::TestSyncService;
        ASSERT_TRUE(serverHost->registerService(sync.get()));
        for (const char* name : {RepositoryProtocol::ServiceName, RepositoryProtocol::AudioServiceName})
            serverHost->unregisterService(services[name].get());
        images = new Service(RepositoryProtocol::ServiceName);
        audio = new Service(RepositoryProtocol::AudioServiceName);
        images->describePatients = true;
        ASSERT_TRUE(serverHost->registerService(images.get()));
        ASSERT_TRUE(serverHost->registerService(audio.get()));
        serverHost->signalPeerReady.connect([](Peer* peer) {
            if (!peer->isOutgoing())
                peer->grantRight((std::string("notification:") + RepositoryChanged).c_str());
        });
    }
    void SetUp() override {
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        // As the program does at start-up: series open as volumes.
        installVolumeDataNodes();
        aliceUser = serverUsers->add("alice", secrets.secret(AlicePassword));
        bobUser = serverUsers->add("bob", secrets.secret(BobPassword));
        renderer = new test::RecordingRenderer;
        system().getApplication()->setRenderer(renderer.get());
        list = shell->getPatientList();
        tree = list->m_treeList.get();
    }
    void TearDown() override {
        list = nullptr;
        tree = nullptr;
        ShellInputSteps::TearDown();
        images = nullptr;
        audio = nullptr;
        sync = nullptr;
    }

    // A full frame of the shell and a pump of both hosts.
    void fullFrame() {
        system().changeStamp = system().getTime();
        pump();
    }
    // Types the server, the user and the password into the sign-in screen, as a user does, and
    // waits (bounded) until the logic may show its screens.
    void signIn(const char* login = "alice", const char* password = AlicePassword) {
        GadgetSecureLogin* screen = shell->getSignInScreen();
        fullFrame();
        ASSERT_TRUE(screen->isActive());
        GadgetNetworkConfig* form = screen->serverForm.get();
        form->urlField->showKeyboard();
        keyboard->type((serverURI() + "\n").c_str());
        keyboard->type((std::string(login) + "\n").c_str());
        keyboard->type((std::string(password) + "\n").c_str());
        ASSERT_TRUE(logic->m_remoteLoginWanted);
        // The clock past the logic's connect interval; the test's own clock, which the input
        // steps go on from, so that time never runs back.
        now += PellixViewerLogic::ConnectAttemptInterval + 1;
        setClock(now);
        pump();
        adoptLogicNetwork();
        ASSERT_TRUE(pumpUntil([&] { return logic->userCanAccessUI() || !logic->m_remoteLoginWanted; }));
        ASSERT_TRUE(logic->userCanAccessUI());
        // The warning about a device nobody tested stands over the list until it is accepted.
        logic->acceptCurrentEnviroment();
        shell->getEnvironmentWarning()->setActiveSkipAnim(false);
    }
    // Pumps (bounded) until the logic holds no list request in flight and the list is rebuilt.
    bool listArrived(size_t items) {
        return pumpUntil([&] {
            fullFrame();
            return !logic->isServerListCurrentlyRetrieving() &&
                   logic->m_repository->getDatums().size() == items && !list->m_inboxDirty;
        });
    }
    // What the server does when its repository changed: tells every listener of the event.
    int notifyRepositoryChanged() {
        return test::notifyListeners(serverHost->getRootService(), RepositoryChanged);
    }
    // The keys of the patient rows of the inbox root.
    std::set<std::string> patientKeys() const {
        std::set<std::string> keys;
        for (const SmartPointer<GadgetTreeListNode>& n : list->m_inboxRoot->m_nodes)
            if (auto* row = dynamic_cast<PatientNode*>(n.get()))
                keys.insert(row->m_private->m_key.c_str());
        return keys;
    }
    PatientNode* patientRow(const std::string& key) const {
        for (const SmartPointer<GadgetTreeListNode>& n : list->m_inboxRoot->m_nodes)
            if (auto* row = dynamic_cast<PatientNode*>(n.get()); row && key == row->m_private->m_key.c_str())
                return row;
        return nullptr;
    }
    // A tap through the input path on the row (or button).
    void tapRow(Gadget* row) {
        ASSERT_NE(row, nullptr);
        const Rect r = row->getBounds();
        const Float2 p((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
        frame({mouseButton(SDL_MOUSEBUTTONDOWN, p)}, 600);
        frame({mouseButton(SDL_MOUSEBUTTONUP, p)}, 40);
    }
    void settle(int frames = 10) {
        for (int i = 0; i < frames; ++i)
            frame({});
    }

    // Signs in again as another user, as the sign-in form does after a sign-out.
    void signInAgain(const char* login, const char* password) {
        logic->logout();
        fullFrame();
        now += PellixViewerLogic::ConnectAttemptInterval + 1;
        setClock(now);
        logic->login(serverURI().c_str(), login, password, nullptr);
        pump();
        adoptLogicNetwork();
        ASSERT_TRUE(pumpUntil([&] { return logic->userCanAccessUI() || !logic->m_remoteLoginWanted; }));
        ASSERT_TRUE(logic->userCanAccessUI());
        logic->acceptCurrentEnviroment();
        shell->getEnvironmentWarning()->setActiveSkipAnim(false);
    }
    // The partner among the signed-in user's contacts; the contact item.
    Datum* addContact(const GUID& partner, const char* name, std::uint8_t number) {
        return test::addContactItem(*logic->m_messagingLogic, logic->m_localUserGUID,
                                    test::guidOf(0x5E, 0xC0 + number), partner, name, false);
    }

    SmartPointer<test::TestSyncService> sync;
    SmartPointer<Service> images;
    SmartPointer<Service> audio;
    PatientList* list = nullptr;
    GadgetTreeList* tree = nullptr;
    GUID aliceUser, bobUser;
};

std::string keyOf(int position, const char* modality) {
    return "TEST" + std::to_string(position) + ":TEST^" + modality + "::";
}

TEST_F(PatientListEndToEnd, SignInChangeAndTapOnTheNewSeries) {
    signIn();
    if (HasFatalFailure())
        return;
    const size_t three = Service::volumes().size();
    ASSERT_EQ(three, 3u);
    ASSERT_TRUE(listArrived(three));
    fullFrame();
    ASSERT_TRUE(tree->isActive());
    ASSERT_EQ(list->currentTab(), PatientList::InboxTab);
    ASSERT_EQ(tree->getActiveNode(), list->m_inboxRoot.get());
    EXPECT_EQ(patientKeys(), (std::set<std::string>{keyOf(0, "CT"), keyOf(1, "XC"), keyOf(2, "MR")}));

    // The server gains a fourth study and says so; the client fetches the new list and the
    // frame after the merge shows the fourth patient.
    images->served.push_back({Service::guidOf(0x4D), "MR", 104, 406, {64, 64, 32}, 32 * 32 * 32 * 2});
    ASSERT_EQ(notifyRepositoryChanged(), 1);
    ASSERT_TRUE(pumpUntil([&] { return logic->m_repository->getDatums().size() == three + 1; }));
    Datum* added = logic->m_repository->getDatum(Service::guidOf(0x4D));
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(list->m_inboxDirty);
    fullFrame();
    EXPECT_FALSE(list->m_inboxDirty);
    const std::string fourth = keyOf(3, "MR");
    EXPECT_EQ(patientKeys(), (std::set<std::string>{keyOf(0, "CT"), keyOf(1, "XC"), keyOf(2, "MR"), fourth}));

    // Its study, then its one series: the view shows the series and the list closes.
    settle();
    ASSERT_NE(patientRow(fourth), nullptr);
    tapRow(test::firstPatientChild(patientRow(fourth)));
    settle(5);
    GadgetTreeListNode* study = tree->getActiveNode();
    ASSERT_NE(study, list->m_inboxRoot.get());
    PatientNode* series = test::firstPatientChild(study);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->m_private->m_datum.get(), added);
    tapRow(series);
    EXPECT_EQ(shell->getActiveView()->getDatum(), added);
    EXPECT_FALSE(tree->isActive());
}

TEST_F(PatientListEndToEnd, SeriesSharedFromTheInboxOpensFromThePartnersChat) {
    const GUID alice = aliceUser;
    const GUID bob = bobUser;
    // Contact rows are three lines of this font high.
    system().getTheme()->m_fontMediumLarge = system().getTheme()->m_fontMedium;

    // Bob, in his inbox: the first patient's study, its series marked, shared, alice tapped.
    signIn("bob", BobPassword);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(logic->m_localUserGUID, bob);
    ASSERT_TRUE(listArrived(Service::volumes().size()));
    ASSERT_TRUE(pumpUntil([&] { return remoteReady() && logic->m_messagingLogic->m_outgoingQuery; }));
    Datum* toAlice = addContact(alice, "Alice", 1);
    fullFrame();
    ASSERT_TRUE(tree->isActive());
    ASSERT_EQ(tree->getActiveNode(), list->m_inboxRoot.get());
    settle();
    // The top patient's study (the lower rows lie under the bars).
    PatientNode* top = test::firstPatientChild(list->m_inboxRoot.get());
    ASSERT_NE(top, nullptr);
    tapRow(test::firstPatientChild(top));
    settle(5);
    ASSERT_NE(tree->getActiveNode(), list->m_inboxRoot.get());
    PatientNode* series = test::firstPatientChild(tree->getActiveNode());
    ASSERT_NE(series, nullptr);
    ASSERT_NE(series->m_private->m_datum.get(), nullptr) << int(series->m_private->m_type);
    const GUID shared = series->m_private->m_datum->datumGUID;
    tree->setEditMode(true);
    series->m_marked = true;
    tree->signalMarksChanged.send();
    settle(5);
    tapRow(list->m_shareButton.get());
    settle(5);
    ASSERT_EQ(list->m_queuedShareItems.size(), 1u);
    ASSERT_EQ(list->currentTab(), PatientList::ContactsTab);
    ContactNode* aliceRow = nullptr;
    for (const SmartPointer<GadgetTreeListNode>& n : list->m_contactsRoot->m_nodes)
        if (auto* row = dynamic_cast<ContactNode*>(n.get()); row && row->m_private->m_datum.get() == toAlice)
            aliceRow = row;
    tapRow(aliceRow);
    EXPECT_TRUE(list->m_queuedShareItems.empty());
    // Bob is told whom the share waits in the outbox for, and closes the message.
    GadgetDialog* told = shell->getMessageDialog();
    ASSERT_TRUE(told->isActive());
    EXPECT_NE(told->messageText->getText().find("Shared with Alice"), std::string::npos)
        << told->messageText->getText();
    settle(2);
    tapRow(told->okButton.get());
    settle(2);
    EXPECT_FALSE(told->isActive());
    ASSERT_TRUE(pumpUntil([&] { return !sync->inboxOf(alice).empty(); }));
    const SyncMessage& sent = *sync->inboxOf(alice).front()->message;
    EXPECT_EQ(sent.senderGUID, bob);
    EXPECT_EQ(sent.attachedDatumGUID, shared);
    EXPECT_TRUE((sent.flags & MessagingLogic::FlagAttachment) != 0) << sent.flags;

    // Alice on her device: her chat with bob shows the bubble; her tap opens the series.
    signInAgain("alice", AlicePassword);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(logic->m_localUserGUID, alice);
    ASSERT_TRUE(listArrived(Service::volumes().size()));
    ASSERT_TRUE(pumpUntil([&] { return remoteReady() && logic->m_messagingLogic->m_outgoingQuery; }));
    addContact(bob, "Bob", 2);
    tree->activate();
    list->selectTab(PatientList::ContactsTab);
    settle();
    ContactNode* bobRow = list->m_contactsRoot->findNode(bob);
    ASSERT_NE(bobRow, nullptr);
    tapRow(bobRow);
    settle();
    ASSERT_EQ(tree->getActiveNode(), list->m_contactsRoot->findNode(bob));
    bobRow = list->m_contactsRoot->findNode(bob);
    MessageNode* bubble = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        fullFrame();
        for (const SmartPointer<GadgetTreeListNode>& n : bobRow->m_nodes)
            if (auto* m = dynamic_cast<MessageNode*>(n.get());
                m && m->m_event && m->m_event->message && m->m_event->message->attachedDatumGUID == shared)
                bubble = m;
        return bubble != nullptr;
    }));
    settle();
    Datum* item = logic->m_repository->getDatum(shared);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->hasAccess(alice));
    // The newest bubble sits at the bottom of the chat, its lower edge under the compose bar:
    // the tap goes to the visible part of the bubble itself (narrower than its row).
    const Rect bb = bubble->m_touchRect;
    const float visibleBottom = std::min(bb.rightBottom.y, list->m_messageField->getBounds().leftTop.y);
    ASSERT_GT(visibleBottom, bb.leftTop.y);
    const Float2 p((bb.leftTop.x + bb.rightBottom.x) / 2, (bb.leftTop.y + visibleBottom) / 2);
    frame({mouseButton(SDL_MOUSEBUTTONDOWN, p)}, 600);
    frame({mouseButton(SDL_MOUSEBUTTONUP, p)}, 40);
    settle(3);
    EXPECT_EQ(shell->getActiveView()->getDatum(), item);
    EXPECT_FALSE(tree->isActive());
}

} // namespace
} // namespace patient_list_end_to_end_test
