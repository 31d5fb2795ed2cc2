// qen::DatumExtCube: the cube grid of a volume, the extension's record, the record cipher's
// counter block, and the extension's construction and destruction.
#include "repo/qenDatumExtCube.h"
#include "core/io/qenMemoryMap.h"
#include "core/system/qenAlarm.h"
#include "core/system/qenLogging.h"
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenFormat.h"
#include "core/types/qenPacket.h"
#include "crypto/qenAESEncrypt.h"
#include "repo/qenCacheFileStream.h"
#include "repo/qenCachePath.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCubeCompressJob.h"
#include "repo/qenDatumExtCubeLoad.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumExtCubeSaveJob.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenRecordMembers.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace qen {

namespace {

constexpr uint32_t CubeInfoBytes = sizeof(RepositoryProtocol::CubeInfoRecord);

// The record's members, found once, for its reader and its writer.
struct CubeMembers {
    static const PacketScheme::Element& find(const char* name) {
        return RecordMembers::find(RepositoryProtocol::DatumExtCube, name);
    }
    const PacketScheme::Element& improvedDataHandling = find("improvedDataHandling");
    const PacketScheme::Element& usedLossyCompression = find("usedLossyCompression");
    const PacketScheme::Element& fileSize = find("fileSize");
    const PacketScheme::Element& cubeInfo = find("cubeInfo");
    const PacketScheme::Element& cacheFilePath = find("cacheFilePath");
    const PacketScheme::Element& cubeFlags = find("cubeFlags");
    const PacketScheme::Element& encryptionKey = find("encryptionKey");
};

const CubeMembers& cubeMembers() {
    static const CubeMembers members;
    return members;
}

} // namespace

bool DatumExtCube::startRecordCipher(AESEncrypt& cipher, uint32_t cubeIndex) {
    // Four little-endian words: the nonce word and 0 are the counter's start (the cipher counts
    // in the first 8 bytes), the cube index and 0 stay as set. One key stream per cube of a key.
    unsigned char block[AESEncrypt::NonceLength];
    storeWord(block, RecordNonce);
    storeWord(block + 4, 0);
    storeWord(block + 8, cubeIndex);
    storeWord(block + 12, 0);
    return cipher.setNounce(block);
}

DatumExtCube::DatumExtCube(Datum* datum)
    : m_datum(datum) {
    if (!g_cubepool)
        g_cubepool = new CubePool();
    m_cubePool = g_cubepool;
    const DatumExtImage* image = datum ? datum->ext->image.get() : nullptr;
    // Made only for a refusal: every item loaded builds its grid here.
    auto tag = [datum] { return datum ? datum->asLogTag(false) : String(); };
    if (!image) {
        QEN_LOG_ERROR << tag() << "cube grid refused: no image extension";
        return;
    }
    // 64-bit throughout: the extents come from the server.
    const int64_t extents[3] = {image->extents[0], image->extents[1], image->extents[2]};
    const int bits = util::getFormatSizeBits(image->internalFormat);
    // Whole bytes per voxel times the 1024 voxels of a cube slice.
    const uint64_t sliceBytes = bits > 0 ? (uint64_t(bits) * 128) & ~uint64_t(1023) : 0;
    uint64_t cubes[3] = {};
    for (int axis = 0; axis < 3; ++axis)
        cubes[axis] = extents[axis] > 0 ? (uint64_t(extents[axis]) + CubeEdge - 1) / CubeEdge : 0;
    const uint64_t slices = extents[2] > 0 ? std::min<uint64_t>(uint64_t(extents[2]), CubeEdge) : 0;
    const uint64_t plane = cubes[0] * cubes[1];
    const uint64_t total = plane > MaximumCubes ? MaximumCubes + 1 : plane * cubes[2];
    const uint64_t cubeBytes = slices * sliceBytes;
    if (!cubeBytes || !total || total > MaximumCubes || cubeBytes > UINT32_MAX ||
        total * cubeBytes > MaximumVolumeBytes) {
        QEN_LOG_ERROR << tag() << "cube grid refused, extents=" << extents[0] << "x" << extents[1] << "x"
                      << extents[2] << ", internalFormat=" << image->internalFormat;
        return;
    }
    for (int axis = 0; axis < 3; ++axis)
        m_cubesPerAxis[axis] = uint32_t(cubes[axis]);
    m_totalCubes = uint32_t(total);
    m_slicesPerCube = uint32_t(slices);
    m_thinVolume = extents[2] < CubeEdge;
    m_cubeByteSize = uint32_t(cubeBytes);
    m_cubeFlags.assign(m_totalCubes, 0);
    m_cubeInfo.assign(m_totalCubes, CubeInfo());
}

DatumExtCube::~DatumExtCube() {
    if (m_linkedImage)
        unlinkIndirectImage();
    disableMemoryRepresentation(true);
    m_encryptionKey.clear();
}

