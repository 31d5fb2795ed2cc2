// qen::SyncEvent: one numbered event of secure messaging (a new message or a status change of
// one), with its message. On the wire it is a SyncEvent packet followed by the SyncMessage
// packet of its message (qenSyncProtocol.h); in a store it lives in a log (qenSyncEventDB.h).
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "sync-repo/qenSyncMessage.h"

#include <cstdint>
#include <vector>

namespace qen {

class Packet;

class SyncEvent : public Object {
    QEN_OBJECT(SyncEvent)

public:
    // Other values travel and are stored unchanged; applying them is refused.
    enum EventType : int32_t {
        Create = 1,
        // Apply the status to the copy in the sender's inbox at updateSenderInboxEventIndex.
        UpdateSenderInbox = 2,
        // Apply the status to the copy in the receiver's inbox at updateReceiverInboxEventIndex.
        UpdateReceiverInbox = 3,
    };

    // The packets of one event, in the order they go out: the event, then its message.
    class PacketSequence : public Object {
        QEN_OBJECT(PacketSequence)

    public:
        std::vector<SmartPointer<Packet>> packets;
    };

    // Every index and the position -1, no outbox device; takes a reference to the message.
    SyncEvent(EventType type, SyncMessage* message);

    // Null unless the packet fits SyncEvent; otherwise an event without message.
    static SmartPointer<SyncEvent> createFromPacket(Packet* packet);
    // A new packet of scheme SyncEvent with the six members set.
    SmartPointer<Packet> serialize() const;
    // The event's packet, then its message's; only for events that carry a message.
    SmartPointer<PacketSequence> asPacketSequence() const;

    EventType type;
    int64_t updateSenderInboxEventIndex = -1;
    int64_t updateReceiverInboxEventIndex = -1;
    GUID outboxDeviceGUID;
    int64_t outboxEventIndex = -1;
    // In the log that holds the event: global inbox, conversation or outbox.
    int64_t position = -1;
    SmartPointer<SyncMessage> message;
};

} // namespace qen
