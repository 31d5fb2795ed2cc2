// qen::SRPProtocol: the member declarations of the SRP exchange's messages and their static
// scheme objects, built before main and kept until the program ends.
#include "net/qenSRPProtocol.h"

#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "net/qenProtocolMembers.h"

namespace qen {
namespace SRPProtocol {

// Every byte member of this exchange is a number or digest: bytes of the integer class.
using protocol::addBytes;

typeC2S_UserA::typeC2S_UserA()
    : PacketScheme(ProtocolName, nullptr, "C2S_UserA", 10000) {
    protocol::addText(*this, "user");
    addBytes(*this, "A");
    closeVersion();
}

typeC2S_UserDeviceA::typeC2S_UserDeviceA()
    : PacketScheme(ProtocolName, nullptr, "C2S_UserDeviceA", 10010) {
    add<GUID>("userGUID", 1);
    add<GUID>("deviceGUID", 1);
    addBytes(*this, "A");
    closeVersion();
}

typeS2C_SaltB::typeS2C_SaltB()
    : PacketScheme(ProtocolName, nullptr, "S2C_SaltB", 10001) {
    // "nounce" is the spelling peers use on the wire.
    add<unsigned char>("nounceS", NonceBytes);
    add<unsigned char>("nounceC", NonceBytes);
    addBytes(*this, "salt");
    addBytes(*this, "B");
    closeVersion();
}

typeC2S_M::typeC2S_M()
    : PacketScheme(ProtocolName, nullptr, "C2S_M", 10002) {
    addBytes(*this, "M");
    closeVersion();
}

typeS2C_HAMK::typeS2C_HAMK()
    : PacketScheme(ProtocolName, nullptr, "S2C_HAMK", 10003) {
    addBytes(*this, "HAMK");
    closeVersion();
}

typeC2S_AUTHACK::typeC2S_AUTHACK()
    : PacketScheme(ProtocolName, nullptr, "C2S_AUTHACK", 10005) {
    closeVersion();
}

namespace {

typeC2S_UserA instanceC2S_UserA;
typeC2S_UserDeviceA instanceC2S_UserDeviceA;
typeS2C_SaltB instanceS2C_SaltB;
typeC2S_M instanceC2S_M;
typeS2C_HAMK instanceS2C_HAMK;
typeC2S_AUTHACK instanceC2S_AUTHACK;

} // namespace

// The addresses are constants, so the pointers hold their values before any constructor runs.
PacketScheme* const C2S_UserA = &instanceC2S_UserA;
PacketScheme* const C2S_UserDeviceA = &instanceC2S_UserDeviceA;
PacketScheme* const S2C_SaltB = &instanceS2C_SaltB;
PacketScheme* const C2S_M = &instanceC2S_M;
PacketScheme* const S2C_HAMK = &instanceS2C_HAMK;
PacketScheme* const C2S_AUTHACK = &instanceC2S_AUTHACK;

bool isMessage(Packet* packet, PacketScheme* scheme) {
    if (!packet)
        return false;
    if (packet->getScheme() == scheme)
        return true;
    return !packet->getScheme() && !packet->isBuiltFromScheme() && packet->fit(scheme);
}

} // namespace SRPProtocol
} // namespace qen
