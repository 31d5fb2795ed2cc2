// Structured report creation on the shell with phantom items: saving (the one new "SR" item,
// its identity, pool, access and creator, its tree as it reached the store, the views showing
// it), hiding and reopening, cancelling by back and by the close icon, the study lock, the
// messages of the wrong moments, items without DICOM, and outside texts kept out of markup and
// log lines.
#include "pellix-client/qenStructuredReportCreation.h"

#include "core/gui/qenGadgetTextEditor.h"
#include "core/rendering/qenColorUtil.h"
#include "core/types/qenPacket.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetStructuredReport.h"
#include "pellix-client/qenGadgetStructuredReportDialog.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewFixture.h"
#include "repo/qenDICOMString.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace structured_report_creation_test {
namespace {

using namespace qen;

// The UIDs must differ: an item counts as belonging to another study through its study UID, which
// the lock test relies on. They share their prefix and differ only in the last component.
constexpr const char* StudyUID = "1.2.826.0.1.3680043.8.498.10";
constexpr const char* OtherStudyUID = "1.2.826.0.1.3680043.8.498.20";
// Holds what a careless save could change: braces that read as markup, a line break, and a tab at
// the start of a line. The saving test expects the stored value to equal this text exactly, braces
// unescaped.
constexpr const char* ReportText = "First line {color:red}\n\tindented line\nthird";

// A plain copy of one tree element, so that tests can compare fields directly. In the trees
// checked here kind 1 has children (the root and the report section) and kind 0 is a name with a
// value. The start value -1 is neither of them.
struct Node {
    int kind = -1;
    std::string name, value;
    std::vector<Node> children;
};

// Reads one element and, by calling itself, everything below it. The four reads share pos, which
// each read moves on, so their order has to be the order of the stored fields: kind, name, value,
// children.
Node decode(const Item& item) {
    Node n;
    int pos = 0;
    String name, value;
    Item children;
    item.decodeElementAsInteger(pos, n.kind);
    item.decodeElementAsString(pos, name);
    item.decodeElementAsString(pos, value);
    item.decodeElementAsSubItem(pos, children);
    n.name = name;
    n.value = value;
    int at = 0;
    Item child;
    // The children carry no count here. The loop ends when no further sub-item can be read at the
    // position, so an element without children gives an empty vector.
    while (children.decodeElementAsSubItem(at, child))
        n.children.push_back(decode(child));
    return n;
}

// Each test starts with the first phantom item in the view, a second item of another study at
// hand, and no report begun. The pointers below are plain ones into objects that the shell, its
// report creation and the repository side keep, so tests must not delete them.
class StructuredReportCreationTest : public test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // An ASSERT that fails inside the base SetUp leaves only that function. Without this check
        // the lines below would go on with a half-built shell.
        if (HasFatalFailure())
            return;
        system().processFramebufferSizeChange(512, 384);
        // A recognisable upload pool, set before any save, so that the saving test can tell that
        // the new item was put into this pool.
        repository->pacsUploadPoolGUID = test::guidOf(0x9AC5, 1);
        // Only some DICOM values are set here. The patient's name and ID stay as the phantom
        // brings them, and the tests expect "Phantom^Test" and "PH-0001" for them.
        series = phantom(test::PhantomDatumOptions().withoutCubes(), 1);
        DatumExtDICOM& dicom = *series->ext->dicom;
        dicom.patientBirth = "19700101";
        dicom.patientSex = "F";
        dicom.studyID = "S1";
        dicom.studyDescription = "Phantom study";
        dicom.studyInstanceUID = StudyUID;
        dicom.seriesInstanceUID = "1.2.826.0.1.3680043.8.498.11";
        other = phantom(test::PhantomDatumOptions().withoutCubes(), 2);
        other->ext->dicom->studyInstanceUID = OtherStudyUID;
        view->setDatum(series, defaults());
        ASSERT_EQ(view->getDatum(), series);
        creation = shell->getReportCreation();
        ASSERT_NE(creation, nullptr);
        dialog = creation->getInputDialog();
    }

    // The ASSERTs leave only this helper when they fail; the calling test runs on after it, with
    // the failure recorded.
    void start() {
        creation->slotCreateStructuredReport();
        ASSERT_TRUE(creation->isReportInProgress());
        ASSERT_TRUE(dialog->isActive());
    }
    // The shell's message dialog shows the translation of key, as its message slot puts it.
    ::testing::AssertionResult showsMessage(const char* key) {
        // Returns an AssertionResult rather than a bool, so that a failed EXPECT_TRUE prints the
        // text shown beside the text expected.
        GadgetDialog* messages = shell->getMessageDialog();
        if (!messages->isActive())
            return ::testing::AssertionFailure() << "no message shown";
        // The order counts: the translation is capitalised first and escaped after that, since the
        // comparison is with the finished markup text.
        const std::string expected = util::escapeMarkup(String(Object::tr(key)).utf8_capitalize());
        if (messages->messageText->getText() != expected)
            return ::testing::AssertionFailure() << messages->messageText->getText() << " != " << expected;
        return ::testing::AssertionSuccess();
    }
    // The record 230 of the item as the repository wrote it to the local store, decoded.
    SmartPointer<DatumExtStructuredReport> storedReport(Datum* datum) {
        // New items are first held as unsaved. The sync writes them out, so that the fetch below
        // reads what is in the store and not what is in memory.
        repository->slotSyncUnsaved();
        // The key is a path built from the store's own item: "data", then the GUID of the item,
        // then the name of the extension. A different order would address another record.
        Item key = repository->storeItem;
        key.addString("data");
        key.addGUID(datum->datumGUID);
        key.addString("ext_structuredReport");
        SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtStructuredReport, -1));
        // Null stands for a record that was not found, so callers have to check the result before
        // they read its root.
        if (!key.fetchPacket(packet.get()))
            return nullptr;
        return DatumExtStructuredReport::createFromPacket(packet.get());
    }

    Datum* series = nullptr;
    Datum* other = nullptr;
    StructuredReportCreation* creation = nullptr;
    GadgetStructuredReportDialog* dialog = nullptr;
};

