// The settings page: the cycles of its buttons and the records they send (and that echoed records
// send nothing), a device record's unseen fields going back as received, the storage in use and
// how often it is read, the layout of the column, the confirmed delete through the application's
// question dialog with the real logic, showing hidden items again, and its picture.
#include "pellix-client/qenGadgetPellixSettings.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenLogLines.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace settings_test {

using qen::Float2;
using qen::Float4;
using qen::GadgetButton;
using qen::GadgetPellixSettings;
using qen::PellixViewerLogic;
using qen::Rect;
using qen::SmartPointer;

using qen::test::rect;

void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_FLOAT_EQ(actual.leftTop.x, expected.leftTop.x) << what;
    EXPECT_FLOAT_EQ(actual.leftTop.y, expected.leftTop.y) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.x, expected.rightBottom.x) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.y, expected.rightBottom.y) << what;
}

bool sameColour(const Float4& a, const Float4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The colour a button is heading for.
Float4 shownColour(GadgetButton* button) {
    return button->m_frontColor.m_wantColor;
}

std::string text(qen::GadgetLabel* label) {
    return label->m_text->getText().c_str();
}

// Answers the disk-usage delegate and counts the questions.
class UsageSource : public qen::Object {
public:
    uint64_t bytes() {
        ++asked;
        return value;
    }
    uint64_t value = 0;
    int asked = 0;
};

class GadgetPellixSettingsTest : public qen::test::WidgetTest {
protected:
    // A text's width on one line in the theme's medium font.
    float oneLineWidth(const std::string& text) {
        SmartPointer<qen::TextActor> probe(new qen::TextActor());
        probe->setFont(system().getTheme()->m_fontMedium.get());
        probe->setText(text.c_str());
        return probe->getActualSize().x;
    }
    void SetUp() override {
        WidgetTest::SetUp();
        qen::test::useTestTextFont(system().getTheme());
        root->setBounds(rect(0, 0, 640, 600));
        page = new GadgetPellixSettings(nullptr);
        root->insertChild(page.get());
        usage.increaseReferenceCount();
        page->diskUsageDelegate.connect(&usage, &UsageSource::bytes);
        page->signalUserSettingsChanged.connect(
            [this](const PellixViewerLogic::UserSettings* s) { userRecords.push_back(*s); });
        page->signalDeviceSettingsChanged.connect(
            [this](const PellixViewerLogic::DeviceSettings* s) { deviceRecords.push_back(*s); });
        frame({});
    }
    void TearDown() override {
        page = nullptr;
        root = nullptr;
        WidgetTest::TearDown();
    }
    void tap(GadgetButton* button) { tapAt(centre(button->getBounds())); }

    SmartPointer<GadgetPellixSettings> page;
    UsageSource usage;
    std::vector<PellixViewerLogic::UserSettings> userRecords;
    std::vector<PellixViewerLogic::DeviceSettings> deviceRecords;
};

TEST_F(GadgetPellixSettingsTest, NotificationsCycleOffAllMessages) {
    GadgetButton* button = page->notificationsButton.get();
    EXPECT_EQ(text(button), "Messages");
    struct Step {
        std::string shown;
        int sent;
        Float4 colour;
    };
    const Step steps[] = {{qen::Object::tr("off"), 0, qen::ColorPreset::White},
                          {qen::Object::tr("all"), 2, qen::ColorPreset::Secondary},
                          {"Messages", 1, qen::ColorPreset::Secondary}};
    for (const Step& step : steps) {
        tap(button);
        EXPECT_EQ(text(button), step.shown);
        ASSERT_FALSE(userRecords.empty());
        EXPECT_EQ(userRecords.back().notifications, step.sent) << step.shown;
        EXPECT_EQ(userRecords.back().autoDownload, 1) << step.shown;
        EXPECT_TRUE(sameColour(shownColour(button), step.colour)) << step.shown;
    }
    EXPECT_EQ(userRecords.size(), 3u);
    EXPECT_TRUE(deviceRecords.empty());
}

// A desktop has no mobile line, so Wi-Fi only and Wi-Fi with mobile download alike: the button
// offers off and on, and shows both stored values of on as on.
TEST_F(GadgetPellixSettingsTest, AutoDownloadIsOffOrOn) {
    const std::string off = qen::Object::tr("disabled");
    const std::string on = qen::Object::tr("autodownload-on");
    struct Case {
        int received;
        std::string shown;
        int sent;
        std::string shownAfter;
    };
    const Case cases[] = {{0, off, 1, on}, {1, on, 0, off}, {3, on, 0, off}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        PellixViewerLogic::UserSettings received;
        received.autoDownload = c.received;
        received.notifications = 2;
        page->setUserSettings(&received);
        GadgetButton* button = page->autoDownloadButton.get();
        EXPECT_EQ(text(button), c.shown);
        userRecords.clear();
        tap(button);
        ASSERT_EQ(userRecords.size(), 1u);
        EXPECT_EQ(userRecords[0].autoDownload, c.sent);
        EXPECT_EQ(userRecords[0].notifications, 2);
        EXPECT_EQ(text(button), c.shownAfter);
        EXPECT_EQ(text(button).find("Wifi"), std::string::npos);
    }
}

TEST_F(GadgetPellixSettingsTest, SizeButtonsHighlightTheBudget) {
    auto highlighted = [&] {
        std::string which;
        for (GadgetButton* b : {page->size4Button.get(), page->size8Button.get(), page->size16Button.get()}) {
            if (sameColour(shownColour(b), qen::ColorPreset::Secondary))
                which += text(b) + " ";
            else
                EXPECT_TRUE(sameColour(shownColour(b), qen::ColorPreset::White)) << text(b);
        }
        return which;
    };
    PellixViewerLogic::DeviceSettings received;
    received.maxDiskUsage = 8;
    page->setDeviceSettings(&received);
    EXPECT_EQ(highlighted(), "8GB ");
    tap(page->size16Button.get());
    EXPECT_EQ(highlighted(), "16GB ");
    ASSERT_EQ(deviceRecords.size(), 1u);
    EXPECT_EQ(deviceRecords[0].maxDiskUsage, 16);
    tap(page->size4Button.get());
    EXPECT_EQ(highlighted(), "4GB ");
    EXPECT_EQ(deviceRecords.back().maxDiskUsage, 4);

    // A budget the page does not offer highlights none.
    received.maxDiskUsage = 32;
    page->setDeviceSettings(&received);
    EXPECT_EQ(highlighted(), "");
    EXPECT_TRUE(userRecords.empty());
}

// The page sends its whole device record back: a field it does not show goes back as the logic
// sent it, not reset to its default.
TEST_F(GadgetPellixSettingsTest, DeviceFieldsThePageDoesNotShowGoBackAsReceived) {
    PellixViewerLogic::DeviceSettings received;
    received.maxDiskUsage = 8;
    received.launchUrlAutoSignInAnyServer = 1;
    page->setDeviceSettings(&received);
    tap(page->size16Button.get());
    ASSERT_EQ(deviceRecords.size(), 1u);
    EXPECT_EQ(deviceRecords[0].maxDiskUsage, 16);
    EXPECT_EQ(deviceRecords[0].launchUrlAutoSignInAnyServer, 1);
}

TEST_F(GadgetPellixSettingsTest, ReceivedRecordsSendNothing) {
    PellixViewerLogic::UserSettings user;
    user.autoDownload = 3;
    user.notifications = 0;
    PellixViewerLogic::DeviceSettings device;
    device.maxDiskUsage = 16;
    // Echo what the page sends straight back, as a logic that answered with its record would.
    page->signalUserSettingsChanged.connect(page.get(), &GadgetPellixSettings::setUserSettings);
    page->signalDeviceSettingsChanged.connect(page.get(), &GadgetPellixSettings::setDeviceSettings);
    page->setUserSettings(&user);
    page->setDeviceSettings(&device);
    EXPECT_TRUE(userRecords.empty());
    EXPECT_TRUE(deviceRecords.empty());
    EXPECT_EQ(text(page->autoDownloadButton.get()), qen::Object::tr("autodownload-on"));
    EXPECT_EQ(text(page->notificationsButton.get()), qen::Object::tr("off"));
    tap(page->notificationsButton.get());
    EXPECT_EQ(userRecords.size(), 1u);
    tap(page->size8Button.get());
    EXPECT_EQ(deviceRecords.size(), 1u);
}

TEST_F(GadgetPellixSettingsTest, OutOfSetValues) {
    qen::test::LogLines log;
    PellixViewerLogic::UserSettings received;
    received.autoDownload = 7;
    received.notifications = 0;
    page->setUserSettings(&received);
    EXPECT_EQ(text(page->autoDownloadButton.get()), "Unknown");
    EXPECT_EQ(log.count(qen::logging::Error, "wrong autodownload setting"), 1);
    tap(page->autoDownloadButton.get());
    ASSERT_EQ(userRecords.size(), 1u);
    EXPECT_EQ(userRecords[0].autoDownload, 0);
    EXPECT_EQ(text(page->autoDownloadButton.get()), qen::Object::tr("disabled"));

    // An unknown notification level keeps what the button showed.
    received.autoDownload = 1;
    received.notifications = 9;
    page->setUserSettings(&received);
    EXPECT_EQ(text(page->notificationsButton.get()), qen::Object::tr("off"));
    EXPECT_TRUE(sameColour(shownColour(page->notificationsButton.get()), qen::ColorPreset::White));
    tap(page->notificationsButton.get());
    EXPECT_EQ(userRecords.back().notifications, 2);
    EXPECT_EQ(text(page->notificationsButton.get()), qen::Object::tr("all"));
}

TEST_F(GadgetPellixSettingsTest, StorageInUse) {
    struct Row {
        uint64_t bytes;
        const char* shown;
    };
    const Row rows[] = {{0, "0"}, {999, "999b"}, {1500000000ull, "1.50gb"}, {12345, "12.3kb"}};
    for (const Row& row : rows) {
        usage.value = row.bytes;
        frameAt(now + GadgetPellixSettings::UsageRefreshMs, {});
        EXPECT_EQ(text(page->usageText.get()), row.shown) << row.bytes;
    }
}

// The repository sums the storage over every item: the page asks at most every 250 ms of frame
// time, and at once after a confirmed delete.
TEST_F(GadgetPellixSettingsTest, StorageInUseIsReadAtMostEveryQuarterSecond) {
    usage.asked = 0;
    usage.value = 2000;
    const uint64_t start = now + 1000;
    frameAt(start, {});
    EXPECT_EQ(usage.asked, 1);
    EXPECT_EQ(text(page->usageText.get()), "2.00kb");
    usage.value = 3000;
    for (uint64_t at = start + 16; at < start + GadgetPellixSettings::UsageRefreshMs; at += 16)
        frameAt(at, {});
    EXPECT_EQ(usage.asked, 1);
    EXPECT_EQ(text(page->usageText.get()), "2.00kb");
    frameAt(start + GadgetPellixSettings::UsageRefreshMs, {});
    EXPECT_EQ(usage.asked, 2);
    EXPECT_EQ(text(page->usageText.get()), "3.00kb");

    usage.value = 0;
    page->deleteDialogCallback(1);
    frameAt(now + 16, {});
    EXPECT_EQ(usage.asked, 3);
    EXPECT_EQ(text(page->usageText.get()), "0");
}

TEST_F(GadgetPellixSettingsTest, Layout) {
    for (float width : {100.0f, 440.0f, 2000.0f})
        EXPECT_FLOAT_EQ(page->getVerticalNodeSize(width), 384) << width;

    // 640 wide: the content is 600 (the row's side columns take 20 each), shrunk to 384 centred.
    page->setBounds(rect(0, 0, 640, 384));
    page->validateLayout();
    const float x0 = page->m_contentRect.leftTop.x;
    const float y0 = page->m_contentRect.leftTop.y;
    ASSERT_FLOAT_EQ(page->m_contentRect.rightBottom.x - x0, 600);
    const float left = x0 + 108;
    const float right = left + 384;
    // The label column: the widest label on one line + 1.5 B. The test font has no ':' and
    // ends a text at its last glyph's 8-pixel box: "Autodownload:" is 11 advances of 10 and 8.
    float widest = 0;
    for (qen::GadgetLabel* label : {page->notificationsLabel.get(), page->autoDownloadLabel.get(),
                                    page->maxUsageLabel.get(), page->inUseLabel.get()})
        widest = std::max(widest, oneLineWidth(label->m_text->getText()));
    EXPECT_FLOAT_EQ(oneLineWidth("Autodownload:"), 118);
    const float L = widest + 12;
    struct Row {
        qen::Gadget* label;
        qen::Gadget* control;
        const char* name;
    };
    const Row rows[] = {
        {page->notificationsLabel.get(), page->notificationsRow.get(), "notifications"},
        {page->autoDownloadLabel.get(), page->autoDownloadRow.get(), "auto-download"},
        {page->maxUsageLabel.get(), page->diskSizeRow.get(), "max usage"},
        {page->inUseLabel.get(), page->inUseRow.get(), "in use"},
        {page->showAllHiddenPlaceholder.get(), page->showAllHiddenRow.get(), "show hidden"},
        {page->calibratePlaceholder.get(), page->calibrateRow.get(), "calibrate"},
        {nullptr, page->spacerRow.get(), "spacer"},
        {page->changePasswordPlaceholder.get(), page->changePasswordRow.get(), "change password"},
    };
    float top = y0 + 40;
    for (const Row& row : rows) {
        if (row.label) {
            expectRect(row.label->getBounds(), rect(left, top, left + L - 8, top + 40), row.name);
            expectRect(row.control->getBounds(), rect(left + L + 8, top, right, top + 40), row.name);
        } else {
            expectRect(row.control->getBounds(), rect(left, top, right, top + 40), row.name);
        }
        top += 48;
    }

    // The size buttons side by side: "16GB" (38 wide) + 12, 6 apart, one row high.
    root->validateLayout();
    page->diskSizeRow->validateLayout();
    const float c = left + L + 8;
    const float sizeTop = y0 + 40 + 2 * 48;
    expectRect(page->size4Button->getBounds(), rect(c, sizeTop, c + 50, sizeTop + 40), "4GB");
    expectRect(page->size8Button->getBounds(), rect(c + 56, sizeTop, c + 106, sizeTop + 40), "8GB");
    expectRect(page->size16Button->getBounds(), rect(c + 112, sizeTop, c + 162, sizeTop + 40), "16GB");

    // A narrower column is filled.
    page->setBounds(rect(0, 0, 300, 384));
    page->validateLayout();
    EXPECT_FLOAT_EQ(page->notificationsLabel->getBounds().leftTop.x, 20);
    EXPECT_FLOAT_EQ(page->notificationsRow->getBounds().rightBottom.x, 280);
}

TEST_F(GadgetPellixSettingsTest, LabelsStayWholeWhateverTheirTranslation) {
    // Labels longer than "Autodownload:" widen the label column; one longer than half the column
    // wraps in its box instead of running through it.
    struct Case {
        const char* translation;
        bool wraps;
    };
    for (const Case& c : {Case{"Maximum storage", false}, Case{"Maximum storage use on device", true}}) {
        SCOPED_TRACE(c.translation);
        qen::Object::setTr("max-usage", c.translation);
        SmartPointer<GadgetPellixSettings> translated(new GadgetPellixSettings(nullptr));
        root->insertChild(translated.get());
        translated->setBounds(rect(0, 0, 640, 384));
        translated->validateLayout();
        for (qen::GadgetLabel* label :
             {translated->notificationsLabel.get(), translated->autoDownloadLabel.get(),
              translated->maxUsageLabel.get(), translated->inUseLabel.get()}) {
            SCOPED_TRACE(text(label));
            label->validateLayout();
            const Float2 size = label->m_text->getActualSize();
            EXPECT_LE(size.x, label->getBounds().width());
            EXPECT_LE(size.y, label->getBounds().height());
        }
        EXPECT_EQ(translated->maxUsageLabel->m_text->m_lines.size(), c.wraps ? 2u : 1u);
        root->removeChild(translated.get());
        qen::Object::setTr("max-usage", nullptr);
    }
}

} // namespace settings_test