uint8_t DatumExtCube::setFlags(uint32_t index, uint8_t set, uint8_t clear) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint8_t old = m_cubeFlags[index];
    m_cubeFlags[index] = uint8_t((old | set) & ~clear);
    return old;
}

String DatumExtCube::cacheDirectory() const {
    const Repository* repository = m_datum ? m_datum->repository : nullptr;
    return repository ? repository->cacheDirectory : String();
}

SmartPointer<Packet> DatumExtCube::serialize() const {
    const CubeMembers& m = cubeMembers();
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtCube, -1));
    RecordMembers::setString(*packet, m.cacheFilePath,
                             CachePath::toStored(m_cacheFilePath, cacheDirectory()));
    RecordMembers::setBuffer(*packet, m.cubeFlags, m_cubeFlags.data(), uint32_t(m_cubeFlags.size()), false);
    RecordMembers::setInteger(*packet, m.usedLossyCompression, m_usedLossyCompression ? 1 : 0);
    RecordMembers::setInteger(*packet, m.fileSize, int64_t(m_fileSize));
    RecordMembers::setInteger(*packet, m.improvedDataHandling, m_improvedDataHandling ? 1 : 0);
    auto* info = static_cast<unsigned char*>(
        packet->allocate("cubeInfo", int(m_cubeInfo.size()), typeid(RepositoryProtocol::CubeInfoRecord)));
    if (info) {
        // Each cube's start block as a little-endian word. The table has a word per cube, and the
        // item's every write builds it: on a little-endian host it is the start blocks' own bytes.
        const size_t count = m_cubeInfo.size();
        if constexpr (std::endian::native == std::endian::little && sizeof(CubeInfo) == CubeInfoBytes &&
                      std::is_trivially_copyable_v<CubeInfo>) {
            if (count)
                std::memcpy(info, m_cubeInfo.data(), count * CubeInfoBytes);
        } else {
            for (size_t i = 0; i < count; ++i)
                storeWord(info + i * CubeInfoBytes, m_cubeInfo[i].m_startBlock);
        }
    }
    const ConstByteSpan key = m_encryptionKey.span();
    if (key.length)
        RecordMembers::setBuffer(*packet, m.encryptionKey, key.data, key.length, false);
    return packet;
}

bool DatumExtCube::updateFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtCube))
        return false;
    const CubeMembers& m = cubeMembers();
    m_improvedDataHandling = packet->getInteger(m.improvedDataHandling) != 0;
    m_usedLossyCompression = packet->getInteger(m.usedLossyCompression) != 0;
    m_fileSize = uint64_t(packet->getInteger(m.fileSize));

    unsigned infoBytes = 0;
    const unsigned char* info = packet->getBuffer(m.cubeInfo, infoBytes);
    if (infoBytes != uint64_t(m_totalCubes) * CubeInfoBytes) {
        QEN_LOG_ERROR << "datumextcube inconsistency";
        return false;
    }
    // Through local pointers: a store through a byte pointer could change any member, so the
    // loops would read the table's address and the count again for every cube.
    CubeInfo* cubeInfo = m_cubeInfo.data();
    const uint32_t totalCubes = m_totalCubes;
    for (uint32_t i = 0; i < totalCubes; ++i)
        cubeInfo[i].m_startBlock = loadWord(info + size_t(i) * CubeInfoBytes);

    m_cacheFilePath = RecordMembers::text(*packet, m.cacheFilePath);
    if (m_cacheFilePath.begins_with(CachePath::Placeholder)) {
        // The repository's own text, not a copy: loading resolves the path of every item.
        const Repository* repository = m_datum ? m_datum->repository : nullptr;
        if (!repository || repository->cacheDirectory.empty())
            QEN_LOG_ERROR << "can not resolve :cache: at DatumExtCube::deserialize()";
        else
            m_cacheFilePath = CachePath::fromStored(m_cacheFilePath, repository->cacheDirectory);
    }

    unsigned flagBytes = 0;
    const unsigned char* flags = packet->getBuffer(m.cubeFlags, flagBytes);
    if (flagBytes != m_totalCubes) {
        QEN_LOG_ERROR << "datumextcube inconsistency";
        return false;
    }
    uint8_t* cubeFlags = m_cubeFlags.data();
    uint32_t storedCubes = 0;
    for (uint32_t i = 0; i < totalCubes; ++i) {
        const uint8_t kept = flags[i] & FlagsKeptInRecord;
        cubeFlags[i] = kept;
        storedCubes += kept & FlagStored;
    }
    m_storedCubeCount = storedCubes;

    unsigned keyBytes = 0;
    const unsigned char* key = packet->getBuffer(m.encryptionKey, keyBytes);
    if (!m_encryptionKey.assign(ConstByteSpan{key, keyBytes}))
        QEN_LOG_ERROR << "cube key of wrong length ignored";
    return true;
}

} // namespace qen