// Goes through the click on the shell's menu entry and not through the slot, so the connection
// between the two is tried as well.
TEST_F(StructuredReportCreationTest, StartingOpensTheDialogForTheActiveStudy) {
    shell->getCreateReportEntry()->signalClicked.send();
    ASSERT_TRUE(creation->isReportInProgress());
    EXPECT_TRUE(dialog->isActive());
    EXPECT_EQ(dialog->getLayer(), 9);
    EXPECT_EQ(dialog->getReportText(), "");
    const std::string date = GregorianDate(system().getUTCDateTimeFast()).formatAsShortTextDate(nullptr);
    // The suggested description is the translated word for report, a blank and the current UTC
    // date in short form. It is there before the user types anything, while the report text starts
    // empty.
    EXPECT_EQ(dialog->getSeriesDescription(), std::string(Object::tr("report")) + " " + date);
    EXPECT_EQ(dialog->m_okButton->m_text->getText(), Object::tr("save"));
    EXPECT_EQ(dialog->m_cancelButton->m_text->getText(), Object::tr("hide"));
    const std::string title = dialog->m_title->getText();
    EXPECT_NE(title.find(Object::tr("save-report-to-pacs")), std::string::npos);
    // The stored name "Phantom^Test" has the family name first; the title shows it as "Test
    // Phantom". Matching from the colour tag to {tab} makes sure that the whole value is compared
    // and not just a part of it.
    EXPECT_NE(title.find("{color:gray}Test Phantom{tab}"), std::string::npos) << title;
    EXPECT_NE(title.find("{color:gray}Phantom study{tab}"), std::string::npos) << title;
}

// An opening brace in a DICOM text gets a "!" behind it, so "{color:red}" arrives as
// "{!color:red}" and is shown as text instead of colouring the title. The closing {tab} belongs to
// the title itself and stays unescaped.
TEST_F(StructuredReportCreationTest, TheTitleEscapesDicomTexts) {
    series->ext->dicom->studyDescription = "Chest{color:red}{tr:x}";
    start();
    const std::string title = dialog->m_title->getText();
    EXPECT_NE(title.find("Chest{!color:red}{!tr:x}{tab}"), std::string::npos) << title;
}

