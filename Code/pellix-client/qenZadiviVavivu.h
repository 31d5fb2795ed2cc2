// qen::ZadiviVavivu: the application singleton of the client.
//
// The program entry creates it inside the first main-loop step and releases it after the run
// loop returns. It owns the application logic, the gadget tree, the views, the tools, the lists
// and the dialogs; screens, lists and views reach one another through it. Its application-tick
// receiver is connected before the logic exists, so every step runs the shell's frame (touch,
// timer and render passes) before the logic's sign-in, messaging and network work.
//
// Main thread only.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenRootProtocol.h"

#include <cstdint>
#include <memory>

namespace qen {

class AnnotationList;
class Datum;
class Gadget;
class GadgetAbout;
class GadgetAlert;
class GadgetButton;
class GadgetChangelog;
class GadgetDatumAudioRecorder;
class GadgetDialog;
class GadgetDicomMetaInput;
class GadgetDropdown;
class GadgetGSDFCalibration;
class GadgetHelp;
class GadgetMaximize;
class GadgetMenu;
class GadgetNodeTitle;
class GadgetNotification;
class GadgetPasswordChange;
class GadgetPellixAbout;
class GadgetPellixSettings;
class GadgetPhoneCall;
class GadgetSecureLogin;
class GadgetSidemenu;
class GadgetSliceScrollbar;
class GadgetTimeline;
class GadgetToolBar;
class GadgetViewBack;
class GadgetWelcome;
class GadgetWheel;
class Item;
class LWPresetList;
class Notification;
class PatientList;
class PellixViewerLogic;
class Renderer;
class RotationMotionSwiveller;
class StructuredReportCreation;
class TiltMotionSlicer;
class Tool;
class TouchButton;
class VRPresetList;
class View;

// One row of the devices the client was tested on: OS versions (major * 10000 + minor * 100 +
// patch) from minVersion up to, not including, maxVersion.
struct PellixDevice {
    const char* model;
    uint32_t minVersion;
    uint32_t maxVersion;
    uint32_t reserved;
};
// The tested devices; a model not listed counts as tested with OS 10.x. On Linux the model is the
// machine name and the OS version Debian's release (qenZadiviVavivuDevices.cpp).
inline constexpr size_t PellixDeviceCount = 16;
extern const PellixDevice g_pellixDevices[PellixDeviceCount];

class ZadiviVavivu : public Object {
    QEN_OBJECT(ZadiviVavivu)
public:
    // The timer pass's step rule, in 60 Hz frames: at least MinimumStep; while the interface is
    // active the first long frame after a short one advances at most FirstLongFrameStep, later
    // ones at most LongFrameStep; the first frame after an idle period at most IdleStep.
    static constexpr float FramesPerMillisecond = 0.06f;
    static constexpr float MinimumStep = 0.25f;
    static constexpr float FirstLongFrameStep = 2.75f;
    static constexpr float LongFrameStep = 10.0f;
    static constexpr float IdleStep = 80.0f;
    // More than this many ms since the last change makes the interface idle.
    static constexpr uint32_t ActiveInterval = 1000;

    // The singleton, constructed on the first call; during construction the object under
    // construction. Main thread only.
    static ZadiviVavivu* getSingleton();
    // Clears the singleton pointer and releases its reference; 0. Nothing happens without one.
    static int releaseSingleton();
    // The singleton when it exists, else null; never creates it.
    static ZadiviVavivu* getExistingSingleton();

    // --- the per-frame tick (qenZadiviVavivuTick.cpp)
    // The System's application-tick receiver: screen state, touches and back presses, timers,
    // views and the frame's drawing.
    void slotApplicationTick();
    // Drains the System's gesture commands into log lines.
    void gestureTick();

    // The System's open-URL delegate: back to the inbox, then the logic signs in and opens what
    // the URL names. Only the URL's scheme and host are logged.
    void slotHandleURL(const String& url);
    // A launch URL names another server than the configured one: the message dialog asks the
    // user before the logic replaces it (both addresses shown as plain text).
    void slotConfirmLaunchServer(const String& linkServer, const String& configuredServer);
    // The dialog's answer, 1 for OK, handed to the logic.
    void launchServerAnswered(int result);

