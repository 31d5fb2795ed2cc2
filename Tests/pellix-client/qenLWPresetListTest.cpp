// The level/window preset list: the defaults of a first start and their rows, the delayed save
// (store writes counted), the sync-unsaved signal, deleting everything, moving marked blocks,
// adding from the active view, cancelling and applying the edit dialog, the tool-bar buttons and
// the number parse. Choosing a preset goes through the real input path (SDL mouse events into the
// shell's frame) on the phone and the tablet theme, and its picture is probed in the phantom's
// water.
#include "pellix-client/qenLWPresetList.h"
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaSliceViewTesting.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/db/qenMemoryStore.h"
#include "core/gui/qenTheme.h"
#include "core/types/qenObject.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetLWEdit.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "pellix-client/qenViewFixture.h"
#include "repo/qenDatumExtImage.h"
#include "support/qenGoldenImage.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLogLines.h"
#include "support/qenWidgetTheme.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace lwpreset_list_test {
namespace {

using qen::Float2;
using qen::GadgetTreeListNode;
using qen::LWPresetEntry;
using qen::LWPresetList;
using qen::PresetDefaultNode;
using qen::PresetNode;
using qen::SmartPointer;

// A memory store that counts the preset list's writes (each replaces the subtree first).
class CountingStore : public qen::MemoryStore {
public:
    // Counts first, then forwards, so the store still behaves like a real one and tests can read
    // back what was saved. Tests compare the count between steps: an unchanged number means no
    // save took place.
    void remove(const qen::Item& from, const qen::Item& to) override {
        ++removes;
        MemoryStore::remove(from, to);
    }
    int removes = 0;
};

// Reads the list's entries, not its rows, so it is valid straight after construction, before
// updateList has built any row.
std::vector<std::string> names(const LWPresetList& list) {
    std::vector<std::string> out;
    for (const LWPresetEntry& p : list.getPresets())
        out.push_back(p.presetName);
    return out;
}

// Only for keys that have a text: a std::string must not be built from a null pointer.
std::string tr(const char* key) {
    return qen::Object::tr(key);
}

class PresetListTest : public qen::test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // An ASSERT that fails in the base's SetUp leaves only that function, so the failure has
        // to be asked for here before the system and the shell are used.
        if (HasFatalFailure())
            return;
        // Rows measure their text in the theme's fonts; small sizes, so the tablet's side panel
        // fits the 800 pixels of the fixture.
        qen::Theme* theme = system().getTheme();
        // Kept in a member so that the fixture holds a reference to the font for the whole test.
        font = qen::test::useTestTextFont(theme);
        theme->m_sizeA = 20;
        theme->m_sizeB = 8;
        theme->m_sizeC = 40;
        theme->m_sizeD = 8;
        // A borrowed pointer: the list belongs to the shell. Tests that need a list read afresh
        // from the store build their own.
        list = shell->getLWPresetList();
        // The inbox would lie over the list.
        shell->getPatientList()->getGUI()->setActive(false);
    }
    // The logic's root moved to a counting memory store (the list reads and writes under it).
    CountingStore* countWrites() {
        // The member keeps a reference for the whole test, while the caller gets a plain pointer
        // for reading the count. Call this before the changes whose writes are to be counted.
        counting = new CountingStore;
        logic->m_rootItem.setStore(counting.get());
        return counting.get();
    }
    // A list of its own over presets stored as named (not in the shell's tree).
    SmartPointer<LWPresetList> listOf(std::initializer_list<const char*> stored) {
        // The levels count up from 1 in the order of the names, all with window 100. For A, B, C,
        // D they are 1, 2, 3, 4, so a level still tells where its entry stood after a move.
        qen::List<LWPresetEntry> presets;
        float level = 1;
        for (const char* name : stored)
            presets.emplace_back(level++, 100, name);
        // Written before the list is constructed, because the constructor is what reads the stored
        // presets. updateList afterwards only has to make the rows.
        qen::lwpresets::write(logic->getLWPresetList(), presets);
        SmartPointer<LWPresetList> own(new LWPresetList);
        own->updateList();
        return own;
    }
    // The active node's rows in display order: the default row at index 0, the presets from index
    // 1. The pointers are borrowed from the node, so fetch them anew after an update rather than
    // keeping them.
    static std::vector<GadgetTreeListNode*> rows(LWPresetList& l) {
        std::vector<GadgetTreeListNode*> out;
        for (const auto& n : l.getTreeList()->getActiveNode()->m_nodes)
            out.push_back(n.get());
        return out;
    }
    // Marks the preset rows at the given positions (0 is the first preset, after the default row).
    static void mark(LWPresetList& l, std::initializer_list<int> positions) {
        // Marks add up, since no earlier mark is cleared here: mark {1} followed by mark {3}
        // leaves two rows marked. A position past the last preset would index beyond the vector.
        const std::vector<GadgetTreeListNode*> r = rows(l);
        for (int p : positions)
            r[size_t(p) + 1]->m_marked = true;
        // Setting m_marked directly goes round the list's input handling, so the signal is sent by
        // hand. The update after it lets tests see rows and buttons that match the new marks.
        l.getTreeList()->signalMarksChanged.send();
        l.updateList();
    }
    // Starts at 1 to leave out the default row, so index i here is the same preset as position i
    // in mark().
    static std::vector<bool> marks(LWPresetList& l) {
        std::vector<bool> out;
        const std::vector<GadgetTreeListNode*> r = rows(l);
        for (size_t i = 1; i < r.size(); ++i)
            out.push_back(r[i]->m_marked);
        return out;
    }

    SmartPointer<qen::BitmapFont> font;
    LWPresetList* list = nullptr;
    SmartPointer<CountingStore> counting;
};

