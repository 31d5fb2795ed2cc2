// qen::PhoneProtocol: the two messages of the call service, both in the session "PhoneSession"
// and both travelling either way: the partner a side names (all zero: none, hang up) and one
// relayed encoded audio frame as cargo.
#pragma once

#include "core/types/qenPacketScheme.h"

#include <cstdint>

namespace qen {
namespace PhoneProtocol {

inline constexpr const char* ProtocolName = "PhoneProtocol";

namespace PhoneSession {

inline constexpr const char* SessionName = "PhoneSession";
// The largest audio frame a packet carries.
inline constexpr uint32_t AudioFrameCargoLimit = 0xFFFFFF;

// partnerGUID: the client's chosen partner; from the server, the user who named this one.
struct typeSelectPartner : PacketScheme {
    typeSelectPartner();
};
// One encoded audio frame as cargo; the sample count does not travel.
struct typeAudioFrame : PacketScheme {
    typeAudioFrame();
};

extern PacketScheme* const SelectPartner;
extern PacketScheme* const AudioFrame;

} // namespace PhoneSession
} // namespace PhoneProtocol
} // namespace qen
