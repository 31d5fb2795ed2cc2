// qen::Parallel: splits a data-parallel kernel over the logical processors and waits for it.
// The system singleton creates its one runner on first use; kernels start through
// qen::Parallel::Kernel::execute().
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class Parallel : public Object {
    QEN_OBJECT(Parallel)
public:
    // A data-parallel kernel: prolog chooses the number of runs, kernel runs once per index,
    // epilog follows the last run.
    class Kernel {
    public:
        virtual ~Kernel() = default;
        // Given the logical processor count; may change it.
        virtual void prolog(unsigned& count) = 0;
        virtual void kernel(unsigned index) = 0;
        virtual void epilog() {}

        // Runs this kernel through the system singleton's runner and returns when it is done:
        // true. False, with an error line, when no System exists and nothing ran.
        [[nodiscard]] bool execute();
    };

    // prolog, then kernel(index) once for every index below the count (a count of 1 runs on the
    // calling thread), then epilog. The calling thread runs indexes too while it waits, so a
    // worker task may call this without tying up a thread the runs need.
    void execute(Kernel& kernel);
};

} // namespace qen
