// Cost of the software renderer's plumbing: a draw's rows handed to the back end's queue as bands
// (async, then wait) against qen::Parallel running the same one-byte-per-row kernel, the same rows
// inline (serial mode), and a 512 × 512 RGBA8 texture upload against a memcpy of its pixels.
// Then its fills: a clear, an opaque and a translucent rectangle over a 1024 × 1024 target of each
// of the nine formats, on one worker and on all, against pixman's rectangle fill of the nearest
// pixman format in the same run.
// Then its polygon fill: a 257-point ellipse in 512 × 512 and a 4096-point irregular outline in
// 2048 × 2048 on an L target, on one worker and on all, against cairo's aliased winding fill of
// the same outline into an A8 surface; and the region-mask road end to end.
// Then its textured copy into a 512 × 512 RGBA8888 target (1:1, 2× up, a quarter turn, a source
// with alpha) against pixman_image_composite32 with the nearest filter in the same run, and 2000
// glyphs of 12 × 16 copied inline out of an alpha font page, as text draws them.
#include "core/media/qenImage.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRendererSoftware.h"
#include "core/rendering/qenTextureSoftware.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenParallel.h"
#include "core/types/qenSmartPointer.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct SoftwareBenchSystem {
    SoftwareBenchSystem() { qen::System::initialize(); }
    ~SoftwareBenchSystem() { qen::System::deinitialize(); }
};

// A renderer bound to an L8 target one pixel wide and `rows` high: one byte per row.
struct SoftwareBenchTarget {
    explicit SoftwareBenchTarget(int rows)
        : image(new qen::Image(201, qen::IVec2<int>(1, rows))) {
        std::memset(image->m_planeData[0], 0, size_t(rows));
        renderer.setRenderTarget(image.get());
    }
    qen::SmartPointer<qen::Image> image;
    qen::RendererSoftware renderer;
};

// The row kernel both sides run.
struct SoftwareBenchRow {
    unsigned char* pixels;
    int rowBytes;
    void operator()(int r) const { ++pixels[r * rowBytes]; }
};

