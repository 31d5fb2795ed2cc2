// qen::OutgoingJob: one packet (or a flush, or raw bytes) on its way through a link's encode
// queue (framing, compression), encrypt queue and send queue; the queue's tag tells the job its
// stage. Jobs are pooled by qen::SerialNetwork and driven by qen::SerialNetworkPeer.
#pragma once

#include "core/thread/qenTaskQueue.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class SerialNetworkPeer;

class OutgoingJob : public Task {
    QEN_OBJECT(OutgoingJob)

public:
    // The tags of the three queues an outgoing job passes.
    enum Stage : int32_t { Encode = 0, Encrypt = 1, Send = 2 };

    void kernel(TaskContext& context) override;

    SerialNetworkPeer* peer = nullptr;
    SmartPointer<Packet> packet; // may be null
    uint32_t payloadSize = 0;
    Buffer bytes;
    // Decided on the main thread when the job is made: the send cipher was keyed by then.
    bool encipher = false;
    bool flush = false;

private:
    void encode();
    void encrypt();
    void send(TaskContext& context);
};

} // namespace qen
