// qen::ZadiviVavivu's display-calibration modes, through the booted shell with a user signed in
// locally and two views:
// - The side menu's entry cycles off, default, custom, off, stored through the logic, with the
//   entry's text and the logic's lookup following, and every view's scene marked for a rebuild
//   that keeps slice and zoom.
// - Custom without a stored calibration opens the wizard and stays off until it finishes; closing
//   it unfinished leaves off; a measurement the logic rejects leaves off too.
// - A run finished from the settings form switches to custom at once, whatever the mode was; a run
//   with every patch at zero stores nothing and keeps the mode.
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

// A run finished from the settings form is applied at once, whatever the mode was: the side
// menu says custom and the views draw through the measured lookup before the wizard is closed.
TEST_F(ZadiviVavivuCalibrationTest, AFinishedRunFromTheSettingsFormIsAppliedAtOnce) {
    for (const int before : {0, 1, 2}) {
        SCOPED_TRACE(before);
        if (before == 2)
            storeCalibration();
        shell->setCalibrationMode(before);
        settle();
        shell->getSettingsForm()->calibrateButton->signalClicked.send();
        ASSERT_TRUE(wizard()->isActive());
        EXPECT_EQ(wizard()->getStep(), 0);
        const int32_t version = logic->m_gsdfLookupVersion;
        wizard()->signalFinished.send(0.1f, measuredDisplay());
        EXPECT_TRUE(logic->calibrationExists());
        EXPECT_EQ(shell->getCalibrationMode(), 2);
        EXPECT_EQ(logic->getCalibrationMode(), 2) << "stored through the logic";
        EXPECT_TRUE(shell->isDicomModeActivated());
        EXPECT_EQ(entryText(), Object::tr("dicom-calibration-mode-custom"));
        EXPECT_GT(logic->m_gsdfLookupVersion, version);
        EXPECT_TRUE(everyViewMarked());
        wizard()->getCloseButton()->signalClicked.send();
        EXPECT_FALSE(wizard()->isActive());
        EXPECT_EQ(shell->getCalibrationMode(), 2);
        EXPECT_EQ(entryText(), Object::tr("dicom-calibration-mode-custom"));
    }
}

// Every patch accepted at 0 cd/m²: the wizard says why nothing was saved, the logic stores
// nothing, and the mode the user had stays, from the settings form as from the side menu.
TEST_F(ZadiviVavivuCalibrationTest, AWizardRunAtZeroStoresNothingAndKeepsTheMode) {
    const struct {
        const char* name;
        int before;
        bool fromSwitch;
    } rows[] = {
        {"settings, off", 0, false}, {"settings, default", 1, false}, {"switch from default", 1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        logic->setCalibrationMode(row.before);
        shell->setCalibrationMode(row.before);
        if (row.fromSwitch)
            tapEntry();
        else
            shell->getSettingsForm()->calibrateButton->signalClicked.send();
        ASSERT_TRUE(wizard()->isActive());
        const int32_t version = logic->m_gsdfLookupVersion;
        for (int step = 0; step <= GadgetGSDFCalibration::PatternCount; ++step)
            wizard()->acceptValue();
        ASSERT_EQ(wizard()->getStep(), GadgetGSDFCalibration::ResultStep);
        EXPECT_EQ(wizard()->getTitleText(), Object::tr("calibration-not-saved"));
        EXPECT_FALSE(logic->calibrationExists());
        EXPECT_EQ(logic->m_gsdfLookupVersion, version) << "a lookup built from it";
        wizard()->getCloseButton()->signalClicked.send();
        const int after = row.fromSwitch ? 0 : row.before;
        EXPECT_EQ(shell->getCalibrationMode(), after);
        EXPECT_EQ(logic->getCalibrationMode(), after);
        EXPECT_FALSE(logic->calibrationExists());
        settle();
    }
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
