// Fuzz target for qen::Binary's reader: a framed file's bytes, its key and the positions read
// all come from the input. A read must fail cleanly or return 8 + N with N at most 4096, and
// frames the target wrote itself must read back unchanged unless the input damaged them.
//
// Input: a control byte (bit 0: compose the file by writing frames, bit 1: read with one key
// byte changed, bit 2: change one stored byte after composing, bit 3: the key length is the
// next byte instead of 32), the key, a byte with the number of positions (up to 8) and their
// 32-bit little-endian values, then the rest: the file's bytes, or in compose mode a list of
// payloads, each a 16-bit little-endian length and its bytes.
#include "core/types/qenBuffer.h"
#include "core/types/qenByteSpan.h"
#include "crypto/qenBinary.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile uint64_t g_sink = 0;

// Reads the input front to back; past its end every byte reads as zero.
class Reader {
public:
    Reader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size) {}
    uint8_t byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    uint32_t word32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(byte()) << (8 * i);
        return value;
    }
    std::string take(size_t count) {
        std::string bytes;
        for (size_t i = 0; i < count; ++i)
            bytes += char(byte());
        return bytes;
    }
    std::string rest() {
        std::string bytes;
        if (m_position < m_size)
            bytes.assign(reinterpret_cast<const char*>(m_data + m_position), m_size - m_position);
        m_position = m_size;
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

qen::ConstByteSpan span(const std::string& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size())};
}

std::string fileBytes(int descriptor) {
    std::string bytes;
    char chunk[4096];
    ssize_t got;
    off_t offset = 0;
    while ((got = ::pread(descriptor, chunk, sizeof chunk, offset)) > 0) {
        bytes.append(chunk, size_t(got));
        offset += got;
    }
    return bytes;
}

// Reads at the position; traps on a result the reader must never give.
int checkedRead(qen::Binary& binary, int position, qen::Buffer& payload) {
    const int result = binary.readFrame(position, payload);
    if (result >= 0 && (uint32_t(result) != payload.length() + 8 || payload.length() > 4096))
        __builtin_trap();
    if (result >= 0 && payload.length() > 0)
        g_sink = g_sink + payload.data()[0] + payload.data()[payload.length() - 1];
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Failed reads log a line each; QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader input(data, size);
    const uint8_t control = input.byte();
    const size_t keyLength = (control & 8) ? input.byte() : 32;
    std::string key = input.take(keyLength);
    std::vector<int> positions(input.byte() % 9);
    for (int& position : positions)
        position = int(input.word32());
    const std::string rest = input.rest();

    // The file lives in memory and is opened through its /proc path, as a path on disk would be.
    const int descriptor = ::memfd_create("framed-file", MFD_CLOEXEC);
    if (descriptor < 0)
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);

    struct Written {
        int position;
        std::string payload;
    };
    std::vector<Written> written;
    bool damaged = false;
    if (control & 1) {
        qen::Binary writer(path.c_str(), span(key));
        Reader payloads(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
        int position = 0;
        for (size_t consumed = 0; consumed < rest.size() && written.size() < 64;) {
            const size_t length = payloads.byte() | size_t(payloads.byte()) << 8;
            const std::string payload = payloads.take(length % 4200);
            consumed += 2 + payload.size();
            const int result = writer.writeFrame(position, span(payload));
            if (result < 0)
                continue;
            written.push_back({position, payload});
            position += result;
        }
        if ((control & 4) && !written.empty()) {
            std::string bytes = fileBytes(descriptor);
            if (!bytes.empty()) {
                bytes[size_t(positions.empty() ? 0 : uint32_t(positions[0])) % bytes.size()] ^= 0x5A;
                // Damaged either way: a failed rewrite leaves the file in an unknown state.
                damaged = true;
                [[maybe_unused]] const ssize_t put = ::pwrite(descriptor, bytes.data(), bytes.size(), 0);
            }
        }
    } else if (!rest.empty() && ::pwrite(descriptor, rest.data(), rest.size(), 0) != ssize_t(rest.size())) {
        ::close(descriptor);
        return 0;
    }

    const bool sameKey = !(control & 2) || key.empty();
    if (!sameKey)
        key[0] = char(key[0] ^ 1);
    {
        qen::Binary reader(path.c_str(), span(key));
        qen::Buffer payload;
        for (int position : positions)
            checkedRead(reader, position, payload);
        // Walks the file frame by frame, as playback does.
        int position = 0;
        for (int frames = 0; frames < 64; ++frames) {
            const int result = checkedRead(reader, position, payload);
            if (result < 0)
                break;
            position += result;
        }
        // What this input wrote, undamaged and under the same key, reads back unchanged.
        if (sameKey && !damaged && keyLength == 32) {
            for (const Written& frame : written) {
                if (checkedRead(reader, frame.position, payload) != int(frame.payload.size() + 8))
                    __builtin_trap();
                if (!frame.payload.empty() &&
                    std::memcmp(payload.data(), frame.payload.data(), frame.payload.size()) != 0)
                    __builtin_trap();
            }
        }
    }
    ::close(descriptor);
    return 0;
}
