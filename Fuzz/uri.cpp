// Fuzz target for qen::URIParser: arbitrary text (connection addresses and launch URLs come from
// settings, links and the remote) parsed twice into one parser, so the all-or-nothing commit and
// the query keys kept from an earlier parse are exercised as well as the first parse.
#include "net/qenURIParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile uint64_t g_sink = 0;

void touch(const qen::String& text) {
    g_sink = g_sink + text.length();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A failed parse logs a warning; QEN_FUZZ_LOG=1 keeps the lines, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parser takes C text: the input up to its first NUL is the first URI, the rest the second.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string first = input.substr(0, input.find('\0'));
    const std::string second = first.size() < input.size() ? input.substr(first.size() + 1) : std::string();

    qen::URIParser parser;
    for (const std::string* text : {&first, &second}) {
        const qen::String scheme = parser.scheme;
        const qen::String host = parser.host;
        const qen::String port = parser.port;
        const qen::String path = parser.path;
        const auto query = parser.query;
        // A refused text must leave all five parts as they were.
        if (!parser.decodeURI(text->c_str()) &&
            (parser.scheme != scheme || parser.host != host || parser.port != port || parser.path != path ||
             parser.query != query))
            std::abort();
        touch(parser.scheme);
        touch(parser.host);
        touch(parser.port);
        touch(parser.path);
        for (const auto& [key, value] : parser.query) {
            touch(key);
            touch(value);
        }
    }
    return 0;
}
