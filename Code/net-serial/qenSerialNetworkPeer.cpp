// qen::SerialNetworkPeer: the main-thread side of a link connection (queueing packets, holding
// them back until the introduction, flushing, keying, reading the carrier) and the shared steps
// its jobs call (encoding, send statistics, closing from a worker, recycling).
#include "net-serial/qenSerialNetworkPeer.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenPacket.h"
#include "core/types/qenString.h"
#include "net-serial/qenIncomingJob.h"
#include "net-serial/qenOutgoingJob.h"
#include "net-serial/qenSerialIntroduction.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qen {

namespace {

// Serial worker queues of default priority, and the send queue on the high-priority pool.
constexpr uint32_t SerialWorker = 1;
constexpr uint32_t SerialHighPriorityWorker = 0xA07;

} // namespace

SerialNetworkPeer::SerialNetworkPeer(Network* network)
    : NetworkPeer(network)
    , m_receiveQueue(new TaskQueue(SerialWorker, 0))
    , m_decodeQueue(new TaskQueue(SerialWorker, 0))
    , m_encodeQueue(new TaskQueue(SerialWorker, OutgoingJob::Encode))
    , m_encryptQueue(new TaskQueue(SerialWorker, OutgoingJob::Encrypt))
    , m_sendQueue(new TaskQueue(SerialHighPriorityWorker, OutgoingJob::Send)) {
    if (auto* serial = dynamic_cast<SerialNetwork*>(network)) {
        m_incomingPool = serial->incomingJobs;
        m_outgoingPool = serial->outgoingJobs;
    }
    if (!m_incomingPool)
        m_incomingPool = new SerialNetwork::JobPool;
    if (!m_outgoingPool)
        m_outgoingPool = new SerialNetwork::JobPool;
}

SerialNetworkPeer::~SerialNetworkPeer() {
    // The workers stop first: a job still running could otherwise post a close event after the
    // weak pointers to this object were removed.
    shutDownLink();
    // Close events still waiting in the main queue must not reach a dead peer.
    if (WeakPointerExtension* extension = getWeakPointerExtension())
        extension->removeWeakPointers();
}

void SerialNetworkPeer::shutDownLink() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    // The flags go up before the queues are disabled, so a running job whose push is refused finds
    // its direction already closed in closeFromWorker and posts no close event.
    m_sendClosed.store(true);
    m_receiveClosed.store(true);
    for (TaskQueue* queue : queuesInShutDownOrder())
        queue->disable();
}

std::array<TaskQueue*, 5> SerialNetworkPeer::queuesInShutDownOrder() const {
    // In pipeline order: a running job may still push to the next queue, which then drops it.
    return {m_receiveQueue.get(), m_decodeQueue.get(), m_encodeQueue.get(), m_encryptQueue.get(),
            m_sendQueue.get()};
}

String SerialNetworkPeer::logTag() const {
    return String::format("[CONN:%08x] [NETWORK.SERIAL] ", peer ? peer->connectionId : 0u);
}

// A ready limit of 1000 with beforeReady 5000 gives 1000 for both. createIncomingJob copies the
// limit into each job, so a change reaches only bytes handed over later.
void SerialNetworkPeer::setIncomingPayloadLimits(uint32_t ready, uint32_t beforeReady) {
    m_payloadLimit = std::min(ready, SerialFrameEncoder::MaxPayload);
    m_payloadLimitBeforeReady = std::min(beforeReady, m_payloadLimit);
}

// --- Sending ---

void SerialNetworkPeer::sendPacket(Packet* packet, bool) {
    if (!packet)
        return;
    {
        // The flag is tested and the packet appended under one lock. Otherwise
        // introductionAccepted could empty the list between the two steps, and the packet would
        // stay behind in it.
        MutexLock lock(m_introductionMutex);
        if (m_waitingForIntroduction.load()) {
            m_heldBack.emplace_back(packet);
            return;
        }
    }
    queuePacket(packet);
}

