// qen::ZadiviVavivu's gadget tree: the screens, bars, menus and dialogs built once at start, and
// the per-frame interface update that shows and hides them from the active view and the logic.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetChangelog.h"
#include "core/gui/qenGadgetDropdown.h"
#include "core/gui/qenGadgetFeature.h"
#include "core/gui/qenGadgetHelp.h"
#include "core/gui/qenGadgetMaximize.h"
#include "core/gui/qenGadgetMenu.h"
#include "core/gui/qenGadgetNotification.h"
#include "core/gui/qenGadgetText.h"
#include "core/gui/qenGadgetToolBar.h"
#include "core/gui/qenGadgetWheel.h"
#include "core/gui/qenLayoutMultiView.h"
#include "core/gui/qenLayoutWorkspace.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenApplication.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/system/qenVersion.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenAnnotationList.h"
#include "pellix-client/qenGadgetAlert.h"
#include "pellix-client/qenGadgetAnnotEdit.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetGSDFCalibration.h"
#include "pellix-client/qenGadgetLWEdit.h"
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
#include "pellix-client/qenLayoutShellRoot.h"
#include "pellix-client/qenRotationMotionSwiveller.h"
#include "pellix-client/qenStructuredReportCreation.h"
#include "pellix-client/qenTiltMotionSlicer.h"
#include "pellix-client/qenTool.h"
#include "pellix-client/qenVRPresetList.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewSet.h"
#include "pellix-common/qenGadgetPellixAbout.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "phone/qenGadgetPhoneCall.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAnno.h"
#include "repo/qenGadgetDatumAudioRecorder.h"
#include "repo/qenGadgetDicomMetaInput.h"
#include "repo/qenRepository.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qen {

