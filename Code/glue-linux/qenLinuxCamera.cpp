// qen::LinuxCamera: set-up of the device, the commands, the capture thread's frame and photo
// delivery, and the factory that finds the first capture device among the /dev/video* nodes.
#include "glue-linux/qenLinuxCamera.h"

#include "core/media/qenDummyCamera.h"
#include "core/media/qenImage.h"
#include "core/media/qenImageYUVKernels.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qen {

namespace {

constexpr FormatID RGB8 = 203;
constexpr FormatID BGRA8 = 209;
// Luma, then the Cb and the Cr plane.
constexpr FormatID FormatYUV420Planar = 501;

// How long the capture thread waits for a frame before it looks at its stop request again.
constexpr int FrameWaitMs = 50;
// A device that keeps failing is asked again after this pause, not in a busy loop.
constexpr auto ErrorPause = std::chrono::milliseconds(10);
// The camera whose capture thread this is; m_thread itself is being assigned by the owner's
// thread while the new capture thread already runs, so it cannot tell.
thread_local const LinuxCamera* t_capturingCamera = nullptr;
// Incomplete frames are reported at most once in this much capture time.
constexpr int64_t ShortFrameWarningMicroseconds = 10'000'000;

void appendEscaped(String& out, unsigned char byte) {
    if (byte >= 0x20 && byte < 0x7f)
        out.push_back(char(byte));
    else
        out += String::format("\\x%02x", byte);
}

} // namespace

int linuxCameraInterval(int64_t deltaMicroseconds) {
    const double milliseconds = double(deltaMicroseconds) * 1000.0 / 1e6 + 0.5;
    // Clamped before the conversion, so no difference can overflow the integer.
    if (milliseconds >= 1000.0)
        return 1000;
    if (milliseconds < 5.0)
        return 5;
    return int(milliseconds);
}

String linuxFourccText(uint32_t fourcc) {
    String text;
    for (int shift = 0; shift < 32; shift += 8)
        appendEscaped(text, static_cast<unsigned char>(fourcc >> shift));
    return text;
}

String linuxDriverTextForLog(const String& text) {
    String out;
    out.reserve(text.size());
    for (const char c : text)
        appendEscaped(out, static_cast<unsigned char>(c));
    return out;
}

namespace {

// Four pixels at a time: three little-endian words in, four out, alpha set.
void widenPortable(const unsigned char* bgr24, size_t pixels, unsigned char* bgra) {
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4, bgr24 += 12, bgra += 16) {
        uint32_t a, b, c;
        std::memcpy(&a, bgr24, 4);
        std::memcpy(&b, bgr24 + 4, 4);
        std::memcpy(&c, bgr24 + 8, 4);
        const uint32_t out[4] = {a | 0xff000000u, (a >> 24) | (b << 8) | 0xff000000u,
                                 (b >> 16) | (c << 16) | 0xff000000u, (c >> 8) | 0xff000000u};
        std::memcpy(bgra, out, 16);
    }
    for (; i < pixels; ++i, bgr24 += 3, bgra += 4) {
        bgra[0] = bgr24[0];
        bgra[1] = bgr24[1];
        bgra[2] = bgr24[2];
        bgra[3] = 0xff;
    }
}

#if defined(__x86_64__)
// One byte shuffle per four pixels. A 16-byte load reads 4 bytes past the 12 it uses, so the
// last pixels (whose load would leave the frame) take the portable loop.
__attribute__((target("ssse3"))) void widenSSSE3(const unsigned char* bgr24, size_t pixels,
                                                 unsigned char* bgra) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    size_t i = 0;
    for (; i + 6 <= pixels; i += 4, bgr24 += 12, bgra += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra), _mm_or_si128(_mm_shuffle_epi8(in, spread), alpha));
    }
    widenPortable(bgr24, pixels - i, bgra);
}
#endif

} // namespace

// Chosen on first use rather than by a load-time resolver, which would run before the sanitizer
// runtimes are set up.
void widenBGR24ToBGRA8(const unsigned char* bgr24, size_t pixels, unsigned char* bgra) {
    using Routine = void (*)(const unsigned char*, size_t, unsigned char*);
#if defined(__x86_64__)
    static const Routine routine = __builtin_cpu_supports("ssse3") ? widenSSSE3 : widenPortable;
#else
    static const Routine routine = widenPortable;
#endif
    routine(bgr24, pixels, bgra);
}

