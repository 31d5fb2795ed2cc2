// The query/retrieve browser's search, result tree, retrieves and adapter status. The end-to-end
// cases sign a real application logic in over loopback TCP to the test server (a child process)
// whose query/retrieve adapter stub answers from archives written into its configuration, and
// read the keys the stub received from its standard output. The builders, the status counts and
// the adapter's status table are also driven directly, without a server.
#include "pellix-client/queryretrieve/qenQRList.h"

#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenLogging.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenError.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-dicom/qenRemoteQRProtocol.h"
#include "repo/qenDICOMString.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenLogLines.h"
#include "support/qenSecretSearch.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTreeListTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace qr_list_query_test {

using qen::GUID;
using qen::Item;
using qen::QRList;
using qen::QRNode;
using qen::SmartPointer;
using qen::SrvInfoNode;
using qen::String;
using qen::RemoteQRProtocol::dicomTag;

// Real time, unlike the clock the client sees, which moves only when a test advances it. It bounds
// each wait so a hanging server fails the test.
constexpr auto Limit = std::chrono::seconds(30);
constexpr const char* Password = "Archive-Browser-Secret-9";
// 2019-03-05 01:00:00 UTC, in 100-ns ticks.
constexpr int64_t MarchFifthOneAM = 131962212000000000LL;
// In 100-ns ticks: 3600 seconds times 10000000.
constexpr int64_t Hour = 36000000000LL;

// The search keys of the default form and filters, as the stub prints them.
constexpr const char* SearchTags =
    "00100010,00100030,00100020,00080005,00080020,00080061,0020000D,00081030,00201208,00201206";

// The %s and %d places are filled by the browser. The keys "Unknown series" and "series-unknown"
// have different texts on purpose: the first shows for a series without a description, the second
// for one whose description is empty.
const std::vector<std::pair<const char*, const char*>> Translations = {
    {"patient", "Patient"},
    {"study", "Study"},
    {"series", "Series"},
    {"searching-pacs", "Searching"},
    {"patients-found", "%d patients found"},
    {"patient-found", "One patient found"},
    {"results-noid", "No patients found"},
    {"qr-noconnection", "No connection"},
    {"disconnected", "Not connected"},
    {"qr-err-not-reachable", "%s is not reachable"},
    {"qr-err-reachable-internalerror", "%s failed inside"},
    {"qr-err-process-fail", "The adapter failed for %s"},
    {"qr-resultslimit", "Too many results from %s"},
    {"studydate", "Date"},
    {"available-series", "Series available"},
    {"modality", "Modality"},
    {"images-in-series", "Images"},
    {"patient-unknown", "Unknown patient"},
    {"study-unknown", "Unknown study"},
    {"series-unknown", "Series without name"},
    {"Unknown series", "Series unknown"},
    {"qr-studiesfrom", "Studies from "},
    {"qr-faultybirth", "Bad birth date"},
    {"qr-retrieve-nothing", "Nothing from %s for %s"},
};

// One match as the adapter sends it: pairs of a tag and a text.
Item match(std::initializer_list<std::pair<int32_t, std::string>> pairs) {
    // The pairs are laid flat, a tag and then its value, with no nesting. The builders must
    // therefore pair them up themselves, which the malformed cases below put to the test.
    Item item;
    for (const auto& [tag, value] : pairs) {
        item.addInteger(tag);
        item.addString(String(value));
    }
    return item;
}
// Wraps each match as one sub-item, so the builders walk matches at the outer level and pairs
// inside each.
Item answer(std::initializer_list<Item> matches) {
    Item item;
    for (const Item& m : matches)
        item.addSubItem(m);
    return item;
}

// The status row sits in the same child list as the results; the cast leaves it out, so sizes and
// indexes here count result rows alone.
std::vector<QRNode*> rowsOf(qen::GadgetTreeListNode* parent) {
    std::vector<QRNode*> rows;
    for (const auto& child : parent->m_nodes)
        if (auto* row = dynamic_cast<QRNode*>(child.get()))
            rows.push_back(row);
    return rows;
}

// A missing status row gives an empty vector, the same as a row without lines.
std::vector<std::string> linesOf(const SrvInfoNode* info) {
    std::vector<std::string> lines;
    if (info)
        for (const String& line : info->m_lines)
            lines.push_back(line);
    return lines;
}

const std::string WhiteRed = qen::util::color2escape(qen::ColorPreset::WhiteRed);

