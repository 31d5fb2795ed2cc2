// The inbox tree builder: grouping by patient key and study UID, admission (access, favourites,
// pending descriptions, shared items and states), hidden series and states, where presentation
// states stand, search words, identity filters with their download request, the texts of new
// rows (escaped where DICOM text joins markup), carry-over of rows across rebuilds, and the
// information lines.
#include "pellix-client/inbox/qenPatientListUpdater.h"

#include "core/rendering/qenColorUtil.h"
#include "core/types/qenGregorianDate.h"
#include "repo/qenDICOMString.h"

#include "qenInboxBuilderFixture.h"

#include <gtest/gtest.h>

namespace patient_list_updater_test {

using qen::Datum;
using qen::GadgetTreeListNode;
using qen::InboxNode;
using qen::PatientNode;
using qen::SmartPointer;
using qen::String;

// Each test puts items into the repository through the fixture, calls rebuild() and then reads the
// rows below inbox. The helpers here return null or an empty string for a row or line that is not
// there, so a test can assert on the result before using it.
class Builder : public qen::test::InboxBuilderTest {
protected:
    // Null stands for an index past the end as well as for a row that is not a PatientNode. The
    // row itself must not be null, since its m_nodes is read first: child(patient(0), 0) needs
    // patient 0 to exist.
    PatientNode* child(GadgetTreeListNode* row, size_t i) {
        return i < row->m_nodes.size() ? dynamic_cast<PatientNode*>(row->m_nodes[i].get()) : nullptr;
    }
    PatientNode* patient(size_t i) { return child(inbox.get(), i); }
    // A line past the end and a line that is empty both give "", so expecting "" means that no
    // text is shown, not that the line exists.
    std::string infoLine(int line) {
        return size_t(line) < info->m_lines.size() ? std::string(info->m_lines[size_t(line)]) : std::string();
    }
};

// Three groupings in one tree: one patient with two study UIDs gives two studies, items without
// DICOM share one patient and one study with empty keys, and study UIDs that differ in outer
// blanks fall together.
TEST_F(Builder, Grouping) {
    image("P1", "1.1", "1", 10);
    image("P1", "1.2", "2", 30);
    // An item without an image counts as pending and is not listed, so both bare items are given a
    // small one. They still carry no DICOM, which yields the "No DICOM" patient with one study and
    // two series rows.
    bare(5)->ext->image = qen::test::imageExtension(8, 8, 1, 104);
    bare(6)->ext->image = qen::test::imageExtension(8, 8, 1, 104);
    // The blanks around the UID are trimmed before it becomes the key, so this item and the next
    // land in the one study "1.2.3".
    image("P3", " 1.2.3 ", "1", 7);
    image("P3", "1.2.3", "2", 8);
    rebuild();
    // A parent row takes the latest time found below it: the P1 studies have 10 and 30, so the
    // patient has 30. The patients stand at 30, 6 and 8, in the order their items were added and
    // not by time, so the builder itself does not sort them.
    EXPECT_EQ(
        outline(),
        R"(patient key="P1:DOE^JOHN::" title="Patient: JOHN DOE" info="ID: P1{eol}{color:white-red}{tr:patient-no-birthdate}{color:main}" t=30 hidden=0 flags=---eb--A
  study key="1.1" title="Study: Unknown study" info="no study ID" t=10 hidden=0 flags=-ft--T-A
    series key="" title="Series: Unknown series" info="ID: 1{eol}Modality: CT{eol}{tr:slices}: 64" t=10 hidden=0 flags=mfte---A
  study key="1.2" title="Study: Unknown study" info="no study ID" t=30 hidden=0 flags=-ft--T-A
    series key="" title="Series: Unknown series" info="ID: 2{eol}Modality: CT{eol}{tr:slices}: 64" t=30 hidden=0 flags=mfte---A
patient key="" title="Patient: Unknown" info="No DICOM" t=6 hidden=0 flags=---eb--A
  study key="" title="Study: Unknown study" info="no study ID" t=6 hidden=0 flags=-ft--T-A
    series key="" title="Series: Unknown series" info="no series ID{eol}Modality: unknown{eol}{tr:slices}: 1" t=5 hidden=0 flags=mfte---A
    series key="" title="Series: Unknown series" info="no series ID{eol}Modality: unknown{eol}{tr:slices}: 1" t=6 hidden=0 flags=mfte---A
patient key="P3:DOE^JOHN::" title="Patient: JOHN DOE" info="ID: P3{eol}{color:white-red}{tr:patient-no-birthdate}{color:main}" t=8 hidden=0 flags=---eb--A
  study key="1.2.3" title="Study: Unknown study" info="no study ID" t=8 hidden=0 flags=-ft--T-A
    series key="" title="Series: Unknown series" info="ID: 1{eol}Modality: CT{eol}{tr:slices}: 64" t=7 hidden=0 flags=mfte---A
    series key="" title="Series: Unknown series" info="ID: 2{eol}Modality: CT{eol}{tr:slices}: 64" t=8 hidden=0 flags=mfte---A
)");
    // Every study row trails the list's one information row.
    EXPECT_EQ(child(patient(0), 0)->m_trailingNode.get(), trailing.get());
    EXPECT_EQ(inbox->m_type, InboxNode::Inbox);
}

// Each step adds items to those of the steps before, so later expectations also depend on the
// earlier marks: the foreign series stays denied and the favourite stays hidden throughout.
TEST_F(Builder, Admission) {
    Datum* shown = image("P1", "1.1", "1", 1);
    Datum* foreign = image("P1", "1.1", "2", 2);
    foreign->denyAccess(user);
    rebuild();
    ASSERT_EQ(inbox->m_nodes.size(), 1u);
    ASSERT_EQ(child(patient(0), 0)->m_nodes.size(), 1u);
    EXPECT_EQ(child(child(patient(0), 0), 0)->m_private->m_datum.get(), shown);

    // Favourites only: a state is judged by the series it refers to, and hidden marks do not count.
    Datum* favourite = image("P2", "2.1", "1", 3);
    favourite->addFavoriteOfUser(user);
    favourite->hideByUser(user);
    // After the series, the arguments of state() are slice, axis, thickness and time, so this
    // state refers to slice 0 on axis 0 and has time 4.
    Datum* stateOfFavourite = state(favourite, 0, 0, 0, 4);
    Datum* favouriteState = state(shown, 0, 0, 0, 5);
    // The mark sits on the state while its series is not a favourite. The whole P1 patient must
    // therefore be absent from the favourites list, which leaves P2 as the one patient.
    favouriteState->addFavoriteOfUser(user);
    rebuild("", true);
    ASSERT_EQ(inbox->m_nodes.size(), 1u);
    PatientNode* series = child(child(patient(0), 0), 0);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->m_private->m_datum.get(), favourite);
    ASSERT_EQ(series->m_nodes.size(), 1u);
    EXPECT_EQ(child(series, 0)->m_private->m_datum.get(), stateOfFavourite);

