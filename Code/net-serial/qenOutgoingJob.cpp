// qen::OutgoingJob: one step of a packet's way out, chosen by the tag of the queue that runs it:
// framing and compression (encode), enciphering (encrypt), writing to the carrier (send).
#include "net-serial/qenOutgoingJob.h"

#include "net-serial/qenSerialNetworkPeer.h"

#include <algorithm>
#include <utility>

namespace qen {

void OutgoingJob::kernel(TaskContext& context) {
    SerialNetworkPeer* link = peer;
    if (link->m_sendClosed.load()) {
        link->recycle(this);
        return;
    }
    switch (context.queue->getTag()) {
    case Encode:
        if (packet) {
            link->encodePacket_V1(packet.get(), payloadSize);
            packet = nullptr;
        }
        if (flush) {
            link->m_outgoingCodec->flush();
            flush = false;
        }
        if (link->m_outgoingCodec->output.length()) {
            // The job takes the compressed bytes; its emptied buffer becomes the next output.
            std::swap(bytes, link->m_outgoingCodec->output);
            link->m_outgoingCodec->output.resize(0);
            if (link->m_encryptQueue->push(this, bytes.length()))
                return;
            link->closeFromWorker(link->m_sendClosed, NetCode::NetworkShutdown);
        }
        break;
    case Encrypt:
        if (encipher) {
            link->m_sendCipher.crypt(bytes.data(), bytes.length());
            encipher = false;
        }
        if (link->m_sendQueue->push(this, bytes.length()))
            return;
        // A frame that is never sent leaves a hole in the compressed and enciphered stream.
        link->closeFromWorker(link->m_sendClosed, NetCode::NetworkShutdown);
        break;
    case Send:
        send(context);
        break;
    default:
        break;
    }
    link->recycle(this);
}

void OutgoingJob::send(TaskContext& context) {
    SerialNetworkPeer* link = peer;
    uint32_t done = 0;
    const uint32_t length = bytes.length();
    while (done < length && !link->m_sendClosed.load()) {
        const int sent = link->carrierSend(bytes.data() + done, int(length - done));
        if (sent < 0) {
            link->closeFromWorker(link->m_sendClosed, NetCode::CarrierFailed);
            return;
        }
        if (sent == 0) {
            // The carrier takes nothing now: wait in short slices until it does or the queue
            // is shut down.
            if (context.queue->isDisabled())
                return;
            context.changeWorkload(length - done);
            link->waitForCarrierSend(10);
            continue;
        }
        const uint32_t taken = std::min(uint32_t(sent), length - done);
        link->updateOutgoingStats(taken);
        done += taken;
    }
}

} // namespace qen
