// qen::SyncMessage: one message of secure messaging as it travels in a SyncMessage packet and as
// it is kept, in that packet's item form, under the key of its event in a log
// (qenSyncEventDB.h).
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class Item;
class Packet;

class SyncMessage : public Object {
    QEN_OBJECT(SyncMessage)

public:
    // Delivery states; a status only ever rises.
    enum Status : int32_t {
        StatusSent = 1,
        StatusDelivered = 2,
        StatusRead = 3,
    };

    // A new packet of scheme SyncMessage with all ten members set.
    SmartPointer<Packet> serialize() const;
    // Null unless the packet fits SyncMessage; an absent or empty body reads as empty.
    static SmartPointer<SyncMessage> createFromPacket(Packet* packet);

    // Replaces whatever lies at or under the key with the item form of serialize(), in one
    // transaction of the key's store.
    void writeToStore(const Item& key) const;
    // Null when nothing can be fetched at the key.
    static SmartPointer<SyncMessage> createFromStore(const Item& key);

    GUID messageGUID;
    // All zero for a message between two users.
    GUID groupGUID;
    GUID senderGUID;
    // All zero for a group message.
    GUID receiverGUID;
    // Calendar times: 100-ns ticks since 1601-01-01 UTC.
    int64_t createTime = 0;
    int64_t postTime = 0;
    int32_t status = 0;
    // UTF-8; never written to a log line.
    String body;
    // Bits of the application logic, carried unchanged.
    int32_t flags = 0;
    GUID attachedDatumGUID;
};

} // namespace qen
