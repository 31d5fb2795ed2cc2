// DICOM cine in pictures:
// - the cine bar laid out horizontally (400 x 48, theme A 32, B 8) while a film of 75 s plays at
//   61 s: pause button, texts, grey track with the white thumb at 61/75 of the slider, sweep icon;
// - the 64-slice phantom played in a 256-pixel axial view, pictured at three injected times that
//   show slices 0, 8 and 16, with probes at points whose tissue differs between those slices.
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaSliceViewTesting.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetTimeline.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "support/qenGLTestContext.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace qen;
using kova::test::expectedGrey;
using kova::test::Phantom;
using test::RGBA;
using test::RGBAPicture;

// ------------------------------------------------------------------------------------------------
// The bar

class CineBarPictureTest : public test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        test::useGeneratedFonts(system());
        test::setWidgetTheme(system().getTheme(), {32, 8});
    }
};

TEST_F(CineBarPictureTest, HorizontalBar) {
    SmartPointer<GadgetTimeline> bar(new GadgetTimeline);
    for (GadgetButton* button : {bar->getPlayButton(), bar->getPauseButton(), bar->getModeButton()})
        button->m_icon->m_prefetch = false;
    bar->setTime(true, true, 61000, 75000);
    bar->setBounds(Rect{Float2(0, 0), Float2(400, 48)});
    setTarget(400, 48);
    // The slider fades in over its first frames, as on the screen.
    beginStep(10000);
    beginFrame(Float4(0, 0, 0, 1));
    bar->forwardRender(renderer.get());
    renderer->stop();
    beginStep(12000);
    beginFrame(Float4(0, 0, 0, 1));
    bar->forwardRender(renderer.get());
    renderer->stop();
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(test::matchesGolden("cine_bar_horizontal", picture));
    EXPECT_STREQ(bar->getCurrentTimeText().c_str(), "01:01");
    // The slider runs from x 40 to 360 below y 16: the thumb is white at 61/75 of it, the track grey
    // well before it.
    const GadgetScrollbar* slider = bar->getSlider();
    const float thumbX =
        (slider->m_thumbActor.m_bounds.leftTop.x + slider->m_thumbActor.m_bounds.rightBottom.x) / 2;
    EXPECT_NEAR(thumbX, 40 + 320.0f * 61000 / 75000, 12);
    const int y =
        int((slider->m_thumbActor.m_bounds.leftTop.y + slider->m_thumbActor.m_bounds.rightBottom.y) / 2);
    EXPECT_GE(picture.pixel(int(thumbX), y)[0], 240);
    const float trackY =
        (slider->m_trackActor.m_bounds.leftTop.y + slider->m_trackActor.m_bounds.rightBottom.y) / 2;
    const RGBA track = picture.pixel(100, int(trackY));
    EXPECT_NEAR(track[0], 128, 8);
    // Nothing of the play button: the pause button shows its two bars in the left square.
    int lit = 0;
    for (int x = 0; x < 32; ++x)
        lit += picture.pixel(x, 24)[0] > 128 ? 1 : 0;
    EXPECT_GT(lit, 0);
}

// ------------------------------------------------------------------------------------------------
// The film

class CineFilmPictureTest : public test::ViewDrawingTest {
protected:
    void SetUp() override {
        ViewDrawingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        system().getTheme()->m_sizeA = 12;
    }
};

TEST_F(CineFilmPictureTest, AxialFilmAtThreeTimes) {
    test::PhantomDatumOptions options;
    options.size = {256, 256, 64};
    view->setDatum(phantom(options), defaults());
    view->getRenderWindow()->setBounds(Rect{Float2(0, 0), Float2(Size, Size)});
    view->getRenderWindow()->validateLayout();
    view->getRenderWindow()->onTimer(1);
    uint64_t now = 5000;
    beginStep(now);
    view->invokeApplicationTick();
    view->slotSetTime(0, 0, 0);
    view->setCineRunning(true);

    // Points on a line through the volume's centre, each probed on every slice where the voxels
    // two steps around it in the plane hold the same tissue; at least one of them must change
    // tissue between the slices.
    const auto voxelHU = [&](const kova::Point3D& world) {
        int index[3];
        for (int k = 0; k < 3; ++k) {
            index[k] = int(std::lround((world[k] - Phantom::Origin[k]) / options.spacing[size_t(k)]));
            if (index[k] < 0 || index[k] >= options.size[size_t(k)])
                return -1000;
        }
        return test::phantomHU(options, index[0], index[1], index[2]);
    };
    kova::Point3D centre;
    for (int k = 0; k < 3; ++k)
        centre[k] =
            float(Phantom::Origin[k] + (options.size[size_t(k)] - 1) / 2.0 * options.spacing[size_t(k)]);
    std::vector<kova::Vector3D> offsets;
    for (int i = -12; i <= 12; ++i)
        offsets.push_back(kova::test::V(float(i) * 5, float(i) * 2, 0));
    std::vector<std::vector<int>> seen(offsets.size());
    constexpr int NotUniform = -100000;
    const struct {
        int time;
        int slice;
        const char* scene;
    } stops[] = {{2000, 16, "cine_axial_16"}, {3000, 24, "cine_axial_24"}, {4000, 32, "cine_axial_32"}};
    int at0 = 0;
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.scene);
        // 20 ms frames up to the stop's time.
        for (; at0 < stop.time; at0 += 20) {
            beginStep(now += 20);
            view->invokeApplicationTick();
        }
        ASSERT_EQ(view->getRenderWindow()->kovaGetCurrentSlicePosition(), stop.slice);
        const RGBAPicture picture = frame();
        EXPECT_TRUE(test::matchesGolden(stop.scene, picture));
        for (size_t i = 0; i < offsets.size(); ++i) {
            kova::Point3D shown;
            const RGBA pixel = pixelShowing(picture, centre + offsets[i], shown);
            const int hu = voxelHU(shown);
            bool uniform = true;
            for (const auto& step : {kova::test::V(2, 0, 0), kova::test::V(0, 2, 0)})
                uniform = uniform && voxelHU(shown + step) == hu && voxelHU(shown - step) == hu;
            if (!uniform) {
                seen[i].push_back(NotUniform);
                continue;
            }
            seen[i].push_back(hu);
            EXPECT_NEAR(pixel[0], expectedGrey(hu + 1024), 2) << "offset " << i << " HU " << hu;
        }
    }
    // A probe that shows one tissue on one slice and another on a later one.
    int changing = 0;
    for (const std::vector<int>& hus : seen)
        for (size_t a = 0; a < hus.size(); ++a)
            for (size_t b = a + 1; b < hus.size(); ++b)
                if (hus[a] != NotUniform && hus[b] != NotUniform && hus[a] != hus[b])
                    ++changing;
    EXPECT_GE(changing, 1) << "no probe sees the tissue change between the slices";
}

} // namespace
