// qen::DatumExtCube: the volume of an image series, cut into cubes of 32 x 32 x 32 voxels that
// arrive one by one and are kept as records of one enciphered cache file per volume. This class
// holds the cube grid, computed from the item's image extension when the extension is made, the
// per-cube flags and record positions, the cache file's path, size and key, and the extension's
// record "DatumExtCube" (qenRepositoryProtocol.h) with which the item stores it.
//
// Record file: records lie back to back from byte 0, each on a 16-byte boundary, in the order
// their cubes arrived: L (payload bytes, clear), then CRC, coding word, payload and zero padding
// to the boundary, enciphered with AES-256 in counter mode under the volume's key from the
// counter block (RecordNonce, 0, cube index, 0). A record counts only while a stored cube names
// its position; anything after the last named record is cut by the next repair.
//
// Received cubes are checked and their records reserved on the main thread, then checksummed
// and enciphered on one worker queue, written on a second, and marked stored on the main thread
// (qenDatumExtCubeSaveJob.h). The key lives only here and in the item's record in the local
// database; it is never sent, logged or shown.
//
// The operations are spread over files by job: the grid and record here, the cache file in
// qenDatumExtCubeFile.cpp, receipt and the download order in qenDatumExtCubeDownload.cpp, the
// prediction order in qenDatumExtCubePrediction.cpp, the memory representation and the brick
// table in qenDatumExtCubeMemory.cpp, loading one cube in qenDatumExtCubeLoad.cpp, the dense copy
// in qenDatumExtCubeDense.cpp, the coding for upload in qenDatumExtCubeCompressJob.h, the
// process-wide pool in qenDatumExtCubePool.h.
//
// Threads: loads run on the reslicer's tasks, the prediction workers and the main thread, all
// started from the main thread while it waits, one volume at a time. m_mutex guards the flags,
// the tables, the pool's entries (the pool has no lock of its own: a load changes it under its
// volume's mutex), the stream and cipher pools and the lock slots; it is let go while a cube is
// read, deciphered and decoded, so loads of other cubes run side by side.
#pragma once

#include "core-kova/qenIndirectImage.h"
#include "core/types/qenContainers.h"
#include "core/types/qenFormat.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenCacheKey.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qen {

class AESEncrypt;
class Alarm;
class CacheFileStream;
class Datum;
class DatumUserView;
class MemoryMap;
class Packet;
class PacketWriter;
class TaskQueue;

class DatumExtCube : public Object, public IndirectImageOwner {
    QEN_OBJECT(DatumExtCube)

public:
    class CompressJob;
    class CubePool;
    class SaveJob;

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

    // Coding words of a record.
    static constexpr FormatID CodingRaw = 400;
    static constexpr FormatID CodingDeltaRice = 401;
    static constexpr FormatID CodingJPEG8 = 405;
    static constexpr FormatID CodingJPEG12 = 406;
    // The first word of every record's counter block; its little-endian bytes spell "QCUB". Every
    // file ever written depends on it: it must never change.
    static constexpr uint32_t RecordNonce = 0x42554351;
    // L, CRC and coding word.
    static constexpr uint32_t RecordHeaderBytes = 12;
    // Record bytes for a payload of L bytes: L + 12 rounded up to a multiple of 16.
    static constexpr uint64_t recordSize(uint32_t payloadBytes) {
        return (uint64_t(payloadBytes) + 27) & ~uint64_t(15);
    }
    // Starts the key stream of cube i's record on a keyed cipher; false when it is not keyed.
    static bool startRecordCipher(AESEncrypt& cipher, uint32_t cubeIndex);
    // The 32-bit words of records and counter blocks are little-endian.
    static uint32_t loadWord(const unsigned char* bytes) {
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
    }
    static void storeWord(unsigned char* bytes, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }

    // Where a stored cube's record begins in the cache file.
    struct CubeInfo {
        // Byte position of the record / 16.
        uint32_t m_startBlock = 0;
    };

