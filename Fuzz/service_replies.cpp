// Fuzz target for the replies of the service clients: bytes handed, as a received packet of one
// reply's ID, to every query that takes replies (contact list, key-value store, archive search
// and archive information). Each query must fit what it reads, refuse what does not fit and
// never read past the packet's bytes.
//
// Input: a byte choosing the reply (below; any other value takes the ID from the next two
// bytes), a byte of packet flags (bit 1: the payload ends with a version suffix), then the
// payload.
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenStoreClient.h"
#include "repo-dicom/qenRemoteQRClient.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "sync-repo/qenContactlistClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile uint64_t g_sink = 0;

void touch(const void* bytes, size_t length) {
    uint64_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += static_cast<const uint8_t*>(bytes)[i];
    g_sink = g_sink + sum;
}

// Every element of an item from outside, skipped one by one as a reader walks it.
void walk(const qen::Item& item) {
    touch(item.data(), item.length());
    int position = 0;
    while (position < int(item.length())) {
        const int before = position;
        // Stays in place on an element that is not valid.
        item.decodeSkipElement(position);
        if (position == before)
            break;
        g_sink = g_sink + uint64_t(position);
    }
}

// The reply IDs, in the order the first input byte chooses them.
const int16_t kReplies[] = {4203, 5011, 5012, 10002, 10003, 16002, 16003};

struct Queries {
    Queries() {
        contactlist = new qen::ContactlistClient(nullptr, "contactlist");
        store = new qen::StoreClient(nullptr, "optionsstore");
        archive = new qen::RemoteQRClient(nullptr, "remotequeryretrieve");
        // Clients without a connection: their queries' handlers take what is handed to them.
        contacts = new qen::ContactlistClient::ContactlistQuery(contactlist.get());
        value = new qen::StoreClient::StoreGetQuery(store.get(), qen::Item());
        search = new qen::RemoteQRClient::RemoteQRQuery(archive.get());
        information = new qen::RemoteQRClient::RemoteQRInfoQuery(archive.get());

        contacts->signalContactlistRetrieved.connect([](qen::Repository* repository) {
            for (const qen::SmartPointer<qen::Datum>& datum : repository->datums) {
                const qen::DatumExtContact* contact = datum->getContact();
                if (!contact || contact->userGUID != datum->datumGUID || datum->repository != repository)
                    __builtin_trap();
                touch(contact->userName.data(), contact->userName.size());
                g_sink = g_sink + uint64_t(contact->isGroup());
            }
        });
        value->signalValue.connect([](const qen::Item* item) {
            if (item)
                walk(*item);
        });
        search->signalResults.connect(
            [](const qen::GUID& pool, const qen::String& title, int status, const qen::Item& results) {
                touch(pool.data(), qen::GUID::Size);
                touch(title.data(), title.size());
                g_sink = g_sink + uint64_t(status);
                walk(results);
            });
        search->signalFinished.connect([] { g_sink = g_sink + 1; });
        information->signalNumberOfPacs.connect([](int count) { g_sink = g_sink + uint64_t(count); });
        information->signalProgress.connect([](const qen::Item& item) { walk(item); });
    }

    qen::SmartPointer<qen::ContactlistClient> contactlist;
    qen::SmartPointer<qen::StoreClient> store;
    qen::SmartPointer<qen::RemoteQRClient> archive;
    qen::SmartPointer<qen::ContactlistClient::ContactlistQuery> contacts;
    qen::SmartPointer<qen::StoreClient::StoreGetQuery> value;
    qen::SmartPointer<qen::RemoteQRClient::RemoteQRQuery> search;
    qen::SmartPointer<qen::RemoteQRClient::RemoteQRInfoQuery> information;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Misfits log a line each; QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static Queries queries;
    const uint8_t choice = data[0];
    const uint16_t flags = data[1];
    data += 2;
    size -= 2;
    int16_t id;
    if (choice < sizeof kReplies / sizeof kReplies[0]) {
        id = kReplies[choice];
    } else {
        if (size < 2)
            return 0;
        id = int16_t(data[0] | data[1] << 8);
        data += 2;
        size -= 2;
    }

    // Each query gets its own copy: a fit binds a packet to one scheme for good.
    for (int receiver = 0; receiver < 4; ++receiver) {
        qen::SmartPointer<qen::Packet> packet(new qen::Packet(unsigned(size)));
        if (size)
            std::memcpy(packet->getFixedData(), data, size);
        packet->setID(id);
        packet->setFlags(flags);
        switch (receiver) {
        case 0:
            queries.contacts->packetReceived(packet.get());
            break;
        case 1:
            queries.value->packetReceived(packet.get());
            break;
        case 2:
            queries.search->packetReceived(packet.get());
            break;
        default:
            queries.information->packetReceived(packet.get());
            break;
        }
    }
    return 0;
}
