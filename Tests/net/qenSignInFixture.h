// qen::test::SignInTest: the loopback hosts with what a sign-in needs: a server user table on a
// memory store (users added with their passwords), a client user table on another, the user
// messages each side's root service signals, and a fake external user directory for the PIN road.
#pragma once

#include "core/db/qenMemoryStore.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenClientUserTable.h"
#include "net/qenExternalUserDirectory.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootService.h"
#include "net/qenServerUserTable.h"
#include "support/qenLoopbackFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qen::test {

// The external directory of a serving host as the tests need it: checks whose state the test
// sets, and a record of the PINs it was asked to send.
class FakeUserDirectory : public ExternalUserDirectory {
    QEN_OBJECT(FakeUserDirectory)

public:
    class Check : public PasswordCheck {
        QEN_OBJECT(Check)

    public:
        int32_t getState() override { return state; }
        int32_t state = Running;
    };

    SmartPointer<PasswordCheck> startPasswordCheck(const char* externalLogin, const char* password) override {
        checkedLogins.push_back(externalLogin ? externalLogin : "");
        checkedPasswords.push_back(password ? password : "");
        lastCheck = new Check;
        return SmartPointer<PasswordCheck>(lastCheck.get());
    }
    void sendPIN(const GUID& user) override { pinsSent.push_back(user); }
    bool sendsPINsByEmail() override { return byEmail; }

    bool byEmail = true;
    std::vector<std::string> checkedLogins;
    std::vector<std::string> checkedPasswords;
    std::vector<GUID> pinsSent;
    SmartPointer<Check> lastCheck;
};

class SignInTest : public LoopbackTest {
protected:
    struct Message {
        AuthenticationCode code;
        std::string text;
    };

    void SetUp() override {
        LoopbackTest::SetUp();
        serverStore = new MemoryStore;
        resetServerTable();
        clientStore = new MemoryStore;
        Item root(clientStore.get());
        root.addString("pellix");
        root.addString("clientuserlist");
        clientTable = new ClientUserTable(root);
        clientHost->setClientUserDB(clientTable.get());
        clientHost->getRootService()->signalUserMessage.connect(
            [this](AuthenticationCode code, const char* text) {
                clientMessages.push_back({code, text});
            });
        serverHost->getRootService()->signalUserMessage.connect(
            [this](AuthenticationCode code, const char* text) {
                serverMessages.push_back({code, text});
            });
    }
    void TearDown() override {
        serverTable = nullptr;
        if (clientHost)
            clientHost->setClientUserDB(nullptr);
        clientTable = nullptr;
        LoopbackTest::TearDown();
        clientStore = nullptr;
        serverStore = nullptr;
    }

    static Item child(const Item& parent, const char* name) {
        Item key = parent;
        key.addString(name);
        return key;
    }
    static Item text(const char* value) {
        Item item;
        item.addString(value);
        return item;
    }
    static std::string stringAt(const Item& key) {
        const Item* value = key.fetch();
        String out;
        int pos = 0;
        return value && value->decodeElementAsString(pos, out) ? std::string(out) : std::string("<none>");
    }
    static GUID guidAt(const Item& key) {
        const Item* value = key.fetch();
        GUID out;
        int pos = 0;
        if (!value || !value->decodeElementAsGUID(pos, out))
            return GUID();
        return out;
    }

    // A new, empty server user table on a users item of its own.
    void resetServerTable() {
        users = Item(serverStore.get());
        users.addString("users");
        users.addInteger(++m_tables);
        users.store(Item());
        auto table = std::make_unique<ServerUserTable>(users);
        serverTable = table.get();
        serverHost->setUserTable(std::move(table));
    }

    // A user of the server with a password (none when null) and the account's flags.
    GUID addUser(const char* login, const char* password, int64_t flags = 0) {
        const GUID user = system().generateGUID();
        Item entry = users;
        entry.addGUID(user);
        entry.store(Item());
        child(entry, "loginName").store(text(login));
        if (flags) {
            Item value;
            value.addInteger(flags);
            child(entry, "userFlags").store(value);
        }
        if (password) {
            String error;
            EXPECT_TRUE(serverTable->userSetPassword(entry, password, error)) << error;
        }
        return user;
    }
    Item serverEntry(const GUID& user) const {
        Item entry = users;
        entry.addGUID(user);
        return entry;
    }
    Item localEntry(const GUID& user) {
        Item entry;
        String error;
        EXPECT_TRUE(clientTable->entryFind(user, entry, error)) << error;
        return entry;
    }

    // Connects with the credentials and pumps until both ends are ready, or the client gets a
    // user message, or the client's connection closes.
    bool signIn(const std::function<void(Peer*)>& credentials) {
        clientMessages.clear();
        serverMessages.clear();
        serverPeers.clear();
        connect(credentials);
        return pumpUntil([&] { return bothReady() || !clientMessages.empty() || clientPeer->isClosed(); }) &&
               bothReady();
    }
    // Closes both ends of the current connection.
    void hangUp() {
        if (clientPeer)
            clientPeer->close(NetCode::ClosedLocally);
        for (SmartPointer<Peer>& peer : serverPeers)
            peer->close(NetCode::ClosedLocally);
        serverPeers.clear();
        pump();
    }

    SmartPointer<MemoryStore> serverStore;
    SmartPointer<MemoryStore> clientStore;
    Item users;
    ServerUserTable* serverTable = nullptr;
    SmartPointer<ClientUserTable> clientTable;
    std::vector<Message> clientMessages;
    std::vector<Message> serverMessages;

private:
    int m_tables = 0;
};

} // namespace qen::test