    // Undescribed items are counted as pending until their import fails.
    Datum* pending = image("P1", "1.1", "3", 6);
    pending->ext->image = nullptr;
    rebuild();
    EXPECT_EQ(infoLine(3), "1 pending");
    EXPECT_EQ(child(patient(0), 0)->findNode(pending), nullptr);
    // A failed import will bring no description, so the item stops counting as pending and gets a
    // row of its own even though its image is still null.
    pending->ext->meta->importFailed = 1;
    rebuild();
    EXPECT_EQ(infoLine(3), "");
    EXPECT_NE(child(patient(0), 0)->findNode(pending), nullptr);

    // Items made for sharing, and states kept in the share pool, are never listed.
    Datum* shared = image("P1", "1.1", "4", 7);
    shared->flags |= Datum::FlagSharedPresentationState;
    Datum* pooled = state(shown, 0, 0, 0, 8);
    pooled->ext->policy = new qen::DatumExtPolicy();
    // The pool is recognised by comparing the GUID in the item's policy with the repository's
    // share pool GUID. The extension has to be created first, as the state is given none before
    // this.
    pooled->ext->policy->poolGUID = repository->sharePoolGUID;
    rebuild();
    PatientNode* study = child(patient(0), 0);
    EXPECT_EQ(study->findNode(shared), nullptr);
    PatientNode* shownRow = study->findNode(shown);
    ASSERT_NE(shownRow, nullptr);
    EXPECT_EQ(shownRow->findNode(pooled), nullptr);
    // An ordinary state of the same series is still listed, which shows that the pooled one is
    // absent because of its pool and not because its series drops states.
    EXPECT_NE(shownRow->findNode(favouriteState), nullptr);
}

