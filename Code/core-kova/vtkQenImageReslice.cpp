// vtkQenImageReslice: configuration, the pipeline passes (output geometry, index matrix, input
// request, extent split) and the per-execution checks around the pieces, which sample through
// qen::ResliceSampler.
#include "core-kova/vtkQenImageReslice.h"

#include "core-kova/qenResliceSampler.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenThreadPool.h"
#include "core/thread/qenWorkerPool.h"

#include <vtkAbstractTransform.h>
#include <vtkGarbageCollector.h>
#include <vtkHomogeneousTransform.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkStreamingDemandDrivenPipeline.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>

// Computes the output image's geometry and the matrix from output index to input index, then
// prepares one plan that the pieces of a slice share. The information pass sets extent, spacing
// and origin and builds the matrix from them; the update-extent pass rebuilds it and turns the
// output box into an input box. At execution BeginPieces copies that matrix and the fields of this
// global table into the plan, ChoosePieceRunners reads the plan to estimate the work,
// ThreadedRequestData samples under it, and EndPieces logs what failed. The passes must run in
// that order, since the plan rests on the matrix the last pass left behind. Bad settings give an
// empty output and unusable inputs give zeros, so the pipeline itself goes on.
qen::IndirectImage g_vtkQenResliceIndirectImage;

// The plan of the running execution and what its pieces report back.
struct vtkQenImageReslice::Execution {
    // Written by BeginPieces before the pieces start and only read by them afterwards, so it needs
    // no lock.
    qen::ReslicePlan plan;
    // Atomic because pieces on several threads may set it at once; it goes from false to true
    // during an execution and is reset around it.
    std::atomic<bool> noLockSlot{false};
    // Guards failure while pieces run, since a string cannot be assigned from two threads at once.
    std::mutex failureMutex;
    std::string failure; // the first exception an owner threw
};

vtkStandardNewMacro(vtkQenImageReslice);

namespace {

// Exact comparison works because the marker is stored and compared as the same double, with no
// arithmetic in between.
bool isSentinel(double value) {
    return value == vtkQenImageReslice::ComputeValue;
}

// One inverted axis is enough to empty the box: 0..-1 holds nothing, while 0..0 is one sample.
bool isEmpty(const int extent[6]) {
    return extent[1] < extent[0] || extent[3] < extent[2] || extent[5] < extent[4];
}

// Guards the casts from double to int, which are undefined outside int's range. A double holds
// every int exactly, so both limits compare without rounding. Fractions pass, so callers round
// first.
bool isFiniteInt(double value) {
    return std::isfinite(value) && value >= double(INT_MIN) && value <= double(INT_MAX);
}

// Rounds up, so a partly filled cube at the far end counts. The shift equals a division only while
// CubeEdge is 2 to the power CubeShift. Were the edge 32, 64 voxels would give 2 cubes and 65
// would give 3.
int64_t cubesAlong(int64_t size) {
    return (size + qen::IndirectImage::CubeEdge - 1) >> qen::IndirectImage::CubeShift;
}

} // namespace

vtkQenImageReslice::vtkQenImageReslice()
    : OutputExtent{INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX}
    , CurrentExecution(new Execution) {
    // Port 1 must exist even when nothing is connected to it, because the passes look up
    // inputVector[1] without checking the port count.
    this->SetNumberOfInputPorts(2);
    // More pieces than threads lets a fast thread draw another piece instead of waiting for a slow
    // one. A default of 8 becomes 16, and 40 is capped at 64. From here on NumberOfThreads is a
    // piece count.
    this->SetNumberOfThreads(std::clamp(2 * this->NumberOfThreads, 1, 64));
}

vtkQenImageReslice::~vtkQenImageReslice() {
    // Setting null through the setters drops the reference each of them holds. IndexMatrix has no
    // setter and is created here with New, so it is deleted directly.
    this->SetResliceTransform(nullptr);
    this->SetResliceAxes(nullptr);
    if (this->IndexMatrix)
        this->IndexMatrix->Delete();
    this->SetInformationInput(nullptr);
    delete this->CurrentExecution;
}

// The generated setters take a reference on the new object, release the old one and mark the
// filter modified, but only if the pointer differs.
vtkCxxSetObjectMacro(vtkQenImageReslice, ResliceAxes, vtkMatrix4x4);
vtkCxxSetObjectMacro(vtkQenImageReslice, ResliceTransform, vtkAbstractTransform);
vtkCxxSetObjectMacro(vtkQenImageReslice, InformationInput, vtkImageData);

void vtkQenImageReslice::SetResliceAxesDirectionCosines(double x0, double x1, double x2, double y0, double y1,
                                                        double y2, double z0, double z1, double z2) {
    if (!this->ResliceAxes) {
        this->ResliceAxes = vtkMatrix4x4::New();
        this->Modified();
    }
    // Each triple is one output axis and becomes a column of the matrix, hence the swapped indices
    // in columns[column][row].
    const double columns[3][3] = {{x0, x1, x2}, {y0, y1, y2}, {z0, z1, z2}};
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            // Writing unchanged values must not raise the matrix's modification time: GetMTime
            // includes it, so the slice would be computed again for nothing.
            if (this->ResliceAxes->GetElement(row, column) != columns[column][row])
                this->ResliceAxes->SetElement(row, column, columns[column][row]);
        }
        // The bottom row of the axis columns is kept at zero so that the matrix stays affine.
        if (this->ResliceAxes->GetElement(3, column) != 0.0)
            this->ResliceAxes->SetElement(3, column, 0.0);
    }
}

