// The header reference: both templates regenerated with GDCM's 8-bit IJG build and compared
// byte for byte, the choice of template and length, and the expansion's refusals (short input,
// unknown kinds, lengths beyond a template, destinations too small) without a byte written.
#include "repo/cubeJPEG/qenJPEGHeader.h"
#include "repo/cubeJPEG/qenCubeJPEGTestSupport.h"
#include "repo/cubeJPEG/qenJPEG8BitLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using qen::test::cubejpeg::Bytes;
using qen::test::cubejpeg::GuardedBuffer;
using qen::util::compressJPEGHeader;
using qen::util::decompressJPEGHeader;

namespace jpeg8 = qen::jpeg8;

// What the library writes by default for a width x height image, up to and including FF DA.
Bytes libraryHeader(int components, int width, int height) {
    jpeg8::jpeg_compress_struct info{};
    jpeg8::ErrorManager errors{};
    jpeg8::Destination destination{};
    EXPECT_TRUE(jpeg8::createCompress(info, errors));
    // One MiB is ample for the header and the flat image's scan data; the unused end is cut once
    // the written count is known.
    Bytes image(1 << 20);
    jpeg8::attachDestination(info, destination, image.data(), image.size());
    info.image_width = jpeg8::JDIMENSION(width);
    info.input_components = components;
    info.in_color_space = components == 3 ? jpeg8::JCS_RGB : jpeg8::JCS_GRAYSCALE;
    // The library picks component count, sampling and tables from in_color_space, so that field
    // has to be set before this call.
    jpeg8::jpeg_set_defaults(&info);
    const Bytes rows(size_t(width) * size_t(height) * size_t(components), 128);
    EXPECT_TRUE(jpeg8::compressRows(info, errors, rows.data(), jpeg8::JDIMENSION(height),
                                    size_t(width) * size_t(components), false, 0));
    jpeg8::jpeg_destroy_compress(&info);
    image.resize(destination.written);
    // Stops at the first FF DA and keeps both marker bytes, hence i + 2. Writing the bound as i +
    // 1 < size keeps an empty image from underflowing.
    for (size_t i = 0; i + 1 < image.size(); ++i)
        if (image[i] == 0xFF && image[i + 1] == 0xDA)
            return Bytes(image.begin(), image.begin() + std::ptrdiff_t(i + 2));
    return {};
}

// SOF0 stores height and width, so the templates match only at these sizes. The lengths add up
// from the segments: for RGB, SOI 2, APP0 18, two DQT 138, SOF0 19, four DHT 432 and FF DA 2 give
// 611; for grey, 2 + 18 + 69 + 13 + 216 + 2 give 320.
TEST(JPEGHeaderTest, TemplatesAreTheLibrarysDefaultHeaders) {
    EXPECT_EQ(libraryHeader(3, 64, 512),
              Bytes(qen::util::standardRGBHeaderTable, qen::util::standardRGBHeaderTable + 611));
    EXPECT_EQ(libraryHeader(1, 64, 32),
              Bytes(qen::util::standardGrayscaleHeaderTable, qen::util::standardGrayscaleHeaderTable + 320));
}

// Returns what the call wrote, cut to the returned size. A refusal gives an empty vector, which no
// expected row equals, as each has at least the four head bytes.
Bytes compressed(const Bytes& image, size_t room) {
    GuardedBuffer dst(room);
    const int size =
        compressJPEGHeader({dst.data(), uint32_t(dst.size())}, {image.data(), uint32_t(image.size())});
    EXPECT_TRUE(dst.guardsIntact());
    if (size < 0)
        return {};
    Bytes out = dst.contents();
    out.resize(size_t(size));
    return out;
}

