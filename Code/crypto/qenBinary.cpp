// qen::Binary: framed, enciphered and checksummed records in one file, written and read at the
// byte positions their owner keeps. POSIX positional reads and writes carry the frames.
#include "crypto/qenBinary.h"

#include "core/system/qenLogging.h"
#include "core/types/qenCRC32C.h"
#include "crypto/qenAESEncrypt.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qen {

namespace {

// Shifts fix the byte order whatever the processor's own is: the value 300 (0x12C) is stored as 2C
// 01 00 00.
void storeLittleEndian32(unsigned char* out, uint32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

uint32_t loadLittleEndian32(const unsigned char* in) {
    // Each byte is widened to 32 unsigned bits before its shift. As a promoted int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Up to `length` bytes at the offset, fewer at the end of the file; -1 on a read error.
ssize_t readUpTo(int descriptor, unsigned char* out, size_t length, off_t offset) {
    size_t done = 0;
    while (done < length) {
        // A short read resumes where it stopped, because both the buffer and the file offset
        // advance by `done`.
        const ssize_t got = ::pread(descriptor, out + done, length - done, offset + off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // Zero bytes mean the end of the file, not an error. readFrame asks for the largest frame,
        // so a shorter count is normal near the end.
        if (got == 0)
            break;
        done += size_t(got);
    }
    return ssize_t(done);
}

bool writeExactly(int descriptor, const unsigned char* in, size_t length, off_t offset) {
    while (length > 0) {
        const ssize_t put = ::pwrite(descriptor, in, length, offset);
        if (put < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure as well: `length` is above zero here, and retrying without
        // progress might loop forever. Bytes from earlier rounds stay in the file.
        if (put <= 0)
            return false;
        in += put;
        length -= size_t(put);
        offset += put;
    }
    return true;
}

} // namespace

Binary::Binary(const char* path, const ConstByteSpan& key)
    : path(String(path ? path : "")) {
    // With a null or wrongly sized key, `key` stays all zero and keyValid stays false. writeFrame
    // and readFrame test that flag before they touch the file.
    if (key.data && key.length == KeyLength) {
        std::memcpy(this->key, key.data, KeyLength);
        keyValid = true;
    } else {
        QEN_LOG_ERROR << "framed file key must be " << KeyLength << " bytes, got "
                      << (key.data ? key.length : 0) << "; every read and write of the file will fail";
    }
}

Binary::~Binary() {
    close();
    OPENSSL_cleanse(key, sizeof key);
}

bool Binary::open() {
    if (fileDescriptor >= 0)
        return true;
    if (path.empty())
        return false;
    int descriptor;
    do
        descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    // A failure stores -1, which is also the closed state, so the next call simply tries again.
    fileDescriptor = descriptor;
    return descriptor >= 0;
}

void Binary::close() {
    if (fileDescriptor >= 0) {
        // Positional writes leave nothing buffered here: closing hands the file to the system.
        ::close(fileDescriptor);
        // Forgetting the number makes a second close harmless, such as the destructor's after a
        // failed read. The system may by then have given the same number to another file.
        fileDescriptor = -1;
    }
    cipher.reset();
}

bool Binary::keyIsUsable(const char* operation) const {
    if (!keyValid)
        QEN_LOG_ERROR << "Binary::" << operation << ": the file has no usable key";
    return keyValid;
}

// The key schedule is built once per opening and serves every frame until close; only the nonce
// changes from frame to frame.
AESEncrypt* Binary::startKeyStream(int position) {
    if (!cipher) {
        cipher = std::make_unique<AESEncrypt>();
        if (!cipher->setKey(key, 256)) {
            cipher.reset();
            return nullptr;
        }
    }
    // For position 300, bytes 0-3 hold NonceWord, bytes 8-11 hold 2C 01 00 00 and the rest is
    // zero. AESEncrypt counts blocks in bytes 0-7 and leaves 8-15 alone, so frames at different
    // positions do not share counter blocks.
    unsigned char nonce[AESEncrypt::NonceLength] = {};
    storeLittleEndian32(nonce, NonceWord);
    storeLittleEndian32(nonce + 8, uint32_t(position));
    return cipher->setNounce(nonce) ? cipher.get() : nullptr;
}

int Binary::writeFrame(int position, const ConstByteSpan& payload) {
    if (!keyIsUsable("writeFrame"))
        return -1;
    const uint32_t length = payload.length;
    if (length > MaximumPayload) {
        QEN_LOG_ERROR << "frame payload too large to write, size=" << length
                      << ", maximum=" << MaximumPayload;
        return -1;
    }
    if (length > 0 && !payload.data) {
        QEN_LOG_ERROR << "frame payload without bytes, size=" << length;
        return -1;
    }
    if (position < 0) {
        QEN_LOG_ERROR << "frame position is negative, position=" << position;
        return -1;
    }
    const uint32_t frameLength = FrameOverhead + length;
    // The sum is taken in 64 bits so that it cannot wrap. At position 2147483000, a payload of 640
    // bytes gives a frame of 648 and an end of 2147483648, one past INT_MAX, and is refused.
    if (int64_t(position) + frameLength > INT_MAX) {
        QEN_LOG_ERROR << "frame reaches past the largest position, position=" << position
                      << ", size=" << frameLength;
        return -1;
    }
    if (!open())
        return -1;
    AESEncrypt* stream = startKeyStream(position);
    if (!stream)
        return -1;

    // Enciphered straight from the caller's payload into the frame: one pass over the bytes.
    scratch.resize(frameLength);
    unsigned char* frame = scratch.data();
    unsigned char header[4];
    storeLittleEndian32(header, length);
    // The checksum covers the clear bytes, length first, so deciphering with a wrong key is caught
    // like damage on disk.
    uint32_t check = util::crc32c(0xFFFFFFFFu, header, sizeof header);
    if (length > 0)
        check = util::crc32c(check, payload.data, length);
    unsigned char trailer[4];
    storeLittleEndian32(trailer, check);
    // The three calls continue one key stream and must keep the order of the file. For a 10-byte
    // payload the header takes stream bytes 0-3, the payload 4-13 and the checksum 14-17. A
    // failure here returns before anything is written.
    if (!stream->crypt(frame, header, sizeof header) ||
        (length > 0 && !stream->crypt(frame + 4, payload.data, length)) ||
        !stream->crypt(frame + 4 + length, trailer, sizeof trailer))
        return -1;

    if (!writeExactly(fileDescriptor, frame, frameLength, off_t(position))) {
        QEN_LOG_INFO << "corrupted file during writing";
        return -1;
    }
    return int(frameLength);
}

int Binary::failRead(const char* reason) {
    QEN_LOG_ERROR << reason;
    close();
    return -1;
}

int Binary::readFrame(int position, Buffer& payload) {
    if (!keyIsUsable("readFrame"))
        return -1;
    if (!open())
        return -1;
    // One read takes the largest frame there can be: a frame costs one system call, and the
    // bytes past it are never looked at.
    scratch.resize(FrameOverhead + MaximumPayload);
    const ssize_t got = readUpTo(fileDescriptor, scratch.data(), scratch.length(), off_t(position));
    // This covers a read error (-1), a position at the end of the file (0) and a length field cut
    // short.
    if (got < 4)
        return failRead("invalid frame, read error size");
    AESEncrypt* stream = startKeyStream(position);
    unsigned char header[4];
    if (!stream || !stream->crypt(header, scratch.data(), sizeof header)) {
        close();
        return -1;
    }
    const uint32_t length = loadLittleEndian32(header);
    // The length is checked before it is used to size a buffer or to compute where the frame ends.
    if (length > MaximumPayload) {
        QEN_LOG_ERROR << "invalid frame in binary detected"
                      << ", "
                      << "size"
                      << "=" << length;
        close();
        return -1;
    }
    // `got` is at least 4 here, so the cast to unsigned keeps its value. A frame with N = 10 needs
    // 18 bytes.
    if (size_t(got) < FrameOverhead + length)
        return failRead("invalid frame, read error");
    // The four extra bytes let the payload and its checksum be deciphered in one call; the last
    // resize drops them. After a failed check the buffer still holds N + 4 bytes, so a caller must
    // not use it when -1 is returned.
    payload.resize(length + 4);
    if (!stream->crypt(payload.data(), scratch.data() + 4, length + 4)) {
        close();
        return -1;
    }
    uint32_t check = util::crc32c(0xFFFFFFFFu, header, sizeof header);
    check = util::crc32c(check, payload.data(), length);
    if (check != loadLittleEndian32(payload.data() + length))
        return failRead("invalid frame, failed crc check");
    payload.resize(length);
    return int(FrameOverhead + length);
}

} // namespace qen
