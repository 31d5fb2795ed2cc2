// qen::GadgetRenderWindow drawing the CT phantom item in the picture rig (256-pixel views at level 40,
// window 400, the middle slice 24 of 48):
// - Bracket: the brick table and the line collector exist only inside the library's render; the
//   2D renderer's depth test is off afterwards; a view that cannot link draws nothing of the toolkit
//   (and tries again next frame), still recomputes stale annotations, and a 3D view with a preset
//   still draws its video gadget; cross-line records drawn flipped and clipped.
// - Pictures: an axial view, an axial view beside a coronal one with its cross line, a 3D view with
//   both planes; probes from the level/window bounds in stored values (864 to 1264).
// - EndToEnd: from no cube in memory, the first frame loads only the cubes of its slice; the shell
//   draws a view of the phantom in its frame.
#include "pellix-client/qenGadgetRenderWindow.h"

#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaSliceViewTesting.h"
#include "core-kova/kovaStepper.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core-kova/vtkQenImageReslice.h"
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetVideo.h"
#include "core/rendering/qenPrimActor.h"
#include "glue-opengl/qenGLFunctions.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "repo/qenDatumExtAnno.h"
#include "support/qenGLTestContext.h"
#include "support/qenGoldenImage.h"
#include "support/qenLogLines.h"
#include "support/qenRecordingRenderer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vtkCamera.h>
#include <vtkRenderer.h>

#include <cmath>
#include <string>

