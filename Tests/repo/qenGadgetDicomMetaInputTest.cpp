// The DICOM metadata form: patients suggested while the user types (through the keyboard, over a
// repository with items the user may and may not access), a tapped suggestion filling the inputs
// and clearing the list only in the next drain of the main queue, validation with its tints,
// save, discard and back with their results, the opening state and the recycle button, the DICOM
// extension built from the inputs (cleaned for DICOM, joined to a similar study), hostile stored
// values, no patient data in the log, and the form's picture.
#include "repo/qenGadgetDicomMetaInput.h"

#include "core/gui/qenTheme.h"
#include "core/media/qenImage.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenLogging.h"
#include "repo/qenDICOMString.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenRecordBytes.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLogLines.h"
#include "support/qenWidgetTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qen::test::dicomform {
namespace {

using Field = GadgetDicomMetaInput::Field;

// The one user of these tests: addPatient grants this GUID access and the form asks on its behalf,
// so a patient added without access has to stay out of every list.
const GUID User = guidOf(0xD1C0, 1);
// 2026-12-14 10:30:00 UTC in 100 ns ticks since 1601.
constexpr int64_t Now = 134417178000000000LL;

// Records the form's results.
class ResultRecorder : public Object {
public:
    // Held by value by the test; the delegate holds it weakly.
    ResultRecorder() { increaseReferenceCount(); }
    // Results are appended, not overwritten, so a comparison with {1} checks both the value and
    // that it was reported once.
    void onResult(int result) { results.push_back(result); }
    std::vector<int> results;
};

// The short text date of a calendar day, as the form's labels and descriptions show it.
String shortTextDate(int year, int month, int day) {
    // The expected text comes from the date type's own formatter, so the tests check which day is
    // shown and do not fix how a short date is spelled.
    GregorianDate date;
    date.year = int16_t(year);
    date.month = uint8_t(month);
    date.day = uint8_t(day);
    return date.formatAsShortTextDate(nullptr);
}

// Text counts as valid when repairing it changes nothing; the check is therefore as strict as
// utf8_fix itself.
bool isValidUTF8(const String& text) {
    return text.utf8_fix() == text;
}

// A DICOM UID: digits and dots, components without leading zeros, at most 64 characters.
bool isValidUID(const std::string& uid) {
    // The trailing dot has to be caught here: the loop notices an empty component when it meets
    // the next dot, and after the last one there is none.
    if (uid.empty() || uid.size() > 64 || uid.front() == '.' || uid.back() == '.')
        return false;
    bool componentStart = true;
    for (size_t i = 0; i < uid.size(); ++i) {
        const char c = uid[i];
        if (c == '.') {
            // Still at the start of a component when a dot comes means an empty component: in
            // "1..2" the second dot is refused here.
            if (componentStart)
                return false;
            componentStart = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        // A leading zero is accepted when it is the whole component. "1.0.2" and "1.0" pass, while
        // "1.02" fails because the zero is followed by another digit.
        if (componentStart && c == '0' && i + 1 < uid.size() && uid[i + 1] != '.')
            return false;
        componentStart = false;
    }
    return true;
}

// The form over a repository of usage Main: Anna Müller and Max Muster, whom the user may see,
// and Mia Mayer, whom the user may not.
class GadgetDicomMetaInputTest : public WidgetTest {
protected:
    // Clock, language and font are fixed before the form is made and opened, because opening
    // writes the current day into the descriptions. The three patients differ in import time (200,
    // 300, 400), which gives the suggestion list a known order.
    void SetUp() override {
        WidgetTest::SetUp();
        useTestTextFont(system().getTheme());
        system().language = "en";
        setUTC(Now);
        keyboard = std::make_unique<KeyboardRecorder>();
        repository = new Repository(Repository::Usage::Main);
        addPatient(1, "M\xc3\xbcller^Anna", "M-17", "19800312", "F ", 200);
        addPatient(2, "Muster^Max", "X-9", "19750601", "M", 300);
        addPatient(3, "Mayer^Mia", "Y-1", "19900101", "F", 400, false);
        form = new GadgetDicomMetaInput();
        form->setRepository(repository.get());
        form->m_userGUID = User;
        form->m_result.connect(&recorder, &ResultRecorder::onResult);
        root->setBounds(Rect{Float2(0, 0), Float2(480, 1400)});
        root->insertChild(form.get());
        // Starts the form closed without a fade, so that open() is a real change from inactive to
        // active.
        form->setActiveSkipAnim(false);
        open();
    }
    // Takes things down in the reverse of the order in which SetUp made them: the form before the
    // repository it was given, and both before the base fixture ends.
    void TearDown() override {
        form = nullptr;
        repository = nullptr;
        keyboard.reset();
        WidgetTest::TearDown();
    }

    // The number n becomes part of the datum's GUID, so a test that adds patients must avoid 1 to
    // 3, which SetUp uses; the tests here start at 10. The returned extension belongs to its
    // datum, and a caller may change it further, as the study test does.
    DatumExtDICOM* addPatient(uint64_t n, const char* name, const char* id, const char* birth,
                              const char* sex, int64_t importTime, bool access = true,
                              const char* study = "Knee") {
        Datum* datum = repository->acquireDatum(guidOf(0x50, n));
        datum->ext->dicom = new DatumExtDICOM;
        datum->ext->dicom->patientName = name;
        datum->ext->dicom->patientID = id;
        datum->ext->dicom->patientBirth = birth;
        datum->ext->dicom->patientSex = sex;
        datum->ext->dicom->studyDescription = study;
        datum->ext->meta = new DatumExtMeta;
        // Suggestions are listed by this time, newest first.
        datum->ext->meta->importTime = importTime;
        if (access)
            datum->grantAccess(User);
        return datum->ext->dicom.get();
    }

    // Opens the form as the inbox does and lays it out.
    void open() {
        form->setActive(true);
        // Connected at each opening, also after SetUp has done so. A save must still report once,
        // which the save test checks after several openings.
        form->m_result.connect(&recorder, &ResultRecorder::onResult);
        // Ends the fade at once, so that no test depends on how much time has passed since
        // opening.
        form->m_animColor.skipAnimation();
        frame({});
    }
    void tap(Gadget* gadget) {
        ASSERT_NE(gadget, nullptr);
        // Lays out first: a suggestion button may have been made since the last frame, and the
        // next line reads its bounds. The assertion above leaves just this helper, so the calling
        // test goes on after a null gadget.
        frame({});
        tapAt(centre(gadget->getBounds()));
    }
    // Taps the field (the keyboard comes up for it) and types the whole text as the platform
    // sends it after each key.
    void typeInto(Field field, const std::vector<const char*>& keystrokes) {
        tap(form->getField(field));
        // If the tap missed the field there is no keyboard to type on, and later failures would
        // point at the wrong cause.
        ASSERT_TRUE(keyboard->visible);
        for (const char* text : keystrokes)
            keyboard->type(text);
    }
    // Sets the texts directly, without touches or keyboard. Sex, search text and both descriptions
    // stay as they are, so a test that depends on them must set them itself.
    void fill(const char* last, const char* first, const char* id, const char* day, const char* month,
              const char* year) {
        form->getField(Field::FieldLastName)->setText(last);
        form->getField(Field::FieldFirstName)->setText(first);
        form->getField(Field::FieldPatientID)->setText(id);
        form->getBirthDateInput()->m_day->setText(day);
        form->getBirthDateInput()->m_month->setText(month);
        form->getBirthDateInput()->m_year->setText(year);
    }
    // The suggestion row's children: 'S' separator, 'B' button.
    std::string listStructure() const {
        // A list built with n buttons has n + 1 separators: "SBSBS" for two patients and "S" for
        // none. An empty string means that the list has no children at all, as after clearing. A
        // '?' makes a child of another kind fail the comparison.
        std::string kinds;
        for (Gadget* child : form->m_suggestions->m_children)
            kinds += dynamic_cast<GadgetSeparator2*>(child) ? 'S'
                     : dynamic_cast<GadgetButton*>(child)   ? 'B'
                                                            : '?';
        return kinds;
    }

    // Held by pointer so that it can be made after the base SetUp and destroyed before the base
    // TearDown.
    std::unique_ptr<KeyboardRecorder> keyboard;
    SmartPointer<Repository> repository;
    SmartPointer<GadgetDicomMetaInput> form;
    // The test framework makes a new fixture for each test, so the results start empty; within a
    // test they have to be cleared by hand between steps.
    ResultRecorder recorder;
};

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputSuggestsAccessiblePatientsOnEveryKeystroke) {
    // The stored "Müller^Anna" is shown given name first, then the birth date in brackets, with
    // the ID on a second line.
    const String anna = "Anna M\xc3\xbcller (" + shortTextDate(1980, 3, 12) + ")\nID: M-17";
    const String max = "Max Muster (" + shortTextDate(1975, 6, 1) + ")\nID: X-9";

    // "M" matches all three patients. Max (imported at 300) comes before Anna (200), and Mia (400)
    // would head the list if access were not checked.
    typeInto(Field::FieldSearch, {"M"});
    // Newest import first, the patient the user may not see never.
    EXPECT_EQ(form->getSuggestionLabels(), (Vector<String>{max, anna}));
    EXPECT_EQ(listStructure(), "SBSBS");

    // The second letter rules out Max, as "Muster" has a plain u.
    keyboard->type("M\xc3\xbc");
    EXPECT_EQ(form->getSuggestionLabels(), (Vector<String>{anna}));
    // The words are matched separately: "Mü" is found in the name and "1980" in the stored birth
    // date 19800312. With 1981 one word finds nothing, and that is enough to drop Anna.
    keyboard->type("M\xc3\xbc 1980");
    EXPECT_EQ(form->getSuggestionLabels(), (Vector<String>{anna}));
    EXPECT_EQ(listStructure(), "SBS");
    keyboard->type("M\xc3\xbc 1981");
    EXPECT_TRUE(form->getSuggestionLabels().empty());
    EXPECT_EQ(listStructure(), "S");

    // The field's clear button rebuilds the list too.
    keyboard->type("Mus");
    EXPECT_EQ(form->getSuggestionLabels(), (Vector<String>{max}));
    form->getField(Field::FieldSearch)->slotClearButtonClicked();
    EXPECT_TRUE(form->getSuggestionLabels().empty());

    // Without a repository nothing is listed, and nothing fails.
    form->setRepository(nullptr);
    // The keystroke still goes to the search field, so the listing code really runs with a null
    // repository.
    keyboard->type("M");
    EXPECT_TRUE(form->getSuggestionLabels().empty());
}

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputTappedSuggestionFillsTheInputsAndClearsInTheNextDrain) {
    // Two keystrokes narrow the list to Anna, so button 0 is known to be hers.
    typeInto(Field::FieldSearch, {"M", "M\xc3\xbc"});
    ASSERT_EQ(form->getSuggestionLabels().size(), 1u);
    form->slotSwitchGender(); // the tap must set the sex, whatever was selected
    // The two switches take the index from 0 to 2, so the 1 expected below can come from nothing
    // but the stored sex.
    form->slotSwitchGender();
    tap(form->getSuggestionButton(0));

    EXPECT_EQ(form->getField(Field::FieldLastName)->m_content, "M\xc3\xbcller");
    EXPECT_EQ(form->getField(Field::FieldFirstName)->m_content, "Anna");
    EXPECT_EQ(form->getField(Field::FieldPatientID)->m_content, "M-17");
    const GregorianDate birth = form->getBirthDateInput()->getDate();
    EXPECT_EQ(birth.year, 1980);
    EXPECT_EQ(birth.month, 3);
    EXPECT_EQ(birth.day, 12);
    EXPECT_EQ(form->getSexIndex(), 1) << "stored sex \"F \" selects index 1";
    EXPECT_EQ(form->getSexButton()->m_text->getText(), DICOMString("F").decodeGender());
    // Not inside the click: the tapped button is still there until the main queue drains.
    EXPECT_EQ(form->getField(Field::FieldSearch)->m_content, "M\xc3\xbc");
    EXPECT_EQ(form->getSuggestionLabels().size(), 1u);

    // The drain is run by hand. It empties the search text and removes the whole list, separators
    // included, which could not be done during the click without taking away the button being
    // clicked.
    system().deferredMainThreadCall.run();
    EXPECT_EQ(form->getField(Field::FieldSearch)->m_content, "");
    EXPECT_TRUE(form->m_suggestions->m_children.empty());
}

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputSexFromTheSuggestionAndTheSwitch) {
    // Spaces around the stored code and its case do not matter: " m" gives 0. An empty or unknown
    // code falls to 2, the same as "O".
    const struct {
        const char* stored;
        int index;
    } rows[] = {{" m", 0}, {"F", 1}, {"O", 2}, {"", 2}, {"x", 2}};
    uint64_t n = 10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        // The patients of earlier rows stay in the repository under the same name, so the search
        // needs an ID of its own for each row ("Z10", "Z11" and so on) to find exactly one.
        const std::string id = "Z" + std::to_string(n);
        addPatient(n, "Zed^Zoe", id.c_str(), "20000101", row.stored, 1000 + int64_t(n));
        ++n;
        form->getField(Field::FieldSearch)->setText(id.c_str());
        // The text was set from code and not typed, so the listing is started by hand.
        form->slotListPatientSuggestions();
        ASSERT_EQ(form->getSuggestionLabels().size(), 1u);
        tap(form->getSuggestionButton(0));
        EXPECT_EQ(form->getSexIndex(), row.index);
        // Without this drain the clearing queued by the tap would still be pending when the next
        // row sets its search text.
        system().deferredMainThreadCall.run();
    }
    const char* codes[] = {"M", "F", "O"};
    // The last row left index 2, so four taps go 2, 0, 1, 2, 0: the wrap is passed twice and each
    // code is shown at least once.
    for (int i = 0; i < 4; ++i) {
        const int before = form->getSexIndex();
        tap(form->getSexButton());
        EXPECT_EQ(form->getSexIndex(), (before + 1) % 3);
        EXPECT_EQ(form->getSexButton()->m_text->getText(),
                  DICOMString(codes[(before + 1) % 3]).decodeGender());
    }
}

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputRefusesIncompleteInputWithTints) {
    // Each row but the last spoils one input, so a tint on a neighbouring field would show.
    // Emptiness is judged after cleaning: three spaces, or a name made of "^=\", hold characters
    // but leave nothing to store.
    const struct {
        const char* what;
        const char* last;
        const char* first;
        const char* id;
        const char* day;
        const char* month;
        const char* year;
        bool lastRed, firstRed, idRed, dateRed;
    } rows[] = {
        {"empty first name", "M\xc3\xbcller", "", "M-17", "12", "3", "1980", false, true, false, false},
        {"ID of spaces only", "M\xc3\xbcller", "Anna", "   ", "12", "3", "1980", false, false, true, false},
        {"name of separators only", "^=\\", "Anna", "M-17", "12", "3", "1980", true, false, false, false},
        {"birth date after 2100", "M\xc3\xbcller", "Anna", "M-17", "31", "12", "2101", false, false, false,
         true},
        {"day 0", "M\xc3\xbcller", "Anna", "M-17", "0", "3", "1980", false, false, false, true},
        {"month 13", "M\xc3\xbcller", "Anna", "M-17", "1", "13", "1980", false, false, false, true},
        {"all empty", "", "", "", "", "", "", true, true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The form is still open from the refused row before, so this runs on an active form. The
        // rows do not rely on it to empty the inputs, because fill writes all six of them.
        open();
        fill(row.last, row.first, row.id, row.day, row.month, row.year);
        tap(form->getSaveButton());
        EXPECT_TRUE(form->isActive()) << "the form stays open";
        // The results are not cleared in this loop, so a report from an earlier row would fail
        // here too.
        EXPECT_TRUE(recorder.results.empty()) << "no result";
        EXPECT_EQ(form->isFieldTintedRed(Field::FieldLastName), row.lastRed);
        EXPECT_EQ(form->isFieldTintedRed(Field::FieldFirstName), row.firstRed);
        EXPECT_EQ(form->isFieldTintedRed(Field::FieldPatientID), row.idRed);
        EXPECT_EQ(form->isBirthDateTintedRed(), row.dateRed);
        // A refused press must not count as a save.
        EXPECT_FALSE(form->m_saved);
    }
    // Opening again takes the tints back.
    form->setActive(false);
    // The last row left all four tints red, so the two checks below start from tinted inputs.
    open();
    EXPECT_FALSE(form->isFieldTintedRed(Field::FieldLastName));
    EXPECT_FALSE(form->isBirthDateTintedRed());
}

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputSaveDiscardAndBack) {
    // Save: result 1 once, the form inactive, the keyboard hidden (saved through the slot, so
    // no tap elsewhere hides it).
    typeInto(Field::FieldLastName, {"M\xc3\xbcller"});
    // Completes the other inputs from code, which leaves the keyboard up from the typing above;
    // the next check makes sure that there is something to hide.
    fill("M\xc3\xbcller", "Anna", "M-17", "12", "3", "1980");
    ASSERT_TRUE(keyboard->visible);
    form->slotButton1();
    EXPECT_EQ(recorder.results, std::vector<int>{1});
    EXPECT_FALSE(form->isActive());
    EXPECT_FALSE(keyboard->visible);
    form->slotButton1(); // a second press while fading out reports nothing more
    EXPECT_EQ(recorder.results, std::vector<int>{1});

    // Saved by a tap.
    recorder.results.clear();
    open();
    fill("M\xc3\xbcller", "Anna", "M-17", "12", "3", "1980");
    tap(form->getSaveButton());
    EXPECT_EQ(recorder.results, std::vector<int>{1});
    EXPECT_FALSE(form->isActive());

    // Discard: result 0.
    recorder.results.clear();
    open();
    // The inputs are empty after opening, so this also shows that discarding does not validate
    // them.
    tap(form->getDiscardButton());
    EXPECT_EQ(recorder.results, std::vector<int>{0});
    EXPECT_FALSE(form->isActive());

    // Back: closed without a result.
    recorder.results.clear();
    open();
    // Going back differs from the discard button, which does report a 0: whoever waits for a
    // result hears nothing.
    form->onBack();
    EXPECT_FALSE(form->isActive());
    EXPECT_TRUE(recorder.results.empty());
}

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputTakesEveryTouchWhileOpen) {
    // Below the form: touched after it.
    SmartPointer<TouchCatcher> beneath(new TouchCatcher());
    // The lower layer puts the catcher behind the form, so it counts just those touches that the
    // form leaves over.
    beneath->setLayer(-1);
    root->insertChild(beneath.get());
    frame({});
    tapAt(Float2(2, 2));      // the backdrop
    tapAt(Float2(240, 1390)); // below the last row
    EXPECT_EQ(beneath->taken, 0);
    form->setActive(false);
    // The fade has not been skipped here: the form must let touches through as soon as it is
    // inactive, even while it may still be drawn.
    tapAt(Float2(2, 2));
    EXPECT_EQ(beneath->taken, 1) << "a closed form lets touches through";
}

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputOpensEmptyAndRecyclesTheLastSave) {
    const String description = String("photo ") + shortTextDate(2026, 12, 14);
    // SetUp opened the form before this text was set, so the descriptions checked below have to
    // come from the opening that follows.
    Object::setTr("photo", "photo");
    typeInto(Field::FieldSearch, {"M"});
    ASSERT_FALSE(form->getSuggestionLabels().empty());
    form->setActive(false);
    // The search text and the list of the previous opening must not come back.
    open();
    EXPECT_EQ(form->getField(Field::FieldSearch)->m_content, "");
    EXPECT_TRUE(form->m_suggestions->m_children.empty());
    EXPECT_EQ(form->getField(Field::FieldStudyDescription)->m_content, description);
    EXPECT_EQ(form->getField(Field::FieldSeriesDescription)->m_content, description);
    EXPECT_EQ(form->getSaveButton()->m_text->getText(), Object::tr("save-to-pacs"));
    EXPECT_FALSE(form->getRecycleButton()->isActive()) << "nothing saved yet";
    EXPECT_EQ(form->getSexIndex(), 0);
    EXPECT_EQ(form->getSexButton()->m_text->getText(), DICOMString("M").decodeGender());
    // Translations outlive the test unless they are taken back, and would change the descriptions
    // that other tests see.
    Object::setTr("photo", nullptr);

    fill("M\xc3\xbcller", "Anna", "M-17", "12", "3", "1980");
    // One switch gives index 1. An opened form has index 0, so the recycled sex can be told from
    // the default.
    form->slotSwitchGender();
    form->getField(Field::FieldStudyDescription)->setText("Hand");
    form->getField(Field::FieldSeriesDescription)->setText("Wound");
    form->slotButton1();
    ASSERT_EQ(recorder.results, std::vector<int>{1});

    // Saved values do not return by themselves: the form opens empty again, and the recycle
    // button, now active, brings them back when tapped.
    open();
    EXPECT_EQ(form->getField(Field::FieldLastName)->m_content, "");
    EXPECT_EQ(form->getField(Field::FieldPatientID)->m_content, "");
    // A year of 0 is how an empty birth date reads.
    EXPECT_EQ(form->getBirthDateInput()->getDate().year, 0);
    EXPECT_EQ(form->getSexIndex(), 0);
    ASSERT_TRUE(form->getRecycleButton()->isActive());
    tap(form->getRecycleButton());
    EXPECT_EQ(form->getField(Field::FieldLastName)->m_content, "M\xc3\xbcller");
    EXPECT_EQ(form->getField(Field::FieldFirstName)->m_content, "Anna");
    EXPECT_EQ(form->getField(Field::FieldPatientID)->m_content, "M-17");
    const GregorianDate birth = form->getBirthDateInput()->getDate();
    EXPECT_EQ(birth.year, 1980);
    EXPECT_EQ(birth.month, 3);
    EXPECT_EQ(birth.day, 12);
    EXPECT_EQ(form->getSexIndex(), 1);
    EXPECT_EQ(form->getSexButton()->m_text->getText(), DICOMString("F").decodeGender());
    EXPECT_EQ(form->getField(Field::FieldStudyDescription)->m_content, "Hand");
    EXPECT_EQ(form->getField(Field::FieldSeriesDescription)->m_content, "Wound");
}

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputBuildsTheDicomExtension) {
    const struct {
        const char* last;
        const char* first;
        const char* name;
    } names[] = {
        {"M\xc3\xbcller", "  Anna  ", "M\xc3\xbcller^Anna"},
        {"  M\xc3\xbcller ", "", "M\xc3\xbcller"},
        {"M\xc3\xbcller", "   ", "M\xc3\xbcller"},
        {"M\xc3\xbc^ller", "An=na\\", "M\xc3\xbcller^Anna"},
        {"M\xc3\xbc\tller\x1b", "Anna\n", "M\xc3\xbcller^Anna"},
    };
    for (const auto& row : names) {
        SCOPED_TRACE(row.name);
        fill(row.last, row.first, "M-17", "12", "3", "1980");
        // Building does not validate, so an empty first name works here although the save button
        // refuses it.
        EXPECT_EQ(form->generateDatumExtDICOM()->patientName, row.name);
    }

    fill("M\xc3\xbcller", "Anna", " M-17 ", "12", "3", "1980");
    form->getField(Field::FieldStudyDescription)->setText("Hand");
    form->getField(Field::FieldSeriesDescription)->setText("Wound\\left");
    const char* sexes[] = {"M", "F", "O"};
    // Opening selected index 0, and the three switches return to it, so the extension built after
    // the loop has the sex "M" again.
    for (int i = 0; i < 3; ++i) {
        const SmartPointer<DatumExtDICOM> dicom = form->generateDatumExtDICOM();
        EXPECT_EQ(dicom->patientSex, sexes[i]);
        form->slotSwitchGender();
    }
    const SmartPointer<DatumExtDICOM> dicom = form->generateDatumExtDICOM();
    EXPECT_EQ(dicom->patientID, "M-17");
    EXPECT_EQ(dicom->patientBirth, "19800312");
    EXPECT_EQ(dicom->studyDescription, "Hand");
    EXPECT_EQ(dicom->seriesDescription, "Woundleft");
    EXPECT_EQ(dicom->seriesNumber, "1");
    EXPECT_EQ(dicom->pseudonymization, 0);
    EXPECT_EQ(dicom->dateAvailable, 1);
    EXPECT_EQ(dicom->timeAvailable, 1);
    // The expected parts are made from the same fixed time that the form reads, so the result does
    // not depend on when the test runs.
    const GregorianDate now(Now);
    EXPECT_EQ(dicom->studyDate.year, now.year);
    EXPECT_EQ(dicom->studyDate.day, now.day);
    EXPECT_EQ(dicom->studyDate.minute, now.minute);
    EXPECT_EQ(dicom->studyID, String::format("R%04d%02d%04d%02d%02d%02d", now.year, now.month, now.day,
                                             now.hour, now.minute, now.second));
    EXPECT_TRUE(isValidUID(dicom->studyInstanceUID)) << dicom->studyInstanceUID;
    EXPECT_TRUE(isValidUID(dicom->seriesInstanceUID)) << dicom->seriesInstanceUID;
    EXPECT_NE(dicom->studyInstanceUID, dicom->seriesInstanceUID);
    // Each build makes a new series, even when the inputs have not changed.
    EXPECT_NE(form->generateDatumExtDICOM()->seriesInstanceUID, dicom->seriesInstanceUID);

    // A birth date with day 0 leaves the birth empty.
    fill("M\xc3\xbcller", "Anna", "M-17", "0", "3", "1980");
    EXPECT_EQ(form->generateDatumExtDICOM()->patientBirth, "");
}

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputJoinsASimilarStudy) {
    // The Anna from SetUp has the same ID but the study "Knee", so with "Hand" this is the one
    // stored study that can match.
    DatumExtDICOM* stored = addPatient(20, "M\xc3\xbcller^Anna", "M-17", "19800312", "F", 500, true, "Hand");
    // A short UID picked by the test, so that a taken-over value is easy to tell from a generated
    // one.
    stored->studyInstanceUID = "1.2.3.4";
    stored->studyID = "S77";
    stored->studyDate.year = 2020;
    stored->studyDate.month = 2;
    stored->studyDate.day = 3;
    // The space before "Anna" must not prevent the match: the cleaned name is what gets compared.
    fill("M\xc3\xbcller", " Anna", "M-17", "12", "3", "1980");
    // One switch from 0 to 1, to agree with the stored sex.
    form->slotSwitchGender(); // F
    form->getField(Field::FieldStudyDescription)->setText("Hand");
    SmartPointer<DatumExtDICOM> joined = form->generateDatumExtDICOM();
    EXPECT_EQ(joined->studyInstanceUID, "1.2.3.4");
    EXPECT_EQ(joined->studyID, "S77");
    EXPECT_EQ(joined->studyDescription, "Hand");
    // A joined study keeps its stored date; a new one would have the clock's 2026.
    EXPECT_EQ(joined->studyDate.year, 2020);
    EXPECT_EQ(joined->studyDate.day, 3);
    // Joining takes over the study but not its series: the photo gets a series of its own.
    EXPECT_NE(joined->seriesInstanceUID, "1.2.3.4");

    // Another study description is a new study.
    form->getField(Field::FieldStudyDescription)->setText("Foot");
    EXPECT_NE(form->generateDatumExtDICOM()->studyInstanceUID, "1.2.3.4");
    // Without a repository there is no similar study.
    form->getField(Field::FieldStudyDescription)->setText("Hand");
    form->setRepository(nullptr);
    EXPECT_NE(form->generateDatumExtDICOM()->studyInstanceUID, "1.2.3.4");
}

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputKeepsTypedValuesWithinTheirDicomLengths) {
    std::string longName;
    for (int i = 0; i < 50; ++i)
        longName += "\xc3\xbc"; // 100 bytes of two-byte characters
    // Shows that cleaning comes before cutting. The ID is a space, 100 sevens and a backslash:
    // cleaned first it fills all 64 bytes with sevens, while cut first it would keep 63 of them
    // after losing the space.
    fill(longName.c_str(), longName.c_str(), (" " + std::string(100, '7') + "\\").c_str(), "12", "3", "1980");
    form->getField(Field::FieldStudyDescription)->setText(longName.c_str());
    form->getField(Field::FieldSeriesDescription)->setText(longName.c_str());
    const SmartPointer<DatumExtDICOM> dicom = form->generateDatumExtDICOM();
    for (const String* value :
         {&dicom->patientName, &dicom->patientID, &dicom->studyDescription, &dicom->seriesDescription}) {
        SCOPED_TRACE(*value);
        // The size is in bytes, not characters: 64 bytes hold 32 of these two-byte letters.
        EXPECT_LE(value->size(), 64u);
        // A cut in the middle of a letter would leave a lone first byte, which is not valid UTF-8.
        EXPECT_TRUE(isValidUTF8(*value));
    }
    EXPECT_EQ(dicom->patientName, longName.substr(0, 64)) << "the family name alone fills the name";
    EXPECT_EQ(dicom->patientID, std::string(64, '7'));

    // Family and given share the name's 64 bytes, cut at a character boundary.
    fill("Smith", longName.c_str(), "1", "12", "3", "1980");
    const String shared = form->generateDatumExtDICOM()->patientName;
    // "Smith^" takes 6 bytes and leaves 58, which is 29 whole letters of the given name.
    EXPECT_EQ(shared, "Smith^" + longName.substr(0, 58));
}

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputHostileStoredValuesGiveRepairedShortLabels) {
    const std::string huge(10000, 'M');
    // Bytes that cannot occur in UTF-8, a first byte without its second, and a second byte without
    // its first, spread over name, ID and birth date.
    addPatient(30, "M\xff\xfeu^A\xc3", "M\x80-1", "1980\xff", "F", 100);
    // Both name parts and the ID have 10 000 letters, so the label has to be cut to its limit.
    addPatient(31, (huge + "^" + huge).c_str(), huge.c_str(), "19800312", "F", 101);
    addPatient(32, "M^", "", "", "", 102);
    // The search finds this one through its ID, but its name consists of separators and leaves
    // nothing to show, so it gets no label.
    addPatient(33, "^^^", "M-empty", "19800312", "F", 103);
    // Text that looks like markup in name and ID, and no birth date: the label expected below has
    // no brackets after the name.
    addPatient(34, "Evil{color:red}^{tr:patient-noid}", "M{env:HOME}", "", "F", 104);
    addPatient(35, "Mline\nbreak^Ann\r", "M\n2", "", "F", 105);
    // The lower-case letter finds the upper-case names, so the search ignores case. Mia matches as
    // well and stays hidden for lack of access.
    form->getField(Field::FieldSearch)->setText("m");
    form->slotListPatientSuggestions();
    const Vector<String> labels = form->getSuggestionLabels();
    // Anna, Max and five of the six: the one without a name is skipped.
    ASSERT_EQ(labels.size(), 7u);
    for (const String& label : labels) {
        SCOPED_TRACE(label.substr(0, 80));
        EXPECT_TRUE(isValidUTF8(label));
        EXPECT_LE(label.size(), GadgetDicomMetaInput::MaxSuggestionLabelBytes);
    }
    // Names show literally: the label reads no markup.
    int evil = -1;
    // Looked up by its text, so this check does not depend on the order of the list.
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i].begins_with("{tr:patient-noid} Evil"))
            evil = int(i);
    ASSERT_GE(evil, 0);
    EXPECT_EQ(labels[size_t(evil)], "{tr:patient-noid} Evil{color:red}\nID: M{env:HOME}");
    EXPECT_NE(form->getSuggestionButton(evil)->m_text->getParser(), TextActor::ParserMarkup);
    // A line break stored in a name cannot add a line to the label: only the ID's line break is.
    for (const String& label : labels)
        EXPECT_LE(std::count(label.begin(), label.end(), '\n'), 1) << label.substr(0, 80);
    // An empty label is skipped, the one with a name only keeps it.
    EXPECT_NE(std::find(labels.begin(), labels.end(), "M"), labels.end());

    // A search text of 10 000 characters finds nothing.
    form->getField(Field::FieldSearch)->setText(std::string(10000, 'q').c_str());
    form->slotListPatientSuggestions();
    EXPECT_TRUE(form->getSuggestionLabels().empty());
}