// Fills the fourth column and leaves the direction cosines alone, so the two setters can be called
// in either order. A newly created matrix is the identity, which gives the part not yet set a
// usable default.
void vtkQenImageReslice::SetResliceAxesOrigin(double x, double y, double z) {
    if (!this->ResliceAxes) {
        this->ResliceAxes = vtkMatrix4x4::New();
        this->Modified();
    }
    const double origin[4] = {x, y, z, 1.0};
    for (int row = 0; row < 4; ++row) {
        if (this->ResliceAxes->GetElement(row, 3) != origin[row])
            this->ResliceAxes->SetElement(row, 3, origin[row]);
    }
}

// Adds the transform and the axes to the filter's own time, so that editing either in place causes
// a new execution. IndexMatrix stays out on purpose: each pass rewrites it, and counting it would
// make the filter look modified after every update.
vtkMTimeType vtkQenImageReslice::GetMTime() {
    vtkMTimeType time = this->Superclass::GetMTime();
    if (this->ResliceTransform) {
        time = std::max(time, this->ResliceTransform->GetMTime());
        if (auto* homogeneous = vtkHomogeneousTransform::SafeDownCast(this->ResliceTransform)) {
            // A homogeneous transform may compute its matrix lazily, so it is updated before the
            // matrix's time is read; otherwise a pending change would be missed.
            homogeneous->Update();
            time = std::max(time, homogeneous->GetMatrix()->GetMTime());
        }
    }
    if (this->ResliceAxes)
        time = std::max(time, this->ResliceAxes->GetMTime());
    return time;
}

void vtkQenImageReslice::ReportReferences(vtkGarbageCollector* collector) {
    this->Superclass::ReportReferences(collector);
    // The image may lead back to this filter through the pipeline. Reporting the reference lets
    // the garbage collector find and free such a loop.
    vtkGarbageCollectorReport(collector, this->InformationInput, "InformationInput");
}

int vtkQenImageReslice::FillInputPortInformation(int port, vtkInformation* info) {
    if (port == 1) {
        info->Set(vtkAlgorithm::INPUT_REQUIRED_DATA_TYPE(), "vtkImageStencilData");
        info->Set(vtkAlgorithm::INPUT_IS_OPTIONAL(), 1);
    } else {
        info->Set(vtkAlgorithm::INPUT_REQUIRED_DATA_TYPE(), "vtkImageData");
    }
    return 1;
}

// Composes the mapping from right to left: output index, output world, axes, transform, input
// world, input index. Both information objects must already carry spacing and origin. The returned
// matrix belongs to the filter and is overwritten by the next call, so callers must not delete it.
vtkMatrix4x4* vtkQenImageReslice::GetIndexMatrix(vtkInformation* inInfo, vtkInformation* outInfo) {
    if (!this->IndexMatrix)
        this->IndexMatrix = vtkMatrix4x4::New();
    double inSpacing[3], inOrigin[3], outSpacing[3], outOrigin[3];
    inInfo->Get(vtkDataObject::SPACING(), inSpacing);
    inInfo->Get(vtkDataObject::ORIGIN(), inOrigin);
    outInfo->Get(vtkDataObject::SPACING(), outSpacing);
    outInfo->Get(vtkDataObject::ORIGIN(), outOrigin);

    double matrix[16];
    if (this->ResliceAxes)
        vtkMatrix4x4::DeepCopy(matrix, this->ResliceAxes);
    else
        vtkMatrix4x4::Identity(matrix);
    if (this->ResliceTransform) {
        if (auto* homogeneous = vtkHomogeneousTransform::SafeDownCast(this->ResliceTransform)) {
            homogeneous->Update();
            // Applied after the axes: output world -> axes -> transform -> input world.
            vtkMatrix4x4::Multiply4x4(*homogeneous->GetMatrix()->Element, matrix, matrix);
        } else {
            // The transform is left out and the matrix continues with the axes alone.
            QEN_LOG_ERROR << "vtkQenImageReslice doesnt support nonhomogenous transforms";
        }
    }

    // An exact identity skips the scaling below. Multiplying by a spacing and by its reciprocal
    // can leave an element slightly off 1 or an offset slightly off 0, which would blur a plain
    // one-to-one copy.
    bool identity = true;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            identity = identity && matrix[4 * row + column] == (row == column ? 1.0 : 0.0);
    for (int axis = 0; axis < 3; ++axis)
        identity = identity && inSpacing[axis] == outSpacing[axis] && inOrigin[axis] == outOrigin[axis];

    if (!identity) {
        // Output index -> output world first, input world -> input index last.
        double outScaling[16], inUnscaling[16];
        vtkMatrix4x4::Identity(outScaling);
        vtkMatrix4x4::Identity(inUnscaling);
        for (int axis = 0; axis < 3; ++axis) {
            // In a row-major 4x4 array, 5 * axis is the diagonal and 4 * axis + 3 the translation
            // column.
            outScaling[5 * axis] = outSpacing[axis];
            outScaling[4 * axis + 3] = outOrigin[axis];
            // Inverts world = index * spacing + origin. With spacing 0.5 and origin -10 the row
            // becomes 2 * world + 20, so world -10 lands on index 0.
            inUnscaling[5 * axis] = 1.0 / inSpacing[axis];
            inUnscaling[4 * axis + 3] = -inOrigin[axis] / inSpacing[axis];
        }
        // Multiply4x4 allows its output to be one of its inputs. The order matters: outScaling
        // goes on the right because it acts first, inUnscaling on the left because it acts last.
        vtkMatrix4x4::Multiply4x4(matrix, outScaling, matrix);
        vtkMatrix4x4::Multiply4x4(inUnscaling, matrix, matrix);
    }
    this->IndexMatrix->DeepCopy(matrix);
    return this->IndexMatrix;
}

