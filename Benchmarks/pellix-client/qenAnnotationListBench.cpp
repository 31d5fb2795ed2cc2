// The annotation list window over the shell on llvmpipe, the phantom's item holding 1 000
// annotations: rebuilding the rows, and a steady full frame of the shell with the window open
// against its peer in the same run, the same frame with the window closed.
#include "core/gui/qenGadgetTreeList.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "glue-opengl/qenGLFunctions.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationList.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "support/qenBenchShell.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <string>

namespace annotation_list_bench {
namespace {

constexpr int Width = 1024;
constexpr int Height = 768;

struct ListBench : qen::bench::SignedInShell {
    ListBench(benchmark::State& state, int annotations)
        : SignedInShell(state, Width, Height, [this] {
            qen::System* system = qen::internal::g_system;
            system->delegateBindFramebuffer.connect(&gl->context, &qen::test::GLTestContext::bindTarget);
            system->getApplication()->setRenderer(gl->renderer.get());
        }) {
        if (!gl->ready())
            return;
        qen::Datum* datum = qen::test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID);
        for (int i = 0; i < annotations; ++i) {
            qen::SmartPointer<qen::DatumExtAnno> a(new qen::DatumExtAnno(qen::DatumExtAnno::Type(1 + i % 7)));
            a->name = ("annotation " + std::to_string(i)).c_str();
            a->slicePosition = i % 49;
            datum->ext->annotations.push_back(a);
        }
        shell->getActiveView()->setDatum(datum, qen::View::ViewParameters());
        shell->getPatientList()->getGUI()->setActive(false);
        list = shell->getAnnotationList();
    }
    // One full frame of an active interface, waited for.
    void fullFrame() {
        qen::System* system = qen::internal::g_system;
        system->getTime();
        system->changeStamp = system->frameTime;
        system->frameFlags = 0;
        shell->slotApplicationTick();
        qen::gl.Finish();
    }

    qen::AnnotationList* list = nullptr;
};

// Budget: 10 ms for 1 000 annotations. 10 000 must not stall the frame it happens in.
void BM_RebuildRows(benchmark::State& state) {
    ListBench bench(state, int(state.range(0)));
    if (!bench.gl->ready())
        return;
    for (auto _ : state) {
        bench.list->markForRefresh();
        bench.list->updateList();
    }
    state.counters["rows"] = double(bench.list->getTreeList()->getActiveNode()->m_nodes.size());
}
BENCHMARK(BM_RebuildRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Budget: a steady frame with the window open at most 1.2 times the frame without it.
void BM_FrameWithListOpen(benchmark::State& state) {
    ListBench bench(state, 1000);
    if (!bench.gl->ready())
        return;
    bench.list->activate();
    for (int i = 0; i < 60; ++i)
        bench.fullFrame();
    for (auto _ : state)
        bench.fullFrame();
}
BENCHMARK(BM_FrameWithListOpen)->Unit(benchmark::kMicrosecond);

// The peer: the same shell and item, the window closed.
void BM_FrameWithListClosed(benchmark::State& state) {
    ListBench bench(state, 1000);
    if (!bench.gl->ready())
        return;
    for (int i = 0; i < 60; ++i)
        bench.fullFrame();
    for (auto _ : state)
        bench.fullFrame();
}
BENCHMARK(BM_FrameWithListClosed)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace annotation_list_bench
