// What the cube codec fuzz targets share: the quiet standard output (every refused stream logs
// a line) and a sink that keeps decoded bytes alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline volatile uint64_t g_cubeSink = 0;

inline void keep(const unsigned char* bytes, size_t length) {
    uint64_t sum = length;
    for (size_t i = 0; i < length; i += 61)
        sum += bytes[i];
    g_cubeSink = g_cubeSink + sum;
}

// QEN_FUZZ_LOG=1 keeps the log lines, to follow one input.
inline void quietLog() {
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return;
}

} // namespace fuzz