// The browser over a tree list, with translations and a recorder of its messages.
class QRListBuildTest : public qen::test::TreeListTest {
protected:
    // Unlike a plain setup, this makes no browser: each test calls makeList itself, because some
    // need a signed-in logic first and others pass null.
    void SetUp() override {
        if (const char* zone = std::getenv("TZ"))
            savedZone = zone;
        setenv("TZ", "UTC", 1);
        tzset();
        TreeListTest::SetUp();
        for (const auto& [key, text] : Translations)
            qen::Object::setTr(key, text);
        setUTC(MarchFifthOneAM);
    }
    // The browser goes before the tree list it was built on, and the time zone is restored last.
    void TearDown() override {
        qr = nullptr;
        TreeListTest::TearDown();
        if (savedZone)
            setenv("TZ", savedZone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void makeList(qen::PellixViewerLogic* logic) {
        qr = new QRList(list.get(), logic);
        list->setRootNode(qr->m_rootNode.get(), qr->m_rootNode.get());
        qr->signalShowMessage.connect([this](qen::AuthenticationCode code, const char* text) {
            // Checks the code of each message as it arrives, so the tests need to compare only the
            // texts.
            EXPECT_EQ(int(code), 0);
            messages.emplace_back(text ? text : "(null)");
        });
        qr->signalRetrieveStarted.connect([this] { ++retrieves; });
    }
    // A search answer from one archive, straight into the builder.
    void addSearchAnswer(const GUID& pool, const char* title, const Item& results) {
        // Does by hand what a running search would have done: marks the row as a results page and
        // leaves the answer where the builder reads it. Repeated calls replace the answer but add
        // to the rows already built.
        qr->m_resultsNode->m_type = QRNode::SearchResults;
        qr->m_resultsNode->m_results = results;
        qr->createPatientStudyLevelNodes(pool, title);
    }
    std::vector<QRNode*> patients() { return rowsOf(qr->m_resultsNode.get()); }

    SmartPointer<QRList> qr;
    std::vector<std::string> messages;
    int retrieves = 0;
    std::optional<std::string> savedZone;
};

// Puts the number into word 0, which is the GUID that "guid = 1" in a server section leads to in
// the tests over the network.
GUID poolGUID(uint64_t word) {
    GUID guid;
    guid.setWord(0, word);
    return guid;
}

TEST_F(QRListBuildTest, PatientAndStudyRowsFromMatches) {
    makeList(nullptr);
    // Three matches that must become two patients: the second and the third share the same broken
    // name and have no ID, so they fall together.
    const Item results = answer({
        // A Latin-1 name, an escaped ID, a birth date and a study with three series.
        match({{dicomTag(0x0008, 0x0005), "ISO_IR 100"},
               {dicomTag(0x0010, 0x0010), "M\xFCller^Hans"},
               {dicomTag(0x0010, 0x0020), "{color:red}X"},
               {dicomTag(0x0010, 0x0030), "19700102"},
               {dicomTag(0x0020, 0x000D), "1.2.3"},
               {dicomTag(0x0008, 0x1030), "CT {b}HEAD"},
               {dicomTag(0x0008, 0x0020), "20190301"},
               {dicomTag(0x0020, 0x1206), "3"},
               {dicomTag(0x0020, 0x1208), "120"}}),
        // Neither ID nor birth date; an unknown charset with an invalid UTF-8 sequence.
        match({{dicomTag(0x0008, 0x0005), "ISO_IR 999"},
               {dicomTag(0x0010, 0x0010), "\xC3\x28"},
               {dicomTag(0x0020, 0x000D), "4.5"},
               {dicomTag(0x0020, 0x1206), "0"}}),
        match({{dicomTag(0x0010, 0x0010), "\xC3\x28"},
               {dicomTag(0x0020, 0x000D), "4.6"},
               {dicomTag(0x0020, 0x1206), "x"}}),
    });
    // The braces in the archive title would be read as markup if the detail text did not escape
    // them.
    addSearchAnswer(poolGUID(1), "AE{1}", results);
    const std::vector<QRNode*> rows = patients();
    ASSERT_EQ(rows.size(), 2u);

    const QRNode* hans = rows[0];
    EXPECT_EQ(hans->m_type, QRNode::Patient);
    // The key that decides whether two matches are the same patient is the ID, a colon and the
    // displayed name. The name is already converted to UTF-8 and turned from Müller^Hans to Hans
    // Müller, while the ID keeps its raw braces.
    EXPECT_EQ(hans->m_key, "{color:red}X:Hans M\xC3\xBCller");
    EXPECT_EQ(hans->m_patientName, "Hans M\xC3\xBCller");
    EXPECT_EQ(hans->m_titleText.getText(), "Patient: Hans M\xC3\xBCller");
    // Decoded with the same call as the browser uses, so the test does not fix a date format.
    const std::string birth = qen::DICOMString("19700102").decodeDateAsString(false);
    // The detail text is markup, with {eol} between its lines, so the ID and the title are escaped
    // in it. The title lines above and below hold the raw text, as "CT {b}HEAD" shows.
    EXPECT_EQ(hans->m_detailText.getText(), "ID: " + qen::util::escapeMarkup("{color:red}X") +
                                                "{eol}{tr:birth}: " + birth +
                                                "{eol}PACS: " + qen::util::escapeMarkup("AE{1}"));
    const std::vector<QRNode*> studies = rowsOf(const_cast<QRNode*>(hans));
    ASSERT_EQ(studies.size(), 1u);
    EXPECT_EQ(studies[0]->m_type, QRNode::Study);
    EXPECT_EQ(studies[0]->m_uid, "1.2.3");
    EXPECT_EQ(studies[0]->m_key, "1.2.3");
    EXPECT_EQ(studies[0]->m_seriesCount, "3");
    EXPECT_EQ(studies[0]->m_instanceCount, "120");
    EXPECT_EQ(studies[0]->m_studyDescription, "CT {b}HEAD");
    EXPECT_EQ(studies[0]->m_titleText.getText(), "Study: CT {b}HEAD");
    EXPECT_EQ(studies[0]->m_detailText.getText(),
              "Date: " + qen::DICOMString("20190301").decodeDateAsString(false) + "{eol}Series available: 3");

    // The repaired name is the same for both matches: one row, two studies, both white-red notes.
    const QRNode* unnamed = rows[1];
    // The expected name comes from the same repair function, so the test relies on both matches
    // being repaired alike and not on a particular replacement character.
    const std::string repaired = String("\xC3\x28").utf8_fix();
    EXPECT_EQ(unnamed->m_patientName, repaired);
    EXPECT_EQ(unnamed->m_detailText.getText(), "{color:white-red}{tr:patient-noid}{color:main}"
                                               "{eol}{color:white-red}{tr:patient-no-birthdate}{color:main}"
                                               "{eol}PACS: " +
                                                   qen::util::escapeMarkup("AE{1}"));
    const std::vector<QRNode*> unnamedStudies = rowsOf(const_cast<QRNode*>(unnamed));
    ASSERT_EQ(unnamedStudies.size(), 2u);
    for (const QRNode* study : unnamedStudies) {
        SCOPED_TRACE(study->m_uid);
        // A count of 0 or "x" shows no series line; no date, so no detail at all.
        EXPECT_EQ(study->m_detailText.getText(), "");
        EXPECT_EQ(study->m_studyDescription, "Unknown study");
    }
    // One entry per match and not per archive: both matches came from the same archive and still
    // give two.
    EXPECT_EQ(unnamed->m_pools.size(), 2u);
}

TEST_F(QRListBuildTest, SameObjectsFromTwoArchivesShareRows) {
    makeList(nullptr);
    // The same ID and the same name, but in the character set the archive uses, so the rows can be
    // joined only after decoding.
    const auto patientMatch = [](const char* charset, const char* name, const char* uid) {
        return match({{dicomTag(0x0008, 0x0005), charset},
                      {dicomTag(0x0010, 0x0010), name},
                      {dicomTag(0x0010, 0x0020), "PH-7"},
                      {dicomTag(0x0020, 0x000D), uid}});
    };
    addSearchAnswer(poolGUID(1), "ARCHIVE_A",
                    answer({patientMatch("ISO_IR 100", "M\xFCller^Hans", "1.2.3")}));
    addSearchAnswer(poolGUID(2), "ARCHIVE_B",
                    answer({patientMatch("ISO_IR 192", "M\xC3\xBCller^Hans", "1.2.3"),
                            patientMatch("ISO_IR 192", "M\xC3\xBCller^Hans", "1.2.4")}));
    // Both spellings decode to the same UTF-8 name and thus to the same key, PH-7:Hans Müller.
    ASSERT_EQ(patients().size(), 1u);
    QRNode* patient = patients()[0];
    // One entry from the first archive and two from the second, which sent two matches for this
    // patient.
    ASSERT_EQ(patient->m_pools.size(), 3u);
    EXPECT_EQ(patient->m_pools[0].pool, poolGUID(1));
    EXPECT_EQ(patient->m_pools[1].pool, poolGUID(2));
    // The first archive's title stays.
    EXPECT_NE(patient->m_detailText.getText().find("PACS: ARCHIVE_A"), std::string::npos);
    const std::vector<QRNode*> studies = rowsOf(patient);
    ASSERT_EQ(studies.size(), 2u);
    // Study 1.2.3 came from both archives and 1.2.4 from the second alone; a later retrieve
    // depends on these lists.
    EXPECT_EQ(studies[0]->m_pools.size(), 2u);
    EXPECT_EQ(studies[1]->m_pools.size(), 1u);

    // Series: one reported twice appears once; absent and empty descriptions differ.
    QRNode* study = studies[0];
    study->m_results = answer({
        match({{dicomTag(0x0020, 0x000E), "1.2.3.1"},
               {dicomTag(0x0008, 0x103E), "AXIAL"},
               {dicomTag(0x0008, 0x0060), "CT"},
               {dicomTag(0x0020, 0x1209), "40"}}),
        match({{dicomTag(0x0020, 0x000E), "1.2.3.2"}, {dicomTag(0x0008, 0x0060), "{MR}"}}),
    });
    qr->createSeriesLevelNodes(poolGUID(1), study);
    study->m_results = answer({
        match({{dicomTag(0x0020, 0x000E), "1.2.3.1"}, {dicomTag(0x0008, 0x103E), "OTHER"}}),
        match({{dicomTag(0x0020, 0x000E), "1.2.3.3"},
               {dicomTag(0x0008, 0x103E), ""},
               {dicomTag(0x0020, 0x1209), "0"}}),
    });
    qr->createSeriesLevelNodes(poolGUID(2), study);
    const std::vector<QRNode*> series = rowsOf(study);
    ASSERT_EQ(series.size(), 3u);
    const struct {
        const char* uid;
        const char* title;
        std::string detail;
        GUID pool;
    } expected[] = {
        {"1.2.3.1", "Series: AXIAL", "Modality: CT{eol}Images: 40", poolGUID(1)},
        {"1.2.3.2", "Series: Series unknown", "Modality: " + qen::util::escapeMarkup("{MR}"), poolGUID(1)},
        {"1.2.3.3", "Series: Series without name", "Modality: ", poolGUID(2)},
    };
    for (size_t i = 0; i < series.size(); ++i) {
        SCOPED_TRACE(expected[i].uid);
        EXPECT_EQ(series[i]->m_type, QRNode::Series);
        EXPECT_EQ(series[i]->m_uid, expected[i].uid);
        EXPECT_EQ(series[i]->m_key, expected[i].uid);
        EXPECT_EQ(series[i]->m_titleText.getText(), expected[i].title);
        EXPECT_EQ(series[i]->m_detailText.getText(), expected[i].detail);
        // Here the rule differs from patients and studies: a repeated series does not gain a
        // second archive, so it stays with the one that reported it first.
        ASSERT_EQ(series[i]->m_pools.size(), 1u);
        EXPECT_EQ(series[i]->m_pools[0].pool, expected[i].pool);
    }
}

// Whatever the answer holds, the builders stay inside it and take what pairs they can.
TEST_F(QRListBuildTest, MalformedMatchesAndTheMatchLimit) {
    makeList(nullptr);
    Item odd;
    // Walk through it: the ID tag is followed by another tag, the name tag by a number, and then
    // come a loose text and a nested match. None of these forms a pair, so the row takes only the
    // last one, ID-1, and its name falls back to "Unknown patient".
    odd.addInteger(dicomTag(0x0010, 0x0020)); // a tag without a value
    odd.addInteger(dicomTag(0x0010, 0x0010));
    odd.addInteger(12);     // a number where the value belongs
    odd.addString("stray"); // a value without a tag
    odd.addSubItem(match({{dicomTag(0x0010, 0x0020), "nested"}}));
    odd.addInteger(dicomTag(0x0010, 0x0020));
    odd.addString("ID-1");
    Item results = answer({odd});
    // A text between two matches is skipped, and ID-2 after it must still be found.
    results.addString("not a match");
    results.addSubItem(match({{dicomTag(0x0010, 0x0020), "ID-2"}}));
    // A cut element ends the walk.
    Item cut = results;
    cut.addSubItem(match({{dicomTag(0x0010, 0x0020), "ID-3"}}));
    Item truncated;
    // Cutting three bytes off the end damages the last match, ID-3. The two whole ones before it
    // must still give their rows.
    truncated.setData(cut.data(), cut.length() - 3);
    addSearchAnswer(GUID(), "A", truncated);
    std::vector<std::string> keys;
    for (const QRNode* row : patients())
        keys.push_back(row->m_key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ID-1:Unknown patient", "ID-2:Unknown patient"}));

    // Started here so that it counts the warnings of the large answer and none from the broken one
    // above.
    qen::test::LogLines log;
    Item many;
    // These matches carry just a study UID, so they all go to one new patient with neither ID nor
    // name, next to the two rows already there. The five above the limit are dropped with a single
    // warning and not one each.
    for (int i = 0; i < QRList::MaxMatchesPerAnswer + 5; ++i)
        many.addSubItem(match({{dicomTag(0x0020, 0x000D), std::to_string(i)}}));
    addSearchAnswer(GUID(), "A", many);
    ASSERT_EQ(patients().size(), 3u);
    EXPECT_EQ(patients()[2]->m_nodes.size(), size_t(QRList::MaxMatchesPerAnswer));
    EXPECT_EQ(log.count(qen::logging::Warning, "the rest is dropped"), 1);
}

TEST_F(QRListBuildTest, FinishWritesThePatientCount) {
    makeList(nullptr);
    const struct {
        int patients;
        const char* line;
    } rows[] = {
        {0, "No patients found"}, {1, "One patient found"}, {2, "2 patients found"}, {5, "5 patients found"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.patients);
        QRNode* results = qr->m_resultsNode.get();
        // Empties the page from the back, so each round starts with no rows and no status line
        // from the round before.
        while (!results->m_nodes.empty())
            results->removeNode(results->m_nodes.back().get());
        results->m_type = QRNode::SearchResults;
        results->m_infoRow = new SrvInfoNode(list.get());
        // The status row becomes a child like the patients, and the count must not include it:
        // with no patient inserted the answer is "No patients found".
        results->insertNode(results->m_infoRow.get());
        results->m_infoRow->setLine(0, "Searching");
        for (int i = 0; i < row.patients; ++i)
            results->insertNode(new QRNode(list.get(), QRNode::Patient));
        qr->slotFinished(results);
        EXPECT_EQ(linesOf(results->m_infoRow.get()), std::vector<std::string>{row.line});
    }
    // A study's finish empties the line; a node without a status row is left alone.
    SmartPointer<QRNode> study(new QRNode(list.get(), QRNode::Study));
    QRNode* node = study.get();
    // The study has no status row yet, so this call must simply do nothing.
    qr->slotFinished(node);
    study->m_infoRow = new SrvInfoNode(list.get());
    study->m_infoRow->setLine(0, "Searching");
    study->m_infoRow->setLine(1, "second");
    qr->slotFinished(node);
    EXPECT_EQ(linesOf(study->m_infoRow.get()), (std::vector<std::string>{"", "second"}));
    // Only an ending with an error is shown.
    qr->slotError(node, SmartPointer<qen::Error>());
    // A null error means a normal ending, so the lines stay exactly as they were.
    EXPECT_EQ(linesOf(study->m_infoRow.get()), (std::vector<std::string>{"", "second"}));
    qr->slotError(node, SmartPointer<qen::Error>(new qen::Error("lost")));
    // With an error the single red line replaces both earlier lines.
    EXPECT_EQ(linesOf(study->m_infoRow.get()), std::vector<std::string>{WhiteRed + "No connection"});
}

TEST_F(QRListBuildTest, AdapterStatusTable) {
    makeList(nullptr);
    // A returned line goes into a row that reads markup, so the title appears there as AE{!x}; the
    // message texts in the table carry it unescaped.
    const std::string unreachable = WhiteRed + "AE{!x} is not reachable";
    const std::string internal = WhiteRed + "AE{!x} failed inside";
    // Each status ends in at most one place for the user: a returned line or a message. The worker
    // failures (1, 9, 10, 11) and the result limit (13) go to the message; the association and
    // request failures go to the line. Status 0 gives nothing, and 12, 14 and -1 are treated as
    // unknown, without a log entry.
    const struct {
        int status;
        const char* log;
        const char* message;
        std::string line;
    } rows[] = {
        {0, nullptr, nullptr, ""},
        {1, "[QR] WorkerNotAvailable", "The adapter failed for AE{x}", ""},
        {2, "[QR] InitNetworkFailed", nullptr, internal},
        {3, "[QR] NegotiateAssociationFailed", nullptr, unreachable},
        {4, "[QR] InvalidQueryLevel", nullptr, internal},
        {5, "[QR] PresentationContextNotFound", nullptr, internal},
        {6, "[QR] CFindRequestFailed", nullptr, internal},
        {7, "[QR] CMoveRequestFailed", nullptr, internal},
        {8, "[QR] CloseAssociationFailed", nullptr, internal},
        {9, "[QR] WorkerCorrupt", "The adapter failed for AE{x}", ""},
        {10, "[QR] WorkerCrashed", "The adapter failed for AE{x}", ""},
        {11, "[QR] WorkerTimeout", "The adapter failed for AE{x}", ""},
        {12, nullptr, nullptr, "unknown QR status"},
        {13, nullptr, "Too many results from AE{x}", ""},
        {14, nullptr, nullptr, "unknown QR status"},
        {-1, nullptr, nullptr, "unknown QR status"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        messages.clear();
        // A fresh recorder for each status, and the messages are cleared too, so nothing carries
        // over from the row before.
        qen::test::LogLines log;
        EXPECT_EQ(qr->processDcmAdapterStatus(row.status, "AE{x}"), row.line);
        std::vector<std::string> logged;
        // Other log lines may occur in between; the comparison covers just those with the
        // adapter's mark.
        for (const auto& line : log.lines())
            if (line.text.find("[QR]") != std::string::npos) {
                EXPECT_EQ(line.level, qen::logging::Info);
                logged.push_back(line.text);
            }
        EXPECT_EQ(logged, row.log ? std::vector<std::string>{row.log} : std::vector<std::string>{});
        EXPECT_EQ(messages, row.message ? std::vector<std::string>{row.message} : std::vector<std::string>{});
    }
}

// ---- over loopback TCP to the test server ----

class QRListQueryTest : public QRListBuildTest {
protected:
    // The order matters: the browser goes first because it was given the logic, then the
    // connection is closed and the logic released, and the server is stopped last. Its complete
    // output can then be searched.
    void TearDown() override {
        qr = nullptr;
        if (logic) {
            if (logic->m_peer)
                logic->m_peer->close(qen::NetCode::ClosedLocally);
            // One more round of events after the close, before the logic is released.
            system().processEvents(0);
            logic = nullptr;
        }
        // No process runs when a test failed before the start, and then there is nothing to stop
        // or to search.
        if (server.pid() > 0) {
            server.sendSignal(SIGTERM);
            const int status = server.finish(Limit);
            // The server has to end by itself with code 0 after SIGTERM; being killed by the
            // signal counts as a failure.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << server.errors();
            // The server's log holds no patient data either.
            for (const std::string& secret : patientSecrets)
                EXPECT_TRUE(qen::test::secretFormsIn(server.output() + server.errors(), secret).empty())
                    << secret;
        }
        // Runs after both sides have ended, so that log lines written while closing are covered as
        // well.
        secrets.check();
        QRListBuildTest::TearDown();
    }

    // Starts the server with the archives' sections, signs a logic in and makes the browser.
    void startAndSignIn(const std::string& archives) {
        // Port 0 lets the system choose a free port, so parallel runs do not collide; the real
        // number is read from the server's output below.
        temp.write("server.ini", "[server]\nport = 0\ntokenLogin = no\nguests = no\n[users]\nolga = " +
                                     std::string(secrets.secret(Password)) + "\n" + archives);
        temp.makeDirectory("home");
        temp.makeDirectory("work");
        // The server gets just these variables and the sanitizer options, so the environment of
        // the person running the tests does not influence it.
        std::vector<std::string> environment = {"HOME=" + (temp / "home"), "PATH=/usr/bin:/bin"};
        qen::test::addSanitizerOptions(environment);
        // A failed ASSERT leaves only this helper and not the test that called it, which is why
        // the callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(server.start(qen::test::buildPath(QEN_TEST_SERVER), {"--config", temp / "server.ini"},
                                 environment, temp.path()));
        ASSERT_TRUE(server.waitForOutput("listening on 127.0.0.1:", Limit)) << server.errors();
        // Waits for the end of the line as well. The output arrives in pieces, and a port of 43210
        // could otherwise be read as 432.
        ASSERT_TRUE(server.waitForOutput("\n", Limit, server.output().find("listening on")));
        const size_t at =
            server.output().find("listening on 127.0.0.1:") + std::strlen("listening on 127.0.0.1:");
        // stoi stops at the first character that is not a digit, so the rest of the output does no
        // harm.
        const int port = std::stoi(server.output().substr(at));

        logic = new qen::PellixViewerLogic((temp / "work").c_str(), nullptr, &loginUI);
        logic->m_network = new qen::CFSNetwork;
        logic->m_host->addNetwork(logic->m_network.get());
        logic->login(("qsp://127.0.0.1:" + std::to_string(port)).c_str(), "olga", Password, nullptr);
        // Moves the client's clock past the interval between connection attempts, so the first
        // attempt is due at once without any real waiting.
        pump(qen::PellixViewerLogic::ConnectAttemptInterval + 1);
        // Being connected is not enough: the login must be through and the query client must have
        // its service port, or a search started right after would have nowhere to go. The pointers
        // are tested before their use because they can still be null in early rounds.
        ASSERT_TRUE(pumpUntil([this] {
            return logic->m_peer && logic->m_peer->isReady() && logic->m_remoteReadyHandled &&
                   logic->m_localLoggedIn && logic->m_remoteQRClient &&
                   logic->m_remoteQRClient->getServicePort() >= 0;
        })) << server.errors();
        // Comes after the sign-in, so the browser is built on a logic that already has its query
        // client.
        makeList(logic.get());
    }

    // One step of the client: its clock moves by the given milliseconds and the waiting events are
    // handled once. Nothing is sent or received by the client between two such steps.
    void pump(uint32_t ms = 0) {
        advanceClock(ms);
        system().processEvents(0);
    }
    // Returns true as soon as the condition holds and false when the real-time limit passes. The
    // condition is tested after each step and before the deadline, so a result that arrives in the
    // last step still counts.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + Limit;
        for (;;) {
            pump(1);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Waits briefly for the client's sockets to become ready, which saves the loop from
            // spinning while the server works.
            qen::SocketSelectSet set;
            if (logic->m_network)
                logic->m_network->fillSelectSet(&set);
            set.wait(1);
        }
    }
    // The end of the last whole line the server wrote so far.
    size_t outputEnd() {
        // Gives 0 while no line is complete, so that a following wait searches the whole output.
        const size_t end = server.output().rfind('\n');
        return end == std::string::npos ? 0 : end + 1;
    }
    // The stub's lines so far (text after "qr stub: ").
    std::vector<std::string> parsedStubLines() {
        std::vector<std::string> lines;
        const std::string& out = server.output();
        for (size_t at = out.find("qr stub: "); at != std::string::npos; at = out.find("qr stub: ", at + 1)) {
            // A line without its line break is still being written and is left for the next call;
            // returned now, it would be cut short.
            const size_t end = out.find('\n', at);
            if (end == std::string::npos)
                break;
            // The 9 is the length of "qr stub: ", so what remains is the text after the prefix.
            lines.push_back(out.substr(at + 9, end - at - 9));
        }
        return lines;
    }
    // The stub's lines once there are `count` of them, pumping the client meanwhile (its packets
    // leave in its pumps); all there are when the limit passes first.
    std::vector<std::string> stubLines(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + Limit;
        for (;;) {
            // Can return more lines than asked for, so a test that needs an exact number checks
            // the size itself.
            std::vector<std::string> lines = parsedStubLines();
            if (lines.size() >= count || std::chrono::steady_clock::now() > deadline)
                return lines;
            pump(1);
            // Waits for a line break after the last complete line, so old output does not end the
            // wait at once; the short time limit brings the loop back to pumping.
            server.waitForOutput("\n", std::chrono::milliseconds(2), outputEnd());
        }
    }
    // The stub's lines after the client was pumped for a while and the server had time to answer.
    std::vector<std::string> settledStubLines() {
        // For checks that something was not sent there is no event to wait for, so a fixed 400 ms
        // of real time must do.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < until) {
            pump(1);
            server.waitForOutput("\n", std::chrono::milliseconds(5), outputEnd());
        }
        return parsedStubLines();
    }
    std::string infoLine0(QRNode* node) {
        // An empty text stands for a missing status row, a row without lines and an emptied first
        // line alike.
        return node->m_infoRow && !node->m_infoRow->m_lines.empty() ? std::string(node->m_infoRow->m_lines[0])
                                                                    : std::string();
    }
    // Works for the three count texts, as "No patients found", "One patient found" and "%d
    // patients found" share the last word, and "Searching" does not contain it.
    bool searchFinished() { return infoLine0(qr->m_resultsNode.get()).find("found") != std::string::npos; }
    // Tap through the browser as a finger would.
    void tap(QRNode* row) { qr->slotSelect(row); }

