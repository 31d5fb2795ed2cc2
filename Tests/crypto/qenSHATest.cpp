// Tests of qen::SHA: the FIPS 180-4 examples for all five digests, split input, and the
// behaviour of unknown algorithms and spent objects.
#include "crypto/qenSHA.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using qen::SHA;

std::string toHex(const unsigned char* bytes, size_t length) {
    std::string text;
    // Room for two digits and the terminator snprintf writes. The format keeps a leading zero, so
    // 0x0d becomes "0d" and the text has two characters per byte.
    char digits[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Feeds the message in pieces of chunk bytes, the last one shorter if needed. chunk must be above
// 0 or the loop would not advance. An empty message makes no process call, so its digest comes
// from an untouched object.
std::string digestHex(SHA::Algorithm algorithm, const std::string& message, size_t chunk) {
    SHA sha(algorithm);
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    for (size_t offset = 0; offset < message.size(); offset += chunk) {
        const size_t length = std::min(chunk, message.size() - offset);
        EXPECT_TRUE(sha.process(bytes + offset, unsigned(length)));
    }
    std::vector<unsigned char> out(size_t(sha.getHashLength()));
    EXPECT_TRUE(sha.getHash(out.data()));
    return toHex(out.data(), out.size());
}

const std::string kAbc = "abc";
// 56 bytes, or 448 bits. SHA padding adds at least 1 byte and an 8-byte length in the digests with
// 64-byte blocks; 56 + 9 exceeds 64, which forces a second block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, or 896 bits, does the same for 128-byte blocks, where the length takes 16 bytes: 112
// + 17 exceeds 128.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
    "mnopqrstnopqrstu";
// Exactly 15625 blocks of 64 bytes but 7812 and a half of 128, so the end falls on a block
// boundary for some digests and inside a block for others.
const std::string kMillionA(1000000, 'a');

// The message is held by pointer, which keeps the long text from being copied per row and lets a
// test recognise it by address. Digests are in lower case to match toHex.
struct Vector {
    SHA::Algorithm algorithm;
    int length;
    const std::string* message;
    const char* digest;
};

const Vector kVectors[] = {
    {SHA::SHA1, 20, &kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {SHA::SHA1, 20, &k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {SHA::SHA1, 20, &k896, "a49b2446a02c645bf419f995b67091253a04a259"},
    {SHA::SHA1, 20, &kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {SHA::SHA224, 28, &kAbc, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {SHA::SHA224, 28, &k448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {SHA::SHA224, 28, &k896, "c97ca9a559850ce97a04a96def6d99a9e0e0e2ab14e6b8df265fc0b3"},
    {SHA::SHA224, 28, &kMillionA, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
    {SHA::SHA256, 32, &kAbc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {SHA::SHA256, 32, &k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {SHA::SHA256, 32, &k896, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {SHA::SHA256, 32, &kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {SHA::SHA384, 48, &kAbc,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {SHA::SHA384, 48, &k448,
     "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b"},
    {SHA::SHA384, 48, &k896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {SHA::SHA384, 48, &kMillionA,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {SHA::SHA512, 64, &kAbc,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d442"
     "3643ce8"
     "0e2a9ac94fa54ca49f"},
    {SHA::SHA512, 64, &k448,
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c"
     "7a71dd7"
     "0354ec631238ca3445"},
    {SHA::SHA512, 64, &k896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329e"
     "eb6dd26"
     "545e96e55b874be909"},
    {SHA::SHA512, 64, &kMillionA,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5"
     "c2c49aa"
     "2e4eadb217ad8cc09b"},
};

TEST(SHATest, MatchesStandardExamplesForEveryAlgorithm) {
    for (const Vector& row : kVectors) {
        SCOPED_TRACE(testing::Message()
                     << "algorithm " << int(row.algorithm) << ", " << row.message->size() << " bytes");
        // Checks the length known from the algorithm alone; digestHex sizes its output by the
        // object's own getHashLength.
        EXPECT_EQ(SHA::getHashLength(row.algorithm), row.length);
        EXPECT_EQ(digestHex(row.algorithm, *row.message, row.message->size()), row.digest);
    }
}

TEST(SHATest, SplitInputGivesTheSameDigest) {
    // Chunk sizes that straddle the 64- and 128-byte block boundaries in different places.
    for (const Vector& row : kVectors) {
        // Skipped for time: in pieces of one byte it would take a million process calls for each
        // algorithm.
        if (row.message == &kMillionA)
            continue;
        // With 112 bytes, pieces of 63 make the second call cross byte 64, while pieces of 65 fill
        // one 64-byte block and leave a byte over for the next call.
        for (size_t chunk : {1u, 3u, 63u, 65u, 127u}) {
            SCOPED_TRACE(testing::Message() << "algorithm " << int(row.algorithm) << ", chunk " << chunk);
            EXPECT_EQ(digestHex(row.algorithm, *row.message, chunk), row.digest);
        }
    }
}

TEST(SHATest, EmptyInputGivesTheEmptyMessageDigest) {
    // The chunk of 1 only has to be non-zero, as no piece is ever fed.
    EXPECT_EQ(digestHex(SHA::SHA256, "", 1),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(SHATest, UnknownAlgorithmHasNoDigest) {
    // An object made with an unknown value can be built and asked for its length, which is 0, but
    // it refuses both input and output.
    for (int value : {-1, 5, 100}) {
        SCOPED_TRACE(value);
        SHA sha(static_cast<SHA::Algorithm>(value));
        EXPECT_EQ(sha.getHashLength(), 0);
        const unsigned char byte = 1;
        EXPECT_FALSE(sha.process(&byte, 1));
        unsigned char out[SHA::MaximumHashLength] = {};
        EXPECT_FALSE(sha.getHash(out));
    }
}

TEST(SHATest, SpentObjectRefusesFurtherUse) {
    SHA sha(SHA::SHA512);
    unsigned char out[SHA::MaximumHashLength];
    // Taking the digest succeeds without any input and ends the object's use. ASSERT stops the
    // test if that fails, since the refusals below mean nothing unless the object is spent.
    ASSERT_TRUE(sha.getHash(out));
    const unsigned char byte = 1;
    EXPECT_FALSE(sha.process(&byte, 1));
    EXPECT_FALSE(sha.getHash(out));
}

} // namespace
