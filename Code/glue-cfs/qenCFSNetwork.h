// qen::CFSNetwork: the socket transport of the serial link, the one the client adds to its Host
// for "qsp" URIs. Each connectTo makes a qen::CFSNetworkPeer on a non-blocking TCP socket; the
// network resolves host names on a worker queue, raises the sockets' events in its
// processEvents (polled without waiting, from the Host's pump) and flushes its connections at
// the end of each pump. A serving loop may block on the sockets through fillSelectSet.
#pragma once

#include "core/system/qenLogRepeatLimit.h"
#include "core/types/qenSmartPointer.h"
#include "net-serial/qenSerialNetwork.h"

#include <functional>
#include <memory>

namespace qen {

class CFSNetworkPeer;
class ReachabilitySource;
class TaskQueue;

class CFSNetwork : public SerialNetwork {
    QEN_OBJECT(CFSNetwork)

public:
    CFSNetwork();
    ~CFSNetwork() override;

    // A connection to host and port, or null when there is no Host.
    Peer* connectTo(const char* host, int port) override;
    // Moves every connection on: resolution results, connects, arriving bytes, failures.
    void processEvents() override;
    void fillSelectSet(SocketSelectSet* set) override;
    // Flushes what each connection queued, in the order of the connections.
    void flush() override;
    // The network holds nothing of its own beyond its connections.
    void freeNetworkResources() override;

    // Where new connections learn whether they run over a mobile line; none by default.
    void setReachabilitySource(ReachabilitySource* source);
    ReachabilitySource* getReachabilitySource() const;

    // Runs a blocking job (name resolution) on the network's worker queue; false when the queue
    // refuses it (it has logged why) and the job will not run.
    [[nodiscard]] bool runInBackground(std::function<void()> job);

    // A connection that failed before its carrier came up, at frame time now (ms): how many
    // failures its log line stands for, 0 while the line is held back. A client redials once a
    // second while the server is away: the first failure of a run is written at once, then one
    // line a minute with the count. A carrier that comes up ends the run; it returns the
    // failures held back since the last line.
    uint64_t countFailureBeforeCarrier(uint32_t now);
    uint64_t carrierCameUp();

    static constexpr uint32_t FailureLogInterval = 60000;

private:
    SmartPointer<ReachabilitySource> m_reachability;
    std::unique_ptr<TaskQueue> m_resolveQueue;
    LogRepeatLimit m_failuresBeforeCarrier{FailureLogInterval};
};

} // namespace qen