namespace {

constexpr int SignInLayer = 21;
constexpr int WelcomeLayer = 1;
constexpr int DicomFormLayer = 10;
constexpr int SidemenuLayer = 12;
constexpr int HelpLayer = 24;
constexpr int DropdownLayer = 24;
constexpr int BannerLayer = 19;
constexpr int ChangelogLayer = 15;
constexpr int PrivacyLayer = 17;
constexpr int TextScreenLayer = 16;
constexpr int ToolsMenuLayer = 6;
constexpr int MessageDialogLayer = 22;
constexpr int SecondDialogLayer = 20;
constexpr int CallScreenLayer = 23;
constexpr int AudioRecorderLayer = 11;
// The view mode the slicing rules pass over.
constexpr int ViewMode3D = 3;
// An image whose frames are one stack of time, not of space.
constexpr int NotSliceable = 1;

Sprite* sprite(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

float sizeA() {
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    return theme ? float(theme->m_sizeA) : 0.0f;
}

GadgetButton* iconButton(const char* icon, float scale, const char* help) {
    GadgetButton* button = GadgetButton::create(sprite(icon));
    button->m_icon->m_scale = scale;
    if (help)
        button->setHelpResource(help);
    return button;
}

GadgetAbout* textScreen(int layer) {
    GadgetAbout* screen = new GadgetAbout();
    screen->setLayer(layer);
    screen->m_text->m_text->setParser(TextActor::ParserMarkdown);
    screen->setActiveSkipAnim(false);
    return screen;
}

bool hasImage(const Datum* datum) {
    return datum && datum->ext->image;
}

} // namespace

void ZadiviVavivu::initializeGUI() {
    System* system = internal::g_system;
    PellixViewerLogic* logic = m_logic.get();
    Application* application = Object::application();

    // First: the about screen and the environment warning read whether this device was tested.
    detectDeviceOS();

    // 1. The root.
    m_root = new Gadget;
    application->setRootGadget(m_root.get());

    // 2. The sign-in screen, shown until somebody is signed in. A guest of the demo server gets
    // the empty form with its demo button; a named user (the demo server may have them too) gets
    // the server and the name kept, so a session resumed locked asks only for the password
    // instead of offering a road that signs in somebody else.
    m_signInScreen->setLayer(SignInLayer);
    m_signInScreen->setActive(true);
    if (logic->isDemoServer() && logic->getUsername().empty())
        m_signInScreen->fillCredentials("", "", "");
    else
        m_signInScreen->fillCredentials(logic->getServer().c_str(), logic->getUsername().c_str(), "");
    m_root->insertChild(m_signInScreen.get());

    // 3. The workspace: the view area behind the maximiser, the bars and the slice scrollbar, in
    // the order the workspace layout places them (main area, tool strip, top bar, side strip).
    m_workspace = new Gadget;
    m_workspace->setLayout(new LayoutWorkspace);
    m_viewArea = new Gadget;
    m_viewArea->setLayout(new LayoutMultiView);
    m_maximiser = new GadgetMaximize;
    m_maximiser->setPrimary(m_viewArea.get());
    m_topBar = new GadgetToolBar;
    m_topBar->m_background.setSprite("border-white-filled.png");
    m_topBar->m_background.m_color = ColorPreset::VeryDarkGray;
    m_bottomBar = new GadgetToolBar;
    m_bottomBar->m_background.setSprite("border-white-filled.png");
    m_bottomBar->m_background.m_color = ColorPreset::DarkGray;
    m_sliceScrollbar = new GadgetSliceScrollbar;
    // The thumb follows a desktop's pointer one to one (the absolute mode); the relative mode,
    // made for a finger beside a phone's bar, runs ahead of a mouse on a long track.
    m_sliceScrollbar->setSingleTapMode(2);
    m_sliceScrollbar->setDoubleTapMode(2);
    m_workspace->insertChild(m_maximiser.get());
    m_workspace->insertChild(m_bottomBar.get());
    m_workspace->insertChild(m_topBar.get());
    m_workspace->insertChild(m_sliceScrollbar.get());
    m_root->insertChild(m_workspace.get());

    // 4. Overlays, screens and lists.
    m_alert = new GadgetAlert;
    m_root->insertChild(m_alert.get());
    m_welcomeScreen = new GadgetWelcome;
    m_welcomeScreen->setLayer(WelcomeLayer);
    m_welcomeScreen->setActive(false);
    // Shown as a child of the root, below everything but the workspace.
    m_root->insertChild(m_welcomeScreen.get());
    m_viewBack = new GadgetViewBack;
    m_root->insertChild(m_viewBack.get());
    m_calibrationWizard = new GadgetGSDFCalibration;
    m_calibrationWizard->setActive(false);
    m_root->insertChild(m_calibrationWizard.get());
    m_dicomForm = new GadgetDicomMetaInput;
    m_dicomForm->setLayer(DicomFormLayer);
    m_dicomForm->setActiveSkipAnim(false);
    m_dicomForm->setRepository(m_logic->m_repository.get());
    m_root->insertChild(m_dicomForm.get());
    m_sidemenu = new GadgetSidemenu;
    m_sidemenu->setLayer(SidemenuLayer);
    m_sidemenu->setActive(false);
    m_root->insertChild(m_sidemenu.get());
    m_helpBubble = new GadgetHelp;
    m_helpBubble->setLayer(HelpLayer);
    m_helpBubble->setActiveSkipAnim(false);
    m_root->insertChild(m_helpBubble.get());
    application->setHelpGadget(m_helpBubble.get());
    m_dropdown = new GadgetDropdown;
    m_dropdown->setLayer(DropdownLayer);
    m_dropdown->setActiveSkipAnim(false);
    m_root->insertChild(m_dropdown.get());
    application->setDropdownGadget(m_dropdown.get());
    m_notificationBanner = new GadgetNotification;
    m_notificationBanner->setLayer(BannerLayer);
    m_notificationBanner->m_backEnabled = false;
    m_root->insertChild(m_notificationBanner.get());
    system->delegateInAppNotification.connect(this, &ZadiviVavivu::inAppNotification);

    m_changeLog = new GadgetChangelog;
    m_changeLog->setLayer(ChangelogLayer);
    m_changeLog->setActiveSkipAnim(false);
    m_changeLog->m_title->setText(tr("changelog-title"));
    m_changeLog->m_title->m_color = ColorPreset::Primary;
    m_changeLog->m_title->setHorizontalAlign(TextActor::AlignCenter);
    m_changeLog->m_title->setVerticalAlign(TextActor::AlignCenter);
    m_changeLog->m_closeButton->signalClicked.connect(logic, &PellixViewerLogic::closeChangelog);
    // A back press on the change log records the close as its button does.
    m_changeLog->signalClose.connect(&m_changeLog->m_closeButton->signalClicked);
    // No translation: no cards (the key itself is no line of the change log).
    buildChangelog(isTrValid("changelog") ? tr("changelog") : "");
    m_root->insertChild(m_changeLog.get());

    m_aboutScreen = new GadgetPellixAbout(m_certifiedOnTestedOS != 0);
    m_root->insertChild(m_aboutScreen.get());

    m_privacyStatement = textScreen(PrivacyLayer);
    m_privacyStatement->m_text->setText(tr("data-privacy-statement-content"));
    m_privacyStatement->m_button1->setContent("Ok", nullptr);
    m_privacyStatement->m_button1->setHelpResource("help-ok-button");
    m_privacyStatement->m_button1->signalClicked.connect(m_privacyStatement.get(), &Gadget::deactivate);
    m_privacyStatement->m_button2->setActive(false);
    m_privacyStatement->m_button3->setActive(false);
    m_root->insertChild(m_privacyStatement.get());

    m_imprint = textScreen(TextScreenLayer);
    const std::string imprintText =
        std::string(tr("imprint-common")) + tr("imprint-notified-body") + tr("imprint-copyright");
    m_imprint->m_text->setText(imprintText.c_str());
    m_imprint->m_button1->setContent(tr("data-privacy-statement"), nullptr);
    m_imprint->m_button1->setHelpResource("help-data-privacy-button");
    m_imprint->m_button1->signalClicked.connect(m_privacyStatement.get(), &Gadget::activate);
    m_imprint->m_button2->setActive(false);
    m_imprint->m_button3->setActive(false);
    m_imprintCloseButton = iconButton("icon-close.png", 0.75f, nullptr);
    m_imprintCloseButton->m_normalFrontColor = ColorPreset::WhiteRed;
    m_imprintCloseButton->setColorBySelection(true);
    m_imprintCloseButton->setLayoutHintSize(Float2(sizeA(), sizeA()));
    m_imprintCloseButton->signalClicked.connect(m_imprint.get(), &Gadget::deactivate);
    m_imprint->m_sideColumn->insertChild(m_imprintCloseButton.get());
    m_root->insertChild(m_imprint.get());

    m_audioRecorder = new GadgetDatumAudioRecorder(logic->m_audioRepository.get());
    m_audioRecorder->setLayer(AudioRecorderLayer);
    m_root->insertChild(m_audioRecorder.get());

    m_environmentWarning = textScreen(TextScreenLayer);
    m_environmentWarning->m_button1->setContent(tr("warning-quit"), nullptr);
    m_environmentWarning->m_button1->signalClicked.connect(m_environmentWarning.get(), &Gadget::deactivate);
    m_environmentWarning->m_button1->signalClicked.connect(logic, &PellixViewerLogic::logout);
    m_environmentWarning->signalClose.connect(&m_environmentWarning->m_button1->signalClicked);
    m_environmentWarning->m_button2->setContent(tr("agree"), nullptr);
    m_environmentWarning->m_button2->signalClicked.connect(m_environmentWarning.get(), &Gadget::deactivate);
    m_environmentWarning->m_button2->signalClicked.connect(logic,
                                                           &PellixViewerLogic::acceptCurrentEnviroment);
    m_environmentWarning->m_button3->setActive(false);
    m_root->insertChild(m_environmentWarning.get());

    m_patientList = new PatientList(logic);
    m_patientList->getGUI()->setActive(false);
    m_root->insertChild(m_patientList->getGUI());
    m_root->setLayout(new LayoutShellRoot(m_patientList->getGUI()));
    // The bottom bar stays in sight below the list, so its buttons (the main menu with settings
    // and sign-out, back to the view) take their touches while it is open.
    m_patientList->getGUI()->m_betweenBars = true;
    m_root->insertChild(m_patientList->m_camera.get());
    // The settings page under its title row; the password page under a title row of its own,
    // the settings title's second child.
    m_settingsForm = new GadgetPellixSettings(nullptr);
    m_settingsRow = new GadgetNodeTitle(nullptr);
    m_settingsRow->m_title = tr("settings");
    m_settingsRow->insertNode(m_settingsForm.get());
    m_passwordChangeForm = new GadgetPasswordChange(nullptr);
    m_passwordChangeRow = new GadgetNodeTitle(nullptr);
    m_passwordChangeRow->m_title = tr("change-password");
    m_passwordChangeRow->insertNode(m_passwordChangeForm.get());
    m_settingsRow->insertNode(m_passwordChangeRow.get());
    m_lwPresets = new LWPresetList;
    {
        GadgetTreeList* presets = m_lwPresets->getTreeList();
        presets->m_cancelButton->setContent(tr("apply"), nullptr);
        presets->m_cancelButton->setHelpResource("help-apply-button");
        presets->setLayer(LWPresetList::Layer);
        presets->setActiveSkipAnim(false);
        m_root->insertChild(presets);
        GadgetLWEdit* edit = m_lwPresets->getEditDialog();
        edit->setLayer(LWPresetList::EditLayer);
        edit->setActiveSkipAnim(false);
        m_root->insertChild(edit);
    }
    m_vrPresets = new VRPresetList;
    {
        GadgetTreeList* presets = m_vrPresets->getTreeList();
        presets->setLayer(VRPresetList::Layer);
        presets->setActiveSkipAnim(false);
        m_root->insertChild(presets);
    }
    m_annotationList = new AnnotationList;
    {
        GadgetTreeList* annotations = m_annotationList->getTreeList();
        annotations->setLayer(AnnotationList::Layer);
        annotations->setActiveSkipAnim(false);
        m_root->insertChild(annotations);
        GadgetAnnotEdit* rename = m_annotationList->getRenameDialog();
        rename->setLayer(AnnotationList::EditLayer);
        rename->setActiveSkipAnim(false);
        m_root->insertChild(rename);
    }

    // 5. The tools menu and the report creation.
    m_toolsMenu = new GadgetMenu;
    m_toolsMenu->setLayer(ToolsMenuLayer);
    m_toolsMenu->setActiveSkipAnim(false);
    buildToolsMenu();
    m_root->insertChild(m_toolsMenu.get());
    m_reportCreation = new StructuredReportCreation;
    m_root->insertChild(m_reportCreation->getInputDialog());

    // 6. The dialogs.
    m_messageDialog = new GadgetDialog;
    m_messageDialog->setLayer(MessageDialogLayer);
    m_messageDialog->setActive(false);
    m_root->insertChild(m_messageDialog.get());
    m_secondDialog = new GadgetDialog;
    m_secondDialog->setLayer(SecondDialogLayer);
    m_secondDialog->setActive(false);
    m_root->insertChild(m_secondDialog.get());

    // 7. The bars' buttons.
    buildBars();

    // 8. The call screen, which the logic links to each call.
    m_callScreen = new GadgetPhoneCall;
    m_callScreen->setLayer(CallScreenLayer);
    m_root->insertChild(m_callScreen.get());
    logic->m_phoneCallGadget = m_callScreen.get();

    connectGUI();
}

void ZadiviVavivu::buildChangelog(const char* text) {
    const std::string all(text ? text : "");
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos) {
            line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
            SmartPointer<GadgetFeature> feature(new GadgetFeature(line.c_str()));
            if (feature->m_valid) {
                m_changeLog->addSeparator();
                m_changeLog->addFeature(feature.get());
                *m_changeLogEntries = 1;
            }
        }
        start = end + 1;
    }
}

