// qen::GadgetInformationLayer on views of the shell with the phantom item, theme A 32, B 8, C 40,
// D 4:
// - ScaleBar: the row choice over the table's edge cases, and what is drawn (lines, ticks, label
//   with the zoom mode) or not drawn (no room, no row, switched off).
// - Layer: the text beside the right column, 3D mode, the frame only for a split screen, a mouse
//   press in an inactive view through the real input path.
// - Pictures: two views side by side (512 x 256) and a narrow view, with probes on the frame, the
//   scale bar and the text's labels; a patient name with markup in it drawn literally.
#include "core/gui/qenGadgetMaximize.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenInformationLayerFixture.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo/qenDatumExtAnno.h"
#include "repo/qenDatumExtDICOM.h"
#include "support/qenGoldenImage.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace information_layer_test {
namespace {

using namespace qen;
using test::RecordedDraw;

// Rectangles compare corner by corner.
::testing::AssertionResult sameRect(const Rect& actual, const Rect& expected) {
    if (actual.leftTop == expected.leftTop && actual.rightBottom == expected.rightBottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.leftTop.x << ", " << actual.leftTop.y << ", " << actual.rightBottom.x << ", "
           << actual.rightBottom.y << ") instead of (" << expected.leftTop.x << ", " << expected.leftTop.y
           << ", " << expected.rightBottom.x << ", " << expected.rightBottom.y << ")";
}

class InformationLayer : public test::InformationLayerFixture<test::ViewTest> {
protected:
    void SetUp() override {
        test::InformationLayerFixture<test::ViewTest>::SetUp();
        if (HasFatalFailure())
            return;
        test::useTestTextFont(system().getTheme());
    }
    // The layer's drawing into a fresh recording renderer.
    void record(View* v) {
        recorder = new test::RecordingRenderer;
        recorder->targetSize = IVec2<int>(800, 600);
        recorder->start();
        layerOf(v)->onRender(recorder.get());
    }
    void recordScaleBar() {
        recorder = new test::RecordingRenderer;
        recorder->targetSize = IVec2<int>(800, 600);
        recorder->start();
        layer()->renderScaleBar(recorder.get());
    }
    Vector<RecordedDraw> draws(RecordedDraw::Kind kind) { return recorder->drawsOf(kind); }
    // The one-pixel wide or high rectangles: the frame's edges.
    size_t frameEdges() {
        size_t n = 0;
        for (const RecordedDraw& d : draws(RecordedDraw::Rect))
            n += d.rect.width() == 1 || d.rect.height() == 1;
        return n;
    }
    bool drewText(const std::string& text) {
        for (const RecordedDraw& d : draws(RecordedDraw::Text))
            if (std::string(d.text) == text)
                return true;
        return false;
    }

    SmartPointer<test::RecordingRenderer> recorder;
};

// ------------------------------------------------------------------------------------------------
// ScaleBar

TEST(ScaleBar, RowChoice) {
    struct Case {
        float ppm;
        float limit;
        int row;
        const char* label;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {10, 60, 9, "5mm"},               // 50 px; the 1 cm row would need 100
        {1e4f, 60, 15, "0 - invisible"},  // even 0.1 mm is longer than the limit
        {0.01f, 60, 0, "5m - invisible"}, // even 5 m fits
        {2, 32, 8, "1cm"},
        {std::nanf(""), 60, 15, "0 - invisible"},
        {inf, 60, 15, "0 - invisible"},
        {10, 10, 11, "1mm"}, // exactly the limit counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ppm);
        const int row = GadgetInformationLayer::chooseScaleBarRow(c.ppm, c.limit);
        EXPECT_EQ(row, c.row);
        EXPECT_STREQ(GadgetInformationLayer::scaleBarLabel(row), c.label);
    }
}

TEST_F(InformationLayer, ScaleBarDrawing) {
    show(view);
    struct Case {
        const char* name;
        Rect bounds;
        float ppm;
        bool showScaleBar;
        int zoomMode;
        // Expected: 0 lines when nothing is drawn; the bar's length L and the label otherwise.
        float length;
        const char* label;
    };
    const Rect tall{Float2(0, 0), Float2(400, 600)};
    const Case cases[] = {
        {"2 mm at 10 px/mm", tall, 10, true, 0, 20, "2mm"},
        {"5 mm at 6 px/mm, zoom 1:2", tall, 6, true, 2, 30, "5mm\n(1:2)"},
        {"only 0.1 mm rows fit nothing", tall, 1e4f, true, 0, 0, nullptr},
        {"even 5 m fits", tall, 0.005f, true, 0, 0, nullptr},
        {"switched off", tall, 10, false, 0, 0, nullptr},
        {"no room", Rect{Float2(0, 0), Float2(400, 200)}, 10, true, 0, 0, nullptr},
        {"not a number", tall, std::nanf(""), true, 0, 0, nullptr},
        {"infinite", tall, std::numeric_limits<float>::infinity(), true, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(view, c.bounds);
        view->getRenderWindow()->setZoomMode(c.zoomMode);
        layer()->pixelsPerMillimetre = c.ppm;
        layer()->showScaleBar = c.showScaleBar;
        recordScaleBar();
        const Vector<RecordedDraw> lines = draws(RecordedDraw::AALine);
        if (!c.label) {
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(draws(RecordedDraw::Text).empty());
            continue;
        }
        // The bar's seven lines, each first as its shadow a pixel scale right and down.
        ASSERT_EQ(lines.size(), 14u);
        const Rect& text = layer()->textRect;
        const float q = 8; // A / 4
        const float x = text.rightBottom.x - 0.5f - q;
        const float m = (text.leftTop.y + text.rightBottom.y) / 2;
        const float L = c.length;
        const float p = float(system().getTheme()->m_pixelScale);
        const RecordedDraw* bar = &lines[7];
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(lines[i].rect.leftTop, bar[i].rect.leftTop + Float2(p, p)) << i;
            EXPECT_EQ(lines[i].rect.rightBottom, bar[i].rect.rightBottom + Float2(p, p)) << i;
            EXPECT_EQ(lines[i].tint, ColorPreset::MediumPrimary * ColorPreset::Shadow) << i;
        }
        EXPECT_EQ(bar[0].rect.leftTop, Float2(x, m - 2.5f * L));
        EXPECT_EQ(bar[0].rect.rightBottom, Float2(x, m + 2.5f * L));
        for (int i = 0; i <= 5; ++i) {
            const float start = i == 0 || i == 5 ? x - q : x - q / 2;
            EXPECT_EQ(bar[i + 1].rect.leftTop, Float2(start, m - 2.5f * L + float(i) * L)) << i;
            EXPECT_EQ(bar[i + 1].rect.rightBottom, Float2(x, m - 2.5f * L + float(i) * L)) << i;
            EXPECT_EQ(bar[i + 1].tint, ColorPreset::MediumPrimary);
        }
        EXPECT_TRUE(drewText(c.label));
        // The label ends left of the longest ticks, its one-pixel shadow clear of them too.
        EXPECT_EQ(layer()->scaleText->m_bounds.rightBottom.x, x - q - 1.5f - 1);
    }
    view->getRenderWindow()->setZoomMode(0);
}

// ------------------------------------------------------------------------------------------------
// Layer

TEST_F(InformationLayer, TextTakesTheWholeWidthWithoutRightColumnButtons) {
    show(view);
    const Rect bounds{Float2(0, 0), Float2(800, 600)};
    place(view, bounds);
    view->updateInformationLayer();
    settle(view);
    GadgetInformationLayer* l = layer();
    ASSERT_TRUE(l->viewModeButton->isActive());
    EXPECT_TRUE(sameRect(l->textRect, Rect{Float2(4, 4), Float2(796, 596)}));
    EXPECT_EQ(l->mainText.m_bounds.rightBottom.x, 796 - 40 - 4);
    for (GadgetButton* b : {l->viewModeButton.get(), l->vrPresetsButton.get(), l->lwPresetsButton.get()})
        b->setActive(false);
    settle(view);
    EXPECT_TRUE(sameRect(l->mainText.m_bounds, l->textRect));
}

TEST_F(InformationLayer, VolumeModeDrawsTextFrameAndButtonsButNoScaleBar) {
    Datum* datum = show(view);
    View* second = addView();
    second->setDatum(datum, defaults());
    const Rect bounds{Float2(0, 0), Float2(400, 600)};
    place(view, bounds);
    place(second, bounds);
    record(view);
    settle(view);
    record(view);
    EXPECT_FALSE(draws(RecordedDraw::AALine).empty()) << "the scale bar in 2D";

    GadgetRenderWindow* window = view->getRenderWindow();
    window->kovaSelectViewMode(GadgetRenderWindow::Volume3D);
    window->onTimer(1);
    ASSERT_EQ(window->kovaGetViewMode(), GadgetRenderWindow::Volume3D);
    record(view);
    settle(view);
    record(view);
    EXPECT_TRUE(draws(RecordedDraw::AALine).empty());
    EXPECT_TRUE(drewText(layer()->mainText.getText()));
    EXPECT_FALSE(layer()->mainText.getText().empty());
    EXPECT_EQ(frameEdges(), 8u);
    EXPECT_FALSE(draws(RecordedDraw::Texture).empty()) << "the buttons";
    second->setDatum(nullptr, defaults());
}

TEST_F(InformationLayer, FrameOnlyForASplitScreen) {
    Datum* datum = show(view);
    const Rect bounds{Float2(0, 0), Float2(400, 600)};
    place(view, bounds);
    record(view);
    EXPECT_EQ(frameEdges(), 0u) << "one view";

    View* second = addView();
    second->setDatum(datum, defaults());
    place(second, bounds);
    record(view);
    // Two views: the four edges outside and inside (a single view's mask holds all four).
    EXPECT_EQ(frameEdges(), 8u);

    shell->getMaximiser()->setOverlay(view->getGUI());
    record(view);
    EXPECT_EQ(frameEdges(), 0u) << "a maximised view";
    shell->getMaximiser()->setOverlay(nullptr);
    second->setDatum(nullptr, defaults());
}

TEST_F(InformationLayer, EdgeMaskSplitsTheColours) {
    Datum* datum = show(view);
    View* second = addView();
    second->setDatum(datum, defaults());
    const Rect bounds{Float2(0, 0), Float2(400, 600)};
    place(view, bounds);
    place(second, bounds);
    second->getGUI()->m_frameEdges = 4 | 1; // left and top
    shell->setViewColorMask(0);
    record(second);
    settle(second);
    shell->setViewColorMask(0);
    record(second);
    const Float4 red = View::getViewColor(0);
    std::vector<std::pair<Rect, Float4>> edges;
    for (const RecordedDraw& d : draws(RecordedDraw::Rect))
        if (d.rect.width() == 1 || d.rect.height() == 1)
            edges.push_back({d.rect, d.tint});
    ASSERT_EQ(edges.size(), 8u);
    // Outer: top and left red, bottom and right black; inner: the same at half strength.
    EXPECT_TRUE(sameRect(edges[0].first, Rect{Float2(0, 0), Float2(400, 1)}));
    EXPECT_EQ(edges[0].second, red);
    EXPECT_TRUE(sameRect(edges[1].first, Rect{Float2(0, 0), Float2(1, 600)}));
    EXPECT_TRUE(sameRect(edges[2].first, Rect{Float2(0, 599), Float2(400, 600)}));
    EXPECT_EQ(edges[2].second, ColorPreset::Black);
    EXPECT_TRUE(sameRect(edges[4].first, Rect{Float2(1, 1), Float2(399, 2)}));
    EXPECT_EQ(edges[4].second, red * 0.5f);
    EXPECT_TRUE(sameRect(edges[7].first, Rect{Float2(398, 1), Float2(399, 599)}));
    second->setDatum(nullptr, defaults());
}

class InformationLayerInput : public test::ShellInputSteps<test::InformationLayerFixture<test::ViewTest>> {
protected:
    static constexpr int Width = 512, Height = 256;

    void SetUp() override {
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        system().processFramebufferSizeChange(Width, Height);
        // The inbox would lie over the views.
        shell->getPatientList()->getGUI()->setActive(false);
    }
};

TEST_F(InformationLayerInput, PressInAnInactiveViewActivatesItAndReachesItsAnnotations) {
    Datum* datum = phantom();
    view->setDatum(datum, defaults());
    shell->slotAddView();
    ASSERT_EQ(shell->getViews().size(), 2u);
    View* other = shell->getViews()[1].get();
    ASSERT_EQ(shell->getActiveView(), view);
    frame({}, 600);
    frame({}, 100);

    AnnotationController* controller = other->getAnnotationController();
    const Rect area = controller->bounds;
    ASSERT_GT(area.width(), 100);
    kova::DisplayGeometry* display = other->getRenderWindow()->getToolkitRenderer()->GetDisplayGeometry();
    // A view point (from the view's top left, y down) in world millimetres, and back.
    auto world = [&](Float2 p) {
        kova::Point2D at, mm;
        at[0] = p.x;
        at[1] = display->GetDisplayHeight() - p.y;
        display->DisplayToWorld(at, mm);
        return Float2(float(mm[0]), float(mm[1]));
    };
    SmartPointer<DatumExtAnno> measurement(new DatumExtAnno(DatumExtAnno::Measurement));
    measurement->slicePosition = other->getRenderWindow()->kovaGetCurrentSlicePosition();
    measurement->viewMode = other->getRenderWindow()->kovaGetViewMode();
    measurement->handles[0]->position = world(Float2(60, 128));
    measurement->handles[1]->position = world(Float2(200, 128));
    datum->ext->annotations.push_back(measurement);
    frame({});

    const Float2 end = area.leftTop + Float2(60, 128);
    frame({mouseButton(SDL_MOUSEBUTTONDOWN, end)}, 700);
    EXPECT_EQ(shell->getActiveView(), other);
    EXPECT_EQ(controller->selected.get(), measurement.get()) << "the press reached the annotations";
    const Float2 before = measurement->handles[0]->position;
    frame({mouseMotion(end + Float2(20, 10))});
    frame({mouseButton(SDL_MOUSEBUTTONUP, end + Float2(20, 10))});
    EXPECT_NE(measurement->handles[0]->position, before) << "the handle took the press of that frame";
}

// ------------------------------------------------------------------------------------------------
// Pictures

class InformationLayerPictures : public test::InformationLayerFixture<test::ViewDrawingTest> {
protected:
    void SetUp() override {
        test::InformationLayerFixture<test::ViewDrawingTest>::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        test::useGeneratedFonts(system());
        test::setInformationLayerTheme(system().getTheme());
        shell->getPatientList()->getGUI()->setActive(false);
    }
    // The view area at (0, 0, w, h) laid out, every view's scene built.
    void layOut(int w, int h) {
        target(w, h);
        Gadget* area = shell->getViewArea();
        area->setBounds(Rect{Float2(0, 0), Float2(float(w), float(h))});
        area->validateLayout();
        for (const SmartPointer<View>& v : shell->getViews()) {
            v->getGUI()->validateLayout();
            for (Gadget* child : v->getGUI()->m_children)
                child->validateLayout();
            v->getRenderWindow()->onTimer(1);
        }
    }
    // The view area drawn, as the shell's render pass does after a cleared colour mask.
    test::RGBAPicture drawArea() {
        shell->setViewColorMask(0);
        context.bindTarget();
        gl->start();
        gl->clearInternal(Float4(0, 0, 0, 1));
        shell->getViewArea()->forwardRender(gl.get());
        gl->stop();
        return context.readPixels();
    }
    // Two frames with every fade finished between them, the icons loaded at once rather than by
    // the main loop's prefetch.
    test::RGBAPicture settledPicture() {
        for (const SmartPointer<View>& v : shell->getViews())
            for (const test::LayerButton& b : test::layerButtons(layerOf(v.get())))
                b.button->m_icon->m_prefetch = false;
        drawArea();
        for (const SmartPointer<View>& v : shell->getViews())
            settle(v.get());
        return drawArea();
    }
    // Whether a pixel of the rectangle lies within tolerance of the colour.
    static bool anyPixelNear(const test::RGBAPicture& p, const Rect& r, const Float4& colour, int tolerance) {
        const test::RGBA want = test::colorBytes(colour);
        for (int y = int(r.leftTop.y); y < int(r.rightBottom.y); ++y)
            for (int x = int(r.leftTop.x); x < int(r.rightBottom.x); ++x)
                if (x >= 0 && y >= 0 && x < p.width && y < p.height &&
                    test::largestDifference(p.pixel(x, y), want, 3) <= tolerance)
                    return true;
        return false;
    }
};

TEST_F(InformationLayerPictures, TwoViewsSideBySide) {
    show(view);
    layOut(512, 256);
    view->getRenderWindow()->kovaSetCurrentSlicePosition(24);
    shell->slotAddView();
    ASSERT_EQ(shell->getViews().size(), 2u);
    View* other = shell->getViews()[1].get();
    layOut(512, 256);
    const test::RGBAPicture picture = settledPicture();
    EXPECT_TRUE(test::matchesGolden("info_layer_full", picture));

    // The frame: the active view in Primary all round, the other in red on its outer edges.
    const Rect activeBounds = view->getGUI()->getBounds();
    const Rect otherBounds = other->getGUI()->getBounds();
    ASSERT_EQ(activeBounds.leftTop.x, 256);
    ASSERT_EQ(otherBounds.leftTop.x, 0);
    EXPECT_TRUE(test::pixelNear(picture.pixel(511, 128), test::colorBytes(ColorPreset::Primary), 2));
    EXPECT_TRUE(test::pixelNear(picture.pixel(256, 128), test::colorBytes(ColorPreset::Primary), 2));
    EXPECT_TRUE(test::pixelNear(picture.pixel(0, 128), test::colorBytes(View::getViewColor(0)), 2));
    EXPECT_TRUE(test::pixelNear(picture.pixel(128, 0), test::colorBytes(View::getViewColor(0)), 2));

    // The scale bar's vertical line in the active view.
    GadgetInformationLayer* l = layer();
    ASSERT_GT(l->pixelsPerMillimetre, 0);
    const float x = l->textRect.rightBottom.x - 0.5f - 8;
    const float m = (l->textRect.leftTop.y + l->textRect.rightBottom.y) / 2;
    EXPECT_TRUE(anyPixelNear(picture, Rect{Float2(x - 1, m - 1), Float2(x + 1, m + 1)},
                             ColorPreset::MediumPrimary, 24));

    // The text's labels in the label colour, in the lower left of each view.
    for (View* v : {view, other}) {
        const Rect& text = layerOf(v)->mainText.m_bounds;
        const Rect lowerLeft{Float2(text.leftTop.x, text.rightBottom.y - 120),
                             Float2(text.leftTop.x + 40, text.rightBottom.y)};
        EXPECT_TRUE(anyPixelNear(picture, lowerLeft, ColorPreset::MediumPrimary, 40));
    }
}

// On an image that is white all over, the information text, the scale bar and its label keep
// their dark one-pixel shadow, so they still read.
TEST_F(InformationLayerPictures, OnABrightImageTextAndScaleBarKeepTheirShadows) {
    show(view);
    layOut(256, 256);
    // Every stored value lies above the window: the whole image is white.
    view->getRenderWindow()->kovaSetLevelWindow(Float2(-5000, 1));
    view->getRenderWindow()->onTimer(1);
    const test::RGBAPicture picture = settledPicture();
    EXPECT_TRUE(test::matchesGolden("info_layer_bright", picture));
    const test::RGBA white = test::colorBytes(ColorPreset::White);
    // Shadow over white: the shadow colour at its alpha.
    const Float4 s = ColorPreset::Shadow;
    const test::RGBA shadowOnWhite =
        test::colorBytes(Float4(s.x * s.w + 1 - s.w, s.y * s.w + 1 - s.w, s.z * s.w + 1 - s.w, 1));
    ASSERT_TRUE(test::pixelNear(picture.pixel(128, 20), white, 2)) << "the image is white";

    // Right of the scale bar's vertical (anti-aliased) line, the grey of the line's shadow.
    GadgetInformationLayer* l = layer();
    ASSERT_GT(l->pixelsPerMillimetre, 0);
    const int x = int(l->textRect.rightBottom.x - 0.5f - 8);
    const int m = int((l->textRect.leftTop.y + l->textRect.rightBottom.y) / 2);
    ASSERT_TRUE(test::pixelNear(picture.pixel(x, m), test::colorBytes(ColorPreset::MediumPrimary), 40));
    bool greyBeside = false;
    for (int px = x + 1; px <= x + 3; ++px) {
        const test::RGBA p = picture.pixel(px, m);
        const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
        greyBeside |= high - low < 16 && high < 200;
    }
    EXPECT_TRUE(greyBeside) << "the scale bar's shadow";

    // The text: white glyphs, each with a shadow pixel right below.
    const Rect& text = l->mainText.m_bounds;
    int shadowed = 0;
    for (int y = int(text.rightBottom.y) - 90; y < int(text.rightBottom.y); ++y)
        for (int px = int(text.leftTop.x); px < int(text.leftTop.x) + 100; ++px)
            if (test::largestDifference(picture.pixel(px, y), shadowOnWhite, 3) <= 24)
                ++shadowed;
    EXPECT_GT(shadowed, 40) << "shadow pixels beside the glyphs";
}

TEST_F(InformationLayerPictures, NarrowViewWithMarkupInThePatientName) {
    Datum* datum = show(view);
    datum->ext->dicom->patientName = "Evil{color:red}^{tr:patient-noid}";
    layOut(160, 256);
    const test::RGBAPicture picture = settledPicture();
    EXPECT_TRUE(test::matchesGolden("info_layer_compact", picture));
    const std::string text = layer()->mainText.getText();
    EXPECT_NE(text.find("{!color:red}"), std::string::npos);
    EXPECT_EQ(text.find(Object::tr("patient-noid")), std::string::npos);
    // No pure red anywhere: the name's code was not obeyed.
    EXPECT_FALSE(anyPixelNear(picture, Rect{Float2(0, 0), Float2(160, 256)}, ColorPreset::Red, 30));
    // A single view: no frame, the text's labels in the label colour.
    const Rect& bounds = layer()->mainText.m_bounds;
    EXPECT_TRUE(anyPixelNear(picture,
                             Rect{Float2(bounds.leftTop.x, bounds.rightBottom.y - 60),
                                  Float2(bounds.leftTop.x + 30, bounds.rightBottom.y)},
                             ColorPreset::MediumPrimary, 40));
}

} // namespace
} // namespace information_layer_test
