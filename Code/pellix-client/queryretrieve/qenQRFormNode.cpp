// qen::QRFormNode: the form's rows and layout, the birth-date check and the query keys of a
// patient search.
#include "pellix-client/queryretrieve/qenQRFormNode.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGregorianDate.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDICOMString.h"

#include <cstdint>

namespace qen {

namespace {

constexpr int64_t PatientName = 0x00100010;
constexpr int64_t PatientBirthDate = 0x00100030;
constexpr int64_t PatientID = 0x00100020;
constexpr int64_t SpecificCharacterSet = 0x00080005;
constexpr int64_t RequestingService = 0x00321033;

GadgetLabel* makeLabel(const char* text, const char* help) {
    GadgetLabel* label = new GadgetLabel();
    label->setContent(text, nullptr);
    label->m_text->setHorizontalAlign(TextActor::AlignLeft);
    label->m_background->m_visible = false;
    label->m_frontColor.setColor(ColorPreset::White);
    if (help)
        label->setHelpResource(help);
    return label;
}

GadgetTextField* makeField(const char* help) {
    GadgetTextField* field = new GadgetTextField();
    if (help)
        field->setHelpResource(help);
    return field;
}

// Typed text as it may enter a query: every byte of an invalid UTF-8 sequence and every control
// character becomes "?", so no value carries bytes the archive would misread.
String cleanTypedText(const String& text) {
    String out;
    out.reserve(text.size());
    for (String::const_iterator it = text.begin(); it != text.end();) {
        const String::const_iterator start = it;
        const int32_t codePoint = text.utf8_strict_parse(it);
        // Invalid sequences and C0 and C1 controls: one "?" for each byte, then on.
        if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0)) {
            out.push_back('?');
            it = start + 1;
            continue;
        }
        out.append(start, it);
    }
    return out;
}

// The text in the query charset; an unsupported charset leaves UTF-8 (the conversion says so).
String toQueryCharset(const String& text, int charset) {
    return cleanTypedText(text).utf8_convert_to_charset(String::Charset(charset));
}

bool filled(const GadgetTextField* field) {
    return field && !field->m_content.empty();
}

} // namespace

QRFormNode::QRFormNode(GadgetTreeList* list, GadgetLabel* errorLabel)
    : GadgetTreeListNode(list)
    , m_idLabel(makeLabel(tr("id"), "help-patientID"))
    , m_idField(makeField("help-patientID"))
    , m_nameLabel(makeLabel(tr("name"), "help-patientName"))
    , m_nameField(makeField("help-patientName"))
    , m_birthDateLabel(makeLabel(tr("birthdate"), "help-birthDate"))
    , m_birthDateInput(new GadgetDate())
    , m_requestingLabel(makeLabel(tr("qr-requesting"), nullptr))
    , m_requestingField(makeField(nullptr))
    , m_errorLabel(errorLabel) {
    m_markable = false;
    m_tappable = false;
    for (GadgetTextField* field :
         {m_birthDateInput->m_day.get(), m_birthDateInput->m_month.get(), m_birthDateInput->m_year.get()})
        field->setHelpResource("help-birthDate");
    insertChild(m_idLabel.get());
    insertChild(m_idField.get());
    insertChild(m_nameLabel.get());
    insertChild(m_nameField.get());
    insertChild(m_birthDateLabel.get());
    insertChild(m_birthDateInput.get());
    insertChild(m_requestingLabel.get());
    insertChild(m_requestingField.get());
    // The list window shows the requesting row when the server allows it.
    m_requestingLabel->setActiveSkipAnim(false);
    m_requestingField->setActiveSkipAnim(false);
    if (m_errorLabel && !m_errorLabel->m_parent)
        insertChild(m_errorLabel.get());
    slotClearAllFields();
    m_birthDateInput->signalChanged.connect(this, &QRFormNode::slotCheckGUI);
}

QRFormNode::~QRFormNode() {
    if (m_errorLabel && m_errorLabel->m_parent == this)
        removeChild(m_errorLabel.get());
}

