// FuzzInputReader: the fuzzer's bytes read as a program by the targets that build their input
// from it. Past the end every read gives zeros or nothing, so a short input is still a program.
#pragma once

#include "core/types/qenItem.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

struct FuzzInputReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    // Up to n bytes (fewer at the end).
    std::string bytes(size_t n) {
        n = std::min(n, size - pos);
        std::string out(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return out;
    }
};

// The item with raw bytes appended after its elements: a malformed tail the reader must survive.
inline qen::Item withRawTail(const qen::Item& item, const std::string& tail) {
    std::string bytes(reinterpret_cast<const char*>(item.data()), item.length());
    bytes += tail;
    qen::Item grown;
    grown.setData(bytes.data(), uint32_t(bytes.size()));
    return grown;
}
