// The texts of the plain property values, independent of the program's global locale.
#include "core-kova/kovaGenericProperty.h"

namespace kova {

std::string ValueText(bool value) {
    return value ? "1" : "0";
}

std::string ValueText(int value) {
    return std::to_string(value);
}

std::string ValueText(float value) {
    std::ostringstream text = BaseProperty::ClassicTextStream();
    text << value;
    return text.str();
}

} // namespace kova