TEST_F(GadgetDicomMetaInputTest, GadgetDicomMetaInputLogsNoPatientData) {
    // Made before the first keystroke, so that listing, filling, saving and building are all
    // watched.
    LogLines log;
    typeInto(Field::FieldSearch, {"M", "M\xc3\xbc"});
    tap(form->getSuggestionButton(0));
    system().deferredMainThreadCall.run();
    form->getField(Field::FieldStudyDescription)->setText("Secret study");
    tap(form->getSaveButton());
    // Without a completed save the search through the log would prove little, so the test stops
    // here if the form refused.
    ASSERT_EQ(recorder.results, std::vector<int>{1});
    form->generateDatumExtDICOM();
    for (const LogLines::Line& line : log.lines()) {
        // The year stands alone as well, to catch the birth date in a form other than the stored
        // 19800312.
        for (const char* datum : {"M\xc3\xbcller", "Anna", "M-17", "19800312", "1980", "Secret study"})
            EXPECT_EQ(line.text.find(datum), std::string::npos) << line.text;
    }
}

// The form's picture: a 97 × 61 preview in the heading, the last name left empty and saved, so
// it is tinted WhiteRed.
class GadgetDicomMetaInputPictureTest : public WidgetGLTest {
protected:
    // The theme's basic size, used below to step inwards from the right edge of a field to a place
    // without text.
    static constexpr float A = WidgetThemeSizes{}.a;
    void SetUp() override {
        WidgetGLTest::SetUp();
        // A skip or fatal failure in the base SetUp just returns from that function, so it has to
        // be asked for here before anything else is set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        setUTC(Now);
        beginStep(1000);
        for (const Translation& t : translations)
            Object::setTr(t.key, t.text);
    }
    // The framework also runs this after a skipped SetUp, in which case it takes back texts that
    // were not set.
    void TearDown() override {
        for (const Translation& t : translations)
            Object::setTr(t.key, nullptr);
        WidgetGLTest::TearDown();
    }
    struct Translation {
        const char* key;
        const char* text;
    };
    // Fixed words for the labels, since a changed text would change the picture. SetUp and
    // TearDown go through the same table, so an added key is also taken back.
    static constexpr Translation translations[] = {
        {"patient-enter-information", "Patient information"},
        {"patient-lastname", "Last name"},
        {"patient-firstname", "First name"},
        {"patient-id", "Patient ID"},
        {"patient-birthdate", "Birth date"},
        {"patient-gender", "Sex"},
        {"study-description", "Study"},
        {"series-description", "Series"},
        {"search", "Search"},
        {"discard", "Discard"},
        {"save", "Save"},
        {"save-to-pacs", "Save to PACS"},
        {"dicom-gender-m", "male"},
        {"photo", "Photo"},
        {"day", "DD"},
        {"month", "MM"},
        {"year", "YYYY"},
    };
};

