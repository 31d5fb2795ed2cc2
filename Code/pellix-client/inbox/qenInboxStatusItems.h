// The two items that reach the list window from outside its own code: the archive's retrieve
// status, sent by the logic's query/retrieve client, and the extra data of a tapped local
// notification. Both are outside bytes, so they are read element by element through the item's
// bounded decoders and every value is checked before use. Kept free of the shell so that their
// fuzz targets can build them without the rest of the client.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class SrvInfoNode;

// What a retrieve status item says, summed over its archives.
struct QRStatusSummary {
    bool scanning = false;
    // Archives with pending retrieves or waiting for others.
    int activeArchives = 0;
    // The one active archive's name (markup-escaped), or tr("multiple-pacs") for several.
    String activeName;
    // Pending retrieves of the active archives, saturated at INT32_MAX.
    int64_t totalPending = 0;
    // Sum of the active archives' progress, each clamped to 0 to 1.
    float progressSum = 0;
    // The waiting value of the last active archive.
    int64_t waiting = 0;
    int failedArchives = 0;
    String failureName;
    int64_t totalFailures = 0;
};

// Reads the status item: the scanning integer, then one nested item of (key, value) pairs per
// archive, stopping at the first element that is not a nested item. Missing or mistyped values
// take their defaults; a negative count counts as 0; a progress that is not a number or lies
// outside 0 to 1 is clamped into it.
QRStatusSummary readQRStatus(const Item& status);

// Lines 0 (archive in use), 1 (pending retrieves), 2 (scanning) and 4 (failures) of the row from
// the status item; the row is tap-selectable exactly while it shows failures. Lines 3 and 5 are
// left to the tree builder.
void writeQRStatusLines(const Item& status, SrvInfoNode& info);

// The extra data of a tapped local notification: bit 0x2 of the kind names a conversation (the
// GUID is the contact's), bit 0x1 the inbox. A payload without these elements reads as kind 0
// and the zero GUID.
struct NotificationPayload {
    int32_t kind = 0;
    GUID guid;
};
NotificationPayload readNotificationPayload(const Item& payload);

} // namespace qen
