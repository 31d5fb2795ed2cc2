// qen::test::AllocationCounter: counts the global operator new calls made on the current thread
// while a counter exists, and the bytes they ask for, so tests and benchmarks can prove that a path
// allocates nothing (or nothing that grows with its data); it can also watch one block and count how
// it is released, to prove that memory handed over is freed exactly once and with array delete.
//
// qenAllocationCounter.cpp replaces the global operator new and delete of the program it is
// linked into; outside a counter's lifetime they only forward to malloc and free (and show each
// released block to the release hook, when one is set).
#pragma once

#include <cstddef>

namespace qen::test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // operator new calls on this thread since the counter was made.
    std::size_t allocations() const;
    // The bytes those calls asked for.
    std::size_t allocatedBytes() const;

    // Watches `memory` (null stops watching): from now on, releases of that address on this thread
    // are counted, by operator delete[] and by the other operator delete forms, until the last
    // counter of the thread ends. One block is watched per thread.
    void watch(const void* memory);
    std::size_t watchedArrayDeletes() const;
    std::size_t watchedOtherDeletes() const;

private:
    std::size_t m_start;
    std::size_t m_startBytes;
};

namespace internal {
// Called with every block operator delete releases on this thread, just before it is freed; null
// when nobody looks (qen::test::FreedSecretWatch sets it while it records).
extern thread_local void (*t_beforeRelease)(void* block);
} // namespace internal

} // namespace qen::test
