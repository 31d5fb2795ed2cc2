// Helpers of the messaging sync tests: numbered GUIDs, messages and events built field by field,
// and the packet a receiver gets for a sent one.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenMemoryNetwork.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qen::test {

// The number goes into the first word and its complement into the last, so two different numbers
// differ at both ends of the GUID. For 1 the last word is 0xFFFFFFFFFFFFFFFE.
inline GUID guidNumbered(uint64_t number) {
    GUID guid;
    guid.setWord(0, number);
    guid.setWord(3, ~number);
    return guid;
}

// The id alone fixes the message's GUID, times and flags: id 8 gives GUID number 0x1008, a
// postTime 100 above createTime and flags 1. The offset 0x1000 keeps message GUIDs apart from the
// small numbers the tests use for senders and receivers.
inline SmartPointer<SyncMessage> makeMessage(uint64_t id, const GUID& sender, const GUID& receiver,
                                             int32_t status = SyncMessage::StatusSent,
                                             const std::string& body = "hello", const GUID& group = GUID()) {
    SmartPointer<SyncMessage> message(new SyncMessage);
    message->messageGUID = guidNumbered(0x1000 + id);
    message->senderGUID = sender;
    message->receiverGUID = receiver;
    message->groupGUID = group;
    message->createTime = 132000000000000000 + int64_t(id);
    message->postTime = 132000000000000100 + int64_t(id);
    message->status = status;
    message->body = body;
    message->flags = int32_t(id % 7);
    return message;
}

inline SmartPointer<SyncEvent> makeEvent(SyncEvent::EventType type, SyncMessage* message, int64_t position) {
    SmartPointer<SyncEvent> event(new SyncEvent(type, message));
    event->position = position;
    return event;
}

// The messages' fields that travel, for comparisons.
inline std::string describe(const SyncMessage* message) {
    // A missing message gets a text of its own, so comparing it with a real one fails readably
    // instead of crashing.
    if (!message)
        return "<none>";
    // The body comes last because it is the one part that may contain a slash itself.
    return message->messageGUID.toString() + "/" + message->groupGUID.toString() + "/" +
           message->senderGUID.toString() + "/" + message->receiverGUID.toString() + "/" +
           std::to_string(message->createTime) + "/" + std::to_string(message->postTime) + "/" +
           std::to_string(message->status) + "/" + std::to_string(message->flags) + "/" +
           message->attachedDatumGUID.toString() + "/" + message->body;
}

// Keeps the order of the list, so a comparison checks the sequence as well as the contents.
inline std::vector<int64_t> positionsOf(const List<SmartPointer<SyncEvent>>& events) {
    std::vector<int64_t> positions;
    for (const SmartPointer<SyncEvent>& event : events)
        positions.push_back(event->position);
    return positions;
}

} // namespace qen::test
