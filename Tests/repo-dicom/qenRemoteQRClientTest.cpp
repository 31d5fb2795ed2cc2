// qen::RemoteQRClient over a scripted serving adapter: what a search sends, the results and the
// end of a search in their order, the information query's subscription, requests and progress,
// and which packets each query consumes. No log line shows search values or results.
#include "repo-dicom/qenRemoteQRClient.h"

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenRootProtocol.h"
#include "net/qenScriptedService.h"
#include "repo-dicom/qenRemoteQRProtocol.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::Packet;
using qen::RemoteQRClient;
using qen::SmartPointer;
using qen::String;
using qen::test::LogCapture;
using qen::test::packetOf;
using qen::test::rawPacket;
using ::testing::HasSubstr;
using ::testing::Not;
namespace QR = qen::RemoteQRProtocol;
namespace Info = qen::RemoteQRProtocol::RemoteQRInfoSession;

// The number goes unchanged into word 2, so getWord(2) gives it back for readable event lines.
// Word 0 holds three times the number, so two pools differ in more than one word: poolNumbered(9)
// has 9 in word 2 and 27 in word 0.
GUID poolNumbered(uint64_t number) {
    GUID guid;
    guid.setWord(2, number);
    guid.setWord(0, number * 3);
    return guid;
}

// Builds the flat form that attribute lists take here: an integer tag followed by its value as a
// string, with no nesting. An empty uid still adds an element, so the tag is present with an empty
// value.
Item studyResult(const char* uid) {
    Item results;
    results.addInteger(QR::dicomTag(0x0020, 0x000D));
    results.addString(uid);
    return results;
}

// Sets all four members of the results scheme, so the packet fits it and reaches signalResults.
// The GUID is stored as one element under typeid(GUID), the same type a reader must name to get it
// back.
SmartPointer<Packet> resultsPacket(const GUID& pool, const char* title, int status, const Item& results) {
    SmartPointer<Packet> packet(new Packet(QR::DCMAdapterQRResults, -1));
    packet->set("poolGUID", &pool, 1, typeid(GUID));
    packet->setString("aetitle", title);
    packet->setInteger("status", status);
    packet->setItem("results", results);
    return packet;
}

// Each test makes its own queries on the fixture's client and scripts the answers through service.
// Nothing moves between the two until pump is called, so expectations on service->requests or
// events come after a pump.
class RemoteQRClientTest : public qen::test::ScriptedServiceTest<RemoteQRClient> {
protected:
    RemoteQRClientTest()
        : ScriptedServiceTest("remotequeryretrieve") {}

    // A search query whose signals are written to `events`.
    SmartPointer<RemoteQRClient::RemoteQRQuery> recordedQuery() {
        // The caller must keep the returned pointer for as long as it wants signals. The connected
        // lambdas write to this fixture, which outlives the queries because those are locals of
        // the test body.
        SmartPointer<RemoteQRClient::RemoteQRQuery> query(new RemoteQRClient::RemoteQRQuery(client.get()));
        query->signalResults.connect(
            [this](const GUID& pool, const String& title, int status, const Item& results) {
                // One line per result, with the pool shown by its word 2. A result for
                // poolNumbered(2) with an empty title and status 0xFF00 reads: results pool=2
                // title="" status=65280, then the item's text.
                events.push_back("results pool=" + std::to_string(pool.getWord(2)) + " title=\"" + title +
                                 "\" status=" + std::to_string(status) + " " + results.asString());
            });
        query->signalFinished.connect([this] { events.push_back("finished"); });
        return query;
    }

    // Results and finishes share this one list, so comparing it checks their order relative to
    // each other as well as their content.
    std::vector<std::string> events;
};

// Follows two searches on one query to the service and reads every member back from the packet
// that arrived.
TEST_F(RemoteQRClientTest, SearchSendsPoolLevelTagsAndFlagOnItsSession) {
    SmartPointer<RemoteQRClient::RemoteQRQuery> query = recordedQuery();
    Item tags;
    tags.addInteger(QR::dicomTag(0x0020, 0x000D));
    // An empty value has to travel as an element of its own. If it were dropped, the next tag
    // would move into the value's place and the tag and value pairs would no longer line up.
    tags.addString("");
    tags.addInteger(QR::dicomTag(0x0010, 0x0020));
    tags.addString("PAT-0042");
    query->performDicomQuery(poolNumbered(9), 2, tags, 0);
    pump(3);
    // The search query opens session 1, while the information query of the same client uses
    // session 2.
    EXPECT_EQ(service->openedSessions, std::vector<short>{1});
    ASSERT_EQ(service->requests.size(), 1u);
    EXPECT_EQ(service->requests[0].sessionID, 1);
    Packet* request = service->requests[0].packet.get();
    ASSERT_TRUE(request->fit(QR::RemoteQRSession::RemoteQRQuery));
    GUID pool;
    // singleGet gives a pointer to the stored bytes, so they are copied into a GUID of the test's
    // own before comparing.
    std::memcpy(pool.data(), request->singleGet("poolGUID", typeid(GUID)), GUID::Size);
    EXPECT_EQ(pool, poolNumbered(9));
    EXPECT_EQ(request->getInteger("dicomQueryLevel"), 2);
    EXPECT_EQ(request->getInteger("retrieveFlag"), 0);
    const Item sent = request->getItem("dicomQueryTags");
    EXPECT_EQ(sent, tags);
    // (0020,000D) as the integer the adapter reads.
    int position = 0;
    // Decoding starts at position 0, the first element. The tag is the group in the upper 16 bits
    // and the element in the lower: 0x0020 * 65536 + 0x000D = 2097152 + 13 = 2097165.
    int64_t tag = 0;
    ASSERT_TRUE(sent.decodeElementAsInteger(position, tag));
    EXPECT_EQ(tag, 2097165);

    // The same query object can search again. The record was not cleared, so the second request is
    // at index 1, and its flag of 1 shows that the argument is passed on and not fixed at 0.
    query->performDicomQuery(poolNumbered(9), 3, tags, 1);
    pump(3);
    ASSERT_EQ(service->requests.size(), 2u);
    ASSERT_TRUE(service->requests[1].packet->fit(QR::RemoteQRSession::RemoteQRQuery));
    EXPECT_EQ(service->requests[1].packet->getInteger("retrieveFlag"), 1);
}

