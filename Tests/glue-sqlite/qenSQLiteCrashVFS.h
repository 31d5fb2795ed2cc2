// qen::test::SQLiteCrashVFS: a test-only file layer for the database engine that models a power
// loss, as the engine's own crash tests do. Killing a writer keeps every byte it wrote in the
// operating system's cache; a power loss keeps only what was synced, so only this model can show
// a missing sync or a too weak synchronous setting.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

struct sqlite3_vfs;

namespace qen::test {

// While it exists it is the engine's default file system, wrapping the one that was: every write
// reaches the file at once, and the bytes it replaced are kept per file until that file is synced.
// At the chosen write the power fails: of every 512-byte sector written since its file's last sync
// a random subset goes back to what it held at that sync, and a file that grew or shrank since
// then keeps its new size or gets its old one back, at random. From then on every read, write,
// sync, truncation and deletion fails, as the process would have done nothing more. Syncs reach
// no disk: the model alone decides what survives. Deleting a file counts as synced at once.
//
// With Failure::ProcessKilled the chosen write reaches the file and the process then dies by
// SIGKILL: everything written so far stays, as the operating system keeps it, and nothing more
// happens. Only a child process made for the purpose should choose it.
class SQLiteCrashVFS {
public:
    static constexpr int64_t SectorSize = 512;
    enum class Failure { PowerLoss, ProcessKilled };

    // crashAtWrite counts writes from 1; 0 never crashes (to count a workload's writes).
    SQLiteCrashVFS(uint32_t seed, uint64_t crashAtWrite, Failure failure = Failure::PowerLoss);
    // Makes the wrapped file system the default again.
    ~SQLiteCrashVFS();
    SQLiteCrashVFS(const SQLiteCrashVFS&) = delete;
    SQLiteCrashVFS& operator=(const SQLiteCrashVFS&) = delete;

    bool hasCrashed() const { return m_crashed; }
    uint64_t writes() const { return m_writes; }
    uint64_t syncs() const { return m_syncs; }

private:
    // The engine's entry points (in the .cpp) and the open file they pass around.
    struct Callbacks;
    struct File;
    friend struct Callbacks;

    // What a file held at its last sync: its size, and the old bytes of every sector written since
    // (shorter than a sector, or empty, where the file ended inside or before it).
    struct SyncedState {
        int64_t size = 0;
        std::map<int64_t, std::string> sectors;
    };

    // Keeps the bytes of the sectors in [from, to) that the file held at its last sync.
    void rememberSectors(File& file, int64_t from, int64_t to);
    // The power fails: every file goes back to a random mix of its synced and its written state.
    void crash();

    std::unique_ptr<sqlite3_vfs> m_vfs;
    sqlite3_vfs* m_wrapped = nullptr;
    std::mt19937 m_random;
    uint64_t m_crashAtWrite;
    Failure m_failure;
    uint64_t m_writes = 0;
    uint64_t m_syncs = 0;
    bool m_crashed = false;
    std::map<std::string, SyncedState> m_files;
};

} // namespace qen::test
