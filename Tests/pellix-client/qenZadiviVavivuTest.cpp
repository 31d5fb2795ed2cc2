// The application singleton: made on the first request (and visible as the singleton while it is
// made), its boot order, the first view, a launch URL kept before it existed, the logic's signals
// wired to its receivers, the open-URL delegate's log line, and its shutdown order.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetInteractiveScrollbar.h"
#include "core/gui/qenGadgetOscilloscope.h"
#include "core/gui/qenGadgetWheel.h"
#include "core/system/qenLogBackendInternals.h"
#include "core/system/qenLogging.h"
#include "core/types/qenItem.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetGSDFCalibration.h"
#include "pellix-client/qenGadgetPasswordChange.h"
#include "pellix-client/qenGadgetPellixSettings.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenGadgetSliceScrollbar.h"
#include "pellix-client/qenGadgetTimeline.h"
#include "pellix-client/qenGadgetViewBack.h"
#include "pellix-client/qenTiltMotionSlicer.h"
#include "pellix-client/qenView.h"
#include "pellix/qenMessagingLogic.h"
#include "phone/qenGadgetPhoneCall.h"
#include "repo/qenGadgetDatumAudioRecorder.h"
#include "repo/qenRepository.h"
#include "support/qenLogLines.h"
#include "support/qenRecordingGadget.h"
#include "support/qenSecretSearch.h"

#include "pellix-client/qenShellFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qen::SmartPointer;
using qen::ZadiviVavivu;
using Shell = qen::test::ShellTest;

TEST_F(Shell, IsCreatedOnTheFirstRequestOnly) {
    EXPECT_EQ(ZadiviVavivu::getExistingSingleton(), nullptr);
    qen::test::LogLines log;
    ZadiviVavivu* first = boot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ZadiviVavivu::getSingleton(), first);
    EXPECT_EQ(ZadiviVavivu::getExistingSingleton(), first);
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_STREQ(first->getDynamicClassName(), "ZadiviVavivu");
    EXPECT_EQ(log.count(qen::logging::Info, "[PELLIX] initializing mobile viewer"), 1);
    EXPECT_EQ(ZadiviVavivu::releaseSingleton(), 0);
    EXPECT_EQ(ZadiviVavivu::getExistingSingleton(), nullptr);
    // After a release the next request makes a new application.
    EXPECT_NE(ZadiviVavivu::getSingleton(), nullptr);
}

TEST_F(Shell, AHolderKeepsTheReleasedSingletonAliveButNotRegistered) {
    SmartPointer<ZadiviVavivu> held(boot());
    ZadiviVavivu::releaseSingleton();
    EXPECT_EQ(ZadiviVavivu::getExistingSingleton(), nullptr);
    EXPECT_EQ(held->getReferenceCount(), 1);
    held = nullptr;
    EXPECT_EQ(ZadiviVavivu::releaseSingleton(), 0) << "nothing to release";
}

// Code that runs while the singleton is built (here the logic's constructor, through its log
// line) already gets the object under construction.
TEST_F(Shell, BootMakesOneActiveViewInTheViewAreaAndIsTheSingletonWhileItBuilds) {
    qen::test::LogLines log;
    ZadiviVavivu* seen = nullptr;
    qen::LogBackend::getBackend()->connect([&](int, const char* text) {
        if (std::string(text).find("paths initialized") != std::string::npos &&
            ZadiviVavivu::getExistingSingleton())
            seen = ZadiviVavivu::getSingleton();
    });
    ZadiviVavivu* shell = boot();
    EXPECT_EQ(seen, shell);
    ASSERT_NE(shell->getLogic(), nullptr);
    ASSERT_NE(shell->getRoot(), nullptr);
    EXPECT_EQ(system().getApplication()->getRootGadget(), shell->getRoot());
    EXPECT_EQ(system().orientationMode, qen::System::OrientationAll);
    ASSERT_EQ(shell->getViews().size(), 1u);
    EXPECT_EQ(shell->getActiveView(), shell->getViews()[0].get());
    qen::Gadget* viewGadget = shell->getActiveView()->getGUI();
    ASSERT_NE(viewGadget, nullptr);
    EXPECT_EQ(viewGadget->m_parent, shell->getViewArea());
    EXPECT_EQ(shell->getLongFrameCount(), 0);
    // The view back lies on layer 3 of the root, active, with no children; the inbox is shown.
    qen::GadgetViewBack* back = shell->getViewBack();
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->getDynamicClassName(), "GadgetViewBack");
    EXPECT_EQ(back->m_parent, shell->getRoot());
    EXPECT_EQ(back->getLayer(), 3);
    EXPECT_TRUE(back->isActive());
    EXPECT_TRUE(back->m_children.empty());
    EXPECT_TRUE(shell->getPatientList()->getGUI()->isActive());
    EXPECT_EQ(shell->getSignInScreen()->m_parent, shell->getRoot());
}