// One search is answered by three results and a finish, which must be signalled in the order sent.
TEST_F(RemoteQRClientTest, ResultsComeInOrderThenOneFinish) {
    SmartPointer<RemoteQRClient::RemoteQRQuery> query = recordedQuery();
    // A result of 300000 bytes sits between small messages, to show that a large payload arrives
    // whole and does not lose its place before the finish.
    const std::string big(300000, 'r');
    Item bigResults;
    bigResults.addBuffer(big.data(), uint32_t(big.size()));
    // The answers are scripted before the search is sent, since they are given to the next request
    // that arrives. The statuses cover the range of the integer: 0xFF00 must come out as 65280 and
    // not as a negative 16-bit number, and -1 must keep its sign.
    service->answerNextWith({
        resultsPacket(poolNumbered(1), "ARCHIVE_A", 0, studyResult("1.2.3")),
        resultsPacket(poolNumbered(2), "", 0xFF00, Item()),
        resultsPacket(poolNumbered(1), "ARCHIVE_A", -1, bigResults),
        packetOf(QR::DCMAdapterQRFinished),
    });
    // Capturing starts before the search, so the log checks below cover both its sending and its
    // results.
    LogCapture log;
    query->performDicomQuery(poolNumbered(1), 1, studyResult(""), 0);
    pump(3);
    const std::vector<std::string> expected = {
        "results pool=1 title=\"ARCHIVE_A\" status=0 " + studyResult("1.2.3").asString(),
        "results pool=2 title=\"\" status=65280 " + Item().asString(),
        "results pool=1 title=\"ARCHIVE_A\" status=-1 " + bigResults.asString(),
        "finished",
    };
    EXPECT_EQ(events, expected);
    EXPECT_THAT(log.text(), Not(HasSubstr("1.2.3")));
    EXPECT_THAT(log.text(), Not(HasSubstr("not handled")));
    // The query stays open for its owner to end.
    EXPECT_EQ(query->getClient(), client.get());
}

// Packets are handed straight to packetReceived, whose return value says whether the query
// consumed the packet. Consuming goes by message ID alone: a packet with a query's ID but a
// payload that does not fit is still consumed, only without a signal.
TEST_F(RemoteQRClientTest, EachQueryConsumesOnlyItsOwnMessages) {
    SmartPointer<RemoteQRClient::RemoteQRQuery> search = recordedQuery();
    SmartPointer<RemoteQRClient::RemoteQRInfoQuery> info(new RemoteQRClient::RemoteQRInfoQuery(client.get()));
    int infoSignals = 0;
    info->signalNumberOfPacs.connect([&](int) { ++infoSignals; });
    info->signalProgress.connect([&](const Item&) { ++infoSignals; });
    struct Row {
        const char* name;
        SmartPointer<Packet> packet;
        bool search;
        bool info;
    };
    // Three bytes that fit none of the four schemes they are sent under below: 10002 and 10003 for
    // the search, 16002 and 16003 for the information query.
    const std::string misfit("\x07\x00\x00", 3);
    const Row rows[] = {
        {"results", qen::test::receivedCopy(*resultsPacket(GUID(), "A", 0, Item())), true, false},
        {"results that do not fit", rawPacket(10002, misfit), true, false},
        {"finished", qen::test::receivedCopy(*packetOf(QR::DCMAdapterQRFinished)), true, false},
        {"finished that does not fit", rawPacket(10003, misfit), true, false},
        {"information", qen::test::receivedCopy(*packetOf(Info::RemoteQRInformation)), false, true},
        {"information that does not fit", rawPacket(16002, misfit), false, true},
        {"progress", qen::test::receivedCopy(*packetOf(Info::RemoteQRProgress)), false, true},
        {"progress that does not fit", rawPacket(16003, misfit), false, true},
        {"a search request", qen::test::receivedCopy(*packetOf(QR::RemoteQRSession::RemoteQRQuery)), false,
         false},
        {"a ping", rawPacket(qen::RootProtocol::Ping->getID(), std::string(4, '\0')), false, false},
    };
    // Both queries are offered every packet, so each row also checks that the other query leaves
    // it alone. The last two rows belong to neither, not even the search request, which the search
    // query sends but does not receive.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        EXPECT_EQ(search->packetReceived(row.packet.get()), row.search);
        EXPECT_EQ(info->packetReceived(row.packet.get()), row.info);
    }
    // Only the fitting ones were signalled.
    EXPECT_EQ(events, (std::vector<std::string>{"results pool=0 title=\"A\" status=0 " + Item().asString(),
                                                "finished"}));
    // One for the fitting information packet and one for the fitting progress packet; the two
    // misfits add nothing.
    EXPECT_EQ(infoSignals, 2);
}

