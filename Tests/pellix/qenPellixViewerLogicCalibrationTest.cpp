// qen::PellixViewerLogic's display calibration: the default curve and its first-use message, a
// calibration from the wizard stored and rebuilt identically by a new logic over the same file,
// the version counter, stored calibrations that are odd, mistyped or unusable, and the
// calibration mode per user.
#include "pellix/qenPellixViewerLogic.h"

#include "pellix/qenGSDF.h"
#include "support/qenLogLines.h"

#include "pellix/qenPellixLogicFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using qen::Float2;
using qen::Item;
using qen::Vector;
using qen::test::childKey;
using qen::test::integerItem;
using qen::test::storedInteger;

class PellixViewerLogicCalibrationTest : public qen::test::PellixLogicTest {
protected:
    void SetUp() override {
        PellixLogicTest::SetUp();
        qen::Object::setTr("dicom-calibration-mode-first-default", "Default calibration in use (t)");
    }
    void TearDown() override {
        qen::Object::setTr("dicom-calibration-mode-first-default", nullptr);
        PellixLogicTest::TearDown();
    }
    Item calibrationKey(const char* name) const {
        return childKey(childKey(logic->m_rootItem, "calibration"), name);
    }
    static Item floats(const std::vector<double>& values) {
        Item item;
        for (double v : values)
            item.addFloat(v);
        return item;
    }
    static Vector<float> expectedTable(float ambience, const Vector<Float2>& samples) {
        Vector<float> table(4096, 0.0f);
        EXPECT_TRUE(qen::util::computeGSDF(ambience, table, samples));
        return table;
    }
};

// Empty until the first build; the default curve ends at 1.0; the first use on the device shows
// the message once and stores the marker; every build raises the version.
TEST_F(PellixViewerLogicCalibrationTest, DefaultCalibration) {
    EXPECT_TRUE(logic->m_gsdfLookup.empty());
    EXPECT_FALSE(logic->calibrationExists());
    const int32_t version = logic->m_gsdfLookupVersion;
    logic->loadDefaultCalibration();
    ASSERT_EQ(logic->m_gsdfLookup.size(), 4096u);
    EXPECT_NEAR(logic->m_gsdfLookup.back(), 1.0f, 1e-6);
    EXPECT_NEAR(logic->m_gsdfLookup.front(), 0.0299f, 0.0001f);
    EXPECT_EQ(messages, (std::vector<std::pair<int, std::string>>{{0, "Default calibration in use (t)"}}));
    EXPECT_EQ(storedInteger(childKey(logic->m_rootItem, "defaultCalibration")), 1);
    const Vector<float> first = logic->m_gsdfLookup;
    logic->loadDefaultCalibration();
    EXPECT_EQ(logic->m_gsdfLookup, first);
    EXPECT_EQ(logic->m_gsdfLookupVersion, version + 2);
    EXPECT_EQ(messages.size(), 1u);

    // The marker belongs to the device: a new logic over the same file shows nothing.
    logic = nullptr;
    messages.clear();
    logic = makeLogic();
    logic->loadDefaultCalibration();
    EXPECT_TRUE(messages.empty());
}

// A wizard's calibration is stored and a new logic over the same file builds the same table at
// construction.
TEST_F(PellixViewerLogicCalibrationTest, WizardCalibrationPersists) {
    const Vector<Float2> samples = {
        {0.0f, 0.2f}, {0.25f, 5.0f}, {0.5f, 40.0f}, {0.75f, 120.0f}, {1.0f, 260.0f}};
    EXPECT_TRUE(logic->slotCalibration(0.1f, samples));
    EXPECT_TRUE(logic->calibrationExists());
    EXPECT_EQ(logic->m_gsdfLookupVersion, 1);
    const Vector<float> built = logic->m_gsdfLookup;
    EXPECT_EQ(built, expectedTable(0.1f, samples));

    logic = nullptr;
    logic = makeLogic();
    EXPECT_EQ(logic->m_gsdfLookup, built);
    EXPECT_EQ(logic->m_gsdfLookupVersion, 1);
    logic->loadCalibration();
    EXPECT_EQ(logic->m_gsdfLookupVersion, 2);
}

