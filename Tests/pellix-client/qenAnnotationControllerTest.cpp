// qen::AnnotationController on views of the CT phantom item (128 x 128 x 48 voxels):
// - Add: handles placed around the view's centre through the real display geometry (landscape,
//   square and portrait views), unique names counted across kinds, the new annotation last in
//   the item's list, selected, on the shown slice and view mode; an unsupported type adds nothing.
// - Selection: button states, select turning the render window to the annotation's mode and
//   slice, deletion of the selected and of another annotation, the keyboard and the list window.
// - NoItem: nothing happens on a view without an item.
#include "pellix-client/qenAnnotationController.h"

#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "pellix-client/qenAnnotationList.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenViewFixture.h"
#include "repo/qenDatumExtAnno.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace qen;

// Drives the controller of a real view and checks what it leaves behind. show() puts a phantom
// item into the view, sizes and lays out the render window and runs one timer pass; most tests
// begin with it because datum is null until then. They then call the controller and read back
// three places: the item's annotation list, the controller's selection, and the list window's flag
// for a pending rebuild. That flag is usually cleared just before the call under test, so that its
// value afterwards comes from that call.
class Annotations : public test::ViewTest {
protected:
    // The shell's view showing the phantom transversally in a width x height gadget.
    GadgetRenderWindow* show(float width, float height, uint64_t serial = 1) {
        datum = phantom({}, serial);
        view->setDatum(datum, defaults());
        GadgetRenderWindow* window = view->getRenderWindow();
        // The size has to be in place before an annotation is added, since the handles are placed
        // relative to the view's width and height.
        window->setBounds(Rect{Float2(0, 0), Float2(width, height)});
        window->validateLayout();
        window->onTimer(1);
        return window;
    }
    AnnotationController* controller() { return view->getAnnotationController(); }
    // Reads through datum, so show() must have run before this or last() is used.
    const List<SmartPointer<DatumExtAnno>>& annotations() const { return datum->ext->annotations; }
    DatumExtAnno* last() const { return annotations().empty() ? nullptr : annotations().back().get(); }
    // Returned by reference, so a test can clear the flag as well as read it.
    bool& rebuildPending() { return shell->getAnnotationList()->m_rebuildPending; }
    // The handle's world position back in view pixels (y down).
    Float2 viewPoint(const DatumExtAnno& annotation, size_t handle) {
        // Uses the display geometry of the current window size, so the result is valid for the
        // view as it is shown now.
        kova::DisplayGeometry* display = view->getRenderWindow()->getToolkitRenderer()->GetDisplayGeometry();
        kova::Point2D world, at;
        world[0] = annotation.handles[handle]->position.x;
        world[1] = annotation.handles[handle]->position.y;
        display->WorldToDisplay(world, at);
        // The display counts y from the bottom, the expected values from the top. In a view 256
        // high, a display y of 170.667 becomes 85.333.
        return Float2(float(at[0]), float(display->GetDisplayHeight() - at[1]));
    }
    static String name(const char* key, int n) {
        const char* base = Object::tr(key);
        // The translated word, a space and the number. Without a translation the word is empty and
        // the name is just the space and the number.
        return String(base ? base : "") + String::format(" %d", n);
    }

    Datum* datum = nullptr;
};

// ------------------------------------------------------------------------------------------------
// Add

