// qen::DatumExtCube: the volume's cache file: the check that keeps every file operation inside the
// cache directory, creation with a fresh key, validation against the tracked size, the repair
// that keeps the valid prefix of records, deletion, and the filling from a dense local volume.
#include "core/io/qenDirectory.h"
#include "core/io/qenFile.h"
#include "core/io/qenMemoryMap.h"
#include "core/system/qenLogging.h"
#include "core/types/qenCRC32C.h"
#include "core/types/qenPacket.h"
#include "crypto/qenAESEncrypt.h"
#include "repo/qenCacheFileStream.h"
#include "repo/qenCachePath.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenRepositoryProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qen {

namespace {

template <class T>
double sampleAs(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return double(value);
}

// One source voxel of the external format as a number; false for a format that is not read.
bool readSample(FormatID format, const unsigned char* bytes, double& value) {
    switch (format) {
    case 101:
        value = sampleAs<int8_t>(bytes);
        return true;
    case 102:
    case 201: // packed formats of one byte: luminance and alpha
    case 205:
        value = bytes[0];
        return true;
    case 103:
        value = sampleAs<int16_t>(bytes);
        return true;
    case 104:
        value = sampleAs<uint16_t>(bytes);
        return true;
    case 105:
        value = sampleAs<int32_t>(bytes);
        return true;
    case 106:
        value = sampleAs<uint32_t>(bytes);
        return true;
    case 107:
        value = sampleAs<int64_t>(bytes);
        return true;
    case 108:
        value = sampleAs<uint64_t>(bytes);
        return true;
    case 109:
        value = sampleAs<float>(bytes);
        return true;
    case 110:
        value = sampleAs<double>(bytes);
        return true;
    default:
        return false;
    }
}

// The stored 16-bit value of a real value: rounded half up and clamped; a value that is not a
// number (a scale of 0 over 0) stores 0.
uint16_t toStored(double value, double scale, double bias) {
    const double stored = std::floor((value - bias) / scale + 0.5);
    if (!(stored > 0))
        return 0;
    return stored >= 65535 ? uint16_t(65535) : uint16_t(stored);
}

} // namespace

bool DatumExtCube::isOwnCacheFile() const {
    if (CachePath::isOwnFile(m_cacheFilePath, cacheDirectory(), FileTag))
        return true;
    QEN_LOG_ERROR << "cache file outside the cache directory: " << m_cacheFilePath;
    return false;
}

void DatumExtCube::createFile() {
    if (!m_cacheFilePath.empty() || !m_improvedDataHandling)
        return;
    const String directory = cacheDirectory();
    const String name = directory.empty() ? String() : Directory::getNewCacheFile(directory.c_str(), FileTag);
    if (name.empty() || !CachePath::isOwnFile(name, directory, FileTag) ||
        !File::createEmptyFile(name.c_str(), 0, true) || !m_encryptionKey.generate()) {
        QEN_LOG_ERROR << "cant create file for compressed storage: " << name;
        return;
    }
    m_cacheFilePath = name;
    if (m_datum)
        m_datum->markForUpdateInStore();
}

bool DatumExtCube::validateFile() {
    const String tag = m_datum ? m_datum->asLogTag(false) : String();
    if (m_cacheFilePath.empty()) {
        QEN_LOG_ERROR << tag << "memorymapped file name invalid";
        return false;
    }
    if (!isOwnCacheFile() || !File::existsFile(m_cacheFilePath.c_str())) {
        QEN_LOG_ERROR << tag << "memorymapped file '" << m_cacheFilePath << "' does not exist anymore";
        return false;
    }
    const uint64_t size = File::getFileSize(m_cacheFilePath.c_str());
    const uint64_t expected = m_improvedDataHandling ? m_fileSize : uint64_t(m_cubeByteSize) * m_totalCubes;
    if (size == expected) {
        // A process killed while saving may have stored the item with a size that counts a
        // record whose cube was never marked stored; appending behind it would give the cube
        // a second record under the same key stream, so the repair cuts it first.
        if (m_improvedDataHandling && !endsWithNamedRecord()) {
            QEN_LOG_WARNING << tag << "memorymapped file '" << m_cacheFilePath
                            << "' ends in a record no cube names";
            m_needsRepair = true;
        }
        return true;
    }
    // A record file of another size is what a process killed while saving leaves: the repair
    // that follows is the designed recovery, so this is a warning. A raw file of another size
    // cannot be repaired.
    if (!m_improvedDataHandling) {
        QEN_LOG_ERROR << tag << "memorymapped file '" << m_cacheFilePath << "' has false size";
        return false;
    }
    QEN_LOG_WARNING << tag << "memorymapped file '" << m_cacheFilePath << "' has false size";
    // The repair runs when the volume is next used.
    m_needsRepair = true;
    return true;
}