// Hidden items get no row but are counted one level up: a hidden series on its study, a hidden
// state on its series.
TEST_F(Builder, Hidden) {
    Datum* visible = image("P1", "1.1", "1", 1);
    Datum* hidden = image("P1", "1.1", "2", 2);
    hidden->hideByUser(user);
    Datum* lonely = image("P2", "2.1", "1", 3);
    lonely->hideByUser(user);
    rebuild();
    PatientNode* study = child(patient(0), 0);
    EXPECT_EQ(study->m_hiddenCount, 1);
    ASSERT_EQ(study->m_nodes.size(), 1u);
    EXPECT_EQ(child(study, 0)->m_private->m_datum.get(), visible);
    // The patient of nothing but hidden series stays, inactive, with an inactive study.
    ASSERT_EQ(inbox->m_nodes.size(), 2u);
    // The row is kept so that the hidden count below it still has a place, and isActive() tells it
    // from a patient with something to show.
    EXPECT_FALSE(patient(1)->isActive());
    EXPECT_FALSE(child(patient(1), 0)->isActive());
    EXPECT_EQ(child(patient(1), 0)->m_hiddenCount, 1);
    EXPECT_TRUE(patient(0)->isActive());

    // A hidden state of a shown series counts on the series row.
    Datum* hiddenState = state(visible, 0, 0, 0, 4);
    hiddenState->hideByUser(user);
    // One hidden series that two states refer to counts once for the study, and the states go.
    Datum* first = state(hidden, 0, 0, 0, 5);
    Datum* second = state(hidden, 0, 0, 0, 6);
    rebuild();
    // A rebuild replaces the row objects, so the raw study pointer from before it must be looked
    // up again.
    study = child(patient(0), 0);
    PatientNode* visibleRow = study->findNode(visible);
    ASSERT_NE(visibleRow, nullptr);
    EXPECT_EQ(visibleRow->m_hiddenCount, 1);
    EXPECT_TRUE(visibleRow->m_nodes.empty());
    // The study had counted this series once before the two states were added. Three items now
    // lead to it, the series and its two states, and the count must still be 1 and not 3.
    EXPECT_EQ(study->m_hiddenCount, 1);
    // A state whose series is hidden disappears with it. It must not turn up as a state with a
    // missing series, which is reserved for a series the user has no access to or that cannot be
    // used as one.
    EXPECT_EQ(inbox->findStudyByDatum(first), nullptr);
    EXPECT_EQ(inbox->findStudyByDatum(second), nullptr);
    EXPECT_EQ(study->m_nodes.size(), 1u);
}