TEST(JPEGHeaderTest, RefersToTheTemplateWithTheLongerPrefix) {
    const Bytes rgb(qen::util::standardRGBHeaderTable, qen::util::standardRGBHeaderTable + 611);
    const Bytes grey(qen::util::standardGrayscaleHeaderTable, qen::util::standardGrayscaleHeaderTable + 320);
    // Where keep ends inside the template, the tail's first byte has to differ from the template's
    // next byte, or the matched prefix would run past keep.
    const auto withTail = [](Bytes head, size_t keep, Bytes tail) {
        head.resize(keep);
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Expected bytes are the kind and the prefix length, both 16-bit little-endian, then the image
    // from the end of the prefix: 611 is 0x0263, stored as 63 02. In the 100-byte grey row the RGB
    // template matches only 90 bytes: 2 + 18 + 69 = 89, plus the FF that both have before DB and
    // C0 differ.
    const struct {
        const char* name;
        Bytes image;
        Bytes expected;
    } rows[] = {
        // SOI and APP0 are shared: equal prefixes give kind 1.
        {"equal prefixes", withTail(rgb, 20, {0xAB, 0xCD}), {1, 0, 20, 0, 0xAB, 0xCD}},
        {"rgb header and data", withTail(rgb, 611, {1, 2, 3}), {1, 0, 0x63, 0x02, 1, 2, 3}},
        {"grey header and data", withTail(grey, 320, {9}), {2, 0, 0x40, 0x01, 9}},
        // The grey template's SOF0 follows the first DQT, where the RGB one has its second.
        {"grey up to its frame", withTail(grey, 100, {0x00}), {2, 0, 100, 0, 0x00}},
        {"nothing shared", {0x12, 0x34}, {1, 0, 0, 0, 0x12, 0x34}},
        {"empty image", {}, {1, 0, 0, 0}},
        {"whole template only", rgb, {1, 0, 0x63, 0x02}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(compressed(row.image, row.expected.size()), row.expected) << row.name;
    // One byte short of room: -1 and nothing written.
    GuardedBuffer tight(5, 0x11);
    const Bytes image = withTail(rgb, 20, {0xAB, 0xCD});
    // The 20 shared bytes shrink to a 4-byte head and 2 bytes follow, so 6 are needed.
    EXPECT_EQ(compressJPEGHeader({tight.data(), 5}, {image.data(), uint32_t(image.size())}), -1);
    EXPECT_EQ(tight.contents(), Bytes(5, 0x11));
    EXPECT_TRUE(tight.guardsIntact());
}

TEST(JPEGHeaderTest, ExpandsOnlyWhatItCanHold) {
    const Bytes tail{0xDE, 0xAD, 0xBE, 0xEF};
    const auto stored = [&](int kind, int length) {
        Bytes bytes{uint8_t(kind), uint8_t(kind >> 8), uint8_t(length), uint8_t(length >> 8)};
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    for (int kind = 0; kind <= 3; ++kind) {
        // Pairs sit around each limit: 320 and 321 for kind 2, 611 and 612 for kind 1. 65535 is
        // the largest length the field holds.
        for (int length : {0, 1, 163, 320, 321, 611, 612, 700, 65535}) {
            const Bytes src = stored(kind, length);
            const int templateSize = kind == 1 ? 611 : kind == 2 ? 320 : 0;
            int expected = -1;
            // Kind 0 uses no template: the length is ignored and the four tail bytes come out
            // alone, even for 65535.
            if (kind == 0)
                expected = 4;
            else if (kind <= 2 && length <= templateSize)
                expected = length + 4;
            // With 1032 bytes, room never decides here: the longest accepted result is 611 + 4 =
            // 615.
            GuardedBuffer dst(1024 + src.size());
            const int size =
                decompressJPEGHeader({dst.data(), uint32_t(dst.size())}, {src.data(), uint32_t(src.size())});
            EXPECT_EQ(size, expected) << "kind " << kind << " length " << length;
            EXPECT_TRUE(dst.guardsIntact());
            if (size < 0)
                continue;
            const Bytes out = dst.contents();
            const unsigned char* table =
                kind == 1 ? qen::util::standardRGBHeaderTable : qen::util::standardGrayscaleHeaderTable;
            // A zero prefix for kind 0 makes the template comparison empty, so the table picked
            // above does not matter.
            const size_t prefix = kind == 0 ? 0 : size_t(length);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(prefix), table));
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.begin() + std::ptrdiff_t(prefix)));
            // One byte less room: refused, nothing written.
            GuardedBuffer tight(size_t(size) - 1, 0x11);
            EXPECT_EQ(decompressJPEGHeader({tight.data(), uint32_t(tight.size())},
                                           {src.data(), uint32_t(src.size())}),
                      -1);
            EXPECT_EQ(tight.contents(), Bytes(tight.size(), 0x11));
            EXPECT_TRUE(tight.guardsIntact());
        }
    }
    // Three bytes end inside the 16-bit length field, and the null source has no head at all.
    const Bytes three{1, 0, 0};
    GuardedBuffer dst(64);
    EXPECT_EQ(decompressJPEGHeader({dst.data(), 64}, {three.data(), 3}), -1);
    EXPECT_EQ(decompressJPEGHeader({dst.data(), 64}, {nullptr, 0}), -1);
}

} // namespace
