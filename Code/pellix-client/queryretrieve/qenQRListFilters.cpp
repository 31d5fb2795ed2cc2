// qen::QRList's study-date and modality filters: a chosen row or a typed value becomes the DICOM
// values every search sends (Study Date, Study Time, the modality keys), and the section headers
// show the current choice. Relative ranges are taken from the clock when the row is chosen.
#include "pellix-client/queryretrieve/qenQRList.h"

#include "core/system/qenSystem.h"
#include "core/types/qenGregorianDate.h"

#include <cstdint>

namespace qen {

namespace {

// 100-ns ticks.
constexpr int64_t Hour = 36000000000LL;
constexpr int64_t Day = 24 * Hour;

// A typed modality can hold at most this many bytes (several values separated by "\" included).
constexpr size_t MaxModalityBytes = 64;

String timeOf(const GregorianDate& d) {
    return String::format("%02d%02d%02d", int(d.hour), int(d.minute), int(d.second));
}

// The leading decimal number of a field (leading blanks skipped), 0 when it starts with none;
// large numbers stop growing instead of overflowing.
int leadingNumber(const String& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < 1000000)
            value = value * 10 + (text[i] - '0');
    return int(value);
}

// What of a typed modality may go into a query: printable ASCII only, at most 64 bytes. Case
// and the value separator "\" stay as typed.
String cleanModality(const String& typed) {
    String out;
    for (const char c : typed) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)
            continue;
        if (out.size() == MaxModalityBytes)
            break;
        out.push_back(c);
    }
    return out;
}

} // namespace

void QRList::slotProcessStudyDate(QREnumerationNode* row) {
    if (!row)
        return;
    const int64_t now = system() ? system()->getUTCDateTime() : System::getUTCDateTimeStatic();
    const GregorianDate local = util::convertUTCDateTimeToLocalTime(now);
    const String today = local.formatAsDicomDate();
    const String prefix = tr("qr-studiesfrom");
    m_studyTime.clear();

    auto setRange = [&](int64_t offset, const char* caption) {
        const GregorianDate from = util::convertUTCDateTimeToLocalTime(now - offset);
        m_studyDate = from.formatAsDicomDate() + "-" + today;
        m_studyDateHeader->m_text.setText(String(prefix + tr(caption)).c_str());
        return from;
    };
    switch (row->m_value) {
    case 1: {
        const GregorianDate from = setRange(2 * Hour, "qr-last2hours");
        m_studyTime = timeOf(from) + "-" + timeOf(local);
        break;
    }
    case 2:
        setRange(0, "qr-today");
        break;
    case 3:
        setRange(Day, "qr-lastday");
        break;
    case 4:
        setRange(2 * Day, "qr-last2days");
        break;
    case 5:
        setRange(7 * Day, "qr-lastweek");
        break;
    case 6:
        setRange(31 * Day, "qr-lastmonth");
        break;
    case 7:
        setRange(365 * Day, "qr-lastyear");
        break;
    case 9:
        m_studyDate.clear();
        m_studyDateHeader->m_text.setText(String(prefix + tr("all")).c_str());
        signalShowMessage.send(AuthenticationCode::Message, tr("qr-warnlargequery"));
        break;
    default:
        break;
    }
    if (row->m_value != 8)
        m_customDateRow->m_dateInput->clear();
    if (m_selectedStudyDateRow)
        m_selectedStudyDateRow->m_highlighted = false;
    m_customDateRow->m_highlighted = false;
    m_selectedStudyDateRow = row;
    row->m_highlighted = true;
}

void QRList::slotProcessModality(QREnumerationNode* row) {
    if (!row)
        return;
    if (m_selectedModalityRow)
        m_selectedModalityRow->m_highlighted = false;
    m_customModalityRow->m_highlighted = false;
    m_selectedModalityRow = row;
    row->m_highlighted = true;
    m_customModalityRow->m_textInput->setText("");
    const String label = String(tr("modality")) + ": ";
    if (row->m_value == 1) {
        m_modality.clear();
        m_modalityHeader->m_text.setText(String(label + tr("all")).c_str());
    } else if (row->m_value >= 2 && row->m_value <= 19) {
        m_modality = ModalityCodes[row->m_value - 2];
        m_modalityHeader->m_text.setText(String(label + m_modality).c_str());
    }
}

void QRList::applyModality() {
    const String typed = cleanModality(m_customModalityRow->m_textInput->m_content);
    if (!typed.empty()) {
        if (m_selectedModalityRow)
            m_selectedModalityRow->m_highlighted = false;
        m_modality = typed;
        m_modalityHeader->m_text.setText(String(String(tr("modality")) + ": " + m_modality).c_str());
    }
    m_list->setActiveNode(m_rootNode.get());
    updateButtons();
    hideKeyboard();
}

void QRList::slotCheckStudyDate() {
    const GadgetDate* input = m_customDateRow->m_dateInput.get();
    const String& dayText = input->m_day->m_content;
    const String& monthText = input->m_month->m_content;
    const String& yearText = input->m_year->m_content;
    const bool day = !dayText.empty();
    const bool month = !monthText.empty();
    const bool year = !yearText.empty();
    bool valid = false;
    if (!day && !month && !year) {
        valid = true;
    } else if (year && (month || !day)) {
        const int y = leadingNumber(yearText);
        valid = y >= 1600 && y <= 2100;
        if (valid && month) {
            const int m = leadingNumber(monthText);
            valid = m >= 1 && m <= 12;
        }
        if (valid && day) {
            const int d = leadingNumber(dayText);
            valid = d >= 1 && d <= 31;
        }
    }
    m_studyDateValid = valid;
    if (!valid)
        signalShowMessage.send(AuthenticationCode::Message, tr("qr-faultystudy"));
}

void QRList::applyStudyDate() {
    const GadgetDate* input = m_customDateRow->m_dateInput.get();
    const String& dayText = input->m_day->m_content;
    const String& monthText = input->m_month->m_content;
    const String& yearText = input->m_year->m_content;
    if (dayText.empty() && monthText.empty() && yearText.empty()) {
        m_list->setActiveNode(m_rootNode.get());
        updateButtons();
        hideKeyboard();
        return;
    }
    if (m_selectedStudyDateRow)
        m_selectedStudyDateRow->m_highlighted = false;
    slotCheckStudyDate();
    if (!m_studyDateValid)
        return;
    // The checked numbers, not the typed texts: "2019x" is the year 2019.
    const int y = leadingNumber(yearText);
    if (!dayText.empty()) {
        const String d = String::format("%04d%02d%02d", y, leadingNumber(monthText), leadingNumber(dayText));
        m_studyDate = d + "-" + d;
    } else if (!monthText.empty()) {
        const int m = leadingNumber(monthText);
        // Day 31 ends every month's range: DICOM range matching takes it as the month's end.
        m_studyDate = String::format("%04d%02d01-%04d%02d31", y, m, y, m);
    } else {
        m_studyDate = String::format("%04d0101-%04d1231", y, y);
    }
    // A custom date is a whole-day range: a time range of an earlier choice does not apply.
    m_studyTime.clear();
    m_studyDateHeader->m_text.setText(String(String(tr("studydate")) + ": " + tr("qr-custom")).c_str());
    m_list->setActiveNode(m_rootNode.get());
    updateButtons();
    hideKeyboard();
}

} // namespace qen
