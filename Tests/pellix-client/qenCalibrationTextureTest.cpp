// qen::qenVtkOpenGLTextureWrapper, the display-calibration lookup as the 2D mapper's second texture:
// - Image: N × 2 bytes, the quarter and three-quarter offsets, limits and non-finite entries.
// - Selection: one registered wrapper per lookup version, dropped when calibration is off, none
//   for a lookup of no or too many entries (one error line), another class's object replaced.
// - Views: two views rebuilt in one frame share one wrapper of the current version; off leaves no
//   named object after the next scene build; the axial phantom drawn through the default curve,
//   each region's grey the lookup's value at its level/window grey.
#include "pellix-client/qenGadgetRenderWindow.h"

#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaQenImageVtkMapper2D.h"
#include "core-kova/kovaSliceViewTesting.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/system/qenLogging.h"
#include "minivtk/vtkQenOpenGLTexture.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenGoldenImage.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>
#include <vtkImageData.h>
#include <vtkOpenGLTexture.h>

#include <cmath>
#include <limits>

namespace {

using namespace qen;
using kova::test::Phantom;
using test::RGBA;
using test::RGBAPicture;
using Wrapper = qenVtkOpenGLTextureWrapper;

// Bytes of the image's pixel (x, row), all three components.
std::array<int, 3> texel(vtkImageData* image, int x, int row) {
    const auto* p = static_cast<const unsigned char*>(image->GetScalarPointer(x, row, 0));
    return {p[0], p[1], p[2]};
}

// Leaves no registered wrapper behind for the next test of the process.
class CalibrationTextureSelection : public ::testing::Test {
protected:
    void TearDown() override { Object::setSingleton(Wrapper::NamedObject, nullptr); }
};

TEST(CalibrationTextureImage, RowsHoldTheQuarterAndThreeQuarterOffsets) {
    vtkSmartPointer<vtkImageData> image = Wrapper::createLookupImage({0.0f, 0.5f, 1.0f, 0.998f});
    int dimensions[3];
    image->GetDimensions(dimensions);
    EXPECT_EQ(dimensions[0], 4);
    EXPECT_EQ(dimensions[1], 2);
    EXPECT_EQ(dimensions[2], 1);
    EXPECT_EQ(image->GetNumberOfScalarComponents(), 3);
    EXPECT_EQ(image->GetScalarType(), VTK_UNSIGNED_CHAR);
    const int rows[2][4] = {{0, 127, 255, 254}, {0, 128, 255, 255}};
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4; ++x) {
            const int v = rows[row][x];
            EXPECT_EQ(texel(image, x, row), (std::array<int, 3>{v, v, v})) << x << ", " << row;
        }
}

TEST(CalibrationTextureImage, OutOfRangeAndNonFiniteEntriesStayInBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    vtkSmartPointer<vtkImageData> image = Wrapper::createLookupImage({-0.5f, 2.0f, nan, inf, -inf});
    const int expected[5] = {0, 255, 0, 0, 0};
    for (int x = 0; x < 5; ++x)
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ(texel(image, x, row)[0], expected[x]) << x << ", " << row;
}

TEST_F(CalibrationTextureSelection, OneWrapperPerVersionAndNoneWhenOff) {
    const Vector<float> lookup = {0.0f, 0.25f, 0.5f, 1.0f};
    vtkOpenGLTexture* first = Wrapper::select(true, lookup, 3);
    ASSERT_NE(first, nullptr);
    Wrapper* wrapper = Wrapper::registered();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->getDynamicClassName(), std::string("qenVtkOpenGLTextureWrapper"));
    EXPECT_EQ(wrapper->getVersion(), 3);
    EXPECT_EQ(wrapper->getTexture(), first);
    EXPECT_FALSE(first->GetRepeat());
    EXPECT_TRUE(first->GetEdgeClamp());
    int dimensions[3];
    first->GetInput()->GetDimensions(dimensions);
    EXPECT_EQ(dimensions[0], 4);

    // The same version is shared; a new one makes a new wrapper from the new lookup.
    EXPECT_EQ(Wrapper::select(true, lookup, 3), first);
    // Held, so the new wrapper cannot be made at the freed one's address.
    const SmartPointer<Wrapper> previous(wrapper);
    vtkOpenGLTexture* second = Wrapper::select(true, {0.0f, 1.0f}, 4);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(Wrapper::registered(), wrapper);
    EXPECT_EQ(Wrapper::registered()->getVersion(), 4);
    second->GetInput()->GetDimensions(dimensions);
    EXPECT_EQ(dimensions[0], 2);

    EXPECT_EQ(Wrapper::select(false, lookup, 4), nullptr);
    EXPECT_EQ(Object::getSingleton(Wrapper::NamedObject), nullptr);
}

