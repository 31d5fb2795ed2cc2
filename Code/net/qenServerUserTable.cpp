// qen::ServerUserTable: user accounts of the serving side in the item store, and the PINs of
// password synchronisation in memory.
//
// Entries may be damaged or written by other tools, so every value is decoded with its kind
// checked and a missing or foreign value reads as absent.
#include "net/qenServerUserTable.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenBuffer.h"
#include "net/qenPasswordRules.h"

#include <cstring>
#include <string.h>

namespace qen {

namespace {

// Reads and changes user accounts below one users item, and turns account passwords, device
// passwords and PINs into SRP user records. A caller first finds an entry by login or GUID, then
// hands that entry to the getters and setters, which build child keys from it and decode what is
// stored there. Password changes run between begin and commit and also remove device passwords.
// PINs never reach the store: they stay in a map, and the queries for an active PIN go through one
// age check that also forgets expired records.
constexpr size_t MaxLoginLength = 256;

// Works on a copy, so the caller's entry key stays unchanged and can be extended with other names
// afterwards.
Item childKey(const Item& key, const char* name) {
    Item child = key;
    child.addString(name);
    return child;
}

// The GUID that ends a key.
bool trailGUID(const Item& key, GUID& out) {
    Item last;
    // A key with no last element, or with one that is no GUID, gives false, which lets callers
    // pass over foreign entries.
    if (!key.trail(last))
        return false;
    int pos = 0;
    return last.decodeElementAsGUID(pos, out);
}

// Overwrites the PIN before its record goes, so no copy stays in the heap.
void forgetPIN(Map<GUID, ServerUserTable::PINRecord>& pins,
               Map<GUID, ServerUserTable::PINRecord>::iterator it) {
    // The overwrite must come before the erase, which frees the text. explicit_bzero is used
    // because a plain memset just before the release may be optimised away.
    if (!it->second.pin.empty())
        explicit_bzero(it->second.pin.data(), it->second.pin.size());
    pins.erase(it);
}

} // namespace

ServerUserTable::ServerUserTable(const Item& users)
    : m_users(users) {}

ServerUserTable::~ServerUserTable() {
    // Records go one by one through forgetPIN, since letting the map destroy them would skip the
    // overwriting.
    while (!m_pins.empty())
        forgetPIN(m_pins, m_pins.begin());
}

void ServerUserTable::setClock(UTCClock clock) {
    m_clock = std::move(clock);
}

int64_t ServerUserTable::now() const {
    // A clock that was set takes precedence. It must count in 100-ns ticks, because its values are
    // compared with pinLifetime.
    if (m_clock)
        return m_clock();
    System* system = internal::g_system;
    return system ? system->getUTCDateTime() : System::getUTCDateTimeStatic();
}

// Even a plain query can erase the record here, so iterators and record pointers obtained earlier
// must not be used after a false result.
bool ServerUserTable::checkPINAge(const GUID& user) {
    const auto found = m_pins.find(user);
    if (found == m_pins.end())
        return false;
    const int64_t age = now() - found->second.creationTime;
    // With the default lifetime of 9,000,000,000 ticks, an age of 8,999,999,999 is still active
    // and 9,000,000,000 is expired. A negative age, seen after the clock was set back, also counts
    // as expired; otherwise the PIN could outlive its lifetime.
    if (age >= 0 && age < pinLifetime)
        return true;
    QEN_LOG_INFO << "[User:" << user.toString() << "] PIN expired.";
    forgetPIN(m_pins, found);
    return false;
}

Item ServerUserTable::entryKey(const GUID& user) const {
    Item entry = m_users;
    entry.addGUID(user);
    return entry;
}

bool ServerUserTable::readString(const Item& entry, const char* name, String& value) const {
    const Item* stored = childKey(entry, name).fetch();
    int pos = 0;
    return stored && stored->decodeElementAsString(pos, value);
}

// Missing or undecodable flags read as 0, so such an entry is neither group, disabled nor
// external.
int64_t ServerUserTable::readFlags(const Item& entry) const {
    const Item* stored = childKey(entry, "userFlags").fetch();
    int64_t flags = 0;
    int pos = 0;
    if (!stored || !stored->decodeElementAsInteger(pos, flags))
        return 0;
    return flags;
}

bool ServerUserTable::validateLoginName(const char* login, String& error) {
    // A null login gets length 0 and so shares the refusal of an empty one.
    const size_t length = login ? String(login).utf8_size() : 0;
    if (length == 0) {
        error = "no ID given";
        return false;
    }
    if (length > MaxLoginLength) {
        error = "ID too long, maximum is 256 characters";
        return false;
    }
    return true;
}

// Scans the entries one after another and stops at the first match, so the cost grows with the
// number of accounts. The user argument is written only on a match.
bool ServerUserTable::userFind(const char* login, Item& user, String& error) {
    if (!validateLoginName(login, error))
        return false;
    Item entry;
    for (bool more = m_users.child(entry); more; more = entry.next()) {
        GUID guid;
        String name;
        // The key is checked before the name is fetched, so an entry whose key does not end in a
        // GUID can never match.
        if (trailGUID(entry, guid) && readString(entry, "loginName", name) && name == login) {
            user = entry;
            return true;
        }
    }
    error = String("login '") + login + "' not found";
    return false;
}

bool ServerUserTable::userFind(const GUID& user, Item& entry, String& error) {
    Item key = entryKey(user);
    if (!key.exists()) {
        error = "user not found";
        return false;
    }
    // Groups lie under the same users item as accounts, so an existing key alone does not prove
    // that the GUID belongs to a user.
    if (entryIsGroup(key)) {
        error = "user is a group";
        return false;
    }
    entry = std::move(key);
    return true;
}

bool ServerUserTable::userGetLoginName(const Item& entry, String& value, String& error) {
    if (readString(entry, "loginName", value))
        return true;
    error = "no login name found";
    return false;
}

bool ServerUserTable::entryGetEmailAddress(const Item& entry, String& value, String& error) {
    if (readString(entry, "mailAddress", value))
        return true;
    error = "no email address found";
    return false;
}

bool ServerUserTable::entryGetExternalEmailAddress(const Item& entry, String& value, String& error) {
    if (readString(entry, "externalMailAddress", value))
        return true;
    error = "no external email address found";
    return false;
}

bool ServerUserTable::entryGetExternalLogin(const Item& entry, String& value, String& error) {
    if (readString(entry, "externalLogin", value))
        return true;
    error = "no external login found";
    return false;
}

bool ServerUserTable::entryIsGroup(const Item& entry) {
    // The flags are independent bits: a stored value of 17 is 1 + 16, a disabled group, and 48 is
    // 16 + 32, a disabled external user.
    return (readFlags(entry) & FlagGroup) != 0;
}

bool ServerUserTable::entryIsDisabled(const Item& entry) {
    return (readFlags(entry) & FlagDisabled) != 0;
}

bool ServerUserTable::entryIsExternal(const Item& entry) {
    return (readFlags(entry) & FlagExternal) != 0;
}

// Opens no transaction itself; both callers run it between their begin and commit. Only the
// password child is removed, so the other data of a device stays.
void ServerUserTable::removeDevicePasswords(const Item& user, const GUID* keep) const {
    const Item devices = childKey(user, "devices");
    Item device;
    for (bool more = devices.child(device); more; more = device.next()) {
        GUID guid;
        // A device key that does not end in a GUID cannot equal the kept one, so its password is
        // removed too.
        if (keep && trailGUID(device, guid) && guid == *keep)
            continue;
        childKey(device, "devicePassword").remove();
    }
}

SmartPointer<SRPServer::UserRecord> ServerUserTable::userGetVerifier(const Item& user, String& error) {
    String login;
    if (!readString(user, "loginName", login)) {
        error = "no login name";
        return nullptr;
    }
    Buffer salt;
    Buffer verifier;
    const Item* saltValue = childKey(user, "passSalt").fetch();
    int pos = 0;
    bool readable = saltValue && saltValue->decodeElementAsBuffer(pos, salt);
    if (readable) {
        const Item* verifierValue = childKey(user, "passVerifyKey").fetch();
        // The verifier is a separate item, so decoding starts again at its first element.
        pos = 0;
        readable = verifierValue && verifierValue->decodeElementAsBuffer(pos, verifier);
    }
    if (!readable) {
        error = "no password information in database for user " + login;
        return nullptr;
    }
    SmartPointer<SRPServer::UserRecord> record(new SRPServer::UserRecord);
    record->login = login;
    record->salt.assign(salt.data(), salt.data() + salt.length());
    record->verifier.assign(verifier.data(), verifier.data() + verifier.length());
    return record;
}

SmartPointer<SRPServer::UserRecord>
ServerUserTable::userGetDeviceVerifier(const Item& user, const GUID& device, String& error) {
    GUID userGUID;
    if (!trailGUID(user, userGUID)) {
        error = "can not extract userGUID";
        return nullptr;
    }
    Item key = childKey(user, "devices");
    key.addGUID(device);
    String devicePassword;
    if (!readString(key, "devicePassword", devicePassword)) {
        error = "deviceGUID or no devicePassword available";
        return nullptr;
    }
    const String identity = userGUID.toString() + ":" + device.toString();
    // The record is computed from the stored device password on each call, unlike the account's
    // record, which is read back as salt and verifier.
    SmartPointer<SRPServer::UserRecord> record =
        SRPServer::createUserRecord(identity.c_str(), devicePassword.c_str());
    if (!record)
        error = "can not create device verifier";
    return record;
}

bool ServerUserTable::userSetPassword(const Item& user, const char* password, String& error) {
    if (!password || !*password) {
        error = "password is empty";
        return false;
    }
    // The password is passed twice because there is no repeated entry to compare here. The report
    // line is appended to the error text even on acceptance, so success shows in the return value,
    // not in an empty error.
    if (!validatePassword(password, password, error))
        return false;
    String login;
    if (!readString(user, "loginName", login)) {
        error = "cant retrieve login name of user";
        return false;
    }
    // The login is an input of the verifier along with the password, which is why an unreadable
    // login stops the change. The record is made before the transaction begins, so a failure
    // leaves the store untouched.
    const SmartPointer<SRPServer::UserRecord> record = SRPServer::createUserRecord(login.c_str(), password);
    if (!record) {
        error = "can not create password verifier";
        return false;
    }
    Item saltValue;
    saltValue.addBuffer(record->salt.data(), uint32_t(record->salt.size()));
    Item verifierValue;
    verifierValue.addBuffer(record->verifier.data(), uint32_t(record->verifier.size()));
    // Salt and verifier only work as a pair: a new salt beside an old verifier would match no
    // password.
    user.begin();
    childKey(user, "passSalt").store(saltValue);
    childKey(user, "passVerifyKey").store(verifierValue);
    removeDevicePasswords(user, nullptr);
    user.commit();
    return true;
}

bool ServerUserTable::userSetPassword(const Item& user, const GUID& device, ConstByteSpan& salt,
                                      ConstByteSpan& verifier, String& error) {
    // The name itself is not used further; reading it only makes sure that the entry is an account
    // with a login.
    String login;
    if (!readString(user, "loginName", login)) {
        error = "cant retrieve login name of user";
        return false;
    }
    Item saltValue;
    saltValue.addBuffer(salt.data, salt.length);
    Item verifierValue;
    verifierValue.addBuffer(verifier.data, verifier.length);
    // The new verifier and the devices' loss of their passwords land together or not at all.
    user.begin();
    childKey(user, "passSalt").store(saltValue);
    childKey(user, "passVerifyKey").store(verifierValue);
    // The device named by the caller keeps its password and can go on signing in with it.
    removeDevicePasswords(user, &device);
    user.commit();
    return true;
}

bool ServerUserTable::validatePassword(const char* password, const char* repeated, String& report) {
    util::PasswordValidationStatus status;
    const bool valid = util::validatePassword(String(password ? password : ""), repeated, status);
    const char* line;
    if (valid) {
        static const char* const strengths[] = {
            "INFO: password is very weak", "INFO: password is weak",        "INFO: password is good",
            "INFO: password is strong",    "INFO: password is very strong",
        };
        // The strength is the index: 0 gives "very weak", 2 "good" and 4 "very strong". Even a
        // very weak password is accepted once it meets the rules.
        line = strengths[status.strength];
    } else if (status.errorFlags & util::PasswordValidationStatus::TooShort) {
        line = "ERROR: password is too short (min. 5 characters)";
    } else if (status.errorFlags & util::PasswordValidationStatus::TooLong) {
        line = "ERROR: password is too long (max. 256 characters)";
    } else if (status.errorFlags & util::PasswordValidationStatus::InvalidUTF8) {
        line = "ERROR: password contains broken characters";
    } else {
        // Reached when none of the three flags above is set, which leaves the mismatch as the
        // reported reason.
        line = "ERROR: first password mismatches with second password";
    }
    report += '\n';
    report += line;
    return valid;
}

SmartPointer<SRPServer::UserRecord> ServerUserTable::userGetPINVerifier(const GUID& user) {
    if (!checkPINAge(user))
        return nullptr;
    // Looked up only after the age check, which may erase the record; after a true result the
    // entry is present.
    const auto found = m_pins.find(user);
    Item entry;
    String login;
    String error;
    if (!userFind(user, entry, error) || !userGetLoginName(entry, login, error)) {
        QEN_LOG_ERROR << "cant access user for pin"
                      << ", "
                      << "err"
                      << "=" << error;
        return nullptr;
    }
    return SRPServer::createUserRecord(login.c_str(), found->second.pin.c_str());
}

String ServerUserTable::makePIN(const RandomSource& random) {
    // 252 is the largest multiple of 9 that fits a byte: taking bytes below it modulo 9 gives
    // every digit the same chance.
    constexpr unsigned char Limit = 252;
    String pin;
    unsigned char bytes[16];
    while (pin.size() < size_t(PINLength)) {
        random(bytes, sizeof bytes);
        for (unsigned char byte : bytes) {
            // 252 is 28 times 9, so each digit gets 28 byte values: 0 gives '1', 8 gives '9' and
            // 251 gives '9'. Taking 252 to 255 as well would favour '1' to '4'.
            if (byte >= Limit)
                continue;
            pin += char('1' + byte % 9);
            if (pin.size() == size_t(PINLength))
                break;
        }
    }
    return pin;
}

void ServerUserTable::userCreatePIN(const GUID& user, const char* language) {
    System* system = internal::g_system;
    PINRecord record;
    record.pin = makePIN(
        [system](unsigned char* bytes, unsigned length) { system->secureRandomBytes(bytes, length); });
    record.language = language ? language : "";
    record.creationTime = now();
    const auto earlier = m_pins.find(user);
    // The earlier PIN is overwritten before the new record takes its place. The new record starts
    // with no failures, so the count begins again.
    if (earlier != m_pins.end())
        forgetPIN(m_pins, earlier);
    m_pins[user] = std::move(record);
    QEN_LOG_INFO << "[User:" << user.toString() << "] PIN generated for external password synchronisation.";
}

bool ServerUserTable::userHasActivePIN(const GUID& user) {
    return checkPINAge(user);
}

const ServerUserTable::PINRecord* ServerUserTable::userGetPIN(const GUID& user) {
    if (!checkPINAge(user))
        return nullptr;
    // The lookup cannot fail after a true age check. The pointer leads into the map, so a later
    // query that finds the PIN expired ends its life.
    return &m_pins.find(user)->second;
}

void ServerUserTable::userRecordPINFailure(const GUID& user) {
    const auto found = m_pins.find(user);
    if (found == m_pins.end())
        return;
    // With the default maximum of 5, four failures return here and the fifth goes on to forget the
    // PIN.
    if (++found->second.failures < pinMaximumFailures)
        return;
    QEN_LOG_WARNING << "[User:" << user.toString() << "] PIN invalidated after " << found->second.failures
                    << " failed sign-ins.";
    forgetPIN(m_pins, found);
}

} // namespace qen
