// qen::LinuxCamera over a fake capture device: the frame interval; driver texts escaped in the
// log; set-up by position and the factory's choice among the video nodes; frames converted into
// the requested format at the granted size on the camera's own thread; skipped, incomplete and
// refused frames; the commands and the photo; an unplugged device; and the promises that frames
// are patient data: no frame byte in any log, the device open only while the camera lives and
// streaming only between start and stop, nothing sent once the camera is destroyed mid-stream.
#include "glue-linux/qenLinuxCamera.h"

#include "core/media/qenDummyCamera.h"
#include "core/media/qenImage.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenLogLines.h"
#include "support/qenSecretSearch.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using qen::Camera;
using qen::CameraParameters;
using qen::Image;
using qen::LinuxCamera;
using qen::LinuxVideoDevice;
using qen::SmartPointer;
using qen::String;
using namespace std::chrono_literals;

// Long enough never to fire on a loaded machine; a wait that ends here is a failure.
constexpr auto Patience = 20s;

struct FakeFrame {
    std::vector<unsigned char> bytes;
    LinuxVideoDevice::Layout layout = LinuxVideoDevice::Layout::BGR24;
    qen::YUVMatrix matrix = qen::YUVMatrix::BT601Limited;
    int width = 0;
    int height = 0;
    int64_t timestamp = 0;
    int result = 1; // another value: waitFrame answers it instead of a frame
};

// BGR24 bytes of one colour.
FakeFrame solidFrame(int width, int height, unsigned char b, unsigned char g, unsigned char r,
                     int64_t timestamp) {
    FakeFrame frame;
    frame.width = width;
    frame.height = height;
    frame.timestamp = timestamp;
    for (int i = 0; i < width * height; ++i)
        frame.bytes.insert(frame.bytes.end(), {b, g, r});
    return frame;
}

// The frame as a device hands it out; valid while `fake` lives.
LinuxVideoDevice::Frame deviceFrame(const FakeFrame& fake) {
    return {fake.bytes.data(), fake.layout,       fake.matrix,   fake.width,
            fake.height,       fake.bytes.size(), fake.timestamp};
}

// Packed YUV of one colour: (Y, U, V) in each pixel, laid out as YUYV or UYVY.
FakeFrame solidYUVFrame(int width, int height, LinuxVideoDevice::Layout layout, qen::YUVMatrix matrix,
                        unsigned char y, unsigned char u, unsigned char v, int64_t timestamp) {
    FakeFrame frame;
    frame.layout = layout;
    frame.matrix = matrix;
    frame.width = width;
    frame.height = height;
    frame.timestamp = timestamp;
    for (int i = 0; i < width * height / 2; ++i) {
        if (layout == LinuxVideoDevice::Layout::YUYV)
            frame.bytes.insert(frame.bytes.end(), {y, u, y, v});
        else
            frame.bytes.insert(frame.bytes.end(), {u, y, v, y});
    }
    return frame;
}

// What the fake device did and what it is told to do; shared with the test, so it outlives the
// device the camera owns.
struct FakeDeviceState {
    std::mutex mutex;
    std::condition_variable changed;

    String card = "Fake Camera";
    std::vector<uint32_t> formats = {v4l2_fourcc('Y', 'U', 'Y', 'V'), v4l2_fourcc('M', 'J', 'P', 'G')};
    // The granted size and rate; 0 grants what was asked.
    int grantWidth = 0, grantHeight = 0, grantFps = 0;
    bool refuseFormat = false;
    int askedWidth = -1, askedHeight = -1, askedFps = -1;
    std::set<uint32_t> controlsPresent = {V4L2_CID_EXPOSURE_AUTO, V4L2_CID_AUTO_WHITE_BALANCE,
                                          V4L2_CID_FOCUS_AUTO};
    // Values of V4L2_CID_EXPOSURE_AUTO the device refuses (menus differ between cameras).
    std::set<int32_t> refusedExposureModes;
    std::vector<std::pair<uint32_t, int32_t>> controlsSet;

    // "start", "stop" and "destroyed", in order; streaming in between.
    std::vector<std::string> events;
    bool streaming = false;
    bool destroyed = false;

    std::deque<FakeFrame> script;
    // Above 0: endless frames of this period, generated once the script is empty.
    int periodMicroseconds = 0;
    int released = 0;
    int answered = 0; // results other than a frame or a timeout

    void push(FakeFrame frame) {
        std::lock_guard lock(mutex);
        script.push_back(std::move(frame));
        changed.notify_all();
    }
    void pushResult(int result) {
        FakeFrame frame;
        frame.result = result;
        push(std::move(frame));
    }
    // Waits until the camera has handed back that many frames (so their delivery is over).
    bool waitReleased(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, Patience, [&] { return released >= count; });
    }
    bool waitAnswered(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, Patience, [&] { return answered >= count; });
    }
    std::vector<std::string> eventList() {
        std::lock_guard lock(mutex);
        return events;
    }
};

class FakeVideoDevice : public LinuxVideoDevice {
public:
    explicit FakeVideoDevice(std::shared_ptr<FakeDeviceState> state)
        : m_state(std::move(state)) {}
    ~FakeVideoDevice() override {
        std::lock_guard lock(m_state->mutex);
        m_state->events.push_back("destroyed");
        m_state->destroyed = true;
    }