// Runs the index mapping backwards for the eight corners of the input, through the inverse
// transform and then the inverse axes, and keeps the smallest and largest coordinate per output
// axis. The axes must be invertible, which RequestInformation checks before it calls this.
void vtkQenImageReslice::GetAutoCroppedOutputBounds(vtkInformation* inInfo, double bounds[6]) {
    int inExt[6];
    double inSpacing[3], inOrigin[3];
    inInfo->Get(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), inExt);
    inInfo->Get(vtkDataObject::SPACING(), inSpacing);
    inInfo->Get(vtkDataObject::ORIGIN(), inOrigin);

    double axesInverse[16];
    if (this->ResliceAxes)
        vtkMatrix4x4::Invert(*this->ResliceAxes->Element, axesInverse);
    else
        vtkMatrix4x4::Identity(axesInverse);
    vtkAbstractTransform* transformInverse = nullptr;
    if (this->ResliceTransform) {
        // The inverse belongs to the transform and is not released here. It is updated before use
        // because its matrix may be computed lazily.
        transformInverse = this->ResliceTransform->GetInverse();
        transformInverse->Update();
    }
    auto* homogeneousInverse = vtkHomogeneousTransform::SafeDownCast(transformInverse);

    for (int axis = 0; axis < 3; ++axis) {
        // The bounds start inverted, with a huge lower and a hugely negative upper, so the first
        // corner replaces both.
        bounds[2 * axis] = ComputeValue;
        bounds[2 * axis + 1] = -ComputeValue;
    }
    for (int corner = 0; corner < 8; ++corner) {
        double point[4];
        // Bit n of corner selects the upper bound on axis n: corner 5, binary 101, is upper x,
        // lower y, upper z. The corners are voxel centres, so the bounds exclude the outer half
        // voxel.
        for (int axis = 0; axis < 3; ++axis)
            point[axis] = inExt[2 * axis + ((corner >> axis) & 1)] * inSpacing[axis] + inOrigin[axis];
        point[3] = 1.0;
        if (homogeneousInverse) {
            homogeneousInverse->GetMatrix()->MultiplyPoint(point, point);
        } else if (transformInverse) {
            const double w = point[3];
            for (int axis = 0; axis < 3; ++axis)
                point[axis] /= w;
            transformInverse->TransformPoint(point, point);
            point[3] = 1.0;
        }
        vtkMatrix4x4::MultiplyPoint(axesInverse, point, point);
        for (int axis = 0; axis < 3; ++axis) {
            // Dividing by the fourth coordinate also covers a homogeneous transform that leaves it
            // different from 1.
            const double value = point[axis] / point[3];
            bounds[2 * axis] = std::min(bounds[2 * axis], value);
            bounds[2 * axis + 1] = std::max(bounds[2 * axis + 1], value);
        }
    }
}

// An upper bound of -1 marks each axis as empty. Spacing is 1 rather than 0 so that code dividing
// by it still gets finite numbers. Callers then return 1, so the request succeeds with an empty
// image instead of failing the pipeline.
void vtkQenImageReslice::SetEmptyOutputInformation(vtkInformation* outInfo) {
    const int empty[6] = {0, -1, 0, -1, 0, -1};
    const double spacing[3] = {1, 1, 1};
    const double origin[3] = {0, 0, 0};
    outInfo->Set(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), empty, 6);
    outInfo->Set(vtkDataObject::SPACING(), spacing, 3);
    outInfo->Set(vtkDataObject::ORIGIN(), origin, 3);
}

