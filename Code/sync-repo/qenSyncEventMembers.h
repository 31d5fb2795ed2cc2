// qen::storeEventMembers, qen::storeMessageMembers: the member rows of an event and of its message
// composed straight from their fields, the rows storePacketMembers writes for the records' packets
// (serialize()): the same keys and values in the same order, without a packet built per record
// and each member looked up by its name twice.
#pragma once

#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace qen {

class Item;
class PacketScheme;
class SyncEvent;
class SyncMessage;

// A record member by name and field type.
using SchemeMembers = std::vector<std::pair<std::string_view, const std::type_info*>>;
// Whether the scheme holds exactly these members, each kept in item form as one integer, GUID or
// text element ("position", when listed, is the one member never stored), so that composing or
// decoding the rows field by field gives what the record's packet gives. A scheme that grew or
// changed leaves the records to the packet.
bool schemeHoldsItemFormMembers(const PacketScheme* scheme, const SchemeMembers& members);

// The rows storePacketMembers(key, event.serialize()) writes, in its order, to the key's store.
// False, with nothing written, when the record's scheme is not the one composed here (it grew or
// changed a member's form) or a field could not go through the packet unchanged: the caller
// writes the packet.
bool storeEventMembers(const Item& key, const SyncEvent& event);
bool storeMessageMembers(const Item& key, const SyncMessage& message);

} // namespace qen
