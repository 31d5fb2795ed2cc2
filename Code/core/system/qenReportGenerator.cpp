// qen::ReportGenerator: formatting report lines and indenting them.
#include "core/system/qenReportGenerator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qen {

namespace {

// Formats into a stack buffer of 2048 bytes, which holds every ordinary line; a longer line is
// formatted again into a buffer of its own size, so no line is ever cut. An encoding error
// gives an empty line.
template <class Write>
void formatLine(const char* format, va_list arguments, Write write) {
    char buffer[2048];
    va_list retry;
    va_copy(retry, arguments);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length < 0) {
        write("", 0);
    } else if (size_t(length) < sizeof buffer) {
        write(buffer, size_t(length));
    } else {
        std::vector<char> large(size_t(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, retry);
        write(large.data(), size_t(length));
    }
    va_end(retry);
}

} // namespace

void ReportGenerator::writeLine(const char* line, size_t length) {
    // An end() without its begin() leaves the level below 0; such lines start at the margin.
    if (m_indent > 0)
        m_output.append(size_t(m_indent) * 2, ' ');
    m_output.append(line, length);
    m_output.push_back('\n');
}

void ReportGenerator::begin(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    formatLine(format, arguments, [this](const char* line, size_t length) { writeLine(line, length); });
    va_end(arguments);
    ++m_indent;
}

void ReportGenerator::add(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    formatLine(format, arguments, [this](const char* line, size_t length) { writeLine(line, length); });
    va_end(arguments);
}

void ReportGenerator::end() {
    --m_indent;
}

void ReportGenerator::addText(const char* text) {
    if (!text)
        return;
    while (*text) {
        const char* lineEnd = std::strchr(text, '\n');
        if (!lineEnd) {
            writeLine(text, std::strlen(text));
            return;
        }
        writeLine(text, size_t(lineEnd - text));
        text = lineEnd + 1;
    }
}

const char* ReportGenerator::getReport() {
    m_report = m_output;
    return m_report.c_str();
}

} // namespace qen
