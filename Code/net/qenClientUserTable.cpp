// qen::ClientUserTable: the users who signed in on this device, with their local password
// verifiers and device identities, and the map from sign-in names to user GUIDs.
//
// Verifier: SHA-512 over the salt (4 bytes, little-endian), the user GUID's 32 stored bytes and
// the password's UTF-8 bytes. It is compared in constant time, and every copy this file makes of
// it is wiped before its memory goes back.
#include "net/qenClientUserTable.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenBuffer.h"
#include "crypto/qenSHA.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace qen {

namespace {

constexpr unsigned VerifierLength = 64;

// Verifiers are secrets too: their bytes go before the memory does.
void wipe(Buffer& buffer) {
    if (buffer.data())
        OPENSSL_cleanse(buffer.data(), buffer.capacity());
    buffer.resize(0);
}

// Only for an item built here, whose storage (in place or on the heap) is its own.
void wipe(Item& item) {
    OPENSSL_cleanse(const_cast<uint8_t*>(item.data()), item.capacity());
    item.clear();
}

// A digest that failed leaves `out` empty: a verifier never stands for bytes that were not hashed.
bool computeVerifier(uint32_t salt, const GUID& user, const char* password, Buffer& out) {
    const unsigned char saltBytes[4] = {uint8_t(salt), uint8_t(salt >> 8), uint8_t(salt >> 16),
                                        uint8_t(salt >> 24)};
    out.resize(VerifierLength);
    SHA sha(SHA::SHA512);
    const bool hashed =
        sha.process(saltBytes, sizeof saltBytes) && sha.process(user.data(), GUID::Size) &&
        sha.process(reinterpret_cast<const unsigned char*>(password), unsigned(std::strlen(password))) &&
        sha.getHash(out.data());
    if (!hashed) {
        wipe(out);
        QEN_LOG_ERROR << "client user table: the password verifier could not be computed";
    }
    return hashed;
}

// The child of a key, bound to the key's store.
Item childKey(const Item& key, const char* name) {
    Item child = key;
    child.addString(name);
    return child;
}

// The user GUID that ends an entry's key.
bool entryGUID(const Item& entry, GUID& user) {
    Item last;
    if (!entry.trail(last))
        return false;
    int pos = 0;
    return last.decodeElementAsGUID(pos, user);
}

} // namespace

ClientUserTable::ClientUserTable(const Item& root)
    : m_store(root.getStore())
    , m_userList(childKey(root, "list"))
    , m_mapping(childKey(root, "map")) {
    const std::pair<const Item*, const char*> lists[] = {
        {&m_userList, "creating client userlist database"},
        {&m_mapping, "creating client mapping database"},
    };
    for (const auto& [list, line] : lists) {
        if (!m_store || list->exists())
            continue;
        QEN_LOG_INFO << line;
        m_store->begin();
        list->store(Item());
        m_store->commit();
    }
}

Item ClientUserTable::entryKey(const GUID& user) const {
    Item entry = m_userList;
    entry.addGUID(user);
    return entry;
}

Item ClientUserTable::mappingKey(const char* login) const {
    return childKey(m_mapping, login ? login : "");
}

bool ClientUserTable::entryFind(const GUID& user, Item& entry, String& error) {
    Item key = entryKey(user);
    if (!key.exists()) {
        error = "userGUID not found";
        return false;
    }
    entry = std::move(key);
    return true;
}

bool ClientUserTable::userCreate(const GUID& user, Item& entry, String& error) {
    Item key = entryKey(user);
    if (!m_store) {
        error = "client user table has no store";
        return false;
    }
    if (key.exists()) {
        error = "client user exists already";
        return false;
    }
    m_store->begin();
    key.store(Item());
    m_store->commit();
    entry = std::move(key);
    return true;
}

bool ClientUserTable::userSetPassword(const Item& entry, const char* password, String& error) {
    if (!entry.exists()) {
        error = "user does not exist";
        return false;
    }
    GUID user;
    if (!entryGUID(entry, user)) {
        error = "cant retrieve GUID of user";
        return false;
    }
    // The salt comes from the operating system's source: the MT19937 numbers are predictable.
    unsigned char saltBytes[4];
    internal::g_system->secureRandomBytes(saltBytes, sizeof saltBytes);
    const uint32_t salt = uint32_t(saltBytes[0]) | uint32_t(saltBytes[1]) << 8 |
                          uint32_t(saltBytes[2]) << 16 | uint32_t(saltBytes[3]) << 24;
    Buffer verifier;
    if (!computeVerifier(salt, user, password ? password : "", verifier)) {
        error = "password verifier could not be computed";
        return false;
    }

    Item saltValue;
    saltValue.addInteger(int64_t(salt)); // unsigned, in the shortest form that holds it
    Item verifierValue;
    verifierValue.addBuffer(verifier);
    wipe(verifier);
    entry.begin();
    childKey(entry, "passSHASalt").store(saltValue);
    childKey(entry, "passSHAVerifyKey").store(verifierValue);
    entry.commit();
    wipe(verifierValue);
    return true;
}

