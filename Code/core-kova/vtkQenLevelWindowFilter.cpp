// vtkQenLevelWindowFilter: the range and clipping set-up of one piece and the per-pixel mapping,
// one instance per element type: grey pieces inside the bounds, grey pieces tested row by row,
// and colour.
#include "core-kova/vtkQenLevelWindowFilter.h"

#include "core-kova/kovaScalarDispatch.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

vtkStandardNewMacro(vtkQenLevelWindowFilter);

namespace {

static_assert(std::endian::native == std::endian::little, "grey pixels are stored as one 32-bit word");

// A value clamped into 0..255 in floating point before the conversion, so NaN gives 0 and
// infinities and huge values their end of the scale: converting them unclamped is undefined.
template <class F>
inline uint32_t toByte(F value) {
    value = value > F(0) ? value : F(0);
    value = value < F(255) ? value : F(255);
    return uint32_t(int(value));
}

// Grey mapping g = v * c + o, in single precision (double for double elements), written as
// (g, g, g, 255). Rows go in blocks of a fixed length, which the compiler vectorizes also at -O2.
template <class T>
inline __attribute__((always_inline)) void greyKernel(const T* __restrict in, unsigned char* __restrict out,
                                                      std::ptrdiff_t count, float c, float o) {
    using F = std::conditional_t<std::is_same_v<T, double>, double, float>;
    const F scale = F(c), offset = F(o);
    auto one = [&](std::ptrdiff_t i) {
        const uint32_t grey = toByte(F(in[i]) * scale + offset);
        const uint32_t pixel = grey * 0x010101u | 0xFF000000u;
        std::memcpy(out + 4 * i, &pixel, 4);
    };
    constexpr std::ptrdiff_t Block = 16;
    std::ptrdiff_t i = 0;
    for (; i + Block <= count; i += Block)
        for (std::ptrdiff_t j = 0; j < Block; ++j)
            one(i + j);
    for (; i < count; ++i)
        one(i);
}

template <class T>
void greyRowPortable(const T* in, unsigned char* out, std::ptrdiff_t count, float c, float o) {
    greyKernel(in, out, count, c, o);
}

// The same operations on wider vectors (no fused multiply-add: the bytes stay the same); the
// grey path is bound by arithmetic, and the baseline instruction set lacks a 32-bit multiply and
// packs four pixels per instruction.
template <class T>
__attribute__((target("avx2"))) void greyRowAVX2(const T* in, unsigned char* out, std::ptrdiff_t count,
                                                 float c, float o) {
    greyKernel(in, out, count, c, o);
}

template <class T>
void greyRow(const T* in, unsigned char* out, std::ptrdiff_t count, float c, float o) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        greyRowAVX2(in, out, count, c, o);
    else
        greyRowPortable(in, out, count, c, o);
}

struct ColourScale {
    double lower;      // RangeMin
    double scale;      // 255 / (RangeMax - RangeMin)
    double minOpacity; // alpha input shown as 0
    double alphaScale; // 255 / (MaxOpacity - MinOpacity)
};

// Colour mapping of one span: three channels through the range, alpha through the opacities (or
// opaque with three components); the input steps by its component count.
template <class T>
void colourRow(const T* __restrict in, int components, unsigned char* __restrict out, int count,
               const ColourScale& s) {
    for (int i = 0; i < count; ++i, in += components, out += 4) {
        for (int channel = 0; channel < 3; ++channel)
            out[channel] = static_cast<unsigned char>(toByte((double(in[channel]) - s.lower) * s.scale));
        out[3] = components >= 4
                     ? static_cast<unsigned char>(toByte(s.alphaScale * (double(in[3]) - s.minOpacity)))
                     : 255;
    }
}

// The columns first..last that satisfy lower <= x < upper, as the half-open span [begin, end);
// empty when a bound is NaN.
void insideSpan(double lower, double upper, int first, int last, int& begin, int& end) {
    const double low = std::ceil(lower), high = std::ceil(upper);
    begin = end = first;
    if (!(low < high))
        return;
    begin = int(std::clamp(low, double(first), double(last) + 1));
    end = int(std::clamp(high, double(first), double(last) + 1));
}

