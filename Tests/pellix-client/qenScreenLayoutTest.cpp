// Every screen of the client drawn whole in a desktop window: the shell, signed in, in the theme
// and fonts the Linux program takes on a 96-dpi screen, drawn by its own OpenGL renderer at
// 1024 x 768 and at the smallest window the program allows (800 x 600). On each screen the walk
// of the gadget tree fails on a drawn text laid out wider or taller than its rectangle, on a text
// cut sideways by the clip it is drawn in (a scroll area's view beside its scrollbar) and on two
// visible gadgets of one layer that cover each other, naming gadget and text; texts from outside
// (a 1,000-character patient name, a series description of 64 combining characters,
// right-to-left names) must stay in their boxes too. At 1024 x 768 each screen is compared with
// its golden picture "screen_<name>" and probed where the faults were seen.
// scripts/update-screen-goldens writes the pictures anew.
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetChangelog.h"
#include "core/gui/qenGadgetMenu.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetToolBar.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/rendering/qenPrimActor.h"
#include "core/system/qenApplication.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenMessageNode.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationList.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetGSDFCalibration.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenGadgetPIN.h"
#include "pellix-client/qenGadgetPasswordChange.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenGadgetSidemenu.h"
#include "pellix-client/qenGadgetStructuredReport.h"
#include "pellix-client/qenLWPresetList.h"
#include "pellix-client/qenScreenWalk.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix-client/qenStructuredReportCreation.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix-common/qenGadgetPellixAbout.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenGadgetDicomMetaInput.h"
#include "support/qenGLTestContext.h"
#include "support/qenGoldenImage.h"
#include "support/qenListWindowFixture.h"
#include "support/qenPhantomDatum.h"
#include "sync-repo/qenSyncEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace screen_layout_test {
namespace {

using namespace qen;

// The Linux program's theme on a 96-dpi desktop screen (its default where the display tells no
// density): sizes A 30, B 8, F 38 and the fonts of 12 to 24 pixels.
constexpr float DesktopDpi = 96;

struct WindowSize {
    int width;
    int height;
};

// Texts from outside that the screens must keep in their boxes.
struct Input {
    const char* name;
    std::string patientName;
    std::string seriesDescription;
};

std::string longName() {
    std::string name = "Longname^";
    while (name.size() < 1000)
        name += "Bartholomew-Wolfeschlegelsteinhausen ";
    return name.substr(0, 1000);
}

std::string combiningDescription() {
    std::string text = "e";
    for (int i = 0; i < 64; ++i)
        text += "\xCC\x81"; // U+0301 combining acute accent
    return text;
}

const Input PlainInput{"plain", "Phantom^Test", "Phantom"};
const Input HostileInputs[] = {
    {"long_name", longName(), "Phantom"},
    {"combining", "Phantom^Test", combiningDescription()},
    {"right_to_left", "\xD7\x9B\xD7\x94\xD7\x9F^\xD7\x93\xD7\x95\xD7\x93",
     "\xD8\xB3\xD9\x84\xD8\xB3\xD9\x84\xD8\xA9 \xD8\xA7\xD9\x84\xD8\xB5\xD9\x88\xD8\xB1"},
};

// Every shipped text read from its file again: a test earlier in the process may have left a
// text of its own in place of one (the pictures show the shipped wording).
void useShippedTranslations() {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator it(getBuildResourceDirectory(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("tr-", 0) != 0 || name.size() < 8 || name.compare(name.size() - 4, 4, ".txt") != 0)
            continue;
        // "tr-KEY.LANGUAGE.txt" or "tr-KEY.txt"; keys hold no dot.
        const std::string key = name.substr(3, name.find('.') - 3);
        Object::setTr(key.c_str(), nullptr);
    }
}

class ScreenLayoutTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Forms that show today's date draw the same picture on any day: noon, 16 Dec 2026 (UTC).
        setUTC(134418960000000000);
        useShippedTranslations();
        std::string why;
        if (!context.open(why))
            QEN_SKIP_WITHOUT_DRAWING(why);
        installVolumeDataNodes();
    }
    void TearDown() override {
        ZadiviVavivu::releaseSingleton();
        system().getApplication()->setRenderer(nullptr);
        noting = nullptr;
        system().delegateBindFramebuffer.clear();
        system().signalFreeCaches.send();
        context.close();
        ShellTest::TearDown();
    }

    // The shell in a window of that size, signed in unless `signIn` is false, with the phantom
    // series in the repository under the input's patient name and series description.
    ZadiviVavivu* start(WindowSize window, const Input& input, bool signIn = true) {
        context.setTarget(window.width, window.height);
        system().processFramebufferSizeChange(window.width, window.height);
        system().delegateBindFramebuffer.connect(&context, &test::GLTestContext::bindTarget);
        const float diagonal = float(std::hypot(double(window.width), double(window.height)) / DesktopDpi);
        system().getTheme()->setDevice(DesktopDpi, diagonal, window.width, window.height);
        noting = new test::TextNotingRenderer();
        system().getApplication()->setRenderer(noting.get());
        ZadiviVavivu* shell = ZadiviVavivu::getSingleton();
        logic = shell->getLogic();
        if (signIn) {
            signInLocally(logic);
            logic->acceptCurrentEnviroment();
            shell->getEnvironmentWarning()->setActiveSkipAnim(false);
        }
        datum = test::addPhantomDatum(*logic->m_repository.get(), logic->m_localUserGUID);
        datum->ext->dicom->patientName = input.patientName.c_str();
        datum->ext->dicom->seriesDescription = input.seriesDescription.c_str();
        outside = {input.patientName, input.seriesDescription};
        return shell;
    }
    // Frames at 60 a second until one changes nothing, at most two seconds of them: fades have
    // ended, lists have settled and the icons, loaded one a frame, are all in (a fade's frame and
    // a load's mark themselves as changes). A screen that never rests (a caret's blink, a text too
    // wide for its line that scrolls) takes the two seconds. Then one more frame, whose texts are
    // noted. Stopping at rest, not after a fixed count, keeps each frame drawn for a reason: the
    // frames, drawn whole by the software rasteriser, are nearly all of this test's time.
    void settle() {
        int frames = 0;
        do
            step(clock += 17);
        while (system().changeStamp == system().stepStartTime && ++frames < 120);
        noting->drawn.clear();
        activeStep(clock += 100);
    }
    void expectDrawnWhole(ZadiviVavivu* shell) {
        const test::ScreenWalk walk(shell->getRoot());
        for (const std::string& line : test::textOverflows(*noting, walk, outside))
            ADD_FAILURE() << "text does not fit: " << line;
        for (const std::string& line : test::textsCutByClip(*noting, walk))
            ADD_FAILURE() << "text cut: " << line;
        for (const std::string& line : test::overlaps(walk, &stackedByDesign))
            ADD_FAILURE() << "overlap: " << line;
    }
    // Pairs of siblings that a screen puts one over the other on purpose.
    static bool stackedByDesign(const std::string& a, const std::string& b);

    test::GLTestContext context;
    SmartPointer<test::TextNotingRenderer> noting;
    PellixViewerLogic* logic = nullptr;
    Datum* datum = nullptr;
    std::vector<std::string> outside;
    uint64_t clock = 1000;
};