    String cardName() const override { return m_state->card; }
    std::vector<uint32_t> formats() const override { return m_state->formats; }
    bool setFormat(int& width, int& height, int& fps) override {
        std::lock_guard lock(m_state->mutex);
        m_state->askedWidth = width;
        m_state->askedHeight = height;
        m_state->askedFps = fps;
        if (m_state->refuseFormat)
            return false;
        width = m_state->grantWidth ? m_state->grantWidth : width;
        height = m_state->grantHeight ? m_state->grantHeight : height;
        fps = m_state->grantFps ? m_state->grantFps : fps;
        return true;
    }
    bool startStreaming() override {
        std::lock_guard lock(m_state->mutex);
        m_state->events.push_back("start");
        m_state->streaming = true;
        return true;
    }
    void stopStreaming() override {
        std::lock_guard lock(m_state->mutex);
        m_state->events.push_back("stop");
        m_state->streaming = false;
    }
    int waitFrame(Frame& frame, int timeoutMs) override {
        std::unique_lock lock(m_state->mutex);
        EXPECT_TRUE(m_state->streaming) << "a frame asked for while not streaming";
        if (m_state->script.empty() && m_state->periodMicroseconds > 0) {
            const int period = m_state->periodMicroseconds;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(period));
            m_current = solidFrame(8, 6, 10, 20, 30, m_generatedTime += period);
        } else {
            if (!m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                           [&] { return !m_state->script.empty(); }))
                return 0;
            m_current = std::move(m_state->script.front());
            m_state->script.pop_front();
            if (m_current.result != 1) {
                ++m_state->answered;
                m_state->changed.notify_all();
                return m_current.result;
            }
        }
        frame.pixels = m_current.bytes.data();
        frame.layout = m_current.layout;
        frame.matrix = m_current.matrix;
        frame.width = m_current.width;
        frame.height = m_current.height;
        frame.bytes = m_current.bytes.size();
        frame.timestampMicroseconds = m_current.timestamp;
        return 1;
    }
    void releaseFrame() override {
        std::lock_guard lock(m_state->mutex);
        ++m_state->released;
        m_state->changed.notify_all();
    }
    bool setControl(uint32_t v4l2Id, int32_t value) override {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->controlsPresent.count(v4l2Id) ||
            (v4l2Id == V4L2_CID_EXPOSURE_AUTO && m_state->refusedExposureModes.count(value)))
            return false;
        m_state->controlsSet.push_back({v4l2Id, value});
        return true;
    }

private:
    std::shared_ptr<FakeDeviceState> m_state;
    FakeFrame m_current;
    int64_t m_generatedTime = 1'000'000'000;
};

// The camera's receivers: frames, photos and the skip question, from the capture thread.
class Receiver : public qen::Object {
public:
    struct Delivery {
        int interval;
        SmartPointer<Image> image;
        std::thread::id thread;
    };

    void slotFrame(int interval, Image* image) {
        std::lock_guard lock(m_mutex);
        frames.push_back({interval, image, std::this_thread::get_id()});
    }
    void slotPhoto(Image* photo) {
        std::lock_guard lock(m_mutex);
        photos.push_back(photo);
    }
    // Answers from `skipAnswers` in turn, then false.
    bool skip() {
        std::lock_guard lock(m_mutex);
        const size_t asked = skipQuestions++;
        return asked < skipAnswers.size() && skipAnswers[asked];
    }
    void connectTo(Camera& camera) {
        camera.signalFrame.connect(this, &Receiver::slotFrame);
        camera.signalPhoto.connect(this, &Receiver::slotPhoto);
        camera.delegateSkipFrame.connect(this, &Receiver::skip);
    }
    std::vector<Delivery> frameList() {
        std::lock_guard lock(m_mutex);
        return frames;
    }
    std::vector<SmartPointer<Image>> photoList() {
        std::lock_guard lock(m_mutex);
        return photos;
    }

    std::vector<bool> skipAnswers;
    size_t skipQuestions = 0;

private:
    std::mutex m_mutex;
    std::vector<Delivery> frames;
    std::vector<SmartPointer<Image>> photos;
};

CameraParameters parameters(int width, int height, qen::FormatID format, int fps = 30,
                            CameraParameters::Position position = CameraParameters::PositionBack) {
    CameraParameters p;
    p.width = width;
    p.height = height;
    p.format = format;
    p.framesPerSecond = fps;
    p.position = position;
    return p;
}

// A camera over a fresh fake device, with its receiver connected.
class LinuxCameraTest : public ::testing::Test {
protected:
    void open(const CameraParameters& p) {
        camera = new LinuxCamera(p, std::make_unique<FakeVideoDevice>(state));
        receiver->connectTo(*camera);
    }

    std::shared_ptr<FakeDeviceState> state = std::make_shared<FakeDeviceState>();
    SmartPointer<Receiver> receiver{new Receiver()};
    SmartPointer<LinuxCamera> camera;
};

// --- the frame interval and the texts of the driver ---

