// qen::ColorPreset: the shared colours (red, green, blue, alpha) of the user interface, so
// every widget draws the same primary, grays and shadow.
#pragma once

#include "core/types/qenMath.h"

namespace qen::ColorPreset {

inline constexpr Float4 Black(0.0f, 0.0f, 0.0f, 1.0f);
inline constexpr Float4 VeryDarkGray(0.05f, 0.05f, 0.05f, 1.0f);
inline constexpr Float4 DarkGray(0.1f, 0.1f, 0.1f, 1.0f);
inline constexpr Float4 NotSoDarkGray(0.15f, 0.15f, 0.15f, 1.0f);
inline constexpr Float4 Gray(0.5f, 0.5f, 0.5f, 1.0f);
inline constexpr Float4 BrightGray(0.75f, 0.75f, 0.75f, 1.0f);
inline constexpr Float4 White(1.0f, 1.0f, 1.0f, 1.0f);
inline constexpr Float4 Red(1.0f, 0.0f, 0.0f, 1.0f);
inline constexpr Float4 Green(0.0f, 1.0f, 0.0f, 1.0f);
inline constexpr Float4 Blue(0.0f, 0.0f, 1.0f, 1.0f);
inline constexpr Float4 Yellow(1.0f, 1.0f, 0.0f, 1.0f);
inline constexpr Float4 WhiteRed(0.96f, 0.2843f, 0.0588f, 1.0f);
inline constexpr Float4 WhiteGreen(0.2843f, 0.96f, 0.0588f, 1.0f);
// The colour of every drop shadow.
inline constexpr Float4 Shadow(0.1f, 0.1f, 0.1f, 0.8f);
inline constexpr Float4 Primary(0.96f, 0.5686f, 0.1176f, 1.0f);
// Primary darkened by 0.9 in red, green and blue.
inline constexpr Float4 MediumPrimary(0.864f, 0.51174f, 0.10584f, 1.0f);
inline constexpr Float4 DarkPrimary(0.48f, 0.2843f, 0.0588f, 1.0f);
inline constexpr Float4 Secondary(0.045331f, 0.488894f, 1.0f, 1.0f);

} // namespace qen::ColorPreset
