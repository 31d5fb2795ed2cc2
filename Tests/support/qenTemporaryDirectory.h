// qen::test::TemporaryDirectory: a fresh directory for one test, removed with everything in it
// (whatever modes the test left) when the object dies; TemporaryDirectoryTest is the fixture.
// Also small scoped helpers of file-system tests: the working directory and a log capture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

    // How often `part` occurs in the text (stops capturing).
    int count(std::string_view part) { return countOccurrences(text(), part); }
    static int countOccurrences(std::string_view text, std::string_view part) {
        int count = 0;
        for (size_t at = text.find(part); !part.empty() && at != std::string_view::npos;
             at = text.find(part, at + part.size()))
            ++count;
        return count;
    }

    // Stops capturing and returns the text; later calls return the same text.
    const std::string& text();
    // Stops capturing and returns the lines without their time stamps ("[  0.125] ").
    std::vector<std::string> lines() {
        std::vector<std::string> result;
        const std::string& captured = text();
        size_t start = 0;
        while (start < captured.size()) {
            size_t end = captured.find('\n', start);
            if (end == std::string::npos)
                end = captured.size();
            std::string line = captured.substr(start, end - start);
            const size_t close = line.find(line.empty() || line[0] == '[' ? "] " : "> ");
            if (!line.empty() && (line[0] == '[' || line[0] == '<') && close != std::string::npos &&
                line.find_first_not_of(" .0123456789", 1) == close)
                line.erase(0, close + 2);
            result.push_back(std::move(line));
            start = end + 1;
        }
        return result;
    }

private:
    int m_file = -1;     // receives standard output while capturing
    int m_previous = -1; // standard output as it was before
    bool m_stopped = false;
    std::string m_text;
};

} // namespace qen::test