bool ScreenLayoutTest::stackedByDesign(const std::string&, const std::string&) {
    return false;
}

using Probe = std::function<void(ZadiviVavivu*, const test::RGBAPicture&)>;

// One screen: how to reach it from the signed-in shell (or the sign-in screen), and what its
// picture must show where the faults were seen.
struct Screen {
    const char* name;
    bool signedIn;
    std::function<void(ZadiviVavivu*, Datum*)> open;
    Probe probe = nullptr;
};

// The brightest channel within a rectangle of the picture (clipped to it).
int brightestIn(const test::RGBAPicture& picture, const Rect& r) {
    int brightest = 0;
    const int x0 = std::max(0, int(r.leftTop.x)), y0 = std::max(0, int(r.leftTop.y));
    const int x1 = std::min(picture.width, int(r.rightBottom.x)),
              y1 = std::min(picture.height, int(r.rightBottom.y));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                brightest = std::max(brightest, picture.pixel(x, y)[size_t(c)]);
    return brightest;
}

bool intersects(const Rect& a, const Rect& b) {
    return a.leftTop.x < b.rightBottom.x && b.leftTop.x < a.rightBottom.x && a.leftTop.y < b.rightBottom.y &&
           b.leftTop.y < a.rightBottom.y;
}

// The wizard's texts are drawn: bright (white) pixels where each shown text lies.
void probeWizardTexts(ZadiviVavivu* shell, const test::RGBAPicture& picture) {
    GadgetGSDFCalibration* wizard = shell->getCalibrationWizard();
    for (TextActor* text : {wizard->getTitleActor(), wizard->getProgressActor(), wizard->getLuminanceValue(),
                            wizard->getInstruction(), wizard->getLuminanceLabel()}) {
        if (!text->m_visible)
            continue;
        SCOPED_TRACE(text->getText());
        EXPECT_GT(brightestIn(picture, text->m_bounds), 150) << "nothing drawn";
    }
}

