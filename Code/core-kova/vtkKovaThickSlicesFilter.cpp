// vtkKovaThickSlicesFilter: the pipeline passes (a one-slice output, pieces reading through the
// slab), the per-piece checks with their error texts, and one combining routine per element type.
#include "core-kova/vtkKovaThickSlicesFilter.h"

#include "core-kova/kovaScalarDispatch.h"

#include <vtkBitArray.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkStreamingDemandDrivenPipeline.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

vtkStandardNewMacro(vtkKovaThickSlicesFilter);

namespace {

// One piece's pixels in the input and the output, in elements. `first` is the piece's first
// pixel in the slab's first slice; slice k of a pixel lies k * inSlice further on.
template <class T>
struct SlabPiece {
    const T* first;
    vtkIdType inRow;
    vtkIdType inSlice;
    int slices;
    T* out;
    vtkIdType outRow;
    int width;
    int rows;
};

// A double back into the element type, truncating toward zero. A mean of element values lies
// within the type's range, but the double nearest to a 64-bit extreme lies just outside it, and
// converting that (or anything else outside) would be undefined: the range saturates instead.
template <class T>
inline T toElement(double value) {
    if constexpr (std::is_floating_point_v<T>) {
        return T(value);
    } else {
        using Limits = std::numeric_limits<T>;
        constexpr double lowest = double(Limits::lowest());
        // 2^bits for unsigned types, 2^(bits-1) for signed ones: the first value past the largest.
        constexpr double beyond = 2.0 * (double(Limits::max() / 2) + 1.0);
        if (value >= beyond)
            return Limits::max();
        if (!(value > lowest))
            return Limits::lowest();
        return T(value);
    }
}

// Centre-weighted averaging: a Gaussian over the slab, symmetric about its centre with sigma =
// (N - 1) / 6, so the outermost slices lie three sigma out. The weights are scaled to 65536 at
// the centre and rounded to whole numbers: weighted sums of elements of up to 32 bits then stay
// exact in double precision for slabs of up to 31 slices, so a constant slab gives back exactly
// its value. Needs at least two slices.
double centreWeights(int slices, std::vector<double>& weights) {
    weights.resize(size_t(slices));
    const double centre = 0.5 * (slices - 1);
    const double sigma = (slices - 1) / 6.0;
    double total = 0;
    for (int i = 0; i < slices; ++i) {
        const double distance = i - centre;
        weights[size_t(i)] =
            std::max(1.0, std::round(65536.0 * std::exp(-distance * distance / (2 * sigma * sigma))));
        total += weights[size_t(i)];
    }
    return total;
}

template <class T>
void copyRows(const SlabPiece<T>& p) {
    for (int y = 0; y < p.rows; ++y)
        std::memcpy(p.out + y * p.outRow, p.first + y * p.inRow, size_t(p.width) * sizeof(T));
}

// Maximum (or minimum) in the element type's own comparison, starting from the first slice. The
// slices are walked one row at a time, so each slice's row is read in order.
template <class T, bool Larger>
void extremeRows(const SlabPiece<T>& p) {
    copyRows(p);
    for (int y = 0; y < p.rows; ++y) {
        T* __restrict out = p.out + y * p.outRow;
        for (int k = 1; k < p.slices; ++k) {
            const T* __restrict in = p.first + y * p.inRow + k * p.inSlice;
            for (int x = 0; x < p.width; ++x) {
                if constexpr (Larger)
                    out[x] = out[x] < in[x] ? in[x] : out[x];
                else
                    out[x] = in[x] < out[x] ? in[x] : out[x];
            }
        }
    }
}

enum class Divide { ByReciprocal, ByCount, ByWeights };

// Sums of the slab in double precision, slice by slice in slab order, then one division.
template <class T, Divide How>
void averageRows(const SlabPiece<T>& p) {
    std::vector<double> sums(size_t(p.width));
    std::vector<double> weights;
    double divisor = p.slices;
    if constexpr (How == Divide::ByWeights)
        divisor = centreWeights(p.slices, weights);
    const double reciprocal = 1.0 / divisor;
    double* __restrict sum = sums.data();
    for (int y = 0; y < p.rows; ++y) {
        for (int k = 0; k < p.slices; ++k) {
            const T* __restrict in = p.first + y * p.inRow + k * p.inSlice;
            const double weight = How == Divide::ByWeights ? weights[size_t(k)] : 1.0;
            if (k == 0) {
                for (int x = 0; x < p.width; ++x)
                    sum[x] = weight * double(in[x]);
            } else {
                for (int x = 0; x < p.width; ++x)
                    sum[x] += weight * double(in[x]);
            }
        }
        T* __restrict out = p.out + y * p.outRow;
        if constexpr (How == Divide::ByReciprocal) {
            for (int x = 0; x < p.width; ++x)
                out[x] = toElement<T>(sum[x] * reciprocal);
        } else {
            for (int x = 0; x < p.width; ++x)
                out[x] = toElement<T>(sum[x] / divisor);
        }
    }
}

template <class T>
void vtkKovaThickSlicesFilterExecute(const SlabPiece<T>& p, int mode) {
    if (p.width <= 0 || p.rows <= 0)
        return;
    // One slice is the slice itself in every mode, also for 64-bit elements that double
    // precision cannot hold.
    if (p.slices == 1) {
        copyRows(p);
        return;
    }
    switch (mode) {
    case vtkKovaThickSlicesFilter::Average:
        averageRows<T, Divide::ByReciprocal>(p);
        break;
    case vtkKovaThickSlicesFilter::Weighted:
        averageRows<T, Divide::ByWeights>(p);
        break;
    case vtkKovaThickSlicesFilter::Minimum:
        extremeRows<T, false>(p);
        break;
    case vtkKovaThickSlicesFilter::Mean:
        averageRows<T, Divide::ByCount>(p);
        break;
    default:
        extremeRows<T, true>(p);
        break;
    }
}

bool contains(const int outer[6], const int inner[6], int axes) {
    for (int axis = 0; axis < axes; ++axis)
        if (inner[2 * axis] < outer[2 * axis] || inner[2 * axis + 1] > outer[2 * axis + 1])
            return false;
    return true;
}

const char* const MultipleComponents =
    "Execute: input has more than one component. The input to gradient should be a single component "
    "image. Think about it. If you insist on using a color image then run it though RGBToHSV then "
    "ExtractComponents to get the V components. That's probably what you want anyhow.";

} // namespace