// For each output axis derives a default spacing, extent and origin, then lets the user's settings
// override them one by one. Nothing is stored in outInfo until all axes have passed their checks,
// so a failure leaves a consistent empty image.
int vtkQenImageReslice::RequestInformation(vtkInformation*, vtkInformationVector** inputVector,
                                           vtkInformationVector* outputVector) {
    vtkInformation* inInfo = inputVector[0]->GetInformationObject(0);
    vtkInformation* outInfo = outputVector->GetInformationObject(0);

    int inExt[6];
    double inSpacing[3], inOrigin[3];
    if (this->InformationInput) {
        this->InformationInput->GetExtent(inExt);
        this->InformationInput->GetSpacing(inSpacing);
        this->InformationInput->GetOrigin(inOrigin);
    } else {
        inInfo->Get(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), inExt);
        inInfo->Get(vtkDataObject::SPACING(), inSpacing);
        inInfo->Get(vtkDataObject::ORIGIN(), inOrigin);
    }

    double axes[16], axesInverse[16];
    if (this->ResliceAxes)
        vtkMatrix4x4::DeepCopy(axes, this->ResliceAxes);
    else
        vtkMatrix4x4::Identity(axes);
    // Tested before Invert, whose result the centre computation below and the automatic cropping
    // both need. A NaN or infinite element shows up here as a determinant that is not finite.
    const double determinant = vtkMatrix4x4::Determinant(axes);
    if (!std::isfinite(determinant) || determinant == 0.0) {
        QEN_LOG_ERROR << "vtkQenImageReslice: the reslice axes are not invertible, output empty";
        this->SetEmptyOutputInformation(outInfo);
        return 1;
    }
    vtkMatrix4x4::Invert(axes, axesInverse);

    double cropped[6] = {};
    if (this->AutoCropOutput)
        this->GetAutoCroppedOutputBounds(inInfo, cropped);

    int outExt[6];
    double outSpacing[3], outOrigin[3];
    for (int i = 0; i < 3; ++i) {
        double s, d, e, c;
        if (this->TransformInputSampling) {
            double r = 0;
            s = d = e = c = 0;
            // The squared length of axis column i. It is 1 for a unit vector and otherwise
            // normalises the weights below.
            for (int j = 0; j < 3; ++j)
                r += axes[4 * j + i] * axes[4 * j + i];
            for (int j = 0; j < 3; ++j) {
                // The squared components of a unit axis add up to 1, so they serve as weights over
                // the input axes. For the axis (0.6, 0.8, 0) and spacings 1 and 2, s is 0.36 * 1 +
                // 0.64 * 2 = 1.64; for extents 0..100 and 0..50, d is 0.36 * 100 + 0.64 * 100 =
                // 100.
                const double w = axes[4 * j + i] * axes[4 * j + i];
                const double spacing = std::fabs(inSpacing[j]);
                s += w * spacing;
                d += w * (double(inExt[2 * j + 1]) - inExt[2 * j]) * spacing;
                e += w * inExt[2 * j];
                // The middle of the volume in input world coordinates. Subtracting the axes'
                // origin and applying row i of the inverse gives its coordinate on output axis i,
                // on which the output is centred.
                const double centre =
                    inOrigin[j] + 0.5 * (double(inExt[2 * j]) + inExt[2 * j + 1]) * inSpacing[j];
                c += axesInverse[4 * i + j] * (centre - axes[4 * j + 3]);
            }
            s /= r;
            // Dividing by r normalises the weights. The further square root turns an input
            // distance into units of the output axis: along a column of length 2, one output unit
            // spans two input units.
            d /= r * std::sqrt(r);
            e /= r;
        } else {
            // Without input sampling each output axis copies the input axis of the same number,
            // whatever the rotation, and the centre is the origin of the reslice axes.
            s = inSpacing[i];
            d = (double(inExt[2 * i + 1]) - inExt[2 * i]) * s;
            e = inExt[2 * i];
            c = 0;
        }

        outSpacing[i] = isSentinel(this->OutputSpacing[i]) ? s : this->OutputSpacing[i];
        // Checked before the division by spacing below, and also for axes that
        // OutputDimensionality flattens, since their spacing is published too. A negative input
        // spacing taken over unchanged ends up here.
        if (!std::isfinite(outSpacing[i]) || outSpacing[i] <= 0) {
            QEN_LOG_ERROR << "vtkQenImageReslice: output spacing " << outSpacing[i] << " along axis " << i
                          << " is not positive, output empty";
            this->SetEmptyOutputInformation(outInfo);
            return 1;
        }
        if (i >= this->OutputDimensionality) {
            outExt[2 * i] = outExt[2 * i + 1] = 0;
            outOrigin[i] = 0;
            continue;
        }
        // Held as doubles so that the sums and the rounding cannot overflow before the range
        // check.
        double lower = this->OutputExtent[2 * i], upper = this->OutputExtent[2 * i + 1];
        // One open bound is enough to compute both; a fixed bound on the other side is then
        // ignored.
        if (this->OutputExtent[2 * i] == INT_MIN || this->OutputExtent[2 * i + 1] == INT_MAX) {
            if (this->AutoCropOutput)
                d = cropped[2 * i + 1] - cropped[2 * i];
            lower = std::floor(e + 0.5);
            // Rounds the length to whole steps and counts from lower. In the example above, 100 /
            // 1.64 is about 60.98, so with lower 0 the extent is 0..61, which is 62 samples.
            upper = std::floor(std::fabs(d / outSpacing[i]) + lower + 0.5);
        }
        if (!isFiniteInt(lower) || !isFiniteInt(upper)) {
            QEN_LOG_ERROR << "vtkQenImageReslice: output extent " << lower << ".." << upper << " along axis "
                          << i << " does not fit, output empty";
            this->SetEmptyOutputInformation(outInfo);
            return 1;
        }
        outExt[2 * i] = int(lower);
        outExt[2 * i + 1] = int(upper);
        if (!isSentinel(this->OutputOrigin[i]))
            outOrigin[i] = this->OutputOrigin[i];
        else if (this->AutoCropOutput)
            outOrigin[i] = cropped[2 * i] - lower * outSpacing[i];
        else
            outOrigin[i] = c - 0.5 * outSpacing[i] * (lower + upper);
        if (!std::isfinite(outOrigin[i])) {
            QEN_LOG_ERROR << "vtkQenImageReslice: output origin along axis " << i
                          << " is not finite, output empty";
            this->SetEmptyOutputInformation(outInfo);
            return 1;
        }
    }
    // The image's point count must stay within its index type.
    vtkIdType points = 1;
    // An empty extent skips the loop, because its negative or zero lengths are no point counts.
    // The length is widened before the subtraction, since a valid int range can hold more points
    // than an int can count.
    for (int i = 0; i < 3 && !isEmpty(outExt); ++i) {
        const vtkIdType along = vtkIdType(outExt[2 * i + 1]) - outExt[2 * i] + 1;
        if (__builtin_mul_overflow(points, along, &points)) {
            QEN_LOG_ERROR << "vtkQenImageReslice: output extent too large, output empty";
            this->SetEmptyOutputInformation(outInfo);
            return 1;
        }
    }

    outInfo->Set(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), outExt, 6);
    outInfo->Set(vtkDataObject::SPACING(), outSpacing, 3);
    outInfo->Set(vtkDataObject::ORIGIN(), outOrigin, 3);
    // Must follow the three Set calls, because it reads spacing and origin back from outInfo. The
    // result is used through the IndexMatrix member.
    this->GetIndexMatrix(inInfo, outInfo);

    if (vtkInformation* stencilInfo = inputVector[1]->GetInformationObject(0)) {
        stencilInfo->Set(vtkDataObject::SPACING(), inSpacing, 3);
        stencilInfo->Set(vtkDataObject::ORIGIN(), inOrigin, 3);
    }
    return 1;
}

