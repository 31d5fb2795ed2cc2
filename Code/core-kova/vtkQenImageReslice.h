// vtkQenImageReslice: the slice filter of the 2D views. It samples a volume on one plane or on a
// stack of parallel planes (thick slabs), nearest neighbour in single precision, and reads every
// voxel from the cube table linked into g_vtkQenResliceIndirectImage, never from the input
// image, which only describes the volume (extent, scalar type, components). Samples outside the
// volume are zero bytes. A small slice samples its pieces on the calling thread, helped only by
// workers that are awake already; a larger one shares them with the framework's idle worker
// threads. Oblique rows sample eight at a time where the processor has AVX2. Each piece holds a
// lock slot of the table that names the cube it reads, so the cube store does not evict that cube
// meanwhile.
#pragma once

#include "core-kova/qenIndirectImage.h"
#include "minivtk/vtkQenThreadedImageAlgorithm.h"

class vtkAbstractTransform;
class vtkMatrix4x4;

// The cube table the reslicer reads; zero at program start. A view links its volume into it for
// the time it renders.
extern qen::IndirectImage g_vtkQenResliceIndirectImage;

class vtkQenImageReslice : public vtkQenThreadedImageAlgorithm {
public:
    static vtkQenImageReslice* New();
    vtkTypeMacro(vtkQenImageReslice, vtkQenThreadedImageAlgorithm);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    // Columns 0-2: the output axes as direction cosines in input world coordinates; column 3:
    // the output origin in input world coordinates. Null means the identity.
    virtual void SetResliceAxes(vtkMatrix4x4* axes);
    vtkGetObjectMacro(ResliceAxes, vtkMatrix4x4);
    // Write into the axes matrix, creating it when there is none; each element only if it changes.
    void SetResliceAxesDirectionCosines(double x0, double x1, double x2, double y0, double y1, double y2,
                                        double z0, double z1, double z2);
    void SetResliceAxesOrigin(double x, double y, double z);

    // A further transform from output world to input world; only homogeneous transforms apply.
    virtual void SetResliceTransform(vtkAbstractTransform* transform);
    vtkGetObjectMacro(ResliceTransform, vtkAbstractTransform);

    // When set, its extent, spacing and origin stand in for the input's in the output geometry.
    virtual void SetInformationInput(vtkImageData* image);
    vtkGetObjectMacro(InformationInput, vtkImageData);

    vtkSetMacro(TransformInputSampling, vtkTypeBool);
    vtkBooleanMacro(TransformInputSampling, vtkTypeBool);
    vtkGetMacro(TransformInputSampling, vtkTypeBool);
    vtkSetMacro(AutoCropOutput, vtkTypeBool);
    vtkBooleanMacro(AutoCropOutput, vtkTypeBool);
    vtkGetMacro(AutoCropOutput, vtkTypeBool);

    // Kept and printed only: samples outside the volume are always zero.
    vtkSetVector4Macro(BackgroundColor, double);
    vtkGetVector4Macro(BackgroundColor, double);

    // An element equal to ComputeValue is computed from the input.
    static constexpr double ComputeValue = 1e299;
    vtkSetVector3Macro(OutputSpacing, double);
    vtkGetVector3Macro(OutputSpacing, double);
    vtkSetVector3Macro(OutputOrigin, double);
    vtkGetVector3Macro(OutputOrigin, double);
    // An axis whose lower bound is INT_MIN or whose upper bound is INT_MAX is computed.
    vtkSetVector6Macro(OutputExtent, int);
    vtkGetVector6Macro(OutputExtent, int);
    // Axes at or above it get extent 0..0 and origin 0.
    vtkSetMacro(OutputDimensionality, int);
    vtkGetMacro(OutputDimensionality, int);

    vtkMTimeType GetMTime() override;

    // Maps an output index (i, j, k, 1) to an input index; recomputed by every information and
    // update-extent pass.
    vtkMatrix4x4* GetIndexMatrix(vtkInformation* inInfo, vtkInformation* outInfo);
    // The bounds of the whole input seen through the inverse reslice transform and axes.
    void GetAutoCroppedOutputBounds(vtkInformation* inInfo, double bounds[6]);