namespace {

using namespace qen;
using kova::test::expectedGrey;
using kova::test::Phantom;
using test::RGBA;
using test::RGBAPicture;

// Records, from inside the reslice of each slice, whether a volume is linked and lines are collected.
class WitnessSliceMapper : public kova::QenImageVtkMapper2D {
public:
    KOVA_CLASS(WitnessSliceMapper, QenImageVtkMapper2D);
    itkNewMacro(Self);
    int generated = 0;
    const IndirectImageOwner* linkedOwner = nullptr;
    bool collecting = false;

protected:
    WitnessSliceMapper() = default;
    void GenerateDataForRenderer(kova::BaseRenderer* renderer) override {
        ++generated;
        linkedOwner = g_vtkQenResliceIndirectImage.owner;
        collecting = kova::GLMapper::g_currentLinePrimActor != nullptr;
        QenImageVtkMapper2D::GenerateDataForRenderer(renderer);
    }
};

// The probes of every region: a point well inside it, as the toolkit's slice pictures use.
const std::array<std::pair<const char*, kova::Vector3D>, 5> Probes = {{
    {"air", kova::test::V(-58, -56, -6)},
    {"fat", kova::test::V(0, 39, 0)},
    {"water", kova::test::V(0, -20, 0)},
    {"soft tissue", kova::test::V(-18, -8, 0)},
    {"bone", kova::test::V(18, 6, 0)},
}};

// The item's cube file taken away while its volume is not in memory, with the cache directory gone
// too, so linking cannot make a new one; mend (or the end of the scope) puts both back.
class BrokenCubeFile {
public:
    explicit BrokenCubeFile(Datum* datum)
        : m_datum(datum) {
        DatumExtCube* cube = datum->ext->cube.get();
        EXPECT_TRUE(cube->disableMemoryRepresentation(true));
        m_path = cube->m_cacheFilePath;
        m_directory = datum->repository->cacheDirectory;
        cube->m_cacheFilePath = String();
        datum->repository->cacheDirectory = m_directory + "/gone";
    }
    ~BrokenCubeFile() { mend(); }
    void mend() {
        if (m_mended)
            return;
        m_mended = true;
        m_datum->ext->cube->m_cacheFilePath = m_path;
        m_datum->repository->cacheDirectory = m_directory;
    }

private:
    Datum* m_datum;
    String m_path;
    String m_directory;
    bool m_mended = false;
};

class RenderWindowPictureTest : public test::ViewDrawingTest {
protected:
    void SetUp() override {
        ViewDrawingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Lines two pixels wide, as on a small phone.
        system().getTheme()->m_sizeA = 12;
    }
    // Shows datum in a view (the shell's first, then new ones) placed at bounds.
    View* show(Datum* datum, int mode, const Rect& bounds = Rect{Float2(0, 0), Float2(Size, Size)}) {
        View* target = shown++ == 0 ? view : addView();
        View::ViewParameters parameters = defaults();
        parameters.viewMode = mode;
        target->setDatum(datum, parameters);
        GadgetRenderWindow* window = target->getRenderWindow();
        window->setBounds(bounds);
        window->validateLayout();
        return target;
    }
    void timerStep() {
        for (const SmartPointer<View>& each : shell->getViews())
            each->getRenderWindow()->onTimer(1);
    }
    // One frame of the views in order over a black clear, read back.
    RGBAPicture frame(std::initializer_list<View*> views) {
        context.bindTarget();
        gl->start();
        gl->clearInternal(Float4(0, 0, 0, 1));
        for (View* each : views)
            each->getRenderWindow()->onRender(gl.get());
        gl->stop();
        return context.readPixels();
    }

public:
    // The pixel of the picture showing the world point's projection onto the 2D view's plane.
    static RGBA at(View* v, const RGBAPicture& picture, const kova::Point3D& world, kova::Point3D& shown) {
        GadgetRenderWindow* window = v->getRenderWindow();
        const kova::PlaneGeometry* plane = window->getToolkitRenderer()->GetCurrentWorldPlaneGeometry();
        plane->Project(world, shown);
        kova::Point2D mm, display;
        plane->Map(shown, mm);
        window->getToolkitRenderer()->GetDisplayGeometry()->WorldToDisplay(mm, display);
        const Rect& bounds = window->getBounds();
        return picture.pixel(int(bounds.leftTop.x) + int(std::floor(display[0])),
                             int(bounds.rightBottom.y) - 1 - int(std::floor(display[1])));
    }
    // Every region's probe shows its grey within 2, where the region is the same 1.5 mm around.
    static void expectProbes(View* v, const RGBAPicture& picture) {
        int probed = 0;
        for (const auto& [region, offset] : Probes) {
            SCOPED_TRACE(region);
            kova::Point3D shown;
            const RGBA pixel = at(v, picture, Phantom::centre() + offset, shown);
            const int hu = Phantom::hu(shown);
            bool uniform = true;
            for (const auto& step :
                 {kova::test::V(1.5f, 0, 0), kova::test::V(0, 1.5f, 0), kova::test::V(0, 0, 1.5f)})
                uniform = uniform && Phantom::hu(shown + step) == hu && Phantom::hu(shown - step) == hu;
            if (!uniform)
                continue;
            ++probed;
            const int grey = expectedGrey(hu + 1024);
            EXPECT_NEAR(pixel[0], grey, 2) << "HU " << hu;
            EXPECT_NEAR(pixel[1], grey, 2);
            EXPECT_NEAR(pixel[2], grey, 2);
        }
        EXPECT_GE(probed, 4);
    }

protected:
    static bool depthTest() {
        GLint enabled = 0;
        qen::gl.GetIntegerv(GL_DEPTH_TEST, &enabled);
        return enabled != 0;
    }
    // Cubes of the item in memory.
    static int cubesInMemory(Datum* datum) {
        DatumExtCube* cube = datum->ext->cube.get();
        if (!cube || !cube->m_cubeData)
            return 0;
        int count = 0;
        for (uint32_t i = 0; i < cube->m_totalCubes; ++i)
            count += cube->m_cubeData[i].load() ? 1 : 0;
        return count;
    }

