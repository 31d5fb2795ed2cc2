// vtkQenMultiThreader: the threader under the program's threaded image filters. It spawns no
// threads: one execution runs its pieces as runs of one task on an embedded qen::TaskQueue,
// whose workers are the framework's pooled worker threads, while the caller blocks.
#pragma once

#include "core/thread/qenTaskQueue.h"

#include <vtkObject.h>

// The work of one piece; receives the address of a vtkQenMultiThreader::ThreadInfo.
using vtkQenThreadFunctionType = void (*)(void*);

class vtkQenMultiThreader : public vtkObject {
public:
    static vtkQenMultiThreader* New();
    vtkTypeMacro(vtkQenMultiThreader, vtkObject);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    // What each piece receives, built afresh on the worker's stack for every run.
    struct ThreadInfo {
        int ThreadID;        // 0..NumberOfThreads-1
        int NumberOfThreads; // the threader's count when the piece runs
        void* UserData;      // the data given with the method
    };

    static constexpr int MinThreads = 1;
    static constexpr int MaxThreads = 64;

    // Clamps into 1..64; the modification time changes only when the stored count does.
    virtual void SetNumberOfThreads(int count);
    virtual int GetNumberOfThreadsMinValue() { return MinThreads; }
    virtual int GetNumberOfThreadsMaxValue() { return MaxThreads; }
    virtual int GetNumberOfThreads() { return this->NumberOfThreads; }

    // Stores the piece function and its data; not a modification of the threader.
    void SetSingleMethod(vtkQenThreadFunctionType method, void* data);
    // Runs NumberOfThreads pieces on worker threads and returns when all have ended. The caller
    // runs no piece itself unless the queue refuses them (no System): then it runs them all in
    // turn. Without a method it reports an error and runs nothing.
    void SingleMethodExecute();

protected:
    // The count starts at the logical processor count that qen::System recorded.
    vtkQenMultiThreader();
    // Drops what is pending and waits for running workers before the queue goes.
    ~vtkQenMultiThreader() override;

private:
    vtkQenMultiThreader(const vtkQenMultiThreader&) = delete;
    void operator=(const vtkQenMultiThreader&) = delete;

    int NumberOfThreads;
    vtkQenThreadFunctionType SingleMethod = nullptr;
    void* SingleData = nullptr;
    // A concurrent worker queue at default priority (no high-priority bit).
    static constexpr uint32_t QueueFlags = 0x402;
    qen::TaskQueue Queue{QueueFlags, 0};
};
