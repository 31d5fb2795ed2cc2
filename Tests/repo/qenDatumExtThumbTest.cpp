// qen::DatumExtThumb: received pixels must be exactly width x height whole-byte pixels (sizes
// checked in 64 bits, positive, at most 16 MiB) or the record gives one warning and no
// thumbnail; accepted pixels are copied; a photo becomes a 64 x 64 thumbnail of its format;
// the record written back carries the sprite's rows.
#include "repo/qenDatumExtThumb.h"
#include "core/media/qenImage.h"
#include "core/rendering/qenSprite.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qen::DatumExtThumb;
using qen::Image;
using qen::IVec2;
using qen::Packet;
using qen::SmartPointer;

constexpr const char* Warning = "[WARNING] invalid datumextthumb packet\n";

SmartPointer<Packet> thumbRecord(int format, int width, int height, const std::vector<unsigned char>& data) {
    SmartPointer<Packet> packet(new Packet(qen::RepositoryProtocol::DatumExtThumb, -1));
    packet->setInteger("format", format);
    packet->setInteger("width", width);
    packet->setInteger("height", height);
    packet->setBuffer("data", data.data(), unsigned(data.size()), false);
    return qen::test::asReceived(*packet);
}

std::vector<unsigned char> patternOf(size_t length) {
    std::vector<unsigned char> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    return bytes;
}

TEST(DatumExtThumbTest, PixelsMustBeExactlyTheRecordsSize) {
    struct Row {
        const char* what;
        int format, width, height;
        size_t length;
        bool accepted;
    };
    const Row rows[] = {
        {"64 x 64 RGB", 203, 64, 64, 12288, true},
        {"one byte short", 203, 64, 64, 12287, false},
        {"one byte over", 203, 64, 64, 12289, false},
        {"luminance", 201, 8, 8, 64, true},
        {"RGBA", 204, 2, 3, 24, true},
        {"two doubles a pixel", 130, 2, 2, 64, true},
        {"undefined format, no pixels", 999, 4, 4, 0, false},
        {"undefined format, some pixels", 999, 4, 4, 16, false},
        // 12 bits a pixel: width x height bytes would not cover the chroma planes.
        {"YUV, one byte a pixel", 500, 8, 8, 64, false},
        {"YUV, its buffer size", 501, 8, 8, 96, false},
        {"no width", 203, 0, 5, 0, false},
        {"no size", 203, 0, 0, 0, false},
        {"negative sizes with a positive product", 203, -4, -4, 48, false},
        {"negative height", 201, 4, -4, 0, false},
        // 65536 x 65537 is 2^32 + 65536: 65536 when the product wraps around in 32 bits.
        {"product past 32 bits", 201, 65536, 65537, 65536, false},
        // A record member holds at most 16 MiB - 1 bytes.
        {"past 16 MiB", 201, 4097, 4096, (size_t(16) << 20) - 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<unsigned char> data = patternOf(row.length);
        SmartPointer<Packet> packet = thumbRecord(row.format, row.width, row.height, data);
        qen::test::LogCapture log;
        SmartPointer<DatumExtThumb> thumb = DatumExtThumb::createFromPacket(packet.get());
        if (!row.accepted) {
            EXPECT_EQ(thumb, nullptr);
            EXPECT_EQ(log.text(), Warning);
            continue;
        }
        EXPECT_EQ(log.text(), "");
        ASSERT_NE(thumb, nullptr);
        ASSERT_NE(thumb->sprite, nullptr);
        EXPECT_EQ(thumb->sprite->getSize(), IVec2<int>(row.width, row.height));
        EXPECT_EQ(thumb->sprite->getFormat(), row.format);
        // A copy: the pixels outlive the record.
        packet = nullptr;
        const unsigned char* pixels = thumb->sprite->getData();
        ASSERT_NE(pixels, nullptr);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), pixels));
    }
}

TEST(DatumExtThumbTest, WrittenRecordCarriesTheSpritesRows) {
    const std::vector<unsigned char> data = patternOf(5 * 3 * 4);
    SmartPointer<DatumExtThumb> thumb = DatumExtThumb::createFromPacket(thumbRecord(204, 5, 3, data).get());
    ASSERT_NE(thumb, nullptr);
    SmartPointer<Packet> written = thumb->serialize();
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->getScheme(), qen::RepositoryProtocol::DatumExtThumb);
    EXPECT_EQ(written->getInteger("format"), 204);
    EXPECT_EQ(written->getInteger("width"), 5);
    EXPECT_EQ(written->getInteger("height"), 3);
    const qen::ConstByteSpan bytes = written->getBuffer("data");
    EXPECT_EQ(std::vector<unsigned char>(bytes.data, bytes.data + bytes.length), data);

    thumb->sprite = nullptr;
    EXPECT_EQ(thumb->serialize(), nullptr);
}

