// qen::StreamProtocol: the frame stream, video frames that the client sends and the server
// acknowledges. Built at start-up so its packets can be built and recognised; the rendering
// session's Frame (qenRemoteVRProtocol.h) shares ID 900 and differs by protocol and session.
#pragma once

#include "core/types/qenPacketScheme.h"

namespace qen {
namespace StreamProtocol {

inline constexpr const char* ProtocolName = "StreamProtocol";

struct typeFrame : PacketScheme {
    typeFrame();
};
struct typeFrameAck : PacketScheme {
    typeFrameAck();
};

} // namespace StreamProtocol
} // namespace qen