// A few images cover those in flight: the preview holds one or two, a slow one up to seven,
// and beyond the pool fresh images are made.
constexpr size_t PooledImages = 4;

LinuxCameraFrameConverter::LinuxCameraFrameConverter(FormatID format, int width, int height)
    : m_format(format)
    , m_width(width)
    , m_height(height) {}

void LinuxCameraFrameConverter::load(const LinuxVideoDevice::Frame& frame) {
    const size_t pixels = size_t(frame.width) * size_t(frame.height);
    m_bgra.resize(pixels * 4);
    const int rowBytes = frame.width * LinuxVideoDevice::bytesPerPixel(frame.layout);
    switch (frame.layout) {
    case LinuxVideoDevice::Layout::BGR24:
        widenBGR24ToBGRA8(frame.pixels, pixels, m_bgra.data());
        break;
    case LinuxVideoDevice::Layout::YUYV:
        util::convertImage_YUYV_BGRA8(unsigned(frame.width), unsigned(frame.height), frame.pixels, rowBytes,
                                      m_bgra.data(), frame.width * 4, frame.matrix);
        break;
    case LinuxVideoDevice::Layout::UYVY:
        util::convertImage_UYVY_BGRA8(unsigned(frame.width), unsigned(frame.height), frame.pixels, rowBytes,
                                      m_bgra.data(), frame.width * 4, frame.matrix);
        break;
    }
    m_frameWidth = frame.width;
    m_frameHeight = frame.height;
}

bool LinuxCameraFrameConverter::fill(Image& image) {
    if (image.m_planeCount == 0)
        return false;
    const FormatID format = image.getImageFormat();
    if (format < 500 || format > 503)
        return image.convertFrom(m_frameWidth, m_frameHeight, BGRA8, m_bgra.data(), m_frameWidth * 4);
    // The YCbCr shaders, and every platform's camera frames, take these layouts in full range;
    // convertFrom's BGRA8 path gives video range.
    const int width = image.m_planeSize[0].x;
    const int height = image.m_planeSize[0].y;
    if (m_frameWidth < width || m_frameHeight < height)
        return false;
    const unsigned char* source = m_bgra.data() +
                                  ptrdiff_t((m_frameHeight - height) >> 1) * m_frameWidth * 4 +
                                  ptrdiff_t((m_frameWidth - width) >> 1) * 4;
    Image* planar = &image;
    if (format != FormatYUV420Planar) {
        if (!m_planar || m_planar->m_planeSize[0] != image.m_planeSize[0])
            m_planar = new Image(FormatYUV420Planar, image.m_planeSize[0]);
        planar = m_planar.get();
    }
    util::convertImage_BGRA8_Y1U2V2J(unsigned(width), unsigned(height), source, m_frameWidth * 4,
                                     planar->m_planeData[0], planar->m_planeRowBytes[0],
                                     planar->m_planeData[1], planar->m_planeRowBytes[1],
                                     planar->m_planeData[2], planar->m_planeRowBytes[2]);
    // The other layouts from the three planes: copies, the range kept.
    return planar == &image || image.convertFrom(*planar);
}

SmartPointer<Image> LinuxCameraFrameConverter::image() {
    SmartPointer<Image> image;
    for (const SmartPointer<Image>& pooled : m_images) {
        // Only the pool's own reference left: no receiver reads it any more.
        if (pooled->getReferenceCount() == 1) {
            image = pooled;
            break;
        }
    }
    if (!image) {
        image = new Image(m_format, {m_width, m_height});
        if (m_images.size() < PooledImages && image->m_planeCount > 0)
            m_images.push_back(image);
    }
    return fill(*image) ? image : SmartPointer<Image>();
}

SmartPointer<Image> LinuxCameraFrameConverter::newImage(FormatID format) {
    SmartPointer<Image> image(new Image(format, {m_width, m_height}));
    return fill(*image) ? image : SmartPointer<Image>();
}

LinuxCamera::LinuxCamera(const CameraParameters& parameters, std::unique_ptr<LinuxVideoDevice> device)
    : Camera(parameters)
    , m_device(std::move(device)) {
    m_valid = setUp();
    // A camera that cannot capture keeps no device open.
    if (!m_valid)
        m_device.reset();
}

