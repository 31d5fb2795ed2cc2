// qen::SidecarProtocol: the messages that start a camera stream and a tele-service on a companion
// host. Built at start-up so such packets can be built and recognised; the client sends and
// reads none of them.
#pragma once

#include "core/types/qenPacketScheme.h"

namespace qen {
namespace SidecarProtocol {

inline constexpr const char* ProtocolName = "SidecarProtocol";

struct typeStartCameraStreamQuery : PacketScheme {
    typeStartCameraStreamQuery();
};
struct typeStartTeleServiceQuery : PacketScheme {
    typeStartTeleServiceQuery();
};
struct typeStartTeleServiceReply : PacketScheme {
    typeStartTeleServiceReply();
};

} // namespace SidecarProtocol
} // namespace qen
