// qen::SRPProtocol: the SRP-6a exchange on port 0 during the authentication phase (the caller's
// public value, the server's salt and public value, the proofs and the first encrypted ack).
// Big numbers travel as unsigned big-endian bytes of minimal length, proofs as SHA-512 digests.
#pragma once

#include "core/types/qenPacketScheme.h"

namespace qen {
class Packet;
}

#include <cstdint>

namespace qen {
namespace SRPProtocol {

// The protocol name of every scheme below.
inline constexpr const char* ProtocolName = "SRPProtocol";

// Size of each of the two nonces of S2C_SaltB.
inline constexpr int NonceBytes = 16;

// One class per message; its constructor declares the members. Each has one static instance
// built before main, reached through the pointer of the same name further down.
struct typeC2S_UserA : PacketScheme {
    typeC2S_UserA();
};
struct typeC2S_UserDeviceA : PacketScheme {
    typeC2S_UserDeviceA();
};
struct typeS2C_SaltB : PacketScheme {
    typeS2C_SaltB();
};
struct typeC2S_M : PacketScheme {
    typeC2S_M();
};
struct typeS2C_HAMK : PacketScheme {
    typeS2C_HAMK();
};
struct typeC2S_AUTHACK : PacketScheme {
    typeC2S_AUTHACK();
};

extern PacketScheme* const C2S_UserA;
extern PacketScheme* const C2S_UserDeviceA;
extern PacketScheme* const S2C_SaltB;
extern PacketScheme* const C2S_M;
extern PacketScheme* const S2C_HAMK;
extern PacketScheme* const C2S_AUTHACK;

// True when the packet is of this message: built from the scheme, or a received raw packet that
// fits it now. A packet bound to another message is refused without a warning.
bool isMessage(Packet* packet, PacketScheme* scheme);

} // namespace SRPProtocol
} // namespace qen
