// qen::GadgetPresentationState over the phantom view of qenPresentationStateFixture.h, showing a
// state saved on slice 12 (recorded with the recording renderer, and one picture):
// - Shown: only on the referenced slice, orientation and thick-slab count; broken references.
// - Zoom: a point's cross and a line's end marks grow with the zoom, an arrow head keeps size A.
// - Actors: text actors follow the count of text objects; plain texts; the ordered outline;
//   the gadget's corner; types outside the table draw nothing.
// - Picture: the overlay over the slice, clipped at the view.
#include "core/rendering/qenColorPreset.h"
#include "pellix-client/qenPresentationStateFixture.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenRecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace gadget_presentation_state_test {
namespace {

using namespace qen;
using test::RecordedDraw;
using GraphicObject = DatumExtPresentationState::GraphicObject;
using TextObject = DatumExtPresentationState::TextObject;

float distance(const Float2& a, const Float2& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

template <class Base>
class OverlayFixture : public test::PresentationStateFixture<Base> {
protected:
    // The phantom view showing a new state saved on slice 12 with one measurement.
    DatumExtPresentationState* showState(int slice = test::PresentationStateFixture<Base>::Slice) {
        this->show();
        this->window()->kovaSetCurrentSlicePosition(slice);
        this->add(DatumExtAnno::Measurement, {{10, 20}, {30.5f, 20}}, slice);
        Rect area;
        state = this->view->savePresentationState("overlay", area);
        if (!state)
            return nullptr;
        this->view->setDatum(state.get(), this->defaults());
        this->layOut();
        this->window()->kovaSetCurrentSlicePosition(slice);
        return this->view->getExtPresentationState();
    }
    void record() {
        recorder = new test::RecordingRenderer;
        recorder->start();
        this->overlay()->onRender(recorder.get());
    }
    size_t drawCount() const { return recorder->draws.size(); }

    SmartPointer<Datum> state;
    SmartPointer<test::RecordingRenderer> recorder;
};

using GadgetPresentationStateOverlay = OverlayFixture<test::ViewTest>;

TEST_F(GadgetPresentationStateOverlay, ShowsOnlyOnTheReferencedSliceOrientationAndSlabs) {
    DatumExtPresentationState* ps = showState();
    ASSERT_TRUE(ps);
    ASSERT_EQ(view->getAuxiliaryDatum(), state.get());
    ASSERT_EQ(window()->kovaGetCurrentSlicePosition(), Slice);
    record();
    EXPECT_EQ(recorder->drawsOf(RecordedDraw::AALine).size(), 2u) << "the measurement's line over its shadow";
    const Vector<RecordedDraw> texts = recorder->drawsOf(RecordedDraw::Text);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().text, "20.50mm");

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"slice 13", [&] { window()->kovaSetCurrentSlicePosition(Slice + 1); }},
        {"coronal",
         [&] {
             window()->kovaSelectViewMode(GadgetRenderWindow::ViewMode(1));
             window()->kovaSetCurrentSlicePosition(Slice);
         }},
        {"thick slabs on", [&] { window()->kovaSetThickSlices(3); }},
        {"reference on axis 3", [&] { ps->qenReferences[0].viewMode = 3; }},
        {"reference of 100 slabs", [&] { ps->qenReferences[0].thickSlices = 100; }},
        {"reference beyond the slices", [&] { ps->qenReferences[0].slice = 64; }},
    };
    const DatumExtPresentationState::Reference saved = ps->qenReferences[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        record();
        EXPECT_EQ(drawCount(), 0u);
        // Back to what the state shows.
        ps->qenReferences[0] = saved;
        window()->kovaSelectViewMode(GadgetRenderWindow::ViewMode(0));
        window()->kovaSetThickSlices(0);
        window()->kovaSetCurrentSlicePosition(Slice);
        record();
        EXPECT_GT(drawCount(), 0u) << "drawn again";
    }

    // Without a state nothing is drawn.
    view->setDatum(series, defaults());
    layOut();
    record();
    EXPECT_EQ(drawCount(), 0u);
}

