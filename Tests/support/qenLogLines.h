// qen::test::LogLines: collects the lines that the log back end's signal sends while it lives
// (level, and the text as sent, level prefix such as "[WARNING] " included), whichever thread
// emits them; the back end's mutex, which the signal is sent under, also guards the collection.
#pragma once

#include "core/system/qenLogBackendInternals.h"
#include "core/system/qenLogging.h"

#include <string>
#include <string_view>
#include <vector>

namespace qen::test {

class LogLines {
public:
    struct Line {
        int level;
        std::string text;
    };

    LogLines() {
        m_registered = LogBackend::getBackend() == nullptr;
        LogBackend::registerBackend(false);
        m_backend = LogBackend::getBackend();
        m_backend->connect([this](int level, const char* text) { m_lines.push_back({level, text}); });
    }
    // Leaves the back end as it found it: unregistered, or registered without receivers.
    ~LogLines() {
        if (m_registered)
            LogBackend::unregisterBackend();
        else
            m_backend->clear();
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<Line> lines() {
        MutexLock lock(m_backend->mutex);
        return m_lines;
    }
    void clear() {
        MutexLock lock(m_backend->mutex);
        m_lines.clear();
    }
    // The lines at `level` whose text contains `part`.
    int count(int level, std::string_view part) {
        int found = 0;
        for (const Line& line : lines())
            found += line.level == level && line.text.find(part) != std::string::npos;
        return found;
    }

private:
    LogBackendInternals* m_backend = nullptr;
    bool m_registered = false;
    std::vector<Line> m_lines;
};

} // namespace qen::test