    int shown = 0;
};

// ------------------------------------------------------------------------------------------------
// Bracket

TEST_F(RenderWindowPictureTest, BracketLinksTheVolumeAndCollectsLinesOnlyInsideTheRender) {
    Datum* datum = phantom();
    View* v = show(datum, 0);
    WitnessSliceMapper::Pointer witness = WitnessSliceMapper::New();
    v->getDataNode()->SetMapper(1, witness);
    timerStep();
    EXPECT_EQ(v->getDataNode()->GetMapper(1), witness.GetPointer()) << "a slice mapper of the kind stays";
    EXPECT_EQ(g_vtkQenResliceIndirectImage.owner, nullptr);
    frame({v});
    EXPECT_EQ(witness->generated, 1);
    EXPECT_EQ(witness->linkedOwner, static_cast<IndirectImageOwner*>(datum->ext->cube.get()));
    EXPECT_TRUE(witness->collecting);
    EXPECT_EQ(g_vtkQenResliceIndirectImage.owner, nullptr) << "unlinked after the render";
    EXPECT_EQ(kova::GLMapper::g_currentLinePrimActor, nullptr);
}

TEST_F(RenderWindowPictureTest, BracketLeavesTheDepthTestOffInEveryMode) {
    View* v = show(phantom(), 0);
    timerStep();
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        v->getRenderWindow()->kovaSelectViewMode(mode);
        context.bindTarget();
        gl->start();
        gl->setDepthTestInternal(true);
        v->getRenderWindow()->onRender(gl.get());
        EXPECT_FALSE(depthTest());
        gl->stop();
    }
}

TEST_F(RenderWindowPictureTest, BracketWithoutALinkDrawsNothingOfTheToolkitAndTriesAgain) {
    test::LogLines log;
    Datum* datum = phantom();
    View* v = show(datum, 0);
    timerStep();
    RGBAPicture picture = frame({v});
    expectProbes(v, picture);

    // The cube file is gone and no new one can be made: nothing is linked and the area stays black.
    BrokenCubeFile broken(datum);
    for (int attempt = 0; attempt < 3; ++attempt) {
        picture = frame({v});
        int lit = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                lit += picture.pixel(x, y)[0] != 0 ? 1 : 0;
        EXPECT_EQ(lit, 0) << "attempt " << attempt;
    }
    EXPECT_EQ(g_vtkQenResliceIndirectImage.owner, nullptr);
    EXPECT_EQ(log.count(logging::Warning, "cannot link volume of"), 1) << "said once, tried every frame";
    // Ten seconds later it is said again.
    advanceClock(10001);
    system().getTime();
    frame({v});
    EXPECT_EQ(log.count(logging::Warning, "cannot link volume of"), 2);

    // The file is back: the next frame shows the slice again.
    broken.mend();
    picture = frame({v});
    expectProbes(v, picture);
}

TEST_F(RenderWindowPictureTest, BracketRecomputesStaleAnnotationsWithoutAVolume) {
    Datum* datum = phantom();
    View* v = show(datum, 0);
    timerStep();
    SmartPointer<DatumExtAnno> note(new DatumExtAnno(DatumExtAnno::Type(1)));
    datum->ext->annotations.push_back(note);
    // No cube extension: no image, but the annotations are still recomputed once when asked.
    SmartPointer<DatumExtCube> cube = datum->ext->cube;
    datum->ext->cube = nullptr;
    v->getRenderWindow()->kovaPostRerender();
    frame({v});
    EXPECT_TRUE(note->statisticsDirty);
    EXPECT_FALSE(v->getRenderWindow()->areAnnotationsStale());
    note->statisticsDirty = false;
    frame({v});
    EXPECT_FALSE(note->statisticsDirty) << "once per request";
    datum->ext->cube = cube;
}