TEST_F(Annotations, Add) {
    struct Case {
        const char* what;
        DatumExtAnno::Type type;
        float width, height;
        // Lists just the handles that the controller places, which can be fewer than the type has.
        std::vector<Float2> handles; // view pixels, y down
        bool statisticsDirty;
    };
    // third is half of a line that is a third of 256 long: 256 / 6 = 42.667, so a centred line
    // runs from 85.333 to 170.667. tenth is 256 / 10, the shift of the two remote angle lines to
    // either side.
    const float third = 256.0f / 6.0f, tenth = 25.6f;
    const Case cases[] = {
        {"landscape measurement: a horizontal third of the width",
         DatumExtAnno::Measurement,
         300,
         200,
         {{100, 100}, {200, 100}},
         false},
        {"square measurement: a vertical third of the height",
         DatumExtAnno::Measurement,
         256,
         256,
         {{128, 128 - third}, {128, 128 + third}},
         false},
        {"note at the centre", DatumExtAnno::Note, 300, 200, {{150, 100}}, false},
        {"arrow, tip first", DatumExtAnno::Arrow, 300, 200, {{100, 100}, {200, 100}}, false},
        {"square angle: all on x = 128, inner angle 0",
         DatumExtAnno::Angle,
         256,
         256,
         {{128, 85.333f}, {128, 196.267f}, {128, 145.067f}},
         false},
        {"portrait angle: vertex below, arms above",
         DatumExtAnno::Angle,
         200,
         300,
         {{100, 200}, {120, 100}, {80, 100}},
         false},
        {"region: centre and the ends of its axes",
         DatumExtAnno::RegionOfInterest,
         256,
         256,
         {{128, 128}, {170.667f, 128}, {128, 85.333f}},
         true},
        {"square remote angle: two vertical lines",
         DatumExtAnno::RemoteAngle,
         256,
         256,
         {{128, 128 - third - tenth},
          {128, 128 + third - tenth},
          {128, 128 - third + tenth},
          {128, 128 + third + tenth}},
         false},
        {"landscape length ratio: two horizontal lines",
         DatumExtAnno::LengthRatio,
         300,
         200,
         {{100, 80}, {200, 80}, {100, 120}, {200, 120}},
         false},
    };
    uint64_t serial = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The serial goes up with each case, so every case is shown with an item of its own.
        GadgetRenderWindow* window = show(c.width, c.height, serial++);
        // A slice chosen by the test, so that the 7 expected below must have been read from the
        // window.
        window->kovaSetCurrentSlicePosition(7);
        // Showing the item may have set the flag already; after this, only the add can.
        rebuildPending() = false;
        controller()->addAnnotation(c.type);
        DatumExtAnno* added = last();
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->type, c.type);
        EXPECT_EQ(controller()->selected.get(), added);
        EXPECT_TRUE(rebuildPending());
        EXPECT_EQ(added->slicePosition, 7);
        EXPECT_EQ(added->viewMode, 0);
        EXPECT_EQ(added->statisticsDirty, c.statisticsDirty);
        // Fatal on a mismatch, because the loops below index the handles.
        ASSERT_EQ(added->handles.size(), size_t(DatumExtAnno::getHandleCount(c.type)));
        for (size_t i = 0; i < c.handles.size(); ++i) {
            // Going back from world to view pixels tests the placement without fixing any world
            // coordinates.
            const Float2 at = viewPoint(*added, i);
            EXPECT_NEAR(at.x, c.handles[i].x, 1e-3) << "handle " << i;
            EXPECT_NEAR(at.y, c.handles[i].y, 1e-3) << "handle " << i;
        }
        // The handles a kind never places keep world (0, 0).
        for (size_t i = c.handles.size(); i < added->handles.size(); ++i) {
            EXPECT_EQ(added->handles[i]->position.x, 0) << "handle " << i;
            EXPECT_EQ(added->handles[i]->position.y, 0) << "handle " << i;
        }
        // In the square view the vertex is handle 0 at y = 85.333, and both arms end straight
        // below it, at 196.267 and 145.067. They point the same way, so the angle between them is
        // 0.
        if (c.type == DatumExtAnno::Angle && c.width == c.height) {
            const Float2 vertex = added->handles[0]->position;
            const Float2 angles = DatumExtAnno::getAngles(added->handles[1]->position - vertex,
                                                          added->handles[2]->position - vertex);
            EXPECT_NEAR(angles.x, 0, 0.05);
        }
    }
}

TEST_F(Annotations, AddTakesTheCurrentViewModeAndSlice) {
    GadgetRenderWindow* window = show(256, 256);
    window->kovaSelectViewMode(GadgetRenderWindow::Coronal);
    // Set after the mode, because choosing a mode moves the window to that mode's middle slice.
    window->kovaSetCurrentSlicePosition(5);
    controller()->addAnnotation(DatumExtAnno::Note);
    ASSERT_NE(last(), nullptr);
    EXPECT_EQ(last()->viewMode, GadgetRenderWindow::Coronal);
    EXPECT_EQ(last()->slicePosition, 5);
}

