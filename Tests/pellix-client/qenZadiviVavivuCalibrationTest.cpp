// qen::ZadiviVavivu's display-calibration modes, through the booted shell with a user signed in
// locally and two views:
// - The side menu's entry cycles off, default, custom, off, stored through the logic, with the
//   entry's text and the logic's lookup following, and every view's scene marked for a rebuild
//   that keeps slice and zoom.
// - Custom without a stored calibration opens the wizard and stays off until it finishes; closing
//   it unfinished leaves off; a measurement the logic rejects leaves off too.
// - The wizard opened from the settings form while the mode is default keeps default.
// - isDicomModeActivated only for modes 1 and 2.
#include "core/gui/qenGadgetButton.h"
#include "pellix-client/qenGadgetGSDFCalibration.h"
#include "pellix-client/qenGadgetPellixSettings.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetSidemenu.h"
#include "pellix-client/qenViewFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qen;

// A plausible measured display: 18 grey levels, luminance rising from 0.4 to 300 cd/m².
Vector<Float2> measuredDisplay() {
    Vector<Float2> samples;
    for (int k = 0; k < 18; ++k) {
        const float x = float(k) / 17.0f;
        samples.push_back(Float2(x, 0.4f + 299.6f * x * x));
    }
    return samples;
}

class ZadiviVavivuCalibrationTest : public test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        if (HasFatalFailure())
            return;
        addView();
        settle();
    }
    // Runs every view's timer step, so a rebuild asked for before shows as done.
    void settle() {
        for (const SmartPointer<View>& each : shell->getViews())
            each->getRenderWindow()->onTimer(1);
    }
    // Every view's scene is marked for a rebuild that keeps slice and zoom; the marks are cleared.
    ::testing::AssertionResult everyViewMarked() {
        for (const SmartPointer<View>& each : shell->getViews()) {
            GadgetRenderWindow* window = each->getRenderWindow();
            if (!window->isScenePending() || window->isFullRebuildPending())
                return ::testing::AssertionFailure()
                       << "a view was not marked (or marked for a full rebuild)";
        }
        settle();
        return ::testing::AssertionSuccess();
    }
    std::string entryText() const { return shell->getSidemenu()->calibrationEntry->m_text->getText(); }
    void tapEntry() { shell->getSidemenu()->calibrationEntry->signalClicked.send(); }
    GadgetGSDFCalibration* wizard() const { return shell->getCalibrationWizard(); }
    void storeCalibration() {
        logic->slotCalibration(0.1f, measuredDisplay());
        ASSERT_TRUE(logic->calibrationExists());
    }
};

TEST_F(ZadiviVavivuCalibrationTest, TheEntryCyclesOffDefaultCustomOff) {
    storeCalibration();
    ASSERT_EQ(shell->getCalibrationMode(), 0);
    const struct {
        int mode;
        const char* text;
    } cycle[] = {{1, "dicom-calibration-mode-default"},
                 {2, "dicom-calibration-mode-custom"},
                 {0, "dicom-calibration-mode-off"},
                 {1, "dicom-calibration-mode-default"}};
    for (const auto& row : cycle) {
        SCOPED_TRACE(row.mode);
        const int32_t version = logic->m_gsdfLookupVersion;
        tapEntry();
        EXPECT_EQ(shell->getCalibrationMode(), row.mode);
        EXPECT_EQ(logic->getCalibrationMode(), row.mode) << "stored through the logic";
        EXPECT_EQ(entryText(), Object::tr(row.text));
        EXPECT_EQ(shell->isDicomModeActivated(), row.mode != 0);
        EXPECT_FALSE(wizard()->isActive());
        // The default and the stored curve are loaded into the lookup anew.
        if (row.mode != 0) {
            EXPECT_GT(logic->m_gsdfLookupVersion, version);
        }
        EXPECT_TRUE(everyViewMarked());
    }
}