// The calibration's result stands on the wizard's own grey, not on the screen it was opened over:
// the band under the graph, where the settings page's rows and the list's dark panel lay, is the
// wizard's background (0.2 grey) throughout.
void probeWizardResultBackground(ZadiviVavivu* shell, const test::RGBAPicture& picture) {
    GadgetGSDFCalibration* wizard = shell->getCalibrationWizard();
    ASSERT_EQ(wizard->getStep(), 19);
    const Rect& b = wizard->getBounds();
    const Rect band{Float2(b.leftTop.x + 0.1f * b.width(), wizard->getGraph()->m_bounds.rightBottom.y + 2),
                    Float2(b.rightBottom.x - 0.1f * b.width(), b.rightBottom.y - 0.1f * b.height() - 2)};
    ASSERT_GT(band.height(), 10.0f);
    int darkest = 255, brightest = 0;
    for (int y = int(band.leftTop.y); y < int(band.rightBottom.y); ++y)
        for (int x = int(band.leftTop.x); x < int(band.rightBottom.x); ++x)
            for (int c = 0; c < 3; ++c) {
                darkest = std::min(darkest, int(picture.pixel(x, y)[size_t(c)]));
                brightest = std::max(brightest, int(picture.pixel(x, y)[size_t(c)]));
            }
    EXPECT_NEAR(darkest, 51, 2) << "the screen beneath shows through";
    EXPECT_NEAR(brightest, 51, 2) << "the screen beneath shows through";
}

// The scale bar's label, with its shadow, ends a pixel left of where every tick begins.
void probeScaleBarLabel(ZadiviVavivu* shell, const test::RGBAPicture&) {
    GadgetInformationLayer* layer = shell->getActiveView()->getInformationLayer();
    TextActor* label = layer->scaleText.get();
    const Vector<Float2>& points = layer->getScaleLines()->m_points;
    ASSERT_GT(points.size(), 2u) << "no scale bar drawn";
    const float shadow = currentThemeSizes().P;
    const float labelEnd = label->m_offset.x + float(label->m_usedExtents.z) + shadow;
    // After the bar's own line, each tick is a pair of points: its start, then its end at the bar.
    for (size_t i = 2; i + 1 < points.size(); i += 2)
        EXPECT_LE(labelEnd + shadow, points[i].x)
            << "the label " << label->getText() << " reaches the tick at y " << points[i].y;
}