TEST(LinuxCameraIntervalTest, RoundsTheMillisecondsAndKeepsThemWithinFiveToAThousand) {
    const struct {
        int64_t delta;
        int interval;
    } cases[] = {
        {2'000, 5},
        {33'400, 33},
        {3'000'000, 1000},
        {1'000'000'000, 1000}, // first frame
        {0, 5},
        {-40'000, 5},
        {4'999, 5},
        {5'500, 6},
        {33'499, 33},
        {33'500, 34},
        {999'400, 999},
        {999'500, 1000},
        {INT64_MAX, 1000},
        {INT64_MIN, 5},
    };
    for (const auto& row : cases)
        EXPECT_EQ(qen::linuxCameraInterval(row.delta), row.interval) << "delta " << row.delta;
}

TEST(LinuxCameraTextTest, EscapesControlCharactersOfFourccCodesAndCardNames) {
    const struct {
        uint32_t fourcc;
        const char* text;
    } codes[] = {
        {v4l2_fourcc('Y', 'U', 'Y', 'V'), "YUYV"},
        {v4l2_fourcc('M', 'J', 'P', 'G'), "MJPG"},
        {v4l2_fourcc('Y', '1', '0', ' '), "Y10 "},
        // Unknown codes print their four characters, whatever they are.
        {1, "\\x01\\x00\\x00\\x00"},
        {v4l2_fourcc_be('Y', '1', '6', ' '), "Y16\\xa0"},
        {v4l2_fourcc('\n', '[', 'E', ']'), "\\x0a[E]"},
    };
    for (const auto& row : codes)
        EXPECT_EQ(qen::linuxFourccText(row.fourcc), row.text) << row.text;

    EXPECT_EQ(qen::linuxDriverTextForLog("HD Webcam C270"), "HD Webcam C270");
    EXPECT_EQ(qen::linuxDriverTextForLog(String("Cam\n[ERROR] forged\x1b[31m\x7f")),
              "Cam\\x0a[ERROR] forged\\x1b[31m\\x7f");
}

TEST(LinuxCameraWidenTest, WidensBGR24ToOpaqueBGRA8AtEveryLength) {
    for (size_t pixels = 0; pixels <= 13; ++pixels) {
        std::vector<unsigned char> source(pixels * 3), widened(pixels * 4 + 4, 0x55);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<unsigned char>(i * 7 + 1);
        qen::widenBGR24ToBGRA8(source.data(), pixels, widened.data());
        for (size_t p = 0; p < pixels; ++p) {
            SCOPED_TRACE(testing::Message() << pixels << " pixels, pixel " << p);
            EXPECT_EQ(widened[4 * p + 0], source[3 * p + 0]);
            EXPECT_EQ(widened[4 * p + 1], source[3 * p + 1]);
            EXPECT_EQ(widened[4 * p + 2], source[3 * p + 2]);
            EXPECT_EQ(widened[4 * p + 3], 0xff);
        }
        EXPECT_EQ(widened[4 * pixels], 0x55) << "written past " << pixels << " pixels";
    }
}

TEST(LinuxCameraFrameConverterTest, FillsAgainOnlyImagesNoReceiverHolds) {
    // Five frames of five greys; the odd ones are kept as a receiver would keep them.
    qen::LinuxCameraFrameConverter converter(209, 4, 2);
    std::vector<SmartPointer<Image>> kept;
    std::vector<const Image*> handedOut;
    for (unsigned char grey = 1; grey <= 5; ++grey) {
        const FakeFrame frame = solidFrame(4, 2, grey, grey, grey, 0);
        converter.load(deviceFrame(frame));
        SmartPointer<Image> image = converter.image();
        ASSERT_NE(image, nullptr);
        handedOut.push_back(image.get());
        if (grey % 2)
            kept.push_back(image);
    }
    // Each kept image still shows its own frame.
    for (size_t i = 0; i < kept.size(); ++i) {
        const unsigned char grey = static_cast<unsigned char>(2 * i + 1);
        EXPECT_EQ(std::vector<unsigned char>(kept[i]->m_planeData[0], kept[i]->m_planeData[0] + 4),
                  (std::vector<unsigned char>{grey, grey, grey, 255}))
            << "frame " << int(grey) << " was overwritten";
    }
    // A let-go image is filled again rather than a new one made: frame 2's serves frame 3, and
    // with frames 1 and 3 kept, frame 4 needs a new one, which serves frame 5 again.
    EXPECT_EQ(handedOut[2], handedOut[1]);
    EXPECT_NE(handedOut[3], handedOut[0]);
    EXPECT_NE(handedOut[3], handedOut[1]);
    EXPECT_EQ(handedOut[4], handedOut[3]);

    // A refused format gives null, and so does a frame smaller than the image.
    qen::test::LogLines log;
    qen::LinuxCameraFrameConverter refused(205, 4, 2);
    refused.load(deviceFrame(solidFrame(4, 2, 9, 9, 9, 0)));
    EXPECT_EQ(refused.image(), nullptr);
    const FakeFrame small = solidFrame(2, 2, 9, 9, 9, 0);
    converter.load(deviceFrame(small));
    EXPECT_EQ(converter.image(), nullptr);
    EXPECT_EQ(converter.newImage(203), nullptr);
    EXPECT_EQ(converter.newImage(500), nullptr);
}

// --- set-up ---

TEST_F(LinuxCameraTest, BothPositionsTakeTheDeviceAndLogItsCardAndFormats) {
    for (const CameraParameters::Position position :
         {CameraParameters::PositionFront, CameraParameters::PositionBack}) {
        state = std::make_shared<FakeDeviceState>();
        state->card = "Cam\nera";
        state->formats.push_back(0x01020304);
        qen::test::LogLines log;
        open(parameters(640, 480, 500, 30, position));
        EXPECT_TRUE(camera->isValid());
        EXPECT_STREQ(camera->getDynamicClassName(), "LinuxCamera");
        EXPECT_EQ(log.count(qen::logging::Info, "[CAMERA] found suitable camera: Cam\\x0aera"), 1);
        EXPECT_EQ(log.count(qen::logging::Info, "supported output format: YUYV"), 1);
        EXPECT_EQ(log.count(qen::logging::Info, "supported output format: MJPG"), 1);
        EXPECT_EQ(log.count(qen::logging::Info, "supported output format: \\x04\\x03\\x02\\x01"), 1);
        EXPECT_EQ(log.count(qen::logging::Info, "supported output format: "), 3);
        EXPECT_EQ(log.count(qen::logging::Error, "[CAMERA.FAIL]"), 0);
        camera = nullptr;
    }
}

TEST_F(LinuxCameraTest, AsksForTheRequestedSizeAndRateAndUsesWhatIsGranted) {
    state->grantWidth = 1280;
    state->grantHeight = 720;
    state->grantFps = 25;
    open(parameters(1920, 1080, 209, 60));
    EXPECT_EQ(state->askedWidth, 1920);
    EXPECT_EQ(state->askedHeight, 1080);
    EXPECT_EQ(state->askedFps, 60);
    EXPECT_EQ(camera->grantedWidth(), 1280);
    EXPECT_EQ(camera->grantedHeight(), 720);
    EXPECT_EQ(camera->grantedFramesPerSecond(), 25);

    // Every image has the granted size.
    camera->control(Camera::CommandStart);
    state->push(solidFrame(1280, 720, 1, 2, 3, 1'000'000));
    ASSERT_TRUE(state->waitReleased(1));
    const auto frames = receiver->frameList();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].image->m_planeSize[0], (qen::IVec2<int>{1280, 720}));
}

TEST_F(LinuxCameraTest, AnotherPositionOrARefusedFormatLeavesTheCameraInvalidWithoutDevice) {
    {
        qen::test::LogLines log;
        open(parameters(640, 480, 500, 30, CameraParameters::Position(2)));
        EXPECT_EQ(log.count(qen::logging::Error, "[CAMERA.FAIL] the device has no video capturing interface"),
                  1);
        EXPECT_EQ(log.count(qen::logging::Info, "[CAMERA] found suitable camera"), 0);
    }
    EXPECT_FALSE(camera->isValid());
    EXPECT_TRUE(state->destroyed) << "an invalid camera keeps no device open";
    for (int command = 0; command <= 8; ++command)
        camera->control(Camera::Command(command));
    EXPECT_EQ(state->eventList(), std::vector<std::string>{"destroyed"});
    EXPECT_TRUE(state->controlsSet.empty());

    state = std::make_shared<FakeDeviceState>();
    state->refuseFormat = true;
    qen::test::LogLines log;
    open(parameters(640, 480, 500));
    EXPECT_FALSE(camera->isValid());
    EXPECT_EQ(log.count(qen::logging::Error,
                        "[CAMERA.FAIL] the device grants no BGR24 or packed YUV capture format"),
              1);
    EXPECT_TRUE(state->destroyed);
    camera->control(Camera::CommandStart);
    EXPECT_EQ(state->eventList(), std::vector<std::string>{"destroyed"});
}

// --- the factory ---

// Opens the nodes of a table: a card name opens, an error text fails, "" is no capture device.
struct FakeNode {
    const char* path;
    const char* card;  // non-null: a capture device of this card
    const char* error; // otherwise the reason it did not open ("" for no capture device)
};

TEST(LinuxCameraFactoryTest, TakesTheFirstCaptureNodeAndSaysWhyNoneOpened) {
    const struct {
        std::vector<FakeNode> nodes;
        const char* card;    // the card of the camera made, or null
        const char* failure; // the error line of an invalid camera, or null
        std::vector<std::string> opened;
    } cases[] = {
        {{{"/dev/video0", nullptr, ""}, {"/dev/video1", "B", nullptr}, {"/dev/video2", "C", nullptr}},
         "B",
         nullptr,
         {"/dev/video0", "/dev/video1"}},
        {{{"/dev/video0", nullptr, "Permission denied"}, {"/dev/video1", "B", nullptr}},
         "B",
         nullptr,
         {"/dev/video0", "/dev/video1"}},
        {{{"/dev/video0", nullptr, "Permission denied"}, {"/dev/video1", nullptr, ""}},
         nullptr,
         "[CAMERA.FAIL] failed to initialize video input with the following error: Permission denied",
         {"/dev/video0", "/dev/video1"}},
        {{{"/dev/video0", nullptr, ""}, {"/dev/video1", nullptr, "Device or resource busy"}},
         nullptr,
         "[CAMERA.FAIL] failed to initialize video input with the following error: Device or resource busy",
         {"/dev/video0", "/dev/video1"}},
        // No capture device at all: no Linux camera (the System's factory makes the synthetic one).
        {{{"/dev/video0", nullptr, ""}}, nullptr, nullptr, {"/dev/video0"}},
        {{}, nullptr, nullptr, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.opened.empty() ? "no nodes" : row.opened.back());
        std::vector<String> paths;
        for (const FakeNode& node : row.nodes)
            paths.push_back(node.path);
        std::vector<std::string> opened;
        auto state = std::make_shared<FakeDeviceState>();
        const auto open = [&](const char* path, String& error) -> std::unique_ptr<LinuxVideoDevice> {
            opened.push_back(path);
            for (const FakeNode& node : row.nodes) {
                if (std::string(node.path) != path)
                    continue;
                if (!node.card) {
                    error = node.error;
                    return nullptr;
                }
                state->card = node.card;
                return std::make_unique<FakeVideoDevice>(state);
            }
            return nullptr;
        };
        qen::test::LogLines log;
        SmartPointer<Camera> camera(qen::createLinuxCamera(parameters(640, 480, 500), paths, open));
        EXPECT_EQ(opened, row.opened);
        if (!row.card && !row.failure) {
            EXPECT_EQ(camera, nullptr);
            continue;
        }
        ASSERT_NE(camera, nullptr);
        EXPECT_STREQ(camera->getDynamicClassName(), "LinuxCamera");
        EXPECT_EQ(camera->isValid(), row.card != nullptr);
        if (row.card)
            EXPECT_EQ(log.count(qen::logging::Info, std::string("found suitable camera: ") + row.card), 1);
        else
            EXPECT_EQ(log.count(qen::logging::Error, row.failure), 1);
    }
}

TEST(LinuxCameraFactoryTest, ListsTheVideoNodesInNameOrder) {
    qen::test::TemporaryDirectory directory;
    for (const char* name : {"video2", "video10", "media0", "video0", "vbi0", "v4l-subdev0"})
        directory.write(name, "x");
    EXPECT_EQ(qen::listLinuxVideoNodes(directory.path().c_str()),
              (std::vector<String>{directory.path() + "/video0", directory.path() + "/video10",
                                   directory.path() + "/video2"}));
    EXPECT_TRUE(qen::listLinuxVideoNodes("/nonexistent-directory").empty());
}

class LinuxCameraBindingTest : public qen::test::SystemTest {};

TEST_F(LinuxCameraBindingTest, WithoutACaptureDeviceTheSyntheticCameraStays) {
    qen::bindLinuxCamera(system());
    SmartPointer<Camera> camera(system().delegateCreateCamera.send(parameters(640, 480, 500)));
    ASSERT_NE(camera, nullptr);
    if (qen::listLinuxVideoNodes("/dev").empty())
        EXPECT_STREQ(camera->getDynamicClassName(), "DummyCamera");
    else
        EXPECT_STREQ(camera->getDynamicClassName(), "LinuxCamera");
}

// --- frames ---

TEST_F(LinuxCameraTest, ConvertsFramesIntoTheRequestedFormatOnTheCaptureThread) {
    // A red BGR24 frame: BGRA8 and RGB8 exactly; the YUV layouts in full-range BT.601, as the
    // YCbCr shaders draw them (Y 255 × 0.299 R, Cb 128 − 0.168736 × 255 R, Cr 128 + 127.5 R, R in
    // 0…1): for 500 plane 1 holds (Cb, Cr) pairs, for 503 (Cr, Cb), for 501 Cb alone.
    const struct {
        qen::FormatID format;
        std::vector<unsigned char> pixel;  // plane 0's first pixel (Y for the YUV layouts)
        std::vector<unsigned char> chroma; // plane 1's first bytes, the YUV layouts only
    } cases[] = {
        {209, {0, 0, 255, 255}, {}}, {203, {255, 0, 0}, {}}, {500, {76}, {85, 255}},
        {503, {76}, {255, 85}},      {501, {76}, {85}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.format);
        state = std::make_shared<FakeDeviceState>();
        receiver = new Receiver();
        open(parameters(8, 6, row.format));
        camera->control(Camera::CommandStart);
        state->push(solidFrame(8, 6, 0, 0, 255, 5'000'000));
        ASSERT_TRUE(state->waitReleased(1));
        const auto frames = receiver->frameList();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_NE(frames[0].thread, std::this_thread::get_id());
        const Image& image = *frames[0].image;
        EXPECT_EQ(image.getImageFormat(), row.format);
        EXPECT_EQ(image.m_planeSize[0], (qen::IVec2<int>{8, 6}));
        const bool yuv = !row.chroma.empty();
        for (size_t i = 0; i < row.pixel.size(); ++i)
            EXPECT_NEAR(image.m_planeData[0][i], row.pixel[i], yuv ? 1 : 0) << "byte " << i;
        for (size_t i = 0; i < row.chroma.size(); ++i)
            EXPECT_NEAR(image.m_planeData[1][i], row.chroma[i], 1) << "chroma byte " << i;
        // The last pixel too, so no row was left out.
        if (!yuv) {
            const int bytes = int(row.pixel.size());
            const unsigned char* last = image.m_planeData[0] + 5 * image.m_planeRowBytes[0] + 7 * bytes;
            EXPECT_EQ(std::vector<unsigned char>(last, last + bytes), row.pixel);
        }
        camera = nullptr;
    }
}

// The RGB of a YUV sample by the matrix, worked out from the encodings' definitions: Kr and Kb
// of BT.601 (0.299, 0.114) or BT.709 (0.2126, 0.0722); limited range scales luma 16…235 and
// chroma 16…240 (centred on 128) to full.
std::array<double, 3> referenceRGB(qen::YUVMatrix matrix, int y, int u, int v) {
    const bool bt709 = matrix == qen::YUVMatrix::BT709Limited || matrix == qen::YUVMatrix::BT709Full;
    const bool limited = matrix == qen::YUVMatrix::BT601Limited || matrix == qen::YUVMatrix::BT709Limited;
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    const double luma = limited ? (y - 16) * 255.0 / 219 : y;
    const double cb = (u - 128) * (limited ? 255.0 / 224 : 1.0),
                 cr = (v - 128) * (limited ? 255.0 / 224 : 1.0);
    const double r = luma + 2 * (1 - kr) * cr;
    const double b = luma + 2 * (1 - kb) * cb;
    const double g = (luma - kr * r - kb * b) / kg;
    return {std::clamp(r, 0.0, 255.0), std::clamp(g, 0.0, 255.0), std::clamp(b, 0.0, 255.0)};
}

TEST(LinuxCameraYUVMatrixTest, TakesTheRangeAndEncodingTheFormatReportsWithV4L2sDefaults) {
    using M = qen::YUVMatrix;
    const struct {
        uint32_t colorspace, encoding, quantization;
        M matrix;
    } cases[] = {
        // A webcam's usual report: sRGB, the defaults: BT.601 in limited range.
        {V4L2_COLORSPACE_SRGB, V4L2_YCBCR_ENC_DEFAULT, V4L2_QUANTIZATION_DEFAULT, M::BT601Limited},
        {V4L2_COLORSPACE_DEFAULT, V4L2_YCBCR_ENC_DEFAULT, V4L2_QUANTIZATION_DEFAULT, M::BT601Limited},
        {V4L2_COLORSPACE_SMPTE170M, V4L2_YCBCR_ENC_DEFAULT, V4L2_QUANTIZATION_DEFAULT, M::BT601Limited},
        {V4L2_COLORSPACE_JPEG, V4L2_YCBCR_ENC_DEFAULT, V4L2_QUANTIZATION_DEFAULT, M::BT601Full},
        {V4L2_COLORSPACE_SRGB, V4L2_YCBCR_ENC_DEFAULT, V4L2_QUANTIZATION_FULL_RANGE, M::BT601Full},
        {V4L2_COLORSPACE_JPEG, V4L2_YCBCR_ENC_DEFAULT, V4L2_QUANTIZATION_LIM_RANGE, M::BT601Limited},
        {V4L2_COLORSPACE_REC709, V4L2_YCBCR_ENC_DEFAULT, V4L2_QUANTIZATION_DEFAULT, M::BT709Limited},
        {V4L2_COLORSPACE_SRGB, V4L2_YCBCR_ENC_709, V4L2_QUANTIZATION_FULL_RANGE, M::BT709Full},
        {V4L2_COLORSPACE_REC709, V4L2_YCBCR_ENC_601, V4L2_QUANTIZATION_DEFAULT, M::BT601Limited},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.colorspace << " " << row.encoding << " " << row.quantization);
        EXPECT_EQ(qen::linuxYUVMatrix(row.colorspace, row.encoding, row.quantization), row.matrix);
    }
}

// Packed YUV frames of known samples, in the range and matrix the device reports: the photo
// (RGB8) shows the colours the samples stand for within libyuv's integer rounding, not
// video-range levels read as full range (which wash black to grey 16 and white to 235), and the preview's
// 4:2:0 frame carries them in the full range the YCbCr shaders draw.
TEST_F(LinuxCameraTest, ConvertsYUVFramesByTheRangeAndMatrixTheDeviceReports) {
    using M = qen::YUVMatrix;
    using L = LinuxVideoDevice::Layout;
    const struct {
        L layout;
        M matrix;
        unsigned char y, u, v;
    } cases[] = {
        {L::YUYV, M::BT601Limited, 16, 128, 128},  // black
        {L::YUYV, M::BT601Limited, 235, 128, 128}, // white
        {L::YUYV, M::BT601Limited, 126, 128, 128}, // mid grey
        {L::YUYV, M::BT601Limited, 81, 90, 240},   // red
        {L::UYVY, M::BT601Limited, 145, 54, 34},   // green
        {L::YUYV, M::BT601Full, 16, 128, 128},     {L::YUYV, M::BT601Full, 76, 85, 255},
        {L::UYVY, M::BT709Limited, 63, 102, 240},  {L::YUYV, M::BT709Full, 54, 99, 255},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << int(row.layout) << " " << int(row.matrix) << " (" << int(row.y)
                                        << ", " << int(row.u) << ", " << int(row.v) << ")");
        state = std::make_shared<FakeDeviceState>();
        receiver = new Receiver();
        open(parameters(8, 6, 500));
        camera->control(Camera::CommandStart);
        camera->control(Camera::CommandTakePhoto);
        state->push(solidYUVFrame(8, 6, row.layout, row.matrix, row.y, row.u, row.v, 1'000'000));
        ASSERT_TRUE(state->waitReleased(1));
        const auto photos = receiver->photoList();
        const auto frames = receiver->frameList();
        ASSERT_EQ(photos.size(), 1u);
        ASSERT_NE(photos[0], nullptr);
        ASSERT_EQ(frames.size(), 1u);
        const std::array<double, 3> rgb = referenceRGB(row.matrix, row.y, row.u, row.v);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(photos[0]->m_planeData[0][c], rgb[c], 3) << "channel " << c;
            EXPECT_NEAR(photos[0]->m_planeData[0][5 * photos[0]->m_planeRowBytes[0] + 7 * 3 + c], rgb[c], 3)
                << "the last pixel's channel " << c;
        }
        // The same colour in full-range BT.601.
        const Image& preview = *frames[0].image;
        const double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
        EXPECT_NEAR(preview.m_planeData[0][0], luma, 2);
        EXPECT_NEAR(preview.m_planeData[1][0], std::clamp(128 + (rgb[2] - luma) / 1.772, 0.0, 255.0), 2);
        EXPECT_NEAR(preview.m_planeData[1][1], std::clamp(128 + (rgb[0] - luma) / 1.402, 0.0, 255.0), 2);
        camera = nullptr;
    }
}

TEST_F(LinuxCameraTest, IntervalsSpanSkippedFramesAndSkippedFramesAreNotConverted) {
    // Frames 33.4 ms apart after the first two; the receiver skips the 4th to 6th.
    receiver->skipAnswers = {false, false, false, true, true, true, false};
    open(parameters(8, 6, 209));
    camera->control(Camera::CommandStart);
    const int64_t t0 = 7'000'000'000;
    const int64_t times[] = {t0,           t0 + 2'000,   t0 + 35'400, t0 + 68'800,
                             t0 + 102'200, t0 + 135'600, t0 + 169'000};
    for (const int64_t t : times)
        state->push(solidFrame(8, 6, 1, 2, 3, t));
    ASSERT_TRUE(state->waitReleased(7));
    std::vector<int> intervals;
    for (const auto& frame : receiver->frameList())
        intervals.push_back(frame.interval);
    // The first against 0; 2 ms; 33.4 ms; then four periods (133.6 ms) over the skipped ones.
    EXPECT_EQ(intervals, (std::vector<int>{1000, 5, 33, 134}));
    EXPECT_EQ(receiver->skipQuestions, 7u);

    // A format the conversion refuses: a skipped frame is not converted, so it is not refused.
    camera = nullptr;
    state = std::make_shared<FakeDeviceState>();
    receiver = new Receiver();
    receiver->skipAnswers = {true, false};
    qen::test::LogLines log;
    open(parameters(8, 6, 205));
    camera->control(Camera::CommandStart);
    state->push(solidFrame(8, 6, 1, 2, 3, 1'000'000));
    ASSERT_TRUE(state->waitReleased(1));
    EXPECT_EQ(log.count(qen::logging::Error,
                        "[CAMERA.FAIL] unsupported incoming linux camera format or output format"),
              0);
    state->push(solidFrame(8, 6, 1, 2, 3, 2'000'000));
    ASSERT_TRUE(state->waitReleased(2));
    EXPECT_EQ(log.count(qen::logging::Error,
                        "[CAMERA.FAIL] unsupported incoming linux camera format or output format"),
              1);
    EXPECT_TRUE(receiver->frameList().empty());
}

TEST_F(LinuxCameraTest, DropsIncompleteFramesWithOneWarningInTenSeconds) {
    qen::test::LogLines log;
    open(parameters(8, 6, 209));
    camera->control(Camera::CommandStart);
    camera->control(Camera::CommandTakePhoto);
    FakeFrame whole = solidFrame(8, 6, 1, 2, 3, 0);
    for (int i = 0; i < 5; ++i) {
        FakeFrame cut = whole;
        cut.bytes.resize(100);
        cut.timestamp = 1'000'000 + i * 33'000;
        state->push(cut);
    }
    // A frame whose size does not even add up.
    FakeFrame empty;
    empty.width = -8;
    empty.height = 6;
    empty.timestamp = 1'300'000;
    state->push(empty);
    ASSERT_TRUE(state->waitReleased(6));
    EXPECT_EQ(log.count(qen::logging::Warning, "incomplete frame"), 1);
    EXPECT_EQ(log.count(qen::logging::Warning,
                        "[CAMERA] dropped 1 incomplete frame(s), the last with 100 bytes for 8x6"),
              1);
    EXPECT_TRUE(receiver->frameList().empty());
    EXPECT_TRUE(receiver->photoList().empty()) << "the photo waits for a whole frame";

    // Ten seconds on, the next one is reported with the count since.
    FakeFrame later = whole;
    later.bytes.resize(60);
    later.timestamp = 12'000'000;
    state->push(later);
    whole.timestamp = 12'033'000;
    state->push(whole);
    ASSERT_TRUE(state->waitReleased(8));
    EXPECT_EQ(
        log.count(qen::logging::Warning, "[CAMERA] dropped 6 incomplete frame(s), the last with 60 bytes"),
        1);
    EXPECT_EQ(receiver->frameList().size(), 1u);
    EXPECT_EQ(receiver->photoList().size(), 1u);
}

// --- commands ---

TEST_F(LinuxCameraTest, StartsAndStopsStreamingOnceEach) {
    open(parameters(8, 6, 209));
    EXPECT_TRUE(state->eventList().empty()) << "no streaming before start";
    camera->control(Camera::CommandStart);
    camera->control(Camera::CommandStart);
    EXPECT_EQ(state->eventList(), std::vector<std::string>{"start"});
    camera->control(Camera::CommandStop);
    camera->control(Camera::CommandStop);
    EXPECT_EQ(state->eventList(), (std::vector<std::string>{"start", "stop"}));
    // Frames only flow between start and stop.
    state->push(solidFrame(8, 6, 1, 2, 3, 1'000'000));
    camera->control(Camera::CommandStart);
    ASSERT_TRUE(state->waitReleased(1));
    EXPECT_EQ(receiver->frameList().size(), 1u);
    camera = nullptr;
    EXPECT_EQ(state->eventList(), (std::vector<std::string>{"start", "stop", "start", "stop", "destroyed"}));
}

TEST_F(LinuxCameraTest, SetsTheAutomaticModesTheDeviceHasAndIgnoresUnknownCommands) {
    const struct {
        Camera::Command command;
        std::vector<std::pair<uint32_t, int32_t>> set;
    } cases[] = {
        {Camera::CommandExposureLock, {{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL}}},
        {Camera::CommandExposureAuto, {{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO}}},
        {Camera::CommandWhiteBalanceLock, {{V4L2_CID_AUTO_WHITE_BALANCE, 0}}},
        {Camera::CommandWhiteBalanceAuto, {{V4L2_CID_AUTO_WHITE_BALANCE, 1}}},
        {Camera::CommandFocusLock, {{V4L2_CID_FOCUS_AUTO, 0}}},
        {Camera::CommandFocusAuto, {{V4L2_CID_FOCUS_AUTO, 1}}},
        {Camera::Command(9), {}},
        {Camera::Command(200), {}},
        {Camera::Command(-1), {}},
    };
    open(parameters(8, 6, 209));
    for (const auto& row : cases) {
        SCOPED_TRACE(int(row.command));
        state->controlsSet.clear();
        camera->control(row.command);
        EXPECT_EQ(state->controlsSet, row.set);
    }
    EXPECT_TRUE(state->eventList().empty()) << "no command but start streams";

    // A webcam whose exposure menu has no fully automatic mode gets aperture priority; a device
    // without the controls stays silent.
    state->refusedExposureModes = {V4L2_EXPOSURE_AUTO};
    state->controlsSet.clear();
    camera->control(Camera::CommandExposureAuto);
    EXPECT_EQ(state->controlsSet, (std::vector<std::pair<uint32_t, int32_t>>{
                                      {V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}}));
    state->controlsPresent.clear();
    qen::test::LogLines log;
    for (int command = 2; command <= 7; ++command)
        camera->control(Camera::Command(command));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(LinuxCameraTest, PhotoIsTheNextFrameInRGB8OrNullWhenItCannotBeConverted) {
    open(parameters(8, 6, 500));
    camera->control(Camera::CommandStart);
    state->push(solidFrame(8, 6, 0, 0, 255, 1'000'000));
    ASSERT_TRUE(state->waitReleased(1));
    EXPECT_TRUE(receiver->photoList().empty());

    camera->control(Camera::CommandTakePhoto);
    state->push(solidFrame(8, 6, 200, 100, 50, 1'033'000));
    state->push(solidFrame(8, 6, 0, 0, 255, 1'066'000));
    ASSERT_TRUE(state->waitReleased(3));
    auto photos = receiver->photoList();
    ASSERT_EQ(photos.size(), 1u) << "one photo for one request";
    ASSERT_NE(photos[0], nullptr);
    EXPECT_EQ(photos[0]->getImageFormat(), 203);
    EXPECT_EQ(photos[0]->m_planeSize[0], (qen::IVec2<int>{8, 6}));
    EXPECT_EQ(std::vector<unsigned char>(photos[0]->m_planeData[0], photos[0]->m_planeData[0] + 3),
              (std::vector<unsigned char>{50, 100, 200}));
    EXPECT_EQ(receiver->frameList().size(), 3u);

    // A frame smaller than the granted size cannot fill the photo: it arrives as null, and the
    // preview frame is refused.
    qen::test::LogLines log;
    camera->control(Camera::CommandTakePhoto);
    state->push(solidFrame(4, 2, 0, 0, 255, 1'100'000));
    ASSERT_TRUE(state->waitReleased(4));
    photos = receiver->photoList();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[1], nullptr);
    EXPECT_EQ(log.count(qen::logging::Error,
                        "[CAMERA.FAIL] unsupported incoming linux camera format or output format"),
              1);
    EXPECT_EQ(receiver->frameList().size(), 3u);
}

TEST_F(LinuxCameraTest, ReceiverMayStopTheCameraFromTheCaptureThread) {
    class Stopper : public qen::Object {
    public:
        void slotFrame(int, Image*) {
            ++frames;
            camera->control(Camera::CommandStop);
        }
        LinuxCamera* camera = nullptr;
        std::atomic<int> frames{0};
    };
    open(parameters(8, 6, 209));
    SmartPointer<Stopper> stopper(new Stopper());
    stopper->camera = camera.get();
    camera->signalFrame.connect(stopper.get(), &Stopper::slotFrame);
    camera->control(Camera::CommandStart);
    state->push(solidFrame(8, 6, 1, 2, 3, 1'000'000));
    ASSERT_TRUE(state->waitReleased(1));
    state->push(solidFrame(8, 6, 1, 2, 3, 2'000'000));
    // Started again from the owner's thread, the camera delivers once more.
    camera->control(Camera::CommandStart);
    ASSERT_TRUE(state->waitReleased(2));
    EXPECT_EQ(stopper->frames, 2);
    EXPECT_EQ(state->eventList(), (std::vector<std::string>{"start", "stop", "start"}));
}

// --- failures ---

TEST_F(LinuxCameraTest, UnpluggedDeviceStopsTheCameraWithOneErrorLine) {
    qen::test::LogLines log;
    open(parameters(8, 6, 209));
    camera->control(Camera::CommandStart);
    state->push(solidFrame(8, 6, 1, 2, 3, 1'000'000));
    state->pushResult(-ENODEV);
    state->push(solidFrame(8, 6, 1, 2, 3, 2'000'000));
    ASSERT_TRUE(state->waitAnswered(1));
    camera->control(Camera::CommandStop);
    EXPECT_EQ(log.count(qen::logging::Error, "[CAMERA.FAIL] the camera was disconnected"), 1);
    EXPECT_EQ(log.count(qen::logging::Error, ""), 1);
    EXPECT_EQ(receiver->frameList().size(), 1u);
    EXPECT_TRUE(camera->isValid());
    // Starting again does nothing: the device is gone.
    camera->control(Camera::CommandStart);
    EXPECT_EQ(state->eventList(), (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(state->script.size(), 1u) << "no frame read after the device went";

    // Another failure is reported once and the camera keeps waiting for frames.
    camera = nullptr;
    state = std::make_shared<FakeDeviceState>();
    receiver = new Receiver();
    log.clear();
    open(parameters(8, 6, 209));
    camera->control(Camera::CommandStart);
    state->pushResult(-EIO);
    state->pushResult(-EIO);
    state->push(solidFrame(8, 6, 1, 2, 3, 1'000'000));
    ASSERT_TRUE(state->waitReleased(1));
    EXPECT_EQ(log.count(qen::logging::Warning, "[CAMERA] waiting for a frame failed: Input/output error"), 1);
    EXPECT_EQ(receiver->frameList().size(), 1u);
}

// --- patient data ---

TEST_F(LinuxCameraTest, NoFrameByteReachesTheLog) {
    // Frames whose bytes spell a wrist band, through every path: shown, photographed, refused,
    // incomplete and skipped.
    qen::test::SecretLogCheck secrets;
    const std::string band = "WRISTBAND PATIENT 0042 DOE JANE";
    auto frame = [&](int64_t t, size_t keep) {
        FakeFrame f = solidFrame(8, 6, 0, 0, 0, t);
        for (size_t i = 0; i < f.bytes.size(); ++i)
            f.bytes[i] = static_cast<unsigned char>(band[i % band.size()]);
        f.bytes.resize(std::min(keep, f.bytes.size()));
        return f;
    };
    secrets.secretBytes(band.data(), band.size());
    secrets.secretBytes(band.data(), 12);
    receiver->skipAnswers = {false, false, true};
    open(parameters(8, 6, 209));
    camera->control(Camera::CommandStart);
    camera->control(Camera::CommandTakePhoto);
    state->push(frame(1'000'000, 144));
    state->push(frame(2'000'000, 100));
    state->push(frame(3'000'000, 144));
    ASSERT_TRUE(state->waitReleased(3));
    camera = nullptr;

    state = std::make_shared<FakeDeviceState>();
    open(parameters(8, 6, 205));
    camera->control(Camera::CommandStart);
    state->push(frame(1'000'000, 144));
    ASSERT_TRUE(state->waitReleased(1));
    camera = nullptr;
    secrets.check();
}

TEST_F(LinuxCameraTest, DestructionMidStreamJoinsTheThreadBeforeTheDeviceCloses) {
    // The fake delivers at 1 kHz while the camera is destroyed; nothing arrives afterwards, and
    // the stream stops before the device closes.
    class Counter : public qen::Object {
    public:
        void slotFrame(int, Image* image) {
            ++inside;
            // Reads the whole image, so a camera dying under the delivery shows under the sanitizers.
            unsigned sum = 0;
            for (int i = 0; i < image->m_planeBytes[0]; ++i)
                sum += image->m_planeData[0][i];
            checksum += sum;
            ++frames;
            --inside;
        }
        std::atomic<int> frames{0};
        std::atomic<int> inside{0};
        std::atomic<unsigned> checksum{0};
    };
    const int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        state = std::make_shared<FakeDeviceState>();
        state->periodMicroseconds = 1000;
        SmartPointer<Counter> counter(new Counter());
        open(parameters(8, 6, 500));
        camera->signalFrame.connect(counter.get(), &Counter::slotFrame);
        camera->control(Camera::CommandStart);
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (counter->frames < 1 + round % 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_GE(counter->frames, 1);
        camera = nullptr;
        const int afterDestruction = counter->frames;
        EXPECT_EQ(counter->inside, 0) << "a delivery outlived the camera";
        EXPECT_EQ(state->eventList(), (std::vector<std::string>{"start", "stop", "destroyed"}));
        std::this_thread::yield();
        EXPECT_EQ(counter->frames, afterDestruction);
    }
}

} // namespace
