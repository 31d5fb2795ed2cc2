// Data-parallel kernels over the default-priority worker pool's parallel-for.
#include "core/thread/qenParallel.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenThread.h"
#include "core/thread/qenThreadPool.h"
#include "core/thread/qenWorkerPool.h"

namespace qen {

namespace {
// The pool passes back the pointer given to parallelFor, so that must be a Kernel* for this cast
// to hold.
void runIndex(void* kernel, unsigned index) {
    static_cast<Parallel::Kernel*>(kernel)->kernel(index);
}
} // namespace

bool Parallel::Kernel::execute() {
    System* system = internal::g_system;
    if (!system) {
        QEN_LOG_ERROR << "Parallel::Kernel::execute: no qen::System, kernel not run";
        return false;
    }
    system->execute(*this);
    return true;
}

void Parallel::execute(Kernel& kernel) {
    System* system = internal::g_system;
    // Unlike Kernel::execute(), this also works without a System, using the thread's processor
    // count and the global pool.
    unsigned count = system ? system->logicalProcessorCount : Thread::getLogicalProcessorCount();
    kernel.prolog(count);
    // A count of 0 from prolog skips both branches, yet epilog still runs.
    if (count == 1) {
        kernel.kernel(0);
    } else if (count > 1) {
        ThreadPool* threadPool = system ? system->threadPool : nullptr;
        WorkerPool& pool = threadPool ? threadPool->getWorkerPool(WorkerPool::DefaultPriority)
                                      : WorkerPool::global(WorkerPool::DefaultPriority);
        // Blocks until every index has finished, so epilog sees all results. With count 8 and 4
        // pool threads, 4 helpers and the caller share indexes 0 to 7.
        pool.parallelFor(count, &runIndex, &kernel);
    }
    kernel.epilog();
}

} // namespace qen
