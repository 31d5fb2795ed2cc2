// qen::DatumExtAudioInfo: what an audio note holds (sample rate, coding, counts of samples,
// frames and bytes), read from and written to the record "DatumExtAudioInfo" of the repository
// protocol (qenRepositoryProtocol.h). The frames themselves are qenDatumExtAudioData's.
#pragma once

#include "core/types/qenFormat.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class Packet;

class DatumExtAudioInfo : public Object {
    QEN_OBJECT(DatumExtAudioInfo)

public:
    // All counts zero.
    DatumExtAudioInfo() = default;

    // A new extension read from a record of the "DatumExtAudioInfo" scheme, or null when the
    // packet does not fit it.
    static SmartPointer<DatumExtAudioInfo> createFromPacket(Packet* packet);
    // A new record of the "DatumExtAudioInfo" scheme.
    SmartPointer<Packet> serialize() const;

    // Samples per second of the recording.
    uint32_t sampleRate = 0;
    // Coding of the frames.
    FormatID compressionFormat = 0;
    uint32_t totalSamples = 0;
    // Frames and file bytes of the note, copied from the data extension by the recorder.
    uint32_t totalFrames = 0;
    uint32_t totalBytes = 0;
};

} // namespace qen