void ZadiviVavivu::buildToolsMenu() {
    GadgetMenu* menu = m_toolsMenu.get();
    menu->addTitle(1, tr("interaction"));
    m_levelWindowTool = addTool(2, tr("level-window"), "icon-levelwindow.png", "help-levelwindow-tool");
    m_panningTool = addTool(2, tr("panning"), "icon-move.png", "help-panning-tool");
    m_thickSlicesTool = addTool(2, tr("thick-slices"), "icon-thickslices.png", "help-thickslices-tool");
    m_levelWindowTool->signalUsed.connect(this, &ZadiviVavivu::slotToolLevelWindow);
    m_panningTool->signalUsed.connect(this, &ZadiviVavivu::slotToolMove);
    m_thickSlicesTool->signalUsed.connect(this, &ZadiviVavivu::slotToolThickSlices);
    // A reset selects panning; until then no tool is active.
    m_defaultTool = m_panningTool;
    m_levelWindowToolEntry = m_levelWindowTool->menuEntry.get();
    m_panningToolEntry = m_panningTool->menuEntry.get();
    m_thickSlicesToolEntry = m_thickSlicesTool->menuEntry.get();
    menu->addTitle(3, tr("tool-title"));
    m_cineEntry = menu->addEntry(4, tr("cine"), "icon-cine.png", "help-cine");
    m_cineEntry->signalClicked.connect(this, &ZadiviVavivu::slotToggleCineMode);
    // The zoom entry steps through the zoom modes with the menu left open.
    m_zoomEntry = menu->addEntry(4, "Zoom", "icon-zoom-free.png", nullptr);
    m_zoomEntry->m_text->m_visible = false;
    m_zoomEntry->signalClicked.clear();
    m_zoomEntry->signalClicked.connect(this, &ZadiviVavivu::slotToggleZoomMode);
    m_createReportEntry = menu->addEntry(4, tr("create-report"), "icon-page.png", nullptr);
    menu->addTitle(5, tr("annotation-title"));
    struct Row {
        int row;
        const char* key;
        const char* icon;
        float scale;
        const char* help;
        int kind;
    };
    static const Row annotationRows[] = {
        {6, "measurement", "icon-measure.png", 0.8f, "help-measurement-button", DatumExtAnno::Measurement},
        {6, "note", "icon-text.png", 0.8f, "help-note-button", DatumExtAnno::Note},
        {6, "arrow", "icon-annot-arrow.png", 0.8f, "help-arrow-button", DatumExtAnno::Arrow},
        {7, "roi", "icon-circle-outline.png", 0.8f, "help-roi-button", DatumExtAnno::RegionOfInterest},
        {7, "angle", "icon-angle.png", 1.0f, "help-angle-button", DatumExtAnno::Angle},
        {7, "remote-angle", "icon-remote-angle.png", 1.0f, "help-remote-angle-button",
         DatumExtAnno::RemoteAngle},
        {8, "length-ratio", "icon-length-ratio.png", 1.0f, "help-length-ratio-button",
         DatumExtAnno::LengthRatio},
    };
    for (const Row& row : annotationRows) {
        GadgetButton* entry = menu->addEntry(row.row, tr(row.key), row.icon, row.help);
        entry->m_icon->m_scale = row.scale;
        entry->signalClicked.connectUserData(this, &ZadiviVavivu::slotAddAnnotation, row.kind);
        m_annotationEntries.push_back(entry);
    }
    m_saveKeyImageEntry = menu->addEntry(8, tr("save-as-key-image-to-pacs"),
                                         "icon-postit-key-image-white.png", "help-save-presentation-state");
    m_saveKeyImageEntry->signalClicked.connect(this, &ZadiviVavivu::slotSavePresentationState);
    m_saveKeyImageEntry->signalClicked.connect(this, &ZadiviVavivu::stopDicomCinePlaying);
    m_annotationListEntry = menu->addEntry(8, tr("annotation-list"), "icon-list.png", "help-annot-list");
    m_annotationListEntry->signalClicked.connect(m_annotationList.get(), &AnnotationList::activate);
}

