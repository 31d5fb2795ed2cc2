// The report road and the presentation-state road walked through the built program by alice and
// bob, each a client with its own home on its own virtual display, against the test server with
// the demo hospital's configuration, driven by real X input.
//
// A structured report is written on the phantom study and saved: the server keeps the upload,
// the report's sheet replaces the image with the typed text (and no sex, which the phantom does
// not record), and bob finds the report in his inbox and reads it. The server serves the hostile phantom for
// this road: its patient name, study and series descriptions are markup codes, which must show as the
// characters they are in the inbox rows, the report dialog's heading and the sheet, neither applied nor cut
// nor overlapping.
//
// A measurement placed on the phantom's slice, its value read against the phantom's geometry, is
// saved as a key image (a presentation state): the view shows the state, the inbox lists it with
// its description and slice, and from the bare series the view's next-state button steps to it
// and draws the measurement over the image again. The view is then shared through the
// view's share button to bob, whose chat with alice, open meanwhile, describes it once it arrives.
#include "support/qenDrawnEdges.h"
#include "support/qenJourney.h"
#include "tools/qenPhantomStudy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace qen_report_journey_test {

using qen::test::AlicePassword;
using qen::test::BobPassword;
using qen::test::JourneyClient;
using qen::test::JourneyServer;
using qen::test::journeyText;
using qen::test::LayoutItem;
using qen::test::PhantomStudy;
using qen::test::RGBA;
using qen::test::RGBAPicture;
using qen::test::ScreenLayout;

// The hostile patient name as the program shows a person's name: the given name first.
const std::string HostilePatientShown = "{tr:patient-noid} Evil{color:red}";

// "Label: value", as the inbox rows, the view's texts and the report's entries show a value.
std::string labelled(const char* key, const std::string& value) {
    return journeyText(key) + ": " + value;
}

// The text drawn last that holds `part`; null when none does.
const LayoutItem* textHolding(const ScreenLayout& layout, std::string_view part) {
    for (auto it = layout.items.rbegin(); it != layout.items.rend(); ++it)
        if (!it->gadget && it->text.find(part) != std::string::npos)
            return &*it;
    return nullptr;
}

// The text drawn last inside the gadget's bounds (an input's content); empty when there is none.
std::string textInside(const ScreenLayout& layout, const LayoutItem& gadget) {
    for (auto it = layout.items.rbegin(); it != layout.items.rend(); ++it)
        if (!it->gadget && !it->text.empty() && it->centreX() > gadget.x0 && it->centreX() < gadget.x1 &&
            it->centreY() > gadget.y0 && it->centreY() < gadget.y1)
            return it->text;
    return {};
}

bool intersect(const LayoutItem& a, const LayoutItem& b) {
    return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) && std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

// Another text drawn with letters in the box of `item`; empty when none is.
std::string textOverlapping(const ScreenLayout& layout, const LayoutItem& item) {
    for (const LayoutItem& other : layout.items)
        if (!other.gadget && &other != &item && !other.text.empty() && intersect(item, other))
            return other.text;
    return {};
}

// How many pixels inside the box pass the test.
size_t pixelsWhere(const RGBAPicture& picture, const LayoutItem& box,
                   const std::function<bool(const RGBA&)>& test) {
    size_t count = 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, picture.height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, picture.width); ++x)
            count += test(picture.pixel(x, y));
    return count;
}

// What "{color:red}" and "{color:green}" would paint; no text of the screens walked here is red or
// green, so a pixel of either in a hostile text's box is a code applied.
bool red(const RGBA& p) {
    return p[0] > 170 && p[1] < 70 && p[2] < 70;
}
bool green(const RGBA& p) {
    return p[1] > 150 && p[0] < 90 && p[2] < 90;
}
// The theme's primary orange, in which the presentation-state overlay draws.
bool primary(const RGBA& p) {
    return p[0] > 150 && p[0] - p[1] > 40 && p[1] - p[2] > 40;
}
// The phantom's air at level 40, window 400.
bool black(const RGBA& p) {
    return p[0] < 20 && p[1] < 20 && p[2] < 20;
}

