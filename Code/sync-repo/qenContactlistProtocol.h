// qen::ContactlistProtocol: the two messages of the contact list service, both in the session
// "ContactlistSession": the client's request and the server's reply with the whole list.
#pragma once

#include "core/types/qenPacketScheme.h"

namespace qen {
namespace ContactlistProtocol {

inline constexpr const char* ProtocolName = "ContactlistProtocol";

namespace ContactlistSession {

inline constexpr const char* SessionName = "ContactlistSession";

struct typeContactlistQuery : PacketScheme {
    typeContactlistQuery();
};
// Entry i of userGUIDs, of the string list userNames and of userFlags describe one contact.
struct typeContactlistReply : PacketScheme {
    typeContactlistReply();
};

extern PacketScheme* const ContactlistQuery;
extern PacketScheme* const ContactlistReply;

} // namespace ContactlistSession
} // namespace ContactlistProtocol
} // namespace qen
