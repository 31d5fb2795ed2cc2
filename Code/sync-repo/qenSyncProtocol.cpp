// qen::SyncProtocol: the member declarations of the messaging sync messages and their static
// scheme objects, built before main.
#include "sync-repo/qenSyncProtocol.h"

#include "core/types/qenGUID.h"
#include "net/qenProtocolMembers.h"

namespace qen {
namespace SyncProtocol {

// Builds the schemes that describe the sync packets. Each constructor gives the base its protocol,
// session, name and ID, adds the members in order and then closes the version. The event and
// message schemes pass a null session, while the position and request schemes name theirs. The
// static instances at the end are reached from other code through the constant pointers.
typeSyncEvent::typeSyncEvent()
    : PacketScheme(ProtocolName, nullptr, "SyncEvent", 991) {
    add<GUID>("outboxDeviceGUID", 1);
    add<int64_t>("updateSenderInboxEventIndex", 1);
    add<int64_t>("updateReceiverInboxEventIndex", 1);
    add<int64_t>("outboxEventIndex", 1);
    // The flag is added to those the member already has. SyncEventRows takes the position from the
    // last element of the event's key instead of from a row.
    add<int64_t>("position", 1)->flags |= FlagNotInItem;
    add<int32_t>("type", 1);
    closeVersion();
}

typeSyncMessage::typeSyncMessage()
    : PacketScheme(ProtocolName, nullptr, "SyncMessage", 993) {
    // SyncEventRows compares these names and types with its own list; a member added or changed
    // here makes it leave the records to the packet reader.
    add<GUID>("messageGUID", 1);
    add<GUID>("groupGUID", 1);
    add<GUID>("senderGUID", 1);
    add<GUID>("receiverGUID", 1);
    add<int64_t>("createTime", 1);
    add<int64_t>("postTime", 1);
    add<int32_t>("status", 1);
    add<int32_t>("flags", 1);
    add<GUID>("attachedDatumGUID", 1);
    // The limit is 1048576 bytes with the terminator, which leaves 1048575 for the text.
    protocol::addText(*this, "body", MaximumBodyBytes);
    closeVersion();
}

namespace SyncIncomingEventsSession {

typeInboxPosition::typeInboxPosition()
    : PacketScheme(ProtocolName, SessionName, "InboxPosition", 9912) {
    add<int64_t>("startPosition", 1);
    add<int64_t>("endPosition", 1);
    closeVersion();
}

typeWantRecentEvents::typeWantRecentEvents()
    : PacketScheme(ProtocolName, SessionName, "WantRecentEvents", 9913) {
    // A start of 5 and an exclusive end of 8 ask for events 5, 6 and 7.
    add<int64_t>("startPosition", 1);
    add<int64_t>("endPositionExclusive", 1);
    closeVersion();
}

} // namespace SyncIncomingEventsSession

namespace SyncOutgoingEventsSession {

typeOutboxPosition::typeOutboxPosition()
    : PacketScheme(ProtocolName, SessionName, "OutboxPosition", 9922) {
    add<int64_t>("startPosition", 1);
    add<int64_t>("endPosition", 1);
    closeVersion();
}

// Shares its name with the incoming session's request; the session name and the ID, 9923 against
// 9913, tell them apart.
typeWantRecentEvents::typeWantRecentEvents()
    : PacketScheme(ProtocolName, SessionName, "WantRecentEvents", 9923) {
    add<int64_t>("startPosition", 1);
    add<int64_t>("endPositionExclusive", 1);
    closeVersion();
}

} // namespace SyncOutgoingEventsSession

namespace {

typeSyncEvent instanceSyncEvent;
typeSyncMessage instanceSyncMessage;
SyncIncomingEventsSession::typeInboxPosition instanceInboxPosition;
SyncIncomingEventsSession::typeWantRecentEvents instanceIncomingWantRecentEvents;
SyncOutgoingEventsSession::typeOutboxPosition instanceOutboxPosition;
SyncOutgoingEventsSession::typeWantRecentEvents instanceOutgoingWantRecentEvents;

} // namespace

// These hold only addresses, so they may be read before the instances are constructed; another
// file's static initialiser must not count on the members being there yet.
PacketScheme* const SyncEvent = &instanceSyncEvent;
PacketScheme* const SyncMessage = &instanceSyncMessage;
PacketScheme* const SyncIncomingEventsSession::InboxPosition = &instanceInboxPosition;
PacketScheme* const SyncIncomingEventsSession::WantRecentEvents = &instanceIncomingWantRecentEvents;
PacketScheme* const SyncOutgoingEventsSession::OutboxPosition = &instanceOutboxPosition;
PacketScheme* const SyncOutgoingEventsSession::WantRecentEvents = &instanceOutgoingWantRecentEvents;

} // namespace SyncProtocol
} // namespace qen
