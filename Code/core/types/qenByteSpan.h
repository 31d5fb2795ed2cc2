// qen::ByteSpan and qen::ConstByteSpan: a writable and a read-only view of bytes.
//
// A view is a pointer and an unsigned 32-bit length; it owns nothing. Code that consumes input
// or fills output through a view advances its pointer and shrinks its length.
#pragma once

#include <cstdint>

namespace qen {

struct ByteSpan {
    unsigned char* data = nullptr;
    uint32_t length = 0;
};

struct ConstByteSpan {
    const unsigned char* data = nullptr;
    uint32_t length = 0;
};

} // namespace qen
