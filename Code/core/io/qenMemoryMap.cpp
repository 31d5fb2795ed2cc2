// qen::MemoryMap: page-aligned windows over mmap with read-ahead hints, and the truncation of
// an invalidated file at destruction.
#include "core/io/qenMemoryMap.h"

#include "core/io/qenFile.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qen {

namespace {

uint32_t pageSize() {
    if (System* system = internal::g_system)
        return system->pageSize;
    return uint32_t(sysconf(_SC_PAGESIZE));
}

} // namespace

MemoryMap::MemoryMap(const char* path, Mode mode)
    : m_path(path ? path : "")
    , m_mode(mode)
    , m_pageMask(pageSize() - 1) {
    if (!internal::checkPath(path, "MemoryMap"))
        return;
    const bool writable = mode == ReadWrite;
    m_protection = writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
    // Non-blocking, so that opening a FIFO without a writer returns at once; it is refused
    // below. The flag means nothing to a regular file or its mappings.
    m_fd = open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        QEN_LOG_ERROR << "memorymap file could not be opened";
        return;
    }
    struct stat status;
    if (fstat(m_fd, &status) != 0) {
        QEN_LOG_ERROR << "file status could not be fetched";
        close(m_fd);
        m_fd = -1;
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        QEN_LOG_ERROR << "memorymap file could not be opened";
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_fileSize = uint64_t(status.st_size);
}

MemoryMap::~MemoryMap() {
    if (m_fd < 0)
        return;
    if (m_invalidated && ftruncate(m_fd, 0) != 0)
        QEN_LOG_ERROR << "file could not be truncated correctly";
    close(m_fd);
}

unsigned char* MemoryMap::map(unsigned long long offset, unsigned length) {
    if (m_fd < 0) {
        QEN_LOG_ERROR << "memorymap of '" << m_path << "' is not open";
        return nullptr;
    }
    // Touching a mapped page past the end of the file raises SIGBUS, so such a window is
    // refused here.
    if (length == 0 || offset > m_fileSize || length > m_fileSize - offset) {
        QEN_LOG_ERROR << "memorymap window of " << length << " bytes at " << offset << " lies outside '"
                      << m_path << "' of " << m_fileSize << " bytes";
        return nullptr;
    }
    const uint64_t delta = offset & m_pageMask;
    const size_t mappedLength = size_t(length) + size_t(delta);
    void* base = mmap(nullptr, mappedLength, m_protection, MAP_SHARED, m_fd, off_t(offset - delta));
    if (base == MAP_FAILED) {
        QEN_LOG_ERROR << "memorymap of '" << m_path << "' could not be mapped: " << std::strerror(errno);
        return nullptr;
    }
    madvise(base, mappedLength, MADV_WILLNEED);
    return static_cast<unsigned char*>(base) + delta;
}

void MemoryMap::unmap(unsigned char* data, unsigned long long offset, unsigned length) {
    if (!data)
        return;
    const uint64_t delta = offset & m_pageMask;
    const size_t mappedLength = size_t(length) + size_t(delta);
    unsigned char* base = data - delta;
    madvise(base, mappedLength, MADV_NORMAL);
    munmap(base, mappedLength);
}

} // namespace qen
