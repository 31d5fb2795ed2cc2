// qen::DummyCamera: the frame interval from the frame rate, a source that is no real camera, and
// the frames it sends on the application tick: paced by the frame clock, always the synthesized
// 384 × 216 BGRA8 picture, kept alive only by receivers that take a reference.
#include "core/media/qenDummyCamera.h"

#include "core/media/qenImage.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenFrameClockFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using qen::CameraParameters;
using qen::DummyCamera;

TEST(DummyCameraTest, FrameIntervalIsWholeMillisecondsPerFrame) {
    struct Row {
        int framesPerSecond;
        uint32_t interval;
    };
    const Row rows[] = {{25, 40}, {30, 33}, {60, 16}, {1, 1000}, {0, 1000}, {-5, 1000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.framesPerSecond);
        CameraParameters parameters;
        parameters.framesPerSecond = row.framesPerSecond;
        DummyCamera camera(parameters);
        EXPECT_EQ(camera.m_frameInterval, row.interval);
    }
}

TEST(DummyCameraTest, KeepsItsParametersAndIgnoresEveryCommand) {
    CameraParameters parameters{640, 480, 209, 30, CameraParameters::PositionBack};
    qen::SmartPointer<qen::Camera> camera(new DummyCamera(parameters));
    int photos = 0;
    camera->signalPhoto.connect([&](qen::Image*) { ++photos; });
    for (int command = qen::Camera::CommandStart; command <= qen::Camera::CommandTakePhoto; ++command)
        camera->control(qen::Camera::Command(command));
    EXPECT_EQ(photos, 0);
    EXPECT_FALSE(camera->isValid());
    EXPECT_EQ(camera->m_parameters.width, 640);
    EXPECT_EQ(camera->m_parameters.position, CameraParameters::PositionBack);
    EXPECT_STREQ(camera->getDynamicClassName(), "DummyCamera");
}

class DummyCameraTickTest : public qen::test::FrameClockTest {
protected:
    // A camera made at clock time `start`, whose frames are recorded.
    qen::SmartPointer<DummyCamera> makeCamera(int framesPerSecond, uint64_t start) {
        readClock(start);
        CameraParameters parameters{1920, 1080, 500, framesPerSecond, CameraParameters::PositionBack};
        qen::SmartPointer<DummyCamera> camera(new DummyCamera(parameters));
        camera->signalFrame.connect([this](int interval, qen::Image* frame) {
            intervals.push_back(interval);
            frames.push_back(frame);
        });
        return camera;
    }
    // One main-loop tick at clock time ms, through the System's signal.
    void tickAt(uint64_t ms) {
        setClock(ms);
        system().signalApplicationTick.send();
    }

    std::vector<int> intervals;
    std::vector<qen::SmartPointer<qen::Image>> frames;
};

TEST_F(DummyCameraTickTest, SendsAFrameOncePerIntervalOfTheFrameClock) {
    struct Row {
        const char* name;
        int framesPerSecond;
        std::vector<uint64_t> ticks;
        std::vector<int> framesAfterEachTick;
    };
    const Row rows[] = {
        // The first tick sends at once; a tick 20 ms later sends nothing, one 33 ms after the
        // last frame sends the next.
        {"30 fps", 30, {1000, 1020, 1032, 1033, 1053, 1066, 1100}, {1, 1, 1, 2, 2, 3, 4}},
        // 60 frames per second pace whole 16 ms intervals, not 16.67.
        {"60 fps, ticks of 16 ms", 60, {2000, 2016, 2032, 2048, 2064}, {1, 2, 3, 4, 5}},
        {"60 fps, ticks of 10 ms", 60, {2000, 2010, 2020, 2030, 2040}, {1, 1, 2, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        intervals.clear();
        frames.clear();
        qen::SmartPointer<DummyCamera> camera = makeCamera(row.framesPerSecond, row.ticks.front());
        for (size_t i = 0; i < row.ticks.size(); ++i) {
            tickAt(row.ticks[i]);
            EXPECT_EQ(int(frames.size()), row.framesAfterEachTick[i]) << "tick at " << row.ticks[i];
        }
        for (int interval : intervals)
            EXPECT_EQ(interval, 1000 / row.framesPerSecond);
    }
}

TEST_F(DummyCameraTickTest, FramesAreTheSynthesizedPictureWhateverWasAsked) {
    qen::SmartPointer<DummyCamera> camera = makeCamera(30, 5000);
    camera->slotTick();
    ASSERT_EQ(frames.size(), 1u);
    const qen::Image& frame = *frames[0];
    EXPECT_EQ(frame.m_format, 209);
    EXPECT_EQ(frame.m_planeSize[0].x, 384);
    EXPECT_EQ(frame.m_planeSize[0].y, 216);
    // The picture of the tick's time, as synthesize makes it.
    qen::Image expected;
    expected.synthesize();
    ASSERT_EQ(frame.m_planeBytes[0], expected.m_planeBytes[0]);
    EXPECT_EQ(std::memcmp(frame.m_planeData[0], expected.m_planeData[0], size_t(frame.m_planeBytes[0])), 0);
    // The receiver's reference is the only one left after the send.
    EXPECT_EQ(frames[0]->getReferenceCount(), 1);
    EXPECT_FALSE(camera->isValid());
}

TEST_F(DummyCameraTickTest, DroppedCameraSendsNothingMore) {
    qen::SmartPointer<DummyCamera> camera = makeCamera(30, 1000);
    tickAt(1000);
    camera = nullptr;
    tickAt(2000);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_FALSE(system().signalApplicationTick.isConnected());
}

TEST_F(DummyCameraTickTest, DefaultFactoryMakesTheSyntheticCamera) {
    CameraParameters parameters{640, 480, 500, 60, CameraParameters::PositionFront};
    qen::SmartPointer<qen::Camera> camera(system().delegateCreateCamera.send(parameters));
    ASSERT_TRUE(camera);
    EXPECT_STREQ(camera->getDynamicClassName(), "DummyCamera");
    int sent = 0;
    camera->signalFrame.connect([&](int, qen::Image*) { ++sent; });
    tickAt(100);
    EXPECT_EQ(sent, 1);
}

} // namespace
