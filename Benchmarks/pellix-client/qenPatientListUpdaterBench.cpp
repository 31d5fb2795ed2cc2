// The inbox tree builder over 10 000 items (2 000 patients, 2 studies each, 2 or 3 series per
// study, a presentation state for every ninth series): a cold build from an empty root, a rebuild
// with nothing changed and one with one item added (the carry-over paths); and the newest
// outgoing message of 200 contacts from an outbox of 5 000 events, found near its end or (one
// contact without outgoing message) only after reading all of it.
#include "core/db/qenMemoryStore.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenSrvInfoNode.h"
#include "pellix-client/inbox/qenStudyInfoNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenRepository.h"
#include "support/qenTestTextFont.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncMessage.h"

#include <benchmark/benchmark.h>

namespace patient_list_updater_bench {

using qen::Datum;
using qen::GadgetTreeListNode;
using qen::GUID;
using qen::InboxNode;
using qen::SmartPointer;
using qen::String;

// Equal numbers give equal ids, and the contact rows and the messages' receivers are matched in
// this way: both count from 1000.
GUID numbered(uint64_t n) {
    GUID g;
    g.setWord(0, n);
    g.setWord(2, 0xBE);
    return g;
}

// Holds everything that updateSubTree takes, so that a benchmark only chooses the state of the
// tree and of the repository before it calls rebuild(). The call order is fill(), newRoot(),
// rebuild().
struct InboxFixture {
    InboxFixture() {
        qen::System::initialize();
        // The shipped translations, month names among them: a missing one is searched for and
        // logged on every date text, which would measure the misses instead of the rebuild.
        qen::internal::g_system->resourceLocator->addResourcePackagesFromDirectory(
            qen::getBuildResourceDirectory());
        qen::Theme* t = qen::internal::g_system->getTheme();
        font = qen::test::makeTestTextFont();
        t->m_fontSmall = font;
        t->m_fontMedium = font;
        t->m_fontMediumLarge = font;
        t->m_fontLarge = font;
        list = new qen::GadgetTreeList();
        trailing = new qen::StudyInfoNode(list.get());
        info = new qen::SrvInfoNode(list.get());
        repository = new qen::Repository(qen::Repository::Usage::Main);
    }
    // The tree's nodes are released before the list they were created for, and all of it before
    // the system is shut down.
    ~InboxFixture() {
        root = nullptr;
        current = nullptr;
        repository = nullptr;
        info = nullptr;
        trailing = nullptr;
        list = nullptr;
        qen::System::deinitialize();
    }