TEST_F(CalibrationTextureSelection, ALookupOfNoOrTooManyEntriesMakesNoTexture) {
    for (size_t size : {size_t(0), Wrapper::MaxEntries + 1}) {
        SCOPED_TRACE(size);
        test::LogLines log;
        ASSERT_NE(Wrapper::select(true, {0.0f, 1.0f}, 1), nullptr);
        EXPECT_EQ(Wrapper::select(true, Vector<float>(size, 0.5f), 2), nullptr);
        EXPECT_EQ(Object::getSingleton(Wrapper::NamedObject), nullptr);
        EXPECT_EQ(log.count(logging::Error, "calibration lookup of"), 1);
    }
    EXPECT_NE(Wrapper::select(true, Vector<float>(Wrapper::MaxEntries, 0.5f), 5), nullptr);
}

TEST_F(CalibrationTextureSelection, AnotherObjectUnderTheNameIsReplaced) {
    SmartPointer<Object> stranger(new Object());
    Object::setSingleton(Wrapper::NamedObject, stranger.get());
    EXPECT_EQ(Wrapper::registered(), nullptr);
    ASSERT_NE(Wrapper::select(true, {0.0f, 1.0f}, 1), nullptr);
    EXPECT_NE(Wrapper::registered(), nullptr);
    Object::setSingleton(Wrapper::NamedObject, stranger.get());
    EXPECT_EQ(Wrapper::select(false, {0.0f, 1.0f}, 1), nullptr);
    EXPECT_EQ(Object::getSingleton(Wrapper::NamedObject), nullptr) << "off frees the name too";
}

// ------------------------------------------------------------------------------------------------
// Views of the phantom (256-pixel views at level 40, window 400, the middle slice).

class CalibrationTextureViews : public test::ViewDrawingTest {
protected:
    void TearDown() override {
        if (opened) {
            context.bindTarget();
            Object::setSingleton(Wrapper::NamedObject, nullptr);
        }
        ViewDrawingTest::TearDown();
    }
    View* show(Datum* datum, int mode) {
        View* target = shown++ == 0 ? view : addView();
        View::ViewParameters parameters = defaults();
        parameters.viewMode = mode;
        target->setDatum(datum, parameters);
        GadgetRenderWindow* window = target->getRenderWindow();
        window->setBounds(Rect{Float2(0, 0), Float2(Size, Size)});
        window->validateLayout();
        return target;
    }
    void timerStep() {
        for (const SmartPointer<View>& each : shell->getViews())
            each->getRenderWindow()->onTimer(1);
    }
    static vtkOpenGLTexture* lookupOf(View* v) {
        auto* mapper = dynamic_cast<kova::QenImageVtkMapper2D*>(v->getDataNode()->GetMapper(1));
        return mapper ? mapper->GetLocalStorage(v->getRenderWindow()->getToolkitRenderer())->m_LookupTexture
                      : nullptr;
    }
    RGBAPicture frame(View* v) {
        context.bindTarget();
        gl->start();
        gl->clearInternal(Float4(0, 0, 0, 1));
        v->getRenderWindow()->onRender(gl.get());
        gl->stop();
        return context.readPixels();
    }
    // The pixel showing the world point's projection onto the view's plane.
    static RGBA at(View* v, const RGBAPicture& picture, const kova::Point3D& world, kova::Point3D& shown) {
        GadgetRenderWindow* window = v->getRenderWindow();
        const kova::PlaneGeometry* plane = window->getToolkitRenderer()->GetCurrentWorldPlaneGeometry();
        plane->Project(world, shown);
        kova::Point2D mm, display;
        plane->Map(shown, mm);
        window->getToolkitRenderer()->GetDisplayGeometry()->WorldToDisplay(mm, display);
        return picture.pixel(int(std::floor(display[0])), Size - 1 - int(std::floor(display[1])));
    }

    int shown = 0;
};

