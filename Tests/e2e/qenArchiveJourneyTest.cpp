// The archive road walked through the built program against the test server with the archive
// configuration (Tests/data/e2e/archive.ini: the phantom lies in the north archive until it is
// retrieved), driven by real X input on one virtual display: the archive tab, a search by the
// phantom's name under the form's default study date, the last week, which its study of 2024 is
// not of (the results say in words that nothing was found), then the same search over all dates
// (with the warning that such a search may take long), its patient, study and series opened in
// the result tree, the series retrieved with the inbox's
// status line following the retrieve to its end, and the retrieved study opened from the inbox
// and its series shown. Every answer is checked against what the archive configuration and the
// phantom hold. A second road retrieves the north archive's other study, of which the archive has
// nothing to send: the status line follows the retrieve to its end, and the user reads that
// nothing arrived.
#include "support/qenBuildPath.h"
#include "support/qenJourney.h"
#include "tools/qenPhantomStudy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qen_archive_journey_test {

using qen::test::JourneyClient;
using qen::test::JourneyServer;
using qen::test::journeyText;
using qen::test::LayoutItem;
using qen::test::ScreenLayout;
using Phantom = qen::test::PhantomStudy;

// alice's password in the archive configuration, and the texts of its other patients, which no
// log may name either.
constexpr const char* ArchivePassword = "alice-e2e-wonderland";
const std::vector<std::string> OtherPatientTexts = {"M\xc3\xbcller^Hans", "Hans M\xc3\xbcller", "PH-7",
                                                    "Doe^Jane",           "Jane Doe",           "PJ-1"};
// The archive that holds the phantom, as its AE title names it.
constexpr const char* PhantomArchive = "NORTH_PACS";
// The phantom's patient name as the rows show it.
constexpr const char* PhantomPatient = "Test Phantom";

// A translated text with its "%s" and "%d" filled in order, and "%%" as "%".
std::string formatted(const std::string& format, const std::vector<std::string>& values) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char kind = format[++i];
            if (kind == '%')
                out += '%';
            else if ((kind == 's' || kind == 'd') && next < values.size())
                out += values[next++];
            continue;
        }
        out += format[i];
    }
    return out;
}

// "Label: value" as the rows compose their texts.
std::string labelled(const std::string& key, const std::string& value) {
    return journeyText(key) + ": " + value;
}

class ArchiveJourneyTest : public qen::test::JourneyTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(client.stop());
        EXPECT_TRUE(server.stop());
        JourneyTest::TearDown();
    }

    // The tab strip draws only icons and is not among the gadgets of the layout: its tabs lie
    // along the top of the patient list, whose bounds reach half a touch unit (15 pixels) beyond
    // its content, three touch units (90 pixels) wide each.
    void clickTab(int tab) {
        const ScreenLayout shown = client.layout();
        const LayoutItem* list = shown.topmost("GadgetTreeList");
        ASSERT_TRUE(list) << shown.texts();
        client.click(list->x0 + 15 + 90 * tab + 45, list->y0 + 15 + 19);
    }

    // The back arrow at the left end of the list's title bar, before the page's heading.
    void clickBack(const std::string& heading) {
        LayoutItem title;
        ASSERT_TRUE(client.waitFor(heading, title));
        client.click(title.x0 / 2, title.centreY());
    }

    // The field beside a label of the search form: the text drawn next, on the label's row. The
    // page may still slide into place when it first shows: the field is clicked where it rests.
    void clickFieldBeside(const std::string& label) {
        const auto beside = [&](const ScreenLayout& layout, LayoutItem& field) {
            const LayoutItem* found = layout.find(label);
            for (auto it = found ? layout.items.begin() + (found - layout.items.data()) + 1
                                 : layout.items.end();
                 it != layout.items.end(); ++it)
                if (!it->gadget && it->x0 >= found->x1 && it->centreY() > found->y0 &&
                    it->centreY() < found->y1) {
                    field = *it;
                    return true;
                }
            return false;
        };
        LayoutItem field;
        ASSERT_TRUE(client.waitForLayout("the field beside \"" + label + "\"",
                                         [&](const ScreenLayout& layout) { return beside(layout, field); }));
        ASSERT_TRUE(client.waitForStill());
        ASSERT_TRUE(beside(client.layout(), field)) << client.layout().texts();
        client.click(field);
    }

    // Types a name into the search form and starts the search.
    void searchByName(const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(clickFieldBeside(journeyText("name")));
        client.type(name);
        ASSERT_TRUE(client.waitForLayout("the typed name",
                                         [&](const ScreenLayout& layout) { return layout.find(name); }));
        ASSERT_NO_FATAL_FAILURE(clickOn(client, "qr-search"));
    }

    // The warning that a search over all dates may take long, in the message dialog: Ok.
    void dismissLargeSearchWarning() {
        ASSERT_TRUE(
            client.waitForLayout("the warning of a search over all dates", [](const ScreenLayout& layout) {
                return layout.topmost("GadgetDialog") && layout.shows(journeyText("qr-warnlargequery"));
            }));
        ASSERT_TRUE(client.waitForStill());
        ASSERT_NO_FATAL_FAILURE(clickOn(client, "ok"));
        ASSERT_TRUE(client.waitForLayout(
            "no dialog", [](const ScreenLayout& layout) { return !layout.topmost("GadgetDialog"); }));
    }

    // Clicks the row that shows `title`, once something does.
    void clickRow(const std::string& title) {
        LayoutItem row;
        ASSERT_TRUE(client.waitFor(title, row));
        client.click(row);
    }

    JourneyServer server{temp, "server"};
    JourneyClient client{temp, "client"};
};

