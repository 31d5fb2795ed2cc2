// The camera screen drawn by the OpenGL ES renderer: a 256 × 144 screen in portrait with the back
// camera sending a 64 × 32 frame of four single-colour quadrants, against its committed golden.
// The probes at the four corners show the quadrant that the sensor's quarter turn (orientation 1,
// clockwise) and the fill crop put there: the frame's bottom-left at the top-left, and so on.
#include "core/gui/qenGadgetCamera.h"

#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenApplication.h"
#include "support/qenCameraDoubles.h"
#include "support/qenGLTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qen::CameraParameters;
using qen::Float4;
using qen::GadgetCamera;
using qen::Image;
using qen::SmartPointer;
using qen::test::RGBA;
using qen::test::RGBAPicture;

class GadgetCameraOpenGLTest : public qen::test::GLTest {
protected:
    // The renderer's GL objects go while the context is current: the application lets go first.
    void TearDown() override {
        if (qen::Object::application())
            qen::Object::application()->setRenderer(nullptr);
        GLTest::TearDown();
    }
};

// The frame: red, green / blue, yellow quadrants (BGRA8).
SmartPointer<Image> quadrantFrame() {
    SmartPointer<Image> frame(new Image(209, {64, 32}));
    const unsigned char colours[4][4] = {
        {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {0, 255, 255, 255}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            std::memcpy(frame->m_planeData[0] + y * frame->m_planeRowBytes[0] + x * 4,
                        colours[(y >= 16) * 2 + (x >= 32)], 4);
    return frame;
}

TEST_F(GadgetCameraOpenGLTest, BackCameraPreviewInPortrait) {
    system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
    qen::Theme* theme = system().getTheme();
    theme->m_sizeA = 40;
    theme->m_sizeF = 48;
    system().orientationMode = qen::System::OrientationPortrait;
    system().interfaceRotation = 0;
    beginStep(1000);
    // The video gadget makes its textures through the application's renderer.
    qen::Object::application()->setRenderer(renderer.get());

    SmartPointer<qen::test::CameraFactory> factory(new qen::test::CameraFactory());
    system().delegateCreateCamera.connect(factory.get(), &qen::test::CameraFactory::create);
    qen::test::FakeCamera* camera = new qen::test::FakeCamera({});
    factory->camera = camera;
    SmartPointer<GadgetCamera> screen(new GadgetCamera());
    screen->setActiveSkipAnim(true);
    screen->initCamera(CameraParameters::PositionBack, false);
    factory->camera = nullptr;
    // Sprites drawn at once rather than faded in by a later step.
    screen->m_backButton->m_icon->m_prefetch = false;
    screen->m_shutterButton->m_icon->m_prefetch = false;
    screen->setBounds(qen::Rect{{0, 0}, {256, 144}});

    camera->signalFrame.send(33, quadrantFrame().get());
    system().deferredMainThreadCall.run();
    ASSERT_EQ(screen->m_preview->m_actor->m_orientation, 1);
    // The first timer pass uploads the frame while it waits; once its 33 ms ran, the next
    // puts it on screen.
    screen->forwardTimer(1);
    beginStep(1040);
    screen->forwardTimer(1);
    ASSERT_TRUE(screen->m_preview->m_actor->m_texture);
    setTarget(256, 144);
    beginFrame(Float4(0, 0, 0, 1));
    screen->forwardRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("camera_preview", picture));

    // Turned clockwise the frame stands 32 × 64; filling 256 × 144 it is cut to its middle rows,
    // so each corner of the screen shows one quadrant. The top-left corner lies under the back
    // button, so its probe sits just below the bar.
    const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, yellow{255, 255, 0, 255};
    EXPECT_EQ(picture.pixel(2, 52), blue);
    EXPECT_EQ(picture.pixel(253, 2), red);
    EXPECT_EQ(picture.pixel(2, 141), yellow);
    EXPECT_EQ(picture.pixel(253, 141), green);
}

} // namespace
