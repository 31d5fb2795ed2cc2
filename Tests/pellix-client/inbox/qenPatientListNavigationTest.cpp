// The viewer's series and presentation-state navigation through the list window's inbox tree, in
// the booted shell with a signed-in local user: one study with series A, B and C (import failed),
// listed in that order (latest event first, a failed import last), presentation states of A and
// B, and a second study with a single series.
#include "core/gui/qenGadgetTreeList.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenRepository.h"
#include "support/qenListWindowFixture.h"
#include "support/qenPhantomDatum.h"

#include <gtest/gtest.h>

#include <vector>

namespace patient_list_navigation_test {
namespace {

using namespace qen;

class PatientListNavigationTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (HasFatalFailure())
            return;
        installVolumeDataNodes();
        shell = boot();
        logic = shell->getLogic();
        signInLocally(logic);
        if (HasFatalFailure())
            return;
        list = shell->getPatientList();
        user = logic->m_localUserGUID;
        a = series("P1", "1.1", "3", 1);
        b = series("P1", "1.1", "2", 2);
        c = series("P1", "1.1", "1", 3);
        c->ext->meta->importFailed = 1;
        single = series("P2", "2.1", "1", 4);
        stateA1 = state(a, 5, 500);
        stateA2 = state(a, 6, 600);
        stateB = state(b, 7, 50);
        list->slotServerListUpdated();
        list->m_treeList->activate();
        for (int i = 0; i < 3; ++i)
            activeStep(5000 + 16 * i);
        ASSERT_FALSE(list->m_inboxDirty);
    }
    void TearDown() override {
        list = nullptr;
        ShellTest::TearDown();
    }

    Datum* series(const char* patient, const char* study, const char* number, uint64_t serial) {
        return test::addInboxSeries(*logic->m_repository, user, serial, patient, "DOE^ANN", study, number,
                                    int64_t(serial) * 100);
    }
    Datum* state(Datum* of, uint64_t serial, int64_t time) {
        return test::addPresentationState(*logic->m_repository, user, of, test::guidOf(0x5E, serial), time);
    }
    // The items of the rows under the row that holds the item (its study's or its series' rows).
    std::vector<Datum*> itemsBelow(GadgetTreeListNode* parent) {
        std::vector<Datum*> items;
        for (const SmartPointer<GadgetTreeListNode>& n : parent->m_nodes)
            if (auto* row = dynamic_cast<PatientNode*>(n.get()))
                items.push_back(row->m_private->m_datum.get());
        return items;
    }
    // An item outside the repository of the patient ID, with the other patient texts and the study of of.
    static SmartPointer<Datum> like(Datum* of, const char* patientID) {
        SmartPointer<Datum> item(new Datum());
        SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM());
        dicom->patientID = patientID;
        dicom->patientName = of->ext->dicom->patientName;
        dicom->patientBirth = of->ext->dicom->patientBirth;
        dicom->patientSex = of->ext->dicom->patientSex;
        dicom->studyInstanceUID = of->ext->dicom->studyInstanceUID;
        item->ext->dicom = dicom;
        return item;
    }
    PatientNode* studyRow() { return list->m_inboxRoot->findStudyByDatum(a); }

    ZadiviVavivu* shell = nullptr;
    PellixViewerLogic* logic = nullptr;
    PatientList* list = nullptr;
    GUID user;
    Datum* a = nullptr;
    Datum* b = nullptr;
    Datum* c = nullptr;
    Datum* single = nullptr;
    Datum* stateA1 = nullptr;
    Datum* stateA2 = nullptr;
    Datum* stateB = nullptr;
};

TEST_F(PatientListNavigationTest, NextAndPreviousSeriesWithinTheStudy) {
    ASSERT_NE(studyRow(), nullptr);
    ASSERT_EQ(itemsBelow(studyRow()), (std::vector<Datum*>{a, b, c}));

    SmartPointer<Datum> unlisted = like(a, "P1");
    SmartPointer<Datum> noDicom(new Datum());
    SmartPointer<Datum> otherPatient = like(a, "P9");

    struct Row {
        const char* what;
        Datum* item;
        Datum* next;
        Datum* previous;
    };
    const Row rows[] = {
        // The first wraps back to the last viewable one.
        {"A", a, b, b},
        // The series after B failed to import: no next, although A is viewable around the study.
        {"B", b, nullptr, a},
        // The last wraps to the first viewable one.
        {"C", c, a, b},
        {"a single series", single, nullptr, nullptr},
        // No row of its own: the next from the first row on; the previous is the last row's item,
        // which failed to import.
        {"no row", unlisted.get(), a, nullptr},
        {"no DICOM", noDicom.get(), nullptr, nullptr},
        {"no patient row", otherPatient.get(), nullptr, nullptr},
        {"null", nullptr, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(list->findNextSeries(row.item, user), row.next);
        EXPECT_EQ(list->findPrevSeries(row.item, user), row.previous);
    }
}

TEST_F(PatientListNavigationTest, WrapStopsAtTheItemItself) {
    // Only A is viewable: from A around the study there is nothing but A itself.
    b->ext->meta->importFailed = 1;
    list->slotServerListUpdated();
    activeStep(6000);
    const std::vector<Datum*> order = itemsBelow(studyRow());
    ASSERT_EQ(order.size(), 3u);
    ASSERT_EQ(order[0], a);
    EXPECT_EQ(list->findNextSeries(a, user), nullptr);
    EXPECT_EQ(list->findPrevSeries(a, user), nullptr);
    EXPECT_EQ(list->findNextSeries(order[2], user), a);
    EXPECT_EQ(list->findPrevSeries(order[2], user), nullptr);
}

TEST_F(PatientListNavigationTest, PresentationStatesOfASeries) {
    PatientNode* study = studyRow();
    ASSERT_NE(study, nullptr);
    PatientNode* seriesA = study->findNode(a);
    ASSERT_NE(seriesA, nullptr);
    ASSERT_NE(study->findNode(c), nullptr);
    const std::vector<Datum*> states = itemsBelow(seriesA);
    ASSERT_EQ(states.size(), 2u);
    Datum* first = states[0];
    Datum* second = states[1];
    EXPECT_TRUE((first == stateA1 && second == stateA2) || (first == stateA2 && second == stateA1));
    ASSERT_EQ(itemsBelow(study->findNode(b)), (std::vector<Datum*>{stateB}));
    SmartPointer<Datum> noDicom(new Datum());

    struct Row {
        const char* what;
        Datum* series;
        Datum* current;
        Datum* next;
    };
    const Row rows[] = {
        {"the first state", a, first, second},         {"the last of two wraps", a, second, first},
        {"no state shown", a, nullptr, first},         {"a state of another series", a, stateB, first},
        {"the only state", b, stateB, nullptr},        {"a series without states", c, nullptr, nullptr},
        {"no DICOM", noDicom.get(), nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(list->findNextPresentationState(row.series, row.current, user), row.next);
    }
    EXPECT_EQ(list->findFirstPresentationStateOfDatum(a, user), first);
    EXPECT_EQ(list->findFirstPresentationStateOfDatum(b, user), stateB);
    EXPECT_EQ(list->findFirstPresentationStateOfDatum(c, user), nullptr);
    EXPECT_EQ(list->findFirstPresentationStateOfDatum(single, user), nullptr);
    EXPECT_EQ(list->findFirstPresentationStateOfDatum(noDicom.get(), user), nullptr);
}

} // namespace
} // namespace patient_list_navigation_test
