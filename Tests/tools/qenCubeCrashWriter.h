// The volume of the cube cache's crash writer (qenCubeCrashWriter.cpp), shared with the test that
// checks what survives its kills: the item's key in the local database, its grid, and the coding
// and bytes the writer receives for each cube.
#pragma once

#include "core/db/qenStore.h"
#include "core/types/qenItem.h"
#include "repo/qenCubeCacheFixtures.h"

#include <cstdint>
#include <string>

namespace qen::test {

// 320^3 voxels of 16 bits: 10 x 10 x 10 cubes of 65536 bytes.
constexpr int32_t CrashVolumeEdge = 320;
constexpr uint32_t CrashVolumeCubes = 1000;

inline GUID crashVolumeGUID() {
    return guidOf(0xC0BE, 0xC4A5);
}

// repository/"data"/GUID, as the repository keeps its items.
inline Item crashVolumeKey(Store* store) {
    Item key(store);
    key.addString("repository");
    key.addString("data");
    key.addGUID(crashVolumeGUID());
    return key;
}

// Every tenth cube arrives raw, the others DeltaRice-coded of varying length.
inline int32_t crashCubeCoding(uint32_t index) {
    return index % 10 == 3 ? 400 : 401;
}
inline std::string crashCubePayload(uint32_t index) {
    return cubePayload(index, crashCubeCoding(index) == 400 ? 65536 : 1 + (index * 7919u) % 6000u);
}

// Where in its round the writer kills itself, once it has announced the cubes it was asked for:
// halfway through writing the next record into the cache file (after its main loop went round
// twice more, so whatever it would announce meanwhile is announced), right after handing the
// next cubes to the save jobs (their records are being enciphered and written on other threads),
// after the main-loop step that marked cubes stored (before the database write), after that write
// (before the announcement), or after the announcement.
enum class CrashPoint { Writing, Received, Stored, Written, Announced };
inline constexpr const char* CrashPointNames[] = {"writing", "received", "stored", "written", "announced"};

} // namespace qen::test
