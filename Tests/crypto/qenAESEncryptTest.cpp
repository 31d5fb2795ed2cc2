// Tests of qen::AESEncrypt, on each engine this processor has: the key stream against a plain
// counter-mode model with the little-endian counter layout, stream splits, counter wrap, key
// lengths and misuse.
#include "crypto/qenAESEncrypt.h"

#include "crypto/qenCounterModeReference.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Takes two digits per step and stops at the terminator or at a lone last digit, which is dropped:
// "0a1" gives the single byte 0a. Testing hex[i + 1] in the loop condition keeps the pair read
// inside the string.
Bytes fromHex(const char* hex) {
    Bytes bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}

// Values count up from first and wrap after 255. sequence(32) gives 00 01 .. 1f, so its first 16,
// 24 and 32 bytes are the three keys of the standard examples.
Bytes sequence(size_t length, unsigned char first = 0) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

// A fixed seed gives the same bytes on each run, so a failure can be repeated. Keys, nonces and
// plain texts take different seeds to keep them unrelated; one byte is the low eight bits of one
// generator output.
Bytes randomBytes(size_t length, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(length);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

using qen::test::encryptBlock;
using qen::test::referenceKeyStream;

using Engine = qen::AESEncrypt::Engine;

// Each TEST_P body runs once per engine listed at the end of the file. A skip raised in SetUp
// keeps the body from running, so setKey is not asked there for an engine the processor lacks.
class AESEncryptTest : public testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (!qen::AESEncrypt::hasEngine(engine()))
            GTEST_SKIP() << "this processor lacks the engine's instructions";
    }
    Engine engine() const { return GetParam(); }
};

// Counter mode XORs the stream into the data, so enciphering zeros returns the stream itself. The
// call advances aes: a second call gives the bytes that follow. EXPECT is used because ASSERT
// cannot appear in a function that returns a value.
Bytes keyStream(qen::AESEncrypt& aes, size_t length) {
    Bytes data(length, 0);
    EXPECT_TRUE(aes.crypt(data.data(), unsigned(length)));
    return data;
}

