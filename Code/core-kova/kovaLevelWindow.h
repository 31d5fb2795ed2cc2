// kova::LevelWindow: the scalar interval of an image that is shown as the grey scale (a lower and an
// upper window bound), the range the window may cover, and the default window. After every operation
// the range is a proper interval and the window is not empty; reversed limits are swapped and equal
// ones pulled apart by 1. A range that is not finite (a volume record's bad value) is refused.
#pragma once

namespace kova {

class LevelWindow {
public:
    // The window level ± window/2 (computed in double precision), sorted; the range −2048..4096,
    // widened to take in the window.
    LevelWindow(float level, float window);
    LevelWindow(const LevelWindow& other);
    virtual ~LevelWindow();

    virtual bool operator==(const LevelWindow& other) const;
    virtual bool operator!=(const LevelWindow& other) const;
    virtual LevelWindow& operator=(const LevelWindow& other);

    float GetLevel() const;
    float GetWindow() const;
    float GetLowerWindowBound() const { return m_LowerWindowBound; }
    float GetUpperWindowBound() const { return m_UpperWindowBound; }
    float GetRangeMin() const { return m_RangeMin; }
    float GetRangeMax() const { return m_RangeMax; }
    float GetDefaultLowerBound() const { return m_DefaultLowerBound; }
    float GetDefaultUpperBound() const { return m_DefaultUpperBound; }
    // While fixed, SetRangeMinMax and SetToMaxWindowSize change nothing.
    bool IsFixed() const { return m_Fixed; }
    void SetFixed(bool fixed) { m_Fixed = fixed; }

    // The range becomes min..max (sorted) and the window is clamped into it; the default bounds stay.
    // A limit that is not finite keeps everything as it was and logs a warning.
    void SetRangeMinMax(float min, float max);
    // The window opens over the whole range.
    void SetToMaxWindowSize();

private:
    // Sorts the range and the window, clamps the window into the range and pulls a collapsed range or
    // window apart by 1.
    void EnsureConsistency();
    // Widens the range to take in the window.
    void WidenRangeToWindow();

    float m_LowerWindowBound;
    float m_UpperWindowBound;
    float m_RangeMin = -2048;
    float m_RangeMax = 4096;
    float m_DefaultLowerBound;
    float m_DefaultUpperBound;
    bool m_Fixed = false;
};

} // namespace kova
