// qen::test::TestServerState: the folder a test server keeps its state in, given with --state:
// the port it listened on, its users with their devices and passwords, the messages and the
// uploads, in one database file readable by its owner only ("server.qen"), so a restarted server
// keeps its port and its users' identities and serves what it held. The folder is made (mode 0700) when missing,
// must be its owner's and writable by nobody else, and is locked while a server uses it
// ("lock"); nothing is written outside it. Without a folder the server keeps everything in
// memory.
#pragma once

#include "core/db/qenStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"

#include <string>

namespace qen::test {

class TestServerState {
public:
    TestServerState() = default;
    // Closes the database and releases the folder.
    ~TestServerState();
    TestServerState(const TestServerState&) = delete;
    TestServerState& operator=(const TestServerState&) = delete;

    // Takes the folder (made when missing) and opens its database; false with the reason.
    bool open(const std::string& folder, std::string& error);
    // The store of the state: the folder's database, or a store in memory without a folder.
    Store* store();
    // The key of one part of the state.
    Item key(const char* part);
    // The key of a part kept only in a folder: unbound without one, so the parts that hold much
    // (messages, uploads) keep it in their own memory instead of a store's.
    Item keptKey(const char* part) { return m_persistent ? key(part) : Item(); }
    // The port kept from an earlier run; 0 for none.
    int keptPort();
    void keepPort(int port);

private:
    SmartPointer<Store> m_store;
    bool m_persistent = false;
    int m_lock = -1;
};

} // namespace qen::test