TEST_F(ArchiveJourneyTest, ASearchByNameFindsThePhantomWhoseRetrievedStudyOpensFromTheInbox) {
    ASSERT_TRUE(server.start(qen::test::buildPath(QEN_E2E_ARCHIVE_CONFIG)));
    ASSERT_NO_FATAL_FAILURE(startSignedIn(client, server, "alice", ArchivePassword));
    const std::string patientRow = labelled("patient", PhantomPatient);
    // Until it is retrieved, the phantom lies in the archive only.
    EXPECT_FALSE(client.layout().shows(patientRow)) << client.layout().texts();

    ASSERT_NO_FATAL_FAILURE(clickTab(2));
    ASSERT_TRUE(client.waitForLayout("the search form", [](const ScreenLayout& layout) {
        return layout.find("PACS") && layout.find(journeyText("name")) &&
               layout.find(journeyText("qr-search"));
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("search-form");

    // The phantom's name under the default study date, the last week: its study is of 2024, so
    // the results page says that no patient was found, and lists none.
    const std::string lastWeek = journeyText("qr-studiesfrom") + journeyText("qr-lastweek");
    EXPECT_TRUE(client.layout().shows(lastWeek)) << client.layout().texts();
    ASSERT_NO_FATAL_FAILURE(searchByName("Phantom"));
    ASSERT_TRUE(client.waitForLayout("no patient found", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("search-results")) && layout.shows(journeyText("results-noid"));
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("nothing-found");
    EXPECT_FALSE(client.layout().shows(labelled("patient", ""))) << client.layout().texts();

    // Back on the form, cleared, all dates chosen (a warning says such a search may take long):
    // the phantom's name finds its patient in the north archive only.
    ASSERT_NO_FATAL_FAILURE(clickBack(journeyText("search-results")));
    ASSERT_TRUE(client.waitForLayout("the search form again", [](const ScreenLayout& layout) {
        return layout.find("PACS") && !layout.shows(journeyText("search-results"));
    }));
    ASSERT_TRUE(client.waitForStill());
    ASSERT_NO_FATAL_FAILURE(clickOn(client, "clear"));
    ASSERT_TRUE(client.waitForLayout("the cleared form", [](const ScreenLayout& layout) {
        return layout.find(journeyText("qr-search")) && !layout.find("Phantom");
    }));
    ASSERT_TRUE(client.waitForStill());
    ASSERT_NO_FATAL_FAILURE(clickRow(lastWeek));
    LayoutItem all;
    ASSERT_TRUE(client.waitForLayout("the study dates", [&](const ScreenLayout& layout) {
        const LayoutItem* found = layout.find(journeyText("all"));
        all = found ? *found : LayoutItem();
        return found && layout.find(journeyText("qr-lastyear"));
    }));
    ASSERT_TRUE(client.waitForStill());
    ASSERT_TRUE(client.waitFor(journeyText("all"), all));
    client.click(all);
    ASSERT_NO_FATAL_FAILURE(dismissLargeSearchWarning());
    const std::string allDates = journeyText("qr-studiesfrom") + journeyText("all");
    ASSERT_TRUE(client.waitForLayout("the form over all dates", [&](const ScreenLayout& layout) {
        return !layout.topmost("GadgetDialog") && layout.shows(allDates) &&
               layout.find(journeyText("qr-search"));
    }));
    const size_t searched = server.log().size();
    ASSERT_NO_FATAL_FAILURE(searchByName("Phantom"));
    // The warning comes again with every search over all dates.
    ASSERT_NO_FATAL_FAILURE(dismissLargeSearchWarning());
    const std::string patientDetail = "ID: " + std::string(Phantom::PatientID) + "\n" +
                                      labelled("birth", journeyText("month-jan") + "/1/1970") +
                                      "\nPACS: " + PhantomArchive;
    ASSERT_TRUE(client.waitForLayout("the phantom found", [&](const ScreenLayout& layout) {
        return layout.shows(journeyText("patient-found")) && layout.find(patientRow) &&
               layout.find(patientDetail);
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("patient-found");
    EXPECT_FALSE(client.layout().shows("Hans")) << client.layout().texts();
    EXPECT_TRUE(server.waitForLog("qr stub: level 1 retrieve 0 pool all tags 00100010", searched));

    // Down the result tree: the patient's study, then the study's series, asked of its archive.
    ASSERT_NO_FATAL_FAILURE(clickRow(patientRow));
    const std::string studyRow = labelled("study", Phantom::StudyDescription);
    const std::string studyDetail = labelled("studydate", journeyText("month-may") + "/1/2024") + "\n" +
                                    labelled("available-series", "1");
    ASSERT_TRUE(client.waitForLayout("the phantom's study", [&](const ScreenLayout& layout) {
        return layout.find(studyRow) && layout.find(studyDetail);
    }));
    ASSERT_NO_FATAL_FAILURE(clickRow(studyRow));
    const std::string seriesRow = labelled("series", Phantom::SeriesDescription);
    const std::string seriesDetail = labelled("modality", Phantom::Modality) + "\n" +
                                     labelled("images-in-series", std::to_string(Phantom::Depth));
    ASSERT_TRUE(client.waitForLayout("the phantom's series", [&](const ScreenLayout& layout) {
        return layout.find(seriesRow) && layout.find(seriesDetail);
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("series-found");
    EXPECT_TRUE(server.waitForLog("qr stub: level 2 retrieve 0 pool north", searched));

    // The series tapped: the retrieve starts, the list goes back to the inbox, whose status line
    // follows the archive's progress to its end, when the study is listed.
    ASSERT_NO_FATAL_FAILURE(clickRow(seriesRow));
    const std::string progress = journeyText("qr-pending-retrieve");
    for (const char* percent : {"0", "50"}) {
        const std::string line = formatted(progress, {PhantomArchive, percent});
        ASSERT_TRUE(client.waitForLayout("\"" + line + "\"", [&](const ScreenLayout& layout) {
            return layout.shows(line) && layout.find(journeyText("inbox"));
        }));
        if (std::string(percent) == "0")
            client.savePicture("retrieving");
    }
    const std::string anyProgress = formatted(progress, {PhantomArchive, ""});
    ASSERT_TRUE(client.waitForLayout("the retrieved study in the inbox", [&](const ScreenLayout& layout) {
        return layout.find(patientRow) && layout.find(studyRow) && !layout.shows(anyProgress);
    }));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("retrieved");
    EXPECT_TRUE(server.waitForLog("qr stub: level 2 retrieve 1 pool north", searched));
    EXPECT_TRUE(server.waitForLog("qr stub: retrieve done pool north", searched));

    // The retrieved study opens like any other: its series downloads and shows the phantom.
    ASSERT_NO_FATAL_FAILURE(clickRow(studyRow));
    const size_t opened = client.log().size();
    ASSERT_NO_FATAL_FAILURE(clickRow(seriesRow));
    ASSERT_TRUE(client.waitForLog("stopping download", opened));
    ASSERT_TRUE(qen::test::waitForPhantomSlice(client));
    client.savePicture("series-shown");

    std::vector<std::string> secrets = withPatient({ArchivePassword});
    secrets.insert(secrets.end(), OtherPatientTexts.begin(), OtherPatientTexts.end());
    qen::test::expectCleanJourney({&client}, {&server}, secrets);
}

// A study the archive has nothing to send (the north archive's other patient): its series is
// retrieved, the inbox's status line follows the archive to its end, and then the user reads that
// nothing arrived from that archive for the study, which the inbox does not list.
TEST_F(ArchiveJourneyTest, ARetrieveThatBringsNothingSaysSo) {
    ASSERT_TRUE(server.start(qen::test::buildPath(QEN_E2E_ARCHIVE_CONFIG)));
    ASSERT_NO_FATAL_FAILURE(startSignedIn(client, server, "alice", ArchivePassword));
    ASSERT_NO_FATAL_FAILURE(clickTab(2));
    ASSERT_TRUE(client.waitForLayout("the search form", [](const ScreenLayout& layout) {
        return layout.find(journeyText("name")) && layout.find(journeyText("qr-search"));
    }));
    ASSERT_TRUE(client.waitForStill());
    // Any study date: the study is years old.
    const std::string dateRow = journeyText("qr-studiesfrom") + journeyText("qr-lastweek");
    ASSERT_NO_FATAL_FAILURE(clickRow(dateRow));
    ASSERT_NO_FATAL_FAILURE(clickRow(journeyText("all")));
    // A search of every date is a long one: the form warns when it is chosen and when it runs.
    const auto acknowledgeWarning = [&] {
        ASSERT_TRUE(client.waitForLayout("the warning", [](const ScreenLayout& layout) {
            return layout.topmost("GadgetDialog") && layout.shows(journeyText("qr-warnlargequery"));
        }));
        ASSERT_NO_FATAL_FAILURE(clickOn(client, "ok"));
        ASSERT_TRUE(client.waitForLayout(
            "no warning", [](const ScreenLayout& layout) { return !layout.topmost("GadgetDialog"); }));
    };
    ASSERT_NO_FATAL_FAILURE(acknowledgeWarning());
    ASSERT_TRUE(client.waitForLayout("the form searching every date", [&](const ScreenLayout& layout) {
        return layout.shows(journeyText("qr-studiesfrom") + journeyText("all")) &&
               layout.find(journeyText("qr-search")) && !layout.topmost("GadgetDialog");
    }));
    ASSERT_TRUE(client.waitForStill());
    ASSERT_NO_FATAL_FAILURE(searchByName("M"));
    ASSERT_NO_FATAL_FAILURE(acknowledgeWarning());
    const std::string patientRow = labelled("patient", "Hans M\xc3\xbcller");
    ASSERT_NO_FATAL_FAILURE(clickRow(patientRow));
    const std::string studyRow = labelled("study", "HEAD");
    ASSERT_NO_FATAL_FAILURE(clickRow(studyRow));
    const std::string seriesRow = labelled("series", "T1 axial");
    LayoutItem series;
    ASSERT_TRUE(client.waitFor(seriesRow, series));
    ASSERT_TRUE(client.waitForStill());
    const size_t asked = server.log().size();
    ASSERT_NO_FATAL_FAILURE(clickRow(seriesRow));

    // The status line follows the archive; then the words, over the inbox.
    std::string progress = formatted(journeyText("qr-pending-retrieve"), {PhantomArchive, ""});
    progress.erase(progress.rfind('%'));
    ASSERT_TRUE(client.waitForLayout("the retrieve's status line", [&](const ScreenLayout& layout) {
        return layout.shows(progress) && layout.find(journeyText("inbox"));
    }));
    const std::string words =
        formatted(journeyText("qr-retrieve-nothing"), {PhantomArchive, "HEAD, Hans M\xc3\xbcller"});
    ASSERT_TRUE(client.waitForLayout("the words that nothing arrived", [&](const ScreenLayout& layout) {
        return layout.topmost("GadgetDialog") && layout.shows(words) && !layout.shows(progress);
    }));
    EXPECT_TRUE(server.waitForLog("qr stub: retrieve done pool north", asked));
    ASSERT_TRUE(client.waitForStill());
    client.savePicture("nothing-arrived");
    ASSERT_NO_FATAL_FAILURE(clickOn(client, "ok"));
    ASSERT_TRUE(client.waitForLayout("the inbox without the words", [&](const ScreenLayout& layout) {
        return !layout.topmost("GadgetDialog") && layout.find(journeyText("inbox"));
    }));
    EXPECT_FALSE(client.layout().shows(patientRow)) << client.layout().texts();

    std::vector<std::string> secrets = withPatient({ArchivePassword});
    secrets.insert(secrets.end(), OtherPatientTexts.begin(), OtherPatientTexts.end());
    qen::test::expectCleanJourney({&client}, {&server}, secrets);
}

} // namespace qen_archive_journey_test