    qen::test::SecretLogCheck secrets;
    qen::test::TemporaryDirectory temp;
    // Members are destroyed in reverse order, so the server process goes before the directory it
    // runs in.
    qen::test::ChildProcess server;
    qen::test::FakeLoginUI loginUI;
    // Declared after the login UI whose address it is given, so it would also be destroyed first.
    SmartPointer<qen::PellixViewerLogic> logic;
    // Held apart from the password because TearDown searches the server's output for these too, in
    // the forms secretFormsIn knows.
    std::vector<std::string> patientSecrets;
};

// Archive a answers in ISO 8859-1, archive b in UTF-8; both know PH-7 and study 1.2.3.
const std::string TwoArchives = R"([qr]
pools = a b
[qr.a]
guid = 1
aetitle = ARCHIVE_A
status = 0
study.1 = 00080005=ISO_IR 100|00100010=M%FCller^Hans|00100020=PH-7|00100030=19610203|0020000D=1.2.3|00081030=HEAD|00201206=2
study.2 = 00080005=ISO_IR 100|00100010=Doe^Jane|00100020=PJ-1|00100030=19700101|0020000D=7.7
series.1 = 0020000D=1.2.3|0020000E=1.2.3.1|0008103E=AXIAL|00080060=CT|00201209=40
series.2 = 0020000D=1.2.3|0020000E=1.2.3.2|0008103E=CORONAL|00080060=CT
series.3 = 0020000D=9.9|0020000E=9.9.1
[qr.b]
guid = 2
aetitle = ARCHIVE_B
status = 0
study.1 = 00080005=ISO_IR 192|00100010=M%C3%BCller^Hans|00100020=PH-7|00100030=19610203|0020000D=1.2.3|00081030=HEAD
study.2 = 00080005=ISO_IR 192|00100010=M%C3%BCller^Hans|00100020=PH-7|00100030=19610203|0020000D=1.2.4
series.1 = 0020000D=1.2.3|0020000E=1.2.3.1|0008103E=AXIAL|00080060=CT
)";