TEST_F(Builder, PresentationStates) {
    Datum* series = image("P1", "1.1", "1", 1);
    Datum* placed = state(series, 0, 0, 0, 2);
    Datum* filteredSeries = image("P1", "1.1", "2", 3);
    Datum* ofFiltered = state(filteredSeries, 0, 0, 0, 4);
    Datum* gone = image("P1", "1.1", "3", 5);
    Datum* missing = state(gone, 0, 0, 0, 6);
    // Denying access after the state is made leaves a state whose series cannot be listed, which
    // is the case that puts it directly under the study.
    gone->denyAccess(user);

    rebuild();
    PatientNode* study = child(patient(0), 0);
    PatientNode* seriesRow = study->findNode(series);
    ASSERT_NE(seriesRow, nullptr);
    EXPECT_NE(seriesRow->findNode(placed), nullptr);
    // The series has time 1 and its state time 2, so the row moves up to 2: states count towards
    // the time of their series.
    EXPECT_EQ(seriesRow->m_private->m_lastEventTime, 2);
    PatientNode* missingRow = study->findNode(missing);
    ASSERT_NE(missingRow, nullptr);
    EXPECT_TRUE(missingRow->m_private->m_missingSeries);

    // The state of a series that the filter drops is not shown at all.
    rebuild("", false, "", "", "", "", "1");
    study = child(patient(0), 0);
    EXPECT_EQ(study->findNode(filteredSeries), nullptr);
    EXPECT_EQ(inbox->findStudyByDatum(ofFiltered), nullptr);
    PatientNode* filteredRow = study->findNode(series);
    ASSERT_NE(filteredRow, nullptr);
    // The dropped state must not slip in under the series that passed the filter either, so each
    // state row there is compared with it.
    for (const auto& row : filteredRow->m_nodes)
        EXPECT_NE(dynamic_cast<PatientNode*>(row.get())->m_private->m_datum.get(), ofFiltered);

    // The missing note is written once, however often the tree is rebuilt.
    for (int i = 0; i < 5; ++i)
        rebuild();
    // Rows take over their texts from the previous tree, so a note appended on each rebuild would
    // pile up. After these rebuilds the text must still hold exactly one note, and no slice text.
    missingRow = child(patient(0), 0)->findNode(missing);
    ASSERT_NE(missingRow, nullptr);
    EXPECT_EQ(missingRow->m_private->m_info, "{eol}series missing");

    // A state's lines follow it across rebuilds: its upload ends, its series comes back.
    placed->uploadMetaUserGUID = user;
    rebuild();
    PatientNode* placedRow = child(patient(0), 0)->findNode(series)->findNode(placed);
    ASSERT_NE(placedRow, nullptr);
    EXPECT_NE(placedRow->m_private->m_info.find("sending"), std::string::npos)
        << placedRow->m_private->m_info;
    // A default GUID means that nobody is sending the item any more, so the carried-over text has
    // to lose its "sending" line on the next rebuild.
    placed->uploadMetaUserGUID = qen::GUID();
    rebuild();
    placedRow = child(patient(0), 0)->findNode(series)->findNode(placed);
    ASSERT_NE(placedRow, nullptr);
    EXPECT_EQ(placedRow->m_private->m_info.find("sending"), std::string::npos) << "the server has it";
    // With access back, the series gets a row again and the state moves from the study to below
    // it. Both the flag and the note must be cleared, although the state's texts are otherwise
    // carried over.
    gone->grantAccess(user);
    rebuild();
    PatientNode* goneRow = child(patient(0), 0)->findNode(gone);
    ASSERT_NE(goneRow, nullptr);
    PatientNode* foundRow = goneRow->findNode(missing);
    ASSERT_NE(foundRow, nullptr) << "under its series again";
    EXPECT_FALSE(foundRow->m_private->m_missingSeries);
    EXPECT_EQ(foundRow->m_private->m_info.find("series missing"), std::string::npos);
    gone->denyAccess(user);

    // A state that refers to a state stands as missing: no chain is followed.
    Datum* chained = state(placed, 0, 0, 0, 7);
    chained->ext->dicom->seriesInstanceUID = "1.1.chained";
    // The state referred to gets an image of its own, and still it does not count as a series that
    // another state could stand under.
    placed->ext->image = qen::test::imageExtension(8, 8, 64, 104);
    rebuild();
    PatientNode* chainedRow = child(patient(0), 0)->findNode(chained);
    ASSERT_NE(chainedRow, nullptr);
    EXPECT_TRUE(chainedRow->m_private->m_missingSeries);
}

