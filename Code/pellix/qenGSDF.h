// The DICOM Grayscale Standard Display Function and the lookup table built from a measured display
// curve: input values 0..1 step evenly through the perceptual (JND) scale between the display's
// darkest and brightest luminance, and each entry is the driving level that gives that luminance.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"

namespace qen::util {

// Luminance in cd/m² of JND index j (about 1..1023), in double precision.
double gsdfLuminance(double j);
// The same function in single precision, numerator and denominator as nested products: the
// figure the calibration wizard shows and records for the index the user set.
float gsdfLuminanceFloat(float jnd);
// The JND index of a luminance: a bisection of [0, 1024] with 52 halvings.
double gsdfJNDIndex(double luminance);
// Why a measured curve cannot give a lookup table, or None when it can (see computeGSDF).
enum class CalibrationProblem {
    None,
    TooFewSamples,
    AmbienceNotFinite,
    SampleNotFinite,
    DrivingLevelOutOfRange,
    // Each sample's luminance must be above the one before.
    NotIncreasing,
    // The brightest luminance is not above the darkest one, once that is raised to ambience + 0.5.
    TooDim,
};
CalibrationProblem findCalibrationProblem(float ambience, const Vector<Float2>& samples);

// Fills table (its size is the number of entries) from samples (x driving level 0..1, y luminance
// in cd/m², luminance strictly increasing). The darkest luminance is raised to ambience + 0.5.
// Unusable input (fewer than two samples or entries, luminances not strictly increasing, a NaN
// or infinity, a driving level outside 0..1, nothing left between the floor and the brightest
// luminance) leaves table unchanged, logs "[PELLIX] calibration rejected: <reason>" and gives
// false.
bool computeGSDF(float ambience, Vector<float>& table, Vector<Float2> samples);

} // namespace qen::util