void SerialNetworkPeer::queuePacket(Packet* packet) {
    // A version-1 peer reads every packet in the first version of its scheme, without suffix.
    if (m_version.load() == 1 && packet->getScheme())
        packet->setCargoMode(true);
    const uint32_t size = packet->getPayloadSize();
    if (size > SerialFrameEncoder::MaxPayload) {
        QEN_LOG_WARNING << logTag()
                        << "dropping outgoing packet with too large payloadsize, id=" << packet->getID()
                        << ", payloadSize=" << size;
        return;
    }
    if (size > LargePayloadWarning)
        QEN_LOG_WARNING << logTag() << "outgoing packet has a very large payloadsize, id=" << packet->getID()
                        << ", payloadSize=" << size;
    if (peer) {
        peer->payloadBytesSent.fetch_add(size, std::memory_order_relaxed);
        if (Host* host = peer->getHost())
            host->payloadBytesSent.fetch_add(size, std::memory_order_relaxed);
    }
    SmartPointer<OutgoingJob> job = takeOutgoingJob();
    job->packet = packet;
    job->payloadSize = size;
    // Settled when the packet is queued, not when it is sent: packets queued before
    // enableEncryption stay marked as clear even if the workers reach them after the cipher is
    // keyed.
    job->encipher = m_sendKeyed.load();
    job->flush = packet->getSendImmediately();
    if (!m_encodeQueue->push(job.get(), size)) {
        closeFromWorker(m_sendClosed, NetCode::NetworkShutdown);
        return;
    }
    // Raised after the push. Raised earlier, a flush from another thread could clear it and queue
    // its job ahead of this packet, leaving the packet without a flush.
    m_sendPending.store(true);
}

// The fields are set again for each use, since a recycled job still carries the size and the flags
// of its last one.
SmartPointer<OutgoingJob> SerialNetworkPeer::takeOutgoingJob() {
    SmartPointer<OutgoingJob> job(static_cast<OutgoingJob*>(m_outgoingPool->take().get()));
    if (!job)
        job = new OutgoingJob;
    job->peer = this;
    job->packet = nullptr;
    job->payloadSize = 0;
    job->bytes.resize(0);
    job->encipher = false;
    job->flush = false;
    return job;
}

// The exchange clears the mark, so repeated calls queue one flush job until another packet comes.
// Before the introduction the test stops at its first half and leaves the mark alone.
void SerialNetworkPeer::flushPackets() {
    if (m_waitingForIntroduction.load() || !m_sendPending.exchange(false))
        return;
    SmartPointer<OutgoingJob> job = takeOutgoingJob();
    job->encipher = m_sendKeyed.load();
    job->flush = true;
    if (!m_encodeQueue->push(job.get(), 0))
        closeFromWorker(m_sendClosed, NetCode::NetworkShutdown);
}

// Goes straight to the send queue, so it can overtake packets still being encoded or encrypted.
// The bytes are copied, and they add nothing to getQueuedSendBytes.
void SerialNetworkPeer::sendRaw(const unsigned char* bytes, unsigned length) {
    SmartPointer<OutgoingJob> job = takeOutgoingJob();
    job->bytes.resize(length);
    if (length)
        std::memcpy(job->bytes.data(), bytes, length);
    job->encipher = m_sendKeyed.load();
    if (!m_sendQueue->push(job.get(), 0))
        closeFromWorker(m_sendClosed, NetCode::NetworkShutdown);
}

// The compressor exists by the time a packet gets here: introductionAccepted creates it before it
// queues the first held-back packet, and no packet is queued earlier.
void SerialNetworkPeer::encodePacket_V1(Packet* packet, uint32_t payloadSize) {
    m_encoder.encode(*packet, payloadSize, *m_outgoingCodec);
}

void SerialNetworkPeer::updateOutgoingStats(unsigned sent) {
    System* system = internal::g_system;
    updateOutgoingStats(sent, system ? system->getTime() : 0);
}

void SerialNetworkPeer::updateOutgoingStats(unsigned sent, uint32_t now) {
    m_totalBytesSent += sent;
    // One entry per millisecond keeps the history short however often the carrier is called.
    if (!m_sendHistory.empty() && m_sendHistory.back().time == now)
        m_sendHistory.back().totalSent = m_totalBytesSent;
    else
        m_sendHistory.push_back({now, m_totalBytesSent});
    // Unsigned subtraction gives the right difference even when the clock or the byte total wraps
    // between two entries. After a pause of more than 8 s only the newest entry remains, and the
    // last rate stands until another follows.
    while (m_sendHistory.size() > 1 && m_sendHistory.back().time - m_sendHistory.front().time > SendHistoryMs)
        m_sendHistory.pop_front();
    const TimeStep& oldest = m_sendHistory.front();
    const TimeStep& newest = m_sendHistory.back();
    if (oldest.time != newest.time && oldest.totalSent != newest.totalSent) {
        // Totals of 10000 at 1000 ms and 90000 at 5000 ms give 80000 * 1000 / 4000 = 20000 bytes
        // per second, and the saturation limit is raised to its minimum of 32768. The product
        // needs 64 bits: 32 would overflow from about 4.3 MB on.
        const uint64_t rate =
            uint64_t(newest.totalSent - oldest.totalSent) * 1000 / uint32_t(newest.time - oldest.time);
        m_sendRate.store(uint32_t(std::min<uint64_t>(rate, UINT32_MAX)));
        m_saturationLimit.store(uint32_t(std::clamp<uint64_t>(rate, MinSaturationLimit, MaxSaturationLimit)));
    }
    if (peer) {
        peer->rawBytesSent.fetch_add(sent, std::memory_order_relaxed);
        if (Host* host = peer->getHost())
            host->addRawBytesTransferred(sent);
    }
}