TEST_F(Builder, Search) {
    struct Case {
        const char* search;
        bool shown;
    };
    // The search is split at blanks and each word must be found in some text of the item: "doe ct"
    // matches name and modality, while "doe mr" fails on its second word. Extra blanks are
    // ignored, and an empty search admits the item.
    const Case cases[] = {
        {"doe ct", true}, {"john", true},     {"p1", true}, {"doe mr", false},
        {"x-ray", false}, {"  doe   ", true}, {"", true},
    };
    Datum* item = image("P1", "1.1", "1", 1);
    for (const Case& c : cases) {
        rebuild(c.search);
        EXPECT_EQ(inbox->findPatientByDatum(item) != nullptr, c.shown) << c.search;
    }
    // Each of the seven texts is searched, lowered.
    item->ext->dicom->studyDescription = "Thorax";
    // Together with the study description and study ID, this fills texts that the table above
    // leaves out. All words must match at once, in lower case, although the stored texts have
    // capitals.
    item->ext->dicom->seriesDescription = "Venous";
    item->ext->dicom->studyID = "S77";
    rebuild("thorax venous s77 1 doe");
    EXPECT_NE(inbox->findPatientByDatum(item), nullptr);
}

TEST_F(Builder, Filters) {
    struct Case {
        const char* patientID;
        const char* ignoringZeros;
        const char* studyID;
        const char* studyUID;
        const char* seriesNumber;
        bool shown;
        bool download;
    };
    // The item's patient ID is " 123 ", its study ID S1 and its series number 7, with outer blanks
    // ignored on both sides. Ignoring zeros, "00123" and "0123" match but request no download. An
    // exact match does request one, so the last column is false for a zero-ignoring match and for
    // each miss.
    const Case cases[] = {
        {"", "00123", "", "", "", true, false},
        {"", "0123", "", "", "", true, false},
        {"", "124", "", "", "", false, false},
        // The exact filter wins over the one ignoring zeros.
        {"123", "999", "", "", "", true, true},
        {"00123", "123", "", "", "", false, false},
        {"", "", "S1", "", "", true, true},
        {"", "", "S2", "", "", false, false},
        {"", "", "", "1.1", "", true, true},
        {"", "", "", "", " 7 ", true, true},
        {"", "", "", "", "8", false, false},
    };
    for (const Case& c : cases) {
        // The builder writes the download request into the item, so each case takes a fresh one; a
        // mask left from an earlier match would spoil the next check. The smart pointer also keeps
        // the item alive while it is removed below.
        SmartPointer<Datum> item(image(" 123 ", "1.1", "7", 1));
        item->ext->dicom->studyID = "S1";
        rebuild("", false, c.patientID, c.ignoringZeros, c.studyID, c.studyUID, c.seriesNumber);
        EXPECT_EQ(inbox->findPatientByDatum(item.get()) != nullptr, c.shown)
            << c.patientID << c.ignoringZeros;
        EXPECT_EQ(item->downloadMask != 0, c.download) << c.patientID << c.ignoringZeros << c.studyID;
        // The next case must find its own item alone. As at the other removals in these tests,
        // reindex() follows the change of the list before anything is rebuilt.
        repository->datums.remove(item);
        repository->reindex();
    }
    // A set filter fails items without the field, or without DICOM.
    Datum* withoutStudyID = image("123", "1.1", "1", 1);
    // This item has no DICOM at all, so the study ID filter must reject it as it rejects one with
    // an empty study ID. The tree then has no patient row left.
    bare(2)->ext->image = qen::test::imageExtension(8, 8, 1, 104);
    rebuild("", false, "", "", "S1");
    EXPECT_EQ(inbox->findPatientByDatum(withoutStudyID), nullptr);
    EXPECT_TRUE(inbox->m_nodes.empty());
}