// Constructing the information query is enough to open its session and send the subscription; no
// method has to be called first.
TEST_F(RemoteQRClientTest, InformationQuerySubscribesAtOnceAndSendsItsRequests) {
    SmartPointer<RemoteQRClient::RemoteQRInfoQuery> info(new RemoteQRClient::RemoteQRInfoQuery(client.get()));
    pump(3);
    EXPECT_EQ(service->openedSessions, std::vector<short>{2});
    info->requestInfo();
    info->clearRetrieveNotification();
    pump(3);
    std::vector<int> ids;
    for (const auto& request : service->requests) {
        EXPECT_EQ(request.sessionID, 2);
        ids.push_back(request.packet->getID());
    }
    // 16000 is the subscription from the constructor, 16001 comes from requestInfo and 16004 from
    // clearRetrieveNotification, in the order of the calls.
    EXPECT_EQ(ids, (std::vector<int>{16000, 16001, 16004}));
    // None of the three messages has members, so their payloads all have the same bare size of 4
    // bytes.
    for (const auto& request : service->requests)
        EXPECT_EQ(request.packet->getPayloadSize(), 4u);
}

// The query keeps only the latest progress item. Each progress message replaces the stored one
// instead of adding to it, and is then signalled.
TEST_F(RemoteQRClientTest, ProgressReplacesTheStoredInformationAndNumbersArrive) {
    SmartPointer<RemoteQRClient::RemoteQRInfoQuery> info(new RemoteQRClient::RemoteQRInfoQuery(client.get()));
    EXPECT_TRUE(info->information.isEmpty());
    std::vector<std::string> seen;
    info->signalNumberOfPacs.connect([&](int count) { seen.push_back("pacs " + std::to_string(count)); });
    info->signalProgress.connect([&](const Item& information) {
        // The listener gets a reference to the query's own member, so the new value is already
        // stored when the signal runs. A listener that wants to keep it must copy it, because the
        // next progress overwrites it.
        EXPECT_EQ(&information, &info->information);
        seen.push_back("progress " + information.asString());
    });
    Item first;
    first.addString("retrieving");
    first.addInteger(12);
    first.addString("of");
    first.addInteger(40);
    Item second;
    second.addString("done");

    SmartPointer<Packet> pacs(new Packet(Info::RemoteQRInformation, -1));
    pacs->setInteger("numberOfPacs", 3);
    SmartPointer<Packet> progressFirst(new Packet(Info::RemoteQRProgress, -1));
    progressFirst->setItem("information", first);
    SmartPointer<Packet> progressSecond(new Packet(Info::RemoteQRProgress, -1));
    progressSecond->setItem("information", second);
    // Two packets answer a single request, and their signals must follow the same order: the
    // number first, then the progress.
    service->answerNextWith({pacs, progressFirst});
    info->requestInfo();
    pump(3);
    EXPECT_EQ(info->information, first);
    service->answerNextWith({progressSecond});
    info->requestInfo();
    pump(3);
    // Kept as a copy: the packets that carried it are gone.
    EXPECT_EQ(info->information, second);
    EXPECT_EQ(seen, (std::vector<std::string>{"pacs 3", "progress " + first.asString(),
                                              "progress " + second.asString()}));
}

// The names are those of the innermost class, without the RemoteQRClient prefix for the nested
// queries. The client is built over a null pointer and without the fixture, so the names need no
// connection.
TEST(RemoteQRClientNamesTest, ClassNames) {
    SmartPointer<RemoteQRClient> client(new RemoteQRClient(nullptr, "remotequeryretrieve"));
    LogCapture log;
    SmartPointer<RemoteQRClient::RemoteQRQuery> search(new RemoteQRClient::RemoteQRQuery(client.get()));
    SmartPointer<RemoteQRClient::RemoteQRInfoQuery> info(new RemoteQRClient::RemoteQRInfoQuery(client.get()));
    EXPECT_STREQ(client->getDynamicClassName(), "RemoteQRClient");
    EXPECT_STREQ(search->getDynamicClassName(), "RemoteQRQuery");
    EXPECT_STREQ(info->getDynamicClassName(), "RemoteQRInfoQuery");
}

} // namespace