TEST_F(ZadiviVavivuCalibrationTest, CustomWithoutACalibrationOpensTheWizardAndStaysOffUntilItFinishes) {
    ASSERT_FALSE(logic->calibrationExists());
    tapEntry();
    ASSERT_EQ(shell->getCalibrationMode(), 1);
    settle();
    tapEntry();
    EXPECT_TRUE(wizard()->isActive());
    EXPECT_EQ(shell->getCalibrationMode(), 0);
    EXPECT_EQ(logic->getCalibrationMode(), 0);
    EXPECT_FALSE(shell->isDicomModeActivated());
    EXPECT_EQ(entryText(), Object::tr("dicom-calibration-mode-custom")) << "while the wizard measures";
    EXPECT_TRUE(everyViewMarked());

    const int32_t version = logic->m_gsdfLookupVersion;
    wizard()->signalFinished.send(0.1f, measuredDisplay());
    EXPECT_TRUE(logic->calibrationExists());
    EXPECT_EQ(shell->getCalibrationMode(), 2);
    EXPECT_EQ(logic->getCalibrationMode(), 2);
    EXPECT_GT(logic->m_gsdfLookupVersion, version);
    EXPECT_TRUE(everyViewMarked());

    // Closing the finished wizard keeps custom, loaded from what was stored.
    wizard()->getCloseButton()->signalClicked.send();
    EXPECT_FALSE(wizard()->isActive());
    EXPECT_EQ(shell->getCalibrationMode(), 2);
    EXPECT_EQ(entryText(), Object::tr("dicom-calibration-mode-custom"));
    EXPECT_TRUE(everyViewMarked());
}

TEST_F(ZadiviVavivuCalibrationTest, ClosingTheWizardUnfinishedLeavesOff) {
    shell->setCalibrationMode(1);
    tapEntry();
    ASSERT_TRUE(wizard()->isActive());
    settle();
    wizard()->getCloseButton()->signalClicked.send();
    EXPECT_FALSE(wizard()->isActive());
    EXPECT_EQ(shell->getCalibrationMode(), 0);
    EXPECT_EQ(logic->getCalibrationMode(), 0);
    EXPECT_EQ(entryText(), Object::tr("dicom-calibration-mode-off"));
    EXPECT_TRUE(everyViewMarked());
    // The next tap starts the cycle from off again.
    tapEntry();
    EXPECT_EQ(shell->getCalibrationMode(), 1);
}

TEST_F(ZadiviVavivuCalibrationTest, ARejectedMeasurementLeavesOffAndClosingDoesNotReopen) {
    shell->setCalibrationMode(1);
    tapEntry();
    ASSERT_TRUE(wizard()->isActive());
    // Luminances that do not rise: the logic stores nothing.
    wizard()->signalFinished.send(0.1f, {{0.0f, 5.0f}, {1.0f, 5.0f}});
    EXPECT_FALSE(logic->calibrationExists());
    EXPECT_EQ(shell->getCalibrationMode(), 0);
    EXPECT_EQ(logic->getCalibrationMode(), 0);
    wizard()->getCloseButton()->signalClicked.send();
    EXPECT_FALSE(wizard()->isActive());
    EXPECT_EQ(shell->getCalibrationMode(), 0);
}

TEST_F(ZadiviVavivuCalibrationTest, TheWizardFromTheSettingsFormKeepsDefault) {
    shell->setCalibrationMode(1);
    settle();
    shell->getSettingsForm()->calibrateButton->signalClicked.send();
    ASSERT_TRUE(wizard()->isActive());
    EXPECT_EQ(wizard()->getStep(), 0);
    wizard()->signalFinished.send(0.1f, measuredDisplay());
    EXPECT_TRUE(logic->calibrationExists());
    EXPECT_EQ(shell->getCalibrationMode(), 1);
    EXPECT_TRUE(everyViewMarked());
    wizard()->getCloseButton()->signalClicked.send();
    EXPECT_EQ(shell->getCalibrationMode(), 1);
    EXPECT_EQ(entryText(), Object::tr("dicom-calibration-mode-default"));
}

TEST_F(ZadiviVavivuCalibrationTest, OnlyModesOneAndTwoAreActivated) {
    storeCalibration();
    const struct {
        int mode;
        bool activated;
    } rows[] = {{0, false}, {1, true}, {2, true}, {3, false}, {-1, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        shell->setCalibrationMode(row.mode);
        EXPECT_EQ(shell->isDicomModeActivated(), row.activated);
        EXPECT_TRUE(everyViewMarked());
    }
    // An unknown mode keeps the entry's text and is not moved by the entry.
    shell->setCalibrationMode(1);
    shell->setCalibrationMode(7);
    EXPECT_EQ(entryText(), Object::tr("dicom-calibration-mode-default"));
    tapEntry();
    EXPECT_EQ(shell->getCalibrationMode(), 7);
}

} // namespace