bool DatumExtCube::endsWithNamedRecord() {
    if (m_fileSize == 0)
        return true;
    // The record that begins last among the stored cubes must end at the tracked size.
    bool any = false;
    uint32_t lastBlock = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (uint32_t i = 0; i < m_totalCubes; ++i) {
            if ((m_cubeFlags[i] & FlagStored) && (!any || m_cubeInfo[i].m_startBlock > lastBlock)) {
                lastBlock = m_cubeInfo[i].m_startBlock;
                any = true;
            }
        }
    }
    if (!any)
        return false;
    CacheFileStream file(m_cacheFilePath.c_str(), false);
    unsigned char length[4];
    file.seek(uint64_t(lastBlock) * 16);
    return file.read(length, 4) == 4 && uint64_t(lastBlock) * 16 + recordSize(loadWord(length)) == m_fileSize;
}

uint64_t DatumExtCube::scanRecords(CacheFileStream& file, Vector<uint32_t>& validCubes) {
    const uint64_t size = file.size();
    if (size == 0 || m_fileSize == 0)
        return 0;
    // The stored cubes by start block, the lowest index first where blocks repeat.
    Vector<std::pair<uint32_t, uint32_t>> starts;
    for (uint32_t i = 0; i < m_totalCubes; ++i)
        if (m_cubeFlags[i] & FlagStored)
            starts.emplace_back(m_cubeInfo[i].m_startBlock, i);
    std::sort(starts.begin(), starts.end());

    AESEncrypt cipher;
    const ConstByteSpan key = m_encryptionKey.span();
    const bool keyed = key.length == CacheKey::Length && cipher.setKey(key.data, 256);
    Vector<unsigned char> record(size_t(recordSize(m_cubeByteSize)));
    uint64_t position = 0;
    uint64_t validEnd = 0;
    for (;;) {
        const uint64_t block = position / 16;
        const auto found =
            std::lower_bound(starts.begin(), starts.end(), std::make_pair(uint32_t(block), 0u));
        if (block > UINT32_MAX || found == starts.end() || found->first != block) {
            // A record no stored cube names is one whose save never finished: the walk keeps
            // what stands before it, as designed.
            QEN_LOG_WARNING << "can not find associated realIndex for block";
            break;
        }
        const uint32_t index = found->second;
        unsigned char length[4];
        file.seek(position);
        if (file.read(length, 4) != 4) {
            QEN_LOG_ERROR << "filestream io error";
            break;
        }
        const uint32_t payloadBytes = loadWord(length);
        if (payloadBytes > m_cubeByteSize) {
            QEN_LOG_ERROR << "invalid cube size, pos=" << position;
            break;
        }
        // CRC and coding, the payload, then the padding.
        const size_t body = 8 + size_t(payloadBytes);
        const size_t padding = size_t(recordSize(payloadBytes)) - RecordHeaderBytes - payloadBytes;
        if (file.read(record.data(), body) != body) {
            QEN_LOG_ERROR << "filestream io error";
            break;
        }
        const bool deciphered =
            keyed && startRecordCipher(cipher, index) && cipher.crypt(record.data(), unsigned(body));
        const uint32_t crc = util::crc32c(0xFFFFFFFFu, record.data() + 4, body - 4);
        if (!deciphered || crc != loadWord(record.data())) {
            QEN_LOG_ERROR << "invalid crc, pos=" << position;
            break;
        }
        file.read(record.data() + body, padding);
        position += recordSize(payloadBytes);
        if (file.tell() != position) {
            QEN_LOG_ERROR << "file size tracking mismatch";
            break;
        }
        if (!file.good()) {
            QEN_LOG_ERROR << "filestream io error";
            break;
        }
        validCubes.push_back(index);
        validEnd = position;
        if (position >= size || position >= m_fileSize)
            break;
    }
    return validEnd;
}

void DatumExtCube::repairFile() {
    const int32_t downloadMask = m_datum ? m_datum->downloadMask : 0;
    disableMemoryRepresentation(true);
    QEN_LOG_INFO << "repairing cube file: " << m_cacheFilePath;

    Vector<uint32_t> validCubes;
    uint64_t validEnd = 0;
    uint64_t size = 0;
    {
        std::unique_ptr<CacheFileStream> file;
        if (isOwnCacheFile())
            file = std::make_unique<CacheFileStream>(m_cacheFilePath.c_str(), false);
        if (file && file->isOpen()) {
            size = file->size();
            validEnd = scanRecords(*file, validCubes);
        } else {
            QEN_LOG_ERROR << "opening file failed.";
        }
    }

    if (validCubes.empty()) {
        deleteFile();
    } else {
        // Only the cubes whose records the walk confirmed stay stored: every later record, and
        // any position a damaged item record names inside a record, is forgotten.
        Vector<bool> confirmed(m_totalCubes, false);
        for (uint32_t index : validCubes)
            confirmed[index] = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_storedCubeCount = 0;
            for (uint32_t i = 0; i < m_totalCubes; ++i) {
                if (!confirmed[i])
                    m_cubeFlags[i] &= uint8_t(~FlagStored);
                m_storedCubeCount += m_cubeFlags[i] & FlagStored;
            }
        }
        const bool cut =
            validEnd >= size || (isOwnCacheFile() && File::truncateFile(m_cacheFilePath.c_str(), validEnd));
        if (!cut) {
            deleteFile();
        } else {
            m_fileSize = validEnd;
            m_needsRepair = false;
            if (m_datum)
                m_datum->markForUpdateInStore();
        }
    }
    if (m_datum && m_datum->downloadMask != downloadMask)
        m_datum->startDownload(downloadMask);
}

