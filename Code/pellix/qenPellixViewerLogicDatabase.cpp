// qen::PellixViewerLogic: the local database. Moving a legacy database into the working
// directory, opening "rirodu.qen" (or a memory store for the run when it cannot be opened), and
// the upgrade steps of its layout, each in one transaction that is rolled back when any of its
// writes fails, so the stored version only ever names a finished step.
#include "pellix/qenPellixViewerLogic.h"

#include "core/db/qenGUIDDomainDB.h"
#include "core/db/qenMemoryStore.h"
#include "core/io/qenDirectory.h"
#include "core/io/qenFile.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "net/qenClientUserTable.h"

#include <cstdio>
#include <sys/stat.h>

namespace qen {

namespace {

constexpr const char* DatabaseName = "/rirodu.qen";
// The companions SQLite keeps beside the database file.
constexpr const char* Companions[] = {"", "-wal", "-shm"};

Item child(const Item& parent, const char* name) {
    Item key = parent;
    key.addString(name);
    return key;
}

bool renameFile(const String& from, const String& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    QEN_LOG_ERROR << "[PELLIX] can not rename '" << from << "' to '" << to << "'";
    return false;
}

} // namespace

bool PellixViewerLogic::migrateLegacyDatabase(const char* legacyDirectory, const char* workingDirectory) {
    if (!legacyDirectory || !*legacyDirectory || !workingDirectory)
        return true;
    const String legacy = String(legacyDirectory) + DatabaseName;
    const String target = String(workingDirectory) + DatabaseName;
    if (!File::existsFile(legacy.c_str()))
        return true;
    if (File::getRealPath(legacy.c_str()) == File::getRealPath(target.c_str()))
        return true;
    // Both files arrive under temporary names first, so a failed copy leaves the working
    // directory as it was and the legacy files in place for the next start.
    const String staging = target + ".migrating";
    const bool hasLog = File::existsFile((legacy + "-wal").c_str());
    bool copied = File::copyFile(staging.c_str(), legacy.c_str());
    if (copied && hasLog)
        copied = File::copyFile((staging + "-wal").c_str(), (legacy + "-wal").c_str());
    if (!copied) {
        QEN_LOG_ERROR << "[PELLIX] can not copy the legacy database '" << legacy << "'; it is kept";
        for (const char* suffix : Companions)
            if (File::existsFile((staging + suffix).c_str()))
                File::deleteFile((staging + suffix).c_str());
        return false;
    }
    // The local database is its owner's only, whatever mode the legacy files had.
    for (const char* suffix : {"", "-wal"})
        if (File::existsFile((staging + suffix).c_str()))
            ::chmod((staging + suffix).c_str(), 0600);
    // A database already in the working directory is kept aside, never overwritten, and none of
    // its companions may stay beside the copied file.
    for (const char* suffix : Companions) {
        const String existing = target + suffix;
        if (File::existsFile(existing.c_str()) && !renameFile(existing, target + ".bak" + suffix))
            return false;
    }
    if (hasLog && !renameFile(staging + "-wal", target + "-wal"))
        return false;
    if (!renameFile(staging, target))
        return false;
    File::deleteFile(legacy.c_str());
    if (hasLog)
        File::deleteFile((legacy + "-wal").c_str());
    QEN_LOG_INFO << "[PELLIX] moved the legacy database to '" << target << "'";
    return true;
}

void PellixViewerLogic::initializeDatabase() {
    m_databasePath = m_workingDirectory + DatabaseName;
    SmartPointer<SQLiteStore> database(new SQLiteStore(m_databasePath.c_str(), true, nullptr));
    m_databasePersistent = database->good();
    if (m_databasePersistent) {
        m_store = database;
    } else {
        // The file stays untouched for whoever can repair it; the client still signs in.
        QEN_LOG_ERROR << "[PELLIX] can not open the local database '" << m_databasePath
                      << "'; the file is left as it is and nothing of this run is kept";
        database = nullptr;
        m_store = new MemoryStore;
    }

    Item domainKey(m_store.get());
    domainKey.addString("GUIDDomain");
    m_guidDomainDB = new GUIDDomainDB(domainKey);
    if (m_guidDomainDB->isLoaded() && internal::g_system)
        internal::g_system->setGUIDDomainDB(m_guidDomainDB.get());

    m_rootItem = Item(m_store.get());
    m_rootItem.addString("pellix");
    m_clientUserListItem = child(m_rootItem, "clientuserlist");
    m_clientUserTable = new ClientUserTable(m_clientUserListItem);

    upgradeDatabase(m_store.get(), m_rootItem, m_cachePath.c_str());
}

int64_t PellixViewerLogic::upgradeDatabase(Store* store, const Item& rootItem, const char* cachePath) {
    Item root = rootItem;
    root.setStore(store);
    const Item versionKey = child(root, "version");
    int64_t version = 0;
    if (Item* stored = versionKey.fetch()) {
        int pos = 0;
        // Read as 0 it would delete every data item.
        if (!stored->decodeElementAsInteger(pos, version)) {
            QEN_LOG_ERROR << "[PELLIX] database version unreadable; no upgrade";
            return -1;
        }
    }
    if (version > DatabaseVersionCurrent) {
        QEN_LOG_WARNING << "[PELLIX] local database version " << version << " is newer than this client ("
                        << DatabaseVersionCurrent << ")";
        return version;
    }
    if (version == DatabaseVersionCurrent)
        return version;

    const bool dropImageCache = version < DatabaseVersionV41;
    if (version < DatabaseVersionInitial) {
        const uint64_t failures = store->getFailureCount();
        Item value;
        value.addInteger(DatabaseVersionInitial);
        versionKey.store(value);
        if (store->getFailureCount() != failures)
            return version;
        version = DatabaseVersionInitial;
    }
    if (version < DatabaseVersionV41) {
        if (!upgradeDatabase_V40_To_V41(store, root))
            return version;
        version = DatabaseVersionV41;
    }
    if (!upgradeDatabase_V410_To_V414(store, root))
        return version;
    version = DatabaseVersionCurrent;
    // Only now: a rolled-back step would keep items whose cache files were gone.
    if (dropImageCache && cachePath && *cachePath)
        Directory::cleanCacheDirectory(cachePath, "image", Set<String>());
    return version;
}

bool PellixViewerLogic::upgradeDatabase_V40_To_V41(Store* store, const Item& rootItem) {
    QEN_LOG_INFO << "[PELLIX] upgrading the local database to " << DatabaseVersionV41;
    const uint64_t failures = store->getFailureCount();
    store->begin();
    Item value;
    value.addInteger(DatabaseVersionV41);
    child(rootItem, "version").store(value);
    child(child(rootItem, "repository"), "data").remove();
    if (store->getFailureCount() != failures) {
        store->rollback();
        QEN_LOG_ERROR << "[PELLIX] upgrade to " << DatabaseVersionV41 << " failed; rolled back";
        return false;
    }
    store->commit();
    return store->getFailureCount() == failures;
}

bool PellixViewerLogic::upgradeDatabase_V410_To_V414(Store* store, const Item& rootItem) {
    QEN_LOG_INFO << "[PELLIX] upgrading the local database to " << DatabaseVersionCurrent;
    const uint64_t failures = store->getFailureCount();
    store->begin();
    Item value;
    value.addInteger(DatabaseVersionCurrent);
    child(rootItem, "version").store(value);
    const Item data = child(child(rootItem, "repository"), "data");
    Item item;
    bool more = data.child(item);
    while (more && store->getFailureCount() == failures) {
        Item following;
        const bool hasNext = item.next(following);
        if (child(item, "ext_presentationState").exists())
            item.remove();
        item = following;
        more = hasNext;
    }
    if (store->getFailureCount() != failures) {
        store->rollback();
        QEN_LOG_ERROR << "[PELLIX] upgrade to " << DatabaseVersionCurrent << " failed; rolled back";
        return false;
    }
    store->commit();
    return store->getFailureCount() == failures;
}

} // namespace qen
