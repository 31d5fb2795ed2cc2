// qen::AnnotationController::onRender on a 256 x 256 view of the CT phantom item (theme sizes
// A 32, B 8, C 40, D 4), recorded by the recording renderer or drawn in the picture rig:
// - AnnotationText: the texts and counts, from values worked out by hand; a dash for numbers
//   that are not finite; the texts written into the annotations while drawing.
// - AnnotationDraw: only the shown slice and mode; the selected annotation last; the clip pushed
//   to the rounded bounds and popped; end squares, handle sprites, arrow strokes, the angle's arc,
//   region statistics only while marked; coinciding and far-out handles.
// - AnnotationNote: the bubble's colours and placeholder, a typed text shown literally.
// - AnnotationRegion (GL): pixel edges at 6 x 6 display pixels per image pixel, the smooth
//   outline at 5 x 5.
// - Pictures: every kind once with one selected, and a selected note.
#include "pellix-client/qenAnnotationController.h"

#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenBubbleActor.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenTextActor.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "pellix-client/qenViewFixture.h"
#include "repo/qenDatumExtAnno.h"
#include "support/qenGoldenImage.h"
#include "support/qenLogLines.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace annotation_draw_test {
namespace {

using namespace qen;
using test::RecordedDraw;

// The window and the controller both start at (0, 0) with this side, so a view point, a recorded
// draw and a picture pixel share the same coordinates.
constexpr float Size = 256;

// Fixed sizes make the expected numbers computable by hand: size A = 32 gives the arrow stroke
// length of 32 and the handle sprite side of 2.74 * 32 = 87.68.
void setTheme(Theme* theme) {
    theme->m_sizeA = 32;
    theme->m_sizeB = 8;
    theme->m_sizeC = 40;
    theme->m_sizeD = 4;
}

// A null result of Object::tr becomes an empty String, because a String must not be built from a
// null pointer.
String tr(const char* key) {
    const char* text = Object::tr(key);
    return text ? String(text) : String();
}

float distance(const Float2& a, const Float2& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// What the tests of this file share: the phantom on a view of Size x Size at the top left, the
// controller laid out over it, annotations placed in view pixels.
template <class Base>
class AnnotationFixture : public Base {
protected:
    // Must run first in each test: add(), world() and viewPoint() read the display geometry and
    // the datum that are set up here. The theme sizes go in before the layout that may use them,
    // and the controller gets the same bounds as the window so that the two agree on positions.
    GadgetRenderWindow* show(uint64_t serial = 1) {
        test::useGeneratedFonts(this->system());
        setTheme(this->system().getTheme());
        datum = this->phantom({}, serial);
        this->view->setDatum(datum, this->defaults());
        GadgetRenderWindow* window = this->view->getRenderWindow();
        window->setBounds(Rect{Float2(0, 0), Float2(Size, Size)});
        window->validateLayout();
        window->onTimer(1);
        controller()->bounds = Rect{Float2(0, 0), Float2(Size, Size)};
        controller()->onLayout();
        return window;
    }
    AnnotationController* controller() { return this->view->getAnnotationController(); }
    kova::DisplayGeometry* display() {
        return this->view->getRenderWindow()->getToolkitRenderer()->GetDisplayGeometry();
    }
    // A view point (y down) in world millimetres, and back.
    Float2 world(const Float2& p) {
        // The display geometry counts y from the bottom while view points count it from the top,
        // hence height - y. viewPoint() undoes the same flip, so viewPoint(world(p)) gives p back
        // up to float rounding.
        kova::Point2D at, mm;
        at[0] = p.x;
        at[1] = display()->GetDisplayHeight() - p.y;
        display()->DisplayToWorld(at, mm);
        return Float2(float(mm[0]), float(mm[1]));
    }
    Float2 viewPoint(const Float2& w) {
        kova::Point2D mm, at;
        mm[0] = w.x;
        mm[1] = w.y;
        display()->WorldToDisplay(mm, at);
        return Float2(float(at[0]), float(display()->GetDisplayHeight() - at[1]));
    }
    // An annotation on the shown slice and mode with its handles at the view points.
    DatumExtAnno* add(DatumExtAnno::Type type, std::initializer_list<Float2> points, int sliceOffset = 0,
                      int mode = 0) {
        // Takes no more points than the type has handles, since they are written by index. The
        // points are converted with the zoom valid now, so any zoom change has to come before this
        // call.
        SmartPointer<DatumExtAnno> annotation(new DatumExtAnno(type));
        GadgetRenderWindow* window = this->view->getRenderWindow();
        annotation->slicePosition = window->kovaGetCurrentSlicePosition() + sliceOffset;
        annotation->viewMode = mode;
        size_t i = 0;
        for (const Float2& p : points)
            annotation->handles[i++]->position = world(p);
        // Only a region starts out marked, so its statistics are computed by the first frame that
        // draws it.
        annotation->statisticsDirty = type == DatumExtAnno::RegionOfInterest;
        // The datum's list keeps the annotation alive after the local reference ends. The returned
        // raw pointer is therefore good until the list is cleared.
        datum->ext->annotations.push_back(annotation);
        return annotation.get();
    }
    // One recorded frame of the controller alone.
    void record() {
        // A new recorder per call means draws() and the viewports describe a single frame, so the
        // counts checked by the tests do not add up over several frames.
        recorder = new test::RecordingRenderer;
        // Larger than the 256 x 256 view, so that a clip to the controller's bounds can be told
        // apart from the full target.
        recorder->targetSize = IVec2<int>(640, 480);
        recorder->start();
        controller()->onRender(recorder.get());
    }
    Vector<RecordedDraw> draws(RecordedDraw::Kind kind) { return recorder->drawsOf(kind); }
    // The squares of 5 x 5 pixels, by centre.
    std::vector<std::pair<Float2, Float4>> endSquares() {
        // Pairs each centre with its tint, in drawing order, so index 0 belongs to the handle
        // drawn first. The size is compared with a small tolerance because width and height are
        // differences of floats.
        std::vector<std::pair<Float2, Float4>> found;
        for (const RecordedDraw& d : draws(RecordedDraw::Rect))
            if (std::fabs(d.rect.width() - 5) < 1e-4f && std::fabs(d.rect.height() - 5) < 1e-4f)
                found.push_back({(d.rect.leftTop + d.rect.rightBottom) * 0.5f, d.tint});
        return found;
    }

    // Set by show(); add() appends to its annotations.
    Datum* datum = nullptr;
    // Empty until the first record(); draws() and endSquares() read from it and so need a recorded
    // frame.
    SmartPointer<test::RecordingRenderer> recorder;
};

using AnnotationDraw = AnnotationFixture<test::ViewTest>;

// ------------------------------------------------------------------------------------------------
// AnnotationText

TEST(AnnotationText, TextsAndCounts) {
    struct Arc {
        float inner;
        int segments;
    };
    // One segment covers at most 5.625 degrees, rounded up: 90 / 5.625 = 16, 45.678 / 5.625 = 8.12
    // gives 9, and 5.7 just passes one segment and gives 2. Zero, negative and non-finite angles
    // give 0, meaning no arc.
    for (const Arc& c : {Arc{90, 16}, Arc{180, 32}, Arc{45.678f, 9}, Arc{5.625f, 1}, Arc{5.7f, 2}, Arc{0, 0},
                         Arc{NAN, 0}, Arc{INFINITY, 0}, Arc{-10, 0}}) {
        EXPECT_EQ(AnnotationController::arcSegmentCount(c.inner), c.segments) << c.inner;
    }

    struct Text {
        const char* what;
        String actual;
        String expected;
    };
    const String dash = "\xE2\x80\x94";
    String first, second;
    // The ratios come from the last two arguments and not from the millimetres: 50 / 100 = 0.5 and
    // 100 / 50 = 2.0, whereas 12.34 / 6.0 would print as 2.1.
    AnnotationController::lengthRatioTexts(12.34f, 6.0f, 100, 50, first, second);
    String zeroFirst, zeroSecond;
    // Each line fails on its own: 40 / 0 turns only the first ratio into a dash, while the second
    // line has a dash for its length but still a valid ratio of 0 / 40 = 0.0.
    AnnotationController::lengthRatioTexts(3, NAN, 0, 40, zeroFirst, zeroSecond);
    GadgetRenderWindow::Roi2DFeatures region;
    region.count = 812;
    // Values on a rounding edge: 3.25 is exact in binary and the tie goes to the even digit,
    // giving 3.2, and 9.95f is stored slightly below 9.95, giving 9.9.
    region.mean = 3.25f;
    region.minimum = -2;
    region.maximum = 9.95f;
    region.standardDeviation = 1.04f;
    // A default-made result stands for a region that covers no pixel; it has to give the
    // translated message instead of a list of zeros.
    GadgetRenderWindow::Roi2DFeatures empty;
    // A single broken value must cost only its own line: the mean becomes a dash and the other
    // four lines stay as they are.
    GadgetRenderWindow::Roi2DFeatures broken = region;
    broken.mean = NAN;
    const Text texts[] = {
        {"measurement", AnnotationController::measurementText(25.04f), "25.0mm"},
        {"measurement far out", AnnotationController::measurementText(1e30f),
         String::format("%.1fmm", double(1e30f))},
        {"measurement not a number", AnnotationController::measurementText(NAN), dash + "mm"},
        {"measurement infinite", AnnotationController::measurementText(-INFINITY), dash + "mm"},
        {"angle", AnnotationController::angleText(45.678f, 360 - 45.678f),
         tr("inner") + " : 45.68\xC2\xB0\n" + tr("outer") + " : 314.32\xC2\xB0"},
        {"angle not a number", AnnotationController::angleText(NAN, NAN),
         tr("inner") + " : " + dash + "\xC2\xB0\n" + tr("outer") + " : " + dash + "\xC2\xB0"},
        {"remote angle", AnnotationController::remoteAngleText(90), "90.00\xC2\xB0"},
        {"ratio, first line", first, "12.3mm\n1 : 0.5"},
        {"ratio, second line", second, "6.0mm\nratio 1 : 2.0"},
        {"ratio over a line of length 0", zeroFirst, "3.0mm\n1 : " + dash},
        {"ratio, second line not a number", zeroSecond, dash + "mm\nratio 1 : 0.0"},
        {"region", AnnotationController::regionText(region),
         "count: 812\nmin: -2.0\nmax: 9.9\navg: 3.2\nstddev: 1.0"},
        {"region without pixels", AnnotationController::regionText(empty), tr("roi-no-pixels-included")},
        {"region mean not a number", AnnotationController::regionText(broken),
         "count: 812\nmin: -2.0\nmax: 9.9\navg: " + dash + "\nstddev: 1.0"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(t.actual, t.expected) << t.what;

    Theme theme;
    setTheme(&theme);
    // 1.37 * 32 + 16 = 59.84. With size B raised to 9 below, the radius must not move, because 9 /
    // 2 and 8 / 2 are both 4 in integers.
    EXPECT_FLOAT_EQ(AnnotationController::handleTouchRadius(theme), 1.37f * 32 + 16);
    theme.m_sizeB = 9; // size B / 2 is an integer division
    EXPECT_FLOAT_EQ(AnnotationController::handleTouchRadius(theme), 1.37f * 32 + 16);
}

TEST_F(AnnotationDraw, TextsLandInTheAnnotations) {
    show();
    const float mmPerPixel = float(display()->GetScaleFactorMMPerDisplayUnit());
    // 25.04 mm along x.
    DatumExtAnno* measurement = add(DatumExtAnno::Measurement, {{40, 40}, {40 + 25.04f / mmPerPixel, 40}});
    // A marker that would be gone if drawing wrote the measured length into the annotation; the
    // length is looked for among the recorded texts instead.
    measurement->text = "kept";
    // The first handle is the vertex. One arm runs right and one runs up, both 50 pixels long, so
    // the inner angle is 90 degrees and the outer 270.
    DatumExtAnno* angle = add(DatumExtAnno::Angle, {{128, 128}, {178, 128}, {128, 78}});
    // Handles 0 and 1 make the first line, 100 pixels long, and handles 2 and 3 the second, 50
    // pixels long, which gives the ratios 0.5 and 2.0 expected below.
    DatumExtAnno* ratio = add(DatumExtAnno::LengthRatio, {{20, 200}, {120, 200}, {20, 230}, {70, 230}});
    // The two lines do not touch: one is horizontal, the other vertical and starts 20 pixels
    // lower. The angle is taken between their directions, so it is 90 degrees all the same.
    DatumExtAnno* remote = add(DatumExtAnno::RemoteAngle, {{150, 20}, {250, 20}, {150, 40}, {150, 140}});
    DatumExtAnno* note = add(DatumExtAnno::Note, {{60, 150}});
    note->text = "as typed";
    DatumExtAnno* region = add(DatumExtAnno::RegionOfInterest, {{200, 150}, {230, 150}, {200, 130}});
    record();

    EXPECT_EQ(measurement->text, "kept") << "a measurement's text is not written";
    bool shown = false;
    for (const RecordedDraw& d : draws(RecordedDraw::Text))
        shown = shown || d.text == "25.0mm";
    EXPECT_TRUE(shown) << "the measurement shows 25.0mm";
    EXPECT_EQ(angle->text, AnnotationController::angleText(90, 270));
    // An arc of n segments has n + 1 points, here 16 + 1.
    EXPECT_EQ(angle->outline.size(), 17u) << "16 segments of the 90 degree arc";
    String first, second;
    // Handle positions are world millimetres, so their distance is already the second length in
    // mm; only 100 and 50 are in pixels.
    AnnotationController::lengthRatioTexts(ratio->getLengthInMM(),
                                           distance(ratio->handles[2]->position, ratio->handles[3]->position),
                                           100, 50, first, second);
    EXPECT_EQ(ratio->text, first);
    EXPECT_EQ(ratio->extraText, second);
    EXPECT_NE(ratio->text.find("1 : 0.5"), std::string::npos) << ratio->text;
    EXPECT_NE(ratio->extraText.find("ratio 1 : 2.0"), std::string::npos) << ratio->extraText;
    EXPECT_EQ(remote->text, "90.00\xC2\xB0");
    EXPECT_EQ(note->text, "as typed") << "a note's text is not written";
    // No slice was produced for the recording renderer: the region holds no pixel.
    EXPECT_EQ(region->text, tr("roi-no-pixels-included"));
    // The mark is cleared even when no pixel was found, so an empty region is not computed again
    // in the next frame.
    EXPECT_FALSE(region->statisticsDirty);
}

// ------------------------------------------------------------------------------------------------
// AnnotationDraw

TEST_F(AnnotationDraw, OnlyTheShownSliceAndModeTheSelectedLastInsideTheClip) {
    show();
    const float mmPerPixel = float(display()->GetScaleFactorMMPerDisplayUnit());
    // The end handle of a line that starts at x = 20 and is the given number of millimetres long.
    // Each annotation gets a different length, so the text drawn tells which one it was.
    auto lengthOf = [&](float mm, float y) { return Float2(20 + mm / mmPerPixel, y); };
    // Added first on purpose: in plain list order it would also be drawn first, so finding it at
    // the end shows that selection changes the order.
    DatumExtAnno* chosen = add(DatumExtAnno::Measurement, {{20, 30}, {20 + 40 / mmPerPixel, 30}});
    add(DatumExtAnno::Measurement, {{20, 60}, lengthOf(10, 60)});
    add(DatumExtAnno::Measurement, {{20, 90}, lengthOf(11, 90)}, 1);      // the next slice
    add(DatumExtAnno::Measurement, {{20, 120}, lengthOf(12, 120)}, 0, 1); // coronal
    add(DatumExtAnno::Measurement, {{20, 150}, lengthOf(13, 150)});
    controller()->selected = chosen;
    controller()->bounds = Rect{Float2(0.5f, 0.4f), Float2(255.5f, 255.6f)};
    record();

    // Each text is drawn twice: its shadow, then itself.
    std::vector<std::string> texts;
    for (const RecordedDraw& d : draws(RecordedDraw::Text))
        if (texts.empty() || texts.back() != d.text)
            texts.push_back(d.text);
    // 11.0mm lies on another slice and 12.0mm belongs to another mode, so both are missing. The
    // other two keep their list order, with the selected 40.0mm after them.
    EXPECT_EQ(texts, (std::vector<std::string>{"10.0mm", "13.0mm", "40.0mm"}));
    const Vector<RecordedDraw> lines = draws(RecordedDraw::AALine);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back().tint, ColorPreset::Secondary) << "the selected one is drawn last";
    EXPECT_EQ(lines.front().tint, ColorPreset::Primary);

    // Pushed to the bounds in whole pixels (halves away from zero), then popped.
    ASSERT_EQ(recorder->viewports.size(), 3u);
    // The four numbers are the rounded edges left, top, right and bottom: 0.5 becomes 1, 0.4
    // becomes 0, 255.5 and 255.6 become 256. They are not a width and height, which would be about
    // 255 here.
    EXPECT_EQ(recorder->viewports[1], IVec4<int>(1, 0, 256, 256));
    // After the pop the whole 640 x 480 target is in force again, so whatever is drawn next is not
    // cut to the annotation area.
    EXPECT_EQ(recorder->viewports[2], IVec4<int>(0, 0, 640, 480));
}

TEST_F(AnnotationDraw, EndSquaresAndHandleSprites) {
    show();
    DatumExtAnno* measurement = add(DatumExtAnno::Measurement, {{40, 50}, {200, 50}});
    record();
    auto squares = endSquares();
    ASSERT_EQ(squares.size(), 2u);
    // A centre moved to the pixel grid by up to half a pixel on both axes is off by at most
    // hypot(0.5, 0.5) = 0.71, which this limit still admits.
    EXPECT_LE(distance(squares[0].first, Float2(40, 50)), 0.75f);
    EXPECT_LE(distance(squares[1].first, Float2(200, 50)), 0.75f);
    EXPECT_EQ(squares[0].second, ColorPreset::Primary);
    EXPECT_TRUE(draws(RecordedDraw::Texture).empty()) << "no handle sprites while not selected";

    controller()->selected = measurement;
    record();
    squares = endSquares();
    ASSERT_EQ(squares.size(), 2u);
    EXPECT_EQ(squares[0].second, ColorPreset::Secondary);
    const Vector<RecordedDraw> sprites = draws(RecordedDraw::Texture);
    ASSERT_EQ(sprites.size(), 2u);
    // Twice 1.37 times size A, so 87.68 pixels: half of a sprite matches the 1.37 * size A part of
    // the touch radius.
    const float side = 2.74f * 32;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(sprites[i].rect.width(), side, 1);
        EXPECT_NEAR(sprites[i].rect.height(), side, 1);
        EXPECT_NEAR(sprites[i].tint.w, 0.15f, 1e-6);
    }
    EXPECT_NEAR((sprites[0].rect.leftTop.x + sprites[0].rect.rightBottom.x) / 2, 40, 1);
    EXPECT_NEAR((sprites[1].rect.leftTop.x + sprites[1].rect.rightBottom.x) / 2, 200, 1);
}

TEST_F(AnnotationDraw, ArrowStrokesLeaveTheTipAt36Degrees) {
    show();
    add(DatumExtAnno::Arrow, {{100, 100}, {200, 140}});
    record();
    EXPECT_TRUE(endSquares().empty()) << "an arrow has no end squares";
    const Vector<RecordedDraw> lines = draws(RecordedDraw::AALine);
    ASSERT_EQ(lines.size(), 3u);
    const Float2 tip(100, 100), tail(200, 140);
    // Direction from the tip, which is the first handle, back to the tail: atan2(40, 100) is about
    // 21.8 degrees. The strokes are measured against it.
    const double along = std::atan2(140.0 - 100.0, 200.0 - 100.0);
    EXPECT_LT(distance(lines[0].points[0], tail), 1e-3);
    EXPECT_LT(distance(lines[0].points[1], tip), 1e-3);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_LT(distance(lines[i].points[1], tip), 1e-3) << "each stroke ends at the tip";
        const Float2 stroke = lines[i].points[0] - tip;
        EXPECT_NEAR(std::hypot(stroke.x, stroke.y), 32, 1e-3) << "size A long";
        const double turn = std::atan2(stroke.y, stroke.x) - along;
        // The difference of two atan2 results can be off by a full turn; remainder brings it back
        // to -180..180 degrees before its size is compared with 36.
        EXPECT_NEAR(std::fabs(std::remainder(turn, 2 * M_PI)) * 180 / M_PI, 36, 1e-3);
    }
}

TEST_F(AnnotationDraw, AngleArcPoints) {
    show();
    struct Case {
        Float2 arm2;
        size_t points;
    };
    // An arm pointing up makes 90 degrees, so 16 segments and 17 points; an arm pointing left
    // makes 180 degrees, so 32 segments and 33 points.
    for (const Case& c : {Case{{128, 78}, 17}, Case{{78, 128}, 33}}) {
        DatumExtAnno* angle = add(DatumExtAnno::Angle, {{128, 128}, {178, 128}, c.arm2});
        record();
        ASSERT_EQ(angle->outline.size(), c.points);
        // In world millimetres, a quarter of the shorter arm (50 pixels) from the vertex, from one
        // arm to the other.
        for (const Float2& w : angle->outline)
            EXPECT_NEAR(distance(viewPoint(w), Float2(128, 128)), 12.5f, 1e-2);
        const Float2 ends[2] = {viewPoint(angle->outline.front()), viewPoint(angle->outline.back())};
        // The arm to the right meets the arc at x = 128 + 50 / 4 = 140.5. Either end may lie
        // there, since the arc's direction is not fixed.
        EXPECT_TRUE(distance(ends[0], Float2(140.5f, 128)) < 1e-2 ||
                    distance(ends[1], Float2(140.5f, 128)) < 1e-2);
        // Leaves the list empty so the next round draws a single angle; the pointer from this
        // round must not be used afterwards.
        datum->ext->annotations.clear();
    }
}

TEST_F(AnnotationDraw, RegionStatisticsOnlyWhileMarked) {
    show();
    DatumExtAnno* region = add(DatumExtAnno::RegionOfInterest, {{128, 128}, {170, 128}, {128, 100}});
    record();
    EXPECT_FALSE(region->statisticsDirty);
    // The ellipse has 256 segments and repeats its first point at the end to close. These points
    // are made even when the region holds no pixel.
    ASSERT_EQ(region->renderPoints.size(), 257u);
    EXPECT_EQ(region->renderPoints.front(), region->renderPoints.back());
    // A text that survives a frame was not computed again.
    region->text = "as last computed";
    record();
    record();
    EXPECT_EQ(region->text, "as last computed");
    // Only marks the region; the text changes in the next frame. That one frame uses up the mark,
    // so the marker text set after it survives again.
    view->forceRecomputeOfAnnotations();
    EXPECT_TRUE(region->statisticsDirty);
    record();
    EXPECT_EQ(region->text, tr("roi-no-pixels-included"));
    region->text = "as last computed";
    record();
    EXPECT_EQ(region->text, "as last computed");
    // The cross: two segments through the centre, 0.2 of the shorter axis to each side.
    const Vector<RecordedDraw> lines = draws(RecordedDraw::AALine);
    ASSERT_EQ(lines.size(), 2u) << "no outline without pixels, the cross still";
    // The shorter axis runs from y = 128 to 100, so 28 pixels: 0.2 * 28 = 5.6 to each side, 11.2
    // for the whole segment.
    EXPECT_NEAR(distance(lines[0].points[0], lines[0].points[1]), 2 * 0.2f * 28, 1e-3);
}

TEST_F(AnnotationDraw, CoincidingAndFarOutHandlesDrawTheRest) {
    show();
    test::LogLines log;
    DatumExtAnno* arrow = add(DatumExtAnno::Arrow, {{50, 50}, {50, 50}});
    // The first arm has no length, so there is no direction to measure from: the text shows dashes
    // and the arc stays empty.
    DatumExtAnno* angle = add(DatumExtAnno::Angle, {{80, 80}, {80, 80}, {120, 80}});
    // One axis of the ellipse is zero. It is also the selected annotation below, so the drawing
    // for a selection runs on it too.
    DatumExtAnno* region = add(DatumExtAnno::RegionOfInterest, {{150, 150}, {150, 150}, {150, 120}});
    DatumExtAnno* farOut = add(DatumExtAnno::Measurement, {{10, 10}, {20, 20}});
    // Written straight into the handle as world millimetres, past the conversion in add(). The
    // value is finite in itself but far beyond the view.
    farOut->handles[1]->position = Float2(1e30f, -1e30f);
    DatumExtAnno* broken = add(DatumExtAnno::LengthRatio, {{10, 10}, {20, 20}, {30, 30}, {40, 40}});
    broken->handles[0]->position = Float2(NAN, 0);
    broken->handles[3]->position = Float2(INFINITY, 0);
    DatumExtAnno* fine = add(DatumExtAnno::Measurement, {{30, 220}, {230, 220}});
    controller()->selected = region;
    record();
    (void)arrow;
    (void)fine;

    EXPECT_TRUE(angle->outline.empty()) << "no arc without an arm";
    EXPECT_NE(angle->text.find("\xE2\x80\x94"), std::string::npos) << angle->text;
    EXPECT_EQ(region->text, tr("roi-no-pixels-included"));
    EXPECT_EQ(broken->text.find("nan"), std::string::npos) << broken->text;
    EXPECT_EQ(broken->extraText.find("inf"), std::string::npos) << broken->extraText;
    // Lines and triangles carry points, the other kinds a rectangle. No draw may hold NaN or
    // infinity, whichever of the annotations above it came from.
    for (const RecordedDraw& d : recorder->draws) {
        if (d.kind == RecordedDraw::AALine || d.kind == RecordedDraw::Triangle)
            for (const Float2& p : d.points)
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        else
            EXPECT_TRUE(d.rect.isFinite()) << d.kind << " " << d.text;
    }
    // The arrow of coinciding handles is its line alone; the far measurement still draws one end.
    bool fineDrawn = false;
    // An ordinary measurement listed after the broken ones must still be drawn, so a bad
    // annotation may not end the loop over the list.
    for (const RecordedDraw& d : draws(RecordedDraw::AALine))
        fineDrawn = fineDrawn || (d.points[0] == Float2(30, 220) && d.points[1] == Float2(230, 220));
    EXPECT_TRUE(fineDrawn);
    EXPECT_EQ(log.count(logging::Error, "annotation type not supported"), 0);
}

// ------------------------------------------------------------------------------------------------
// AnnotationNote

TEST_F(AnnotationDraw, NoteBubbleColoursPlaceholderAndLiteralText) {
    show();
    test::LogLines log;
    DatumExtAnno* note = add(DatumExtAnno::Note, {{128, 200}});
    record();
    // The bubble is made while drawing, so it can be fetched only after a frame. The same pointer
    // is read again after the second frame, which relies on the actor being kept and updated, not
    // replaced.
    BubbleActor* bubble = dynamic_cast<BubbleActor*>(note->renderObjects[0].get());
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->m_text.getText(), controller()->placeholderText);
    EXPECT_EQ(bubble->m_text.m_color, ColorPreset::White);
    Float4 halfPrimary = ColorPreset::Primary;
    // Unselected, the bubble has half of Primary's alpha and lets the image show through;
    // selected, it takes Secondary unchanged.
    halfPrimary.w *= 0.5f;
    EXPECT_EQ(bubble->m_color, halfPrimary);
    EXPECT_EQ(bubble->m_tip, Float2(128, 200));
    EXPECT_EQ(bubble->m_margin, Float2(12, 12));

