// A contact list reply of 1000 contacts turned into a repository of contact items: the reply's
// fit, the three lists read, 1000 items with their contact extensions made and signalled, and
// the repository released again. The figure to hold is at most 2 ms per reply.
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenRepository.h"
#include "support/qenMemoryNetwork.h"
#include "sync-repo/qenContactlistClient.h"
#include "sync-repo/qenContactlistProtocol.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using qen::Packet;
using qen::SmartPointer;

// The reply as it is sent.
SmartPointer<Packet> replyOf(int contacts) {
    std::vector<qen::GUID> guids(static_cast<size_t>(contacts));
    qen::Vector<qen::String> names;
    std::vector<int32_t> flags;
    for (int i = 0; i < contacts; ++i) {
        guids[size_t(i)].setWord(0, uint64_t(i) * 7919);
        names.push_back("Dr. Contact Number " + std::to_string(i));
        flags.push_back(i % 5 == 0 ? 1 : 0);
    }
    SmartPointer<Packet> packet(
        new Packet(qen::ContactlistProtocol::ContactlistSession::ContactlistReply, 0));
    packet->set("userGUIDs", guids.data(), contacts, typeid(qen::GUID));
    packet->setStringList("userNames", names);
    packet->set("userFlags", flags.data(), contacts, typeid(int32_t));
    return packet;
}

void BM_ContactlistReplyToRepository(benchmark::State& state) {
    const int contacts = int(state.range(0));
    const SmartPointer<Packet> reply = replyOf(contacts);
    // A client without a connection (its query logs that once): the query's handler works on
    // the packets handed to it.
    SmartPointer<qen::ContactlistClient> client(new qen::ContactlistClient(nullptr, "contactlist"));
    SmartPointer<qen::ContactlistClient::ContactlistQuery> query(
        new qen::ContactlistClient::ContactlistQuery(client.get()));
    size_t items = 0;
    query->signalContactlistRetrieved.connect(
        [&](qen::Repository* repository) { items += repository->datums.size(); });
    for (auto _ : state) {
        // Receiving includes taking the bytes off the link.
        SmartPointer<Packet> packet = qen::test::receivedCopy(*reply);
        query->packetReceived(packet.get());
    }
    if (items != size_t(contacts) * state.iterations())
        state.SkipWithError("replies were not turned into repositories");
    state.SetItemsProcessed(int64_t(items));
}
BENCHMARK(BM_ContactlistReplyToRepository)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
