// The power-loss model: a sqlite3_vfs whose files wrap the default file system's, with the
// sector bookkeeping between syncs and the crash that undoes a random part of it.
#include "qenSQLiteCrashVFS.h"

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qen::test {

// The engine allocates szOsFile bytes per open file: this header, then the wrapped file.
struct SQLiteCrashVFS::File {
    sqlite3_file base;
    SQLiteCrashVFS* owner;
    std::string* path; // null for files without a name (temporary files), which are not modelled
    sqlite3_file* wrapped() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

namespace {

// The size of a file by its path, -1 when it is gone.
int64_t sizeOf(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? int64_t(status.st_size) : -1;
}

} // namespace

struct SQLiteCrashVFS::Callbacks {
    static File& asFile(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }

    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        SQLiteCrashVFS& self = *static_cast<SQLiteCrashVFS*>(vfs->pAppData);
        File& crashFile = asFile(file);
        crashFile.base.pMethods = nullptr;
        crashFile.owner = &self;
        crashFile.path = nullptr;
        if (self.m_crashed)
            return SQLITE_IOERR;
        const int code = self.m_wrapped->xOpen(self.m_wrapped, name, crashFile.wrapped(), flags, outFlags);
        if (code != SQLITE_OK)
            return code;
        if (name) {
            auto [entry, added] = self.m_files.try_emplace(name);
            // A file seen for the first time counts as synced as it is.
            if (added)
                entry->second.size = std::max<int64_t>(0, sizeOf(name));
            crashFile.path = const_cast<std::string*>(&entry->first);
        }
        crashFile.base.pMethods = &methods;
        return SQLITE_OK;
    }

    // A file made again under the name starts empty, with nothing of it synced.
    static int remove(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
        SQLiteCrashVFS& self = *static_cast<SQLiteCrashVFS*>(vfs->pAppData);
        if (self.m_crashed)
            return SQLITE_IOERR_DELETE;
        const int code = self.m_wrapped->xDelete(self.m_wrapped, name, syncDirectory);
        if (code == SQLITE_OK && name) {
            if (auto entry = self.m_files.find(name); entry != self.m_files.end())
                entry->second = SyncedState();
        }
        return code;
    }

    static int close(sqlite3_file* file) {
        File& crashFile = asFile(file);
        return crashFile.wrapped()->pMethods->xClose(crashFile.wrapped());
    }

    static int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
        File& crashFile = asFile(file);
        if (crashFile.owner->m_crashed)
            return SQLITE_IOERR_READ;
        return crashFile.wrapped()->pMethods->xRead(crashFile.wrapped(), buffer, amount, offset);
    }

    static int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
        File& crashFile = asFile(file);
        SQLiteCrashVFS& self = *crashFile.owner;
        if (self.m_crashed)
            return SQLITE_IOERR_WRITE;
        if (crashFile.path)
            self.rememberSectors(crashFile, offset, offset + amount);
        const int code = crashFile.wrapped()->pMethods->xWrite(crashFile.wrapped(), buffer, amount, offset);
        if (++self.m_writes == self.m_crashAtWrite) {
            if (self.m_failure == Failure::ProcessKilled)
                ::kill(::getpid(), SIGKILL);
            self.crash();
            return SQLITE_IOERR_WRITE;
        }
        return code;
    }

    static int truncate(sqlite3_file* file, sqlite3_int64 size) {
        File& crashFile = asFile(file);
        SQLiteCrashVFS& self = *crashFile.owner;
        if (self.m_crashed)
            return SQLITE_IOERR_TRUNCATE;
        if (crashFile.path)
            self.rememberSectors(crashFile, size, std::max<int64_t>(size, sizeOf(*crashFile.path)));
        return crashFile.wrapped()->pMethods->xTruncate(crashFile.wrapped(), size);
    }

    // What the file holds now is what a power loss keeps of it from here on.
    static int sync(sqlite3_file* file, int) {
        File& crashFile = asFile(file);
        SQLiteCrashVFS& self = *crashFile.owner;
        if (self.m_crashed)
            return SQLITE_IOERR_FSYNC;
        ++self.m_syncs;
        if (crashFile.path) {
            SyncedState& state = self.m_files[*crashFile.path];
            state.sectors.clear();
            state.size = std::max<int64_t>(0, sizeOf(*crashFile.path));
        }
        return SQLITE_OK;
    }

    static int fileSize(sqlite3_file* file, sqlite3_int64* size) {
        File& crashFile = asFile(file);
        if (crashFile.owner->m_crashed)
            return SQLITE_IOERR_FSTAT;
        return crashFile.wrapped()->pMethods->xFileSize(crashFile.wrapped(), size);
    }

    static int lock(sqlite3_file* file, int level) {
        File& crashFile = asFile(file);
        return crashFile.wrapped()->pMethods->xLock(crashFile.wrapped(), level);
    }

    static int unlock(sqlite3_file* file, int level) {
        File& crashFile = asFile(file);
        return crashFile.wrapped()->pMethods->xUnlock(crashFile.wrapped(), level);
    }

    static int checkReservedLock(sqlite3_file* file, int* result) {
        File& crashFile = asFile(file);
        return crashFile.wrapped()->pMethods->xCheckReservedLock(crashFile.wrapped(), result);
    }

    // Some controls write (a size hint grows the file): after the crash none is handled.
    static int fileControl(sqlite3_file* file, int operation, void* argument) {
        File& crashFile = asFile(file);
        if (crashFile.owner->m_crashed)
            return SQLITE_NOTFOUND;
        return crashFile.wrapped()->pMethods->xFileControl(crashFile.wrapped(), operation, argument);
    }

    static int sectorSize(sqlite3_file* file) {
        File& crashFile = asFile(file);
        return crashFile.wrapped()->pMethods->xSectorSize(crashFile.wrapped());
    }

    static int deviceCharacteristics(sqlite3_file* file) {
        File& crashFile = asFile(file);
        return crashFile.wrapped()->pMethods->xDeviceCharacteristics(crashFile.wrapped());
    }

    // The store's exclusive locking keeps the write-ahead log's index in memory; these only pass on.
    static int shmMap(sqlite3_file* file, int page, int pageSize, int extend, void volatile** memory) {
        File& crashFile = asFile(file);
        if (crashFile.owner->m_crashed)
            return SQLITE_IOERR_SHMMAP;
        return crashFile.wrapped()->pMethods->xShmMap(crashFile.wrapped(), page, pageSize, extend, memory);
    }

    static int shmLock(sqlite3_file* file, int offset, int count, int flags) {
        File& crashFile = asFile(file);
        return crashFile.wrapped()->pMethods->xShmLock(crashFile.wrapped(), offset, count, flags);
    }

    static void shmBarrier(sqlite3_file* file) {
        File& crashFile = asFile(file);
        crashFile.wrapped()->pMethods->xShmBarrier(crashFile.wrapped());
    }

    static int shmUnmap(sqlite3_file* file, int deleteFlag) {
        File& crashFile = asFile(file);
        return crashFile.wrapped()->pMethods->xShmUnmap(crashFile.wrapped(),
                                                        crashFile.owner->m_crashed ? 0 : deleteFlag);
    }

    // Version 2: no memory-mapped reads, so every byte the engine reads comes through read().
    static constexpr sqlite3_io_methods methods = {
        2,
        &close,
        &read,
        &write,
        &truncate,
        &sync,
        &fileSize,
        &lock,
        &unlock,
        &checkReservedLock,
        &fileControl,
        &sectorSize,
        &deviceCharacteristics,
        &shmMap,
        &shmLock,
        &shmBarrier,
        &shmUnmap,
        nullptr,
        nullptr,
    };
};

