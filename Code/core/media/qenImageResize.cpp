// qen::Image::resizeFrom: checks that the destination can take the source, chooses one or two
// passes and runs each as a data-parallel kernel over bands of destination rows. The kernels
// themselves are in qenResizeKernels.h.
#include "core/media/qenResizeKernels.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenThreadPool.h"
#include "core/thread/qenWorkerPool.h"

namespace qen {

ResizePlan planResize(const IVec2<int>& destination, const IVec2<int>& source) {
    // 64-bit products: sizes of a few ten thousand pixels would overflow 32 bits.
    const int64_t w = destination.x;
    const int64_t h = destination.y;
    const int64_t W = source.x;
    const int64_t H = source.y;
    ResizePlan plan;
    if (2 * w >= W && 2 * h >= H) {
        plan.first = ResizeMethod::Bilinear;
        return plan;
    }
    if (w <= W && h <= H) {
        plan.first = ResizeMethod::Accumulate;
        return plan;
    }
    // One axis shrinks by more than 2 while the other grows: average the one, interpolate the
    // other, through the smaller of the two one-axis intermediates.
    const ResizeMethod widthMethod = 2 * w < W ? ResizeMethod::Accumulate : ResizeMethod::Bilinear;
    const ResizeMethod heightMethod = 2 * h < H ? ResizeMethod::Accumulate : ResizeMethod::Bilinear;
    plan.twoPass = true;
    if (W * h < H * w) {
        plan.intermediate = IVec2<int>(source.x, destination.y);
        plan.first = heightMethod;
        plan.second = widthMethod;
    } else {
        plan.intermediate = IVec2<int>(destination.x, source.y);
        plan.first = widthMethod;
        plan.second = heightMethod;
    }
    return plan;
}

void ResizeKernel::prolog(unsigned& workers) {
    // Planes without pixels (a chroma plane of a one-row image) have no rows to share out and do
    // not hold the others back.
    unsigned limit = 0;
    for (uint32_t plane = 0; plane < m_destination->m_planeCount; ++plane) {
        const IVec2<int> size = m_destination->m_planeSize[plane];
        if (size.x >= 1 && size.y >= 1)
            limit = limit == 0 ? unsigned(size.y) : std::min(limit, unsigned(size.y));
    }
    // A band must carry enough pixels to pay for waking its worker: small pictures (thumbnails,
    // icons) are resized on the calling thread.
    uint64_t pixels = 0;
    for (uint32_t plane = 0; plane < m_source->m_planeCount; ++plane)
        pixels += uint64_t(std::max(0, m_source->m_planeSize[plane].x)) *
                  uint64_t(std::max(0, m_source->m_planeSize[plane].y));
    for (uint32_t plane = 0; plane < m_destination->m_planeCount; ++plane)
        pixels += uint64_t(std::max(0, m_destination->m_planeSize[plane].x)) *
                  uint64_t(std::max(0, m_destination->m_planeSize[plane].y));
    const uint64_t worthwhile = std::max<uint64_t>(1, pixels / minBandPixels());
    const unsigned runners = unsigned(std::min<uint64_t>({workers, limit, worthwhile}));
    m_runnerCount = std::max(runners, 1u);
    // Bands are cut by destination rows alone, so their count changes no pixel.
    workers =
        runners > 1 ? unsigned(std::min<uint64_t>(limit, uint64_t(runners) * partsPerRunner())) : runners;
    m_workerCount = workers;
    m_hasRun = true;
}

void ResizeKernel::run() {
    System* system = internal::g_system;
    if (!system) {
        // Only its error line: no kernel can run, and hasRun() stays false for the caller.
        static_cast<void>(execute());
        return;
    }
    unsigned bands = system->logicalProcessorCount;
    prolog(bands);
    if (bands == 1) {
        kernel(0);
    } else if (bands > 1) {
        WorkerPool& pool = system->threadPool ? system->threadPool->getWorkerPool(WorkerPool::DefaultPriority)
                                              : WorkerPool::global(WorkerPool::DefaultPriority);
        const auto runBand = [](void* self, unsigned band) {
            static_cast<ResizeKernel*>(self)->kernel(band);
        };
        pool.parallelFor(bands, runBand, this, m_runnerCount - 1);
    }
    epilog();
}

void ResizeKernel::kernel(unsigned band) {
    for (uint32_t plane = 0; plane < m_source->m_planeCount; ++plane)
        process(plane, band);
}

void ResizeBilinear::process(unsigned plane, unsigned band) {
    visitResizeInstance(m_source->m_planeFormat[plane],
                        [&]<class T, FormatAttr A>() { resizeBilinear<T, A>(plane, band); });
}

void ResizeAccumulate::process(unsigned plane, unsigned band) {
    visitResizeInstance(m_source->m_planeFormat[plane],
                        [&]<class T, FormatAttr A>() { resizeAccumulate<T, A>(plane, band); });
}

namespace resize {

void bilinearRows(uint8_t* destination, const uint8_t* source, IVec2<int> to, IVec2<int> from, int first,
                  int end, bool alphaWeighted) {
    const int C = alphaWeighted ? 4 : 1;
    const int w = to.x;
    const int W = from.x;
    const int H = from.y;
    // Rows as bilinearPixels computes them; the columns once for the band.
    const float sy = float(H) / float(to.y);
    const float lastRow = float(H - 1);
    ColumnPlan plan(w, W, alphaWeighted);
    // Each row on a 64-byte boundary, as the first.
    const size_t rowFloats = (lerpFloats(w, alphaWeighted) + 15) / 16 * 16;
    const AlignedFloats floats = alignedFloats(2 * rowFloats);
    // Two interpolated source rows, each kept while a destination row still needs it.
    struct Slot {
        int row;
        float* data;
    } slots[2] = {{-1, floats.get()}, {-1, floats.get() + rowFloats}};
    const auto interpolated = [&](int row, int keep) -> const float* {
        for (const Slot& slot : slots)
            if (slot.row == row)
                return slot.data;
        Slot& slot = slots[0].row == keep ? slots[1] : slots[0];
        slot.row = row;
        lerpRow(slot.data, source + ptrdiff_t(row) * W * C, plan, alphaWeighted);
        return slot.data;
    };
    for (int y = first; y < end; ++y) {
        float fy = (float(y) + 0.5f) * sy - 0.5f;
        fy = fy < 0.0f ? 0.0f : std::min(fy, lastRow);
        const int r0 = int(fy);
        const int r1 = std::min(r0 + 1, H - 1);
        const float ty = fy - float(r0);
        const float* top = interpolated(r0, r1);
        const float* bottom = interpolated(r1, r0);
        blendRows(destination + ptrdiff_t(y) * w * C, top, bottom, ty, w, alphaWeighted);
    }
}

} // namespace resize

namespace {

// One pass; false when it had no runner.
bool runPass(ResizeMethod method, Image& destination, const Image& source) {
    if (method == ResizeMethod::Bilinear) {
        ResizeBilinear kernel(&destination, &source);
        kernel.run();
        return kernel.hasRun();
    }
    ResizeAccumulate kernel(&destination, &source);
    kernel.run();
    return kernel.hasRun();
}

// Why the destination cannot take the source, or null when it can: the kernels address both by
// the source's plane formats and sizes and would otherwise read or write outside the planes.
const char* refusal(const Image& destination, const Image& source) {
    if (destination.m_format != source.m_format || destination.m_planeCount != source.m_planeCount)
        return "";
    for (uint32_t plane = 0; plane < source.m_planeCount; ++plane) {
        if (destination.m_planeFormat[plane] != source.m_planeFormat[plane])
            return "";
    }
    if (source.m_planeCount == 0)
        return ": empty source plane";
    for (uint32_t plane = 0; plane < source.m_planeCount; ++plane) {
        const IVec2<int> size = source.m_planeSize[plane];
        if (size.x < 1 || size.y < 1)
            return ": empty source plane";
    }
    return nullptr;
}

} // namespace

bool Image::resizeFrom(const Image& source) {
    if (&source == this) {
        // The passes would overwrite the pixels they still read.
        const Image copy(source);
        return resizeFrom(copy);
    }
    if (const char* reason = refusal(*this, source)) {
        QEN_LOG_WARNING << "can not resize format " << source.m_format << " into format " << m_format
                        << reason;
        return false;
    }
    for (uint32_t plane = 0; plane < source.m_planeCount; ++plane) {
        if (!visitResizeInstance(source.m_planeFormat[plane], []<class T, FormatAttr A>() {})) {
            QEN_LOG_WARNING << "can not resize format " << source.m_format << ": no resize kernel";
            return false;
        }
    }

    const ResizePlan plan = planResize(m_planeSize[0], source.m_planeSize[0]);
    if (!plan.twoPass)
        return runPass(plan.first, *this, source);
    Image intermediate(m_format, plan.intermediate);
    if (intermediate.m_planeCount != m_planeCount)
        return false; // too large to allocate; initialize has logged it
    return runPass(plan.first, intermediate, source) && runPass(plan.second, *this, intermediate);
}

} // namespace qen
