// qen::Binary, the framed encrypted file:
// - frames read back by position in any order; a position without a frame, another key, a
//   changed byte, a length over 4096 and a cut file fail with their line and close the file;
// - the stored bytes, deciphered by this test's own AES-256 counter mode over OpenSSL's block
//   cipher, are the known frames, and a golden file made with the openssl tool pins the format;
// - refusals before anything is written (payload size, position, key length), a failed write
//   that leaves the file open, no file ever created, and the key copy wiped when it dies.
#include "crypto/qenBinary.h"

#include "core/types/qenBuffer.h"
#include "core/types/qenByteSpan.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

using qen::Binary;
using qen::Buffer;
using qen::ConstByteSpan;
using qen::SmartPointer;
using qen::test::LogCapture;
using ::testing::HasSubstr;

// Byte i is (7 * i + start) mod 256, so start 3 gives 03 0a 11 and so on. Since 7 is odd, the 32
// bytes all differ, and a misplaced key byte changes the result.
std::string keyBytes(unsigned char start) {
    std::string key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[size_t(i)] = char((i * 7 + start) & 0xFF);
    return key;
}

// The golden file below was made with this key, so changing the start value or the step in
// keyBytes invalidates it. The other key differs from this one by 1 in each byte.
const std::string kKey = keyBytes(3);
const std::string kOtherKey = keyBytes(4);

// Points into the string without copying it, so the string has to outlive the span. The length
// comes from size(), so zero bytes inside keys and payloads count.
ConstByteSpan span(const std::string& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size())};
}

// Byte i is seed + 13 * i mod 256. The pattern repeats only after 256 bytes, so shifted or swapped
// payload bytes are noticed.
std::string payloadOf(size_t length, char seed) {
    std::string payload(length, '\0');
    for (size_t i = 0; i < length; ++i)
        payload[i] = char(seed + 13 * i);
    return payload;
}

// Reading each byte as unsigned char keeps byte >> 4 within 0-15; a negative char such as 0x89
// would index before the digit table.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Counter mode written out here: block i of a frame's key stream is AES-256 of the block whose
// bytes 0-7 hold the little-endian number NonceWord + i and bytes 8-11 the position P.
std::string referenceCipher(const std::string& key, int position, const std::string& data) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    // Whole 16-byte blocks go in and come out, so no padding and no final call are needed.
    EVP_CIPHER_CTX_set_padding(context, 0);
    std::string out = data;
    // Rounds up to whole blocks: 40 bytes take three, the last used for 8 bytes. Empty data takes
    // none and comes back empty.
    for (size_t block = 0; block * 16 < data.size(); ++block) {
        unsigned char counter[16] = {};
        const uint64_t number = uint64_t(Binary::NonceWord) + block;
        for (int i = 0; i < 8; ++i)
            counter[i] = uint8_t(number >> (8 * i));
        // Position 108 becomes 6c 00 00 00 in bytes 8-11, and bytes 12-15 stay zero. This is what
        // gives frames at different positions different key streams. The cast to unsigned keeps
        // the shifts well defined for a negative position.
        for (int i = 0; i < 4; ++i)
            counter[8 + i] = uint8_t(uint32_t(position) >> (8 * i));
        unsigned char stream[16];
        int written = 0;
        EVP_EncryptUpdate(context, stream, &written, counter, 16);
        // XOR undoes itself, so the same function deciphers stored frames and enciphers a
        // hand-made one for the table below.
        for (size_t i = block * 16; i < data.size() && i < block * 16 + 16; ++i)
            out[i] = char(out[i] ^ stream[i - block * 16]);
    }
    EVP_CIPHER_CTX_free(context);
    return out;
}

class BinaryTest : public qen::test::TemporaryDirectoryTest {
protected:
    // Binary does not create files, so an empty one has to exist before a test can write its first
    // frame.
    void SetUp() override { temp.write("notes.bin", ""); }

