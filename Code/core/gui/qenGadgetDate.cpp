// qen::GadgetDate: the three chained number fields, their layout, and the conversion between
// their texts and a qen::GregorianDate.
#include "core/gui/qenGadgetDate.h"

#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"

#include <cstdint>
#include <cstdlib>

namespace qen {

namespace {

// Numbers and punctuation.
constexpr int32_t NumberKeyboard = 3;

void configureField(GadgetTextField* field, const char* hint, int maxLength, GadgetTextField* next) {
    field->m_hintText = Object::tr(hint);
    field->m_keyboardType = NumberKeyboard;
    field->m_maxLength = maxLength;
    field->m_nextField = next;
}

// The field's number as the C library reads a decimal integer: blanks skipped, an optional
// sign, digits up to the first other character; out-of-range numbers hold at the long's limit,
// so the truncation to the date's field widths is defined.
long readNumber(const GadgetTextField* field) {
    return std::strtol(field->m_content.c_str(), nullptr, 10);
}

} // namespace

GadgetDate::GadgetDate()
    : m_day(new GadgetTextField())
    , m_month(new GadgetTextField())
    , m_year(new GadgetTextField()) {
    configureField(m_day.get(), "day", 2, m_month.get());
    configureField(m_month.get(), "month", 2, m_year.get());
    configureField(m_year.get(), "year", 4, nullptr);
    insertChild(m_day.get());
    insertChild(m_month.get());
    insertChild(m_year.get());
    m_day->signalTextChanged.connect(&signalChanged);
    m_month->signalTextChanged.connect(&signalChanged);
    m_year->signalTextChanged.connect(&signalChanged);
}

GadgetDate::~GadgetDate() = default;

void GadgetDate::onRender(Renderer* r) {
    Gadget::onRender(r);
}

void GadgetDate::onTouch(TouchState* t) {
    Gadget::onTouch(t);
}

void GadgetDate::onLayout() {
    const float L = m_bounds.leftTop.x, T = m_bounds.leftTop.y;
    const float R = m_bounds.rightBottom.x, B = m_bounds.rightBottom.y;
    const float D = internal::g_system ? float(internal::g_system->getTheme()->m_sizeD) : 0.0f;
    const float m = R - 0.45f * (R - L);
    const float p = L + (m - L - D) / 2;
    m_day->setBounds(Rect{Float2(L, T), Float2(p, B)});
    m_month->setBounds(Rect{Float2(p + D, T), Float2(m, B)});
    m_year->setBounds(Rect{Float2(m + D, T), Float2(R, B)});
}

void GadgetDate::setDate(const GregorianDate& date) {
    m_year->setText(String::format("%d", int(int16_t(date.year))).c_str());
    m_month->setText(String::format("%d", int(int8_t(date.month))).c_str());
    m_day->setText(String::format("%d", int(int8_t(date.day))).c_str());
}

GregorianDate GadgetDate::getDate() const {
    GregorianDate date;
    date.year = int16_t(uint16_t(uint64_t(readNumber(m_year.get()))));
    date.month = uint8_t(uint64_t(readNumber(m_month.get())));
    date.day = uint8_t(uint64_t(readNumber(m_day.get())));
    return date;
}

void GadgetDate::clear() {
    m_day->setText("");
    m_month->setText("");
    m_year->setText("");
}

} // namespace qen
