// qen::test::numberAfter: reads a value out of a drawn label, such as a measurement's length or a
// region's statistics ("count: 1234").
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

namespace qen::test {

// The first number in the text after `label`, NaN when there is none.
inline double numberAfter(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos)
        return std::nan("");
    const char* start = text.c_str() + at + label.size();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    return end == start ? std::nan("") : value;
}

} // namespace qen::test
