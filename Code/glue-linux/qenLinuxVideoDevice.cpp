// The libv4l2 capture device: memory-mapped streaming of the camera's own packed YUV, or of BGR24
// that libv4l2 converts from what the camera sends. Frames are polled for with a timeout so that
// the capture thread can be told to stop.
#include "glue-linux/qenLinuxVideoDevice.h"

#include <libv4l2.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>

namespace qen {

namespace {

// Enough buffers that the driver keeps filling while one frame is converted and delivered.
constexpr unsigned BufferCount = 4;

// ioctl through libv4l2, again after an interruption by a signal.
int control(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = v4l2_ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// The packed YUV layout of a V4L2 pixel format; BGR24 for the others.
LinuxVideoDevice::Layout layoutOf(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return LinuxVideoDevice::Layout::YUYV;
    case V4L2_PIX_FMT_UYVY:
        return LinuxVideoDevice::Layout::UYVY;
    default:
        return LinuxVideoDevice::Layout::BGR24;
    }
}

class Libv4l2VideoDevice : public LinuxVideoDevice {
public:
    // `native`: the YUV formats the device sends itself (not libv4l2's emulations), in its order.
    Libv4l2VideoDevice(int fd, String card, std::vector<uint32_t> formats, std::vector<uint32_t> native)
        : m_fd(fd)
        , m_card(std::move(card))
        , m_formats(std::move(formats))
        , m_nativeYUV(std::move(native)) {}

    ~Libv4l2VideoDevice() override {
        stopStreaming();
        v4l2_close(m_fd);
    }

    String cardName() const override { return m_card; }
    std::vector<uint32_t> formats() const override { return m_formats; }

    bool setFormat(int& width, int& height, int& fps) override {
        Granted rgb, yuv;
        const bool haveRGB = tryFormat(V4L2_PIX_FMT_BGR24, width, height, fps, rgb);
        const bool triedYUV = !m_nativeYUV.empty();
        const bool haveYUV = triedYUV && tryFormat(m_nativeYUV.front(), width, height, fps, yuv);
        const bool useYUV =
            haveYUV &&
            (!haveRGB || (yuv.width == rgb.width && yuv.height == rgb.height && yuv.fps >= rgb.fps));
        // The device holds the format asked for last: BGR24 again when it serves better.
        if (!useYUV && (!haveRGB || (triedYUV && !tryFormat(V4L2_PIX_FMT_BGR24, width, height, fps, rgb))))
            return false;
        const Granted& granted = useYUV ? yuv : rgb;
        m_width = granted.width;
        m_height = granted.height;
        m_rowBytes = granted.rowBytes;
        m_layout = granted.layout;
        m_matrix = granted.matrix;
        width = m_width;
        height = m_height;
        fps = granted.fps;
        return true;
    }