    // --- receivers of the logic's and the screens' signals (their screens fill them)
    void slotShowMessage(AuthenticationCode code, const char* text);
    void slotLoginChanged();
    void slotUpdateBadgeNumbers(int data, int messages);
    void slotNeedRerender(Datum* datum);
    void slotAboutToDelete(Datum* datum);
    void slotLoadQuickHanging(const Item* hanging);
    void slotSaveQuickHanging(bool saved);
    void updateSidemenu();
    void inAppNotification(Notification* notification);
    void slotAbsoluteSlice(float total, float start, float end);
    void slotSliceStep(int step);
    // The settings page becomes the inbox list's extra page, and its tab is selected.
    void slotShowSettingsTreeListNode();
    // Opens the password page at the next drain of the main queue (the settings page's button
    // is still inside its touch pass).
    void slotShowPasswordChangeTreeListNode();
    // With a connection that is no guest's: the password page, reset, as the list's extra page;
    // otherwise the not-connected message.
    void slotDeferredShowPasswordChangeTreeListNode();
    // The settings form's disk usage: the bytes the logic's data items hold locally.
    uint64_t getActualDiskUsage();

    // --- display-calibration modes (qenZadiviVavivuCalibration.cpp)
    // Mode 0 off, 1 the built-in curve, 2 the user's measured one. Applies the current mode:
    // the side menu's entry text, the logic's lookup (the wizard opens when the custom mode has
    // no stored calibration; the mode falls back to off meanwhile), every view rebuilt.
    void applyGsdfMode();
    // The side menu's calibration entry: off, default, custom, off; stored through the logic.
    void slotSwitchToNextGsdfMode();
    // Whether the render windows draw through the calibration lookup (mode 1 or 2).
    bool isDicomModeActivated() const;
    // The wizard's finished signal and its close button.
    void slotCalibrationFinished(float ambience, const Vector<Float2>& samples);
    void slotCalibrationClosed();
    int getCalibrationMode() const { return m_calibrationMode; }
    // The mode as the user's stored setting says (a sign-in reads it); applied.
    void setCalibrationMode(int mode);

    // --- view management (qenZadiviVavivuViews.cpp)
    // The view that commands act on; the annotation list follows it.
    void setActiveView(View* view);
    // Every view of the active view's set loads the item (an inbox row was tapped).
    void loadDatum(Datum* datum);
    // A view that shows what the active view shows, up to the theme's view limit; the active
    // view stays active.
    void slotAddView();
    // Closes the active view on the next main-queue drain, after the touch that asked for it.
    void slotRemoveView();
    void closeActiveView();
    // Unloads the view and takes it out of the list; the last view is only emptied (and the
    // inbox shown). A view that is not in the list is left alone. The view is released one
    // main-loop step later, so a caller still using it in this step is safe.
    void closeView(View* view);
    // Closes views until one empty view is left.
    void closeAllViews();
    void slotMaximizeView();
    void slotMinimizeView();
    // Every view of the active set that shows an item steps to its study's next (previous)
    // series when one exists and the user may see it.
    void slotNextSeries();
    void slotPrevSeries();
    // Marks every view's render-window scene for a rebuild that keeps slice and zoom.
    void postAllUpdate();
    // Every view's render window re-selects its view mode (slice navigation and camera reset);
    // the argument has no effect.
    void resetViews(unsigned int unused);
    // Back to the start state: one empty view, the inbox reset, the information layer on and the
    // default tool.
    void resetAll();
    // Closes what shows the item, then deletes its local data.
    void deleteDatum(Datum* datum);
    // Holds the view area, and the maximised view's gadget as its overlay.
    GadgetMaximize* getMaximiser() const { return m_maximiser.get(); }
    // The views' other buttons (tools and presentation states fill them).
    void slotToggleCineMode();
    void slotNextPresentationState();
    // The active tool becomes tool (null: none), and the tool button shows its icon.
    void slotSetActiveTool(Tool*& tool);