void DatumExtCube::deleteFile() {
    if (m_memoryMap)
        m_memoryMap->invalidateAll();
    disableMemoryRepresentation(true);
    if (!m_cacheFilePath.empty()) {
        if (isOwnCacheFile() && File::existsFile(m_cacheFilePath.c_str()))
            File::deleteFile(m_cacheFilePath.c_str());
        m_cacheFilePath.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fill(m_cubeFlags.begin(), m_cubeFlags.end(), uint8_t(0));
    }
    m_storedCubeCount = 0;
    m_fileSize = 0;
    m_needsRepair = false;
    // The next file gets a key of its own.
    m_encryptionKey.clear();
    if (m_datum)
        m_datum->markForUpdateInStore();
}

void DatumExtCube::resetLocalState() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fill(m_cubeFlags.begin(), m_cubeFlags.end(), uint8_t(0));
        std::fill(m_cubeInfo.begin(), m_cubeInfo.end(), CubeInfo());
    }
    m_cacheFilePath.clear();
    m_encryptionKey.clear();
    m_storedCubeCount = 0;
    m_fileSize = 0;
    m_improvedDataHandling = true;
    m_usedLossyCompression = false;
}

void DatumExtCube::fillCompressedEncrypted(const unsigned char* source) {
    const DatumExtImage* image = m_datum ? m_datum->ext->image.get() : nullptr;
    if (!source || !image || !m_totalCubes) {
        QEN_LOG_ERROR << "no volume to store";
        return;
    }
    const bool colour = image->internalFormat == DatumExtImage::FormatRGB8;
    // Cubes of other sizes (internal formats of another voxel size) would not hold the 16-bit
    // or RGB elements written here.
    if (m_cubeByteSize != m_slicesPerCube * 1024 * (colour ? 3 : 2)) {
        QEN_LOG_ERROR << "volume of internal format " << image->internalFormat << " cannot be stored";
        return;
    }
    if (!enableMemoryRepresentation())
        return;
    const FormatID external = image->externalFormat;
    const int bits = util::getFormatSizeBits(external);
    const size_t sourceBytes = bits >= 8 ? size_t(bits / 8) : 0;
    const double scale = image->scaleScalar;
    const double bias = image->biasScalar;
    const uint64_t width = uint64_t(image->extents[0]);
    const uint64_t height = uint64_t(image->extents[1]);
    const uint64_t depth = uint64_t(image->extents[2]);
    // A colour cube copies pixels of three bytes only.
    const bool readable = colour ? sourceBytes == 3 : [&] {
        double probe;
        const unsigned char zeros[8] = {};
        return readSample(external, zeros, probe);
    }();

    Vector<unsigned char> cube(m_cubeByteSize);
    for (uint32_t index = 0; index < m_totalCubes; ++index) {
        std::fill(cube.begin(), cube.end(), 0);
        const uint64_t x0 = uint64_t(index % m_cubesPerAxis[0]) * CubeEdge;
        const uint64_t y0 = uint64_t(index / m_cubesPerAxis[0] % m_cubesPerAxis[1]) * CubeEdge;
        const uint64_t z0 = uint64_t(index / m_cubesPerAxis[0] / m_cubesPerAxis[1]) * CubeEdge;
        for (uint64_t z = z0; readable && z < std::min(depth, z0 + CubeEdge); ++z) {
            for (uint64_t y = y0; y < std::min(height, y0 + CubeEdge); ++y) {
                for (uint64_t x = x0; x < std::min(width, x0 + CubeEdge); ++x) {
                    // The source's slices run the other way.
                    const unsigned char* voxel =
                        source + (x + width * (y + height * (depth - 1 - z))) * sourceBytes;
                    const size_t element = (z % CubeEdge) * 1024 + (y % CubeEdge) * 32 + x % CubeEdge;
                    if (colour) {
                        std::memcpy(&cube[element * 3], voxel, 3);
                        continue;
                    }
                    double value = 0;
                    readSample(external, voxel, value);
                    const uint16_t stored = toStored(value, scale, bias);
                    cube[element * 2] = static_cast<unsigned char>(stored);
                    cube[element * 2 + 1] = static_cast<unsigned char>(stored >> 8);
                }
            }
        }
        SmartPointer<Packet> packet(
            new Packet(RepositoryProtocol::CubeDownloadSession::CubeDownloadData, -1));
        packet->setInteger("realIndex", index);
        packet->setInteger("compressionFormat", CodingRaw);
        packet->setCargo(cube.data(), m_cubeByteSize, false);
        if (!receivedCubeDataPacket(packet.get()))
            return;
    }
}

} // namespace qen
