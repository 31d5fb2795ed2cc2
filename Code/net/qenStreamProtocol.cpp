// qen::StreamProtocol: the member declarations of the frame stream's messages and their static
// scheme objects, built before main.
#include "net/qenStreamProtocol.h"

#include "net/qenProtocolMembers.h"

#include <cstdint>

namespace qen {
namespace StreamProtocol {

typeFrame::typeFrame()
    : PacketScheme(ProtocolName, nullptr, "Frame", 900) {
    protocol::addFrameMembers(*this);
    closeVersion();
}

typeFrameAck::typeFrameAck()
    : PacketScheme(ProtocolName, nullptr, "FrameAck", 901) {
    add<uint32_t>("frameCount", 1);
    closeVersion();
}

namespace {

typeFrame instanceFrame;
typeFrameAck instanceFrameAck;

} // namespace

} // namespace StreamProtocol
} // namespace qen
