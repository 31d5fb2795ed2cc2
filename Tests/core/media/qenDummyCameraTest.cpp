// qen::DummyCamera: the frame interval from the frame rate, and a source that is no real camera.
#include "core/media/qenDummyCamera.h"

#include "core/types/qenSmartPointer.h"

#include <gtest/gtest.h>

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

} // namespace
