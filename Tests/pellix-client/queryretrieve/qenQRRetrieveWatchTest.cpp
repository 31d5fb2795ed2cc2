// The retrieve watch without a server: the retrieve queries' answers, ends and errors are sent as
// their signals, the archives' progress reports and the server lists' merges as the logic's, and
// what the user reads is the watch's words. Every retrieve ends in the inbox (silently) or in words.
#include "pellix-client/queryretrieve/qenQRRetrieveWatch.h"

#include "core/system/qenSystem.h"
#include "net/qenError.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenRepository.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qr_retrieve_watch_test {

using qen::GUID;
using qen::Item;
using qen::QRRetrieveWatch;
using qen::RemoteQRClient;
using qen::SmartPointer;
using qen::String;

// A progress report: not scanning, one archive with its pending retrieves and failures.
Item progress(int pending, int failures = 0) {
    Item information;
    information.addInteger(0);
    Item archive;
    archive.addString("pacsName");
    archive.addString("NORTH");
    archive.addString("pendingRetrieves");
    archive.addInteger(pending);
    archive.addString("totalFails");
    archive.addInteger(failures);
    information.addSubItem(archive);
    return information;
}

// Public: the roads of the cases below walk it from lambdas.
class QRRetrieveWatchTest : public qen::test::FrameClockTest {
public:
    void SetUp() override {
        FrameClockTest::SetUp();
        beginStep(1000);
        for (const auto& [key, text] : std::vector<std::pair<const char*, const char*>>{
                 {"qr-retrieve-nothing", "nothing from %s for %s"},
                 {"qr-retrieve-refused", "%s refused %s"},
                 {"qr-retrieve-connection-lost", "lost %s"}})
            qen::Object::setTr(key, text);
        logic = new qen::PellixViewerLogic((temp / "work").c_str(), nullptr, &loginUI);
        user.setWord(0, 0x51);
        logic->m_localUserGUID = user;
        client = new RemoteQRClient(nullptr, "remotequeryretrieve");
        watch = new QRRetrieveWatch(logic.get());
        watch->signalShowMessage.connect([this](qen::AuthenticationCode code, const char* text) {
            EXPECT_EQ(int(code), 0);
            messages.emplace_back(text);
        });
    }
    void TearDown() override {
        watch = nullptr;
        client = nullptr;
        logic = nullptr;
        system().processEvents(0);
        FrameClockTest::TearDown();
    }

    // A retrieve of study 1.2.3 (a series of it when given) asked now, named "HEAD, Hans".
    SmartPointer<RemoteQRClient::RemoteQRQuery> ask(const char* series = "") {
        SmartPointer<RemoteQRClient::RemoteQRQuery> query(new RemoteQRClient::RemoteQRQuery(client.get()));
        watch->watch(query.get(), "1.2.3", series, "HEAD, Hans");
        return query;
    }
    // The server's answer and end, then the step that follows them.
    void taken(RemoteQRClient::RemoteQRQuery* query, int status = 0) {
        query->signalResults.send(GUID(), "NORTH", status, Item());
        query->signalFinished.send();
        step(0);
    }
    void step(uint64_t ms) {
        advanceClock(ms);
        system().processEvents(0);
    }
    void report(int pending, int failures = 0) {
        logic->signalQRInformation.send(progress(pending, failures));
    }
    void merged() { logic->signalServerListMerged.send(); }
    // An item of the study (and series) in the repository that the user may see.
    void arrive(const char* series = "1.2.3.1") {
        SmartPointer<qen::Datum> item(new qen::Datum());
        item->datumGUID.setWord(0, 0x77);
        SmartPointer<qen::DatumExtDICOM> dicom(new qen::DatumExtDICOM());
        dicom->studyInstanceUID = "1.2.3";
        dicom->seriesInstanceUID = series;
        item->ext->dicom = dicom;
        item->grantAccess(user);
        logic->m_repository->addDatum(item.get());
    }

    qen::test::TemporaryDirectory temp;
    qen::test::FakeLoginUI loginUI;
    SmartPointer<qen::PellixViewerLogic> logic;
    SmartPointer<RemoteQRClient> client;
    SmartPointer<QRRetrieveWatch> watch;
    GUID user;
    std::vector<std::string> messages;
};