    controller()->selected = note;
    // The text actor has colour codes in braces, so a typed one has to be escaped on its way to
    // the actor, while the annotation keeps the typed characters.
    note->text = "{color:red}x\nsecond line";
    record();
    EXPECT_EQ(bubble->m_color, ColorPreset::Secondary);
    EXPECT_EQ(note->text, "{color:red}x\nsecond line") << "stored as typed";
    // The typed code is text: no colour token, and the brace is a glyph; the line break stays one.
    bubble->m_text.update();
    int colours = 0, braces = 0;
    bool breakAfterX = false;
    const Vector<TextActor::Token>& tokens = bubble->m_text.m_tokens;
    for (size_t i = 0; i < tokens.size(); ++i) {
        colours += tokens[i].kind == TextActor::TokenColor;
        braces += tokens[i].kind == TextActor::TokenGlyph && tokens[i].value == '{';
        // Looks for the glyph x directly followed by an end-of-line token; the escaping must not
        // swallow the typed line break or turn it into a glyph.
        breakAfterX =
            breakAfterX || (i + 1 < tokens.size() && tokens[i].kind == TextActor::TokenGlyph &&
                            tokens[i].value == 'x' && tokens[i + 1].kind == TextActor::TokenEndOfLine);
    }
    EXPECT_EQ(colours, 0);
    EXPECT_EQ(braces, 1);
    EXPECT_TRUE(breakAfterX) << "the typed line break ends the line";
    // What a user types into a note must not show up in the log either.
    for (const test::LogLines::Line& line : log.lines())
        EXPECT_EQ(line.text.find("color:red"), std::string::npos) << line.text;
}