TEST_F(QRListQueryTest, SearchOpenAndSeriesAcrossTwoArchives) {
    // Registered before the server starts, so that the whole run is covered. The name is listed in
    // both encodings, since either could slip into a log unconverted.
    for (const char* secret : {"PH-7", "PJ-1",
                               "M\xFC"
                               "ller",
                               "M\xC3\xBC"
                               "ller",
                               "19610203", "19700101", "Jane"})
        patientSecrets.push_back(secrets.secret(secret));
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(TwoArchives));
    qr->initiateQueryForRootNode();
    // The page changes and the status line appears as soon as the search starts, before any answer
    // has been handled.
    EXPECT_EQ(list->getActiveNode(), qr->m_resultsNode.get());
    EXPECT_EQ(qr->m_resultsNode->m_type, QRNode::SearchResults);
    EXPECT_EQ(infoLine0(qr->m_resultsNode.get()), "Searching");
    ASSERT_TRUE(pumpUntil([this] { return searchFinished(); }));
    // One request covers both archives ("pool all"), and the number of lines shows that no second
    // one was sent.
    EXPECT_EQ(stubLines(1),
              std::vector<std::string>{std::string("level 1 retrieve 0 pool all tags ") + SearchTags});
    EXPECT_EQ(infoLine0(qr->m_resultsNode.get()), "2 patients found");
    EXPECT_TRUE(messages.empty());

    const std::vector<QRNode*> rows = patients();
    ASSERT_EQ(rows.size(), 2u);
    QRNode* hans = rows[0];
    EXPECT_EQ(hans->m_key, "PH-7:Hans M\xC3\xBCller");
    EXPECT_EQ(hans->m_titleText.getText(), "Patient: Hans M\xC3\xBCller");
    EXPECT_EQ(hans->m_titleText.getText().find('\xFC'), std::string::npos);
    // One entry from archive a and two from archive b, whose two studies belong to this patient.
    ASSERT_EQ(hans->m_pools.size(), 3u);
    EXPECT_EQ(hans->m_pools[0].pool, poolGUID(1));
    EXPECT_EQ(hans->m_pools[1].pool, poolGUID(2));
    EXPECT_NE(hans->m_detailText.getText().find("PACS: ARCHIVE_A"), std::string::npos);
    const std::vector<QRNode*> studies = rowsOf(hans);
    ASSERT_EQ(studies.size(), 2u);
    QRNode* study = studies[0];
    EXPECT_EQ(study->m_uid, "1.2.3");
    ASSERT_EQ(study->m_pools.size(), 2u);

    // Opening the study asks both archives for its series; the one both report shows once.
    tap(hans);
    tap(study);
    EXPECT_EQ(list->getActiveNode(), study);
    EXPECT_EQ(infoLine0(study), "Searching");
    // The rows alone are not enough: both series can come from the first archive while the status
    // line still says "Searching".
    ASSERT_TRUE(pumpUntil([&] { return rowsOf(study).size() == 2 && study->m_infoRow->m_lines[0].empty(); }));
    // The search from before plus one series request for each archive that reported this study.
    const std::vector<std::string> lines = stubLines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "level 2 retrieve 0 pool a tags 0020000D,0020000E,0008103E,00080060,00201209");
    EXPECT_EQ(lines[2], "level 2 retrieve 0 pool b tags 0020000D,0020000E,0008103E,00080060,00201209");
    // Let a late finish of the second archive arrive too.
    for (int i = 0; i < 20; ++i)
        pump(1);
    std::vector<std::string> uids;
    for (const QRNode* series : rowsOf(study))
        uids.push_back(series->m_uid);
    EXPECT_EQ(uids, (std::vector<std::string>{"1.2.3.1", "1.2.3.2"}));
    // The line is emptied and not removed, and the late second finish must not write a count into
    // it.
    EXPECT_EQ(linesOf(study->m_infoRow.get()), std::vector<std::string>{""});
    // A study already opened is not queried again.
    list->setActiveNode(hans);
    tap(study);
    // Still the three lines from before: opening the study again sent nothing.
    EXPECT_EQ(settledStubLines().size(), 3u);
}

