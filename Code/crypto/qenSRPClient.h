// qen::SRPClient: the calling side of SRP-6a sign-in over the SRPProtocol messages.
//
// One object runs one exchange: step 1 sends the identity and A, step 2 answers salt and B with
// the proof M, step 3 checks the server's H_AMK and hands out the 64-byte session key.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "crypto/qenSRP.h"

namespace qen {

class SRPClient : public Object {
    QEN_OBJECT(SRPClient)
public:
    static constexpr unsigned SessionKeyLength = 64;

    SRPClient() = default;
    ~SRPClient() override;

    // Password sign-in: a C2S_UserA packet with the login and A; null when A could not be made.
    SmartPointer<Packet> step1_setUserPass(const char* login, const char* password);
    // Device-token sign-in: the identity is the text forms of both GUIDs joined by ":" (129
    // characters); a C2S_UserDeviceA packet carries the GUIDs and A.
    SmartPointer<Packet> step1_setUserDevicePass(const GUID& user, const GUID& device,
                                                 const char* devicePassword);
    // Reads salt and B from an S2C_SaltB packet and answers with a C2S_M packet; null when B is
    // refused (a multiple of N), salt or B is longer than the group's N, u is 0, the packet is
    // not S2C_SaltB, or before step 1.
    SmartPointer<Packet> step2_setSaltB_getM(Packet* packet);
    // Reads HAMK from an S2C_HAMK packet; when it is 64 bytes and verifies, copies the session
    // key to key and returns true.
    bool step3_setHAMK(Packet* packet, unsigned char key[SessionKeyLength]);

private:
    // Creates the User record for the identity and starts it; the bytes of A, empty on failure.
    srp::Bytes start(const char* identity, const char* password);

    srp::User* m_user = nullptr;
};

} // namespace qen
