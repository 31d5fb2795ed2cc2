// Fuzz target for the extra data of a tapped local notification, which the desktop's notification
// service hands back as it was posted, so it is outside bytes to the client. The list window reads
// it only through this reader before it opens a tab or looks a conversation up by the GUID. The
// reader must stay inside the item, and agree with a plain reading of the first two elements:
// the kind when the first element is an integer (else kind 0 and the zero GUID), the GUID when
// the second is one (else the zero GUID).
//
// The first byte chooses the form of the rest: odd, raw bytes taken as the payload; even, an
// integer of the next 8 bytes, then (when any are left) a GUID of the next 32 bytes, then the rest
// appended raw.
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "pellix-client/inbox/qenInboxStatusItems.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 20))
        return 0;
    qen::Item payload;
    if (data[0] & 1) {
        payload.setData(data + 1, uint32_t(size - 1));
    } else {
        size_t pos = 1;
        int64_t kind = 0;
        const size_t kindBytes = std::min(size - pos, sizeof kind);
        std::memcpy(&kind, data + pos, kindBytes);
        pos += kindBytes;
        payload.addInteger(kind);
        if (pos < size) {
            qen::GUID guid;
            const size_t guidBytes = std::min(size - pos, size_t(qen::GUID::Size));
            std::memcpy(guid.data(), data + pos, guidBytes);
            pos += guidBytes;
            payload.addGUID(guid);
        }
        std::string bytes(reinterpret_cast<const char*>(payload.data()), payload.length());
        bytes.append(reinterpret_cast<const char*>(data + pos), size - pos);
        payload.setData(bytes.data(), uint32_t(bytes.size()));
    }

    const qen::NotificationPayload read = qen::readNotificationPayload(payload);
    int at = 0;
    int kind = 0;
    qen::GUID guid;
    if (payload.decodeElementAsInteger(at, kind)) {
        if (!payload.decodeElementAsGUID(at, guid))
            guid = qen::GUID();
    } else {
        kind = 0;
    }
    if (read.kind != kind || read.guid != guid)
        std::abort();
    return 0;
}
