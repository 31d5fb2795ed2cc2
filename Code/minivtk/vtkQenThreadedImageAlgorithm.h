// vtkQenThreadedImageAlgorithm: the base of the program's threaded image filters. Its data pass
// splits the output update extent with the filter's SplitExtent and runs ThreadedRequestData on
// each part as a piece of a vtkQenMultiThreader (framework worker threads, caller waiting), or,
// when the filter chooses so for an execution, on the calling thread together with idle pooled
// workers; the library's own threader and its SMP path are never used.
#pragma once

#include <vtkThreadedImageAlgorithm.h>

class vtkQenMultiThreader;

class vtkQenThreadedImageAlgorithm : public vtkThreadedImageAlgorithm {
public:
    vtkTypeMacro(vtkQenThreadedImageAlgorithm, vtkThreadedImageAlgorithm);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    // The threader that runs this filter's pieces.
    vtkQenMultiThreader* GetQenThreader() const { return this->QenThreader; }

protected:
    // Takes the piece count from a new threader (the logical processor count), switches SMP off
    // and installs the log bridge.
    vtkQenThreadedImageAlgorithm();
    ~vtkQenThreadedImageAlgorithm() override;

    // Allocates the outputs for their update extents, then runs NumberOfThreads pieces.
    int RequestData(vtkInformation* request, vtkInformationVector** inputVector,
                    vtkInformationVector* outputVector) override;

    // Called on the calling thread after the outputs are allocated and before the pieces run;
    // false runs no piece. The default runs them.
    virtual bool BeginPieces(vtkInformation* request, vtkInformationVector** inputVector,
                             vtkInformationVector* outputVector, vtkImageData*** inData,
                             vtkImageData** outData, const int extent[6]);
    // Called on the calling thread after every piece has ended (or none ran).
    virtual void EndPieces() {}

    // How this execution's NumberOfThreads pieces run, asked after BeginPieces agreed: 0 (the
    // default) hands every piece to the threader's workers while the caller waits; n >= 1 runs
    // them on the calling thread together with at most n - 1 pooled workers, each drawing the
    // next piece until none is left; -n does the same with at most n - 1 workers that are awake
    // at that moment (watching for work after their last job), waking none that sleeps. The
    // pieces and their parts are the same either way.
    virtual int ChoosePieceRunners(const int extent[6]);

    // Writes zero bytes into the extent of the image's scalars, clipped to the image's extent: what
    // a piece that cannot compute leaves behind. Bit scalars pack several pixels into one byte that
    // neighbouring pieces share, so they are left alone here; a filter zeroes them before its pieces.
    static void ZeroExtent(vtkImageData* image, const int extent[6]);
    // The number of points of an extent, 0 when it is empty along any axis.
    static vtkIdType ExtentPoints(const int extent[6]);

private:
    vtkQenThreadedImageAlgorithm(const vtkQenThreadedImageAlgorithm&) = delete;
    void operator=(const vtkQenThreadedImageAlgorithm&) = delete;

    struct Execution;
    static void RunPiece(void* threadInfo);
    // Runs the pieces on the calling thread and up to |runners| - 1 workers, only awake ones
    // when runners is negative.
    void RunPiecesShared(Execution& execution, int runners);

    vtkQenMultiThreader* QenThreader;
};
