// qen::GadgetDicomMetaInput: building the rows, opening, validation, save and discard, the
// patient suggestions, the DICOM extension of a new photo (with the cleaning that typed text
// needs before it becomes a DICOM value), and the layout and passes of the form, its rows
// (qen::GadgetDicomMetaInputEntry) and the suggestion separators (qen::GadgetSeparator2).
#include "repo/qenGadgetDicomMetaInput.h"

#include "core/gui/qenLayoutVertical.h"
#include "core/gui/qenModalScreen.h"
#include "core/gui/qenTheme.h"
#include "core/media/qenImage.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "repo/qenDICOMString.h"
#include "repo/qenDatumExtDICOM.h"

#include <algorithm>
#include <cstring>

namespace qen {

namespace {

// The DICOM sex values by sex index.
const char* const SexCodes[3] = {"M", "F", "O"};

// Null until the system object exists. Callers supply fallbacks, so rows can be built and laid out
// without a theme.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// The unit of the form's layouts. It is 0 without a theme, so row heights collapse to nothing
// instead of reading through a null pointer.
float sizeA() {
    const Theme* th = theme();
    return th ? float(th->m_sizeA) : 0.0f;
}

BitmapFont* mediumFont() {
    Theme* th = theme();
    return th ? th->m_fontMedium.get() : nullptr;
}

Sprite* spriteNamed(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

Rect box(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// Cuts valid UTF-8 to at most maxBytes without splitting a character.
String cutUTF8(String text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte to be dropped, and it exists because the text is longer than
    // maxBytes. While it is a continuation byte, the cut would fall inside a character, so it
    // moves back to that character's first byte. With a limit of 64 and a two-byte character at
    // bytes 63 and 64, end goes from 64 to 63 and the whole character is left out.
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// Repaired UTF-8 without control characters and without the bytes of `removed`.
String withoutControls(const String& text, const char* removed) {
    // The repair comes first because cutUTF8, which the cleaning functions below apply to this
    // result, relies on valid UTF-8.
    const String fixed = text.utf8_fix();
    String out;
    out.reserve(fixed.size());
    for (const char c : fixed) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The control test must stay in front of strchr: strchr also finds the terminating zero of
        // `removed`, so a zero byte would match even an empty list. The separators passed in are
        // ASCII, so a byte-wise match can't hit the inside of a multi-byte character.
        if (byte < 0x20 || byte == 0x7F || std::strchr(removed, c))
            continue;
        out.push_back(c);
    }
    return out;
}

// A component of a person name: the separators of components ("^") and groups ("="), the value
// separator ("\") and control characters would change the name's structure.
String cleanNamePart(const String& text) {
    // Trimming follows the removal because taking out a separator can expose a blank: "^ Anna"
    // becomes " Anna" and then "Anna". The cut comes last so that the limit counts the bytes that
    // are really kept.
    return cutUTF8(withoutControls(text, "^=\\").trim_spaces(), GadgetDicomMetaInput::MaxNameBytes);
}

// A long string (LO): the value separator and control characters removed.
String cleanLongString(const String& text, bool trim) {
    // Unlike in a name part, "^" and "=" stay, since they have no structural meaning in a long
    // string. With `trim` false, blanks at both ends survive, which the descriptions use.
    String value = withoutControls(text, "\\");
    if (trim)
        value = value.trim_spaces();
    return cutUTF8(std::move(value), GadgetDicomMetaInput::MaxLongStringBytes);
}

// A text from another user's record, shown on one line of a suggestion.
String shownPart(const String& text) {
    return withoutControls(text, "").trim_spaces();
}

// Tints a gadget's animated colour, keeping its alpha (its fade).
void tint(GadgetAnimColor* gadget, const Float4& color) {
    // The alpha is taken from the target colour, not from the current one, so a tint set in the
    // middle of a fade doesn't stop the fade halfway.
    if (gadget)
        gadget->m_animColor.setColor(Float4(color.x, color.y, color.z, gadget->m_animColor.m_wantColor.w));
}

bool isTinted(const GadgetAnimColor* gadget, const Float4& color) {
    if (!gadget)
        return false;
    // Comparing the target colour gives the right answer while the animation is still under way.
    // Exact float comparison works because tint() copies the same preset constants unchanged.
    const Float4& want = gadget->m_animColor.m_wantColor;
    return want.x == color.x && want.y == color.y && want.z == color.z;
}

// The label in front of an input: "<translation>:".
String labelText(const char* key) {
    return String::format("%s:", Object::tr(key));
}

} // namespace

// ---- GadgetSeparator2 ----

GadgetSeparator2::GadgetSeparator2()
    : m_line(new RectActor()) {
    m_line->m_color = Float4(ColorPreset::Gray.x, ColorPreset::Gray.y, ColorPreset::Gray.z, 0.3f);
    m_line->m_shadow = true;
}

void GadgetSeparator2::onRender(Renderer* r) {
    if (r && !r->isClipEmpty())
        m_line->onRender(r);
}

// Takes the left, top and width from m_bounds, ignores the given height and reports its own in
// m_layoutBounds. The suggestions row computes the same height for its separators, so the two
// formulas must change together.
void GadgetSeparator2::onLayout() {
    const Theme* th = theme();
    const float A = sizeA();
    const float height = 2.0f * float(th ? th->m_pixelScale : 1);
    const float x0 = m_bounds.leftTop.x, y0 = m_bounds.leftTop.y, x1 = m_bounds.rightBottom.x;
    m_layoutBounds = box(x0, y0, x1, y0 + height);
    m_line->m_bounds = box(x0 + A / 2, y0, x1 - A / 2, y0 + height);
}

// ---- GadgetDicomMetaInputEntry ----

GadgetDicomMetaInputEntry::GadgetDicomMetaInputEntry(Type type)
    : m_type(type) {
    // A suggestions row gets no child here: GadgetDicomMetaInput fills and empties it while the
    // user types.
    if (type == TypeSearch) {
        m_textField = new GadgetTextField();
        insertChild(m_textField.get());
        m_button0 = new GadgetButton();
        insertChild(m_button0.get());
    } else if (type == TypeButtons) {
        m_button0 = new GadgetButton();
        m_button1 = new GadgetButton();
        insertChild(m_button0.get());
        insertChild(m_button1.get());
    }
}

GadgetDicomMetaInputEntry::GadgetDicomMetaInputEntry(Type type, const char* label)
    : m_type(type) {
    // The label is made for each type passed to this constructor, because the layout of date, text
    // and sex rows uses m_label without a null test.
    createLabel(label);
    if (type == TypeDate) {
        m_dateInput = new GadgetDate();
        insertChild(m_dateInput.get());
    } else if (type == TypeText) {
        m_textField = new GadgetTextField();
        insertChild(m_textField.get());
    } else if (type == TypeSex) {
        m_button0 = new GadgetButton();
        insertChild(m_button0.get());
    }
}

GadgetDicomMetaInputEntry::GadgetDicomMetaInputEntry(const char* label, Image* preview)
    : m_type(TypeHeading) {
    // Has to run before the colour is set, since it creates m_label.
    createLabel(label);
    m_label->m_color = ColorPreset::Primary;
    // The actor is created even without an image, so setPreviewIcon can give it a sprite later and
    // the layout can place it without a test.
    m_preview = new RectActor();
    m_preview->m_scaleMode = RectActor::ScaleFit;
    if (preview)
        m_preview->m_sprite = Sprite::createFromImage(*preview);
    insertChild(m_preview.get());
}

void GadgetDicomMetaInputEntry::createLabel(const char* label) {
    m_label = new TextActor();
    m_label->setFont(mediumFont());
    m_label->setText(label);
    m_label->setHorizontalAlign(TextActor::AlignLeft);
    m_label->setVerticalAlign(TextActor::AlignCenter);
    m_label->m_shadow = true;
    insertChild(m_label.get());
}

// Position and width come from m_bounds; the height follows from the row type and is handed back
// in m_layoutBounds. Where a row's height exceeds what its widgets fill, the rest is spacing to
// its neighbour.
void GadgetDicomMetaInputEntry::onLayout() {
    const Theme* th = theme();
    const float A = sizeA();
    const float x0 = m_bounds.leftTop.x, y0 = m_bounds.leftTop.y, x1 = m_bounds.rightBottom.x;
    float height = 0;
    switch (m_type) {
    case TypeSearch: {
        height = 1.5f * A;
        float fieldRight = x1;
        // With the recycle button inactive the text field takes the full width, so the row needs a
        // new layout whenever that button is switched.
        if (m_button0 && m_button0->isActive()) {
            // The width used when the icon is missing or has no width. Otherwise it is the scaled
            // icon: 64 pixels at scale 0.75 give 48, and with A = 40 the button is 88 wide.
            float w = A;
            if (Sprite* icon = m_button0->m_icon->m_sprite.get()) {
                const IVec2<int>& size = icon->getSize();
                if (size.x > 0)
                    w = float(size.x) * m_button0->m_icon->m_scale;
            }
            m_button0->setBounds(box(x1 - w - A, y0, x1, y0 + A));
            fieldRight = x1 - w - A - float(th ? th->m_sizeB : 0);
        }
        m_textField->setBounds(box(x0, y0, fieldRight, y0 + A));
        break;
    }
    case TypeSuggestions: {
        const float separator = 2.0f * float(th ? th->m_pixelScale : 1);
        float y = y0;
        // Stacks the children in insertion order. Two suggestions come with three separators, so
        // with A = 40 and a pixel scale of 1 the row is 3 * 2 + 2 * 60 = 126 high. An empty list
        // gives height 0.
        for (Gadget* child : m_children) {
            const float h = dynamic_cast<GadgetSeparator2*>(child) ? separator : 1.5f * A;
            child->setBounds(box(x0, y, x1, y + h));
            y += h;
        }
        height = y - y0;
        break;
    }
    case TypeDate:
    case TypeText:
        height = 2 * A;
        m_label->setBounds(box(x0, y0, x1, y0 + A));
        if (m_dateInput)
            m_dateInput->setBounds(box(x0, y0 + A, x1, y0 + 2 * A));
        if (m_textField)
            m_textField->setBounds(box(x0, y0 + A, x1, y0 + 2 * A));
        break;
    case TypeHeading:
        height = 2.5f * A;
        // The label stops 3A before the right edge: 2A for the square preview and A as the gap
        // between them.
        m_label->setBounds(box(x0, y0, x1 - 3 * A, y0 + 2 * A));
        // The wrap width is clamped because a row narrower than 3A would make it negative.
        m_label->setWordWrap(std::max(0, int(x1 - 3 * A - x0)));
        m_preview->m_bounds = box(x1 - 2 * A, y0, x1, y0 + 2 * A);
        break;
    case TypeButtons: {
        height = 1.5f * A;
        // Button widths follow their text, so the row must be laid out again after a button's
        // content changes, as setActive does.
        const float w0 = m_button0->m_text->getActualSize().x + A;
        const float w1 = m_button1->m_text->getActualSize().x + A;
        m_button0->setBounds(box(x0, y0 + 0.5f * A, x0 + w0, y0 + 1.5f * A));
        m_button1->setBounds(box(x1 - w1, y0 + 0.5f * A, x1, y0 + 1.5f * A));
        break;
    }
    case TypeSex:
        height = 2.5f * A;
        m_label->setBounds(box(x0, y0 + 0.5f * A, x1, y0 + 1.5f * A));
        m_button0->setBounds(box(x0, y0 + 1.5f * A, x0 + 3 * A, y0 + 2.5f * A));
        break;
    }
    m_layoutBounds = box(x0, y0, x1, y0 + height);
}

// ---- GadgetDicomMetaInput ----

GadgetDicomMetaInput::GadgetDicomMetaInput()
    : m_backdrop(new RectActor())
    , m_frame(new RectActor())
    , m_scrollarea(new GadgetScrollarea())
    , m_content(new Gadget()) {
    modal::configureVeil(*m_backdrop);
    modal::configurePanel(*m_frame);
    SmartPointer<LayoutVertical> column(new LayoutVertical());
    m_content->setLayout(column.get());
    m_scrollarea->insertChild(m_content.get());
    insertChild(m_scrollarea.get());

    m_heading = new GadgetDicomMetaInputEntry(labelText("patient-enter-information").c_str(), nullptr);
    m_search = new GadgetDicomMetaInputEntry(GadgetDicomMetaInputEntry::TypeSearch);
    m_suggestions = new GadgetDicomMetaInputEntry(GadgetDicomMetaInputEntry::TypeSuggestions);
    m_lastName = new GadgetDicomMetaInputEntry(GadgetDicomMetaInputEntry::TypeText,
                                               labelText("patient-lastname").c_str());
    m_firstName = new GadgetDicomMetaInputEntry(GadgetDicomMetaInputEntry::TypeText,
                                                labelText("patient-firstname").c_str());
    m_patientID =
        new GadgetDicomMetaInputEntry(GadgetDicomMetaInputEntry::TypeText, labelText("patient-id").c_str());
    m_birthDate = new GadgetDicomMetaInputEntry(GadgetDicomMetaInputEntry::TypeDate,
                                                labelText("patient-birthdate").c_str());
    m_sex = new GadgetDicomMetaInputEntry(GadgetDicomMetaInputEntry::TypeSex,
                                          labelText("patient-gender").c_str());
    m_studyDescription = new GadgetDicomMetaInputEntry(GadgetDicomMetaInputEntry::TypeText,
                                                       labelText("study-description").c_str());
    m_seriesDescription = new GadgetDicomMetaInputEntry(GadgetDicomMetaInputEntry::TypeText,
                                                        labelText("series-description").c_str());
    m_buttons = new GadgetDicomMetaInputEntry(GadgetDicomMetaInputEntry::TypeButtons);
    // Insertion order is the order of the rows in the column, so the suggestions open directly
    // below the search field and push the inputs down.
    for (const SmartPointer<GadgetDicomMetaInputEntry>& row :
         {m_heading, m_search, m_suggestions, m_lastName, m_firstName, m_patientID, m_birthDate, m_sex,
          m_studyDescription, m_seriesDescription, m_buttons})
        m_content->insertChild(row.get());

    GadgetTextField* search = m_search->m_textField.get();
    search->m_hintText = tr("search");
    search->m_icon->setSprite("icon-magnifyglass.png");
    search->m_icon->m_scale = 0.75f;
    search->m_icon->m_visible = true;
    search->signalTextChanged.connect(this, &GadgetDicomMetaInput::slotListPatientSuggestions);
    GadgetButton* recycle = m_search->m_button0.get();
    recycle->setContent(nullptr, spriteNamed("icon-recycle.png"));
    recycle->m_icon->m_scale = 0.75f;
    recycle->signalClicked.connect(this, &GadgetDicomMetaInput::slotRecyclePatient);
    // There is nothing to recycle before the first save; setActive switches the button on once
    // m_saved is set.
    recycle->setActiveSkipAnim(false);

    m_sex->m_button0->signalClicked.connect(this, &GadgetDicomMetaInput::slotSwitchGender);
    m_buttons->m_button0->setContent(tr("discard"), nullptr);
    m_buttons->m_button0->signalClicked.connect(this, &GadgetDicomMetaInput::slotButton0);
    m_buttons->m_button1->setContent(tr("save"), nullptr);
    m_buttons->m_button1->signalClicked.connect(this, &GadgetDicomMetaInput::slotButton1);
    // Comes last because it writes to the sex row's button and posts a layout on that row.
    showSexIndex(0);
}

GadgetDicomMetaInput::~GadgetDicomMetaInput() = default;

void GadgetDicomMetaInput::setRepository(Repository* repository) {
    m_repository = repository;
}

void GadgetDicomMetaInput::setPreviewIcon(Image* image) {
    m_heading->m_preview->m_sprite = image ? Sprite::createFromImage(*image) : SmartPointer<Sprite>();
}

// Each listed field belongs to a row that owns a text field, so the callers in this class use the
// result without a null test. A new Field value needs a case here, or they would dereference null.
GadgetTextField* GadgetDicomMetaInput::getField(Field field) const {
    switch (field) {
    case FieldSearch:
        return m_search->m_textField.get();
    case FieldLastName:
        return m_lastName->m_textField.get();
    case FieldFirstName:
        return m_firstName->m_textField.get();
    case FieldPatientID:
        return m_patientID->m_textField.get();
    case FieldStudyDescription:
        return m_studyDescription->m_textField.get();
    case FieldSeriesDescription:
        return m_seriesDescription->m_textField.get();
    }
    return nullptr;
}

GadgetDate* GadgetDicomMetaInput::getBirthDateInput() const {
    return m_birthDate->m_dateInput.get();
}

bool GadgetDicomMetaInput::isFieldTintedRed(Field field) const {
    return isTinted(getField(field), ColorPreset::WhiteRed);
}

bool GadgetDicomMetaInput::isBirthDateTintedRed() const {
    const GadgetDate* date = getBirthDateInput();
    // All three parts must be red. validateInput judges the date as a whole and tints the parts
    // alike, so a mix doesn't count as a refused date.
    return isTinted(date->m_day.get(), ColorPreset::WhiteRed) &&
           isTinted(date->m_month.get(), ColorPreset::WhiteRed) &&
           isTinted(date->m_year.get(), ColorPreset::WhiteRed);
}

Vector<String> GadgetDicomMetaInput::getSuggestionLabels() const {
    Vector<String> labels;
    for (Gadget* child : m_suggestions->m_children) {
        if (const GadgetButton* button = dynamic_cast<GadgetButton*>(child))
            labels.push_back(button->m_text->getText());
    }
    return labels;
}

GadgetButton* GadgetDicomMetaInput::getSuggestionButton(int index) const {
    int n = 0;
    // The index counts buttons and skips the separators: with children separator, button,
    // separator, button, separator, index 1 is the fourth child.
    for (Gadget* child : m_suggestions->m_children) {
        GadgetButton* button = dynamic_cast<GadgetButton*>(child);
        if (button && n++ == index)
            return button;
    }
    return nullptr;
}

// Used after the list has changed: the height of the suggestions row affects the content column
// and, through it, the scroll area, so a layout is posted on each of them.
void GadgetDicomMetaInput::postLayoutAll() {
    postLayout();
    m_scrollarea->postLayout();
    m_content->postLayout();
    m_suggestions->postLayout();
}

void GadgetDicomMetaInput::showSexIndex(int index) {
    // Keeps m_sexIndex within 0 to 2, which the lookups in SexCodes rely on. An index outside that
    // range becomes 2, "O".
    m_sexIndex = (index >= 0 && index < 3) ? index : 2;
    m_sex->m_button0->setContent(DICOMString(SexCodes[m_sexIndex]).decodeGender().c_str(), nullptr);
    m_sex->postLayout();
}

void GadgetDicomMetaInput::removeSuggestions() {
    // Buttons and m_listed must go together: each button carries an index into m_listed, and a
    // button left behind would point at another patient or at none.
    while (!m_suggestions->m_children.empty())
        m_suggestions->removeChild(m_suggestions->m_children.back());
    m_listed.clear();
}

void GadgetDicomMetaInput::setActive(bool active) {
    // The reset is tied to the change from inactive to active, so activating a form that is
    // already open keeps what the user has typed.
    if (active && !isActive()) {
        m_scrollarea->m_velocity = 0;
        m_scrollarea->setVerticalPositionClamped(0);
        m_scrollarea->m_scrollOffset = 0;
        getField(FieldSearch)->setText("");
        // Follows the emptying of the search field, so suggestions listed in response to that text
        // change would be removed as well.
        removeSuggestions();
        postLayoutAll();

        getField(FieldLastName)->setText("");
        getField(FieldFirstName)->setText("");
        getField(FieldPatientID)->setText("");
        getBirthDateInput()->clear();
        showSexIndex(0);

        const String today = GregorianDate(internal::g_system ? internal::g_system->getUTCDateTime() : 0)
                                 .formatAsShortTextDate(nullptr);
        // Study and series start with the same text, the translated word for a photo and today's
        // UTC date. The user can edit each one separately.
        const String description = String::format("%s %s", tr("photo"), today.c_str());
        getField(FieldStudyDescription)->setText(description.c_str());
        getField(FieldSeriesDescription)->setText(description.c_str());

        // m_saved outlives closing the form, so from the first save on each new opening offers the
        // recycle button.
        getRecycleButton()->setActiveSkipAnim(m_saved);
        m_search->postLayout();
        // Replaces the label set in the constructor; the layout posted next adapts the button to
        // the new text width.
        getSaveButton()->setContent(tr("save-to-pacs"), nullptr);
        m_buttons->postLayout();
        // Removes the red left by an earlier refused save. The descriptions are left out because
        // validateInput doesn't tint them.
        for (Field field : {FieldLastName, FieldFirstName, FieldPatientID})
            tint(getField(field), ColorPreset::White);
        const GadgetDate* date = getBirthDateInput();
        for (GadgetTextField* part : {date->m_day.get(), date->m_month.get(), date->m_year.get()})
            tint(part, ColorPreset::White);
    }
    // Comes after the reset because the test above needs the state from before this call. On
    // deactivation it is the only step, so the inputs keep their content after the form closes.
    GadgetAnimColor::setActive(active);
}

bool GadgetDicomMetaInput::validateInput() const {
    bool valid = true;
    // A value that cleans to nothing (blanks only, or only separators) is missing.
    const struct {
        // The texts are judged after the same cleaning that generateDatumExtDICOM applies, so a
        // last name of "^^" is refused here instead of being written as an empty name.
        Field field;
        bool present;
    } texts[] = {
        {FieldLastName, !cleanNamePart(getField(FieldLastName)->m_content).empty()},
        {FieldFirstName, !cleanNamePart(getField(FieldFirstName)->m_content).empty()},
        {FieldPatientID, !cleanLongString(getField(FieldPatientID)->m_content, true).empty()},
    };
    // Runs through all the texts without an early exit, so one attempt marks each missing input
    // and clears the mark on those filled in since.
    for (const auto& text : texts) {
        tint(getField(text.field), text.present ? ColorPreset::White : ColorPreset::WhiteRed);
        valid = valid && text.present;
    }
    const GadgetDate* date = getBirthDateInput();
    const bool dateValid = date->getDate().validRange();
    for (GadgetTextField* part : {date->m_day.get(), date->m_month.get(), date->m_year.get()})
        tint(part, dateValid ? ColorPreset::White : ColorPreset::WhiteRed);
    return valid && dateValid;
}

void GadgetDicomMetaInput::slotButton0() {
    // The form is closed before the result is sent, so whoever receives it finds the form
    // inactive.
    setActive(false);
    if (internal::g_system)
        internal::g_system->hideKeyboard(nullptr);
    m_result.sendOnce(0);
}

void GadgetDicomMetaInput::slotButton1() {
    if (!validateInput())
        return;
    // The texts are kept as typed, not cleaned: the recycle button gives back what the user
    // entered, and generateDatumExtDICOM cleans it again.
    m_savedLastName = getField(FieldLastName)->m_content;
    m_savedFirstName = getField(FieldFirstName)->m_content;
    m_savedPatientID = getField(FieldPatientID)->m_content;
    m_savedBirthDate = getBirthDateInput()->getDate();
    m_savedSexIndex = m_sexIndex;
    m_savedStudyDescription = getField(FieldStudyDescription)->m_content;
    m_savedSeriesDescription = getField(FieldSeriesDescription)->m_content;
    m_saved = true;
    // Closing doesn't clear the fields, so a receiver of result 1 can still call
    // generateDatumExtDICOM and get the values just saved.
    setActive(false);
    if (internal::g_system)
        internal::g_system->hideKeyboard(nullptr);
    m_result.sendOnce(1);
}

// Neither sends a result nor touches the saved entry, so a receiver of m_result isn't told about
// this way of closing.
void GadgetDicomMetaInput::onBack() {
    setActive(false);
}

// Overwrites each input except the search, including the descriptions, which replace the texts
// with today's date made on opening. Bringing back the same study description lets the next photo
// match the earlier study.
void GadgetDicomMetaInput::slotRecyclePatient() {
    getField(FieldLastName)->setText(m_savedLastName.c_str());
    getField(FieldFirstName)->setText(m_savedFirstName.c_str());
    getField(FieldPatientID)->setText(m_savedPatientID.c_str());
    getBirthDateInput()->setDate(m_savedBirthDate);
    showSexIndex(m_savedSexIndex);
    getField(FieldStudyDescription)->setText(m_savedStudyDescription.c_str());
    getField(FieldSeriesDescription)->setText(m_savedSeriesDescription.c_str());
}

void GadgetDicomMetaInput::slotSwitchGender() {
    // Steps through 0, 1, 2 and back to 0, that is M, F, O and M again.
    showSexIndex((m_sexIndex + 1) % 3);
}

void GadgetDicomMetaInput::slotListPatientSuggestions() {
    if (!m_repository)
        return;
    m_repository->findSuggestions(m_found, m_userGUID, getField(FieldSearch)->m_content);
    removeSuggestions();
    BitmapFont* font = mediumFont();
    for (const Repository::Suggestion& suggestion : m_found) {
        // The names and the ID are cleaned for display, and these cleaned texts are also what a
        // tap puts into the inputs. Birth date and sex are kept as stored, because the tap decodes
        // them itself. Without a DICOM extension the birth date is empty.
        ListedPatient patient{shownPart(suggestion.familyName), shownPart(suggestion.givenName),
                              shownPart(suggestion.patientID),
                              suggestion.dicom ? suggestion.dicom->patientBirth : String(),
                              suggestion.patientSex};
        String label = patient.givenName;
        label.append_separator(" ", patient.familyName.c_str());
        // A record without any name is skipped before anything is inserted, so it leaves neither a
        // button nor an entry in m_listed and the two stay in step.
        if (label.empty())
            continue;
        // The returned reference points into the cache, which the next call may clear, so it is
        // used up within this round of the loop.
        const String birth = shownBirthDate(patient.birth);
        if (!birth.empty())
            label += " (" + birth + ")";
        if (!patient.patientID.empty())
            label += "\nID: " + patient.patientID;
        // The label's text actor reads plain lines, never markup: a "{" in a name shows as it is.
        label = cutUTF8(std::move(label), MaxSuggestionLabelBytes);

        // Each button is preceded by a line and one more closes the list, so n suggestions have n
        // + 1 separators. A search without matches leaves a single line.
        SmartPointer<GadgetSeparator2> separator(new GadgetSeparator2());
        m_suggestions->insertChild(separator.get());
        SmartPointer<GadgetButton> button(new GadgetButton());
        button->setContent(label.c_str(), nullptr);
        button->m_text->setParser(TextActor::ParserPlainLines);
        button->m_text->setHorizontalAlign(TextActor::AlignLeft);
        button->m_text->setFont(font);
        button->m_background->m_visible = false;
        button->m_infotipEnabled = false;
        // The size of m_listed before the push below is the index this patient is about to get:
        // the first button carries 0, the second 1. Pushing earlier would shift each tap to the
        // next patient.
        button->signalClicked.connectUserData(this, &GadgetDicomMetaInput::slotSuggestionClicked,
                                              int(m_listed.size()));
        m_suggestions->insertChild(button.get());
        // The patient is moved away here, so the label has to be finished before this line.
        m_listed.push_back(std::move(patient));
    }
    SmartPointer<GadgetSeparator2> last(new GadgetSeparator2());
    m_suggestions->insertChild(last.get());
    postLayoutAll();
}

const String& GadgetDicomMetaInput::shownBirthDate(const String& stored) {
    // The month's name is read from the translation files on every call: the texts are kept
    // for the next keystrokes, for the language they were made in.
    const char* language = internal::g_system ? internal::g_system->language.c_str() : "";
    // The test comes before the lookup, so the map holds at most MaxCachedBirthTexts entries: when
    // it is full it is emptied as a whole and fills again from the dates in view. A change of
    // language empties it too.
    if (m_birthTextLanguage != language || m_birthTexts.size() >= MaxCachedBirthTexts) {
        m_birthTexts.clear();
        m_birthTextLanguage = language;
    }
    // The key is the stored text itself, so patients with the same birth date share one decoded
    // entry.
    auto found = m_birthTexts.find(stored);
    if (found == m_birthTexts.end())
        found = m_birthTexts.emplace(stored, shownPart(DICOMString(stored).decodeDateAsString(false))).first;
    return found->second;
}

void GadgetDicomMetaInput::slotSuggestionClicked(int& index) {
    if (index < 0 || size_t(index) >= m_listed.size())
        return;
    // A reference into m_listed, valid because nothing below changes that list before the function
    // returns; the clearing is deferred.
    const ListedPatient& patient = m_listed[size_t(index)];
    getField(FieldLastName)->setText(patient.familyName.c_str());
    getField(FieldFirstName)->setText(patient.givenName.c_str());
    getField(FieldPatientID)->setText(patient.patientID.c_str());
    const GregorianDate birth = DICOMString(patient.birth).decodeDate();
    // A date with all parts zero counts as none and clears the input. One with some part set is
    // shown, and validateInput decides later whether it is acceptable.
    if (birth.year || birth.month || birth.day)
        getBirthDateInput()->setDate(birth);
    else
        getBirthDateInput()->clear();
    const String sex = patient.sex.trim_spaces().utf8_lowercase();
    // " M " becomes "m" and gives 0, "F" gives 1; an empty or other value gives 2.
    showSexIndex(sex == "m" ? 0 : sex == "f" ? 1 : 2);
    // The tapped button is still sending its click: the list goes in the next drain.
    if (internal::g_system)
        internal::g_system->deferredMainThreadCall.add(this, &GadgetDicomMetaInput::slotClearSearch);
}

// The text goes before the list, as in setActive, so a listing started by the emptied search
// wouldn't remain on screen.
void GadgetDicomMetaInput::slotClearSearch() {
    getField(FieldSearch)->setText("");
    removeSuggestions();
    postLayoutAll();
}

// Reads the inputs as they are now, not the saved copies, so it must be called before the form is
// activated again, which would reset them.
SmartPointer<DatumExtDICOM> GadgetDicomMetaInput::generateDatumExtDICOM() {
    SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM());
    const String lastName = cleanNamePart(getField(FieldLastName)->m_content);
    const String firstName = cleanNamePart(getField(FieldFirstName)->m_content);
    // Family name first, then the given name: "Berg" and "Anna" give "Berg^Anna". Without a given
    // name the separator is left out.
    String name = lastName;
    if (!firstName.empty())
        name += "^" + firstName;
    // Each part may have up to 64 bytes, so the joined name needs its own cut. A family name of 63
    // bytes with "Anna" makes 68; the cut to 64 leaves the "^" at the end, and the loop below
    // removes it, leaving 63.
    name = cutUTF8(std::move(name), MaxNameBytes);
    while (!name.empty() && name.back() == '^')
        name.pop_back();
    dicom->patientName = name;
    dicom->patientID = cleanLongString(getField(FieldPatientID)->m_content, true);
    // Only a date in range is a valid DICOM date; validation refuses the others before a save.
    const GregorianDate birth = getBirthDateInput()->getDate();
    // If any part is zero or the date is out of range, patientBirth isn't assigned and keeps the
    // value a new DatumExtDICOM starts with.
    if (birth.year && birth.month && birth.day && birth.validRange())
        dicom->patientBirth = birth.formatAsDicomDate();
    dicom->patientSex = SexCodes[m_sexIndex];
    // A provisional study identity for the case that no existing study matches; a match replaces
    // it below.
    dicom->studyInstanceUID = DICOMString::generateZANTHVersion1UID();
    dicom->studyDescription = cleanLongString(getField(FieldStudyDescription)->m_content, false);
    // The clock is read once, so the item's date, the study date and the study ID agree even when
    // the call crosses a second or a day.
    const GregorianDate now(internal::g_system ? internal::g_system->getUTCDateTime() : 0);
    dicom->date = now;
    dicom->studyDate = now;
    dicom->dateAvailable = 1;
    dicom->timeAvailable = 1;
    dicom->studyID = "R" + now.formatAsDICOMFriendlyID();
    dicom->seriesDescription = cleanLongString(getField(FieldSeriesDescription)->m_content, false);
    dicom->seriesInstanceUID = DICOMString::generateZANTHVersion1UID();
    dicom->seriesNumber = "1";
    dicom->pseudonymization = 0;
    // Has to follow the assignments above, because the lookup compares the new extension with the
    // repository's studies.
    if (m_repository) {
        if (const DatumExtDICOM* similar = m_repository->findSimiliarStudy(dicom.get())) {
            // The values that identify the study are taken over, while the series UID, series
            // description and item date stay new: the photo becomes a further series of the
            // existing study. The null result of a failed lookup leaves the new study in place.
            dicom->studyDescription = similar->studyDescription;
            dicom->studyID = similar->studyID;
            dicom->studyInstanceUID = similar->studyInstanceUID;
            dicom->studyDate = similar->studyDate;
        }
    }
    return dicom;
}

// ---- layout and passes ----

void GadgetDicomMetaInput::onLayout() {
    const float A = sizeA();
    // Halved as an integer, so the frame is moved by whole units: A = 45 gives 22.
    const int half = int(A) / 2;
    m_backdrop->m_bounds = m_bounds;
    Rect frame = m_bounds;
    // On a screen no higher than 8A the margin is given up and the frame fills the whole bounds,
    // leaving more room for the rows.
    if (m_bounds.height() > 8 * A)
        frame = box(m_bounds.leftTop.x + half, m_bounds.leftTop.y + half, m_bounds.rightBottom.x - half,
                    m_bounds.rightBottom.y - half);
    modal::configurePanel(*m_frame);
    m_frame->m_bounds = frame;
    m_scrollarea->setBounds(box(frame.leftTop.x + A / 2, frame.leftTop.y + A / 2, frame.rightBottom.x - A / 2,
                                frame.rightBottom.y - A / 2));
}

void GadgetDicomMetaInput::onRender(Renderer* r) {
    if (!r)
        return;
    // The fade colour is pushed around backdrop, frame and scroll area so that they fade together.
    // The null test returns before the push, so each push has its pop.
    r->pushColor(m_animColor.getColor());
    if (!r->isClipEmpty())
        m_backdrop->onRender(r);
    if (!r->isClipEmpty())
        m_frame->onRender(r);
    m_scrollarea->forwardRender(r);
    r->popColor();
}

void GadgetDicomMetaInput::onTouch(TouchState* t) {
    if (!t)
        return;
    // The rows must get the touches before they are swallowed; in the other order a new touch
    // would be taken before a button or field could react to it.
    m_scrollarea->forwardTouch(t);
    modal::swallowNewTouches(t, this);
}

} // namespace qen