    std::string path() const { return temp / "notes.bin"; }
    // Reads the raw bytes from disk. Several tests call it while their writer is still open, so a
    // frame must have reached the file by the time writeFrame returns.
    std::string stored() const { return temp.read("notes.bin"); }
    // Each call makes a separate object on the same file. One that reads what another wrote
    // therefore depends on the file alone, not on anything the writer remembers.
    SmartPointer<Binary> binary(const std::string& key = kKey) {
        return SmartPointer<Binary>(new Binary(path().c_str(), span(key)));
    }
};

// A frame is 4 length bytes, N payload bytes and 4 check bytes, 8 + N in all. A payload of 100 at
// position 0 thus fills bytes 0-107, and the next frame starts at 108. Each row writes frames, may
// damage the file, then reads with a new object.
TEST_F(BinaryTest, FramesReadBackOrFailWithTheirLine) {
    struct Frame {
        int position;
        std::string payload;
    };
    struct Read {
        int position;
        int result;         // 8 + N, or -1
        const char* logged; // the failing read's line
    };
    struct Row {
        const char* name;
        std::vector<Frame> frames;
        // Edits the whole stored file between writing and reading; null leaves it as written.
        std::function<void(std::string&)> damage;
        // Used by the reader only. The writer takes kKey, so a row naming the other key tests a
        // mismatch.
        const std::string* key;
        std::vector<Read> reads;
    };
    const std::string p100 = payloadOf(100, 'a'), p200 = payloadOf(200, 'b'), p4096 = payloadOf(4096, 'c');
    // Damage offsets follow from the layout: 108 + 4 + 150 is payload byte 150 of the second
    // frame, and 105 lies in the first frame's check bytes 104-107. A cut at 60 leaves 56 of 100
    // payload bytes, one at 110 leaves 2 of 4 length bytes. With a wrong key or start the length
    // deciphers to an arbitrary number, so which check fails is open and only the shared words
    // "invalid frame" are expected.
    const Row rows[] = {
        {"an empty payload", {{0, ""}}, nullptr, &kKey, {{0, 8, nullptr}}},
        {"two frames read in reverse order and again",
         {{0, p100}, {108, p200}},
         nullptr,
         &kKey,
         {{108, 208, nullptr}, {0, 108, nullptr}, {108, 208, nullptr}}},
        {"the largest payload", {{0, p4096}}, nullptr, &kKey, {{0, 4104, nullptr}}},
        {"a position where no frame starts",
         {{0, p100}, {108, p200}},
         nullptr,
         &kKey,
         {{4, -1, "invalid frame"}}},
        {"another key", {{0, p100}}, nullptr, &kOtherKey, {{0, -1, "invalid frame"}}},
        {"one changed payload byte",
         {{0, p100}, {108, p200}},
         [](std::string& file) { file[108 + 4 + 150] ^= 0x20; },
         &kKey,
         {{0, 108, nullptr}, {108, -1, "[ERROR] invalid frame, failed crc check\n"}}},
        {"one changed check byte",
         {{0, p100}},
         [](std::string& file) { file[105] ^= 1; },
         &kKey,
         {{0, -1, "[ERROR] invalid frame, failed crc check\n"}}},
        {"a stored length over 4096",
         {},
         [](std::string& file) {
             // 0x1389 is 5001, stored lowest byte first. writeFrame refuses such a length, so the
             // frame is built by hand: its four length bytes are enciphered for position 0, and
             // filler follows.
             file = referenceCipher(kKey, 0, std::string("\x89\x13\x00\x00", 4)) + std::string(5000, 'x');
         },
         &kKey,
         {{0, -1, "[ERROR] invalid frame in binary detected, size=5001\n"}}},
        {"a file cut inside the payload",
         {{0, p100}},
         [](std::string& file) { file.resize(60); },
         &kKey,
         {{0, -1, "[ERROR] invalid frame, read error\n"}}},
        {"a file cut inside the length",
         {{0, p100}, {108, p200}},
         [](std::string& file) { file.resize(110); },
         &kKey,
         {{0, 108, nullptr}, {108, -1, "[ERROR] invalid frame, read error size\n"}}},
        {"a position past the end",
         {{0, p100}},
         nullptr,
         &kKey,
         {{5000, -1, "[ERROR] invalid frame, read error size\n"}}},
        {"a negative position",
         {{0, p100}},
         nullptr,
         &kKey,
         {{-4, -1, "[ERROR] invalid frame, read error size\n"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        temp.write("notes.bin", "");
        {
            // The inner block destroys the writer before the file is damaged and read again.
            SmartPointer<Binary> writer = binary();
            for (const Frame& frame : row.frames)
                ASSERT_EQ(writer->writeFrame(frame.position, span(frame.payload)),
                          int(8 + frame.payload.size()));
        }
        if (row.damage) {
            std::string file = stored();
            row.damage(file);
            temp.write("notes.bin", file);
        }
        SmartPointer<Binary> reader = binary(*row.key);
        for (const Read& read : row.reads) {
            SCOPED_TRACE("read at " + std::to_string(read.position));
            Buffer payload;
            // A new capture for each read ties the logged text to that read alone, so a successful
            // one can be required to log nothing.
            LogCapture log;
            EXPECT_EQ(reader->readFrame(read.position, payload), read.result);
            if (read.result < 0) {
                EXPECT_THAT(log.text(), HasSubstr(read.logged));
                EXPECT_FALSE(reader->isOpen()) << "a failed read closes the file";
                // Skips the payload checks, since a failed read promises no content. The rows that
                // succeed have a null log text, which is used only in this branch.
                continue;
            }
            EXPECT_EQ(log.text(), "");
            EXPECT_TRUE(reader->isOpen());
            const Frame* written = nullptr;
            for (const Frame& frame : row.frames)
                if (frame.position == read.position)
                    written = &frame;
            // A row that expects success at a position it wrote no frame to stops here instead of
            // following a null pointer.
            ASSERT_NE(written, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data()), payload.length()),
                      written->payload);
        }
    }
}

TEST_F(BinaryTest, StoredFramesAreTheKnownPlainFramesUnderTheKeyStream) {
    SmartPointer<Binary> writer = binary();
    EXPECT_EQ(writer->writeFrame(0, span("")), 8);
    // The second frame starts at 8 because the first returned 8: a position plus the returned size
    // is the next free position.
    EXPECT_EQ(writer->writeFrame(8, span("abc")), 11);
    const std::string file = stored();
    ASSERT_EQ(file.size(), 19u);
    // Four zero length bytes, no payload, then the check value of an empty payload.
    EXPECT_EQ(hex(referenceCipher(kKey, 0, file.substr(0, 8))), "0000000038b498b7");
    // The second frame reads as length 3, "abc" and its check. It is cut out and deciphered for
    // position 8, with the block number starting over at 0 for this frame.
    EXPECT_EQ(hex(referenceCipher(kKey, 8, file.substr(8))), "03000000616263077cebaa");
}

TEST_F(BinaryTest, GoldenFileOfTheFormatStaysReadable) {
    // Made once with the openssl tool (AES-256 in ECB mode over the counter blocks) from the
    // plain frames above and the key 03 0a 11 ...: any change of the nonce word, the check or
    // the layout breaks files that exist.
    const std::string golden = std::string("\x84\x60\xec\x37\x02\x5f\x2e\xaa", 8) +
                               std::string("\x86\xde\xc2\x0e\x55\x96\x01\xc0\x56\x0c\x5e", 11);
    SmartPointer<Binary> writer = binary();
    writer->writeFrame(0, span(""));
    writer->writeFrame(8, span("abc"));
    // Both sides are compared as hex so that a mismatch prints readably. Writing must reproduce
    // the golden bytes exactly; the reads below test the other direction on their own.
    EXPECT_EQ(hex(stored()), hex(golden));

    temp.write("notes.bin", golden);
    SmartPointer<Binary> reader = binary();
    Buffer payload;
    EXPECT_EQ(reader->readFrame(8, payload), 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data()), payload.length()), "abc");
    // The buffer still holds "abc" from the read before, so a length of 0 shows that an empty
    // frame replaces old content.
    EXPECT_EQ(reader->readFrame(0, payload), 8);
    EXPECT_EQ(payload.length(), 0u);
}

