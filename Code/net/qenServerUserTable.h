// qen::ServerUserTable: the serving side's user accounts in the item store (login names, SRP-6a
// salts and verifiers, device passwords, account flags, mail addresses) and the in-memory PINs
// of password synchronisation, as the serving root protocol consults them.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "crypto/qenSRPServer.h"

#include <cstdint>
#include <functional>

namespace qen {

// Children of a user entry (the users item's key followed by the user GUID): "loginName",
// "passSalt", "passVerifyKey", "userFlags", "mailAddress", "externalMailAddress",
// "externalLogin" and "devices" GUID(device) "devicePassword". Main thread only; operations
// that can fail return false (or none) with the reason in `error`. PINs and passwords are never
// logged.
//
// A PIN is a short secret: it lives at most pinLifetime and dies after pinMaximumFailures
// failed sign-ins with it, so it cannot be guessed by trying.
class ServerUserTable {
public:
    enum UserFlags : int64_t { FlagGroup = 1 << 0, FlagDisabled = 1 << 4, FlagExternal = 1 << 5 };
    static constexpr int PINLength = 6;
    // Defaults of the PIN settings: 5 failed sign-ins, 15 minutes (in 100-ns ticks).
    static constexpr unsigned DefaultPINMaximumFailures = 5;
    static constexpr int64_t DefaultPINLifetime = 15 * 60 * int64_t(10000000);

    struct PINRecord {
        String pin;
        String language;
        int64_t creationTime = 0; // UTC, as qen::System::getUTCDateTime
        unsigned failures = 0;    // failed sign-ins with this PIN
    };
    // Fills `length` bytes with random bytes.
    using RandomSource = std::function<void(unsigned char* bytes, unsigned length)>;
    // The current UTC time in 100-ns ticks since 1601.
    using UTCClock = std::function<int64_t()>;

    // The users item's children are the user entries, keyed by user GUID.
    explicit ServerUserTable(const Item& users);
    ~ServerUserTable();
    ServerUserTable(const ServerUserTable&) = delete;
    ServerUserTable& operator=(const ServerUserTable&) = delete;

    // 1 to 256 UTF-8 characters.
    static bool validateLoginName(const char* login, String& error);
    // The first entry in key order whose key ends in a GUID and whose login equals `login`
    // exactly.
    bool userFind(const char* login, Item& user, String& error);
    // The entry of a user that is no group.
    bool userFind(const GUID& user, Item& entry, String& error);

    bool userGetLoginName(const Item& entry, String& value, String& error);
    bool entryGetEmailAddress(const Item& entry, String& value, String& error);
    bool entryGetExternalEmailAddress(const Item& entry, String& value, String& error);
    bool entryGetExternalLogin(const Item& entry, String& value, String& error);
    bool entryIsGroup(const Item& entry);
    bool entryIsDisabled(const Item& entry);
    bool entryIsExternal(const Item& entry);

    // The SRP-6a credential of the user's password: login, salt and verifier as stored.
    SmartPointer<SRPServer::UserRecord> userGetVerifier(const Item& user, String& error);
    // The SRP-6a credential of a device: identity "<user GUID>:<device GUID>" (text forms), the
    // device password as password.
    SmartPointer<SRPServer::UserRecord> userGetDeviceVerifier(const Item& user, const GUID& device,
                                                              String& error);
    // Checks the password by the rules, stores a new SRP-6a salt and verifier for it and removes
    // the password of every device of the user, so each must sign in with the password again.
    bool userSetPassword(const Item& user, const char* password, String& error);
    // Stores the salt and verifier that a client computed for its new password, and removes the
    // device password of every device of the user except `device`.
    bool userSetPassword(const Item& user, const GUID& device, ConstByteSpan& salt, ConstByteSpan& verifier,
                         String& error);

    // Runs the password rules and appends a line break and one "INFO: ..." line (accepted, by
    // strength) or "ERROR: ..." line (the first refusal reason). Returns the rules' verdict.
    static bool validatePassword(const char* password, const char* repeated, String& report);

    // Makes a new PIN for the user (replacing an earlier one) and logs that it did, not the PIN.
    void userCreatePIN(const GUID& user, const char* language);
    // A PIN counts only while it is younger than pinLifetime; an expired one is forgotten here.
    bool userHasActivePIN(const GUID& user);
    // The user's active PIN record, or null; valid until the user's PIN changes.
    const PINRecord* userGetPIN(const GUID& user);
    // Counts a failed sign-in with the user's PIN; the pinMaximumFailures-th forgets the PIN.
    void userRecordPINFailure(const GUID& user);
    // The SRP-6a credential of login and PIN while the user has a PIN; none without one, and none
    // (with an error line) when the user or its login cannot be read.
    SmartPointer<SRPServer::UserRecord> userGetPINVerifier(const GUID& user);
    // PINLength digits '1' to '9', uniformly: bytes that would favour some digits are drawn again.
    static String makePIN(const RandomSource& random);

    // Replaces the clock of the PINs' ages (qen::System::getUTCDateTime by default).
    void setClock(UTCClock clock);

    // PIN settings.
    unsigned pinMaximumFailures = DefaultPINMaximumFailures;
    int64_t pinLifetime = DefaultPINLifetime;

    // Sent when a serving host changes what the table holds about a user's devices (a device
    // assigned, a device's name changed), so a host program can save or show it.
    Signal<void()> signalChanged;

private:
    Item entryKey(const GUID& user) const;
    bool readString(const Item& entry, const char* name, String& value) const;
    int64_t readFlags(const Item& entry) const;
    // Removes "devicePassword" of every device of the user, except `keep` when given.
    void removeDevicePasswords(const Item& user, const GUID* keep) const;
    int64_t now() const;
    // Forgets the PIN of the user when it has expired; true while it is active.
    bool checkPINAge(const GUID& user);

    Item m_users;
    Map<GUID, PINRecord> m_pins;
    UTCClock m_clock;
};

} // namespace qen
