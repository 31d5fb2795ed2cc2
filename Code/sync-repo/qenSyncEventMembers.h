// qen::storeEventMembers, qen::storeMessageMembers: the member rows of an event and of its message
// composed straight from their fields, the rows storePacketMembers writes for the records' packets
// (serialize()): the same keys and values in the same order, without a packet built per record
// and each member looked up by its name twice.
#pragma once

namespace qen {

class Item;
class SyncEvent;
class SyncMessage;

// The rows storePacketMembers(key, event.serialize()) writes, in its order, to the key's store.
// False, with nothing written, when the record's scheme is not the one composed here (it grew or
// changed a member's form) or a field could not go through the packet unchanged: the caller
// writes the packet.
bool storeEventMembers(const Item& key, const SyncEvent& event);
bool storeMessageMembers(const Item& key, const SyncMessage& message);

} // namespace qen
