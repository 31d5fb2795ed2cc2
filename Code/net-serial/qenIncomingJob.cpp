// qen::IncomingJob: the introduction, deciphering and decoding of one batch of received bytes.
// Each step is taken by the queue that owns its state: introduction and deciphering on the
// receive queue, decoding on the receive queue until the link is enciphered and on the decode
// queue from then on.
#include "net-serial/qenIncomingJob.h"

#include "core/system/qenLogging.h"
#include "core/types/qenPacket.h"
#include "net-serial/qenSerialNetworkPeer.h"
#include "net/qenPeer.h"

namespace qen {

int IncomingJob::process() {
    SerialNetworkPeer& link = *peer;
    if (link.m_receiveClosed.load())
        return 1;
    ConstByteSpan input{bytes.data() + offset, bytes.length() - offset};
    if (link.m_receiver.wantsIntroduction()) {
        const int introduced = link.m_receiver.takeIntroduction(input);
        offset = uint32_t(input.data - bytes.data());
        if (introduced < 0) {
            QEN_LOG_WARNING << link.logTag() << link.m_receiver.detail();
            QEN_LOG_WARNING << link.logTag() << "received corrupted stream, invalid protocol header";
            link.closeFromWorker(link.m_receiveClosed, NetCode::CorruptedStream);
            return 1;
        }
        if (introduced > 0)
            link.introductionAccepted();
    }
    if (input.length == 0)
        return 1;
    if (decipherPending) {
        // Deciphering stays on the receive queue; decoding goes on in order on the decode queue.
        link.m_receiveCipher.crypt(bytes.data() + offset, input.length);
        decipherPending = false;
        if (link.m_decodeQueue->push(this, input.length))
            return 0;
        // Bytes that are never decoded leave a hole in the stream: nothing after it can be read.
        link.closeFromWorker(link.m_receiveClosed, NetCode::NetworkShutdown);
        return 1;
    }
    link.m_receiver.setPayloadLimit(payloadLimit);
    const int decoded = link.m_receiver.decode(input, [&link](SmartPointer<Packet>&& packet) {
        link.m_payloadBytesDecoded.fetch_add(packet->getFixedSize(), std::memory_order_relaxed);
        if (link.peer)
            link.peer->consumeIncomingPacket(std::move(packet));
    });
    if (!decoded) {
        if (link.m_receiver.failure() == SerialReceiver::InflateFailed) {
            QEN_LOG_WARNING << link.logTag() << "received corrupted stream, inflate failed";
        } else {
            if (const char* detail = link.m_receiver.detail())
                QEN_LOG_WARNING << link.logTag() << detail;
            QEN_LOG_WARNING << link.logTag() << "received corrupted stream, invalid packet frame";
        }
        link.closeFromWorker(link.m_receiveClosed, NetCode::CorruptedStream);
    }
    return 1;
}

void IncomingJob::kernel(TaskContext&) {
    SerialNetworkPeer* link = peer;
    if (process() == 1)
        link->recycle(this);
}

} // namespace qen