// ------------------------------------------------------------------------------------------------
// AnnotationRegion and pictures (GL)

class AnnotationPictures : public AnnotationFixture<test::ViewDrawingTest> {
protected:
    void SetUp() override {
        AnnotationFixture<test::ViewDrawingTest>::SetUp();
        // A skip or a failed assertion in the base only returns from the base's SetUp, so it is
        // asked for here before the view system is touched.
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        test::useGeneratedFonts(system());
    }
    // The view's slice drawn by the toolkit, then the annotations over it, read back.
    test::RGBAPicture frame() {
        // The order matters: the target is bound and cleared to opaque black, the window draws the
        // slice, the controller draws over it, and the pixels are read only after stop().
        context.bindTarget();
        gl->start();
        gl->clearInternal(Float4(0, 0, 0, 1));
        view->getRenderWindow()->onRender(gl.get());
        controller()->onRender(gl.get());
        gl->stop();
        return context.readPixels();
    }
    void zoom(float pixelsPerImagePixel) {
        // The scale factor is image pixels per display pixel, the inverse of the argument: a zoom
        // of 6 sets 1 / 6. Projecting the indices (0, 0) and (1, 1) confirms that they land 6
        // display pixels apart.
        display()->SetScaleFactor(1.0 / pixelsPerImagePixel);
        Float2 a, b;
        view->getRenderWindow()->kova2dIndexToDisplay(Float2(0, 0), a);
        view->getRenderWindow()->kova2dIndexToDisplay(Float2(1, 1), b);
        ASSERT_NEAR(b.x - a.x, pixelsPerImagePixel, 1e-3);
    }
};