// The report's heading is centred on the sheet, not over the report's widest line, and the share
// button stands clear of the paper and of its shadow.
void probeReportSheet(ZadiviVavivu* shell, const test::RGBAPicture& picture) {
    View* view = shell->getActiveView();
    GadgetStructuredReport* sheet = view->getStructuredReportGadget();
    // The heading's white letters on its bar.
    const TextActor* text = sheet->getTextGadget()->m_text.get();
    ASSERT_FALSE(text->m_bars.empty());
    const int y0 = int(float(text->m_bars[0].top) + text->m_offset.y) + 1;
    const int y1 = int(float(text->m_bars[0].bottom) + text->m_offset.y) - 1;
    const int x0 = std::max(0, int(text->m_bounds.leftTop.x)),
              x1 = std::min(picture.width, int(text->m_bounds.rightBottom.x));
    int left = x1, right = x0;
    for (int y = std::max(0, y0); y < std::min(picture.height, y1); ++y)
        for (int x = x0; x < x1; ++x) {
            const test::RGBA p = picture.pixel(x, y);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
            }
        }
    ASSERT_LT(left, right) << "no heading drawn";
    EXPECT_NEAR((left + right) / 2.0f, (text->m_bounds.leftTop.x + text->m_bounds.rightBottom.x) / 2, 3.0f)
        << "the heading spans x " << left << " to " << right;

    const Rect paper = sheet->getPaperRect();
    const Rect drawn{paper.leftTop,
                     paper.rightBottom + Float2(0.0533333f * paper.width(), 0.04f * paper.height())};
    const Rect& share = view->getInformationLayer()->shareBar->m_layoutBounds;
    ASSERT_GT(share.width(), 0) << "no share button shown";
    EXPECT_FALSE(intersects(share, drawn))
        << "the share button lies on the paper, whose top is at " << paper.leftTop.y;
}

// The list lies between the shell's bars: the tool button, the main-menu button with its
// connection dot and the back-to-view button are neither under the list nor under its tabs, and
// the tabs stand side by side without a gap.
void probeListBetweenBars(ZadiviVavivu* shell, const test::RGBAPicture& picture) {
    GadgetTreeList* list = shell->getPatientList()->getGUI();
    const Rect& panel = list->m_contentArea;
    for (Gadget* bar :
         {static_cast<Gadget*>(shell->getTopBar()), static_cast<Gadget*>(shell->getBottomBar())})
        EXPECT_FALSE(intersects(bar->getBounds(), panel)) << "the list lies over a bar of the shell";
    GadgetButton* menuButton = shell->getMainMenuButton();
    // The dot, drawn in red to green, shows: a pixel with more red or green than blue.
    const Rect& dot = menuButton->m_sideIcon->m_bounds;
    bool coloured = false;
    for (int y = int(dot.leftTop.y); y < int(dot.rightBottom.y) && !coloured; ++y)
        for (int x = int(dot.leftTop.x); x < int(dot.rightBottom.x) && !coloured; ++x) {
            const test::RGBA p = picture.pixel(x, y);
            coloured = std::max(p[0], p[1]) > p[2] + 80;
        }
    EXPECT_TRUE(coloured) << "the connection dot is not in sight";
    GadgetTabBar* tabs = list->m_tabBar.get();
    float end = tabs->m_bounds.leftTop.x;
    for (Gadget* tab : tabs->m_tabs.m_children) {
        if (!tab->isVisible())
            continue;
        EXPECT_FLOAT_EQ(tab->getBounds().leftTop.x, end) << "a gap before a tab";
        end = tab->getBounds().rightBottom.x;
    }
}

// A contact row's preview of the latest message ends at the row's right edge and sits in the
// middle of its height, clear of the rows above and below and of the list's title bar.
void probePreviewInTheMiddleOfItsRow(ZadiviVavivu* shell, const test::RGBAPicture&) {
    int previews = 0;
    for (const SmartPointer<GadgetTreeListNode>& node : shell->getPatientList()->m_contactsRoot->m_nodes) {
        auto* row = dynamic_cast<ContactNode*>(node.get());
        MessageNode* preview = row ? row->m_private->m_previewNode.get() : nullptr;
        if (!preview || row->m_private->m_previewHidden)
            continue;
        ++previews;
        const Rect& content = row->m_contentRect;
        const Rect& bubble = preview->m_bubble.m_bounds;
        EXPECT_NEAR(bubble.rightBottom.x, content.rightBottom.x, 1.0f);
        EXPECT_NEAR(bubble.leftTop.y - content.leftTop.y, content.rightBottom.y - bubble.rightBottom.y, 1.0f)
            << "the preview spans y " << bubble.leftTop.y << " to " << bubble.rightBottom.y
            << " in a row from " << content.leftTop.y << " to " << content.rightBottom.y;
    }
    EXPECT_GT(previews, 0) << "no preview shown";
}

