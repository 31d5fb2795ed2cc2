// The PNG decoding wrapper: RGBA8 blocks equal to libpng's decode, LodePNG's error codes and
// texts handed back with the outputs left alone, the refusal of declared sizes above the limits
// before decoding, and a process allocator that decoding leaves as it was (this executable is
// linked with mallopt wrapped, so every call of it is seen).
#include "lodepng/qenUtilLodePNG.h"

#include "support/qenPNGFixtures.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Every mallopt call of the process's own code goes through here (-Wl,--wrap=mallopt).
int g_malloptCalls = 0;
// Never defined here: with --wrap=mallopt the linker resolves this name to the C library's own
// mallopt, and every reference to mallopt that it links into this executable to __wrap_mallopt
// below.
extern "C" int __real_mallopt(int parameter, int value);
// Counts first, then forwards the arguments and returns the real result, so a caller sees the same
// behaviour as without the wrapper and only g_malloptCalls tells the difference.
extern "C" int __wrap_mallopt(int parameter, int value) {
    ++g_malloptCalls;
    return __real_mallopt(parameter, value);
}

namespace {

using qen::util::RawImageLimits;

// Borrows the string's buffer: the pointer holds only while the string lives unchanged. An empty
// string still gives a non-null pointer, so emptiness reaches the decoder through the length
// alone.
const unsigned char* bytesOf(const std::string& file) {
    return reinterpret_cast<const unsigned char*>(file.data());
}

// The limits belong to the process, not to an object, so a test that changes them would leak into
// the ones after it. Saving them before and restoring them after each test also lets
// LimitsAreASetting read the defaults whatever order the tests run in.
class UtilLodePNGTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = qen::util::getRawImageLimits(); }
    void TearDown() override { qen::util::setRawImageLimits(m_saved); }

private:
    RawImageLimits m_saved;
};

TEST_F(UtilLodePNGTest, DecodesToRGBA8) {
    // Seven pixels of 4 bits are 28 bits, so each full row ends in the middle of a byte, and the
    // palette has to be expanded to four channels. A decoder that takes rows as whole bytes, or
    // hands back indices, fails here.
    const std::string file =
        qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_PALETTE, 4, 7, 5, true, 2));
    std::vector<unsigned char> expected;
    int expectedWidth = 0;
    int expectedHeight = 0;
    ASSERT_TRUE(qen::test::decodePNGToRGBA8(file, expected, expectedWidth, expectedHeight));

    int width = 0;
    int height = 0;
    int channels = 0;
    // Starts non-zero so that the later check for 0 proves that success writes the code, rather
    // than finding it untouched.
    unsigned error = 99;
    unsigned char* pixels =
        qen::util::readRawImageFromBuffer(bytesOf(file), int(file.size()), width, height, channels, &error);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(channels, 4);
    // The block is 7 × 5 × 4 = 140 bytes. It is copied into a vector here, before it is freed
    // below.
    EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 7 * 5 * 4), expected);
    qen::util::freeRawImage(pixels);
    // Null must be accepted too: the limits test frees whatever it got back, including the null of
    // a refused picture.
    qen::util::freeRawImage(nullptr);
}

// Decodes through readRawImageInto into a vector; the code, and the pixels on success.
unsigned decodeInto(const std::string& file, std::vector<unsigned char>& pixels, int& width, int& height) {
    // The target receives a context pointer instead of capturing anything, so the vector to fill
    // and the size reported travel in this struct. The sizes stay 0 if the target is never called,
    // which the corrupt-picture test relies on.
    struct Into {
        std::vector<unsigned char>* pixels;
        int width = 0;
        int height = 0;
    } into{&pixels};
    const qen::util::RawImageTarget target = [](void* context, int w, int h) -> unsigned char* {
        auto* i = static_cast<Into*>(context);
        i->width = w;
        i->height = h;
        // The fill value makes a pixel the decoder forgot to write visible in the comparison,
        // where zeros could pass for black. The vector is not resized after this, so the pointer
        // returned stays good for the whole decode.
        i->pixels->assign(size_t(w) * size_t(h) * 4, 0xA5);
        return i->pixels->data();
    };
    const unsigned code = qen::util::readRawImageInto(bytesOf(file), int(file.size()), target, &into);
    width = into.width;
    height = into.height;
    return code;
}