TEST_F(QRListQueryTest, LastTwoHoursFollowTheClockAtSearchTime) {
    ASSERT_NO_FATAL_FAILURE(startAndSignIn("[qr]\npools = a\n[qr.a]\nguid = 1\naetitle = A\n"));
    qen::QREnumerationNode* lastTwoHours = nullptr;
    for (const auto& child : qr->m_studyDateHeader->m_nodes) {
        auto* row = dynamic_cast<qen::QREnumerationNode*>(child.get());
        // The value is unique only within a section, so the type is compared as well.
        if (row && row->m_type == qen::QREnumerationNode::StudyDate && row->m_value == 1)
            lastTwoHours = row;
    }
    ASSERT_NE(lastTwoHours, nullptr);
    qr->slotSelect(lastTwoHours);
    ASSERT_TRUE(lastTwoHours->m_highlighted);
    // The choice was made at 01:00 and would have given 230000-010000 across two days. At 04:00
    // the highlighted row must give 02:00 to 04:00 on one day.
    advanceUTC(3 * Hour);
    pump();
    qr->initiateQueryForRootNode();
    // 04:00 in UTC now: the range is computed at the search, not at the choice.
    EXPECT_EQ(qr->m_studyDate, "20190305-20190305");
    EXPECT_EQ(qr->m_studyTime, "020000-040000");
    ASSERT_TRUE(pumpUntil(
        [this] { return searchFinished() || infoLine0(qr->m_resultsNode.get()) == "No patients found"; }));
    // Compared with the default keys there is one more, 00080030, between 00080020 and 00080061:
    // it is sent because a time range is set.
    EXPECT_EQ(stubLines(1),
              std::vector<std::string>{"level 1 retrieve 0 pool all tags 00100010,00100030,00100020,"
                                       "00080005,00080020,00080030,00080061,0020000D,00081030,"
                                       "00201208,00201206"});
    EXPECT_EQ(infoLine0(qr->m_resultsNode.get()), "No patients found");
}

