// The search of this process's memory through /proc/self/mem: a page unmapped meanwhile reads as an
// error there instead of faulting.
#include "support/qenProcessMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qen::test {

namespace {

constexpr size_t Chunk = size_t(1) << 20;
constexpr unsigned long long LargestMapping = 1ull << 30;

// The position of the masked needle in the bytes, or npos.
size_t findMasked(const unsigned char* bytes, size_t length, const std::string& masked) {
    if (masked.empty() || length < masked.size())
        return std::string::npos;
    const unsigned char first = static_cast<unsigned char>(masked[0]) ^ MaskedSecret::Mask;
    for (size_t at = 0; at + masked.size() <= length;) {
        const void* found = std::memchr(bytes + at, first, length - masked.size() + 1 - at);
        if (!found)
            return std::string::npos;
        at = size_t(static_cast<const unsigned char*>(found) - bytes);
        size_t i = 1;
        while (i < masked.size() &&
               (bytes[at + i] ^ MaskedSecret::Mask) == static_cast<unsigned char>(masked[i]))
            ++i;
        if (i == masked.size())
            return at;
        ++at;
    }
    return std::string::npos;
}

// Zeros the stack below the caller's frame. What lies there belongs to calls that have returned
// (a library's spilled registers or scratch buffers) and the next deep call overwrites it; the
// copies a promise is about (live frames, the heap, freed blocks) are left for the search.
__attribute__((noinline)) void scrubDeadStack() {
    volatile unsigned char below[256 * 1024];
    explicit_bzero(const_cast<unsigned char*>(below), sizeof below);
}

} // namespace

MaskedSecret::MaskedSecret(size_t length) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    for (size_t i = 0; i < length; ++i)
        m_masked += char(alphabet[entropy() % (sizeof alphabet - 1)] ^ Mask);
}

std::string MaskedSecret::plain() const {
    std::string text = m_masked;
    for (char& c : text)
        c = char(c ^ Mask);
    return text;
}

bool MaskedSecret::foundIn(std::string_view text) const {
    return findMasked(reinterpret_cast<const unsigned char*>(text.data()), text.size(), m_masked) !=
           std::string::npos;
}

void wipe(std::string& text) {
    explicit_bzero(text.data(), text.size());
    text.clear();
}

bool processMemoryHolds(const MaskedSecret& secret) {
    scrubDeadStack();
    const std::string& masked = secret.masked();
    // The buffer lies outside the heap and is zeroed before it goes: a hit ends the search, so it
    // never holds a copy of the secret while its own mapping is searched.
    const size_t overlap = masked.size();
    void* mapped = mmap(nullptr, Chunk + overlap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return true;
    auto* buffer = static_cast<unsigned char*>(mapped);
    const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    FILE* maps = std::fopen("/proc/self/maps", "re");
    bool found = memory < 0 || !maps;
    char line[512];
    while (!found && maps && std::fgets(line, sizeof line, maps)) {
        unsigned long long start = 0, end = 0;
        char permissions[8] = {};
        if (std::sscanf(line, "%llx-%llx %7s", &start, &end, permissions) != 3)
            continue;
        if (permissions[0] != 'r' || permissions[1] != 'w' || permissions[3] != 'p' ||
            end - start > LargestMapping || start == reinterpret_cast<uintptr_t>(mapped))
            continue;
        size_t carried = 0;
        for (unsigned long long at = start; at < end && !found;) {
            const size_t want = size_t(std::min<unsigned long long>(Chunk, end - at));
            const ssize_t got = pread(memory, buffer + carried, want, off_t(at));
            if (got <= 0)
                break;
            const size_t length = carried + size_t(got);
            found = findMasked(buffer, length, masked) != std::string::npos;
            // The end of this chunk, so that a secret across two chunks is found too.
            carried = std::min(length, overlap - 1);
            std::memmove(buffer, buffer + length - carried, carried);
            at += static_cast<unsigned long long>(got);
        }
    }
    if (maps)
        std::fclose(maps);
    if (memory >= 0)
        close(memory);
    explicit_bzero(buffer, Chunk + overlap);
    munmap(mapped, Chunk + overlap);
    return found;
}

} // namespace qen::test
