// The DICOM Grayscale Standard Display Function (its rational polynomial in ln j), the inverse by
// bisection, and the lookup table over a measured display curve, interpolating between measured
// samples in linear light (sRGB decoding and encoding).
#include "pellix/qenGSDF.h"

#include "core/system/qenLogging.h"

#include <cmath>

namespace qen::util {

namespace {

// sRGB decoding of a driving level, in single precision.
float linearise(float v) {
    // Above the threshold the curve is a power, below it a straight line. A level of 0.5 gives
    // (0.555 / 1.055)^2.4, about 0.214.
    if (v >= 0.04045f)
        return std::pow((v + 0.055f) * (1.0f / 1.055f), 2.4f);
    return v * (1.0f / 12.92f);
}

// sRGB encoding of linear light, with the single-precision constants widened to double.
double encode(double u) {
    if (u >= double(0.0031308f))
        return double(1.055f) * std::pow(u, double(1.0f / 2.4f)) - double(0.055f);
    return double(12.92f) * u;
}

// Its result is false in every case, so computeGSDF can log and leave in one statement.
bool reject(const char* reason) {
    QEN_LOG_WARNING << "[PELLIX] calibration rejected: " << reason;
    return false;
}

const char* reasonOf(CalibrationProblem problem) {
    switch (problem) {
    case CalibrationProblem::None:
        break;
    case CalibrationProblem::TooFewSamples:
        return "fewer than two samples";
    case CalibrationProblem::AmbienceNotFinite:
        return "ambience not finite";
    case CalibrationProblem::SampleNotFinite:
        return "sample not finite";
    case CalibrationProblem::DrivingLevelOutOfRange:
        return "driving level outside 0..1";
    case CalibrationProblem::NotIncreasing:
        return "luminances not strictly increasing";
    case CalibrationProblem::TooDim:
        return "darkest luminance not below brightest";
    }
    return "unknown";
}

} // namespace

// Reports the first problem found. The size check comes first because the later steps read the
// first and last sample, and finiteness is tested before any values are compared.
CalibrationProblem findCalibrationProblem(float ambience, const Vector<Float2>& samples) {
    if (samples.size() < 2)
        return CalibrationProblem::TooFewSamples;
    if (!std::isfinite(ambience))
        return CalibrationProblem::AmbienceNotFinite;
    for (size_t q = 0; q < samples.size(); ++q) {
        const Float2& s = samples[q];
        if (!std::isfinite(s.x) || !std::isfinite(s.y))
            return CalibrationProblem::SampleNotFinite;
        if (s.x < 0.0f || s.x > 1.0f)
            return CalibrationProblem::DrivingLevelOutOfRange;
        // Equal luminances are refused too: computeGSDF divides by the difference between
        // neighbours, which must not be zero.
        if (q > 0 && !(s.y > samples[q - 1].y))
            return CalibrationProblem::NotIncreasing;
    }
    // With ambience 0.2 and a darkest sample of 0.3, the floor is 0.7, so the brightest sample
    // must lie above 0.7.
    const double floor = double(ambience) + 0.5;
    const double lmin = std::max(double(samples.front().y), floor);
    if (!(lmin < double(samples.back().y)))
        return CalibrationProblem::TooDim;
    return CalibrationProblem::None;
}

// The quotient of the two polynomials is the base-10 logarithm of the luminance. At j = 1 the
// logarithm x is 0, which leaves 10^a, about 0.05 cd/m².
double gsdfLuminance(double j) {
    constexpr double a = -1.3011877, b = -2.5840191e-2, c = 8.0242636e-2, d = -1.0320229e-1, e = 1.3646699e-1,
                     f = 2.8745620e-2, g = -2.5468404e-2, h = -3.1978977e-3, k = 1.2992634e-4,
                     m = 1.3635334e-3;
    const double x = std::log(j);
    const double x2 = x * x, x3 = x2 * x, x4 = x3 * x, x5 = x4 * x;
    const double numerator = a + c * x + e * x2 + g * x3 + m * x4;
    const double denominator = 1 + b * x + d * x2 + f * x3 + h * x4 + k * x5;
    return std::pow(10.0, numerator / denominator);
}

float gsdfLuminanceFloat(float jnd) {
    constexpr float a = -1.3011877f, b = -2.5840191e-2f, c = 8.0242636e-2f, d = -1.0320229e-1f,
                    e = 1.3646699e-1f, f = 2.8745620e-2f, g = -2.5468404e-2f, h = -3.1978977e-3f,
                    k = 1.2992634e-4f, m = 1.3635334e-3f;
    const float x = std::log(jnd);
    const float numerator = a + x * (c + x * (e + x * (g + x * m)));
    const float denominator = 1.0f + x * (b + x * (d + x * (f + x * (h + x * k))));
    return std::pow(10.0f, numerator / denominator);
}

// Relies on luminance rising with the index. The first probe is 512; if its luminance is too low,
// the next is 768, otherwise 256. A luminance beyond the curve's upper end closes in on 1024. Zero
// itself is never probed, so the logarithm stays defined.
double gsdfJNDIndex(double luminance) {
    double lo = 0, hi = 1024, j = 512;
    for (int step = 0; step < 52; ++step) {
        if (gsdfLuminance(j) - luminance < 0)
            lo = j;
        else
            hi = j;
        j = (lo + hi) / 2;
    }
    return j;
}

// Every check comes before the first write to table, which is what leaves it unchanged on
// rejection.
bool computeGSDF(float ambience, Vector<float>& table, Vector<Float2> samples) {
    if (table.size() < 2)
        return reject("table has fewer than two entries");
    if (const CalibrationProblem problem = findCalibrationProblem(ambience, samples);
        problem != CalibrationProblem::None)
        return reject(reasonOf(problem));
    const size_t n = table.size();
    const size_t count = samples.size();
    const double lmin = std::max(double(samples.front().y), double(ambience) + 0.5);
    const double lmax = samples.back().y;
    const double jmin = gsdfJNDIndex(lmin);
    const double jmax = gsdfJNDIndex(lmax);
    for (size_t i = 0; i < n; ++i) {
        // Runs from 0 at the first entry to 1 at the last; with five entries, entry 2 lies halfway
        // between jmin and jmax. At least two entries are needed for the divisor to be non-zero.
        const double t = double(i) / double(n - 1);
        const double j = (1 - t) * jmin + t * jmax;
        double l = gsdfLuminance(j);
        // The index comes from a bisection, so its luminance can land slightly outside the range;
        // clamping keeps the interpolation between measured samples.
        if (l > lmax)
            l = lmax;
        if (l < lmin)
            l = lmin;
        // Finds the first sample not darker than l, starting at 1 so that a lower neighbour
        // exists. For luminances 0.5, 10 and 100 and l = 40, q becomes 2.
        size_t q = 1;
        while (q < count && !(l <= samples[q].y))
            ++q;
        if (q == count)
            q = count - 1;
        const Float2& upper = samples[q];
        const Float2& lower = samples[q - 1];
        const float span = upper.y - lower.y;
        const double w = (l - double(lower.y)) / double(span);
        // Mixes light, not driving levels. With levels 0.4 and 0.7 and w = 1/3, u is about 0.238,
        // which encodes to about 0.525 rather than the 0.5 of a direct mix.
        const double u = double(linearise(upper.x)) * w + double(linearise(lower.x)) * (1 - w);
        table[i] = float(encode(u));
    }
    return true;
}

} // namespace qen::util
