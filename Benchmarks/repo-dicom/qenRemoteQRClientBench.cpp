// 10 000 result packets through one archive search query, as the link hands them over: each
// fitted, read (pool, AE title, status, results item) and signalled. Reported as packets/s.
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo-dicom/qenRemoteQRClient.h"
#include "repo-dicom/qenRemoteQRProtocol.h"
#include "support/qenMemoryNetwork.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using qen::Packet;
using qen::SmartPointer;
namespace QR = qen::RemoteQRProtocol;

// One study's answer to a search: a handful of attributes as the adapter returns them.
SmartPointer<Packet> resultPacket() {
    qen::Item results;
    const struct {
        uint16_t group, element;
        const char* value;
    } attributes[] = {
        {0x0020, 0x000D, "1.2.826.0.1.3680043.8.498.10035471138127352925315836131312131"},
        {0x0010, 0x0020, "PAT-00042"},
        {0x0008, 0x0060, "CT"},
        {0x0008, 0x0020, "20240317"},
        {0x0008, 0x0030, "101500"},
        {0x0008, 0x0061, "CT\\SR"},
        {0x0020, 0x1206, "3"},
    };
    for (const auto& attribute : attributes) {
        results.addInteger(QR::dicomTag(attribute.group, attribute.element));
        results.addString(attribute.value);
    }
    qen::GUID pool;
    pool.setWord(0, 0x1234);
    SmartPointer<Packet> packet(new Packet(QR::DCMAdapterQRResults, 0));
    packet->set("poolGUID", &pool, 1, typeid(qen::GUID));
    packet->setString("aetitle", "HOSPITAL_PACS");
    packet->setInteger("status", 0);
    packet->setItem("results", results);
    return packet;
}

void BM_SearchResultPackets(benchmark::State& state) {
    const int count = 10000;
    const SmartPointer<Packet> result = resultPacket();
    // A client without a connection (its query logs that once): the query's handler works on
    // the packets handed to it.
    SmartPointer<qen::RemoteQRClient> client(new qen::RemoteQRClient(nullptr, "remotequeryretrieve"));
    SmartPointer<qen::RemoteQRClient::RemoteQRQuery> query(
        new qen::RemoteQRClient::RemoteQRQuery(client.get()));
    uint64_t results = 0, bytes = 0;
    query->signalResults.connect(
        [&](const qen::GUID&, const qen::String& title, int, const qen::Item& items) {
            ++results;
            bytes += title.size() + items.length();
        });
    std::vector<SmartPointer<Packet>> packets(count);
    for (auto _ : state) {
        state.PauseTiming();
        for (SmartPointer<Packet>& packet : packets)
            packet = qen::test::receivedCopy(*result);
        state.ResumeTiming();
        for (SmartPointer<Packet>& packet : packets)
            query->packetReceived(packet.get());
        state.PauseTiming();
        for (SmartPointer<Packet>& packet : packets)
            packet = nullptr;
        state.ResumeTiming();
    }
    if (results != uint64_t(count) * state.iterations())
        state.SkipWithError("results were not signalled");
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(int64_t(results));
}
BENCHMARK(BM_SearchResultPackets)->Unit(benchmark::kMillisecond);

} // namespace