int vtkQenImageReslice::RequestUpdateExtent(vtkInformation*, vtkInformationVector** inputVector,
                                            vtkInformationVector* outputVector) {
    vtkInformation* inInfo = inputVector[0]->GetInformationObject(0);
    vtkInformation* outInfo = outputVector->GetInformationObject(0);
    int inWhole[6], outExt[6], inExt[6];
    inInfo->Get(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), inWhole);
    outInfo->Get(vtkStreamingDemandDrivenPipeline::UPDATE_EXTENT(), outExt);
    // The whole input is the fallback whenever the box below cannot be computed or is not worth
    // computing.
    std::copy(inWhole, inWhole + 6, inExt);

    // Eight corners bound the image of a box under a linear map, but not under a curved one, so
    // such a transform requests the whole input.
    const bool nonHomogeneous =
        this->ResliceTransform && !vtkHomogeneousTransform::SafeDownCast(this->ResliceTransform);
    if (!nonHomogeneous && !isEmpty(outExt) && !isEmpty(inWhole)) {
        const vtkMatrix4x4* index = this->GetIndexMatrix(inInfo, outInfo);
        double lowest[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
        double highest[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        bool finite = true;
        for (int corner = 0; corner < 8; ++corner) {
            double point[4];
            for (int axis = 0; axis < 3; ++axis)
                point[axis] = outExt[2 * axis + ((corner >> axis) & 1)];
            point[3] = 1.0;
            vtkMatrix4x4::MultiplyPoint(*index->Element, point, point);
            if (point[3] != 1.0)
                for (int axis = 0; axis < 3; ++axis)
                    point[axis] /= point[3];
            for (int axis = 0; axis < 3; ++axis) {
                // Rounds to the nearest voxel, in keeping with nearest neighbour sampling. NaN and
                // infinity survive the rounding, and a single one of them discards the box.
                const double rounded = std::floor(point[axis] + 0.5);
                finite = finite && std::isfinite(rounded);
                lowest[axis] = std::min(lowest[axis], rounded);
                highest[axis] = std::max(highest[axis], rounded);
            }
        }
        // A box that misses the whole extent collapses onto its nearest edge; a box that cannot be
        // computed asks for the whole extent.
        if (finite) {
            for (int axis = 0; axis < 3; ++axis) {
                const double low = inWhole[2 * axis], high = inWhole[2 * axis + 1];
                // Clamping comes before the cast, so the value fits an int. With a whole extent of
                // 0..99, a box 30..140 becomes 30..99 and a box -20..-5 becomes 0..0.
                inExt[2 * axis] = int(std::clamp(lowest[axis], low, high));
                inExt[2 * axis + 1] = int(std::clamp(highest[axis], low, high));
            }
        }
    }
    inInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_EXTENT(), inExt, 6);
    // The stencil is requested for the output's extent, not for the input box computed above.
    if (vtkInformation* stencilInfo = inputVector[1]->GetInformationObject(0))
        stencilInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_EXTENT(), outExt, 6);
    return 1;
}