TEST_F(Annotations, AddNamesWithTheFirstFreeNumberAcrossKinds) {
    show(300, 200);
    for (int i = 0; i < 3; ++i)
        controller()->addAnnotation(DatumExtAnno::Measurement);
    // Copied in list order, so the comparison checks the order of adding as well as the numbers.
    std::vector<String> names;
    for (const auto& each : annotations())
        names.push_back(each->name);
    EXPECT_EQ(names,
              (std::vector<String>{name("measurement", 1), name("measurement", 2), name("measurement", 3)}));

    // The second goes; the next measurement fills its number, and is appended last.
    controller()->deleteAnnotation(std::next(annotations().begin())->get());
    // Numbers 1 and 3 are still taken, so the search stops at 2. A number made from the count of
    // annotations would give 3 again.
    controller()->addAnnotation(DatumExtAnno::Measurement);
    EXPECT_EQ(last()->name, name("measurement", 2));
    EXPECT_EQ(annotations().size(), 3u);

    // An arrow renamed (as the list window does) to the next note's name pushes the note to 2.
    controller()->addAnnotation(DatumExtAnno::Arrow);
    // The name alone now blocks number 1, although no note exists yet: the search looks at the
    // names of other kinds too.
    last()->name = name("note", 1);
    controller()->addAnnotation(DatumExtAnno::Note);
    EXPECT_EQ(last()->name, name("note", 2));

    // Byte-wise: a name differing only in case or by a trailing space is no match.
    controller()->addAnnotation(DatumExtAnno::Arrow);
    // "angle 1" followed by a space is a different string, so number 1 is still free for the
    // angle.
    last()->name = name("angle", 1) + " ";
    controller()->addAnnotation(DatumExtAnno::Angle);
    EXPECT_EQ(last()->name, name("angle", 1));
}

TEST_F(Annotations, AddOfAnUnsupportedTypeAddsNothing) {
    show(256, 256);
    controller()->addAnnotation(DatumExtAnno::Note);
    DatumExtAnno* note = last();
    // Adding the note has set the flag, so it is cleared before the two refused calls.
    rebuildPending() = false;
    test::LogLines log;
    // Neither 9 nor 0 is a supported type. Each call logs one error, which makes the 2 expected
    // below.
    controller()->addAnnotation(DatumExtAnno::Type(9));
    controller()->addAnnotation(DatumExtAnno::Type(0));
    EXPECT_EQ(log.count(logging::Error, "annotation type not supported"), 2);
    EXPECT_EQ(annotations().size(), 1u);
    // A refused add must not drop the selection that was there before.
    EXPECT_EQ(controller()->selected.get(), note);
    EXPECT_FALSE(rebuildPending());
}

// ------------------------------------------------------------------------------------------------
// Selection

TEST_F(Annotations, Selection) {
    EXPECT_STREQ(controller()->getDynamicClassName(), "AnnotationController");
    // Both start as true, so the false values below must have been written by the call. No item is
    // shown yet at this point.
    bool has = true, selection = true;
    controller()->getButtonStates(has, selection);
    EXPECT_FALSE(has);
    EXPECT_FALSE(selection);

    GadgetRenderWindow* window = show(256, 256);
    controller()->getButtonStates(has, selection);
    EXPECT_FALSE(has) << "an item without annotations";
    EXPECT_FALSE(selection);

    // Made on coronal slice 5, then the view goes to transversal slice 9.
    window->kovaSelectViewMode(GadgetRenderWindow::Coronal);
    window->kovaSetCurrentSlicePosition(5);
    controller()->addAnnotation(DatumExtAnno::Measurement);
    DatumExtAnno* coronal = last();
    window->kovaSelectViewMode(GadgetRenderWindow::Transversal);
    window->kovaSetCurrentSlicePosition(9);
    // Ends the selection but keeps the annotation in the item, hence has is true and selection
    // false.
    controller()->deselect();
    EXPECT_EQ(controller()->selected.get(), nullptr);
    controller()->getButtonStates(has, selection);
    EXPECT_TRUE(has);
    EXPECT_FALSE(selection);

    // The mode first (it moves to the middle slice, 64 of 128), then the slice: the other order
    // would leave the middle slice.
    controller()->select(coronal);
    EXPECT_EQ(controller()->selected.get(), coronal);
    EXPECT_EQ(window->kovaGetViewMode(), GadgetRenderWindow::Coronal);
    EXPECT_EQ(window->kovaGetCurrentSlicePosition(), 5);
    controller()->getButtonStates(has, selection);
    EXPECT_TRUE(has);
    EXPECT_TRUE(selection);

    // An annotation not in the item's list is ignored.
    SmartPointer<DatumExtAnno> stray(new DatumExtAnno(DatumExtAnno::Note));
    // Differs from the current coronal mode, so the window would visibly turn if the stray
    // annotation were accepted.
    stray->viewMode = GadgetRenderWindow::Sagittal;
    controller()->select(stray.get());
    EXPECT_EQ(controller()->selected.get(), coronal);
    EXPECT_EQ(window->kovaGetViewMode(), GadgetRenderWindow::Coronal);
}