TEST_F(QRListQueryTest, AdapterStatusLinesAndMessages) {
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(R"([qr]
pools = a b c
[qr.a]
guid = 1
aetitle = ARCHIVE_A
status = 3
[qr.b]
guid = 2
aetitle = ARCHIVE_B
status = 13
study.1 = 00100010=Doe^John|00100020=P1|0020000D=1.1
[qr.c]
guid = 3
aetitle = ARCHIVE_C
status = 12
)"));
    // Recording starts after the sign-in, so the count covers the search alone.
    qen::test::LogLines log;
    qr->initiateQueryForRootNode();
    ASSERT_TRUE(pumpUntil([this] { return searchFinished(); }));
    EXPECT_EQ(log.count(qen::logging::Info, "[QR] NegotiateAssociationFailed"), 1);
    // Archive b hit its result limit, which is told in a message and not in the status lines. Its
    // one match is still shown, hence one patient.
    EXPECT_EQ(messages, std::vector<std::string>{"Too many results from ARCHIVE_B"});
    EXPECT_EQ(linesOf(qr->m_resultsNode->m_infoRow.get()),
              (std::vector<std::string>{"One patient found", WhiteRed + "ARCHIVE_A is not reachable",
                                        "unknown QR status"}));
    ASSERT_EQ(patients().size(), 1u);
}

