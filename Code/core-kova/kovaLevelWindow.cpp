// kova::LevelWindow: construction, the range and window changes and the consistency step that ends
// each of them.
#include "core-kova/kovaLevelWindow.h"

#include "core/system/qenLogging.h"

#include <cmath>
#include <utility>

namespace kova {

namespace {

// x − 1 and x + 1, or the next float where 1 is lost in rounding (magnitudes from 2^24), so that pulling a
// collapsed interval apart always opens it.
float below(float x) {
    const float lower = x - 1;
    return lower < x ? lower : std::nextafter(x, -HUGE_VALF);
}

float above(float x) {
    // For x = 16777216 the sum 16777217 has no float and rounds back to x, so the next float,
    // 16777218, is returned.
    const float upper = x + 1;
    return upper > x ? upper : std::nextafter(x, HUGE_VALF);
}

} // namespace

// Level 40 with window 400 gives −160..240. A negative window arrives reversed: level 100 with
// window −50 gives 125 and 75, which the swaps turn into 75..125, so GetWindow then returns 50.
LevelWindow::LevelWindow(float level, float window) {
    const float a = static_cast<float>(double(level) - double(window) * 0.5);
    const float b = static_cast<float>(double(level) + double(window) * 0.5);
    m_DefaultLowerBound = a;
    m_DefaultUpperBound = b;
    if (m_DefaultLowerBound > m_DefaultUpperBound)
        std::swap(m_DefaultLowerBound, m_DefaultUpperBound);
    // The default bounds are opened here because EnsureConsistency does not touch them. Level 100
    // with window 0 gives the default 99..100.
    if (m_DefaultLowerBound == m_DefaultUpperBound)
        m_DefaultLowerBound = below(m_DefaultLowerBound);
    m_LowerWindowBound = a;
    m_UpperWindowBound = b;
    if (m_LowerWindowBound > m_UpperWindowBound)
        std::swap(m_LowerWindowBound, m_UpperWindowBound);
    // Has to precede EnsureConsistency, which would otherwise clamp the window into the initial
    // range. Level 5000 with window 400 raises the range maximum to 5200; without this step both
    // bounds would be cut to 4096.
    WidenRangeToWindow();
    EnsureConsistency();
}

LevelWindow::LevelWindow(const LevelWindow& other) = default;

LevelWindow::~LevelWindow() = default;

// An exact comparison that includes the range, the default bounds and the fixed flag, so two
// objects showing the same window can still differ.
bool LevelWindow::operator==(const LevelWindow& other) const {
    return m_LowerWindowBound == other.m_LowerWindowBound && m_UpperWindowBound == other.m_UpperWindowBound &&
           m_RangeMin == other.m_RangeMin && m_RangeMax == other.m_RangeMax &&
           m_DefaultLowerBound == other.m_DefaultLowerBound &&
           m_DefaultUpperBound == other.m_DefaultUpperBound && m_Fixed == other.m_Fixed;
}

bool LevelWindow::operator!=(const LevelWindow& other) const {
    return !(*this == other);
}

LevelWindow& LevelWindow::operator=(const LevelWindow& other) {
    if (this != &other) {
        m_LowerWindowBound = other.m_LowerWindowBound;
        m_UpperWindowBound = other.m_UpperWindowBound;
        m_RangeMin = other.m_RangeMin;
        m_RangeMax = other.m_RangeMax;
        m_DefaultLowerBound = other.m_DefaultLowerBound;
        m_DefaultUpperBound = other.m_DefaultUpperBound;
        m_Fixed = other.m_Fixed;
    }
    return *this;
}

float LevelWindow::GetLevel() const {
    const float width = m_UpperWindowBound - m_LowerWindowBound;
    return static_cast<float>(double(m_LowerWindowBound) + double(width) * 0.5);
}

float LevelWindow::GetWindow() const {
    return m_UpperWindowBound - m_LowerWindowBound;
}

void LevelWindow::SetRangeMinMax(float min, float max) {
    if (m_Fixed)
        return;
    // Tested before anything is stored: a NaN compares false with every number, so the sorting and
    // clamping in EnsureConsistency would let it through.
    if (!std::isfinite(min) || !std::isfinite(max)) {
        QEN_LOG_WARNING << "LevelWindow::SetRangeMinMax: range " << min << " to " << max
                        << " is not finite; the range stays " << m_RangeMin << " to " << m_RangeMax << ".";
        return;
    }
    m_RangeMin = min;
    m_RangeMax = max;
    EnsureConsistency();
}

void LevelWindow::SetToMaxWindowSize() {
    if (m_Fixed)
        return;
    // With the range −2048..4096 the window becomes 6144 and the level 1024. The default bounds
    // are left alone.
    m_LowerWindowBound = m_RangeMin;
    m_UpperWindowBound = m_RangeMax;
    if (m_LowerWindowBound > m_UpperWindowBound)
        std::swap(m_LowerWindowBound, m_UpperWindowBound);
    WidenRangeToWindow();
    EnsureConsistency();
}

void LevelWindow::WidenRangeToWindow() {
    if (m_LowerWindowBound < m_RangeMin)
        m_RangeMin = m_LowerWindowBound;
    if (m_UpperWindowBound > m_RangeMax)
        m_RangeMax = m_UpperWindowBound;
}

// The range is put in order first, since the window is then clamped against it. Each window bound
// is tested against both limits because the whole window may lie outside the range.
void LevelWindow::EnsureConsistency() {
    if (m_RangeMin > m_RangeMax)
        std::swap(m_RangeMin, m_RangeMax);
    // A range of 0..0 becomes −1..0. A window of 0..255 is then clamped to 0..0 and opened below
    // to −1..0.
    if (m_RangeMin == m_RangeMax)
        m_RangeMin = below(m_RangeMax);
    if (m_LowerWindowBound > m_UpperWindowBound)
        std::swap(m_LowerWindowBound, m_UpperWindowBound);
    if (m_LowerWindowBound < m_RangeMin)
        m_LowerWindowBound = m_RangeMin;
    if (m_UpperWindowBound < m_RangeMin)
        m_UpperWindowBound = m_RangeMin;
    if (m_LowerWindowBound > m_RangeMax)
        m_LowerWindowBound = m_RangeMax;
    if (m_UpperWindowBound > m_RangeMax)
        m_UpperWindowBound = m_RangeMax;
    if (m_LowerWindowBound == m_UpperWindowBound) {
        // A window collapsed on the range minimum opens upwards, any other downwards, so that it
        // opens towards the range. Window 0..255 becomes 300..301 in the range 300..1000, and
        // −51..−50 in the range −100..−50.
        if (m_LowerWindowBound == m_RangeMin)
            m_UpperWindowBound = above(m_UpperWindowBound);
        else
            m_LowerWindowBound = below(m_LowerWindowBound);
    }
}

} // namespace kova