// Values that hold nothing readable count as absent too: a name of separators only ("^^") and a
// description of blanks only. The mixed rows show that each of the two values is replaced on its
// own: "Doe^Jane" with no description gives "Jane Doe" next to the word for an unknown study.
TEST(StructuredReportTitle, AbsentValuesTakeTheInboxsWords) {
    struct Case {
        const char* patientName;
        const char* studyDescription;
        std::string patientShown;
        std::string studyShown;
    };
    const std::string unknownPatient = Object::tr("patient-unknown");
    const std::string unknownStudy = Object::tr("study-unknown");
    for (const Case& c :
         {Case{"", "", unknownPatient, unknownStudy}, Case{"^^", "  ", unknownPatient, unknownStudy},
          Case{"Doe^Jane", "", "Jane Doe", unknownStudy}, Case{"", "Chest", unknownPatient, "Chest"}}) {
        SCOPED_TRACE(std::string(c.patientName) + "|" + c.studyDescription);
        SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM);
        dicom->patientName = c.patientName;
        dicom->studyDescription = c.studyDescription;
        const std::string title = StructuredReportCreation::buildTitleText(*dicom);
        // The longer prefix belongs to the patient's entry alone, so a value that landed in the
        // study's place would not pass here.
        EXPECT_NE(title.find(": {font:medium}{align:left}{color:gray}" + c.patientShown + "{tab}"),
                  std::string::npos)
            << title;
        EXPECT_NE(title.find("{color:gray}" + c.studyShown + "{tab}"), std::string::npos) << title;
    }
}

TEST(StructuredReportTitle, LongDicomTextsAreCutToSixtyFourCodePoints) {
    // Counted in code points, not bytes: 64 two-byte letters stay whole, a 65th is cut.
    const std::string umlauts64 = [] {
        std::string text;
        for (int i = 0; i < 64; ++i)
            text += "\xC3\xA4";
        return text;
    }();
    struct Case {
        std::string description;
        std::string shown;
    };
    // Worked through: 1000 letters become 64 and three dots; 64 umlauts are 128 bytes and stay
    // whole; 65 umlauts are 130 bytes and lose the last letter for the dots. The dots come on top
    // of the 64, and a short text gets none.
    for (const Case& c :
         {Case{std::string(1000, 'x'), std::string(64, 'x') + "..."}, Case{umlauts64, umlauts64},
          Case{umlauts64 + "\xC3\xA4", umlauts64 + "..."}, Case{"Chest", "Chest"}}) {
        SCOPED_TRACE(c.description.size());
        SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM);
        dicom->studyDescription = c.description.c_str();
        const std::string title = StructuredReportCreation::buildTitleText(*dicom);
        EXPECT_NE(title.find("{color:gray}" + c.shown + "{tab}"), std::string::npos) << title;
    }
}