// A launch URL that came before the singleton existed is handled once, at the end of the boot:
// the message dialog closed, the inbox shown, the logic's processURL given the URL. No server is
// configured yet, so the message dialog asks before the link signs in anywhere (the server as
// plain text).
TEST_F(Shell, LaunchURLKeptBeforeBootIsProcessedOnceAtTheEnd) {
    system().delegateHandleURL.send(
        "pellix://host.example:32000/emrv1?username=olga&pw=Geheim-1&pid=0012345");
    qen::test::LogLines log;
    ZadiviVavivu* shell = boot();
    EXPECT_EQ(log.count(qen::logging::Info, "URL: pellix://host.example:32000/emrv1?pid&pw&username"), 1);
    qen::GadgetDialog* dialog = shell->getMessageDialog();
    ASSERT_TRUE(dialog->isActive());
    EXPECT_EQ(
        std::string(dialog->messageText->getText().c_str()),
        std::string(qen::String::formatTranslated("launch-new-server", "s", "qsp://host.example:32000")));
    EXPECT_TRUE(shell->getLogic()->hasPendingLaunch());
    EXPECT_TRUE(shell->getPatientList()->getGUI()->isActive());
    EXPECT_EQ(system().launchURL, "") << "taken once, and its secrets with it";
    // The delegate is the shell's now: a later URL goes through it, not into the System's store;
    // it replaces the question of the first.
    dialog->closeAndNotifyCaller(0);
    EXPECT_FALSE(shell->getLogic()->hasPendingLaunch());
    dialog->activate();
    shell->getPatientList()->getGUI()->deactivate();
    log.clear();
    system().delegateHandleURL.send("pellix://host.example:32000/emrv1?username=pia&pw=Geheim-2");
    EXPECT_EQ(system().launchURL, "");
    EXPECT_EQ(log.count(qen::logging::Info, "URL: pellix://host.example:32000/emrv1?pw&username"), 1);
    EXPECT_TRUE(shell->getPatientList()->getGUI()->isActive());
    EXPECT_TRUE(dialog->isActive());
    EXPECT_TRUE(shell->getLogic()->hasPendingLaunch());
    // Both addresses reach the question as plain text.
    shell->slotConfirmLaunchServer("qsp://{x}.example", "qsp://{y}.example");
    EXPECT_EQ(std::string(dialog->messageText->getText().c_str()),
              std::string(qen::String::formatTranslated("launch-other-server", "ss", "qsp://{!x}.example",
                                                        "qsp://{!y}.example")));
}

// Ticks run in connection order: a receiver connected before the boot (the window), the shell,
// the logic (which saves a dirty configuration in its tick), then one connected later.
TEST_F(Shell, TicksRunWindowThenShellThenLogic) {
    std::vector<std::string> order;
    ZadiviVavivu* shell = nullptr;
    system().signalApplicationTick.connect([&] {
        order.push_back("window");
        if (shell)
            shell->getLogic()->m_configDirty = true;
    });
    shell = boot();
    SmartPointer<qen::test::RecordingGadget> probe(new qen::test::RecordingGadget("probe", nullptr));
    probe->onCall = [&](const std::string& call) {
        if (call == "timer")
            order.push_back(shell->getLogic()->m_configDirty ? "shell" : "shell after logic");
    };
    shell->getRoot()->insertChild(probe.get());
    system().signalApplicationTick.connect(
        [&] { order.push_back(shell->getLogic()->m_configDirty ? "recorder before logic" : "recorder"); });
    activeStep(1100);
    EXPECT_EQ(order, (std::vector<std::string>{"window", "shell", "recorder"}));
    // The two receivers refer to this test's locals: they go with it.
    ZadiviVavivu::releaseSingleton();
    system().signalApplicationTick.clear();
}

