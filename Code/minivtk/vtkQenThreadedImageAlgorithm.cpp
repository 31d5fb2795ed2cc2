// vtkQenThreadedImageAlgorithm: output allocation, the split into pieces and the piece runs.
#include "minivtk/vtkQenThreadedImageAlgorithm.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenThreadPool.h"
#include "core/thread/qenWorkerPool.h"
#include "minivtk/vtkQenMultiThreader.h"
#include "minivtk/vtkQenOutputWindow.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkPointData.h>
#include <vtkStreamingDemandDrivenPipeline.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

// What every piece of one execution reads; lives on the calling thread's stack.
struct vtkQenThreadedImageAlgorithm::Execution {
    // The pieces share this one block and read it concurrently, so nothing here may change once
    // they have started; what differs between them arrives in the ThreadInfo.
    vtkQenThreadedImageAlgorithm* filter;
    vtkInformation* request;
    vtkInformationVector** inputVector;
    vtkInformationVector* outputVector;
    // Indexed by port, then by connection; the entry of a port without connections is a null
    // pointer.
    vtkImageData*** inData;
    vtkImageData** outData;
    int extent[6];
};

vtkQenThreadedImageAlgorithm::vtkQenThreadedImageAlgorithm()
    : QenThreader(vtkQenMultiThreader::New()) {
    // The base class's count is overwritten here and handed back to the threader on each
    // execution, so a later change of NumberOfThreads takes effect at the next data pass.
    this->NumberOfThreads = this->QenThreader->GetNumberOfThreads();
    this->EnableSMP = false;
    vtkQenOutputWindow::Install();
}

vtkQenThreadedImageAlgorithm::~vtkQenThreadedImageAlgorithm() {
    // Gives up the reference taken by New in the constructor; pointers handed out by
    // GetQenThreader are borrowed and end with the filter.
    this->QenThreader->Delete();
}

bool vtkQenThreadedImageAlgorithm::BeginPieces(vtkInformation*, vtkInformationVector**, vtkInformationVector*,
                                               vtkImageData***, vtkImageData**, const int*) {
    return true;
}

int vtkQenThreadedImageAlgorithm::RequestData(vtkInformation* request, vtkInformationVector** inputVector,
                                              vtkInformationVector* outputVector) {
    // The image arrays the pieces receive: one list of connections per input port, one image
    // per output port, filled by the library's preparation step.
    const size_t inputPorts = size_t(this->GetNumberOfInputPorts());
    std::vector<std::vector<vtkImageData*>> inputs(inputPorts);
    // Holds raw pointers into the vectors of `inputs`, so neither `inputs` nor its inner vectors
    // may be resized after the loop has filled them.
    std::vector<vtkImageData**> inputLists(inputPorts, nullptr);
    for (int port = 0; port < int(inputPorts); ++port) {
        inputs[size_t(port)].assign(size_t(inputVector[port]->GetNumberOfInformationObjects()), nullptr);
        if (!inputs[size_t(port)].empty())
            inputLists[size_t(port)] = inputs[size_t(port)].data();
    }
    std::vector<vtkImageData*> outputs(size_t(this->GetNumberOfOutputPorts()), nullptr);
    // A filter without output ports succeeds at once, with neither BeginPieces nor EndPieces
    // called.
    if (outputs.empty())
        return 1;
    this->PrepareImageData(inputVector, outputVector, inputLists.data(), outputs.data());

    Execution execution{this, request, inputVector, outputVector, inputLists.data(), outputs.data(), {}};
    vtkInformation* outInfo = outputVector->GetInformationObject(0);
    // The extent requested from the first output decides the split; without a request the extent
    // of its allocated image serves instead.
    if (outInfo->Has(vtkStreamingDemandDrivenPipeline::UPDATE_EXTENT()))
        outInfo->Get(vtkStreamingDemandDrivenPipeline::UPDATE_EXTENT(), execution.extent);
    else if (outputs[0])
        outputs[0]->GetExtent(execution.extent);
    else
        return 1;

    const int* e = execution.extent;
    // An axis is empty when its maximum lies below its minimum, as in 0 to -1. BeginPieces is then
    // skipped by the short circuit below, yet EndPieces still runs, so an override of EndPieces
    // cannot count on BeginPieces having been called.
    const bool empty = e[1] < e[0] || e[3] < e[2] || e[5] < e[4];
    if (!empty &&
        this->BeginPieces(request, inputVector, outputVector, execution.inData, execution.outData, e)) {
        // Must come before the runners are used, because RunPiecesShared reads its piece count
        // back from the threader.
        this->QenThreader->SetNumberOfThreads(this->NumberOfThreads);
        const int runners = this->ChoosePieceRunners(e);
        if (runners != 0) {
            this->RunPiecesShared(execution, runners);
        } else {
            this->QenThreader->SetSingleMethod(&vtkQenThreadedImageAlgorithm::RunPiece, &execution);
            this->QenThreader->SingleMethodExecute();
        }
    }
    this->EndPieces();
    return 1;
}

int vtkQenThreadedImageAlgorithm::ChoosePieceRunners(const int*) {
    return 0;
}