TEST_F(QRListQueryTest, RetrievesOfMarkedRowsSeriesAndUID) {
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(TwoArchives));
    qr->initiateQueryForRootNode();
    ASSERT_TRUE(pumpUntil([this] { return searchFinished(); }));
    ASSERT_EQ(patients().size(), 2u);
    // Marking the patients is enough; their studies need no marks of their own to be retrieved.
    for (QRNode* patient : patients())
        patient->m_marked = true;
    qr->updateButtons();
    EXPECT_TRUE(qr->m_retrieveButton->isActive());
    qr->startMultipleRetrieve();
    // Hans: 1.2.3 from a and b, 1.2.4 from b; Jane: 7.7 from a.
    EXPECT_EQ(retrieves, 3);
    // One search line and four retrieves. The signal above counted 3 because it is sent once per
    // study, while study 1.2.3 is requested from both archives.
    std::vector<std::string> lines = stubLines(5);
    ASSERT_EQ(lines.size(), 5u);
    // Skips the line of the search and compares the order: study by study, and within a study the
    // archives in the order they reported it.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{
                  "level 1 retrieve 1 pool a tags 0020000D", "level 1 retrieve 1 pool b tags 0020000D",
                  "level 1 retrieve 1 pool b tags 0020000D", "level 1 retrieve 1 pool a tags 0020000D"}));
    // The marks stay; retrieves get no status row.
    EXPECT_TRUE(patients()[0]->m_marked);
    EXPECT_EQ(rowsOf(patients()[0])[0]->m_infoRow, nullptr);

    // A tapped series is retrieved from the archive that reported it first.
    QRNode* study = rowsOf(patients()[0])[0];
    tap(patients()[0]);
    tap(study);
    // Waits until the series list is complete and the line is empty, so that the lines compared
    // further down are final.
    ASSERT_TRUE(pumpUntil([&] { return rowsOf(study).size() == 2 && infoLine0(study).empty(); }));
    const int before = retrieves;
    tap(rowsOf(study)[0]);
    EXPECT_EQ(retrieves, before + 1);
    // Five lines from before, two series requests for the opened study and this one retrieve make
    // eight.
    lines = stubLines(8);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[7], "level 2 retrieve 1 pool a tags 0020000D,0020000E");

    // A study retrieved after its series were listed keeps its lines and rows.
    const std::vector<std::string> studyLines = linesOf(study->m_infoRow.get());
    list->setActiveNode(patients()[0]);
    study->m_marked = true;
    // Marks this study alone; without this the patient's other study could be retrieved as well
    // and upset the count.
    for (const auto& other : patients()[0]->m_nodes)
        other->m_marked = other.get() == study;
    qr->startMultipleRetrieve();
    // Two more lines, as the study is known from both archives.
    ASSERT_EQ(stubLines(10).size(), 10u);
    for (int i = 0; i < 20; ++i)
        pump(1);
    // The endings of these retrieves must not touch the status line, although the study has one
    // from its series query.
    EXPECT_EQ(linesOf(study->m_infoRow.get()), studyLines);
    EXPECT_EQ(rowsOf(study).size(), 2u);

    // A second retrieve by UID ends the first before it sends.
    qr->retrieveStudyByUID("5.5");
    // This extra reference keeps the first query alive after the browser drops it, so its state
    // can still be read.
    SmartPointer<qen::RemoteQRClient::RemoteQRQuery> first = qr->m_uidRetrieveQuery;
    ASSERT_NE(first, nullptr);
    qr->retrieveStudyByUID("5.6");
    // A query without a client has ended and can no longer deliver anything.
    EXPECT_EQ(first->getClient(), nullptr);
    EXPECT_NE(qr->m_uidRetrieveQuery, first);
    lines = stubLines(11);
    // At least eleven: the test leaves open whether the first retrieve also reached the stub
    // before it was ended.
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines.back(), "level 1 retrieve 1 pool all tags 0020000D");
}

