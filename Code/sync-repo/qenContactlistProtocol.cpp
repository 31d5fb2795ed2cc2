// qen::ContactlistProtocol: the member declarations of the contact list messages and their
// static scheme objects, built before main.
#include "sync-repo/qenContactlistProtocol.h"

#include "core/types/qenGUID.h"
#include "net/qenProtocolMembers.h"

#include <cstdint>

namespace qen {
namespace ContactlistProtocol {
namespace ContactlistSession {

typeContactlistQuery::typeContactlistQuery()
    : PacketScheme(ProtocolName, SessionName, "ContactlistQuery", 4201) {
    closeVersion();
}

typeContactlistReply::typeContactlistReply()
    : PacketScheme(ProtocolName, SessionName, "ContactlistReply", 4203) {
    add<GUID>("userGUIDs", -1);
    protocol::addText(*this, "userNames");
    add<int32_t>("userFlags", -1);
    closeVersion();
}

namespace {

typeContactlistQuery instanceContactlistQuery;
typeContactlistReply instanceContactlistReply;

} // namespace

PacketScheme* const ContactlistQuery = &instanceContactlistQuery;
PacketScheme* const ContactlistReply = &instanceContactlistReply;

} // namespace ContactlistSession
} // namespace ContactlistProtocol
} // namespace qen
