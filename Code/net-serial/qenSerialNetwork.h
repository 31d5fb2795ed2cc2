// qen::SerialNetwork: the base of the serial link's transports. It answers the "qsp" scheme and
// keeps the pools of idle link jobs that its connections (qen::SerialNetworkPeer) reuse, so
// steady traffic allocates no jobs. The concrete transport (sockets) supplies the rest.
#pragma once

#include "core/thread/qenMutex.h"
#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenNetwork.h"

#include <cstdint>

namespace qen {

class Task;

class SerialNetwork : public Network {
    QEN_OBJECT(SerialNetwork)

public:
    // Idle jobs of one kind, shared by the network and its connections (a connection may
    // outlive its network by a step). Any thread may take and give.
    class JobPool : public Object {
        QEN_OBJECT(JobPool)

    public:
        static constexpr uint32_t DefaultLimit = 256;

        // The last idle job, or null when none is idle.
        SmartPointer<Task> take();
        // Keeps the job while fewer than `limit` are idle; a surplus job is released.
        void give(Task* job);
        std::size_t getIdleCount() const;
        // How many jobs `take` has handed out so far; workers give jobs back at any moment, so
        // this, not the idle count, tells whether a call queued work.
        uint64_t getTakenCount() const;

        uint32_t limit = DefaultLimit;

    private:
        mutable Mutex m_mutex;
        Vector<SmartPointer<Task>> m_idle;
        uint64_t m_taken = 0;
    };

    SerialNetwork();
    ~SerialNetwork() override;

    const char* getProtocolName() override { return "qsp"; }

    SmartPointer<JobPool> incomingJobs;
    SmartPointer<JobPool> outgoingJobs;
};

} // namespace qen
