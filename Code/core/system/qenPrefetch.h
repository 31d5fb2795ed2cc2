// qen::prefetchBytes: asks the processor for memory a loop will read some steps later, so that a
// walk over many objects waits on memory for several of them at once rather than for each in turn.
#pragma once

namespace qen {

// The cache line size of the processors the client runs on.
inline constexpr int CacheLineBytes = 64;

// Asks for every cache line of the bytes [begin, end), which must not be empty; reads nothing,
// so an address past what is allocated does no harm.
inline void prefetchBytes(const void* begin, const void* end) {
    const char* at = static_cast<const char*>(begin);
    const char* last = static_cast<const char*>(end) - 1;
    for (; at < last; at += CacheLineBytes)
        __builtin_prefetch(at);
    __builtin_prefetch(last);
}

} // namespace qen