TEST_F(GadgetPresentationStateOverlay, ZoomScalesCrossesAndEndMarksButNotArrowHeads) {
    DatumExtPresentationState* ps = showState();
    ASSERT_TRUE(ps);
    ps->textObjects.clear();
    ps->graphicObjects.clear();
    GraphicObject point;
    point.type = DatumExtPresentationState::TypePoint;
    point.points = {Float2(100, 100)};
    GraphicObject line;
    line.type = DatumExtPresentationState::TypeLineWithEnds;
    line.points = {Float2(60, 150), Float2(120, 150)};
    GraphicObject arrow;
    arrow.type = DatumExtPresentationState::TypeArrow;
    arrow.points = {Float2(150, 60), Float2(150, 120)};
    ps->graphicObjects = {point, line, arrow};

    struct Measured {
        float cross;
        float endMark;
        float barb;
    };
    auto measure = [&] {
        overlay()->setupGraphicObjectActor();
        const Vector<Float2>& p = overlay()->getGraphicsActor().m_points;
        // 4 cross points, 6 of the line with its end marks, 6 of the arrow.
        EXPECT_EQ(p.size(), 16u);
        if (p.size() != 16u)
            return Measured{};
        return Measured{distance(p[0], p[1]), distance(p[6], p[7]), distance(p[12], p[13])};
    };
    const Measured one = measure();
    display()->SetScaleFactor(display()->GetScaleFactorMMPerDisplayUnit() / 2);
    const Measured two = measure();
    EXPECT_NEAR(two.cross, 2 * one.cross, 1e-2f);
    EXPECT_NEAR(two.endMark, 2 * one.endMark, 1e-2f);
    EXPECT_NEAR(one.barb, 32, 1e-2f) << "size A on the screen";
    EXPECT_NEAR(two.barb, 32, 1e-2f);
    // The stored objects are left as they came.
    for (const GraphicObject& object : ps->graphicObjects)
        EXPECT_TRUE(object.cachedPoints.empty());
}

TEST_F(GadgetPresentationStateOverlay, ActorsFollowTheState) {
    DatumExtPresentationState* ps = showState();
    ASSERT_TRUE(ps);
    ps->graphicObjects.clear();
    ps->textObjects.clear();
    for (const char* text : {"one", "two", "three"}) {
        TextObject object;
        object.text = text;
        object.topLeft = Float2(10, 10);
        object.bottomRight = Float2(60, 30);
        ps->textObjects.push_back(object);
    }
    record();
    EXPECT_EQ(overlay()->getTextActorCount(), 3u);
    ps->textObjects.resize(1);
    ps->textObjects[0].text = "{color:red}x";
    record();
    EXPECT_EQ(overlay()->getTextActorCount(), 1u);
    const Vector<RecordedDraw> texts = recorder->drawsOf(RecordedDraw::Text);
    ASSERT_FALSE(texts.empty());
    for (const RecordedDraw& text : texts)
        EXPECT_EQ(text.text, "{color:red}x") << "shown as it is";
    EXPECT_EQ(overlay()->getTextActor(0).getParser(), TextActor::ParserPlainLines);

    // Corners given bottom-right first still give an ordered outline.
    ps->topLeftX = 200;
    ps->topLeftY = 200;
    ps->bottomRightX = 50;
    ps->bottomRightY = 60;
    // The overlay's own corner moves everything it draws.
    const Float2 corner(30, 40);
    overlay()->setBounds(Rect{corner, corner + Float2(Size, Size)});
    record();
    const Rect outline = overlay()->getAreaOutline().m_bounds;
    EXPECT_LT(outline.leftTop.x, outline.rightBottom.x);
    EXPECT_LT(outline.leftTop.y, outline.rightBottom.y);
    const Float2 a = screen(Float2(50 * Spacing, (256 - 60) * Spacing)) + corner;
    const Float2 b = screen(Float2(200 * Spacing, (256 - 200) * Spacing)) + corner;
    EXPECT_NEAR(outline.leftTop.x, std::min(a.x, b.x), 1e-2f);
    EXPECT_NEAR(outline.leftTop.y, std::min(a.y, b.y), 1e-2f);
    EXPECT_NEAR(outline.rightBottom.x, std::max(a.x, b.x), 1e-2f);
    EXPECT_NEAR(outline.rightBottom.y, std::max(a.y, b.y), 1e-2f);
    EXPECT_TRUE(overlay()->getAreaOutline().m_outline);

    // Types outside the table and too few points draw nothing; the rest is still drawn.
    GraphicObject unknown;
    unknown.type = 999;
    unknown.points = {Float2(1, 1), Float2(2, 2)};
    GraphicObject lonely;
    lonely.type = DatumExtPresentationState::TypePolyline;
    lonely.points = {Float2(5, 5)};
    GraphicObject line;
    line.type = DatumExtPresentationState::TypePolyline;
    line.points = {Float2(20, 20), Float2(80, 20)};
    ps->graphicObjects = {unknown, lonely, line};
    overlay()->setBounds(Rect{Float2(0, 0), Float2(Size, Size)});
    record();
    const Vector<Float2>& points = overlay()->getGraphicsActor().m_points;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].x, screen(Float2(20 * Spacing, (256 - 20) * Spacing)).x, 1e-2f);
    EXPECT_EQ(recorder->drawsOf(RecordedDraw::AALine).size(), 2u) << "one line over its shadow";
}