TEST_F(AnnotationPictures, RegionOutlineFollowsPixelEdgesOnlyWhenMagnified) {
    show();
    struct Case {
        float zoomFactor;
        int mode; // 0: pixel edges as segments, 2: the smooth strip
    };
    // The two zooms lie on either side of the switch: at 6 the outline follows the pixel edges, at
    // 5 it is still the smooth curve.
    for (const Case& c : {Case{6, 0}, Case{5, 2}}) {
        SCOPED_TRACE(c.zoomFactor);
        zoom(c.zoomFactor);
        // A failed assertion inside zoom() only leaves zoom(), so the test has to stop by itself.
        // The region is added after this point because its handles are placed with the new zoom.
        if (HasFatalFailure())
            return;
        datum->ext->annotations.clear();
        DatumExtAnno* region = add(DatumExtAnno::RegionOfInterest, {{128, 128}, {170, 128}, {128, 100}});
        frame(); // produces the slice the statistics read
        // The frame above has used up the region's mark. Marking it again makes the recorded frame
        // compute the statistics with the slice present, which a recording renderer alone cannot
        // produce.
        view->forceRecomputeOfAnnotations();
        recorder = new test::RecordingRenderer;
        recorder->start();
        controller()->onRender(recorder.get());
        ASSERT_FALSE(region->outline.empty());
        EXPECT_NE(region->text, tr("roi-no-pixels-included"));
        ASSERT_EQ(region->renderPoints.size(), 257u);
        EXPECT_EQ(region->renderPoints.front(), region->renderPoints.back());
        const size_t outlineLines = draws(RecordedDraw::AALine).size() - 2; // less the cross
        // Pixel edges are stored as pairs of points, so half the outline size is the number of
        // lines. The smooth curve uses the 257 closed render points, which make 256 lines.
        if (c.mode == 0)
            EXPECT_EQ(outlineLines, region->outline.size() / 2);
        else
            EXPECT_EQ(outlineLines, 256u);
    }
}

