// qen::DatumExtCube: the volume of an image series, cut into cubes of 32 x 32 x 32 voxels that
// arrive one by one and are kept as records of one enciphered cache file per volume. This part
// holds the cube grid, computed from the item's image extension when the extension is made, the
// per-cube flags and record positions, the cache file's path, size and key, and the extension's
// record "DatumExtCube" (qenRepositoryProtocol.h) with which the item stores and sends it.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenCacheKey.h"

#include <cstdint>

namespace qen {

class Datum;
class Packet;

class DatumExtCube : public Object {
    QEN_OBJECT(DatumExtCube)

public:
    // Voxels along each edge of a cube.
    static constexpr uint32_t CubeEdge = 32;
    // Bits of the per-cube flags.
    static constexpr uint8_t FlagStored = 0x01;
    static constexpr uint8_t FlagInMemory = 0x10;
    static constexpr uint8_t FlagLoading = 0x40;
    static constexpr uint8_t FlagSavePending = 0x80;
    // The flag bits a record keeps: being in memory, loading or saving never survives a reload.
    static constexpr uint8_t FlagsKeptInRecord = 0x2F;
    // The grid refused beyond these, so that no record of a server can make the client hold
    // tables of billions of entries or a volume it could never keep.
    static constexpr uint64_t MaximumCubes = uint64_t(1) << 20;
    static constexpr uint64_t MaximumVolumeBytes = uint64_t(64) << 30;
    // The tag of the volumes' cache file names.
    static constexpr const char* FileTag = "image";

    // Where a stored cube's record begins in the cache file.
    struct CubeInfo {
        // Byte position of the record / 16.
        uint32_t m_startBlock = 0;
    };

    // Computes the grid from the item's image extension (extents and internal format); an item
    // without one, extents that are not positive, a format without whole bytes per voxel or a
    // grid beyond the maxima give an error line and no cubes. Every cube starts without flags.
    explicit DatumExtCube(Datum* datum);
    ~DatumExtCube() override;

    // A new record of the "DatumExtCube" scheme: the path in its ":cache:" form, every flag bit
    // and record position, and the key.
    SmartPointer<Packet> serialize() const;
    // Reads the record over this extension, field by field: a packet that does not fit the
    // scheme changes nothing; an array whose length is not the number of cubes stops the read
    // with the error "datumextcube inconsistency", keeping the fields read before it. Flags
    // keep only FlagsKeptInRecord; the stored cubes are counted again.
    bool updateFromPacket(Packet* packet);

    // Whether the volume has a cache file.
    bool hasFile() const { return !m_cacheFilePath.empty(); }

    // The owning item; not owned.
    Datum* m_datum;
    // Cubes along x, y and z.
    uint32_t m_cubesPerAxis[3] = {};
    uint32_t m_totalCubes = 0;
    // Slices in a cube: 32, or the depth of a thinner volume.
    uint32_t m_slicesPerCube = 0;
    bool m_thinVolume = false;
    // Bytes of one decoded cube.
    uint32_t m_cubeByteSize = 0;
    // Empty while the volume has no file.
    String m_cacheFilePath;
    // True: the record file; false: a legacy raw file, which this program never makes.
    bool m_improvedDataHandling = true;
    CacheKey m_encryptionKey;
    // Tracked size of the cache file, also where the next record goes.
    uint64_t m_fileSize = 0;
    // One byte of flags and one record position per cube.
    Vector<uint8_t> m_cubeFlags;
    Vector<CubeInfo> m_cubeInfo;
    // Cubes with FlagStored.
    uint32_t m_storedCubeCount = 0;
    // Set once a lossy (JPEG) cube was stored.
    bool m_usedLossyCompression = false;
    // The file is known to be inconsistent.
    bool m_needsRepair = false;

private:
    // The cache directory of the item's repository; empty without one.
    String cacheDirectory() const;
};

} // namespace qen
