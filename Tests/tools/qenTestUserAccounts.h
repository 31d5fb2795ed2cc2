// qen::test::TestUserAccounts: the test server's users in its server user table, made from the
// configuration's [users] and [pins], and the outside directory of the users that sign in
// through the PIN step.
//
// A user of [pins] is an external account: the server holds no verifier of its password until
// the user has passed the PIN step, so a sign-in with the password is answered with the PIN
// request (code 12, "ask-admin-for-pin": the INI file's author is the administrator who hands
// out the PIN); the sign-in with password and PIN then hands the password to this directory,
// which checks it against the configured one, and the server keeps its verifier from then on.
// The table makes its PINs at random; this directory re-issues the configured PIN whenever the
// table has none for such a user or has made another one (after failed sign-ins or an expiry).
//
// In a state folder the user table outlives the server: a user already there keeps its GUID and
// devices, and users that left the configuration are removed. The server keeps beside the table
// a verifier of each user's configured password, so that it tells a password changed in the
// configuration from one the user changed in the client: the first replaces the user's verifier
// (the devices must sign in with the password again; a user of [pins] goes through the PIN step
// again), the second stays, with the devices, across restarts. Passwords and PINs never reach a
// log line.
#pragma once

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "crypto/qenSRPClient.h"
#include "crypto/qenSRPServer.h"
#include "net/qenExternalUserDirectory.h"
#include "net/qenServerUserTable.h"
#include "tools/qenTestServerConfig.h"
#include "tools/qenTestStateKeys.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string.h>
#include <string>
#include <vector>

namespace qen::test {

class TestUserAccounts : public ExternalUserDirectory {
    QEN_OBJECT(TestUserAccounts)

public:
    ~TestUserAccounts() override {
        for (Account& account : m_accounts) {
            wipe(account.password);
            wipe(account.pin);
        }
    }

    // Brings the table's users item in line with the configuration; false with the reason.
    // `configured` holds, by user GUID, the verifier of the password the configuration gave.
    bool configure(const TestServerConfig& config, ServerUserTable& table, const Item& users,
                   const Item& configured, std::string& error) {
        std::vector<GUID> kept;
        for (const TestServerConfig::User& user : config.users) {
            Item entry;
            String reason;
            if (!table.userFind(user.login.c_str(), entry, reason) &&
                !createEntry(user.login, users, entry)) {
                error = "can not store user '" + user.login + "'";
                return false;
            }
            Account account{user.login, keys::trailGUID(entry), "", ""};
            setExternal(entry, !user.pin.empty(), user.login);
            SmartPointer<SRPServer::UserRecord> record = table.userGetVerifier(entry, reason);
            const Item configuredKey = keys::childGUIDKey(configured, account.guid);
            SmartPointer<SRPServer::UserRecord> before = readRecord(configuredKey, user.login);
            // Without a kept configured password (a new user, or a table from before they were
            // kept) the user's verifier stands.
            const bool reconfigured = before && !passwordMatches(user.login, user.password, before.get());
            if (!user.pin.empty()) {
                account.password = user.password;
                account.pin = user.pin;
                // A new password of the configuration needs the PIN step again.
                if (record && reconfigured)
                    removeVerifier(entry);
            } else if ((!record || reconfigured) && !storeVerifier(table, entry, user.login, user.password)) {
                error = "can not make the verifier of user '" + user.login + "'";
                return false;
            }
            if ((!before || reconfigured) && !keepRecord(configuredKey, user.login, user.password)) {
                error = "can not keep the password of user '" + user.login + "'";
                return false;
            }
            kept.push_back(account.guid);
            m_accounts.push_back(std::move(account));
        }
        removeOthers(users, kept);
        removeOthers(configured, kept);
        keepPINs(table);
        return true;
    }

    // Re-issues the configured PIN of every user of [pins] whose PIN the table dropped or replaced.
    void keepPINs(ServerUserTable& table) {
        for (const Account& account : m_accounts) {
            if (account.pin.empty())
                continue;
            const ServerUserTable::PINRecord* current = table.userGetPIN(account.guid);
            if (current && same(current->pin.c_str(), current->pin.size(), account.pin))
                continue;
            if (!current) {
                table.userCreatePIN(account.guid, "");
                current = table.userGetPIN(account.guid);
            }
            if (!current || current->pin.size() != account.pin.size())
                continue;
            // The table hands out its records read-only; this directory is the administrator
            // who replaces the drawn digits by the configured ones, in place.
            auto* record = const_cast<ServerUserTable::PINRecord*>(current);
            std::memcpy(record->pin.data(), account.pin.data(), account.pin.size());
        }
    }

    // The server GUID of a configured login; zero for another.
    GUID userOf(const std::string& login) const {
        for (const Account& account : m_accounts)
            if (account.login == login)
                return account.guid;
        return GUID();
    }

    // The outside directory: a user of [pins] proves the password the configuration gives.
    SmartPointer<PasswordCheck> startPasswordCheck(const char* externalLogin, const char* password) override {
        bool verified = false;
        for (const Account& account : m_accounts)
            if (!account.pin.empty() && externalLogin && password && account.login == externalLogin)
                verified = same(password, std::strlen(password), account.password);
        return SmartPointer<PasswordCheck>(new Check(verified ? PasswordCheck::Verified : Refused));
    }
    // The configured PIN is the administrator's: nothing is sent.
    void sendPIN(const GUID&) override {}
    bool sendsPINsByEmail() override { return false; }

