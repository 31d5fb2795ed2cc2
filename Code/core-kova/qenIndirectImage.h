// qen::IndirectImage and qen::IndirectImageOwner: the brick table of a volume held as 32x32x32
// voxel cubes, as the reslicer reads it, and the operations of the cube store that owns it.
// The table is shared between the reslicer's worker tasks (which fill and read entries and name
// the cube they read in a lock slot) and the store's eviction (which clears entries); every
// entry and slot is a sequentially consistent atomic because of that handshake.
#pragma once

#include <atomic>
#include <cstdint>

namespace qen {

// The store behind a table. Both operations may be called from any worker thread.
class IndirectImageOwner {
public:
    // The voxels of the cube (32768 pixels), loading them on the caller's thread when they are not
    // in memory; the pointer is also stored in the table entry. A cube that cannot be read comes
    // back filled with zeros. May throw what its memory allocation throws.
    virtual unsigned char* needAtIndex(unsigned cube) = 0;
    // Hands out the next lock slot (set to -1) for one reslice piece, or -1 when none is left.
    virtual int acquireLock() = 0;

protected:
    ~IndirectImageOwner() = default;
};

struct IndirectImage {
    static constexpr int LockSlotCount = 256;
    // One cube is 32 pixels along each axis.
    static constexpr int CubeShift = 5;
    static constexpr int CubeEdge = 1 << CubeShift;
    static constexpr int CubePixels = CubeEdge * CubeEdge * CubeEdge;

    // The owner's array of per-cube voxel pointers, indexed by cube index; an entry is null while
    // its cube is not in memory. Loads fill entries and evictions clear them from other threads.
    std::atomic<unsigned char*>* cubes = nullptr;
    int32_t cubesPerRow = 0;  // cubes along x
    int32_t cubesPerSlab = 0; // cubes along x times cubes along y
    int32_t cubeCount = 0;    // entries of `cubes`
    // Null while no volume is linked.
    IndirectImageOwner* owner = nullptr;
    // One slot per running reslice piece: -1, or the index of the cube the piece is reading. A
    // piece stores its cube here before it reads the entry; an eviction clears the entry before it
    // reads the slots. Either the piece sees the cleared entry or the eviction sees the slot.
    // Each slot has a cache line of its own: pieces on different cores store into their slots at
    // every change of cube, and slots sharing a line made those stores wait for each other (an
    // oblique plane took two and a half times as long).
    struct alignas(64) LockSlot : std::atomic<int32_t> {
        using std::atomic<int32_t>::operator=;
    };
    LockSlot lockSlots[LockSlotCount] = {};
};

} // namespace qen
