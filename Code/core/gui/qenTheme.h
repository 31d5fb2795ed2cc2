// qen::Theme: the device metrics from which every widget takes its sizes, spacings and fonts,
// so one interface scales across phones and tablets. The System owns one; the platform
// adapter calls setDevice once with the screen's density, diagonal and size.
#pragma once

#include "core/rendering/qenBitmapFont.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

#include <cstddef>

namespace qen {

class Theme : public Object {
    QEN_OBJECT(Theme)
public:
    // A pixel scale of 1, a tablet until told otherwise, no fonts; the sizes are 0 until setDevice.
    Theme() = default;
    ~Theme() override = default;

    // Computes every member from the screen (pixel density, diagonal in inches, size in
    // pixels), shrinking the phone-to-tablet blend and then the density while the sizes do not
    // fit, and sets the System's allowed orientations. A second call recomputes everything.
    void setDevice(float dpi, float diagonalInches, int width, int height);

    // One size table of a pixel size and the font resource drawn at it.
    struct FontSize {
        int size;
        const char* name;
    };
    static const FontSize fontSizes[12];

    int m_width = 0;
    int m_height = 0;
    int m_minSide = 0;
    // The units of the whole interface; A to D and G are even.
    int m_sizeA = 0;
    int m_sizeB = 0;
    int m_sizeC = 0;
    int m_sizeD = 0;
    int m_sizeE = 0;
    int m_sizeF = 0;
    int m_pixelScale = 1;
    int m_maxViews = 0;
    int m_sizeG = 0;
    bool m_tablet = true;
    SmartPointer<BitmapFont> m_fontSmall;
    SmartPointer<BitmapFont> m_fontMedium;
    SmartPointer<BitmapFont> m_fontMediumLarge;
    SmartPointer<BitmapFont> m_fontLarge;
    // The density passed in, before any reduction.
    float m_dpi = 0;
};

namespace internal {
// The row of Theme::fontSizes for a pixel size: the nearest size, where a larger row also wins
// when it is less than a quarter pixel farther than the best so far (so a size exactly between
// two rows takes the larger).
size_t roundFontIndex(float pixelSize);
} // namespace internal

// The current System's theme sizes as floats, for layout arithmetic; zeros (pixel scale 1) while
// no System exists.
struct ThemeSizes {
    float A = 0, B = 0, C = 0, D = 0, E = 0, F = 0, G = 0, P = 1;
};
ThemeSizes currentThemeSizes();

} // namespace qen
