// qen::test::TestServerState: the test server's state folder.
#include "tools/qenTestServerState.h"

#include "core/db/qenMemoryStore.h"
#include "glue-sqlite/qenSQLiteStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qen::test {

TestServerState::~TestServerState() {
    // The database is closed before the lock is released, so another server can not take the
    // folder while this one still has it open.
    if (m_store)
        m_store->close();
    m_store = nullptr;
    if (m_lock >= 0)
        ::close(m_lock);
}

bool TestServerState::open(const std::string& folder, std::string& error) {
    if (folder.empty()) {
        error = "no state folder given";
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "can not make the state folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat status;
    // lstat does not follow a symbolic link, so a link to a folder is refused too.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = "the state folder " + folder + " is no folder";
        return false;
    }
    // 022 covers the write bits of group and others: mode 0755 passes, 0775 does not.
    if (status.st_uid != ::getuid() || (status.st_mode & 022) != 0) {
        error = "the state folder " + folder + " must be yours and writable by nobody else";
        return false;
    }
    const std::string lockPath = folder + "/lock";
    // O_CLOEXEC keeps executed programs from inheriting the descriptor, which could hold the lock
    // after this server ends.
    m_lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock < 0) {
        error = "can not open " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB refuses at once instead of waiting. The lock goes with the descriptor, so a lock
    // file left from an earlier run does not block.
    if (::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        error = "the state folder " + folder + " is in use by another server";
        return false;
    }
    SmartPointer<SQLiteStore> database(new SQLiteStore((folder + "/server.qen").c_str(), true, nullptr));
    if (!database->good()) {
        error = "can not open the state in " + folder;
        return false;
    }
    m_store = database;
    m_persistent = true;
    return true;
}

Store* TestServerState::store() {
    // The memory store is made on first use. open() has to come before that, as it would replace
    // this store and what it holds.
    if (!m_store)
        m_store = new MemoryStore;
    return m_store.get();
}

Item TestServerState::key(const char* part) {
    Item key(store());
    key.addString(part);
    return key;
}

int TestServerState::keptPort() {
    const Item* value = key("port").fetch();
    int port = 0;
    int pos = 0;
    // A missing, undecodable or out-of-range value reads as 0, the same as no kept port.
    if (!value || !value->decodeElementAsInteger(pos, port) || port < 0 || port > 65535)
        return 0;
    return port;
}

void TestServerState::keepPort(int port) {
    Item value;
    value.addInteger(port);
    key("port").store(value);
}

} // namespace qen::test