TEST_F(AnnotationPictures, AllKinds) {
    show();
    add(DatumExtAnno::Measurement, {{20, 30}, {120, 30}});
    add(DatumExtAnno::Arrow, {{150, 40}, {230, 80}});
    DatumExtAnno* vertexSelected = add(DatumExtAnno::Angle, {{40, 130}, {110, 130}, {70, 80}});
    add(DatumExtAnno::RegionOfInterest, {{180, 150}, {220, 150}, {180, 125}});
    // The two lines cross here, at (50, 220), unlike the separate lines used for the text test.
    add(DatumExtAnno::RemoteAngle, {{20, 200}, {80, 240}, {20, 240}, {80, 200}});
    DatumExtAnno* ratio = add(DatumExtAnno::LengthRatio, {{140, 215}, {240, 215}, {140, 245}, {190, 245}});
    DatumExtAnno* note = add(DatumExtAnno::Note, {{200, 110}});
    note->text = "Note";
    (void)ratio;
    controller()->selected = vertexSelected;
    // The first frame is thrown away: it produces the slice and the drawing objects, and the
    // picture is taken from the second, when they already exist.
    frame();
    const test::RGBAPicture picture = frame();
    EXPECT_TRUE(test::matchesGolden("annot_all_kinds", picture));
    // An end square's centre in the annotation colour: Primary, the selected one (the angle's
    // vertex, which has no handle sprite over it) Secondary.
    EXPECT_LE(test::largestDifference(picture.pixel(20, 30), {245, 145, 30, 255}, 3), 2);
    EXPECT_LE(test::largestDifference(picture.pixel(240, 215), {245, 145, 30, 255}, 3), 2);
    EXPECT_LE(test::largestDifference(picture.pixel(40, 130), {12, 125, 255, 255}, 3), 2);
}

