// qen::GregorianDate and the qen::util calendar-time conversions: ticks to local fields in
// chosen time zones, the valid range, the display and DICOM forms, month names, and the strftime
// formats, including ticks far outside the years the forms can hold.
#include "core/types/qenGregorianDate.h"

#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>

namespace {

using qen::GregorianDate;
using qen::String;

// Checks the conversion of tick counts to calendar fields and text in several time zones. A tick
// is 100 nanoseconds and tick 0 is the start of 1601 in UTC, so this constant is the distance from
// there to 1970. The fixture sets the process's time zone for each test and puts the old one back,
// because the conversions to local time depend on it. Rows are compared through describe, which
// turns the six date fields into one readable line. The last group of tests covers the strftime
// forms and their length limit.
constexpr long long kUnixEpoch = 116444736000000000LL;
constexpr long long kTicksPerSecond = 10000000LL;
constexpr long long k2017March5At140709 = 131331964290000000LL;

struct Fields {
    int year, month, day, hour, minute, second;
};

// Builds a date without going through ticks and without checking it, so impossible values such as
// month 13 or day 0 reach validRange and the formatters unchanged.
GregorianDate dateOf(const Fields& f) {
    GregorianDate date;
    date.year = int16_t(f.year);
    date.month = uint8_t(f.month);
    date.day = uint8_t(f.day);
    date.hour = uint8_t(f.hour);
    date.minute = uint8_t(f.minute);
    date.second = uint8_t(f.second);
    return date;
}

// Lets one comparison cover six fields and makes a failure readable. std::to_string takes the
// 8-bit fields as numbers, where streaming them would print characters.
std::string describe(const GregorianDate& d) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + " " +
           std::to_string(d.hour) + ":" + std::to_string(d.minute) + ":" + std::to_string(d.second);
}

