// Replacement global operator new/delete that count allocations per thread for
// qen::test::AllocationCounter and show every released block to the release hook (set by
// qen::test::FreedSecretWatch) before it goes back. Every form is replaced, so each allocation and its
// release always meet the same allocator.
#include "support/qenAllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

// Every replaced form of new ends in allocate or allocateAligned and every form of delete in
// release or releaseArray, so counting and watching happen in these four places. The totals grow
// only while t_armed is above zero, and an AllocationCounter reports how far they have moved since
// it was made. All of this state is per thread: work done on other threads is not seen.
thread_local int t_armed = 0;
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_bytes = 0;
thread_local const void* t_watched = nullptr;
thread_local std::size_t t_watchedArrayDeletes = 0;
thread_local std::size_t t_watchedOtherDeletes = 0;

void count(std::size_t size) {
    if (t_armed) {
        ++t_allocations;
        t_bytes += size;
    }
}

void* allocate(std::size_t size) {
    count(size);
    // malloc(0) may return null, which operator new would take for a failure, so an empty request
    // gets one byte.
    return std::malloc(size ? size : 1);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    count(size);
    const std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become (100
    // + 63) / 64 * 64 = 128, and 0 bytes become 64.
    const std::size_t rounded = ((size ? size : 1) + align - 1) / align * align;
    return std::aligned_alloc(align, rounded);
}

void release(void* memory) noexcept {
    // Runs before free, while the hook can still read the block's contents.
    if (memory && qen::test::internal::t_beforeRelease)
        qen::test::internal::t_beforeRelease(memory);
    if (t_armed && memory && memory == t_watched)
        ++t_watchedOtherDeletes;
    // free takes blocks from malloc and aligned_alloc alike, so the aligned and sized deletes can
    // drop their extra arguments.
    std::free(memory);
}

void releaseArray(void* memory) noexcept {
    if (memory && qen::test::internal::t_beforeRelease)
        qen::test::internal::t_beforeRelease(memory);
    if (t_armed && memory && memory == t_watched)
        ++t_watchedArrayDeletes;
    std::free(memory);
}

} // namespace

namespace qen::test {

thread_local void (*internal::t_beforeRelease)(void* block) = nullptr;

AllocationCounter::AllocationCounter()
    : m_start(t_allocations)
    , m_startBytes(t_bytes) {
    // A depth rather than a flag, so counters can nest: if the outer one has seen 2 allocations
    // and an inner one then sees 3, the inner reports 3 and the outer 5.
    ++t_armed;
}
AllocationCounter::~AllocationCounter() {
    // Only the last counter to go drops the watched address; otherwise a later counter could count
    // the release of an unrelated block placed there.
    if (--t_armed == 0)
        t_watched = nullptr;
}
std::size_t AllocationCounter::allocations() const {
    return t_allocations - m_start;
}
std::size_t AllocationCounter::allocatedBytes() const {
    return t_bytes - m_startBytes;
}
void AllocationCounter::watch(const void* memory) {
    // One address is watched per thread: a second call replaces the first and restarts both delete
    // counts, for nested counters too.
    t_watched = memory;
    t_watchedArrayDeletes = 0;
    t_watchedOtherDeletes = 0;
}
std::size_t AllocationCounter::watchedArrayDeletes() const {
    return t_watchedArrayDeletes;
}
std::size_t AllocationCounter::watchedOtherDeletes() const {
    return t_watchedOtherDeletes;
}

} // namespace qen::test

void* operator new(std::size_t size) {
    if (void* memory = allocate(size))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Forwarding to the scalar form still counts the allocation once, in allocate.
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    // Calls allocate directly, since a bad_alloc leaving a noexcept function would end the
    // program.
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* memory = allocateAligned(size, alignment))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return ::operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}

void operator delete(void* memory) noexcept {
    release(memory);
}
void operator delete[](void* memory) noexcept {
    // Kept apart from release so that a test can tell whether a watched block went through
    // delete[] or plain delete.
    releaseArray(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    releaseArray(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    release(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    releaseArray(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    releaseArray(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    releaseArray(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    releaseArray(memory);
}
