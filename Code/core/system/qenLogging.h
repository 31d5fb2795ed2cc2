// Log statements and the log back end.
//
// A statement (qen::logging::MessageStream, usually made by the QEN_LOG macros) collects text
// like an output stream and emits exactly one line when it ends: to standard output, behind
// the time since the back end was registered, and to the back end's signal.
#pragma once

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace qen {

namespace logging {

enum Level : int { Info = 0, Warning = 1, Error = 2, Assert = 3, Fatal = 4 };

// Mask bits of a statement: bit 0 selects the "<%7.3f> " time form and history list 1,
// bit 1 history list 2. Every statement of the program passes Program; Suppressed emits nothing.
inline constexpr int Program = 2;
inline constexpr int Suppressed = -1;

class MessageStream {
public:
    MessageStream(const char* file, int level, int line, int mask);
    ~MessageStream(); // emits the line
    MessageStream(const MessageStream&) = delete;
    MessageStream& operator=(const MessageStream&) = delete;

    template <class T>
    MessageStream& operator<<(const T& value) {
        if (m_mask != Suppressed)
            m_stream << value;
        return *this;
    }
    // A null text prints "(null)".
    MessageStream& operator<<(const char* text);
    MessageStream& operator<<(char* text) { return *this << static_cast<const char*>(text); }
    MessageStream& operator<<(std::ostream& (*manipulator)(std::ostream&));
    MessageStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&));

    const char* file() const { return m_file; }
    int line() const { return m_line; }

private:
    // Collects the text in an inline area first, so short lines cost no allocation.
    class TextBuffer : public std::streambuf {
    public:
        TextBuffer();
        std::string_view text();

    protected:
        int_type overflow(int_type character) override;
        std::streamsize xsputn(const char* data, std::streamsize count) override;

    private:
        char m_inline[240];
        std::string m_spill;
    };

    const char* m_file;
    int m_level;
    int m_line;
    int m_mask;
    TextBuffer m_buffer;
    std::ostream m_stream;
};

// The level prefix of a line: "" for information, "[WARNING] ", "[ERROR] ", ...
const char* levelPrefix(int level);

} // namespace logging

class LogBackendInternals;

class LogBackend {
public:
    // Creates the back end unless one exists (its clock starts now), then sets keepHistory.
    static void registerBackend(bool keepHistory);
    // Frees the back end, its histories and its connections; statements then print untimed.
    static void unregisterBackend();
    // The registered back end, or null.
    static LogBackendInternals* getBackend();
};

} // namespace qen

#define QEN_LOG(level) ::qen::logging::MessageStream(__FILE__, (level), __LINE__, ::qen::logging::Program)
#define QEN_LOG_INFO QEN_LOG(::qen::logging::Info)
#define QEN_LOG_WARNING QEN_LOG(::qen::logging::Warning)
#define QEN_LOG_ERROR QEN_LOG(::qen::logging::Error)
#define QEN_LOG_ASSERT QEN_LOG(::qen::logging::Assert)
#define QEN_LOG_FATAL QEN_LOG(::qen::logging::Fatal)
