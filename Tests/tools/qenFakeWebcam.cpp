// qen_fake_webcam: a webcam for machines without one, a library the journeys preload into the
// built program (LD_PRELOAD). It stands in for libv4l2's calls on the one node that
// QEN_FAKE_WEBCAM names (a file the test makes, listed through the camera's node folder hook):
// the node is a video capture device that streams 640 × 480 YUYV frames through memory-mapped
// buffers at 30 frames per second, each the test picture below, as a USB webcam does: in the
// limited range of BT.601 that V4L2 takes for YUV in the sRGB colour space when the format
// names no range (luma 16 to 235, chroma 16 to 240). Every other node, and every other call,
// goes on to the real libv4l2 unchanged.
//
// The test picture, chosen so that a photo of it is recognised after scaling and compression,
// and so that a turn, a mirror or swapped colour channels show: in the upper two thirds four
// vertical bars, red, green, blue and yellow from left to right; below them a white band.
//
// The node's descriptor is a timer (timerfd) that expires at the frame rate, so a poll on it
// wakes when the next frame is due and a dequeue takes it; one device open at a time.
#include <libv4l2.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t Width = 640;
constexpr uint32_t Height = 480;
constexpr uint32_t RowBytes = Width * 2;
constexpr uint32_t FrameBytes = RowBytes * Height;
constexpr uint32_t FramesPerSecond = 30;
constexpr uint32_t MaxBuffers = 8;
constexpr char Card[] = "Pellix test camera";

// The bars and the band as RGB.
constexpr uint8_t Bars[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
constexpr uint8_t Band[3] = {255, 255, 255};

struct Buffer {
    unsigned char* pixels = nullptr;
    bool queued = false;
};

struct Device {
    int fd = -1;
    bool streaming = false;
    uint32_t sequence = 0;
    std::vector<Buffer> buffers;
    std::deque<uint32_t> queue; // indexes of queued buffers, in order
};

std::mutex g_mutex;
Device g_device;

template <class Function>
Function following(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool isFakeNode(const char* path) {
    const char* node = std::getenv("QEN_FAKE_WEBCAM");
    return path && node && *node && std::strcmp(path, node) == 0;
}

int failWith(int error) {
    errno = error;
    return -1;
}

// One colour in limited-range BT.601: Y, Cb, Cr rounded.
struct YCbCr {
    uint8_t y, cb, cr;
};
YCbCr limitedRange(const uint8_t* rgb) {
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    return {uint8_t(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255 + 0.5),
            uint8_t(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255 + 0.5),
            uint8_t(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255 + 0.5)};
}

// Pixel pairs as Y0 Cb Y1 Cr; the bars' edges fall between pairs.
void fillPicture(unsigned char* yuyv) {
    for (uint32_t y = 0; y < Height; ++y) {
        unsigned char* row = yuyv + size_t(y) * RowBytes;
        for (uint32_t x = 0; x < Width; x += 2) {
            const YCbCr colour = limitedRange(y < Height * 2 / 3 ? Bars[x * 4 / Width] : Band);
            row[2 * x] = colour.y;
            row[2 * x + 1] = colour.cb;
            row[2 * x + 2] = colour.y;
            row[2 * x + 3] = colour.cr;
        }
    }
}

void freeBuffers(Device& device) {
    for (Buffer& buffer : device.buffers)
        munmap(buffer.pixels, FrameBytes);
    device.buffers.clear();
    device.queue.clear();
}

bool fillFormat(v4l2_format& format) {
    if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return false;
    // One size and layout, whatever is asked, as a fixed-size webcam grants.
    v4l2_pix_format& pix = format.fmt.pix;
    pix = {};
    pix.width = Width;
    pix.height = Height;
    pix.pixelformat = V4L2_PIX_FMT_YUYV;
    pix.field = V4L2_FIELD_NONE;
    pix.bytesperline = RowBytes;
    pix.sizeimage = FrameBytes;
    // The range and encoding left to V4L2's defaults for the colour space, as webcams leave them;
    // the extended fields marked as there, as V4L2's core marks every answer.
    pix.priv = V4L2_PIX_FMT_PRIV_MAGIC;
    pix.colorspace = V4L2_COLORSPACE_SRGB;
    pix.ycbcr_enc = V4L2_YCBCR_ENC_DEFAULT;
    pix.quantization = V4L2_QUANTIZATION_DEFAULT;
    return true;
}

void describeBuffer(const Device& device, uint32_t index, v4l2_buffer& buffer) {
    buffer.flags = V4L2_BUF_FLAG_MAPPED | (device.buffers[index].queued ? V4L2_BUF_FLAG_QUEUED : 0);
    buffer.field = V4L2_FIELD_NONE;
    buffer.length = FrameBytes;
    buffer.m.offset = index * FrameBytes;
}

int dequeue(Device& device, v4l2_buffer& buffer) {
    if (!device.streaming)
        return failWith(EINVAL);
    uint64_t expirations = 0;
    if (device.queue.empty() || read(device.fd, &expirations, sizeof expirations) != sizeof expirations)
        return failWith(EAGAIN);
    const uint32_t index = device.queue.front();
    device.queue.pop_front();
    Buffer& filled = device.buffers[index];
    filled.queued = false;
    fillPicture(filled.pixels);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    buffer.index = index;
    describeBuffer(device, index, buffer);
    buffer.flags |= V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    buffer.bytesused = FrameBytes;
    buffer.sequence = device.sequence++;
    buffer.timestamp.tv_sec = now.tv_sec;
    buffer.timestamp.tv_usec = now.tv_nsec / 1000;
    return 0;
}

int request(Device& device, v4l2_requestbuffers& request) {
    if (request.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || request.memory != V4L2_MEMORY_MMAP)
        return failWith(EINVAL);
    if (device.streaming)
        return failWith(EBUSY);
    freeBuffers(device);
    request.count = std::min<uint32_t>(request.count, MaxBuffers);
    for (uint32_t i = 0; i < request.count; ++i) {
        void* pixels = mmap(nullptr, FrameBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pixels == MAP_FAILED) {
            freeBuffers(device);
            return failWith(ENOMEM);
        }
        device.buffers.push_back({static_cast<unsigned char*>(pixels), false});
    }
    return 0;
}

int setStreaming(Device& device, bool on) {
    const itimerspec period{{0, 1000000000L / FramesPerSecond}, {0, on ? 1000000000L / FramesPerSecond : 0}};
    if (timerfd_settime(device.fd, 0, &period, nullptr) < 0)
        return -1;
    device.streaming = on;
    if (!on) {
        // Stopping hands every buffer back to the program, as a driver does.
        for (Buffer& buffer : device.buffers)
            buffer.queued = false;
        device.queue.clear();
    }
    return 0;
}

int control(Device& device, unsigned long code, void* argument) {
    switch (code) {
    case VIDIOC_QUERYCAP: {
        auto& capability = *static_cast<v4l2_capability*>(argument);
        capability = {};
        std::memcpy(capability.driver, "qenfake", 8);
        std::memcpy(capability.card, Card, sizeof Card);
        std::memcpy(capability.bus_info, "platform:qenfake", 17);
        capability.version = 0x060100;
        capability.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        capability.capabilities = capability.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto& description = *static_cast<v4l2_fmtdesc*>(argument);
        if (description.index != 0 || description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return failWith(EINVAL);
        description.flags = 0;
        std::memcpy(description.description, "YUYV 4:2:2", 11);
        description.pixelformat = V4L2_PIX_FMT_YUYV;
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT:
        return fillFormat(*static_cast<v4l2_format*>(argument)) ? 0 : failWith(EINVAL);
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto& parameters = *static_cast<v4l2_streamparm*>(argument);
        if (parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return failWith(EINVAL);
        parameters.parm.capture = {};
        parameters.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parameters.parm.capture.timeperframe = {1, FramesPerSecond};
        return 0;
    }
    case VIDIOC_REQBUFS:
        return request(device, *static_cast<v4l2_requestbuffers*>(argument));
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        auto& buffer = *static_cast<v4l2_buffer*>(argument);
        if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP ||
            buffer.index >= device.buffers.size())
            return failWith(EINVAL);
        if (code == VIDIOC_QBUF) {
            if (device.buffers[buffer.index].queued)
                return failWith(EINVAL);
            device.buffers[buffer.index].queued = true;
            device.queue.push_back(buffer.index);
        }
        describeBuffer(device, buffer.index, buffer);
        return 0;
    }
    case VIDIOC_DQBUF:
        return dequeue(device, *static_cast<v4l2_buffer*>(argument));
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
        if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return failWith(EINVAL);
        return setStreaming(device, code == VIDIOC_STREAMON);
    default:
        // No controls, inputs or standards: what a plain webcam without them answers.
        return failWith(ENOTTY);
    }
}

} // namespace

extern "C" {

int v4l2_open(const char* file, int flags, ...) {
    if (!isFakeNode(file)) {
        static const auto open = following<int (*)(const char*, int, ...)>("v4l2_open");
        va_list rest;
        va_start(rest, flags);
        const mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(rest, int)) : 0;
        va_end(rest);
        return open(file, flags, mode);
    }
    std::lock_guard lock(g_mutex);
    if (g_device.fd >= 0)
        return failWith(EBUSY);
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | ((flags & O_CLOEXEC) ? TFD_CLOEXEC : 0));
    if (fd < 0)
        return -1;
    g_device = Device();
    g_device.fd = fd;
    return fd;
}