TEST_F(Annotations, DeletingTheSelectedOneEitherWay) {
    // Two ways of deleting, each with the keyboard held by the controller and by another receiver.
    struct Case {
        const char* what;
        bool throughDeleteAnnotation;
        bool controllerHoldsKeyboard;
    };
    const Case cases[] = {
        {"deleteAnnotation(selected), keyboard held", true, true},
        {"slotDeleteSelectedAnnotation, keyboard held", false, true},
        {"deleteAnnotation(selected), keyboard held by another", true, false},
        {"slotDeleteSelectedAnnotation, keyboard held by another", false, false},
    };
    uint64_t serial = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(256, 256, serial++);
        test::KeyboardRecorder keyboard;
        SmartPointer<test::KeyboardInputRecorder> other(new test::KeyboardInputRecorder);
        controller()->addAnnotation(DatumExtAnno::Note);
        DatumExtAnno* kept = last();
        controller()->addAnnotation(DatumExtAnno::Note);
        // A weak pointer does not keep the note alive, so it can show whether the deletion
        // released it. The note is also the selected one, as adding selects.
        WeakPointer<DatumExtAnno> doomed(last());
        KeyboardReceiver* holder = c.controllerHoldsKeyboard ? static_cast<KeyboardReceiver*>(controller())
                                                             : static_cast<KeyboardReceiver*>(other.get());
        // Done after both notes are added, so that the holder is the one the case asks for.
        system().showKeyboard(holder, "", 0, IVec2<int>(0, 0));
        ASSERT_TRUE(keyboard.visible);
        rebuildPending() = false;

        if (c.throughDeleteAnnotation)
            controller()->deleteAnnotation(controller()->selected.get());
        else
            controller()->slotDeleteSelectedAnnotation();

        EXPECT_EQ(controller()->selected.get(), nullptr);
        // This holds only if the controller's selection has let go of the note as well as the
        // list.
        EXPECT_EQ(doomed.get(), nullptr) << "the list held the last reference";
        ASSERT_EQ(annotations().size(), 1u);
        EXPECT_EQ(last(), kept);
        EXPECT_TRUE(rebuildPending());
        // Deleting closes the keyboard only when the controller is its receiver; another
        // receiver's input goes on undisturbed.
        EXPECT_EQ(keyboard.visible, !c.controllerHoldsKeyboard);
        EXPECT_EQ(system().getKeyboardReceiver(), c.controllerHoldsKeyboard ? nullptr : holder);
        system().hideKeyboard(nullptr);
    }
}

