// A writer that the cube cache's crash test kills: it opens the volume item from the local
// database (validating and repairing its cache file as the repository does) or makes it, then
// receives the missing cubes a few at a time while earlier ones are still being saved, writes
// the item to the database after each main-loop step that stored cubes and prints
// "committed n" for each cube n stored by that write, so the test knows what must survive.
// Usage: qen_cube_crash_writer <database> <cache directory>
#include "tools/qenCubeCrashWriter.h"
#include "core/system/qenSystem.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepository.h"

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Cubes received and not yet stored at most.
constexpr size_t InFlight = 6;

bool say(const std::string& line) {
    return ::write(STDOUT_FILENO, line.data(), line.size()) == ssize_t(line.size());
}

int run(const char* database, const char* cacheDirectory) {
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
            datum->writeToStore(key);
            if (!say(committed))
                return 1;
        }
        if (cube.m_needsRepair)
            return 1;
        std::this_thread::yield();
    }
    return say("complete\n") ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <database> <cache directory>\n", argv[0]);
        return 2;
    }
    qen::System::initialize();
    const int result = run(argv[1], argv[2]);
    qen::System::deinitialize();
    return result;
}