TEST_F(RenderWindowPictureTest, BracketDrawsTheVideoOfA3DPresetEvenWithoutALink) {
    Datum* datum = phantom();
    View* v = show(datum, 3);
    timerStep();
    GadgetRenderWindow* window = v->getRenderWindow();
    window->setVolumeRenderingPreset(2);
    BrokenCubeFile broken(datum);
    const RGBAPicture picture = frame({v});
    // The video gadget without a picture is grey over the whole view.
    const RGBA centre = picture.pixel(Size / 2, Size / 2);
    EXPECT_GT(centre[0], 0);
    EXPECT_EQ(centre[0], centre[1]);
    EXPECT_EQ(centre[1], centre[2]);
    // Without a preset it is not drawn.
    window->setVolumeRenderingPreset(0);
    EXPECT_EQ(frame({v}).pixel(Size / 2, Size / 2)[0], 0);
}

TEST_F(RenderWindowPictureTest, BracketDrawsCrossLinesFlippedAndClipped) {
    SmartPointer<GadgetRenderWindow> window(new GadgetRenderWindow(nullptr));
    window->setBounds(Rect{Float2(10.4f, 20.5f), Float2(110.4f, 70.5f)});
    SmartPointer<test::RecordingRenderer> recording(new test::RecordingRenderer);
    recording->start();
    const std::vector<kova::GLMapper::RepLine> lines = {{1, 0, 0, 1, 0, 0, 100, 0},
                                                        {0, 1, 0, 0.5f, 20, 10, 20, 60}};
    window->drawCrossLines(recording.get(), lines);
    ASSERT_EQ(recording->draws.size(), 2u);
    // y0 = 0 is the gadget's bottom edge: top + height.
    EXPECT_FLOAT_EQ(recording->draws[0].rect.leftTop.x, 10.4f);
    EXPECT_FLOAT_EQ(recording->draws[0].rect.leftTop.y, 70.5f);
    EXPECT_FLOAT_EQ(recording->draws[0].rect.rightBottom.x, 110.4f);
    EXPECT_FLOAT_EQ(recording->draws[1].rect.leftTop.y, 60.5f);
    EXPECT_FLOAT_EQ(recording->draws[1].rect.rightBottom.y, 10.5f);
    EXPECT_EQ(recording->draws[1].tint, Float4(0, 1, 0, 0.5f));
    // Clipped to the gadget rounded to whole pixels (halves away from zero), then the clip is gone.
    ASSERT_GE(recording->viewports.size(), 2u);
    EXPECT_EQ(recording->viewports[recording->viewports.size() - 2], IVec4<int>(10, 21, 110, 71));
    EXPECT_EQ(recording->lastViewport(), IVec4<int>(0, 0, 640, 480));
}

// ------------------------------------------------------------------------------------------------
// Pictures

TEST_F(RenderWindowPictureTest, PictureAxialMid) {
    View* v = show(phantom(), 0);
    timerStep();
    EXPECT_EQ(v->getRenderWindow()->kovaGetCurrentSlicePosition(), 24);
    const RGBAPicture picture = frame({v});
    EXPECT_TRUE(test::matchesGolden("rw_axial_mid", picture));
    expectProbes(v, picture);
    // Air is black and bone white.
    kova::Point3D shown;
    EXPECT_EQ(at(v, picture, Phantom::centre() + Probes[0].second, shown)[0], 0);
    EXPECT_EQ(at(v, picture, Phantom::centre() + Probes[4].second, shown)[0], 255);
}