    // --- sharing, presentation-state and mail commands (qenZadiviVavivuShare.cpp)
    // Outside 3D: the active view's visible area in image pixels becomes the presentation-state
    // area; in 3D the message dialog says why not and the answer is false.
    bool prepareForPresentationState();
    // True when the active view's item cannot carry a state: the message dialog says why (the
    // view logs it), before any description is asked for.
    bool refusedPresentationState();
    // The key-image command: asks for a description, then saves, flags for the archive and shows
    // the new state. A save that fails opens the dialog again, saying so, with the description.
    void slotSavePresentationState();
    void savePresentationStateCallback(int result);
    // The share command: a shown report is queued for the next contact as it is; anything else
    // asks for a description, then saves a shared state and queues it. Without a contact to
    // share with the user is told so, and nothing is made; a failed save is said as above.
    void slotShare();
    void sharePresentationStateCallback(int result);
    // Opens the feedback mail; without a mail account the message says it is not configured.
    void slotSendMail();
    // The two corners (image pixels) of the last prepared presentation state.
    const Float2* getPresentationStateArea() const { return m_presentationStateArea; }

    // --- tools and view commands (qenZadiviVavivuTools.cpp)
    // A new tool (the tools list holds it) named text with the icon sprite of that name, and its
    // tools-menu entry in the row; choosing the entry makes the tool active.
    Tool* addTool(int row, const char* text, const char* icon, const char* help);
    // The tools' drag receivers: the touch's movement since its previous position changes level
    // and window of every view of the active view's set, pans the sending view, or changes the
    // thick-slab count of every view of the active set by one per grid row crossed.
    void slotToolLevelWindow(View* view, TouchButton* touch);
    void slotToolMove(View* view, TouchButton* touch);
    void slotToolThickSlices(View* view, TouchButton* touch);
    // Clears the active view's cine playing.
    void stopDicomCinePlaying();
    // The active view's zoom mode steps free, 1:1, 1:2, 1:4, real size, free; the zoom entry's
    // icon follows and every view is redrawn.
    void slotToggleZoomMode();
    // Stops cine playing; outside 3D the active view's annotations start one of the kind.
    void slotAddAnnotation(int& kind);
    void slotDeleteAnnotation();
    void slotSwitchInformationLayer();
    // The level/window preset list's first rows on the active view: the item's DICOM window, the
    // full range, the full range inverted.
    void slotLWPDefaultPressed();
    void slotLWPFullPressed();
    void slotLWPFullInvertPressed();
    // The level/window drag step of a movement in pixels: an eighth per axis, squared (sign kept)
    // beyond 1. A movement that is not finite gives (0, 0).
    static Float2 levelWindowDelta(const Float2& movement);
    // The zoom mode after mode in the entry's cycle (any other value goes to free), and a mode's
    // icon.
    static int nextZoomMode(int mode);
    static const char* zoomModeIcon(int mode);
    Tool* getDefaultTool() const { return m_defaultTool; }
    Tool* getLevelWindowTool() const { return m_levelWindowTool; }
    Tool* getPanningTool() const { return m_panningTool; }
    Tool* getThickSlicesTool() const { return m_thickSlicesTool; }
    const Vector<SmartPointer<Tool>>& getTools() const { return m_tools; }
    // 1 while the views show their full information layers.
    uint8_t getInformationLayerSwitch() const { return m_informationLayer; }

    // --- members that screens, lists and views read
    PellixViewerLogic* getLogic() const { return m_logic.get(); }
    Renderer* getRenderer() const { return m_renderer.get(); }
    Gadget* getRoot() const { return m_root.get(); }
    Gadget* getViewArea() const { return m_viewArea.get(); }
    Gadget* getWorkspace() const { return m_workspace.get(); }
    GadgetViewBack* getViewBack() const { return m_viewBack.get(); }
    const Vector<SmartPointer<View>>& getViews() const { return m_views; }
    Vector<SmartPointer<View>>& getViews() { return m_views; }
    View* getActiveView() const { return m_activeView; }
    Tool* getActiveTool() const { return m_activeTool; }
    GadgetSecureLogin* getSignInScreen() const { return m_signInScreen.get(); }
    PatientList* getPatientList() const { return m_patientList.get(); }
    // The bottom bar's button back to the views: it closes the list.
    GadgetButton* getCloseListButton() const { return m_closeListButton.get(); }
    GadgetDialog* getMessageDialog() const { return m_messageDialog.get(); }
    // The form that files a camera photo as a new series.
    GadgetDicomMetaInput* getDicomForm() const { return m_dicomForm.get(); }
    GadgetDialog* getSecondDialog() const { return m_secondDialog.get(); }
    GadgetTimeline* getTimeline() const { return m_timeline.get(); }
    GadgetWheel* getSliceWheel() const { return m_sliceWheel.get(); }
    GadgetSliceScrollbar* getSliceScrollbar() const { return m_sliceScrollbar.get(); }
    GadgetGSDFCalibration* getCalibrationWizard() const { return m_calibrationWizard.get(); }
    GadgetDatumAudioRecorder* getAudioRecorder() const { return m_audioRecorder.get(); }
    GadgetPellixSettings* getSettingsForm() const { return m_settingsForm.get(); }
    GadgetPasswordChange* getPasswordChangeForm() const { return m_passwordChangeForm.get(); }
    GadgetPhoneCall* getCallScreen() const { return m_callScreen.get(); }
    LWPresetList* getLWPresetList() const { return m_lwPresets.get(); }
    VRPresetList* getVRPresetList() const { return m_vrPresets.get(); }
    AnnotationList* getAnnotationList() const { return m_annotationList.get(); }
    TiltMotionSlicer* getTiltMotionSlicer() const { return m_tiltSlicer.get(); }
    RotationMotionSwiveller* getRotationMotionSwiveller() const { return m_rotationSwiveller.get(); }
    int getLongFrameCount() const { return m_longFrameCount; }
    uint32_t getViewColorMask() const { return m_viewColorMask; }
    // The views' information layers take their colours from the mask during drawing.
    void setViewColorMask(uint32_t mask) { m_viewColorMask = mask; }
    bool isRendererReady() const { return m_rendererReady != 0; }