int v4l2_close(int fd) {
    {
        std::lock_guard lock(g_mutex);
        if (fd >= 0 && fd == g_device.fd) {
            freeBuffers(g_device);
            g_device = Device();
            return close(fd);
        }
    }
    static const auto close = following<int (*)(int)>("v4l2_close");
    return close(fd);
}

int v4l2_ioctl(int fd, unsigned long request, ...) {
    va_list rest;
    va_start(rest, request);
    void* argument = va_arg(rest, void*);
    va_end(rest);
    {
        std::lock_guard lock(g_mutex);
        if (fd >= 0 && fd == g_device.fd)
            return argument ? control(g_device, request, argument) : failWith(EFAULT);
    }
    static const auto ioctl = following<int (*)(int, unsigned long, ...)>("v4l2_ioctl");
    return ioctl(fd, request, argument);
}

void* v4l2_mmap(void* start, size_t length, int prot, int flags, int fd, int64_t offset) {
    {
        std::lock_guard lock(g_mutex);
        if (fd >= 0 && fd == g_device.fd) {
            const uint64_t index = uint64_t(offset) / FrameBytes;
            if (offset < 0 || uint64_t(offset) % FrameBytes || index >= g_device.buffers.size() ||
                length > FrameBytes) {
                errno = EINVAL;
                return MAP_FAILED;
            }
            return g_device.buffers[index].pixels;
        }
    }
    static const auto map = following<void* (*)(void*, size_t, int, int, int, int64_t)>("v4l2_mmap");
    return map(start, length, prot, flags, fd, offset);
}

int v4l2_munmap(void* start, size_t length) {
    {
        std::lock_guard lock(g_mutex);
        for (const Buffer& buffer : g_device.buffers)
            if (buffer.pixels == start)
                return 0; // the device's own buffers live until they are requested away or it closes
    }
    static const auto unmap = following<int (*)(void*, size_t)>("v4l2_munmap");
    return unmap(start, length);
}

} // extern "C"
