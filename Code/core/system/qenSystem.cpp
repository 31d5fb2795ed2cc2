// The runtime singleton: calendar time.
#include "core/system/qenSystem.h"

#include <sys/time.h>

namespace qen {

int64_t System::getUTCDateTimeStatic() {
    timeval now;
    gettimeofday(&now, nullptr);
    return int64_t(now.tv_sec) * 10000000 + int64_t(now.tv_usec) * 10 + util::UTCEpochDeltaUnixToWindows;
}

} // namespace qen
