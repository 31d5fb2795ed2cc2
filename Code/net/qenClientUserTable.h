// qen::ClientUserTable: the device's table of the users who signed in on it, kept in the local
// item store: per user GUID a salted SHA-512 password verifier for local sign-in and the device
// identity the server assigned, and a map from sign-in names to user GUIDs.
#pragma once

#include "core/db/qenStore.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

namespace qen {

// Keys below the root item R: R "list" GUID(u) is the entry of user u with the children
// "passSHASalt", "passSHAVerifyKey", "deviceGUID", "devicePassword" and "lastLoginUTCDateTime";
// R "map" STR(login) holds the user GUID of that login. Main thread only; the operations that
// can fail return false with the reason in `error`. The table holds no copy of its lists.
class ClientUserTable : public Object {
    QEN_OBJECT(ClientUserTable)
public:
    // Creates the two lists in the root's store when they are missing (one log line each).
    explicit ClientUserTable(const Item& root);

    bool entryFind(const GUID& user, Item& entry, String& error);
    // Creates an empty entry; refuses (storing nothing) when the entry exists already.
    bool userCreate(const GUID& user, Item& entry, String& error);
    // Stores a fresh random salt and the verifier of the password (null reads as empty).
    bool userSetPassword(const Item& entry, const char* password, String& error);
    bool userVerifyPassword(const Item& entry, const char* password, String& error);
    // Forgets the verifier, so only a sign-in with the server lets the user in again.
    bool userResetPassword(const Item& entry, String& error);
    // Removes the entry with everything under it.
    bool userDelete(const Item& entry, String& error);

    // Stores or replaces the mapping of a login (the full user name "server:user").
    bool mappingCreate(const char* login, const GUID& user);
    bool mappingDelete(const char* login);
    bool mappingFind(const char* login, GUID& user, String& error);
    // Whether some login maps to the user.
    bool mappingSearchUserGUID(const GUID& user);
    // Appends the logins whose users have an entry, the most recent local sign-in first.
    bool getRecentlyURLsAndUsers(Vector<String>& out);

private:
    Item entryKey(const GUID& user) const;
    Item mappingKey(const char* login) const;

    SmartPointer<Store> m_store;
    Item m_userList;
    Item m_mapping;
};

} // namespace qen
