// qen::Theme: deriving the interface sizes, pixel scale and fonts from the screen.
#include "core/gui/qenTheme.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace qen {

// Turns density, diagonal and pixel size into the interface units. setDevice() first finds a
// phone-to-tablet blend and a density at which the units fit the shorter side, then derives the
// remaining sizes, the flags and the fonts from that final pair. Fonts are picked from this table
// through roundFontIndex(), whose scan relies on the rows being in ascending order.
// currentThemeSizes() hands the results to layouts as floats.
const Theme::FontSize Theme::fontSizes[12] = {
    {12, "font-tahoma-12"},  {16, "font-tahoma-16"},  {20, "font-tahoma-20"},  {24, "font-tahoma-24s"},
    {28, "font-tahoma-28s"}, {32, "font-tahoma-32s"}, {40, "font-tahoma-40s"}, {48, "font-tahoma-48s"},
    {56, "font-tahoma-56s"}, {64, "font-tahoma-64s"}, {72, "font-tahoma-72s"}, {80, "font-tahoma-80s"},
};

namespace {

// The integer nearest to x, halves away from zero.
int nearest(float x) {
    return int(std::lround(x));
}

// Interpolates a phone coefficient p and a tablet coefficient q by the blend t.
float blend(float t, float p, float q) {
    return (1.0f - t) * p + t * q;
}

BitmapFont* roundFont(float pixelSize) {
    const char* name = Theme::fontSizes[internal::roundFontIndex(pixelSize)].name;
    return internal::g_system ? internal::g_system->getFont(name) : nullptr;
}

} // namespace

namespace internal {

size_t roundFontIndex(float pixelSize) {
    float best = std::fabs(pixelSize - float(Theme::fontSizes[0].size));
    size_t index = 0;
    for (size_t i = 1; i < std::size(Theme::fontSizes); ++i) {
        const float distance = std::fabs(pixelSize - float(Theme::fontSizes[i].size));
        // The quarter pixel tips near ties upwards: 13.9 is 1.9 from 12 and 2.1 from 16, and 2.1 <
        // 2.15 picks 16, while 13.8 stays at 12.
        if (distance < best + 0.25f) {
            best = distance;
            index = i;
        }
    }
    return index;
}

} // namespace internal

void Theme::setDevice(float dpi, float diagonalInches, int width, int height) {
    m_dpi = dpi;
    m_width = width;
    m_height = height;
    m_minSide = std::min(width, height);

    // 4 inches and less is a phone, 7.9 inches and more a tablet.
    float t = std::clamp((diagonalInches - 4.0f) * (1.0f / 3.9f), 0.0f, 1.0f);
    float d = dpi;
    bool reduced = false;
    for (;;) {
        const float h = d / 2.0f;
        // Rounding half the size and doubling it keeps the result even. At 326 dpi and t = 0, h is
        // 163, so A = 2 * 32 = 64 and B = 2 * 8 = 16.
        m_sizeA = 2 * nearest(h * blend(t, 32.0f / 163.0f, 10.0f / 33.0f));
        m_sizeB = 2 * nearest(h * blend(t, 8.0f / 163.0f, 1.0f / 11.0f));
        // Eight units of A + B must fit the shorter side; with the 64 and 16 above that takes 640
        // pixels.
        if (8 * (m_sizeA + m_sizeB) <= m_minSide)
            break;
        // The blend goes down to pure phone proportions before the density is touched. Each round
        // lowers one of the two, and the density stops once below 40, so the loop ends even for a
        // side of 0.
        if (t != 0.0f) {
            t = std::max(t - 0.05f, 0.0f);
        } else if (d >= 40.0f) {
            d -= 1.0f;
        } else {
            reduced = true; // gave up: the last sizes stay
            break;
        }
        reduced = true;
    }
    if (reduced)
        QEN_LOG_WARNING << "[THEME] device too small, reducing resolution, dpi=" << d
                        << " phone2tablet=" << t;

    const float h = d / 2.0f;
    // This uses the blend left after shrinking, so a large but coarse screen can end up as a
    // phone, with portrait only and two views. Without shrinking the limit lies at 5.95 inches.
    m_tablet = t > 0.5f;
    if (internal::g_system)
        internal::g_system->orientationMode = m_tablet ? System::OrientationAll : System::OrientationPortrait;
    m_pixelScale = d > 221.25f ? 2 : 1;
    m_sizeC = 2 * nearest(h * blend(t, 28.0f / 163.0f, 9.0f / 33.0f));
    m_sizeD = 2 * nearest(h * blend(t, 6.0f / 163.0f, 2.5f / 33.0f));

    // The fonts follow the full density; the sizes above take half of it.
    m_fontSmall = roundFont(d * blend(t, 12.0f / 163.0f, 4.0f / 33.0f));
    m_fontMedium = roundFont(d * blend(t, 16.0f / 163.0f, 6.0f / 33.0f));
    m_fontMediumLarge = roundFont(d * blend(t, 20.0f / 163.0f, 7.0f / 33.0f));
    m_fontLarge = roundFont(d * blend(t, 24.0f / 163.0f, 8.0f / 33.0f));

    m_sizeF = m_sizeA + m_sizeB;
    m_sizeE = m_sizeB / 2;
    // A quarter of A rounded to an even number: 64 gives 16, and 70 gives 2 * 9 = 18.
    m_sizeG = 2 * nearest(float(m_sizeA) * 0.25f * 0.5f);
    m_maxViews = m_tablet ? 4 : 2;
}

ThemeSizes currentThemeSizes() {
    ThemeSizes s;
    if (System* system = internal::g_system) {
        const Theme* t = system->getTheme();
        s.A = float(t->m_sizeA);
        s.B = float(t->m_sizeB);
        s.C = float(t->m_sizeC);
        s.D = float(t->m_sizeD);
        s.E = float(t->m_sizeE);
        s.F = float(t->m_sizeF);
        s.G = float(t->m_sizeG);
        s.P = float(t->m_pixelScale);
    }
    return s;
}

} // namespace qen