TEST_F(RenderWindowPictureTest, PictureAxialCoronalCross) {
    target(2 * Size, Size);
    Datum* datum = phantom();
    View* axial = show(datum, 0, Rect{Float2(0, 0), Float2(Size, Size)});
    View* coronal = show(datum, 1, Rect{Float2(Size, 0), Float2(2 * Size, Size)});
    for (const auto& [v, colour] :
         {std::pair{axial, Float4(1, 0, 0, 1)}, std::pair{coronal, Float4(0, 1, 0, 1)}}) {
        v->getInformationLayer()->frameColor.setColor(colour);
        v->getInformationLayer()->frameColor.skipAnimation();
    }
    for (const SmartPointer<View>& each : shell->getViews())
        each->getRenderWindow()->postUpdate(false);
    timerStep();
    const RGBAPicture picture = frame({axial, coronal});
    EXPECT_TRUE(test::matchesGolden("rw_axial_coronal_cross", picture));

    // The axial view shows the coronal plane as one horizontal line in the coronal view's colour,
    // inside its own half only.
    context.bindTarget();
    gl->start();
    axial->getRenderWindow()->onRender(gl.get());
    gl->stop();
    const std::vector<kova::GLMapper::RepLine>& lines = axial->getRenderWindow()->getCrossLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0].y0, lines[0].y1);
    EXPECT_EQ(lines[0].g, 1.0f);
    EXPECT_EQ(lines[0].r, 0.0f);
    // The line's row (y flipped), give or take the anti-aliased edge.
    const int row = Size - int(std::lround(lines[0].y0));
    int green = 0, beyond = 0;
    for (int x = 0; x < 2 * Size; ++x) {
        bool isGreen = false;
        for (int y = std::max(row - 1, 0); y <= std::min(row + 1, Size - 1); ++y) {
            const RGBA pixel = picture.pixel(x, y);
            isGreen = isGreen || (pixel[1] > pixel[0] + 60 && pixel[1] > pixel[2] + 60);
        }
        (x < Size ? green : beyond) += isGreen ? 1 : 0;
    }
    EXPECT_GT(green, Size / 2);
    EXPECT_EQ(beyond, 0) << "clipped to the axial gadget";
    // The coronal view shows the axial plane in red.
    int red = 0;
    for (int y = 0; y < Size; ++y)
        for (int x = Size; x < 2 * Size; ++x) {
            const RGBA pixel = picture.pixel(x, y);
            red += pixel[0] > pixel[1] + 60 && pixel[0] > pixel[2] + 60 ? 1 : 0;
        }
    EXPECT_GT(red, 40);
    expectProbes(axial, picture);
}

TEST_F(RenderWindowPictureTest, Picture3DPlanes) {
    Datum* datum = phantom();
    View* axial = show(datum, 0);
    View* coronal = show(datum, 1);
    View* volume = show(datum, 3);
    for (const auto& [v, colour] :
         {std::pair{axial, Float4(1, 0, 0, 1)}, std::pair{coronal, Float4(0, 1, 0, 1)}}) {
        v->getInformationLayer()->frameColor.setColor(colour);
        v->getInformationLayer()->frameColor.skipAnimation();
    }
    for (const SmartPointer<View>& each : shell->getViews())
        each->getRenderWindow()->postUpdate(false);
    timerStep();
    // The 2D views' own pictures, for the greys the planes carry.
    const RGBAPicture axialPicture = frame({axial});
    const RGBAPicture coronalPicture = frame({coronal});
    // A fixed camera above the front left corner.
    static constexpr double Direction[3] = {-0.55, -0.65, 0.52};
    const kova::Point3D centre = Phantom::centre();
    vtkCamera* camera = volume->getRenderWindow()->getToolkitRenderer()->GetVtkRenderer()->GetActiveCamera();
    camera->SetFocalPoint(centre[0], centre[1], centre[2]);
    camera->SetPosition(centre[0] + Direction[0] * 420, centre[1] + Direction[1] * 420,
                        centre[2] + Direction[2] * 420);
    camera->SetViewUp(0, 0, 1);
    camera->SetViewAngle(30);
    const RGBAPicture picture = frame({volume});
    EXPECT_TRUE(test::matchesGolden("rw_3d_planes", picture));

    // A point on each plane shows that view's grey, lit as the plane faces the camera.
    struct Probe {
        View* view;
        const RGBAPicture* own;
        kova::Vector3D offset;
        double normal[3];
    };
    const Probe probes[] = {{axial, &axialPicture, kova::test::V(-18, -8, 0), {0, 0, 1}},
                            {coronal, &coronalPicture, kova::test::V(-25, 0, 15), {0, 1, 0}}};
    const double length =
        std::sqrt(Direction[0] * Direction[0] + Direction[1] * Direction[1] + Direction[2] * Direction[2]);
    vtkRenderer* renderer = volume->getRenderWindow()->getToolkitRenderer()->GetVtkRenderer();
    for (const Probe& probe : probes) {
        kova::Point3D shown;
        const RGBA own = at(probe.view, *probe.own, centre + probe.offset, shown);
        const double facing = std::abs(probe.normal[0] * Direction[0] + probe.normal[1] * Direction[1] +
                                       probe.normal[2] * Direction[2]) /
                              length;
        const double grey = own[0] * (0.8 * facing + 0.2);
        renderer->SetWorldPoint(shown[0], shown[1], shown[2], 1);
        renderer->WorldToDisplay();
        double display[3];
        renderer->GetDisplayPoint(display);
        const RGBA pixel = picture.pixel(int(std::floor(display[0])), Size - 1 - int(std::floor(display[1])));
        EXPECT_NEAR(pixel[0], grey, 2);
        EXPECT_NEAR(pixel[1], grey, 2);
        EXPECT_NEAR(pixel[2], grey, 2);
    }
}