TEST_F(BinaryTest, TheSamePayloadAtTwoPositionsIsStoredDifferently) {
    const std::string payload = payloadOf(100, 'q');
    SmartPointer<Binary> writer = binary();
    writer->writeFrame(0, span(payload));
    writer->writeFrame(108, span(payload));
    const std::string file = stored();
    ASSERT_EQ(file.size(), 216u);
    EXPECT_NE(file.substr(0, 108), file.substr(108));
    // substr(4, 100) leaves out the 4 length bytes and the 4 check bytes. Each half deciphers only
    // with its own position.
    EXPECT_EQ(referenceCipher(kKey, 0, file.substr(0, 108)).substr(4, 100), payload);
    EXPECT_EQ(referenceCipher(kKey, 108, file.substr(108)).substr(4, 100), payload);
    // Nor does the clear payload appear anywhere in the file.
    EXPECT_EQ(file.find(payload.substr(0, 16)), std::string::npos);
}

TEST_F(BinaryTest, WritesThatCannotBeReadBackAreRefusedBeforeAnythingIsWritten) {
    const std::string tooLarge = payloadOf(4097, 'z');
    struct Row {
        const char* name;
        int position;
        const std::string* payload;
        const char* logged;
    };
    const std::string empty;
    const Row rows[] = {
        {"a payload over 4096 bytes", 0, &tooLarge, "frame payload too large to write, size=4097"},
        {"a negative position", -1, &empty, "frame position is negative"},
        {"a frame reaching past 2^31 - 1", INT_MAX - 7, &empty, "frame reaches past the largest position"},
    };
    // Known content in the file makes even a partial write by a refused call visible.
    temp.write("notes.bin", "unchanged");
    SmartPointer<Binary> writer = binary();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        EXPECT_EQ(writer->writeFrame(row.position, span(*row.payload)), -1);
        EXPECT_THAT(log.text(), HasSubstr(row.logged));
        EXPECT_EQ(stored(), "unchanged");
    }
    // The three refusals happen before the file is opened, so the object is still closed.
    EXPECT_FALSE(writer->isOpen());
    const std::string largest = payloadOf(4096, 'l');
    {
        LogCapture log;
        // A payload of 4096 makes a frame of 4104 bytes. From INT_MAX - 4103 it would end at
        // INT_MAX + 1; starting one byte earlier, it ends at INT_MAX and is accepted.
        EXPECT_EQ(writer->writeFrame(INT_MAX - 4103, span(largest)), -1) << "one byte past the limit";
    }
    EXPECT_EQ(writer->writeFrame(INT_MAX - 4104, span(largest)), 4104) << "ends exactly at the limit";
    Buffer payload;
    EXPECT_EQ(writer->readFrame(INT_MAX - 4104, payload), 4104);
}