// Whether any of the five rows around `y` has a pixel that passes the test at column `x`.
bool nearRow(const RGBAPicture& picture, int x, int y, const std::function<bool(const RGBA&)>& test) {
    for (int dy = -2; dy <= 2; ++dy)
        if (y + dy >= 0 && y + dy < picture.height && test(picture.pixel(x, y + dy)))
            return true;
    return false;
}

class ReportJourneyTest : public qen::test::JourneyTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(alice.stop());
        EXPECT_TRUE(bob.stop());
        EXPECT_TRUE(server.stop());
        JourneyTest::TearDown();
    }

    void signInBoth(const std::string& config) {
        ASSERT_TRUE(server.start(config));
        ASSERT_NO_FATAL_FAILURE(
            startSignedIn(server, {{alice, "alice", AlicePassword}, {bob, "bob", BobPassword}}));
    }

    // The area the views fill (the holder of the views' arrangement).
    static LayoutItem viewArea(JourneyClient& client) {
        const ScreenLayout layout = client.layout();
        const LayoutItem* area = layout.topmost("GadgetMaximize");
        return area ? *area : LayoutItem();
    }

    // The view's icon buttons, which show no text: at their places in the view's top corners.
    static void clickInboxButton(JourneyClient& client) {
        const LayoutItem area = viewArea(client);
        client.click(area.x0 + 27, area.y0 + 21);
    }
    // Beside the inbox button while the study has no other series to step to.
    static void clickNextStateButton(JourneyClient& client) {
        const LayoutItem area = viewArea(client);
        client.click(area.x0 + 67, area.y0 + 21);
    }
    static void clickShareButton(JourneyClient& client) {
        const LayoutItem area = viewArea(client);
        client.click(area.x1 - 22, area.y0 + 54);
    }

    // The tools menu's entry `key`: the tool button at the left end of the top bar opens the menu.
    static void chooseTool(JourneyClient& client, const char* key) {
        ASSERT_TRUE(client.waitForStill());
        const ScreenLayout layout = client.layout();
        const LayoutItem* bar = nullptr;
        for (const LayoutItem& item : layout.items)
            if (item.gadget && item.className == "GadgetToolBar" && (!bar || item.y0 < bar->y0))
                bar = &item;
        ASSERT_NE(bar, nullptr) << layout.texts();
        client.click(bar->x0 + 27, bar->centreY());
        ASSERT_TRUE(client.waitForLayout(
            "the tools menu", [](const ScreenLayout& shown) { return shown.topmost("GadgetMenu"); }));
        ASSERT_TRUE(client.waitForStill());
        ASSERT_NO_FATAL_FAILURE(clickOn(client, key));
        ASSERT_TRUE(client.waitForLayout(
            "the menu closed", [](const ScreenLayout& shown) { return !shown.topmost("GadgetMenu"); }));
    }

    // Waits until something shows exactly `text`.
    static ::testing::AssertionResult showing(JourneyClient& client, const std::string& text) {
        LayoutItem item;
        return client.waitFor(text, item);
    }

    // The study's row in the inbox opened: its series rows show.
    static void openStudy(JourneyClient& client, const std::string& study, const std::string& series) {
        ASSERT_TRUE(client.waitForStill());
        ASSERT_TRUE(client.clickWhenStill(labelled("study", study)));
        ASSERT_TRUE(showing(client, labelled("series", series)));
        ASSERT_TRUE(client.waitForStill());
    }

    // From the series row to the view: the download ends and the view opens on the middle slice.
    static void openSeries(JourneyClient& client, const std::string& series) {
        const size_t logged = client.log().size();
        ASSERT_TRUE(client.clickWhenStill(labelled("series", series)));
        ASSERT_TRUE(client.waitForLog("stopping download", logged));
        ASSERT_TRUE(client.waitForLayout("the middle slice", [&](const ScreenLayout& layout) {
            return layout.shows(middleSlice()) && !layout.topmost("GadgetTreeList");
        }));
        ASSERT_TRUE(client.waitForStill());
    }

    // The view's slice line on opening a series: the middle of the phantom's slices, from 1.
    static std::string middleSlice() {
        return labelled("slice", std::to_string(PhantomStudy::Depth / 2 + 1) + "/" +
                                     std::to_string(PhantomStudy::Depth));
    }

    // Types the description into the shell's input dialog and confirms it with `button`.
    static void describe(JourneyClient& client, const std::string& description, const char* button) {
        LayoutItem field;
        const auto fieldShown = [&](const ScreenLayout& layout) {
            const LayoutItem* found = layout.inside("GadgetDialog", "GadgetTextField");
            field = found ? *found : LayoutItem();
            return found && layout.shows(journeyText("description"));
        };
        ASSERT_TRUE(client.waitForLayout("the description field", fieldShown));
        ASSERT_TRUE(client.waitForStill());
        // Where the dialog rests.
        ASSERT_TRUE(client.waitForLayout("the description field", fieldShown));
        ASSERT_TRUE(client.clickToType(field));
        client.type(description);
        ASSERT_TRUE(client.waitForLayout(
            "the typed description", [&](const ScreenLayout& layout) { return layout.shows(description); }));
        ASSERT_NO_FATAL_FAILURE(clickOn(client, button));
    }

    JourneyServer server{temp, "server"};
    JourneyClient alice{temp, "alice"};
    JourneyClient bob{temp, "bob"};
};

