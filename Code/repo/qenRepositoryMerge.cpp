// qen::Repository: taking the server's lists into the local items. A received item merges into
// the local one of its GUID (integrateDatumMeta), a whole list adds offers and access and takes
// the user's access from what it no longer holds (mergeRemoteRepository), items nobody may see
// leave (unmergeNotAvailableDatums), and received contact lists merge into the contacts.
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "net/qenPeer.h"
#include "repo/qenDatumSync.h"
#include "repo/qenDatumUser.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryClient.h"

#include <array>
#include <deque>
#include <vector>

namespace qen {

namespace {

// Takes the remote extension when local has none; true when it did.
template <class T>
bool takeMissing(SmartPointer<T>& local, const SmartPointer<T>& remote) {
    if (!remote || local)
        return false;
    local = remote;
    return true;
}

void prefetchObject(const void* object) {
    if (object)
        __builtin_prefetch(object);
}

// The fields the merge compares of a meta and of a policy extension (of a policy up to the head
// of its policies item, which holds their length): only their lines, which need not be the
// object's first.
void prefetchMeta(const DatumExtMeta* meta) {
    if (meta)
        prefetchBytes(&meta->importFailed, &meta->importTime + 1);
}

void prefetchPolicy(const DatumExtPolicy* policy) {
    if (policy)
        prefetchBytes(&policy->poolGUID, reinterpret_cast<const char*>(&policy->policies) + 1);
}

} // namespace

Datum* Repository::integrateDatumMeta(Datum* remote) {
    if (!remote)
        return nullptr;
    return integrateInto(remote, acquireDatum(remote->datumGUID));
}

Datum* Repository::integrateInto(Datum* remote, Datum* local) {
    if (!local)
        return nullptr;
    if (local == remote)
        return local;
    DatumExtensions& mine = *local->ext;
    const DatumExtensions& theirs = *remote->ext;

    const bool newer = remote->version > local->version;
    if (newer) {
        local->finalVersion = remote->finalVersion;
        local->version = remote->version;
        local->markForUpdateInStore();
        local->flags = remote->flags;
    }
    bool changed = false;
    if (local->creatorUserGUID != remote->creatorUserGUID) {
        local->creatorUserGUID = remote->creatorUserGUID;
        changed = true;
    }
    if (local->flags != remote->flags) {
        local->flags = remote->flags;
        changed = true;
    }
    // A newer version or a later import shows an item that users had hidden again.
    if (theirs.meta && mine.meta && mine.access &&
        (mine.meta->importTime < theirs.meta->importTime || newer)) {
        mine.access->hides.clear();
        changed = true;
    }
    // What local holds stays: only missing descriptions are taken. The file set, access,
    // contact and audio data are local matters and never come from a list.
    changed |= takeMissing(mine.image, theirs.image);
    if (takeMissing(mine.cube, theirs.cube)) {
        // The server's record describes the server's volume: only its grid is kept, so no path,
        // key or stored cube of its making reaches the local cache.
        mine.cube->resetLocalState();
        changed = true;
    }
    changed |= takeMissing(mine.dicom, theirs.dicom);
    changed |= takeMissing(mine.uidIndexMap, theirs.uidIndexMap);
    changed |= takeMissing(mine.structuredReport, theirs.structuredReport);
    changed |= takeMissing(mine.thumb, theirs.thumb);
    if (theirs.presentationState &&
        (!mine.presentationState || !mine.presentationState->equals(theirs.presentationState.get()))) {
        mine.presentationState = theirs.presentationState;
        changed = true;
    }
    if (theirs.meta && (!mine.meta || mine.meta->importFailed != theirs.meta->importFailed ||
                        mine.meta->importTime != theirs.meta->importTime)) {
        mine.meta = theirs.meta;
        changed = true;
    }
    if (theirs.policy && (!mine.policy || !mine.policy->equals(theirs.policy.get()))) {
        mine.policy = theirs.policy;
        changed = true;
    }
    if (theirs.audioInfo && newer) {
        mine.audioInfo = theirs.audioInfo;
        local->markForUpdateInStore();
    } else if (changed) {
        local->markForUpdateInStore();
    }
    // A cube taken from remote still names the remote item as its owner.
    if (mine.cube)
        mine.cube->m_datum = local;

    if (usage == Usage::Import) {
        if (!mine.file) {
            mine.file = new DatumExtFile(local);
            mine.file->noFileNeeded = true;
            local->markForUpdateInStore();
        }
        if (mine.policy) {
            mine.file->poolGUID = mine.policy->poolGUID;
            mine.policy = nullptr;
            local->markForUpdateInStore();
        }
        if (!mine.meta) {
            mine.meta = new DatumExtMeta();
            mine.meta->importTime =
                internal::g_system ? internal::g_system->getUTCDateTime() : System::getUTCDateTimeStatic();
            mine.meta->importFailed = 0;
        }
    }
    return local;
}

void Repository::mergeRemoteRepository(RepositoryClient* client,
                                       UnorderedMap<GUID, SmartPointer<Datum>>& remoteItems,
                                       long long& latestImportTime, int& newCount) {
    if (!client || !client->peer) {
        QEN_LOG_ERROR << logTag() << "merge without a connected repository client";
        return;
    }
    // Access is granted to the connection's signed-in user: a list of nobody grants nothing.
    const GUID user = client->signedInUser();
    if (user == GUID()) {
        QEN_LOG_ERROR << logTag() << "merge of a list without a signed-in user";
        return;
    }
    pacsUploadPoolGUID = client->pacsUploadPoolGUID;
    sharePoolGUID = client->sharePoolGUID;
    const long long previous = latestImportTime;
    // A listed item keeps its entry of the client (addRemote finds it); only the items the list
    // lacks lose it, below. The same result as clearing every entry first, without taking and
    // giving back the client of every item on every merge. The merges of all repositories count
    // in one sequence (main thread only), so a mark left by any earlier merge never matches.
    static uint64_t lastRound = 0;
    const uint64_t round = ++lastRound;
    size_t marked = 0;
    // The listed items in the list's order. The merge of a large list waits on memory for every
    // object of every item in turn (the list's node, the listed item, its index slot, the local
    // item, their extensions, the sync record), so the item some places ahead has them fetched
    // in steps, each step reading only what an earlier one asked for, and the waits overlap.
    // Only reads: the merge itself takes the item found ahead only while that search still
    // holds, and otherwise looks it up again in order.
    // The places in flight live in a small ring: a list-long array would be allocated, cleared
    // and walked anew by every merge, and would push the objects fetched ahead out of the cache.
    const size_t count = remoteItems.size();
    constexpr size_t Step = 4;
    constexpr size_t Ring = 32;
    static_assert(Ring > 6 * Step + 1 && (Ring & (Ring - 1)) == 0, "the ring holds every place in flight");
    std::array<Datum*, Ring> listedRing{};
    std::array<Datum*, Ring> aheadRing{};
    std::array<uint64_t, Ring> foundInRing{};
    auto listedAt = [&](size_t i) -> Datum*& { return listedRing[i & (Ring - 1)]; };
    auto aheadAt = [&](size_t i) -> Datum*& { return aheadRing[i & (Ring - 1)]; };
    auto lead = remoteItems.begin();
    size_t read = 0;
    auto fetchAhead = [&](size_t i) {
        for (; read < count && read <= i + 6 * Step; ++read, ++lead) {
            listedAt(read) = lead->second.get();
            aheadAt(read) = nullptr;
        }
        if (i + 6 * Step < count) {
            if (const Datum* remote = listedAt(i + 6 * Step))
                remote->prefetchMergeFields(false);
        }
        if (i + 5 * Step < count) {
            if (const Datum* remote = listedAt(i + 5 * Step)) {
                if (m_indexedCount == datums.size())
                    m_index.prefetch(remote->datumGUID);
            }
        }
        if (i + 4 * Step < count) {
            if (const Datum* remote = listedAt(i + 4 * Step)) {
                prefetchMeta(remote->ext->meta.get());
                prefetchPolicy(remote->ext->policy.get());
                if (m_indexedCount == datums.size()) {
                    aheadAt(i + 4 * Step) = m_index.find(remote->datumGUID);
                    foundInRing[(i + 4 * Step) & (Ring - 1)] = m_index.generation();
                    if (const Datum* local = aheadAt(i + 4 * Step))
                        local->prefetchMergeFields(true);
                }
            }
        }
        if (i + 3 * Step < count) {
            Datum*& local = aheadAt(i + 3 * Step);
            const Datum* remote = listedAt(i + 3 * Step);
            // Only an item that getDatum would hand out is followed further.
            if (local && (local->datumGUID != remote->datumGUID || local->repository != this))
                local = nullptr;
            if (local) {
                if (const DatumSync* sync = local->getSync())
                    prefetchBytes(&sync->remotes, &sync->remotes + 1);
            }
            if (const DatumExtPolicy* policy = remote ? remote->ext->policy.get() : nullptr)
                prefetchObject(policy->policies.data());
        }
        if (i + 2 * Step < count) {
            if (const Datum* local = aheadAt(i + 2 * Step)) {
                const DatumExtensions& mine = *local->ext;
                prefetchMeta(mine.meta.get());
                prefetchPolicy(mine.policy.get());
                if (const DatumExtAccess* access = mine.access.get())
                    prefetchBytes(&access->users, &access->users + 1);
                if (const DatumSync* sync = local->getSync(); sync && !sync->remotes.empty())
                    prefetchObject(&sync->remotes.front());
            }
        }
        if (i + Step < count) {
            if (const Datum* local = aheadAt(i + Step)) {
                const DatumExtensions& mine = *local->ext;
                if (mine.access && !mine.access->users.empty())
                    prefetchObject(&*mine.access->users.begin());
                if (mine.policy)
                    prefetchObject(mine.policy->policies.data());
            }
        }
    };
    for (size_t i = 0; i < count; ++i) {
        fetchAhead(i);
        Datum* remote = listedAt(i);
        Datum* local = nullptr;
        // The item found ahead is the one acquireDatum would hand out when the index has not been
        // cleared since and the item passes getDatum's checks: the search is not made twice.
        if (Datum* found = aheadAt(i); found && foundInRing[i & (Ring - 1)] == m_index.generation() &&
                                       m_indexedCount == datums.size() && remote->datumGUID != GUID() &&
                                       found->datumGUID == remote->datumGUID && found->repository == this) {
            found->updateLastAcquire();
            local = integrateInto(remote, found);
        } else {
            local = integrateDatumMeta(remote);
        }
        if (!local)
            continue;
        if (local->mergeRound != round) {
            local->mergeRound = round;
            ++marked;
        }
        local->addRemote(client);
        local->grantAccess(user);
        if (const DatumExtMeta* meta = local->ext->meta.get()) {
            const long long importTime = meta->importTime;
            if (importTime > latestImportTime)
                latestImportTime = importTime;
            if (local->creatorUserGUID != user && !local->ext->presentationState && importTime > previous)
                ++newCount;
        }
    }
    // Every item of the repository is a listed one: nothing to withdraw, no walk over them all.
    if (marked == datums.size())
        return;
    for (const SmartPointer<Datum>& datum : datums) {
        if (datum->mergeRound == round)
            continue;
        datum->removeRemote(client);
        signalAboutToDelete.send(datum.get());
        datum->denyAccess(user);
    }
}

bool Repository::unmergeNotAvailableDatums() {
    const GUID zero;
    auto unavailable = [&](const Datum& datum) {
        switch (usage) {
        case Usage::Main:
        case Usage::Contacts:
            return !datum.hasAnyoneAccess() && datum.uploadMetaUserGUID == zero;
        case Usage::AudioNotes:
            return !datum.hasLocalData() && datum.downloadMetaUserGUID == zero &&
                   datum.downloadDataUserGUID == zero;
        case Usage::Import:
            return !datum.isImportAvailable();
        default:
            return false;
        }
    };
    bool removed = false;
    for (auto it = datums.begin(); it != datums.end();) {
        auto next = std::next(it);
        if (unavailable(**it)) {
            SmartPointer<Datum> datum = *it;
            signalAboutToDelete.send(datum.get());
            datum->deleteAll();
            removedDatums.splice(removedDatums.end(), datums, it);
            removed = true;
        }
        it = next;
    }
    if (!removed)
        return false;
    reindex();
    markForUpdateInStore();
    return true;
}

bool Repository::mergeContactRepository(const GUID& user, Repository* other) {
    if (!other || other == this)
        return false;
    using Place = List<SmartPointer<Datum>>::iterator;
    // The received contacts by user, in list order: a user listed twice is matched twice.
    UnorderedMap<GUID, std::deque<Place>> received;
    for (Place it = other->datums.begin(); it != other->datums.end(); ++it) {
        if (const DatumExtContact* contact = (*it)->ext->contact.get())
            received[contact->userGUID].push_back(it);
    }
    auto leaveOther = [&](Place place) {
        if ((*place)->repository == other)
            (*place)->repository = nullptr;
        other->datums.erase(place);
    };

    bool changed = false;
    bool removed = false;
    for (auto it = datums.begin(); it != datums.end();) {
        auto next = std::next(it);
        Datum* local = it->get();
        DatumExtContact* contact = local->ext->contact.get();
        auto found = contact ? received.find(contact->userGUID) : received.end();
        if (found != received.end() && !found->second.empty()) {
            const Place place = found->second.front();
            found->second.pop_front();
            const DatumExtContact& theirs = *(*place)->ext->contact;
            if (contact->userName != theirs.userName || contact->userFlags != theirs.userFlags) {
                contact->userName = theirs.userName;
                contact->userGUID = theirs.userGUID;
                contact->userFlags = theirs.userFlags;
                local->grantAccess(user);
                local->markForUpdateInStore();
                changed = true;
            } else if (local->grantAccess(user)) {
                changed = true;
            }
            leaveOther(place);
        } else {
            if (local->denyAccess(user))
                changed = true;
            if (!local->ext->access || local->ext->access->users.empty()) {
                removedDatums.splice(removedDatums.end(), datums, it);
                removed = true;
                changed = true;
            }
        }
        it = next;
    }
    if (removed)
        reindex();

    while (!other->datums.empty()) {
        SmartPointer<Datum> datum = other->datums.front();
        other->datums.pop_front();
        if (datum->repository == other)
            datum->repository = nullptr;
        if (!datum->ext->contact)
            continue;
        // A contact listed twice would make two items of one GUID, and the removal of one of
        // them would erase the store entry the other still needs.
        if (getDatum(datum->datumGUID)) {
            QEN_LOG_WARNING << datum->asLogTag(false) << "contact listed twice, second entry dropped";
            continue;
        }
        addDatum(datum.get());
        datum->grantAccess(user);
        datum->markForUpdateInStore();
        changed = true;
    }
    other->reindex();
    return changed;
}

void Repository::denyUserAccessToAllDatums(const GUID& user) {
    for (const SmartPointer<Datum>& datum : datums)
        datum->denyAccess(user);
}

} // namespace qen