LinuxCamera::LinuxCamera(const CameraParameters& parameters, const String& openError)
    : Camera(parameters) {
    const CameraParameters::Position position = parameters.position;
    if (position != CameraParameters::PositionFront && position != CameraParameters::PositionBack)
        QEN_LOG_ERROR << "[CAMERA.FAIL] the device has no video capturing interface";
    else
        QEN_LOG_ERROR << "[CAMERA.FAIL] failed to initialize video input with the following error: "
                      << openError;
}

LinuxCamera::~LinuxCamera() {
    m_running = false;
    joinCapture();
    m_device.reset();
}

bool LinuxCamera::setUp() {
    const CameraParameters::Position position = m_parameters.position;
    // Desktops have no front or back camera: either position takes the device.
    if (!m_device ||
        (position != CameraParameters::PositionFront && position != CameraParameters::PositionBack)) {
        QEN_LOG_ERROR << "[CAMERA.FAIL] the device has no video capturing interface";
        return false;
    }
    QEN_LOG_INFO << "[CAMERA] found suitable camera: " << linuxDriverTextForLog(m_device->cardName());
    for (const uint32_t fourcc : m_device->formats())
        QEN_LOG_INFO << "supported output format: " << linuxFourccText(fourcc);

    // A device has no preset: the requested size and rate are asked for, the nearest granted used.
    int width = m_parameters.width;
    int height = m_parameters.height;
    int framesPerSecond = m_parameters.framesPerSecond;
    if (!m_device->setFormat(width, height, framesPerSecond) || width <= 0 || height <= 0) {
        QEN_LOG_ERROR << "[CAMERA.FAIL] the device grants no BGR24 or packed YUV capture format";
        return false;
    }
    m_width = width;
    m_height = height;
    m_framesPerSecond = framesPerSecond;
    m_converter = std::make_unique<LinuxCameraFrameConverter>(m_parameters.format, width, height);
    QEN_LOG_INFO << "[CAMERA] capturing " << width << "x" << height << " at " << framesPerSecond
                 << " frames per second";
    return true;
}

void LinuxCamera::control(Command command) {
    if (!m_valid)
        return;
    switch (command) {
    case CommandStart:
        start();
        break;
    case CommandStop:
        stop();
        break;
    case CommandExposureLock:
        m_device->setControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL);
        break;
    case CommandExposureAuto:
        // Most webcams automate exposure only with the aperture fixed.
        if (!m_device->setControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO))
            m_device->setControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY);
        break;
    case CommandWhiteBalanceLock:
        m_device->setControl(V4L2_CID_AUTO_WHITE_BALANCE, 0);
        break;
    case CommandWhiteBalanceAuto:
        m_device->setControl(V4L2_CID_AUTO_WHITE_BALANCE, 1);
        break;
    case CommandFocusLock:
        m_device->setControl(V4L2_CID_FOCUS_AUTO, 0);
        break;
    case CommandFocusAuto:
        m_device->setControl(V4L2_CID_FOCUS_AUTO, 1);
        break;
    case CommandTakePhoto:
        m_photoRequested = true;
        break;
    default:
        break;
    }
}

void LinuxCamera::start() {
    if (m_running || m_deviceGone)
        return;
    // A capture thread that a receiver stopped has ended or is ending.
    joinCapture();
    if (!m_device->startStreaming()) {
        QEN_LOG_ERROR << "[CAMERA.FAIL] the device does not start streaming";
        return;
    }
    m_stopRequested = false;
    m_running = true;
    m_thread = std::thread(&LinuxCamera::captureLoop, this);
}

void LinuxCamera::stop() {
    if (!m_running.exchange(false))
        return;
    if (t_capturingCamera == this) {
        // A receiver stopped the camera: the thread ends after this frame; the next start or
        // the destructor joins it and stops the stream.
        m_stopRequested = true;
        return;
    }
    joinCapture();
}

void LinuxCamera::joinCapture() {
    if (!m_thread.joinable())
        return;
    m_stopRequested = true;
    m_thread.join();
    m_device->stopStreaming();
}