void vtkQenThreadedImageAlgorithm::RunPiecesShared(Execution& execution, int runners) {
    // The threader's count, as the threader's own pieces would see it.
    const int pieces = this->QenThreader->GetNumberOfThreads();
    // Passed to the pool by address, as is the execution, so this frame has to outlive the last
    // piece.
    struct Shared {
        Execution* execution;
        int pieces;
    } shared{&execution, pieces};
    // Captures nothing, so it converts to a plain function pointer; its state comes through the
    // argument. It builds the same ThreadInfo the threader would, which lets RunPiece serve both
    // ways of running.
    auto runOne = [](void* argument, unsigned piece) {
        const auto* s = static_cast<const Shared*>(argument);
        vtkQenMultiThreader::ThreadInfo info{int(piece), s->pieces, s->execution};
        RunPiece(&info);
    };
    const qen::System* system = qen::internal::g_system;
    qen::WorkerPool& pool = system && system->threadPool
                                ? system->threadPool->getWorkerPool(qen::WorkerPool::DefaultPriority)
                                : qen::WorkerPool::global(qen::WorkerPool::DefaultPriority);
    // The caller counts as one runner, so the pool is told one less: 4 and -4 both give 3 workers,
    // 1 and -1 give none. Adding 1 before negating keeps the smallest int from overflowing.
    if (runners < 0)
        pool.parallelForAwake(unsigned(pieces), runOne, &shared, unsigned(-(runners + 1)));
    else
        pool.parallelFor(unsigned(pieces), runOne, &shared, unsigned(runners - 1));
}

void vtkQenThreadedImageAlgorithm::RunPiece(void* threadInfo) {
    const auto* info = static_cast<const vtkQenMultiThreader::ThreadInfo*>(threadInfo);
    auto* execution = static_cast<Execution*>(info->UserData);
    vtkQenThreadedImageAlgorithm* filter = execution->filter;
    int part[6];
    // The split may yield fewer parts than pieces were asked for. With 3 parts, pieces 0 to 2 work
    // and the rest return without looking at `part`.
    const int parts = filter->SplitExtent(part, execution->extent, info->ThreadID, info->NumberOfThreads);
    if (info->ThreadID >= parts)
        return;
    if (part[1] < part[0] || part[3] < part[2] || part[5] < part[4])
        return;
    // An exception must not leave a worker task; a filter that can fail handles it itself, this
    // only keeps the process alive and says which piece was lost.
    try {
        // Pieces call this on the same filter object at the same time, so an override should write
        // output only inside its part and keep scratch data per ThreadID.
        filter->ThreadedRequestData(execution->request, execution->inputVector, execution->outputVector,
                                    execution->inData, execution->outData, part, info->ThreadID);
    } catch (const std::exception& error) {
        // The failure stops here: other pieces carry on and RequestData still returns 1.
        QEN_LOG_ERROR << "[VTK] " << filter->GetClassName() << ": piece " << info->ThreadID
                      << " failed: " << error.what();
    } catch (...) {
        QEN_LOG_ERROR << "[VTK] " << filter->GetClassName() << ": piece " << info->ThreadID << " failed";
    }
}

vtkIdType vtkQenThreadedImageAlgorithm::ExtentPoints(const int extent[6]) {
    vtkIdType points = 1;
    // Each factor is widened before subtracting and clamped at 0. Without the clamp, two axes of 5
    // to 2 would give -2 times -2, a count of 4 for an empty extent.
    for (int axis = 0; axis < 3; ++axis)
        points *= std::max<vtkIdType>(0, vtkIdType(extent[2 * axis + 1]) - extent[2 * axis] + 1);
    return points;
}

void vtkQenThreadedImageAlgorithm::ZeroExtent(vtkImageData* image, const int extent[6]) {
    vtkDataArray* scalars = image ? image->GetPointData()->GetScalars() : nullptr;
    if (!scalars || scalars->GetDataType() == VTK_BIT)
        return;
    int whole[6], part[6];
    image->GetExtent(whole);
    for (int axis = 0; axis < 3; ++axis) {
        // Clips each axis to the image: 0 to 9 against 4 to 20 leaves 4 to 9, and an axis with no
        // overlap ends the call with nothing written.
        part[2 * axis] = std::max(extent[2 * axis], whole[2 * axis]);
        part[2 * axis + 1] = std::min(extent[2 * axis + 1], whole[2 * axis + 1]);
        if (part[2 * axis + 1] < part[2 * axis])
            return;
    }
    auto* base = static_cast<unsigned char*>(scalars->GetVoidPointer(0));
    const vtkIdType pixelBytes = vtkIdType(scalars->GetDataTypeSize()) * scalars->GetNumberOfComponents();
    // Strides come from the whole image, not the clipped part, since the rows lie in memory at the
    // image's full width.
    const vtkIdType rowPixels = vtkIdType(whole[1]) - whole[0] + 1;
    const vtkIdType slicePixels = rowPixels * (vtkIdType(whole[3]) - whole[2] + 1);
    // The array may be shorter than the extent says; nothing is written past its end.
    const vtkIdType arrayBytes = scalars->GetNumberOfTuples() * pixelBytes;
    const vtkIdType rowBytes = (vtkIdType(part[1]) - part[0] + 1) * pixelBytes;
    for (int z = part[4]; z <= part[5]; ++z) {
        for (int y = part[2]; y <= part[3]; ++y) {
            // With an image of 0 to 9, 0 to 4, 0 to 2 and 2-byte pixels, the row starting at x 3,
            // y 2, z 1 begins at (50 + 20 + 3) * 2 = byte 146.
            const vtkIdType first =
                ((z - whole[4]) * slicePixels + (y - whole[2]) * rowPixels + part[0] - whole[0]) * pixelBytes;
            // A row that would cross the end is skipped whole, not shortened: 8 bytes from 146
            // need an array of at least 154.
            if (first + rowBytes <= arrayBytes)
                std::memset(base + first, 0, size_t(rowBytes));
        }
    }
}

void vtkQenThreadedImageAlgorithm::PrintSelf(ostream& os, vtkIndent indent) {
    this->Superclass::PrintSelf(os, indent);
    // Prints the threader's address, not its settings.
    os << indent << "Threader: " << this->QenThreader << "\n";
}
