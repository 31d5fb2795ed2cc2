// qen::GadgetDicomMetaInput: the modal form that files a photo as a new series. It suggests
// patients already in the repository while the user types, takes names, ID, birth date, sex and
// descriptions, refuses incomplete input with tinted fields, keeps the last saved entry for the
// next photo, and builds the new item's DICOM extension, joining an existing study when patient
// and study description match. Its rows are qen::GadgetDicomMetaInputEntry gadgets; the
// suggestion list is divided by qen::GadgetSeparator2 lines. The shell owns the one form.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetDate.h"
#include "core/gui/qenGadgetScrollarea.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenGUID.h"
#include "core/types/qenGregorianDate.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenRepository.h"

namespace qen {

class DatumExtDICOM;
class Image;

// A thin grey line with a shadow between suggestions, two device pixels high, inset A/2 at both
// ends.
class GadgetSeparator2 : public Gadget {
    QEN_OBJECT(GadgetSeparator2)
public:
    GadgetSeparator2();

    void onRender(Renderer* r) override;
    void onLayout() override;

    SmartPointer<RectActor> m_line;
};

// One row of the form; each type creates only the widgets it needs.
class GadgetDicomMetaInputEntry : public Gadget {
    QEN_OBJECT(GadgetDicomMetaInputEntry)
public:
    enum Type : int {
        TypeSearch = 0,
        TypeSuggestions = 1,
        TypeDate = 2,
        TypeText = 3,
        TypeHeading = 4,
        TypeButtons = 5,
        TypeSex = 6,
    };

    // Search, suggestions and buttons rows.
    explicit GadgetDicomMetaInputEntry(Type type);
    // Date, text and sex rows, with their label.
    GadgetDicomMetaInputEntry(Type type, const char* label);
    // The heading with its label and the preview image (may be null).
    GadgetDicomMetaInputEntry(const char* label, Image* preview);

    // Places the row's widgets and reports the row's height (see the row table in the .cpp).
    void onLayout() override;

    Type m_type;
    SmartPointer<TextActor> m_label;
    SmartPointer<GadgetTextField> m_textField;
    SmartPointer<GadgetDate> m_dateInput;
    SmartPointer<RectActor> m_preview;
    SmartPointer<GadgetButton> m_button0;
    SmartPointer<GadgetButton> m_button1;

private:
    void createLabel(const char* label);
};

class GadgetDicomMetaInput : public GadgetAnimColor {
    QEN_OBJECT(GadgetDicomMetaInput)
public:
    // The inputs tests and callers reach by name.
    enum Field {
        FieldSearch,
        FieldLastName,
        FieldFirstName,
        FieldPatientID,
        FieldStudyDescription,
        FieldSeriesDescription,
    };
    // Byte limits of the DICOM values the form writes: a person name (PN) and its components,
    // and long strings (LO).
    static constexpr size_t MaxNameBytes = 64;
    static constexpr size_t MaxLongStringBytes = 64;
    // Suggestion labels are built from other users' records: cut to this many bytes.
    static constexpr size_t MaxSuggestionLabelBytes = 256;

    // Members and rows built, sex index 0 ("M").
    GadgetDicomMetaInput();
    ~GadgetDicomMetaInput() override;

    // Tint, backdrop, frame, then the scroll area.
    void onRender(Renderer* r) override;
    // The scroll area first; then every touch that begins anywhere is taken, so nothing behind
    // the open form reacts.
    void onTouch(TouchState* t) override;
    // Deactivates without a result.
    void onBack() override;
    void onLayout() override;
    // Activating an inactive form starts it from the empty state; deactivating only fades out.
    void setActive(bool active) override;

    // Where suggestions and similar studies are looked up; a reference is kept.
    void setRepository(Repository* repository);
    // The heading shows a copy of the image (null removes the preview).
    void setPreviewIcon(Image* image);

