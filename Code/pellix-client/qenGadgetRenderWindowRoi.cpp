// Region statistics of qen::GadgetRenderWindow: a region's polygon is filled into an 8-bit mask of
// the slice the 2D mapper last produced (the pixels whose centres lie inside it), the mask's pixel
// edges are traced into the outline that presentation states store, and count, mean, minimum,
// maximum and deviation of the real values under the mask are accumulated in double precision.
#include "pellix-client/qenGadgetRenderWindow.h"

#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaQenImageVtkMapper2D.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/media/qenImage.h"
#include "core/system/qenLogging.h"
#include "pellix-client/qenView.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtImage.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkType.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace qen {

namespace {

// One grey channel of the mask: non-zero inside.
constexpr FormatID MaskFormat = 102;

// The slice's size and samples when it can be masked; false (with a warning for a bad size) when
// it cannot.
struct SliceView {
    int width = 0;
    int height = 0;
    int components = 0;
    int scalarType = 0;
    const void* samples = nullptr;
};

bool viewSlice(vtkImageData* slice, SliceView& out) {
    if (!slice)
        return false;
    int dimensions[3] = {0, 0, 0};
    slice->GetDimensions(dimensions);
    const int64_t pixels = int64_t(dimensions[0]) * int64_t(dimensions[1]);
    if (dimensions[0] <= 0 || dimensions[1] <= 0 || pixels > GadgetRenderWindow::MaxRoiPixels) {
        QEN_LOG_WARNING << "[PELLIX] region statistics: slice of " << dimensions[0] << " x " << dimensions[1]
                        << " pixels refused";
        return false;
    }
    vtkDataArray* scalars = slice->GetPointData() ? slice->GetPointData()->GetScalars() : nullptr;
    if (!scalars || scalars->GetNumberOfTuples() < pixels || !scalars->GetVoidPointer(0))
        return false;
    out.width = dimensions[0];
    out.height = dimensions[1];
    out.components = scalars->GetNumberOfComponents();
    out.scalarType = scalars->GetDataType();
    out.samples = scalars->GetVoidPointer(0);
    return true;
}

// A zeroed mask of the slice's size with the pixels whose centres lie inside the polygon (even-odd,
// the last point joined to the first) set: pixel (x, y) covers (x, y) to (x + 1, y + 1), so the
// count times a pixel's area is the polygon's area up to the pixels its outline crosses, and the
// statistics cover the region the outline shows. (The software renderer's polygon fill would also
// take every pixel an edge passes over, half a pixel beyond the outline all round.) A polygon with
// a point that is no finite number covers nothing. False when the mask cannot be made.
bool fillMask(int width, int height, int count, const Float2* points, Image& mask) {
    mask.initialize(MaskFormat, IVec2<int>(width, height));
    if (mask.m_planeCount == 0 || !mask.m_planeData[0])
        return false;
    std::memset(mask.m_planeData[0], 0, size_t(mask.m_planeBytes[0]));
    if (count < 3 || !points)
        return true;
    double top = DBL_MAX, bottom = -DBL_MAX;
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return true;
        top = std::min(top, double(points[i].y));
        bottom = std::max(bottom, double(points[i].y));
    }
    // Rows whose centre may lie between the highest and the lowest point.
    const int first = int(std::clamp(std::floor(top - 0.5), 0.0, double(height)));
    const int last = int(std::clamp(std::ceil(bottom - 0.5), -1.0, double(height - 1)));
    std::vector<double> crossings;
    for (int y = first; y <= last; ++y) {
        const double centre = y + 0.5;
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const Float2& a = points[i];
            const Float2& b = points[i + 1 < count ? i + 1 : 0];
            // Each edge holds its upper end and not its lower one: a vertex on the row counts once.
            if ((double(a.y) <= centre) == (double(b.y) <= centre))
                continue;
            crossings.push_back(double(a.x) + (centre - double(a.y)) * (double(b.x) - double(a.x)) /
                                                  (double(b.y) - double(a.y)));
        }
        std::sort(crossings.begin(), crossings.end());
        unsigned char* row = mask.m_planeData[0] + size_t(y) * size_t(mask.m_planeRowBytes[0]);
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // The pixels whose centre x + 0.5 lies from the entering crossing up to the leaving one.
            const int from = int(std::clamp(std::ceil(crossings[i] - 0.5), 0.0, double(width)));
            const int to = int(std::clamp(std::ceil(crossings[i + 1] - 0.5), 0.0, double(width)));
            if (from < to)
                std::memset(row + from, 1, size_t(to - from));
        }
    }
    return true;
}

uint64_t load8(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// True when none of the eight bytes is zero.
bool allBytesSet(uint64_t v) {
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) == 0;
}

