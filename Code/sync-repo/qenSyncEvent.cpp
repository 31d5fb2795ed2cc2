// qen::SyncEvent: the event's packet form and its two-packet sequence.
#include "sync-repo/qenSyncEvent.h"

#include "core/types/qenPacket.h"
#include "sync-repo/qenSyncProtocol.h"

#include <cstring>
#include <typeinfo>

namespace qen {

SyncEvent::SyncEvent(EventType type, SyncMessage* message)
    : type(type)
    , message(message) {}

// Builds the event without its message, which comes from a separate packet;
// SyncEventDB::readEvent, for one, attaches it afterwards.
SmartPointer<SyncEvent> SyncEvent::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(SyncProtocol::SyncEvent))
        return nullptr;
    // The cast checks nothing, so a type outside the enumeration, say 7, is kept as it came.
    SmartPointer<SyncEvent> event(new SyncEvent(EventType(packet->getInteger("type")), nullptr));
    unsigned bytes = 0;
    const unsigned char* device = packet->getBuffer("outboxDeviceGUID", bytes);
    // The length must match exactly before the raw copy; otherwise the device GUID keeps its
    // default value.
    if (device && bytes == GUID::Size)
        std::memcpy(event->outboxDeviceGUID.data(), device, GUID::Size);
    event->updateSenderInboxEventIndex = packet->getInteger("updateSenderInboxEventIndex");
    event->updateReceiverInboxEventIndex = packet->getInteger("updateReceiverInboxEventIndex");
    event->outboxEventIndex = packet->getInteger("outboxEventIndex");
    // For an event read from a log, readEvent replaces this with the position in the row's key.
    event->position = packet->getInteger("position");
    return event;
}

// The names must match those createFromPacket reads.
SmartPointer<Packet> SyncEvent::serialize() const {
    SmartPointer<Packet> packet(new Packet(SyncProtocol::SyncEvent, -1));
    packet->set("outboxDeviceGUID", &outboxDeviceGUID, 1, typeid(GUID));
    packet->setInteger("updateSenderInboxEventIndex", updateSenderInboxEventIndex);
    packet->setInteger("updateReceiverInboxEventIndex", updateReceiverInboxEventIndex);
    packet->setInteger("outboxEventIndex", outboxEventIndex);
    packet->setInteger("position", position);
    packet->setInteger("type", type);
    return packet;
}

SmartPointer<SyncEvent::PacketSequence> SyncEvent::asPacketSequence() const {
    SmartPointer<PacketSequence> sequence(new PacketSequence);
    sequence->packets.push_back(serialize());
    // With a null message the sequence holds one packet, the event's own.
    if (message)
        sequence->packets.push_back(message->serialize());
    return sequence;
}

} // namespace qen