TEST_F(PresetListTest, FirstStartShowsTheDefaultsAndWritesNothing) {
    EXPECT_EQ(names(*list), (std::vector<std::string>{tr("bones"), tr("brain"), tr("lungs"), tr("liver"),
                                                      tr("soft-tissue")}));
    // In the order of the names above, as level and window. The lungs' negative level also checks
    // the sign in the row text further down.
    const Float2 expected[] = {{300, 1500}, {42, 155}, {-500, 1500}, {100, 200}, {56, 342}};
    size_t i = 0;
    for (const LWPresetEntry& p : list->getPresets())
        EXPECT_EQ(Float2(p.level, p.window), expected[i++]);

    // The entries exist since construction, but the rows are read only after this update.
    list->updateList();
    const std::vector<GadgetTreeListNode*> r = rows(*list);
    // One default row and five presets. This must be fatal, because the lines below index into the
    // vector.
    ASSERT_EQ(r.size(), 6u);
    EXPECT_NE(dynamic_cast<PresetDefaultNode*>(r[0]), nullptr);
    auto* bones = dynamic_cast<PresetNode*>(r[1]);
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(bones->m_d->m_levelWindowActor->getText(), "L: 300, W: 1500");
    EXPECT_EQ(dynamic_cast<PresetNode*>(r[3])->m_d->m_levelWindowActor->getText(), "L: -500, W: 1500");
    EXPECT_STREQ(bones->getDynamicClassName(), "PresetNode");
    EXPECT_STREQ(bones->m_d->getDynamicClassName(), "PresetNodePrivate");
    EXPECT_EQ(list->getTreeList()->getActiveNode()->getTitleText(), "Level Window");

    // Frames and ticks long after start write nothing until a change.
    for (uint64_t ms = 2000; ms < 8000; ms += 1000) {
        // Six ticks from 2000 to 7000, far longer than the one second after which a change would
        // be saved.
        step(ms);
        list->tick();
    }
    // The defaults live in the list alone. Storing them unasked would turn them into presets of
    // the user's own.
    EXPECT_FALSE(logic->getLWPresetList().exists());
    EXPECT_FALSE(list->isUnsaved());
}