    // --- the gadget tree (qenZadiviVavivuGUI.cpp)
    // Once per full frame from the timer pass: which buttons, entries, bars and overlays show,
    // from the active view and the logic's state.
    void updateGUI();
    // Whether the inbox list is in front of the user: the session is unlocked, the window is not
    // minimised, the list is open and no screen, dialog or menu lies over it.
    bool isInboxInSight();
    // Opens the resource package's address under that translation key in the browser; nothing
    // for a key without a translation.
    void slotOpenURL(const char* key);
    void slotOpenToolsMenu();
    // The connection dot's colour: red for quality 0 to green for 1; a quality outside 0 to 1
    // (NaN counts as 0) is clamped.
    static Float4 connectionDotColor(float quality);
    void slotToggleSidemenu();
    GadgetAlert* getAlert() const { return m_alert.get(); }
    GadgetWelcome* getWelcomeScreen() const { return m_welcomeScreen.get(); }
    GadgetSidemenu* getSidemenu() const { return m_sidemenu.get(); }
    GadgetPellixAbout* getAboutScreen() const { return m_aboutScreen.get(); }
    GadgetMenu* getToolsMenu() const { return m_toolsMenu.get(); }
    GadgetChangelog* getChangeLog() const { return m_changeLog.get(); }
    GadgetAbout* getImprint() const { return m_imprint.get(); }
    GadgetAbout* getPrivacyStatement() const { return m_privacyStatement.get(); }
    GadgetAbout* getEnvironmentWarning() const { return m_environmentWarning.get(); }
    GadgetToolBar* getTopBar() const { return m_topBar.get(); }
    GadgetToolBar* getBottomBar() const { return m_bottomBar.get(); }
    GadgetButton* getToolButton() const { return m_toolButton.get(); }
    GadgetButton* getMainMenuButton() const { return m_mainMenuButton.get(); }
    GadgetButton* getInformationButton() const { return m_informationButton.get(); }
    GadgetButton* getHomepageButton() const { return m_homepageButton.get(); }
    GadgetButton* getFeedbackButton() const { return m_feedbackButton.get(); }
    GadgetButton* getSocialLinkButton(int index) const { return m_socialLinkButtons[index].get(); }
    GadgetButton* getCineEntry() const { return m_cineEntry.get(); }
    GadgetButton* getZoomEntry() const { return m_zoomEntry.get(); }
    GadgetButton* getThickSlicesToolEntry() const { return m_thickSlicesToolEntry; }
    GadgetButton* getAnnotationListEntry() const { return m_annotationListEntry.get(); }
    GadgetButton* getSaveKeyImageEntry() const { return m_saveKeyImageEntry.get(); }
    GadgetButton* getCreateReportEntry() const { return m_createReportEntry.get(); }
    GadgetButton* getReportButton() const { return m_reportButton.get(); }
    StructuredReportCreation* getReportCreation() const { return m_reportCreation.get(); }
    GadgetButton* getTiltButton() const { return m_tiltButton.get(); }
    GadgetButton* getRotationButton() const { return m_rotationButton.get(); }
    GadgetButton* getDeleteAnnotationButton() const { return m_deleteAnnotationButton.get(); }
    bool hasChangeLogEntries() const { return m_changeLogEntries && *m_changeLogEntries; }

