// qen::Repository: construction, loading from the local store, the throttled writing of changed
// items, adding, acquiring and finding items, and the System's free-caches and sync-unsaved
// signals.
#include "repo/qenRepository.h"
#include "core/db/qenMemoryStore.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenRecordRows.h"
#include "repo/qenCubePrediction.h"
#include "repo/qenPoolTable.h"
#include "repo/qenRepositoryProtocol.h"
#include "repo/qenScannedRows.h"
#include "repo/qenStoredSubtreeMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <typeinfo>
#include <vector>

namespace qen {

namespace {

uint32_t frameTimeNow() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

bool isLazy(Repository::Usage::Type usage) {
    return usage == Repository::Usage::Transient || usage == Repository::Usage::AudioNotes;
}

// The record is kept in item form, one child per member: it is there and fits when both pool
// GUIDs are (a key made only as the ancestor of items holds neither).
bool holdsRepositoryRecord(const Item& key) {
    SmartPointer<Packet> record(new Packet(RepositoryProtocol::Repository, -1));
    if (!key.fetchPacket(record.get()))
        return false;
    for (const char* name : {"pacsUploadPoolGUID", "sharePoolGUID"}) {
        Item member = key;
        member.addString(name);
        const Item* value = member.fetch();
        GUID guid;
        int pos = 0;
        if (!value || !value->decodeElementAsGUID(pos, guid))
            return false;
    }
    return true;
}

// An item read from its subtree under key: the rows are read in one range walk into memory
// first, because an item's reader asks for dozens of single rows.
SmartPointer<Datum> readDatum(const Item& key, Repository* repository) {
    Store* store = key.getStore();
    if (!store)
        return nullptr;
    SmartPointer<ScannedRows> rows(new ScannedRows);
    // The item's reader takes its thumbnail's pixels over, and drops its records' packets before
    // the rows go.
    rows->holdLargeValuesApart(true);
    rows->viewMembersInPackets(true);
    rows->appendItemRows(key);
    Item local = key;
    local.setStore(rows.get());
    return Datum::createFromStore(local, repository);
}

// The children readChildren gathers before it reads them: at most this many, holding at most
// about this many bytes. Reading items in runs, rather than one between every few rows of the
// scan, keeps first the engine's code and data and then the readers' warm in the processor's
// caches for a while: a load of 10 000 items took about 6 % less time so. The bytes bound the
// memory a run of large items holds at once.
constexpr size_t ChildrenPerRun = 64;
constexpr size_t BytesPerRun = size_t(1) << 20;

// Calls read with every child of parent (its key, bound to a store holding the child's subtree up
// to the child's meta bound, as readDatum reads it, and the subtrees of the other children read in
// the same run), in key order, from one range scan of all of parent's children instead of a key
// walk and a scan per child. The rows are grouped by the child's key even where a store lists no
// row for that key itself, so such a child fails its read once, under its own key.
void readChildren(const Item& parent, const std::function<void(const Item&)>& read) {
    Store* store = parent.getStore();
    if (!store)
        return;
    const int depth = parent.depth();
    Item from = parent;
    from.reduceDepthTo(depth);
    from.setStore(nullptr);
    Item end = from;
    end.addMeta();
    SmartPointer<ScannedRows> rows(new ScannedRows);
    // Each item's reader takes its thumbnail's pixels over, and drops its records' packets before
    // the next item's rows come.
    rows->holdLargeValuesApart(true);
    rows->viewMembersInPackets(true);
    Item child;                 // the current child's key, empty before the first
    Item childEnd;              // its meta bound: rows at or past it are not the child's
    Item childAfter;            // its end bound: rows up to it are the child's subtree
    SubtreeBound childEndBound; // childEnd, compared with every row of the child
    // The children of the current run whose rows are all held, bound to the rows.
    std::vector<Item> held;
    auto readRun = [&] {
        for (const Item& local : held)
            read(local);
        held.clear();
        rows->clearRows();
    };
    auto finish = [&] {
        if (child.isEmpty())
            return;
        held.push_back(child);
        held.back().setStore(rows.get());
        child.clear();
        if (held.size() >= ChildrenPerRun || rows->heldBytes() >= BytesPerRun)
            readRun();
    };
    // read sees only the copies, so the scan is not interrupted by other uses of the store.
    store->scan(from, end, [&](const Item& key, const Item& value) {
        if (!child.isEmpty()) {
            if (childEndBound.isAbove(key)) {
                rows->append(key, value, child.length());
                return;
            }
            // Rows of the child past its meta bound (none in a store this client wrote) are
            // skipped, as the child's own read skips them.
            if (Item::compare(key, childAfter) < 0)
                return;
        }
        if (key.depth() <= depth)
            return;
        finish();
        child.setData(key.data(), key.length());
        child.reduceDepthTo(depth + 1);
        childEnd = child;
        childEnd.addMeta();
        childEndBound.reset(childEnd);
        childAfter = child;
        childAfter.addEnd();
        if (childEndBound.isAbove(key))
            rows->append(key, value);
    });
    finish();
    readRun();
}

} // namespace

String Repository::logTag() const {
    return "[REPOSITORY:" + std::to_string(datums.size()) + "] ";
}

Repository::Repository(Usage::Type usage)
    : usage(usage) {
    lastThumbnailRequestTime = frameTimeNow();
    connectSystemSignals();
}

Repository::Repository(Usage::Type usage, const Item& storeItem, const char* cacheDirectory)
    : storeItem(storeItem)
    , cacheDirectory(String(cacheDirectory ? cacheDirectory : ""))
    , usage(usage) {
    lastThumbnailRequestTime = frameTimeNow();
    connectSystemSignals();
    loadFromStore();
    // Items whose files fail their check lose their local data and download again. The lazy
    // usages hold few items in memory and check nothing here.
    if (!isLazy(usage)) {
        for (const SmartPointer<Datum>& datum : List<SmartPointer<Datum>>(datums)) {
            if (datum->ext->cube && !datum->ext->cube->validateFile())
                datum->deleteLocalData();
            if (DatumExtAudioData* audio = datum->ext->audioData.get()) {
                if (audio->validateFile())
                    audio->validateFileSize();
                else
                    datum->deleteLocalData();
            }
        }
    }
    // What nobody may see any more since the last run leaves now.
    unmergeNotAvailableDatums();
}

void Repository::connectSystemSignals() {
    if (!internal::g_system)
        return;
    internal::g_system->signalFreeCaches.connect(this, &Repository::slotFreeCaches);
    internal::g_system->signalSyncUnsaved.connect(this, &Repository::slotSyncUnsaved);
}

Repository::~Repository() {
    // The items outlive this repository when others hold them; they must not point back to it.
    for (List<SmartPointer<Datum>>* list : {&datums, &removedDatums}) {
        for (SmartPointer<Datum>& datum : *list) {
            if (datum->repository == this)
                datum->repository = nullptr;
        }
    }
    for (Datum* datum : m_writeQueue)
        datum->m_queuedIn = nullptr;
}

Item Repository::dataKey(const Item& key) const {
    Item data = key;
    data.addString("data");
    return data;
}

void Repository::loadFromStore() {
    if (!storeItem.getStore())
        return;
    if (!holdsRepositoryRecord(storeItem))
        return;
    if (isLazy(usage)) {
        Item active = storeItem;
        active.addString("active");
        const Item* value = active.fetch();
        Buffer guids;
        int pos = 0;
        if (!value || !value->decodeElementAsBuffer(pos, guids))
            return;
        // A trailing part shorter than a GUID is ignored.
        for (size_t offset = 0; offset + GUID::Size <= guids.length(); offset += GUID::Size) {
            GUID guid;
            std::memcpy(guid.data(), guids.data() + offset, GUID::Size);
            acquireDatum(guid);
        }
        return;
    }
    // The items are made during the scan, which keeps only a run of items' rows in memory at a
    // time, and added after it.
    std::vector<std::pair<Item, SmartPointer<Datum>>> read;
    readChildren(dataKey(storeItem), [&](const Item& child) {
        Item key = child;
        key.setStore(nullptr);
        read.emplace_back(std::move(key), Datum::createFromStore(child, this));
    });
    for (auto& [key, datum] : read) {
        if (!datum) {
            QEN_LOG_ERROR << logTag() << "can not retrieve datum from key: " << key.asString();
            continue;
        }
        datum->repository = nullptr;
        if (datum->datumGUID == GUID()) {
            QEN_LOG_ERROR << "malformed datum detected in database";
            continue;
        }
        if (usage == Usage::Contacts && !datum->ext->contact) {
            QEN_LOG_ERROR << datum->asLogTag(false) << "invalid contact datum detected in database";
            continue;
        }
        addDatum(datum.get());
    }
}

void Repository::markForUpdateInStore() {
    const uint32_t now = frameTimeNow();
    lastChangeTime = now;
    if (!storePending) {
        firstChangeTime = now;
        storePending = true;
    }
    signalChanged.send();
}

void Repository::markForUpdateInStore(Datum* datum) {
    if (storeItem.getStore())
        queueForWrite(datum);
    markForUpdateInStore();
}

void Repository::queueForWrite(Datum* datum) {
    if (datum->m_queuedIn == this)
        return;
    if (datum->m_queuedIn)
        datum->m_queuedIn->dequeueFromWrite(datum);
    datum->m_queuedIn = this;
    m_writeQueue.push_back(datum);
}

void Repository::dequeueFromWrite(Datum* datum) {
    for (Datum*& queued : m_writeQueue) {
        if (queued == datum) {
            queued = m_writeQueue.back();
            m_writeQueue.pop_back();
            break;
        }
    }
    datum->m_queuedIn = nullptr;
}

void Repository::positionForWrite() {
    // Items that left the list keep the positions of an earlier numbering, which no longer counts.
    static std::atomic<uint64_t> lastNumbering{0};
    m_numbering = ++lastNumbering;
    for (Datum* datum : m_writeQueue)
        datum->m_queuedIn = nullptr;
    m_writeQueue.clear();
    // The item some places ahead is asked for while this one is numbered: the walk over a large
    // list would otherwise wait on memory for each item in turn.
    auto lead = datums.begin();
    for (int ahead = 0; ahead < 8 && lead != datums.end(); ++ahead)
        ++lead;
    for (const SmartPointer<Datum>& datum : datums) {
        if (lead != datums.end()) {
            __builtin_prefetch(&(*lead)->m_writePosition, 1);
            ++lead;
        }
        datum->m_writePosition = ++m_lastPosition;
        datum->m_writeNumbering = m_numbering;
        if (datum->storeUpdatePending)
            queueForWrite(datum.get());
    }
    m_positionedCount = datums.size();
}

bool Repository::updateStore(const Item& key, bool partial) {
    if (!storePending || !key.getStore())
        return false;
    const uint32_t now = frameTimeNow();
    key.begin();
    // Also over a record that is missing or does not fit: items written below a key without
    // its record would never be loaded again.
    if (!holdsRepositoryRecord(key))
        key.storePacket(createRepositoryPacket().get());
    const Item data = dataKey(key);
    for (const SmartPointer<Datum>& datum : removedDatums) {
        Item entry = data;
        entry.addGUID(datum->datumGUID);
        entry.remove();
        // A later write of the same item must not trust what was written before the removal.
        StoredSubtreeMemory::forget(*key.getStore(), entry);
    }
    removedDatums.clear();

    bool more = false;
    // The marked items in list order. A write walks the whole list only after it changed in
    // other ways than by addDatum (a sort, a removal, an edit from outside), or for a repository
    // without a store, which queues nothing (and so keeps no order past the write).
    const bool queues = storeItem.getStore() != nullptr;
    if (!queues || m_positionedCount != datums.size())
        positionForWrite();
    std::sort(m_writeQueue.begin(), m_writeQueue.end(),
              [](const Datum* a, const Datum* b) { return a->m_writePosition < b->m_writePosition; });
    // The items that still wait move to the front as the queue is taken.
    Datum* endedAt = nullptr;
    size_t waiting = 0;
    size_t next = 0;
    while (next < m_writeQueue.size()) {
        Datum* datum = m_writeQueue[next++];
        // An item that names this repository without being in its list is not written; a mark
        // cleared by hand leaves nothing to write.
        if (datum->m_writeNumbering != m_numbering || !datum->storeUpdatePending) {
            datum->m_queuedIn = nullptr;
            continue;
        }
        if (partial && uint32_t(now - datum->lastStoreTime) < ItemRewriteMs) {
            more = true;
            m_writeQueue[waiting++] = datum;
            continue;
        }
        if (datum->datumGUID == GUID()) {
            // The mark stays; once per item is enough to find it in the log.
            if (!datum->malformedWriteLogged) {
                datum->malformedWriteLogged = true;
                QEN_LOG_ERROR << datum->asLogTag(false)
                              << "trying to write a malformed datum to the database";
            }
            m_writeQueue[waiting++] = datum;
            continue;
        }
        Item entry = data;
        entry.addGUID(datum->datumGUID);
        datum->writeToStore(entry);
        datum->storeUpdatePending = false;
        datum->lastStoreTime = now;
        datum->m_queuedIn = nullptr;
        if (partial) {
            more = true;
            endedAt = datum;
            break;
        }
    }
    m_writeQueue.erase(std::copy(m_writeQueue.begin() + next, m_writeQueue.end(), m_writeQueue.begin() + waiting),
                       m_writeQueue.end());
    if (!queues)
        forgetWriteOrder();
    if (isLazy(usage)) {
        // The items in memory, up to the one written when a partial write ended there: a later
        // pass without writes stores them all.
        std::vector<uint8_t> active;
        active.reserve(datums.size() * GUID::Size);
        for (const SmartPointer<Datum>& datum : datums) {
            if (datum->datumGUID != GUID())
                active.insert(active.end(), datum->datumGUID.data(), datum->datumGUID.data() + GUID::Size);
            if (datum.get() == endedAt)
                break;
        }
        Item activeKey = key;
        activeKey.addString("active");
        Item value;
        value.addBuffer(active.data(), uint32_t(active.size()));
        activeKey.store(value);
    }
    key.commit();
    if (!more)
        storePending = false;
    return more;
}

void Repository::processEvents() {
    const uint32_t now = frameTimeNow();
    if (storePending &&
        (uint32_t(now - firstChangeTime) > LatestWriteMs || uint32_t(now - lastChangeTime) > QuietMs)) {
        // Items that lost their last access leave before the write, which erases their entries.
        unmergeNotAvailableDatums();
        updateStore(storeItem, true);
        if (storePending) {
            firstChangeTime = now;
            lastChangeTime = now;
        }
    }
    if (!isLazy(usage))
        return;
    bool dropped = false;
    for (auto it = datums.begin(); it != datums.end();) {
        if ((*it)->shouldBeActive()) {
            ++it;
            continue;
        }
        SmartPointer<Datum> datum = *it;
        if (datum->repository == this)
            datum->repository = nullptr;
        it = datums.erase(it);
        dropped = true;
        markForUpdateInStore();
    }
    if (dropped)
        reindex();
}

void Repository::addDatum(Datum* datum) {
    if (!datum)
        return;
    // Until the first lookup there is no index: it is then made at its full size at once (see
    // getDatum), and a list that is only filled, such as a received contact list, never makes
    // one. An index grown item by item leaves a trail of freed tables, and freeing large blocks
    // makes the allocator give memory back to the system that the next list takes again.
    const bool indexed = m_index.hasTable();
    if (indexed && m_indexedCount != datums.size())
        reindex();
    // An item added again (or twice) would take a second place in the write order.
    const bool positioned = m_positionedCount == datums.size() && datum->repository != this;
    datums.push_back(SmartPointer<Datum>(datum));
    datum->repository = this;
    if (positioned) {
        datum->m_writePosition = ++m_lastPosition;
        datum->m_writeNumbering = m_numbering;
        m_positionedCount = datums.size();
    } else {
        forgetWriteOrder();
    }
    if (datum->storeUpdatePending && storeItem.getStore())
        queueForWrite(datum);
    if (indexed) {
        indexDatum(datum);
        ++m_indexedCount;
    }
    if (isLazy(usage))
        markForUpdateInStore();
}

void Repository::indexDatum(Datum* datum) const {
    m_index.emplace(datum->datumGUID, datum);
}

void Repository::reindex() const {
    // Called after any edit of datums but appending, which may have reordered it too.
    forgetWriteOrder();
    m_index.clear();
    m_index.reserve(datums.size());
    for (const SmartPointer<Datum>& datum : datums)
        indexDatum(datum.get());
    m_indexedCount = datums.size();
}

Datum* Repository::getDatum(const GUID& guid) const {
    if (m_indexedCount != datums.size())
        reindex();
    Datum* found = m_index.find(guid);
    // An item whose GUID changed since it was indexed, or that left the list, sends the lookup
    // back to the list itself.
    if (!found || (found->datumGUID == guid && found->repository == this))
        return found;
    reindex();
    return m_index.find(guid);
}

Datum* Repository::acquireDatum(const GUID& guid) {
    if (guid == GUID()) {
        QEN_LOG_ERROR << logTag() << "acquireDatum with 0-GUID called";
        return nullptr;
    }
    if (Datum* datum = getDatum(guid)) {
        datum->updateLastAcquire();
        return datum;
    }
    if (isLazy(usage) && storeItem.getStore()) {
        Item entry = dataKey(storeItem);
        entry.addGUID(guid);
        if (entry.exists()) {
            SmartPointer<Datum> datum = readDatum(entry, this);
            if (datum) {
                addDatum(datum.get());
                datum->updateLastAcquire();
                return datum.get();
            }
        }
    }
    SmartPointer<Datum> datum(new Datum);
    datum->datumGUID = guid;
    addDatum(datum.get());
    datum->markForUpdateInStore();
    datum->updateLastAcquire();
    return datum.get();
}

Datum* Repository::createDatum() {
    return acquireDatum(internal::g_system->generateGUID());
}

void Repository::acquireAll() {
    if (!storeItem.getStore())
        return;
    const Item data = dataKey(storeItem);
    const int depth = data.depth();
    Vector<GUID> guids;
    Item child;
    for (bool more = data.child(child); more; more = child.next()) {
        // The last element of the key is the item's GUID.
        Item last = child;
        last.reduceDepthTo(depth + 1);
        Item tail;
        GUID guid;
        int pos = 0;
        if (last.trail(tail) && tail.decodeElementAsGUID(pos, guid) && guid != GUID())
            guids.push_back(guid);
    }
    // Acquiring writes to the store; the walk is done first.
    for (const GUID& guid : guids)
        acquireDatum(guid);
}

Datum* Repository::getDatumByContact(const GUID& userGUID) const {
    for (const SmartPointer<Datum>& datum : datums) {
        if (datum->ext->contact && datum->ext->contact->userGUID == userGUID)
            return datum.get();
    }
    return nullptr;
}

Datum* Repository::clientGetReferencedDatumForPresentationState(const GUID& userGUID,
                                                                Datum* presentationState) const {
    if (!presentationState || !presentationState->ext->dicom || !presentationState->ext->presentationState)
        return nullptr;
    const DatumExtPresentationState& state = *presentationState->ext->presentationState;
    for (const Vector<DatumExtPresentationState::Reference>* references :
         {&state.qenReferences, &state.dicomReferences}) {
        for (const DatumExtPresentationState::Reference& reference : *references) {
            Datum* datum = getDatum(reference.datumGUID);
            if (datum && datum->ext->image && datum->ext->dicom && datum->hasAccess(userGUID))
                return datum;
        }
    }
    return nullptr;
}

SmartPointer<Packet> Repository::createRepositoryPacket() const {
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::Repository, -1));
    packet->set("pacsUploadPoolGUID", &pacsUploadPoolGUID, 1, typeid(GUID));
    packet->set("sharePoolGUID", &sharePoolGUID, 1, typeid(GUID));
    return packet;
}

void Repository::slotFreeCaches() {
    for (const SmartPointer<Datum>& datum : List<SmartPointer<Datum>>(datums))
        datum->slotFreeCaches();
}

void Repository::slotSyncUnsaved() {
    updateStore(storeItem, false);
}

} // namespace qen