    // Slabs split by slices, single slices by rows (z first, then y, then x).
    int SplitExtent(int splitExt[6], int startExt[6], int piece, int total) override;

    void ThreadedRequestData(vtkInformation* request, vtkInformationVector** inputVector,
                             vtkInformationVector* outputVector, vtkImageData*** inData,
                             vtkImageData** outData, int extent[6], int threadId) override;

protected:
    // Two input ports (the image, and an optional stencil that is never sampled) and twice the
    // threader's piece count, at most 64.
    vtkQenImageReslice();
    ~vtkQenImageReslice() override;

    int FillInputPortInformation(int port, vtkInformation* info) override;
    int RequestInformation(vtkInformation* request, vtkInformationVector** inputVector,
                           vtkInformationVector* outputVector) override;
    int RequestUpdateExtent(vtkInformation* request, vtkInformationVector** inputVector,
                            vtkInformationVector* outputVector) override;
    // The input's arrays never reach the output: the input only describes the volume.
    void CopyAttributeData(vtkImageData*, vtkImageData*, vtkInformationVector**) override {}
    void ReportReferences(vtkGarbageCollector* collector) override;

    // Checks the execution once on the calling thread (types, pixel size, index matrix, cube
    // table) and fixes what every piece reads.
    bool BeginPieces(vtkInformation* request, vtkInformationVector** inputVector,
                     vtkInformationVector* outputVector, vtkImageData*** inData, vtkImageData** outData,
                     const int extent[6]) override;
    // Reports, once per execution, what the pieces could not do.
    void EndPieces() override;
    // A slice whose sampling costs less than InlineWork runs all its pieces on the calling thread,
    // or shares them with workers that are awake already (one per AwakeHelperWork at most): waking
    // workers would cost more than they save. Larger ones share the pieces between the
    // caller and the workers idle at that moment, one worker per HelperWork of sampling at most,
    // and no more runners than finish the pieces in as few rounds.
    int ChoosePieceRunners(const int extent[6]) override;

public:
    // The estimated sampling time, in nanoseconds, below which a slice is sampled on the calling
    // thread, and the least a helping worker should take over; measured with the reslice
    // benchmark (BM_QenImageResliceSize), where an axial 512 x 512 slice samples inline in under
    // 0.1 ms and a worker's wakeup costs tens of microseconds even on a quiet machine.
    static constexpr double InlineWork = 400e3;
    static constexpr double HelperWork = 100e3;
    // The least a worker that is awake already should take over from a small slice: handing it a
    // piece costs a few cache lines and a lock, no wakeup.
    static constexpr double AwakeHelperWork = 20e3;
    // The estimated cost of one sample of a row kind (qen::ReslicePlan::RowKind), in nanoseconds:
    // block copies along x, a voxel per cube row along y, a cube look-up per sample otherwise.
    static double SampleCost(int rowKind);

protected:
    vtkMatrix4x4* ResliceAxes = nullptr;
    double ResliceAxesDirectionCosines[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double ResliceAxesOrigin[3] = {0, 0, 0};
    vtkAbstractTransform* ResliceTransform = nullptr;
    vtkImageData* InformationInput = nullptr;
    double BackgroundColor[4] = {0, 0, 0, 0};
    double OutputOrigin[3] = {ComputeValue, ComputeValue, ComputeValue};
    double OutputSpacing[3] = {ComputeValue, ComputeValue, ComputeValue};
    int OutputExtent[6];
    int OutputDimensionality = 3;
    vtkTypeBool TransformInputSampling = 1;
    vtkTypeBool AutoCropOutput = 0;
    vtkMatrix4x4* IndexMatrix = nullptr;

private:
    vtkQenImageReslice(const vtkQenImageReslice&) = delete;
    void operator=(const vtkQenImageReslice&) = delete;

    // Sets the output's information to an empty image after an error line.
    void SetEmptyOutputInformation(vtkInformation* outInfo);

    struct Execution;
    Execution* CurrentExecution;
};