void LinuxCamera::captureLoop() {
    t_capturingCamera = this;
    bool failing = false;
    while (!m_stopRequested) {
        LinuxVideoDevice::Frame frame{};
        const int result = m_device->waitFrame(frame, FrameWaitMs);
        if (result == 0)
            continue;
        if (result < 0) {
            if (result == -ENODEV) {
                m_deviceGone = true;
                QEN_LOG_ERROR << "[CAMERA.FAIL] the camera was disconnected";
                return;
            }
            if (!failing)
                QEN_LOG_WARNING << "[CAMERA] waiting for a frame failed: "
                                << std::generic_category().message(-result);
            failing = true;
            std::this_thread::sleep_for(ErrorPause);
            continue;
        }
        failing = false;
        deliver(frame);
        m_device->releaseFrame();
    }
}

void LinuxCamera::deliver(const LinuxVideoDevice::Frame& frame) {
    // Asked first: a skipped frame costs no conversion, and the interval keeps counting.
    const bool skip = delegateSkipFrame.send();
    const size_t wholeFrame = frame.width > 0 && frame.height > 0
                                  ? size_t(frame.width) * size_t(frame.height) *
                                        size_t(LinuxVideoDevice::bytesPerPixel(frame.layout))
                                  : 0;
    if (wholeFrame == 0 || !frame.pixels || frame.bytes < wholeFrame) {
        warnShortFrame(frame);
        return;
    }
    const bool photo = m_photoRequested.exchange(false);
    if (skip && !photo)
        return;
    m_converter->load(frame);
    if (photo) {
        // A photo that cannot be converted reaches the receivers as null.
        const SmartPointer<Image> picture = m_converter->newImage(RGB8);
        signalPhoto.send(picture.get());
    }
    if (skip)
        return;

    // Wrapping arithmetic: a driver's odd timestamps must not overflow a signed difference.
    const int interval =
        linuxCameraInterval(int64_t(uint64_t(frame.timestampMicroseconds) - uint64_t(m_lastTimestamp)));
    m_lastTimestamp = frame.timestampMicroseconds;
    // A receiver that keeps the frame takes its own reference during the send.
    const SmartPointer<Image> image = m_converter->image();
    if (!image) {
        QEN_LOG_ERROR << "[CAMERA.FAIL] unsupported incoming linux camera format or output format";
        return;
    }
    signalFrame.send(interval, image.get());
}

void LinuxCamera::warnShortFrame(const LinuxVideoDevice::Frame& frame) {
    ++m_shortFramesSinceWarning;
    const int64_t now = frame.timestampMicroseconds;
    if (m_warnedShort && now - m_lastShortWarning < ShortFrameWarningMicroseconds &&
        now >= m_lastShortWarning)
        return;
    // Sizes only: the bytes themselves are patient data.
    QEN_LOG_WARNING << "[CAMERA] dropped " << m_shortFramesSinceWarning
                    << " incomplete frame(s), the last with " << frame.bytes << " bytes for " << frame.width
                    << "x" << frame.height;
    m_warnedShort = true;
    m_lastShortWarning = now;
    m_shortFramesSinceWarning = 0;
}

std::vector<String> listLinuxVideoNodes(const char* directory) {
    std::vector<String> nodes;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind("video", 0) == 0)
            nodes.push_back(entry->path().string());
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

Camera* createLinuxCamera(const CameraParameters& parameters, const std::vector<String>& nodes,
                          const LinuxVideoDeviceOpener& open) {
    String firstError;
    for (const String& node : nodes) {
        String error;
        if (std::unique_ptr<LinuxVideoDevice> device = open(node.c_str(), error))
            return new LinuxCamera(parameters, std::move(device));
        if (firstError.empty())
            firstError = error;
    }
    if (!firstError.empty())
        return new LinuxCamera(parameters, firstError);
    return nullptr;
}

Camera* createLinuxCamera(const CameraParameters& parameters) {
    const char* directory = std::getenv(LinuxVideoNodeDirectoryVariable);
    return createLinuxCamera(parameters, listLinuxVideoNodes(directory && *directory ? directory : "/dev"),
                             &openLinuxVideoDevice);
}

namespace {

// The caller owns the camera; without a capture device the synthetic camera stands in.
Camera* createCamera(const CameraParameters& parameters) {
    if (Camera* camera = createLinuxCamera(parameters))
        return camera;
    return new DummyCamera(parameters);
}

} // namespace

void bindLinuxCamera(System& system) {
    system.delegateCreateCamera.connect(&createCamera);
}

} // namespace qen
