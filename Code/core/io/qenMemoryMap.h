// qen::MemoryMap: windows of one open file mapped into memory (shared with the file), and a
// one-way invalidation that empties the file when the map is destroyed. The repository reads
// its volume-cube cache files through it.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class MemoryMap : public Object {
    QEN_OBJECT(MemoryMap)
public:
    enum Mode : int32_t { ReadOnly = 0, ReadWrite = 1 };

    // Opens the file for reading (ReadOnly) or for reading and writing (ReadWrite) and records
    // its size; on failure the map is not valid. Only a regular file can be mapped: a
    // directory, FIFO or device is refused as a file that cannot be opened, without waiting.
    MemoryMap(const char* path, Mode mode);
    // Empties the file first when the map was invalidated, then closes it.
    ~MemoryMap() override;
    MemoryMap(const MemoryMap&) = delete;
    MemoryMap& operator=(const MemoryMap&) = delete;

    bool isValid() const { return m_fd >= 0; }
    // The file's size when it was opened; 0 when the map is not valid.
    unsigned long long getFileSize() const { return m_fileSize; }

    // Maps `length` bytes from `offset`. Null when the map is not valid, when the window is
    // empty or reaches past the end of the file as opened, or when the system refuses.
    // Windows may be mapped and unmapped from several threads at once.
    unsigned char* map(unsigned long long offset, unsigned length);
    // Releases a window returned by map for the same offset and length.
    void unmap(unsigned char* data, unsigned long long offset, unsigned length);
    // Marks the whole content invalid: the file is emptied when the map is destroyed.
    void invalidateAll() { m_invalidated = true; }

private:
    int m_fd = -1;
    int m_protection = 0;
    String m_path;
    uint64_t m_fileSize = 0;
    Mode m_mode;
    bool m_invalidated = false;
    uint32_t m_pageMask;
};

} // namespace qen
