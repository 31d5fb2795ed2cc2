// The libv4l2 capture device: memory-mapped streaming of BGR24 frames, converted by libv4l2
// from the camera's own format. Frames are polled for with a timeout so that the capture thread
// can be told to stop.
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

class Libv4l2VideoDevice : public LinuxVideoDevice {
public:
    Libv4l2VideoDevice(int fd, String card, std::vector<uint32_t> formats)
        : m_fd(fd)
        , m_card(std::move(card))
        , m_formats(std::move(formats)) {}

    ~Libv4l2VideoDevice() override {
        stopStreaming();
        v4l2_close(m_fd);
    }

    String cardName() const override { return m_card; }
    std::vector<uint32_t> formats() const override { return m_formats; }

    bool setFormat(int& width, int& height, int& fps) override {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = uint32_t(std::max(width, 0));
        format.fmt.pix.height = uint32_t(std::max(height, 0));
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (control(m_fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 ||
            format.fmt.pix.width == 0 || format.fmt.pix.height == 0 || format.fmt.pix.width > 16384 ||
            format.fmt.pix.height > 16384)
            return false;
        m_width = int(format.fmt.pix.width);
        m_height = int(format.fmt.pix.height);
        m_rowBytes = std::max<size_t>(format.fmt.pix.bytesperline, size_t(m_width) * 3);
        width = m_width;
        height = m_height;

        // The rate: asked for where the driver lets it be chosen, read back either way.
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
                fps = int(period.denominator / period.numerator);
        }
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
        const size_t packedRow = size_t(m_width) * 3;
        if (m_rowBytes != packedRow) {
            // Rows padded by the driver are packed, so the frame's rows follow each other.
            const size_t rows = std::min<size_t>(bytes / m_rowBytes, size_t(m_height));
            m_packed.resize(packedRow * size_t(m_height));
            for (size_t row = 0; row < rows; ++row)
                std::memcpy(m_packed.data() + row * packedRow, pixels + row * m_rowBytes, packedRow);
            pixels = m_packed.data();
            bytes = rows * packedRow;
        }
        frame.bgr24 = pixels;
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
    int m_width = 0;
    int m_height = 0;
    size_t m_rowBytes = 0;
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

    std::vector<uint32_t> formats;
    // A bounded walk: a driver that never ends its list cannot hold the camera up.
    for (uint32_t index = 0; index < 256; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (control(fd, VIDIOC_ENUM_FMT, &description) < 0)
            break;
        formats.push_back(description.pixelformat);
    }
    return std::make_unique<Libv4l2VideoDevice>(fd, std::move(cardName), std::move(formats));
}

} // namespace qen