TEST_F(Builder, Texts) {
    Datum* item = image("P1", "1.1", "1", 1);
    qen::DatumExtDICOM& dicom = *item->ext->dicom;
    dicom.patientSex = "M";
    dicom.patientBirth = "19800315";
    // Braces open markup in these texts, so a DICOM value that contains them is escaped with "!"
    // after the brace: "S{env:HOME}" is shown through "S{!env:HOME}" and not expanded.
    dicom.studyID = "S{env:HOME}";
    dicom.studyDate.year = 2021;
    dicom.studyDate.month = 3;
    dicom.studyDate.day = 4;
    qen::Item institution;
    // The outer blanks are to be trimmed and the inner brace escaped, giving "General
    // {!color:red}".
    institution.addString("  General {color:red} ");
    dicom.extraTags[0x00080080] = institution;
    dicom.seriesDescription = "Axial";
    qen::Item sequence;
    sequence.addString("t1");
    dicom.extraTags[qen::DatumExtDICOM::TagSequenceName] = sequence;
    rebuild();
    PatientNode* p = patient(0);
    // The expected name comes from the same decoder the rows use, so the test fixes how the title
    // is put together and not how a name is decoded.
    const std::string name = qen::DICOMString(String("DOE^JOHN")).decodeName();
    EXPECT_EQ(p->m_private->m_titleText.getText(), "Patient: " + name + " (male)");
    EXPECT_EQ(p->m_private->m_info,
              "ID: P1{eol}{tr:birth}: " + qen::DICOMString(String("19800315")).decodeDateAsString(true));
    PatientNode* study = child(p, 0);
    EXPECT_EQ(study->m_private->m_info,
              "ID: S{!env:HOME}{eol}{tr:studydate}: " + dicom.studyDate.formatAsShortTextDate(nullptr) +
                  "{eol}{tr:institution}: General {!color:red}");
    PatientNode* series = child(study, 0);
    EXPECT_EQ(series->m_private->m_titleText.getText(), "Series: Axial, t1");

    // A patient ID with markup shows literally; the key keeps the raw text.
    Datum* marked = image("{env:HOME}", "2.1", "1", 2);
    Datum* pseudo = image("", "3.1", "1", 3);
    // A pseudonymised item changes the title to "Pseudonym" and leaves the info texts of patient
    // and study empty, without the warnings for a missing ID or birth date that the next item
    // gets.
    pseudo->ext->dicom->pseudonymization = 1;
    Datum* noID = image("", "4.1", "", 4);
    // The name is part of the patient key. A different one gives this item its own patient row,
    // since its ID is empty just like that of the pseudonymised item.
    noID->ext->dicom->patientName = "ROE^JANE";
    Datum* report = image("P5", "5.1", "1", 5);
    report->ext->image = nullptr;
    // A structured report describes the item in place of an image, so it is listed at once instead
    // of counting as pending.
    report->ext->structuredReport = new qen::DatumExtStructuredReport();
    rebuild();
    PatientNode* markedRow = inbox->findPatientByDatum(marked);
    ASSERT_NE(markedRow, nullptr);
    // The first 15 characters are "ID: " and the 11 of "{!env:HOME}", so the comparison stops
    // before the birth date warning.
    EXPECT_EQ(markedRow->m_private->m_info.substr(0, 15), "ID: {!env:HOME}");
    EXPECT_EQ(markedRow->m_private->m_key.substr(0, 10), "{env:HOME}");
    PatientNode* pseudoRow = inbox->findPatientByDatum(pseudo);
    ASSERT_NE(pseudoRow, nullptr);
    EXPECT_EQ(pseudoRow->m_private->m_titleText.getText(), "Pseudonym: " + name);
    EXPECT_EQ(pseudoRow->m_private->m_info, "");
    EXPECT_EQ(inbox->findStudyByDatum(pseudo)->m_private->m_info, "");
    PatientNode* noIDRow = inbox->findPatientByDatum(noID);
    EXPECT_EQ(noIDRow->m_private->m_info, "{color:white-red}{tr:patient-noid}{color:main}{eol}{color:white-"
                                          "red}{tr:patient-no-birthdate}{color:main}");
    EXPECT_EQ(inbox->findStudyByDatum(noID)->findNode(noID)->m_private->m_info.substr(0, 12), "no series ID");
    EXPECT_EQ(inbox->findStudyByDatum(report)->findNode(report)->m_private->m_titleText.getText(),
              "Report: Unknown series");

    // States: the description, else a differing series description, else the plain title; the
    // slices, thickness and upload state; frames and slices of the image.
    struct StateCase {
        const char* content;
        const char* seriesDescription;
        int axis;
        int thickness;
        int32_t flags;
        const char* title;
        const char* info;
    };
    // The slice is stored from 0 and shown from 1, so 4 reads as 5. A thickness n covers 2n + 1
    // slices: 2 gives 5, 1 gives 3, and 0 is not mentioned. "Axial" equals the description of the
    // series itself, so it adds nothing to the title. In 0x0C the bit 0x04 is set too, yet
    // "uploaded" wins over "uploading".
    const StateCase states[] = {
        {"Key image", "", 0, 2, 0, "State: Key image", "XY-{tr:slice}: 5, {tr:thick-slices}: 5"},
        {"", "Other", 1, 0, 0x04, "State: Other", "XZ-{tr:slice}: 5{eol}uploading"},
        {"", "Axial", 2, 0, 0x02, "State", "YZ-{tr:slice}: 5{eol}export failed"},
        {"", "", 0, 1, 0x0C, "State", "XY-{tr:slice}: 5, {tr:thick-slices}: 3{eol}uploaded"},
    };
    for (const StateCase& c : states) {
        Datum* ps = state(item, 4, c.axis, c.thickness, 9);
        ps->ext->presentationState->contentDescription = c.content;
        ps->ext->dicom->seriesDescription = c.seriesDescription;
        ps->flags = c.flags;
        rebuild();
        PatientNode* row = inbox->findStudyByDatum(item)->findNode(item)->findNode(ps);
        ASSERT_NE(row, nullptr) << c.title;
        EXPECT_EQ(row->m_private->m_titleText.getText(), c.title);
        EXPECT_EQ(row->m_private->m_info, c.info);
        EXPECT_FALSE(row->m_favoriteMarker);
        // The state was added last, so pop_back() takes away exactly this one and the next case
        // starts with the series bare again.
        repository->datums.pop_back();
        repository->reindex();
    }
    Datum* sending = state(item, 4, 0, 0, 9);
    sending->uploadMetaUserGUID = user;
    rebuild();
    EXPECT_EQ(inbox->findStudyByDatum(item)->findNode(item)->findNode(sending)->m_private->m_info,
              "XY-{tr:slice}: 5{eol}sending");

    struct ImageCase {
        int interpretation;
        const char* tail;
    };
    // The third extent is 12 in each case, and the interpretation decides how it is worded: 2
    // calls them frames, 1 leaves the count out, 0 and 3 call them slices.
    const ImageCase images[] = {
        {2, "{eol}Frames: 12"}, {1, ""}, {0, "{eol}{tr:slices}: 12"}, {3, "{eol}{tr:slices}: 12"}};
    int n = 0;
    for (const ImageCase& c : images) {
        Datum* volume = image("P9", "9.1", "3", 10);
        // The volumes stay in the repository from case to case and share study and series number.
        // The suffixes .0 to .3 keep their series UIDs apart.
        volume->ext->dicom->seriesInstanceUID += String::format(".%d", n++);
        volume->ext->image->extents[2] = 12;
        volume->ext->image->dimensionInterpretation = c.interpretation;
        rebuild();
        EXPECT_EQ(inbox->findStudyByDatum(volume)->findNode(volume)->m_private->m_info,
                  std::string("ID: 3{eol}Modality: CT") + c.tail);
    }
}

