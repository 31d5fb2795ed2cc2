// qen::test::TemporaryDirectory: created with mkdtemp, removed recursively after restoring the
// owner's access to every directory inside (tests take permissions away).
#include "support/qenTemporaryDirectory.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace qen::test {

namespace {

// Captures open now; an inner one hands its text on to the one around it.
int s_captureDepth = 0;

// std::cout and stdio can hold text that has not reached descriptor 1 yet. Flushing both before
// the descriptor is switched keeps earlier output out of a capture and captured output in it.
void flushStandardOutput() {
    std::cout.flush();
    std::fflush(stdout);
}

// A TMPDIR that is set but empty counts as unset, otherwise the pattern would start at the root
// directory.
std::string temporaryRoot() {
    const char* root = std::getenv("TMPDIR");
    return root && *root ? root : "/tmp";
}

} // namespace

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = temporaryRoot() + "/qen-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so afterwards pattern holds the name of the created
    // directory.
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "cannot create a temporary directory below " << temporaryRoot();
    m_path = std::filesystem::absolute(pattern).string();
}

TemporaryDirectory::~TemporaryDirectory() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, error);
    // The iterator opens a subdirectory only when it is incremented, so access granted in the body
    // comes in time for the descent. Symbolic links are left out because fs::permissions follows
    // them and would change a target that may lie outside this directory.
    for (auto it = fs::recursive_directory_iterator(m_path, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(m_path, error);
}

std::string TemporaryDirectory::operator/(std::string_view name) const {
    return m_path + "/" + std::string(name);
}

void TemporaryDirectory::write(std::string_view name, std::string_view content) const {
    std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    if (!out)
        ADD_FAILURE() << "cannot write " << (*this / name);
}

std::string TemporaryDirectory::read(std::string_view name) const {
    std::ifstream in(*this / name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool TemporaryDirectory::exists(std::string_view name) const {
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling symbolic link still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(*this / name, error));
}

void TemporaryDirectory::makeDirectory(std::string_view name) const {
    std::error_code error;
    // create_directory also returns false for a directory that is already there, so a duplicate
    // name fails the test too.
    if (!std::filesystem::create_directory(*this / name, error))
        ADD_FAILURE() << "cannot create " << (*this / name) << ": " << error.message();
}

WorkingDirectory::WorkingDirectory(const std::string& path) {
    std::error_code error;
    m_previous = std::filesystem::current_path(error).string();
    std::filesystem::current_path(path, error);
    if (error)
        ADD_FAILURE() << "cannot change to " << path << ": " << error.message();
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code error;
    std::filesystem::current_path(m_previous, error);
    if (error)
        ADD_FAILURE() << "cannot change back to " << m_previous << ": " << error.message();
}

LogCapture::LogCapture() {
    flushStandardOutput();
    m_previous = ::dup(STDOUT_FILENO);
    m_file = ::memfd_create("qen-log-capture", MFD_CLOEXEC);
    if (m_previous < 0 || m_file < 0 || ::dup2(m_file, STDOUT_FILENO) < 0)
        ADD_FAILURE() << "cannot capture standard output";
    ++s_captureDepth;
}

LogCapture::~LogCapture() {
    text();
}

// Nested captures must stop in reverse order of their start, since each puts back the descriptor
// it saved. m_stopped keeps the destructor from closing the descriptors again after an explicit
// call.
const std::string& LogCapture::text() {
    if (m_stopped)
        return m_text;
    m_stopped = true;
    flushStandardOutput();
    char buffer[4096];
    off_t offset = 0;
    // Writing left the file offset at the end, so pread reads from an offset of its own: 5000
    // bytes arrive as 4096, then 904, then 0 ends the loop.
    for (ssize_t got; (got = ::pread(m_file, buffer, sizeof buffer, offset)) > 0; offset += got)
        m_text.append(buffer, size_t(got));
    ::dup2(m_previous, STDOUT_FILENO);
    ::close(m_previous);
    ::close(m_file);
    // Descriptor 1 is already restored here, so with depth 2 falling to 1 these writes land in the
    // outer capture's file. The outermost reaches 0 and prints nothing. The loop continues after
    // partial writes.
    if (--s_captureDepth > 0) {
        for (size_t done = 0; done < m_text.size();) {
            const ssize_t put = ::write(STDOUT_FILENO, m_text.data() + done, m_text.size() - done);
            if (put <= 0)
                break;
            done += size_t(put);
        }
    }
    return m_text;
}

} // namespace qen::test
