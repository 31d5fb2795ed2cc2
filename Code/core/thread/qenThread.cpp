// Thread utilities on Linux: nanosleep, the scheduler's affinity mask and sysconf.
#include "core/thread/qenThread.h"

#include <cerrno>
#include <ctime>
#include <sched.h>
#include <unistd.h>

namespace qen {

void Thread::sleep(unsigned milliseconds) {
    timespec remaining{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // A signal handler may cut the sleep short; sleep the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

unsigned Thread::getLogicalProcessorCount() {
    cpu_set_t available;
    CPU_ZERO(&available);
    if (sched_getaffinity(0, sizeof(available), &available) == 0) {
        int count = CPU_COUNT(&available);
        if (count > 0)
            return unsigned(count);
    }
    long configured = sysconf(_SC_NPROCESSORS_CONF);
    return configured > 0 ? unsigned(configured) : 1u;
}

} // namespace qen