// The last change is at 10600. The ticks at 11000 and 11600 lie 400 and exactly 1000 ms after it
// and write nothing; 11601 is the first past the second and writes once. The change at 10000 alone
// would have been due by 11600, so the silence there shows that a later change restarts the wait.
TEST_F(PresetListTest, ChangesInABurstAreSavedOnceASecondAfterTheLast) {
    CountingStore* store = countWrites();
    step(10000);
    list->slotMoveUp(); // nothing marked: still a change
    step(10600);
    list->slotMoveDown();
    for (uint64_t ms : {11000, 11600}) {
        step(ms);
        list->tick();
    }
    EXPECT_EQ(store->removes, 0);
    step(11601);
    list->tick();
    EXPECT_EQ(store->removes, 1);
    // The save cleared the unsaved state, so a much later tick finds nothing to write.
    step(15000);
    list->tick();
    EXPECT_EQ(store->removes, 1);
    EXPECT_TRUE(logic->getLWPresetList().exists());

    // The sync-unsaved signal writes at once, and only when unsaved.
    list->slotMoveUp();
    // No time has passed since the move, so this write cannot come from the delay. The second
    // signal finds the list saved and leaves the count at 2.
    system().signalSyncUnsaved.send();
    EXPECT_EQ(store->removes, 2);
    system().signalSyncUnsaved.send();
    EXPECT_EQ(store->removes, 2);
}

TEST_F(PresetListTest, DeletingEverythingWritesAnEmptyListAndTheNextStartShowsTheDefaults) {
    countWrites();
    list->updateList();
    // The positions cover all five defaults. The default row is no preset and cannot be marked
    // through this helper.
    mark(*list, {0, 1, 2, 3, 4});
    list->slotDelete();
    EXPECT_TRUE(list->getPresets().empty());
    list->syncUnsaved();
    // An empty list leaves no subtree in the store, which is the same state as before a first
    // start. That is why the new list below comes up with the defaults.
    EXPECT_FALSE(logic->getLWPresetList().exists());
    list->updateList();
    // The running list does not fall back to the defaults: only the default row is left until a
    // new list is constructed.
    EXPECT_EQ(rows(*list).size(), 1u);

    // Stands for the next start: it shares nothing with the old list but the store.
    SmartPointer<LWPresetList> next(new LWPresetList);
    EXPECT_EQ(names(*next), (std::vector<std::string>{tr("bones"), tr("brain"), tr("lungs"), tr("liver"),
                                                      tr("soft-tissue")}));
}

// B and C are marked. Moving up carries A past the whole block, giving B C A D; the second move
// finds the block at the top and changes nothing. Marked rows at the edge must not swap with each
// other, which is what the unchanged second result checks. Moving down mirrors this with D.
TEST_F(PresetListTest, MarkedBlocksMoveOnePlaceKeepingTheirMarks) {
    countWrites();
    struct Case {
        bool up;
        std::vector<std::string> once, twice;
        std::vector<bool> marks;
    };
    const Case cases[] = {
        {true, {"B", "C", "A", "D"}, {"B", "C", "A", "D"}, {true, true, false, false}},
        {false, {"A", "D", "B", "C"}, {"A", "D", "B", "C"}, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.up ? "up" : "down");
        // Clears what the previous case stored, so each direction starts from A B C D.
        logic->getLWPresetList().remove();
        SmartPointer<LWPresetList> own = listOf({"A", "B", "C", "D"});
        mark(*own, {1, 2});
        c.up ? own->slotMoveUp() : own->slotMoveDown();
        // Brings the rows in line with the moved entries. The marks are compared after it because
        // they have to survive the update on the right presets.
        own->updateList();
        EXPECT_EQ(names(*own), c.once);
        EXPECT_EQ(marks(*own), c.marks);
        c.up ? own->slotMoveUp() : own->slotMoveDown();
        own->updateList();
        EXPECT_EQ(names(*own), c.twice);
        EXPECT_EQ(marks(*own), c.marks);
        // Level and window travel with the name.
        EXPECT_EQ(own->getPresets().front().level, c.up ? 2.0f : 1.0f);
    }
}