SQLiteCrashVFS::SQLiteCrashVFS(uint32_t seed, uint64_t crashAtWrite, Failure failure)
    : m_vfs(new sqlite3_vfs)
    , m_random(seed)
    , m_crashAtWrite(crashAtWrite)
    , m_failure(failure) {
    m_wrapped = sqlite3_vfs_find(nullptr);
    *m_vfs = *m_wrapped;
    m_vfs->pNext = nullptr;
    m_vfs->zName = "qen-crash";
    m_vfs->pAppData = this;
    m_vfs->szOsFile = int(sizeof(File)) + m_wrapped->szOsFile;
    m_vfs->xOpen = &Callbacks::open;
    m_vfs->xDelete = &Callbacks::remove;
    sqlite3_vfs_register(m_vfs.get(), 1);
}

SQLiteCrashVFS::~SQLiteCrashVFS() {
    sqlite3_vfs_unregister(m_vfs.get());
    sqlite3_vfs_register(m_wrapped, 1);
}

void SQLiteCrashVFS::rememberSectors(File& file, int64_t from, int64_t to) {
    SyncedState& state = m_files[*file.path];
    sqlite3_file* wrapped = file.wrapped();
    sqlite3_int64 size = 0;
    if (wrapped->pMethods->xFileSize(wrapped, &size) != SQLITE_OK)
        size = 0;
    for (int64_t sector = from / SectorSize; sector * SectorSize < to; ++sector) {
        if (state.sectors.count(sector))
            continue;
        // The bytes the file holds there now are those of its last sync: a later write to the
        // sector finds it remembered already. Read through the engine's own descriptor: closing
        // a second one would drop the locks the first holds.
        std::string bytes;
        const int64_t start = sector * SectorSize;
        const int64_t end = std::min<int64_t>(start + SectorSize, size);
        if (end > start) {
            bytes.resize(size_t(end - start));
            if (wrapped->pMethods->xRead(wrapped, bytes.data(), int(bytes.size()), start) != SQLITE_OK)
                bytes.clear();
        }
        state.sectors.emplace(sector, std::move(bytes));
    }
}

void SQLiteCrashVFS::crash() {
    m_crashed = true;
    std::bernoulli_distribution coin(0.5);
    for (const auto& [path, state] : m_files) {
        const int64_t size = sizeOf(path);
        if (size < 0)
            continue;
        // By path: some files were closed before the power failed. The engine's locks, which a
        // second descriptor's close drops, no longer matter.
        const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        const int64_t finalSize = size == state.size ? size : coin(m_random) ? state.size : size;
        if (finalSize != size && ::ftruncate(descriptor, finalSize) != 0) {
            ::close(descriptor);
            continue;
        }
        for (const auto& [sector, bytes] : state.sectors) {
            const int64_t start = sector * SectorSize;
            if (start >= finalSize)
                continue;
            // A shrink that is undone brings back all it cut off; else each sector survives or
            // not on its own.
            const bool cutOff = start >= size;
            if (!cutOff && coin(m_random))
                continue;
            std::string old = bytes;
            // Past the file's synced end the sector held nothing: its new bytes are lost as zeros.
            old.resize(size_t(std::min(SectorSize, finalSize - start)), '\0');
            if (::pwrite(descriptor, old.data(), old.size(), start) != ssize_t(old.size()))
                break;
        }
        ::close(descriptor);
    }
}

} // namespace qen::test