// Every pixel edge between an inside and an outside pixel, and every image-border edge of an
// inside pixel, once, row by row and in each row pixel by pixel: the top border, the edge below,
// the left border, the edge to the right. Runs of eight pixels that agree with their neighbours
// below and to the right emit nothing and are stepped over at once.
void traceOutline(const Image& mask, Vector<Float2>& outline) {
    const int W = mask.m_planeSize[0].x;
    const int H = mask.m_planeSize[0].y;
    const int rowBytes = mask.m_planeRowBytes[0];
    for (int y = 0; y < H; ++y) {
        const unsigned char* row = mask.m_planeData[0] + size_t(y) * size_t(rowBytes);
        const unsigned char* below = y + 1 < H ? row + rowBytes : nullptr;
        const float top = float(y), bottom = float(y + 1);
        for (int x = 0; x < W;) {
            if (x + 8 < W) {
                const uint64_t here = load8(row + x);
                const bool next = row[x + 8] != 0;
                if (here == 0 && !next && (!below || load8(below + x) == 0)) {
                    x += 8;
                    continue;
                }
                if (x > 0 && y > 0 && below && next && allBytesSet(here) && allBytesSet(load8(below + x))) {
                    x += 8;
                    continue;
                }
            }
            const bool inside = row[x] != 0;
            const float left = float(x), right = float(x + 1);
            if (y == 0 && inside) {
                outline.push_back(Float2(left, 0));
                outline.push_back(Float2(right, 0));
            }
            if (below ? inside != (below[x] != 0) : inside) {
                outline.push_back(Float2(left, bottom));
                outline.push_back(Float2(right, bottom));
            }
            if (x == 0 && inside) {
                outline.push_back(Float2(0, top));
                outline.push_back(Float2(0, bottom));
            }
            if (x + 1 < W ? inside != (row[x + 1] != 0) : inside) {
                outline.push_back(Float2(right, top));
                outline.push_back(Float2(right, bottom));
            }
            ++x;
        }
    }
}

// A double narrowed to float, out-of-range values to the infinity of their sign (a plain
// conversion of such a value is undefined).
float narrow(double v) {
    if (v > double(FLT_MAX))
        return std::numeric_limits<float>::infinity();
    if (v < -double(FLT_MAX))
        return -std::numeric_limits<float>::infinity();
    return float(v);
}

// Count, mean, extremes and population deviation of value(i) over the mask's inside pixels,
// i the pixel's number in memory order.
template <class Value>
void accumulate(const Image& mask, const Value& value, GadgetRenderWindow::Roi2DFeatures& out) {
    const int W = mask.m_planeSize[0].x;
    const int H = mask.m_planeSize[0].y;
    const int rowBytes = mask.m_planeRowBytes[0];
    int64_t count = 0;
    double sum = 0;
    double minimum = DBL_MAX;
    // The lowest double, not DBL_MIN (the smallest positive one): a region of negative values
    // (air) must report its own maximum, and an empty region -infinity.
    double maximum = -DBL_MAX;
    for (int y = 0; y < H; ++y) {
        const unsigned char* row = mask.m_planeData[0] + size_t(y) * size_t(rowBytes);
        const size_t first = size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x) {
            if (!row[x])
                continue;
            const double v = value(first + size_t(x));
            ++count;
            sum += v;
            minimum = v < minimum ? v : minimum;
            maximum = v > maximum ? v : maximum;
        }
    }
    const double mean = sum / double(count);
    double squares = 0;
    for (int y = 0; y < H; ++y) {
        const unsigned char* row = mask.m_planeData[0] + size_t(y) * size_t(rowBytes);
        const size_t first = size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x) {
            if (!row[x])
                continue;
            const double d = value(first + size_t(x)) - mean;
            squares += d * d;
        }
    }
    out.count = int(count);
    out.mean = narrow(mean);
    out.minimum = narrow(minimum);
    out.maximum = narrow(maximum);
    out.standardDeviation = narrow(std::sqrt(squares / double(count)));
}

} // namespace

bool GadgetRenderWindow::computeRoi2DFeaturesOfImage(vtkImageData* slice, float scale, float bias, int count,
                                                     const Float2* points, Roi2DFeatures& out,
                                                     Vector<Float2>& outline) {
    SliceView samples;
    if (!viewSlice(slice, samples))
        return false;
    SmartPointer<Image> mask(new Image);
    if (!fillMask(samples.width, samples.height, count, points, *mask))
        return false;
    traceOutline(*mask, outline);

    const double s = scale, b = bias;
    if (samples.scalarType == VTK_UNSIGNED_SHORT && samples.components == 1) {
        const auto* stored = static_cast<const uint16_t*>(samples.samples);
        accumulate(
            *mask, [stored, s, b](size_t i) { return double(stored[i]) * s + b; }, out);
        return true;
    }
    if (samples.scalarType == VTK_UNSIGNED_CHAR && samples.components == 3) {
        const auto* rgb = static_cast<const unsigned char*>(samples.samples);
        const double third = 1.0 / 3.0;
        accumulate(
            *mask,
            [rgb, s, b, third](size_t i) {
                const unsigned char* p = rgb + i * 3;
                return double(int(p[0]) + int(p[1]) + int(p[2])) * s * third + b;
            },
            out);
        return true;
    }
    return false;
}

bool GadgetRenderWindow::computeRoi2DFeatures(Roi2DFeatures& out, int count, Float2* points,
                                              Vector<Float2>& outline) {
    kova::QenImageVtkMapper2D* mapper = shownSliceMapper();
    kova::VtkPropRenderer* renderer = getToolkitRenderer();
    if (!mapper || !renderer)
        return false;
    kova::QenImageVtkMapper2D::LocalStorage* storage = mapper->GetLocalStorage(renderer);
    vtkImageData* slice = storage ? storage->m_ReslicedImage.GetPointer() : nullptr;
    if (!slice)
        return false;
    const Datum* datum = shownDatum();
    const DatumExtImage* image = datum ? datum->ext->image.get() : nullptr;
    if (!image) {
        // The outline belongs to the region whatever the item: it stays appended.
        SliceView samples;
        SmartPointer<Image> mask(new Image);
        if (viewSlice(slice, samples) && fillMask(samples.width, samples.height, count, points, *mask))
            traceOutline(*mask, outline);
        return false;
    }
    return computeRoi2DFeaturesOfImage(slice, float(image->scaleScalar), float(image->biasScalar), count,
                                       points, out, outline);
}

} // namespace qen
