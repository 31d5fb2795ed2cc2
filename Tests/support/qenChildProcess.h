// qen::test::ChildProcess: a program started with its own environment and working directory,
// whose standard output and error the test reads, waits on with a bound, signals and reaps.
// Used by the tests and benchmarks that run the built client as a whole.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qen::test {

class ChildProcess {
public:
    ChildProcess() = default;
    // A child still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // What the next start gives the child on its standard input, which then ends; without it the
    // child shares the test's standard input.
    void setInput(std::string text) {
        m_input = std::move(text);
        m_hasInput = true;
        m_holdInput = false;
    }
    // The next start gives the child a standard input that stays open and empty until the child
    // is reaped: a read of it waits.
    void holdInputOpen() {
        m_input.clear();
        m_hasInput = true;
        m_holdInput = true;
    }

    // Ends the standard input that holdInputOpen kept open: the child's read of it sees its end.
    void closeInput();

    // What the next start gives the child as argv[0]; without it, the program's path.
    void setName(std::string name) { m_name = std::move(name); }

    // Starts `program` with the arguments (argv[0] is the program's path or the name set), exactly
    // the given environment ("NAME=value" entries) and the working directory. False when it cannot
    // start.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& workingDirectory);

    // Reads standard output until it holds `text` after `from`; false when the child closed its
    // output or the limit passed first. The limit only keeps a broken child from hanging the run.
    bool waitForOutput(std::string_view text, std::chrono::milliseconds limit, size_t from = 0);

    bool sendSignal(int signal);
    // The child's process ID, -1 before it started.
    pid_t pid() const { return m_pid; }

    // Reads both streams to their end and reaps the child; its wait status, or -1 when it did
    // not end within the limit (it is then killed).
    int finish(std::chrono::milliseconds limit);

    const std::string& output() const { return m_output; }
    const std::string& errors() const { return m_errors; }

private:
    // Reads what is available within the time left; false when the time ran out with both
    // streams still open.
    bool readSome(std::chrono::steady_clock::time_point until);
    void closeStreams();

    pid_t m_pid = -1;
    int m_outputStream = -1;
    int m_errorStream = -1;
    int m_inputStream = -1;
    std::string m_output;
    std::string m_errors;
    std::string m_input;
    bool m_hasInput = false;
    bool m_holdInput = false;
    std::string m_name;
};

// Appends the sanitizers' settings of this process ("ASAN_OPTIONS=...", the suppressions among
// them) to a child's environment of its own, so the child is checked as the test is.
void addSanitizerOptions(std::vector<std::string>& environment);

} // namespace qen::test
