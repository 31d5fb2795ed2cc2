// qen::GadgetCamera: the camera asked for by mode and position; barcode mode showing twenty frames
// and searching the twenty-first, delivering a found text once on the main thread and closing;
// skipped frames while the preview piles up; the preview's orientation and the photo's rotation
// for every interface orientation; the shutter; closing that keeps the camera to the next step;
// the layout; a factory without camera; the notice while no camera works; and a camera double that
// sends from its own thread.
#include "core/gui/qenGadgetCamera.h"

#include "core/gui/qenGadgetActorProxy.h"
#include "core/gui/qenTheme.h"
#include "core/media/qenDummyCamera.h"
#include "core/media/qenImage.h"
#include "core/system/qenApplication.h"
#include "support/qenBarcodeFrames.h"
#include "support/qenBuildPath.h"
#include "support/qenCameraDoubles.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using qen::Camera;
using qen::CameraParameters;
using qen::GadgetCamera;
using qen::Image;
using qen::SmartPointer;
using qen::String;
using qen::test::CameraFactory;
using qen::test::FakeCamera;
using qen::test::ThreadedCamera;

// A camera whose device did not open: it exists, ignores every command and sends nothing.
class InvalidCamera : public Camera {
public:
    explicit InvalidCamera(const CameraParameters& parameters)
        : Camera(parameters) {}
    bool isValid() const override { return false; }
    void control(Command) override {}
};

// The owner of the screen.
class Owner : public qen::Object {
public:
    void slotBarcode(const String& text) { texts.push_back(text); }
    void slotPhoto(Image* photo) { photos.push_back(photo); }
    std::vector<std::string> texts;
    std::vector<SmartPointer<Image>> photos;
};

class GadgetCameraTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        qen::Theme* theme = system().getTheme();
        theme->m_sizeA = 40;
        theme->m_sizeF = 48;
        renderer = new qen::test::RecordingRenderer();
        qen::Object::application()->setRenderer(renderer.get());
        factory = new CameraFactory();
        system().delegateCreateCamera.connect(factory.get(), &CameraFactory::create);
        owner = new Owner();
        gadget = new GadgetCamera();
        gadget->delegateBarcodeRead.connect(owner.get(), &Owner::slotBarcode);
        gadget->delegatePhotoTaken.connect(owner.get(), &Owner::slotPhoto);
        gadget->setBounds(qen::Rect{{0, 0}, {256, 144}});
    }
    void TearDown() override {
        gadget = nullptr;
        factory = nullptr;
        FrameClockTest::TearDown();
    }

    // Opens the screen with a fake camera (the test keeps a pointer, not a reference).
    FakeCamera* open(CameraParameters::Position position, bool barcode, int turns = 1) {
        FakeCamera* camera = new FakeCamera({}, turns);
        factory->camera = camera;
        gadget->activate();
        gadget->initCamera(position, barcode);
        factory->camera = nullptr;
        return camera;
    }
    // The main thread's step: the deferred calls.
    void runMainQueue() { system().deferredMainThreadCall.run(); }

    static SmartPointer<Image> blankFrame() {
        SmartPointer<Image> frame(new Image(500, {64, 48}));
        std::memset(frame->m_buffer.data(), 200, frame->m_buffer.length());
        return frame;
    }
    SmartPointer<Image> codeFrame() {
        SmartPointer<Image> frame;
        EXPECT_TRUE(qen::test::barcodeFrame(qen::test::buildPath(QEN_TEST_DATA_DIR),
                                            qen::test::barcodeFixtures()[0], true, 1, frame));
        return frame;
    }

    SmartPointer<qen::test::RecordingRenderer> renderer;
    SmartPointer<CameraFactory> factory;
    SmartPointer<Owner> owner;
    SmartPointer<GadgetCamera> gadget;
};

