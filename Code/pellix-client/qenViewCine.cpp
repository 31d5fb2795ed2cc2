// qen::View: the per-frame tick (download restart and DICOM cine) and the cine timeline's slider.
// A film plays the slices of the shown series as frames of one constant duration, looping or
// sweeping back and forth; the shell's timeline shows the active view's film.
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetTimeline.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo/qenDatumExtDICOM.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qen {

namespace {

// The DICOM tag (0018,1063) Frame Time, in milliseconds.
constexpr uint32_t TagFrameTime = 0x00181063;

// Bounds of the frame duration (ms): derived from the slice count, and read from Frame Time.
constexpr int DerivedMinimum = 33;
constexpr int DerivedMaximum = 1000;
constexpr int FrameTimeMinimum = 1;
constexpr int FrameTimeMaximum = 3000;
// A film of n slices lasts about this long when the series gives no frame time.
constexpr int FilmLength = 8000;
// The one frame of a series of fewer than two slices.
constexpr int SingleFrameDuration = 1000;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading decimal integer of text after blanks and an optional sign, saturated a little
// beyond `cap` so that no number of digits can overflow; 0 when no digit follows.
long long leadingInteger(const char* text, long long cap) {
    while (isBlank(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > cap)
            return negative ? -cap - 1 : cap + 1;
    }
    return negative ? -value : value;
}

uint32_t frameTime() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

} // namespace

int View::cineFrameDuration(int slices, const char* frameTimeText) {
    if (slices < 2)
        return SingleFrameDuration;
    if (!frameTimeText || !*frameTimeText)
        return std::clamp(FilmLength / slices, DerivedMinimum, DerivedMaximum);
    const long long read = leadingInteger(frameTimeText, FrameTimeMaximum);
    return int(std::clamp<long long>(read, FrameTimeMinimum, FrameTimeMaximum));
}

int View::cineStep(int mode, bool& forward, int time, int delta, int duration) {
    if (mode != 1 && mode != 2)
        return time;
    if (duration <= 0)
        return 0;
    // A clock that ran backwards moves nothing; a stall of many films counts only its rest, so
    // the film never spins once per duration.
    const long long d = duration;
    long long step = std::max(delta, 0);
    long long t = std::clamp<long long>(time, 0, d);
    if (mode == 1) {
        step %= d;
        t += step;
        while (t >= d)
            t -= d;
        return int(t);
    }
    step %= 2 * d;
    t += forward ? step : -step;
    // With the step below two durations, at most two turns bring the time back into [0, D].
    for (int turn = 0; turn < 3; ++turn) {
        if (forward && t >= d) {
            t = 2 * d - t;
            forward = false;
        } else if (!forward && t < 0) {
            t = -t;
            forward = true;
        } else {
            break;
        }
    }
    return int(std::clamp<long long>(t, 0, d));
}

int View::cinePausedTime(const Timeline& timeline, int slice) {
    const long long start = timeline.timeFromFrame(slice);
    const long long next =
        slice < timeline.getFrameCount() ? timeline.timeFromFrame(slice + 1) : timeline.getTotalTime();
    return int((start + next) >> 1);
}

void View::setCineRunning(bool running) {
    // A film that starts runs from where it stands, not by the time it stood still.
    if (running && !m_cineRunning)
        m_lastCineStep = int(frameTime());
    m_cineRunning = running;
}

void View::invokeApplicationTick() {
    if (Datum* datum = m_datum.get())
        if (datum->ext->image && !datum->isLocalComplete() && datum->downloadMask == 0)
            datum->startDownload(-1);
    animateDicomCine();
}

void View::animateDicomCine() {
    const uint32_t now = frameTime();
    const int slices = m_renderWindow->kovaGetNumberOfSlices();
    String frameTimeText;
    if (m_datum && m_datum->ext->dicom)
        frameTimeText = m_datum->ext->dicom->getExtraTagAsString(TagFrameTime);
    m_timeline.initializeWithConstantTimeFrames(std::max(slices, 1),
                                                cineFrameDuration(slices, frameTimeText.c_str()));
    const int duration = m_timeline.getTotalTime();

    if (m_cineRunning) {
        m_cineShown = true;
        if (internal::g_system)
            internal::g_system->changeStamp = now;
        // Signed, so a clock that went back gives a negative step, which stands still.
        const int delta = int32_t(now - uint32_t(m_lastCineStep));
        m_cineTime = cineStep(m_cineMode, m_sweepForward, m_cineTime, delta, duration);
        m_renderWindow->kovaSetCurrentSlicePosition(m_timeline.frameFromTime(m_cineTime));
    }
    if (m_shell && m_shell->getActiveView() == this) {
        if (!m_cineRunning)
            m_cineTime = cinePausedTime(m_timeline, m_renderWindow->kovaGetCurrentSlicePosition());
        showCineState();
    }
    m_lastCineStep = int(now);
}

void View::slotSetTime(float, float time, float) {
    if (!m_shell || m_shell->getActiveView() != this)
        return;
    if (!std::isfinite(time))
        return;
    // Truncated, and held within int before the conversion.
    const float bounded = std::clamp(time, -2147483520.0f, 2147483520.0f);
    m_cineTime = int(bounded);
    m_renderWindow->kovaSetCurrentSlicePosition(m_timeline.frameFromTime(m_cineTime));
    showCineState();
}

void View::showCineState() {
    if (GadgetTimeline* timeline = m_shell ? m_shell->getTimeline() : nullptr)
        timeline->setTime(m_cineRunning, m_cineMode == 2, m_cineTime, m_timeline.getTotalTime());
}

} // namespace qen