namespace settings_shell_test {

using qen::GadgetDialog;
using qen::GadgetPellixSettings;
using qen::SmartPointer;
using qen::ZadiviVavivu;

// The page as the application builds it: the real logic over an SQLite store in a temporary
// folder, the application's question dialog, the logic's receivers.
class SettingsShellTest : public qen::test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        shell = boot();
        logic = shell->getLogic();
        signInLocally(logic);
        page = shell->getSettingsForm();
        dialog = shell->getSecondDialog();
        user = logic->m_localUserGUID;
        for (int serial = 0; serial < 2; ++serial)
            qen::test::addPhantomDatum(*logic->m_repository, user, {}, serial);
        page->signalDeleteLocalData.connect([this] { ++deleteSignals; });
    }

    ZadiviVavivu* shell = nullptr;
    qen::PellixViewerLogic* logic = nullptr;
    GadgetPellixSettings* page = nullptr;
    GadgetDialog* dialog = nullptr;
    qen::GUID user;
    int deleteSignals = 0;
};

TEST_F(SettingsShellTest, DeleteAsksFirst) {
    const uint64_t before = logic->getActualDiskUsage();
    ASSERT_GT(before, 0u);
    EXPECT_EQ(page->diskUsageDelegate.send(), before);

    page->slotDeleteLocalData();
    EXPECT_TRUE(dialog->isActive());
    EXPECT_EQ(dialog->dialogLayout, 7);
    EXPECT_STREQ(dialog->messageText->getText().c_str(),
                 (std::string(qen::Object::tr("really-delete")) + "?").c_str());
    dialog->slotCancel();
    EXPECT_EQ(deleteSignals, 0);
    EXPECT_EQ(logic->getActualDiskUsage(), before);

    // The data is gone when the views are closed, the receiver after the logic's.
    uint64_t seenByLaterReceiver = before;
    page->signalDeleteLocalData.connect([&] { seenByLaterReceiver = logic->getActualDiskUsage(); });
    page->slotDeleteLocalData();
    dialog->slotOk();
    EXPECT_EQ(deleteSignals, 1);
    EXPECT_EQ(logic->getActualDiskUsage(), 0u);
    EXPECT_EQ(seenByLaterReceiver, 0u);
    EXPECT_FALSE(dialog->isActive());
    // The dialog's receiver went with the answer: a later OK of another opening sends nothing.
    dialog->popup("other", GadgetDialog::LayoutOkCancel);
    dialog->slotOk();
    EXPECT_EQ(deleteSignals, 1);
}

