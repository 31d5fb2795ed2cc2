// qen::ReportGenerator: an indented plain-text report built line by line.
//
// The system singleton and the network host write their state into one when a diagnostic
// report is requested; writers nest sections with begin/end and consult the verbosity.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class ReportGenerator : public Object {
    QEN_OBJECT(ReportGenerator)
public:
    ReportGenerator() = default;

    // Writes a formatted line at the current level, then indents what follows by one level.
    void begin(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes a formatted line at the current level: two blanks per level, the line, a line end.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Goes back one level; writes nothing.
    void end();
    // Writes each line of a multi-line text at the current level, as it stands (no formatting).
    // An empty or null text writes nothing, and a trailing line end adds no empty line.
    void addText(const char* text);

    // The text written so far; valid until the next call or the generator's end.
    const char* getReport();

    void setVerbosity(int verbosity) { m_verbosity = verbosity; }
    int getVerbosity() const { return m_verbosity; }

private:
    void writeLine(const char* line, size_t length);

    String m_output;
    String m_report;
    int32_t m_indent = 0;
    int32_t m_verbosity = 0;
};

} // namespace qen
