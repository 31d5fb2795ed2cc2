// qen::View::updateInformationLayer and addLine on views of the shell with the phantom item
// (patient "Phantom^Test", ID PH-0001, CT, window 40/400), theme A 32, B 8, C 40, D 4 and the
// test text font (line height 20: a text rectangle narrower than 320 pixels is compact):
// - InfoText: the markup of the text for wide and narrow views, slabs, slices, inverted windows,
//   the information switch, downloads, shared items, outside texts with markup in them, and texts
//   that are not sound (huge, invalid UTF-8, NaN level and window).
// - ViewColours: the table, the choice of colours for views of the active item, the active view.
// - Buttons: activation by active/inactive view, policies and the coact icon.
#include "core/gui/qenGadgetMaximize.h"
#include "pellix-client/qenInformationLayerFixture.h"
#include "pellix-client/qenViewSet.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtDICOM.h"
#include "support/qenLogLines.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace view_information_test {
namespace {

using namespace qen;
using test::labelled;
using test::trText;

// With a line height of 20, the limits of 16 and 24 lines are 320 pixels of width and 480 of
// height. This rectangle lies above both.
const Rect Wide{Float2(0, 0), Float2(800, 600)};
// Narrower than 16 lines and lower than 24: compact labels, slice and level on one line.
const Rect Narrow{Float2(0, 0), Float2(256, 400)};

// Adds the test font and a helper for a placed phantom to the information layer fixture. The tests
// change the datum, the window or the shell, then call text(), which brings the layer up to date
// and returns its markup; buttons and colours are checked after that call.
class ViewInformation : public test::InformationLayerFixture<test::ViewTest> {
protected:
    void SetUp() override {
        test::InformationLayerFixture<test::ViewTest>::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so this one has to stop by
        // itself before it uses a shell that may not be there.
        if (HasFatalFailure())
            return;
        // Compact or wide labels depend on the line height, so the font must have known measures
        // for the two rectangles to fall on the intended sides.
        test::useTestTextFont(system().getTheme());
    }
    // Opens a phantom in the shell's first view, gives the view its rectangle and sets the main
    // text to the theme's small font. The datum is returned so that a test can alter its fields
    // before it reads the text.
    Datum* showPlaced(const test::PhantomDatumOptions& options = {}, const Rect& r = Wide) {
        Datum* datum = show(view, options);
        place(view, r);
        layer()->mainText.setFont(system().getTheme()->m_fontSmall.get());
        return datum;
    }
    // The separator between IDs, which carries the label colour like the labels themselves.
    std::string colon() const { return labelled(":"); }
};

// ------------------------------------------------------------------------------------------------
// InfoText

TEST_F(ViewInformation, AddLineAppendsLabelAndSeparatorOnlyWhenAsked) {
    // The separator belongs between two entries: it is left out when the text is still empty. An
    // empty value adds nothing at all, neither label nor separator, so "a" stays "a". A null label
    // is allowed and gives the bare value.
    struct Case {
        const char* before;
        const char* label;
        const char* value;
        std::string expected;
    };
    const Case cases[] = {
        {"", "L: ", "40", labelled("L: ") + "40"},
        {"a", "L: ", "40", "a{sep}" + labelled("L: ") + "40"},
        {"a", nullptr, "40", "a{sep}40"},
        {"a", "L: ", "", "a"},
        {"", nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        String text = c.before;
        View::addLine(text, c.label, c.value, "{sep}");
        EXPECT_EQ(std::string(text), c.expected);
    }
}

// Slice positions count from 0 and are shown from 1, so position 24 of 48 reads 25/48. The name
// "Phantom^Test" is turned round to "Test Phantom", and a missing study description gives a
// placeholder instead of dropping the line. There is no download line, as the phantom is complete.
TEST_F(ViewInformation, WideViewShowsTheWholeTextWithTranslatedLabels) {
    Datum* datum = showPlaced();
    view->getRenderWindow()->kovaSetCurrentSlicePosition(24);
    const std::string expected =
        labelled(trText("slice") + ": ") + "25/48" + "{eol}" + labelled("Level: ") + "40" + "{half_spacer}" +
        labelled("Window: ") + "400" + "{eol}" + labelled(trText("series") + ": ") + "Phantom" + "{eol}" +
        labelled(trText("modality") + ": ") + std::string(datum->getHRModality()) + "{eol}" +
        labelled("ID: ") + "PH-0001" + "{eol}" + labelled(trText("name") + ": ") + "Test Phantom" + "{eol}" +
        labelled(trText("study") + ": ") + trText("study-unknown");
    EXPECT_EQ(text(view), expected);
}

TEST_F(ViewInformation, IdsLineJoinsOnlyTheIdsTheItemHas) {
    // IDs are trimmed before they are judged, so blanks alone count as missing. The row "PH-0001
    // ", "  ", "3 " therefore gives PH-0001 and 3 with a single separator, and three blank IDs
    // drop the line with its label.
    struct Case {
        const char* patientID;
        const char* studyID;
        const char* seriesNumber;
        std::string expected; // the IDs line, "" for none
    };
    const std::string id = labelled("ID: ");
    const std::string c = colon();
    const Case cases[] = {
        {"PH-0001", "S7", "3", id + "PH-0001" + c + "S7" + c + "3"},
        {"PH-0001", "", "", id + "PH-0001"},
        {"PH-0001", "", "3", id + "PH-0001" + c + "3"},
        {"", "S7", "3", id + "S7" + c + "3"},
        {"PH-0001 ", "  ", "3 ", id + "PH-0001" + c + "3"},
        {"", "", "", ""},
        {" ", "", "  ", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("[") + k.patientID + "|" + k.studyID + "|" + k.seriesNumber + "]");
        Datum* datum = showPlaced();
        DatumExtDICOM* dicom = datum->ext->dicom.get();
        dicom->patientID = k.patientID;
        dicom->studyID = k.studyID;
        dicom->seriesNumber = k.seriesNumber;
        const std::string shown = text(view);
        // The line is found by its label and cut at the next {eol}. Searching for the expected
        // text alone would not notice surplus IDs behind it.
        const size_t at = shown.find(id);
        if (k.expected.empty()) {
            EXPECT_EQ(at, std::string::npos) << shown;
        } else {
            ASSERT_NE(at, std::string::npos) << shown;
            EXPECT_EQ(shown.substr(at, shown.find("{eol}", at) - at), k.expected);
        }
        // The name line follows whatever the IDs did.
        EXPECT_NE(shown.find(labelled(trText("name") + ": ") + "Test Phantom"), std::string::npos) << shown;
        // Empties the view so that the next row starts without the datum altered here.
        view->setDatum(nullptr, defaults());
    }
}

TEST_F(ViewInformation, CompactLabelsSlabsAndInvertedWindows) {
    // A part that must appear is paired with one that must not, usually the label of the other
    // width, so that a text showing both forms fails.
    struct Case {
        const char* name;
        Rect bounds;
        bool seriesInverted;
        float window;
        int slabs;
        std::string expectedPart;
        std::string absentPart;
    };
    // The word is coloured and the colour set back to white before the bracket closes. The narrow
    // form below differs only in the shorter, untranslated word.
    const std::string inverted =
        " (" + util::color2escape(ColorPreset::Primary) + trText("inverted") + "{color:white})";
    const std::string inv = " (" + util::color2escape(ColorPreset::Primary) + "inv{color:white})";
    // The mark shows when exactly one of two things holds: the window is negative, or the series
    // is flagged inverted. With both, as for -400 on a flagged series, they cancel out and the
    // text is a plain 400. The number never carries the sign. Slabs are counted to both sides of
    // the slice, so 5 gives 2 * 5 + 1 = 11.
    const Case cases[] = {
        {"narrow labels", Narrow, false, 400, 0,
         labelled("S: ") + "25/48{spacer}" + labelled("L: ") + "40{half_spacer}" + labelled("W: ") + "400",
         labelled("Level: ")},
        {"wide slabs", Wide, false, 400, 5,
         labelled(trText("slice") + ": ") + "25/48{half_spacer}" + labelled(trText("slabs") + ": ") + "11",
         "T: "},
        {"narrow slabs", Narrow, false, 400, 5, labelled("T: ") + "11", trText("slabs")},
        {"inverted on a series flagged inverted", Wide, true, -400, 0, labelled("Window: ") + "400{eol}",
         trText("inverted")},
        {"inverted on a plain series", Wide, false, -400, 0, labelled("Window: ") + "400" + inverted, "inv{"},
        {"inverted, narrow", Narrow, false, -400, 0, labelled("W: ") + "400" + inv, trText("inverted")},
        {"plain on a series flagged inverted", Wide, true, 400, 0, labelled("Window: ") + "400" + inverted,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PhantomDatumOptions options;
        options.inverted = c.seriesInverted;
        showPlaced(options, c.bounds);
        GadgetRenderWindow* window = view->getRenderWindow();
        window->kovaSetCurrentSlicePosition(24);
        window->kovaSetThickSlices(c.slabs);
        window->kovaSetLevelWindow(Float2(40, c.window));
        // Lets the window take one timer step with the new slice, slabs and level before the text
        // is read.
        window->onTimer(1);
        const std::string shown = text(view);
        EXPECT_NE(shown.find(c.expectedPart), std::string::npos) << shown;
        // An empty string is found at position 0 of every text, so a row without an absent part
        // has to skip this check or it would fail.
        if (!c.absentPart.empty()) {
            EXPECT_EQ(shown.find(c.absentPart), std::string::npos) << shown;
        }
        view->setDatum(nullptr, defaults());
    }
}

TEST_F(ViewInformation, SwitchOffKeepsDownloadIdsAndNameOnOneLine) {
    Datum* datum = showPlaced();
    DatumExtCube* cube = datum->ext->cube.get();
    ASSERT_NE(cube, nullptr);
    // The percentage below relies on this total: 12 of 32 is 37.5, which is shown cut to 37 and
    // not rounded up.
    ASSERT_EQ(cube->m_totalCubes, 32u);
    // Kept so that the datum can be given back its true count at the end.
    const uint32_t stored = cube->m_storedCubeCount;
    cube->m_storedCubeCount = 12; // 37.5 %
    shell->slotSwitchInformationLayer();
    ASSERT_EQ(shell->getInformationLayerSwitch(), 0);
    // Quality 0 without a remote: all red.
    const std::string download = util::color2escape(ColorPreset::Red) + "37%";
    // With the switch off, the download figure loses its label and the parts are joined by spacers
    // instead of line ends. Slice, level, series, modality and study are gone, while the patient
    // stays identifiable by ID and name.
    EXPECT_EQ(text(view), download + "{spacer}" + labelled("ID: ") + "PH-0001" + "{spacer}" +
                              labelled(trText("name") + ": ") + "Test Phantom");
    // The switch takes away the buttons too, including those that the active view would otherwise
    // offer.
    for (const test::LayerButton& b : test::layerButtons(layer()))
        EXPECT_FALSE(b.button->isActive()) << b.name;
    shell->slotSwitchInformationLayer();
    cube->m_storedCubeCount = stored;
}

// Walks one datum through partly loaded, queued, waiting and complete by changing its cube count,
// its cache path and the session's wish for a server. Each step builds on the state left by the
// one before, so the resets in between matter.
TEST_F(ViewInformation, DownloadLineTellsProgressOrQueuedAndThatItWaitsForTheServer) {
    Datum* datum = showPlaced();
    DatumExtCube* cube = datum->ext->cube.get();
    const uint32_t stored = cube->m_storedCubeCount;
    const String path = cube->m_cacheFilePath;
    cube->m_storedCubeCount = 12;
    // Without a connection to the server the figure is red.
    const std::string red = util::color2escape(ColorPreset::Red);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this line.
    EXPECT_EQ(text(view).rfind(labelled("Download: ") + red + "37%{eol}", 0), 0u);
    // Without a cache file path the download counts as queued, even though 12 cubes are still
    // noted as stored.
    cube->m_cacheFilePath.clear();
    EXPECT_EQ(text(view).rfind(labelled("Download: ") + red + trText("queued") + "{color:white} {eol}", 0),
              0u);
    cube->m_cacheFilePath = path;

    // The session wants the server and it is out of reach: the download waits, and the view says
    // that it goes on once the server is back. Signed out of it, nothing is promised.
    const std::string waits = "{eol}{color:white}" + trText("download-waits-for-server") + "{eol}";
    EXPECT_EQ(text(view).find(waits), std::string::npos);
    // Wanting the server without having it is what brings the notice. The check just before shows
    // that a missing connection alone does not.
    logic->m_remoteLoginWanted = true;
    EXPECT_EQ(text(view).rfind(labelled("Download: ") + red + "37%" + waits, 0), 0u) << text(view);
    // The notice must also survive the switched-off layer, where a spacer takes the place of the
    // line end before it.
    shell->slotSwitchInformationLayer();
    EXPECT_EQ(text(view).rfind(
                  red + "37%{spacer}{color:white}" + trText("download-waits-for-server") + "{spacer}", 0),
              0u)
        << text(view);
    shell->slotSwitchInformationLayer();
    logic->m_remoteLoginWanted = false;
    EXPECT_EQ(text(view).find(trText("download-waits-for-server")), std::string::npos);

    // Whole on the device, it waits for nothing.
    logic->m_remoteLoginWanted = true;
    // The login is still wanted here, so it is the full cube count alone that removes both the
    // figure and the notice.
    cube->m_storedCubeCount = stored;
    EXPECT_EQ(text(view).find("Download: "), std::string::npos);
    EXPECT_EQ(text(view).find(trText("download-waits-for-server")), std::string::npos);
    logic->m_remoteLoginWanted = false;
}

TEST_F(ViewInformation, ItemSavedForSharingShowsNoTextAndNoShareButton) {
    Datum* datum = showPlaced();
    // Called for its effect: reading the text updates the layer, and with it the share button
    // checked next.
    text(view);
    EXPECT_TRUE(layer()->shareButton->isActive());
    // The flag is added to those the datum already has. From then on the text is empty, and the
    // next update takes the share button away.
    datum->flags |= Datum::FlagSharedPresentationState;
    EXPECT_EQ(text(view), "");
    EXPECT_FALSE(layer()->shareButton->isActive());
}

// Texts from the DICOM data get a "!" behind each opening brace, which makes "{color:red}" into
// "{!color:red}" and shows it as written. Unescaped, a patient name could recolour the text, break
// lines or pull in translations and environment values.
TEST_F(ViewInformation, OutsideTextsWithMarkupShowLiterally) {
    Datum* datum = showPlaced();
    DatumExtDICOM* dicom = datum->ext->dicom.get();
    // The markup sits on both sides of the caret, so both parts have to be escaped and still
    // change places: the result is "{!tr:patient-noid} Evil{!color:red}".
    dicom->patientName = "Evil{color:red}^{tr:patient-noid}";
    dicom->seriesDescription = "{font:large}S";
    dicom->patientID = "{eol}";
    dicom->studyDescription = "{env:HOME}";
    // The modality line's own mark of a lossy download stays markup; the DICOM text in it not.
    dicom->modality = "M{R";
    ASSERT_TRUE(datum->ext->cube);
    datum->ext->cube->m_usedLossyCompression = true;
    // Listens before the text is built, so that anything logged on the way is caught.
    test::LogLines log;
    const std::string shown = text(view);
    EXPECT_NE(shown.find(labelled(trText("modality") + ": ") + "M{!R, {color:007f00}JPG{color:white}"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("{!tr:patient-noid} Evil{!color:red}"), std::string::npos) << shown;
    EXPECT_NE(shown.find(labelled(trText("series") + ": ") + "{!font:large}S"), std::string::npos);
    EXPECT_NE(shown.find(labelled("ID: ") + "{!eol}"), std::string::npos);
    EXPECT_NE(shown.find("{!env:HOME}"), std::string::npos);
    // The stored values stay as they came.
    EXPECT_EQ(std::string(dicom->patientName), "Evil{color:red}^{tr:patient-noid}");
    // No patient text in a log line.
    for (const test::LogLines::Line& line : log.lines())
        EXPECT_EQ(line.text.find("Evil"), std::string::npos) << line.text;
}

// Feeds the text a 64 KiB name, broken UTF-8, control characters, empty fields and NaN numbers all
// at once. The result must still be valid and drawable, with a placeholder wherever there is
// nothing to show.
TEST_F(ViewInformation, UnsoundTextsAndNumbersNeverBreakTheText) {
    Datum* datum = showPlaced();
    DatumExtDICOM* dicom = datum->ext->dicom.get();
    dicom->patientName = std::string(64 * 1024, 'A') + "^B";
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one, so the string is invalid
    // right there.
    dicom->seriesDescription = std::string("bad \xC3\x28 utf8 \x01\x1B control");
    dicom->studyDescription = "";
    dicom->patientID = "";
    GadgetRenderWindow* window = view->getRenderWindow();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    window->kovaSetLevelWindow(Float2(nan, nan));
    const std::string shown = text(view);
    // NaN is shown as an em dash, given here by its UTF-8 bytes. The failure message is cut to 400
    // characters because the name alone would fill 64 KiB.
    EXPECT_NE(shown.find(labelled("Level: ") + "\xE2\x80\x94"), std::string::npos) << shown.substr(0, 400);
    EXPECT_NE(shown.find(labelled("Window: ") + "\xE2\x80\x94"), std::string::npos);
    // Repairing the text once more changes nothing, which shows that the broken bytes did not get
    // through to it.
    EXPECT_EQ(String(shown).utf8_fix(), shown);
    EXPECT_NE(shown.find(labelled(trText("study") + ": ") + trText("study-unknown")), std::string::npos);
    // The layer still draws: frame and text, no crash.
    SmartPointer<test::RecordingRenderer> recorder(new test::RecordingRenderer);
    recorder->start();
    // Nothing is compared here; the step passes if drawing such a text into the recorder returns.
    layer()->onRender(recorder.get());
}

// ------------------------------------------------------------------------------------------------
// ViewColours

TEST_F(ViewInformation, ColourTableAndChoice) {
    // Red, green, blue and yellow. The first three belong to view modes 0 to 2, and yellow is the
    // first substitute when a mode's own colour is taken.
    const Float4 table[4] = {Float4(1.0f, 0.2f, 0.2f, 1), Float4(0.2f, 1.0f, 0.2f, 1),
                             Float4(0.2f, 0.2f, 1.0f, 1), Float4(1.0f, 1.0f, 0.2f, 1)};
    for (int i = 0; i < 4; ++i) {
        const Float4 colour = View::getViewColor(i);
        EXPECT_NEAR(colour.x, table[i].x, 1e-6f) << i;
        EXPECT_NEAR(colour.y, table[i].y, 1e-6f) << i;
        EXPECT_NEAR(colour.z, table[i].z, 1e-6f) << i;
        EXPECT_NEAR(colour.w, table[i].w, 1e-6f) << i;
    }

    // Bit i of the mask means that colour i is taken. A mode gets its own colour if that is free,
    // then yellow, then the lowest free one. Mode 0 with mask 1 takes 3 and leaves 1 + 8 = 9; with
    // mask 9 it takes 1 and leaves 11. When all four are taken yellow is shared and the mask stays
    // 15.
    struct Case {
        int mask;
        int mode;
        int index;
        int maskAfter;
    };
    const Case cases[] = {
        {0, 0, 0, 1},   {0, 1, 1, 2},   {0, 2, 2, 4}, {1, 0, 3, 9}, // red taken: yellow
        {9, 0, 1, 11},                                              // red and yellow taken: next free
        {15, 1, 3, 15},                                             // all taken: yellow again
        {2, 1, 3, 10},  {10, 1, 0, 11},
    };
    for (const Case& c : cases) {
        // The choice marks its colour in the mask it is given, so it works on a copy and the row
        // keeps the input for the message.
        int mask = c.mask;
        EXPECT_EQ(View::chooseViewColorIndex(c.mode, mask), c.index) << c.mask << " " << c.mode;
        EXPECT_EQ(mask, c.maskAfter);
    }
}

TEST_F(ViewInformation, ViewsOfTheActiveItemTakeTheirColours) {
    Datum* datum = showPlaced();
    Datum* other = phantom({}, 2);
    // The fourth view repeats mode 0, whose red the first one has by then, so it must fall back to
    // yellow.
    const GadgetRenderWindow::ViewMode modes[] = {0, 1, 2, 0};
    std::vector<View*> views;
    for (GadgetRenderWindow::ViewMode mode : modes) {
        View* v = addView();
        View::ViewParameters parameters = defaults();
        parameters.viewMode = mode;
        v->setDatum(datum, parameters);
        place(v, Wide);
        views.push_back(v);
    }
    View* stranger = addView();
    stranger->setDatum(other, defaults());
    place(stranger, Wide);

    // Starts with no colour taken, so that choices made while the views were set up do not count.
    shell->setViewColorMask(0);
    // The order of these calls decides the colours, since each view marks its choice for those
    // after it. The active view goes first and is in mode 0 too, yet it takes no colour from the
    // table: red is still free for the first added view.
    text(view);
    for (View* v : views)
        text(v);
    text(stranger);
    // The layer's colours are animated, so they are brought to rest before they are compared with
    // their targets.
    settle(view);
    for (View* v : views)
        settle(v);
    settle(stranger);

    // The active view uses the primary colour for all three.
    for (AnimColor* c : {&layer()->otherEdgeColor, &layer()->edgeColor, &layer()->frameColor})
        EXPECT_EQ(c->getColor(), ColorPreset::Primary);
    const int expected[] = {0, 1, 2, 3};
    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(i);
        GadgetInformationLayer* l = layerOf(views[i]);
        EXPECT_EQ(l->edgeColor.getColor(), View::getViewColor(expected[i]));
        EXPECT_EQ(l->frameColor.getColor(), View::getViewColor(expected[i]));
        // An inactive view with the active datum gets its colour on its own edges and frame, while
        // the other edge colour stays black.
        EXPECT_EQ(l->otherEdgeColor.getColor(), ColorPreset::Black);
    }
    // A view of another datum gets no colour of its own: black edges and a grey frame.
    EXPECT_EQ(layerOf(stranger)->edgeColor.getColor(), ColorPreset::Black);
    EXPECT_EQ(layerOf(stranger)->frameColor.getColor(), ColorPreset::Gray);
    // All four bits, 1 + 2 + 4 + 8, come from the four views of the active datum. Neither the
    // active view nor the stranger has added one.
    EXPECT_EQ(shell->getViewColorMask(), 15u);

    // The shell's tick clears the mask before the frame's drawing chooses again: the views added
    // here are not in the view area, so none of them draws and takes a colour.
    activeStep(5000);
    EXPECT_EQ(shell->getViewColorMask(), 0u);
    for (View* v : views)
        v->setDatum(nullptr, defaults());
    stranger->setDatum(nullptr, defaults());
}

// ------------------------------------------------------------------------------------------------
// Buttons

TEST_F(ViewInformation, ButtonsFollowActivityAndPolicies) {
    // One row sets the policies, how many views there are, which of them is looked at and whether
    // one is maximised. The expected values are a list of 0 and 1 in the order of the buttons, so
    // a new button needs a new entry in every row.
    struct Case {
        const char* name;
        std::vector<std::string> policyWords;
        bool active;
        bool twoViews;
        bool maximised;
        // Expected, in the order of layerButtons: viewMode, vrPresets, lwPresets, coact, close,
        // maximize, minimize, split, share, inbox, previousSeries, nextSeries, nextPS.
        std::vector<int> expected;
    };
    // An active view alone can split but not maximise; a second view brings maximise. Once
    // maximised, minimise replaces it and split goes. An inactive view keeps only view mode and
    // coact, plus minimise while a view is maximised. Each policy row takes exactly one button
    // from the first row: split, view mode or level window presets.
    const Case cases[] = {
        {"active, alone", {}, true, false, false, {1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0}},
        {"active of two", {}, true, true, false, {1, 0, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0}},
        {"active, maximised", {}, true, true, true, {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0}},
        {"inactive", {}, false, true, false, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"inactive, maximised", {}, false, true, true, {1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"no multiple views",
         {"disableMultiview"},
         true,
         false,
         false,
         {1, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0}},
        {"no MPR", {"disableMPR"}, true, false, false, {0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0}},
        {"no presets",
         {"disableLevelWindowPresets"},
         true,
         false,
         false,
         {1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PhantomDatumOptions options;
        // The policies come with the phantom, so each row needs a datum of its own.
        options.policyWords = c.policyWords;
        Datum* datum = showPlaced(options);
        View* second = nullptr;
        if (c.twoViews) {
            second = addView();
            second->setDatum(datum, defaults());
            place(second, Wide);
        }
        // The inactive rows look at the second view, so they must also ask for two views, or there
        // would be no subject.
        View* subject = view;
        if (!c.active)
            subject = second;
        // It is always the active view that is maximised. In the row "inactive, maximised" the
        // subject is thus not the one enlarged, and its minimise button is still expected.
        if (c.maximised)
            shell->getMaximiser()->setOverlay(shell->getActiveView()->getGUI());
        // Button states are set when the text is updated, so this has to come before they are
        // read.
        text(subject);
        const std::vector<test::LayerButton> buttons = test::layerButtons(layerOf(subject));
        // Guards the loop below, which indexes the expected values by button.
        ASSERT_EQ(buttons.size(), c.expected.size());
        for (size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(buttons[i].button->isActive(), bool(c.expected[i])) << buttons[i].name;

        // Undoes the row in reverse: the overlay goes first, then the second view is emptied and
        // removed, then the first view. The next row again finds one empty view in the shell.
        shell->getMaximiser()->setOverlay(nullptr);
        if (second) {
            second->setDatum(nullptr, defaults());
            shell->getViews().pop_back();
        }
        view->setDatum(nullptr, defaults());
    }
}

// The two buttons swap. The only view of the shell cannot be closed and offers the inbox; as soon
// as a second one exists, the same empty view offers closing instead.
TEST_F(ViewInformation, EmptyViewOffersInboxAndCloseOnlyWhenItMayClose) {
    place(view, Wide);
    text(view);
    EXPECT_TRUE(layer()->inboxButton->isActive());
    EXPECT_FALSE(layer()->closeButton->isActive());
    View* second = addView();
    place(second, Wide);
    // The first view is read again because the new view changes its buttons only with an update of
    // its layer.
    text(view);
    EXPECT_FALSE(layer()->inboxButton->isActive());
    EXPECT_TRUE(layer()->closeButton->isActive());
    shell->getViews().pop_back();
}

// The button is checked on the second, inactive view, since the active view does not offer it. An
// open chain in white means that this view is apart from the active one; a closed chain in the
// secondary colour means that both share a set.
TEST_F(ViewInformation, CoactButtonTellsTheActiveViewsSet) {
    Datum* datum = showPlaced();
    View* second = addView();
    second->setDatum(datum, defaults());
    place(second, Wide);
    GadgetInformationLayer* l = layerOf(second);

    text(second);
    // Ends the colour's animation, as it might otherwise still be on its way to the colour
    // compared below.
    l->coactButton->m_frontColor.skipAnimation();
    EXPECT_EQ(l->coactButton->m_icon->m_sprite.get(), system().getSprite("icon-chain-open.png"));
    EXPECT_EQ(l->coactButton->m_frontColor.getColor(), ColorPreset::White);

    second->slotToggleCoacting();
    // Makes sure that the toggle really joined the sets, so that a wrong icon after it can only
    // come from the button.
    ASSERT_EQ(second->getCoactingSet(), view->getCoactingSet());
    text(second);
    l->coactButton->m_frontColor.skipAnimation();
    EXPECT_EQ(l->coactButton->m_icon->m_sprite.get(), system().getSprite("icon-chain-closed.png"));
    EXPECT_EQ(l->coactButton->m_frontColor.getColor(), ColorPreset::Secondary);
    // Leaves the common set again before the view is emptied.
    second->slotToggleCoacting();
    second->setDatum(nullptr, defaults());
}

} // namespace
} // namespace view_information_test
