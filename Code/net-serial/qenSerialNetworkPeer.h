// qen::SerialNetworkPeer: one connection of the serial packet link over an abstract carrier, a
// byte pipe that a subclass supplies (the socket transport; a socket pair in the tests). It
// sends the introduction, frames every packet (qenSerialFrameEncoder.h), compresses the frames
// into one stream per direction (qenCodecMMZDeflate.h) and, once keyed, enciphers it with
// AES-256 in counter mode; the receiving direction undoes it in reverse (qenSerialReceiver.h).
// The heavy work runs on five serial worker queues per connection, in a pipeline of jobs
// (qenIncomingJob.h, qenOutgoingJob.h): receive (introduction, deciphering), decode (inflating,
// frame decoding), encode (framing, compression), encrypt and send. The main thread only hands
// packets over and reads the carrier.
//
// The carrier, for a subclass:
//   - carrierReceive(buffer) reads up to buffer.length bytes without blocking: the count, 0 when
//     none are there now, below 0 when the carrier failed or ended.
//   - carrierSend(bytes, length) writes without blocking, from a worker thread: the count
//     taken, 0 when the carrier takes nothing now, below 0 when it failed.
//   - waitForCarrierSend(ms) blocks a worker at most that long until the carrier may take bytes.
//   - The subclass calls onCarrierConnected() once the carrier is open, and processIncomingData()
//     on the main thread whenever bytes may be read, again in later steps while they may (the
//     reading pauses while the received backlog is large, and reads at most ReadBudget bytes per
//     call).
//   - Its destructor calls shutDownLink() first: workers call the carrier operations, so they
//     must have stopped before the subclass's part of the object is gone.
//
// Received bytes are hostile until proven otherwise: a corrupt introduction, compressed block
// or frame closes the connection with NetCode::CorruptedStream once, delivers nothing after the
// fault, and the CRC that frames carry is no protection against a forger. Readers bind every
// packet with fit before reading it. Keys, nonces and key stream never reach a log line.
#pragma once

#include "core/thread/qenMutex.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenByteSpan.h"
#include "core/types/qenSmartPointer.h"
#include "crypto/qenAESEncrypt.h"
#include "net-serial/qenCodec.h"
#include "net-serial/qenSerialFrameEncoder.h"
#include "net-serial/qenSerialNetwork.h"
#include "net-serial/qenSerialReceiver.h"
#include "net/qenNetCode.h"
#include "net/qenNetworkPeer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace qen {

class IncomingJob;
class OutgoingJob;
class Packet;
class ReportGenerator;
class String;
class TaskQueue;

class SerialNetworkPeer : public NetworkPeer {
    QEN_OBJECT(SerialNetworkPeer)

public:
    // Payloads of 2^27 bytes or more cannot be framed; above 0x3FFFFF bytes a warning is logged.
    static constexpr uint32_t LargePayloadWarning = 0x3FFFFF;
    // Default limits of an incoming payload: once the peer is ready or the link enciphered,
    // and before.
    static constexpr uint32_t DefaultPayloadLimit = SerialFrameEncoder::MaxPayload;
    static constexpr uint32_t DefaultPayloadLimitBeforeReady = 1024 * 1024;
    // The saturation limit follows the send rate of the last 8 s within these bounds.
    static constexpr uint32_t MinSaturationLimit = 32768;
    static constexpr uint32_t MaxSaturationLimit = 1024 * 1024;
    static constexpr uint32_t SendHistoryMs = 8000;
    // Reads go into buffers of this size, at most ReadBudget bytes per processIncomingData.
    static constexpr uint32_t ReceiveBufferSize = 64 * 1024;
    static constexpr uint32_t ReadBudget = 4 * 1024 * 1024;
    // Reading pauses while the receive and decode queues hold more bytes than this, or more
    // payload bytes than UndispatchedLimit wait for the host's dispatch.
    static constexpr uint32_t ReceiveBacklogLimit = 8 * 1024 * 1024;
    static constexpr uint64_t UndispatchedLimit = 32 * 1024 * 1024;

    // One entry of the send history.
    struct TimeStep {
        uint32_t time;      // ms of the system clock
        uint32_t totalSent; // bytes sent until then
    };

    // The pools come from the network when it is a qen::SerialNetwork, else the peer has its own.
    explicit SerialNetworkPeer(Network* network);
    ~SerialNetworkPeer() override;

    // Queues the packet (the flag is not used). Until the peer's introduction has come, packets
    // are held back and queued in order right after it. The caller does not change the packet
    // afterwards: workers read it.
    void sendPacket(Packet* packet, bool flag) override;
    // Closes both directions: pending jobs are dropped, running ones waited for; later jobs do
    // nothing but return to their pool.
    void freeNetworkResources(bool closing) override;
    // True while the encode, encrypt and send queues hold more bytes than the saturation limit.
    bool isSaturated() override;
    // The bytes the encode, encrypt and send queues hold (payloads not yet compressed, then
    // compressed bytes not yet taken by the carrier).
    uint64_t getQueuedSendBytes() const;
    // Flushes what was queued (it goes out in clear), then keys both directions from the Peer's
    // keys and nonces. False (and an error line) when the ciphers could not be keyed.
    bool enableEncryption() override;
    void report(ReportGenerator* generator) override;