// LodePNG with its default settings: the decoder the wrapper must match.
unsigned decodeWithDefaults(const std::string& file, std::vector<unsigned char>& pixels) {
    unsigned char* out = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    const unsigned code = lodepng_decode32(&out, &width, &height, bytesOf(file), file.size());
    // On failure the pointer may still be null; the range is then null to null and the vector ends
    // up empty, with no arithmetic on a null pointer. The cast makes the product size_t from its
    // first factor, so it can't wrap in 32 bits.
    pixels.assign(out, out ? out + size_t(width) * height * 4 : out);
    // LodePNG's C interface allocates the picture with malloc by default and leaves it to the
    // caller; free accepts the null of a failed decode.
    std::free(out);
    return code;
}

// Every colour type and depth, interlaced or not (the scanlines of interlaced pictures are
// inflated by LodePNG itself), lands in the caller's memory as LodePNG and libpng decode it.
TEST_F(UtilLodePNGTest, DecodesEveryLayoutIntoTheGivenMemoryAsLodePNGDoes) {
    struct Layout {
        int colorType;
        int depth;
        bool interlaced;
    };
    // At the width of 37 used below, 1-bit rows take 37 bits (5 bytes, 3 bits unused) and 4-bit
    // rows 148 bits (18.5 bytes), so the packed formats end within a byte.
    const Layout layouts[] = {
        {PNG_COLOR_TYPE_RGBA, 8, false},        {PNG_COLOR_TYPE_RGB, 8, false},
        {PNG_COLOR_TYPE_GRAY, 16, false},       {PNG_COLOR_TYPE_GRAY, 8, false},
        {PNG_COLOR_TYPE_GRAY, 1, false},        {PNG_COLOR_TYPE_PALETTE, 4, false},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false}, {PNG_COLOR_TYPE_RGB, 16, false},
        {PNG_COLOR_TYPE_RGBA, 8, true},         {PNG_COLOR_TYPE_PALETTE, 2, true},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(testing::Message() << "type " << layout.colorType << ", " << layout.depth << " bits"
                                        << (layout.interlaced ? ", interlaced" : ""));
        const std::string file = qen::test::encodePNG(
            qen::test::makePNGPicture(layout.colorType, layout.depth, 37, 19, layout.interlaced, 5, true));
        std::vector<unsigned char> libpng, lodepng, ours;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(qen::test::decodePNGToRGBA8(file, libpng, width, height));
        ASSERT_EQ(decodeWithDefaults(file, lodepng), 0u);
        ASSERT_EQ(decodeInto(file, ours, width, height), 0u);
        // The wrapper's decode ran last and overwrote the sizes libpng had stored, so these two
        // checks are about what the target was told.
        EXPECT_EQ(width, 37);
        EXPECT_EQ(height, 19);
        EXPECT_EQ(ours, lodepng);
        EXPECT_EQ(ours, libpng);
    }
}