// A study the archive has nothing of: the stub runs the retrieve to its end and brings nothing
// into the repository. Once the archive's progress falls back and the server's list fetched
// after it holds no item of the study, the user is told so in words.
TEST_F(QRListQueryTest, ARetrieveThatBringsNothingSaysSo) {
    for (const char* secret : {"PJ-1", "Jane"})
        patientSecrets.push_back(secrets.secret(secret));
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(TwoArchives));
    qr->initiateQueryForRootNode();
    ASSERT_TRUE(pumpUntil([this] { return searchFinished(); }));
    // Compares the whole key, so only this patient stays marked, and with her one study a single
    // retrieve starts.
    for (QRNode* patient : patients())
        patient->m_marked = patient->m_key == "PJ-1:Jane Doe";
    qr->startMultipleRetrieve();
    // The start is signalled here even though nothing will arrive; the outcome is told separately,
    // below.
    EXPECT_EQ(retrieves, 1);
    ASSERT_TRUE(pumpUntil([this] { return !messages.empty(); }));
    // The first name is the archive; after it come the study description and the patient. This
    // study has no description in the archive, so the fallback text stands in its place.
    EXPECT_EQ(messages, std::vector<std::string>{"Nothing from ARCHIVE_A for Unknown study, Jane Doe"});
    EXPECT_TRUE(server.waitForOutput("qr stub: retrieve done pool a\n", Limit));
    // After the message the study is no longer followed, so it cannot be reported twice.
    EXPECT_EQ(qr->m_retrieveWatch->followed(), 0u);
}

TEST_F(QRListQueryTest, DisconnectedRetrieveShowsOneMessagePerRowAndSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(TwoArchives));
    qr->initiateQueryForRootNode();
    ASSERT_TRUE(pumpUntil([this] { return searchFinished(); }));
    ASSERT_EQ(stubLines(1).size(), 1u);
    QRNode* hans = patients()[0];
    list->setActiveNode(hans);
    // A search running when the client ends shows the lost connection.
    QRNode* study = rowsOf(hans)[0];
    tap(study);
    // Ends the client in the middle of the series queries. No events are pumped before the check
    // below, so the error must reach the status row within this call.
    logic->m_remoteQRClient->endClient(SmartPointer<qen::Error>(new qen::Error("connection lost")));
    list->setActiveNode(hans);
    EXPECT_EQ(linesOf(study->m_infoRow.get()), std::vector<std::string>{WhiteRed + "No connection"});
    for (QRNode* row : rowsOf(hans))
        row->m_marked = true;
    // Three marked rows: the two studies of the patient page and one more on the results page.
    qr->startMultipleRetrieve();
    // The marks count for the page that is shown, so the second call sees the marked patient and
    // not the two studies marked below the other one.
    list->setActiveNode(qr->m_resultsNode.get());
    for (QRNode* patient : patients())
        patient->m_marked = patient == patients()[1];
    qr->startMultipleRetrieve();
    // Two from the patient page and one from the results page.
    EXPECT_EQ(messages, (std::vector<std::string>{"Not connected", "Not connected", "Not connected"}));
    EXPECT_EQ(retrieves, 0);
    // The series queries sent earlier may appear as "retrieve 0"; a retrieve may not. The time
    // allowed lets a stray request show itself.
    for (const std::string& line : settledStubLines())
        EXPECT_EQ(line.find("retrieve 1"), std::string::npos) << line;
}

// A new search while the last one's answers are on their way: the old rows and queries go and
// nothing late reaches them (the address sanitizer watches the rows that were freed).
TEST_F(QRListQueryTest, NewSearchDropsTheOldRowsAndQueries) {
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(TwoArchives));
    qr->initiateQueryForRootNode();
    ASSERT_TRUE(pumpUntil([this] { return searchFinished(); }));
    QRNode* study = rowsOf(patients()[0])[0];
    tap(patients()[0]);
    tap(study);
    // The series queries are sent; their answers are on their way when the next search starts.
    ASSERT_EQ(stubLines(3).size(), 3u);
    // Holds the query beyond the life of its row, which the next search frees. The study pointer
    // must not be used after that search.
    SmartPointer<qen::RemoteQRClient::RemoteQRQuery> seriesQuery = study->m_pools[0].query;
    qr->initiateQueryForRootNode();
    EXPECT_EQ(seriesQuery->getClient(), nullptr);
    // Gives up the last reference held here, so the ended query can be destroyed while answers may
    // still arrive.
    seriesQuery = nullptr;
    SmartPointer<qen::RemoteQRClient::RemoteQRQuery> firstSearch = qr->m_resultsNode->m_pools[0].query;
    // Follows the previous search without a pump in between, so that one is dropped before any of
    // its answers can be handled.
    qr->initiateQueryForRootNode();
    EXPECT_EQ(firstSearch->getClient(), nullptr);
    firstSearch = nullptr;
    ASSERT_TRUE(pumpUntil([this] { return searchFinished(); }));
    for (int i = 0; i < 30; ++i)
        pump(1);
    // One set of rows: the answers to the dropped search went nowhere.
    ASSERT_EQ(patients().size(), 2u);
    // Three entries as after a single search; answers of the dropped search would have added to
    // them.
    EXPECT_EQ(patients()[0]->m_pools.size(), 3u);
    EXPECT_EQ(qr->m_resultsNode->m_pools.size(), 1u);
    // Three searches and two series requests: the dropped requests were sent, and just their
    // answers were ignored.
    EXPECT_EQ(stubLines(5).size(), 5u);
}

} // namespace qr_list_query_test