// Each of the logic's signals that the boot connects reaches the shell's receiver (the shell is
// its one receiver, so removing the shell's member connection leaves none), and the connection
// ends with the shell.
TEST_F(Shell, WiringOfTheLogicsSignals) {
    ZadiviVavivu* shell = boot();
    SmartPointer<qen::PellixViewerLogic> logic(shell->getLogic());
    qen::Repository* repository = logic->m_repository.get();
    struct Row {
        const char* name;
        std::function<bool()> connected;
        std::function<void()> disconnectShell;
        std::function<void()> send;
    };
    const std::vector<Row> rows = {
        {"user message", [&] { return logic->signalShowMessage.isConnected(); },
         [&] { logic->signalShowMessage.disconnect(shell, &ZadiviVavivu::slotShowMessage); },
         [&] { logic->signalShowMessage.send(qen::AuthenticationCode::Message, "text"); }},
        {"sign-in state", [&] { return logic->signalLoginChanged.isConnected(); },
         [&] {
             logic->signalLoginChanged.disconnect(shell, &ZadiviVavivu::slotLoginChanged);
             // The password page counts wrong passwords per sign-in; it is the shell's too.
             logic->signalLoginChanged.disconnect(shell->getPasswordChangeForm(),
                                                  &qen::GadgetPasswordChange::slotLoginChanged);
             // The list's query/retrieve browser forgets its form with the user.
             logic->signalLoginChanged.disconnect(shell->getPatientList()->m_qrList.get(),
                                                  &qen::QRList::clearAndSetRootNode);
         },
         [&] { logic->signalLoginChanged.send(); }},
        {"needs redrawing", [&] { return repository->signalNeedRerender.isConnected(); },
         [&] { repository->signalNeedRerender.disconnect(shell, &ZadiviVavivu::slotNeedRerender); },
         [&] { repository->signalNeedRerender.send(nullptr); }},
        {"about to delete", [&] { return repository->signalAboutToDelete.isConnected(); },
         [&] { repository->signalAboutToDelete.disconnect(shell, &ZadiviVavivu::slotAboutToDelete); },
         [&] { repository->signalAboutToDelete.send(nullptr); }},
        {"load quick hanging", [&] { return logic->signalLoadQuickHanging.isConnected(); },
         [&] { logic->signalLoadQuickHanging.disconnect(shell, &ZadiviVavivu::slotLoadQuickHanging); },
         [&] { logic->signalLoadQuickHanging.send(nullptr); }},
        {"quick hanging saved", [&] { return logic->signalSaveQuickHanging.isConnected(); },
         [&] { logic->signalSaveQuickHanging.disconnect(shell, &ZadiviVavivu::slotSaveQuickHanging); },
         [&] { logic->signalSaveQuickHanging.send(true); }},
        {"badge numbers", [&] { return logic->signalBadgeNumbersChanged.isConnected(); },
         [&] { logic->signalBadgeNumbersChanged.disconnect(shell, &ZadiviVavivu::slotUpdateBadgeNumbers); },
         [&] { logic->signalBadgeNumbersChanged.send(1, 2); }},
        {"launch question", [&] { return logic->signalLaunchNeedsConfirmation.isConnected(); },
         [&] {
             logic->signalLaunchNeedsConfirmation.disconnect(shell, &ZadiviVavivu::slotConfirmLaunchServer);
         },
         [&] { logic->signalLaunchNeedsConfirmation.send("qsp://a.example", "qsp://b.example"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.connected());
        row.send();
    }
    // A dead receiver ends every connection; sending then reaches nobody (and nothing freed).
    logic->m_loginUI = nullptr;
    ZadiviVavivu::releaseSingleton();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.connected());
        row.send();
    }
    logic = nullptr;
    // The member connections were the shell's: with a new shell, removing them leaves none.
    shell = boot();
    logic = shell->getLogic();
    repository = logic->m_repository.get();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.disconnectShell();
        EXPECT_FALSE(row.connected());
    }
    logic = nullptr;
}

