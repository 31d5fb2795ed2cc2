// qen::GadgetOscilloscope: samples to peak columns, the wall-clock scrolling, and the bars.
#include "core/gui/qenGadgetOscilloscope.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qen {

namespace {

// One and two channels of signed 16-bit samples.
constexpr FormatID MonoS16 = 103;
constexpr FormatID StereoS16 = 123;

int16_t readSample(const unsigned char* p) {
    // Copied bytewise, because a byte pointer promises no alignment for int16_t; the samples are
    // read in the machine's own byte order.
    int16_t s;
    std::memcpy(&s, p, sizeof s);
    return s;
}

} // namespace

GadgetOscilloscope::GadgetOscilloscope()
    : m_columns(VisibleColumns) {}

GadgetOscilloscope::~GadgetOscilloscope() = default;

uint8_t GadgetOscilloscope::level(int16_t sample) {
    // The magnitude is taken as a float because -32768 has no positive int16_t; it gives exactly 1
    // and so 255. The square root lifts quiet sounds: 8192 is a quarter of full scale but gives
    // 127.
    const float magnitude = std::min(std::fabs(float(sample)) / 32768.0f, 1.0f);
    return uint8_t(255.0f * std::sqrt(magnitude));
}

void GadgetOscilloscope::fillBuffer(FormatID format, const unsigned char* samples, unsigned int count) {
    if (count == 0)
        return;
    // Before the owner sets a rate a sample frame would last forever; the samples are dropped.
    if (m_sampleRate <= 0)
        return;
    const bool readsSamples = format == MonoS16 || format == StereoS16;
    if (readsSamples && !samples) {
        QEN_LOG_WARNING << "oscilloscope: " << count << " sample frames without samples";
        return;
    }
    // Milliseconds per sample frame: 0.125 at 8000 Hz, so 200 frames fill a column. An unfinished
    // column stays in m_column and m_timeLeftInColumn for the next call.
    const float step = 1000.0f / float(m_sampleRate);
    for (unsigned int i = 0; i < count; ++i) {
        if (format == StereoS16) {
            m_column.left = std::max(m_column.left, level(readSample(samples)));
            m_column.right = std::max(m_column.right, level(readSample(samples + 2)));
            samples += 4;
        } else if (format == MonoS16) {
            const uint8_t l = level(readSample(samples));
            m_column.left = std::max(m_column.left, l);
            m_column.right = std::max(m_column.right, l);
            samples += 2;
        }
        m_timeLeftInColumn -= step;
        if (m_timeLeftInColumn <= 0) {
            // Adding instead of resetting carries the overshoot on, so columns keep to 25 ms on
            // average: at 44100 Hz one lasts 1102.5 frames.
            m_timeLeftInColumn += ColumnMilliseconds;
            // With 120 columns already held, the new one lies beyond the drawn range until onTimer
            // drops one from the front.
            m_columns.push_back(m_column);
            m_column = Column();
        }
    }
}

void GadgetOscilloscope::clearBuffer() {
    m_columns.assign(VisibleColumns, Column());
}

void GadgetOscilloscope::onTouch(TouchState* t) {
    Gadget::onTouch(t);
}

void GadgetOscilloscope::onTimer(float) {
    const uint32_t now = internal::g_system ? internal::g_system->getTime() : 0;
    // Unsigned subtraction stays right when the millisecond clock wraps. The first call adds the
    // whole clock value; the loop below discards what is left of it on reaching 120 columns.
    m_scrollTime += now - m_lastTickTime;
    m_lastTickTime = now;
    while (m_scrollTime >= uint32_t(ColumnMilliseconds)) {
        // Never fewer than the visible columns: a pause in the samples stops the scrolling.
        if (m_columns.size() <= size_t(VisibleColumns)) {
            // Waiting time is not saved up, or the next columns to arrive would be dropped in a
            // burst.
            m_scrollTime = 0;
            break;
        }
        m_columns.pop_front();
        m_scrollTime -= uint32_t(ColumnMilliseconds);
    }
}

void GadgetOscilloscope::onLayout() {
    m_plotRect = m_bounds;
    m_centerLineRect = m_plotRect;
    const float p = internal::g_system ? float(internal::g_system->getTheme()->m_pixelScale) : 1.0f;
    const float h = m_plotRect.height();
    if (h > p) {
        m_centerLineRect.leftTop.y += (h - p) / 2;
        m_centerLineRect.rightBottom.y -= (h - p) / 2;
    }
}

void GadgetOscilloscope::onRender(Renderer* r) {
    Gadget::onRender(r);
    if (!r)
        return;
    RectActor bar;
    bar.m_color = ColorPreset::Gray;
    const float x0 = m_plotRect.leftTop.x, y0 = m_plotRect.leftTop.y, y1 = m_plotRect.rightBottom.y;
    const float w = m_plotRect.width();
    const float inset = w / 960.0f;
    const float top = y0 + inset;
    const float H = (y1 - inset) - top;
    const float columnWidth = w / float(VisibleColumns);
    int i = 0;
    for (const Column& c : m_columns) {
        if (i >= VisibleColumns)
            break;
        // Left rises from the centre and right falls from it: level 255 gives 0 and 1, the full
        // height, and level 0 gives 0.5 for both, an empty bar.
        const float up = 0.5f - float(c.left) / 510.0f;
        const float down = 0.5f + float(c.right) / 510.0f;
        // Sent again in each pass while the last drawn column is loud, and from inside the loop
        // over m_columns, so a receiver must not add or remove columns.
        if (i == VisibleColumns - 1 && up < 0.25f)
            signalLevelHigh.send();
        const float x = x0 + float(i) * columnWidth;
        bar.m_bounds = Rect{Float2(x, top + H * up), Float2(x + columnWidth, top + H * down)};
        if (!r->isClipEmpty())
            bar.onRender(r);
        ++i;
    }
    bar.m_color = ColorPreset::BrightGray;
    // Drawn last, so that it lies over the bars and shows even in silence.
    bar.m_bounds = m_centerLineRect;
    if (!r->isClipEmpty())
        bar.onRender(r);
}

} // namespace qen
