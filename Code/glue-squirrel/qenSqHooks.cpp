// The engine hooks of qenSq::VM: print and error output, compiler errors and the report of an
// uncaught run-time error, all written to the framework log under "Code/core/vm/qenSq".
//
// Script strings may hold patient text, so the report shows a string local with at most 256
// bytes and its control characters escaped, and hides the value of a local whose name marks a
// secret. The whole report is capped at 64 KiB: a runaway recursion would otherwise log its
// every level.
#include "glue-squirrel/qenSqVM.h"

#include "core/system/qenLogging.h"
#include "core/types/qenString.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <strings.h>

namespace qenSq {

namespace {

constexpr const char* LogSource = "Code/core/vm/qenSq";
constexpr size_t PrintBufferSize = 2048;
constexpr size_t ShownStringBytes = 256;
constexpr size_t ReportLimit = 64 * 1024;
constexpr int LocalLevels = 10;
constexpr const char* Ellipsis = "\xE2\x80\xA6"; // U+2026

void log(int level, std::string_view text) {
    qen::logging::MessageStream(LogSource, level, __LINE__, qen::logging::Program) << text;
}

// The length of `text` without a UTF-8 sequence that its end cuts short.
size_t completeUTF8Length(const char* text, size_t length) {
    for (size_t back = 1; back <= 4 && back <= length; ++back) {
        const unsigned char c = static_cast<unsigned char>(text[length - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead byte
        const size_t needed = c < 0x80             ? 1
                              : (c & 0xE0) == 0xC0 ? 2
                              : (c & 0xF0) == 0xE0 ? 3
                              : (c & 0xF8) == 0xF0 ? 4
                                                   : 1;
        return back < needed ? length - back : length;
    }
    return length;
}

void logFormatted(int level, const char* format, va_list arguments) {
    char buffer[PrintBufferSize];
    const int formatted = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (formatted < 0)
        return;
    size_t length = size_t(formatted);
    if (length >= sizeof buffer)
        length = completeUTF8Length(buffer, sizeof buffer - 1);
    log(level, std::string_view(buffer, length));
}

// Local names whose values never reach the log, in any letter case.
bool isSecretName(const char* name) {
    for (const char* secret : {"password", "pin", "secret", "token"}) {
        if (strcasecmp(name, secret) == 0)
            return true;
    }
    return false;
}

// At most ShownStringBytes bytes (never half a character), with control characters, the quote
// and the backslash escaped; "…" after the quotes marks a cut.
std::string shownString(const char* text, size_t length) {
    const size_t shown = length > ShownStringBytes ? completeUTF8Length(text, ShownStringBytes) : length;
    std::string out = "\"";
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    if (shown < length)
        out += Ellipsis;
    return out;
}

// The report line of the local on top of the stack.
qen::String localLine(SQVM* vm, const char* name) {
    if (isSecretName(name))
        return qen::String::format("* [%s] <hidden>\n", name);
    switch (sq_gettype(vm, -1)) {
    case OT_NULL:
        return qen::String::format("* [%s] NULL\n", name);
    case OT_INTEGER: {
        SQInteger value = 0;
        sq_getinteger(vm, -1, &value);
        return qen::String::format("* [%s] INTEGER %lld\n", name, static_cast<long long>(value));
    }
    case OT_FLOAT: {
        SQFloat value = 0;
        sq_getfloat(vm, -1, &value);
        return qen::String::format("* [%s] FLOAT %.14g\n", name, static_cast<double>(value));
    }
    case OT_BOOL: {
        SQBool value = SQFalse;
        sq_getbool(vm, -1, &value);
        return qen::String::format("* [%s] BOOL %s\n", name, value ? "true" : "false");
    }
    case OT_STRING: {
        const SQChar* value = "";
        sq_getstring(vm, -1, &value);
        const std::string shown = shownString(value, size_t(sq_getsize(vm, -1)));
        return qen::String::format("* [%s] STRING %s\n", name, shown.c_str());
    }
    case OT_TABLE:
        return qen::String::format("* [%s] TABLE\n", name);
    case OT_ARRAY:
        return qen::String::format("* [%s] ARRAY\n", name);
    case OT_CLOSURE:
        return qen::String::format("* [%s] CLOSURE\n", name);
    case OT_NATIVECLOSURE:
        return qen::String::format("* [%s] NATIVECLOSURE\n", name);
    case OT_GENERATOR:
        return qen::String::format("* [%s] GENERATOR\n", name);
    case OT_USERDATA:
        return qen::String::format("* [%s] USERDATA\n", name);
    case OT_USERPOINTER:
        return qen::String::format("* [%s] USERPOINTER\n", name);
    case OT_THREAD:
        return qen::String::format("* [%s] THREAD\n", name);
    case OT_CLASS:
        return qen::String::format("* [%s] CLASS\n", name);
    case OT_INSTANCE:
        return qen::String::format("* [%s] INSTANCE\n", name);
    case OT_WEAKREF:
        return qen::String::format("* [%s] WEAKREF\n", name);
    default:
        return qen::String::format("* [%s] UNKNOWN\n", name);
    }
}

} // namespace

void printfunc(SQVM*, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logFormatted(qen::logging::Info, format, arguments);
    va_end(arguments);
}

void errorfunc(SQVM*, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logFormatted(qen::logging::Error, format, arguments);
    va_end(arguments);
}

void qensq_compiler_error(SQVM*, const char* description, const char* source, SQInteger line,
                          SQInteger column) {
    log(qen::logging::Error, qen::String::format("[SQCOMPILER] %s:%lld:%lld: %s", source ? source : "unknown",
                                                 static_cast<long long>(line), static_cast<long long>(column),
                                                 description ? description : "unknown"));
}

SQInteger qensq_printerror(SQVM* vm) {
    const char* errorText = "unknown";
    if (sq_gettop(vm) >= 2 && sq_gettype(vm, 2) == OT_STRING)
        sq_getstring(vm, 2, &errorText);

    std::string report = "[SQINTERPRETER] ";
    report += errorText;
    report += "\nCALLSTACK:\n";
    SQStackInfos info;
    for (SQInteger level = 1; report.size() <= ReportLimit && SQ_SUCCEEDED(sq_stackinfos(vm, level, &info));
         ++level) {
        report +=
            qen::String::format("* FUNCTION %s() [%s:%lld]\n", info.funcname ? info.funcname : "unknown",
                                info.source ? info.source : "unknown", static_cast<long long>(info.line));
    }
    report += "LOCALS:\n";
    for (SQUnsignedInteger level = 0; level < LocalLevels && report.size() <= ReportLimit; ++level) {
        for (SQUnsignedInteger index = 0; report.size() <= ReportLimit; ++index) {
            const SQChar* name = sq_getlocal(vm, level, index);
            if (!name)
                break;
            report += localLine(vm, name);
            sq_pop(vm, 1);
        }
    }
    if (report.size() > ReportLimit) {
        const size_t ellipsis = std::char_traits<char>::length(Ellipsis);
        report.resize(completeUTF8Length(report.data(), ReportLimit - ellipsis));
        report += Ellipsis;
    }
    log(qen::logging::Error, report);
    return 0;
}

} // namespace qenSq
