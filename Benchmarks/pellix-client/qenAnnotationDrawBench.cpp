// The annotations of a 256 x 256 view of the phantom on llvmpipe: one frame of 100 annotations of
// every kind (one selected) through the controller, against its peer in the same run, the same
// line segments drawn with one primitive actor; and the pick of the nearest of 100 annotations.
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenPrimActor.h"
#include "core/system/qenSystem.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "glue-opengl/qenGLFunctions.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "support/qenBenchShell.h"
#include "support/qenPhantomDatum.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

namespace annotation_draw_bench {
namespace {

using qen::DatumExtAnno;
using qen::Float2;

// Lays 100 annotations over a phantom slice in the shell's active view, then times the controller
// drawing them, one actor drawing the same lines, and the search for the nearest one.
// AnnotationBench prepares the scene, and its order matters: the view gets its datum and the
// window its layout before annotations are added, because their positions are computed from the
// window's display geometry and current slice. One untimed frame follows. Both drawing benchmarks
// wrap their pass in the same bind, start, stop and Finish calls, so their times can be compared.
constexpr int Size = 256;
constexpr int Count = 100;

struct AnnotationBench : qen::bench::SignedInShell {
    explicit AnnotationBench(benchmark::State& state)
        : SignedInShell(state, Size, Size, [] {
            // Handed to the base as a callback because the base constructor builds the shell
            // before the body below runs, which would be too late to set sizes for that step.
            qen::System* system = qen::internal::g_system;
            system->getTheme()->m_sizeA = 32;
            system->getTheme()->m_sizeB = 8;
        }) {
        // Leaves the pointers below null, so every benchmark checks the context again before it
        // uses them.
        if (!gl->ready())
            return;
        datum = qen::test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID);
        view = shell->getActiveView();
        view->setDatum(datum, qen::View::ViewParameters());
        qen::GadgetRenderWindow* window = view->getRenderWindow();
        window->setBounds(qen::Rect{Float2(0, 0), Float2(Size, Size)});
        window->validateLayout();
        window->onTimer(1);
        controller = view->getAnnotationController();
        // The same rectangle as the window's, so that a pixel position means the same place to
        // both.
        controller->bounds = qen::Rect{Float2(0, 0), Float2(Size, Size)};
        controller->onLayout();
        addAnnotations();
        // The slice the regions' statistics read, then the first draw that makes the actors.
        gl->context.bindTarget();
        gl->renderer->start();
        window->onRender(gl->renderer.get());
        controller->onRender(gl->renderer.get());
        gl->renderer->stop();
    }

    // Turns a view pixel, with y counted downwards, into a position on the slice. The display
    // counts y upwards, so y is flipped first: with a height of 256, y = 8 becomes 248.
    Float2 world(const Float2& p) {
        kova::DisplayGeometry* display = view->getRenderWindow()->getToolkitRenderer()->GetDisplayGeometry();
        kova::Point2D at, mm;
        at[0] = p.x;
        at[1] = display->GetDisplayHeight() - p.y;
        display->DisplayToWorld(at, mm);
        return Float2(float(mm[0]), float(mm[1]));
    }
    // Kinds in turn on a 10 x 10 grid of 24-pixel cells.
    void addAnnotations() {
        qen::GadgetRenderWindow* window = view->getRenderWindow();
        for (int i = 0; i < Count; ++i) {
            // Cycles through the type values 1 to 7: annotation 0 has type 1, annotation 6 type 7
            // and annotation 7 type 1 again.
            const auto type = DatumExtAnno::Type(1 + i % 7);
            qen::SmartPointer<DatumExtAnno> annotation(new DatumExtAnno(type));
            // Ties the annotation to the slice and view mode now on show.
            annotation->slicePosition = window->kovaGetCurrentSlicePosition();
            annotation->viewMode = window->kovaGetViewMode();
            // Annotation 37 falls in column 7, row 3, and starts at (176, 80). The last column
            // starts at 224, and with the largest offset of 16 it ends at 240, still inside the
            // view.
            const Float2 cell(8 + 24 * float(i % 10), 8 + 24 * float(i / 10));
            // One offset per handle, so a type with more than four handles would read past the
            // array. Offsets stay below the 24-pixel pitch, which keeps each annotation's handles
            // in its own cell.
            const Float2 offsets[4] = {{0, 0}, {16, 4}, {4, 16}, {16, 16}};
            for (size_t h = 0; h < annotation->handles.size(); ++h)
                annotation->handles[h]->position = world(cell + offsets[h]);
            annotation->statisticsDirty = type == DatumExtAnno::RegionOfInterest;
            if (type == DatumExtAnno::Note)
                annotation->text.assign(1, 'n');
            datum->ext->annotations.push_back(annotation);
        }
        // Set after the loop, when the last annotation is in the datum's list; the controller gets
        // a plain pointer to it.
        controller->selected = datum->ext->annotations.back().get();
    }