    // A loaded cube in the process-wide pool's list; the marker entry has no owner.
    struct PoolEntry {
        DatumExtCube* owner = nullptr;
        uint32_t cubeIndex = 0;
        // Loads or compressions holding the cube; an entry with a use count is never evicted.
        int32_t useCount = 0;
        // The voxels are a window of a legacy file's map (else a buffer of their own).
        bool mapped = false;
        // The entry's place in the pool's list, so a volume moves and removes it in O(1).
        List<PoolEntry>::iterator place;
    };

    // The pool every extension shares; the first extension made creates it, and it lives until
    // the process ends.
    static SmartPointer<CubePool> g_cubepool;

    // Computes the grid from the item's image extension (extents and internal format); an item
    // without one, extents that are not positive, a format without whole bytes per voxel or a
    // grid beyond the maxima give an error line and no cubes. Every cube starts without flags.
    // Takes a reference to the process-wide pool, creating it first when needed.
    explicit DatumExtCube(Datum* datum);
    // Stops the save jobs (dropping those not finished), closes the file and wipes the key.
    ~DatumExtCube() override;

    // Record.
    // A new record of the "DatumExtCube" scheme: the path in its ":cache:" form, every flag bit
    // and record position, and the key.
    SmartPointer<Packet> serialize() const;
    // Reads the record over this extension, field by field: a packet that does not fit the
    // scheme changes nothing; an array whose length is not the number of cubes stops the read
    // with the error "datumextcube inconsistency", keeping the fields read before it. Flags
    // keep only FlagsKeptInRecord; the stored cubes are counted again.
    bool updateFromPacket(Packet* packet);

    // Cache file. Only a path that lies directly in the repository's cache directory under a
    // "cache_image_" name, and is a regular file or nothing, is ever created, opened, cut or
    // deleted; any other logs "cache file outside the cache directory: " + path and counts as
    // a missing file.
    // Whether the volume has a cache file.
    bool hasFile() const { return !m_cacheFilePath.empty(); }
    // Creates an empty file (mode 0600) in the cache directory with a fresh key when the
    // volume has none; a failure logs "cant create file for compressed storage: " + name.
    void createFile();
    // False for an empty path or a missing file; a record file of another size than tracked,
    // or one whose tracked end is not the end of a stored cube's record, is marked for repair
    // (true); a legacy raw file of another size is false.
    bool validateFile();
    // Keeps the longest prefix of records that stored cubes name and that decipher with a
    // matching CRC, cuts the file after it and forgets the other cubes; deletes the file when
    // no record is valid. A download that stopped meanwhile is started again.
    void repairFile();
    // Deletes the file, forgets every stored cube and wipes the key.
    void deleteFile();
    // Keeps only the grid: forgets path, key, flags, record positions and size, touching no
    // file. For a record that a server sent, which describes the server's volume and must not
    // name a file or key here.
    void resetLocalState();
    // Stores a dense local volume of the image's external format (slices in reverse order)
    // as raw records through the receive path.
    void fillCompressedEncrypted(const unsigned char* source);

    // Download.
    // Up to count missing cubes (neither stored nor being saved) for the next request: those
    // the views need first, views taking turns between requests, then in index order. A
    // download split into shares asks each share only for the cubes whose index modulo shares
    // is share, so requests of different shares never name the same cube.
    void getNextCubeAndMarkAsPending(int count, Vector<unsigned>& out, uint32_t share = 0,
                                     uint32_t shares = 1);
    // Appends the view's missing cubes of the share in its slab order, counting count down.
    void findDownloadCube(DatumUserView* view, int& count, Vector<unsigned>& out,
                          UnorderedSet<unsigned>& chosen, uint32_t share = 0, uint32_t shares = 1);
    // Whether the cube has arrived: stored, or received and being saved. False past the end.
    bool hasArrived(uint32_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return index < m_cubeFlags.size() && (m_cubeFlags[index] & (FlagStored | FlagSavePending));
    }
    // Accepts one received cube (packet "CubeDownloadData"): reserves its record and queues
    // its save. False ends the running download.
    bool receivedCubeDataPacket(Packet* packet);
    // Stops the save queues, drops the jobs not finished and clears their cubes' pending marks.
    // A dropped job leaves its reserved space behind, so the file is marked for repair: the
    // next enabling cuts it before the cube's next copy is appended.
    void abortAllJobs();