void BM_SoftwareAsync(benchmark::State& state) {
    SoftwareBenchSystem system;
    const int rows = int(state.range(0));
    SoftwareBenchTarget target(rows);
    qen::RenderBackendBase* backend = target.renderer.getBackend();
    const SoftwareBenchRow row{target.image->m_planeData[0], target.image->m_planeRowBytes[0]};
    for (auto _ : state) {
        backend->async(rows, row);
        backend->getTaskQueue().wait();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["bands"] = std::min(backend->getWorkerCount(), rows);
    benchmark::DoNotOptimize(target.image->m_planeData[0][0]);
}
BENCHMARK(BM_SoftwareAsync)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();

// The peer: the same bands through the system's data-parallel runner.
class SoftwareBenchKernel : public qen::Parallel::Kernel {
public:
    SoftwareBenchKernel(int rows, SoftwareBenchRow row)
        : m_rows(rows)
        , m_row(row) {}
    void prolog(unsigned& count) override {
        m_bands = std::clamp<unsigned>(count, 1, unsigned(m_rows));
        count = m_bands;
    }
    void kernel(unsigned index) override {
        const int first = int(int64_t(index) * m_rows / m_bands);
        const int last = int(int64_t(index + 1) * m_rows / m_bands);
        for (int r = first; r < last; ++r)
            m_row(r);
    }

private:
    int m_rows;
    unsigned m_bands = 1;
    SoftwareBenchRow m_row;
};

void BM_SoftwareAsyncParallelPeer(benchmark::State& state) {
    SoftwareBenchSystem system;
    const int rows = int(state.range(0));
    SoftwareBenchTarget target(rows);
    SoftwareBenchKernel kernel(rows, {target.image->m_planeData[0], target.image->m_planeRowBytes[0]});
    for (auto _ : state) {
        if (!kernel.execute())
            return state.SkipWithError("no System ran the kernel");
    }
    state.SetItemsProcessed(state.iterations() * rows);
    benchmark::DoNotOptimize(target.image->m_planeData[0][0]);
}
BENCHMARK(BM_SoftwareAsyncParallelPeer)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();

// Rows inline, as text is drawn: the cost per row is the loop and the call.
void BM_SoftwareAsyncSerial(benchmark::State& state) {
    SoftwareBenchSystem system;
    const int rows = int(state.range(0));
    SoftwareBenchTarget target(rows);
    qen::RenderBackendBase* backend = target.renderer.getBackend();
    backend->setSerial(true);
    const SoftwareBenchRow row{target.image->m_planeData[0], target.image->m_planeRowBytes[0]};
    for (auto _ : state) {
        backend->async(rows, row);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    benchmark::DoNotOptimize(target.image->m_planeData[0][0]);
}
BENCHMARK(BM_SoftwareAsyncSerial)->Arg(1)->Arg(64)->Arg(1024);

constexpr int SoftwareBenchTextureSide = 512;

void BM_SoftwareTextureUpload(benchmark::State& state) {
    SoftwareBenchSystem system;
    qen::RendererSoftware renderer;
    qen::SmartPointer<qen::TextureSoftware> texture(
        static_cast<qen::TextureSoftware*>(renderer.createTextureInternal()));
    qen::Image image(204, qen::IVec2<int>(SoftwareBenchTextureSide, SoftwareBenchTextureSide));
    std::memset(image.m_buffer.data(), 0x42, image.m_buffer.length());
    for (auto _ : state) {
        texture->uploadData(image);
        benchmark::DoNotOptimize(texture->m_copy.m_planeData[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * image.m_buffer.length());
}
BENCHMARK(BM_SoftwareTextureUpload);

// The peer: the same bytes with one memcpy into a buffer that is already large enough.
void BM_SoftwareTextureUploadMemcpyPeer(benchmark::State& state) {
    const size_t bytes = size_t(SoftwareBenchTextureSide) * SoftwareBenchTextureSide * 4;
    std::vector<unsigned char> source(bytes, 0x42);
    std::vector<unsigned char> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SoftwareTextureUploadMemcpyPeer);

constexpr int FillSide = 1024;

// A target format and the pixman format of its size and byte order (LA, which pixman lacks,
// against the 16-bit r5g6b5; RGBA4444 against a4r4g4b4).
struct FillTarget {
    const char* name;
    qen::FormatID format;
    int pixelBytes;
    pixman_format_code_t peer;
};
const FillTarget FillTargets[] = {
    {"L", 201, 1, PIXMAN_a8},
    {"A", 205, 1, PIXMAN_a8},
    {"LA", 202, 2, PIXMAN_r5g6b5},
    {"RGB", 203, 3, PIXMAN_b8g8r8},
    {"RGB565", 206, 2, PIXMAN_r5g6b5},
    {"RGBA8888", 204, 4, PIXMAN_a8b8g8r8},
    {"RGBA4444", 207, 2, PIXMAN_a4r4g4b4},
    {"BGRA8888", 209, 4, PIXMAN_a8r8g8b8},
    {"BGR888", 210, 3, PIXMAN_r8g8b8},
};

// What one iteration draws over the whole target.
enum FillKind { FillClear, FillOpaque, FillBlend };
const char* const FillKindNames[] = {"clear", "opaque", "blend"};

void setFillCounters(benchmark::State& state, const FillTarget& target, int kind) {
    const int64_t pixels = int64_t(FillSide) * FillSide;
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * pixels * target.pixelBytes);
    state.SetLabel(std::string(target.name) + " " + FillKindNames[kind]);
}

// Arguments: target index, fill kind, workers (0: the system's logical processor count, -1:
// inline).
void BM_SoftwareFill(benchmark::State& state) {
    SoftwareBenchSystem system;
    const FillTarget& target = FillTargets[state.range(0)];
    const int kind = int(state.range(1));
    if (state.range(2) > 0)
        qen::internal::g_system->logicalProcessorCount = unsigned(state.range(2));
    qen::SmartPointer<qen::Image> image(new qen::Image(target.format, qen::IVec2<int>(FillSide, FillSide)));
    std::memset(image->m_buffer.data(), 0x40, image->m_buffer.length());
    qen::RendererSoftware renderer;
    renderer.setRenderTarget(image.get());
    // -1: the rows inline on this thread, the kernel's own speed without the hand-off to a worker.
    renderer.getBackend()->setSerial(state.range(2) < 0);
    renderer.start();
    const qen::Rect whole{qen::Float2(0, 0), qen::Float2(FillSide, FillSide)};
    renderer.pushColor(kind == FillBlend ? qen::Float4(0.2f, 0.6f, 0.9f, 0.5f)
                                         : qen::Float4(0.2f, 0.6f, 0.9f, 1));
    for (auto _ : state) {
        if (kind == FillClear)
            renderer.clearInternal(qen::Float4(0.1f, 0.2f, 0.3f, 1));
        else
            renderer.drawRectInternal(whole);
        renderer.stop();
    }
    setFillCounters(state, target, kind);
    state.counters["workers"] = state.range(2) < 0 ? 0 : renderer.getBackend()->getWorkerCount();
    benchmark::DoNotOptimize(image->m_planeData[0][0]);
}

// pixman's fill of the same rectangle: PIXMAN_OP_SRC for the clear and the opaque fill, OVER with
// a translucent solid colour for the blend. Arguments: target index, fill kind.
void BM_SoftwareFillPixmanPeer(benchmark::State& state) {
    const FillTarget& target = FillTargets[state.range(0)];
    const int kind = int(state.range(1));
    const int bits = PIXMAN_FORMAT_BPP(target.peer);
    const int stride = (FillSide * bits / 8 + 3) / 4 * 4;
    std::vector<uint32_t> pixels(size_t(stride) / 4 * FillSide, 0x40404040u);
    pixman_image_t* image = pixman_image_create_bits(target.peer, FillSide, FillSide, pixels.data(), stride);
    // pixman's colours are 16-bit channels, alpha-premultiplied.
    const pixman_color_t opaque = {0x3333, 0x9999, 0xE666, 0xFFFF};
    const pixman_color_t translucent = {0x1999, 0x4CCC, 0x7333, 0x8000};
    const pixman_rectangle16_t whole = {0, 0, FillSide, FillSide};
    for (auto _ : state) {
        if (kind == FillBlend)
            pixman_image_fill_rectangles(PIXMAN_OP_OVER, image, &translucent, 1, &whole);
        else
            pixman_image_fill_rectangles(PIXMAN_OP_SRC, image, &opaque, 1, &whole);
        benchmark::ClobberMemory();
    }
    setFillCounters(state, target, kind);
    pixman_image_unref(image);
    benchmark::DoNotOptimize(pixels.data());
}

void fillArguments(benchmark::internal::Benchmark* benchmark, bool withWorkers) {
    for (int64_t target = 0; target < int64_t(std::size(FillTargets)); ++target)
        for (int64_t kind = FillClear; kind <= FillBlend; ++kind) {
            if (withWorkers) {
                benchmark->Args({target, kind, -1});
                benchmark->Args({target, kind, 1});
                benchmark->Args({target, kind, 0});
            } else {
                benchmark->Args({target, kind});
            }
        }
}
BENCHMARK(BM_SoftwareFill)
    ->Apply([](benchmark::internal::Benchmark* b) { fillArguments(b, true); })
    ->UseRealTime();
BENCHMARK(BM_SoftwareFillPixmanPeer)->Apply([](benchmark::internal::Benchmark* b) {
    fillArguments(b, false);
});

// The two outlines: the region road's ellipse (257 points, the last repeating the first) centred
// in 512 × 512, and a 4096-point star-shaped outline with an uneven radius in 2048 × 2048.
struct PolygonOutline {
    const char* name;
    int side;
    std::vector<qen::Float2> points;
};

const PolygonOutline& polygonOutline(int index) {
    static const PolygonOutline outlines[2] = {
        [] {
            PolygonOutline ellipse{"ellipse 257 in 512", 512, {}};
            for (int i = 0; i <= 256; ++i) {
                const double angle = 2 * std::numbers::pi * i / 256;
                ellipse.points.push_back(
                    qen::Float2(float(256 + 160 * std::cos(angle)), float(256 + 100 * std::sin(angle))));
            }
            return ellipse;
        }(),
        [] {
            PolygonOutline irregular{"irregular 4096 in 2048", 2048, {}};
            unsigned seed = 2024;
            for (int i = 0; i < 4096; ++i) {
                seed = seed * 1103515245u + 12345u;
                const double jitter = double(seed >> 16 & 1023) / 1023.0 * 40 - 20;
                const double angle = 2 * std::numbers::pi * i / 4096;
                const double radius =
                    700 + 250 * std::sin(7 * angle) + 120 * std::sin(23 * angle + 1) + jitter;
                irregular.points.push_back(qen::Float2(float(1024 + radius * std::cos(angle)),
                                                       float(1024 + radius * std::sin(angle))));
            }
            return irregular;
        }(),
    };
    return outlines[index];
}

// Arguments: outline index, workers (0: the system's logical processor count, -1: inline).
void BM_SoftwarePolygon(benchmark::State& state) {
    SoftwareBenchSystem system;
    const PolygonOutline& outline = polygonOutline(int(state.range(0)));
    if (state.range(1) > 0)
        qen::internal::g_system->logicalProcessorCount = unsigned(state.range(1));
    qen::SmartPointer<qen::Image> image(new qen::Image(201, qen::IVec2<int>(outline.side, outline.side)));
    std::memset(image->m_buffer.data(), 0, image->m_buffer.length());
    qen::RendererSoftware renderer;
    renderer.setRenderTarget(image.get());
    // -1: the rows inline, the span walk and fill without the hand-off to a worker.
    renderer.getBackend()->setSerial(state.range(1) < 0);
    renderer.start();
    for (auto _ : state)
        renderer.drawFilledPolygonInternal(int(outline.points.size()), outline.points.data());
    renderer.stop();
    state.SetLabel(outline.name);
    state.counters["workers"] = state.range(1) < 0 ? 0 : renderer.getBackend()->getWorkerCount();
    benchmark::DoNotOptimize(image->m_planeData[0][0]);
}
BENCHMARK(BM_SoftwarePolygon)->ArgsProduct({{0, 1}, {-1, 1, 0}})->UseRealTime();

// cairo's fill of the same outline: no antialiasing, the winding rule, an A8 image surface.
void BM_SoftwarePolygonCairoPeer(benchmark::State& state) {
    const PolygonOutline& outline = polygonOutline(int(state.range(0)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, outline.side, outline.side);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    for (auto _ : state) {
        cairo_move_to(cr, outline.points[0].x, outline.points[0].y);
        for (size_t i = 1; i < outline.points.size(); ++i)
            cairo_line_to(cr, outline.points[i].x, outline.points[i].y);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_surface_flush(surface);
    }
    state.SetLabel(outline.name);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_SoftwarePolygonCairoPeer)->Arg(0)->Arg(1);

// The region-mask road end to end: a zeroed 512 × 512 102 image, a renderer, bind, start, the
// ellipse, stop.
void BM_SoftwareRegionMaskRoad(benchmark::State& state) {
    SoftwareBenchSystem system;
    const PolygonOutline& outline = polygonOutline(0);
    for (auto _ : state) {
        qen::SmartPointer<qen::Image> mask(new qen::Image(102, qen::IVec2<int>(outline.side, outline.side)));
        std::memset(mask->m_buffer.data(), 0, mask->m_buffer.length());
        qen::RendererSoftware renderer;
        renderer.setRenderTarget(mask.get());
        renderer.start();
        renderer.drawFilledPolygonInternal(int(outline.points.size()), outline.points.data());
        renderer.stop();
        benchmark::DoNotOptimize(mask->m_planeData[0][256 * 512 + 256]);
    }
}
BENCHMARK(BM_SoftwareRegionMaskRoad)->UseRealTime();

constexpr int CopySide = 512;

// What one iteration copies over the whole target.
enum CopyKind { CopyOneToOne, CopyDoubled, CopyTurned, CopyAlpha };
const char* const CopyKindNames[] = {"1:1", "2x up", "quarter turn", "alpha source"};

// The texture's side and the byte of its alpha for each kind.
int copyTextureSide(int kind) {
    return kind == CopyDoubled ? CopySide / 2 : CopySide;
}
std::vector<uint32_t> copyTexels(int kind) {
    const int side = copyTextureSide(kind);
    std::vector<uint32_t> texels(size_t(side) * side);
    const uint32_t alpha = kind == CopyAlpha ? 0x80u : 0xFFu;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            texels[size_t(y) * side + x] = alpha << 24 | uint32_t(y & 255) << 8 | uint32_t(x & 255);
    return texels;
}

// Arguments: copy kind, workers (0: the system's logical processor count, -1: the rows inline, the
// kernel's own speed without the hand-off to a worker).
void BM_SoftwareTextureCopy(benchmark::State& state) {
    SoftwareBenchSystem system;
    const int kind = int(state.range(0));
    if (state.range(1) > 0)
        qen::internal::g_system->logicalProcessorCount = unsigned(state.range(1));
    const int side = copyTextureSide(kind);
    const std::vector<uint32_t> texels = copyTexels(kind);
    qen::Image source(204, qen::IVec2<int>(side, side));
    std::memcpy(source.m_planeData[0], texels.data(), texels.size() * 4);
    qen::SmartPointer<qen::Image> image(new qen::Image(204, qen::IVec2<int>(CopySide, CopySide)));
    std::memset(image->m_buffer.data(), 0x40, image->m_buffer.length());
    qen::RendererSoftware renderer;
    qen::SmartPointer<qen::TextureSoftware> texture(
        static_cast<qen::TextureSoftware*>(renderer.createTextureInternal()));
    texture->uploadData(source);
    renderer.setRenderTarget(image.get());
    renderer.getBackend()->setSerial(state.range(1) < 0);
    renderer.start();
    const qen::Rect whole{qen::Float2(0, 0), qen::Float2(CopySide, CopySide)};
    const qen::Rect unit{qen::Float2(0, 0), qen::Float2(1, 1)};
    for (auto _ : state) {
        renderer.drawTextureInternal(texture.get(), whole, unit, kind == CopyTurned ? 1 : 0);
        renderer.stop();
    }
    state.SetItemsProcessed(state.iterations() * CopySide * CopySide);
    state.SetLabel(CopyKindNames[kind]);
    state.counters["workers"] = state.range(1) < 0 ? 0 : renderer.getBackend()->getWorkerCount();
    benchmark::DoNotOptimize(image->m_planeData[0][0]);
}
BENCHMARK(BM_SoftwareTextureCopy)->ArgsProduct({{0, 1, 2, 3}, {-1, 1, 0}})->UseRealTime();

// pixman's nearest-filter composite of the same copy: OP_SRC for the opaque ones, OP_OVER for the
// source with alpha, a scale or a quarter-turn transform.
void BM_SoftwareTextureCopyPixmanPeer(benchmark::State& state) {
    const int kind = int(state.range(0));
    const int side = copyTextureSide(kind);
    std::vector<uint32_t> texels = copyTexels(kind);
    std::vector<uint32_t> pixels(size_t(CopySide) * CopySide, 0x40404040u);
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8b8g8r8, side, side, texels.data(), side * 4);
    pixman_image_t* target =
        pixman_image_create_bits(PIXMAN_a8b8g8r8, CopySide, CopySide, pixels.data(), CopySide * 4);
    pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
    if (kind == CopyDoubled || kind == CopyTurned) {
        pixman_f_transform forward;
        if (kind == CopyDoubled) {
            pixman_f_transform_init_scale(&forward, 0.5, 0.5);
        } else {
            // (x, y) to (512 - y, x): a quarter turn that stays on the source.
            pixman_f_transform_init_rotate(&forward, 0, 1);
            pixman_f_transform_translate(&forward, nullptr, CopySide, 0);
        }
        pixman_transform transform;
        pixman_transform_from_pixman_f_transform(&transform, &forward);
        pixman_image_set_transform(source, &transform);
    }
    const pixman_op_t op = kind == CopyAlpha ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
    for (auto _ : state) {
        pixman_image_composite32(op, source, nullptr, target, 0, 0, 0, 0, 0, 0, CopySide, CopySide);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * CopySide * CopySide);
    state.SetLabel(CopyKindNames[kind]);
    pixman_image_unref(source);
    pixman_image_unref(target);
    benchmark::DoNotOptimize(pixels.data());
}
BENCHMARK(BM_SoftwareTextureCopyPixmanPeer)->DenseRange(0, 3);

// Copies onto the targets of fewer levels: a 512 × 512 L or RGB565 target from an alpha (A8) or
// an opaque 32-bit colour source (BGRA8888 with alpha 255, pixman's x8r8g8b8), 1:1 or 2x up.
struct FewerLevelsCopy {
    qen::FormatID target;
    int targetBytes;
    pixman_format_code_t peer;
};
const FewerLevelsCopy FewerLevelsTargets[] = {{201, 1, PIXMAN_a8}, {206, 2, PIXMAN_r5g6b5}};
const char* const FewerLevelsTargetNames[] = {"L", "RGB565"};
const char* const FewerLevelsSourceNames[] = {"a8", "x8r8g8b8"};

// The source texels: the A8 ramp x ^ y, or opaque colours from x and y.
std::vector<unsigned char> fewerLevelsTexels(int source, int side) {
    const int bytes = source == 0 ? 1 : 4;
    std::vector<unsigned char> texels(size_t(side) * side * bytes);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            unsigned char* t = &texels[(size_t(y) * side + x) * bytes];
            if (source == 0) {
                t[0] = static_cast<unsigned char>(x ^ y);
            } else {
                t[0] = static_cast<unsigned char>(x);
                t[1] = static_cast<unsigned char>(y);
                t[2] = static_cast<unsigned char>(x + y);
                t[3] = 255;
            }
        }
    return texels;
}

std::string fewerLevelsLabel(int target, int source, bool doubled) {
    return std::string(FewerLevelsTargetNames[target]) + " from " + FewerLevelsSourceNames[source] +
           (doubled ? ", 2x up" : ", 1:1");
}

// Arguments: target (0 L, 1 RGB565), source (0 A8, 1 opaque BGRA8888), 2x up, workers (0: the
// system's logical processor count, -1: the rows inline).
void BM_SoftwareTextureCopyFewerLevels(benchmark::State& state) {
    SoftwareBenchSystem system;
    const FewerLevelsCopy& target = FewerLevelsTargets[state.range(0)];
    const int source = int(state.range(1));
    const bool doubled = state.range(2) != 0;
    if (state.range(3) > 0)
        qen::internal::g_system->logicalProcessorCount = unsigned(state.range(3));
    const int side = doubled ? CopySide / 2 : CopySide;
    const std::vector<unsigned char> texels = fewerLevelsTexels(source, side);
    qen::Image image(source == 0 ? 205 : 209, qen::IVec2<int>(side, side));
    for (int y = 0; y < side; ++y)
        std::memcpy(image.m_planeData[0] + y * image.m_planeRowBytes[0],
                    &texels[size_t(y) * side * (source == 0 ? 1 : 4)], size_t(side) * (source == 0 ? 1 : 4));
    qen::SmartPointer<qen::Image> pixels(new qen::Image(target.target, qen::IVec2<int>(CopySide, CopySide)));
    std::memset(pixels->m_buffer.data(), 0x40, pixels->m_buffer.length());
    qen::RendererSoftware renderer;
    qen::SmartPointer<qen::TextureSoftware> texture(
        static_cast<qen::TextureSoftware*>(renderer.createTextureInternal()));
    texture->uploadData(image);
    renderer.setRenderTarget(pixels.get());
    renderer.getBackend()->setSerial(state.range(3) < 0);
    renderer.start();
    const qen::Rect whole{qen::Float2(0, 0), qen::Float2(CopySide, CopySide)};
    const qen::Rect unit{qen::Float2(0, 0), qen::Float2(1, 1)};
    for (auto _ : state) {
        renderer.drawTextureInternal(texture.get(), whole, unit, 0);
        renderer.stop();
    }
    state.SetItemsProcessed(state.iterations() * CopySide * CopySide);
    state.SetLabel(fewerLevelsLabel(int(state.range(0)), source, doubled));
    state.counters["workers"] = state.range(3) < 0 ? 0 : renderer.getBackend()->getWorkerCount();
    benchmark::DoNotOptimize(pixels->m_planeData[0][0]);
}
BENCHMARK(BM_SoftwareTextureCopyFewerLevels)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {-1, 1, 0}})
    ->UseRealTime();