// Faults the fast options meet (a broken stream, a bad checksum early or late, bytes after the
// stream, a cut file) are refused with LodePNG's own codes; no target is asked for.
TEST_F(UtilLodePNGTest, CorruptPicturesGetLodePNGsOwnCodes) {
    const std::string good =
        qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_RGB, 8, 64, 48, false, 9, true));
    // The offset is that of the chunk's length field: 4 bytes of length, 4 of type, then the data
    // at +8 and the checksum after it. The arithmetic below rests on this layout.
    const size_t idat = qen::test::findPNGChunk(good, "IDAT");
    const size_t iend = qen::test::findPNGChunk(good, "IEND");
    ASSERT_NE(idat, std::string::npos);
    ASSERT_NE(iend, std::string::npos);
    std::vector<std::pair<const char*, std::string>> cases;
    std::string stream = good;
    stream[idat + 8 + 20] = char(stream[idat + 8 + 20] ^ 0x5A);
    // With the checksum made to fit again the damage gets past the chunk check and has to be found
    // in the compressed stream. The next case changes the same byte but keeps the old checksum, so
    // the two reach different checks.
    qen::test::rewritePNGChunkCRC(stream, idat);
    cases.emplace_back("stream byte changed, checksum rewritten", stream);
    std::string crc = good;
    crc[idat + 8 + 20] = char(crc[idat + 8 + 20] ^ 0x5A);
    cases.emplace_back("stream byte changed, checksum kept", crc);
    std::string endCrc = good;
    // IEND carries no data, so the byte at +8 is already the first of its checksum.
    endCrc[iend + 8] = char(endCrc[iend + 8] ^ 1);
    cases.emplace_back("end chunk checksum", endCrc);
    std::string adler = good;
    // The length is stored high byte first. Each char is made unsigned before it is widened: where
    // char is signed, a byte such as 0x80 would otherwise become a huge size_t.
    const size_t idatLength =
        size_t((unsigned char)good[idat]) << 24 | size_t((unsigned char)good[idat + 1]) << 16 |
        size_t((unsigned char)good[idat + 2]) << 8 | size_t((unsigned char)good[idat + 3]);
    // The last data byte of the chunk. A zlib stream ends in its Adler-32, so if the stream ends
    // in this chunk the pixels inflate correctly and only that final sum disagrees.
    adler[idat + 8 + idatLength - 1] = char(adler[idat + 8 + idatLength - 1] ^ 1);
    qen::test::rewritePNGChunkCRC(adler, idat);
    cases.emplace_back("Adler-32", adler);
    cases.emplace_back("cut in the stream", good.substr(0, idat + 40));
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        std::vector<unsigned char> lodepng, ours;
        int width = -1;
        int height = -1;
        // The expected code comes from LodePNG itself on the same bytes, so the test holds no
        // table of numbers that an update of the library could make stale.
        const unsigned expected = decodeWithDefaults(file, lodepng);
        EXPECT_NE(expected, 0u);
        EXPECT_EQ(decodeInto(file, ours, width, height), expected);
        EXPECT_EQ(width, 0) << "no target asked for";
    }
}

TEST_F(UtilLodePNGTest, NoTargetGivesUp) {
    const std::string file = qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_RGB, 8, 4, 4));
    // Ignores its context, which is why the call below can pass null for it. Returning null is how
    // a caller declines to provide memory.
    const qen::util::RawImageTarget none = [](void*, int, int) -> unsigned char* { return nullptr; };
    const unsigned code = qen::util::readRawImageInto(bytesOf(file), int(file.size()), none, nullptr);
    EXPECT_EQ(code, qen::util::RawImageNoTarget);
    EXPECT_GT(std::strlen(qen::util::rawImageErrorText(code)), 0u);
}

TEST_F(UtilLodePNGTest, FailuresLeaveTheOutputsAndNameTheError) {
    const std::string good = qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_RGB, 8, 4, 4));
    // Nothing at all, something that is not a PNG, and a PNG cut in half: each fails at a
    // different depth of the parse.
    for (const std::string& file : {std::string(), std::string("GIF89a"), good.substr(0, good.size() / 2)}) {
        SCOPED_TRACE(file.size());
        // Three different starting values, so that a write to any output, even a swapped one,
        // shows. The error starts at 0 for the opposite reason: it has to change.
        int width = -1;
        int height = -2;
        int channels = -3;
        unsigned error = 0;
        EXPECT_EQ(qen::util::readRawImageFromBuffer(bytesOf(file), int(file.size()), width, height, channels,
                                                    &error),
                  nullptr);
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -2);
        EXPECT_EQ(channels, -3);
        EXPECT_NE(error, 0u);
        // A malformed file must not be reported as one that exceeds the limits, since a caller may
        // answer the two differently.
        EXPECT_NE(error, qen::util::RawImageTooLarge);
        EXPECT_GT(std::strlen(qen::util::rawImageErrorText(error)), 0u);
        // The error out-argument is optional.
        EXPECT_EQ(qen::util::readRawImageFromBuffer(bytesOf(file), int(file.size()), width, height, channels),
                  nullptr);
    }
}

// A valid picture of the given size: its header declares what it holds.
std::string picture(int width, int height) {
    // One bit a pixel keeps the file tiny while the decoded size is large: 300 × 200 takes 38
    // bytes a row in the file but 240000 bytes as RGBA8.
    return qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_GRAY, 1, width, height), 9);
}