    qen::Datum* datum = nullptr;
    qen::View* view = nullptr;
    qen::AnnotationController* controller = nullptr;
};

void BM_DrawAnnotations(benchmark::State& state) {
    AnnotationBench bench(state);
    if (!bench.gl->ready())
        return;
    qen::Renderer* renderer = bench.gl->renderer.get();
    for (auto _ : state) {
        bench.gl->context.bindTarget();
        renderer->start();
        bench.controller->onRender(renderer);
        renderer->stop();
        // Waits until the drawing commands have completed, so the time covers the rasterizing and
        // not just the issuing of calls.
        qen::gl.Finish();
    }
}
BENCHMARK(BM_DrawAnnotations)->Unit(benchmark::kMicrosecond);

// The peer: the line segments the controller draws, recorded once, drawn with one actor.
void BM_DrawTheSameSegmentsWithOnePrimActor(benchmark::State& state) {
    AnnotationBench bench(state);
    if (!bench.gl->ready())
        return;
    qen::SmartPointer<qen::test::RecordingRenderer> recorder(new qen::test::RecordingRenderer);
    recorder->start();
    // Run once, outside the timed loop, to capture the controller's draw calls instead of
    // rendering them.
    bench.controller->onRender(recorder.get());
    qen::SmartPointer<qen::PrimActor> lines(new qen::PrimActor);
    lines->m_mode = qen::PrimActor::ModeLines;
    lines->m_color = qen::ColorPreset::Primary;
    // Only the line draws are collected, so whatever else the controller draws is missing from the
    // peer's time.
    for (const qen::test::RecordedDraw& draw : recorder->drawsOf(qen::test::RecordedDraw::AALine))
        lines->m_points.insert(lines->m_points.end(), draw.points.begin(), draw.points.end());
    // Every two points make one segment: 600 points count as 300.
    state.counters["segments"] = double(lines->m_points.size() / 2);
    qen::Renderer* renderer = bench.gl->renderer.get();
    for (auto _ : state) {
        bench.gl->context.bindTarget();
        renderer->start();
        lines->onRender(renderer);
        renderer->stop();
        qen::gl.Finish();
    }
}
BENCHMARK(BM_DrawTheSameSegmentsWithOnePrimActor)->Unit(benchmark::kMicrosecond);

void BM_HitTest(benchmark::State& state) {
    AnnotationBench bench(state);
    if (!bench.gl->ready())
        return;
    int i = 0;
    for (auto _ : state) {
        // Spreads the query points over the view without a random generator: step 1 gives (37, 53)
        // and step 7 gives (3, 115). Both factors are odd, so each coordinate visits all 256
        // values before the sequence repeats.
        const Float2 q(float(i * 37 % Size), float(i * 53 % Size));
        benchmark::DoNotOptimize(bench.controller->getClosestAnnotation(q));
        ++i;
    }
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace annotation_draw_bench