    // Prediction order: recomputes the view's slab order when its axis, slab or direction
    // changed.
    void preparePrediction(DatumUserView* view);
    // Fills out with the next cubes of the view's order from position on that are not loaded
    // (moving the loaded ones to the pool's front), advancing position: true when a slab was
    // completed, false when the batch (4 x the logical processors) is full or the order ends.
    bool findPredictionCube(DatumUserView* view, unsigned& position, Vector<unsigned>& out);
    // The cube index at position of the view's order; false past its end or outside the grid.
    bool cubeAtPosition(const DatumUserView& view, uint64_t position, uint32_t& index) const;

    // Memory representation.
    // Repairs the file when marked, creates it when missing, allocates the cube tables and
    // schedules their clean-up about 8 s later. False when no file could be made.
    bool enableMemoryRepresentation();
    // Stops the jobs (refused without force while any runs), closes the file and frees the
    // tables and alarms.
    bool disableMemoryRepresentation(bool force);
    // Closes the file streams 1.5-2.5 s after their last use. Main thread only.
    void scheduleCleanupFileHandles();
    // The same from a load thread: the alarm list belongs to the main thread, so the scheduling
    // is handed to its deferred calls, once until it has run.
    void scheduleCleanupFileHandlesFromAnyThread();
    void slotDeferredCleanupFileHandles();
    // Alarm slots.
    void cleanupMemoryRepresentation();
    void cleanupFileHandles();

    // Brick table (the reslicer's view of the cubes, linked around one render).
    // Enables the representation and points the table at this volume: 1, or 0 when enabling
    // failed (nothing linked).
    int linkIndirectImage(IndirectImage* image);
    // Clears the table's owner; without a linked table logs "unlinking not linked image".
    void unlinkIndirectImage();
    // loadCube(index, true, false); any thread.
    unsigned char* needAtIndex(unsigned index) override;
    // Hands out the next lock slot (set to -1) under m_mutex; -1 with an error line past the
    // table's slots or without a linked table.
    int acquireLock() override;

    // Loading. The cube's decoded voxels (m_cubeByteSize bytes), loaded when missing; a cube
    // that is not stored, or whose record cannot be read, checked or decoded, comes back as
    // zeros (and the latter marks the file for repair). Null only for an index outside the grid,
    // a representation not enabled, or a predicted load that finds no room. Any thread.
    unsigned char* loadCube(unsigned index, bool mayEvict, bool predicted);
    // Frees a loaded cube (under m_mutex); "invalid unload" when it is not loaded.
    void unloadCube(unsigned index);

    // Dense copy: the whole volume (W x H x D elements of the internal format) into destination.
    // False, leaving it untouched, when the representation cannot be enabled.
    bool unfill(unsigned char* destination);
    // Codes every cube in the smallest of raw, DeltaRice and JPEG at quality 90 and hands packet
    // "CubeDownloadData" of each to the writer.
    void uploadDataHack(PacketWriter* writer);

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
    // One byte of flags and one record position per cube. Flags change under m_mutex.
    Vector<uint8_t> m_cubeFlags;
    Vector<CubeInfo> m_cubeInfo;
    // Cubes with FlagStored.
    uint32_t m_storedCubeCount = 0;
    // Set once a lossy (JPEG) cube was stored.
    bool m_usedLossyCompression = false;
    // The file is known to be inconsistent; the save workers set it too.
    std::atomic<bool> m_needsRepair{false};

