// qen::ExternalUserDirectory: what a serving host needs of the outside directory that keeps the
// passwords of external accounts, for password synchronisation by PIN. The directory itself (a
// company's LDAP, say) is not part of this system: a serving host hands one to its qen::Host, and
// the authentication phase only starts checks, polls them and asks for PINs to be sent.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class ExternalUserDirectory : public Object {
    QEN_OBJECT(ExternalUserDirectory)

public:
    // One running check of a password; the authentication phase polls it on each host pump and
    // never waits for it.
    class PasswordCheck : public Object {
        QEN_OBJECT(PasswordCheck)

    public:
        // Any state other than these two means the password was refused or the check failed.
        enum State : int32_t { Running = 0, Verified = 2 };
        virtual int32_t getState() = 0;
    };

    // Starts checking the password of the external login; null when no check can be started
    // (the authentication then fails).
    virtual SmartPointer<PasswordCheck> startPasswordCheck(const char* externalLogin,
                                                           const char* password) = 0;
    // Sends the user's current PIN (made by the server user table) to the user.
    virtual void sendPIN(const GUID& user) = 0;
    // Whether PINs reach users by e-mail; otherwise they ask their administrator.
    virtual bool sendsPINsByEmail() = 0;
};

} // namespace qen