TEST_F(ReportJourneyTest, AReportOnTheHostilePhantomIsSavedShownAndReadByBobWithItsNamesLiteral) {
    ASSERT_NO_FATAL_FAILURE(signInBoth(demoConfigWith("hostile.ini", "phantom = yes", "phantom = hostile")));
    const std::string patientRow = labelled("patient", HostilePatientShown);
    const std::string studyRow = labelled("study", PhantomStudy::HostileStudyDescription);
    const std::string seriesRow = labelled("series", PhantomStudy::HostileSeriesDescription);

    // The inbox rows hold the codes as characters: nothing coloured, nothing broken into lines,
    // no row's text over another's.
    ASSERT_TRUE(alice.waitForLayout("the hostile patient's rows", [&](const ScreenLayout& layout) {
        return layout.find(patientRow) && layout.find(studyRow);
    }));
    ASSERT_TRUE(alice.waitForStill());
    alice.savePicture("hostile-inbox");
    {
        const ScreenLayout layout = alice.layout();
        const RGBAPicture picture = alice.screenshot();
        for (const std::string& row : {patientRow, studyRow}) {
            const LayoutItem* item = layout.find(row);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(textOverlapping(layout, *item), "") << row;
            EXPECT_EQ(pixelsWhere(picture, *item, red), 0u) << row;
        }
    }
    ASSERT_NO_FATAL_FAILURE(
        openStudy(alice, PhantomStudy::HostileStudyDescription, PhantomStudy::HostileSeriesDescription));
    alice.savePicture("hostile-series-row");
    {
        const ScreenLayout layout = alice.layout();
        const LayoutItem* item = layout.find(seriesRow);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(textOverlapping(layout, *item), "");
        EXPECT_EQ(pixelsWhere(alice.screenshot(), *item, green), 0u);
    }
    ASSERT_NO_FATAL_FAILURE(openSeries(alice, PhantomStudy::HostileSeriesDescription));

    // The report dialog: its heading names the patient and the study as they are, whole, clear
    // of the inputs and buttons below it.
    ASSERT_NO_FATAL_FAILURE(chooseTool(alice, "create-report"));
    ASSERT_TRUE(alice.waitForLayout("the report dialog", [](const ScreenLayout& layout) {
        return layout.inside("GadgetStructuredReportDialog", "GadgetTextEditor") != nullptr;
    }));
    ASSERT_TRUE(alice.waitForStill());
    alice.savePicture("report-dialog");
    std::string description;
    {
        const ScreenLayout layout = alice.layout();
        const LayoutItem* heading = textHolding(layout, journeyText("save-report-to-pacs"));
        ASSERT_NE(heading, nullptr) << layout.texts();
        EXPECT_NE(heading->text.find(patientRow), std::string::npos) << heading->text;
        EXPECT_NE(heading->text.find(studyRow), std::string::npos) << heading->text;
        EXPECT_EQ(heading->text.find("..."), std::string::npos) << heading->text;
        EXPECT_EQ(pixelsWhere(alice.screenshot(), *heading, red), 0u);
        const LayoutItem* dialog = layout.topmost("GadgetStructuredReportDialog");
        for (auto it = layout.items.begin() + (dialog - layout.items.data()) + 1;
             it != layout.items.end() && it->gadget && it->depth > dialog->depth; ++it)
            EXPECT_FALSE(intersect(*heading, *it)) << "the heading lies over a " << it->className;
        // The series description is offered filled in: the report's name in the inbox.
        const LayoutItem* name = layout.inside("GadgetStructuredReportDialog", "GadgetTextField");
        ASSERT_NE(name, nullptr);
        description = textInside(layout, *name);
        EXPECT_EQ(description.rfind(journeyText("report") + " ", 0), 0u) << description;
    }

    // The report text as typed, over two lines and with a brace that must stay a character.
    const std::string firstLine = "No focal lesion in the water disc.";
    const std::string secondLine = "Soft tissue square {bar} as expected.";
    alice.type(firstLine);
    alice.key("Return");
    alice.type(secondLine);
    ASSERT_TRUE(alice.waitForLayout("the typed report", [&](const ScreenLayout& layout) {
        return layout.shows(firstLine + "\n" + secondLine);
    }));
    const size_t beforeSave = alice.log().size();
    const size_t serverBeforeSave = server.log().size();
    ASSERT_NO_FATAL_FAILURE(clickOn(alice, "save"));
    const std::string saved = "[PELLIX] structured report saved as [DATUM:";
    ASSERT_TRUE(alice.waitForLog(saved, beforeSave));
    const size_t tag = alice.log().find(saved, beforeSave) + saved.size();
    const std::string guid = alice.log().substr(tag, alice.log().find(']', tag) - tag);
    ASSERT_TRUE(server.waitForLog("upload of " + guid + " version 0 kept", serverBeforeSave));

    // The sheet stands in for the image, with the entries and the text as typed.
    const auto sheetShown = [&](const ScreenLayout& layout) {
        const LayoutItem* sheet = textHolding(layout, labelled("content", firstLine));
        return sheet && sheet->text.find(firstLine + "\n" + secondLine) != std::string::npos &&
               sheet->text.find(labelled("patient-name", HostilePatientShown)) != std::string::npos &&
               sheet->text.find(labelled("study-description", PhantomStudy::HostileStudyDescription)) !=
                   std::string::npos &&
               sheet->text.rfind(description, 0) == 0;
    };
    ASSERT_TRUE(alice.waitForLayout("the report's sheet", sheetShown));
    ASSERT_TRUE(alice.waitForStill());
    alice.savePicture("report-sheet");
    {
        const ScreenLayout layout = alice.layout();
        const LayoutItem* sheet = textHolding(layout, labelled("content", firstLine));
        ASSERT_NE(sheet, nullptr);
        // The phantom records no sex: the sheet leaves it out rather than show one.
        EXPECT_EQ(sheet->text.find(journeyText("patient-gender")), std::string::npos) << sheet->text;
        EXPECT_NE(sheet->text.find(labelled("patient-birthdate", "")), std::string::npos) << sheet->text;
        const RGBAPicture picture = alice.screenshot();
        EXPECT_EQ(pixelsWhere(picture, *sheet, red), 0u);
        // The paper under the text is white where the image's grey disc lay.
        LayoutItem below = *sheet;
        below.y0 = sheet->y1 - 40;
        EXPECT_GT(
            pixelsWhere(picture, below, [](const RGBA& p) { return p[0] > 245 && p[1] > 245 && p[2] > 245; }),
            size_t(sheet->x1 - sheet->x0) * 30);
    }

    // Bob's inbox lists the report on the study, and opening it shows him the same sheet.
    ASSERT_TRUE(bob.clickWhenStill(studyRow));
    const std::string reportRow = labelled("report", description);
    ASSERT_TRUE(showing(bob, reportRow));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("report-listed");
    ASSERT_TRUE(bob.clickWhenStill(reportRow));
    ASSERT_TRUE(bob.waitForLayout("the report's sheet", sheetShown));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("report-read");

    qen::test::expectCleanJourney({&alice, &bob}, {&server},
                                  withPatient({AlicePassword, BobPassword, PhantomStudy::HostilePatientName,
                                               "Evil{color:red}", firstLine, secondLine}));
}