// Cuts the outermost axis that has more than one layer into blocks of equal size and returns how
// many pieces are really used, which can be fewer than total. Callers need that count:
// ChoosePieceRunners plans its rounds with it.
int vtkQenImageReslice::SplitExtent(int splitExt[6], int startExt[6], int piece, int total) {
    std::copy(startExt, startExt + 6, splitExt);
    int axis = 2;
    for (; axis >= 0; --axis) {
        if (startExt[2 * axis + 1] < startExt[2 * axis])
            return 1;
        if (startExt[2 * axis + 1] > startExt[2 * axis])
            break;
    }
    // A single sample cannot be split. The piece keeps the whole extent, and the returned 1 says
    // that only piece 0 counts.
    if (axis < 0)
        return 1;
    total = std::max(total, 1);
    const int64_t lower = startExt[2 * axis];
    const int64_t range = int64_t(startExt[2 * axis + 1]) - lower + 1;
    // Both divisions round up. For 10 rows and 4 pieces, perPiece is 3 and the pieces get 3, 3, 3
    // and 1 rows. For 9 rows and 6 pieces, perPiece is 2, only 5 pieces are used and the sixth is
    // empty.
    const int64_t perPiece = (range + total - 1) / total;
    const int64_t used = (range + perPiece - 1) / perPiece;
    if (piece < used - 1) {
        splitExt[2 * axis] = int(lower + piece * perPiece);
        splitExt[2 * axis + 1] = int(lower + piece * perPiece + perPiece - 1);
    } else if (piece == used - 1) {
        // The last used piece keeps the original upper bound and so takes whatever remains, even
        // when that is less than perPiece.
        splitExt[2 * axis] = int(lower + piece * perPiece);
    } else {
        // A piece beyond the used ones gets nothing.
        splitExt[2 * axis] = startExt[2 * axis + 1] + 1;
        splitExt[2 * axis + 1] = startExt[2 * axis + 1];
    }
    return int(used);
}

bool vtkQenImageReslice::BeginPieces(vtkInformation*, vtkInformationVector**, vtkInformationVector*,
                                     vtkImageData*** inData, vtkImageData** outData, const int*) {
    Execution& execution = *this->CurrentExecution;
    // The same Execution object serves every run, so flags and plan are reset here to keep an
    // earlier run's failures and table pointers out of this one.
    execution.noLockSlot = false;
    execution.failure.clear();
    qen::ReslicePlan& plan = execution.plan;
    plan = qen::ReslicePlan();
    // Zeros are the default, and only the last step of this method clears the flag. Any early
    // return therefore leaves a plan the pieces can carry out without touching the table. A new
    // check belongs before that step.
    plan.writeZeros = true;

    vtkImageData* input = inData[0] ? inData[0][0] : nullptr;
    vtkImageData* output = outData[0];
    if (!output || !output->GetScalarPointer())
        return false; // nothing to write into; the allocation has reported why
    // The output's own pixel size: what a piece that cannot sample zeros, and, once the input is
    // known to match, the size of the voxels in the cubes.
    const int outComponents = output->GetNumberOfScalarComponents();
    // Set before the input is examined, because filling with zeros needs it too;
    // ThreadedRequestData does nothing while it is 0.
    plan.bytesPerPixel = output->GetScalarSize() * outComponents;
    if (!input) {
        QEN_LOG_ERROR << "vtkQenImageReslice: no input image, writing zeros";
        return true;
    }
    if (input->GetScalarType() != output->GetScalarType()) {
        vtkErrorMacro(<< "Execute: input ScalarType, " << input->GetScalarType()
                      << ", must match out ScalarType " << output->GetScalarType());
        return true;
    }
    const int inComponents = input->GetNumberOfScalarComponents();
    if (inComponents != outComponents) {
        // The pieces would step through the output by the input's pixel size.
        vtkErrorMacro(<< "Execute: input NumberOfScalarComponents, " << inComponents
                      << ", must match out NumberOfScalarComponents " << outComponents);
        return true;
    }
    if (!qen::ReslicePlan::isSupportedPixelSize(plan.bytesPerPixel)) {
        QEN_LOG_ERROR << "vtkQenImageReslice: " << plan.bytesPerPixel
                      << " bytes per pixel not supported, writing zeros";
        return true;
    }

    const vtkMatrix4x4* index = this->IndexMatrix;
    // No matrix exists until an information or update-extent pass has run; that case is treated
    // like one that is not finite.
    bool finite = index != nullptr;
    for (int row = 0; row < 4 && finite; ++row) {
        for (int column = 0; column < 4; ++column) {
            plan.matrix[row][column] = float(index->GetElement(row, column));
            // Tests the value after narrowing, so a double too large for float is rejected as
            // well. The bottom row is exempt here; ThreadedRequestData looks at it separately.
            finite = finite && (row == 3 || std::isfinite(plan.matrix[row][column]));
        }
    }
    if (!finite) {
        QEN_LOG_WARNING << "vtkQenImageReslice: index matrix not finite, writing zeros";
        return true;
    }
    plan.rowKind = qen::ReslicePlan::rowKindOf(plan.matrix);

    int inExt[6];
    input->GetExtent(inExt);
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t size = int64_t(inExt[2 * axis + 1]) - inExt[2 * axis] + 1;
        // The subtraction is done in 64 bits because the span of two ints may not fit an int. The
        // upper limit makes the cast to int32_t below exact.
        if (size < 1 || size > INT_MAX) {
            QEN_LOG_ERROR << "vtkQenImageReslice: input extent " << inExt[2 * axis] << ".."
                          << inExt[2 * axis + 1] << " along axis " << axis << " not usable, writing zeros";
            return true;
        }
        plan.inputLower[axis] = inExt[2 * axis];
        plan.inputSize[axis] = int32_t(size);
    }

    qen::IndirectImage& table = g_vtkQenResliceIndirectImage;
    // The fields are copied so that the pieces work from the values checked here. The table itself
    // stays referenced as well, and must remain linked until the pieces have finished.
    plan.table = &table;
    plan.owner = table.owner;
    plan.cubes = table.cubes;
    plan.cubesPerRow = table.cubesPerRow;
    plan.cubesPerSlab = table.cubesPerSlab;
    if (!plan.owner) {
        QEN_LOG_WARNING << "vtkQenImageReslice: no volume linked, writing zeros";
        return true;
    }
    // The layout the table must have for this input. Were the cube edge 32, an input of 100 x 70 x
    // 40 would need 4 cubes per row, 4 * 3 = 12 per slab and 12 * 2 = 24 in all.
    const int64_t perRow = cubesAlong(plan.inputSize[0]);
    const int64_t perSlab = perRow * cubesAlong(plan.inputSize[1]);
    const int64_t count = perSlab * cubesAlong(plan.inputSize[2]);
    // A table linked for a volume of another size would send look-ups to the wrong cube or past
    // its end, so row, slab and total must all match.
    if (!plan.cubes || plan.cubesPerRow != perRow || plan.cubesPerSlab != perSlab ||
        table.cubeCount != count) {
        QEN_LOG_ERROR << "vtkQenImageReslice: cube table (" << table.cubesPerRow << " per row, "
                      << table.cubesPerSlab << " per slab, " << table.cubeCount
                      << " cubes) does not fit the input size " << plan.inputSize[0] << "x"
                      << plan.inputSize[1] << "x" << plan.inputSize[2] << ", writing zeros";
        return true;
    }
    plan.writeZeros = false;
    return true;
}