    // Tints last name, first name, patient ID and the date fields by their validity; true when
    // the three texts hold more than blanks and the birth date is in range.
    bool validateInput() const;
    // A new DICOM extension from the inputs (outside text cleaned for DICOM), joined to a
    // similar study of the repository when there is one.
    SmartPointer<DatumExtDICOM> generateDatumExtDICOM();

    // Discard: result 0.
    void slotButton0();
    // Save: when valid, the inputs are kept for the recycle button and the result is 1.
    void slotButton1();
    void slotListPatientSuggestions();
    void slotRecyclePatient();
    void slotSwitchGender();

    // ---- access for the shell's tests and the form's own ----
    GadgetTextField* getField(Field field) const;
    GadgetDate* getBirthDateInput() const;
    int getSexIndex() const { return m_sexIndex; }
    Vector<String> getSuggestionLabels() const;
    // The index-th suggestion button, or null.
    GadgetButton* getSuggestionButton(int index) const;
    bool isFieldTintedRed(Field field) const;
    bool isBirthDateTintedRed() const;
    GadgetButton* getSaveButton() const { return m_buttons->m_button1.get(); }
    GadgetButton* getDiscardButton() const { return m_buttons->m_button0.get(); }
    GadgetButton* getRecycleButton() const { return m_search->m_button0.get(); }
    GadgetButton* getSexButton() const { return m_sex->m_button0.get(); }
    GadgetDicomMetaInputEntry* getHeading() const { return m_heading.get(); }
    GadgetScrollarea* getScrollarea() const { return m_scrollarea.get(); }

    // 0 discarded, 1 saved; sent once per outcome.
    Delegate<void(int)> m_result;
    SmartPointer<Repository> m_repository;
    SmartPointer<RectActor> m_backdrop;
    SmartPointer<RectActor> m_frame;
    SmartPointer<GadgetScrollarea> m_scrollarea;
    SmartPointer<Gadget> m_content;
    int m_sexIndex = 0;
    bool m_saved = false;
    String m_savedLastName;
    String m_savedFirstName;
    String m_savedPatientID;
    GregorianDate m_savedBirthDate;
    int m_savedSexIndex = 0;
    String m_savedStudyDescription;
    String m_savedSeriesDescription;
    SmartPointer<GadgetDicomMetaInputEntry> m_heading;
    SmartPointer<GadgetDicomMetaInputEntry> m_search;
    SmartPointer<GadgetDicomMetaInputEntry> m_suggestions;
    SmartPointer<GadgetDicomMetaInputEntry> m_lastName;
    SmartPointer<GadgetDicomMetaInputEntry> m_firstName;
    SmartPointer<GadgetDicomMetaInputEntry> m_patientID;
    SmartPointer<GadgetDicomMetaInputEntry> m_birthDate;
    SmartPointer<GadgetDicomMetaInputEntry> m_sex;
    SmartPointer<GadgetDicomMetaInputEntry> m_studyDescription;
    SmartPointer<GadgetDicomMetaInputEntry> m_seriesDescription;
    SmartPointer<GadgetDicomMetaInputEntry> m_buttons;
    GUID m_userGUID;

private:
    // A tap on a suggestion button: the inputs take the patient.
    void slotSuggestionClicked(int& index);
    // Run from the main queue after a tap: the search is emptied and the list removed.
    void slotClearSearch();
    void removeSuggestions();
    // The birth date of a suggestion's label, from the DICOM date as stored.
    const String& shownBirthDate(const String& stored);
    void showSexIndex(int index);
    void postLayoutAll();

    // A listed patient, copied at listing time: the repository may drop the item before the tap.
    struct ListedPatient {
        String familyName;
        String givenName;
        String patientID;
        String birth; // the DICOM date as stored
        String sex;
    };
    // The patients behind the listed buttons, in button order.
    Vector<ListedPatient> m_listed;
    // Reused between keystrokes.
    Vector<Repository::Suggestion> m_found;
    static constexpr size_t MaxCachedBirthTexts = 4096;
    Map<String, String> m_birthTexts;
    String m_birthTextLanguage;
};

} // namespace qen
