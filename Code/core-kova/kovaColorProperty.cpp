// kova::ColorProperty: the three channels, their comparison and their text.
#include "core-kova/kovaColorProperty.h"

namespace kova {

ColorProperty::ColorProperty() = default;

// Reads three consecutive floats; the array bound in New(const float rgb[3]) is not enforced by
// the language, so the caller must supply all three.
ColorProperty::ColorProperty(const float* rgb)
    : m_Red(rgb[0])
    , m_Green(rgb[1])
    , m_Blue(rgb[2]) {}

ColorProperty::~ColorProperty() = default;

ColorProperty::Pointer ColorProperty::New(const float rgb[3]) {
    return AdoptNew(new Self(rgb));
}

std::string ColorProperty::GetValueAsString() const {
    std::ostringstream text = ClassicTextStream();
    text << m_Red << "  " << m_Green << "  " << m_Blue;
    return text.str();
}

bool ColorProperty::IsEqual(const BaseProperty& other) const {
    // The cast is unchecked: other must already be a ColorProperty.
    const auto& color = static_cast<const Self&>(other);
    // Exact comparison without tolerance; 0 and -0 compare equal although they print differently.
    return color.m_Red == m_Red && color.m_Green == m_Green && color.m_Blue == m_Blue;
}

bool ColorProperty::Assign(const BaseProperty& other) {
    const auto& color = static_cast<const Self&>(other);
    // Channels are copied unclamped, so values outside 0..1 survive.
    m_Red = color.m_Red;
    m_Green = color.m_Green;
    m_Blue = color.m_Blue;
    return true;
}

} // namespace kova
