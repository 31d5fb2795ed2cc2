// Structured reports: the markup of a 1 000-node tree (sections and entries down to depth 6,
// values of a few lines with braces) through parseReport; and, on llvmpipe, a view's report sheet
// given that tree: setupText, the first layout of its text and one drawn frame (finished with
// glFinish), the GL renderer as the label. The figures are budgets (5 ms and 20 ms); no peer.
#include "core/gui/qenTheme.h"
#include "core/types/qenItem.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "glue-opengl/qenGLFunctions.h"
#include "pellix-client/qenGadgetStructuredReport.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenRepository.h"
#include "support/qenBenchShell.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <string>

namespace structured_report_bench {
namespace {

using namespace qen;

constexpr int Nodes = 1000;
constexpr int MaxDepth = 6;
constexpr int Size = 512;

Item makeNode(int32_t kind, const std::string& name, const std::string& value, const Item& children) {
    Item item;
    item.addInteger(kind);
    item.addString(name.c_str());
    item.addString(value.c_str());
    item.addSubItem(children);
    return item;
}

// A section at depth with `count` nodes below it in total: entries, and every fifth a section
// one level deeper while the depth allows.
Item section(int depth, int& left) {
    Item children;
    int index = 0;
    while (left > 0 && index < 12) {
        --left;
        ++index;
        if (index % 5 == 0 && depth < MaxDepth) {
            children.addSubItem(section(depth + 1, left));
        } else {
            const std::string name = "Entry " + std::to_string(left);
            children.addSubItem(makeNode(DatumExtStructuredReport::NodeEntry, name,
                                         "First line {b}\nsecond line of the value " + std::to_string(left),
                                         Item()));
        }
    }
    return makeNode(DatumExtStructuredReport::NodeSection, "Section " + std::to_string(depth), "", children);
}

Item reportTree() {
    Item children;
    int left = Nodes - 1;
    while (left > 0)
        children.addSubItem(section(2, left));
    return makeNode(DatumExtStructuredReport::NodeSection, "Report", "", children);
}

void BM_ParseReport1000Nodes(benchmark::State& state) {
    const Item tree = reportTree();
    for (auto _ : state) {
        String out;
        parseReport(out, tree, 1);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ParseReport1000Nodes)->Unit(benchmark::kMillisecond);

void BM_SheetSetupTextLayoutAndFrame(benchmark::State& state) {
    bench::SignedInShell signedIn(state, Size, Size, [] {
        System* system = internal::g_system;
        Theme* theme = system->getTheme();
        theme->m_sizeA = 40;
        theme->m_sizeC = 24;
        theme->m_sizeD = 8;
        theme->m_sizeE = 10;
        theme->m_fontSmall = system->getFont("font-tahoma-12");
        theme->m_fontMedium = system->getFont("font-tahoma-16");
        theme->m_fontMediumLarge = system->getFont("font-tahoma-16");
        theme->m_fontLarge = system->getFont("font-tahoma-20");
    });
    if (!signedIn.gl->ready())
        return;
    bench::GLBenchContext& gl = *signedIn.gl;
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    {
        ZadiviVavivu* shell = signedIn.shell;
        PellixViewerLogic* logic = signedIn.logic;
        test::PhantomDatumOptions options;
        options.withCubes = false;
        Datum* report = test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID, options, 7);
        report->ext->structuredReport = new DatumExtStructuredReport;
        report->ext->structuredReport->root = reportTree();
        View* view = shell->getActiveView();
        view->setDatum(report, View::ViewParameters());
        GadgetStructuredReport* sheet = view->getStructuredReportGadget();
        sheet->setBounds(Rect{Float2(0, 0), Float2(Size, Size)});
        for (auto _ : state) {
            // The same text again would be no change to the actor: it is emptied first.
            sheet->getTextGadget()->setText("");
            sheet->setupText();
            sheet->validateLayout();
            gl.context.bindTarget();
            gl.renderer->start();
            gl.renderer->clearInternal(Float4(0, 0, 0, 1));
            sheet->forwardRender(gl.renderer.get());
            gl.renderer->stop();
            qen::gl.Finish();
        }
        state.counters["text_height"] = sheet->getTextGadget()->m_text->getActualSize().y;
    }
}
BENCHMARK(BM_SheetSetupTextLayoutAndFrame)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace structured_report_bench
