// qen::DatumExtCube::SaveJob: the three steps that turn a received cube into a stored record.
#include "repo/qenDatumExtCubeSaveJob.h"
#include "core/system/qenSystem.h"
#include "core/types/qenCRC32C.h"
#include "core/types/qenPacket.h"
#include "crypto/qenAESEncrypt.h"
#include "repo/qenCacheFileStream.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumSync.h"

#include <cstring>

namespace qen {

DatumExtCube::SaveJob::SaveJob(DatumExtCube* cube, uint32_t index, Packet* packet, uint32_t payloadBytes,
                               FormatID coding, uint64_t position)
    : m_cube(cube)
    , m_cubeIndex(index)
    , m_payloadBytes(payloadBytes)
    , m_coding(coding)
    , m_packet(packet)
    , m_position(position) {}

DatumExtCube::SaveJob::~SaveJob() = default;

void DatumExtCube::SaveJob::kernel(TaskContext& context) {
    DatumExtCube* cube = m_cube;
    if (!cube)
        return;
    switch (context.queue->getTag()) {
    case 0:
        stepCrcCrypt();
        // A step that cannot be handed on leaves its record unwritten or unmarked: the file is
        // repaired before the cube's next copy is stored (a queue refuses only while the jobs
        // are aborted, which marks the file too, or without a System).
        if (!cube->m_saveQueues[1]->push(this))
            cube->m_needsRepair = true;
        break;
    case 1:
        stepSaveStream();
        if (!cube->m_saveQueues[2]->push(this))
            cube->m_needsRepair = true;
        break;
    case 2:
        stepEpilog();
        // The epilog's store mark may reach code that aborted the jobs, which then finished
        // this one already.
        if (!m_cube)
            break;
        cube->setFlags(m_cubeIndex, 0, FlagSavePending);
        for (auto job = cube->m_saveJobs.begin(); job != cube->m_saveJobs.end(); ++job) {
            if (job->get() == this) {
                cube->m_saveJobs.erase(job);
                break;
            }
        }
        cube->m_cubePool->m_pendingSaveBytes -= m_payloadBytes;
        cube->scheduleCleanupFileHandles();
        m_cube = nullptr;
        break;
    default:
        break;
    }
}

void DatumExtCube::SaveJob::stepCrcCrypt() {
    if (m_cube->m_needsRepair)
        return;
    const ByteSpan payload = m_packet->getWritableCargo();
    m_paddingBytes = uint32_t(recordSize(m_payloadBytes) - m_payloadBytes - RecordHeaderBytes);
    storeWord(m_header, m_payloadBytes);
    storeWord(m_header + 8, uint32_t(m_coding));
    // The CRC runs from all ones over the coding word and the payload and is stored without the
    // final inversion. It finds damaged records; under counter mode it is no MAC: whoever can
    // change the file can change a record and its CRC to match.
    uint32_t crc = util::crc32c(0xFFFFFFFFu, m_header + 8, 4);
    crc = util::crc32c(crc, payload.data, m_payloadBytes);
    storeWord(m_header + 4, crc);
    std::memset(m_padding, 0, sizeof m_padding);

    AESEncrypt& cipher = *m_cube->m_writeCrypt;
    bool enciphered = startRecordCipher(cipher, m_cubeIndex) && cipher.crypt(m_header + 4, 8) &&
                      cipher.crypt(payload.data, m_payloadBytes);
    if (enciphered && m_paddingBytes > 0)
        enciphered = cipher.crypt(m_padding, m_paddingBytes);
    // Without a usable cipher nothing may be written: the payload might still be clear text.
    if (!enciphered)
        m_cube->m_needsRepair = true;
}

void DatumExtCube::SaveJob::stepSaveStream() {
    if (!m_cube->m_needsRepair) {
        CacheFileStream* stream = m_cube->m_writeStream.get();
        const CacheFileStream::Piece pieces[] = {
            {m_header, RecordHeaderBytes},
            {m_packet->getCargo().data, m_payloadBytes},
            {m_padding, m_paddingBytes},
        };
        if (stream && stream->good())
            stream->seek(m_position);
        // The record reaches the file in one call; the descriptor has no buffer of its own to
        // flush, so what was written survives the process.
        if (!stream || !stream->good() || !stream->write(pieces, 3))
            m_cube->m_needsRepair = true;
    }
    m_packet = nullptr;
}

void DatumExtCube::SaveJob::stepEpilog() {
    DatumExtCube& cube = *m_cube;
    if (cube.m_needsRepair)
        return;
    if (m_coding == CodingJPEG8 || m_coding == CodingJPEG12)
        cube.m_usedLossyCompression = true;
    const uint8_t flags = cube.setFlags(m_cubeIndex, FlagStored, 0);
    if (!(flags & FlagStored))
        ++cube.m_storedCubeCount;
    // A cube in memory was handed out as zeros while it was missing; the next use loads the
    // record, and the views showing it redraw.
    if (flags & FlagInMemory) {
        if (cube.m_datum)
            cube.m_datum->postKovaImageModified(false);
        cube.unloadCube(m_cubeIndex);
    }
    Datum* datum = cube.m_datum;
    if (!datum)
        return;
    datum->markForUpdateInStore();
    DatumSync* record = datum->getSync();
    if (!record || !record->cubeDataQuery)
        return;
    RepositoryClient::DatumExtCubeDataQuery& query = *record->cubeDataQuery;
    if (query.receivedBytes == 0)
        query.startTime = internal::g_system ? internal::g_system->stepStartTime : 0;
    query.receivedBytes += m_payloadBytes;
    query.decodedBytes += cube.m_cubeByteSize;
    if (m_coding == CodingDeltaRice || m_coding == CodingDeltaRice + 1)
        ++query.losslessCubes;
    else if (m_coding == CodingJPEG8 || m_coding == CodingJPEG12)
        ++query.jpegCubes;
    else
        ++query.rawCubes;
}

} // namespace qen
