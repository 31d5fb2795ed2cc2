// qen::SerialReceiver: the receiving direction of a link without its threads. It takes the
// peer's introduction, chooses the version, then inflates the stream exactly as far as the frame
// decoder asks and hands out the packets it completes. The link peer runs it on its receive and
// decode queues; tests and the fuzz target drive it directly.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenSmartPointer.h"
#include "net-serial/qenCodec.h"
#include "net-serial/qenSerialFrameDecoder.h"
#include "net-serial/qenSerialIntroduction.h"

#include <cstdint>
#include <functional>

namespace qen {

class Packet;

class SerialReceiver {
public:
    enum Failure { NoFailure, IntroductionRefused, InflateFailed, FrameCorrupt };
    using Delivery = std::function<void(SmartPointer<Packet>&&)>;

    SerialReceiver() = default;

    bool wantsIntroduction() const { return m_introductionWanted > 0; }
    // Takes introduction bytes from the front of `bytes`. Returns 1 when the eighth has come and
    // the introduction is accepted (the decompressor and the frame caches are then ready), 0
    // while more are wanted, -1 when it is refused (detail() says why).
    int takeIntroduction(ConstByteSpan& bytes);
    // The negotiated protocol version, 0 before the introduction is accepted.
    int getVersion() const { return m_version; }

    void setPayloadLimit(uint32_t limit) { m_decoder.setPayloadLimit(limit); }

    // Inflates and decodes all of `bytes` after the introduction, delivering each completed
    // packet. Returns 1, or 0 when the stream is corrupt: nothing after the fault is delivered
    // and the receiver must not be used again.
    int decode(ConstByteSpan& bytes, const Delivery& deliver);

    Failure failure() const { return m_failure; }
    // The first of the failure's log lines, or null when the failure has only its general line.
    const char* detail() const { return m_detail; }

private:
    int fail(Failure failure, const char* detail);

    unsigned char m_introduction[SerialIntroduction::Length] = {};
    unsigned m_introductionWanted = SerialIntroduction::Length;
    int m_version = 0;
    SmartPointer<CodecIncoming> m_codec;
    SerialFrameDecoder m_decoder;
    Failure m_failure = NoFailure;
    const char* m_detail = nullptr;
};

} // namespace qen
