// qen::File: the static file operations over POSIX calls, each failure logged with one line.
#include "core/io/qenFile.h"

#include "core/system/qenLogging.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qen {

namespace {

// The block of this size sits on copyContent's stack. When reads come back full, a 20000-byte file
// is copied in blocks of 8192, 8192 and 3616 bytes.
constexpr size_t CopyBlockSize = 8192;

// Converts a copy, so the caller's text stays as given. The callers here reject a null or empty
// path before they get this far. The result may be used as hostPath(path).c_str() inside one call,
// because the temporary lives until the end of that full expression.
String hostPath(const char* path) {
    String converted(path);
    pathSeparatorToHost(converted);
    return converted;
}

// close may overwrite errno, and copyFile builds its log line from errno only after the descriptor
// is closed.
void closeKeepingErrno(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

// Writes all of `data`, resuming after short writes and interruptions.
bool writeAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        // write may take fewer bytes than asked: if 5000 of 8192 are accepted, the next round
        // starts 5000 bytes further on with 3192 left.
        const ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= size_t(written);
    }
    return true;
}

// Copies the rest of `in` to `out` in blocks; false on a read or write error.
bool copyContent(int in, int out) {
    unsigned char block[CopyBlockSize];
    for (;;) {
        const ssize_t got = read(in, block, sizeof block);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A read can return less than a full block, so only the bytes it delivered are passed on;
        // the rest of the block is stale.
        if (!writeAll(out, block, size_t(got)))
            return false;
    }
}

// Mixes random bits, the process id in the upper half and a counter that differs from call to
// call. The number only makes a clash unlikely; the exclusive open in createTemporaryBeside is
// what guarantees a fresh file. GRND_NONBLOCK returns at once when the kernel has no randomness
// ready, and the clock then takes its place.
uint32_t nextTemporaryNumber() {
    static std::atomic<uint32_t> counter{0};
    uint32_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
        random = uint32_t(time(nullptr)) * 2654435761u;
    return random ^ (uint32_t(getpid()) << 16) ^ counter.fetch_add(1);
}

// Creates a new, empty file beside `destination` under a name nobody else holds; `temporary`
// receives its path. Returns the descriptor, or -1 with errno set.
int createTemporaryBeside(const char* destination, String& temporary) {
    const char* slash = std::strrchr(destination, '/');
    // The slash is kept, so "data/a.bin" gives "data/" and a bare "a.bin" gives the empty string,
    // which puts the temporary in the working directory. Being in the destination's own directory
    // lets copyFile finish with a rename, which cannot cross file systems.
    const String directory = slash ? String(destination, size_t(slash - destination) + 1) : String();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = directory + String::format(".qencopy_%08x.tmp", nextTemporaryNumber());
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name that is already taken is worth another number. Other errors, such as a
        // missing directory, would repeat, so they are returned at once with errno intact.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

void pathSeparatorToUnix(String& path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
}

void pathSeparatorToHost(String& path) {
    pathSeparatorToUnix(path);
}

namespace internal {

bool checkPath(const char* path, const char* operation) {
    if (path && *path)
        return true;
    QEN_LOG_ERROR << operation << ": no path given";
    return false;
}

} // namespace internal

bool File::deleteFile(const char* path) {
    if (!internal::checkPath(path, "deleteFile"))
        return false;
    const String converted = hostPath(path);
    // On POSIX, remove also deletes an empty directory, and for a symbolic link it removes the
    // link and not its target.
    if (std::remove(converted.c_str()) == 0)
        return true;
    QEN_LOG_WARNING << "file '" << converted << "' could not be deleted: " << std::strerror(errno);
    return false;
}

bool File::existsFile(const char* path) {
    if (!internal::checkPath(path, "existsFile"))
        return false;
    struct stat status;
    // stat follows symbolic links, so a link whose target is gone counts as not existing.
    return stat(hostPath(path).c_str(), &status) == 0;
}

bool File::createEmptyFile(const char* path, unsigned size, bool protect) {
    if (!internal::checkPath(path, "createEmptyFile"))
        return false;
    const String converted = hostPath(path);
    // A symbolic link planted at the path is refused rather than followed.
    const int fd =
        open(converted.c_str(), O_WRONLY | O_CREAT | O_SYNC | O_NOFOLLOW | O_CLOEXEC, protect ? 0600 : 0666);
    if (fd < 0) {
        QEN_LOG_ERROR << "file could not be created: " << converted;
        return false;
    }
    if (protect) {
        // Protected data is readable by its owner only. The mode given to open does not reach a
        // file that existed already, so it is set and then read back.
        if (fchmod(fd, 0600) != 0) {
            QEN_LOG_ERROR << "file could not be created: setting protection failed";
            close(fd);
            return false;
        }
        struct stat status;
        // The mask drops the file type bits and keeps the permission and set-id bits. Reading the
        // mode back catches a file system that accepts fchmod without applying it.
        if (fstat(fd, &status) != 0 || (status.st_mode & 07777) != 0600) {
            QEN_LOG_ERROR << "file could not be created: protection class verification failed";
            close(fd);
            return false;
        }
    }
    // Setting the length reserves the size without writing data.
    if (ftruncate(fd, off_t(size)) != 0) {
        QEN_LOG_ERROR << "file could not be extended";
        close(fd);
        return false;
    }
    close(fd);
    return true;
}

// Works in both directions: a smaller size cuts the end off, a larger one extends the file with
// zeros. Without O_CREAT a missing file is a failure.
bool File::truncateFile(const char* path, unsigned long long size) {
    if (!internal::checkPath(path, "truncateFile"))
        return false;
    const String converted = hostPath(path);
    const int fd = open(converted.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        QEN_LOG_ERROR << "file could not be opened";
        return false;
    }
    // A size beyond off_t becomes negative here, which ftruncate refuses.
    if (ftruncate(fd, off_t(size)) != 0) {
        QEN_LOG_ERROR << "file could not be extended";
        close(fd);
        return false;
    }
    close(fd);
    QEN_LOG_INFO << "truncated file '" << converted << "' to size " << size;
    return true;
}

unsigned long long File::getFileSize(const char* path) {
    if (!internal::checkPath(path, "getFileSize"))
        return 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status;
    // A directory opens too, but its end position is no size.
    off_t end = -1;
    if (fd >= 0 && fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode))
        end = lseek(fd, 0, SEEK_END);
    if (fd >= 0)
        close(fd);
    // A failed open, a failed fstat, a directory and a file that cannot seek all leave the end at
    // -1 and arrive here. An empty file has end 0 and also returns 0, so only the log line tells
    // the two apart.
    if (end < 0) {
        QEN_LOG_ERROR << "cant determine size of file '" << path << "'";
        return 0;
    }
    return static_cast<unsigned long long>(end);
}

