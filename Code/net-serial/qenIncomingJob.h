// qen::IncomingJob: one batch of bytes read from a link's carrier on its way through the
// receive queue (introduction, deciphering) and the decode queue (inflating, frame decoding).
// Jobs are pooled by qen::SerialNetwork and driven by qen::SerialNetworkPeer.
#pragma once

#include "core/thread/qenTaskQueue.h"
#include "core/types/qenBuffer.h"

#include <cstdint>

namespace qen {

class SerialNetworkPeer;

class IncomingJob : public Task {
    QEN_OBJECT(IncomingJob)

public:
    // A recycled job keeps a byte buffer up to this capacity; a larger one is freed.
    static constexpr uint32_t KeptCapacity = 256 * 1024;

    void kernel(TaskContext& context) override;

    SerialNetworkPeer* peer = nullptr;
    Buffer bytes;
    // Where the bytes not yet handled start (the introduction may have taken some).
    uint32_t offset = 0;
    // Decided on the main thread when the job is made: the receive cipher was keyed by then.
    bool decipherPending = false;
    // The largest payload the bytes may announce, decided with the deciphering.
    uint32_t payloadLimit = 0;

private:
    // 1 when the job is done (and may be recycled), 0 when it went on to the decode queue.
    int process();
};

} // namespace qen