TEST_F(BinaryTest, AKeyOfAnotherLengthMakesEveryCallFail) {
    for (size_t length : {0, 16, 31, 33}) {
        SCOPED_TRACE(length);
        // The capture starts before the object is built, so a line logged by the constructor is
        // caught as well as those of the calls.
        LogCapture log;
        // Lengths up to 32 are cut from kKey; 33 is the whole key and one 'x', so a correct start
        // does not make a longer key acceptable.
        SmartPointer<Binary> file =
            binary(kKey.substr(0, std::min(length, kKey.size())) + std::string(length > 32 ? 1 : 0, 'x'));
        Buffer payload;
        EXPECT_EQ(file->writeFrame(0, span("abc")), -1);
        EXPECT_EQ(file->readFrame(0, payload), -1);
        EXPECT_FALSE(file->isOpen());
        EXPECT_THAT(log.text(), HasSubstr("framed file key must be 32 bytes, got " + std::to_string(length)));
        EXPECT_THAT(log.text(), HasSubstr("Binary::writeFrame: the file has no usable key"));
        EXPECT_THAT(log.text(), HasSubstr("Binary::readFrame: the file has no usable key"));
        EXPECT_EQ(stored(), "");
    }
    LogCapture log;
    // A null pointer counts as an empty key whatever length comes with it, hence "got 0" and not
    // 32.
    SmartPointer<Binary> noKey(new Binary(path().c_str(), ConstByteSpan{nullptr, 32}));
    EXPECT_EQ(noKey->writeFrame(0, span("abc")), -1);
    EXPECT_THAT(log.text(), HasSubstr("framed file key must be 32 bytes, got 0"));
}

