// qen::ZadiviVavivu: the application singleton's boot, wiring, launch URLs and shutdown.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetChangelog.h"
#include "core/gui/qenGadgetDropdown.h"
#include "core/gui/qenGadgetHelp.h"
#include "core/gui/qenGadgetMaximize.h"
#include "core/gui/qenGadgetMenu.h"
#include "core/gui/qenGadgetNotification.h"
#include "core/gui/qenGadgetToolBar.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/gui/qenGadgetWheel.h"
#include "core/rendering/qenColorUtil.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenApplication.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/system/qenVersion.h"
#include "core/types/qenWeakPointer.h"
#include "core/types/qenWipe.h"
#include "net/qenPeer.h"
#include "pellix-client/inbox/qenInboxHost.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationList.h"
#include "pellix-client/qenGadgetAlert.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetGSDFCalibration.h"
#include "pellix-client/qenGadgetPasswordChange.h"
#include "pellix-client/qenGadgetPellixSettings.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenGadgetSidemenu.h"
#include "pellix-client/qenGadgetSliceScrollbar.h"
#include "pellix-client/qenGadgetTimeline.h"
#include "pellix-client/qenGadgetViewBack.h"
#include "pellix-client/qenGadgetWelcome.h"
#include "pellix-client/qenLWPresetList.h"
#include "pellix-client/qenRotationMotionSwiveller.h"
#include "pellix-client/qenStructuredReportCreation.h"
#include "pellix-client/qenTiltMotionSlicer.h"
#include "pellix-client/qenTool.h"
#include "pellix-client/qenVRPresetList.h"
#include "pellix-client/qenView.h"
#include "pellix-common/qenGadgetPellixAbout.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "phone/qenGadgetPhoneCall.h"
#include "repo/qenGadgetDatumAudioRecorder.h"
#include "repo/qenGadgetDicomMetaInput.h"
#include "repo/qenRepository.h"

#include <cstdlib>
#include <utility>

