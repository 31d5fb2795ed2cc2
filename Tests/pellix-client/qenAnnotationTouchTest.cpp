// qen::AnnotationController's touch editing and note text through the real input path: SDL mouse
// events (the left button is one finger) go into qen::LinuxInput, and whole main-loop steps of
// the shell run its touch pass over the view, whose information layer hands the touches to the
// controller, and its render pass, which draws the annotations. A 256 x 256 view of the CT
// phantom item, theme sizes A 32 and B 8 (handle radius 59.84). It proves:
// - AnnotationTouch: a press near an unselected measurement's end selects it and drags that end;
//   equal distances pick the earlier; a note only through its bubble; a tap on a line's middle
//   keeps its selection; a pointer outside the view freezes the handle; an angle's vertex carries
//   the angle, an arm only itself; a region's second axis turns with the first; a press on empty
//   view deselects and hides the keyboard; another slice neither draws nor edits the selection.
// - AnnotationKeyboard: a double click on a selected note opens the keyboard after its last
//   character; typing replaces the text (repaired), deleting it shows the placeholder; slice
//   stepping through the shell deselects and hides the keyboard; no typed text is logged; a new
//   note takes typing at once and its bubble draws the caret where the typing goes.
#include "pellix-client/qenAnnotationController.h"

#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenBubbleActor.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenViewFixture.h"
#include "repo/qenDatumExtAnno.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLogLines.h"
#include "support/qenTestTextFont.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