// pixman's nearest-filter composite of the same copy: OVER for the A8 source, SRC for the opaque one.
void BM_SoftwareTextureCopyFewerLevelsPixmanPeer(benchmark::State& state) {
    const FewerLevelsCopy& target = FewerLevelsTargets[state.range(0)];
    const int source = int(state.range(1));
    const bool doubled = state.range(2) != 0;
    const int side = doubled ? CopySide / 2 : CopySide;
    std::vector<unsigned char> texels = fewerLevelsTexels(source, side);
    // pixman wants rows of whole 32-bit words.
    const int sourceStride = (side * (source == 0 ? 1 : 4) + 3) / 4 * 4;
    const int targetStride = (CopySide * target.targetBytes + 3) / 4 * 4;
    std::vector<uint32_t> pixels(size_t(targetStride / 4) * CopySide, 0x40404040u);
    pixman_image_t* sourceImage =
        pixman_image_create_bits(source == 0 ? PIXMAN_a8 : PIXMAN_x8r8g8b8, side, side,
                                 reinterpret_cast<uint32_t*>(texels.data()), sourceStride);
    pixman_image_t* targetImage =
        pixman_image_create_bits(target.peer, CopySide, CopySide, pixels.data(), targetStride);
    pixman_image_set_filter(sourceImage, PIXMAN_FILTER_NEAREST, nullptr, 0);
    if (doubled) {
        pixman_f_transform forward;
        pixman_f_transform_init_scale(&forward, 0.5, 0.5);
        pixman_transform transform;
        pixman_transform_from_pixman_f_transform(&transform, &forward);
        pixman_image_set_transform(sourceImage, &transform);
    }
    const pixman_op_t op = source == 0 ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
    for (auto _ : state) {
        pixman_image_composite32(op, sourceImage, nullptr, targetImage, 0, 0, 0, 0, 0, 0, CopySide, CopySide);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * CopySide * CopySide);
    state.SetLabel(fewerLevelsLabel(int(state.range(0)), source, doubled));
    pixman_image_unref(sourceImage);
    pixman_image_unref(targetImage);
    benchmark::DoNotOptimize(pixels.data());
}
BENCHMARK(BM_SoftwareTextureCopyFewerLevelsPixmanPeer)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