    // The carrier, supplied by the subclass (see the file comment).
    virtual int carrierReceive(ByteSpan buffer) = 0;
    virtual int carrierSend(const unsigned char* bytes, int length) = 0;
    virtual void waitForCarrierSend(unsigned milliseconds) = 0;

    // Called by the carrier: sends the introduction, then tells the Peer it is connected.
    void onCarrierConnected();
    // Called by the carrier on the main thread when bytes may be read.
    void processIncomingData();

    // Asks for a sync flush of the compressor when packets were queued since the last one.
    void flushPackets();
    // Sends bytes as they are, past the compressor and the cipher (the introduction).
    void sendRaw(const unsigned char* bytes, unsigned length);
    // Closes the Peer on the main thread; workers post it to the system's main queue.
    void slotPeerCloseEvent(NetCode::Type& code);

    // The largest incoming payload once the Peer is ready (or the link enciphered), and before;
    // a frame announcing more closes the connection as corrupt. At most 2^27 - 1.
    void setIncomingPayloadLimits(uint32_t ready, uint32_t beforeReady);

    // The negotiated protocol version, 0 until the peer's introduction is accepted.
    int getVersion() const { return m_version.load(); }
    uint32_t getSaturationLimit() const { return m_saturationLimit.load(); }
    uint32_t getSendRate() const { return m_sendRate.load(); }
    bool isSendClosed() const { return m_sendClosed.load(); }
    bool isReceiveClosed() const { return m_receiveClosed.load(); }

    // Worker operations. encodePacket_V1 writes the packet's frame into the compressor (encode
    // queue only); updateOutgoingStats counts bytes the carrier took (send queue only), the
    // second form with the time given.
    void encodePacket_V1(Packet* packet, uint32_t payloadSize);
    void updateOutgoingStats(unsigned sent);
    void updateOutgoingStats(unsigned sent, uint32_t now);

protected:
    // Stops the workers for good: both directions closed, every queue disabled (running jobs
    // are waited for). Subclass destructors call it first; calling it again does nothing.
    void shutDownLink();
    // Whether processIncomingData would read nothing now: the received bytes not yet decoded,
    // or the decoded payload not yet dispatched, are above their limits.
    bool receiveBacklogged() const;

private:
    friend class IncomingJob;
    friend class OutgoingJob;

    void queuePacket(Packet* packet);
    SmartPointer<OutgoingJob> takeOutgoingJob();
    void createIncomingJob();
    void introductionAccepted();
    // Posts the close once per direction flag; any thread. A job that a queue refuses leaves a
    // hole in its direction's stream, so its direction closes this way (NetCode::NetworkShutdown).
    void closeFromWorker(std::atomic<bool>& closedFlag, NetCode::Type code);
    std::array<TaskQueue*, 5> queuesInShutDownOrder() const;
    void recycle(IncomingJob* job);
    void recycle(OutgoingJob* job);
    // "[CONN:...] [NETWORK.SERIAL] ": safe on workers, which must not read what the main thread
    // changes (the URL and login of the Peer's full tag).
    String logTag() const;

    SmartPointer<SerialNetwork::JobPool> m_incomingPool;
    SmartPointer<SerialNetwork::JobPool> m_outgoingPool;

    // The five queues, in the order they are shut down.
    std::unique_ptr<TaskQueue> m_receiveQueue;
    std::unique_ptr<TaskQueue> m_decodeQueue;
    std::unique_ptr<TaskQueue> m_encodeQueue;
    std::unique_ptr<TaskQueue> m_encryptQueue;
    std::unique_ptr<TaskQueue> m_sendQueue;

    // Receive side: the main thread reads into the buffer; the receive and decode queues own the
    // receiver and the receive cipher.
    Buffer m_receiveBuffer;
    SerialReceiver m_receiver;
    AESEncrypt m_receiveCipher;
    bool m_receiveKeyed = false; // main thread
    uint32_t m_payloadLimit = DefaultPayloadLimit;
    uint32_t m_payloadLimitBeforeReady = DefaultPayloadLimitBeforeReady;
    std::atomic<uint64_t> m_payloadBytesDecoded{0};

    // Send side: the encode queue owns the encoder and the compressor, the encrypt queue the
    // send cipher, the send queue the history.
    SerialFrameEncoder m_encoder;
    SmartPointer<CodecOutgoing> m_outgoingCodec;
    AESEncrypt m_sendCipher;
    std::atomic<bool> m_sendKeyed{false};
    std::atomic<bool> m_sendPending{false};
    std::deque<TimeStep> m_sendHistory;
    uint32_t m_totalBytesSent = 0;
    std::atomic<uint32_t> m_sendRate{0};
    std::atomic<uint32_t> m_saturationLimit{MinSaturationLimit};

    std::atomic<int> m_version{0};
    std::atomic<bool> m_sendClosed{false};
    std::atomic<bool> m_receiveClosed{false};
    bool m_shutDown = false;

    // Packets sent before the peer's introduction: one mutex guards the flag and the queue, so
    // a send that races the receive worker's release is neither lost nor reordered.
    Mutex m_introductionMutex;
    std::atomic<bool> m_waitingForIntroduction{true};
    std::deque<SmartPointer<Packet>> m_heldBack;
};

} // namespace qen
