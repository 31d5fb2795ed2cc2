// The annotation list window over the shell with the phantom in a transversal view: rows in the
// item's order with their plane texts, icons and literal names; an empty list without an item;
// taps through the real input path (SDL mouse events into the shell's frame) on the phone and the
// tablet theme; the edit buttons, deleting and renaming (the name repaired and cut, an empty one
// kept); the keyboard dismissed under the rename dialog; rows the item no longer holds; and the
// rebuild after the active view changed; and the picture of the rows, the selected one in Primary.
#include "pellix-client/qenAnnotationList.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/types/qenObject.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetAnnotEdit.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "pellix-client/qenViewFixture.h"
#include "repo/qenDatum.h"
#include "support/qenGoldenImage.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenWidgetTheme.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace annotation_list_test {
namespace {

using qen::AnnotationList;
using qen::AnnotNode;
using qen::DatumExtAnno;
using qen::Float2;
using qen::GadgetTreeListNode;
using qen::SmartPointer;

// Gives the translated text, or an empty string when the lookup returns null, because building a
// std::string from a null pointer is undefined.
std::string tr(const char* key) {
    const char* text = qen::Object::tr(key);
    return text ? text : "";
}

class AnnotationListTest : public qen::test::ShellInputSteps<qen::test::ViewTest> {
protected:
    // A fatal failure in the base SetUp returns only from that function, so it is asked for again
    // here before the shell, the theme and the view are used.
    void SetUp() override {
        now = 5000;
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        qen::Theme* theme = system().getTheme();
        font = qen::test::useTestTextFont(theme);
        theme->m_sizeA = 20;
        theme->m_sizeB = 8;
        theme->m_sizeC = 40;
        theme->m_sizeD = 8;
        list = shell->getAnnotationList();
        // The inbox would lie over the list.
        shell->getPatientList()->getGUI()->setActive(false);
        datum = phantom();
        view->setDatum(datum, defaults());
    }
    // Puts the annotation straight into the item's own list and tells the list window nothing, so
    // a test must have the rows rebuilt afterwards. The returned pointer is borrowed: the item's
    // list holds the reference. The slice counts from 0, while a row shows it counted from 1.
    static DatumExtAnno* annotate(qen::Datum* on, DatumExtAnno::Type type, const char* name, int slice,
                                  int viewMode = 0) {
        SmartPointer<DatumExtAnno> a(new DatumExtAnno(type));
        a->name = name;
        a->slicePosition = slice;
        a->viewMode = viewMode;
        on->ext->annotations.push_back(a);
        return a.get();
    }
    // Reads the rows out of the tree's active node, and gives none when there is no such node. A
    // child of another kind comes out as nullptr, so the size still counts it. The pointers belong
    // to the tree; fetch them again after a rebuild instead of keeping them.
    std::vector<AnnotNode*> rows() {
        std::vector<AnnotNode*> out;
        GadgetTreeListNode* active = list->getTreeList()->getActiveNode();
        if (active)
            for (const auto& n : active->m_nodes)
                out.push_back(dynamic_cast<AnnotNode*>(n.get()));
        return out;
    }
    // Finds a row by the annotation's address, not its name, so equal names are no trouble. Gives
    // nullptr when no row shows the annotation.
    AnnotNode* rowOf(const DatumExtAnno* a) {
        for (AnnotNode* r : rows())
            if (r && r->getAnnotation() == a)
                return r;
        return nullptr;
    }
    // Marks add up: mark({a}) followed by mark({c}) leaves both rows marked unless a rebuild came
    // between. Each annotation must have a row, since the result of rowOf is used unchecked.
    void mark(std::initializer_list<const DatumExtAnno*> annotations) {
        for (const DatumExtAnno* a : annotations)
            rowOf(a)->m_marked = true;
        // Setting m_marked directly notifies nobody, so the signal is sent by hand before the list
        // is updated.
        list->getTreeList()->signalMarksChanged.send();
        list->updateList();
    }
    // Opens the window as a phone or a tablet would and runs 40 passes before checking it. The
    // theme flag and the side panel flag must both be set before activate. The assertion at the
    // end leaves only this helper, not the calling test.
    void open(bool tablet) {
        system().getTheme()->m_tablet = tablet;
        // The window's mode follows the theme at construction.
        list->getTreeList()->m_sidePanel = tablet;
        list->activate();
        for (int i = 0; i < 40; ++i)
            frame({});
        ASSERT_TRUE(list->getTreeList()->isActive());
    }
    // Sends press and release in separate passes, as a real tap arrives. The long wait before the
    // press keeps two clicks in a row from counting as a double click; the short one before the
    // release keeps the pair a tap.
    void click(Float2 p) {
        frame({mouseButton(SDL_MOUSEBUTTONDOWN, p)}, 600);
        frame({mouseButton(SDL_MOUSEBUTTONUP, p)}, 40);
    }
    static Float2 centre(const qen::Rect& r) {
        return Float2((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
    }
    qen::AnnotationController* controller() { return view->getAnnotationController(); }

    // Holds a reference to the test font for as long as the fixture lives.
    SmartPointer<qen::BitmapFont> font;
    AnnotationList* list = nullptr;
    qen::Datum* datum = nullptr;
};

TEST_F(AnnotationListTest, RowsFollowTheItemsOrderWithPlaneTextsIconsAndLiteralNames) {
    // The slices 9, 0, 4 and the mixed kinds are in no sorted order, so rows sorted by slice or
    // kind would fail the comparison below.
    annotate(datum, DatumExtAnno::Angle, "first", 9);
    // The name looks like text markup on purpose: the braces must reach the row as typed, which
    // needs the plain parser checked below.
    annotate(datum, DatumExtAnno::Note, "{b}second", 0);
    annotate(datum, DatumExtAnno::RegionOfInterest, "third", 4);
    list->activate();
    list->updateList();
    const std::vector<AnnotNode*> r = rows();
    // Fatal, because the loop below indexes the expected table with the row's number.
    ASSERT_EQ(r.size(), 3u);
    const struct {
        const char* name;
        int slice;
        const char* icon;
    } expected[] = {{"first", 10, "icon-angle.png"},
                    {"{b}second", 1, "icon-note.png"},
                    {"third", 5, "icon-circle-outline.png"}};
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        ASSERT_NE(r[i], nullptr);
        EXPECT_EQ(r[i]->m_d->m_nameActor->getText(), expected[i].name) << "shown as typed";
        EXPECT_EQ(r[i]->m_d->m_nameActor->getParser(), qen::TextActor::ParserPlain);
        // The shown number is the stored position plus one: position 9 reads as slice 10, and
        // position 0 as slice 1.
        EXPECT_EQ(r[i]->m_d->m_planeActor->getText(),
                  "XY, " + tr("slice") + ": " + std::to_string(expected[i].slice));
        // Compares sprite addresses, so it relies on getSprite handing out the same object for the
        // same file name.
        EXPECT_EQ(r[i]->m_d->m_icon->m_sprite.get(), system().getSprite(expected[i].icon));
    }
    EXPECT_STREQ(r[0]->getDynamicClassName(), "AnnotNode");
    EXPECT_STREQ(r[0]->m_d->getDynamicClassName(), "AnnotNodePrivate");
    EXPECT_STREQ(list->getDynamicClassName(), "AnnotationList");
    EXPECT_EQ(list->getTreeList()->getActiveNode()->getTitleText(), tr("annotation-list"));
    // updateList has done the pending rebuild and cleared the flag; later tests read this flag to
    // see whether a slot asked for a new one.
    EXPECT_FALSE(list->m_rebuildPending);
}

TEST(AnnotNodeTexts, PlaneTextAndIconByKind) {
    const std::string slice = qen::Object::tr("slice") ? qen::Object::tr("slice") : "";
    // Modes 0, 1 and 2 name a plane. 3, 7 and -1 lie outside them and leave the plane's name
    // empty, while the comma and the slice stay: mode -1 at position 2 gives a text that starts
    // with the comma and ends in 3.
    const struct {
        int viewMode, slicePosition;
        std::string text;
    } planes[] = {
        {0, 0, "XY, " + slice + ": 1"}, {1, 0, "XZ, " + slice + ": 1"}, {2, 6, "YZ, " + slice + ": 7"},
        {3, 0, ", " + slice + ": 1"},   {7, 0, ", " + slice + ": 1"},   {-1, 2, ", " + slice + ": 3"},
    };
    for (const auto& p : planes)
        EXPECT_EQ(AnnotNode::planeText(p.viewMode, p.slicePosition), p.text) << p.viewMode;
    // Indexed by the annotation type's number. The entries at both ends, 0 and 8, have no icon and
    // check the values just outside the seven kinds that have one.
    const char* icons[] = {
        nullptr,          "icon-note.png",           "icon-measure.png",      "icon-annot-arrow.png",
        "icon-angle.png", "icon-circle-outline.png", "icon-remote-angle.png", "icon-length-ratio.png",
        nullptr};
    for (int type = 0; type < 9; ++type) {
        const char* icon = AnnotNode::iconSprite(type);
        // Null becomes an empty string on both sides, so that a missing icon can be compared and
        // printed like a name.
        EXPECT_EQ(icon ? std::string(icon) : "", icons[type] ? std::string(icons[type]) : "") << type;
    }
}

TEST_F(AnnotationListTest, NoItemGivesAnEmptyList) {
    annotate(datum, DatumExtAnno::Note, "gone with the item", 0);
    // The annotation stays in the item; only the view lets go of the item. The rows must therefore
    // come from what the view shows now.
    view->setDatum(nullptr, defaults());
    list->activate();
    list->updateList();
    EXPECT_TRUE(rows().empty());
}

TEST_F(AnnotationListTest, ATapOnAPhoneSelectsMovesToTheSliceAndCloses) {
    annotate(datum, DatumExtAnno::Measurement, "near", 2);
    DatumExtAnno* far = annotate(datum, DatumExtAnno::Arrow, "far", 9);
    open(false);
    AnnotNode* row = rowOf(far);
    ASSERT_NE(row, nullptr);
    // Goes through the shell's input path instead of calling slotSelect, so the row's bounds and
    // the handling of touches are tested too.
    click(centre(row->getBounds()));
    EXPECT_EQ(controller()->selected.get(), far);
    // The window's slice position counts from 0 like the annotation's, so this is 9 and not the 10
    // that the row shows.
    EXPECT_EQ(view->getRenderWindow()->kovaGetCurrentSlicePosition(), 9);
    EXPECT_FALSE(list->getTreeList()->isActive());
}

TEST_F(AnnotationListTest, OnATabletTheWindowStaysAndTheSelectedRowIsPrimary) {
    DatumExtAnno* near = annotate(datum, DatumExtAnno::Measurement, "near", 2);
    DatumExtAnno* far = annotate(datum, DatumExtAnno::Arrow, "far", 9);
    open(true);
    click(centre(rowOf(far)->getBounds()));
    EXPECT_EQ(controller()->selected.get(), far);
    EXPECT_EQ(view->getRenderWindow()->kovaGetCurrentSlicePosition(), 9);
    EXPECT_TRUE(list->getTreeList()->isActive());
    // One more pass after the tap before the colours are read. The rows are then looked up again,
    // not kept from before the click.
    frame({});
    const qen::AnnotNodePrivate* chosen = rowOf(far)->m_d.get();
    const qen::AnnotNodePrivate* other = rowOf(near)->m_d.get();
    EXPECT_EQ(chosen->m_nameActor->m_color, qen::ColorPreset::Primary);
    EXPECT_EQ(chosen->m_icon->m_color, qen::ColorPreset::Primary);
    EXPECT_EQ(other->m_nameActor->m_color, qen::ColorPreset::White);
    EXPECT_EQ(other->m_icon->m_color, qen::ColorPreset::White);
}

// Delete needs at least one marked row, rename exactly one. The unmarked b between the two marked
// rows must survive.
TEST_F(AnnotationListTest, TwoMarkedRowsEnableDeleteNotRenameAndDeleteRemovesBoth) {
    DatumExtAnno* a = annotate(datum, DatumExtAnno::Note, "a", 0);
    DatumExtAnno* b = annotate(datum, DatumExtAnno::Angle, "b", 1);
    DatumExtAnno* c = annotate(datum, DatumExtAnno::Arrow, "c", 2);
    list->activate();
    list->updateList();
    EXPECT_FALSE(list->getDeleteButton()->isActive());
    EXPECT_FALSE(list->getRenameButton()->isActive());
    mark({a});
    EXPECT_TRUE(list->getDeleteButton()->isActive());
    EXPECT_TRUE(list->getRenameButton()->isActive());
    // Adds c to the mark already on a, which makes two: delete stays enabled and rename goes off.
    mark({c});
    EXPECT_TRUE(list->getDeleteButton()->isActive());
    EXPECT_FALSE(list->getRenameButton()->isActive());

    list->getTreeList()->setEditMode(true);
    // setEditMode clears every mark: marked again inside edit mode.
    mark({a, c});
    list->slotDelete();
    // The item loses the annotations at once, but the rows follow only at the next updateList;
    // until then the pending flag is set.
    ASSERT_EQ(datum->ext->annotations.size(), 1u);
    EXPECT_EQ(datum->ext->annotations.front().get(), b);
    EXPECT_FALSE(list->getTreeList()->m_editColor.wantsOpaque()) << "edit mode left";
    EXPECT_TRUE(list->m_rebuildPending);
    list->updateList();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0]->getAnnotation(), b);
    // The rebuilt row carries no mark, so there is nothing left to delete.
    EXPECT_FALSE(list->getDeleteButton()->isActive());
}

