// qen::Binary: a file of small records ("frames"), each enciphered with AES-256 in counter mode
// under the file's key and checked by a CRC-32C, read back by its byte position. The audio
// notes keep their encoded frames this way.
#pragma once

#include "core/types/qenBuffer.h"
#include "core/types/qenByteSpan.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <memory>

namespace qen {

class AESEncrypt;

// A frame at byte position P is 8 + N bytes, all little-endian and all enciphered as one key
// stream: N (32 bits, at most 4096), the N payload bytes, and the CRC-32C register started at
// all ones and run over the length bytes and the payload, stored without the final inversion.
// The key stream of a frame starts at the nonce words (NonceWord, 0, P, 0); frames follow one
// another without gaps and the caller keeps their positions.
//
// The format is stored data and stays as it is, with two weaknesses its users must know: a frame
// rewritten at its position under the same key reuses that position's key stream, and a CRC
// inside counter mode detects damage but is no MAC, so it does not stop a deliberate change.
// Each file therefore gets its own key from the cryptographic random source.
//
// Every failure returns -1 with a log line. A failed read closes the file (the next call opens
// it again); a failed write leaves it open. Used by one thread at a time.
class Binary : public Object {
    QEN_OBJECT(Binary)

public:
    static constexpr uint32_t KeyLength = 32;
    static constexpr uint32_t MaximumPayload = 4096;
    static constexpr uint32_t FrameOverhead = 8;
    // The first nonce word of every frame of every such file. Files written with it exist:
    // it never changes.
    static constexpr uint32_t NonceWord = 0x51E4B1A7;

    // Copies the path and the key; opens nothing. A key of any other length than KeyLength
    // makes every read and write fail with a log line.
    Binary(const char* path, const ConstByteSpan& key);
    // Closes the file and wipes the key copy.
    ~Binary() override;
    Binary(const Binary&) = delete;
    Binary& operator=(const Binary&) = delete;

    // True when open, or when the existing file opens for reading and writing (it is never
    // created here). Logs nothing.
    bool open();
    // Closes the file, if open, and frees the cipher.
    void close();
    bool isOpen() const { return fileDescriptor >= 0; }

    // Writes the payload as a frame at `position` and returns 8 + N, or -1. Refused before
    // anything is written: a payload over MaximumPayload (no read would accept it), a negative
    // position, and a frame reaching past 2^31 - 1 (the nonce holds the position as signed
    // 32-bit).
    int writeFrame(int position, const ConstByteSpan& payload);
    // Reads the frame at `position` into `payload` (resized to N) and returns 8 + N, or -1.
    int readFrame(int position, Buffer& payload);

    const String& getPath() const { return path; }

private:
    bool keyIsUsable(const char* operation) const;
    // The cipher, created with the key on first use after an opening, started at the frame's
    // nonce; null (with a log line) when it cannot be keyed or started.
    AESEncrypt* startKeyStream(int position);
    int failRead(const char* reason);

    int fileDescriptor = -1;
    std::unique_ptr<AESEncrypt> cipher;
    // Held inline so the wipe reaches every copy the object ever had.
    unsigned char key[KeyLength] = {};
    bool keyValid = false;
    String path;
    // The frame as it goes to or comes from disk, kept so that frames allocate nothing.
    Buffer scratch;
};

} // namespace qen