// An unusable calibration from the wizard is neither stored nor applied.
TEST_F(PellixViewerLogicCalibrationTest, RejectedWizardCalibrationChangesNothing) {
    logic->loadDefaultCalibration();
    const Vector<float> before = logic->m_gsdfLookup;
    const int32_t version = logic->m_gsdfLookupVersion;
    qen::test::LogLines log;
    EXPECT_FALSE(logic->slotCalibration(0.03f, {{0.0f, 5.0f}, {1.0f, 5.0f}}));
    EXPECT_FALSE(logic->calibrationExists());
    EXPECT_EQ(logic->m_gsdfLookup, before);
    EXPECT_EQ(logic->m_gsdfLookupVersion, version);
    EXPECT_EQ(log.count(qen::logging::Warning, "[PELLIX] calibration rejected: "), 1);
}

// Stored calibrations of each shape: what the table becomes and the warning.
TEST_F(PellixViewerLogicCalibrationTest, StoredCalibrationShapes) {
    const Vector<Float2> three = {{0.0f, 1.0f}, {0.5f, 50.0f}, {1.0f, 300.0f}};
    Item text;
    text.addString("0.03");
    Item mixed = floats({0.0, 1.0, 0.5});
    mixed.addString("50");
    struct Case {
        const char* name;
        std::optional<Item> ambience; // nullopt: absent
        Item samples;
        bool rebuilt;
        float expectedAmbience;
        const char* warning; // null: none
    };
    const std::vector<Case> cases = {
        {"whole", floats({0.2}), floats({0.0, 1.0, 0.5, 50.0, 1.0, 300.0}), true, 0.2f, nullptr},
        {"odd count drops the last", floats({0.2}), floats({0.0, 1.0, 0.5, 50.0, 1.0, 300.0, 0.9}), true,
         0.2f, nullptr},
        {"no ambience uses 0.03", std::nullopt, floats({0.0, 1.0, 0.5, 50.0, 1.0, 300.0}), true, 0.03f,
         "has no 'ambience'; using 0.03"},
        {"mistyped ambience", text, floats({0.0, 1.0, 0.5, 50.0, 1.0, 300.0}), false, 0,
         "'ambience' unreadable"},
        {"mistyped sample", floats({0.2}), mixed, false, 0, "'samples' unreadable"},
        {"unusable samples", floats({0.2}), floats({0.0, 1.0, 1.0, 0.5}), false, 0, "calibration rejected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logic->m_gsdfLookup.assign(4096, 0.5f);
        const int32_t version = logic->m_gsdfLookupVersion;
        calibrationKey("ambience").remove();
        if (c.ambience)
            calibrationKey("ambience").store(*c.ambience);
        calibrationKey("samples").store(c.samples);
        qen::test::LogLines log;
        logic->loadCalibration();
        if (c.rebuilt) {
            EXPECT_EQ(logic->m_gsdfLookup, expectedTable(c.expectedAmbience, three));
            EXPECT_EQ(logic->m_gsdfLookupVersion, version + 1);
        } else {
            EXPECT_EQ(logic->m_gsdfLookup, Vector<float>(4096, 0.5f));
            EXPECT_EQ(logic->m_gsdfLookupVersion, version);
        }
        EXPECT_EQ(log.count(qen::logging::Warning, "[PELLIX]"), c.warning ? 1 : 0);
        if (c.warning) {
            EXPECT_EQ(log.count(qen::logging::Warning, c.warning), 1);
        }
    }
}

// The mode belongs to the user: 0 when absent; with nobody signed in it stays in memory.
TEST_F(PellixViewerLogicCalibrationTest, CalibrationModePerUser) {
    signIn("ann");
    EXPECT_EQ(logic->getCalibrationMode(), 0);
    logic->setCalibrationMode(2);
    EXPECT_EQ(logic->getCalibrationMode(), 2);
    EXPECT_EQ(storedInteger(childKey(logic->m_localUserItem, "calibrationMode")), 2);
    logic->localLogout();
    signIn("bob");
    EXPECT_EQ(logic->getCalibrationMode(), 0);
    logic->localLogout();

    qen::test::LogLines log;
    logic->setCalibrationMode(1);
    EXPECT_EQ(logic->getCalibrationMode(), 1);
    EXPECT_EQ(log.count(qen::logging::Warning, "calibration mode set with nobody signed in; not stored"), 1);
    EXPECT_FALSE(childKey(Item(logic->m_store.get()), "calibrationMode").exists());
    signIn("ann");
    EXPECT_EQ(logic->getCalibrationMode(), 2);
}

} // namespace
