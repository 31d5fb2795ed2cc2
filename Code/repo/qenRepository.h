// qen::Repository: the data items of one kind of use, in insertion order, kept in the local store
// under one key. A repository made without a store item keeps its items in memory only; the
// contact list client hands out such repositories, which the messaging logic merges into its own.
//
// Store layout below storeItem: the record "Repository" (the two pool GUIDs, written once when the
// key is first made), "data"/datumGUID with one item's subtree each, and for the lazy usages 7
// and 8 "active", one buffer of the 32-byte GUIDs of the items in memory.
//
// Changed items are written throttled: one item per processEvents once 1000 ms passed without a
// change or 5000 ms after the first one; slotSyncUnsaved writes everything at once. Main thread
// only.
//
// The other jobs of the class live in files of their own: the merges of server and contact lists
// (qenRepositoryMerge.cpp), housekeeping and storage (qenRepositoryHousekeeping.cpp), download,
// sync and prediction scheduling (qenRepositoryScheduling.cpp) and the patient suggestions
// (qenRepositorySuggestions.cpp).
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumIndex.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qen {

class CubePrediction;
class Packet;
class PoolTable;
class RepositoryClient;

class Repository : public Object {
    QEN_OBJECT(Repository)

public:
    // Selects the behaviour that differs between repositories.
    struct Usage {
        enum Type : int32_t {
            Import = 1,
            Main = 3,
            Contacts = 4,
            // 7 behaves as AudioNotes except that unmerging never removes an item.
            Transient = 7,
            AudioNotes = 8,
        };
    };
    // Store writing: a partial pass waits this long after the last change, or this long after
    // the first, and passes over an item written less than ItemRewriteMs ago.
    static constexpr uint32_t QuietMs = 1000;
    static constexpr uint32_t LatestWriteMs = 5000;
    static constexpr uint32_t ItemRewriteMs = 5000;

    // A repository without a store.
    explicit Repository(Usage::Type usage);
    // A repository kept under storeItem, its cache files in cacheDirectory (null for none):
    // loads the items and drops the local data of those whose files fail their check (not for
    // the lazy usages 7 and 8).
    Repository(Usage::Type usage, const Item& storeItem, const char* cacheDirectory);
    // Writes nothing: the owner calls slotSyncUnsaved first.
    ~Repository() override;

    // Fills datums from the store (only the "active" items for usages 7 and 8). Items that
    // cannot be read, with a zero GUID, or contacts without a contact extension are logged and
    // left in the store.
    void loadFromStore();
    // Notes a change that must reach the store (the first one since the last write starts the
    // write's clock) and sends signalChanged.
    void markForUpdateInStore();
    // The same for a change of the item, which names this repository and is marked: it also
    // waits in the write queue. Items call it through their own mark.
    void markForUpdateInStore(Datum* datum);
    // Writes pending changes below key: every marked item, or with partial only the first one
    // not written in the last ItemRewriteMs. True while marked items remain.
    bool updateStore(const Item& key, bool partial);
    // The per-tick step: throttled writing, and for usages 7 and 8 dropping the items that
    // need not stay in memory (their store entries stay).
    void processEvents();

    // Appends the item (duplicates are kept) and makes this its repository. Null is ignored.
    void addDatum(Datum* datum);
    // The first item with that GUID, or null.
    Datum* getDatum(const GUID& guid) const;
    // The item, read from the store (usages 7 and 8) or made new and marked; null with an error
    // line for a zero GUID.
    Datum* acquireDatum(const GUID& guid);
    // A new item with a fresh GUID.
    Datum* createDatum();
    // Acquires every item kept in the store.
    void acquireAll();
    // The first item whose contact extension names the user, or null.
    Datum* getDatumByContact(const GUID& userGUID) const;
    // The image item a presentation state refers to that the user may see, or null.
    Datum* clientGetReferencedDatumForPresentationState(const GUID& userGUID, Datum* presentationState) const;
    // Record "Repository" with the two pool GUIDs.
    SmartPointer<Packet> createRepositoryPacket() const;
    // The lookup by GUID follows addDatum and the removals of this class by itself; code that
    // edits datums directly calls this afterwards (a changed item count is noticed anyway).
    void reindex() const;

    // Merges (qenRepositoryMerge.cpp).
    // Takes a received item into the local one of its GUID (made when missing) without losing
    // local state: files, keys, access, audio data and contacts stay local. The local item, or
    // null (with an error line) for a zero GUID or no item.
    Datum* integrateDatumMeta(Datum* remote);
    // Merges the completed list of the client: every listed item is integrated, offered through
    // the client and granted to its signed-in user; items not listed lose that user's access
    // (announced first). latestImportTime rises to the latest import seen; newCount grows by the
    // items imported after the previous latest time that the user neither made nor are
    // presentation states. Nothing is merged without a client signed in as a user.
    void mergeRemoteRepository(RepositoryClient* client, UnorderedMap<GUID, SmartPointer<Datum>>& remoteItems,
                               long long& latestImportTime, int& newCount);
    // Moves the items nobody may see any more (by usage) to removedDatums after deleting their
    // local data and files; true when it removed any.
    bool unmergeNotAvailableDatums();
    // Takes a received contact list (a storeless repository, emptied by the call) into this one
    // for the user: renamed contacts keep their items, missing ones lose the user (and leave when
    // nobody is left), new ones are added. True when anything changed.
    bool mergeContactRepository(const GUID& user, Repository* other);
    // The user leaves every item's users and favourites; nothing is removed here.
    void denyUserAccessToAllDatums(const GUID& user);

    // Housekeeping and storage (qenRepositoryHousekeeping.cpp). Deletions go through the
    // extensions' own checks: only files directly in the cache directory are ever deleted.
    // Sorts datums stably: items without a last access first, then the most recent first.
    void sortByAccessTime();
    // Sorts datums stably: the latest import first, items without meta extension last.
    void sortByInverseImportTime();
    // Deletes the volumes of the least recently accessed items that nothing holds open (not of
    // favourites unless allowed) until bytes are freed; true when it deleted any.
    bool clientDeleteLeastUsedBySize(long long bytes, bool includeFavorites);
    // Deletes the local data of the idle items beyond the keep most recently accessed; true
    // when it deleted any.
    bool clientDeleteLeastUsedByNumber(int keep);
    // Applies the policies' local-delete times and deadlines; force includes items in use. True
    // when it withdrew access or deleted data.
    bool clientDeleteOutdatedLocal(bool force);
    // Deletes the local data and files of every item and clears every favourite mark.
    void eraseAll();
    // Bytes held locally by all items, and split into items without and with favourite users.
    unsigned long long determineTotalStorage() const;
    void determineTotalStorage(unsigned long long& normal, unsigned long long& favorites) const;
    // Deletes the tag's cache files that no item references (the file of a running save counts
    // as referenced).
    void cleanCacheDirectoryFromStale(const char* tag);
    // Every item the user had hidden shows again.
    void showAllHiddenData(const GUID& user);

    // Scheduling (qenRepositoryScheduling.cpp).
    // One step of every item's download: open items first, then favourites, then the rest; while
    // an open item downloads, the others pause, else the first three run. The number of items
    // whose download runs.
    int sendDownloadRequests(const GUID& user);
    // Finalises edited items, runs every item's sync requests through the first client and
    // starts at most one thumbnail download, at least 100 ms after the last.
    void sendSyncRequests(const List<WeakPointer<RepositoryClient>>& clients);
    // Starts the item's download of meta and audio data on behalf of the user.
    void slotStartDownload(const GUID& datumGUID, const GUID& user);
    // The System's idle work: loads one batch of the cubes the open views need next. restart
    // begins a main-loop step. The cycle, or -1 when there is nothing (more) to do.
    int performPredictionLoads(bool restart);

    // A patient the metadata form offers while the user types (qenRepositorySuggestions.cpp).
    struct Suggestion {
        explicit Suggestion(DatumExtDICOM* dicom);
        String familyName;
        String givenName;
        String patientID;
        String birthDate;
        String patientSex;
        // Not owned.
        DatumExtDICOM* dicom;
    };
    // Replaces out by the distinct patients whose description holds every typed word among the
    // items the user may see, newest import first (datums is left in that order).
    void findSuggestions(Vector<Suggestion>& out, const GUID& user, const String& text);
    // The DICOM extension of the first item of the same patient and study description, or null.
    DatumExtDICOM* findSimiliarStudy(DatumExtDICOM* dicom) const;

    // The System's free-caches signal: every item frees its volume's memory.
    void slotFreeCaches();
    // The System's sync-unsaved signal: writes every marked item now.
    void slotSyncUnsaved();

    Usage::Type getUsage() const { return usage; }
    const List<SmartPointer<Datum>>& getDatums() const { return datums; }

    // In insertion order.
    List<SmartPointer<Datum>> datums;
    // Items taken out of datums whose store entries the next store update erases.
    List<SmartPointer<Datum>> removedDatums;
    // An item applied a change of its volume's voxels; the views showing it redraw.
    Signal<void(Datum*)> signalNeedRerender;
    // An item's download started or stopped.
    Signal<void()> signalDownloadChanged;
    // A change of an item or of the list that must reach the store.
    Signal<void()> signalChanged;
    // An item's local data are about to be deleted, its access withdrawn or the item removed.
    Signal<void(Datum*)> signalAboutToDelete;
    // The server's storage pools, consulted when an item deletes its files; null when none is
    // attached.
    SmartPointer<PoolTable> poolTable;
    // Frame-clock ms of the last thumbnail request; the construction time at first.
    uint32_t lastThumbnailRequestTime = 0;
    // Key of the repository in the local store; empty without a store.
    Item storeItem;
    // Directory of the items' cache files; empty when none is given. Only files in it are ever
    // created, opened or deleted on an item's behalf.
    String cacheDirectory;
    Usage::Type usage;
    // The JPEG quality of cubes coded for upload: set only while an upload runs, -1 otherwise
    // (the quality then follows the modality).
    int32_t cubeQualityOverride = -1;
    // The signed-in user; written by the application logic after every merge of the server list.
    GUID currentUserGUID;
    // An item's automatic download uses its policy's bits ANDed with this mask.
    int32_t autoDownloadMask = 0;
    // Changes wait to be written; frame-clock ms of the first change since the last completed
    // write and of the latest change.
    bool storePending = false;
    uint32_t firstChangeTime = 0;
    uint32_t lastChangeTime = 0;
    // The server's pools for PACS uploads and for sharing; zero until the server names them.
    GUID pacsUploadPoolGUID;
    GUID sharePoolGUID;
    // The state of the predictive loading; made by its first call.
    std::unique_ptr<CubePrediction> prediction;

private:
    // "[REPOSITORY:<item count>] ", the start of the repository's log lines.
    String logTag() const;
    // The common part of both constructors.
    void connectSystemSignals();
    // storeItem/"data", and below it the key of one item.
    Item dataKey(const Item& key) const;
    // Adds the item to the GUID index unless an earlier one holds its GUID.
    void indexDatum(Datum* datum) const;
    // integrateDatumMeta's work once local, the item acquireDatum handed out for remote's GUID,
    // is known.
    Datum* integrateInto(Datum* remote, Datum* local);

    // The write queue holds the marked items, each once, in no order (a repository without a
    // store queues none). A write takes them in the list's order instead of walking the whole
    // list for its marks: while m_positionedCount is the size of datums, its items carry
    // positions of the numbering m_numbering in list order, and an item of another numbering is
    // not in the list. An item's m_queuedIn names the repository whose queue holds it.
    // Puts the item into this queue, out of another's.
    void queueForWrite(Datum* datum);
    // Takes the item out of this queue.
    void dequeueFromWrite(Datum* datum);
    // Numbers the items in list order and queues every marked one: the walk a write makes when
    // the list changed in other ways than by addDatum.
    void positionForWrite();
    // The positions no longer follow the list; the next write numbers it anew.
    void forgetWriteOrder() const { m_positionedCount = NotPositioned; }
    friend class Datum;

    // First item of each GUID; rebuilt when datums changed behind this class's back.
    mutable DatumIndex m_index;
    mutable size_t m_indexedCount = 0;
    // The write queue and the numbering of the list (see queueForWrite).
    static constexpr size_t NotPositioned = SIZE_MAX;
    std::vector<Datum*> m_writeQueue;
    mutable size_t m_positionedCount = NotPositioned;
    uint64_t m_numbering = 0;
    uint64_t m_lastPosition = 0;
};

} // namespace qen
