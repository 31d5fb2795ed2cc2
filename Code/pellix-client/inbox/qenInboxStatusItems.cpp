// The retrieve status item into the inbox's status lines, and the tapped notification's payload.
#include "pellix-client/inbox/qenInboxStatusItems.h"

#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/types/qenObject.h"
#include "pellix-client/inbox/qenSrvInfoNode.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qen {

namespace {

// One archive's pairs, with the defaults for what is absent.
struct Archive {
    String name = "Unknown";
    int64_t pending = 0;
    float percent = 0;
    int64_t failures = 0;
    int64_t waiting = 0;
};

int64_t notNegative(int64_t value) {
    return value < 0 ? 0 : value;
}

// The sum saturated at the largest int, the widest count a status text shows.
int64_t addCount(int64_t total, int64_t count) {
    return total > INT32_MAX - count ? INT32_MAX : total + count;
}

// A progress value from outside: anything but a number between 0 and 1 is pulled into that range.
float clampedProgress(double value) {
    if (!(value >= 0))
        return 0; // also NaN
    if (value > 1)
        return 1;
    return float(value);
}

// Reads the pairs of one archive. A key that is not a text, or a value of another type than its
// key's, is stepped over; an element that is not valid ends the archive.
Archive readArchive(const Item& pairs) {
    Archive a;
    const int end = int(pairs.length());
    int pos = 0;
    while (pos < end) {
        String key;
        if (!pairs.decodeElementAsString(pos, key)) {
            const int before = pos;
            if (pairs.decodeSkipElement(pos) == before)
                break;
            continue;
        }
        if (pos >= end)
            break;
        const int valueStart = pos;
        int64_t number = 0;
        double real = 0;
        String text;
        if (key == "pacsName") {
            if (pairs.decodeElementAsString(pos, text))
                a.name = text;
        } else if (key == "pendingRetrieves") {
            if (pairs.decodeElementAsInteger(pos, number))
                a.pending = notNegative(number);
        } else if (key == "totalPercent") {
            if (pairs.decodeElementAsFloat(pos, real))
                a.percent = clampedProgress(real);
        } else if (key == "totalFails") {
            if (pairs.decodeElementAsInteger(pos, number))
                a.failures = notNegative(number);
        } else if (key == "waitingForOthers") {
            if (pairs.decodeElementAsInteger(pos, number))
                a.waiting = number;
        }
        if (pos == valueStart && pairs.decodeSkipElement(pos) == valueStart)
            break;
    }
    return a;
}

} // namespace

QRStatusSummary readQRStatus(const Item& status) {
    QRStatusSummary s;
    int pos = 0;
    int64_t scanning = 0;
    if (status.decodeElementAsInteger(pos, scanning))
        s.scanning = scanning != 0;
    Item pairs;
    while (status.decodeElementAsSubItemExternalBuffer(pos, pairs)) {
        const Archive a = readArchive(pairs);
        if (a.pending != 0 || a.waiting != 0) {
            ++s.activeArchives;
            s.activeName =
                s.activeArchives == 1 ? util::escapeMarkup(a.name) : String(Object::tr("multiple-pacs"));
            s.totalPending = addCount(s.totalPending, a.pending);
            s.progressSum += a.percent;
            s.waiting = a.waiting;
        }
        if (a.failures != 0) {
            ++s.failedArchives;
            s.failureName =
                s.failedArchives == 1 ? util::escapeMarkup(a.name) : String(Object::tr("multiple-pacs"));
            s.totalFailures = addCount(s.totalFailures, a.failures);
        }
    }
    return s;
}

void writeQRStatusLines(const Item& status, SrvInfoNode& info) {
    const QRStatusSummary s = readQRStatus(status);

    if (s.waiting == 0)
        info.setLine(0, "");
    else
        info.setLine(0, String::formatTranslated("qr-pacs-inuse", "s", s.activeName.c_str()).c_str());

    if (s.totalPending == 0) {
        info.setLine(1, "");
    } else {
        // The mean progress of the active archives, as a whole percentage.
        const double percent = double(s.progressSum / float(s.activeArchives)) * 100.0;
        const int shown = int(std::lround(percent));
        if (s.totalPending == 1)
            info.setLine(
                1,
                String::formatTranslated("qr-pending-retrieve", "sd", s.activeName.c_str(), shown).c_str());
        else
            info.setLine(1, String::formatTranslated("qr-pending-retrieves-plural", "dsd",
                                                     int(s.totalPending), s.activeName.c_str(), shown)
                                .c_str());
    }

    info.setLine(2, s.scanning ? Object::tr("scanning") : "");

    if (s.totalFailures == 0) {
        info.setLine(4, "");
        info.m_tappable = false;
    } else {
        String line = util::color2escape(ColorPreset::WhiteRed);
        if (s.totalFailures == 1)
            line += String::formatTranslated("qr-failure", "s", s.failureName.c_str());
        else
            line += String::formatTranslated("qr-failure-plural", "ds", int(s.totalFailures),
                                             s.failureName.c_str());
        info.setLine(4, line.c_str());
        info.m_tappable = true;
    }
}

NotificationPayload readNotificationPayload(const Item& payload) {
    NotificationPayload p;
    int pos = 0;
    int kind = 0;
    if (!payload.decodeElementAsInteger(pos, kind))
        return p;
    p.kind = kind;
    GUID guid;
    if (payload.decodeElementAsGUID(pos, guid))
        p.guid = guid;
    return p;
}

} // namespace qen
