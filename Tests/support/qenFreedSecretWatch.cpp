// The recording of released blocks: one chain of watches per thread, each keeping copies of the
// blocks (their usable size) in memory that the recording itself never shows to a watch.
#include "support/qenFreedSecretWatch.h"

#include "support/qenAllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>

namespace qen::test {

namespace {

thread_local FreedSecretWatch* t_watch = nullptr;
// Set while a watch copies a block: the copies' own allocations and releases are not the program's.
thread_local bool t_busy = false;

} // namespace

FreedSecretWatch::FreedSecretWatch()
    : m_outer(t_watch) {
    t_watch = this;
    internal::t_beforeRelease = &inspect;
}

FreedSecretWatch::~FreedSecretWatch() {
    stop();
}

void FreedSecretWatch::stop() {
    if (!m_recording)
        return;
    m_recording = false;
    // Watches end in the reverse order of their start.
    if (t_watch == this)
        t_watch = m_outer;
    if (!t_watch)
        internal::t_beforeRelease = nullptr;
}

bool FreedSecretWatch::sawReleased(std::string_view secret) const {
    if (m_overflowed)
        ADD_FAILURE() << "more than " << MaxRecorded
                      << " bytes were released while recording; not all were kept";
    for (const std::string& block : m_released) {
        if (!secret.empty() && memmem(block.data(), block.size(), secret.data(), secret.size()))
            return true;
    }
    return false;
}

void FreedSecretWatch::inspect(void* block) noexcept {
    if (t_busy || !t_watch)
        return;
    t_busy = true;
    const size_t size = malloc_usable_size(block);
    for (FreedSecretWatch* watch = t_watch; watch; watch = watch->m_outer) {
        if (watch->m_recorded + size > MaxRecorded) {
            watch->m_overflowed = true;
            continue;
        }
        watch->m_released.emplace_back(static_cast<const char*>(block), size);
        watch->m_recorded += size;
    }
    t_busy = false;
}

} // namespace qen::test
