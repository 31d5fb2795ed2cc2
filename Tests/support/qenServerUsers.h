// qen::test::ServerUsers: the user table of a serving host in network tests, kept on a memory
// store: users added with their login and password, as the server's administration adds them,
// and whether the table accepts a password, asked as a sign-in would ask it.
// Header-only: the support library stays free of the network layer.
#pragma once

#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "crypto/qenSRPClient.h"
#include "crypto/qenSRPServer.h"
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

    // Whether an SRP-6a sign-in of the login with this password passes the verifier the table
    // holds now, run between a client and a server of its own.
    bool accepts(const char* login, const char* password) const {
        Item entry;
        String error;
        if (!table->userFind(login, entry, error))
            return false;
        SmartPointer<SRPServer::UserRecord> record = table->userGetVerifier(entry, error);
        if (!record)
            return false;
        SmartPointer<SRPClient> client(new SRPClient);
        SmartPointer<SRPServer> server(new SRPServer);
        SmartPointer<Packet> a = client->step1_setUserPass(login, password);
        SmartPointer<Packet> saltB = a ? server->step1_setUserA_getSaltB(a.get(), record.get()) : nullptr;
        SmartPointer<Packet> m = saltB ? client->step2_setSaltB_getM(saltB.get()) : nullptr;
        unsigned char serverKey[SRPServer::SessionKeyLength];
        unsigned char clientKey[SRPClient::SessionKeyLength];
        SmartPointer<Packet> hamk = m ? server->step2_setM_getHAMK(m.get(), serverKey) : nullptr;
        return hamk && client->step3_setHAMK(hamk.get(), clientKey);
    }

    SmartPointer<MemoryStore> store;
    Item users;
    // Owned by the host.
    ServerUserTable* table = nullptr;
};

} // namespace qen::test