void QRFormNode::onLayout() {
    GadgetTreeListNode::onLayout();
    const ThemeSizes s = currentThemeSizes();
    const float x0 = m_bounds.leftTop.x;
    const float y0 = m_bounds.leftTop.y;
    const float x1 = m_bounds.rightBottom.x;
    const float left = x0 + s.B / 2;
    const float right = x1 - s.B / 2;
    const float labelRight = left + 3.5f * s.A - s.B;
    const float inputLeft = left + 3.5f * s.A + s.B;
    float y = y0 + s.B / 2;
    auto placeRow = [&](Gadget* label, Gadget* input) {
        label->setBounds(Rect{Float2(left, y), Float2(labelRight, y + s.A)});
        input->setBounds(Rect{Float2(inputLeft, y), Float2(right, y + s.A)});
        y += s.A + s.B;
    };
    placeRow(m_idLabel.get(), m_idField.get());
    placeRow(m_nameLabel.get(), m_nameField.get());
    placeRow(m_birthDateLabel.get(), m_birthDateInput.get());
    if (m_requestingField->isActive())
        placeRow(m_requestingLabel.get(), m_requestingField.get());
    // The error line takes a row of its own below the fields while it has a text.
    if (m_errorLabel && m_errorLabel->m_parent == this && !m_errorLabel->m_text->getText().empty()) {
        m_errorLabel->setBounds(Rect{Float2(left, y), Float2(right, y + s.A)});
        y += s.A + s.B;
    }
    // The last row's bottom and half a gap.
    setActualClientBounds(Rect{m_bounds.leftTop, Float2(x1, y - s.B / 2)});
}

void QRFormNode::slotClearAllFields() {
    // setText, not clear: clearing a field would open the keyboard for it.
    m_nameField->setText("");
    m_birthDateInput->clear();
    m_idField->setText("");
    if (m_errorLabel)
        m_errorLabel->setContent("", nullptr);
    m_requestingField->setText("");
    m_birthDateValid = true;
    postLayout();
}

bool QRFormNode::birthDateIsValid() const {
    const bool day = filled(m_birthDateInput->m_day.get());
    const bool month = filled(m_birthDateInput->m_month.get());
    const bool year = filled(m_birthDateInput->m_year.get());
    if (!day && !month && !year)
        return true;
    if (day && month && year)
        return m_birthDateInput->getDate().validRange();
    return false;
}

void QRFormNode::slotCheckGUI() {
    m_birthDateValid = birthDateIsValid();
    if (m_errorLabel)
        m_errorLabel->setContent(m_birthDateValid ? "" : tr("qr-faultybirth"), nullptr);
    postLayout();
}

String QRFormNode::getErrorText() const {
    return m_birthDateValid ? String() : String(tr("qr-faultybirth"));
}

bool QRFormNode::getDicomQuerySearchParameters(Item& keys) {
    slotCheckGUI();
    if (!m_birthDateValid)
        return false;
    const int charset = m_logic ? m_logic->getQRCharset() : int(String::ISO8859_1);

    String name = m_nameField->m_content;
    if (!name.empty())
        name += "*";
    String birthDate;
    if (filled(m_birthDateInput->m_day.get()) || filled(m_birthDateInput->m_month.get()) ||
        filled(m_birthDateInput->m_year.get())) {
        const GregorianDate date = m_birthDateInput->getDate();
        if (date.validRange())
            birthDate = date.formatAsDicomDate();
    }
    const char* term = DICOMString::getDICOMcharset(String::Charset(charset));

    // A refused element (the keys at their size limit) cuts the keys back to what they were.
    const uint32_t before = keys.length();
    bool ok = keys.addInteger(PatientName) && keys.addString(toQueryCharset(name, charset)) &&
              keys.addInteger(PatientBirthDate) && keys.addString(birthDate) && keys.addInteger(PatientID) &&
              keys.addString(toQueryCharset(m_idField->m_content, charset)) &&
              keys.addInteger(SpecificCharacterSet) && keys.addString(term ? term : "");
    if (ok && m_requestingField->isActive())
        ok = keys.addInteger(RequestingService) &&
             keys.addString(toQueryCharset(m_requestingField->m_content, charset));
    if (!ok) {
        keys.resizePlain(before);
        return false;
    }
    return true;
}

} // namespace qen