TEST_F(GadgetPresentationStateOverlay, ReceivedObjectsAreMadeFitBeforeTheyAreDrawn) {
    DatumExtPresentationState* ps = showState();
    ASSERT_TRUE(ps);
    GraphicObject huge;
    huge.type = DatumExtPresentationState::TypePointList;
    huge.points.assign(DatumExtPresentationState::MaximumObjectPoints + 100, Float2(10, 10));
    huge.points[3] = Float2(NAN, 1);
    huge.points[5] = Float2(2, INFINITY);
    ps->graphicObjects.push_back(huge);
    TextObject text;
    text.text = "bad \xC3";
    ps->textObjects.push_back(text);
    // Shown again, as a state arrives from the archive.
    view->setDatum(series, defaults());
    view->setDatum(state.get(), defaults());
    layOut();
    ps = view->getExtPresentationState();
    ASSERT_TRUE(ps);
    ASSERT_EQ(ps->graphicObjects.size(), 2u);
    EXPECT_EQ(ps->graphicObjects[1].points.size(), DatumExtPresentationState::MaximumObjectPoints);
    for (const Float2& p : ps->graphicObjects[1].points)
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_EQ(ps->textObjects.back().text, "bad \xC3\x83");
    record();
    EXPECT_EQ(overlay()->getGraphicsActor().m_points.size(),
              2 + DatumExtPresentationState::MaximumObjectPoints);
    // Not written to the store at the end: the item form grows one element at a time.
    ps->graphicObjects.pop_back();
}

// ------------------------------------------------------------------------------------------------
// Picture (GL)

class GadgetPresentationStatePicture : public OverlayFixture<test::ViewDrawingTest> {
protected:
    test::RGBAPicture frame(bool withOverlay) {
        view->getRenderWindow()->onTimer(1);
        context.bindTarget();
        gl->start();
        gl->clearInternal(Float4(0, 0, 0, 1));
        view->getRenderWindow()->onRender(gl.get());
        if (withOverlay)
            overlay()->onRender(gl.get());
        gl->stop();
        return context.readPixels();
    }
};

TEST_F(GadgetPresentationStatePicture, OverlayOverThePhantomClippedAtTheView) {
    // The phantom's middle, where its body shows.
    DatumExtPresentationState* ps = showState(32);
    ASSERT_TRUE(ps);
    // The view takes the target's upper 200 rows; a line runs from inside the image down beyond
    // the image and the view's lower edge.
    const Rect bounds{Float2(0, 0), Float2(Size, 200)};
    window()->setBounds(bounds);
    window()->validateLayout();
    window()->onTimer(1);
    overlay()->setBounds(bounds);
    GraphicObject line;
    line.type = DatumExtPresentationState::TypePolyline;
    line.points = {Float2(180, 40), Float2(180, 320)};
    ps->graphicObjects.push_back(line);
    frame(true);
    const test::RGBAPicture picture = frame(true);
    const test::RGBAPicture plain = frame(false);
    EXPECT_TRUE(test::matchesGolden("ps_overlay_phantom", picture));

    // The measurement's end points, where the display geometry puts them: the overlay's orange
    // (line or length text, both Primary) over what the slice shows there.
    const test::RGBA primary = test::colorBytes(ColorPreset::Primary);
    const Float2 ends[] = {screen(Float2(10, 20)), screen(Float2(30.5f, 20))};
    for (const Float2& end : ends) {
        SCOPED_TRACE(::testing::Message() << end.x << ", " << end.y);
        // A pixel inside the line's end, the brightest orange of the 3 x 3 around it (the line is
        // anti-aliased and one pixel wide).
        const Float2 inside = end + (end.x == ends[0].x ? Float2(2, 0) : Float2(-2, 0));
        test::RGBA best{0, 0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const test::RGBA p = picture.pixel(int(inside.x) + dx, int(inside.y) + dy);
                if (p[0] - p[2] > best[0] - best[2])
                    best = p;
            }
        EXPECT_LE(test::largestDifference(best, primary, 3), 48);
    }
    // The long line shows inside the view and leaves the target alone below it.
    const Float2 above = screen(Float2(180 * Spacing, (256 - 100) * Spacing));
    const Float2 below = screen(Float2(180 * Spacing, (256 - 290) * Spacing));
    ASSERT_LT(above.y, 200);
    ASSERT_GT(below.y, 202);
    ASSERT_LT(below.y, Size);
    EXPECT_LE(test::largestDifference(picture.pixel(int(above.x), int(above.y)), primary, 3), 48);
    EXPECT_EQ(picture.pixel(int(below.x), int(below.y)), plain.pixel(int(below.x), int(below.y)));
}

} // namespace
} // namespace gadget_presentation_state_test