// The record the item's store write composes views the sprite's pixels where they lie; it is
// otherwise the record serialize writes, byte for byte.
TEST(DatumExtThumbTest, TheRecordViewingThePixelsIsTheWrittenRecord) {
    const struct { int width, height; } sizes[] = {{5, 3}, {1, 1}, {64, 64}, {7, 130}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const std::vector<unsigned char> data = patternOf(size_t(size.width) * size_t(size.height) * 4);
        SmartPointer<DatumExtThumb> thumb =
            DatumExtThumb::createFromPacket(thumbRecord(204, size.width, size.height, data).get());
        ASSERT_NE(thumb, nullptr);
        const SmartPointer<Packet> written = thumb->serialize();
        const SmartPointer<Packet> viewing = thumb->serializeViewingPixels();
        ASSERT_NE(viewing, nullptr);
        EXPECT_EQ(qen::test::payloadOf(*viewing), qen::test::payloadOf(*written));
        EXPECT_EQ(viewing->getBuffer("data").data, thumb->sprite->getData());
    }
    SmartPointer<DatumExtThumb> thumb =
        DatumExtThumb::createFromPacket(thumbRecord(204, 2, 2, patternOf(16)).get());
    ASSERT_NE(thumb, nullptr);
    thumb->sprite = nullptr;
    EXPECT_EQ(thumb->serializeViewingPixels(), nullptr);
}

// A member viewed reads as the member set from the same bytes; bytes that are not whole elements,
// no bytes and a fixed member are copied as setBuffer copies them.
TEST(DatumExtThumbTest, AViewedMemberReadsAsTheSameBytesSet) {
    qen::PacketScheme scheme("Test", nullptr, "Viewed", 1);
    scheme.add<uint32_t>("words", -1);
    scheme.add<uint32_t>("fixed", 4);
    const std::vector<unsigned char> bytes = patternOf(16);
    const struct Case {
        const char* member;
        unsigned length;
        bool viewed;
    } cases[] = {
        {"words", 16, true}, {"words", 4, true},  {"words", 6, false},
        {"words", 0, false}, {"fixed", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + std::to_string(c.length));
        const qen::PacketScheme::Element& member = *scheme.findElement(c.member);
        SmartPointer<Packet> set(new Packet(&scheme, -1)), viewing(new Packet(&scheme, -1));
        set->setBuffer(member, bytes.data(), c.length, false);
        viewing->viewBuffer(member, bytes.data(), c.length);
        EXPECT_EQ(qen::test::payloadOf(*viewing), qen::test::payloadOf(*set));
        EXPECT_EQ(viewing->getBuffer(c.member).data == bytes.data(), c.viewed);
    }
}

class DatumExtThumbPhotoTest : public qen::test::SystemTest {};

TEST_F(DatumExtThumbPhotoTest, PhotoIsScaledToSixtyFourSquareInItsFormat) {
    struct Row {
        int format;
        IVec2<int> size;
    };
    for (const Row& row :
         {Row{203, {200, 100}}, Row{204, {16, 16}}, Row{203, {64, 64}}, Row{201, {3, 500}}}) {
        SCOPED_TRACE(testing::Message() << row.format << " " << row.size.x << "x" << row.size.y);
        Image photo(row.format, row.size);
        const int pixelBytes = qen::util::getFormatSizeBits(row.format) / 8;
        // One colour everywhere: whatever the filter, every thumbnail pixel is that colour.
        for (int i = 0; i < photo.m_planeBytes[0]; ++i)
            photo.m_planeData[0][i] = static_cast<unsigned char>(40 + 30 * (i % pixelBytes));

        SmartPointer<DatumExtThumb> thumb = DatumExtThumb::createFromQenImage(nullptr, &photo);
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->sprite->getSize(), IVec2<int>(64, 64));
        EXPECT_EQ(thumb->sprite->getFormat(), row.format);
        const unsigned char* pixels = thumb->sprite->getData();
        int wrong = 0;
        for (int i = 0; i < 64 * 64 * pixelBytes; ++i)
            wrong += pixels[i] != 40 + 30 * (i % pixelBytes);
        EXPECT_EQ(wrong, 0);
        // The photo itself is untouched.
        EXPECT_EQ(photo.m_planeSize[0], row.size);

        // Its record reads back to the same pixels.
        SmartPointer<Packet> written = thumb->serialize();
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(written->getBuffer("data").length, unsigned(64 * 64 * pixelBytes));
        SmartPointer<DatumExtThumb> back =
            DatumExtThumb::createFromPacket(qen::test::asReceived(*written).get());
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(std::equal(pixels, pixels + 64 * 64 * pixelBytes, back->sprite->getData()));
    }
}

TEST_F(DatumExtThumbPhotoTest, NoThumbnailWithoutPixelsToScale) {
    EXPECT_EQ(DatumExtThumb::createFromQenImage(nullptr, nullptr), nullptr);
    Image empty;
    qen::test::LogCapture log;
    EXPECT_EQ(DatumExtThumb::createFromQenImage(nullptr, &empty), nullptr);
}

} // namespace