bool File::copyFile(const char* destination, const char* source) {
    if (!internal::checkPath(destination, "copyFile") || !internal::checkPath(source, "copyFile"))
        return false;
    // Reads errno when it is called, so it must still hold the failed step's error by then. It
    // returns false so that callers can log and leave in one statement.
    const auto fail = [&](const char* step) {
        QEN_LOG_ERROR << "file '" << source << "' could not be copied to '" << destination << "': " << step
                      << ": " << std::strerror(errno);
        return false;
    };

    const int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail("opening the source");
    struct stat sourceStatus;
    if (fstat(in, &sourceStatus) != 0) {
        closeKeepingErrno(in);
        return fail("reading the source's status");
    }
    struct stat destinationStatus;
    const bool destinationExists = stat(destination, &destinationStatus) == 0;
    // Device and inode together identify a file, so the same file reached through another
    // spelling, a hard link or a symbolic link is recognised too.
    if (destinationExists && destinationStatus.st_dev == sourceStatus.st_dev &&
        destinationStatus.st_ino == sourceStatus.st_ino) {
        // A file copied onto itself already holds the copy.
        close(in);
        return true;
    }

    String temporary;
    const int out = createTemporaryBeside(destination, temporary);
    if (out < 0) {
        closeKeepingErrno(in);
        return fail("creating the temporary copy");
    }
    // The steps below run in order until one fails and names itself here; a null pointer means the
    // copy is complete. The flush comes before the rename, so the destination's name is not given
    // to content that has yet to reach the disk.
    const char* failedStep = nullptr;
    if (destinationExists && S_ISREG(destinationStatus.st_mode) &&
        fchmod(out, destinationStatus.st_mode & 07777) != 0)
        failedStep = "keeping the destination's mode";
    else if (!copyContent(in, out))
        failedStep = "copying the content";
    else if (fsync(out) != 0)
        failedStep = "flushing the copy";
    // Saved before the closes below can change it; the value matters only when a step has failed.
    int failedErrno = errno;
    close(in);
    // close is the left operand, so the descriptor is closed whatever happened before. Its own
    // error is reported only when no earlier step failed.
    if (close(out) != 0 && !failedStep) {
        failedStep = "closing the copy";
        failedErrno = errno;
    }
    // rename swaps the name in one step: whoever opens the destination finds either the old file
    // or the whole new one.
    if (!failedStep && rename(temporary.c_str(), destination) != 0) {
        failedStep = "replacing the destination";
        failedErrno = errno;
    }
    if (!failedStep)
        return true;
    unlink(temporary.c_str());
    errno = failedErrno;
    return fail(failedStep);
}

void File::splitFilePath(const String& path, String& directory, String& name) {
    const size_t separator = path.find_last_of("/\\");
    // "a/b/c.txt" splits into "a/b" and "c.txt", while "c.txt" and "a/b/" both come back whole as
    // the name.
    if (separator == String::npos || separator + 1 == path.size()) {
        directory.clear();
        name = path;
        return;
    }
    // The directory is written before the path is read again for the name, so the two must not be
    // the same string. isAccessible passes separate locals for this reason.
    directory.assign(path, 0, separator);
    name.assign(path, separator + 1);
}

String File::getRealPath(const char* path) {
    if (!path || !*path)
        return String();
    // Given a null buffer, realpath allocates the result with malloc, so it has to be released
    // with free.
    char* resolved = realpath(hostPath(path).c_str(), nullptr);
    if (!resolved)
        return String();
    String result(resolved);
    ::free(resolved);
    return result;
}

bool File::isRegularFile(const char* path) {
    struct stat status;
    // lstat looks at the link itself, where existsFile looks at its target. A null or empty path
    // is simply false here, with no log line.
    return path && *path && lstat(hostPath(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool File::isAccessible(const char* path, bool readOnly) {
    if (!internal::checkPath(path, "isAccessible"))
        return false;
    const mode_t needed = readOnly ? S_IRUSR : (S_IRUSR | S_IWUSR);
    String current(path);
    // Drops the last element until something exists: with only "data" present, "data/new/x.bin" is
    // tried first, then "data/new", then "data", whose mode decides. The walk ends with false once
    // no directory part is left.
    for (;;) {
        struct stat status;
        if (stat(current.c_str(), &status) == 0)
            return (status.st_mode & needed) == needed;
        String directory, name;
        splitFilePath(current, directory, name);
        if (directory.empty())
            return false;
        current = std::move(directory);
    }
}

} // namespace qen
