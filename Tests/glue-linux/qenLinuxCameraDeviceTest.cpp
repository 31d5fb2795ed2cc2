// qen::LinuxCamera on the machine's own webcam, through libv4l2: 30 frames of the granted size in
// 2 s at 640 × 480, the camera screen opening it through the System's factory with its preview
// receiving frames, and no descriptor left on the device once the camera is gone. Skipped when
// the machine has no /dev/video* node.
#include "glue-linux/qenLinuxCamera.h"

#include "core/gui/qenGadgetCamera.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "glue-linux/qenLinuxVideoDevice.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using qen::CameraParameters;
using qen::String;

// The first node that opens as a capture device, as the System's factory chooses it.
std::string firstCaptureNode() {
    for (const String& node : qen::listLinuxVideoNodes("/dev")) {
        String error;
        if (qen::openLinuxVideoDevice(node.c_str(), error))
            return node;
    }
    return {};
}

// The video nodes among the process's open descriptors.
std::vector<std::string> openVideoNodes() {
    std::vector<std::string> open;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code readError;
        const std::string target = std::filesystem::read_symlink(entry->path(), readError).string();
        if (!readError && target.rfind("/dev/video", 0) == 0)
            open.push_back(target);
    }
    return open;
}

class LinuxCameraDeviceTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        if (qen::listLinuxVideoNodes("/dev").empty())
            GTEST_SKIP() << "no /dev/video* node: no webcam to capture from";
        node = firstCaptureNode();
        if (node.empty())
            GTEST_SKIP() << "no /dev/video* node opens as a capture device";
        SystemTest::SetUp();
        started = true;
    }
    void TearDown() override {
        if (started)
            SystemTest::TearDown();
    }

    std::string node;
    bool started = false;
};

TEST_F(LinuxCameraDeviceTest, DeliversThirtyFramesOfTheGrantedSizeInTwoSeconds) {
    String error;
    std::unique_ptr<qen::LinuxVideoDevice> device = qen::openLinuxVideoDevice(node.c_str(), error);
    ASSERT_NE(device, nullptr) << error;
    int width = 640, height = 480, fps = 30;
    ASSERT_TRUE(device->setFormat(width, height, fps));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    ASSERT_TRUE(device->startStreaming());
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (frames < 30 && std::chrono::steady_clock::now() < deadline) {
        qen::LinuxVideoDevice::Frame frame{};
        const int result = device->waitFrame(frame, 100);
        ASSERT_GE(result, 0);
        if (result == 0)
            continue;
        EXPECT_EQ(frame.width, width);
        EXPECT_EQ(frame.height, height);
        EXPECT_GE(frame.bytes, size_t(width) * size_t(height) * 3);
        device->releaseFrame();
        ++frames;
    }
    device->stopStreaming();
    EXPECT_EQ(frames, 30);
}

TEST_F(LinuxCameraDeviceTest, CameraScreenOpensItThroughTheFactoryAndClosesItAfterwards) {
    system().getTheme()->m_sizeA = 40;
    system().getTheme()->m_sizeF = 48;
    qen::SmartPointer<qen::test::RecordingRenderer> renderer(new qen::test::RecordingRenderer());
    qen::Object::application()->setRenderer(renderer.get());
    qen::bindLinuxCamera(system());
    ASSERT_TRUE(openVideoNodes().empty());

    qen::SmartPointer<qen::GadgetCamera> gadget(new qen::GadgetCamera());
    gadget->setBounds(qen::Rect{{0, 0}, {256, 144}});
    gadget->activate();
    gadget->initCamera(CameraParameters::PositionBack, false);
    ASSERT_NE(gadget->m_camera, nullptr);
    EXPECT_STREQ(gadget->m_camera->getDynamicClassName(), "LinuxCamera");
    EXPECT_TRUE(gadget->m_camera->isValid());
    EXPECT_FALSE(openVideoNodes().empty()) << "the camera holds no descriptor on its device";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (gadget->m_preview->getNumQueuedImages() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(gadget->m_preview->getNumQueuedImages(), 0) << "the preview received no frame";

    // The stream stops before the screen lets go, so no delivery meets the cleared signals.
    gadget->m_camera->control(qen::Camera::CommandStop);
    gadget->deinitCamera();
    // The screen keeps the camera to the next main-loop step.
    qen::internal::removeAllTimedReferences();
    EXPECT_TRUE(openVideoNodes().empty()) << "the device stayed open after the camera died";
    gadget = nullptr;
}

} // namespace