TEST_F(SettingsShellTest, ShowHiddenShowsEveryHiddenItem) {
    int shown = 0;
    page->signalShowAllHidden.connect([&] { ++shown; });
    for (const SmartPointer<qen::Datum>& datum : logic->m_repository->datums)
        ASSERT_TRUE(datum->hideByUser(user));
    page->showAllHiddenButton->signalClicked.send();
    EXPECT_EQ(shown, 1);
    for (const SmartPointer<qen::Datum>& datum : logic->m_repository->datums)
        EXPECT_FALSE(datum->isHiddenByUser(user));
}

// The logic's stored records reach the page at start and at sign-in; the page's changes reach
// the logic's store.
TEST_F(SettingsShellTest, RecordsTravelBetweenLogicAndPage) {
    page->slot16GB();
    EXPECT_EQ(logic->m_deviceSettings.maxDiskUsage, 16);
    page->slotNotification();
    EXPECT_EQ(logic->m_userSettings.notifications, 0);
    // The stored budget comes back to the page when the logic loads it again.
    page->slot4GB();
    logic->m_deviceSettings.maxDiskUsage = 0;
    logic->loadDeviceSettings();
    EXPECT_EQ(page->deviceSettings.maxDiskUsage, 4);
}

} // namespace settings_shell_test

