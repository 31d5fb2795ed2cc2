// qen::DatumExtCube::CompressJob and uploadDataHack: the coding of a volume made on the device for
// upload, cube by cube, each in its smallest coding.
#include "repo/qenDatumExtCubeCompressJob.h"
#include "core/system/qenLogging.h"
#include "core/types/qenPacket.h"
#include "net/qenClient.h"
#include "repo/cubeJPEG/qenCubeJPEGUtil.h"
#include "repo/cubeJPEG/qenJPEG12BitEncoder.h"
#include "repo/cubeJPEG/qenJPEG8BitEncoder.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDeltaRiceCodec.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"

namespace qen {

namespace {

// Room beyond one cube in each work buffer.
constexpr uint32_t BufferSlack = 1024;
// The JPEG quality of every upload, whatever the modality.
constexpr int32_t UploadQuality = 90;
// Used by jpegQuality when neither the repository's override nor the modality gives a value.
constexpr int BestQuality = 100;

} // namespace

DatumExtCube::CompressJob::CompressJob(DatumExtCube* cube)
    : m_cube(cube) {}

DatumExtCube::CompressJob::~CompressJob() = default;

// The first source that has a value wins: the repository's override, then the modality's table for
// colour or grey, then BestQuality with a warning. In both the override and the table result, -1
// means not set.
int DatumExtCube::CompressJob::jpegQuality(bool colour) const {
    const Datum* datum = m_cube->m_datum;
    const Repository* repository = datum ? datum->repository : nullptr;
    if (repository && repository->cubeQualityOverride != -1)
        return repository->cubeQualityOverride;
    int quality = -1;
    if (datum && datum->ext->dicom) {
        const String& modality = datum->ext->dicom->modality;
        quality = colour ? cubeJPEGUtil::getCompressionRatioRGB8(modality)
                         : cubeJPEGUtil::getCompressionRatioGray12(modality);
    }
    if (quality == -1) {
        QEN_LOG_WARNING << "modality compression ratio not set, using best quality compression";
        quality = BestQuality;
    }
    return quality;
}

// Needs m_voxels and m_cubeIndex set for the cube. Raw starts as the best coding, each coder may
// replace it, and the winner goes into a new m_packet with its coding word.
void DatumExtCube::CompressJob::stepCompress() {
    const uint32_t size = m_cube->m_cubeByteSize;
    const Datum* datum = m_cube->m_datum;
    const DatumExtImage* image = datum ? datum->ext->image.get() : nullptr;
    const FormatID format = image ? image->internalFormat : 0;
    m_packet = new Packet(RepositoryProtocol::CubeDownloadSession::CubeDownloadData, -1);
    m_packet->setInteger("realIndex", m_cubeIndex);

    const unsigned char* best = m_voxels;
    uint32_t bestBytes = size;
    FormatID coding = CodingRaw;
    // Sized before best can point into a buffer, because a later resize could move those bytes.
    // From the second cube on the size is unchanged.
    for (Vector<unsigned char>& buffer : m_buffers)
        buffer.resize(size_t(size) + BufferSlack);

    const int deltaRice = util::compressDeltaRiceCodec(m_buffers[0].data(), format, m_voxels, int(size));
    if (deltaRice >= 1) {
        best = m_buffers[0].data();
        bestBytes = uint32_t(deltaRice);
        coding = CodingDeltaRice;
    }
    const bool grey = format == 104;
    const bool colour = format == DatumExtImage::FormatRGB8;
    if (m_allowLossy && (grey || colour)) {
        // Into the buffer that does not hold the best so far.
        const ByteSpan out{best == m_buffers[0].data() ? m_buffers[1].data() : m_buffers[0].data(),
                           size + BufferSlack};
        const ConstByteSpan in{m_voxels, size};
        const int quality = jpegQuality(colour);
        int coded;
        if (grey) {
            // Made at the first grey cube and kept by the job, so a whole volume shares one
            // encoder.
            if (!m_jpeg12)
                m_jpeg12 = new JPEG12BitEncoder();
            coded = m_jpeg12->compressCubeJPEG_Gray12(out, in, image->getMaxValue(), quality);
        } else {
            if (!m_jpeg8)
                m_jpeg8 = new JPEG8BitEncoder();
            coded = m_jpeg8->compressCubeJPEG_RGB8(out, in, quality);
        }
        // JPEG must be strictly smaller, so a tie keeps the lossless coding. With 65536 raw bytes
        // and 30000 from DeltaRice, a JPEG of 12000 wins and one of 30000 does not. The test for
        // at least 1 keeps a result of 0 from winning as an empty payload.
        if (coded >= 1 && uint32_t(coded) < bestBytes) {
            best = out.data;
            bestBytes = uint32_t(coded);
            coding = grey ? CodingJPEG12 : CodingJPEG8;
        }
    }
    m_packet->setInteger("compressionFormat", coding);
    m_packet->setCargo(best, bestBytes, coding != CodingRaw);
}

void DatumExtCube::uploadDataHack(PacketWriter* writer) {
    // Enabling must come first, since loadCube gives null without the representation.
    if (!writer || !enableMemoryRepresentation())
        return;
    Repository* repository = m_datum ? m_datum->repository : nullptr;
    // One job serves every cube, so its buffers and encoders are reused.
    SmartPointer<CompressJob> job(new CompressJob(this));
    job->m_allowLossy = true;
    // Read by jpegQuality for each cube, so it must stay set until the loop ends; the modality is
    // then not consulted.
    if (repository)
        repository->cubeQualityOverride = UploadQuality;
    uint64_t rawBytes = 0;
    uint64_t codedBytes = 0;
    for (uint32_t i = 0; i < m_totalCubes; ++i) {
        // Without eviction: the whole volume may stay in memory at the end.
        job->m_voxels = loadCube(i, false, false);
        // A cube skipped here sends no packet and counts in neither total.
        if (!job->m_voxels)
            continue;
        job->m_cubeIndex = i;
        job->stepCompress();
        rawBytes += m_cubeByteSize;
        codedBytes += job->m_packet->getPayloadSize();
        writer->write(job->m_packet.get());
    }
    // The factor is coded over raw, so smaller is better: 250 bytes from 1000 give 0.25. With no
    // cube sent it is 0, avoiding a division by zero.
    QEN_LOG_INFO << "queued upload of image data " << rawBytes << " bytes in " << codedBytes
                 << " compressed bytes, factor=" << (rawBytes ? double(codedBytes) / double(rawBytes) : 0.0);
    // Later calls of jpegQuality go by the modality again.
    if (repository)
        repository->cubeQualityOverride = -1;
}

} // namespace qen
