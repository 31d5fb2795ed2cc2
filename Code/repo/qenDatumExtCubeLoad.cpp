// qen::DatumExtCube: loading one cube into memory (waiting while another thread loads it, making
// room in the pool, reading, deciphering, checking and decoding its record with pooled tools
// while the volume's mutex is let go) and unloading it again.
#include "repo/qenDatumExtCubeLoad.h"
#include "core/io/qenMemoryMap.h"
#include "core/system/qenLogging.h"
#include "core/types/qenCRC32C.h"
#include "repo/qenCachePath.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDeltaRiceCodec.h"

#include <chrono>
#include <cstring>

namespace qen {

namespace {

// A load waits for another thread's load of the same cube in slices of this length, with a
// warning after each slice that ends without it.
constexpr std::chrono::milliseconds LoadWaitSlice(4000);

// Takes the last idle object of a pool, or none.
template <class T>
std::unique_ptr<T> takeFrom(List<std::unique_ptr<T>>& pool) {
    if (pool.empty())
        return nullptr;
    std::unique_ptr<T> taken = std::move(pool.back());
    pool.pop_back();
    return taken;
}

template <class T>
void giveBack(List<std::unique_ptr<T>>& pool, std::unique_ptr<T>& object) {
    if (object)
        pool.push_back(std::move(object));
}

} // namespace

unsigned char* DatumExtCube::needAtIndex(unsigned index) {
    return loadCube(index, true, false);
}

bool DatumExtCube::isCubeLocked(uint32_t index) const {
    const IndirectImage* table = m_linkedImage;
    if (!table)
        return false;
    const int32_t handedOut = std::min<int32_t>(m_nextLockSlot.load(), IndirectImage::LockSlotCount);
    for (int32_t slot = 0; slot < handedOut; ++slot)
        if (table->lockSlots[slot].load() == int32_t(index))
            return true;
    return false;
}

unsigned char* DatumExtCube::loadCube(unsigned index, bool mayEvict, bool predicted) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (index >= m_totalCubes || !m_cubeData) {
        QEN_LOG_ERROR << "cube load refused, index=" << index << ", m_totalCubes=" << m_totalCubes
                      << ", enabled=" << (m_cubeData ? 1 : 0);
        return nullptr;
    }
    while (m_cubeFlags[index] & FlagLoading) {
        if (m_loadCondition.wait_for(lock, LoadWaitSlice) == std::cv_status::timeout &&
            (m_cubeFlags[index] & FlagLoading))
            QEN_LOG_WARNING << "still waiting for a cube load, index=" << index;
    }
    CubePool& pool = *m_cubePool;
    if (PoolEntry* entry = m_poolEntries[index]) {
        pool.moveToFront(entry);
        return m_cubeData[index].load();
    }

    if (!m_improvedDataHandling) {
        // A legacy file's cube is a window of its map; it stays until the volume is disabled.
        unsigned char* window =
            m_memoryMap ? m_memoryMap->map(uint64_t(index) * m_cubeByteSize, m_cubeByteSize) : nullptr;
        const bool mapped = window != nullptr;
        if (!mapped) {
            // The reader gets zeros, never a null pointer.
            QEN_LOG_ERROR << "cube window mapping failed, index=" << index;
            window = new unsigned char[m_cubeByteSize]();
        }
        pool.m_memoryUsed += m_cubeByteSize;
        PoolEntry* entry = pool.insertEntry(this, index, 0, predicted);
        entry->mapped = mapped;
        m_poolEntries[index] = entry;
        m_cubeFlags[index] |= FlagInMemory;
        m_cubeData[index].store(window);
        return window;
    }

    unsigned char* reuse = nullptr;
    if (mayEvict) {
        if (!predicted)
            pool.trimFor(m_cubeByteSize, &reuse);
        else if (!pool.trimForPrediction(m_cubeByteSize, &reuse))
            return nullptr;
    }
    // Allocated before anything changes, so a failed allocation leaves the tables as they were.
    unsigned char* buffer = reuse ? reuse : new unsigned char[m_cubeByteSize];
    m_cubeFlags[index] |= FlagLoading;
    pool.m_memoryUsed += m_cubeByteSize;
    PoolEntry* entry = pool.insertEntry(this, index, 1, predicted);
    m_poolEntries[index] = entry;

    const bool stored = (m_cubeFlags[index] & FlagStored) && !m_needsRepair;
    LoadTools tools;
    const uint32_t startBlock = m_cubeInfo[index].m_startBlock;
    if (stored) {
        tools.stream = takeFrom(m_readStreams);
        tools.cipher = takeFrom(m_readCrypts);
        tools.decoders = takeFrom(m_readDecoders);
        const DatumExtImage* image = m_datum ? m_datum->ext->image.get() : nullptr;
        tools.format = image ? image->internalFormat : 0;
        tools.maxValue = image ? image->getMaxValue() : 0;
    }
    lock.unlock();

    bool readable = true;
    if (stored)
        readable = readStoredCube(index, startBlock, buffer, tools);
    else
        std::memset(buffer, 0, m_cubeByteSize);

