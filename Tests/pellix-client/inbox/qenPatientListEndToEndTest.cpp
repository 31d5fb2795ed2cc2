// The list window end to end: the booted shell signs in over loopback TCP to a serving host whose
// repository service lists its three test studies (each of its own patient). After the sign-in
// the inbox shows the three patients; a change on the server (a fourth study and the repository
// notification) adds a fourth patient row in the frame after the new list arrived; a tap on its
// series through the Linux input path opens the series in the view and closes the list.
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetTreeList.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootProtocol.h"
#include "net/qenRootService.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenShellLoopbackFixture.h"
#include "pellix-client/qenView.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenRecordingRenderer.h"
#include "tools/qenTestRepositoryService.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace patient_list_end_to_end_test {
namespace {

using namespace qen;
using Service = test::TestRepositoryService;

constexpr const char* AlicePassword = "Alice-Inbox-Secret-2024!";
constexpr const char* RepositoryChanged = "pellix.repository_changed";

class PatientListEndToEnd : public test::ShellInputSteps<test::ShellLoopbackTest> {
protected:
    // The host serves the real test repository in place of the scripted one, and lets every
    // signed-in device listen for repository changes.
    void beforeShellBoots() override {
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
        serverUsers->add("alice", secrets.secret(AlicePassword));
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
    }

    // A full frame of the shell and a pump of both hosts.
    void fullFrame() {
        system().changeStamp = system().getTime();
        pump();
    }
    // Types the server, the user and the password into the sign-in screen, as a user does, and
    // waits (bounded) until the logic may show its screens.
    void signIn() {
        GadgetSecureLogin* screen = shell->getSignInScreen();
        fullFrame();
        ASSERT_TRUE(screen->isActive());
        GadgetNetworkConfig* form = screen->serverForm.get();
        form->urlField->showKeyboard();
        keyboard->type((serverURI() + "\n").c_str());
        keyboard->type("alice\n");
        keyboard->type((std::string(AlicePassword) + "\n").c_str());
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
        static RootProtocol::typeNotification scheme;
        int reached = 0;
        for (const SmartPointer<RootService::Listener>& listener : serverHost->getRootService()->listeners) {
            Peer* peer = listener->peer.get();
            if (!peer || listener->event != RepositoryChanged)
                continue;
            SmartPointer<Packet> packet(new Packet(&scheme, listener->port));
            packet->setSourcePort(0);
            peer->sendPacket(packet.get(), false);
            ++reached;
        }
        return reached;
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
    static PatientNode* firstPatientChild(GadgetTreeListNode* parent) {
        for (const SmartPointer<GadgetTreeListNode>& n : parent->m_nodes)
            if (auto* row = dynamic_cast<PatientNode*>(n.get()))
                return row;
        return nullptr;
    }
    // A tap through the input path on the row.
    void tapRow(GadgetTreeListNode* row) {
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

    SmartPointer<Service> images;
    SmartPointer<Service> audio;
    PatientList* list = nullptr;
    GadgetTreeList* tree = nullptr;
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
    tapRow(firstPatientChild(patientRow(fourth)));
    settle(5);
    GadgetTreeListNode* study = tree->getActiveNode();
    ASSERT_NE(study, list->m_inboxRoot.get());
    PatientNode* series = firstPatientChild(study);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->m_private->m_datum.get(), added);
    tapRow(series);
    EXPECT_EQ(shell->getActiveView()->getDatum(), added);
    EXPECT_FALSE(tree->isActive());
}

} // namespace
} // namespace patient_list_end_to_end_test