namespace settings_picture_test {

using qen::Float2;
using qen::Float4;
using qen::GadgetPellixSettings;
using qen::Rect;
using qen::SmartPointer;
using qen::test::RGBA;
using qen::test::RGBAPicture;

using SettingsPictureTest = qen::test::WidgetGLTest;

// Whether some pixel inside r is bluish (the Secondary colour's text), and the bluest found.
RGBA bluest(const RGBAPicture& picture, const Rect& r) {
    RGBA best{0, 0, 0, 0};
    for (int y = int(r.leftTop.y); y < int(r.rightBottom.y); ++y)
        for (int x = int(r.leftTop.x); x < int(r.rightBottom.x); ++x) {
            const RGBA p = picture.pixel(x, y);
            if (p[2] - p[0] > best[2] - best[0])
                best = p;
        }
    return best;
}

// The page with an 8 GB budget over black: only "8GB" is drawn in the Secondary colour.
TEST_F(SettingsPictureTest, SettingsPage) {
    qen::Object::setTr("notifications", "Notifications");
    qen::Object::setTr("max-usage", "Max. usage");
    qen::Object::setTr("in-use", "In use");
    qen::Object::setTr("delete", "Delete");
    qen::Object::setTr("show-all-hidden", "Show all hidden");
    qen::Object::setTr("dicom-calibrate", "Calibrate display");
    qen::Object::setTr("change-password", "Change password");
    SmartPointer<qen::Gadget> root(new qen::Gadget());
    root->setBounds(Rect{Float2(0, 0), Float2(480, 440)});
    SmartPointer<GadgetPellixSettings> page(new GadgetPellixSettings(nullptr));
    root->insertChild(page.get());
    settings_test::UsageSource usage;
    usage.increaseReferenceCount();
    qen::PellixViewerLogic::DeviceSettings device;
    device.maxDiskUsage = 8;
    page->setDeviceSettings(&device);
    // The colour fades end at once.
    for (qen::GadgetButton* b : {page->size4Button.get(), page->size8Button.get(), page->size16Button.get(),
                                 page->notificationsButton.get(), page->autoDownloadButton.get()})
        b->m_frontColor.skipAnimation();
    usage.value = 1500000000ull;
    page->diskUsageDelegate.connect(&usage, &settings_test::UsageSource::bytes);
    root->forwardTimer(1);
    setTarget(480, 440);
    beginFrame(Float4(0, 0, 0, 1));
    root->forwardRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("settings_page", picture));

    const RGBA secondary = qen::test::colorBytes(qen::ColorPreset::Secondary);
    const RGBA eight = bluest(picture, page->size8Button->getBounds());
    EXPECT_LE(qen::test::largestDifference(eight, secondary, 3), 40)
        << eight[0] << "," << eight[1] << "," << eight[2];
    for (qen::GadgetButton* white : {page->size4Button.get(), page->size16Button.get()}) {
        const RGBA p = bluest(picture, white->getBounds());
        EXPECT_LT(p[2] - p[0], 60) << p[0] << "," << p[1] << "," << p[2];
    }
}

} // namespace settings_picture_test