    // --- tested devices and usage warnings (qenZadiviVavivuDevices.cpp)
    // Whether this device model and OS version were tested; run once while the tree is built.
    void detectDeviceOS();
    // text becomes the environment warning's usage part for the server's version text (empty
    // when it is the client's) and the too-old flag.
    void createUsageWarning(String& text, const String& serverVersion, bool serverTooOld);

private:
    // Registers itself as the singleton, holding one reference, then boots the application.
    ZadiviVavivu();
    ~ZadiviVavivu() override;

    // The whole gadget tree, once: every screen, bar, menu and dialog on its layer, and their
    // connections (qenZadiviVavivuGUI.cpp).
    void initializeGUI();
    void buildChangelog(const char* text);
    void buildToolsMenu();
    void buildBars();
    void connectGUI();
    // A new view in the view area, made active.
    View* addView();
    // The views of the active view's set that a slice step moves (the rule of slotSliceStep).
    Vector<View*> slicePropagationViews() const;
    // Loads the next (forward) or previous series into each view of the active set.
    void stepSeries(bool forward);
    // The active view's state saved with the dialog's text and the prepared area, or null.
    SmartPointer<Datum> saveActivePresentationState();
    // The second dialog again after a save failed: "presentation-state-save-error", the reason
    // when the item cannot carry a state, the title of the key, the description as typed, the
    // answer to `answer`.
    void reopenAfterFailedSave(const char* titleKey, void (ZadiviVavivu::*answer)(int));
    // A row of that type for the item joins the inbox list's share queue; the list opens on
    // the contacts tab.
    void queueForShare(Datum* datum, int type);
    // The launch URL's steps, shared by the boot and the open-URL delegate.
    void openURL(const String& url);
    // The timer pass's step for `elapsed` ms at frame time `now` (updates the long-frame count).
    float timerStep(uint32_t elapsed, uint32_t now);
    // The first full frame's renderer: the application's, else a new OpenGL one.
    void adoptRenderer();
    // Whether this full frame's render pass would draw the picture already on screen: the frame
    // is full only by the once-a-second rule (nothing changed for more than ActiveInterval, and
    // the step did not forbid idle frames), a picture has been drawn before, and drawing it
    // stamped no change of its own.
    bool redrawsTheSamePicture() const;
    void renderPass();

