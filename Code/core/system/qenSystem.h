// qen::System: the runtime singleton of the framework.
//
// So far it offers only the calendar clock that works before a System exists (the log's
// history uses it); the singleton itself, its services and the main-loop step grow here.
#pragma once

#include <cstdint>

namespace qen {

namespace util {
// 100-ns ticks from 1601-01-01 to 1970-01-01: calendar time counts from 1601 UTC.
inline constexpr int64_t UTCEpochDeltaUnixToWindows = 116444736000000000LL;
} // namespace util

class System {
public:
    // The current UTC time as 100-ns ticks since 1601-01-01, without lock or cache.
    static int64_t getUTCDateTimeStatic();
};

} // namespace qen