// The cases share one annotation and build on each other: "aorta" from the first is what the
// cancelled and the dismissed rename must leave in place. An empty text confirmed with ok is
// stored as an empty name, so that case comes last.
TEST_F(AnnotationListTest, RenameReplacesTheNameOnOkAndKeepsItOtherwise) {
    qen::test::KeyboardRecorder keyboard;
    DatumExtAnno* a = annotate(datum, DatumExtAnno::Measurement, "Measurement 1", 3);
    qen::GadgetAnnotEdit* dialog = list->getRenameDialog();
    const struct {
        const char* what;
        const char* typed;
        int close; // 0 ok, 1 cancel, 2 the keyboard dismissed
        const char* after;
    } cases[] = {
        {"ok", "aorta", 0, "aorta"},
        {"cancel", "ignored", 1, "aorta"},
        {"dismissed", "ignored too", 2, "aorta"},
        {"empty", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, since the annotation's name changes within the case. The field has to open with
        // the name as it was.
        const std::string before = a->name;
        list->activate();
        list->updateList();
        // Needed in each round, because opening the dialog asks for a rebuild and the rebuild
        // drops the marks.
        mark({a});
        list->slotRename();
        ASSERT_TRUE(dialog->isActive());
        EXPECT_EQ(dialog->getNameField()->m_content, before);
        EXPECT_EQ(dialog->m_okButton->m_text->getText(), tr("ok"));
        EXPECT_TRUE(keyboard.visible);
        EXPECT_TRUE(list->m_rebuildPending) << "the marks go";
        keyboard.type(c.typed);
        if (c.close == 0)
            dialog->slotOk();
        else if (c.close == 1)
            dialog->slotCancel();
        else {
            // Hides the keyboard from outside the dialog, then runs one pass in which the dialog
            // can react. It must close without taking over the typed text.
            system().hideKeyboard(nullptr);
            frame({});
        }
        EXPECT_FALSE(dialog->isActive());
        EXPECT_EQ(a->name, c.after);
        list->updateList();
        EXPECT_EQ(rowOf(a)->m_d->m_nameActor->getText(), c.after);
    }
}

TEST_F(AnnotationListTest, RenameNeedsExactlyOneMarkedRow) {
    DatumExtAnno* a = annotate(datum, DatumExtAnno::Note, "a", 0);
    DatumExtAnno* b = annotate(datum, DatumExtAnno::Note, "b", 0);
    list->activate();
    list->updateList();
    list->slotRename();
    EXPECT_FALSE(list->getRenameDialog()->isActive()) << "none marked";
    mark({a, b});
    // Cleared by hand so that the flag seen below can only come from slotRename, which asks for a
    // rebuild even when it opens no dialog.
    list->m_rebuildPending = false;
    list->slotRename();
    EXPECT_FALSE(list->getRenameDialog()->isActive()) << "two marked";
    EXPECT_TRUE(list->m_rebuildPending);
}

// The limit is 1024 bytes, not characters. 1023 letters plus a two-byte umlaut make 1025 bytes;
// cutting at 1024 would split the umlaut, so it goes whole and 1023 bytes remain. With 1022
// letters it ends exactly at the limit and stays.
TEST_F(AnnotationListTest, ATypedNameIsRepairedAndCutAtACharacter) {
    const std::string umlaut = "\xC3\xA4";
    const struct {
        const char* what;
        std::string typed, stored;
    } cases[] = {
        {"short", "left", "left"},
        {"1024 bytes", std::string(1024, 'n'), std::string(1024, 'n')},
        {"1025 bytes", std::string(1025, 'n'), std::string(1024, 'n')},
        {"a letter across the limit", std::string(1023, 'n') + umlaut, std::string(1023, 'n')},
        {"a letter ending at the limit", std::string(1022, 'n') + umlaut, std::string(1022, 'n') + umlaut},
        {"a stray byte",
         "a\xFF"
         "b",
         qen::String("a\xFF"
                     "b")
             .utf8_fix()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qen::String stored = AnnotationList::cleanName(c.typed);
        EXPECT_EQ(stored, c.stored);
        // Repairing valid text changes nothing, so equality here shows that neither the repair nor
        // the cut left a broken character behind.
        EXPECT_EQ(stored, stored.utf8_fix()) << "valid UTF-8";
    }
    // Through the dialog: a text that reached the field behind its repair is cleaned on ok.
    DatumExtAnno* a = annotate(datum, DatumExtAnno::Note, "a", 0);
    list->activate();
    list->updateList();
    mark({a});
    list->slotRename();
    // Written into the field directly, past its input handling, so only the cleaning on ok can
    // bring the 1030 bytes down to 1024.
    list->getRenameDialog()->getNameField()->m_content = std::string(1030, 'x');
    list->getRenameDialog()->slotOk();
    EXPECT_EQ(a->name, std::string(1024, 'x'));
}

TEST_F(AnnotationListTest, RowsTheItemNoLongerHoldsDoNothingAndRebuild) {
    DatumExtAnno* kept = annotate(datum, DatumExtAnno::Note, "kept", 0);
    DatumExtAnno* taken = annotate(datum, DatumExtAnno::Note, "taken", 5);
    // On a phone a successful tap closes the window, which is what gives the check that it stays
    // open its meaning.
    system().getTheme()->m_tablet = false;
    list->activate();
    list->updateList();
    AnnotNode* stale = rowOf(taken);
    // A presentation state takes the annotation out of the item behind the list's back.
    datum->ext->annotations.remove_if(
        [taken](const SmartPointer<DatumExtAnno>& each) { return each.get() == taken; });
    // From here on the removed annotation is only compared by address, never read through this
    // pointer.
    ASSERT_EQ(stale->getAnnotation(), taken) << "the row still holds it";

    list->slotSelect(stale);
    EXPECT_EQ(controller()->selected.get(), nullptr);
    EXPECT_TRUE(list->getTreeList()->isActive()) << "a tap on nothing closes nothing";
    EXPECT_TRUE(list->m_rebuildPending);

    // Reset so that the second check of the flag speaks for slotDelete alone and not for the tap
    // before it.
    list->m_rebuildPending = false;
    stale->m_marked = true;
    // Leaves the stale row as the only marked one, so a delete that goes by position instead of
    // identity would show up as the loss of "kept".
    rowOf(kept)->m_marked = false;
    list->slotDelete();
    ASSERT_EQ(datum->ext->annotations.size(), 1u);
    EXPECT_EQ(datum->ext->annotations.front().get(), kept);
    EXPECT_TRUE(list->m_rebuildPending);
    list->updateList();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(AnnotationListTest, SwitchingTheActiveViewRebuildsAtTheNextDraw) {
    annotate(datum, DatumExtAnno::Note, "first view", 0);
    open(false);
    ASSERT_EQ(rows().size(), 1u);
    qen::View* second = addView();
    qen::Datum* other = phantom({}, 2);
    second->setDatum(other, defaults());
    // Two annotations against one in the first view, so the number of rows alone tells which item
    // the list shows.
    annotate(other, DatumExtAnno::Note, "x", 1);
    annotate(other, DatumExtAnno::Angle, "y", 2);
    shell->setActiveView(second);
    EXPECT_EQ(rows().size(), 1u) << "not before the list's next pass";
    frame({});
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[1]->getAnnotation()->name, "y");
    // Puts the fixture's own view back as the active one before the test ends.
    shell->setActiveView(view);
}

TEST_F(AnnotationListTest, WithoutAnActiveViewTapsDoNothing) {
    DatumExtAnno* a = annotate(datum, DatumExtAnno::Note, "a", 7);
    system().getTheme()->m_tablet = false;
    list->activate();
    list->updateList();
    AnnotNode* row = rowOf(a);
    // The row fetched above stays usable through the switches of view because no pass and no
    // updateList runs in between; either could rebuild the rows and leave the pointer dangling.
    shell->setActiveView(nullptr);
    list->slotSelect(row);
    list->slotSelectDouble(row);
    EXPECT_TRUE(list->getTreeList()->isActive());
    shell->setActiveView(view);
    EXPECT_EQ(controller()->selected.get(), nullptr);
    // With the view back, the same call on the same row closes the window, so the earlier calls
    // did nothing for want of a view and not because of the row.
    list->slotSelectDouble(row);
    EXPECT_FALSE(list->getTreeList()->isActive());
}

// ------------------------------------------------------------------------------------------------
// The picture

class AnnotationListPicture : public qen::test::ViewDrawingTest {
protected:
    // Whether a pixel inside r lies within tolerance of the colour.
    static bool anyPixelNear(const qen::test::RGBAPicture& picture, const qen::Rect& r,
                             const qen::test::RGBA& colour, int tolerance) {
        // The bounds are truncated to whole pixels, and the right and bottom edges are left out.
        // Nothing is clipped to the picture, so r must lie inside it. An empty r gives false, so a
        // check for an absent colour means something only beside one for a present colour.
        for (int y = int(r.leftTop.y); y < int(r.rightBottom.y); ++y)
            for (int x = int(r.leftTop.x); x < int(r.rightBottom.x); ++x)
                if (qen::test::largestDifference(picture.pixel(x, y), colour, 3) <= tolerance)
                    return true;
        return false;
    }
    // The generated fonts and the sizes of a phone; the phantom in the view.
    qen::Datum* showPhantom() {
        qen::test::useGeneratedFonts(system());
        qen::test::setWidgetTheme(system().getTheme(), {20, 8, 8, 10, 0, 24, 1});
        system().getTheme()->m_sizeC = 40;
        system().getTheme()->m_tablet = false;
        qen::Datum* datum = phantom();
        view->setDatum(datum, defaults());
        view->getRenderWindow()->onTimer(1);
        return datum;
    }
    // The list window over the whole target, its rows rebuilt, and drawn.
    qen::test::RGBAPicture drawList() {
        // The tests change the item behind the list's back, so the rebuild has to be asked for.
        // Row pointers taken before this call must not be used after it.
        shell->getAnnotationList()->markForRefresh();
        return drawListWindow(shell->getAnnotationList()->getTreeList());
    }
};

TEST_F(AnnotationListPicture, RowsWithTheSelectedOneInPrimary) {
    qen::Datum* datum = showPhantom();
    const struct {
        DatumExtAnno::Type type;
        const char* name;
        int slice;
    } made[] = {{DatumExtAnno::Note, "Note 1", 0},
                {DatumExtAnno::Note, "{b}aorta", 4},
                {DatumExtAnno::Angle, "Angle 1", 9}};
    std::vector<DatumExtAnno*> annotations;
    for (const auto& m : made) {
        SmartPointer<DatumExtAnno> a(new DatumExtAnno(m.type));
        a->name = m.name;
        a->slicePosition = m.slice;
        datum->ext->annotations.push_back(a);
        annotations.push_back(a.get());
    }
    view->getAnnotationController()->select(annotations[1]);

    const qen::test::RGBAPicture picture = drawList();
    // Not fatal: the colour checks below still run when the picture differs, and help tell a wrong
    // tint from a change elsewhere.
    EXPECT_TRUE(qen::test::matchesGolden("annotation_list_rows", picture));
    qen::GadgetTreeList* tree = shell->getAnnotationList()->getTreeList();

    // The selected note's icon is tinted Primary; the other note's stays white.
    GadgetTreeListNode* root = tree->getActiveNode();
    ASSERT_EQ(root->m_nodes.size(), 3u);
    const qen::Rect selectedIcon = dynamic_cast<AnnotNode*>(root->m_nodes[1].get())->m_d->m_icon->m_bounds;
    const qen::Rect otherIcon = dynamic_cast<AnnotNode*>(root->m_nodes[0].get())->m_d->m_icon->m_bounds;
    const qen::test::RGBA primary = qen::test::colorBytes(qen::ColorPreset::Primary);
    const qen::test::RGBA white = qen::test::colorBytes(qen::ColorPreset::White);
    // Each icon is checked for its own colour and for the absence of the other's, so a half-tinted
    // icon fails as well.
    EXPECT_TRUE(anyPixelNear(picture, selectedIcon, primary, 8));
    EXPECT_FALSE(anyPixelNear(picture, selectedIcon, white, 8));
    EXPECT_TRUE(anyPixelNear(picture, otherIcon, white, 8));
    EXPECT_FALSE(anyPixelNear(picture, otherIcon, primary, 8));
}

TEST_F(AnnotationListPicture, ANameWiderThanItsRowScrollsItsEndIntoView) {
    qen::Datum* datum = showPhantom();
    SmartPointer<DatumExtAnno> note(new DatumExtAnno(DatumExtAnno::Note));
    note->name = "Right lower lobe nodule, follow-up in three months with contrast";
    datum->ext->annotations.push_back(note);
    // At the start of the scroll's pause the name begins at its place; well after it, the name
    // has moved on and what was cut at the row's end comes into view.
    system().frameTime = 0;
    const qen::test::RGBAPicture start = drawList();
    GadgetTreeListNode* root = shell->getAnnotationList()->getTreeList()->getActiveNode();
    ASSERT_EQ(root->m_nodes.size(), 1u);
    // Copied by value, because the second drawList rebuilds the rows and the actor read here may
    // be gone by then.
    const qen::Rect name = dynamic_cast<AnnotNode*>(root->m_nodes[0].get())->m_d->m_nameActor->m_bounds;
    system().frameTime = 9000;
    const qen::test::RGBAPicture later = drawList();
    // Counts changes only inside the name's bounds, so movement elsewhere in the window cannot
    // pass for scrolling. More than 50 pixels must change.
    EXPECT_GT(qen::test::changedPixels(start, later, name, 64), 50u)
        << "the name stands still, its end cut off";
}

} // namespace
} // namespace annotation_list_test
