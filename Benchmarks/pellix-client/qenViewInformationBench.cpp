// The information layer's per-frame update: View::updateInformationLayer for four views of the
// phantom (a frame's worth: the colour mask cleared first, as the shell's tick does), against its
// peer, the same four texts built with qen::String::format alone from the same values, in the
// same run.
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDICOMString.h"
#include "repo/qenDatumExtDICOM.h"
#include "support/qenBenchShell.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using qen::Datum;
using qen::SmartPointer;
using qen::String;
using qen::View;
using qen::ZadiviVavivu;

// The shell with a user signed in locally, the phantom in four views of a 2 x 2 screen.
struct InformationBench : qen::bench::SignedInShell {
    // Slot 0 reuses the shell's active view and the loop adds three more, so four views share one
    // datum. Each then goes through the same order: datum, bounds, layout, one timer step, and
    // last its information layer.
    InformationBench()
        : SignedInShell(800, 600) {
        datum = qen::test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID);
        views.push_back(shell->getActiveView());
        for (int i = 0; i < 3; ++i) {
            // The shell's list owns the new view through its smart pointer, and views keeps a
            // plain pointer to the view itself, not to the list's element.
            shell->getViews().push_back(SmartPointer<View>(new View(shell)));
            views.push_back(shell->getViews().back().get());
        }
        for (size_t i = 0; i < views.size(); ++i) {
            View::ViewParameters parameters;
            // The modes come out as 0, 1, 2, 0, so the first and last view share a mode.
            parameters.viewMode = int(i % 3);
            views[i]->setDatum(datum, parameters);
            // The integer division i / 2 gives the row before the conversion to float: view 3
            // lands at x = 400, y = 300 and reaches to 800, 600, the far corner of the shell.
            const float x = float(i % 2) * 400, y = float(i / 2) * 300;
            const qen::Rect r{qen::Float2(x, y), qen::Float2(x + 400, y + 300)};
            views[i]->getRenderWindow()->setBounds(r);
            views[i]->getRenderWindow()->validateLayout();
            views[i]->getRenderWindow()->onTimer(1);
            views[i]->getInformationLayer()->setBounds(r);
            views[i]->getInformationLayer()->validateLayout();
        }
    }

    Datum* datum = nullptr;
    std::vector<View*> views;
};

// One iteration covers four views, so the reported time is for a whole frame and not for a single
// update.
void BM_UpdateInformationLayer(benchmark::State& state) {
    InformationBench bench;
    for (auto _ : state) {
        // The mask belongs to the shell and not to a view, so it is reset once per iteration,
        // before the first view; whatever the updates leave in it would otherwise carry over into
        // the next frame.
        bench.shell->setViewColorMask(0);
        for (View* view : bench.views)
            view->updateInformationLayer();
        benchmark::DoNotOptimize(bench.views.front()->getInformationLayer()->mainText.getText().data());
    }
}
BENCHMARK(BM_UpdateInformationLayer)->Unit(benchmark::kMicrosecond);

// The peer: each view's text from the same values in one String::format per line, with the same
// translations, escapes and colour codes, and nothing else of the update.
void BM_InformationTextWithFormatAlone(benchmark::State& state) {
    InformationBench bench;
    // Converted once outside the loop, so the colour conversion is not timed. The string has to
    // outlive the loop because each format call below reads it through c_str().
    const String label = qen::util::color2escape(qen::ColorPreset::MediumPrimary);
    for (auto _ : state) {
        for (View* view : bench.views) {
            qen::GadgetRenderWindow* window = view->getRenderWindow();
            const qen::DatumExtDICOM* dicom = view->getDatum()->ext->dicom.get();
            // The slice position counts from zero, hence the + 1: position 0 of 64 slices reads
            // "1/64".
            String text =
                String::format("%s%s: {color:white}%d/%d{eol}%sLevel: {color:white}%.0f{half_spacer}"
                               "%sWindow: {color:white}%.0f",
                               label.c_str(), qen::Object::tr("slice"),
                               window->kovaGetCurrentSlicePosition() + 1, window->kovaGetNumberOfSlices(),
                               label.c_str(), window->getLevel(), label.c_str(), window->getWindow());
            // The escaped string is a temporary that lives until the end of this statement;
            // keeping its c_str() in a variable for a later statement would leave a dangling
            // pointer. Escaping keeps braces in the description from being read as markup.
            text += String::format("{eol}%s%s: {color:white}%s", label.c_str(), qen::Object::tr("series"),
                                   qen::util::escapeMarkup(dicom->seriesDescription).c_str());
            text += String::format("{eol}%s%s: {color:white}%s", label.c_str(), qen::Object::tr("modality"),
                                   qen::util::escapeMarkup(view->getDatum()->getHRModality()).c_str());
            // Three values share this line, with the colons between them in the label colour:
            // patient 7, study 12 and series 3 read "ID: 7:12:3".
            text += String::format("{eol}%sID: {color:white}%s%s:{color:white}%s%s:{color:white}%s",
                                   label.c_str(), qen::util::escapeMarkup(dicom->patientID).c_str(),
                                   label.c_str(), qen::util::escapeMarkup(dicom->studyID).c_str(),
                                   label.c_str(), qen::util::escapeMarkup(dicom->seriesNumber).c_str());
            // The name is decoded first and escaped last, so markup characters that appear only
            // after decoding are escaped as well.
            text += String::format(
                "{eol}%s%s: {color:white}%s", label.c_str(), qen::Object::tr("name"),
                qen::util::escapeMarkup(qen::DICOMString(dicom->patientName).decodeName()).c_str());
            text += String::format("{eol}%s%s: {color:white}%s", label.c_str(), qen::Object::tr("study"),
                                   qen::Object::tr("study-unknown"));
            // Storing the text lies inside the timed loop too; text is built afresh for each view,
            // so it can be moved from.
            view->getInformationLayer()->mainText.setText(std::move(text));
        }
        benchmark::DoNotOptimize(bench.views.front()->getInformationLayer()->mainText.getText().data());
    }
}
BENCHMARK(BM_InformationTextWithFormatAlone)->Unit(benchmark::kMicrosecond);

} // namespace
