// qen::test::ServerUsers: the user table of a serving host in network tests, kept on a memory
// store: users added with their login and password, as the server's administration adds them.
// Header-only: the support library stays free of the network layer.
#pragma once

#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenHost.h"
#include "net/qenServerUserTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace qen::test {

class ServerUsers {
public:
    // Gives the host a new, empty user table.
    explicit ServerUsers(Host& host)
        : store(new MemoryStore)
        , users(store.get()) {
        users.addString("users");
        users.store(Item());
        auto owned = std::make_unique<ServerUserTable>(users);
        table = owned.get();
        host.setUserTable(std::move(owned));
    }

    // A new user with a fresh GUID, its login and the verifier of its password.
    GUID add(const char* login, const char* password) {
        const GUID user = internal::g_system->generateGUID();
        Item entry = users;
        entry.addGUID(user);
        entry.store(Item());
        Item loginKey = entry;
        loginKey.addString("loginName");
        Item loginValue;
        loginValue.addString(login);
        loginKey.store(loginValue);
        String error;
        EXPECT_TRUE(table->userSetPassword(entry, password, error)) << error;
        return user;
    }

    SmartPointer<MemoryStore> store;
    Item users;
    // Owned by the host.
    ServerUserTable* table = nullptr;
};

} // namespace qen::test