// The road of each ending, from the answer to the words (or to none).
TEST_F(QRRetrieveWatchTest, EveryRetrieveEndsInTheInboxOrInWords) {
    const struct Case {
        const char* name;
        std::function<void(QRRetrieveWatchTest&, RemoteQRClient::RemoteQRQuery*)> road;
        std::vector<std::string> words;
    } cases[] = {
        {"the archive sent nothing",
         [](QRRetrieveWatchTest& t, RemoteQRClient::RemoteQRQuery* q) {
             t.taken(q);
             t.report(1);
             t.report(0);
             EXPECT_TRUE(t.messages.empty()) << "before the list that follows the archive's end";
             t.merged();
         },
         {"nothing from NORTH for HEAD, Hans"}},
        {"the study arrived",
         [](QRRetrieveWatchTest& t, RemoteQRClient::RemoteQRQuery* q) {
             t.taken(q);
             t.report(1);
             t.report(0);
             t.arrive();
             t.merged();
         },
         {}},
        {"the study arrived before the archive said it was done",
         [](QRRetrieveWatchTest& t, RemoteQRClient::RemoteQRQuery* q) {
             t.taken(q);
             t.report(1);
             t.arrive();
             t.merged();
         },
         {}},
        {"the archive refused",
         [](QRRetrieveWatchTest& t, RemoteQRClient::RemoteQRQuery* q) { t.taken(q, 7); },
         {"NORTH refused HEAD, Hans"}},
        {"the connection was lost before the server took it",
         [](QRRetrieveWatchTest& t, RemoteQRClient::RemoteQRQuery* q) {
             q->signalQueryEnded.send(SmartPointer<qen::Error>(new qen::Error("connection lost")));
             t.step(0);
         },
         {"lost HEAD, Hans"}},
        {"the connection was lost after the server took it",
         [](QRRetrieveWatchTest& t, RemoteQRClient::RemoteQRQuery* q) {
             t.taken(q);
             q->signalQueryEnded.send(SmartPointer<qen::Error>(new qen::Error("connection lost")));
             t.report(1);
             t.report(0);
             t.merged();
         },
         {"nothing from NORTH for HEAD, Hans"}},
        {"the archive counted it failed: its status line says so",
         [](QRRetrieveWatchTest& t, RemoteQRClient::RemoteQRQuery* q) {
             t.taken(q);
             t.report(1);
             t.report(0, 1);
             t.merged();
         },
         {}},
        {"another user signed in",
         [](QRRetrieveWatchTest& t, RemoteQRClient::RemoteQRQuery* q) {
             t.taken(q);
             t.logic->m_localUserGUID.setWord(0, 0x52);
             t.report(1);
             t.report(0);
             t.merged();
             t.logic->m_localUserGUID = t.user;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // What an earlier case brought is no longer the user's.
        for (const SmartPointer<qen::Datum>& item : logic->m_repository->getDatums())
            item->denyAccess(user);
        report(0);
        SmartPointer<RemoteQRClient::RemoteQRQuery> query = ask();
        c.road(*this, query.get());
        EXPECT_EQ(messages, c.words);
        EXPECT_EQ(watch->followed(), 0u) << "the retrieve is still followed";
    }
}

// Nothing is said while the archive still works, nor after the archive's end before the list
// fetched after it came; a merge of an older list decides nothing.
TEST_F(QRRetrieveWatchTest, TheListFetchedAfterTheArchivesEndDecides) {
    SmartPointer<RemoteQRClient::RemoteQRQuery> query = ask();
    merged();
    taken(query.get());
    report(1);
    merged();
    EXPECT_TRUE(messages.empty()) << "the archive is still at work";
    EXPECT_EQ(watch->followed(), 1u);
    report(0);
    EXPECT_TRUE(messages.empty());
    merged();
    EXPECT_EQ(messages, std::vector<std::string>{"nothing from NORTH for HEAD, Hans"});

    // Two retrieves that end together are told in one message.
    messages.clear();
    SmartPointer<RemoteQRClient::RemoteQRQuery> first = ask("1.2.3.1");
    SmartPointer<RemoteQRClient::RemoteQRQuery> second = ask("1.2.3.2");
    taken(first.get());
    taken(second.get());
    report(2);
    report(0);
    arrive("1.2.3.1");
    merged();
    EXPECT_EQ(messages, std::vector<std::string>{"nothing from NORTH for HEAD, Hans"})
        << "the series that arrived is not named";
    EXPECT_EQ(watch->followed(), 0u);
}

// An archive that never counts the retrieve pending: it is taken as done a while after the
// server took it, then the list decides.
TEST_F(QRRetrieveWatchTest, ARetrieveTheArchiveNeverCountedEndsAfterAWhile) {
    report(0);
    SmartPointer<RemoteQRClient::RemoteQRQuery> query = ask();
    taken(query.get());
    step(QRRetrieveWatch::UncountedRetrieveMs - 100);
    merged();
    EXPECT_TRUE(messages.empty());
    step(200);
    EXPECT_TRUE(messages.empty()) << "the list fetched after the wait decides";
    merged();
    EXPECT_EQ(messages, std::vector<std::string>{"nothing from NORTH for HEAD, Hans"});
}

// The words name the archive and the study; the log names neither patient nor study.
TEST_F(QRRetrieveWatchTest, TheLogNamesNoPatient) {
    qen::test::LogLines log;
    SmartPointer<RemoteQRClient::RemoteQRQuery> query = ask();
    taken(query.get(), 3);
    EXPECT_EQ(messages, std::vector<std::string>{"NORTH refused HEAD, Hans"});
    EXPECT_EQ(log.count(qen::logging::Info, "[QR] NegotiateAssociationFailed"), 1);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("Hans"), std::string::npos) << line.text;
}

} // namespace qr_retrieve_watch_test
