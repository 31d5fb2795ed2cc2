// How the software rasteriser turns float coordinates into whole pixels. A plain cast is undefined
// for NaN and for values beyond the int range (x86 gives INT_MIN, so a rectangle reaching to 1e30
// would vanish); every conversion of the rasteriser goes through these instead: NaN gives 0 and
// values beyond the int range give the nearest int.
#pragma once

#include <climits>

namespace qen {

// Truncated toward zero, saturating at INT_MIN and INT_MAX; NaN gives 0.
inline int rasterTruncate(float v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483648.0f)
        return INT_MAX;
    if (v <= -2147483648.0f)
        return INT_MIN;
    return int(v);
}

// Halves away from zero: 0.5 added to a value >= 0 and taken from a negative one, then truncated
// as rasterTruncate does (2.5 gives 3, -2.5 gives -3, 0.49 gives 0).
inline int rasterRound(float v) {
    return rasterTruncate(v >= 0.0f ? v + 0.5f : v - 0.5f);
}

} // namespace qen
