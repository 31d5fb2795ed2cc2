// qen::SyncProtocol: the messages of the server's messaging sync service. An event travels as
// its SyncEvent packet followed on the same session by the SyncMessage packet of its message;
// the incoming-events session (9910) carries the global inbox down, the outgoing-events session
// (9920) carries the device's outbox up.
#pragma once

#include "core/types/qenPacketScheme.h"

#include <cstdint>

namespace qen {
namespace SyncProtocol {

inline constexpr const char* ProtocolName = "SyncProtocol";
// The longest message body a packet may carry, in bytes with its terminator; a longer one makes
// the packet misfit, so no receiver holds more than this for one message.
inline constexpr uint32_t MaximumBodyBytes = 1u << 20;

struct typeSyncEvent : PacketScheme {
    typeSyncEvent();
};
struct typeSyncMessage : PacketScheme {
    typeSyncMessage();
};

// 991: one event; `position` is left out of the item form (a log key holds it instead).
extern PacketScheme* const SyncEvent;
// 993: the message of the event just before it.
extern PacketScheme* const SyncMessage;

namespace SyncIncomingEventsSession {

inline constexpr const char* SessionName = "SyncIncomingEventsSession";
inline constexpr short SessionID = 9910;

struct typeInboxPosition : PacketScheme {
    typeInboxPosition();
};
struct typeWantRecentEvents : PacketScheme {
    typeWantRecentEvents();
};

// 9912, server to client: the user's global inbox now ends at endPosition (exclusive).
extern PacketScheme* const InboxPosition;
// 9913, client to server: send the inbox events in [startPosition, endPositionExclusive).
extern PacketScheme* const WantRecentEvents;

} // namespace SyncIncomingEventsSession

namespace SyncOutgoingEventsSession {

inline constexpr const char* SessionName = "SyncOutgoingEventsSession";
inline constexpr short SessionID = 9920;

struct typeOutboxPosition : PacketScheme {
    typeOutboxPosition();
};
struct typeWantRecentEvents : PacketScheme {
    typeWantRecentEvents();
};

// 9922, client to server: this device's outbox ends at endPosition (exclusive).
extern PacketScheme* const OutboxPosition;
// 9923, server to client: everything before startPosition is held; send the outbox events in
// [startPosition, endPositionExclusive).
extern PacketScheme* const WantRecentEvents;

} // namespace SyncOutgoingEventsSession

} // namespace SyncProtocol
} // namespace qen
