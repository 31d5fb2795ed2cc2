// qen::SidecarProtocol: the member declarations of the sidecar messages and their static scheme
// objects, built before main.
#include "sidecar/qenSidecarProtocol.h"

#include <cstdint>

namespace qen {
namespace SidecarProtocol {

// Each constructor passes its message name and number to PacketScheme, adds the members in order
// and ends with closeVersion. The three instances at the end run these constructors during static
// initialisation; ProtocolName is a compile-time constant, so it is ready by then.
typeStartCameraStreamQuery::typeStartCameraStreamQuery()
    : PacketScheme(ProtocolName, nullptr, "StartCameraStreamQuery", 950) {
    add<int16_t>("teleServicePort", 1);
    add<uint32_t>("cameraWidth", 1);
    add<uint32_t>("cameraHeight", 1);
    add<uint32_t>("cameraFPS", 1);
    add<uint32_t>("cameraEncodingRate", 1);
    add<uint32_t>("cameraEncodingProfile", 1);
    add<int32_t>("cameraEncodingQuality", 1);
    closeVersion();
}

typeStartTeleServiceQuery::typeStartTeleServiceQuery()
    : PacketScheme(ProtocolName, nullptr, "StartTeleServiceQuery", 951) {
    // A message without members still closes its version, like the others.
    closeVersion();
}

typeStartTeleServiceReply::typeStartTeleServiceReply()
    : PacketScheme(ProtocolName, nullptr, "StartTeleServiceReply", 952) {
    add<int16_t>("teleServicePort", 1);
    closeVersion();
}

namespace {

// Internal linkage keeps these names inside this file: the objects are here for what their
// constructors do.
typeStartCameraStreamQuery instanceStartCameraStreamQuery;
typeStartTeleServiceQuery instanceStartTeleServiceQuery;
typeStartTeleServiceReply instanceStartTeleServiceReply;

} // namespace

} // namespace SidecarProtocol
} // namespace qen
