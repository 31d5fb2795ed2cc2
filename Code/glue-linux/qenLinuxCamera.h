// qen::LinuxCamera: the camera of the Linux client, a V4L2 webcam behind a qen::LinuxVideoDevice
// (qenLinuxVideoDevice.h). Frames arrive as BGR24 or packed YUV on the camera's own capture
// thread, become BGRA8 (YUV by the range and matrix the device reports: a webcam's video-range
// samples read as full range would look washed out), are converted into the format the owner
// asked for, the YUV ones (500 to 503) in full range as the YCbCr shaders draw them, and go out
// through signalFrame; a photo is the next frame converted to RGB8, through signalPhoto.
//
// Camera frames are patient data (wrist bands, documents): no frame byte ever reaches a log, the
// device is open only while the camera lives and streams only between start and stop. The camera
// owns its capture thread and joins it before any member dies, so nothing is sent once it is gone.
//
// createLinuxCamera is the System's camera factory on Linux (bound by initializeLinux): a
// desktop has no front or back camera, so both positions take the first capture device.
#pragma once

#include "core/media/qenCamera.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "glue-linux/qenLinuxVideoDevice.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace qen {

class System;

// Milliseconds between two frames for a difference of their timestamps: Δ × 1000 ÷ 10^6 + 0.5
// truncated toward zero, kept within 5…1000 (the first frame, measured against 0, gives 1000).
int linuxCameraInterval(int64_t deltaMicroseconds);

// A fourcc code as its four characters, printable ASCII kept and every other byte as \xHH.
String linuxFourccText(uint32_t fourcc);
// Driver text fit for one log line: bytes outside printable ASCII as \xHH.
String linuxDriverTextForLog(const String& text);
// BGR24 pixels to BGRA8 with opaque alpha, the layout the image conversions start from.
void widenBGR24ToBGRA8(const unsigned char* bgr24, size_t pixels, unsigned char* bgra);

// The camera's frame path: a frame made BGRA8 (BGR24 widened, packed YUV converted by its
// matrix), then converted into an image of one format and size: the YUV formats (500 to 503)
// in full-range BT.601, the others with convertFrom. The centred part of a larger frame is
// taken. A 30 fps stream would otherwise allocate, and first touch, a new image for every frame:
// an image that the converter handed out earlier and that only it still holds (every receiver
// let go) is filled again instead. One that a receiver still holds is never written. Used by
// one thread at a time.
class LinuxCameraFrameConverter {
public:
    LinuxCameraFrameConverter(FormatID format, int width, int height);

    // Makes the whole frame the converter's BGRA8 copy, which the conversions below read.
    void load(const LinuxVideoDevice::Frame& frame);
    // The widened frame in the format and size; null when the conversion refuses (convertFrom
    // has logged why).
    SmartPointer<Image> image();
    // The widened frame in a new image of another format at the size (photos); null on refusal.
    SmartPointer<Image> newImage(FormatID format);

private:
    bool fill(Image& image);

    FormatID m_format;
    int m_width;
    int m_height;
    std::vector<unsigned char> m_bgra;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    std::vector<SmartPointer<Image>> m_images;
    // Three planes on the way to the other YUV layouts.
    SmartPointer<Image> m_planar;
};

class LinuxCamera : public Camera {
    QEN_OBJECT(LinuxCamera)
public:
    // Sets the device up: positions 0 and 1 are served by the device, any other is refused;
    // logs the card and every format it lists and asks for the requested size and rate. Never
    // fails outright: a camera whose set-up failed is invalid, holds no device and ignores
    // every command.
    LinuxCamera(const CameraParameters& parameters, std::unique_ptr<LinuxVideoDevice> device);
    // A camera whose capture device did not open: logs why and is invalid.
    LinuxCamera(const CameraParameters& parameters, const String& openError);
    // Stops the capture thread (a frame in delivery finishes first), stops streaming and
    // closes the device, before the signals are cleared.
    ~LinuxCamera() override;

    // Whether the set-up succeeded; an unplugged device does not change it.
    bool isValid() const override { return m_valid; }
    // Start and stop stream (repeats do nothing), the exposure, white-balance and focus modes
    // where the device has the control (failures are silent), and the photo of the next frame.
    // Anything else is ignored. Called on the owner's thread; destroying the camera from one of
    // its own receivers is not allowed.
    void control(Command command) override;
    // A webcam sends its frames upright.
    int quarterTurnsToUpright() const override { return 0; }

    // The size and rate the device granted (the image size of every frame).
    int grantedWidth() const { return m_width; }
    int grantedHeight() const { return m_height; }
    int grantedFramesPerSecond() const { return m_framesPerSecond; }

private:
    bool setUp();
    void start();
    // Ends the capture thread and the streaming; on the capture thread itself it only asks.
    void stop();
    void joinCapture();
    void captureLoop();
    void deliver(const LinuxVideoDevice::Frame& frame);
    void warnShortFrame(const LinuxVideoDevice::Frame& frame);

    std::unique_ptr<LinuxVideoDevice> m_device;
    bool m_valid = false;
    std::atomic<bool> m_running{false};
    int m_width = 0;
    int m_height = 0;
    int m_framesPerSecond = 0;

    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_photoRequested{false};
    std::atomic<bool> m_deviceGone{false};

    // The capture thread's own state.
    int64_t m_lastTimestamp = 0;
    std::unique_ptr<LinuxCameraFrameConverter> m_converter;
    int64_t m_lastShortWarning = 0;
    int m_shortFramesSinceWarning = 0;
    bool m_warnedShort = false;
};

// Opens a video node for the factory; openLinuxVideoDevice outside the tests.
using LinuxVideoDeviceOpener =
    std::function<std::unique_ptr<LinuxVideoDevice>(const char* path, String& error)>;

// The /dev/video* nodes of `directory`, in name order.
std::vector<String> listLinuxVideoNodes(const char* directory);
// Names a folder whose video* nodes the camera lists in place of /dev's: where the tests put the
// node of their fake webcam.
inline constexpr const char* LinuxVideoNodeDirectoryVariable = "QEN_VIDEO_NODE_DIRECTORY";

// The camera for the parameters: a LinuxCamera over the first node, in the given order, that
// opens as a capture device. When none does but one failed to open, an invalid LinuxCamera that
// says why; when there is no capture device at all, null (the caller makes the synthetic one).
Camera* createLinuxCamera(const CameraParameters& parameters, const std::vector<String>& nodes,
                          const LinuxVideoDeviceOpener& open);
// The same over the nodes of /dev (or of LinuxVideoNodeDirectoryVariable's folder), opened
// through libv4l2.
Camera* createLinuxCamera(const CameraParameters& parameters);
// Binds the System's camera factory: createLinuxCamera, else the synthetic qen::DummyCamera.
void bindLinuxCamera(System& system);

} // namespace qen