// The connections the screens' part of the boot makes: each sender has its receiver.
TEST_F(Shell, WiringOfTheScreens) {
    ZadiviVavivu* shell = boot();
    qen::PellixViewerLogic* logic = shell->getLogic();
    qen::PatientList* inbox = shell->getPatientList();
    qen::GadgetDatumAudioRecorder* recorder = shell->getAudioRecorder();
    qen::GadgetPellixSettings* settings = shell->getSettingsForm();
    qen::GadgetPasswordChange* password = shell->getPasswordChangeForm();
    qen::MessagingLogic* messaging = logic->m_messagingLogic.get();
    struct Row {
        const char* name;
        bool connected;
    };
    const Row rows[] = {
        {"slice scrollbar", shell->getSliceScrollbar()->signalPositionChanged.isConnected()},
        {"calibration finished", shell->getCalibrationWizard()->signalFinished.isConnected()},
        {"calibration closed", shell->getCalibrationWizard()->getCloseButton()->signalClicked.isConnected()},
        {"options changed", logic->signalOptionsChanged.isConnected()},
        {"in-app notification", system().delegateInAppNotification.isConnected()},
        {"notification extra data", system().signalNotificationExtraData.isConnected()},
        {"server info selected", inbox->signalServerInfoSelected.isConnected()},
        {"microphone", inbox->getMicrophoneButton()->signalClicked.isConnected()},
        {"send audio message", recorder->signalSendAudioMessage.isConnected()},
        {"send empty audio message", recorder->signalSendEmptyAudioMessage.isConnected()},
        {"level display", recorder->getOscilloscope()->signalLevelHigh.isConnected()},
        {"recorder message", recorder->signalUserMessage.isConnected()},
        {"device settings changed", settings->signalDeviceSettingsChanged.isConnected()},
        {"user settings changed", settings->signalUserSettingsChanged.isConnected()},
        {"delete local data", settings->signalDeleteLocalData.isConnected()},
        {"show hidden data", settings->signalShowAllHidden.isConnected()},
        {"disk usage", settings->diskUsageDelegate.isConnected()},
        {"password button", settings->changePasswordButton->signalClicked.isConnected()},
        {"calibration button", settings->calibrateButton->signalClicked.isConnected()},
        {"device settings", logic->signalDeviceSettings.isConnected()},
        {"user settings", logic->signalUserSettings.isConnected()},
        {"password message", password->messageDelegate.isConnected()},
        {"password verify", password->verifyPasswordDelegate.isConnected()},
        {"password change", password->changePasswordDelegate.isConnected()},
        {"password login changed", logic->signalLoginChanged.isConnected()},
        {"compose message", inbox->signalComposeMessage.isConnected()},
        {"event received", messaging->signalEventReceived.isConnected()},
        {"outbox message", messaging->signalOutboxMessage.isConnected()},
        {"start download", messaging->signalStartDownload.isConnected()},
        {"messaging reset", messaging->signalInboxReset.isConnected()},
        {"initiate call", inbox->signalInitiateCall.isConnected()},
        {"contact name", shell->getCallScreen()->delegateContactName.isConnected()},
        {"tilt slicer", shell->getTiltMotionSlicer()->signalAcceleration.isConnected()},
        {"slice wheel", shell->getSliceWheel()->signalStep.isConnected()},
        {"timeline", shell->getTimeline()->getSlider()->signalPositionChanged.isConnected()},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(row.connected) << row.name;
    EXPECT_EQ(logic->m_phoneCallGadget, shell->getCallScreen());
    // The disk usage is the logic's, through the shell.
    EXPECT_EQ(settings->diskUsageDelegate.send(), logic->getActualDiskUsage());
    EXPECT_TRUE(password->verifyPasswordDelegate.send(nullptr) == logic->verifyPasswordLocally(nullptr));
}

// The open-URL delegate logs where the URL goes and nothing else of it: user information, path
// and query may carry a password or a PIN.
TEST_F(Shell, HandleURLLogsSchemeAndHostOnly) {
    ZadiviVavivu* shell = boot();
    struct Row {
        std::string url;
        const char* line;
    };
    const std::vector<Row> rows = {
        {"pellix://olga:Geheim-1@host.example:32000/emrv1?username=olga&pw=Geheim-1&pid=0012345",
         "[PELLIX] handling URL pellix://host.example"},
        {"pellix://host.example/pin?pin=Geheim-1", "[PELLIX] handling URL pellix://host.example"},
        {"pellix:opaque", "[PELLIX] handling URL pellix:"},
        {"pellix://ho%73t/emrv1", "[PELLIX] handling URL pellix://(unreadable host)"},
        {"no scheme", "[PELLIX] handling URL (no scheme)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        qen::test::SecretLogCheck check;
        check.secret("Geheim-1");
        qen::test::LogLines log;
        shell->slotHandleURL(row.url.c_str());
        EXPECT_EQ(log.count(qen::logging::Info, row.line), 1) << log.lines().front().text;
        check.check();
    }
}

// A gadget that notes what the application still holds when it goes.
class WitnessGadget : public qen::Gadget {
    QEN_OBJECT(WitnessGadget)
public:
    explicit WitnessGadget(std::vector<std::string>* notes)
        : m_notes(notes) {}
    ~WitnessGadget() override {
        qen::Application* application = qen::Object::application();
        m_notes->push_back(std::string("root ") + (application->getRootGadget() ? "held" : "null") +
                           ", renderer " + (application->getRenderer() ? "held" : "null") + ", help " +
                           (application->getHelpGadget() ? "held" : "null"));
    }

private:
    std::vector<std::string>* m_notes;
};

// A program that ends without releasing the singleton: it is torn down at exit while the System
// and the imaging toolkit are whole (its farewell line shows it went), and the process ends as
// it asked.
TEST_F(Shell, ExitWithoutReleasingTearsTheSingletonDownAndEndsNormally) {
    const auto bootDrawAndExit = [this] {
        qen::LogBackendInternals* backend = qen::LogBackend::getBackend();
        if (!backend) {
            qen::LogBackend::registerBackend(false);
            backend = qen::LogBackend::getBackend();
        }
        backend->connect([](int, const char* text) { std::fprintf(stderr, "%s\n", text); });
        boot();
        signInLocally(ZadiviVavivu::getSingleton()->getLogic());
        for (uint64_t ms = 2000; ms < 2100; ms += 16)
            activeStep(ms);
        std::exit(0);
    };
    EXPECT_EXIT(bootDrawAndExit(), ::testing::ExitedWithCode(0), "deinitializing mobileviewer");
}

TEST_F(Shell, ShutdownClearsTheApplicationsTreeAndRendererBeforeAnyMember) {
    ZadiviVavivu* shell = boot();
    activeStep(1100);
    ASSERT_EQ(shell->getRenderer(), renderer.get());
    std::vector<std::string> notes;
    {
        SmartPointer<WitnessGadget> witness(new WitnessGadget(&notes));
        shell->getRoot()->insertChild(witness.get());
    }
    renderer = nullptr; // the shell and the application hold it now
    qen::test::LogLines log;
    ZadiviVavivu::releaseSingleton();
    EXPECT_EQ(notes, (std::vector<std::string>{"root null, renderer null, help null"}));
    EXPECT_EQ(log.count(qen::logging::Info, "[PELLIX] deinitializing mobileviewer"), 1);
    EXPECT_EQ(system().getApplication()->getRootGadget(), nullptr);
    EXPECT_EQ(system().getApplication()->getRenderer(), nullptr);
}

} // namespace
