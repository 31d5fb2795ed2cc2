// kova::ColorProperty: a property holding a red, green and blue float (0..1 by use, not enforced). A
// channel that is not a number never compares equal, so setting such a colour always counts as a
// change.
#pragma once

#include "core-kova/kovaBaseProperty.h"

#include <array>
#include <string>

namespace kova {

class ColorProperty : public BaseProperty {
public:
    KOVA_CLASS(ColorProperty, BaseProperty);
    KOVA_NEW(Self);
    static Pointer New(const float rgb[3]);

    std::array<float, 3> GetColor() const { return {m_Red, m_Green, m_Blue}; }

    // The three values in the classic locale, each in the default stream format, two spaces apart:
    // "1  0.5  0".
    std::string GetValueAsString() const override;

protected:
    ColorProperty();
    explicit ColorProperty(const float* rgb);
    ~ColorProperty() override;

    bool IsEqual(const BaseProperty& other) const override;
    bool Assign(const BaseProperty& other) override;

private:
    float m_Red = 0;
    float m_Green = 0;
    float m_Blue = 0;
};

} // namespace kova
