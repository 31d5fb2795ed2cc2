// qen::test::AllocationCounter: counts the global operator new calls made on the current thread
// while a counter exists, so tests and benchmarks can prove that a path allocates nothing.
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

private:
    std::size_t m_start;
};

namespace internal {
// Called with every block operator delete releases on this thread, just before it is freed; null
// when nobody looks (qen::test::FreedSecretWatch sets it while it records).
extern thread_local void (*t_beforeRelease)(void* block);
} // namespace internal

} // namespace qen::test
