// The report sheet: the markup of content trees (exact strings per node kind, depth and value;
// outside texts escaped; malformed and hostile trees), the paper's layout against the
// information layer and its switch, and the sheet's picture on a phone and a tablet theme.
#include "pellix-client/qenGadgetStructuredReport.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/types/qenItem.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "pellix-client/qenViewFixture.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "support/qenGoldenImage.h"
#include "support/qenLogLines.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace structured_report_display_test {
namespace {

using qen::Item;
using qen::String;

constexpr int32_t Entry = qen::DatumExtStructuredReport::NodeEntry;
constexpr int32_t Section = qen::DatumExtStructuredReport::NodeSection;

// Builds one report node in the order parseReport reads it: kind, name, value, then the children
// wrapped in a sub item of their own. A leaf therefore still has a fourth element, an empty list,
// and the malformed cases further down have to be put together by hand instead.
Item node(int32_t kind, const char* name, const char* value, const std::vector<Item>& children = {}) {
    Item list;
    for (const Item& child : children)
        list.addSubItem(child);
    Item item;
    item.addInteger(kind);
    item.addString(name);
    item.addString(value);
    item.addSubItem(list);
    return item;
}

// Starts from an empty stream, so the result is exactly what parseReport wrote for this node and
// its children when the node sits at the given depth.
std::string markup(const Item& item, int depth) {
    String out;
    qen::parseReport(out, item, depth);
    return out;
}

// A node whose only element is its children, nested `levels` deep around an entry "deep": the
// bytes are written directly, as nesting through Item copies would take quadratic time.
Item nested(int levels) {
    const Item inner = node(Entry, "deep", "x");
    std::vector<uint8_t> bytes;
    // Each level costs two headers: one for the list of children and one for the single node in
    // that list. The data of the innermost entry follows the last header.
    const uint32_t headers = uint32_t(levels) * 2;
    const uint32_t total = headers * 5 + inner.length();
    for (uint32_t h = 0; h < headers; ++h) {
        // Every sub item reaches to the end of the buffer, so its length is whatever follows its
        // own five header bytes. With one level and an inner entry of L bytes the total is 10 + L,
        // the first header holds 5 + L and the second holds L.
        const uint32_t rest = total - (h + 1) * 5;
        bytes.push_back(Item::TagSubItem);
        // The length follows the tag as four bytes, lowest byte first.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(rest >> (8 * i)));
    }
    bytes.insert(bytes.end(), inner.data(), inner.data() + inner.length());
    Item item;
    item.setData(bytes.data(), uint32_t(bytes.size()));
    return item;
}

// The opening of a text run. A name and its value are separate runs, so an entry with both repeats
// it. The entry cases expect the medium form at depths 2 and 3 and the small one at depths 5 and
// 6.
const char* const Medium = "{font:medium}{align:left}";
const char* const Small = "{font:small}{align:left}";

// Joins literals, the two constants above and finished strings. Adjacent literals merge by
// themselves, but a const char pointer such as Medium can't take part in that.
std::string s(std::initializer_list<std::string> parts) {
    std::string all;
    for (const std::string& p : parts)
        all += p;
    return all;
}

TEST(StructuredReportMarkup, NodesGiveTheirExactMarkup) {
    const std::string m = Medium, sm = Small;
    struct Case {
        const char* what;
        Item node;
        int depth;
        std::string expected;
    };
    // Names are black and values gray, and the colon appears only when both are there. An opening
    // brace from outside becomes "{!", while tags written by the report itself stay bare. Named
    // entries get depth minus 4 tabs, so one at depth 5 and two at depth 6, with a margin pushed
    // and popped around them; a nameless entry gets neither. A nameless value that starts
    // right-to-left writes {align:right} at each of its line feeds, even after the Latin line
    // "abc".
    const std::vector<Case> cases = {
        {"entry", node(Entry, "Name", "Anna"), 2,
         "{font:medium}{align:left}{color:black}Name: "
         "{font:medium}{align:left}{color:gray}Anna{optional_eol}{eop}"},
        {"entry without value", node(Entry, "Name", ""), 3, s({m, "{color:black}Name{optional_eol}{eop}"})},
        {"brace in a value", node(Entry, "", "a{b"), 2, s({m, "{color:gray}a{!b{optional_eol}{eop}"})},
        {"control code in a value", node(Entry, "", "{color:red}x"), 2,
         s({m, "{color:gray}{!color:red}x{optional_eol}{eop}"})},
        {"control code in a name", node(Entry, "{font:large}N", "v"), 2,
         s({m, "{color:black}{!font:large}N: ", m, "{color:gray}v{optional_eol}{eop}"})},
        {"line feed", node(Entry, "", "x\ny"), 2,
         s({m, "{color:gray}x{align:left}{optional_eol}y{optional_eol}{eop}"})},
        {"nameless right-to-left value", node(Entry, "", "\u05e9\u05dc\u05d5\u05dd\nabc\nd"), 2,
         s({m,
            "{color:gray}\u05e9\u05dc\u05d5\u05dd{align:right}{optional_eol}abc{align:right}{optional_eol}d"
            "{optional_eol}{eop}"})},
        {"named right-to-left value stays left", node(Entry, "N", "\u05e9\nb"), 2,
         s({m, "{color:black}N: ", m, "{color:gray}\u05e9{align:left}{optional_eol}b{optional_eol}{eop}"})},
        {"empty entry", node(Entry, "", ""), 2, ""},
        {"depth 5", node(Entry, "N", "v"), 5,
         s({sm, "{color:black}{tab}{push_margin}N: ", sm, "{color:gray}v{pop_margin}{optional_eol}{eop}"})},
        {"depth 6", node(Entry, "N", "v"), 6,
         s({sm, "{color:black}{tab}{tab}{push_margin}N: ", sm,
            "{color:gray}v{pop_margin}{optional_eol}{eop}"})},
        {"depth 6 nameless", node(Entry, "", "v"), 6, s({sm, "{color:gray}v{optional_eol}{eop}"})},
        {"section 1", node(Section, "Title", ""), 1,
         "{font:large}{align:center}{bar}{color:white}Title{endbar:dark-primary}{optional_eol}{eop}"},
        {"section 2", node(Section, "T", ""), 2,
         "{font:medium-large}{align:left}{bar}{quarter_spacer}{push_margin}{color:white}T{pop_margin}"
         "{endbar:10103f}{optional_eol}{eop}"},
        {"section 3", node(Section, "T", ""), 3,
         "{font:medium}{align:left}{bar}{quarter_spacer}{push_margin}{color:white}T{pop_margin}{endbar:"
         "103f10}{optional_eol}{eop}"},
        {"section 4", node(Section, "T", ""), 4,
         "{font:medium}{align:left}{color:black}T{optional_eol}{eop}"},
        {"nameless section", node(Section, "", ""), 1, ""},
        {"section with a value: heading, then the value as a paragraph", node(Section, "T", "v"), 1,
         s({"{font:large}{align:center}{bar}{color:white}T{endbar:dark-primary}{optional_eol}{eop}", m,
            "{color:gray}v{optional_eol}{eop}"})},
        {"nameless section with a value", node(Section, "", "v"), 5,
         s({"{optional_eol}{eop}", sm, "{color:gray}v{optional_eol}{eop}"})},
        {"any other kind is a section", node(7, "T", ""), 4,
         "{font:medium}{align:left}{color:black}T{optional_eol}{eop}"},
        {"children in order, one deeper",
         node(Section, "R", "", {node(Entry, "a", "1"), node(Entry, "b", "2")}), 1,
         s({"{font:large}{align:center}{bar}{color:white}R{endbar:dark-primary}{optional_eol}{eop}", m,
            "{color:black}a: ", m, "{color:gray}1{optional_eol}{eop}", m, "{color:black}b: ", m,
            "{color:gray}2{optional_eol}{eop}"})},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, as all rows share the one expectation below.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(markup(c.node, c.depth), c.expected);
    }
}

TEST(StructuredReportMarkup, AppendsToTheStream) {
    String out = "before";
    // The stream comes in with text in it, and the node's markup has to land behind that text
    // without replacing it.
    qen::parseReport(out, node(Entry, "", "v"), 2);
    EXPECT_EQ(out, s({"before", Medium, "{color:gray}v{optional_eol}{eop}"}));
}

TEST(StructuredReportMarkup, MalformedNodesReadWhatIsThere) {
    // Kind missing: the strings are not taken for it, and the node is an entry.
    Item noKind;
    noKind.addString("N");
    noKind.addString("v");
    // The missing kind doesn't shift the other fields: "N" is still read as the name and "v" as
    // the value.
    EXPECT_EQ(markup(noKind, 2), s({Medium, "{color:black}N: ", Medium, "{color:gray}v{optional_eol}{eop}"}));

    // Children of another type end the recursion; an empty item writes nothing.
    Item badChildren;
    badChildren.addInteger(Section);
    badChildren.addString("S");
    badChildren.addString("");
    // A string sits where the list of children belongs. The heading must still be written, and the
    // text of this string must not show up in the markup.
    badChildren.addString("not children");
    EXPECT_EQ(markup(badChildren, 4), "{font:medium}{align:left}{color:black}S{optional_eol}{eop}");
    EXPECT_EQ(markup(Item(), 1), "");

    // Invalid UTF-8 comes out repaired (a lone byte read as Windows-1252).
    const std::string out = markup(node(Entry, "",
                                        "a\xff"
                                        "b"),
                                   2);
    // The byte 0xff is never valid in UTF-8. Read as Windows-1252 it is U+00FF, which UTF-8 writes
    // as c3 bf. The literal is split because a "b" directly after the escape would be read as
    // another hex digit.
    EXPECT_NE(out.find("a\xc3\xbf"
                       "b"),
              std::string::npos)
        << out;
    // Repairing the output a second time changes nothing, so the markup as a whole is already
    // valid UTF-8.
    EXPECT_EQ(String(out).utf8_fix(), out);
}

TEST(StructuredReportMarkup, DeepTreesStopAtTheLimitWithOneWarning) {
    // Has to exist before the parse, since the warning is counted from the lines it collects.
    qen::test::LogLines log;
    const std::string out = markup(nested(10000), 1);
    EXPECT_EQ(out, "") << "the entry below the limit is not written";
    EXPECT_EQ(log.count(qen::logging::Warning, "[PELLIX] report nested deeper"), 1);

    // At the limit the entry is still written.
    log.clear();
    // The root is at depth 1 and every level adds one, so MaxReportDepth - 1 levels put the entry
    // at exactly MaxReportDepth, the last depth that is written. One level more, as in the final
    // check, puts it below the limit and leaves the markup empty.
    const Item atLimit = nested(qen::MaxReportDepth - 1);
    EXPECT_NE(markup(atLimit, 1).find("deep"), std::string::npos);
    EXPECT_EQ(log.count(qen::logging::Warning, "[PELLIX]"), 0);
    EXPECT_EQ(markup(nested(qen::MaxReportDepth), 1), "");
}

// ---- the sheet in a view ----

class StructuredReportSheet : public qen::test::ViewTest {
protected:
    // Shows a datum whose only content of interest is the report tree. The tree is complete before
    // setDatum is called, because the tests read the sheet's markup straight afterwards without
    // calling setupText themselves.
    qen::Datum* showReport(const Item& root) {
        qen::Datum* report = phantom(qen::test::PhantomDatumOptions().withoutCubes(), 9);
        report->ext->structuredReport = new qen::DatumExtStructuredReport;
        report->ext->structuredReport->root = root;
        view->setDatum(report, defaults());
        return report;
    }
    qen::GadgetStructuredReport* sheet() { return view->getStructuredReportGadget(); }
    void layOut(const qen::Rect& bounds) {
        sheet()->setBounds(bounds);
        // Asks for a layout explicitly: the paper test calls this twice with the same bounds and
        // changes only the information layer's switch in between.
        sheet()->postLayout();
        sheet()->validateLayout();
    }
};

TEST_F(StructuredReportSheet, SetupTextRendersTheRootAtDepthOne) {
    qen::test::LogLines log;
    // The brace in the title shows that escaping also holds on the way through the view. The value
    // "Phantom^Secret" is a marker to search the log for.
    showReport(node(Section, "Series {x", "", {node(Entry, "Name", "Phantom^Secret")}));
    const std::string& text = sheet()->getMarkup();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The large centred heading is the form that belongs to depth 1.
    EXPECT_EQ(text.rfind("{font:large}{align:center}{bar}{color:white}Series {!x{endbar:dark-primary}", 0),
              0u)
        << text;
    EXPECT_EQ(sheet()->getTextGadget()->m_text->getText(), text);
    EXPECT_EQ(sheet()->getTextGadget()->m_text->getParser(), qen::TextActor::ParserMarkup);
    // Values from a report may name a patient, so none of the lines logged while the sheet was
    // filled may contain one.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("Secret"), std::string::npos) << line.text;
}

TEST_F(StructuredReportSheet, ARootThatIsNoNodeShowsAnEmptySheet) {
    Item junk;
    // Neither element can serve as a kind, a name, a value or a list of children, so nothing is
    // left to write.
    junk.addFloat(2.5);
    junk.addGUID(qen::GUID());
    showReport(junk);
    EXPECT_EQ(sheet()->getMarkup(), "");
    // Whether there is a report depends on the datum carrying one, not on the markup: it holds
    // here although the text is empty.
    EXPECT_TRUE(sheet()->hasReport());
}

TEST_F(StructuredReportSheet, NothingWithoutAReport) {
    EXPECT_FALSE(sheet()->hasReport());
    // Filling the text must also work before any datum has been set.
    sheet()->setupText();
    EXPECT_EQ(sheet()->getMarkup(), "");
}

TEST_F(StructuredReportSheet, PaperFollowsTheInformationLayer) {
    qen::Theme* theme = system().getTheme();
    qen::test::setWidgetTheme(theme);
    theme->m_sizeC = 24;
    // The expected sizes, which have to agree with the theme: C is the value assigned just above,
    // and the others match what setWidgetTheme puts in place.
    const float A = 40, C = 24, D = 8, E = 10;
    showReport(node(Section, "R", ""));
    const qen::Rect bounds{qen::Float2(0, 0), qen::Float2(512, 384)};
    qen::TextActor& info = view->getInformationLayer()->mainText;

    // An information text lower than A: the paper ends h + D higher.
    info.setParser(qen::TextActor::ParserPlainLines);
    info.setWordWrap(-1);
    info.setText("");
    layOut(bounds);
    const float h0 = info.getActualSize().y;
    // The expectations below hold for an information text lower than A, so a taller one ends the
    // test here instead of failing in the arithmetic.
    ASSERT_LT(h0, A);
    // Kept as a copy, since the second layout further down is compared with it. In numbers the
    // paper runs from (40, 48) to (472, 336 - h0).
    const qen::Rect paper = sheet()->getPaperRect();
    EXPECT_FLOAT_EQ(paper.leftTop.x, A);
    EXPECT_FLOAT_EQ(paper.leftTop.y, A + D);
    EXPECT_FLOAT_EQ(paper.rightBottom.x, 512 - A);
    EXPECT_FLOAT_EQ(paper.rightBottom.y, 384 - A - h0 - D);
    const qen::Rect text = sheet()->getTextRect();
    // The text keeps a margin of E inside the paper, which puts its left edge at 50. The scroll
    // area starts at the same height as the text.
    EXPECT_FLOAT_EQ(text.leftTop.x, paper.leftTop.x + E);
    EXPECT_FLOAT_EQ(text.rightBottom.y, paper.rightBottom.y - E);
    EXPECT_FLOAT_EQ(sheet()->getScrollArea()->getBounds().leftTop.y, text.leftTop.y);

    // The information layer switched off: the paper's top rises by C + 2 D.
    ASSERT_EQ(shell->getInformationLayerSwitch(), 1);
    // With the layer off the top goes from 48 to 48 - (24 + 16) = 8, while the bottom edge stays
    // where it was. The last line of the test turns the layer on again, so the switch is left as
    // it was found.
    shell->slotSwitchInformationLayer();
    layOut(bounds);
    EXPECT_FLOAT_EQ(sheet()->getPaperRect().leftTop.y, paper.leftTop.y - (C + 2 * D));
    EXPECT_FLOAT_EQ(sheet()->getPaperRect().rightBottom.y, paper.rightBottom.y);
    shell->slotSwitchInformationLayer();
}

// ---- pictures ----

class StructuredReportPicture : public qen::test::ViewDrawingTest {
protected:
    qen::test::RGBAPicture draw(bool tablet) {
        qen::Theme* theme = system().getTheme();
        qen::test::useGeneratedFonts(system());
        qen::test::WidgetThemeSizes sizes;
        if (tablet)
            sizes = {24, 6, 6, 8, 0, 16, 1};
        qen::test::setWidgetTheme(theme, sizes);
        theme->m_sizeC = tablet ? 16 : 24;
        theme->m_tablet = tablet;
        // The depth 1 heading asks for the large font and the depth 2 heading for the medium-large
        // one. Both are pointed at the medium font, so every heading has a font to draw with.
        theme->m_fontLarge = theme->m_fontMedium;
        theme->m_fontMediumLarge = theme->m_fontMedium;
        qen::Datum* report = phantom(qen::test::PhantomDatumOptions().withoutCubes(), 9);
        report->ext->structuredReport = new qen::DatumExtStructuredReport;
        report->ext->structuredReport->root =
            node(Section, "Report 1", "",
                 {node(Entry, "Patient", "Phantom Test"), node(Entry, "Study", "Phantom study"),
                  node(Section, "Report", "", {node(Entry, "Content", "Line one\n{color:red} line two")})});
        view->setDatum(report, defaults());
        qen::TextActor& info = view->getInformationLayer()->mainText;
        // Emptied after the datum is set. The height of this text moves the paper's lower edge, so
        // the picture would otherwise depend on it.
        info.setText("");
        qen::GadgetStructuredReport* sheet = view->getStructuredReportGadget();
        sheet->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(Size, Size)});
        sheet->onTimer(1);
        sheet->validateLayout();
        context.bindTarget();
        gl->start();
        // Cleared to opaque black, a colour that neither pixel check accepts, so a spot the sheet
        // fails to paint can't pass for its backdrop or its paper.
        gl->clearInternal(qen::Float4(0, 0, 0, 1));
        sheet->forwardRender(gl.get());
        gl->stop();
        return context.readPixels();
    }
};

TEST_F(StructuredReportPicture, ReportSheet) {
    // Both themes are drawn on the same view, so draw sets every theme value it relies on each
    // time instead of building on the previous round.
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        const qen::test::RGBAPicture picture = draw(tablet);
        EXPECT_TRUE(qen::test::matchesGolden(tablet ? "report_sheet_tablet" : "report_sheet_phone", picture));
        // The grey backdrop at the view's corner, the white paper inside.
        EXPECT_TRUE(
            qen::test::pixelNear(picture.pixel(1, 1), qen::test::colorBytes(qen::ColorPreset::Gray), 2));
        // Read after drawing, so it belongs to the layout in the picture. The sample lies 3 pixels
        // inside the paper's lower left corner, in the margin that the text leaves free.
        const qen::Rect paper = view->getStructuredReportGadget()->getPaperRect();
        EXPECT_TRUE(
            qen::test::pixelNear(picture.pixel(int(paper.leftTop.x) + 3, int(paper.rightBottom.y) - 3),
                                 qen::test::colorBytes(qen::ColorPreset::White), 8));
    }
}

} // namespace
} // namespace structured_report_display_test