    lock.lock();
    if (stored) {
        if (tools.stream) {
            giveBack(m_readStreams, tools.stream);
            scheduleCleanupFileHandlesFromAnyThread();
        }
        giveBack(m_readCrypts, tools.cipher);
        giveBack(m_readDecoders, tools.decoders);
        if (!readable)
            m_needsRepair = true;
    }
    --entry->useCount;
    m_cubeFlags[index] = uint8_t((m_cubeFlags[index] & ~FlagLoading) | FlagInMemory);
    m_cubeData[index].store(buffer);
    m_loadCondition.notify_all();
    return buffer;
}

bool DatumExtCube::readStoredCube(uint32_t index, uint32_t startBlock, unsigned char* buffer,
                                  LoadTools& tools) {
    const uint32_t size = m_cubeByteSize;
    auto fail = [&](bool dropStream) {
        if (dropStream)
            tools.stream.reset();
        std::memset(buffer, 0, size);
        return false;
    };
    if (tools.stream && !tools.stream->good()) {
        QEN_LOG_WARNING << "cached filestream was not good, deleting it";
        tools.stream.reset();
    }
    if (!tools.stream) {
        const bool own = isOwnCacheFile();
        tools.stream = std::make_unique<CacheFileStream>(own ? m_cacheFilePath.c_str() : nullptr, false);
    }
    if (!tools.decoders)
        tools.decoders = std::make_unique<Decoders>();
    CacheFileStream& stream = *tools.stream;

    unsigned char lengthBytes[4];
    stream.seek(uint64_t(startBlock) * 16);
    if (stream.read(lengthBytes, 4) != 4) {
        QEN_LOG_ERROR << "cube size reading failed";
        return fail(true);
    }
    const uint32_t length = loadWord(lengthBytes);
    if (length > size) {
        QEN_LOG_ERROR << "invalid cube size";
        return fail(false);
    }
    // CRC, coding word and payload: L never exceeds the cube, so the work buffer is bounded.
    Vector<unsigned char>& record = tools.decoders->record;
    record.resize(size_t(size) + 8);
    if (stream.read(record.data(), size_t(length) + 8) != size_t(length) + 8) {
        QEN_LOG_ERROR << "cube reading failed";
        return fail(true);
    }
    if (!tools.cipher) {
        tools.cipher = std::make_unique<AESEncrypt>();
        const ConstByteSpan key = m_encryptionKey.span();
        if (key.length == CacheKey::Length)
            tools.cipher->setKey(key.data, 256);
    }
    if (!startRecordCipher(*tools.cipher, index) || !tools.cipher->crypt(record.data(), length + 8)) {
        QEN_LOG_ERROR << "cube deciphering failed";
        return fail(false);
    }
    if (util::crc32c(0xFFFFFFFFu, record.data() + 4, size_t(length) + 4) != loadWord(record.data())) {
        QEN_LOG_ERROR << "mismatch crc, corrupt cube data after loading, info.m_startBlock=" << startBlock;
        return fail(false);
    }

    const FormatID coding = FormatID(loadWord(record.data() + 4));
    const unsigned char* payload = record.data() + 8;
    Decoders& decoders = *tools.decoders;
    // Every decoder gets the payload's length and a destination of exactly one cube; those of
    // the codecs zero the cube and log "cube decoding failed" themselves.
    switch (coding) {
    case CodingRaw:
        std::memcpy(buffer, payload, length);
        std::memset(buffer + length, 0, size - length);
        return true;
    case CodingDeltaRice:
        return util::uncompressDeltaRiceCodec(tools.format, buffer, int(size), payload, int(length)) ||
               fail(false);
    case CodingJPEG8:
        if (!decoders.jpeg8)
            decoders.jpeg8 = new JPEG8BitDecoder();
        // The 8-bit decoder writes the image's own rows only.
        std::memset(buffer, 0, size);
        return decoders.jpeg8->uncompressCubeJPEG_RGB8({buffer, size}, {payload, length});
    case CodingJPEG12:
        if (!decoders.jpeg12)
            decoders.jpeg12 = new JPEG12BitDecoder();
        return decoders.jpeg12->uncompressCubeJPEG_Gray12({buffer, size}, {payload, length}, tools.maxValue);
    default:
        // Zeros, never what a reused buffer held for another cube.
        QEN_LOG_ERROR << "unknown compression, coding=" << coding;
        return fail(false);
    }
}

void DatumExtCube::unloadCube(unsigned index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    releaseCube(index);
}

void DatumExtCube::releaseCube(uint32_t index) {
    PoolEntry* entry = index < m_totalCubes && m_poolEntries ? m_poolEntries[index] : nullptr;
    if (!entry) {
        QEN_LOG_ERROR << "invalid unload";
        return;
    }
    unsigned char* voxels = m_cubeData[index].exchange(nullptr);
    if (entry->mapped)
        m_memoryMap->unmap(voxels, uint64_t(index) * m_cubeByteSize, m_cubeByteSize);
    else
        delete[] voxels;
    CubePool& pool = *m_cubePool;
    pool.m_memoryUsed -= m_cubeByteSize;
    pool.removeEntry(entry);
    m_poolEntries[index] = nullptr;
    m_cubeFlags[index] &= uint8_t(~FlagInMemory);
}

void DatumExtCube::unloadAllCubes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_poolEntries)
        return;
    for (uint32_t i = 0; i < m_totalCubes; ++i)
        if (m_poolEntries[i])
            releaseCube(i);
}

} // namespace qen
