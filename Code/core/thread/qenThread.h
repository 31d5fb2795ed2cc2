// qen::Thread: sleeping and the processor count, the two thread facts the framework asks the
// operating system for.
#pragma once

namespace qen {

class Thread {
public:
    // Suspends the calling thread for the given milliseconds.
    static void sleep(unsigned milliseconds);

    // The logical processors this process may run on; the configured count when that cannot be
    // read, and 1 when neither can.
    static unsigned getLogicalProcessorCount();
};

} // namespace qen