TEST_F(GadgetCameraTest, AsksTheCameraByModeAndPosition) {
    struct Row {
        bool barcode;
        CameraParameters::Position position;
        int width, height, framesPerSecond;
    };
    const Row rows[] = {
        {true, CameraParameters::PositionBack, 540, 540, 30},
        {true, CameraParameters::PositionFront, 640, 480, 60},
        {false, CameraParameters::PositionBack, 1920, 1080, 60},
        {false, CameraParameters::PositionFront, 640, 480, 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.barcode ? "barcode, " : "photo, ") +
                     (row.position == CameraParameters::PositionBack ? "back" : "front"));
        FakeCamera* camera = open(row.position, row.barcode);
        const CameraParameters& asked = factory->asked.back();
        EXPECT_EQ(asked.width, row.width);
        EXPECT_EQ(asked.height, row.height);
        EXPECT_EQ(asked.format, 500);
        EXPECT_EQ(asked.framesPerSecond, row.framesPerSecond);
        EXPECT_EQ(asked.position, row.position);
        EXPECT_EQ(gadget->m_parameters.width, row.width);
        EXPECT_EQ(gadget->m_barcodeMode, row.barcode);
        EXPECT_EQ(gadget->m_shutterButton->isActive(), !row.barcode);
        ASSERT_EQ(gadget->m_camera.get(), camera);
        EXPECT_EQ(camera->commands, std::vector<Camera::Command>{Camera::CommandStart});
        EXPECT_TRUE(camera->delegateSkipFrame.isConnected());
        EXPECT_TRUE(camera->signalFrame.isConnected());
        EXPECT_TRUE(camera->signalPhoto.isConnected());
    }
}

TEST_F(GadgetCameraTest, BarcodeModeShowsTwentyFramesAndSearchesTheTwentyFirst) {
    FakeCamera* camera = open(CameraParameters::PositionBack, true);
    qen::WeakPointer<Camera> alive(camera);
    for (int i = 0; i < 20; ++i)
        camera->signalFrame.send(33, blankFrame().get());
    EXPECT_EQ(gadget->m_preview->getNumQueuedImages(), 20);
    EXPECT_EQ(gadget->m_frameCounter, 20);
    // The 21st is searched, not shown; an empty result lets the next twenty show.
    camera->signalFrame.send(33, blankFrame().get());
    EXPECT_EQ(gadget->m_preview->getNumQueuedImages(), 20);
    EXPECT_EQ(gadget->m_frameCounter, 0);
    for (int i = 0; i < 20; ++i)
        camera->signalFrame.send(33, blankFrame().get());
    EXPECT_EQ(gadget->m_preview->getNumQueuedImages(), 40);
    // The 42nd holds a code: found, but only handed over on the main thread.
    camera->signalFrame.send(33, codeFrame().get());
    EXPECT_EQ(gadget->m_preview->getNumQueuedImages(), 40);
    EXPECT_TRUE(owner->texts.empty());
    EXPECT_TRUE(gadget->isActive());
    // The 63rd finds it again before the main thread ran: still delivered once.
    for (int i = 0; i < 20; ++i)
        camera->signalFrame.send(33, blankFrame().get());
    camera->signalFrame.send(33, codeFrame().get());
    runMainQueue();
    EXPECT_EQ(owner->texts, std::vector<std::string>{"PAT-0001234"});
    EXPECT_FALSE(gadget->isActive());
    EXPECT_FALSE(gadget->m_barcodeMode);
    EXPECT_FALSE(gadget->m_camera);
    EXPECT_EQ(gadget->m_preview->getNumQueuedImages(), 0);
    // Closed, the camera reaches the gadget no more, and lives to the next main-loop step.
    EXPECT_FALSE(camera->signalFrame.isConnected());
    EXPECT_FALSE(camera->delegateSkipFrame.isConnected());
    ASSERT_TRUE(alive);
    qen::internal::removeAllTimedReferences();
    EXPECT_FALSE(alive);
}

TEST_F(GadgetCameraTest, PhotoModeShowsEveryFrame) {
    FakeCamera* camera = open(CameraParameters::PositionBack, false);
    for (int i = 0; i < 25; ++i)
        camera->signalFrame.send(16, blankFrame().get());
    runMainQueue();
    EXPECT_EQ(gadget->m_preview->getNumQueuedImages(), 25);
    EXPECT_EQ(gadget->m_preview->m_queue.front().remaining, 16 * 16);
    EXPECT_TRUE(owner->texts.empty());
    EXPECT_TRUE(gadget->isActive());
}

TEST_F(GadgetCameraTest, CameraSkipsFramesWhileThePreviewPilesUp) {
    FakeCamera* camera = open(CameraParameters::PositionBack, false);
    std::vector<bool> skips;
    for (int i = 0; i < 9; ++i) {
        const bool skip = camera->delegateSkipFrame.send();
        skips.push_back(skip);
        if (!skip)
            camera->signalFrame.send(33, blankFrame().get());
    }
    // Seven frames fill the preview; from the eighth on the camera is asked to skip.
    EXPECT_EQ(skips, (std::vector<bool>{false, false, false, false, false, false, false, true, true}));
    EXPECT_EQ(gadget->m_preview->getNumQueuedImages(), 7);
}