void openInView(ZadiviVavivu* shell, Datum* datum) {
    shell->getPatientList()->getGUI()->setActiveSkipAnim(false);
    shell->getActiveView()->setDatum(datum, View::ViewParameters());
}

void openInbox(ZadiviVavivu* shell, int tab) {
    PatientList* list = shell->getPatientList();
    list->slotAutoHideQRButton(1);
    list->getGUI()->setActive(true);
    list->selectTab(tab);
}

const Screen Screens[] = {
    {"sign_in", false, [](ZadiviVavivu*, Datum*) {}},
    {"pin", false,
     [](ZadiviVavivu* shell, Datum*) {
         shell->getSignInScreen()->enablePin(
             "secret", "An email containing the PIN has been sent to: c***@example.org");
     }},
    {"inbox", true, [](ZadiviVavivu* shell, Datum*) { openInbox(shell, PatientList::InboxTab); },
     probeListBetweenBars},
    {"inbox_external_app", true,
     [](ZadiviVavivu* shell, Datum*) {
         // Opened from another application for one patient: the list offers "Show all".
         shell->getLogic()->m_externalAppMode = 1;
         openInbox(shell, PatientList::InboxTab);
     }},
    {"inbox_contacts", true, [](ZadiviVavivu* shell, Datum*) { openInbox(shell, PatientList::ContactsTab); }},
    {"inbox_query", true,
     [](ZadiviVavivu* shell, Datum*) { openInbox(shell, PatientList::QueryRetrieveTab); }},
    {"inbox_favourites", true,
     [](ZadiviVavivu* shell, Datum*) { openInbox(shell, PatientList::FavoritesTab); }},
    // The share picker over an open chat: the chat with bob, where she shared before, was open on
    // the contacts tab when she shared the view; the list turns to the contacts to pick whom.
    {"share_picker_over_chat", true,
     [](ZadiviVavivu* shell, Datum* datum) {
         PellixViewerLogic* logic = shell->getLogic();
         test::addContactItem(*logic->m_messagingLogic, logic->m_localUserGUID, test::guidOf(0xB0B, 1),
                              test::guidOf(0xB0B, 2), "bob", false);
         PatientList* list = shell->getPatientList();
         openInbox(shell, PatientList::ContactsTab);
         list->updateList();
         ContactNode* bob = nullptr;
         for (const SmartPointer<GadgetTreeListNode>& node : list->m_contactsRoot->m_nodes)
             if (auto* row = dynamic_cast<ContactNode*>(node.get()))
                 bob = row;
         ASSERT_NE(bob, nullptr);
         // What she shared with bob before: the row's preview of the latest message.
         SmartPointer<SyncMessage> message(new SyncMessage());
         message->messageGUID = test::guidOf(0x5E4D, 1);
         message->senderGUID = logic->m_localUserGUID;
         message->receiverGUID = test::guidOf(0xB0B, 1);
         message->createTime = message->postTime = 133590960000000000;
         message->status = SyncMessage::StatusDelivered;
         message->flags = MessagingLogic::FlagAttachment;
         message->attachedDatumGUID = datum->datumGUID;
         SmartPointer<SyncEvent> shared(new SyncEvent(SyncEvent::Create, message.get()));
         bob->setLatestMessage(shared.get());
         list->slotSelect(bob);
         openInView(shell, datum);
         shell->slotShare();
         shell->getSecondDialog()->closeAndNotifyCaller(1);
     },
     probePreviewInTheMiddleOfItsRow},
    {"inbox_over_view", true,
     [](ZadiviVavivu* shell, Datum* datum) {
         openInView(shell, datum);
         openInbox(shell, PatientList::InboxTab);
     },
     probeListBetweenBars},
    {"view", true, [](ZadiviVavivu* shell, Datum* datum) { openInView(shell, datum); }},
    {"view_zoom_real", true,
     [](ZadiviVavivu* shell, Datum* datum) {
         openInView(shell, datum);
         shell->getActiveView()->getRenderWindow()->setZoomMode(3);
     },
     probeScaleBarLabel},
    {"tools_menu", true,
     [](ZadiviVavivu* shell, Datum* datum) {
         openInView(shell, datum);
         shell->slotOpenToolsMenu();
     }},
    {"presets", true,
     [](ZadiviVavivu* shell, Datum* datum) {
         openInView(shell, datum);
         shell->getLWPresetList()->activate();
     }},
    {"annotation_list", true,
     [](ZadiviVavivu* shell, Datum* datum) {
         openInView(shell, datum);
         shell->getAnnotationList()->activate();
     }},
    {"side_menu", true, [](ZadiviVavivu* shell, Datum*) { shell->slotToggleSidemenu(); }},
    {"settings", true, [](ZadiviVavivu* shell, Datum*) { shell->slotShowSettingsTreeListNode(); }},
    // Offline, as the test's shell is, the change is refused in words.
    {"password_change_offline", true,
     [](ZadiviVavivu* shell, Datum*) { shell->slotShowPasswordChangeTreeListNode(); }},
    // The form itself, as the shell shows it when signed in to the server.
    {"password_change", true,
     [](ZadiviVavivu* shell, Datum*) {
         GadgetPasswordChange* form = shell->getPasswordChangeForm();
         form->reset();
         shell->getPatientList()->setExtraNode(form->m_parentNode);
         shell->getPatientList()->selectTab(PatientList::ExtraTab);
     }},
    {"about", true, [](ZadiviVavivu* shell, Datum*) { shell->getAboutScreen()->open(); }},
    {"change_log", true, [](ZadiviVavivu* shell, Datum*) { shell->getChangeLog()->activate(); }},
    {"calibration", true, [](ZadiviVavivu* shell, Datum*) { shell->getCalibrationWizard()->activate(); },
     probeWizardTexts},
    {"calibration_pattern", true,
     [](ZadiviVavivu* shell, Datum*) {
         shell->getCalibrationWizard()->activate();
         shell->getCalibrationWizard()->acceptValue();
     },
     probeWizardTexts},
    // Walked to the end from the settings page, as the user opens it: the white pattern at 0.8 of
    // its slider, black at 0.2, each grey step at 0.3 of what is left above the one before.
    {"calibration_result", true,
     [](ZadiviVavivu* shell, Datum*) {
         shell->slotShowSettingsTreeListNode();
         GadgetGSDFCalibration* wizard = shell->getCalibrationWizard();
         wizard->activate();
         for (int step = 0; step <= 18; ++step) {
             const float at = step == 0 ? 0.0f : step == 1 ? 0.8f : step == 2 ? 0.2f : 0.3f;
             wizard->valueChanged(1.0f, at, at);
             wizard->acceptValue();
         }
     },
     probeWizardResultBackground},
    // Every patch accepted at the bottom of its slider, 0 cd/m² above the ambient light: the
    // result says in words that nothing was saved, why and what to do.
    {"calibration_refused", true,
     [](ZadiviVavivu* shell, Datum*) {
         shell->slotShowSettingsTreeListNode();
         GadgetGSDFCalibration* wizard = shell->getCalibrationWizard();
         wizard->activate();
         for (int step = 0; step <= 18; ++step) {
             wizard->valueChanged(1.0f, 0.0f, 0.0f);
             wizard->acceptValue();
         }
     },
     probeWizardTexts},
    {"report_dialog", true,
     [](ZadiviVavivu* shell, Datum* datum) {
         openInView(shell, datum);
         shell->getReportCreation()->slotCreateStructuredReport();
     }},
    {"report_sheet", true,
     [](ZadiviVavivu* shell, Datum* datum) {
         // The report series of the patient's study, as saving one leaves it, shown in the view.
         SmartPointer<DatumExtStructuredReport> report(new DatumExtStructuredReport);
         report->root = StructuredReportCreation::buildContentTree(
             *datum->ext->dicom, "Report", "No focal lesion.\nThe ventricles are of normal width.");
         datum->ext->structuredReport = report;
         openInView(shell, datum);
     },
     probeReportSheet},
    {"dicom_form", true, [](ZadiviVavivu* shell, Datum*) { shell->getDicomForm()->setActive(true); }},
    {"dialog", true,
     [](ZadiviVavivu* shell, Datum*) {
         shell->getMessageDialog()->popup("The study could not be saved: the server refused it.",
                                          GadgetDialog::Layout(GadgetDialog::ShowMessage |
                                                               GadgetDialog::ShowOk |
                                                               GadgetDialog::ShowCancel));
     }},
};