    // The repository keeps the item alive after the local reference is gone, so the returned
    // pointer is good only until the item is removed. Callers add the extensions afterwards, which
    // means the item is already in the repository while incomplete; no rebuild may run in between.
    Datum* item(uint64_t n, int64_t time) {
        SmartPointer<Datum> datum(new Datum());
        datum->datumGUID = numbered(n);
        // The same user is passed to updateSubTree by rebuild().
        datum->grantAccess(user);
        datum->ext->meta = new qen::DatumExtMeta();
        datum->ext->meta->importTime = time;
        repository->addDatum(datum.get());
        return datum.get();
    }
    // The number n serves as id and as import time, so items added later are newer. The other
    // values come from the position in the tree: patient 777, study 1, number 9 gives PID00777 and
    // the series UID 1.2.840.777.1.9, and series of one study share its study UID.
    Datum* series(uint64_t n, int patient, int study, int number) {
        Datum* datum = item(n, int64_t(n));
        datum->ext->image = qen::DatumExtImage::create2D(104, qen::IVec2<int>(64, 64), qen::Float2(1, 1));
        SmartPointer<qen::DatumExtDICOM> dicom(new qen::DatumExtDICOM());
        dicom->patientID = String::format("PID%05d", patient);
        dicom->patientName = String::format("NAME%d^GIVEN", patient);
        dicom->patientBirth = "19700101";
        dicom->patientSex = String(patient % 2 ? "M" : "F");
        dicom->studyInstanceUID = String::format("1.2.840.%d.%d", patient, study);
        dicom->studyID = String::format("S%d", study);
        dicom->seriesNumber = String::format("%d", number);
        dicom->seriesInstanceUID = String::format("1.2.840.%d.%d.%d", patient, study, number);
        dicom->modality = "CT";
        dicom->seriesDescription = "Axial";
        datum->ext->dicom = dicom;
        return datum;
    }
    // An even patient has 2 + 2 series and an odd one 2 + 3, so 2000 patients give 9000 series.
    // With one state for every ninth the total is 10000 items.
    void fill() {
        uint64_t n = 1;
        int seriesCount = 0;
        for (int p = 0; p < 2000; ++p) {
            for (int s = 0; s < 2; ++s) {
                const int count = (s == 1 && p % 2) ? 3 : 2;
                for (int k = 1; k <= count; ++k) {
                    Datum* image = series(n++, p, s, k);
                    // Each pair of an even and an odd patient has exactly nine series, so the
                    // ninth is the third series in the second study of the odd patient. Each odd
                    // patient therefore gets one state.
                    if (++seriesCount % 9 == 0) {
                        Datum* state = item(n, int64_t(n));
                        // Raised in a statement of its own because the call above reads n twice,
                        // and the order in which arguments are evaluated is not fixed.
                        ++n;
                        state->ext->presentationState = new qen::DatumExtPresentationState();
                        qen::DatumExtPresentationState::Reference reference;
                        reference.datumGUID = image->datumGUID;
                        state->ext->presentationState->qenReferences.push_back(reference);
                        SmartPointer<qen::DatumExtDICOM> dicom(new qen::DatumExtDICOM());
                        // The state takes patient and study from its image, so that it belongs to
                        // the same branch of the tree as the series it refers to.
                        dicom->patientID = image->ext->dicom->patientID;
                        dicom->studyInstanceUID = image->ext->dicom->studyInstanceUID;
                        state->ext->dicom = dicom;
                    }
                }
            }
        }
        // The first unused number, 10001 after the loops. It stays 0 until fill() has run.
        next = n;
    }
    // Both pointers are set together, so current does not keep a node of the previous tree.
    void newRoot() {
        root = new InboxNode(list.get(), InboxNode::Inbox);
        current = root.get();
    }
    // The arguments are the same in every benchmark here; the cases differ only in what the root
    // already holds and in the repository's items.
    void rebuild() {
        InboxNode::updateSubTree(root, current, trailing, user, repository.get(), info.get(), "", "", false,
                                 "", "", "", "", "", nullptr);
    }