// The pixels of the picture turned clockwise by quarter turns, worked out pixel by pixel.
Image turnedClockwise(const Image& source, int turns) {
    Image turned = source;
    for (int t = 0; t < turns; ++t) {
        const int w = turned.m_planeSize[0].x, h = turned.m_planeSize[0].y;
        Image next(209, {h, w});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::memcpy(next.m_planeData[0] + x * next.m_planeRowBytes[0] + (h - 1 - y) * 4,
                            turned.m_planeData[0] + y * turned.m_planeRowBytes[0] + x * 4, 4);
        turned = next;
    }
    return turned;
}

// A phone's camera (turns 1) sends frames a quarter turn from upright; a webcam's (turns 0) are
// upright already, and a photo of it must not come out turned.
TEST_F(GadgetCameraTest, PreviewAndPhotoFollowTheInterfaceOrientationAndTheCamerasTurn) {
    struct Row {
        CameraParameters::Position position;
        int turns;
        int interfaceRotation;
        int preview;  // the actor's orientation; 4 and above mirrored
        int rotation; // clockwise quarter turns of the photo
    };
    const auto back = CameraParameters::PositionBack;
    const auto front = CameraParameters::PositionFront;
    const Row rows[] = {
        {back, 1, 0, 1, 1},  {back, 1, 1, 2, 2},  {back, 1, 2, 3, 3},  {back, 1, 3, 0, 0},
        {front, 1, 0, 7, 1}, {front, 1, 1, 4, 0}, {front, 1, 2, 5, 3}, {front, 1, 3, 6, 2},
        {back, 0, 0, 0, 0},  {back, 0, 1, 1, 1},  {front, 0, 0, 4, 0}, {front, 0, 1, 5, 3},
    };
    // Frames and photos are reference counted: the gadget keeps the photo until it hands it on.
    SmartPointer<Image> shot(new Image(209, {3, 2}));
    const Image& photo = *shot;
    for (int i = 0; i < photo.m_planeBytes[0]; ++i)
        photo.m_planeData[0][i] = static_cast<unsigned char>(i);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.position == back ? "back, turns " : "front, turns ") +
                     std::to_string(row.turns) + ", o = " + std::to_string(row.interfaceRotation));
        system().interfaceRotation = row.interfaceRotation;
        FakeCamera* camera = open(row.position, false, row.turns);
        camera->signalFrame.send(33, blankFrame().get());
        camera->signalPhoto.send(shot.get());
        EXPECT_TRUE(owner->photos.empty()) << "handed over on the main thread only";
        runMainQueue();
        EXPECT_EQ(gadget->m_preview->m_actor->m_orientation, row.preview);
        ASSERT_EQ(owner->photos.size(), 1u);
        const Image expected = turnedClockwise(photo, row.rotation);
        const Image& upright = *owner->photos[0];
        ASSERT_EQ(upright.m_planeSize[0].x, expected.m_planeSize[0].x);
        ASSERT_EQ(upright.m_planeSize[0].y, expected.m_planeSize[0].y);
        EXPECT_EQ(
            std::memcmp(upright.m_planeData[0], expected.m_planeData[0], size_t(expected.m_planeBytes[0])),
            0);
        EXPECT_EQ(owner->photos[0]->getReferenceCount(), 1) << "only the owner keeps the photo";
        owner->photos.clear();
    }
}

TEST_F(GadgetCameraTest, ShutterAsksForAPhotoOnlyWithACamera) {
    gadget->takePicture(); // no camera: nothing
    FakeCamera* camera = open(CameraParameters::PositionBack, false);
    gadget->m_shutterButton->signalClicked.send();
    EXPECT_EQ(camera->commands,
              (std::vector<Camera::Command>{Camera::CommandStart, Camera::CommandTakePhoto}));
    // Closing stops the camera before its connections go, so a delivery on a capture thread
    // ends before the gadget lets go.
    gadget->deinitCamera();
    EXPECT_EQ(camera->commands.back(), Camera::CommandStop);
    EXPECT_TRUE(camera->stoppedWhileConnected);
    gadget->takePicture();
    EXPECT_EQ(camera->commands.size(), 3u);
}

TEST_F(GadgetCameraTest, BackButtonAndBackPressClose) {
    for (bool press : {false, true}) {
        SCOPED_TRACE(press ? "back press" : "back button");
        FakeCamera* camera = open(CameraParameters::PositionBack, true);
        camera->signalFrame.send(33, blankFrame().get());
        if (press)
            gadget->onBack();
        else
            gadget->m_backButton->signalClicked.send();
        EXPECT_FALSE(gadget->isActive());
        EXPECT_FALSE(gadget->m_camera);
        EXPECT_FALSE(gadget->m_barcodeMode);
        EXPECT_EQ(gadget->m_preview->getNumQueuedImages(), 0);
        EXPECT_EQ(gadget->m_frameCounter, 0);
        // A frame still in delivery after the close changes nothing.
        gadget->cameraFrameReceived(33, blankFrame().get());
        EXPECT_EQ(gadget->m_preview->getNumQueuedImages(), 0);
    }
}