const WindowSize Sizes[] = {{1024, 768}, {800, 600}};
// The screens that show the patient's name or the series description.
const char* const ScreensWithOutsideTexts[] = {"inbox", "inbox_over_view", "view", "report_dialog",
                                               "report_sheet"};

const Screen& screenNamed(const std::string& name) {
    for (const Screen& screen : Screens)
        if (name == screen.name)
            return screen;
    ADD_FAILURE() << "no screen " << name;
    return Screens[0];
}

struct Case {
    const Screen* screen;
    WindowSize size;
    const Input* input;
};

// A case by its name in failure messages.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.screen->name << " at " << c.size.width << "x" << c.size.height << ", " << c.input->name
         << " input";
}

class ScreenDrawnWhole : public ScreenLayoutTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ScreenDrawnWhole, TextsFitAndGadgetsDoNotCoverEachOther) {
    const Case& c = GetParam();
    ZadiviVavivu* shell = start(c.size, *c.input, c.screen->signedIn);
    c.screen->open(shell, datum);
    settle();
    expectDrawnWhole(shell);
    const test::RGBAPicture picture = context.readPixels();
    if (c.screen->probe)
        c.screen->probe(shell, picture);
    if (c.size.width == 1024 && c.input == &PlainInput) {
        EXPECT_TRUE(test::matchesGolden(std::string("screen_") + c.screen->name, picture));
    }
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const WindowSize& size : Sizes)
        for (const Screen& screen : Screens)
            cases.push_back({&screen, size, &PlainInput});
    for (const char* name : ScreensWithOutsideTexts)
        for (const Input& input : HostileInputs)
            cases.push_back({&screenNamed(name), Sizes[1], &input});
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::string(c.screen->name) + "_" + std::to_string(c.size.width) + "x" +
           std::to_string(c.size.height) + "_" + c.input->name;
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenDrawnWhole, ::testing::ValuesIn(allCases()), caseName);