// Only the ratio to InlineWork, HelperWork and AwakeHelperWork matters, so these figures and those
// constants have to be changed together.
double vtkQenImageReslice::SampleCost(int rowKind) {
    switch (rowKind) {
    case qen::ReslicePlan::XRuns:
        return 0.3;
    case qen::ReslicePlan::YRuns:
        return 2.0;
    default:
        return 10.0;
    }
}

// The size of the result counts the calling thread too. A negative result restricts the helpers to
// workers already awake, and 1 means no helpers. It reads the plan, so BeginPieces must have run.
int vtkQenImageReslice::ChoosePieceRunners(const int extent[6]) {
    const qen::ReslicePlan& plan = this->CurrentExecution->plan;
    // Zeros are a block fill whatever the plane.
    const double cost = plan.writeZeros ? 0.1 : SampleCost(plan.rowKind);
    const double work = double(ExtentPoints(extent)) * cost;
    if (work < InlineWork) {
        // Too little to pay for waking a worker; workers still awake from the last slice of a
        // scroll cost no wakeup, so the pieces are shared with those (without waking any that
        // sleeps), one per AwakeHelperWork of sampling.
        const int awakeWorthwhile = int(work / AwakeHelperWork);
        // An XRuns slice of 512 x 512 costs 262144 * 0.3, about 79000 ns, which is worth 3
        // helpers, so the result is -4 if there are at least 4 pieces. Below InlineWork the
        // quotient stays under 20.
        return awakeWorthwhile < 1 ? 1 : -(1 + std::min(awakeWorthwhile, this->NumberOfThreads - 1));
    }
    // Without a system or its thread pool, the global pool of the same priority is asked instead.
    const qen::System* system = qen::internal::g_system;
    const qen::WorkerPool& pool = system && system->threadPool
                                      ? system->threadPool->getWorkerPool(qen::WorkerPool::DefaultPriority)
                                      : qen::WorkerPool::global(qen::WorkerPool::DefaultPriority);
    // Limited to 64 while still a double, so a huge slice cannot overflow the cast.
    const int worthwhile = int(std::min(work / HelperWork, 64.0));
    // A snapshot: workers may become busy or idle right after it, so the number of runners is an
    // estimate and not a reservation.
    const int idle = int(pool.getIdleThreadCount());
    const int runners = 1 + std::max(0, std::min({idle, worthwhile - 1, this->NumberOfThreads - 1}));
    // The runners draw whole pieces, so the slice takes ceil(pieces / runners) rounds of pieces.
    // The fewest runners that need as many rounds end it as soon; with more, some sit out the last
    // round watching for work (12 pieces on 7 runners: 2 of them), which costs CPU and no time.
    int whole[6], part[6];
    std::copy(extent, extent + 6, whole);
    // Called only for its count, since a slab of 5 slices gives 5 pieces however many are allowed.
    // The extent is copied first because SplitExtent takes a non-const array.
    const int pieces = this->SplitExtent(part, whole, 0, this->NumberOfThreads);
    const int rounds = (pieces + runners - 1) / runners;
    // With 16 pieces and 7 runners there are 3 rounds, and 6 runners also finish 16 pieces in 3,
    // so 6 is returned.
    return std::clamp((pieces + rounds - 1) / rounds, 1, runners);
}