vtkKovaThickSlicesFilter::vtkKovaThickSlicesFilter() {
    this->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS,
                                 vtkDataSetAttributes::SCALARS);
}

int vtkKovaThickSlicesFilter::RequestInformation(vtkInformation*, vtkInformationVector** inputVector,
                                                 vtkInformationVector* outputVector) {
    vtkInformation* inInfo = inputVector[0]->GetInformationObject(0);
    vtkInformation* outInfo = outputVector->GetInformationObject(0);
    int extent[6];
    inInfo->Get(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), extent);
    extent[4] = extent[5] = 0;
    outInfo->Set(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), extent, 6);
    return 1;
}

int vtkKovaThickSlicesFilter::RequestUpdateExtent(vtkInformation*, vtkInformationVector** inputVector,
                                                  vtkInformationVector* outputVector) {
    vtkInformation* inInfo = inputVector[0]->GetInformationObject(0);
    vtkInformation* outInfo = outputVector->GetInformationObject(0);
    int extent[6], inWhole[6];
    outInfo->Get(vtkStreamingDemandDrivenPipeline::UPDATE_EXTENT(), extent);
    inInfo->Get(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), inWhole);
    extent[4] = inWhole[4];
    extent[5] = inWhole[5];
    inInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_EXTENT(), extent, 6);
    return 1;
}

bool vtkKovaThickSlicesFilter::BeginPieces(vtkInformation*, vtkInformationVector** inputVector,
                                           vtkInformationVector*, vtkImageData***, vtkImageData** outData,
                                           const int*) {
    this->CurrentArray = this->GetInputArrayToProcess(0, inputVector);
    if (auto* bits =
            vtkBitArray::SafeDownCast(outData[0] ? outData[0]->GetPointData()->GetScalars() : nullptr))
        std::memset(bits->GetVoidPointer(0), 0, size_t((bits->GetNumberOfValues() + 7) / 8));
    return true;
}

