// vtkQenMultiThreader: one execution is one task pushed NumberOfThreads times on the embedded
// queue; each run builds its ThreadInfo from the run's execution index.
#include "minivtk/vtkQenMultiThreader.h"

#include "core/system/qenSystem.h"
#include "core/thread/qenThread.h"
#include "core/types/qenSmartPointer.h"

#include <vtkObjectFactory.h>

#include <algorithm>

vtkStandardNewMacro(vtkQenMultiThreader);

namespace {

int clampThreads(long long count) {
    return int(
        std::clamp<long long>(count, vtkQenMultiThreader::MinThreads, vtkQenMultiThreader::MaxThreads));
}

} // namespace

vtkQenMultiThreader::vtkQenMultiThreader() {
    const qen::System* system = qen::internal::g_system;
    // Without a System no piece could run anyway; the count still follows the machine.
    const unsigned processors =
        system ? system->logicalProcessorCount : qen::Thread::getLogicalProcessorCount();
    this->NumberOfThreads = clampThreads(processors);
}

vtkQenMultiThreader::~vtkQenMultiThreader() {
    this->Queue.disable();
}

void vtkQenMultiThreader::SetNumberOfThreads(int count) {
    const int clamped = clampThreads(count);
    if (clamped == this->NumberOfThreads)
        return;
    this->NumberOfThreads = clamped;
    this->Modified();
}

void vtkQenMultiThreader::SetSingleMethod(vtkQenThreadFunctionType method, void* data) {
    this->SingleMethod = method;
    this->SingleData = data;
}

void vtkQenMultiThreader::SingleMethodExecute() {
    if (!this->SingleMethod) {
        vtkErrorMacro(<< "No single method set!");
        return;
    }
    // The count and method are read here, on the caller's thread: pieces see the values of this
    // execution even if the owner changes them for the next one.
    const int count = this->NumberOfThreads;
    const vtkQenThreadFunctionType method = this->SingleMethod;
    void* const data = this->SingleData;
    auto run = [count, method, data](qen::TaskContext& context) {
        ThreadInfo info{int(context.index), count, data};
        method(&info);
    };
    const qen::SmartPointer<qen::Task> task(new qen::TaskQueue::LambdaTask<decltype(run)>(run));
    if (this->Queue.pushN(unsigned(count), task.get(), 0)) {
        this->Queue.wait();
        return;
    }
    // Refused (the queue has logged why): the pieces run here in turn, so the filter's output is
    // never left unwritten.
    this->Queue.runHere(unsigned(count), task.get(), 0);
}

void vtkQenMultiThreader::PrintSelf(ostream& os, vtkIndent indent) {
    this->Superclass::PrintSelf(os, indent);
    os << indent << "Thread Count: " << this->NumberOfThreads << "\n";
}