    bool startStreaming() override {
        if (m_streaming)
            return true;
        v4l2_requestbuffers request{};
        request.count = BufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (control(m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
            return false;
        for (unsigned i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (control(m_fd, VIDIOC_QUERYBUF, &buffer) < 0)
                return failStart();
            void* start =
                v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
            if (start == MAP_FAILED)
                return failStart();
            m_buffers.push_back({static_cast<unsigned char*>(start), buffer.length});
            if (control(m_fd, VIDIOC_QBUF, &buffer) < 0)
                return failStart();
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (control(m_fd, VIDIOC_STREAMON, &type) < 0)
            return failStart();
        m_streaming = true;
        return true;
    }

    void stopStreaming() override {
        if (m_streaming) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            control(m_fd, VIDIOC_STREAMOFF, &type);
            m_streaming = false;
        }
        m_held = false;
        unmapBuffers();
    }

    int waitFrame(Frame& frame, int timeoutMs) override {
        if (!m_streaming)
            return -EINVAL;
        if (m_held)
            releaseFrame();
        pollfd watch{m_fd, POLLIN, 0};
        const int ready = poll(&watch, 1, timeoutMs);
        if (ready < 0)
            return errno == EINTR ? 0 : -errno;
        if (ready == 0)
            return 0;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (control(m_fd, VIDIOC_DQBUF, &buffer) < 0)
            return errno == EAGAIN ? 0 : -errno;
        if (buffer.index >= m_buffers.size()) {
            control(m_fd, VIDIOC_QBUF, &buffer);
            return -EIO;
        }
        m_heldBuffer = buffer;
        m_held = true;

        const unsigned char* pixels = m_buffers[buffer.index].start;
        size_t bytes = std::min<size_t>(buffer.bytesused, m_buffers[buffer.index].length);
        const size_t packedRow = size_t(m_width) * size_t(bytesPerPixel(m_layout));
        if (m_rowBytes != packedRow) {
            // Rows padded by the driver are packed, so the frame's rows follow each other.
            const size_t rows = std::min<size_t>(bytes / m_rowBytes, size_t(m_height));
            m_packed.resize(packedRow * size_t(m_height));
            for (size_t row = 0; row < rows; ++row)
                std::memcpy(m_packed.data() + row * packedRow, pixels + row * m_rowBytes, packedRow);
            pixels = m_packed.data();
            bytes = rows * packedRow;
        }
        frame.pixels = pixels;
        frame.layout = m_layout;
        frame.matrix = m_matrix;
        frame.width = m_width;
        frame.height = m_height;
        frame.bytes = bytes;
        frame.timestampMicroseconds = int64_t(buffer.timestamp.tv_sec) * 1000000 + buffer.timestamp.tv_usec;
        return 1;
    }

    void releaseFrame() override {
        if (!m_held)
            return;
        m_held = false;
        control(m_fd, VIDIOC_QBUF, &m_heldBuffer);
    }

    bool setControl(uint32_t v4l2Id, int32_t value) override {
        v4l2_control setting{};
        setting.id = v4l2Id;
        setting.value = value;
        return control(m_fd, VIDIOC_S_CTRL, &setting) == 0;
    }

private:
    struct MappedBuffer {
        unsigned char* start;
        size_t length;
    };
    // What the device granted for one pixel format.
    struct Granted {
        int width = 0, height = 0, fps = 0;
        size_t rowBytes = 0;
        Layout layout = Layout::BGR24;
        YUVMatrix matrix = YUVMatrix::BT601Limited;
    };

    // Asks for the format at the size and rate; false when the device gives another format or
    // no usable size.
    bool tryFormat(uint32_t fourcc, int width, int height, int fps, Granted& granted) {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = uint32_t(std::max(width, 0));
        format.fmt.pix.height = uint32_t(std::max(height, 0));
        format.fmt.pix.pixelformat = fourcc;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (control(m_fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != fourcc ||
            format.fmt.pix.width == 0 || format.fmt.pix.height == 0 || format.fmt.pix.width > 16384 ||
            format.fmt.pix.height > 16384)
            return false;
        granted.width = int(format.fmt.pix.width);
        granted.height = int(format.fmt.pix.height);
        granted.layout = layoutOf(fourcc);
        granted.rowBytes = std::max<size_t>(format.fmt.pix.bytesperline,
                                            size_t(granted.width) * size_t(bytesPerPixel(granted.layout)));
        // The encoding and range are the format's only when it says it carries them, as V4L2's
        // core makes every driver's answer say; else they are the defaults.
        const bool extended = format.fmt.pix.priv == V4L2_PIX_FMT_PRIV_MAGIC;
        granted.matrix = linuxYUVMatrix(format.fmt.pix.colorspace, extended ? format.fmt.pix.ycbcr_enc : 0,
                                        extended ? format.fmt.pix.quantization : 0);

        // The rate: asked for where the driver lets it be chosen, read back either way.
        granted.fps = fps;
        v4l2_streamparm parameters{};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (control(m_fd, VIDIOC_G_PARM, &parameters) == 0) {
            if (fps > 0 && (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
                parameters.parm.capture.timeperframe.numerator = 1;
                parameters.parm.capture.timeperframe.denominator = uint32_t(fps);
                control(m_fd, VIDIOC_S_PARM, &parameters);
            }
            const v4l2_fract& period = parameters.parm.capture.timeperframe;
            if (period.numerator > 0)
                granted.fps = int(period.denominator / period.numerator);
        }
        return true;
    }

    bool failStart() {
        unmapBuffers();
        return false;
    }

    void unmapBuffers() {
        if (m_buffers.empty())
            return;
        for (const MappedBuffer& buffer : m_buffers)
            v4l2_munmap(buffer.start, buffer.length);
        m_buffers.clear();
        // Hands the driver's buffers back, so the format can change and another program stream.
        v4l2_requestbuffers request{};
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        control(m_fd, VIDIOC_REQBUFS, &request);
    }

    int m_fd;
    String m_card;
    std::vector<uint32_t> m_formats;
    std::vector<uint32_t> m_nativeYUV;
    int m_width = 0;
    int m_height = 0;
    size_t m_rowBytes = 0;
    Layout m_layout = Layout::BGR24;
    YUVMatrix m_matrix = YUVMatrix::BT601Limited;
    std::vector<MappedBuffer> m_buffers;
    bool m_streaming = false;
    bool m_held = false;
    v4l2_buffer m_heldBuffer{};
    std::vector<unsigned char> m_packed;
};

} // namespace

std::unique_ptr<LinuxVideoDevice> openLinuxVideoDevice(const char* path, String& error) {
    error.clear();
    // Non-blocking, so a dequeue after poll never hangs; not inherited by started programs.
    const int fd = v4l2_open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    v4l2_capability capability{};
    if (control(fd, VIDIOC_QUERYCAP, &capability) < 0) {
        error = std::strerror(errno);
        v4l2_close(fd);
        return nullptr;
    }
    // A node of a multi-node device describes itself in device_caps.
    const uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        v4l2_close(fd);
        return nullptr;
    }
    const char* card = reinterpret_cast<const char*>(capability.card);
    String cardName(card, strnlen(card, sizeof capability.card));

    std::vector<uint32_t> formats, native;
    // A bounded walk: a driver that never ends its list cannot hold the camera up.
    for (uint32_t index = 0; index < 256; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (control(fd, VIDIOC_ENUM_FMT, &description) < 0)
            break;
        formats.push_back(description.pixelformat);
        if (!(description.flags & V4L2_FMT_FLAG_EMULATED) &&
            layoutOf(description.pixelformat) != LinuxVideoDevice::Layout::BGR24)
            native.push_back(description.pixelformat);
    }
    return std::make_unique<Libv4l2VideoDevice>(fd, std::move(cardName), std::move(formats),
                                                std::move(native));
}

YUVMatrix linuxYUVMatrix(uint32_t colorspace, uint32_t ycbcrEncoding, uint32_t quantization) {
    const uint32_t encoding =
        ycbcrEncoding ? ycbcrEncoding : uint32_t(V4L2_MAP_YCBCR_ENC_DEFAULT(colorspace));
    const uint32_t range =
        quantization ? quantization : uint32_t(V4L2_MAP_QUANTIZATION_DEFAULT(false, colorspace, encoding));
    const bool bt709 = encoding == V4L2_YCBCR_ENC_709 || encoding == V4L2_YCBCR_ENC_XV709;
    if (range == V4L2_QUANTIZATION_FULL_RANGE)
        return bt709 ? YUVMatrix::BT709Full : YUVMatrix::BT601Full;
    return bt709 ? YUVMatrix::BT709Limited : YUVMatrix::BT601Limited;
}

} // namespace qen