TEST_F(Annotations, DeletingAnotherOneKeepsTheSelection) {
    show(256, 256);
    controller()->addAnnotation(DatumExtAnno::Arrow);
    // Weak again, to see the first arrow released while the second stays selected.
    WeakPointer<DatumExtAnno> first(last());
    controller()->addAnnotation(DatumExtAnno::Arrow);
    DatumExtAnno* second = last();
    rebuildPending() = false;
    controller()->deleteAnnotation(first.get());
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(controller()->selected.get(), second);
    EXPECT_TRUE(rebuildPending());

    // One not in the list: only the list window is told.
    SmartPointer<DatumExtAnno> stray(new DatumExtAnno(DatumExtAnno::Arrow));
    rebuildPending() = false;
    controller()->deleteAnnotation(stray.get());
    // The rebuild is requested whether or not something was removed.
    EXPECT_TRUE(rebuildPending());
    EXPECT_EQ(annotations().size(), 1u);
    // The test's own pointer is the single owner, so the controller took no reference and released
    // none.
    EXPECT_EQ(stray->getReferenceCount(), 1);
    // Null is accepted and leaves the list as it is.
    controller()->deleteAnnotation(nullptr);
    EXPECT_EQ(annotations().size(), 1u);
}

TEST_F(Annotations, NoteTextFollowsTheKeyboard) {
    show(256, 256);
    // Adding selects the note, and the keyboard input below goes to the selected annotation.
    controller()->addAnnotation(DatumExtAnno::Note);
    // The ä takes two bytes in UTF-8, so the text has six characters in seven bytes. Text and
    // selection must both arrive as given.
    controller()->processKeyboardInput("Läsion", IVec2<int>(6, 6));
    EXPECT_EQ(last()->text, "Läsion");
    EXPECT_EQ(controller()->keyboardSelection, IVec2<int>(6, 6));
    // A null text empties the note.
    controller()->processKeyboardInput(nullptr, IVec2<int>(0, 0));
    EXPECT_EQ(last()->text, "");
    // Only a note takes text.
    controller()->addAnnotation(DatumExtAnno::Measurement);
    controller()->processKeyboardInput("x", IVec2<int>(1, 1));
    // The measurement is now both last and selected, so the input did reach an annotation that
    // takes no text.
    EXPECT_EQ(last()->text, "");
    // Moves the selection alone, without a text.
    controller()->processKeyboardSelection(IVec2<int>(0, 1));
    EXPECT_EQ(controller()->keyboardSelection, IVec2<int>(0, 1));
}

TEST_F(Annotations, LayoutCopiesTheOrigin) {
    controller()->bounds = Rect{Float2(12, 34), Float2(300, 400)};
    // Called directly on bounds set by hand; the origin takes their left top corner (12, 34), and
    // the other corner plays no part.
    controller()->onLayout();
    EXPECT_EQ(controller()->origin.x, 12);
    EXPECT_EQ(controller()->origin.y, 34);
}

// ------------------------------------------------------------------------------------------------
// NoItem

TEST_F(Annotations, NoItem) {
    // A view that showed an item with an annotation, then nothing.
    show(256, 256);
    controller()->addAnnotation(DatumExtAnno::Measurement);
    // Keeps the annotation alive for the calls below, whatever happens to the item's list.
    SmartPointer<DatumExtAnno> annotation(last());
    view->setDatum(nullptr, defaults());
    ASSERT_EQ(view->getDatum(), nullptr);
    EXPECT_EQ(controller()->selected.get(), nullptr) << "a new item ends the selection";
    GadgetRenderWindow* window = view->getRenderWindow();
    // Remembered because select() would otherwise be free to turn the window to the annotation's
    // mode.
    const int mode = window->kovaGetViewMode();
    // Cleared after the item has gone, so the check below concerns the calls that follow.
    rebuildPending() = false;

    controller()->addAnnotation(DatumExtAnno::Note);
    controller()->select(annotation.get());
    controller()->deleteAnnotation(annotation.get());
    controller()->slotDeleteSelectedAnnotation();
    bool has = true, selection = true;
    controller()->getButtonStates(has, selection);

    EXPECT_FALSE(has);
    EXPECT_FALSE(selection);
    EXPECT_EQ(controller()->selected.get(), nullptr);
    // Unlike deleting a stray annotation while an item is shown, deleting without an item does not
    // even reach the list window.
    EXPECT_FALSE(rebuildPending());
    EXPECT_EQ(window->kovaGetViewMode(), mode);
    // Read through datum, which still points at the item after the view has let go of it, so the
    // item has to outlive its showing.
    EXPECT_EQ(annotations().size(), 1u) << "the item keeps what was made on it";
}

} // namespace