TEST_F(PresetListTest, RenameNeedsExactlyOneMarkedRow) {
    list->updateList();
    EXPECT_TRUE(list->getNewButton()->isActive());
    EXPECT_FALSE(list->getDeleteButton()->isActive());
    EXPECT_FALSE(list->getRenameButton()->isActive());
    mark(*list, {1});
    EXPECT_TRUE(list->getRenameButton()->isActive());
    EXPECT_TRUE(list->getDeleteButton()->isActive());
    // Adds to the mark at position 1, so two rows are marked now: too many for a rename, still
    // fine for deleting and moving.
    mark(*list, {3});
    EXPECT_FALSE(list->getRenameButton()->isActive());
    EXPECT_TRUE(list->getDeleteButton()->isActive());
    EXPECT_TRUE(list->getMoveUpButton()->isActive());
    EXPECT_TRUE(list->getMoveDownButton()->isActive());
}

TEST_F(PresetListTest, AddingTakesTheViewsLevelAndPositiveWindowAndCancelRemovesIt) {
    // Constructed before the dialog opens, so that it sees the keyboard being shown as well as
    // hidden.
    qen::test::KeyboardRecorder keyboard;
    view->setDatum(phantom(), defaults());
    // A negative window is an inverted image. The preset takes its size only: level 40, window
    // -400 becomes 40 and 400.
    view->getRenderWindow()->kovaSetLevelWindow(Float2(40, -400));
    list->slotAdd();
    ASSERT_EQ(list->getPresets().size(), 6u);
    // A reference into the list's own storage, used only up to the cancel below, which removes
    // this entry.
    const LWPresetEntry& added = list->getPresets().back();
    EXPECT_EQ(added.presetName, tr("new-preset"));
    EXPECT_EQ(Float2(added.level, added.window), Float2(40, 400));
    qen::GadgetLWEdit* dialog = list->getEditDialog();
    EXPECT_TRUE(dialog->isActive());
    EXPECT_TRUE(dialog->m_adding);
    EXPECT_EQ(dialog->getLevelText(), "40");
    EXPECT_EQ(dialog->getWindowText(), "400");
    EXPECT_TRUE(keyboard.visible);
    EXPECT_TRUE(list->isUnsaved());

    // While m_adding is set, cancelling takes the new entry back out, from six presets to five.
    // After a rename, cancelling leaves the number as it is.
    dialog->slotCancel();
    EXPECT_EQ(list->getPresets().size(), 5u);
    EXPECT_FALSE(keyboard.visible);
}

TEST_F(PresetListTest, CancelledRenameKeepsTheValuesAndAppliedRenameParsesThem) {
    list->updateList();
    mark(*list, {0});
    list->slotRename();
    qen::GadgetLWEdit* dialog = list->getEditDialog();
    ASSERT_TRUE(dialog->isActive());
    EXPECT_FALSE(dialog->m_adding);
    EXPECT_EQ(dialog->getNameText(), tr("bones"));
    EXPECT_EQ(dialog->getLevelText(), "300");
    // Typed text stays in the dialog's fields until slotOk, so cancelling has nothing to undo in
    // the preset.
    dialog->setFieldTexts("cortex", "12,5", "  7x");
    dialog->slotCancel();
    EXPECT_EQ(list->getPresets().front().presetName, tr("bones"));
    EXPECT_EQ(list->getPresets().size(), 5u);

    // Exactly one row is marked after this whether or not the cancel kept the first mark, which is
    // what the rename needs.
    mark(*list, {0});
    list->slotRename();
    dialog->setFieldTexts("cortex", "12,5", "2000");
    // Edit mode is switched on here so that the check below can show that applying the dialog ends
    // it.
    list->getTreeList()->setEditMode(true);
    dialog->slotOk();
    const LWPresetEntry& renamed = list->getPresets().front();
    EXPECT_EQ(renamed.presetName, "cortex");
    EXPECT_EQ(Float2(renamed.level, renamed.window), Float2(12.5f, 2000));
    EXPECT_FALSE(list->getTreeList()->m_editColor.wantsOpaque());
    list->updateList();
    // The row shows whole numbers while the preset keeps 12.5. Cutting off and rounding half to
    // even both give 12, so this pins down neither.
    EXPECT_EQ(dynamic_cast<PresetNode*>(rows(*list)[1])->m_d->m_levelWindowActor->getText(),
              "L: 12, W: 2000");
}