TEST_F(AnnotationPictures, NoteSelected) {
    show();
    DatumExtAnno* note = add(DatumExtAnno::Note, {{128, 150}});
    note->text = "{color:red}x";
    DatumExtAnno* other = add(DatumExtAnno::Note, {{60, 230}});
    (void)other;
    frame();
    test::RGBAPicture unselected = frame();
    controller()->selected = note;
    frame();
    const test::RGBAPicture picture = frame();
    EXPECT_TRUE(test::matchesGolden("annot_note_selected", picture));
    // The unselected bubble: Primary at half alpha over the image (probe inside its box, left of
    // the text, where the slice beneath is known from the frame without annotations).
    BubbleActor* bubble = dynamic_cast<BubbleActor*>(other->renderObjects[0].get());
    ASSERT_NE(bubble, nullptr);
    const Rect box = bubble->getBoundingBox();
    // Four pixels in from the left edge is inside the bubble but left of the text, given its
    // margin of 12. The box has to be taken before the list is cleared, since clearing may free
    // the annotation and its bubble.
    const int px = int(box.leftTop.x) + 4, py = int((box.leftTop.y + box.rightBottom.y) / 2);
    datum->ext->annotations.clear();
    const test::RGBAPicture plain = frame();
    const test::RGBA under = plain.pixel(px, py);
    const test::RGBA over = picture.pixel(px, py);
    for (int ch = 0; ch < 3; ++ch) {
        const float primary = ch == 0 ? 0.96f : ch == 1 ? 0.5686f : 0.1176f;
        // Half of Primary plus half of the slice below: over black, the red channel would be 0.5 *
        // 0.96 * 255 = 122.
        EXPECT_NEAR(over[size_t(ch)], 0.5f * primary * 255 + 0.5f * float(under[size_t(ch)]), 3) << ch;
    }
    // No red anywhere: the typed colour code is shown as text.
    int red = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const test::RGBA p = picture.pixel(x, y);
            // Primary cannot be counted by mistake, as its green of 145 is well over the limit of
            // 60, and Secondary has almost no red.
            red += p[0] > 200 && p[1] < 60 && p[2] < 60;
        }
    EXPECT_EQ(red, 0);
    (void)unselected;
}

} // namespace
} // namespace annotation_draw_test