// Follows one save from the dialog to the store: first the new item in memory, then the view that
// shows it, then the tree read back from the record, and last the log of the whole run.
TEST_F(StructuredReportCreationTest, SavingAddsOneReportSeriesOfTheStudy) {
    // Starts before the report does, so lines written while the dialog opens are searched as well
    // as those of the save.
    test::LogLines log;
    start();
    dialog->setSeriesDescription("Report of today");
    dialog->m_reportText->setText(ReportText);
    ASSERT_EQ(dialog->getReportText(), ReportText);
    const size_t before = repository->datums.size();
    dialog->slotOk();

    // This has to be an ASSERT: the next line takes the last item as the new one, which holds only
    // if exactly one was added.
    ASSERT_EQ(repository->datums.size(), before + 1);
    Datum* saved = repository->datums.back().get();
    EXPECT_FALSE(creation->isReportInProgress());
    EXPECT_FALSE(dialog->isActive());
    ASSERT_TRUE(saved->ext->dicom);
    EXPECT_EQ(saved->ext->dicom->modality, "SR");
    EXPECT_EQ(saved->ext->dicom->seriesDescription, "Report of today");
    EXPECT_EQ(saved->ext->dicom->studyInstanceUID, StudyUID);
    // The report is a new series within the same study: the study UID is taken over, while the
    // series UID and the item's GUID must be fresh. Reusing either would make the report pass for
    // the series it was written about.
    EXPECT_FALSE(saved->ext->dicom->seriesInstanceUID.empty());
    EXPECT_NE(saved->ext->dicom->seriesInstanceUID, series->ext->dicom->seriesInstanceUID);
    EXPECT_NE(saved->datumGUID, GUID());
    EXPECT_NE(saved->datumGUID, series->datumGUID);
    EXPECT_TRUE(saved->finalVersion);
    ASSERT_TRUE(saved->ext->policy);
    EXPECT_EQ(saved->ext->policy->poolGUID, repository->pacsUploadPoolGUID);
    EXPECT_TRUE(saved->hasAccess(user));
    EXPECT_EQ(saved->creatorUserGUID, user);
    EXPECT_EQ(saved->uploadMetaUserGUID, user);
    EXPECT_EQ(view->getDatum(), saved) << "loaded into the views at once";
    EXPECT_NE(view->getStructuredReportGadget()->getMarkup().find("Report of today"), std::string::npos);

    // The tree as it reached the store.
    SmartPointer<DatumExtStructuredReport> stored = storedReport(saved);
    ASSERT_TRUE(stored);
    const Node root = decode(stored->root);
    EXPECT_EQ(root.kind, 1);
    EXPECT_EQ(root.name, "Report of today");
    EXPECT_EQ(root.value, "");
    struct Expected {
        const char* key;
        std::string value;
    };
    // The order is part of the check, since entry i is compared with child i of the root. The
    // values are the readable forms: the name and birth date decoded, the sex code "F" as its
    // translated word.
    const std::vector<Expected> entries = {
        {"patient-id", "PH-0001"},
        {"patient-name", DICOMString("Phantom^Test").decodeName()},
        {"patient-birthdate", DICOMString("19700101").decodeDateAsString(false)},
        {"patient-gender", Object::tr("dicom-gender-f")},
        {"study-id", "S1"},
        {"study-description", "Phantom study"},
    };
    // Six entries about patient and study plus the report section, which comes last at index 6.
    // The ASSERT protects the indexing below.
    ASSERT_EQ(root.children.size(), 7u);
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].key);
        EXPECT_EQ(root.children[i].kind, 0);
        EXPECT_EQ(root.children[i].name, Object::tr(entries[i].key));
        EXPECT_EQ(root.children[i].value, entries[i].value);
        EXPECT_TRUE(root.children[i].children.empty());
    }
    // The table above gets its expected name from the same decoder that may be in use when saving.
    // This fixed text would show a mistake in the decoder itself.
    EXPECT_EQ(root.children[1].value, "Test Phantom");
    const Node& section = root.children[6];
    EXPECT_EQ(section.kind, 1);
    EXPECT_EQ(section.name, Object::tr("report"));
    ASSERT_EQ(section.children.size(), 1u);
    EXPECT_EQ(section.children[0].kind, 0);
    EXPECT_EQ(section.children[0].name, Object::tr("content"));
    EXPECT_EQ(section.children[0].value, ReportText) << "the text byte for byte";

    // No log line carries the report or the patient's values.
    for (const auto& line : log.lines())
        for (const char* secret :
             {"First line", "indented", "Phantom", "PH-0001", "Report of today", "19700101"})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

// A report that cannot be saved is not shown as saved: the dialog stays with its texts and the
// user is told; the shell's report button (the sign of a hidden report) does not appear.
TEST_F(StructuredReportCreationTest, AFailedSaveKeepsTheReport) {
    // The report is started while the item is still complete, and the policy is taken away only
    // afterwards, so it is the save that fails and not the start.
    start();
    dialog->m_reportText->setText("not to be lost");
    dialog->setSeriesDescription("Report of today");
    // Without a policy no new series can be made of the item.
    series->ext->policy = nullptr;
    const size_t before = repository->datums.size();
    test::LogLines log;
    dialog->slotOk();
    for (const auto& line : log.lines())
        for (const char* secret : {"not to be lost", "Report of today", "Phantom", "PH-0001"})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    EXPECT_EQ(repository->datums.size(), before);
    EXPECT_TRUE(creation->isReportInProgress());
    EXPECT_EQ(view->getDatum(), series);
    EXPECT_TRUE(dialog->isActive()) << "the dialog did not close as if saved";
    EXPECT_TRUE(showsMessage("report-not-saved"));
    // The button's state is refreshed here before it is read; otherwise the check could pass on an
    // old state.
    shell->updateGUI();
    EXPECT_FALSE(shell->getReportButton()->isActive());
    EXPECT_EQ(dialog->getReportText(), "not to be lost");
    EXPECT_EQ(dialog->getSeriesDescription(), "Report of today");
    // Closing the dialog puts the general labels back, so "save" and "hide" still being there is a
    // further sign that the report is open as before.
    EXPECT_EQ(dialog->m_okButton->m_text->getText(), Object::tr("save"));
    EXPECT_EQ(dialog->m_cancelButton->m_text->getText(), Object::tr("hide"));
    // Saving again, now that it can, is heard.
    series->ext->policy = new DatumExtPolicy;
    // The dialog gives one answer per opening, and the failed save has used it. This second try
    // gets through only if the report creation is listening again.
    dialog->slotOk();
    EXPECT_EQ(repository->datums.size(), before + 1);
    EXPECT_FALSE(creation->isReportInProgress());
}

