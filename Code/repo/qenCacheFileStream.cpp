// qen::CacheFileStream: positioned reads and gathered writes over a POSIX descriptor.
#include "repo/qenCacheFileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

namespace qen {

namespace {

// Gathered writes take at most this many pieces in one call; records have three.
constexpr int MaximumPieces = 8;

} // namespace

CacheFileStream::CacheFileStream(const char* path, bool writable) {
    if (!path || !*path) {
        m_failed = true;
        return;
    }
    // Non-blocking only so that a FIFO planted at the path cannot hang the open; regular files
    // ignore the flag.
    const int fd = ::open(path, (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        m_failed = true;
        return;
    }
    m_fd = fd;
}

CacheFileStream::~CacheFileStream() {
    if (m_fd >= 0)
        ::close(m_fd);
}

uint64_t CacheFileStream::size() const {
    struct stat status;
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0)
        return 0;
    return uint64_t(status.st_size);
}

size_t CacheFileStream::read(void* data, size_t length) {
    size_t done = 0;
    while (good() && done < length) {
        const ssize_t got =
            ::pread(m_fd, static_cast<unsigned char*>(data) + done, length - done, off_t(m_position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            m_failed = true;
        else
            done += size_t(got);
    }
    if (done < length)
        m_failed = true;
    m_position += done;
    return done;
}

bool CacheFileStream::write(const Piece* pieces, int count) {
    if (!good() || count < 0 || count > MaximumPieces) {
        m_failed = true;
        return false;
    }
    struct iovec vectors[MaximumPieces];
    int first = 0;
    for (int i = 0; i < count; ++i)
        vectors[i] = {const_cast<void*>(pieces[i].data), pieces[i].length};
    while (first < count) {
        if (vectors[first].iov_len == 0) {
            ++first;
            continue;
        }
        const ssize_t put = ::pwritev(m_fd, vectors + first, count - first, off_t(m_position));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            m_failed = true;
            return false;
        }
        m_position += uint64_t(put);
        // Skips what went out; a piece written in part continues where it stopped.
        size_t left = size_t(put);
        while (left > 0) {
            const size_t step = std::min(left, vectors[first].iov_len);
            vectors[first].iov_base = static_cast<unsigned char*>(vectors[first].iov_base) + step;
            vectors[first].iov_len -= step;
            left -= step;
            if (vectors[first].iov_len == 0)
                ++first;
        }
    }
    return true;
}

} // namespace qen
