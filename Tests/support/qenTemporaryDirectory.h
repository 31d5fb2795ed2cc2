// qen::test::TemporaryDirectory: a fresh directory for one test, removed with everything in it
// (whatever modes the test left) when the object dies; TemporaryDirectoryTest is the fixture.
// Also small scoped helpers of file-system tests: the working directory and a log capture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qen::test {

class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // The directory's absolute path, without a trailing slash.
    const std::string& path() const { return m_path; }
    // path() + "/" + name.
    std::string operator/(std::string_view name) const;

    // Writes a file (creating or replacing it) and reads one whole; a missing file reads "".
    void write(std::string_view name, std::string_view content) const;
    std::string read(std::string_view name) const;
    bool exists(std::string_view name) const;
    // Creates a subdirectory.
    void makeDirectory(std::string_view name) const;

private:
    std::string m_path;
};

class TemporaryDirectoryTest : public ::testing::Test {
protected:
    TemporaryDirectory temp;
};

// Changes the process's working directory for its lifetime.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string m_previous;
};

// Collects what the program writes to standard output (the log's lines) while it lives. Captures
// nest: what an inner one collected is handed on to the one around it when it stops, so a capture
// that spans a whole test sees every line, even those a test captures for itself.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Stops capturing and returns the text; later calls return the same text.
    const std::string& text();

private:
    int m_file = -1;     // receives standard output while capturing
    int m_previous = -1; // standard output as it was before
    bool m_stopped = false;
    std::string m_text;
};

} // namespace qen::test
