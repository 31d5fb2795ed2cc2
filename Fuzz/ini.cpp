// Fuzz target for qen::INIParser: arbitrary bytes written to a file, loaded, and integer and
// text keys read from it, the fixed ones resource packages and the test server use and one named
// by the input's first line, and the keys of every section the input names.
#include "core/io/qenINIParser.h"
#include "core/types/qenSmartPointer.h"

#include <iniparser/iniparser.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile uint64_t g_sink = 0;
// The input lives in a memory file, reached by its /proc path: the parser reads by path, and a
// file on disk would make every run wait for the disk.
int g_file = -1;
std::string g_path;

// iniparser reports syntax errors on standard error; libFuzzer's own reports go there too.
int quiet(const char*, ...) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Warnings about bad values log a line each. QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    iniparser_set_error_callback(quiet);
    g_file = memfd_create("qen-fuzz-ini", 0);
    if (g_file < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    g_path = "/proc/self/fd/" + std::to_string(g_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ftruncate(g_file, 0) != 0 || (size && pwrite(g_file, data, size, 0) != ssize_t(size)))
        std::abort();

    // The first line, lower-cased by iniparser's own rules, names one more key to read.
    const char* bytes = reinterpret_cast<const char*>(data);
    const size_t lineEnd = size_t(std::find(bytes, bytes + size, '\n') - bytes);
    const std::string firstLine(bytes, lineEnd < 64 ? lineEnd : 64);
    const char* keys[] = {"general:priority", "general", ":", "a:b", "section:key:more", firstLine.c_str()};

    qen::SmartPointer<qen::INIParser> parser(new qen::INIParser(g_path.c_str()));
    for (const char* key : keys) {
        unsigned value = 0;
        if (parser->getInteger(key, value, 7))
            g_sink = g_sink + value;
        qen::String text;
        if (parser->getString(key, text, "default"))
            g_sink = g_sink + text.size();
    }
    for (const char* section : {"server", "users", "general", firstLine.c_str()}) {
        qen::Vector<qen::String> names;
        if (!parser->getKeys(section, names))
            continue;
        for (const qen::String& name : names) {
            qen::String text;
            parser->getString(name.c_str(), text, nullptr);
            g_sink = g_sink + text.size();
        }
    }
    return 0;
}
