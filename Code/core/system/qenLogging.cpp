// Log statements: collecting the text, trimming it, and emitting it as one line.
#include "core/system/qenLogging.h"

#include "core/system/qenLogBackendInternals.h"
#include "core/system/qenSystem.h"

#include <cstdio>
#include <cstring>

namespace qen {

namespace {

// Turns each log statement into one line on standard output and, once a back end is registered,
// passes that line to its receivers and histories. A MessageStream gathers the text in its
// TextBuffer, and its destructor hands the result to emit, which trims, times and writes it.
// g_backend is read without a lock, so registration belongs before other threads log and
// unregistration after they have stopped.
LogBackendInternals* g_backend = nullptr;

// Set while this thread emits a line under the back end's mutex: a statement made by a
// receiver of the back end's signal would otherwise deadlock on that mutex.
thread_local bool t_emitting = false;

bool isTrailingBlank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\n' || c == '\r';
}

// Only the view shrinks; nothing is copied. "done \n" becomes "done", breaks inside the text stay,
// and a text of blanks alone becomes empty.
std::string_view trimTrailingBlanks(std::string_view text) {
    while (!text.empty() && isTrailingBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// One locked stdio sequence per line, so lines from threads without a back end stay whole.
void writeLine(const char* time, const char* prefix, std::string_view text) {
    flockfile(stdout);
    std::fputs(time, stdout);
    std::fputs(prefix, stdout);
    // The view need not end in a null character, so its length is passed along.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

// The caller holds the back end's mutex, since reading the clock also advances its state. With
// mask 2, 12345 ms gives "[ 12.345] ".
void formatTime(char (&out)[32], LogBackendInternals& backend, int mask) {
    const double seconds = double(backend.clock.getTime()) * 0.001;
    std::snprintf(out, sizeof out, (mask & 1) ? "<%7.3f> " : "[%7.3f] ", seconds);
}

void emit(int level, int mask, std::string_view collected) {
    // Suppressed is -1, which has all bits set and would pass both history tests below.
    if (mask == logging::Suppressed)
        return;
    const std::string_view text = trimTrailingBlanks(collected);
    const char* prefix = logging::levelPrefix(level);
    LogBackendInternals* backend = g_backend;
    if (!backend) {
        writeLine("", prefix, text);
        return;
    }
    char time[32];
    if (t_emitting) {
        // Nested statement from a receiver: this thread already holds the mutex.
        formatTime(time, *backend, mask);
        writeLine(time, prefix, text);
        return;
    }
    MutexLock lock(backend->mutex);
    // Set and cleared while the mutex is held, so the flag is true only on the thread that owns
    // it.
    t_emitting = true;
    formatTime(time, *backend, mask);
    writeLine(time, prefix, text);
    // The joined string costs an allocation, so it is built only when a receiver or a history will
    // take it.
    if (backend->isConnected() || backend->keepHistory) {
        const std::string line = std::string(prefix).append(text);
        backend->send(level, line.c_str());
        if (backend->keepHistory && (mask & 1))
            backend->history1.push_back({System::getUTCDateTimeStatic(), line});
        if (backend->keepHistory && (mask & 2))
            backend->history2.push_back({System::getUTCDateTimeStatic(), line});
    }
    t_emitting = false;
}

} // namespace

namespace logging {

const char* levelPrefix(int level) {
    switch (level) {
    case Warning:
        return "[WARNING] ";
    case Error:
        return "[ERROR] ";
    case Assert:
        return "[ASSERT] ";
    case Fatal:
        return "[FATAL] ";
    default:
        return "";
    }
}

MessageStream::TextBuffer::TextBuffer() {
    setp(m_inline, m_inline + sizeof m_inline);
}

// Spilled text is older than what the inline area holds, so the rest is appended behind it.
// Resetting the area keeps a second call from appending it twice. The view lasts until the next
// write.
std::string_view MessageStream::TextBuffer::text() {
    if (m_spill.empty())
        return {pbase(), size_t(pptr() - pbase())};
    m_spill.append(pbase(), size_t(pptr() - pbase()));
    setp(m_inline, m_inline + sizeof m_inline);
    return m_spill;
}

// Runs when a single character finds the inline area full: the area moves to m_spill, then the
// character follows. Returning anything but eof tells the stream that the write succeeded.
MessageStream::TextBuffer::int_type MessageStream::TextBuffer::overflow(int_type character) {
    m_spill.append(pbase(), size_t(pptr() - pbase()));
    setp(m_inline, m_inline + sizeof m_inline);
    if (!traits_type::eq_int_type(character, traits_type::eof()))
        m_spill.push_back(traits_type::to_char_type(character));
    return traits_type::not_eof(character);
}

// With 200 characters held and 50 arriving, only 40 of the 240 are free, so all 250 go to m_spill
// and the inline area starts empty.
std::streamsize MessageStream::TextBuffer::xsputn(const char* data, std::streamsize count) {
    if (count <= epptr() - pptr()) {
        std::memcpy(pptr(), data, size_t(count));
        pbump(int(count));
        return count;
    }
    m_spill.append(pbase(), size_t(pptr() - pbase()));
    m_spill.append(data, size_t(count));
    setp(m_inline, m_inline + sizeof m_inline);
    return count;
}

MessageStream::MessageStream(const char* file, int level, int line, int mask)
    : m_file(file)
    , m_level(level)
    , m_line(line)
    , m_mask(mask)
    , m_stream(&m_buffer) {}

MessageStream::~MessageStream() {
    emit(m_level, m_mask, m_buffer.text());
}

MessageStream& MessageStream::operator<<(const char* text) {
    if (m_mask != Suppressed)
        m_stream << (text ? text : "(null)");
    return *this;
}

MessageStream& MessageStream::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    if (m_mask != Suppressed)
        manipulator(m_stream);
    return *this;
}

MessageStream& MessageStream::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    if (m_mask != Suppressed)
        manipulator(m_stream);
    return *this;
}

} // namespace logging

void LogBackend::registerBackend(bool keepHistory) {
    if (!g_backend)
        g_backend = new LogBackendInternals;
    g_backend->keepHistory = keepHistory;
}

void LogBackend::unregisterBackend() {
    delete g_backend;
    g_backend = nullptr;
}

LogBackendInternals* LogBackend::getBackend() {
    return g_backend;
}

} // namespace qen