TEST_F(GadgetCameraTest, ActivationHidesTheKeyboardAndDoesNotOpenTheCamera) {
    int hides = 0;
    struct Counter : qen::Object {
        int* hides;
        void slotHide() { ++*hides; }
    };
    SmartPointer<Counter> counter(new Counter());
    counter->hides = &hides;
    system().delegateHideKeyboard.connect(counter.get(), &Counter::slotHide);
    gadget->setActiveSkipAnim(false);
    hides = 0;
    gadget->activate();
    EXPECT_EQ(hides, 1);
    gadget->activate(); // already active
    EXPECT_EQ(hides, 1);
    EXPECT_TRUE(factory->asked.empty());
    EXPECT_FALSE(gadget->m_camera);
}

TEST_F(GadgetCameraTest, FactoryWithoutCameraLeavesAGreyPreview) {
    gadget->activate();
    gadget->initCamera(CameraParameters::PositionBack, false);
    EXPECT_EQ(factory->asked.size(), 1u);
    EXPECT_FALSE(gadget->m_camera);
    gadget->takePicture();
    gadget->cameraFrameReceived(33, blankFrame().get());
    gadget->cameraFrameReceived(33, nullptr);
    gadget->slotPhotoReceived(nullptr);
    runMainQueue();
    EXPECT_EQ(gadget->m_preview->getNumQueuedImages(), 0);
    EXPECT_TRUE(owner->photos.empty());
    gadget->validateLayout();
    renderer->start();
    gadget->m_preview->forwardRender(renderer.get());
    const auto rects = renderer->drawsOf(qen::test::RecordedDraw::Rect);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(rects[0].tint == qen::Float4(0.25f, 0.25f, 0.25f, 1));
}

TEST_F(GadgetCameraTest, WithoutAWorkingCameraTheScreenSaysSoAndTheShutterTakesNothing) {
    // The synthetic camera moves like a live one; a device that did not open stays grey; with a
    // working camera nothing is said.
    qen::Object::setTr("camera-not-found", "No camera");
    qen::Object::setTr("camera-no-picture", "No picture");
    struct Row {
        const char* name;
        std::function<Camera*()> camera;
        bool notice;
    };
    const Row rows[] = {
        {"working camera", [] { return new FakeCamera({}); }, false},
        {"synthetic camera", [] { return new qen::DummyCamera({}); }, true},
        {"a device that did not open", [] { return new InvalidCamera({}); }, true},
        {"none", []() -> Camera* { return nullptr; }, true},
    };
    qen::test::TouchDriver touches;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        factory->camera = row.camera();
        gadget->activate();
        gadget->initCamera(CameraParameters::PositionBack, false);
        factory->camera = nullptr;
        gadget->validateLayout();
        EXPECT_EQ(gadget->m_notice->m_visible, row.notice);
        EXPECT_EQ(gadget->m_noticeBox->m_visible, row.notice);
        if (row.notice) {
            EXPECT_EQ(gadget->m_notice->getText(), "No camera");
            // Over the picture, under the shutter and the bar.
            EXPECT_TRUE(gadget->m_bounds.contains(gadget->m_noticeBox->m_bounds.leftTop));
        }
        // The shutter as a user taps it.
        const qen::Rect shutter = gadget->m_shutterButton->getBounds();
        const qen::Float2 centre = (shutter.leftTop + shutter.rightBottom) * 0.5f;
        advanceClock(16);
        touches.pass(gadget.get(), {{1, centre}});
        advanceClock(16);
        touches.pass(gadget.get(), {});
        if (row.notice) {
            EXPECT_EQ(gadget->m_notice->getText(), "No camera{eol}No picture");
            EXPECT_TRUE(gadget->m_notice->m_visible);
        } else {
            auto* camera = static_cast<FakeCamera*>(gadget->m_camera.get());
            EXPECT_EQ(camera->commands.back(), Camera::CommandTakePhoto);
            EXPECT_FALSE(gadget->m_notice->m_visible);
        }
        runMainQueue();
        EXPECT_TRUE(owner->photos.empty());
        // Closed, the screen forgets the notice.
        gadget->setActiveSkipAnim(false);
        EXPECT_FALSE(gadget->m_notice->m_visible);
    }
    qen::Object::setTr("camera-not-found", nullptr);
    qen::Object::setTr("camera-no-picture", nullptr);
}