uint64_t SerialNetworkPeer::getQueuedSendBytes() const {
    return uint64_t(m_encodeQueue->getTotalWorkload()) + m_encryptQueue->getTotalWorkload() +
           m_sendQueue->getTotalWorkload();
}

bool SerialNetworkPeer::isSaturated() {
    return getQueuedSendBytes() > m_saturationLimit.load();
}

bool SerialNetworkPeer::enableEncryption() {
    // Everything queued so far goes out in clear: the remote side keys its receiving direction
    // after it has read it.
    flushPackets();
    if (!peer) {
        QEN_LOG_ERROR << logTag() << "encryption asked for a link without a peer";
        return false;
    }
    // The chain stops at the first failure, and the two flags below go up only after all four
    // steps succeeded, so no job is marked for a cipher without key and nonce.
    const bool keyed = m_receiveCipher.setKey(peer->receiveKey, 256) &&
                       m_receiveCipher.setNounce(peer->receiveNonce) &&
                       m_sendCipher.setKey(peer->sendKey, 256) && m_sendCipher.setNounce(peer->sendNonce);
    if (!keyed) {
        QEN_LOG_ERROR << logTag() << "the link's ciphers could not be keyed";
        return false;
    }
    m_receiveKeyed = true;
    m_sendKeyed.store(true);
    return true;
}

void SerialNetworkPeer::report(ReportGenerator*) {}

void SerialNetworkPeer::freeNetworkResources(bool) {
    // After shutDownLink the queues must stay disabled: enabling them again here would let jobs
    // run on an object about to be destroyed.
    if (m_shutDown)
        return;
    m_sendClosed.store(true);
    m_receiveClosed.store(true);
    for (TaskQueue* queue : queuesInShutDownOrder()) {
        queue->disable();
        // Later pushes are accepted again; their jobs find the closed flags and only recycle.
        queue->setDisabled(false);
    }
}

// The exchange lets just the first caller per direction post, however many jobs fail; a fault in
// both directions can still post two events. Without a System only the flag is set.
void SerialNetworkPeer::closeFromWorker(std::atomic<bool>& closedFlag, NetCode::Type code) {
    if (closedFlag.exchange(true))
        return;
    if (System* system = internal::g_system)
        system->deferredMainThreadCall.addUserData(this, &SerialNetworkPeer::slotPeerCloseEvent, code);
}

void SerialNetworkPeer::slotPeerCloseEvent(NetCode::Type& code) {
    if (peer)
        peer->close(code);
}

// --- Receiving ---

void SerialNetworkPeer::onCarrierConnected() {
    sendRaw(c_qenTcpProtocolID, SerialIntroduction::Length);
    if (peer)
        peer->setConnected();
}

bool SerialNetworkPeer::receiveBacklogged() const {
    const uint64_t queued = uint64_t(m_receiveQueue->getTotalWorkload()) + m_decodeQueue->getTotalWorkload();
    if (queued > ReceiveBacklogLimit)
        return true;
    // Decoded payload the host has not dispatched yet (only a Peer on a host is dispatched).
    if (peer && peer->getHost()) {
        const uint64_t decoded = m_payloadBytesDecoded.load(std::memory_order_relaxed);
        const uint64_t dispatched = peer->payloadBytesReceived.load(std::memory_order_relaxed);
        // The counters are read at different moments, so the first test keeps the unsigned
        // difference from wrapping: 10 - 12 would look like a huge backlog and stop the reading.
        if (decoded > dispatched && decoded - dispatched > UndispatchedLimit)
            return true;
    }
    return false;
}

