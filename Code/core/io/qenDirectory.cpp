// qen::Directory: listings over opendir/readdir, directory creation, free disk space through
// statvfs, and the naming and sweeping of cache files.
#include "core/io/qenDirectory.h"

#include "core/io/qenFile.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qen {

struct Directory::Listing {
    DIR* stream = nullptr; // null when the directory could not be opened
};

namespace {

// Counts every attempt at a cache name in the process; threads may name files at once.
std::atomic<uint32_t> g_cacheNameCounter{0};

uint32_t mix(uint32_t h) {
    h += ~(h << 15);
    h ^= h >> 10;
    h += h << 3;
    h ^= h >> 6;
    h += ~(h << 11);
    h ^= h >> 16;
    return h;
}

// The System's random source when there is a System; cache files are also named by tools
// that run without one.
uint32_t nextRandom() {
    if (System* system = internal::g_system)
        return system->randomUInt();
    uint32_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
        random = uint32_t(time(nullptr)) * 2654435761u ^ uint32_t(clock());
    return random;
}

uint32_t processID() {
    if (System* system = internal::g_system)
        return uint32_t(system->getProcessID());
    return uint32_t(getpid());
}

bool isDots(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

} // namespace

Directory::Directory(const char* path, bool skipDots)
    : m_path(path && *path ? path : ".")
    , m_skipDots(skipDots) {
    pathSeparatorToHost(m_path);
    m_pathWithSeparator = m_path;
    if (m_pathWithSeparator.back() != '/' && m_pathWithSeparator.back() != '\\')
        m_pathWithSeparator += '/';
}

Directory::~Directory() {
    if (m_listing && m_listing->stream)
        closedir(m_listing->stream);
    delete m_listing;
}

bool Directory::read(String& name, bool& isDirectory, String& other) {
    other.clear();
    return read(name, isDirectory);
}

bool Directory::read(String& name, bool& isDirectory) {
    if (!m_listing) {
        m_listing = new Listing;
        m_listing->stream = opendir(m_path.c_str());
    }
    if (!m_listing->stream)
        return false;
    for (;;) {
        const dirent* entry = readdir(m_listing->stream);
        if (!entry)
            return false;
        if (m_skipDots && isDots(entry->d_name))
            continue;
        if (entry->d_type != DT_UNKNOWN) {
            isDirectory = entry->d_type == DT_DIR;
        } else {
            // The file system does not report types in its listing; an entry that vanished
            // since it was listed is passed over.
            struct stat status;
            if (lstat((m_pathWithSeparator + entry->d_name).c_str(), &status) != 0)
                continue;
            isDirectory = S_ISDIR(status.st_mode);
        }
        name = entry->d_name;
        return true;
    }
}

bool Directory::createDirectory(const char* path) {
    if (!internal::checkPath(path, "createDirectory"))
        return false;
    if (mkdir(path, 0777) == 0)
        return true;
    const int error = errno;
    struct stat status;
    if (error == EEXIST && stat(path, &status) == 0 && S_ISDIR(status.st_mode))
        return true;
    // EEXIST with something other than a directory at the path is a failure too.
    QEN_LOG_ERROR << "directory '" << path << "' could not be created: " << std::strerror(error);
    return false;
}

bool Directory::getFreeDiskSpace(const char* path, unsigned long long& bytes) {
    if (!internal::checkPath(path, "getFreeDiskSpace"))
        return false;
    struct statvfs status;
    if (statvfs(path, &status) != 0)
        return false;
    bytes = static_cast<unsigned long long>(status.f_bavail) * status.f_frsize;
    return true;
}

String Directory::getNewCacheFile(const char* directory, const char* tag) {
    if (!internal::checkPath(directory, "getNewCacheFile"))
        return String();
    if (!tag || !*tag) {
        QEN_LOG_ERROR << "getNewCacheFile: no tag given";
        return String();
    }
    String path;
    struct stat status;
    do {
        const uint32_t counter = g_cacheNameCounter.fetch_add(1, std::memory_order_relaxed);
        uint32_t h = mix(nextRandom() ^ processID());
        h = mix(h ^ counter);
        path.assign(directory).append("/cache_").append(tag).append(String::format("_%08x.qen", h));
    } while (stat(path.c_str(), &status) == 0);
    return path;
}

size_t Directory::cleanCacheDirectory(const char* directory, const char* tag, const Set<String>& keep) {
    if (!internal::checkPath(directory, "cleanCacheDirectory"))
        return 0;
    size_t deleted = 0;
    const String prefix = String("cache_") + (tag ? tag : "") + "_";
    Directory listing(directory, true);
    String name;
    bool isDirectory = false;
    while (listing.read(name, isDirectory)) {
        if (isDirectory || !name.begins_with(prefix) || !name.ends_with(".qen"))
            continue;
        String path = listing.m_pathWithSeparator + name;
        pathSeparatorToUnix(path);
        if (!keep.contains(path) && File::deleteFile(path.c_str()))
            ++deleted;
    }
    return deleted;
}

} // namespace qen
