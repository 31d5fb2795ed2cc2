// qen::SyncEventRows: the events of a stretch of a log built straight from the rows of one range
// scan, as the scan hands them over: no copy of the rows, no packet per record. An event is built
// here only when every row that lies between its own row and the next event's holds its key's
// bytes followed by whole texts, the form its writer leaves: then the rows a record read would
// ask for are exactly those, and each member is set from its value as that read sets it. Any
// other event is left to the record reader, with the key to read it at.
#pragma once

#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "sync-repo/qenSyncEvent.h"

#include <cstdint>
#include <vector>

namespace qen {

class SyncEventRows {
public:
    // One event row of the scan, in key order.
    struct Entry {
        // The event, when built from the rows; null when it is left to the record reader.
        SmartPointer<SyncEvent> event;
        // The event row's key, unbound, when the event is left to the record reader.
        Item key;
    };

    // eventsKey: the log's "events" key, whose one element more is an event's position.
    explicit SyncEventRows(const Item& eventsKey);

    // Forgets the entries, for the next scan.
    void clear();
    // One scanned row, in the scan's key order; eventRow tells whether it is an event's own row
    // (one element below the events key). The bytes may go away after the call.
    void add(const Item& key, const Item& value, bool eventRow);
    // A row of the event being built, below its key in the form its writer leaves (so no event
    // row), taken as add takes it: true. Anything else is left untouched for add: false.
    bool addMember(const Item& key, const Item& value);
    std::vector<Entry>& entries() { return m_entries; }

private:
    // Sets the member of the event being built, or of its message, named by the text of
    // `length` bytes at name, from its stored value.
    void setEventMember(const char* name, uint32_t length, const Item& value);
    void setMessageMember(const char* name, uint32_t length, const Item& value);
    // Leaves the event being built to the record reader.
    void giveUp();

    Item m_eventsKey;
    std::vector<Entry> m_entries;
    // The key of the event row whose rows come now, and whether its event is still being built.
    std::vector<uint8_t> m_current;
    bool m_building = false;
};

} // namespace qen
