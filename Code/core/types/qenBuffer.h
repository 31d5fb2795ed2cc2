// qen::Buffer: the owned, growable byte buffer that packets, the link and file loading share.
//
// A heap block of `capacity` bytes of which the first `length` are in use. Growing never
// initialises the new bytes and shrinking never frees memory, so a buffer can be refilled and
// consumed from the front without reallocating.
#pragma once

#include <cstdint>

namespace qen {

class Buffer {
public:
    Buffer() noexcept = default;
    ~Buffer();
    // A copy would duplicate the whole block; buffers move instead.
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    // The source is left empty, without a block.
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;

    // The block, or null when nothing was ever allocated.
    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    // Bytes in use.
    uint32_t length() const { return m_length; }
    // Bytes allocated.
    uint32_t capacity() const { return m_capacity; }

    // Sets the length. A growth past the capacity allocates exactly `newLength` bytes and keeps
    // the bytes in use; bytes beyond the old length are not initialised.
    void resize(uint32_t newLength);
    // As resize, but a growth past the capacity allocates an extra eighth, rounded up to a
    // multiple of 4096 above 4096 bytes, so appending costs few reallocations.
    void resizeExtraReserve(uint32_t newLength);
    // The capacity resizeExtraReserve allocates for a growth to `newLength`: never less than
    // `newLength`, at most the largest 32-bit value.
    static uint32_t extraReserveCapacity(uint32_t newLength);
    // Drops `count` bytes from the front, moving the rest down; a count of at least the length
    // empties the buffer. The capacity stays.
    void eraseFront(uint32_t count);

    // Replaces the content with the whole regular file at `path`. On failure returns false with
    // the buffer unchanged and logs an error; `quiet` silences only the line for a file that
    // cannot be opened. Directories, FIFOs, devices and files larger than `maxLength` bytes (at
    // most 4 GiB less one) are refused.
    bool loadFromFile(const char* path, bool quiet, uint32_t maxLength = UINT32_MAX);
    // Loads the file that the system's resource locator finds for `name`, refusing one larger
    // than MaxResourceLength. Unless quiet, a resource that cannot be found is logged.
    bool loadFromResource(const char* name, bool quiet);

    // Resources are fonts, pictures, texts and scripts: a larger file in a resource folder is
    // not one of ours, and loading it whole could exhaust the memory.
    static constexpr uint32_t MaxResourceLength = 64u << 20;

    // Bytewise comparison of the common length (unsigned bytes); when that is equal, or either
    // buffer is empty, the longer buffer is the greater. Negative, zero or positive.
    static int compare(const Buffer& first, const Buffer& second);

private:
    // Grows the block to `newCapacity` bytes, keeping the bytes in use.
    void reallocate(uint32_t newCapacity);

    unsigned char* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
};

} // namespace qen
