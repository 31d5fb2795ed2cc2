// qen::SRPClient: the calling side's packet steps over the SRP-6a routines (qenSRP.cpp), with
// SHA-512 and the 2048-bit group. Nothing here logs: the authentication phase reports failures.
#include "crypto/qenSRPClient.h"

#include "net/qenSRPProtocol.h"

#include <cstring>
#include <string>

namespace qen {

SRPClient::~SRPClient() {
    srp::srp_user_delete(m_user);
}

// Each call begins a new exchange: the record of an earlier one is dropped first, so a challenge
// answering the old A can no longer be completed. An empty result is the one failure signal both
// step 1 methods test.
srp::Bytes SRPClient::start(const char* identity, const char* password) {
    srp::Bytes bytesA;
    srp::srp_user_delete(m_user);
    // Cleared before the argument check, so a null argument leaves no dangling pointer for step 2
    // or the destructor to use.
    m_user = nullptr;
    if (!identity || !password)
        return bytesA;
    // The record keeps its own copies, which lets step1_setUserDevicePass pass a local string as
    // identity.
    m_user =
        srp::srp_user_new(srp::DefaultHash, srp::DefaultGroup, identity,
                          reinterpret_cast<const unsigned char*>(password), unsigned(std::strlen(password)));
    if (!m_user || !srp::srp_user_start_authentication(m_user, nullptr, bytesA)) {
        srp::srp_user_delete(m_user);
        m_user = nullptr;
        bytesA.clear();
    }
    return bytesA;
}

SmartPointer<Packet> SRPClient::step1_setUserPass(const char* login, const char* password) {
    // A null login also ends in empty bytes, so setString below is never given one.
    const srp::Bytes bytesA = start(login, password);
    if (bytesA.empty())
        return nullptr;
    SmartPointer<Packet> packet(new Packet(SRPProtocol::C2S_UserA, 0));
    packet->setString("user", login);
    packet->setBuffer("A", bytesA.data(), unsigned(bytesA.size()), false);
    return packet;
}

SmartPointer<Packet> SRPClient::step1_setUserDevicePass(const GUID& user, const GUID& device,
                                                        const char* devicePassword) {
    // The proof covers this text while the packet carries the two GUIDs, so the server must build
    // the identical string or the proofs will not match.
    const std::string identity = user.toString() + ":" + device.toString();
    const srp::Bytes bytesA = start(identity.c_str(), devicePassword);
    if (bytesA.empty())
        return nullptr;
    SmartPointer<Packet> packet(new Packet(SRPProtocol::C2S_UserDeviceA, 0));
    packet->set("userGUID", &user, 1, typeid(GUID));
    packet->set("deviceGUID", &device, 1, typeid(GUID));
    packet->setBuffer("A", bytesA.data(), unsigned(bytesA.size()), false);
    return packet;
}

SmartPointer<Packet> SRPClient::step2_setSaltB_getM(Packet* packet) {
    if (!m_user || !SRPProtocol::isMessage(packet, SRPProtocol::S2C_SaltB))
        return nullptr;
    const ConstByteSpan salt = packet->getBuffer("salt");
    const ConstByteSpan B = packet->getBuffer("B");
    // A 256-byte B passes and a 257-byte one is refused before any big-number work.
    if (salt.length > srp::DefaultGroupBytes || B.length > srp::DefaultGroupBytes)
        return nullptr;
    srp::Bytes M;
    if (!srp::srp_user_process_challenge(m_user, salt, B, M))
        return nullptr;
    SmartPointer<Packet> reply(new Packet(SRPProtocol::C2S_M, 0));
    reply->setBuffer("M", M.data(), unsigned(M.size()), false);
    return reply;
}

// On every false return key is left unwritten.
bool SRPClient::step3_setHAMK(Packet* packet, unsigned char key[SessionKeyLength]) {
    if (!m_user || !key || !SRPProtocol::isMessage(packet, SRPProtocol::S2C_HAMK))
        return false;
    const ConstByteSpan HAMK = packet->getBuffer("HAMK");
    if (HAMK.length != SessionKeyLength)
        return false;
    srp::srp_user_verify_session(m_user, HAMK);
    // srp_user_verify_session returns nothing, so the outcome is read from the flag. The length is
    // 0 until a challenge succeeds, which keeps memcpy from reading a null key.
    if (!srp::srp_user_is_authenticated(m_user) ||
        srp::srp_user_get_session_key_length(m_user) != SessionKeyLength)
        return false;
    std::memcpy(key, srp::srp_user_get_session_key(m_user), SessionKeyLength);
    return true;
}

} // namespace qen