// Runs on several threads at once, each with its own extent. The plan is only read, the output is
// written within the extent, and failures go to the shared Execution for EndPieces to log.
void vtkQenImageReslice::ThreadedRequestData(vtkInformation*, vtkInformationVector**, vtkInformationVector*,
                                             vtkImageData***, vtkImageData** outData, int extent[6], int) {
    Execution& execution = *this->CurrentExecution;
    const qen::ReslicePlan& plan = execution.plan;
    vtkImageData* output = outData[0];
    // Covers the empty extents SplitExtent gives to surplus pieces.
    if (isEmpty(extent) || plan.bytesPerPixel <= 0)
        return;
    auto* pointer = static_cast<unsigned char*>(output->GetScalarPointerForExtent(extent));
    if (!pointer)
        return;
    vtkIdType incX, incY, incZ;
    // These increments are the gaps from the end of one row or slice of the piece to the start of
    // the next, counted in scalars; they are 0 where the piece spans the full width. Multiplying
    // by the scalar size turns them into bytes.
    output->GetContinuousIncrements(extent, incX, incY, incZ);
    const int scalarSize = output->GetScalarSize();
    const qen::ResliceTarget target{pointer,
                                    {extent[0], extent[1], extent[2], extent[3], extent[4], extent[5]},
                                    int64_t(incY) * scalarSize,
                                    int64_t(incZ) * scalarSize};
    if (!plan.writeZeros) {
        const float(&m)[4][4] = plan.matrix;
        // Sampling still goes ahead after the warning.
        if (m[3][0] != 0.0f || m[3][1] != 0.0f || m[3][2] != 0.0f || m[3][3] != 1.0f)
            QEN_LOG_WARNING << "perspective transform not supported";
    }
    std::string failure;
    switch (qen::ResliceSampler::samplePiece(plan, target, failure)) {
    case qen::ResliceSampler::NoLockSlot:
        execution.noLockSlot = true;
        break;
    case qen::ResliceSampler::OwnerFailed: {
        std::lock_guard<std::mutex> lock(execution.failureMutex);
        // Keeps the first message and drops later ones. An empty message is replaced because
        // EndPieces takes an empty string to mean that nothing failed.
        if (execution.failure.empty())
            execution.failure = failure.empty() ? "unknown exception" : failure;
        break;
    }
    default:
        break;
    }
}

// Reads failure without the mutex, so it must not run before the last piece has finished.
// Collecting the results here gives one log line per kind of failure instead of one per piece.
void vtkQenImageReslice::EndPieces() {
    Execution& execution = *this->CurrentExecution;
    if (execution.noLockSlot)
        QEN_LOG_WARNING << "vtkQenImageReslice: no lock slot left in the cube table, pieces written as zeros";
    if (!execution.failure.empty())
        QEN_LOG_ERROR << "vtkQenImageReslice: loading a cube failed (" << execution.failure
                      << "), the rest of the piece written as zeros";
    execution.noLockSlot = false;
    execution.failure.clear();
}

void vtkQenImageReslice::PrintSelf(ostream& os, vtkIndent indent) {
    this->Superclass::PrintSelf(os, indent);
    // The setters write only to the matrix, so the two arrays are refreshed from it here before
    // printing. Without a matrix they print what they last held, at first the identity and a zero
    // origin.
    if (this->ResliceAxes) {
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                this->ResliceAxesDirectionCosines[3 * column + row] =
                    this->ResliceAxes->GetElement(row, column);
        for (int row = 0; row < 3; ++row)
            this->ResliceAxesOrigin[row] = this->ResliceAxes->GetElement(row, 3);
    }
    os << indent << "ResliceAxes: " << this->ResliceAxes << "\n";
    if (this->ResliceAxes)
        this->ResliceAxes->PrintSelf(os, indent.GetNextIndent());
    const double* cosines = this->ResliceAxesDirectionCosines;
    os << indent << "ResliceAxesDirectionCosines: " << cosines[0] << " " << cosines[1] << " " << cosines[2]
       << "\n";
    os << indent << "                             " << cosines[3] << " " << cosines[4] << " " << cosines[5]
       << "\n";
    os << indent << "                             " << cosines[6] << " " << cosines[7] << " " << cosines[8]
       << "\n";
    os << indent << "ResliceAxesOrigin: " << this->ResliceAxesOrigin[0] << " " << this->ResliceAxesOrigin[1]
       << " " << this->ResliceAxesOrigin[2] << "\n";
    os << indent << "ResliceTransform: " << this->ResliceTransform << "\n";
    if (this->ResliceTransform)
        this->ResliceTransform->PrintSelf(os, indent.GetNextIndent());
    os << indent << "InformationInput: " << this->InformationInput << "\n";
    os << indent << "TransformInputSampling: " << (this->TransformInputSampling ? "On\n" : "Off\n");
    os << indent << "AutoCropOutput: " << (this->AutoCropOutput ? "On\n" : "Off\n");
    os << indent << "OutputSpacing: " << this->OutputSpacing[0] << " " << this->OutputSpacing[1] << " "
       << this->OutputSpacing[2] << "\n";
    os << indent << "OutputOrigin: " << this->OutputOrigin[0] << " " << this->OutputOrigin[1] << " "
       << this->OutputOrigin[2] << "\n";
    os << indent << "OutputExtent: " << this->OutputExtent[0] << " " << this->OutputExtent[1] << " "
       << this->OutputExtent[2] << " " << this->OutputExtent[3] << " " << this->OutputExtent[4] << " "
       << this->OutputExtent[5] << "\n";
    os << indent << "OutputDimensionality: " << this->OutputDimensionality << "\n";
    os << indent << "BackgroundColor: " << this->BackgroundColor[0] << " " << this->BackgroundColor[1] << " "
       << this->BackgroundColor[2] << " " << this->BackgroundColor[3] << "\n";
    os << indent << "BackgroundLevel: " << this->BackgroundColor[0] << "\n";
}
