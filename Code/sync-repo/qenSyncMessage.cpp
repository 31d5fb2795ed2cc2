// qen::SyncMessage: the message's packet form and its item form in a store.
#include "sync-repo/qenSyncMessage.h"

#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "sync-repo/qenSyncProtocol.h"

#include <cstring>
#include <typeinfo>

namespace qen {

namespace {

// Converts a message to a SyncMessage packet and back, and keeps it in a store by way of that
// packet. Writing runs from the fields through serialize() to the store; reading fills a blank
// packet from the store and hands it to createFromPacket(). Both directions name the members by
// text, so a name changed on one side must change on the other and in the scheme.
void setGUID(Packet& packet, const char* name, const GUID& guid) {
    packet.set(name, &guid, 1, typeid(GUID));
}

// A member that is absent or not exactly GUID::Size bytes long leaves the GUID as constructed, so
// the caller gets no sign of the difference.
GUID guidOf(const Packet& packet, const char* name) {
    GUID guid;
    unsigned bytes = 0;
    const unsigned char* data = packet.getBuffer(name, bytes);
    if (data && bytes == GUID::Size)
        std::memcpy(guid.data(), data, GUID::Size);
    return guid;
}

// The body up to its terminator; an absent member is the empty text. Read as bytes, because the
// text reader logs an absent member as an error and the sender may leave the body out.
String bodyOf(const Packet& packet) {
    unsigned bytes = 0;
    const unsigned char* data = packet.getBuffer("body", bytes);
    if (!data || bytes == 0)
        return String();
    // The search stops at the member's own size, so a body without a terminator is taken whole.
    // The four bytes 'h', 'i', 0, 'x' give "hi".
    const void* end = std::memchr(data, 0, bytes);
    return String(reinterpret_cast<const char*>(data),
                  end ? size_t(static_cast<const unsigned char*>(end) - data) : size_t(bytes));
}

} // namespace

SmartPointer<Packet> SyncMessage::serialize() const {
    SmartPointer<Packet> packet(new Packet(SyncProtocol::SyncMessage, -1));
    setGUID(*packet, "messageGUID", messageGUID);
    setGUID(*packet, "groupGUID", groupGUID);
    setGUID(*packet, "senderGUID", senderGUID);
    setGUID(*packet, "receiverGUID", receiverGUID);
    packet->setInteger("createTime", createTime);
    packet->setInteger("postTime", postTime);
    packet->setInteger("status", status);
    packet->setInteger("flags", flags);
    setGUID(*packet, "attachedDatumGUID", attachedDatumGUID);
    packet->setString("body", body);
    return packet;
}

SmartPointer<SyncMessage> SyncMessage::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(SyncProtocol::SyncMessage))
        return nullptr;
    SmartPointer<SyncMessage> message(new SyncMessage);
    message->messageGUID = guidOf(*packet, "messageGUID");
    message->groupGUID = guidOf(*packet, "groupGUID");
    message->senderGUID = guidOf(*packet, "senderGUID");
    message->receiverGUID = guidOf(*packet, "receiverGUID");
    message->createTime = packet->getInteger("createTime");
    message->postTime = packet->getInteger("postTime");
    message->status = int32_t(packet->getInteger("status"));
    message->flags = int32_t(packet->getInteger("flags"));
    message->attachedDatumGUID = guidOf(*packet, "attachedDatumGUID");
    message->body = bodyOf(*packet);
    return message;
}

void SyncMessage::writeToStore(const Item& key) const {
    const SmartPointer<Packet> packet = serialize();
    // The removal and the new rows share one transaction. Without the removal, a row of the
    // earlier message that the new packet does not write would stay under the key.
    key.begin();
    key.remove();
    key.storePacket(packet.get());
    key.commit();
}

SmartPointer<SyncMessage> SyncMessage::createFromStore(const Item& key) {
    SmartPointer<Packet> packet(new Packet(SyncProtocol::SyncMessage, -1));
    if (!key.fetchPacket(packet.get()))
        return nullptr;
    // Fetched rows pass the same fit check as a received packet, so null can also mean that they
    // did not fit.
    return createFromPacket(packet.get());
}

} // namespace qen
