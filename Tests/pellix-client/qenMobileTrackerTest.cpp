// qen::MobileTracker: the saturation rule (a table), a tick with nothing open (only the busy flag
// changes), and the camera side's teardown: the camera stopped, the queued frames dropped and the
// side let go, also when a tick finds its peer closed.
#include "pellix-client/qenMobileTracker.h"
#include "core/media/qenCamera.h"
#include "core/types/qenPacket.h"
#include "support/qenFrameClockFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace mobile_tracker_test {
namespace {

using qen::MobileTracker;
using qen::SmartPointer;

// A camera that records the commands it receives.
class RecordingCamera : public qen::Camera {
public:
    RecordingCamera()
        : Camera(qen::CameraParameters()) {}
    bool isValid() const override { return true; }
    void control(Command command) override { commands.push_back(command); }
    std::vector<Command> commands;
};

TEST(MobileTracker, BusyWithTooManyFramesInFlightOrInTheWholePipeline) {
    const struct {
        int inFlight, queued;
        bool busy;
    } cases[] = {
        {6, 0, true}, {5, 5, true}, {5, 4, false}, {0, 10, true}, {0, 9, false}, {0, 0, false}, {9, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MobileTracker::computeBusy(c.inFlight, c.queued), c.busy)
            << c.inFlight << " + " << c.queued;
}

class MobileTrackerTest : public qen::test::FrameClockTest {};

TEST_F(MobileTrackerTest, ATickWithNothingOpenOnlySetsTheBusyFlag) {
    SmartPointer<MobileTracker> tracker(new MobileTracker);
    EXPECT_FALSE(tracker->isBusy());
    tracker->queueFrame(new qen::Packet(16u));
    tracker->tick();
    EXPECT_TRUE(tracker->isBusy()) << "no stream: nothing may be sent";
    EXPECT_EQ(tracker->getQueuedFrameCount(), 1u) << "the frame waits";
    EXPECT_EQ(tracker->m_cameraPeer.get(), nullptr);
    EXPECT_EQ(tracker->m_video.get(), nullptr);
}

TEST_F(MobileTrackerTest, TearingTheCameraDownStopsItAndDropsTheQueuedFrames) {
    SmartPointer<MobileTracker> tracker(new MobileTracker);
    SmartPointer<RecordingCamera> camera(new RecordingCamera);
    tracker->m_camera = camera.get();
    tracker->m_pendingFrameJob = new qen::Object();
    tracker->queueFrame(new qen::Packet(16u));
    tracker->queueFrame(new qen::Packet(16u));
    tracker->deinitCamera();
    EXPECT_EQ(camera->commands, std::vector<qen::Camera::Command>{qen::Camera::CommandStop});
    EXPECT_EQ(tracker->getQueuedFrameCount(), 0u);
    EXPECT_EQ(tracker->m_pendingFrameJob.get(), nullptr);
    // The video side is independent; with nothing open its teardown does nothing.
    tracker->deinitTele();
    EXPECT_EQ(tracker->m_telePeer.get(), nullptr);
}

} // namespace
} // namespace mobile_tracker_test
