// qen::SRPServer: the serving side of SRP-6a sign-in over the SRPProtocol messages, and the
// stored credential qen::SRPServer::UserRecord that a password change or a user table keeps.
//
// One object runs one exchange: step 1 answers the caller's A with salt and B, step 2 checks the
// caller's proof M and hands out the 64-byte session key.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "crypto/qenSRP.h"

namespace qen {

class SRPServer : public Object {
    QEN_OBJECT(SRPServer)
public:
    static constexpr unsigned SessionKeyLength = 64;

    // A user's credential: the login (the identity hashed into x and M), the verifier v and the
    // salt s, both as minimal big-endian bytes. Verifier and salt are wiped when it dies.
    class UserRecord : public Object {
        QEN_OBJECT(UserRecord)
    public:
        String login;
        srp::Bytes verifier;
        srp::Bytes salt;
    };

    // A new record with a fresh salt and the verifier for that login and password; null when the
    // computation fails (or no System provides random bytes).
    static SmartPointer<UserRecord> createUserRecord(const char* login, const char* password);

    SRPServer() = default;
    ~SRPServer() override;

    // Reads A from a C2S_UserA or C2S_UserDeviceA packet and answers with an S2C_SaltB packet
    // (the record's salt, B and two fresh 16-byte nonces). Null when A is refused (a multiple of
    // N, or longer than N), when the packet is not one of those messages, or without a record.
    SmartPointer<Packet> step1_setUserA_getSaltB(Packet* packet, UserRecord* record);
    // Reads M from a C2S_M packet; when it is 64 bytes and proves the password, copies the
    // session key to key and answers with an S2C_HAMK packet. Null otherwise, and before step 1.
    SmartPointer<Packet> step2_setM_getHAMK(Packet* packet, unsigned char key[SessionKeyLength]);

private:
    srp::Verifier* m_verifier = nullptr;
};

} // namespace qen