TEST_F(GadgetCameraTest, LayoutPlacesBarAndShutterByOrientation) {
    struct Row {
        const char* name;
        int orientationMode;
        int interfaceRotation;
        qen::Float2 shutter; // left top of the 80 × 80 shutter
    };
    const Row rows[] = {
        {"tablet", qen::System::OrientationAll, 0, {256 - 120, 72 - 40}},
        {"phone, landscape left", qen::System::OrientationPortrait, 1, {256 - 80, 72 - 40}},
        {"phone, landscape right", qen::System::OrientationPortrait, 3, {256 - 80, 72 - 40}},
        {"phone, portrait", qen::System::OrientationPortrait, 0, {128 - 40, 144 - 80}},
        {"phone, upside down", qen::System::OrientationPortrait, 2, {128 - 40, 144 - 80}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        system().orientationMode = row.orientationMode;
        system().interfaceRotation = row.interfaceRotation;
        gadget->postLayout();
        gadget->validateLayout();
        EXPECT_TRUE(gadget->m_shutterButton->getBounds().leftTop == row.shutter);
        EXPECT_TRUE(gadget->m_shutterButton->getBounds().rightBottom == row.shutter + qen::Float2(80, 80));
        EXPECT_TRUE(gadget->m_topBar->getBounds().rightBottom == qen::Float2(256, 48));
        EXPECT_TRUE(gadget->m_preview->getBounds().rightBottom == qen::Float2(256, 144));
    }
    // Drawn in the order preview, the notice (its box, then its text), shutter, bar.
    std::vector<qen::Gadget*> children(gadget->m_children.begin(), gadget->m_children.end());
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(children[0], gadget->m_preview.get());
    auto* box = dynamic_cast<qen::GadgetActorProxy*>(children[1]);
    auto* notice = dynamic_cast<qen::GadgetActorProxy*>(children[2]);
    ASSERT_TRUE(box && notice);
    EXPECT_EQ(box->m_actor.get(), gadget->m_noticeBox.get());
    EXPECT_EQ(notice->m_actor.get(), gadget->m_notice.get());
    EXPECT_EQ(children[3], gadget->m_shutterButton.get());
    EXPECT_EQ(children[4], gadget->m_topBar.get());
    EXPECT_EQ(gadget->m_preview->m_actor->m_scaleMode, qen::RectActor::ScaleFill);
}

TEST_F(GadgetCameraTest, CaptureThreadOnlyDecodesAndQueues) {
    // Frames from the camera's own thread while the main thread plays the preview: twenty shown,
    // the 21st searched and found, ten more shown, then a photo. The capture thread only decodes
    // and queues: nothing reaches the owner or the gadget tree until the main thread runs its
    // queue of deferred calls.
    std::vector<SmartPointer<Image>> frames;
    for (int i = 0; i < 20; ++i)
        frames.push_back(blankFrame());
    frames.push_back(codeFrame());
    for (int i = 0; i < 10; ++i)
        frames.push_back(blankFrame());
    ThreadedCamera* camera = new ThreadedCamera({}, frames, new Image(209, {4, 2}));
    factory->camera = camera;
    gadget->activate();
    gadget->initCamera(CameraParameters::PositionBack, true);
    factory->camera = nullptr;
    // The main thread's timer passes take one picture off the preview each (a frame of 33 ms
    // after 100 ms), so the capture thread never waits for long.
    int shown = 0;
    uint64_t clock = 1000;
    for (int ticks = 0; !camera->isDone() && ticks < 1000000; ++ticks) {
        beginStep(clock += 100);
        gadget->m_preview->forwardTimer(1);
        shown += gadget->m_preview->m_newPictureShown;
        gadget->m_preview->m_newPictureShown = false;
        std::this_thread::yield();
    }
    camera->join();
    shown += gadget->m_preview->getNumQueuedImages();
    EXPECT_EQ(shown, 30) << "every frame but the searched one went to the preview";
    EXPECT_TRUE(owner->texts.empty());
    EXPECT_TRUE(owner->photos.empty());
    EXPECT_TRUE(gadget->isActive());
    runMainQueue();
    EXPECT_EQ(owner->texts, std::vector<std::string>{"PAT-0001234"});
    EXPECT_FALSE(gadget->isActive());
    // The photo came while the screen was open: it is handed over too.
    EXPECT_EQ(owner->photos.size(), 1u);
    EXPECT_EQ(gadget->m_preview->m_actor->m_orientation, 1);
}

} // namespace