TEST_F(ReportJourneyTest, AKeyImageIsSavedSteppedToAndTheViewSharedWithBob) {
    ASSERT_NO_FATAL_FAILURE(signInBoth(demoConfig()));
    ASSERT_NO_FATAL_FAILURE(
        openStudy(alice, PhantomStudy::StudyDescription, PhantomStudy::SeriesDescription));
    ASSERT_NO_FATAL_FAILURE(openSeries(alice, PhantomStudy::SeriesDescription));
    const RGBAPicture bare = alice.screenshot();

    // The measurement tool places its line across the slice and labels it with its length.
    ASSERT_NO_FATAL_FAILURE(chooseTool(alice, "measurement"));
    const std::regex length(R"((\d+\.\d+)mm)");
    ASSERT_TRUE(alice.waitForLayout("the measurement's length",
                                    [&](const ScreenLayout& layout) { return layout.matching(length); }));
    ASSERT_TRUE(alice.waitForStill());
    // Where the view rests: the line and its label lie there from now on.
    LayoutItem label;
    {
        const ScreenLayout rested = alice.layout();
        const LayoutItem* found = rested.matching(length);
        ASSERT_NE(found, nullptr) << rested.texts();
        label = *found;
    }
    alice.savePicture("measurement");
    const double measured = std::stod(label.text);
    {
        // The line's length in the phantom's millimetres: the tool puts its ends a sixth of the
        // view's width either side of the view's centre, and the disc of water, 224 voxels of 0.7 mm
        // across its centre, gives the scale of the slice as drawn (its edges where the grey is half
        // the water's). The reading is that to its last digit.
        const ScreenLayout layout = alice.layout();
        const LayoutItem* view = layout.topmost("GadgetRenderWindow");
        ASSERT_TRUE(view);
        const int y = label.centreY();
        const int centre = view->centreX();
        int discFrom = centre, discTo = centre;
        while (discFrom > 0 && !black(bare.pixel(discFrom - 1, y)))
            --discFrom;
        while (discTo + 1 < bare.width && !black(bare.pixel(discTo + 1, y)))
            ++discTo;
        const double half = bare.pixel(centre, y)[0] / 2.0;
        const double discLeft = qen::test::drawnEdge(bare, true, y, discFrom, half);
        const double discRight = qen::test::drawnEdge(bare, true, y, discTo + 1, half);
        const double discMillimetres = 2 * PhantomStudy::Radius * PhantomStudy::SpacingX;
        const double expected = (view->x1 - view->x0) / 3.0 * discMillimetres / (discRight - discLeft);
        EXPECT_NEAR(measured, expected, 0.08) << "disc " << discLeft << ".." << discRight;
    }

    // Saved as a key image: the view shows the state, named in its texts, with the length.
    const std::string keyImage = "Water disc across";
    ASSERT_NO_FATAL_FAILURE(chooseTool(alice, "save-as-key-image-to-pacs"));
    const size_t serverBeforeSave = server.log().size();
    ASSERT_NO_FATAL_FAILURE(describe(alice, keyImage, "save"));
    // The view says so for a moment.
    ASSERT_TRUE(alice.waitForLayout("the word that it was saved", [](const ScreenLayout& layout) {
        return layout.shows(journeyText("presentation-state-saved"));
    }));
    const std::string stateLine = labelled("presentation-state", keyImage);
    ASSERT_TRUE(alice.waitForLayout("the state's info line", [&](const ScreenLayout& layout) {
        return layout.shows(stateLine) && !layout.topmost("GadgetDialog");
    }));
    ASSERT_TRUE(server.waitForLog("version 1 kept", serverBeforeSave));
    ASSERT_TRUE(alice.waitForStill());
    alice.savePicture("key-image-saved");

    // The inbox lists the state with its description and the slice it shows.
    clickInboxButton(alice);
    ASSERT_TRUE(showing(alice, stateLine));
    ASSERT_TRUE(alice.waitForLayout("the state's slice", [&](const ScreenLayout& layout) {
        return layout.shows("XY-" + labelled("slice", std::to_string(PhantomStudy::Depth / 2 + 1)));
    }));
    ASSERT_TRUE(alice.waitForStill());
    alice.savePicture("key-image-listed");

    // The series alone shows the image bare where the line lay; the next-state button finds the
    // state and draws its measurement over the image in the overlay's colour.
    ASSERT_TRUE(alice.clickWhenStill(labelled("series", PhantomStudy::SeriesDescription)));
    ASSERT_TRUE(alice.waitForLayout("the bare series", [&](const ScreenLayout& layout) {
        return !layout.topmost("GadgetTreeList") && layout.shows(middleSlice()) && !layout.shows(stateLine);
    }));
    ASSERT_TRUE(alice.waitForStill());
    const int lineY = label.centreY(), leftEnd = label.x0 + 12, rightEnd = label.x1 - 12;
    {
        const RGBAPicture picture = alice.screenshot();
        EXPECT_FALSE(nearRow(picture, leftEnd, lineY, primary));
        EXPECT_FALSE(nearRow(picture, rightEnd, lineY, primary));
    }
    clickNextStateButton(alice);
    ASSERT_TRUE(alice.waitForLayout("the state stepped to",
                                    [&](const ScreenLayout& layout) { return layout.shows(stateLine); }));
    ASSERT_TRUE(alice.waitForPicture("the state's line over the image", [&](const RGBAPicture& picture) {
        return nearRow(picture, leftEnd, lineY, primary) && nearRow(picture, rightEnd, lineY, primary);
    }));
    ASSERT_TRUE(alice.waitForStill());
    alice.savePicture("key-image-stepped-to");
    {
        // Its text object holds the length the measurement showed.
        const ScreenLayout layout = alice.layout();
        bool found = false;
        for (const LayoutItem& item : layout.items)
            if (!item.gadget && std::regex_match(item.text, length)) {
                found = true;
                EXPECT_NEAR(std::stod(item.text), measured, 0.05) << item.text;
            }
        EXPECT_TRUE(found) << layout.texts();
    }

    // bob has his chat with alice open.
    ASSERT_TRUE(bob.waitForStill());
    const ScreenLayout inbox = bob.layout();
    const LayoutItem* list = inbox.topmost("GadgetTreeList");
    ASSERT_NE(list, nullptr) << inbox.texts();
    // The chats tab, the second of the icon tabs along the list's top.
    bob.click(list->x0 + 149, list->y0 + 34);
    ASSERT_TRUE(bob.clickWhenStill("alice"));
    ASSERT_TRUE(showing(bob, journeyText("message")));

    // The view shared with bob: a description, the contact, and the words that it went out.
    const std::string shared = "Disc for bob";
    clickShareButton(alice);
    ASSERT_TRUE(showing(alice, journeyText("share-ps")));
    ASSERT_NO_FATAL_FAILURE(describe(alice, shared, "ok"));
    ASSERT_TRUE(showing(alice, journeyText("share-with")));
    ASSERT_TRUE(alice.waitForStill());
    ASSERT_TRUE(alice.clickWhenStill("bob"));
    std::string confirmation = journeyText("share-sent");
    confirmation.replace(confirmation.find("%s"), 2, "bob");
    ASSERT_TRUE(alice.waitForLayout("the share's confirmation",
                                    [&](const ScreenLayout& layout) { return layout.shows(confirmation); }));
    ASSERT_TRUE(alice.waitForStill());
    alice.savePicture("view-shared");
    ASSERT_NO_FATAL_FAILURE(clickOn(alice, "ok"));

    // Bob's chat with alice, open while the share comes, holds the shared view, named by its
    // patient, series and description: the item that reached bob after the message is told as
    // it is, not as it was when the message came.
    const std::string bubble =
        labelled("series", PhantomStudy::SeriesDescription) + "\n" + labelled("presentation-state", shared);
    ASSERT_TRUE(bob.waitForLayout("the shared view in the chat",
                                  [&](const ScreenLayout& layout) { return layout.shows(bubble); }));
    ASSERT_TRUE(bob.waitForStill());
    bob.savePicture("shared-view-in-chat");

    qen::test::expectCleanJourney({&alice, &bob}, {&server},
                                  withPatient({AlicePassword, BobPassword, keyImage, shared}));
}

} // namespace qen_report_journey_test