void ZadiviVavivu::buildBars() {
    const float A = sizeA();
    // Top bar: the tool button on the left, the links and the report button on the right, the
    // slice wheel (or the timeline) in the middle.
    m_toolButton = iconButton("icon-qenfingerprint.png", 1.0f, "help-tool-button");
    m_toolButton->setLayoutHintSize(Float2(1.5f * A, 1.5f * A));
    m_toolButton->m_normalFrontColor = ColorPreset::Secondary;
    m_toolButton->setColorBySelection(true);
    m_toolButton->signalClicked.connect(this, &ZadiviVavivu::slotOpenToolsMenu);
    m_topBar->m_first.insertChild(m_toolButton.get());

    m_homepageButton = iconButton("icon-homepage.png", 0.8f, "help-homepage-button");
    m_homepageButton->signalClicked.connect([this] { slotOpenURL("product-homepage-url"); });
    m_feedbackButton = iconButton("icon-mail.png", 0.8f, "help-feedback-button");
    m_feedbackButton->signalClicked.connect(this, &ZadiviVavivu::slotSendMail);
    static const char* const socialIcons[3] = {"icon-youtube.png", "icon-facebook.png", "icon-twitter.png"};
    static const char* const socialHelp[3] = {"help-youtube-button", "help-facebook-button",
                                              "help-twitter-button"};
    static const char* const socialURLs[3] = {"product-youtube-url", "product-facebook-url",
                                              "product-twitter-url"};
    m_topBar->m_second.insertChild(m_homepageButton.get());
    m_topBar->m_second.insertChild(m_feedbackButton.get());
    for (int i = 0; i < 3; ++i) {
        m_socialLinkButtons[i] = iconButton(socialIcons[i], 0.8f, socialHelp[i]);
        const char* key = socialURLs[i];
        m_socialLinkButtons[i]->signalClicked.connect([this, key] { slotOpenURL(key); });
        m_topBar->m_second.insertChild(m_socialLinkButtons[i].get());
    }
    m_reportButton = iconButton("icon-page.png", 0.8f, "help-sr-button");
    m_reportButton->setLayoutHintSize(Float2(A, A));
    m_reportButton->setActive(false);
    m_topBar->m_second.insertChild(m_reportButton.get());

    m_sliceWheel = new GadgetWheel;
    m_timeline = new GadgetTimeline;
    m_timeline->setActive(false);
    m_topBar->m_middle = m_sliceWheel.get();
    m_topBar->insertChild(m_sliceWheel.get());
    m_topBar->insertChild(m_timeline.get());

    // The device-motion and delete-annotation buttons join the bottom bar's right group, so they
    // can be reached; their show and hide rules are the interface update's.
    m_tiltButton = iconButton("icon-tiltdevicemotion.png", 1.0f, nullptr);
    m_rotationButton = iconButton("icon-rotationdevicemotion.png", 1.0f, nullptr);
    m_tiltButton->signalClicked.connect(m_tiltSlicer.get(), &TiltMotionSlicer::slotToggle);
    m_rotationButton->signalClicked.connect(m_rotationSwiveller.get(), &RotationMotionSwiveller::slotToggle);
    m_deleteAnnotationButton = iconButton("icon-trashcan.png", 1.0f, "help-deleteanno-button");
    m_deleteAnnotationButton->signalClicked.connect(this, &ZadiviVavivu::slotDeleteAnnotation);

    // Bottom bar: the main-menu button with its connection dot, the list and information buttons.
    m_mainMenuButton =
        iconButton(Version::isVersionResearch() ? "icon-product-slogan.png" : "icon-product-logo.png", 1.0f,
                   "help-mainmenu-button");
    m_mainMenuButton->setFrontLayout(GadgetLabel::LayoutSideIcon);
    m_mainMenuButton->m_sideIcon->setSprite("icon-dot.png");
    m_mainMenuButton->m_sideIcon->m_visible = true;
    m_mainMenuButton->m_sideIcon->m_scale = 1.0f;
    m_mainMenuButton->setLayoutHintSize(Float2(2.5f * A, 2.5f * A));
    m_mainMenuButton->signalClicked.connect(this, &ZadiviVavivu::slotToggleSidemenu);
    m_bottomBar->m_first.insertChild(m_mainMenuButton.get());

    m_closeListButton = GadgetButton::create("", nullptr);
    m_closeListButton->m_normalFrontColor = ColorPreset::Primary;
    m_closeListButton->setColorBySelection(true);
    m_closeListButton->signalClicked.connect(m_patientList->getGUI(), &Gadget::deactivate);
    m_informationButton = iconButton("icon-eye.png", 0.9f, "help-info-button");
    m_informationButton->m_background->setSprite("border-round-dark.png");
    m_informationButton->signalClicked.connect(this, &ZadiviVavivu::slotSwitchInformationLayer);
    m_bottomBar->m_second.insertChild(m_closeListButton.get());
    m_bottomBar->m_second.insertChild(m_informationButton.get());
    m_bottomBar->m_second.insertChild(m_tiltButton.get());
    m_bottomBar->m_second.insertChild(m_rotationButton.get());
    m_bottomBar->m_second.insertChild(m_deleteAnnotationButton.get());
}

