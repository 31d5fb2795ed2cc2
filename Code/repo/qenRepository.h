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
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenDatum.h"

#include <cstdint>

namespace qen {

class Packet;
class PoolTable;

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
    // write's clock) and sends signalChanged. Items call it through their own mark.
    void markForUpdateInStore();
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

private:
    // The common part of both constructors.
    void connectSystemSignals();
    // storeItem/"data", and below it the key of one item.
    Item dataKey(const Item& key) const;
    // Adds the item to the GUID index unless an earlier one holds its GUID.
    void indexDatum(Datum* datum) const;

    // First item of each GUID; rebuilt when datums changed behind this class's back.
    mutable UnorderedMap<GUID, Datum*> m_index;
    mutable size_t m_indexedCount = 0;
};

} // namespace qen
