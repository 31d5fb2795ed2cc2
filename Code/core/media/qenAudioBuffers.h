// qen::AudioBuffers: the thread-safe queue of raw sample bytes between a producer of audio (a
// decoder, a recorder) and a consumer (an output's sample request, an encoder). Whole blocks go
// in; bytes come out in any amount, or sample frames through a read that pads with silence and
// slowly drains a queue that has grown too long.
#pragma once

#include "core/thread/qenMutex.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenByteSpan.h"
#include "core/types/qenFormat.h"
#include "core/types/qenObject.h"

#include <atomic>
#include <cstdint>
#include <deque>

namespace qen {

class AudioBuffers : public Object {
    QEN_OBJECT(AudioBuffers)
public:
    // An empty queue of samples of the format. The nominal size is in sample frames (users pass
    // the sample rate); more than half of it queued beyond a frame read is thinned away.
    AudioBuffers(FormatID format, unsigned nominalSize);
    ~AudioBuffers() override;

    // Appends a private copy of the bytes as one block; an empty span appends an empty block.
    void pushBuffer(const ConstByteSpan& bytes);
    // Plain first-in first-out read of up to count bytes; returns how many were copied.
    unsigned getBytes(unsigned char* destination, unsigned count);
    // Writes exactly frames sample frames: queued samples, one frame in sixteen dropped while the
    // queue runs long, then zero bytes for whatever the queue cannot give. A format without a
    // known size has no frames: nothing is written, and the first such call logs a warning.
    void getSmartSamples(unsigned char* destination, unsigned frames);
    unsigned getSizeInBytes();

    FormatID getFormat() const { return m_format; }
    // Bytes of one sample frame; 0 for a format without a known size.
    unsigned getBytesPerFrame() const { return m_bytesPerFrame; }

private:
    // Frees the head blocks that are read to their end.
    void discardExhausted();

    const FormatID m_format;
    const unsigned m_nominalSize;
    const unsigned m_bytesPerFrame;
    uint32_t m_readOffset = 0;
    uint32_t m_queuedBytes = 0;
    std::deque<Buffer> m_blocks;
    Mutex m_lock;
    // Set by the first frame read of a format without a size.
    std::atomic<bool> m_warnedSizeless{false};
};

} // namespace qen