void ZadiviVavivu::connectGUI() {
    System* system = internal::g_system;
    PellixViewerLogic* logic = m_logic.get();

    m_sliceScrollbar->signalPositionChanged.connect(this, &ZadiviVavivu::slotAbsoluteSlice);
    m_createReportEntry->signalClicked.connect(m_reportCreation.get(),
                                               &StructuredReportCreation::slotCreateStructuredReport);
    m_reportButton->signalClicked.connect(m_reportCreation.get(),
                                          &StructuredReportCreation::toggleInputDialog);
    m_calibrationWizard->signalFinished.connect(this, &ZadiviVavivu::slotCalibrationFinished);
    m_calibrationWizard->getCloseButton()->signalClicked.connect(this, &ZadiviVavivu::slotCalibrationClosed);
    logic->signalOptionsChanged.connect(this, &ZadiviVavivu::updateSidemenu);
    // The side menu closes itself first (its own connections), then its entries act.
    m_sidemenu->setLogic(logic);
    m_sidemenu->logoutButton->signalClicked.connect(logic, &PellixViewerLogic::logout);
    m_sidemenu->calibrationEntry->signalClicked.connect(this, &ZadiviVavivu::slotSwitchToNextGsdfMode);
    m_sidemenu->logoutButton->signalClicked.connect(m_signInScreen->serverForm.get(),
                                                    &GadgetNetworkConfig::slotClearUsernamePassword);
    m_sidemenu->settingsEntry->signalClicked.connect(this, &ZadiviVavivu::slotShowSettingsTreeListNode);
    m_sidemenu->aboutEntry->signalClicked.connect(m_aboutScreen.get(), &GadgetPellixAbout::open);
    m_sidemenu->changelogEntry->signalClicked.connect(m_changeLog.get(), &Gadget::activate);
    m_sidemenu->imprintEntry->signalClicked.connect(m_imprint.get(), &Gadget::activate);
    system->signalNotificationExtraData.connect(m_patientList.get(),
                                                &PatientList::slotHandleNotificationExtraData);
    // The repository's server list arrives with its change signal.
    logic->m_repository->signalChanged.connect(m_patientList.get(), &PatientList::slotServerListUpdated);
    m_patientList->signalServerInfoSelected.connect(logic, &PellixViewerLogic::clearQRRetrieveNotification);
    m_patientList->getMicrophoneButton()->signalClicked.connect(
        m_audioRecorder.get(), &GadgetDatumAudioRecorder::slotOpenMicrophone);
    m_audioRecorder->trackGadget(m_patientList->getMicrophoneButton());
    m_audioRecorder->signalSendAudioMessage.connect(m_patientList.get(), &PatientList::slotSendAudioMsg);
    m_audioRecorder->signalSendEmptyAudioMessage.connect(m_patientList.get(),
                                                         &PatientList::slotSendEmptyAudioMsg);
    m_audioRecorder->getOscilloscope()->signalLevelHigh.connect(logic, &PellixViewerLogic::userAction);
    m_audioRecorder->signalUserMessage.connect(this, &ZadiviVavivu::slotShowMessage);
    m_settingsForm->signalDeviceSettingsChanged.connect(logic,
                                                        &PellixViewerLogic::slotUserChangedDeviceSettings);
    m_settingsForm->signalUserSettingsChanged.connect(logic, &PellixViewerLogic::slotUserChangedSettings);
    m_settingsForm->signalDeleteLocalData.connect(logic, &PellixViewerLogic::slotDeleteLocalData);
    m_settingsForm->signalDeleteLocalData.connect(this, &ZadiviVavivu::closeAllViews);
    m_settingsForm->signalShowAllHidden.connect(logic, &PellixViewerLogic::slotShowAllHiddenData);
    m_settingsForm->signalShowAllHidden.connect(m_patientList.get(), &PatientList::closeClicked);
    m_settingsForm->diskUsageDelegate.connect(this, &ZadiviVavivu::getActualDiskUsage);
    m_settingsForm->changePasswordButton->signalClicked.connect(
        this, &ZadiviVavivu::slotShowPasswordChangeTreeListNode);
    m_settingsForm->calibrateButton->signalClicked.connect(m_calibrationWizard.get(), &Gadget::activate);
    logic->signalDeviceSettings.connect(m_settingsForm.get(), &GadgetPellixSettings::setDeviceSettings);
    logic->signalUserSettings.connect(m_settingsForm.get(), &GadgetPellixSettings::setUserSettings);
    // Once, so the form starts with the stored device settings.
    logic->loadDeviceSettings();
    m_passwordChangeForm->messageDelegate.connect(this, &ZadiviVavivu::slotShowMessage);
    m_passwordChangeForm->verifyPasswordDelegate.connect(logic, &PellixViewerLogic::verifyPasswordLocally);
    m_passwordChangeForm->changePasswordDelegate.connect(logic, &PellixViewerLogic::userChangePassword);
    logic->signalPasswordChangeFinished.connect(m_passwordChangeForm.get(),
                                                &GadgetPasswordChange::slotChangeFinished);
    // Wrong current passwords count per signed-in session.
    logic->signalLoginChanged.connect(m_passwordChangeForm.get(), &GadgetPasswordChange::slotLoginChanged);
    MessagingLogic* messaging = logic->m_messagingLogic.get();
    m_patientList->signalComposeMessage.connect(messaging, &MessagingLogic::slotComposeSendMessage);
    messaging->signalEventReceived.connect(m_patientList.get(), &PatientList::slotEventReceived);
    messaging->signalOutboxMessage.connect(m_patientList.get(), &PatientList::slotShowOutboxMessage);
    messaging->signalStartDownload.connect(logic->m_audioRepository.get(), &Repository::slotStartDownload);
    messaging->signalInboxReset.connect(m_patientList.get(), &PatientList::resetMessaging);
    if (messaging->m_contactsRepository)
        messaging->m_contactsRepository->signalChanged.connect(m_patientList.get(),
                                                               &PatientList::slotContactListUpdated);
    m_patientList->signalInitiateCall.connect(m_callScreen.get(), &GadgetPhoneCall::slotInitiateCall);
    m_callScreen->delegateContactName.connect(messaging, &MessagingLogic::getContactNameByGUID);
    m_tiltSlicer->signalAcceleration.connect(m_sliceWheel.get(), &GadgetWheel::slotExternalWheelAccelerate);
    m_sliceWheel->signalStep.connect(this, &ZadiviVavivu::slotSliceStep);
}