// Every test runs in UTC unless it picks another zone; the process's zone is restored after.
class GregorianDateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The text is copied into a string at once, since the pointer from getenv may no longer be
        // valid after the setenv call in useTimeZone.
        if (const char* zone = std::getenv("TZ"))
            m_savedZone = zone;
        useTimeZone("UTC");
    }
    void TearDown() override {
        // A variable that was not set has to be removed again rather than set to an empty text,
        // because the C library treats an empty TZ differently from a missing one.
        if (m_savedZone)
            setenv("TZ", m_savedZone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // tzset makes the C library take up the new value. The reentrant local time functions are not
    // required to look at TZ themselves, so setting the variable alone could leave the earlier
    // zone in force.
    static void useTimeZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::optional<std::string> m_savedZone;
};

// --- Ticks to local fields ---

TEST_F(GregorianDateTest, ConvertsTicksToLocalFields) {
    // The rows just before 1970 demand rounding down to the second. One tick before the epoch is
    // -1 / 10000000, which integer division cuts to 0 and would show as 1970; the expected second
    // is 23:59:59 of the day before. In the zone texts the sign counts hours west of Greenwich, so
    // EST5 lies five hours behind UTC and CET-1 one hour ahead, with a second hour added in July.
    const struct {
        const char* zone;
        long long ticks;
        Fields expected;
    } rows[] = {
        {"UTC", kUnixEpoch, {1970, 1, 1, 0, 0, 0}},
        {"UTC", 0, {1601, 1, 1, 0, 0, 0}},
        {"UTC", k2017March5At140709, {2017, 3, 5, 14, 7, 9}},
        {"UTC", k2017March5At140709 + kTicksPerSecond - 1, {2017, 3, 5, 14, 7, 9}},
        {"UTC", kUnixEpoch - 1, {1969, 12, 31, 23, 59, 59}},
        {"UTC", kUnixEpoch - kTicksPerSecond / 2, {1969, 12, 31, 23, 59, 59}},
        {"UTC", kUnixEpoch - kTicksPerSecond, {1969, 12, 31, 23, 59, 59}},
        {"UTC", kUnixEpoch - kTicksPerSecond - 1, {1969, 12, 31, 23, 59, 58}},
        // Past the 32-bit time limit of 2038-01-19 03:14:07.
        {"UTC", 137919572480000000LL, {2038, 1, 19, 3, 14, 8}},
        {"UTC", 138586032000000000LL, {2040, 2, 29, 12, 0, 0}},
        {"UTC", 2650467743990000000LL, {9999, 12, 31, 23, 59, 59}},
        {"UTC", -504911232000000000LL, {1, 1, 1, 0, 0, 0}},
        // Local time: five hours behind, so the first tick is still in 1600.
        {"EST5", 0, {1600, 12, 31, 19, 0, 0}},
        {"EST5", k2017March5At140709, {2017, 3, 5, 9, 7, 9}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 138586032000000000LL, {2040, 2, 29, 13, 0, 0}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 131445504000000000LL, {2017, 7, 15, 2, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.ticks));
        useTimeZone(row.zone);
        const GregorianDate date(row.ticks);
        EXPECT_EQ(describe(date), describe(dateOf(row.expected)));
        EXPECT_EQ(describe(qen::util::convertUTCDateTimeToLocalTime(row.ticks)), describe(date));
    }
}

TEST_F(GregorianDateTest, TicksOutsideTheYearsOneTo9999GiveTheZeroedDate) {
    // The limits sit directly beside ticks that ConvertsTicksToLocalFields accepts: one tick less
    // than the start of year 1, and one second more than 9999-12-31 23:59:59.
    const long long rows[] = {
        LLONG_MIN,
        LLONG_MAX,
        LLONG_MIN + kUnixEpoch - 1, // the last tick whose shift to 1970 overflows
        -504911232000000000LL - 1,  // the last instant of year 0
        2650467744000000000LL,      // 10000-01-01
    };
    for (const long long ticks : rows) {
        SCOPED_TRACE(ticks);
        EXPECT_EQ(describe(GregorianDate(ticks)), describe(GregorianDate()));
        EXPECT_FALSE(GregorianDate(ticks).validRange());
    }
}

TEST_F(GregorianDateTest, ALocalDateBeyond9999IsZeroedEvenWhenTheUniversalOneIsNot) {
    // The tick is the last second of 9999 in UTC, which is accepted there. One hour further east
    // it is already 00:59:59 on the first day of year 10000, so the limit applies to the local
    // date.
    useTimeZone("CET-1");
    EXPECT_EQ(describe(GregorianDate(2650467743990000000LL)), describe(GregorianDate()));
}

// --- Valid range ---

TEST_F(GregorianDateTest, ValidRangeChecksYearMonthAndDayButNotTheMonthLength) {
    // The accepted years run from 1600 to 2100, both included, which is far narrower than the
    // years 1 to 9999 the tick conversion can produce. A converted date can therefore be filled in
    // and still fail this check.
    const struct {
        Fields fields;
        bool valid;
    } rows[] = {
        {{2100, 2, 31, 0, 0, 0}, true},  {{1600, 1, 1, 0, 0, 0}, true},    {{2017, 12, 31, 23, 59, 59}, true},
        {{2101, 1, 1, 0, 0, 0}, false},  {{1599, 12, 31, 0, 0, 0}, false}, {{2000, 0, 1, 0, 0, 0}, false},
        {{2000, 13, 1, 0, 0, 0}, false}, {{2000, 1, 0, 0, 0, 0}, false},   {{2000, 1, 32, 0, 0, 0}, false},
        {{0, 0, 0, 0, 0, 0}, false},
    };
    for (const auto& row : rows) {
        const GregorianDate date = dateOf(row.fields);
        SCOPED_TRACE(describe(date));
        EXPECT_EQ(date.validRange(), row.valid);
    }
}

// --- Display and DICOM forms ---

TEST_F(GregorianDateTest, FormatsShortDatesPerLanguage) {
    // The German form pads the two-digit year with a space instead of a zero: 2007 gives " 7" and
    // 2000 gives " 0". The language match is case-sensitive, so "DE" falls through to the
    // month-first form.
    const struct {
        Fields fields;
        const char* language;
        const char* expected;
    } rows[] = {
        {{2007, 3, 5, 0, 0, 0}, "de", "05.03. 7"},   {{2007, 3, 5, 0, 0, 0}, "en", "03/05/07"},
        {{2007, 3, 5, 0, 0, 0}, "fr", "03/05/07"},   {{2007, 3, 5, 0, 0, 0}, nullptr, "03/05/07"},
        {{2017, 12, 24, 0, 0, 0}, "de", "24.12.17"}, {{2017, 12, 24, 0, 0, 0}, "en", "12/24/17"},
        {{2000, 1, 1, 0, 0, 0}, "de", "01.01. 0"},   {{2000, 1, 1, 0, 0, 0}, "en", "01/01/00"},
        {{2017, 3, 5, 0, 0, 0}, "DE", "03/05/17"},
    };
    for (const auto& row : rows) {
        const GregorianDate date = dateOf(row.fields);
        SCOPED_TRACE(describe(date) + " " + (row.language ? row.language : "(null)"));
        EXPECT_EQ(date.formatAsShortDate(row.language), row.expected);
    }
}

TEST_F(GregorianDateTest, FormatsShortTextDatesWithTheMonthNameAndATimeUnlessMidnight) {
    const GregorianDate midnight = dateOf({2017, 3, 5, 0, 0, 0});
    const GregorianDate oneSecondPast = dateOf({2017, 3, 5, 0, 0, 1});
    const GregorianDate afternoon = dateOf({2017, 3, 5, 14, 7, 9});
    const GregorianDate noon = dateOf({2017, 3, 5, 12, 0, 0});
    // The month names come from the same lookup the formatters are expected to use, so this test
    // fixes the layout and not the spelling of the names.
    const String de = qen::getMonthByName("de", 3);
    const String en = qen::getMonthByName("en", 3);
    // The time is dropped when hour, minute and second are all zero, not when the shown part is
    // zero. One second past midnight therefore still gives "00:00" in the form without seconds.
    const struct {
        GregorianDate date;
        const char* language;
        String date_, dateTime, dateTimeSeconds;
    } rows[] = {
        {midnight, "de", "5. " + de + " 2017", "5. " + de + " 2017", "5. " + de + " 2017"},
        {midnight, "en", en + "/5/2017", en + "/5/2017", en + "/5/2017"},
        {midnight, nullptr, en + "/5/2017", en + "/5/2017", en + "/5/2017"},
        {oneSecondPast, "en", en + "/5/2017", en + "/5/2017 00:00", en + "/5/2017 00:00:01"},
        {afternoon, "de", "5. " + de + " 2017", "5. " + de + " 2017 14:07", "5. " + de + " 2017 14:07:09"},
        {noon, "en", en + "/5/2017", en + "/5/2017 12:00", en + "/5/2017 12:00:00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(describe(row.date) + " " + (row.language ? row.language : "(null)"));
        EXPECT_EQ(row.date.formatAsShortTextDate(row.language), row.date_);
        EXPECT_EQ(row.date.formatAsShortTextDateTime(row.language), row.dateTime);
        EXPECT_EQ(row.date.formatAsShortTextDateTimeSeconds(row.language), row.dateTimeSeconds);
    }
}

TEST_F(GregorianDateTest, FormatsDicomDatesAndSixteenDigitIdentifiers) {
    // The identifier places two zeros between month and day, which brings a four-digit year to 16
    // digits: 2017, 03, 00, 05, 14, 07, 09. With the unpadded year 987 it has 15.
    const struct {
        Fields fields;
        const char* date;
        const char* identifier;
    } rows[] = {
        {{2017, 3, 5, 14, 7, 9}, "20170305", "2017030005140709"},
        {{1999, 12, 31, 23, 59, 59}, "19991231", "1999120031235959"},
        {{2000, 1, 2, 3, 4, 5}, "20000102", "2000010002030405"},
        {{987, 1, 2, 3, 4, 5}, "09870102", "987010002030405"}, // only the DICOM date pads the year
    };
    for (const auto& row : rows) {
        const GregorianDate date = dateOf(row.fields);
        SCOPED_TRACE(describe(date));
        EXPECT_EQ(date.formatAsDicomDate(), row.date);
        EXPECT_EQ(date.formatAsDICOMFriendlyID(), row.identifier);
    }
}

using GregorianDateSystemTest = qen::test::SystemTest;

TEST_F(GregorianDateSystemTest, ANullLanguageMeansTheSystemsLanguage) {
    const GregorianDate date = dateOf({2007, 3, 5, 14, 7, 9});
    // The language is changed between calls on the same date object, so a formatter that
    // remembered the first answer would fail in the second half.
    system().language = "de";
    EXPECT_EQ(date.formatAsShortDate(nullptr), "05.03. 7");
    EXPECT_EQ(date.formatAsShortTextDateTime(nullptr), date.formatAsShortTextDateTime("de"));
    EXPECT_EQ(qen::getMonthByName(nullptr, 3), qen::getMonthByName("de", 3));
    system().language = "en";
    EXPECT_EQ(date.formatAsShortDate(nullptr), "03/05/07");
    EXPECT_EQ(date.formatAsShortTextDateTime(nullptr), date.formatAsShortTextDateTime("en"));
}

// --- Month names ---

TEST_F(GregorianDateTest, NamesEachMonthDistinctlyAndNoOtherNumber) {
    // The set drops duplicates, so twelve entries at the end mean that no two months share a name.
    std::set<String> names;
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        const String name = qen::getMonthByName("en", month);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(qen::getMonthByName(nullptr, month), name); // "en" while there is no System
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 12u);
    for (const int month : {0, 13, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(month);
        EXPECT_EQ(qen::getMonthByName("en", month), "");
    }
}

// --- strftime formats ---

TEST_F(GregorianDateTest, FormatsCalendarTimeAsLocalAndUniversalText) {
    const char* pattern = "%Y-%m-%d %H:%M:%S";
    // A tick count that cannot be converted gives an empty text in both forms. The row for tick 0
    // in EST5 shows the two forms falling into different years, 1600 and 1601.
    const struct {
        const char* zone;
        long long ticks;
        const char* local;
        const char* universal;
    } rows[] = {
        {"UTC", kUnixEpoch, "1970-01-01 00:00:00", "1970-01-01 00:00:00"},
        {"EST5", k2017March5At140709, "2017-03-05 09:07:09", "2017-03-05 14:07:09"},
        {"EST5", 0, "1600-12-31 19:00:00", "1601-01-01 00:00:00"},
        {"UTC", 138586032000000000LL, "2040-02-29 12:00:00", "2040-02-29 12:00:00"},
        {"UTC", kUnixEpoch - 1, "1969-12-31 23:59:59", "1969-12-31 23:59:59"},
        {"UTC", LLONG_MIN, "", ""},
        {"UTC", LLONG_MAX, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.ticks));
        useTimeZone(row.zone);
        EXPECT_EQ(qen::util::convertUTCDateTimeTo_FORMATTED_LocalTimeString(row.ticks, pattern), row.local);
        EXPECT_EQ(qen::util::convertUTCDateTimeTo_FORMATTED_GMTString(row.ticks, pattern), row.universal);
    }
}

TEST_F(GregorianDateTest, FormattedTextOfNinetySixBytesOrMoreOrOfANullPatternIsEmpty) {
    // The pattern is shorter than its result, because %Y grows from two characters to four: 91 + 4
    // = 95 bytes plus the closing NUL fill 96. One more character leaves no room for the NUL, and
    // the result is empty instead of cut. Both strings are named locals because the rows keep
    // pointers into them.
    const std::string fits = std::string(91, 'x') + "%Y"; // 95 bytes: the most the buffer holds
    const std::string tooLong = std::string(92, 'x') + "%Y";
    const struct {
        const char* pattern;
        std::string expected;
    } rows[] = {
        {nullptr, ""},
        {"", ""},
        {fits.c_str(), std::string(91, 'x') + "2017"},
        {tooLong.c_str(), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern ? row.pattern : "(null)");
        EXPECT_EQ(qen::util::convertUTCDateTimeTo_FORMATTED_LocalTimeString(k2017March5At140709, row.pattern),
                  row.expected);
        EXPECT_EQ(qen::util::convertUTCDateTimeTo_FORMATTED_GMTString(k2017March5At140709, row.pattern),
                  row.expected);
    }
}

} // namespace
