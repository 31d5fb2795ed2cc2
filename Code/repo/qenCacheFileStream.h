// qen::CacheFileStream: one open handle on a cache file with a read-write position, as the cube
// cache reads and appends its records. It opens only a regular file and never follows a symbolic
// link at the path, and, like a standard stream, stays failed after the first short or failed
// transfer until it is closed. The caller checks the path against the cache directory first
// (qen::CachePath::isOwnFile).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qen {

class CacheFileStream {
public:
    // Opens the existing file for reading, or for reading and writing (never creating or
    // truncating it). A file that cannot be opened, a link or anything but a regular file leaves
    // the stream failed.
    CacheFileStream(const char* path, bool writable);
    ~CacheFileStream();
    CacheFileStream(const CacheFileStream&) = delete;
    CacheFileStream& operator=(const CacheFileStream&) = delete;

    bool good() const { return m_fd >= 0 && !m_failed; }
    bool isOpen() const { return m_fd >= 0; }
    // The file's size now; 0 for a stream that did not open.
    uint64_t size() const;

    void seek(uint64_t position) { m_position = position; }
    uint64_t tell() const { return m_position; }
    // Reads up to length bytes at the position and advances it by what was read; fewer bytes
    // (the end of the file, an error) fail the stream. Returns the bytes read.
    size_t read(void* data, size_t length);
    // Writes the pieces back to back at the position in one call; a short or failed write fails
    // the stream. The position advances by what was written.
    struct Piece {
        const void* data;
        size_t length;
    };
    bool write(const Piece* pieces, int count);

private:
    int m_fd = -1;
    uint64_t m_position = 0;
    bool m_failed = false;
};

} // namespace qen
