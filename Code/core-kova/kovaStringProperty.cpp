// kova::StringProperty: the text value and its change rules.
#include "core-kova/kovaStringProperty.h"

namespace kova {

StringProperty::StringProperty() = default;

StringProperty::StringProperty(const char* text)
    : m_Value(text ? text : "") {}

StringProperty::~StringProperty() = default;

StringProperty::Pointer StringProperty::New(const char* text) {
    return AdoptNew(new Self(text));
}

// Null skips the comparison, so clearing an already empty text still calls Modified().
void StringProperty::SetValue(const char* text) {
    if (!text) {
        m_Value.clear();
        Modified();
        return;
    }
    if (m_Value != text) {
        m_Value = text;
        Modified();
    }
}

// Forwards to the other overload so that both share one change check.
void StringProperty::SetValue(const std::string& text) {
    SetValue(text.c_str());
}

// The cast is unchecked: the caller must pass a StringProperty.
bool StringProperty::IsEqual(const BaseProperty& other) const {
    return static_cast<const Self&>(other).m_Value == m_Value;
}

// Copies without comparing and does not call Modified() itself.
bool StringProperty::Assign(const BaseProperty& other) {
    m_Value = static_cast<const Self&>(other).m_Value;
    return true;
}

} // namespace kova