    // Members in declaration order; the destructor releases them in reverse.
    SmartPointer<PellixViewerLogic> m_logic;
    SmartPointer<Renderer> m_renderer;
    uint32_t m_lastTickTime = 0;
    int32_t m_longFrameCount = 0;
    uint32_t m_viewColorMask = 0;
    Vector<SmartPointer<Tool>> m_tools;
    Tool* m_activeTool = nullptr;
    Tool* m_thickSlicesTool = nullptr;
    Tool* m_levelWindowTool = nullptr;
    Tool* m_panningTool = nullptr;
    Tool* m_defaultTool = nullptr;
    SmartPointer<GadgetMenu> m_toolsMenu;
    SmartPointer<GadgetButton> m_deleteAnnotationButton;
    SmartPointer<GadgetButton> m_annotationListEntry;
    SmartPointer<GadgetButton> m_saveKeyImageEntry;
    SmartPointer<GadgetButton> m_cineEntry;
    SmartPointer<GadgetButton> m_createReportEntry;
    SmartPointer<GadgetButton> m_toolButton;
    SmartPointer<GadgetPellixAbout> m_aboutScreen;
    SmartPointer<GadgetAbout> m_privacyStatement;
    SmartPointer<GadgetAbout> m_imprint;
    SmartPointer<GadgetAbout> m_environmentWarning;
    SmartPointer<GadgetChangelog> m_changeLog;
    SmartPointer<StructuredReportCreation> m_reportCreation;
    SmartPointer<GadgetDicomMetaInput> m_dicomForm;
    Vector<SmartPointer<View>> m_views;
    View* m_activeView = nullptr;
    uint8_t m_informationLayer = 1;
    SmartPointer<TiltMotionSlicer> m_tiltSlicer;
    SmartPointer<RotationMotionSwiveller> m_rotationSwiveller;
    SmartPointer<PatientList> m_patientList;
    SmartPointer<Gadget> m_root;
    SmartPointer<GadgetSecureLogin> m_signInScreen;
    SmartPointer<GadgetButton> m_homepageButton;
    SmartPointer<GadgetButton> m_feedbackButton;
    SmartPointer<GadgetButton> m_socialLinkButtons[3];
    SmartPointer<GadgetButton> m_tiltButton;
    SmartPointer<GadgetButton> m_rotationButton;
    SmartPointer<GadgetButton> m_closeListButton;
    SmartPointer<GadgetNodeTitle> m_passwordChangeRow;
    SmartPointer<GadgetPasswordChange> m_passwordChangeForm;
    SmartPointer<GadgetPellixSettings> m_settingsForm;
    SmartPointer<GadgetNodeTitle> m_settingsRow;
    SmartPointer<GadgetGSDFCalibration> m_calibrationWizard;
    SmartPointer<GadgetButton> m_zoomEntry;
    SmartPointer<GadgetButton> m_mainMenuButton;
    SmartPointer<GadgetButton> m_informationButton;
    SmartPointer<GadgetButton> m_reportButton;
    SmartPointer<GadgetTimeline> m_timeline;
    SmartPointer<GadgetWheel> m_sliceWheel;
    SmartPointer<GadgetMaximize> m_maximiser;
    SmartPointer<Gadget> m_viewArea;
    SmartPointer<Gadget> m_workspace;
    SmartPointer<GadgetSliceScrollbar> m_sliceScrollbar;
    SmartPointer<GadgetToolBar> m_topBar;
    SmartPointer<GadgetToolBar> m_bottomBar;
    SmartPointer<LWPresetList> m_lwPresets;
    SmartPointer<VRPresetList> m_vrPresets;
    SmartPointer<AnnotationList> m_annotationList;
    SmartPointer<GadgetDialog> m_messageDialog;
    SmartPointer<GadgetDialog> m_secondDialog;
    SmartPointer<GadgetAlert> m_alert;
    SmartPointer<GadgetSidemenu> m_sidemenu;
    SmartPointer<GadgetHelp> m_helpBubble;
    SmartPointer<GadgetDropdown> m_dropdown;
    SmartPointer<GadgetWelcome> m_welcomeScreen;
    SmartPointer<GadgetNotification> m_notificationBanner;
    SmartPointer<GadgetDatumAudioRecorder> m_audioRecorder;
    Float2 m_presentationStateArea[2];
    SmartPointer<GadgetPhoneCall> m_callScreen;

public:
    // The device check's results (detectDeviceOS), read by the environment warning and the about
    // screen.
    uint8_t m_osUntested = 1;
    String m_testedOSText;

private:
    int32_t m_calibrationMode = 0;
    uint8_t m_calibrationWizardFromModeSwitch = 0;
    std::unique_ptr<uint8_t> m_changeLogEntries;

public:
    uint8_t m_certifiedOnTestedOS = 0;

private:
    uint8_t m_rendererReady = 0;
    // Not in the table: the run's one warning of a full frame without a renderer.
    bool m_noRendererWarned = false;
    // Not in the table: a render pass has drawn a picture (the screen holds one).
    bool m_pictureDrawn = false;
    // Not in the table: drawing the last picture stamped a change (a sprite fading in, a bubble
    // counting its time on screen), so the next full frame draws again however long the steps
    // in between took: a step longer than ActiveInterval would otherwise leave the stamp too old
    // and the drawing that renews it would never run again.
    bool m_drawingStampedChange = false;
    // The view back lives with the root's children; held here for its accessor.
    SmartPointer<GadgetViewBack> m_viewBack;
    // Not in the table: the gadget tree's own parts.
    SmartPointer<GadgetButton> m_imprintCloseButton;
    GadgetButton* m_levelWindowToolEntry = nullptr;
    GadgetButton* m_panningToolEntry = nullptr;
    GadgetButton* m_thickSlicesToolEntry = nullptr;
    Vector<GadgetButton*> m_annotationEntries;
    // The zoom entry's icon of the last update.
    const char* m_zoomIcon = "icon-zoom-free.png";
};

} // namespace qen