bool ClientUserTable::userVerifyPassword(const Item& entry, const char* password, String& error) {
    if (!entry.exists()) {
        error = "user does not exist";
        return false;
    }
    GUID user;
    if (!entryGUID(entry, user)) {
        error = "cant retrieve GUID of user";
        return false;
    }
    int64_t storedSalt = 0;
    Buffer stored;
    bool readable = false;
    if (const Item* saltValue = childKey(entry, "passSHASalt").fetch()) {
        int pos = 0;
        readable = saltValue->decodeElementAsInteger(pos, storedSalt);
    }
    if (readable) {
        const Item* verifierValue = childKey(entry, "passSHAVerifyKey").fetch();
        int pos = 0;
        // A verifier of another length is a damaged entry, not a wrong password.
        readable = verifierValue && verifierValue->decodeElementAsBuffer(pos, stored) &&
                   stored.length() == VerifierLength;
    }
    if (!readable) {
        wipe(stored);
        error = "can not retrieve password verifier";
        return false;
    }
    Buffer computed;
    if (!computeVerifier(uint32_t(uint64_t(storedSalt)), user, password ? password : "", computed)) {
        wipe(stored);
        error = "password verifier could not be computed";
        return false;
    }
    // Lengths first (both are public), then every byte, whatever the first difference: the time
    // taken must not tell how much of a guessed verifier was right.
    const bool equal = computed.length() == stored.length() &&
                       CRYPTO_memcmp(computed.data(), stored.data(), computed.length()) == 0;
    wipe(computed);
    wipe(stored);
    if (!equal) {
        error = "password verification failed";
        return false;
    }
    return true;
}

bool ClientUserTable::userResetPassword(const Item& entry, String&) {
    entry.begin();
    childKey(entry, "passSHASalt").remove();
    childKey(entry, "passSHAVerifyKey").remove();
    entry.commit();
    return true;
}

bool ClientUserTable::userDelete(const Item& entry, String&) {
    entry.begin();
    entry.remove();
    entry.commit();
    return true;
}

bool ClientUserTable::mappingCreate(const char* login, const GUID& user) {
    Item value;
    value.addGUID(user);
    mappingKey(login).store(value);
    return true;
}

bool ClientUserTable::mappingDelete(const char* login) {
    mappingKey(login).remove();
    return true;
}

bool ClientUserTable::mappingFind(const char* login, GUID& user, String& error) {
    const Item* value = mappingKey(login).fetch();
    int pos = 0;
    GUID found;
    if (!value || !value->decodeElementAsGUID(pos, found)) {
        error = String("login to userGUID mapping entry not found (") + (login ? login : "") + ")";
        return false;
    }
    user = found;
    return true;
}

bool ClientUserTable::mappingSearchUserGUID(const GUID& user) {
    Item mapping;
    for (bool more = m_mapping.child(mapping); more; more = mapping.next()) {
        const Item* value = mapping.fetch();
        int pos = 0;
        GUID mapped;
        if (value && value->decodeElementAsGUID(pos, mapped) && mapped == user)
            return true;
    }
    return false;
}

bool ClientUserTable::getRecentlyURLsAndUsers(Vector<String>& out) {
    Vector<std::pair<int64_t, String>> recent;
    Item mapping;
    for (bool more = m_mapping.child(mapping); more; more = mapping.next()) {
        String login;
        Item last;
        int pos = 0;
        if (!mapping.trail(last) || !last.decodeElementAsString(pos, login) || login.empty())
            continue;
        const Item* value = mapping.fetch();
        GUID user;
        pos = 0;
        if (!value || !value->decodeElementAsGUID(pos, user))
            continue;
        Item entry;
        String error;
        if (!entryFind(user, entry, error))
            continue;
        int64_t time = 0;
        if (const Item* stamp = childKey(entry, "lastLoginUTCDateTime").fetch()) {
            pos = 0;
            if (!stamp->decodeElementAsInteger(pos, time))
                time = 0;
        }
        recent.emplace_back(time, std::move(login));
    }
    // Equal times keep key order, so the list does not shuffle between calls.
    std::stable_sort(recent.begin(), recent.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [time, login] : recent)
        out.push_back(std::move(login));
    return true;
}

} // namespace qen
