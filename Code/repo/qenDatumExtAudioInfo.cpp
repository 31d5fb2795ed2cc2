// qen::DatumExtAudioInfo: the record reader and writer.
#include "repo/qenDatumExtAudioInfo.h"
#include "core/types/qenPacket.h"
#include "repo/qenRepositoryProtocol.h"

namespace qen {

// Copies the description of an audio note, its counts, sample rate and compression format, between
// a packet record and an object. Reading checks the packet against the scheme before touching any
// member and returns null if it does not fit. Both directions look members up by name, so a
// renamed or added one must change in createFromPacket, serialize and the scheme together.
SmartPointer<DatumExtAudioInfo> DatumExtAudioInfo::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtAudioInfo))
        return nullptr;
    SmartPointer<DatumExtAudioInfo> info(new DatumExtAudioInfo());
    info->totalFrames = uint32_t(packet->getInteger("totalFrames"));
    info->sampleRate = uint32_t(packet->getInteger("sampleRate"));
    info->compressionFormat = FormatID(packet->getInteger("compressionFormat"));
    info->totalSamples = uint32_t(packet->getInteger("totalSamples"));
    info->totalBytes = uint32_t(packet->getInteger("totalBytes"));
    return info;
}

SmartPointer<Packet> DatumExtAudioInfo::serialize() const {
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtAudioInfo, -1));
    packet->setInteger("totalFrames", totalFrames);
    packet->setInteger("sampleRate", sampleRate);
    packet->setInteger("compressionFormat", compressionFormat);
    packet->setInteger("totalSamples", totalSamples);
    packet->setInteger("totalBytes", totalBytes);
    return packet;
}

} // namespace qen
