// qen::SerialReceiver: introduction, then the decode loop that inflates into the place the frame
// decoder names and steps the decoder whenever its bytes are complete.
#include "net-serial/qenSerialReceiver.h"

#include "core/types/qenPacket.h"

#include <algorithm>
#include <cstring>

namespace qen {

int SerialReceiver::fail(Failure failure, const char* detail) {
    m_failure = failure;
    m_detail = detail;
    return failure == IntroductionRefused ? -1 : 0;
}

int SerialReceiver::takeIntroduction(ConstByteSpan& bytes) {
    if (m_failure != NoFailure)
        return -1;
    if (!m_introductionWanted)
        return 1;
    const unsigned take = std::min<unsigned>(m_introductionWanted, bytes.length);
    if (!take)
        return 0; // an empty read may come with no buffer at all
    std::memcpy(m_introduction + SerialIntroduction::Length - m_introductionWanted, bytes.data, take);
    bytes.data += take;
    bytes.length -= take;
    m_introductionWanted -= take;
    if (m_introductionWanted)
        return 0;
    const char* error = nullptr;
    m_version = SerialIntroduction::chooseVersion(m_introduction, error);
    if (!m_version)
        return fail(IntroductionRefused, error);
    m_codec = Codec::createModifiedMiniZInflate(1);
    m_decoder.reset();
    return 1;
}

int SerialReceiver::decode(ConstByteSpan& bytes, const Delivery& deliver) {
    if (m_failure != NoFailure)
        return 0;
    if (!m_codec)
        return bytes.length ? fail(InflateFailed, "received frames before the introduction") : 1;
    for (;;) {
        ByteSpan& wanted = m_decoder.wanted();
        if (wanted.length) {
            if (!m_codec->process(bytes, wanted))
                return fail(InflateFailed, nullptr);
            // Short of the wanted bytes means the input is used up.
            if (wanted.length)
                return 1;
        }
        SmartPointer<Packet> packet;
        if (!m_decoder.step(packet))
            return fail(FrameCorrupt, m_decoder.error());
        if (packet && deliver)
            deliver(std::move(packet));
    }
}

} // namespace qen
