// qen::GadgetOscilloscope: the audio-note recorder's scrolling level display. It reduces every
// 25 ms of microphone samples to one column holding each channel's peak level and draws the
// oldest 120 columns (3 seconds) as grey bars around a centre line, dropping columns from the
// front at 25 ms of wall-clock time each.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/rendering/qenRect.h"
#include "core/types/qenFormat.h"
#include "core/types/qenSignal.h"

#include <cstdint>
#include <deque>

namespace qen {

class GadgetOscilloscope : public Gadget {
    QEN_OBJECT(GadgetOscilloscope)
public:
    // Columns drawn: 3 seconds of 25 ms.
    static constexpr int VisibleColumns = 120;
    static constexpr float ColumnMilliseconds = 25.0f;

    // Peak levels 0 to 255 of one column: left (or the single channel) and right (or the same).
    struct Column {
        uint8_t left = 0;
        uint8_t right = 0;
    };

    // 120 empty columns, no sample rate.
    GadgetOscilloscope();
    ~GadgetOscilloscope() override;

    // The children, then the oldest 120 columns as bars and the centre line.
    void onRender(Renderer* r) override;
    void onTouch(TouchState* t) override;
    // Scrolls by the wall-clock time since the last call, keeping at least 120 columns.
    void onTimer(float dt) override;
    // The plot over the bounds and a centre line one device pixel high.
    void onLayout() override;

    // count sample frames of format 103 (mono) or 123 (stereo) 16-bit samples; other formats
    // only let their time pass. Nothing happens for a count of 0, a null pointer, or before a
    // sample rate is set.
    void fillBuffer(FormatID format, const unsigned char* samples, unsigned int count);
    // 120 empty columns.
    void clearBuffer();
    // The level of one sample: 255 × sqrt(|s| / 32768), truncated.
    static uint8_t level(int16_t sample);

    Rect m_plotRect;
    Rect m_centerLineRect;
    // Oldest first.
    std::deque<Column> m_columns;
    // Hz; set by the owner before samples arrive.
    int32_t m_sampleRate = 0;
    uint32_t m_lastTickTime = 0;
    // Time not yet scrolled, in ms.
    uint32_t m_scrollTime = 0;
    // Peaks of the current 25 ms.
    Column m_column;
    float m_timeLeftInColumn = ColumnMilliseconds;
    // The newest drawn column is loud (its left level 128 or more).
    Signal<void()> signalLevelHigh;
};

} // namespace qen