    // The state of a refused check: any but Running and Verified.
    static constexpr int32_t Refused = 3;

private:
    struct Account {
        std::string login;
        GUID guid;
        // Only for users of [pins]: what the directory checks and the PIN it hands out.
        std::string password;
        std::string pin;
    };

    class Check : public PasswordCheck {
        QEN_OBJECT(Check)

    public:
        explicit Check(int32_t state)
            : m_state(state) {}
        int32_t getState() override { return m_state; }

    private:
        int32_t m_state;
    };

    static void wipe(std::string& secret) {
        if (!secret.empty())
            explicit_bzero(secret.data(), secret.size());
        secret.clear();
    }
    static bool same(const char* text, size_t length, const std::string& expected) {
        return length == expected.size() && CRYPTO_memcmp(text, expected.data(), length) == 0;
    }

    static bool createEntry(const std::string& login, const Item& users, Item& entry) {
        entry = users;
        entry.addGUID(internal::g_system->generateGUID());
        entry.store(Item());
        Item value;
        value.addString(login.c_str());
        keys::childKey(entry, "loginName").store(value);
        return entry.exists();
    }
    static void setExternal(const Item& entry, bool external, const std::string& login) {
        Item flags;
        flags.addInteger(external ? int64_t(ServerUserTable::FlagExternal) : 0);
        keys::childKey(entry, "userFlags").store(flags);
        if (external) {
            Item value;
            value.addString(login.c_str());
            keys::childKey(entry, "externalLogin").store(value);
        } else {
            keys::childKey(entry, "externalLogin").remove();
        }
    }
    static void removeVerifier(const Item& entry) {
        keys::childKey(entry, "passSalt").remove();
        keys::childKey(entry, "passVerifyKey").remove();
    }
    // A new verifier of the password; the user's devices must sign in with it again.
    static bool storeVerifier(ServerUserTable& table, const Item& entry, const std::string& login,
                              const std::string& password) {
        SmartPointer<SRPServer::UserRecord> record =
            SRPServer::createUserRecord(login.c_str(), password.c_str());
        if (!record)
            return false;
        ConstByteSpan salt{record->salt.data(), uint32_t(record->salt.size())};
        ConstByteSpan verifier{record->verifier.data(), uint32_t(record->verifier.size())};
        String error;
        return table.userSetPassword(entry, GUID(), salt, verifier, error);
    }
    // The verifier of the configured password kept under the key; null when none is.
    static SmartPointer<SRPServer::UserRecord> readRecord(const Item& key, const std::string& login) {
        const Item* value = key.fetch();
        Buffer salt, verifier;
        int pos = 0;
        if (!value || !value->decodeElementAsBuffer(pos, salt) ||
            !value->decodeElementAsBuffer(pos, verifier))
            return nullptr;
        SmartPointer<SRPServer::UserRecord> record(new SRPServer::UserRecord);
        record->login = login.c_str();
        record->salt.assign(salt.data(), salt.data() + salt.length());
        record->verifier.assign(verifier.data(), verifier.data() + verifier.length());
        return record;
    }
    static bool keepRecord(const Item& key, const std::string& login, const std::string& password) {
        SmartPointer<SRPServer::UserRecord> record =
            SRPServer::createUserRecord(login.c_str(), password.c_str());
        if (!record)
            return false;
        Item value;
        value.addBuffer(record->salt.data(), uint32_t(record->salt.size()));
        value.addBuffer(record->verifier.data(), uint32_t(record->verifier.size()));
        key.store(value);
        return key.exists();
    }
    // Whether the stored verifier is the password's: one sign-in run between the two sides.
    static bool passwordMatches(const std::string& login, const std::string& password,
                                SRPServer::UserRecord* record) {
        SmartPointer<SRPClient> client(new SRPClient);
        SmartPointer<SRPServer> server(new SRPServer);
        SmartPointer<Packet> a = client->step1_setUserPass(login.c_str(), password.c_str());
        SmartPointer<Packet> saltB = a ? server->step1_setUserA_getSaltB(a.get(), record) : nullptr;
        SmartPointer<Packet> m = saltB ? client->step2_setSaltB_getM(saltB.get()) : nullptr;
        unsigned char key[SRPServer::SessionKeyLength];
        const bool proven = m && server->step2_setM_getHAMK(m.get(), key);
        explicit_bzero(key, sizeof key);
        return proven;
    }
    // Users that left the configuration can no longer sign in.
    static void removeOthers(const Item& users, const std::vector<GUID>& kept) {
        std::vector<Item> gone;
        Item entry;
        for (bool more = users.child(entry); more; more = entry.next()) {
            const GUID guid = keys::trailGUID(entry);
            bool found = false;
            for (const GUID& k : kept)
                found = found || k == guid;
            if (!found)
                gone.push_back(entry);
        }
        for (const Item& key : gone)
            key.remove();
    }

    std::vector<Account> m_accounts;
};

} // namespace qen::test