// Calls the builder directly, without dialog or store, which lets the rows below try many sex
// codes quickly. The short texts "D" and "T" show where description and report text end up: in the
// root's name and in the single entry of the last section.
TEST_F(StructuredReportCreationTest, BuildContentTreeIsWhatSavingStores) {
    const Item tree = StructuredReportCreation::buildContentTree(*series->ext->dicom, "D", "T");
    const Node root = decode(tree);
    ASSERT_EQ(root.children.size(), 7u);
    EXPECT_EQ(root.name, "D");
    EXPECT_EQ(root.children[6].children.at(0).value, "T");
    // The sex entry tells the code as recorded ("O" and an unknown code are the other gender);
    // a sex not recorded leaves the entry out, the entries after it moving up.
    const struct {
        const char* code;
        const char* key; // null: no sex entry
    } rows[] = {{"M", "dicom-gender-m"}, {" f", "dicom-gender-f"},
                {"O", "dicom-gender-o"}, {"X", "dicom-gender-o"},
                {"", nullptr},           {"  ", nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.code + "\"");
        series->ext->dicom->patientSex = row.code;
        // The codes are read without regard to blanks or case, so " f" gives the female entry.
        // With a blank code the root has six children instead of seven, and the report section
        // moves from index 6 to 5; readers of the tree cannot rely on fixed positions.
        const Node shown = decode(StructuredReportCreation::buildContentTree(*series->ext->dicom, "D", "T"));
        std::vector<std::string> names;
        for (const Node& child : shown.children)
            names.push_back(child.name);
        std::vector<std::string> expected = {Object::tr("patient-id"), Object::tr("patient-name"),
                                             Object::tr("patient-birthdate")};
        if (row.key)
            expected.push_back(Object::tr("patient-gender"));
        for (const char* key : {"study-id", "study-description", "report"})
            expected.push_back(Object::tr(key));
        EXPECT_EQ(names, expected);
        if (row.key) {
            // Index 3 is the place after ID, name and birth date, and it holds the sex only in the
            // rows that have a key.
            EXPECT_EQ(shown.children[3].value, Object::tr(row.key));
        }
    }
}

// The button labelled "hide" is the dialog's cancel button. For a report it closes the window but
// does not end the report, which is why both states are checked each time.
TEST_F(StructuredReportCreationTest, HidingAndReopeningKeepsTheTexts) {
    start();
    dialog->setSeriesDescription("Kept description");
    dialog->m_reportText->setText("kept text");
    dialog->m_cancelButton->signalClicked.send();
    EXPECT_FALSE(dialog->isActive());
    EXPECT_TRUE(creation->isReportInProgress());
    EXPECT_FALSE(dialog->m_reportText->hasKeyboard());
    // The shell's report button follows the dialog in the shell's frame, so a step is needed
    // before each look at it.
    activeStep(2000);
    EXPECT_TRUE(shell->getReportButton()->isActive()) << "the report waits behind its button";

    shell->getReportButton()->signalClicked.send();
    EXPECT_TRUE(dialog->isActive());
    EXPECT_EQ(dialog->getReportText(), "kept text");
    EXPECT_EQ(dialog->getSeriesDescription(), "Kept description");
    activeStep(2100);
    EXPECT_FALSE(shell->getReportButton()->isActive());

    // The toggle works in both directions: with the dialog open it hides it, just as the cancel
    // button does.
    creation->toggleInputDialog();
    EXPECT_FALSE(dialog->isActive());
    EXPECT_TRUE(creation->isReportInProgress());
}