    SmartPointer<qen::BitmapFont> font;
    SmartPointer<qen::GadgetTreeList> list;
    SmartPointer<GadgetTreeListNode> trailing;
    SmartPointer<qen::SrvInfoNode> info;
    SmartPointer<qen::Repository> repository;
    SmartPointer<InboxNode> root;
    SmartPointer<GadgetTreeListNode> current;
    GUID user = numbered(0xAA);
    uint64_t next = 0;
};

void BM_ColdRebuild(benchmark::State& state) {
    InboxFixture f;
    f.fill();
    for (auto _ : state) {
        state.PauseTiming();
        // Making the new root, and letting go of the old tree, happens while the clock is stopped.
        f.newRoot();
        state.ResumeTiming();
        f.rebuild();
    }
    state.counters["items"] = double(f.repository->getDatums().size());
    state.counters["patients"] = double(f.root->m_nodes.size());
}
BENCHMARK(BM_ColdRebuild)->Unit(benchmark::kMillisecond);

void BM_RebuildUnchanged(benchmark::State& state) {
    InboxFixture f;
    f.fill();
    f.newRoot();
    // The first build is done outside the loop, so each timed one finds a complete tree.
    f.rebuild();
    for (auto _ : state)
        f.rebuild();
}
BENCHMARK(BM_RebuildUnchanged)->Unit(benchmark::kMillisecond);

// Each timed rebuild starts from a tree built without the extra item and a repository that has it.
// The untimed steps around it take the item out and rebuild, which restores that start for the
// next iteration.
void BM_RebuildOneItemAdded(benchmark::State& state) {
    InboxFixture f;
    f.fill();
    f.newRoot();
    f.rebuild();
    for (auto _ : state) {
        state.PauseTiming();
        // Patient 777 is odd, so study 1 already has series 1 to 3, and 9 adds a series to an
        // existing study. The number f.next can be used again each time because the item is
        // removed before the next one is added.
        f.series(f.next, 777, 1, 9);
        f.rebuild();
        // Takes out the added item because it is the last in the list. The list is changed
        // directly here, so reindex() must follow before the next rebuild.
        f.repository->datums.pop_back();
        f.repository->reindex();
        f.rebuild();
        f.series(f.next, 777, 1, 9);
        state.ResumeTiming();
        f.rebuild();
        state.PauseTiming();
        f.repository->datums.pop_back();
        f.repository->reindex();
        f.rebuild();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RebuildOneItemAdded)->Unit(benchmark::kMillisecond);

// 200 contact rows and an outbox of 5 000 messages to 250 partners in turn; with silent set, the
// last row's partner has none, so the whole outbox is read.
void loadLatestOutboxMessages(benchmark::State& state, bool silent) {
    InboxFixture f;
    // This replaces the inbox root with one for contacts; fill() is not called, so the repository
    // stays empty.
    f.root = new InboxNode(f.list.get(), InboxNode::Contacts);
    for (int c = 0; c < 200; ++c) {
        SmartPointer<qen::ContactNode> row(new qen::ContactNode(f.list.get()));
        row->m_private->m_datum = new Datum();
        SmartPointer<qen::DatumExtContact> contact(new qen::DatumExtContact());
        // The receivers below run from 1000 to 1249, so 999 matches no message.
        contact->userGUID = numbered(silent && c == 199 ? 999 : 1000 + uint64_t(c));
        row->m_private->m_datum->setContact(contact.get());
        f.root->insertNode(row.get());
    }
    SmartPointer<qen::MemoryStore> store(new qen::MemoryStore());
    qen::Item logs(store.get());
    logs.addString("users");
    const GUID device = numbered(0xD0);
    const qen::SyncClientHandler handler(logs, f.user, device);
    // The log is set up before the first message is sent to it.
    handler.initializeDB();
    for (int i = 0; i < 5000; ++i) {
        SmartPointer<qen::SyncMessage> message(new qen::SyncMessage());
        message->messageGUID = numbered(100000 + uint64_t(i));
        message->senderGUID = f.user;
        // Each partner gets 20 messages. The last 250 events hold one for each partner, and the
        // rows' partners, 1000 to 1199, have theirs at i = 4750 to 4949. A search from the end is
        // thus complete after 250 events.
        message->receiverGUID = numbered(1000 + uint64_t(i % 250));
        // Post times rise with i, so the newest message by time is also the last one in the
        // outbox.
        message->postTime = i;
        message->body = "a message of some length";
        handler.sendMessage(message.get());
    }
    for (auto _ : state)
        f.root->loadLatestOutboxMessages(logs, f.user, device);
}

void BM_LoadLatestOutboxMessages(benchmark::State& state) {
    loadLatestOutboxMessages(state, false);
}
BENCHMARK(BM_LoadLatestOutboxMessages)->Unit(benchmark::kMillisecond);

void BM_LoadLatestOutboxMessagesOneSilent(benchmark::State& state) {
    loadLatestOutboxMessages(state, true);
}
BENCHMARK(BM_LoadLatestOutboxMessagesOneSilent)->Unit(benchmark::kMillisecond);

} // namespace patient_list_updater_bench