bool sameValue(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

void vtkQenLevelWindowFilter::setRange(float min, float max) {
    if (sameValue(min, this->RangeMin) && sameValue(max, this->RangeMax))
        return;
    this->RangeMin = min;
    this->RangeMax = max;
    this->Modified();
}

void vtkQenLevelWindowFilter::SetClippingBounds(const double bounds[4]) {
    if (bounds)
        std::copy(bounds, bounds + 4, this->ClippingBounds);
}

vtkMTimeType vtkQenLevelWindowFilter::GetMTime() {
    return this->MTime.GetMTime();
}

int vtkQenLevelWindowFilter::RequestInformation(vtkInformation* request, vtkInformationVector** inputVector,
                                                vtkInformationVector* outputVector) {
    this->Superclass::RequestInformation(request, inputVector, outputVector);
    vtkDataObject::SetPointDataActiveScalarInfo(outputVector->GetInformationObject(0), VTK_UNSIGNED_CHAR, 4);
    return 1;
}

void vtkQenLevelWindowFilter::ThreadedExecute(vtkImageData* inData, vtkImageData* outData, int extent[6],
                                              int) {
    if (!outData)
        return;
    vtkDataArray* scalars = inData ? inData->GetPointData()->GetScalars() : nullptr;
    vtkDataArray* outScalars = outData->GetPointData()->GetScalars();
    if (!scalars) {
        vtkErrorMacro(<< "Execute: input has no scalars");
        ZeroExtent(outData, extent);
        return;
    }
    const int components = scalars->GetNumberOfComponents();
    if (components == 2) {
        vtkErrorMacro(<< "Execute: input has two components");
        ZeroExtent(outData, extent);
        return;
    }

    // Both images must hold the piece: the input with its component count, the output as RGBA.
    int inExt[6], outExt[6];
    inData->GetExtent(inExt);
    outData->GetExtent(outExt);
    bool usable = outScalars && outScalars->GetDataType() == VTK_UNSIGNED_CHAR &&
                  outScalars->GetNumberOfComponents() == 4 &&
                  outScalars->GetNumberOfTuples() >= ExtentPoints(outExt) &&
                  scalars->GetNumberOfTuples() >= ExtentPoints(inExt);
    for (int axis = 0; axis < 3; ++axis)
        usable = usable && extent[2 * axis] >= inExt[2 * axis] &&
                 extent[2 * axis + 1] <= inExt[2 * axis + 1] && extent[2 * axis] >= outExt[2 * axis] &&
                 extent[2 * axis + 1] <= outExt[2 * axis + 1];

    const int width = extent[1] - extent[0] + 1;
    const double* cb = this->ClippingBounds;
    const float a = this->RangeMin, b = this->RangeMax;
    // 256 bins over the window; an empty or non-finite range maps as a..a + 1.
    float c = 256.0f / (b - a);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c))
        c = 256.0f;
    const float o = 0.5f - a * c;
    double colourScale = 255.0 / double(b - a);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(colourScale))
        colourScale = 255.0;
    const ColourScale colour{a, colourScale, this->MinOpacity, 255.0 / (this->MaxOpacity - this->MinOpacity)};
    // A piece inside the bounds as closed intervals maps every pixel, including those on column
    // cb[1] or row cb[3] when it ends there.
    const bool insidePiece = components == 1 && cb[0] <= extent[0] && extent[1] <= cb[1] &&
                             cb[2] <= extent[2] && extent[3] <= cb[3];
    int begin = extent[0], end = extent[1] + 1;
    if (!insidePiece)
        insideSpan(cb[0], cb[1], extent[0], extent[1], begin, end);

    const bool known = kova::dispatchScalarType(scalars->GetDataType(), [&]<class T>() {
        if (!usable)
            return;
        const auto* in = static_cast<const T*>(scalars->GetVoidPointer(0));
        auto* out = static_cast<unsigned char*>(outScalars->GetVoidPointer(0));
        const vtkIdType inRow = vtkIdType(inExt[1]) - inExt[0] + 1;
        const vtkIdType inSlice = inRow * (vtkIdType(inExt[3]) - inExt[2] + 1);
        const vtkIdType outRow = vtkIdType(outExt[1]) - outExt[0] + 1;
        const vtkIdType outSlice = outRow * (vtkIdType(outExt[3]) - outExt[2] + 1);
        for (int z = extent[4]; z <= extent[5]; ++z) {
            for (int y = extent[2]; y <= extent[3]; ++y) {
                const T* inRowStart =
                    in +
                    ((z - inExt[4]) * inSlice + (y - inExt[2]) * inRow + (extent[0] - inExt[0])) * components;
                unsigned char* outRowStart =
                    out +
                    ((z - outExt[4]) * outSlice + (y - outExt[2]) * outRow + (extent[0] - outExt[0])) * 4;
                if (insidePiece) {
                    greyRow(inRowStart, outRowStart, width, c, o);
                    continue;
                }
                if (!(cb[2] <= y && y < cb[3]) || begin == end) {
                    std::memset(outRowStart, 0, size_t(width) * 4);
                    continue;
                }
                const int lead = begin - extent[0], span = end - begin;
                std::memset(outRowStart, 0, size_t(lead) * 4);
                if (components == 1)
                    greyRow(inRowStart + lead, outRowStart + 4 * lead, span, c, o);
                else
                    colourRow(inRowStart + vtkIdType(lead) * components, components, outRowStart + 4 * lead,
                              span, colour);
                std::memset(outRowStart + 4 * (end - extent[0]), 0, size_t(extent[1] + 1 - end) * 4);
            }
        }
    });
    if (!known) {
        vtkErrorMacro(<< "Execute: Unknown ScalarType");
        ZeroExtent(outData, extent);
    } else if (!usable) {
        vtkErrorMacro(<< "Execute: the images do not hold the piece");
        ZeroExtent(outData, extent);
    }
}