// A rebuild makes new row objects but hands them the m_private of the old rows for the same items,
// and with it texts, marks and the current row survive.
TEST_F(Builder, CarryOver) {
    Datum* a = image("P1", "1.1", "1", 1);
    Datum* b = image("P1", "1.2", "2", 2);
    Datum* c = image("P2", "2.1", "1", 3);
    rebuild();
    const std::string before = outline();
    // Held: the previous tree goes with the rebuild.
    SmartPointer<PatientNode> oldPatient(inbox->findPatientByDatum(a));
    // The old rows are held by smart pointers because they are compared with the new ones after
    // the rebuild has replaced the tree.
    SmartPointer<PatientNode> oldStudy(inbox->findStudyByDatum(a));
    SmartPointer<PatientNode> oldSeries(oldStudy->findNode(a));
    oldSeries->m_marked = true;
    // Texts are not composed again: a changed item keeps the texts its rows showed.
    a->ext->dicom->seriesNumber = "99";
    // The current row points into the old tree. The rebuild must move it to the new row of the
    // same study, or it would go on pointing at a row that is no longer shown.
    current = oldStudy;
    rebuild();
    // The series number is now 99, but the outline still reads as before, since the info text came
    // over from the old row.
    EXPECT_EQ(outline(), before);
    PatientNode* newStudy = inbox->findStudyByDatum(a);
    EXPECT_NE(newStudy, oldStudy.get());
    EXPECT_EQ(newStudy->m_private.get(), oldStudy->m_private.get());
    EXPECT_EQ(inbox->findPatientByDatum(a)->m_private.get(), oldPatient->m_private.get());
    PatientNode* newSeries = newStudy->findNode(a);
    EXPECT_EQ(newSeries->m_private.get(), oldSeries->m_private.get());
    EXPECT_TRUE(newSeries->m_marked);
    EXPECT_EQ(current.get(), newStudy);

    // One item added: the old rows are carried over and the new one composed.
    SmartPointer<PatientNode> studyOfB(inbox->findStudyByDatum(b));
    Datum* d = image("P1", "1.2", "3", 4);
    rebuild();
    PatientNode* newStudyOfB = inbox->findStudyByDatum(b);
    EXPECT_EQ(newStudyOfB->m_private.get(), studyOfB->m_private.get());
    ASSERT_EQ(newStudyOfB->m_nodes.size(), 2u);
    EXPECT_EQ(newStudyOfB->findNode(d)->m_private->m_info, "ID: 3{eol}Modality: CT{eol}{tr:slices}: 64");
    // Only the texts are kept, not the time: the added item has time 4, which lifts the study from
    // 2 to 4.
    EXPECT_EQ(newStudyOfB->m_private->m_lastEventTime, 4);
    EXPECT_EQ(current.get(), inbox->findStudyByDatum(a));

    // The open study loses its last item: it is dropped and the root becomes current.
    const SmartPointer<Datum> keep(a);
    repository->datums.remove(keep);
    repository->reindex();
    rebuild();
    EXPECT_EQ(inbox->findStudyByDatum(a), nullptr);
    // Patient P1 loses the emptied study but stays, because study 1.2 still holds items.
    EXPECT_EQ(inbox->findPatientByDatum(b)->m_nodes.size(), 1u);
    EXPECT_EQ(current.get(), inbox.get());
    EXPECT_NE(inbox->findPatientByDatum(c), nullptr);
}

// The line tells an empty list from a search without results, and is cleared again as soon as
// something is shown.
TEST_F(Builder, InfoLines) {
    rebuild();
    EXPECT_EQ(infoLine(5), "empty inbox");
    rebuild("nothing");
    EXPECT_EQ(infoLine(5), "nothing found");
    Datum* item = image("P1", "1.1", "1", 1);
    rebuild();
    EXPECT_EQ(infoLine(5), "");
    // The patient row of a hidden series stays in the tree but is inactive, so the notice goes by
    // what is visible and not by the number of rows.
    item->hideByUser(user);
    rebuild();
    EXPECT_EQ(infoLine(5), "empty inbox");

    // Without a repository the tree is empty; without an information row nothing is written.
    InboxNode::updateSubTree(inbox, current, trailing, user, nullptr, nullptr, nullptr, nullptr, false,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(inbox->m_nodes.empty());
    // With the tree emptied there is no row left for the current one to follow, so it falls back
    // to the root.
    EXPECT_EQ(current.get(), inbox.get());
    // The call passed null for the information row, so the text of the rebuild before it is still
    // there.
    EXPECT_EQ(infoLine(5), "empty inbox");
}

} // namespace patient_list_updater_test