// Every entry of the tools menu in the smallest window, the ones the user scrolls to as well
// (those are not drawn until then): its caption laid out within its box, and the entry within the
// view of the menu's scroll area, beside its scrollbar.
TEST_F(ScreenLayoutTest, EveryEntryOfTheToolsMenuFitsTheSmallestWindow) {
    ZadiviVavivu* shell = start(Sizes[1], PlainInput);
    screenNamed("tools_menu").open(shell, datum);
    settle();
    GadgetMenu* menu = shell->getToolsMenu();
    ASSERT_TRUE(menu->isActive());
    // Its rows are taller than the window here: the scrollbar takes its strip.
    EXPECT_TRUE(menu->m_scrollArea->m_scrollable);
    const Rect& view = menu->m_scrollArea->m_viewRect;
    bool sawReportEntry = false;
    for (Gadget* child : menu->m_content->m_children) {
        auto* entry = dynamic_cast<GadgetButton*>(child);
        if (!entry || !entry->isVisible())
            continue;
        sawReportEntry |= entry == shell->getCreateReportEntry();
        const TextActor& caption = *entry->m_text;
        SCOPED_TRACE(caption.getText());
        const Rect& box = entry->getBounds();
        EXPECT_GE(box.leftTop.x, view.leftTop.x);
        EXPECT_LE(box.rightBottom.x, view.rightBottom.x) << "under the scrollbar";
        if (!caption.m_visible)
            continue;
        const Float2 size = const_cast<TextActor&>(caption).getActualSize();
        EXPECT_LE(size.x, caption.m_bounds.width() + 1) << "wider than its box";
        EXPECT_LE(size.y, caption.m_bounds.height() + 1) << "taller than its box";
    }
    // The entry of the last column, the one the user saw cut.
    EXPECT_TRUE(sawReportEntry);
}

} // namespace
} // namespace screen_layout_test