// Back discards the report at once, unlike the cancel button, which hides it, and the close icon,
// which asks. Nothing is stored and no message appears.
TEST_F(StructuredReportCreationTest, BackEndsTheReportWithoutAQuestion) {
    start();
    const size_t before = repository->datums.size();
    dialog->onBack();
    EXPECT_FALSE(creation->isReportInProgress());
    EXPECT_FALSE(dialog->isActive());
    EXPECT_FALSE(shell->getMessageDialog()->isActive());
    EXPECT_EQ(repository->datums.size(), before);
    // The dialog's answer went once: a second close changes nothing.
    dialog->closeAndNotifyCaller(1);
    EXPECT_EQ(repository->datums.size(), before);
}

TEST_F(StructuredReportCreationTest, TheCloseIconAsksFirst) {
    start();
    GadgetDialog* question = shell->getMessageDialog();
    // The order matters: 0 declines and leaves the report open for the second round, while 1 ends
    // it, after which there would be nothing left to ask about.
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        dialog->m_closeButton->signalClicked.send();
        ASSERT_TRUE(question->isActive());
        EXPECT_EQ(question->messageText->getText(), Object::tr("really-cancel"));
        EXPECT_EQ(question->dialogLayout, 7);
        question->closeAndNotifyCaller(answer);
        EXPECT_EQ(creation->isReportInProgress(), answer == 0);
        EXPECT_EQ(dialog->isActive(), answer == 0);
    }
}

TEST_F(StructuredReportCreationTest, AnotherStudyLocksTheDialog) {
    start();
    // The check runs in updateGUI(), which compares the study in the view with the one the report
    // was begun for. Changing the item in the view alone is therefore not enough; each change
    // below is followed by such a call.
    creation->updateGUI();
    EXPECT_FALSE(dialog->isLocked());

    view->setDatum(other, defaults());
    creation->updateGUI();
    EXPECT_TRUE(dialog->isLocked());
    EXPECT_EQ(dialog->m_warning.getText(), Object::tr("different-study-warning"));
    EXPECT_FALSE(dialog->m_reportText->hasKeyboard());

    // Going back to the report's study lifts the lock with no action by the user, so the writing
    // can go on.
    view->setDatum(series, defaults());
    creation->updateGUI();
    EXPECT_FALSE(dialog->isLocked());

    // Through the shell's frame as well, and hidden reports are not checked.
    view->setDatum(other, defaults());
    activeStep(2000);
    EXPECT_TRUE(dialog->isLocked());
    dialog->m_cancelButton->signalClicked.send();
    view->setDatum(series, defaults());
    activeStep(2100);
    EXPECT_TRUE(dialog->isLocked()) << "no check while hidden";
    creation->toggleInputDialog();
    activeStep(2200);
    EXPECT_FALSE(dialog->isLocked());
}

TEST_F(StructuredReportCreationTest, MessagesAtTheWrongMoments) {
    creation->toggleInputDialog();
    EXPECT_TRUE(showsMessage("no-report-in-progress"));
    EXPECT_FALSE(dialog->isActive());
    // Both messages come through the shell's one message dialog. Closing the first makes the later
    // check see only the second.
    shell->getMessageDialog()->closeAndNotifyCaller(0);

    start();
    dialog->m_reportText->setText("typed");
    // A second start must not open the dialog afresh, because popup() empties the report text and
    // the typed words would be gone.
    creation->slotCreateStructuredReport();
    EXPECT_TRUE(showsMessage("report-in-progress"));
    EXPECT_EQ(dialog->getReportText(), "typed") << "the running report goes on unchanged";
}

// Two cases with different answers: with no item in the view the request is ignored silently,
// while an item without DICOM data gets a message, as there is no study to attach a report to.
TEST_F(StructuredReportCreationTest, NothingStartsWithoutAnItemOrItsDicom) {
    view->setDatum(nullptr, defaults());
    creation->slotCreateStructuredReport();
    EXPECT_FALSE(creation->isReportInProgress());
    EXPECT_FALSE(dialog->isActive());
    EXPECT_FALSE(shell->getMessageDialog()->isActive());

    other->ext->dicom = nullptr;
    view->setDatum(other, defaults());
    // Makes sure the view took the item. Otherwise the second case would only repeat the first
    // one, with an empty view.
    ASSERT_EQ(view->getDatum(), other);
    creation->slotCreateStructuredReport();
    EXPECT_FALSE(creation->isReportInProgress());
    EXPECT_FALSE(dialog->isActive());
    EXPECT_TRUE(showsMessage("report-not-possible"));
}

} // namespace
} // namespace structured_report_creation_test