TEST_F(BinaryTest, AFailedReadClosesAndTheNextCallOpensAgain) {
    SmartPointer<Binary> file = binary();
    EXPECT_FALSE(file->isOpen()) << "nothing is opened at construction";
    ASSERT_EQ(file->writeFrame(0, span("first")), 13);
    EXPECT_TRUE(file->isOpen());
    Buffer payload;
    {
        LogCapture log;
        // Position 1 lies inside the frame written at 0, so what is read there is no valid frame
        // and the file is closed.
        EXPECT_EQ(file->readFrame(1, payload), -1);
    }
    EXPECT_FALSE(file->isOpen());
    // No open() is needed: reads and writes open a closed file themselves, after a failure as well
    // as after close().
    EXPECT_EQ(file->readFrame(0, payload), 13);
    EXPECT_TRUE(file->isOpen());
    file->close();
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(file->writeFrame(13, span("second")), 14);
    EXPECT_EQ(file->readFrame(13, payload), 14);
    EXPECT_STREQ(file->getDynamicClassName(), "Binary");
}

TEST_F(BinaryTest, NoFileIsEverCreated) {
    SmartPointer<Binary> file(new Binary((temp / "missing.bin").c_str(), span(kKey)));
    EXPECT_FALSE(file->open());
    Buffer payload;
    EXPECT_EQ(file->writeFrame(0, span("abc")), -1);
    EXPECT_EQ(file->readFrame(0, payload), -1);
    EXPECT_FALSE(temp.exists("missing.bin"));
    // A null path makes open() return false.
    SmartPointer<Binary> unnamed(new Binary(nullptr, span(kKey)));
    EXPECT_FALSE(unnamed->open());
}

TEST_F(BinaryTest, AFailedWriteIsLoggedAndLeavesTheFileOpen) {
    // Every write to this device fails with "no space left".
    SmartPointer<Binary> full(new Binary("/dev/full", span(kKey)));
    if (!full->open())
        GTEST_SKIP() << "/dev/full is not available";
    LogCapture log;
    EXPECT_EQ(full->writeFrame(0, span("abc")), -1);
    EXPECT_THAT(log.text(), HasSubstr("corrupted file during writing"));
    // Unlike a failed read, a failed write does not close the file.
    EXPECT_TRUE(full->isOpen());
}

TEST_F(BinaryTest, TheKeyCopyIsWipedWhenTheObjectDies) {
    // The test owns this memory, so its bytes can still be inspected after the destructor has run.
    // alignas is needed for placing a Binary in it.
    alignas(Binary) unsigned char storage[sizeof(Binary)];
    // Searches the object's own bytes only; a copy held elsewhere through a pointer would not be
    // found.
    auto contains = [&](const std::string& key) {
        const std::string bytes(reinterpret_cast<const char*>(storage), sizeof storage);
        return bytes.find(key) != std::string::npos;
    };
    Binary* file = new (storage) Binary(path().c_str(), span(kKey));
    ASSERT_EQ(file->writeFrame(0, span("abc")), 11);
    // Guards the checks below: if the key were stored outside the object, they would pass without
    // showing that anything was wiped.
    ASSERT_TRUE(contains(kKey)) << "the object keeps its key copy inline";
    // The destructor is called directly because the object lies in a local array, which must not
    // be passed to delete.
    file->~Binary();
    EXPECT_FALSE(contains(kKey));
    // Looks for the first 8 key bytes as well, so a wipe that misses the start of the key is
    // noticed.
    EXPECT_FALSE(contains(kKey.substr(0, 8)));
}

} // namespace
