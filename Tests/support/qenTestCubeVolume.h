// qen::test::TestCubeVolume: an in-memory volume cut into 32x32x32 cubes behind a brick table,
// for the reslicer's tests and benchmarks. Cubes load lazily on needAtIndex (copied from the
// dense voxels kept here) and are counted; chosen cubes fail (zeros) or throw; an eviction that
// follows the cube store's handshake can run from any thread and poisons what it frees.
#pragma once

#include "core-kova/qenIndirectImage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QEN_TEST_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QEN_TEST_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define QEN_TEST_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QEN_TEST_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#endif
#endif
#ifndef QEN_TEST_POISON
#define QEN_TEST_POISON(address, size) ((void)(address), (void)(size))
#define QEN_TEST_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace qen::test {

class TestCubeVolume final : public IndirectImageOwner {
public:
    static constexpr int Edge = IndirectImage::CubeEdge;
    // The byte an evicted cube is overwritten with before it is retired.
    static constexpr unsigned char Poison = 0xA5;

    // A volume of the given sizes and pixel size whose voxels are all zero until written.
    TestCubeVolume(int sizeX, int sizeY, int sizeZ, int bytesPerPixel)
        : m_size{sizeX, sizeY, sizeZ}
        , m_bytesPerPixel(bytesPerPixel)
        , m_cubesPerRow((sizeX + Edge - 1) / Edge)
        , m_cubesPerSlab(m_cubesPerRow * ((sizeY + Edge - 1) / Edge))
        , m_cubeCount(m_cubesPerSlab * ((sizeZ + Edge - 1) / Edge))
        , m_voxels(size_t(sizeX) * size_t(sizeY) * size_t(sizeZ) * size_t(bytesPerPixel))
        , m_entries(new std::atomic<unsigned char*>[size_t(m_cubeCount)])
        , m_memory(size_t(m_cubeCount))
        , m_loads(size_t(m_cubeCount)) {
        for (int cube = 0; cube < m_cubeCount; ++cube)
            m_entries[size_t(cube)].store(nullptr);
    }
    ~TestCubeVolume() {
        unlink();
        for (auto& memory : m_retired)
            QEN_TEST_UNPOISON(memory.get(), cubeBytes());
    }
    TestCubeVolume(const TestCubeVolume&) = delete;
    TestCubeVolume& operator=(const TestCubeVolume&) = delete;

    // Fills every voxel with distinct non-zero bytes made from its position, so that zeros in an
    // output mean "outside" and every voxel read can be told from its neighbours.
    void fillPattern() {
        for (int z = 0; z < m_size[2]; ++z)
            for (int y = 0; y < m_size[1]; ++y)
                for (int x = 0; x < m_size[0]; ++x)
                    for (int b = 0; b < m_bytesPerPixel; ++b)
                        voxel(x, y, z)[b] = patternByte(x, y, z, b);
    }
    static unsigned char patternByte(int x, int y, int z, int b) {
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u ^
                     uint32_t(b) * 2654435761u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return static_cast<unsigned char>(1 + h % 255);
    }

    // The dense voxels (x fastest, then y, then z), for a reference built over the same volume.
    unsigned char* voxel(int x, int y, int z) {
        return m_voxels.data() +
               ((size_t(z) * size_t(m_size[1]) + size_t(y)) * size_t(m_size[0]) + size_t(x)) *
                   size_t(m_bytesPerPixel);
    }
    unsigned char* voxels() { return m_voxels.data(); }
    const int* size() const { return m_size; }
    int bytesPerPixel() const { return m_bytesPerPixel; }
    size_t cubeBytes() const { return size_t(IndirectImage::CubePixels) * size_t(m_bytesPerPixel); }
    int cubeCount() const { return m_cubeCount; }
    int cubesPerRow() const { return m_cubesPerRow; }
    int cubesPerSlab() const { return m_cubesPerSlab; }

