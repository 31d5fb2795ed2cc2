// qen::RenderBackendBase: making a back end (its queue and worker count), handing a draw's rows to
// the queue (or running them here when it refuses them), and taking the back end down in the order
// that keeps its rows away from a released image.
#include "core/rendering/qenRenderBackend.h"

#include "core/system/qenSystem.h"
#include "core/thread/qenThread.h"

#include <climits>

namespace qen {

RenderBackendBase::RenderBackendBase(RendererSoftware* renderer)
    : m_taskQueue(TaskQueueFlags, 0)
    , m_renderer(renderer) {
    // Fixed now: the number of bands of this back end never follows later changes of the count.
    System* system = internal::g_system;
    const unsigned processors = system ? system->logicalProcessorCount : Thread::getLogicalProcessorCount();
    m_workerCount = int(std::clamp<unsigned>(processors, 1, INT_MAX));
}

void RenderBackendBase::pushOrRunHere(Task* task, unsigned runs) {
    // Held across the push: a refused task is deleted by the queue unless someone else holds it.
    const SmartPointer<Task> held(task);
    if (m_taskQueue.pushN(runs, task, 0))
        return;
    // After the rows queued before, which may still be running if the System went meanwhile.
    m_taskQueue.wait();
    m_taskQueue.runHere(runs, task, 0);
}

RenderBackendBase::~RenderBackendBase() {
    // The queue first: unstarted rows are dropped and running ones finish while the image is
    // still held.
    m_taskQueue.disable();
    m_target = nullptr;
}

} // namespace qen
