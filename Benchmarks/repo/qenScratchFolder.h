// The repository benchmarks' ground: a fresh folder per fixture with a cache directory, removed
// with its files, and one System for the whole run (store alarms, keys, task queues).
#pragma once

#include "core/system/qenSystem.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qen::bench {

class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/qen-repo-bench.XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made ? made : "/tmp";
        m_cache = m_path + "/cache";
        mkdir(m_cache.c_str(), 0700);
    }
    ~ScratchFolder() {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::remove((database() + suffix).c_str());
        std::system(("rm -rf '" + m_cache + "'").c_str());
        rmdir(m_path.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string database() const { return m_path + "/rirodu.qen"; }
    const std::string& cache() const { return m_cache; }

private:
    std::string m_path;
    std::string m_cache;
};

inline void ensureSystem() {
    static const bool initialized = [] {
        System::initialize();
        return true;
    }();
    (void)initialized;
}

} // namespace qen::bench
