// qen::GregorianDate and the calendar-time conversions: ticks to Unix seconds, the C library's
// reentrant local and universal time conversions, and the display and DICOM forms.
#include "core/types/qenGregorianDate.h"

#include "core/system/qenSystem.h"

#include <cstring>
#include <ctime>

namespace qen {

namespace {

// Calendar time before 1970 and after 2038 must convert as well as any other.
static_assert(sizeof(time_t) >= 8, "calendar conversions need a 64-bit time_t");

constexpr int64_t kTicksPerSecond = 10000000;

// The broken-down local (or universal) time of the calendar time. False when the ticks lie so
// far out that the shift to 1970 overflows, when the C library cannot convert them, or when
// the year falls outside 1 to 9999: the fields and every four-digit form would be wrong there.
bool toCalendarFields(long long ticks, bool local, tm& fields) {
    int64_t sinceUnixEpoch;
    if (__builtin_sub_overflow(int64_t(ticks), util::UTCEpochDeltaUnixToWindows, &sinceUnixEpoch))
        return false;
    // Rounded down, not toward zero: an instant before 1970 lies in the second that began
    // before it, so 1969-12-31 23:59:59.5 must not read as 1970-01-01 00:00:00.
    int64_t wholeSeconds = sinceUnixEpoch / kTicksPerSecond;
    if (sinceUnixEpoch % kTicksPerSecond < 0)
        --wholeSeconds;
    const time_t seconds = time_t(wholeSeconds);
    if (!(local ? localtime_r(&seconds, &fields) : gmtime_r(&seconds, &fields)))
        return false;
    const long year = long(fields.tm_year) + 1900;
    return year >= 1 && year <= 9999;
}

// The System's language stands in for a null language; "en" before the System exists.
const char* resolveLanguage(const char* language) {
    if (language)
        return language;
    if (const System* system = internal::g_system)
        return system->language.c_str();
    return "en";
}

bool isGerman(const char* language) {
    return std::strcmp(language, "de") == 0;
}

String formatted(long long ticks, const char* format, bool local) {
    tm fields;
    if (!format || !toCalendarFields(ticks, local, fields))
        return String();
    char text[96];
    // 0 both for an empty result and for one that does not fit, whose bytes are then undefined.
    const size_t length = std::strftime(text, sizeof text, format, &fields);
    return String(text, length);
}

} // namespace

GregorianDate::GregorianDate(long long ticks) {
    tm fields;
    if (!toCalendarFields(ticks, true, fields))
        return;
    year = int16_t(fields.tm_year + 1900);
    month = uint8_t(fields.tm_mon + 1);
    day = uint8_t(fields.tm_mday);
    hour = uint8_t(fields.tm_hour);
    minute = uint8_t(fields.tm_min);
    second = uint8_t(fields.tm_sec);
}

bool GregorianDate::validRange() const {
    return year >= 1600 && year <= 2100 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

String GregorianDate::formatAsShortDate(const char* language) const {
    if (isGerman(resolveLanguage(language)))
        return String::format("%02d.%02d.%2d", day, month, year % 100);
    return String::format("%02d/%02d/%02d", month, day, year % 100);
}

String GregorianDate::formatAsShortTextDate(const char* language) const {
    language = resolveLanguage(language);
    const String monthName = getMonthByName(language, month);
    if (isGerman(language))
        return String::format("%d. %s %d", day, monthName.c_str(), year);
    return String::format("%s/%d/%d", monthName.c_str(), day, year);
}

String GregorianDate::formatAsShortTextDateTime(const char* language) const {
    String text = formatAsShortTextDate(language);
    if (hour || minute || second)
        text += String::format(" %02d:%02d", hour, minute);
    return text;
}

String GregorianDate::formatAsShortTextDateTimeSeconds(const char* language) const {
    String text = formatAsShortTextDate(language);
    if (hour || minute || second)
        text += String::format(" %02d:%02d:%02d", hour, minute, second);
    return text;
}

String GregorianDate::formatAsDicomDate() const {
    return String::format("%04d%02d%02d", year, month, day);
}

String GregorianDate::formatAsDICOMFriendlyID() const {
    return String::format("%02d%02d%04d%02d%02d%02d", year, month, day, hour, minute, second);
}

String getMonthByName(const char* language, int month) {
    static const char* const keys[] = {"month-jan", "month-feb", "month-mar", "month-apr",
                                       "month-may", "month-jun", "month-jul", "month-aug",
                                       "month-sep", "month-oct", "month-nov", "month-dec"};
    if (month < 1 || month > 12)
        return String();
    return Object::tr_l(resolveLanguage(language), keys[month - 1]);
}

namespace util {

GregorianDate convertUTCDateTimeToLocalTime(long long ticks) {
    return GregorianDate(ticks);
}

String convertUTCDateTimeTo_FORMATTED_LocalTimeString(long long ticks, const char* format) {
    return formatted(ticks, format, true);
}

String convertUTCDateTimeTo_FORMATTED_GMTString(long long ticks, const char* format) {
    return formatted(ticks, format, false);
}

} // namespace util

} // namespace qen
