// qen::LinuxVideoDevice: one open V4L2 capture device as the Linux camera uses it, and
// qen::openLinuxVideoDevice, which opens a /dev/video* node through libv4l2. A webcam that sends
// packed YUV (YUYV or UYVY) is captured in it, with the range and matrix it reports, since
// libv4l2 turns YUV into RGB as if every sample were full range; whatever else it sends (MJPEG,
// ...) libv4l2 turns into BGR24. The camera (qenLinuxCamera.h) talks to this seam only; its
// tests put a fake device behind it.
#pragma once

#include "core/media/qenImageYUVKernels.h"
#include "core/types/qenString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qen {

// Threads: the camera's capture thread calls waitFrame and releaseFrame while streaming, the
// owner's thread everything else; setControl may come while the capture thread waits for a
// frame (libv4l2 serialises the calls on one device itself).
class LinuxVideoDevice {
public:
    // How the pixels of a frame are laid out.
    enum class Layout { BGR24, YUYV, UYVY };
    // Bytes per pixel of the layout: 3 for BGR24, 2 for the packed 4:2:2 ones.
    static int bytesPerPixel(Layout layout) { return layout == Layout::BGR24 ? 3 : 2; }

    // One captured frame, packed rows of width × bytesPerPixel bytes; valid until releaseFrame.
    struct Frame {
        const unsigned char* pixels;
        Layout layout;
        YUVMatrix matrix; // of the YUV layouts
        int width, height;
        size_t bytes;                  // what the device filled; less than a whole frame on a USB hiccup
        int64_t timestampMicroseconds; // monotonic
    };

    virtual ~LinuxVideoDevice() = default;
    // The driver's name of the card, as it gives it.
    virtual String cardName() const = 0;
    // The fourcc codes of the pixel formats the device lists (libv4l2's emulated ones included).
    virtual std::vector<uint32_t> formats() const = 0;
    // Asks for frames of that size at that rate and writes back what was granted: in the
    // device's own packed YUV when it has that and grants it the size and a rate at least as
    // high as libv4l2's BGR24, else in BGR24.
    virtual bool setFormat(int& width, int& height, int& fps) = 0;
    virtual bool startStreaming() = 0;
    virtual void stopStreaming() = 0;
    // Waits up to timeoutMs for the next frame: 1 with the frame filled, 0 on timeout, −errno on
    // failure (−ENODEV once the device is unplugged). A frame is held until releaseFrame.
    virtual int waitFrame(Frame& frame, int timeoutMs) = 0;
    virtual void releaseFrame() = 0;
    // Sets one V4L2 control; false when the device lacks it or refuses the value.
    virtual bool setControl(uint32_t v4l2Id, int32_t value) = 0;
};

// The matrix of a V4L2 YUV format's fields, the defaults as V4L2 defines them: a quantization
// of 0 is limited range but for the JPEG colour space; an encoding of 0 is BT.709 for the
// REC709 colour space (and 709's relatives), else BT.601.
YUVMatrix linuxYUVMatrix(uint32_t colorspace, uint32_t ycbcrEncoding, uint32_t quantization);

// Opens the node read-write through libv4l2 and checks that it captures video by streaming.
// Null when it cannot: `error` is then strerror's text of why the node did not open, or empty
// when the node opened but is no video capture device (a metadata node, a codec, an output).
std::unique_ptr<LinuxVideoDevice> openLinuxVideoDevice(const char* path, String& error);

} // namespace qen
