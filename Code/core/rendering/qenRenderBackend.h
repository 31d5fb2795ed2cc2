// qen::RenderBackendBase: what every software back end shares — the target image, a concurrent
// task queue of its own, the switches that decide how a draw's rows run, the worker count and the
// owning renderer — and async, which hands a draw's rows to that queue as bands. The pixel work
// of each target format is the template qen::RenderBackendGeneric (qenRenderBackendGeneric.h);
// qen::RendererSoftware makes, rebinds and deletes the back ends.
#pragma once

#include "core/media/qenImage.h"
#include "core/rendering/qenRect.h"
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenMath.h"
#include "core/types/qenSmartPointer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace qen {

class RendererSoftware;
class TextureSoftware;

class RenderBackendBase {
public:
    // Flags of the back end's queue: concurrent, so the bands of one draw run side by side.
    static constexpr uint32_t TaskQueueFlags = TaskQueue::Concurrent | 0x2;

    // Drops the queued rows that have not started and waits for the running ones, then releases
    // the target: no row can write into an image that is gone.
    virtual ~RenderBackendBase();
    RenderBackendBase(const RenderBackendBase&) = delete;
    RenderBackendBase& operator=(const RenderBackendBase&) = delete;

    // The four draws of a target format. They run on the renderer's thread, read the tint and
    // clip from the tops of the renderer's stacks and hand their pixel work to async.
    virtual void drawClear(const Float4& colour) = 0;
    virtual void drawRect(const Rect& rect) = 0;
    virtual void drawTextureInternal(TextureSoftware* texture, const Rect& destination, const Rect& source,
                                     int orientation) = 0;
    virtual void drawFilledPolygon(int count, const Float2* points) = 0;

    // Runs rowFunction(r) for r = 0 .. rows-1: inline and in order when serial; otherwise as one
    // queued task (single-task switch) or as min(worker count, rows) bands of contiguous rows, one
    // queued execution each. Neither waits nor pushes a barrier: each draw decides that itself.
    // Queued rows run later on the pool, so the function must own what it reads (or the draw
    // waits), and it is called from several threads at once. When the queue refuses the task (it
    // has logged why: no System runs it), the rows run here before async returns, after whatever
    // was queued earlier, so a draw is never lost.
    template <class F>
    void async(int rows, F rowFunction);

    // The two task shapes of async; the caller pushes them. A whole-range task runs every row in
    // order in each execution; a band task's execution i runs rows [i*rows/bands,
    // (i+1)*rows/bands) in order.
    template <class F>
    static Task* makeWholeRangeTask(int rows, F rowFunction);
    template <class F>
    static Task* makeBandTask(int rows, int bands, F rowFunction);

    Image* getTarget() const { return m_target.get(); }
    TaskQueue& getTaskQueue() { return m_taskQueue; }
    int getWorkerCount() const { return m_workerCount; }
    RendererSoftware* getRenderer() const { return m_renderer; }
    // Rows inline on the calling thread; set only around a text draw, after the queue is idle.
    void setSerial(bool serial) { m_serial = serial; }
    // All rows of a draw as one task.
    void setSingleTask(bool singleTask) { m_singleTask = singleTask; }

protected:
    // No target yet; the worker count is the system's logical processor count now (at least 1).
    explicit RenderBackendBase(RendererSoftware* renderer);

    // Queues `runs` executions of the task; when the queue refuses them, waits for the rows queued
    // before and runs the executions on this thread.
    void pushOrRunHere(Task* task, unsigned runs);

    SmartPointer<Image> m_target;
    TaskQueue m_taskQueue;
    bool m_serial = false;
    bool m_singleTask = false;
    int m_workerCount = 1;
    RendererSoftware* m_renderer = nullptr;

private:
    friend class RendererSoftware;
};

template <class F>
Task* RenderBackendBase::makeWholeRangeTask(int rows, F rowFunction) {
    auto run = [rows, rowFunction = std::move(rowFunction)](TaskContext&) {
        for (int r = 0; r < rows; ++r)
            rowFunction(r);
    };
    return new TaskQueue::LambdaTask<decltype(run)>(std::move(run));
}

template <class F>
Task* RenderBackendBase::makeBandTask(int rows, int bands, F rowFunction) {
    auto run = [rows, bands, rowFunction = std::move(rowFunction)](TaskContext& context) {
        // 64-bit products: a tall target times many workers must not overflow.
        const int64_t index = context.index;
        const int first = int(index * rows / bands);
        const int last = int((index + 1) * rows / bands);
        for (int r = first; r < last; ++r)
            rowFunction(r);
    };
    return new TaskQueue::LambdaTask<decltype(run)>(std::move(run));
}

template <class F>
void RenderBackendBase::async(int rows, F rowFunction) {
    if (m_serial) {
        for (int r = 0; r < rows; ++r)
            rowFunction(r);
        return;
    }
    if (rows < 1)
        return;
    if (m_singleTask) {
        pushOrRunHere(makeWholeRangeTask(rows, std::move(rowFunction)), 1);
        return;
    }
    const int bands = std::min(m_workerCount, rows);
    pushOrRunHere(makeBandTask(rows, bands, std::move(rowFunction)), unsigned(bands));
}

} // namespace qen
