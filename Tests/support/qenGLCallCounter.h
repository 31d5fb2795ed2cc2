// qen::test::GLCallCounter: counts the calls made through the GL entry-point table (qen::gl) while
// it lives, per entry point and in total, so tests and benchmarks see which state changes the
// renderer issues. One counter at a time; entries replaced after it was made are not counted.
#pragma once

#include <string>
#include <vector>

namespace qen::test {

class GLCallCounter {
public:
    // Puts a counting shim in front of every loaded entry of the table.
    GLCallCounter();
    // Puts the entries it found back.
    ~GLCallCounter();
    GLCallCounter(const GLCallCounter&) = delete;
    GLCallCounter& operator=(const GLCallCounter&) = delete;

    // Calls of the entry named without its "gl" prefix ("DrawArrays").
    unsigned count(const std::string& name) const;
    unsigned total() const;
    // The names of the calls in order, when recording.
    const std::vector<std::string>& calls() const { return m_calls; }
    void reset();
    bool recording = false;

    // Called by the shims.
    void noteCall(int entry);

private:
    std::vector<unsigned> m_counts;
    std::vector<std::string> m_calls;
};

} // namespace qen::test