// 2000 glyphs of 12 × 16 out of a 256 × 64 alpha page, each a 1:1 copy run inline as text runs
// them, onto a 512 × 512 RGBA8888 target.
void BM_SoftwareGlyphs(benchmark::State& state) {
    SoftwareBenchSystem system;
    qen::Image page(205, qen::IVec2<int>(256, 64));
    for (uint32_t i = 0; i < page.m_buffer.length(); ++i)
        page.m_buffer.data()[i] = static_cast<unsigned char>(i * 37);
    qen::SmartPointer<qen::Image> image(new qen::Image(204, qen::IVec2<int>(CopySide, CopySide)));
    std::memset(image->m_buffer.data(), 0, image->m_buffer.length());
    qen::RendererSoftware renderer;
    qen::SmartPointer<qen::TextureSoftware> texture(
        static_cast<qen::TextureSoftware*>(renderer.createTextureInternal()));
    texture->uploadData(page);
    renderer.setRenderTarget(image.get());
    renderer.start();
    qen::RenderBackendBase* backend = renderer.getBackend();
    backend->setSerial(true);
    for (auto _ : state) {
        for (int g = 0; g < 2000; ++g) {
            const float x = float(g % 40 * 12);
            const float y = float(g / 40 % 30 * 16);
            const float u = float(g % 20 * 12) / 256;
            const float v = float(g % 4 * 16) / 64;
            backend->drawTextureInternal(
                texture.get(), qen::Rect{qen::Float2(x, y), qen::Float2(x + 12, y + 16)},
                qen::Rect{qen::Float2(u, v), qen::Float2(u + 12.0f / 256, v + 0.25f)}, 0);
        }
        benchmark::ClobberMemory();
    }
    backend->setSerial(false);
    renderer.stop();
    state.SetItemsProcessed(state.iterations() * 2000);
    benchmark::DoNotOptimize(image->m_planeData[0][0]);
}
BENCHMARK(BM_SoftwareGlyphs);

} // namespace
