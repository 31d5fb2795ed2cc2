// qen::LogRepeatLimit: lets a log line that could repeat on every main-loop step or every packet
// through at most once per interval of frame time. The occurrences held back in between are
// counted, so the line that is written says how many it stands for and none goes unaccounted.
#pragma once

#include <cstdint>

namespace qen {

class LogRepeatLimit {
public:
    explicit LogRepeatLimit(uint32_t intervalMs)
        : m_interval(intervalMs) {}

    // Counts one occurrence at now (frame-clock ms). Returns 0 while the line is held back; else
    // the occurrences the line stands for, this one and those held back since the last line.
    // The first occurrence passes, as does any with force set.
    uint64_t occur(uint32_t now, bool force = false) {
        ++m_heldBack;
        if (m_written && !force && now - m_lastWritten < m_interval)
            return 0;
        m_written = true;
        m_lastWritten = now;
        const uint64_t count = m_heldBack;
        m_heldBack = 0;
        return count;
    }

    // Occurrences counted since the last line that passed.
    uint64_t getHeldBack() const { return m_heldBack; }
    // Starts over: the next occurrence passes as the first did. Returns the occurrences held
    // back since the last line, for the caller to account for.
    uint64_t reset() {
        const uint64_t heldBack = m_heldBack;
        m_written = false;
        m_heldBack = 0;
        return heldBack;
    }

private:
    const uint32_t m_interval;
    uint32_t m_lastWritten = 0;
    uint64_t m_heldBack = 0;
    bool m_written = false;
};

} // namespace qen
