// qen::LinuxVideoDevice: one open V4L2 capture device as the Linux camera uses it, and
// qen::openLinuxVideoDevice, which opens a /dev/video* node through libv4l2. libv4l2 turns
// whatever the webcam sends (YUYV, MJPEG, ...) into BGR24, so the camera sees one pixel layout.
// The camera (qenLinuxCamera.h) talks to this seam only; its tests put a fake device behind it.
#pragma once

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
    // One captured frame, packed BGR24 rows of width × 3 bytes; valid until releaseFrame.
    struct Frame {
        const unsigned char* bgr24;
        int width, height;
        size_t bytes;                  // what the device filled; less than a whole frame on a USB hiccup
        int64_t timestampMicroseconds; // monotonic
    };

    virtual ~LinuxVideoDevice() = default;
    // The driver's name of the card, as it gives it.
    virtual String cardName() const = 0;
    // The fourcc codes of the pixel formats the device lists (libv4l2's emulated ones included).
    virtual std::vector<uint32_t> formats() const = 0;
    // Asks for BGR24 frames of that size at that rate and writes back what was granted.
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

// Opens the node read-write through libv4l2 and checks that it captures video by streaming.
// Null when it cannot: `error` is then strerror's text of why the node did not open, or empty
// when the node opened but is no video capture device (a metadata node, a codec, an output).
std::unique_ptr<LinuxVideoDevice> openLinuxVideoDevice(const char* path, String& error);

} // namespace qen