TEST_F(CalibrationTextureViews, TwoViewsRebuiltInOneFrameShareOneWrapper) {
    Datum* datum = phantom();
    View* axial = show(datum, 0);
    View* coronal = show(datum, 1);
    timerStep();
    EXPECT_EQ(lookupOf(axial), nullptr);
    EXPECT_EQ(Object::getSingleton(Wrapper::NamedObject), nullptr);

    shell->setCalibrationMode(1);
    ASSERT_TRUE(axial->getRenderWindow()->isScenePending());
    timerStep();
    Wrapper* wrapper = Wrapper::registered();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->getVersion(), logic->m_gsdfLookupVersion);
    EXPECT_EQ(lookupOf(axial), wrapper->getTexture());
    EXPECT_EQ(lookupOf(coronal), wrapper->getTexture());

    // A new measurement: the next frame's rebuilds share a new wrapper of the new version.
    Vector<Float2> samples;
    for (int k = 0; k < 18; ++k)
        samples.push_back(Float2(float(k) / 17.0f, 0.4f + 299.6f * float(k * k) / 289.0f));
    shell->slotCalibrationFinished(0.1f, samples);
    timerStep();
    Wrapper* renewed = Wrapper::registered();
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(renewed->getVersion(), logic->m_gsdfLookupVersion);
    EXPECT_EQ(lookupOf(axial), renewed->getTexture());
    EXPECT_EQ(lookupOf(coronal), renewed->getTexture());

    // Off: the first scene build drops the named object and the views draw without it.
    shell->setCalibrationMode(0);
    axial->getRenderWindow()->onTimer(1);
    EXPECT_EQ(Object::getSingleton(Wrapper::NamedObject), nullptr);
    EXPECT_EQ(lookupOf(axial), nullptr);
    coronal->getRenderWindow()->onTimer(1);
    EXPECT_EQ(lookupOf(coronal), nullptr);
}

TEST_F(CalibrationTextureViews, PictureCalibratedPhantom) {
    View* v = show(phantom(), 0);
    timerStep();
    const RGBAPicture plain = frame(v);
    EXPECT_TRUE(test::matchesGolden("rw_axial_mid", plain));

    shell->setCalibrationMode(1);
    timerStep();
    ASSERT_NE(lookupOf(v), nullptr);
    const RGBAPicture calibrated = frame(v);
    EXPECT_TRUE(test::matchesGolden("calibrated_phantom", calibrated));
    // Uploaded by the first frame only.
    auto* lookupTexture = vtkQenOpenGLTexture::SafeDownCast(lookupOf(v));
    ASSERT_NE(lookupTexture, nullptr);
    const vtkMTimeType loaded = lookupTexture->GetLoadTime();
    EXPECT_GT(loaded, 0u);
    frame(v);
    EXPECT_EQ(lookupTexture->GetLoadTime(), loaded);

    // Each uniform region shows the lookup's value at its level/window grey: the entry nearest to
    // the grey's place along the lookup, dithered between its two rounded rows.
    const Vector<float>& lookup = logic->m_gsdfLookup;
    ASSERT_EQ(lookup.size(), 4096u);
    const struct {
        const char* region;
        kova::Vector3D offset;
    } probes[] = {{"air", kova::test::V(-58, -56, -6)},
                  {"fat", kova::test::V(0, 39, 0)},
                  {"water", kova::test::V(0, -20, 0)},
                  {"soft tissue", kova::test::V(-18, -8, 0)},
                  {"bone", kova::test::V(18, 6, 0)}};
    bool waterProbed = false;
    for (const auto& probe : probes) {
        SCOPED_TRACE(probe.region);
        kova::Point3D shownPoint;
        const RGBA pixel = at(v, calibrated, Phantom::centre() + probe.offset, shownPoint);
        const int hu = Phantom::hu(shownPoint);
        const double grey = std::clamp((hu + 1024 - 864) / 400.0, 0.0, 1.0);
        const size_t index = size_t(std::lround(grey * 4095));
        const double expected = lookup[index] * 255;
        EXPECT_NEAR(pixel[0], expected, 2) << "HU " << hu;
        EXPECT_EQ(pixel[0], pixel[1]);
        EXPECT_EQ(pixel[1], pixel[2]);
        waterProbed = waterProbed || hu == 0;
    }
    EXPECT_TRUE(waterProbed) << "water's probe lies in water";
    // The default curve lifts black: air is no longer 0 where the plain picture had it.
    kova::Point3D shownPoint;
    EXPECT_EQ(at(v, plain, Phantom::centre() + kova::test::V(-58, -56, -6), shownPoint)[0], 0);
    EXPECT_GT(at(v, calibrated, Phantom::centre() + kova::test::V(-58, -56, -6), shownPoint)[0], 0);
}

} // namespace
