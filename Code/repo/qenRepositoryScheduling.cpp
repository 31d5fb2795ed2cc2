// qen::Repository: what runs each tick and in the idle time of a main-loop step. Which items may
// download their cubes (open items first, then favourites, then the rest), the sync requests of
// every item with at most one new thumbnail download per pass, the start of an audio note's
// download, and the predictive loading of the cubes the open views need next.
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "repo/qenCubePrediction.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumSync.h"
#include "repo/qenDatumUser.h"
#include "repo/qenRepository.h"

namespace qen {

namespace {

// Downloads of items that are not open run side by side up to this many, and not at all while
// an open item downloads.
constexpr int DownloadsWhenNoneOpen = 3;
constexpr int DownloadsWhileOneOpen = 1;
// Thumbnail requests start at least this far apart.
constexpr uint32_t ThumbnailSpacingMs = 100;

} // namespace

int Repository::sendDownloadRequests(const GUID&) {
    int count = 0;
    auto maintain = [&](Datum& datum, bool paused) {
        const bool active = datum.maintainDownload(paused);
        datum.downloadActive = active;
        if (active)
            ++count;
    };
    for (const SmartPointer<Datum>& datum : datums) {
        if (!datum->datumUsers.empty())
            maintain(*datum, false);
    }
    const int limit = count > 0 ? DownloadsWhileOneOpen : DownloadsWhenNoneOpen;
    for (const bool favorites : {true, false}) {
        for (const SmartPointer<Datum>& datum : datums) {
            if (datum->datumUsers.empty() && datum->hasFavoriteUsers() == favorites)
                maintain(*datum, count >= limit);
        }
    }
    return count;
}

void Repository::sendSyncRequests(const List<WeakPointer<RepositoryClient>>& clients) {
    const uint32_t now = internal::g_system ? internal::g_system->frameTime.load() : 0;
    bool allowed = uint32_t(now - lastThumbnailRequestTime) > ThumbnailSpacingMs;
    Datum* candidate = nullptr;
    for (const SmartPointer<Datum>& datum : datums) {
        // An edit ends once nothing records into the item any more: its version becomes final.
        if (!datum->finalVersion && datum->downloadMetaUserGUID == GUID() &&
            datum->uploadMetaUserGUID != GUID()) {
            bool recording = false;
            for (DatumUser* user : datum->datumUsers)
                recording |= user->DatumUser_isRecording();
            if (!recording)
                datum->increaseVersion(true);
        }
        DatumSync& sync = *datum->sync();
        const bool needs = sync.checkThumbnailRequest(allowed);
        sync.performUploadMetaRequest(clients);
        sync.performUploadDataRequest(clients);
        sync.performDownloadMetaRequest(clients);
        sync.performDownloadDataRequest(clients);
        if (!candidate && needs)
            candidate = datum.get();
    }
    if (candidate && allowed) {
        candidate->sync()->performThumbnailRequest();
        lastThumbnailRequestTime = now;
    }
}

void Repository::slotStartDownload(const GUID& datumGUID, const GUID& user) {
    Datum* datum = acquireDatum(datumGUID);
    if (!datum)
        return;
    datum->updateLastAccess();
    datum->setAllDownloadUserGUIDs(user);
}

int Repository::performPredictionLoads(bool restart) {
    DatumExtCube::CubePool* pool = DatumExtCube::g_cubepool.get();
    // No volume was ever made (the pool comes with the first), or no System runs the kernel.
    if (!pool || !internal::g_system)
        return -1;
    if (!prediction)
        prediction = std::make_unique<CubePrediction>();
    CubePrediction& state = *prediction;
    using Entry = CubePrediction::PredictionEntry;

    if (restart) {
        // Cubes predicted from now on rank before the marker, so this step's loads never evict
        // each other.
        pool->m_entries.splice(pool->m_entries.begin(), pool->m_entries, pool->m_predictionMarker);
        state.active.clear();
        state.parked.clear();
        state.cycle = 0;
        uint64_t need = 0;
        for (const SmartPointer<Datum>& datum : datums) {
            DatumExtCube* cube = datum->ext->cube.get();
            const DatumExtImage* image = datum->ext->image.get();
            if (!cube || !image)
                continue;
            bool first = true;
            for (DatumUser* user : datum->datumUsers) {
                auto* view = dynamic_cast<DatumUserView*>(user);
                if (!view)
                    continue;
                const int axis = view->DatumUserView_getAxis();
                const int slice = view->DatumUserView_getSlice();
                if (axis < 0 || axis > 2 || slice < 0 || slice >= image->extents[axis])
                    continue;
                if (first) {
                    first = false;
                    if (!cube->enableMemoryRepresentation())
                        break;
                }
                state.active.push_back(Entry{datum.get(), view, 0});
                cube->preparePrediction(view);
                need += 3 * uint64_t(view->m_cubesPerSlab) * cube->m_cubeByteSize;
            }
        }
        // Three slabs of every open view must fit.
        if (need > pool->m_memoryLimit)
            return -1;
    }

    for (;;) {
        if (state.active.empty()) {
            if (state.parked.empty())
                return -1;
            state.active.splice(state.active.end(), state.parked);
            ++state.cycle;
        }
        Entry& entry = state.active.front();
        DatumExtCube* cube = entry.datum->ext->cube.get();
        // A position at or past the cube count has nothing left; neither has an order that no
        // longer moves (its view lost its axis, or the volume its representation).
        if (!cube || entry.position >= cube->m_totalCubes) {
            state.active.pop_front();
            continue;
        }
        const uint32_t before = entry.position;
        const bool done = cube->findPredictionCube(entry.view, entry.position, state.indices);
        if (entry.position == before) {
            state.active.pop_front();
            continue;
        }
        if (!state.indices.empty()) {
            state.cube = cube;
            state.failed = false;
            internal::g_system->execute(state);
            state.cube = nullptr;
            if (state.failed) {
                state.active.clear();
                state.parked.clear();
                return -1;
            }
        }
        if (done)
            state.parked.splice(state.parked.end(), state.active, state.active.begin());
        else if (state.active.size() > 1)
            state.active.splice(state.active.end(), state.active, state.active.begin());
        return state.cycle;
    }
}

} // namespace qen
