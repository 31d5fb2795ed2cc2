// The list window's share of a frame, in the booted shell with a user signed in locally: its
// pre-update with nothing dirty, and with a dirty inbox of 10 000 items (2 000 patients, 2 studies
// each, 2 or 3 series per study, a presentation state for every ninth series); its peer is the
// tree builder's warm rebuild of the same items into the same root, measured in the same run.
#include "core/gui/qenGadgetTreeList.h"
#include "core/types/qenGUID.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenRepository.h"
#include "support/qenBenchShell.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

namespace patient_list_bench {

using qen::Datum;
using qen::GUID;
using qen::SmartPointer;
using qen::String;

// Fills the repository of a signed-in shell with a made-up inbox and times the list's update when
// clean, when marked dirty, and against a direct call of the tree builder. Items get GUIDs from a
// running number beside a fixed word, so they are distinct and the same in every run. ListBench
// creates the items and links them into patients, studies and series through their DICOM
// identifiers. Each benchmark fills the repository first and then updates the list once untimed,
// so the first build of the tree stays out of the result.
GUID numbered(uint64_t n) {
    GUID g;
    g.setWord(0, n);
    g.setWord(2, 0xB7);
    return g;
}

struct ListBench : qen::bench::SignedInShell {
    explicit ListBench(benchmark::State& state)
        : SignedInShell(state) {}

    // The item enters the repository with only its metadata; fill adds the image and DICOM parts
    // afterwards through the returned pointer. That pointer is not owning and relies on the
    // repository to keep the item alive.
    Datum* item(uint64_t n) {
        SmartPointer<Datum> datum(new Datum());
        datum->datumGUID = numbered(n);
        datum->grantAccess(user);
        datum->ext->meta = new qen::DatumExtMeta();
        // The running number doubles as the import time, so no two items tie when compared by it.
        datum->ext->meta->importTime = int64_t(n);
        logic->m_repository->addDatum(datum.get());
        return datum.get();
    }
    // The second study of every odd patient has a third series, which gives 2000 * 2 * 2 + 1000 =
    // 9000 series. Every ninth adds a presentation state, 1000 more, for 10000 items in all.
    void fill() {
        uint64_t n = 1;
        int seriesCount = 0;
        for (int p = 0; p < 2000; ++p)
            for (int s = 0; s < 2; ++s)
                for (int k = 1; k <= ((s == 1 && p % 2) ? 3 : 2); ++k) {
                    // Images and presentation states draw from the same counter, so their GUIDs
                    // never collide: the ninth image is item 9, its state item 10 and the next
                    // image item 11.
                    Datum* image = item(n++);
                    image->ext->image =
                        qen::DatumExtImage::create2D(104, qen::IVec2<int>(64, 64), qen::Float2(1, 1));
                    SmartPointer<qen::DatumExtDICOM> dicom(new qen::DatumExtDICOM());
                    dicom->patientID = String::format("PID%05d", p);
                    dicom->patientName = String::format("NAME%d^GIVEN", p);
                    dicom->patientBirth = "19700101";
                    // The study identifier is built from patient and study, and the series
                    // identifier extends it: patient 3, study 1, series 2 gives 1.2.840.3.1 and
                    // 1.2.840.3.1.2.
                    dicom->studyInstanceUID = String::format("1.2.840.%d.%d", p, s);
                    dicom->seriesNumber = String::format("%d", k);
                    dicom->seriesInstanceUID = String::format("1.2.840.%d.%d.%d", p, s, k);
                    dicom->modality = "CT";
                    image->ext->dicom = dicom;
                    if (++seriesCount % 9 == 0) {
                        Datum* state = item(n++);
                        state->ext->presentationState = new qen::DatumExtPresentationState();
                        qen::DatumExtPresentationState::Reference reference;
                        reference.datumGUID = image->datumGUID;
                        state->ext->presentationState->qenReferences.push_back(reference);
                        // The state carries just the patient and study identifiers of its image,
                        // enough to place it in the same study; the image itself is named by the
                        // GUID reference above.
                        SmartPointer<qen::DatumExtDICOM> of(new qen::DatumExtDICOM());
                        of->patientID = dicom->patientID;
                        of->studyInstanceUID = dicom->studyInstanceUID;
                        state->ext->dicom = of;
                    }
                }
    }
};

void BM_ListFrameNothingDirty(benchmark::State& state) {
    ListBench bench(state);
    if (!bench.list)
        return;
    bench.fill();
    // Takes up the freshly added items, so that the loop below meets a list with nothing left to
    // do.
    bench.list->updateList();
    for (auto _ : state)
        bench.list->updateList();
    state.counters["items"] = double(bench.logic->m_repository->getDatums().size());
}
BENCHMARK(BM_ListFrameNothingDirty)->Unit(benchmark::kMicrosecond);

void BM_ListFrameDirtyInbox(benchmark::State& state) {
    ListBench bench(state);
    if (!bench.list)
        return;
    bench.fill();
    bench.list->updateList();
    for (auto _ : state) {
        // Marks the inbox dirty again on each pass; without it, passes after the first would
        // measure the clean case.
        bench.list->slotServerListUpdated();
        bench.list->updateList();
    }
    state.counters["patients"] = double(bench.list->m_inboxRoot->m_nodes.size());
}
BENCHMARK(BM_ListFrameDirtyInbox)->Unit(benchmark::kMillisecond);

// The peer: the builder's warm rebuild of the same items into the list's root.
void BM_BuilderWarmRebuild(benchmark::State& state) {
    ListBench bench(state);
    if (!bench.list)
        return;
    bench.fill();
    bench.list->updateList();
    qen::PatientList* list = bench.list;
    // These references keep both nodes alive for the whole loop, whatever the rebuild does to the
    // tree around them.
    SmartPointer<qen::GadgetTreeListNode> current(list->m_inboxRoot.get());
    SmartPointer<qen::GadgetTreeListNode> trailing(list->m_studyInfoNode.get());
    for (auto _ : state)
        qen::InboxNode::updateSubTree(list->m_inboxRoot, current, trailing, bench.user,
                                      bench.logic->m_repository.get(), list->m_inboxServerInfo.get(), "", "",
                                      false, "", "", "", "", "", nullptr);
}
BENCHMARK(BM_BuilderWarmRebuild)->Unit(benchmark::kMillisecond);

} // namespace patient_list_bench