TEST_F(UtilLodePNGTest, RefusesDeclaredSizesAboveTheLimitsBeforeDecoding) {
    struct Row {
        RawImageLimits limits;
        bool decoded;
    };
    const std::string file = picture(300, 200); // 240000 decoded bytes
    // The limits are inclusive. The first row allows exactly the picture's size and decodes; the
    // next three lower one limit by one each, so each limit is shown to refuse by itself. The last
    // row lifts all three.
    const Row rows[] = {
        {{300, 200, 240000}, true},  {{299, 200, 240000}, false}, {{300, 199, 240000}, false},
        {{300, 200, 239999}, false}, {{~0u, ~0u, ~0ull}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.limits.maxWidth << " " << row.limits.maxHeight << " " << row.limits.maxBytes);
        qen::util::setRawImageLimits(row.limits);
        int width = 0;
        int height = 0;
        int channels = 0;
        unsigned error = 0;
        unsigned char* pixels = qen::util::readRawImageFromBuffer(bytesOf(file), int(file.size()), width,
                                                                  height, channels, &error);
        EXPECT_EQ(pixels != nullptr, row.decoded);
        EXPECT_EQ(error, row.decoded ? 0u : qen::util::RawImageTooLarge);
        qen::util::freeRawImage(pixels);
        unsigned declaredWidth = 0;
        unsigned declaredHeight = 0;
        // Reading the header takes no notice of the limits, so a caller can still learn the
        // declared size of a picture that was refused.
        EXPECT_TRUE(
            qen::util::readRawImageHeader(bytesOf(file), int(file.size()), declaredWidth, declaredHeight));
        EXPECT_EQ(declaredWidth, 300u);
        EXPECT_EQ(declaredHeight, 200u);
    }
    EXPECT_STRNE(qen::util::rawImageErrorText(qen::util::RawImageTooLarge), "");
}

TEST_F(UtilLodePNGTest, NeverDecodesTwoGibibytesWhateverTheLimits) {
    qen::util::setRawImageLimits({~0u, ~0u, ~0ull});
    // 23171 × 23171 × 4 bytes is just above INT_MAX.
    const std::string file = qen::test::declaringPNG(23171, 23171);
    // 4 × 23171 × 23171 is 2147580964, against 2147483647 for INT_MAX; a side of 23170 would give
    // 2147395600 and still fit. The first factor is 64 bits wide so that this check can't overflow
    // itself.
    ASSERT_GT(4ull * 23171 * 23171, static_cast<unsigned long long>(INT_MAX));
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned error = 0;
    EXPECT_EQ(
        qen::util::readRawImageFromBuffer(bytesOf(file), int(file.size()), width, height, channels, &error),
        nullptr);
    EXPECT_EQ(error, qen::util::RawImageTooLarge);
}

// The allocator's thresholds belong to the program: a decode, however large its blocks, changes
// none of them for the rest of the process.
TEST_F(UtilLodePNGTest, DecodingLeavesTheProcessAllocatorAlone) {
    const std::string file =
        qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_RGB, 8, 2048, 2048, false, 2, true));
    // Reset only after the picture has been made, so calls during the encoding don't count. Each
    // decode returns a 2048 × 2048 × 4 = 16 MiB block, and two rounds cover allocating again after
    // such a block was freed.
    g_malloptCalls = 0;
    for (int i = 0; i < 2; ++i) {
        int width = 0;
        int height = 0;
        int channels = 0;
        unsigned char* pixels =
            qen::util::readRawImageFromBuffer(bytesOf(file), int(file.size()), width, height, channels);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, 2048);
        qen::util::freeRawImage(pixels);
    }
    EXPECT_EQ(g_malloptCalls, 0);
}

TEST_F(UtilLodePNGTest, LimitsAreASetting) {
    const RawImageLimits defaults = qen::util::getRawImageLimits();
    EXPECT_EQ(defaults.maxWidth, 16384u);
    EXPECT_EQ(defaults.maxHeight, 16384u);
    // 256 MiB is the limit that bites first for large squares: 8192 × 8192 × 4 bytes meets it
    // exactly, while 16384 × 16384 passes both side limits but would need 1 GiB.
    EXPECT_EQ(defaults.maxBytes, 256ull << 20);
    // Three different values, so that fields exchanged on the way in or out would be noticed.
    qen::util::setRawImageLimits({1, 2, 3});
    const RawImageLimits set = qen::util::getRawImageLimits();
    EXPECT_EQ(set.maxWidth, 1u);
    EXPECT_EQ(set.maxHeight, 2u);
    EXPECT_EQ(set.maxBytes, 3u);
}

} // namespace
