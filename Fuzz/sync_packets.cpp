// Fuzz target for received messaging sync packets: chunks of bytes, each handed as a received
// packet of one sync ID, fitted to its scheme, read into records and applied to a user's local
// inbox and outbox on a memory store, as the sync queries do. Fit must refuse what does not fit;
// nothing may crash, leave a transaction open or lose the outbox's queued events.
//
// Input: chunks of a control byte (bits 0-1 the packet: 991, 993, 9912 or 9923; bit 2 leaves the
// version-suffix flag off), a 16-bit little-endian length and that many payload bytes.
#include "core/db/qenMemoryStore.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"
#include "sync-repo/qenSyncProtocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile uint64_t g_sink = 0;

const int16_t kIDs[] = {991, 993, 9912, 9923};

qen::GUID numbered(uint64_t number) {
    qen::GUID guid;
    guid.setWord(0, number);
    return guid;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Misfits and refusals log a line each; QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace Sync = qen::SyncProtocol;
    qen::SmartPointer<qen::MemoryStore> store(new qen::MemoryStore);
    qen::Item base(store.get());
    base.addString("messaging");
    // The user is numbered 1 and the device 101, so inputs can address both.
    const qen::SyncClientHandler handler(base, numbered(1), numbered(101));
    handler.initializeDB();
    for (uint64_t id = 0; id < 3; ++id) {
        qen::SmartPointer<qen::SyncMessage> message(new qen::SyncMessage);
        message->messageGUID = numbered(1000 + id);
        message->senderGUID = numbered(1);
        message->receiverGUID = numbered(2);
        message->status = 1;
        handler.sendMessage(message.get());
    }

    qen::SmartPointer<qen::SyncEvent> pending;
    int chunks = 0;
    while (size >= 3 && ++chunks <= 64) {
        const uint8_t control = data[0];
        const size_t length = std::min<size_t>(size - 3, size_t(data[1] | data[2] << 8));
        data += 3;
        size -= 3;
        qen::SmartPointer<qen::Packet> packet(new qen::Packet(unsigned(length)));
        if (length)
            std::memcpy(packet->getFixedData(), data, length);
        data += length;
        size -= length;
        packet->setID(kIDs[control & 3]);
        packet->setFlags((control & 4) ? 0 : qen::Packet::FlagVersionSuffix);

        switch (control & 3) {
        case 0:
            if (packet->fit(Sync::SyncEvent))
                pending = qen::SyncEvent::createFromPacket(packet.get());
            break;
        case 1:
            if (packet->fit(Sync::SyncMessage) && pending) {
                qen::SmartPointer<qen::SyncEvent> event = std::move(pending);
                event->message = qen::SyncMessage::createFromPacket(packet.get());
                if (event->message) {
                    handler.handleEvent(event.get());
                    g_sink = g_sink + event->message->body.size();
                }
            }
            break;
        case 2:
            if (packet->fit(Sync::SyncIncomingEventsSession::InboxPosition)) {
                const int64_t end = packet->getInteger("endPosition");
                if (end >= 0 && handler.getGlobalInboxEndPosition() > end)
                    handler.resetGlobalInbox();
            }
            break;
        default:
            if (packet->fit(Sync::SyncOutgoingEventsSession::WantRecentEvents)) {
                int64_t start = packet->getInteger("startPosition");
                int64_t end = packet->getInteger("endPositionExclusive");
                const int64_t outboxEnd = handler.getOutboxEndPosition();
                if (start < 0 || end < 0)
                    break;
                start = std::min(start, outboxEnd);
                end = std::min(end, outboxEnd);
                handler.setOutboxStartPosition(start);
                qen::SyncEventList events;
                handler.getOutboxEventsRange(start, end, events);
                for (const qen::SmartPointer<qen::SyncEvent>& event : events)
                    if (event->message)
                        g_sink = g_sink + event->asPacketSequence()->packets.size();
            }
            break;
        }
        if (store->getTransactionDepth() != 0)
            __builtin_trap();
    }
    // Queued events stay until confirmed: the outbox end never moves back.
    if (handler.getOutboxEndPosition() < 3)
        __builtin_trap();
    return 0;
}
