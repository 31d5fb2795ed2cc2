// qen::Buffer: growth policies, front erasure, comparison and whole-file loading (POSIX
// open/fstat/read).
#include "core/types/qenBuffer.h"

#include "core/io/qenResourceLocator.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qen {

namespace {

// Reads exactly `size` bytes, resuming after short reads and interruptions. False on an error
// and on an end of file before `size` bytes (the file shrank after its size was taken).
bool readFully(int fd, unsigned char* out, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += uint64_t(got);
    }
    return true;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

Buffer::~Buffer() {
    delete[] m_data;
}

Buffer::Buffer(Buffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_length(std::exchange(other.m_length, 0))
    , m_capacity(std::exchange(other.m_capacity, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        delete[] m_data;
        m_data = std::exchange(other.m_data, nullptr);
        m_length = std::exchange(other.m_length, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void Buffer::reallocate(uint32_t newCapacity) {
    unsigned char* block = new unsigned char[newCapacity];
    if (m_length)
        std::memcpy(block, m_data, m_length);
    delete[] m_data;
    m_data = block;
    m_capacity = newCapacity;
}

void Buffer::resize(uint32_t newLength) {
    if (newLength == m_length)
        return;
    if (newLength > m_capacity)
        reallocate(newLength);
    m_length = newLength;
}

void Buffer::resizeExtraReserve(uint32_t newLength) {
    if (newLength == m_length)
        return;
    if (newLength > m_capacity)
        reallocate(extraReserveCapacity(newLength));
    m_length = newLength;
}

uint32_t Buffer::extraReserveCapacity(uint32_t newLength) {
    // 64-bit arithmetic: near 4 GiB the extra eighth and the rounding would wrap a 32-bit sum
    // to a block smaller than the length. The cap at 32 bits is still at least newLength.
    uint64_t reserve = uint64_t(newLength) + newLength / 8;
    if (reserve > 4096)
        reserve = (reserve + 4095) & ~uint64_t(4095);
    return uint32_t(std::min<uint64_t>(reserve, UINT32_MAX));
}

void Buffer::eraseFront(uint32_t count) {
    if (count == 0)
        return;
    if (count < m_length) {
        std::memmove(m_data, m_data + count, m_length - count);
        m_length -= count;
    } else {
        m_length = 0;
    }
}

bool Buffer::loadFromFile(const char* path, bool quiet, uint32_t maxLength) {
    // Non-blocking, so that opening a FIFO without a writer returns at once and is refused below.
    const FileDescriptor file(path && *path ? ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1);
    if (file.get() < 0) {
        if (!quiet)
            QEN_LOG_ERROR << "cant open file '" << path << "'";
        return false;
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0) {
        QEN_LOG_ERROR << "cant read file '" << path << "'";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        QEN_LOG_ERROR << "cant read file '" << path << "': not a regular file";
        return false;
    }
    const uint64_t size = uint64_t(status.st_size);
    if (size > UINT32_MAX) {
        QEN_LOG_ERROR << "cant read file '" << path << "' of " << size << " bytes: 4 GiB or more";
        return false;
    }
    if (size > maxLength) {
        QEN_LOG_ERROR << "cant read file '" << path << "' of " << size << " bytes: more than " << maxLength;
        return false;
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);

    if (size == 0) {
        m_length = 0;
        return true;
    }
    // The file is read into a block of its own, which replaces the old one only after a complete
    // read: a failure leaves the old content, and never a block with unread bytes.
    unsigned char* block = new unsigned char[size];
    if (!readFully(file.get(), block, size)) {
        delete[] block;
        QEN_LOG_ERROR << "cant read file '" << path << "' of " << size << " bytes";
        return false;
    }
    delete[] m_data;
    m_data = block;
    m_length = m_capacity = uint32_t(size);
    return true;
}

bool Buffer::loadFromResource(const char* name, bool quiet) {
    String path;
    if (System* system = internal::g_system; system && system->resourceLocator && name)
        path = system->resourceLocator->locateResource(name);
    if (path.empty()) {
        if (!quiet)
            QEN_LOG_ERROR << "cant resolve path for resource '" << (name ? name : "") << "'";
        return false;
    }
    return loadFromFile(path.c_str(), quiet, MaxResourceLength);
}

int Buffer::compare(const Buffer& first, const Buffer& second) {
    const uint32_t common = std::min(first.m_length, second.m_length);
    if (common) {
        if (const int order = std::memcmp(first.m_data, second.m_data, common))
            return order;
    }
    // The difference of two 32-bit lengths need not fit an int; clamping keeps its sign.
    const int64_t difference = int64_t(first.m_length) - int64_t(second.m_length);
    return int(std::clamp<int64_t>(difference, INT_MIN, INT_MAX));
}

} // namespace qen
