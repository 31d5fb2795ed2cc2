// qen::RemoteVRProtocol: the remote volume-rendering session, in which the server renders a data
// item and streams the frames back. Built at start-up so such packets can be built and
// recognised; the client sends and reads none of them. Its Frame shares ID 900 with the frame
// stream's (qenStreamProtocol.h) and differs by protocol and session.
#pragma once

#include "core/types/qenPacketScheme.h"

namespace qen {
namespace RemoteVRProtocol {

inline constexpr const char* ProtocolName = "RemoteVRProtocol";

namespace RenderSession {

inline constexpr const char* SessionName = "RenderSession";

struct typeSelectUID : PacketScheme {
    typeSelectUID();
};
struct typePerformRender : PacketScheme {
    typePerformRender();
};
struct typeCloseVRSession : PacketScheme {
    typeCloseVRSession();
};
struct typeFrame : PacketScheme {
    typeFrame();
};

} // namespace RenderSession
} // namespace RemoteVRProtocol
} // namespace qen
