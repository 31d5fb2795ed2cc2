// qen::GregorianDate: local calendar fields of the system's calendar time (signed 64-bit
// 100-ns ticks since 1601-01-01 UTC), with the short display forms and the DICOM forms, plus
// the qen::util conversions of calendar time to local time and to formatted text.
#pragma once

#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class GregorianDate {
public:
    // The zeroed date: every field 0, outside the valid range.
    GregorianDate() = default;
    // Local calendar fields of the calendar time. Ticks whose date falls outside the years 1 to
    // 9999 give the zeroed date.
    explicit GregorianDate(long long ticks);

    // Year 1600 to 2100, month 1 to 12, day 1 to 31 (the month's length is not checked).
    bool validRange() const;

    // A null language means the System's language. "de": "05.03.17", with a blank in place of
    // the year's leading zero (" 7" for 2007); others: "03/05/17".
    String formatAsShortDate(const char* language) const;
    // "de": "5. <month> 2017"; others: "<month>/5/2017", the month name translated.
    String formatAsShortTextDate(const char* language) const;
    // The short text date, then " hh:mm" unless the time is exactly midnight.
    String formatAsShortTextDateTime(const char* language) const;
    // The short text date, then " hh:mm:ss" unless the time is exactly midnight.
    String formatAsShortTextDateTimeSeconds(const char* language) const;
    // YYYYMMDD.
    String formatAsDicomDate() const;
    // Sixteen digits: year (4), month (2), day padded to 4, hour, minute, second (2 each).
    String formatAsDICOMFriendlyID() const;

    int16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};

// The translated name of month 1 to 12 in `language` (null: the System's language); empty for
// any other month.
String getMonthByName(const char* language, int month);

namespace util {

// The local calendar fields of the calendar time; the zeroed date outside the years 1 to 9999.
GregorianDate convertUTCDateTimeToLocalTime(long long ticks);
// The calendar time as local or universal time through a strftime pattern. Empty for a null
// pattern, for ticks outside the years 1 to 9999, and for results of 96 bytes or more.
String convertUTCDateTimeTo_FORMATTED_LocalTimeString(long long ticks, const char* format);
String convertUTCDateTimeTo_FORMATTED_GMTString(long long ticks, const char* format);

} // namespace util

} // namespace qen