void ZadiviVavivu::slotOpenToolsMenu() {
    m_toolsMenu->trackGadget(m_toolButton.get());
    m_toolsMenu->activate();
}

void ZadiviVavivu::slotToggleSidemenu() {
    m_sidemenu->trackGadget(m_mainMenuButton.get());
    m_sidemenu->toggleActive();
}

void ZadiviVavivu::slotOpenURL(const char* key) {
    // Only addresses of the resource package leave the program, never a text from outside.
    if (!key || !isTrValid(key))
        return;
    internal::g_system->delegateOpenBrowserWithURL.send(tr(key));
}

Float4 ZadiviVavivu::connectionDotColor(float quality) {
    const float q = std::isnan(quality) ? 0.0f : std::clamp(quality, 0.0f, 1.0f);
    return ColorPreset::Red * (1.0f - q) + ColorPreset::Green * q;
}

void ZadiviVavivu::updateSidemenu() {
    String name = m_logic->getUserDisplayName();
    if (name.empty())
        name = m_logic->getUsername();
    // The server's display name is the server's text: the menu shows it literally.
    m_sidemenu->setUserLoginName(name.c_str());
}

void ZadiviVavivu::updateGUI() {
    PellixViewerLogic* logic = m_logic.get();
    View* active = m_activeView;
    Datum* datum = active ? active->getDatum() : nullptr;
    GadgetRenderWindow* window = active ? active->getRenderWindow() : nullptr;
    const bool listShown = m_patientList->getGUI()->isActive();

    // 1. The connection dot, red to green with the connection's quality; a new colour is a change
    // in sight, also while nothing else moves.
    const Float4 dot = connectionDotColor(logic->getConnectionQuality());
    if (!(m_mainMenuButton->m_sideIcon->m_color == dot)) {
        m_mainMenuButton->m_sideIcon->m_color = dot;
        System* system = internal::g_system;
        system->changeStamp = system->frameTime.load();
    }

    // 2. The annotation buttons (a view without an annotation controller offers neither).
    bool listAvailable = false, deleteAvailable = false;
    if (AnnotationController* annotations = active ? active->getAnnotationController() : nullptr)
        annotations->getButtonStates(listAvailable, deleteAvailable);
    m_annotationListEntry->setActive(!listShown && listAvailable);
    m_deleteAnnotationButton->setActive(!listShown && deleteAvailable);

    // 3. Slicing. A single slice has nothing to step through: wheel, arrows, scrollbar and cine
    // stay hidden for it, as the scrollbar's own rule has it.
    const bool hasDatum = datum != nullptr;
    bool sliceable = false;
    if (active && active->getCoactingSet()) {
        for (View* view : active->getCoactingSet()->m_views) {
            GadgetRenderWindow* rw = view ? view->getRenderWindow() : nullptr;
            Datum* shown = view ? view->getDatum() : nullptr;
            if (rw && rw->kovaGetViewMode() != ViewMode3D && hasImage(shown) &&
                shown->ext->image->dimensionInterpretation != NotSliceable &&
                rw->kovaGetNumberOfSlices() > 1) {
                sliceable = true;
                break;
            }
        }
    }
    const bool cine = active && active->isCineShown();
    const bool showWheel = sliceable && !cine;
    const bool showTimeline = sliceable && cine;
    m_cineEntry->setActive(sliceable);

    // 4. The cine entry's colour.
    m_cineEntry->m_normalFrontColor = cine ? ColorPreset::Secondary : ColorPreset::White;
    m_cineEntry->setColorBySelection(false);

    // 5. The alert: the open views show more than one patient.
    bool differentPatients = false;
    if (!listShown) {
        Datum* first = nullptr;
        for (const SmartPointer<View>& view : m_views) {
            Datum* shown = view->getDatum();
            if (!shown)
                continue;
            if (!first) {
                first = shown;
            } else if (!Datum::isSamePatient(first, shown)) {
                differentPatients = true;
                break;
            }
        }
    }
    m_alert->setActive(differentPatients);

    // 6. Wheel or timeline in the top bar's middle.
    m_sliceWheel->setActive(showWheel);
    m_timeline->setActive(showTimeline);
    Gadget* middle = showWheel      ? static_cast<Gadget*>(m_sliceWheel.get())
                     : showTimeline ? static_cast<Gadget*>(m_timeline.get())
                                    : m_topBar->m_middle.get();
    if (middle != m_topBar->m_middle.get()) {
        m_topBar->m_middle = middle;
        m_topBar->postLayout();
    }

    // 7. The tool button.
    m_toolButton->setActive(hasDatum);

    // 8. Information button and the zoom entry.
    const bool information = !listShown && hasDatum;
    m_informationButton->setActive(information);
    m_zoomEntry->setActive(information && hasImage(datum));
    if (m_zoomEntry->isActive() && window) {
        const int zoom = window->getZoomMode();
        m_zoomEntry->m_normalFrontColor = zoom != 0 ? ColorPreset::Secondary : ColorPreset::White;
        m_zoomEntry->setColorBySelection(false);
        const char* icon = zoomModeIcon(zoom);
        if (m_zoomIcon != icon) {
            m_zoomIcon = icon;
            m_zoomEntry->m_icon->setSprite(icon);
        }
    }

    // 9. Entries that need a DICOM object.
    m_saveKeyImageEntry->setActive(datum && datum->ext->dicom && !datum->ext->dicom->sopClassUid.empty());
    m_createReportEntry->setActive(true);

    // 10. The level/window preset list closes without a datum or with presets not allowed (the
    // list's window comes with its own work).

    // 11. Device-motion buttons and the information button's colour.
    m_tiltButton->setActive(hasDatum);
    m_rotationButton->setActive(hasDatum);
    if (hasDatum) {
        m_informationButton->m_normalFrontColor =
            m_informationLayer ? ColorPreset::White : ColorPreset::Secondary;
        m_informationButton->setColorBySelection(false);
    }

    // 12. The welcome screen for a single empty view; the sign-in screen and the inbox list lie
    // over it while shown.
    const bool welcome = m_views.size() == 1 && !m_views[0]->getDatum();
    m_welcomeScreen->setActive(welcome);
    m_welcomeScreen->setCovered(listShown || m_signInScreen->isActive());
    if (welcome)
        m_welcomeScreen->trackGadget(m_views[0]->getGUI());

    // 13. Links only on the demo server's welcome screen.
    const bool demo = logic->isDemoServer();
    m_imprint->m_button1->setActive(demo);
    const bool links = welcome && demo;
    m_homepageButton->setActive(links);
    m_feedbackButton->setActive(links);
    for (const SmartPointer<GadgetButton>& button : m_socialLinkButtons)
        button->setActive(links);

    // 14. Thick slices only where the view allows them; a forbidden tool gives way to the default.
    m_thickSlicesToolEntry->setActive(!active || active->isThickSlicesAllowed());
    if (active && !active->isThickSlicesAllowed() && m_activeTool == m_thickSlicesTool) {
        Tool* tool = m_defaultTool;
        slotSetActiveTool(tool);
    }

    // 15. The cine entry (step 3 set it already).

    // 16. A shared presentation state is shown as it is: no tools.
    if (datum) {
        const bool shared = (datum->flags & Datum::FlagSharedPresentationState) != 0;
        m_toolButton->setActive(hasImage(datum) && !shared);
        if (shared && m_activeTool != m_defaultTool) {
            Tool* tool = m_defaultTool;
            slotSetActiveTool(tool);
        }
    }

    // 17. The slice scrollbar.
    bool scrollbar = false;
    if (showWheel && !showTimeline && datum && window) {
        const int mode = window->kovaGetViewMode();
        const int slices = window->kovaGetNumberOfSlices();
        if (slices > 1 && mode >= 0 && mode <= 2) {
            const int slice = window->kovaGetCurrentSlicePosition();
            m_sliceScrollbar->setPosition(float(slices), float(slice), float(slice + 1));
            scrollbar = true;
        }
    }
    if (!scrollbar)
        m_sliceScrollbar->setPosition(1, 0, 1);
    m_sliceScrollbar->setActive(scrollbar);
    const Rect& bounds = m_sliceScrollbar->getBounds();
    m_sliceScrollbar->setHorizontal(bounds.width() > bounds.height());

    // 18. The report's study check; its button while a report waits hidden.
    m_reportCreation->updateGUI();
    m_reportButton->setActive(m_reportCreation->isReportInProgress() &&
                              !m_reportCreation->getInputDialog()->isActive());

    // Screens get no bounds from the root while hidden: each keeps the place the root gives it,
    // so one shown in this frame is laid out where it belongs.
    const Rect& screen = m_root->getBounds();
    auto* place = dynamic_cast<LayoutShellRoot*>(m_root->m_layout.get());
    for (Gadget* child : m_root->m_children)
        child->setBounds(place ? place->boundsOf(child, screen) : screen);
}

bool ZadiviVavivu::isInboxInSight() {
    const System* system = internal::g_system;
    if (!system || system->backgroundMode || !m_logic || !m_logic->userCanAccessUI() || !m_patientList)
        return false;
    Gadget* list = m_patientList->getGUI();
    if (!list || !list->isVisible())
        return false;
    // The screens, dialogs and menus that lie over the list while they show (also while they
    // fade in or out): what is behind them is not read.
    Gadget* const covers[] = {m_signInScreen.get(),
                              m_calibrationWizard.get(),
                              m_dicomForm.get(),
                              m_sidemenu.get(),
                              m_changeLog.get(),
                              m_aboutScreen.get(),
                              m_privacyStatement.get(),
                              m_imprint.get(),
                              m_environmentWarning.get(),
                              m_patientList->m_camera.get(),
                              m_reportCreation ? m_reportCreation->getInputDialog() : nullptr,
                              m_messageDialog.get(),
                              m_secondDialog.get()};
    for (Gadget* cover : covers)
        if (cover && cover->isVisible())
            return false;
    // The call's panel leaves the list in sight; its backdrop, while a call is set up, does not.
    return !(m_callScreen && m_callScreen->isVisible() && m_callScreen->isBackdropWanted());
}

} // namespace qen
