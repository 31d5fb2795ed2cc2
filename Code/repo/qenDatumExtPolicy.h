// qen::DatumExtPolicy: the server's rules for a data item (local deletion, access deadline,
// named policies such as automatic download), read from and written to the record
// "DatumExtPolicy_V2" of the repository protocol (qenRepositoryProtocol.h). The repository's
// housekeeping applies the times; the download decisions read the cached mask.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class Packet;
class ScannedRows;

class DatumExtPolicy : public Object {
    QEN_OBJECT(DatumExtPolicy)

public:
    // Download mask bits, shared with the item's download mask and the user's setting.
    static constexpr int32_t DownloadWifi = 0x1;
    static constexpr int32_t DownloadMobile = 0x2;
    // The policy names that set them.
    static constexpr const char* AutodownloadWifi = "autodownloadWifiEnabled";
    static constexpr const char* AutodownloadMobile = "autodownloadMobileEnabled";

    // Every field at its default.
    DatumExtPolicy() = default;

    // A new extension read from a record of the "DatumExtPolicy_V2" scheme, with its download
    // mask derived, or null when the packet does not fit it.
    static SmartPointer<DatumExtPolicy> createFromPacket(Packet* packet);
    // The same extension read from the record's rows under key held in memory, member by member
    // without a packet; null when the record is left to the packet (fetchRecord and
    // createFromPacket), which reads it the same.
    static SmartPointer<DatumExtPolicy> createFromRows(ScannedRows& rows, const Item& key);
    // A new record of the "DatumExtPolicy_V2" scheme; the mask is not part of it.
    SmartPointer<Packet> serialize() const;

    // Sets cachedDownloadMask from the leading string elements of `policies`; the scan stops at
    // the first element that is not a string.
    void createCachedDownloadMask();
    // Whether every field but the derived mask is equal; false for null.
    bool equals(const DatumExtPolicy* other) const;

    GUID poolGUID;
    // Minutes after the last access after which local data may be deleted.
    double localDeleteTime = 0;
    // Minutes after the import after which access ends.
    double deadlineTime = 0;
    int32_t localDeleteEnabled = 0;
    int32_t deadlineEnabled = 0;
    // Names of the policies in force, as string elements one after another.
    Item policies;
    // DownloadWifi and DownloadMobile as the policies grant them.
    int32_t cachedDownloadMask = 0;
};

} // namespace qen
