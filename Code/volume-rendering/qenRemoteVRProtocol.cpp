// qen::RemoteVRProtocol: the member declarations of the rendering session's messages and their
// static scheme objects, built before main.
#include "volume-rendering/qenRemoteVRProtocol.h"

#include "core/types/qenGUID.h"
#include "core/types/qenMath.h"
#include "net/qenProtocolMembers.h"

#include <cstdint>

namespace qen {
namespace RemoteVRProtocol {
namespace RenderSession {

// Declares the rendering session's packet schemes and constructs one static object of each. Every
// constructor names the protocol, session, message and ID, adds its members and closes the version
// last. The objects sit in an unnamed namespace with no pointer to them, so constructing them is
// their whole purpose.
typeSelectUID::typeSelectUID()
    : PacketScheme(ProtocolName, SessionName, "SelectUID", 650) {
    add<GUID>("datumGUID", 1);
    closeVersion();
}

typePerformRender::typePerformRender()
    : PacketScheme(ProtocolName, SessionName, "PerformRender", 651) {
    add<int32_t>("vrSessionID", 1);
    add<IVec2<int>>("resolution", 1);
    add<int32_t>("transferFunction", 1);
    add<Double3>("origin", 1);
    add<Double3>("focalPoint", 1);
    add<Double3>("up", 1);
    add<double>("viewAngle", 1);
    closeVersion();
}

typeCloseVRSession::typeCloseVRSession()
    : PacketScheme(ProtocolName, SessionName, "CloseVRSession", 652) {
    add<int32_t>("vrSessionID", 1);
    closeVersion();
}

typeFrame::typeFrame()
    : PacketScheme(ProtocolName, SessionName, "Frame", 900) {
    add<int32_t>("vrSessionID", 1);
    // The shared helper adds the remaining frame members after vrSessionID, so a change to it
    // changes this packet's layout too.
    protocol::addFrameMembers(*this);
    closeVersion();
}

namespace {

typeSelectUID instanceSelectUID;
typePerformRender instancePerformRender;
typeCloseVRSession instanceCloseVRSession;
typeFrame instanceFrame;

} // namespace

} // namespace RenderSession
} // namespace RemoteVRProtocol
} // namespace qen