    // Save pipeline: the jobs in arrival order; queues 0 (checksum and cipher, a worker),
    // 1 (write, a high-priority worker) and 2 (epilog, the main thread), made on first use.
    List<SmartPointer<SaveJob>> m_saveJobs;
    SmartPointer<TaskQueue> m_saveQueues[3];
    // The one read-write stream on the file (queue 1 only) and the pipeline's cipher (queue 0
    // only), made on first use.
    std::unique_ptr<CacheFileStream> m_writeStream;
    std::unique_ptr<AESEncrypt> m_writeCrypt;

    // Compressions holding cubes; none runs as a task, so it stays empty (an upload codes on
    // the main thread).
    List<SmartPointer<CompressJob>> m_compressJobs;

    // Memory representation: guards the flags and the tables.
    std::mutex m_mutex;
    // Notified whenever a load ends.
    std::condition_variable m_loadCondition;
    // Per cube: its decoded voxels or null, and its pool entry or null; allocated by enabling.
    // Entries are sequentially consistent atomics: see the lock slots of qenIndirectImage.h.
    std::unique_ptr<std::atomic<unsigned char*>[]> m_cubeData;
    std::unique_ptr<PoolEntry*[]> m_poolEntries;
    SmartPointer<CubePool> m_cubePool;
    // Legacy raw file only.
    SmartPointer<MemoryMap> m_memoryMap;
    // Idle read streams on the cache file, ciphers and JPEG decoders: a running load takes one of
    // each, so parallel loads neither reopen the file nor rekey AES.
    // The decoders are made on first use (qenDatumExtCubeLoad.h).
    struct Decoders;
    List<std::unique_ptr<CacheFileStream>> m_readStreams;
    List<std::unique_ptr<AESEncrypt>> m_readCrypts;
    List<std::unique_ptr<Decoders>> m_readDecoders;
    // The linked brick table, or null; the next lock slot to hand out, 0 after each link.
    IndirectImage* m_linkedImage = nullptr;
    std::atomic<int32_t> m_nextLockSlot{0};
    // Drops the representation about 8 s after its last enabling; closes the streams
    // 1.5-2.5 s after their last use.
    SmartPointer<Alarm> m_cleanupMemoryAlarm;
    SmartPointer<Alarm> m_cleanupFilesAlarm;
    std::atomic<bool> m_cleanupFilesDeferred{false};

private:
    // The cache directory of the item's repository; empty without one.
    String cacheDirectory() const;
    // Whether m_cacheFilePath may be touched (see above); logs the refusal.
    bool isOwnCacheFile() const;
    // Reserves the record of an accepted cube and queues its save job. False when the job cannot
    // be queued: the cube stays missing and the file is marked for repair.
    bool appendRecord(Packet* packet, uint32_t index);
    // Whether the file's last named record (the stored cube that begins last) ends at
    // m_fileSize; false when a non-empty file has no stored cube.
    bool endsWithNamedRecord();
    // The walk of repairFile over the open file: the end of the valid prefix and the cubes
    // whose records it holds.
    uint64_t scanRecords(CacheFileStream& file, Vector<uint32_t>& validCubes);
    uint8_t flagsOf(uint32_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cubeFlags[index];
    }
    // Sets and clears flag bits of a cube under m_mutex; returns the flags it had.
    uint8_t setFlags(uint32_t index, uint8_t set, uint8_t clear);

    friend class CubePool;
    // unloadCube with m_mutex (or the loading volume's mutex) held.
    void releaseCube(uint32_t index);
    // Whether a lock slot handed out since the link names the cube.
    bool isCubeLocked(uint32_t index) const;
    // Reads, deciphers, checks and decodes the record at startBlock of cube index into buffer,
    // with the tools the load took from the pools (a missing one is made, a failed stream
    // dropped); false (buffer zeroed, one line logged) when the record fails. m_mutex is not held.
    struct LoadTools;
    bool readStoredCube(uint32_t index, uint32_t startBlock, unsigned char* buffer, LoadTools& tools);
    // Unloads every cube of this volume.
    void unloadAllCubes();
};

} // namespace qen