TEST_P(AESEncryptTest, FirstBlockMatchesStandardExampleForEachKeyLength) {
    // With the counter taken from the nonce, block 0 is the nonce itself; the examples encipher
    // 00112233..ff under the keys 000102.. of 16, 24 and 32 bytes. Key lengths other than 192
    // and 256 use the first 16 key bytes.
    const struct {
        unsigned bits;
        const char* expected;
    } rows[] = {
        {128, "69c4e0d86a7b0430d8cdb78070b4c55a"}, {192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {256, "8ea2b7ca516745bfeafc49904b496089"}, {0, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {255, "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    // All 32 bytes are passed for each row, so the rows for 0 and 255 bits also have the 16 key
    // bytes they fall back to.
    const Bytes key = sequence(32);
    const Bytes nonce = fromHex("00112233445566778899aabbccddeeff");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bits);
        qen::AESEncrypt aes;
        // The key has to come before the nonce: setNounce fails on an unkeyed object, and a later
        // setKey would discard the nonce.
        ASSERT_TRUE(aes.setKey(key.data(), row.bits, engine()));
        ASSERT_TRUE(aes.setNounce(nonce.data()));
        EXPECT_EQ(keyStream(aes, 16), fromHex(row.expected));
    }
}

TEST_P(AESEncryptTest, KeyStreamMatchesLittleEndianCounterMode) {
    for (unsigned bits : {128u, 192u, 256u}) {
        SCOPED_TRACE(bits);
        // The key has exactly bits / 8 bytes because the reference picks its cipher from the key's
        // size, not from a bit count.
        const Bytes key = randomBytes(bits / 8, bits);
        const Bytes nonce = randomBytes(16, bits + 1);
        qen::AESEncrypt aes;
        ASSERT_TRUE(aes.setKey(key.data(), bits, engine()));
        ASSERT_TRUE(aes.setNounce(nonce.data()));
        // 5000 bytes are 312 whole blocks and 8 bytes of the next, so the comparison also covers a
        // stream that ends inside a block.
        EXPECT_EQ(keyStream(aes, 5000), referenceKeyStream(key, nonce, 5000));
    }
}

TEST_P(AESEncryptTest, AnySplitOfTheStreamGivesTheSameBytes) {
    const Bytes key = randomBytes(32, 1);
    const Bytes nonce = randomBytes(16, 2);
    const Bytes plain = randomBytes(1100, 3);
    qen::AESEncrypt whole;
    ASSERT_TRUE(whole.setKey(key.data(), 256, engine()));
    ASSERT_TRUE(whole.setNounce(nonce.data()));
    Bytes expected = plain;
    ASSERT_TRUE(whole.crypt(expected.data(), unsigned(expected.size())));

    // Each row adds up to 1100 bytes. The cuts fall on 512 (1 + 511), one past it (513) and one
    // short of 1024 (1023); others leave a block unfinished, as 7 + 9 does before completing 16.
    // The call of length 0 has to succeed without using up any stream.
    const std::vector<std::vector<unsigned>> splits = {
        {1, 511, 488, 100},
        {512, 512, 76},
        {513, 587},
        {1023, 2, 75},
        {0, 7, 9, 1000, 84},
        {1100},
        std::vector<unsigned>(1100, 1),
    };
    for (const auto& split : splits) {
        SCOPED_TRACE(testing::Message() << split.size() << " calls, first " << split[0]);
        qen::AESEncrypt aes;
        ASSERT_TRUE(aes.setKey(key.data(), 256, engine()));
        ASSERT_TRUE(aes.setNounce(nonce.data()));
        // Out of place from a buffer shifted by one byte, so the word path sees odd addresses.
        Bytes source(plain.size() + 1);
        std::memcpy(source.data() + 1, plain.data(), plain.size());
        Bytes out(plain.size());
        size_t offset = 0;
        for (unsigned length : split) {
            ASSERT_TRUE(aes.crypt(out.data() + offset, source.data() + 1 + offset, length));
            offset += length;
        }
        EXPECT_EQ(out, expected);
    }
}

TEST_P(AESEncryptTest, CounterWrapsWithoutCarryingIntoTheNonceHalf) {
    const Bytes key = randomBytes(32, 4);
    // The starts lie 0, 20, 31, 63 and 70 below the largest 64-bit value, so the wrap comes at a
    // different block in each run.
    for (uint64_t start :
         {~uint64_t(0), ~uint64_t(0) - 20, ~uint64_t(0) - 31, ~uint64_t(0) - 63, ~uint64_t(0) - 70}) {
        SCOPED_TRACE(start);
        Bytes nonce = randomBytes(16, 5);
        // Stores the start value lowest byte first in bytes 0-7, the order in which the counter is
        // read. Bytes 8-15 stay random, so a carry into them would show.
        for (int i = 0; i < 8; ++i)
            nonce[size_t(i)] = static_cast<unsigned char>(start >> (8 * i));
        qen::AESEncrypt aes;
        ASSERT_TRUE(aes.setKey(key.data(), 256, engine()));
        ASSERT_TRUE(aes.setNounce(nonce.data()));
        // The latest wrap is at block 71, so 80 blocks include it and some blocks after it for
        // each start.
        const Bytes stream = keyStream(aes, 16 * 80);
        EXPECT_EQ(stream, referenceKeyStream(key, nonce, stream.size()));
        // The block whose counter is 0 keeps bytes 8-15 of the nonce unchanged.
        Bytes zeroCounter(16, 0);
        std::memcpy(zeroCounter.data() + 8, nonce.data() + 8, 8);
        // ~start counts the steps from start up to the largest value, and one more reaches 0. With
        // start 20 below the largest, ~start is 20 and block 21 has counter 0.
        const size_t zeroBlock = size_t(~start) + 1;
        EXPECT_EQ(Bytes(stream.begin() + long(16 * zeroBlock), stream.begin() + long(16 * zeroBlock + 16)),
                  encryptBlock(key, zeroCounter.data()));
    }
}

TEST_P(AESEncryptTest, SameKeyAndNonceDecipher) {
    const Bytes key = randomBytes(32, 6);
    const Bytes nonce = randomBytes(16, 7);
    const Bytes plain = randomBytes(777, 8);
    qen::AESEncrypt aes;
    ASSERT_TRUE(aes.setKey(key.data(), 256, engine()));
    ASSERT_TRUE(aes.setNounce(nonce.data()));
    Bytes data = plain;
    ASSERT_TRUE(aes.crypt(data.data(), unsigned(data.size())));
    EXPECT_NE(data, plain);
    // Setting the nonce again rewinds the stream to byte 0. Without it the second call would go on
    // from byte 777 and XOR with different bytes, leaving the text unreadable.
    ASSERT_TRUE(aes.setNounce(nonce.data()));
    ASSERT_TRUE(aes.crypt(data.data(), unsigned(data.size())));
    EXPECT_EQ(data, plain);
}

TEST_P(AESEncryptTest, NewKeyOrNonceRestartsTheStream) {
    const Bytes key1 = randomBytes(32, 9);
    const Bytes key2 = randomBytes(32, 10);
    const Bytes nonce1 = randomBytes(16, 11);
    const Bytes nonce2 = randomBytes(16, 12);
    qen::AESEncrypt aes;
    ASSERT_TRUE(aes.setKey(key1.data(), 256, engine()));
    ASSERT_TRUE(aes.setNounce(nonce1.data()));
    // Stops inside a block (300 = 18 * 16 + 12), so stream bytes left over from the first nonce
    // would show up in the next comparison if they were kept.
    keyStream(aes, 300);
    ASSERT_TRUE(aes.setNounce(nonce2.data()));
    EXPECT_EQ(keyStream(aes, 600), referenceKeyStream(key1, nonce2, 600));
    ASSERT_TRUE(aes.setKey(key2.data(), 256, engine()));
    ASSERT_TRUE(aes.setNounce(nonce1.data()));
    EXPECT_EQ(keyStream(aes, 600), referenceKeyStream(key2, nonce1, 600));
}

TEST_P(AESEncryptTest, RefusesToCryptUntilKeyedAndStarted) {
    const Bytes key = randomBytes(32, 13);
    const Bytes nonce = randomBytes(16, 14);
    const Bytes plain = randomBytes(40, 15);
    Bytes data = plain;
    qen::AESEncrypt aes;
    EXPECT_FALSE(aes.isUsable());
    // Nothing keyed: the data must not come back unchanged as if enciphered.
    EXPECT_FALSE(aes.crypt(data.data(), unsigned(data.size())));
    EXPECT_EQ(data, Bytes(plain.size(), 0));
    // A nonce is refused while there is no key, so it cannot be set first and keyed later.
    EXPECT_FALSE(aes.setNounce(nonce.data()));

    ASSERT_TRUE(aes.setKey(key.data(), 256, engine()));
    // The refused call above zeroed the data, so it is filled again; otherwise the check for zeros
    // below would prove nothing.
    data = plain;
    EXPECT_FALSE(aes.crypt(data.data(), unsigned(data.size())));
    EXPECT_EQ(data, Bytes(plain.size(), 0));

    ASSERT_TRUE(aes.setNounce(nonce.data()));
    EXPECT_TRUE(aes.isUsable());
    // A new key without a new nonce stops the stream again.
    ASSERT_TRUE(aes.setKey(key.data(), 256, engine()));
    EXPECT_FALSE(aes.isUsable());
    // The output starts as 0xAA so that the zeros expected after the refusal must come from crypt
    // itself, here in its form with separate source and destination.
    Bytes out(plain.size(), 0xAA);
    EXPECT_FALSE(aes.crypt(out.data(), plain.data(), unsigned(plain.size())));
    EXPECT_EQ(out, Bytes(plain.size(), 0));
}

TEST_P(AESEncryptTest, FailedKeyingLeavesTheCipherUnusable) {
    const Bytes key = randomBytes(32, 16);
    const Bytes nonce = randomBytes(16, 17);
    qen::AESEncrypt aes;
    ASSERT_TRUE(aes.setKey(key.data(), 256, engine()));
    ASSERT_TRUE(aes.setNounce(nonce.data()));
    // A null key fails and also drops the working key and nonce set just before. The object does
    // not fall back to them, as the refused setNounce and the zeroed byte show.
    EXPECT_FALSE(aes.setKey(nullptr, 256, engine()));
    EXPECT_FALSE(aes.isUsable());
    EXPECT_FALSE(aes.setNounce(nonce.data()));
    unsigned char byte = 0x55;
    EXPECT_FALSE(aes.crypt(&byte, 1));
    EXPECT_EQ(byte, 0);
}

// Calls of every size, short ones served from the key stream made ahead and long ones straight
// from the engine, interleaved at random: the stream stays the model's throughout.
TEST_P(AESEncryptTest, MixedShortAndLongCallsKeepTheStream) {
    const Bytes key = randomBytes(32, 18);
    const Bytes nonce = randomBytes(16, 19);
    std::mt19937 random(20);
    std::uniform_int_distribution<unsigned> shortLength(0, 300);
    std::uniform_int_distribution<unsigned> longLength(255, 4000);
    std::vector<unsigned> lengths;
    size_t total = 0;
    // The last length is at most 4000, so the total ends between 60000 and 63999. Lengths from 255
    // to 300 can come from either distribution, and a length of 0 can occur.
    while (total < 60000) {
        lengths.push_back(random() % 2 ? shortLength(random) : longLength(random));
        total += lengths.back();
    }
    const Bytes plain = randomBytes(total, 21);
    const Bytes stream = referenceKeyStream(key, nonce, total);
    qen::AESEncrypt aes;
    ASSERT_TRUE(aes.setKey(key.data(), 256, engine()));
    ASSERT_TRUE(aes.setNounce(nonce.data()));
    Bytes out(total);
    size_t offset = 0;
    for (unsigned length : lengths) {
        ASSERT_TRUE(aes.crypt(out.data() + offset, plain.data() + offset, length));
        offset += length;
    }
    // Stops at the first wrong byte and names its offset, which tells where in the sequence of
    // calls the stream went astray.
    for (size_t i = 0; i < total; ++i)
        ASSERT_EQ(out[i], plain[i] ^ stream[i]) << "byte " << i;
}

TEST(AESEncryptEngineTest, TheBestEngineIsOneThisProcessorHas) {
    EXPECT_TRUE(qen::AESEncrypt::hasEngine(Engine::OpenSSL));
    EXPECT_TRUE(qen::AESEncrypt::hasEngine(qen::AESEncrypt::bestEngine()));
    // VAES must be chosen wherever it is present. The order of the other two engines is not
    // checked here.
    if (qen::AESEncrypt::hasEngine(Engine::VAES)) {
        EXPECT_EQ(qen::AESEncrypt::bestEngine(), Engine::VAES);
    }
}

// The result becomes part of the test's name, where the framework accepts only letters, digits and
// underscores.
std::string engineName(const testing::TestParamInfo<Engine>& info) {
    switch (info.param) {
    case Engine::OpenSSL:
        return "OpenSSL";
    case Engine::AESNI:
        return "AESNI";
    case Engine::VAES:
        return "VAES";
    }
    return "unknown";
}

// All three engines are listed whatever the processor, so an absent one is reported as skipped
// instead of disappearing from the results.
INSTANTIATE_TEST_SUITE_P(Engines, AESEncryptTest,
                         testing::Values(Engine::OpenSSL, Engine::AESNI, Engine::VAES), engineName);

} // namespace
