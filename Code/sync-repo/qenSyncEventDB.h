// qen::SyncEventDB: an append-only log of sync events under one key of an item store, addressed
// by signed 64-bit positions. It is a thin view that owns nothing but its key: every operation
// goes straight to the store, so views on one key may be made wherever they are needed.
//
// Keys under the base key B: B/"startPosition" and B/"endPosition" (integers: the first position
// still held, one past the last written), B/"events"/p (the item form of the event's packet, its
// position being p) and B/"events"/p/"data" (the item form of its message's packet).
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "sync-repo/qenSyncEvent.h"

#include <cstdint>

namespace qen {

class ScannedRows;
using SyncEventList = List<SmartPointer<SyncEvent>>;

class SyncEventDB {
public:
    // Copies the key, which must be bound to its store.
    explicit SyncEventDB(const Item& key);

    // Stores 0 as start and end; events already present stay.
    void initialize() const;
    // The start, or -1 with an error line when it cannot be read.
    int64_t begin() const;
    // The end, or -1 with an error line when it cannot be read.
    int64_t end() const;

    // The event stored at the key (its position the key's last element), with its message when
    // one is stored; null when none can be read.
    SmartPointer<SyncEvent> getEventAt(const Item& key) const;
    SmartPointer<SyncEvent> getEventAt(int64_t position) const;
    // Up to count events below `before`, nearest first, each put at the front of the list, so
    // the new ones end ascending before what the list held. Gaps are skipped.
    void getRecentEvents(int64_t before, int64_t count, SyncEventList& list) const;
    // The events at from <= p < to, appended in position order; gaps are skipped.
    void getEventsRange(int64_t from, int64_t to, SyncEventList& list) const;

    // Stores the event and its message at the event's position, replacing what was there, in one
    // transaction. An event without message is refused (false, error line, nothing stored).
    bool storeEvent(SyncEvent* event) const;
    // Rewrites the one row that holds the status of the message stored at p. For an event read
    // back whole this leaves the rows storeEvent of it with the new status would leave, without
    // removing and writing its other rows again.
    void storeMessageStatus(int64_t position, int32_t status) const;
    void overwriteEndPosition(int64_t position) const;
    // overwriteEndPosition for a caller whose transaction has stored a row below this log's key,
    // so the key is stored (as every stored key's ancestors are): the end's row is written
    // without looking for its parent.
    void overwriteEndPositionOfStoredLog(int64_t position) const;
    // Stores the event at the end and moves the end on, in one transaction; the event keeps its
    // new position. False, with the end's error line and nothing stored, on a log without end.
    bool appendEvent(SyncEvent* event) const;
    // What the caller's transaction already knows of the end: its value when read or written in
    // it (-1 when not), and whether an append in it wrote the end's row. The append starts at a
    // known end without reading it again and leaves the new end here.
    // A caller that read the end in its transaction sets `read`: the end's row is stored, and so
    // is its parent, as every stored key's ancestors are, so the append's write of the new end
    // need not look for the parent either.
    struct KnownEnd {
        int64_t position = -1;
        bool written = false;
        bool read = false;
    };
    // storeEvent and appendEvent for a caller that holds a transaction around them and never
    // rolls back to a level between its own and theirs: the same rows in the same order, without
    // a savepoint of their own, whose every touched page the engine would copy once more.
    bool storeEventInTransaction(SyncEvent* event) const;
    bool appendEventInTransaction(SyncEvent* event, KnownEnd* known = nullptr) const;
    // Drops the events from the start up to p (one range removal) and makes p the start; a p
    // below the start only moves the start back.
    void removeEventsBefore(int64_t position) const;
    // Drops the event at p with its message.
    void removeEventAt(int64_t position) const;

    const Item& getKey() const { return m_key; }

private:
    // The rows storeEventInTransaction writes: one look at the greatest key below the end of the
    // event's subtree tells whether the event's key and its parent are stored, where Item::store
    // would read each of them.
    void storeEventAtItsPosition(SyncEvent* event) const;
    // The event's members and its message's subtree, written anew below the stored event's key.
    void storeEventRecords(const Item& key, SyncEvent* event) const;
    // getEventAt(key), reading the records from rows (the key's store) when given.
    static SmartPointer<SyncEvent> readEvent(const Item& key, ScannedRows* rows);
    Item child(const char* name) const;
    Item eventKey(int64_t position) const;
    bool readPosition(const char* name, int64_t& out) const;
    void writePosition(const char* name, int64_t position) const;

    Item m_key;
};

} // namespace qen
