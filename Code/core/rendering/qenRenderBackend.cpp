// qen::RenderBackendBase: making a back end (its queue and worker count) and taking it down in the
// order that keeps its rows away from a released image.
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

RenderBackendBase::~RenderBackendBase() {
    // The queue first: unstarted rows are dropped and running ones finish while the image is
    // still held.
    m_taskQueue.disable();
    m_target = nullptr;
}

} // namespace qen