void SerialNetworkPeer::processIncomingData() {
    if (m_receiveClosed.load())
        return;
    uint32_t budget = ReadBudget;
    while (!receiveBacklogged()) {
        // The buffer taken over from a job may be empty or small. Growing and shrinking it again
        // reserves the room while the length still counts only received bytes.
        if (m_receiveBuffer.capacity() < ReceiveBufferSize) {
            const uint32_t length = m_receiveBuffer.length();
            m_receiveBuffer.resize(ReceiveBufferSize);
            m_receiveBuffer.resize(length);
        }
        const uint32_t length = m_receiveBuffer.length();
        const uint32_t room = m_receiveBuffer.capacity() - length;
        const int received = carrierReceive({m_receiveBuffer.data() + length, room});
        if (received < 1) {
            if (m_receiveBuffer.length())
                createIncomingJob();
            if (received < 0 && peer)
                peer->close(NetCode::CarrierFailed);
            return;
        }
        const uint32_t taken = std::min(uint32_t(received), room);
        m_receiveBuffer.resize(length + taken);
        // Stops at 0 instead of wrapping when the last read exceeds what is left. At 64 KiB a
        // read, the budget lasts for 64 reads.
        budget -= std::min(budget, taken);
        if (m_receiveBuffer.length() == m_receiveBuffer.capacity())
            createIncomingJob();
        if (budget == 0)
            break;
    }
    // No received byte stays in the buffer between calls, so bytes read in clear are not left to
    // be marked as enciphered after enableEncryption.
    if (m_receiveBuffer.length())
        createIncomingJob();
}

void SerialNetworkPeer::createIncomingJob() {
    const uint32_t count = m_receiveBuffer.length();
    // The limit and the cipher mark are fixed here on the main thread, for each block of bytes, so
    // the job brings them along and workers need not read m_receiveKeyed.
    uint32_t payloadLimit = m_payloadLimitBeforeReady;
    if (peer) {
        peer->updateLastLifeSign();
        peer->rawBytesReceived.fetch_add(count, std::memory_order_relaxed);
        if (Host* host = peer->getHost())
            host->addRawBytesTransferred(count);
        if (peer->isReady())
            payloadLimit = m_payloadLimit;
    }
    if (m_receiveKeyed)
        payloadLimit = m_payloadLimit;
    SmartPointer<IncomingJob> job(static_cast<IncomingJob*>(m_incomingPool->take().get()));
    if (!job)
        job = new IncomingJob;
    job->peer = this;
    job->offset = 0;
    job->decipherPending = m_receiveKeyed;
    job->payloadLimit = payloadLimit;
    // The job gets the filled buffer and the connection the job's old one with its capacity, so
    // nothing is copied.
    std::swap(job->bytes, m_receiveBuffer);
    m_receiveBuffer.resize(0);
    if (!m_receiveQueue->push(job.get(), count))
        closeFromWorker(m_receiveClosed, NetCode::NetworkShutdown);
}

void SerialNetworkPeer::introductionAccepted() {
    // Version, encoder and compressor are set before any packet is queued: queuePacket reads the
    // version, and the encode worker may start on the first packet at once.
    m_version.store(m_receiver.getVersion());
    m_encoder.reset();
    m_outgoingCodec = Codec::createModifiedMiniZDeflate(1);
    // Held-back packets go first, in order; sendPacket waits on the mutex meanwhile, so nothing
    // overtakes them.
    MutexLock lock(m_introductionMutex);
    while (!m_heldBack.empty()) {
        SmartPointer<Packet> packet = std::move(m_heldBack.front());
        m_heldBack.pop_front();
        queuePacket(packet.get());
    }
    m_waitingForIntroduction.store(false);
}

void SerialNetworkPeer::recycle(IncomingJob* job) {
    job->peer = nullptr;
    // An unusually large buffer is let go, so that idle jobs do not hold its memory; a smaller one
    // is only emptied and serves the next read.
    if (job->bytes.capacity() > IncomingJob::KeptCapacity)
        job->bytes = Buffer();
    job->bytes.resize(0);
    m_incomingPool->give(job);
}

void SerialNetworkPeer::recycle(OutgoingJob* job) {
    job->peer = nullptr;
    job->packet = nullptr;
    if (job->bytes.capacity() > IncomingJob::KeptCapacity)
        job->bytes = Buffer();
    job->bytes.resize(0);
    m_outgoingPool->give(job);
}

} // namespace qen
