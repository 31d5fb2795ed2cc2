// The both_fills scene (256 × 256: a clear, overlapping opaque and translucent rectangles, nested
// clips) drawn by the OpenGL ES renderer on llvmpipe until glFinish returns, and by the software
// renderer into an RGBA8888 image until stop returns, in the same run: the ratio of the two is
// the software renderer's cost against the GL path it stands in for.
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRendererSoftware.h"
#include "glue-opengl/qenGLFunctions.h"
#include "qenGLBenchContext.h"
#include "support/qenSharedScenes.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void BM_BothFillsOpenGL(benchmark::State& state) {
    qen::bench::GLBenchContext gl(state, qen::test::BothFillsSide, qen::test::BothFillsSide);
    if (!gl.ready())
        return;
    gl.context.bindTarget();
    for (auto _ : state) {
        qen::test::drawBothFills(*gl.renderer);
        gl.renderer->stop();
        qen::gl.Finish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BothFillsOpenGL)->UseRealTime();

void BM_BothFillsSoftware(benchmark::State& state) {
    qen::System::initialize();
    {
        qen::SmartPointer<qen::Image> image(
            new qen::Image(204, qen::IVec2<int>(qen::test::BothFillsSide, qen::test::BothFillsSide)));
        std::memset(image->m_buffer.data(), 0, image->m_buffer.length());
        qen::RendererSoftware renderer;
        renderer.setRenderTarget(image.get());
        for (auto _ : state) {
            qen::test::drawBothFills(renderer);
            renderer.stop();
        }
        state.SetItemsProcessed(state.iterations());
        state.counters["workers"] = renderer.getBackend()->getWorkerCount();
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_BothFillsSoftware)->UseRealTime();

} // namespace
