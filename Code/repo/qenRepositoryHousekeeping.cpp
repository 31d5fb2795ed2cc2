// qen::Repository: keeping local storage in bounds. Deleting the volumes of the least recently
// used items by size or number, carrying out the policies' local-delete times and deadlines,
// erasing everything, adding up the bytes held, sweeping cache files nobody references, and
// showing hidden items again. Deleting local data keeps the item; it leaves later, through
// unmergeNotAvailableDatums, once nobody has access.
#include "core/io/qenDirectory.h"
#include "core/io/qenFile.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "repo/qenCachePath.h"
#include "repo/qenRepository.h"

#include <cmath>
#include <limits>

namespace qen {

namespace {

// Policy times are minutes; calendar times count 100-ns ticks.
constexpr double TicksPerMinute = 600000000.0;
// The deadline is extended by this many minutes.
constexpr double DeadlineGraceMinutes = 30.0;

// The ticks of a policy time in minutes. A server's NaN, infinite or negative time, or one whose
// ticks do not fit 64 bits, has no ticks: the rule it belongs to is never due.
bool policyTicks(double minutes, int64_t& ticks) {
    if (!std::isfinite(minutes) || minutes < 0)
        return false;
    const double product = minutes * TicksPerMinute;
    // 2^63 is the first value beyond the signed 64-bit range.
    if (!(product < 9223372036854775808.0))
        return false;
    ticks = int64_t(product);
    return true;
}

// Whether at least the policy time passed from since to now. A time in the future has not passed;
// one so far in the past that the difference overflows has.
bool hasPassed(int64_t now, int64_t since, double minutes) {
    int64_t ticks = 0;
    if (!policyTicks(minutes, ticks))
        return false;
    int64_t elapsed = 0;
    if (__builtin_sub_overflow(now, since, &elapsed))
        return since < 0;
    return elapsed >= ticks;
}

int64_t utcNow() {
    return internal::g_system ? internal::g_system->getUTCDateTime() : System::getUTCDateTimeStatic();
}

} // namespace

void Repository::sortByAccessTime() {
    datums.sort([](const SmartPointer<Datum>& a, const SmartPointer<Datum>& b) {
        return Datum::compareByAccessTime(a.get(), b.get()) > 0;
    });
    forgetWriteOrder();
}

void Repository::sortByInverseImportTime() {
    datums.sort([](const SmartPointer<Datum>& a, const SmartPointer<Datum>& b) {
        return Datum::compareByImportTime(a.get(), b.get()) > 0;
    });
    forgetWriteOrder();
}

bool Repository::clientDeleteLeastUsedBySize(long long bytes, bool includeFavorites) {
    sortByAccessTime();
    if (bytes <= 0)
        return false;
    bool deleted = false;
    for (auto it = datums.rbegin(); it != datums.rend(); ++it) {
        Datum& datum = **it;
        if (!datum.datumUsers.empty() || !datum.ext->cube || (!includeFavorites && datum.hasFavoriteUsers()))
            continue;
        if (!deleted)
            QEN_LOG_WARNING << "[FREESPACE] deleting datasets because of freespace depleted";
        const uint64_t reserved = datum.getLocalReservedBytes();
        signalAboutToDelete.send(&datum);
        datum.deleteLocalData();
        deleted = true;
        // A file larger than any request frees all of it.
        bytes = reserved >= uint64_t(bytes) ? 0 : bytes - (long long)reserved;
        if (bytes <= 0)
            return true;
    }
    return deleted;
}

bool Repository::clientDeleteLeastUsedByNumber(int keep) {
    sortByAccessTime();
    bool deleted = false;
    long long counted = 0;
    for (const SmartPointer<Datum>& datum : datums) {
        if (!datum->datumUsers.empty() || datum->uploadMetaUserGUID != GUID() ||
            datum->uploadDataUserGUID != GUID())
            continue;
        if (!datum->ext->cube && !datum->ext->audioData)
            continue;
        if (++counted <= keep)
            continue;
        signalAboutToDelete.send(datum.get());
        datum->deleteLocalData();
        deleted = true;
    }
    return deleted;
}

bool Repository::clientDeleteOutdatedLocal(bool force) {
    const int64_t now = utcNow();
    bool result = false;
    for (const SmartPointer<Datum>& datum : datums) {
        const DatumExtPolicy* policy = datum->ext->policy.get();
        if (!policy)
            continue;
        bool due = false;
        bool withdraw = false;
        if (policy->localDeleteEnabled != 0) {
            if (!force && (!datum->datumUsers.empty() || datum->downloadMask != 0)) {
                // In use: the clock starts again.
                datum->updateLastAccess();
                continue;
            }
            if (policy->localDeleteTime == 0.0) {
                due = true;
                withdraw = !datum->isRemoteAvailable();
            } else if (datum->ext->access && datum->ext->access->lastAccess != 0) {
                due = hasPassed(now, datum->ext->access->lastAccess, policy->localDeleteTime);
            }
        }
        bool expired = false;
        if (policy->deadlineEnabled != 0 && datum->ext->meta && datum->ext->meta->importTime != 0 &&
            policy->deadlineTime >= 0)
            expired =
                hasPassed(now, datum->ext->meta->importTime, policy->deadlineTime + DeadlineGraceMinutes);
        if (datum->hasAnyoneAccess() && (withdraw || expired)) {
            signalAboutToDelete.send(datum.get());
            datum->denyAccessToAll();
            due = true;
            result = true;
        }
        if (due && datum->clientHasDeleteableLocalData()) {
            signalAboutToDelete.send(datum.get());
            datum->deleteLocalData();
            result = true;
        }
    }
    return result;
}

void Repository::eraseAll() {
    if (datums.empty())
        return;
    QEN_LOG_INFO << "[REPOSITORY] erasing contents";
    for (const SmartPointer<Datum>& datum : datums) {
        if (datum->ext->access)
            datum->ext->access->favorites.clear();
        signalAboutToDelete.send(datum.get());
        datum->deleteAll();
    }
}

unsigned long long Repository::determineTotalStorage() const {
    unsigned long long total = 0;
    for (const SmartPointer<Datum>& datum : datums)
        total += datum->getLocalReservedBytes();
    return total;
}

void Repository::determineTotalStorage(unsigned long long& normal, unsigned long long& favorites) const {
    normal = 0;
    favorites = 0;
    for (const SmartPointer<Datum>& datum : datums)
        (datum->hasFavoriteUsers() ? favorites : normal) += datum->getLocalReservedBytes();
}

void Repository::cleanCacheDirectoryFromStale(const char* tag) {
    if (cacheDirectory.empty() || !tag || !*tag)
        return;
    // The sweep names each entry as its directory listing does: the directory as given, one
    // separator, the name, in slashes. A referenced file in the directory is named the same way,
    // however its own path was spelt, so no referenced file is taken for stale.
    String listed = cacheDirectory;
    pathSeparatorToUnix(listed);
    if (listed.back() != '/')
        listed += '/';
    const String resolved = File::getRealPath(cacheDirectory.c_str());
    Set<String> referenced;
    auto reference = [&](const String& stored) {
        if (stored.empty())
            return;
        String path = CachePath::fromStored(stored, cacheDirectory);
        pathSeparatorToUnix(path);
        referenced.insert(path);
        String directory, name;
        File::splitFilePath(path, directory, name);
        if (CachePath::isInDirectory(path, resolved))
            referenced.insert(listed + name);
    };
    for (const SmartPointer<Datum>& datum : datums) {
        if (datum->ext->cube)
            reference(datum->ext->cube->m_cacheFilePath);
        if (datum->ext->audioData)
            reference(datum->ext->audioData->cacheFilePath);
    }
    // A removed item whose save still runs keeps writing its file until the save ends.
    for (const SmartPointer<Datum>& datum : removedDatums) {
        if (datum->ext->cube && !datum->ext->cube->m_saveJobs.empty())
            reference(datum->ext->cube->m_cacheFilePath);
    }
    const size_t deleted = Directory::cleanCacheDirectory(cacheDirectory.c_str(), tag, referenced);
    if (deleted != 0)
        QEN_LOG_INFO << "cleaned cache directory from " << deleted << " stale files";
}

void Repository::showAllHiddenData(const GUID& user) {
    for (const SmartPointer<Datum>& datum : datums) {
        if (datum->ext->access)
            datum->showAgainByUser(user);
    }
}

} // namespace qen
