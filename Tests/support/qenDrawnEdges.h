// qen::test::drawnEdge: where a drawn edge lies along one row or one column of a picture, to a
// fraction of a pixel. Pixel k covers k to k + 1 and its grey stands for its centre, k + 0.5; the
// edge is where the red channel crosses a level, linear between the centres of the two pixels on
// either side. An edge drawn without smoothing (one pixel dark, the next bright) is found on the
// border between them, a smooth ramp where it crosses the level.
#pragma once

#include "support/qenGoldenImage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qen::test {

// Along row `line` (horizontal) or column `line` of the picture, the crossing of `level` nearest
// `expected` (continuous picture coordinates, rows from the top) and at most `reach` pixels from
// it; NaN when there is none.
inline double drawnEdge(const RGBAPicture& picture, bool horizontal, int line, double expected, double level,
                        double reach = 4) {
    const int length = horizontal ? picture.width : picture.height;
    const auto grey = [&](int k) {
        return double(horizontal ? picture.pixel(k, line)[0] : picture.pixel(line, k)[0]);
    };
    double best = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(expected))
        return best;
    const int first = std::max(0, int(std::floor(expected - reach)) - 1);
    const int last = std::min(length - 2, int(std::ceil(expected + reach)));
    for (int k = first; k <= last; ++k) {
        const double a = grey(k), b = grey(k + 1);
        if ((a < level) == (b < level))
            continue;
        const double at = k + 0.5 + (level - a) / (b - a);
        if (std::abs(at - expected) <= reach && !(std::abs(best - expected) <= std::abs(at - expected)))
            best = at;
    }
    return best;
}

} // namespace qen::test