void vtkKovaThickSlicesFilter::ThreadedRequestData(vtkInformation*, vtkInformationVector**,
                                                   vtkInformationVector*, vtkImageData*** inData,
                                                   vtkImageData** outData, int extent[6], int) {
    vtkImageData* input = inData[0] ? inData[0][0] : nullptr;
    vtkImageData* output = outData[0];
    if (!output)
        return;
    vtkDataArray* array = this->CurrentArray;
    if (!array || !input) {
        vtkErrorMacro(<< "No input array was found. Cannot execute");
        ZeroExtent(output, extent);
        return;
    }
    if (array->GetNumberOfComponents() != 1) {
        vtkErrorMacro(<< MultipleComponents);
        ZeroExtent(output, extent);
        return;
    }

    // What a piece needs besides the element type: the slab covering its rows, an input array as
    // long as the input's extent, and output scalars of the array's type with one component.
    int inExt[6], outWhole[6];
    input->GetExtent(inExt);
    output->GetExtent(outWhole);
    vtkDataArray* outScalars = output->GetPointData()->GetScalars();
    const bool covered = contains(inExt, extent, 2) && inExt[5] >= inExt[4] &&
                         contains(outWhole, extent, 3) && array->GetNumberOfTuples() >= ExtentPoints(inExt);
    const bool matching =
        outScalars && vtkDataTypesCompare(outScalars->GetDataType(), array->GetDataType()) &&
        outScalars->GetNumberOfComponents() == 1 && outScalars->GetNumberOfTuples() >= ExtentPoints(outWhole);

    const int mode = this->ThickSliceMode;
    bool computed = false;
    const bool known = kova::dispatchScalarType(array->GetDataType(), [&]<class T>() {
        if (!covered || !matching)
            return;
        const vtkIdType inRow = vtkIdType(inExt[1]) - inExt[0] + 1;
        const vtkIdType inSlice = inRow * (vtkIdType(inExt[3]) - inExt[2] + 1);
        const vtkIdType outRow = vtkIdType(outWhole[1]) - outWhole[0] + 1;
        const vtkIdType outSlice = outRow * (vtkIdType(outWhole[3]) - outWhole[2] + 1);
        const auto* in = static_cast<const T*>(array->GetVoidPointer(0));
        auto* out = static_cast<T*>(outScalars->GetVoidPointer(0));
        const SlabPiece<T> piece{in + (extent[0] - inExt[0]) + (extent[2] - inExt[2]) * inRow,
                                 inRow,
                                 inSlice,
                                 inExt[5] - inExt[4] + 1,
                                 out + (extent[0] - outWhole[0]) + (extent[2] - outWhole[2]) * outRow +
                                     (extent[4] - outWhole[4]) * outSlice,
                                 outRow,
                                 extent[1] - extent[0] + 1,
                                 extent[3] - extent[2] + 1};
        vtkKovaThickSlicesFilterExecute(piece, mode);
        computed = true;
    });
    if (!known) {
        vtkErrorMacro(<< "Execute: Unknown ScalarType " << input->GetScalarType());
        ZeroExtent(output, extent);
    } else if (!covered) {
        vtkErrorMacro(<< "Execute: the input's extent or array does not cover the piece");
        ZeroExtent(output, extent);
    } else if (!computed) {
        vtkErrorMacro(<< "Execute: output scalars do not match the input array");
        ZeroExtent(output, extent);
    }
}

int vtkKovaThickSlicesFilter::RequestData(vtkInformation* request, vtkInformationVector** inputVector,
                                          vtkInformationVector* outputVector) {
    if (!this->Superclass::RequestData(request, inputVector, outputVector))
        return 0;
    vtkImageData* output = vtkImageData::GetData(outputVector);
    if (!output)
        return 1;
    vtkPointData* pointData = output->GetPointData();
    if (vtkDataArray* scalars = pointData->GetScalars()) {
        const char* name = scalars->GetName();
        scalars->SetName((std::string(name ? name : "") + "Gradient").c_str());
    }
    if (vtkDataArray* inArray = this->GetInputArrayToProcess(0, inputVector))
        pointData->AddArray(inArray);
    return 1;
}

void vtkKovaThickSlicesFilter::PrintSelf(ostream& os, vtkIndent indent) {
    this->Superclass::PrintSelf(os, indent);
    os << indent << "HandleBoundaries: " << this->HandleBoundaries << "\n";
    os << indent << "Dimensionality: " << this->Dimensionality << "\n";
}