TEST_F(PresetListTest, AFailedApplyShowsTheMessageAndReopensTheDialogWithTheTypedValues) {
    view->setDatum(phantom(), defaults());
    list->slotAdd();
    qen::GadgetLWEdit* dialog = list->getEditDialog();
    // 101 bytes, a length the dialog refuses. The number fields are valid, so the message can only
    // be about the name.
    const std::string longName(101, 'n');
    dialog->setFieldTexts(longName.c_str(), "1", "2");
    dialog->slotOk();
    qen::GadgetDialog* messages = shell->getMessageDialog();
    EXPECT_TRUE(messages->isActive());
    EXPECT_EQ(messages->dialogLayout, 5);
    EXPECT_EQ(messages->messageText->getText(), tr("invalid-preset-name"));
    EXPECT_TRUE(dialog->isActive());
    EXPECT_EQ(dialog->getNameText(), longName);
    // The refused values never reach the entry: it stays in the list under its first name while
    // the dialog is open again for correcting them.
    EXPECT_EQ(list->getPresets().back().presetName, tr("new-preset"));
}

TEST_F(PresetListTest, NamesAreEscapedAndCutAtACharacterForTheRow) {
    // 99 bytes, then a two-byte letter that would end at byte 101, then a markup brace.
    std::string name(99, 'a');
    // The brace ends the escape, since it is no hex digit. The letter takes bytes 100 and 101, so
    // a cut at 100 bytes would split it; the row drops it whole and shows the 99 letters before
    // it. The markup behind it is gone too, so the second preset checks the escaping.
    name += "\xC3\xA4{color:red}";
    SmartPointer<LWPresetList> own = listOf({name.c_str(), "{b}"});
    const std::vector<GadgetTreeListNode*> r = rows(*own);
    EXPECT_EQ(dynamic_cast<PresetNode*>(r[1])->m_d->m_nameActor->getText(), std::string(99, 'a'));
    EXPECT_EQ(dynamic_cast<PresetNode*>(r[2])->m_d->m_nameActor->getText(), "{!b}");
    // Stored as typed.
    EXPECT_EQ(own->getPresets().front().presetName, name);
}

TEST_F(PresetListTest, NonFinitePresetsAreAppliedAsZero) {
    view->setDatum(phantom(), defaults());
    // Has to exist before the parse to catch its warning. 1e999 is too large for a float; it comes
    // back as 0 with one line in the log.
    qen::test::LogLines log;
    // A value that reached the list past the store's reading (the dialog's parse can give one).
    EXPECT_EQ(LWPresetList::parseNumber("1e999"), 0.0f);
    EXPECT_EQ(log.count(qen::logging::Warning, "no finite number"), 1);
}

