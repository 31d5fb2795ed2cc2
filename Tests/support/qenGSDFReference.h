// qen::test's grey scale display function: a second implementation of the display-calibration
// lookup, kept apart from the code under test (the inverse by its own bisection over the
// published polynomial, sRGB with its textbook constants), and the client's built-in display
// curve. Header-only, so unit tests and journeys through the built program share it.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace qen::test {

// The default display curve of the client: luminance at driving level k/17 plus 0.03 ambience.
inline constexpr float DefaultCalibrationAmbience = 0.03f;
inline Vector<Float2> defaultCalibrationSamples() {
    const float luminance[18] = {0.19f,  0.83f,  3.38f,  8.18f,  15.59f, 24.97f, 36.66f, 50.16f, 65.87f,
                                 83.84f, 105.5f, 129.1f, 155.9f, 188.1f, 223.7f, 264.3f, 307.0f, 343.0f};
    Vector<Float2> samples;
    for (int k = 0; k < 18; ++k)
        samples.push_back({float(k * 15) / 255.0f, luminance[k] + DefaultCalibrationAmbience});
    return samples;
}

// Luminance in cd/m² of the just-noticeable-difference index j.
inline double referenceLuminance(double j) {
    const double x = std::log(j);
    const double num = -1.3011877 + 8.0242636e-2 * x + 1.3646699e-1 * std::pow(x, 2) -
                       2.5468404e-2 * std::pow(x, 3) + 1.3635334e-3 * std::pow(x, 4);
    const double den = 1 - 2.5840191e-2 * x - 1.0320229e-1 * std::pow(x, 2) + 2.8745620e-2 * std::pow(x, 3) -
                       3.1978977e-3 * std::pow(x, 4) + 1.2992634e-4 * std::pow(x, 5);
    return std::pow(10.0, num / den);
}

// The index of a luminance.
inline double referenceIndex(double l) {
    double low = 0, high = 1024;
    for (int i = 0; i < 52; ++i) {
        const double middle = (low + high) / 2;
        (referenceLuminance(middle) < l ? low : high) = middle;
    }
    return (low + high) / 2;
}

// The lookup of `n` entries for a display measured as `s` (driving level, luminance; ascending)
// in ambient light `ambience`: entry i steps evenly through the indices between the darkest
// usable and the brightest luminance, and holds the driving level the measured curve needs for
// that luminance, interpolated in linear light.
inline std::vector<float> referenceTable(float ambience, const Vector<Float2>& s, size_t n) {
    const double lmin = std::fmax(s.front().y, double(ambience) + 0.5), lmax = s.back().y;
    const double j0 = referenceIndex(lmin), j1 = referenceIndex(lmax);
    auto toLinear = [](float v) -> float {
        return v < 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    std::vector<float> table(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / double(n - 1);
        const double l = std::fmin(std::fmax(referenceLuminance(j0 + t * (j1 - j0)), lmin), lmax);
        size_t q = 1;
        for (; q < s.size() - 1 && l > s[q].y; ++q) {
        }
        const double w = (l - s[q - 1].y) / double(s[q].y - s[q - 1].y);
        const double u = toLinear(s[q].x) * w + toLinear(s[q - 1].x) * (1 - w);
        table[i] = float(u < 0.0031308 ? 12.92 * u : 1.055 * std::pow(u, 1 / 2.4) - 0.055);
    }
    return table;
}

} // namespace qen::test
