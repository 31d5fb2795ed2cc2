// qen::AudioBuffers: the block queue, its plain byte read and the padding, thinning frame read.
#include "core/media/qenAudioBuffers.h"

#include "core/system/qenLogging.h"

#include <algorithm>
#include <cstring>

namespace qen {

namespace {

// Frames of one thinning group; its last frame is the one dropped.
constexpr unsigned GroupFrames = 16;

unsigned bytesPerFrameOf(FormatID format) {
    const int bits = util::getFormatSizeBits(format);
    return bits > 0 ? unsigned(bits) >> 3 : 0;
}

} // namespace

AudioBuffers::AudioBuffers(FormatID format, unsigned nominalSize)
    : m_format(format)
    , m_nominalSize(nominalSize)
    , m_bytesPerFrame(bytesPerFrameOf(format)) {}

AudioBuffers::~AudioBuffers() = default;

void AudioBuffers::pushBuffer(const ConstByteSpan& bytes) {
    Buffer block;
    block.resize(bytes.length);
    if (bytes.length && bytes.data)
        std::memcpy(block.data(), bytes.data, bytes.length);
    else if (bytes.length)
        std::memset(block.data(), 0, bytes.length);
    MutexLock lock(m_lock);
    m_queuedBytes += bytes.length;
    m_blocks.push_back(std::move(block));
}

void AudioBuffers::discardExhausted() {
    while (!m_blocks.empty() && m_readOffset >= m_blocks.front().length()) {
        m_blocks.pop_front();
        m_readOffset = 0;
    }
}

unsigned AudioBuffers::getBytes(unsigned char* destination, unsigned count) {
    MutexLock lock(m_lock);
    unsigned copied = 0;
    while (count > 0) {
        discardExhausted();
        if (m_blocks.empty())
            break;
        const Buffer& head = m_blocks.front();
        const unsigned n = std::min(head.length() - m_readOffset, count);
        std::memcpy(destination, head.data() + m_readOffset, n);
        m_readOffset += n;
        destination += n;
        copied += n;
        count -= n;
    }
    m_queuedBytes -= copied;
    return copied;
}

void AudioBuffers::getSmartSamples(unsigned char* destination, unsigned frames) {
    const unsigned f = m_bytesPerFrame;
    if (f == 0) {
        // Such a queue is read by byte only (the encoder's input); one line is enough to find
        // the caller, an audio callback asking a hundred times a second must not flood the log.
        if (!m_warnedSizeless.exchange(true, std::memory_order_relaxed))
            QEN_LOG_WARNING << "AudioBuffers: frames asked of a queue of format " << m_format
                            << " without a size; nothing written";
        return;
    }
    const unsigned g = GroupFrames * f;
    MutexLock lock(m_lock);
    const unsigned queuedFrames = m_queuedBytes / f;
    const unsigned half = m_nominalSize / 2;
    uint64_t budget = 0;
    if (queuedFrames > frames && queuedFrames - frames > half)
        budget = uint64_t(queuedFrames - frames - half) * g;
    // Counted in bytes, not frames: a block that ends inside a frame must not let the copy run
    // past the destination.
    uint64_t wanted = uint64_t(frames) * f;
    while (wanted > 0) {
        discardExhausted();
        if (m_blocks.empty()) {
            std::memset(destination, 0, size_t(wanted));
            return;
        }
        const Buffer& head = m_blocks.front();
        unsigned n = unsigned(std::min<uint64_t>(head.length() - m_readOffset, wanted));
        while (budget >= g && n >= g) {
            std::memcpy(destination, head.data() + m_readOffset, (GroupFrames - 1) * f);
            m_readOffset += g;
            m_queuedBytes -= g;
            budget -= g;
            n -= g;
            destination += (GroupFrames - 1) * f;
            wanted -= (GroupFrames - 1) * f;
        }
        if (n > 0) {
            std::memcpy(destination, head.data() + m_readOffset, n);
            m_readOffset += n;
            m_queuedBytes -= n;
            destination += n;
            wanted -= n;
        }
    }
}

unsigned AudioBuffers::getSizeInBytes() {
    MutexLock lock(m_lock);
    return m_queuedBytes;
}

} // namespace qen
