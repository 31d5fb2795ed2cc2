// A writer that the cube cache's crash test has kill itself: it opens the volume item from the
// local database (validating and repairing its cache file as the repository does) or makes it,
// then receives the missing cubes a few at a time while earlier ones are still being saved, writes
// the item to the database after each main-loop step that stored cubes and prints "committed n"
// for each cube n stored by that write, so the test knows what must survive. Once it has announced
// as many cubes as it was asked to, it prints "dying <point>" and kills itself (SIGKILL) at the
// next such point (qenCubeCrashWriter.h): a crash at a point it chose, however slowly the machine
// runs it. To die halfway through a record it takes over pwritev, through which the cache file's
// records reach the file (qenCacheFileStream.cpp).
// Usage: qen_cube_crash_writer <database> <cache directory> <cubes> <point>
#include "tools/qenCubeCrashWriter.h"
#include "core/system/qenSystem.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepository.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace {

// Cubes received and not yet stored at most.
constexpr size_t InFlight = 6;

bool say(const std::string& line) {
    return ::write(STDOUT_FILENO, line.data(), line.size()) == ssize_t(line.size());
}

[[noreturn]] void die(qen::test::CrashPoint point) {
    say(std::string("dying ") + qen::test::CrashPointNames[int(point)] + "\n");
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

// Set when the next record written is torn: half of it reaches the file, then the process dies.
std::atomic<bool> g_tearNextRecord{false};
// Rounds of the main loop; a torn write waits for two more before the process dies.
std::atomic<uint64_t> g_rounds{0};

// Kills the process at `point` once `cubes` were announced.
struct Crash {
    size_t cubes;
    qen::test::CrashPoint point;
    size_t announced = 0;

    void at(qen::test::CrashPoint reached) const {
        if (reached != point || announced < cubes)
            return;
        if (point == qen::test::CrashPoint::Writing)
            g_tearNextRecord = true;
        else
            die(point);
    }
};

using PwritevFunction = ssize_t (*)(int, const iovec*, int, off_t);

ssize_t tornOrWhole(PwritevFunction real, int fd, const iovec* vectors, int count, off_t offset) {
    if (!g_tearNextRecord.exchange(false))
        return real(fd, vectors, count, offset);
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += vectors[i].iov_len;
    // The first half of the record's bytes, piece by piece.
    std::vector<iovec> half;
    for (int i = 0, left = int(total / 2); i < count && left > 0; ++i) {
        const size_t take = std::min(vectors[i].iov_len, size_t(left));
        half.push_back({vectors[i].iov_base, take});
        left -= int(take);
    }
    real(fd, half.data(), int(half.size()), offset);
    const uint64_t seen = g_rounds.load();
    while (g_rounds.load() < seen + 2)
        std::this_thread::yield();
    die(qen::test::CrashPoint::Writing);
}

} // namespace

// The cache file writes its records through pwritev alone.
extern "C" ssize_t pwritev(int fd, const iovec* vectors, int count, off_t offset) {
    static const auto real = reinterpret_cast<PwritevFunction>(dlsym(RTLD_NEXT, "pwritev"));
    return tornOrWhole(real, fd, vectors, count, offset);
}
extern "C" ssize_t pwritev64(int fd, const iovec* vectors, int count, off_t offset) {
    static const auto real = reinterpret_cast<PwritevFunction>(dlsym(RTLD_NEXT, "pwritev64"));
    return tornOrWhole(real, fd, vectors, count, offset);
}

namespace {

int run(const char* database, const char* cacheDirectory, Crash& crash) {
    using namespace qen;
    SmartPointer<SQLiteStore> store(new SQLiteStore(database, true, nullptr));
    if (!store->good())
        return 1;
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
    repository->cacheDirectory = cacheDirectory;
    const Item key = test::crashVolumeKey(store.get());
    SmartPointer<Datum> datum = Datum::createFromStore(key, repository.get());
    if (!datum) {
        datum = new Datum();
        datum->datumGUID = test::crashVolumeGUID();
        datum->ext->image =
            test::imageExtension(test::CrashVolumeEdge, test::CrashVolumeEdge, test::CrashVolumeEdge, 104);
        repository->addDatum(datum.get());
        datum->ext->cube = new DatumExtCube(datum.get());
    } else {
        repository->addDatum(datum.get());
    }
    DatumExtCube& cube = *datum->ext->cube;
    if (cube.m_totalCubes != test::CrashVolumeCubes)
        return 1;
    if (cube.hasFile())
        cube.validateFile();
    if (!cube.enableMemoryRepresentation())
        return 1;
    datum->writeToStore(key);
    if (!say("ready\n"))
        return 1;

    std::vector<uint8_t> flags(cube.m_cubeFlags.begin(), cube.m_cubeFlags.end());
    while (cube.m_storedCubeCount < cube.m_totalCubes) {
        if (cube.m_saveJobs.size() < InFlight) {
            Vector<unsigned> next;
            cube.getNextCubeAndMarkAsPending(int(InFlight - cube.m_saveJobs.size()), next);
            for (unsigned index : next) {
                const std::string payload = test::crashCubePayload(index);
                if (!cube.receivedCubeDataPacket(
                        test::cubePacket(index, test::crashCubeCoding(index), payload).get()))
                    return 1;
            }
            crash.at(test::CrashPoint::Received);
        }
        internal::g_system->processEvents(0);
        std::string committed;
        for (uint32_t i = 0; i < cube.m_totalCubes; ++i) {
            const bool stored = cube.m_cubeFlags[i] & DatumExtCube::FlagStored;
            if (stored && !(flags[i] & DatumExtCube::FlagStored))
                committed += "committed " + std::to_string(i) + "\n";
            flags[i] = cube.m_cubeFlags[i];
        }
        if (!committed.empty()) {
            crash.at(test::CrashPoint::Stored);
            datum->writeToStore(key);
            crash.at(test::CrashPoint::Written);
            if (!say(committed))
                return 1;
            crash.announced += size_t(std::count(committed.begin(), committed.end(), '\n'));
            crash.at(test::CrashPoint::Announced);
        }
        if (cube.m_needsRepair)
            return 1;
        ++g_rounds;
        crash.at(test::CrashPoint::Writing);
        std::this_thread::yield();
    }
    return say("complete\n") ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    int point = -1;
    for (int i = 0; argc == 5 && i < int(std::size(qen::test::CrashPointNames)); ++i)
        if (std::strcmp(argv[4], qen::test::CrashPointNames[i]) == 0)
            point = i;
    if (point < 0) {
        std::fprintf(
            stderr,
            "usage: %s <database> <cache directory> <cubes> writing|received|stored|written|announced\n",
            argv[0]);
        return 2;
    }
    Crash crash{size_t(std::strtoul(argv[3], nullptr, 10)), qen::test::CrashPoint(point)};
    qen::System::initialize();
    const int result = run(argv[1], argv[2], crash);
    qen::System::deinitialize();
    return result;
}
