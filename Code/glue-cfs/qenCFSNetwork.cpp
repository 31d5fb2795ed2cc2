// qen::CFSNetwork: making connections, driving them from the Host's pump, the resolution queue
// and the reachability source handed to new connections.
#include "glue-cfs/qenCFSNetwork.h"

#include "core/system/qenLogging.h"
#include "core/thread/qenTaskQueue.h"
#include "glue-cfs/qenCFSNetworkPeer.h"
#include "glue-cfs/qenReachabilitySource.h"
#include "net/qenHost.h"

namespace qen {

namespace {

// Resolutions may block for seconds on a slow name server: they run side by side on a
// concurrent worker queue, so one slow name holds up no other connection.
constexpr uint32_t ConcurrentWorker = TaskQueue::Concurrent | 2;

} // namespace

CFSNetwork::CFSNetwork()
    : m_resolveQueue(new TaskQueue(ConcurrentWorker, 0)) {
    QEN_LOG_INFO << "[NETWORK.CFS] created qsp network";
}

CFSNetwork::~CFSNetwork() {
    QEN_LOG_INFO << "[NETWORK.CFS] deleted qsp network";
    freeNetworkResources();
    // A resolution still running finishes into its own record, which nobody reads any more.
    m_resolveQueue.reset();
}

Peer* CFSNetwork::connectTo(const char* hostName, int port) {
    if (!host)
        return nullptr;
    SmartPointer<CFSNetworkPeer> connection(new CFSNetworkPeer(this, hostName, port));
    return host->createPeer(connection.get(), true);
}

void CFSNetwork::processEvents() {
    // A connection may close (and leave the list) inside its step.
    const List<SmartPointer<NetworkPeer>> list = peers;
    for (const SmartPointer<NetworkPeer>& entry : list)
        static_cast<CFSNetworkPeer*>(entry.get())->processEvents();
}

void CFSNetwork::fillSelectSet(SocketSelectSet* set) {
    for (const SmartPointer<NetworkPeer>& entry : peers)
        static_cast<CFSNetworkPeer*>(entry.get())->fillSelectSet(set);
}

void CFSNetwork::flush() {
    const List<SmartPointer<NetworkPeer>> list = peers;
    for (const SmartPointer<NetworkPeer>& entry : list)
        static_cast<CFSNetworkPeer*>(entry.get())->flushPackets();
}

void CFSNetwork::freeNetworkResources() {}

void CFSNetwork::setReachabilitySource(ReachabilitySource* source) {
    m_reachability = source;
}

ReachabilitySource* CFSNetwork::getReachabilitySource() const {
    return m_reachability.get();
}

uint64_t CFSNetwork::countFailureBeforeCarrier(uint32_t now) {
    return m_failuresBeforeCarrier.occur(now);
}

uint64_t CFSNetwork::carrierCameUp() {
    return m_failuresBeforeCarrier.reset();
}

bool CFSNetwork::runInBackground(std::function<void()> job) {
    return m_resolveQueue->pushLambda([job = std::move(job)](TaskContext&) { job(); });
}

} // namespace qen