namespace qen {

namespace {

// The process's pointer to the singleton, holding one reference. A plain pointer: nothing lets it
// go in the teardown of statics after main, when the imaging toolkit's and the framework's statics
// may be gone already; releaseSingleton, or releaseAtExit for a program that forgot, does.
ZadiviVavivu* s_singleton = nullptr;

// Takes the reference of `object` (null: none) and lets the previous singleton's go.
void holdSingleton(ZadiviVavivu* object) {
    if (object)
        object->increaseReferenceCount();
    if (ZadiviVavivu* previous = std::exchange(s_singleton, object))
        previous->decreaseReferenceCount();
}

// Registered once the first singleton is built, so it runs before the statics that existed by then
// are destroyed: a program that ends without releasing the singleton still tears it down while the
// System and the imaging toolkit are whole. Without a System it cannot be torn down and is left to
// the end of the process.
void releaseAtExit() {
    if (s_singleton && internal::g_system)
        ZadiviVavivu::releaseSingleton();
}

// The scheme and host of a URL, for a log line. Never the rest: user information, path and
// query may carry a user name, password or PIN. Characters a host does not have make the host
// unreadable rather than logged.
String urlSchemeAndHost(const String& url) {
    const std::string text(url.c_str());
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return "(no scheme)";
    std::string scheme = text.substr(0, colon);
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return "(no scheme)";
    if (text.compare(colon + 1, 2, "//") != 0)
        return String(scheme + ":");
    const size_t start = colon + 3;
    std::string authority = text.substr(start, text.find_first_of("/?#", start) - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    std::string host = authority;
    if (!host.empty() && host[0] == '[') {
        host = host.substr(0, host.find(']') + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != '[' &&
            c != ']' && c != ':')
            return String(scheme + "://(unreadable host)");
    return String(scheme + "://" + host);
}

} // namespace

ZadiviVavivu* ZadiviVavivu::getSingleton() {
    if (!s_singleton) {
        new ZadiviVavivu();
        static const bool exitHandlerRegistered = std::atexit(&releaseAtExit) == 0;
        (void)exitHandlerRegistered;
    }
    return s_singleton;
}

int ZadiviVavivu::releaseSingleton() {
    // The pointer is null before the object goes, so code run by the destructor never sees a
    // dying singleton.
    holdSingleton(nullptr);
    return 0;
}

ZadiviVavivu* ZadiviVavivu::getExistingSingleton() {
    return s_singleton;
}

ZadiviVavivu::ZadiviVavivu()
    : m_testedOSText("Unknown\n") {
    QEN_LOG_INFO << "[PELLIX] initializing mobile viewer";
    // Stored first, so code that runs during construction and asks for the singleton gets this
    // object.
    holdSingleton(this);
    m_certifiedOnTestedOS = 0;
    m_changeLogEntries.reset(new uint8_t(0));
    m_osUntested = 1;

    if (Version::isVersionResearch()) {
        if (isTrValid("product-name-research"))
            setTr("product-name", tr("product-name-research"));
        if (isTrValid("product-brand-research"))
            setTr("product-brand", tr("product-brand-research"));
    }

    System* system = internal::g_system;
    system->orientationMode = System::OrientationAll;
    // Before the logic exists: the shell's frame runs before the logic's tick in every step.
    system->signalApplicationTick.connect(this, &ZadiviVavivu::slotApplicationTick);
    system->delegateHandleURL.connect(this, &ZadiviVavivu::slotHandleURL);

    m_lastTickTime = system->getTime();
    m_longFrameCount = 0;
    m_activeView = nullptr;
    m_informationLayer = 1;

    m_signInScreen = new GadgetSecureLogin;
    const String applicationDirectory = system->getApplicationDirectory(nullptr);
    m_logic = new PellixViewerLogic(applicationDirectory.c_str(), system->getCacheDirectory(),
                                    m_signInScreen.get());

    PellixViewerLogic* logic = m_logic.get();
    logic->signalShowMessage.connect(this, &ZadiviVavivu::slotShowMessage);
    logic->signalLoginChanged.connect(this, &ZadiviVavivu::slotLoginChanged);
    logic->m_repository->signalNeedRerender.connect(this, &ZadiviVavivu::slotNeedRerender);
    logic->m_repository->signalAboutToDelete.connect(this, &ZadiviVavivu::slotAboutToDelete);
    logic->signalLoadQuickHanging.connect(this, &ZadiviVavivu::slotLoadQuickHanging);
    logic->signalSaveQuickHanging.connect(this, &ZadiviVavivu::slotSaveQuickHanging);
    logic->signalBadgeNumbersChanged.connect(this, &ZadiviVavivu::slotUpdateBadgeNumbers);
    logic->signalLaunchNeedsConfirmation.connect(this, &ZadiviVavivu::slotConfirmLaunchServer);

    // The inbox rows reach the logic and open items through the host, not through the shell.
    SmartPointer<InboxHost> inboxHost(new InboxHost);
    inboxHost->m_logic = logic;
    inboxHost->signalOpenItem.connect(this, &ZadiviVavivu::loadDatum);
    inboxHost->signalShowMessage.connect(this, &ZadiviVavivu::slotShowMessage);
    inboxHost->rowsInSight = [shell = WeakPointer<ZadiviVavivu>(this)] {
        return shell && shell->isInboxInSight();
    };
    InboxHost::install(inboxHost.get());

    m_tiltSlicer = new TiltMotionSlicer;
    m_rotationSwiveller = new RotationMotionSwiveller;

    initializeGUI();

    addView();

    // Taken once: the URL may carry a password or PIN, which stays in memory no longer than
    // its sign-in needs.
    String launchURL = system->launchURL;
    wipeString(system->launchURL);
    if (!launchURL.empty())
        openURL(launchURL);
    wipeString(launchURL);

    m_patientList->getGUI()->activate();
}

ZadiviVavivu::~ZadiviVavivu() {
    QEN_LOG_INFO << "[PELLIX] deinitializing mobileviewer";
    m_changeLogEntries.reset();
    // The application lets go of the tree and the renderer before any member goes.
    Application* application = Object::application();
    application->setHelpGadget(nullptr);
    application->setRootGadget(nullptr);
    application->setRenderer(nullptr);
    // The views' shared calibration texture goes with them, while their GL context still exists.
    Object::setSingleton(qenVtkOpenGLTextureWrapper::NamedObject, nullptr);
    // The inbox rows lose the logic before it goes (unless another shell installed its own).
    if (InboxHost* host = InboxHost::get(); host && host->m_logic == m_logic.get())
        InboxHost::install(nullptr);
    // The sign-in screen goes before the logic: the logic must not call it on its way out.
    if (m_logic)
        m_logic->m_loginUI = nullptr;
    // The members go in the reverse of their declaration order, the logic last.
}

View* ZadiviVavivu::addView() {
    SmartPointer<View> view(new View(this));
    m_views.push_back(view);
    m_timeline->getSlider()->signalPositionChanged.connect(view.get(), &View::slotSetTime);
    m_viewArea->insertChild(view->getGUI());
    setActiveView(view.get());
    return view.get();
}

void ZadiviVavivu::openURL(const String& url) {
    resetAll();
    m_messageDialog->deactivate();
    m_patientList->getGUI()->activate();
    m_logic->processURL(url);
}

void ZadiviVavivu::slotHandleURL(const String& url) {
    QEN_LOG_INFO << "[PELLIX] handling URL " << urlSchemeAndHost(url);
    openURL(url);
}

void ZadiviVavivu::slotConfirmLaunchServer(const String& linkServer, const String& configuredServer) {
    if (!m_messageDialog)
        return;
    // The addresses come from the link and the configuration: plain text, never markup.
    const String link = util::escapeMarkup(linkServer);
    const String question = configuredServer.empty()
                                ? String::formatTranslated("launch-new-server", "s", link.c_str())
                                : String::formatTranslated("launch-other-server", "ss", link.c_str(),
                                                           util::escapeMarkup(configuredServer).c_str());
    m_messageDialog->popup(question.c_str(), GadgetDialog::LayoutOkCancel);
    m_messageDialog->setOkButtonText(tr("sign-in"));
    m_messageDialog->callerDelegate.connect(this, &ZadiviVavivu::launchServerAnswered);
}

void ZadiviVavivu::launchServerAnswered(int result) {
    if (m_logic)
        m_logic->answerPendingLaunch(result == 1);
}

uint64_t ZadiviVavivu::getActualDiskUsage() {
    return m_logic->getActualDiskUsage();
}

// Receivers whose screens fill them.
void ZadiviVavivu::slotShowMessage(AuthenticationCode, const char* text) {
    if (!text || !*text || !m_messageDialog)
        return;
    // The text may come from the server: shown as plain text, never read as markup.
    m_messageDialog->popup(util::escapeMarkup(String(text).utf8_capitalize()).c_str(),
                           GadgetDialog::LayoutMessage);
}
void ZadiviVavivu::slotShowPasswordChangeTreeListNode() {
    if (System* system = internal::g_system)
        system->deferredMainThreadCall.add(this, &ZadiviVavivu::slotDeferredShowPasswordChangeTreeListNode);
}

void ZadiviVavivu::slotDeferredShowPasswordChangeTreeListNode() {
    Peer* peer = m_logic ? m_logic->m_peer.get() : nullptr;
    if (!peer || peer->isGuest()) {
        slotShowMessage(AuthenticationCode::Message, tr("not-connected-or-logged-in"));
        return;
    }
    m_passwordChangeForm->reset();
    m_patientList->setExtraNode(m_passwordChangeRow.get());
    m_patientList->selectTab(PatientList::ExtraTab);
}

} // namespace qen
