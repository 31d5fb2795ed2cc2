// qen::test::FreedSecretWatch: proves that memory holding a secret is wiped before it is released.
// While it records, it keeps a copy of every block this thread releases through operator delete
// (through the release hook of qenAllocationCounter.h); afterwards a test asks whether
// one of them still held a secret, which may be known only after the code under test made it.
// Short strings live inside their owner (std::string keeps up to 15 characters in place), so the
// owner's release is searched too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qen::test {

class FreedSecretWatch {
public:
    // Starts recording; watches nest.
    FreedSecretWatch();
    ~FreedSecretWatch();
    FreedSecretWatch(const FreedSecretWatch&) = delete;
    FreedSecretWatch& operator=(const FreedSecretWatch&) = delete;

    // Stops recording (the destructor does too): what the test allocates and frees from here on
    // to look at its secrets is not counted.
    void stop();
    // Whether a block released while recording held the bytes.
    bool sawReleased(std::string_view secret) const;

    // The release hook while a watch records: copies the block for every recording watch.
    static void inspect(void* block) noexcept;

private:
    // At most this many bytes are kept; a test that releases more learns so from sawReleased.
    static constexpr size_t MaxRecorded = size_t(64) << 20;

    std::vector<std::string> m_released;
    size_t m_recorded = 0;
    bool m_recording = true;
    bool m_overflowed = false;
    FreedSecretWatch* m_outer = nullptr;
};

} // namespace qen::test