    // Links the table to this volume and restarts the slot counter, as a view does per frame.
    void link(IndirectImage& table) {
        std::lock_guard<std::mutex> lock(m_mutex);
        table.cubes = m_entries.get();
        table.cubesPerRow = m_cubesPerRow;
        table.cubesPerSlab = m_cubesPerSlab;
        table.cubeCount = m_cubeCount;
        table.owner = this;
        m_table = &table;
        m_slotsHandedOut = 0;
    }
    void unlink() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_table && m_table->owner == this)
            m_table->owner = nullptr;
        m_table = nullptr;
    }

    // Loads every cube now (a volume that is all in memory).
    void loadAll() {
        for (int cube = 0; cube < m_cubeCount; ++cube)
            needAtIndex(unsigned(cube));
    }

    // Frees every loaded cube without the handshake: only while no reslice runs.
    void unloadAll() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int cube = 0; cube < m_cubeCount; ++cube) {
            m_entries[size_t(cube)].store(nullptr);
            m_memory[size_t(cube)].reset();
        }
    }

    // Cubes that fail to load (they come back as zeros) or throw when loaded.
    void setFailing(int cube) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failing.insert(cube);
    }
    void setFailingAll(bool failing) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failAll = failing;
    }
    void setThrowing(int cube) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_throwing.insert(cube);
    }
    // Slots handed out per link before acquireLock answers -1.
    void setSlotLimit(int limit) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slotLimit = limit;
    }

    unsigned char* needAtIndex(unsigned cube) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_needCalls;
        if (cube >= unsigned(m_cubeCount))
            throw std::out_of_range("cube " + std::to_string(cube) + " is not in the volume");
        std::atomic<unsigned char*>& entry = m_entries[cube];
        if (unsigned char* loaded = entry.load())
            return loaded;
        if (m_throwing.count(int(cube)))
            throw std::runtime_error("cube " + std::to_string(cube) + " unreadable");
        std::unique_ptr<unsigned char[]>& memory = m_memory[cube];
        if (!memory)
            memory.reset(new unsigned char[cubeBytes()]);
        std::memset(memory.get(), 0, cubeBytes());
        if (!m_failAll && !m_failing.count(int(cube)))
            copyCube(int(cube), memory.get());
        ++m_loads[cube];
        entry.store(memory.get());
        return memory.get();
    }

    int acquireLock() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_table || m_slotsHandedOut >= m_slotLimit || m_slotsHandedOut >= IndirectImage::LockSlotCount)
            return -1;
        const int slot = m_slotsHandedOut++;
        m_table->lockSlots[slot].store(-1);
        return slot;
    }

    // The cube store's eviction: clears the entry, then reads every slot handed out since the
    // link; a slot naming the cube puts the entry back. A freed cube is poisoned and kept aside,
    // so a piece that still read it would copy the poison (and, under AddressSanitizer, fault).
    bool evict(int cube) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::atomic<unsigned char*>& entry = m_entries[size_t(cube)];
        unsigned char* loaded = entry.load();
        if (!loaded)
            return false;
        entry.store(nullptr);
        for (int slot = 0; slot < m_slotsHandedOut; ++slot) {
            if (m_table && m_table->lockSlots[slot].load() == cube) {
                entry.store(loaded);
                ++m_evictionsRefused;
                return false;
            }
        }
        std::unique_ptr<unsigned char[]> freed = std::move(m_memory[size_t(cube)]);
        std::memset(freed.get(), Poison, cubeBytes());
        QEN_TEST_POISON(freed.get(), cubeBytes());
        m_retired.push_back(std::move(freed));
        ++m_evictions;
        return true;
    }

    // How often the cube was loaded (a load fills a null entry).
    int loads(int cube) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_loads[size_t(cube)];
    }
    int totalLoads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        int total = 0;
        for (int count : m_loads)
            total += count;
        return total;
    }
    int needCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_needCalls;
    }
    int slotsHandedOut() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_slotsHandedOut;
    }
    int evictions() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_evictions;
    }
    int evictionsRefused() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_evictionsRefused;
    }
    bool isLoaded(int cube) const { return m_entries[size_t(cube)].load() != nullptr; }

private:
    // Copies the cube's part of the dense voxels row by row; the rest stays zero.
    void copyCube(int cube, unsigned char* out) {
        const int x0 = (cube % m_cubesPerRow) * Edge;
        const int y0 = ((cube % m_cubesPerSlab) / m_cubesPerRow) * Edge;
        const int z0 = (cube / m_cubesPerSlab) * Edge;
        const int width = std::min(Edge, m_size[0] - x0);
        for (int z = 0; z < Edge && z0 + z < m_size[2]; ++z)
            for (int y = 0; y < Edge && y0 + y < m_size[1]; ++y)
                std::memcpy(out + size_t((z * Edge + y) * Edge) * size_t(m_bytesPerPixel),
                            voxel(x0, y0 + y, z0 + z), size_t(width) * size_t(m_bytesPerPixel));
    }

    const int m_size[3];
    const int m_bytesPerPixel;
    const int m_cubesPerRow;
    const int m_cubesPerSlab;
    const int m_cubeCount;
    std::vector<unsigned char> m_voxels;
    std::unique_ptr<std::atomic<unsigned char*>[]> m_entries;
    std::vector<std::unique_ptr<unsigned char[]>> m_memory;
    std::vector<std::unique_ptr<unsigned char[]>> m_retired;
    std::vector<int> m_loads;
    std::set<int> m_failing;
    std::set<int> m_throwing;
    bool m_failAll = false;
    int m_slotLimit = IndirectImage::LockSlotCount;
    int m_needCalls = 0;
    int m_slotsHandedOut = 0;
    int m_evictions = 0;
    int m_evictionsRefused = 0;
    IndirectImage* m_table = nullptr;
    std::mutex m_mutex;
};

} // namespace qen::test