// A single comma is read as the decimal point, so "12,5" gives 12.5. With two commas, "1,2,3" ends
// at the first and gives 1. Leading blanks and trailing letters do no harm, text without a number
// gives 0, and so do values that are not finite.
TEST(LWPresetListParse, ReadsTheLeadingNumberWithOneCommaAsThePoint) {
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"12,5", 12.5f}, {"-0,25", -0.25f}, {"  7x", 7},   {"", 0},         {"abc", 0},
        {"-500", -500},  {"1500", 1500},    {"1,2,3", 1},  {"1.5,2", 1.5f}, {"\t42", 42},
        {"1e3", 1000},   {"1e999", 0},      {"-1e999", 0}, {"nan", 0},      {"+3", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Exact comparison is fine: every expected value, such as 12.5 or -0.25, has an exact
        // float form.
        EXPECT_EQ(LWPresetList::parseNumber(c.text), c.value);
    }
}

// ------------------------------------------------------------------------------------------------
// Choosing through the input path

class PresetApply : public qen::test::ShellInputSteps<PresetListTest> {
protected:
    void SetUp() override {
        // Set ahead of the base's SetUp, so the clock already has its start value when the set-up
        // runs.
        now = 5000;
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        datum = phantom();
        datum->ext->image->minScalar = -1000;
        datum->ext->image->maxScalar = 700;
        view->setDatum(datum, defaults());
        // A pair that no preset and no button gives, so any expected value found later must come
        // from the click.
        view->getRenderWindow()->kovaSetLevelWindow(Float2(1, 2));
    }
    static SDL_Event button(Uint32 type, Float2 p) { return mouseButton(type, p); }
    // Press and release go into separate frames, as real input would arrive. The long step of 600
    // at the press keeps it apart from an earlier click, so two calls in a row are two single
    // taps.
    void click(Float2 p) {
        frame({button(SDL_MOUSEBUTTONDOWN, p)}, 600);
        frame({button(SDL_MOUSEBUTTONUP, p)}, 40);
    }
    // The second press comes with a step of 60 instead of the 600 of a fresh click, which makes
    // the pair a double tap.
    void doubleClick(Float2 p) {
        frame({button(SDL_MOUSEBUTTONDOWN, p)}, 600);
        frame({button(SDL_MOUSEBUTTONUP, p)}, 40);
        frame({button(SDL_MOUSEBUTTONDOWN, p)}, 60);
        frame({button(SDL_MOUSEBUTTONUP, p)}, 40);
    }
    // Opens the list on the theme and lets it settle on screen.
    void open(bool tablet) {
        system().getTheme()->m_tablet = tablet;
        // The window's mode follows the theme at construction: the list is built anew for it.
        list->getTreeList()->m_sidePanel = tablet;
        list->activate();
        // Clicks are aimed at bounds read after this call, so the window must have stopped moving
        // first.
        for (int i = 0; i < 40; ++i)
            frame({});
        // A failure here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(list->getTreeList()->isActive());
    }
    static Float2 centre(const qen::Rect& r) {
        return Float2((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
    }
    // Searches by the stored name, not the row's escaped and shortened text. The cast skips the
    // default row, and a missing name gives null.
    PresetNode* row(const std::string& name) {
        for (GadgetTreeListNode* n : rows(*list))
            if (auto* p = dynamic_cast<PresetNode*>(n); p && p->m_d->m_preset->presetName == name)
                return p;
        return nullptr;
    }
    PresetDefaultNode* defaultRow() { return dynamic_cast<PresetDefaultNode*>(rows(*list).front()); }
    Float2 levelWindow() { return view->getRenderWindow()->kovaGetLevelWindow(); }

    qen::Datum* datum = nullptr;
};

TEST_F(PresetApply, ATapOnAPhoneAppliesAndCloses) {
    open(false);
    PresetNode* lungs = row(tr("lungs"));
    ASSERT_NE(lungs, nullptr);
    click(centre(lungs->getBounds()));
    EXPECT_EQ(levelWindow(), Float2(-500, 1500));
    EXPECT_FALSE(list->getTreeList()->isActive());

    // The tap closed the window, so it is opened again. The level and window still hold the lungs'
    // values, so the next check shows a real change.
    open(false);
    click(centre(defaultRow()->m_dicomButton->getBounds()));
    EXPECT_EQ(levelWindow(), Float2(40, 400));
    EXPECT_FALSE(list->getTreeList()->isActive());
}

// The same taps as on the phone, but the side panel stays open after each single one. For the
// double tap, the preset must be applied and the window closed as well.
TEST_F(PresetApply, OnATabletTheWindowStaysAndADoubleTapClosesIt) {
    open(true);
    click(centre(row(tr("lungs"))->getBounds()));
    EXPECT_EQ(levelWindow(), Float2(-500, 1500));
    EXPECT_TRUE(list->getTreeList()->isActive());

    click(centre(defaultRow()->m_dicomButton->getBounds()));
    EXPECT_EQ(levelWindow(), Float2(40, 400));
    EXPECT_TRUE(list->getTreeList()->isActive());

    doubleClick(centre(row(tr("brain"))->getBounds()));
    EXPECT_EQ(levelWindow(), Float2(42, 155));
    EXPECT_FALSE(list->getTreeList()->isActive());
}

TEST_F(PresetApply, DefaultRowSplitsIntoThreeColumns) {
    open(false);
    PresetDefaultNode* d = defaultRow();
    const qen::Theme* t = system().getTheme();
    const float D = float(t->m_sizeD);
    const qen::Rect b = d->getBounds();
    EXPECT_EQ(b.height(), float(t->m_sizeC + 2 * t->m_sizeD));
    // An example with D 8 and a row 316 wide: a third is 100. The left button runs from 8 to 104,
    // the middle from 112 to 204, the right from 212 to 308. The outer two are 96 wide and the
    // middle 92, with gaps of D everywhere. The height is 40 + 2 * 8 = 56.
    const float third = (b.width() - 2 * D) / 3;
    const qen::Rect dicom = d->m_dicomButton->getBounds(), full = d->m_fullButton->getBounds(),
                    invert = d->m_invertButton->getBounds();
    EXPECT_FLOAT_EQ(dicom.leftTop.x, b.leftTop.x + D);
    EXPECT_FLOAT_EQ(dicom.rightBottom.x, b.leftTop.x + D + third - D / 2);
    EXPECT_FLOAT_EQ(full.leftTop.x, b.leftTop.x + D + third + D / 2);
    EXPECT_FLOAT_EQ(invert.rightBottom.x, b.rightBottom.x - D);
    EXPECT_FLOAT_EQ(dicom.leftTop.y, b.leftTop.y + D);
    EXPECT_FLOAT_EQ(invert.rightBottom.y, b.rightBottom.y - D);
    // Half the gap comes off each inner column edge: the middle button loses a whole gap.
    EXPECT_FLOAT_EQ(full.width(), third - D);
    EXPECT_FLOAT_EQ(invert.width(), dicom.width());
}

// ------------------------------------------------------------------------------------------------
// The picture

class PresetPicture : public qen::test::ViewDrawingTest {
protected:
    // The grey at the pixel that shows the world point's projection onto the view's plane, and
    // the HU of the phantom there.
    int greyAt(const qen::test::RGBAPicture& picture, const kova::Point3D& world, int& hu) {
        kova::Point3D shown;
        // The pixel's centre need not hit the wanted point exactly, so the HU is taken at the
        // point the pixel really shows. One channel is enough for a grey picture.
        const int grey = pixelShowing(picture, world, shown)[0];
        hu = kova::test::Phantom::hu(shown);
        return grey;
    }
};

TEST_F(PresetPicture, LungsPresetChangesTheWaterGrey) {
    qen::Datum* datum = phantom();
    view->setDatum(datum, defaults());
    qen::GadgetRenderWindow* window = view->getRenderWindow();
    // The order matters: bounds first, then the layout from them, then the timer call that builds
    // the scene for that size.
    window->setBounds(qen::Rect{Float2(0, 0), Float2(Size, Size)});
    window->validateLayout();
    window->onTimer(1);
    window->kovaSetLevelWindow(Float2(40, 400));
    const kova::Point3D water = kova::test::Phantom::centre() + kova::test::V(0, 20, 0);
    int hu = 0;
    const int before = greyAt(frame(), water, hu);

    LWPresetList* list = shell->getLWPresetList();
    list->updateList();
    // Found by its level, which only the lungs have among the defaults, so the test does not
    // depend on the translated name.
    GadgetTreeListNode* lungs = nullptr;
    for (const auto& n : list->getTreeList()->getActiveNode()->m_nodes)
        if (auto* p = dynamic_cast<PresetNode*>(n.get()); p && p->m_d->m_preset->level == -500)
            lungs = p;
    ASSERT_NE(lungs, nullptr);
    list->slotSelect(lungs);
    ASSERT_EQ(window->kovaGetLevelWindow(), Float2(-500, 1500));
    const int after = greyAt(frame(), water, hu);
    // Makes sure the probed pixel shows water, since the expected grey below is worked out for 0
    // HU.
    ASSERT_EQ(hu, 0);
    // The bounds are in stored values; water's stored value from its HU through the image's
    // value mapping.
    const Float2 bounds = window->kovaGetLevelWindowBounds();
    const qen::DatumExtImage* image = datum->ext->image.get();
    // HU is stored value times scale plus bias, solved here for 0 HU.
    const double stored = (0 - image->biasScalar) / image->scaleScalar;
    // With level -500 and window 1500 the range is about -1250 to 250 HU, so water lies at 1250 /
    // 1500 of it, a grey near 212. Before, with 40 and 400, it was 160 / 400, near 102. The
    // tolerance of 2 allows for rounding on the way to the screen.
    const double expected = 255 * (stored - bounds.x) / (bounds.y - bounds.x);
    EXPECT_NEAR(after, expected, 2);
    EXPECT_NE(after, before);
}

TEST_F(PresetPicture, ANameWiderThanItsRowScrollsItsEndIntoView) {
    qen::test::useGeneratedFonts(system());
    // Fonts and sizes are set before the list is built, so its rows are measured with them.
    qen::test::setWidgetTheme(system().getTheme(), {20, 8, 8, 10, 0, 24, 1});
    qen::List<LWPresetEntry> presets;
    presets.emplace_back(40.0f, 350.0f, "Abdomen soft tissue, narrow window for the liver");
    qen::lwpresets::write(logic->getLWPresetList(), presets);
    SmartPointer<LWPresetList> list(new LWPresetList);
    list->updateList();
    // At the start of the scroll's pause the name begins at its place; well after it, the name
    // has moved on and what was cut at the row's end comes into view.
    system().frameTime = 0;
    // Drawn before the name's bounds are read, so that they belong to the picture.
    const qen::test::RGBAPicture start = drawListWindow(list->getTreeList());
    const auto& rows = list->getTreeList()->getActiveNode()->m_nodes;
    ASSERT_EQ(rows.size(), 2u) << "the default row and the preset";
    // A copy, so both pictures are compared over the same rectangle even if the second drawing
    // lays the row out again.
    const qen::Rect name = dynamic_cast<PresetNode*>(rows[1].get())->m_d->m_nameActor->m_bounds;
    system().frameTime = 9000;
    const qen::test::RGBAPicture later = drawListWindow(list->getTreeList());
    // Only the name's rectangle is compared, so a change elsewhere in the window cannot pass for
    // scrolling. More than 50 changed pixels are asked for, which a few stray ones would not
    // reach.
    EXPECT_GT(qen::test::changedPixels(start, later, name, 64), 50u)
        << "the name stands still, its end cut off";
}

} // namespace
} // namespace lwpreset_list_test
