// The list window's handling of received messages, in the booted shell with a user signed in
// locally and 500 contacts on the shown contacts tab: one event (its row found, updated and moved
// to the top of the newest-first order), and 1 000 events followed by the list's frame step. The
// peer, measured in the same run, is the same row search plus the trees' general recursive sort
// of the same root, without the row's update.
#include "core/gui/qenGadgetTreeList.h"
#include "core/types/qenGUID.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenEventNode.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenRepository.h"
#include "support/qenBenchShell.h"
#include "support/qenTemporaryDirectory.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace patient_list_events_bench {

using qen::GUID;
using qen::SmartPointer;
using qen::SyncEvent;
using qen::SyncMessage;

constexpr uint64_t Contacts = 500;

GUID numbered(uint64_t high, uint64_t n) {
    GUID g;
    g.setWord(0, n);
    g.setWord(2, high);
    return g;
}

struct EventsBench : qen::bench::SignedInShell {
    explicit EventsBench(benchmark::State& state)
        : SignedInShell(state) {
        if (!gl->ready())
            return;
        qen::Repository* contacts = logic->m_messagingLogic->m_contactsRepository.get();
        for (uint64_t n = 1; n <= Contacts; ++n) {
            SmartPointer<qen::Datum> item(new qen::Datum());
            item->datumGUID = numbered(0xC1, n);
            item->ext->meta = new qen::DatumExtMeta();
            SmartPointer<qen::DatumExtContact> ext(new qen::DatumExtContact());
            ext->userGUID = numbered(0xC0, n);
            ext->userName = qen::String::format("Contact %d", int(n));
            item->setContact(ext.get());
            item->grantAccess(user);
            contacts->addDatum(item.get());
        }
        list->getGUI()->activate();
        list->selectTab(qen::PatientList::ContactsTab);
        list->updateList();
    }

    // A message from the next contact in turn, newer than every one before: its row goes from
    // the bottom of the order to the top.
    SmartPointer<SyncEvent> next() {
        ++serial;
        SmartPointer<SyncMessage> message(new SyncMessage());
        message->messageGUID = numbered(0x3E, serial);
        message->senderGUID = numbered(0xC0, (serial - 1) % Contacts + 1);
        message->receiverGUID = user;
        message->createTime = message->postTime = 133590960000000000 + int64_t(serial) * 10000;
        message->status = SyncMessage::StatusRead; // no notification: the list's share alone
        message->body = "message";
        SmartPointer<SyncEvent> event(new SyncEvent(SyncEvent::Create, message.get()));
        event->position = int64_t(serial);
        return event;
    }
    size_t rows() const { return list->m_contactsRoot->m_nodes.size(); }

    GUID device;
    uint64_t serial = 0;
};

void BM_EventWith500Contacts(benchmark::State& state) {
    EventsBench bench(state);
    if (!bench.list)
        return;
    for (auto _ : state) {
        SmartPointer<SyncEvent> event = bench.next();
        bench.list->slotEventReceived(bench.user, bench.device, event.get());
    }
    state.counters["rows"] = double(bench.rows());
}
BENCHMARK(BM_EventWith500Contacts)->Unit(benchmark::kMicrosecond);

// The peer: the row search and the general recursive sort of the same root.
void BM_FindAndRecursiveSort(benchmark::State& state) {
    EventsBench bench(state);
    if (!bench.list)
        return;
    qen::InboxNode* root = bench.list->m_contactsRoot.get();
    uint64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(root->findNode(numbered(0xC0, n++ % Contacts + 1)));
        qen::sortChildrenOf(root);
    }
    state.counters["rows"] = double(bench.rows());
}
BENCHMARK(BM_FindAndRecursiveSort)->Unit(benchmark::kMicrosecond);

void BM_ThousandEventsInOneFrame(benchmark::State& state) {
    EventsBench bench(state);
    if (!bench.list)
        return;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            SmartPointer<SyncEvent> event = bench.next();
            bench.list->slotEventReceived(bench.user, bench.device, event.get());
        }
        bench.list->updateList();
    }
    state.counters["rows"] = double(bench.rows());
}
BENCHMARK(BM_ThousandEventsInOneFrame)->Unit(benchmark::kMillisecond);

} // namespace patient_list_events_bench
