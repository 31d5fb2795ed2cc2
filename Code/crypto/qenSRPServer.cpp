// qen::SRPServer: the serving side's packet steps over the SRP-6a routines (qenSRP.cpp), with
// SHA-512 and the 2048-bit group. Nothing here logs: the authentication phase reports failures.
#include "crypto/qenSRPServer.h"

#include "core/system/qenSystem.h"
#include "net/qenSRPProtocol.h"

#include <cstring>

namespace qen {

// Makes SRP credentials and answers the two messages of one sign-in. Step 1 turns the caller's A
// and a stored record into a verifier kept in m_verifier, and replies with salt, B and two nonces.
// Step 2 checks the proof M against that same verifier, so it yields null until a step 1 has
// succeeded. Failures come back as null, without a reason.
SmartPointer<SRPServer::UserRecord> SRPServer::createUserRecord(const char* login, const char* password) {
    if (!login || !password)
        return nullptr;
    SmartPointer<UserRecord> record(new UserRecord());
    record->login = login;
    // Salt and verifier are written straight into the record; on failure the smart pointer drops
    // it, so no half-filled credential gets out.
    if (!srp::srp_create_salted_verification_key(
            srp::DefaultHash, srp::DefaultGroup, login, reinterpret_cast<const unsigned char*>(password),
            unsigned(std::strlen(password)), record->salt, record->verifier))
        return nullptr;
    return record;
}

SRPServer::~SRPServer() {
    srp::srp_verifier_delete(m_verifier);
}

SmartPointer<Packet> SRPServer::step1_setUserA_getSaltB(Packet* packet, UserRecord* record) {
    if (!packet || !record || !internal::g_system)
        return nullptr;
    // Any ID other than the device variant falls to C2S_UserA, and isMessage then turns foreign
    // packets away.
    PacketScheme* scheme = packet->getID() == SRPProtocol::C2S_UserDeviceA->getID()
                               ? SRPProtocol::C2S_UserDeviceA
                               : SRPProtocol::C2S_UserA;
    if (!SRPProtocol::isMessage(packet, scheme))
        return nullptr;
    const ConstByteSpan A = packet->getBuffer("A");
    // Checked before the old verifier is dropped, so an overlong A leaves an exchange in progress
    // untouched.
    if (A.length > srp::DefaultGroupBytes)
        return nullptr;
    // A repeated step 1 starts over: the earlier verifier goes, and a proof made for its B no
    // longer counts.
    srp::srp_verifier_delete(m_verifier);
    srp::Bytes bytesB;
    m_verifier =
        srp::srp_verifier_new(srp::DefaultHash, srp::DefaultGroup, record->login.c_str(),
                              {record->salt.data(), uint32_t(record->salt.size())},
                              {record->verifier.data(), uint32_t(record->verifier.size())}, A, bytesB);
    if (!m_verifier || bytesB.empty())
        return nullptr;
    SmartPointer<Packet> reply(new Packet(SRPProtocol::S2C_SaltB, 0));
    reply->setBuffer("salt", record->salt.data(), unsigned(record->salt.size()), false);
    reply->setBuffer("B", bytesB.data(), unsigned(bytesB.size()), false);
    unsigned char nonce[SRPProtocol::NonceBytes];
    internal::g_system->secureRandomBytes(nonce, sizeof nonce);
    reply->setBuffer("nounceS", nonce, sizeof nonce, false);
    internal::g_system->secureRandomBytes(nonce, sizeof nonce);
    reply->setBuffer("nounceC", nonce, sizeof nonce, false);
    return reply;
}

SmartPointer<Packet> SRPServer::step2_setM_getHAMK(Packet* packet, unsigned char key[SessionKeyLength]) {
    if (!m_verifier || !key || !SRPProtocol::isMessage(packet, SRPProtocol::C2S_M))
        return nullptr;
    const ConstByteSpan M = packet->getBuffer("M");
    // M is a SHA-512 digest, hence exactly 64 bytes, the same length as the session key.
    if (M.length != SessionKeyLength)
        return nullptr;
    const unsigned char* HAMK = srp::srp_verifier_verify_session(m_verifier, M);
    if (!HAMK || srp::srp_verifier_get_session_key_length(m_verifier) != SessionKeyLength)
        return nullptr;
    SmartPointer<Packet> reply(new Packet(SRPProtocol::S2C_HAMK, 0));
    reply->setBuffer("HAMK", HAMK, SessionKeyLength, false);
    // Reached only after the proof and key length have passed; on every null return the caller's
    // key buffer stays unwritten.
    std::memcpy(key, srp::srp_verifier_get_session_key(m_verifier), SessionKeyLength);
    return reply;
}

} // namespace qen