namespace annotation_touch_test {
namespace {

using namespace qen;

constexpr int Size = 256;

float distance(const Float2& a, const Float2& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

class AnnotationTouch : public test::ShellInputSteps<test::ViewTest> {
protected:
    void SetUp() override {
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        system().processFramebufferSizeChange(Size, Size);
        Theme* theme = system().getTheme();
        theme->m_sizeA = 32;
        theme->m_sizeB = 8;
        theme->m_sizeC = 40;
        theme->m_sizeD = 4;
        // The inbox would lie over the views.
        shell->getPatientList()->getGUI()->setActive(false);
        datum = phantom();
        view->setDatum(datum, defaults());
        frame({}, 600);
        ASSERT_EQ(controller()->bounds.rightBottom, Float2(Size, Size));
        ASSERT_EQ(controller()->origin, Float2(0, 0));
    }

    AnnotationController* controller() { return view->getAnnotationController(); }
    GadgetRenderWindow* window() { return view->getRenderWindow(); }
    kova::DisplayGeometry* display() { return window()->getToolkitRenderer()->GetDisplayGeometry(); }

    static SDL_Event press(Float2 p) { return mouseButton(SDL_MOUSEBUTTONDOWN, p); }
    static SDL_Event release(Float2 p) { return mouseButton(SDL_MOUSEBUTTONUP, p); }
    static SDL_Event motion(Float2 p) { return mouseMotion(p); }
    // Press at from, move through the points, release at the last; long after any earlier tap.
    void drag(Float2 from, std::initializer_list<Float2> through) {
        frame({press(from)}, 700);
        Float2 last = from;
        for (const Float2& p : through) {
            frame({motion(p)});
            last = p;
        }
        frame({release(last)});
    }
    void click(Float2 p) {
        frame({press(p)}, 700);
        frame({release(p)}, 40);
    }
    void doubleClick(Float2 p) {
        frame({press(p)}, 700);
        frame({release(p)}, 40);
        frame({press(p)}, 60);
        frame({release(p)}, 40);
    }

    Float2 world(const Float2& p) {
        kova::Point2D at, mm;
        at[0] = p.x;
        at[1] = display()->GetDisplayHeight() - p.y;
        display()->DisplayToWorld(at, mm);
        return Float2(float(mm[0]), float(mm[1]));
    }
    Float2 at(const DatumExtAnno* annotation, size_t handle) {
        kova::Point2D mm, d;
        mm[0] = annotation->handles[handle]->position.x;
        mm[1] = annotation->handles[handle]->position.y;
        display()->WorldToDisplay(mm, d);
        return Float2(float(d[0]), float(display()->GetDisplayHeight() - d[1]));
    }
    DatumExtAnno* add(DatumExtAnno::Type type, std::initializer_list<Float2> points) {
        SmartPointer<DatumExtAnno> annotation(new DatumExtAnno(type));
        annotation->slicePosition = window()->kovaGetCurrentSlicePosition();
        annotation->viewMode = window()->kovaGetViewMode();
        size_t i = 0;
        for (const Float2& p : points)
            annotation->handles[i++]->position = world(p);
        datum->ext->annotations.push_back(annotation);
        return annotation.get();
    }
    void expectAt(const DatumExtAnno* annotation, size_t handle, Float2 expected, const char* what) {
        const Float2 actual = at(annotation, handle);
        EXPECT_NEAR(actual.x, expected.x, 1e-2) << what << " handle " << handle;
        EXPECT_NEAR(actual.y, expected.y, 1e-2) << what << " handle " << handle;
    }
    DatumExtAnno* selected() { return controller()->selected.get(); }

    Datum* datum = nullptr;
};

// ------------------------------------------------------------------------------------------------
// AnnotationTouch

TEST_F(AnnotationTouch, PressNearAnEndSelectsAndDragsIt) {
    struct Row {
        const char* what;
        Float2 pressAt;
        Float2 moveTo;
        Float2 expected0, expected1;
    };
    const Row rows[] = {
        {"near end 0", {84, 130}, {104, 150}, {100, 148}, {176, 128}},
        {"near end 1", {170, 120}, {160, 100}, {80, 128}, {166, 108}},
        // Within 64 pixels of the line but not within the radius of an end: selected, nothing moves.
        {"line's middle", {128, 128}, {140, 140}, {80, 128}, {176, 128}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        datum->ext->annotations.clear();
        // A line long enough that its middle is farther than the radius from both ends.
        DatumExtAnno* m = add(DatumExtAnno::Measurement, {{80, 128}, {176, 128}});
        if (std::string(row.what) == "line's middle") {
            m->handles[0]->position = world({10, 128});
            m->handles[1]->position = world({246, 128});
        }
        frame({});
        ASSERT_EQ(selected(), nullptr);
        // In millimetres: the view's own tool may still pan under a touch no handle took.
        const Float2 start0 = m->handles[0]->position, start1 = m->handles[1]->position;
        drag(row.pressAt, {row.moveTo});
        EXPECT_EQ(selected(), m) << "selected, and the same frame's touch does not drop it";
        if (std::string(row.what) == "line's middle") {
            EXPECT_EQ(m->handles[0]->position, start0);
            EXPECT_EQ(m->handles[1]->position, start1);
        } else {
            expectAt(m, 0, row.expected0, row.what);
            expectAt(m, 1, row.expected1, row.what);
        }
        controller()->deselect();
    }
}

TEST_F(AnnotationTouch, EqualDistancesPickTheEarlier) {
    DatumExtAnno* first = add(DatumExtAnno::Measurement, {{20, 100}, {236, 100}});
    DatumExtAnno* second = add(DatumExtAnno::Measurement, {{20, 140}, {236, 140}});
    click({128, 120});
    EXPECT_EQ(selected(), first);
    controller()->deselect();
    // The later one wins when it is nearer.
    click({128, 125});
    EXPECT_EQ(selected(), second);
}

TEST_F(AnnotationTouch, NoteOnlyThroughItsDrawnBubble) {
    DatumExtAnno* note = add(DatumExtAnno::Note, {{128, 200}});
    // The touch pass comes before the first draw: where the bubble will be, nothing is hit yet.
    const Float2 inBubble(144, 160);
    click(inBubble);
    EXPECT_EQ(selected(), nullptr);
    BubbleActor* bubble = dynamic_cast<BubbleActor*>(note->renderObjects[0].get());
    ASSERT_NE(bubble, nullptr) << "made by the render pass";
    const Rect box = bubble->getBoundingBox();
    ASSERT_TRUE(box.contains(inBubble));
    // The anchor lies below the bubble: no hit there.
    click({128, 200});
    EXPECT_EQ(selected(), nullptr);
    click(inBubble);
    EXPECT_EQ(selected(), note);
    // A drag of the bubble moves the anchor by the pointer's offset.
    drag(inBubble, {inBubble + Float2(-20, 10)});
    expectAt(note, 0, {108, 210}, "dragged note");
}

TEST_F(AnnotationTouch, PointerOutsideTheViewFreezesTheHandle) {
    DatumExtAnno* m = add(DatumExtAnno::Measurement, {{80, 128}, {176, 128}});
    frame({press({176, 128})}, 700);
    frame({motion({200, 128})});
    expectAt(m, 1, {200, 128}, "inside");
    frame({motion({300, 128})});
    frame({motion({310, 140})});
    expectAt(m, 1, {200, 128}, "frozen outside");
    frame({motion({240, 140})});
    // Back inside, it follows again: by the step from the last position outside.
    expectAt(m, 1, {200 - 70, 128}, "back inside");
    frame({release({240, 140})});
}

TEST_F(AnnotationTouch, AngleVertexCarriesTheAngleArmOnlyItself) {
    DatumExtAnno* angle = add(DatumExtAnno::Angle, {{128, 128}, {200, 100}, {200, 160}});
    drag({128, 128}, {{118, 138}, {98, 148}});
    expectAt(angle, 0, {98, 148}, "vertex");
    expectAt(angle, 1, {170, 120}, "vertex drag");
    expectAt(angle, 2, {170, 180}, "vertex drag");
    drag({170, 120}, {{180, 110}});
    expectAt(angle, 0, {98, 148}, "arm drag");
    expectAt(angle, 1, {180, 110}, "arm drag");
    expectAt(angle, 2, {170, 180}, "arm drag");
}

TEST_F(AnnotationTouch, RegionSecondAxisTurnsWithTheFirst) {
    DatumExtAnno* region = add(DatumExtAnno::RegionOfInterest, {{128, 128}, {200, 128}, {128, 40}});
    frame({});
    region->text = "before the drag";
    // The first axis end 90 degrees about the centre, along the circle.
    drag({200, 128}, {{190, 164}, {179, 179}, {164, 190}, {128, 200}});
    EXPECT_NE(region->text, "before the drag") << "statistics computed again after the move";
    expectAt(region, 0, {128, 128}, "centre");
    const Float2 first = at(region, 1), second = at(region, 2);
    EXPECT_NEAR(first.x, 128, 0.5f);
    EXPECT_NEAR(first.y, 200, 0.5f);
    EXPECT_NEAR(second.x, 128 + 88, 0.5f) << "turned 90 degrees, radius kept";
    EXPECT_NEAR(second.y, 128, 0.5f);

    // The centre carries the region.
    drag({128, 128}, {{118, 120}});
    expectAt(region, 0, {118, 120}, "moved region");
    EXPECT_NEAR(distance(at(region, 1), Float2(118, 192)), 0, 0.5f);
    EXPECT_NEAR(distance(at(region, 2), Float2(206, 120)), 0, 0.5f);

    // Dragging an axis end onto the centre leaves the handles where they were.
    const Float2 before1 = at(region, 1), before2 = at(region, 2);
    drag({118, 192}, {Float2(118, 120)});
    EXPECT_NEAR(distance(at(region, 1), before1), 0, 0.5f);
    EXPECT_NEAR(distance(at(region, 2), before2), 0, 0.5f);
}

TEST_F(AnnotationTouch, OtherSliceNeitherDrawsNorEditsTheSelection) {
    window()->kovaSetCurrentSlicePosition(5);
    DatumExtAnno* m = add(DatumExtAnno::Measurement, {{80, 128}, {176, 128}});
    frame({press({176, 128})}, 700);
    frame({motion({186, 128})});
    ASSERT_EQ(selected(), m);
    expectAt(m, 1, {186, 128}, "on slice 5");
    window()->kovaSetCurrentSlicePosition(6);
    renderer->draws.clear();
    frame({motion({200, 140})});
    expectAt(m, 1, {186, 128}, "on slice 6");
    frame({release({200, 140})});
    EXPECT_EQ(selected(), m) << "still selected";
    // The scale bar's label is the information layer's, no measurement.
    const String& scaleLabel = view->getInformationLayer()->scaleText->getText();
    for (const test::RecordedDraw& d : renderer->drawsOf(test::RecordedDraw::Text)) {
        if (d.text != scaleLabel) {
            EXPECT_EQ(d.text.find("mm"), std::string::npos) << "not drawn: " << d.text;
        }
    }
}

// ------------------------------------------------------------------------------------------------
// AnnotationKeyboard

TEST_F(AnnotationTouch, KeyboardOnADoubleClickedNote) {
    test::KeyboardRecorder keyboard;
    test::LogLines log;
    DatumExtAnno* note = add(DatumExtAnno::Note, {{128, 200}});
    note->text = "Gr\xC3\xB6\xC3\x9F"
                 "e";
    frame({});
    BubbleActor* bubble = dynamic_cast<BubbleActor*>(note->renderObjects[0].get());
    ASSERT_NE(bubble, nullptr);
    const Rect box = bubble->getBoundingBox();
    const Float2 inside((box.leftTop.x + box.rightBottom.x) / 2, (box.leftTop.y + box.rightBottom.y) / 2);
    click(inside);
    ASSERT_EQ(selected(), note);
    EXPECT_EQ(keyboard.shows(), 0) << "one click selects only";
    doubleClick(inside);
    ASSERT_EQ(keyboard.shows(), 1);
    EXPECT_EQ(keyboard.events.back().type, 0);
    EXPECT_EQ(keyboard.events.back().text, note->text);
    EXPECT_EQ(keyboard.events.back().selection, IVec2<int>(5, 5)) << "characters, not bytes";
    EXPECT_EQ(system().getKeyboardReceiver(), static_cast<KeyboardReceiver*>(controller()));
    expectAt(note, 0, {128, 200}, "a double click moves nothing");

    keyboard.type("secret finding 42");
    EXPECT_EQ(note->text, "secret finding 42");
    frame({});
    EXPECT_EQ(bubble->m_text.getText(), "secret finding 42");
    keyboard.type("");
    EXPECT_EQ(note->text, "");
    frame({});
    EXPECT_EQ(bubble->m_text.getText(), controller()->placeholderText);

    // Broken and long texts are stored repaired and drawn.
    keyboard.type("a\xFF\xC3");
    EXPECT_EQ(note->text, String("a\xFF\xC3").utf8_fix());
    frame({});
    keyboard.type(std::string(64 * 1024, 'w').c_str());
    EXPECT_EQ(note->text.size(), 64u * 1024u);
    frame({});

    // Slice stepping through the shell ends the selection and hides the keyboard.
    shell->slotSliceStep(1);
    EXPECT_EQ(selected(), nullptr);
    EXPECT_FALSE(keyboard.visible);
    for (const test::LogLines::Line& line : log.lines()) {
        EXPECT_EQ(line.text.find("secret finding"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("Gr\xC3\xB6"), std::string::npos) << line.text;
    }
}

// A note made with the shell's command takes typing at once, as after a double click, and its
// bubble shows where the typing goes; once the note is left, no caret stays.
TEST_F(AnnotationTouch, ANewNoteTakesTypingAtOnceAndShowsItsCaret) {
    // The desktop's keyboard, and glyphs for the caret to stand between.
    input->attachToSystem();
    test::useTestTextFont(system().getTheme());
    int kind = DatumExtAnno::Note;
    shell->slotAddAnnotation(kind);
    DatumExtAnno* note = selected();
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(note->type, DatumExtAnno::Note);
    EXPECT_EQ(system().getKeyboardReceiver(), static_cast<KeyboardReceiver*>(controller()));
    frame({});
    BubbleActor* bubble = dynamic_cast<BubbleActor*>(note->renderObjects[0].get());
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->m_text.getText(), controller()->placeholderText);
    const Rect empty = bubble->m_text.getCursorBounds();
    EXPECT_GT(empty.height(), 0) << "the caret stands before the placeholder";

    // Typed as the keys arrive, through the desktop's text input.
    frame({textInput("Rib {4}")});
    EXPECT_EQ(note->text, "Rib {4}");
    frame({});
    EXPECT_EQ(bubble->m_text.getText(), "Rib {!4}");
    const Rect end = bubble->m_text.getCursorBounds();
    EXPECT_GT(end.height(), 0);
    EXPECT_GT(end.leftTop.x, empty.leftTop.x) << "the caret follows the typed text";

    // Left: the note keeps its text, the caret goes.
    shell->slotSliceStep(1);
    shell->slotSliceStep(-1);
    frame({});
    EXPECT_EQ(selected(), nullptr);
    EXPECT_EQ(bubble->m_text.getCursorBounds().height(), 0);
    EXPECT_EQ(note->text, "Rib {4}");
    system().delegateShowKeyboard.clear();
    system().delegateHideKeyboard.clear();
}

// The caret's place in the bubble's markup for a caret after n characters of a note: escapes and
// line breaks make the markup longer than the text.
TEST(AnnotationNoteCaret, IndexInTheMarkup) {
    struct Row {
        const char* text;
        int caret;
        int index;
    };
    const Row rows[] = {
        {"", 0, 0},          {"abc", 3, 3}, {"abc", 0, 0},  {"abc", 1, 1},  {"a{b", 3, 4},
        {"a{b", 1, 2},       {"a{b", 2, 3}, {"a\nb", 2, 6}, {"a\nb", 1, 5}, {"\xC3\xB6x", 1, 1},
        {"\xC3\xB6x", 2, 2}, {"abc", 9, 3}, {"abc", -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.text << " @" << row.caret);
        EXPECT_EQ(AnnotationController::noteCursorIndex(String(row.text), row.caret), row.index);
    }
}

TEST_F(AnnotationTouch, PressOnEmptyViewDeselectsAndHidesTheKeyboard) {
    test::KeyboardRecorder keyboard;
    DatumExtAnno* note = add(DatumExtAnno::Note, {{128, 200}});
    frame({});
    BubbleActor* bubble = dynamic_cast<BubbleActor*>(note->renderObjects[0].get());
    ASSERT_NE(bubble, nullptr);
    const Rect box = bubble->getBoundingBox();
    const Float2 inside((box.leftTop.x + box.rightBottom.x) / 2, (box.leftTop.y + box.rightBottom.y) / 2);
    doubleClick(inside);
    ASSERT_EQ(selected(), note);
    ASSERT_TRUE(keyboard.visible);
    EXPECT_EQ(keyboard.events.back().selection, IVec2<int>(0, 0)) << "an empty note opens empty";
    // Off the view's buttons, which take their own presses.
    click({40, 120});
    EXPECT_EQ(selected(), nullptr);
    EXPECT_FALSE(keyboard.visible);
}

} // namespace
} // namespace annotation_touch_test