TEST_F(GadgetDicomMetaInputPictureTest, GadgetDicomMetaInputShowsPreviewAndTints) {
    // The root has the size of the target, so one layout unit is one pixel and the bounds read
    // later can index the picture directly.
    constexpr int W = 360, H = 960;
    SmartPointer<Gadget> root(new Gadget());
    root->setBounds(Rect{Float2(0, 0), Float2(W, H)});
    SmartPointer<GadgetDicomMetaInput> form(new GadgetDicomMetaInput());
    root->insertChild(form.get());
    form->setActiveSkipAnim(false);
    form->setActive(true);
    form->m_animColor.skipAnimation();

    // A teal preview with a yellow frame line.
    Image preview(203, IVec2<int>(97, 61));
    for (int y = 0; y < 61; ++y) {
        for (int x = 0; x < 97; ++x) {
            // Rows are found through the plane's row size, because a row may be longer than its 97
            // * 3 = 291 bytes of pixels.
            unsigned char* p = preview.m_planeData[0] + y * preview.m_planeRowBytes[0] + x * 3;
            const bool edge = x == 0 || y == 0 || x == 96 || y == 60;
            p[0] = edge ? 250 : 20;
            p[1] = edge ? 230 : 150;
            p[2] = edge ? 20 : 140;
        }
    }
    form->setPreviewIcon(&preview);
    form->getField(Field::FieldFirstName)->setText("Anna");
    form->getField(Field::FieldPatientID)->setText("M-17");
    form->getBirthDateInput()->setDate(GregorianDate(Now));
    // Validation fails for the empty last name alone, as the other required inputs have just been
    // set, and this is what starts its tint.
    EXPECT_FALSE(form->validateInput());
    // The tints fade in; ending the fades gives the picture its final colours. The first name is
    // included because it serves as the untinted reference.
    for (Field field : {Field::FieldLastName, Field::FieldFirstName, Field::FieldPatientID})
        form->getField(field)->m_animColor.skipAnimation();

    setTarget(W, H);
    // Two frames: the first lays out and loads the sprites, the second draws them settled.
    for (int i = 0; i < 2; ++i) {
        beginStep(1000 + 16 * uint64_t(i));
        beginFrame(Float4(0, 0, 0, 1));
        root->forwardRender(renderer.get());
    }
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(matchesGolden("dicom_form", picture));

    // The preview is scaled to fit the heading's 2A square: its centre shows the teal inside.
    const Rect square = form->getHeading()->m_preview->m_bounds;
    EXPECT_FLOAT_EQ(square.width(), 2 * float(system().getTheme()->m_sizeA));
    // The centre lies well inside the frame line, so it has to show teal; the tolerance of 6
    // leaves room for scaling.
    const RGBA centre = picture.pixel(int(square.leftTop.x + square.width() / 2),
                                      int(square.leftTop.y + square.height() / 2));
    EXPECT_TRUE(pixelNear(centre, RGBA{20, 150, 140, 255}, 6));
    // The empty last name is tinted WhiteRed: its inside is the white-tinted first name's inside
    // (at a place without text) multiplied by WhiteRed.
    const Rect last = form->getField(Field::FieldLastName)->getBounds();
    const Rect first = form->getField(Field::FieldFirstName)->getBounds();
    // Both samples are taken at the same place within their fields, one A in from the right edge
    // and at half height, so the tint is the difference to be measured.
    const RGBA white =
        picture.pixel(int(first.rightBottom.x - A), int((first.leftTop.y + first.rightBottom.y) / 2));
    const RGBA red =
        picture.pixel(int(last.rightBottom.x - A), int((last.leftTop.y + last.rightBottom.y) / 2));
    const Float4& tint = ColorPreset::WhiteRed;
    // The added 0.5 rounds to the nearest whole value. Alpha is copied from the sample, so the
    // comparison is about the colour channels.
    const RGBA expected{int(white[0] * tint.x + 0.5f), int(white[1] * tint.y + 0.5f),
                        int(white[2] * tint.z + 0.5f), red[3]};
    // Compares the sample with its own red channel at no tolerance: equal channels mean that the
    // reference carries no tint of its own.
    EXPECT_TRUE(pixelNear(white, RGBA{white[0], white[0], white[0], white[3]}, 0)) << "a grey inside";
    // On a nearly black inside any tint would multiply to almost the same colour, and the last
    // check would pass without showing anything.
    EXPECT_GT(white[0], 8);
    EXPECT_TRUE(pixelNear(red, expected, 1));
}

} // namespace
} // namespace qen::test::dicomform