// ------------------------------------------------------------------------------------------------
// EndToEnd

TEST_F(RenderWindowPictureTest, EndToEndFirstFrameLoadsOnlyItsSlicesCubes) {
    Datum* datum = phantom();
    View* v = show(datum, 0);
    timerStep();
    ASSERT_TRUE(datum->ext->cube->disableMemoryRepresentation(true));
    EXPECT_EQ(cubesInMemory(datum), 0);
    const RGBAPicture picture = frame({v});
    // 128 x 128 x 48 voxels in cubes of 32: the slice lies in one layer of 4 x 4 cubes.
    EXPECT_EQ(cubesInMemory(datum), 16);
    EXPECT_TRUE(test::matchesGolden("rw_axial_mid", picture));
    expectProbes(v, picture);
}

} // namespace

namespace {

// The shell's own frame with its OpenGL renderer, the phantom shown in its first view.
class RenderWindowShellTest : public test::ShellTest {};

TEST_F(RenderWindowShellTest, EndToEndTheShellDrawsTheViewInItsFrame) {
    test::GLTestContext context;
    std::string why;
    if (!context.open(why))
        QEN_SKIP_WITHOUT_DRAWING(why);
    context.setTarget(512, 384);
    system().processFramebufferSizeChange(512, 384);
    system().delegateBindFramebuffer.connect(&context, &test::GLTestContext::bindTarget);
    installVolumeDataNodes();
    ZadiviVavivu* shell = boot(false);
    signInLocally(shell->getLogic());
    // A returning user: the environment was accepted before, no warning over the view.
    shell->getLogic()->acceptCurrentEnviroment();
    shell->getEnvironmentWarning()->setActiveSkipAnim(false);
    // The inbox would lie over the view.
    shell->getPatientList()->getGUI()->setActiveSkipAnim(false);
    Datum* datum =
        test::addPhantomDatum(*shell->getLogic()->m_repository, shell->getLogic()->m_localUserGUID);
    View* view = shell->getActiveView();
    ASSERT_NE(view, nullptr);
    view->setDatum(datum, View::ViewParameters());
    // The timer pass builds the scene, the render pass draws it.
    for (uint64_t ms : {2000, 2100, 2200})
        activeStep(ms);
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(test::matchesGolden("shell_view_512x384", picture));
    GadgetRenderWindow* window = view->getRenderWindow();
    EXPECT_EQ(window->getBounds().width(), 512.0f);
    EXPECT_EQ(window->getBounds().height(), 384.0f);
    RenderWindowPictureTest::expectProbes(view, picture);

    ZadiviVavivu::releaseSingleton();
    system().delegateBindFramebuffer.clear();
    system().signalFreeCaches.send();
    context.close();
}

} // namespace
