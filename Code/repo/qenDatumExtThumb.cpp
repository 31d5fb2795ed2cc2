// qen::DatumExtThumb: the pixel-size check of received thumbnails, the record writer and the
// thumbnail of a photo.
#include "repo/qenDatumExtThumb.h"
#include "core/media/qenImage.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenLogging.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordMembers.h"
#include "repo/qenRepositoryProtocol.h"

namespace qen {

namespace {

// Bytes of one pixel of the format, or 0 when its pixels are not whole bytes (undefined
// formats, fewer than 8 bits, the 12-bit YUV layouts whose planes a plain size cannot cover).
uint64_t wholeBytesPerPixel(FormatID format) {
    const int bits = util::getFormatSizeBits(format);
    return bits >= 8 && bits % 8 == 0 ? uint64_t(bits / 8) : 0;
}

} // namespace

DatumExtThumb::DatumExtThumb(SmartPointer<Sprite> sprite)
    : sprite(std::move(sprite)) {}

DatumExtThumb::~DatumExtThumb() = default;

SmartPointer<DatumExtThumb> DatumExtThumb::createFromQenImage(Datum*, Image* image) {
    if (!image)
        return nullptr;
    Image scaled(image->getImageFormat(), {Side, Side});
    if (!scaled.resizeFrom(*image))
        return nullptr;
    return SmartPointer<DatumExtThumb>(new DatumExtThumb(Sprite::createFromImageSwap(scaled)));
}

namespace {

// The record's members, found once, for its reader, its writer and loading's view of the pixels.
struct ThumbMembers {
    static const PacketScheme::Element& find(const char* name) {
        return RecordMembers::find(RepositoryProtocol::DatumExtThumb, name);
    }
    const PacketScheme::Element& format = find("format");
    const PacketScheme::Element& width = find("width");
    const PacketScheme::Element& height = find("height");
    const PacketScheme::Element& data = find("data");
};

const ThumbMembers& thumbMembers() {
    static const ThumbMembers members;
    return members;
}

} // namespace

const PacketScheme::Element& DatumExtThumb::pixelsMember() {
    return thumbMembers().data;
}

SmartPointer<DatumExtThumb> DatumExtThumb::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtThumb))
        return nullptr;
    unsigned length = 0;
    const unsigned char* data = packet->getBuffer(thumbMembers().data, length);
    return createFromPacket(packet, ConstByteSpan{data, length});
}

namespace {

// The record's format and size when its pixels, of that many bytes, are exactly width x height
// pixels of whole bytes (positive sizes, at most MaximumDataBytes); false, with the warning,
// otherwise.
struct ThumbLayout {
    FormatID format = 0;
    int width = 0;
    int height = 0;
};
bool thumbLayout(Packet* packet, uint64_t pixelLength, ThumbLayout& layout) {
    const ThumbMembers& m = thumbMembers();
    const FormatID format = FormatID(packet->getInteger(m.format));
    const int64_t width = packet->getInteger(m.width);
    const int64_t height = packet->getInteger(m.height);
    // All in 64 bits: width and height come from outside and their product must not wrap
    // around to the data's length.
    const uint64_t pixelBytes = wholeBytesPerPixel(format);
    const uint64_t expected = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) * pixelBytes : 0;
    if (!expected || expected > DatumExtThumb::MaximumDataBytes || expected != pixelLength) {
        QEN_LOG_WARNING << "invalid datumextthumb packet";
        return false;
    }
    layout = {format, int(width), int(height)};
    return true;
}

} // namespace

SmartPointer<DatumExtThumb> DatumExtThumb::createFromPacket(Packet* packet, ConstByteSpan pixels) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtThumb))
        return nullptr;
    ThumbLayout layout;
    if (!thumbLayout(packet, pixels.length, layout))
        return nullptr;
    return SmartPointer<DatumExtThumb>(new DatumExtThumb(
        Sprite::createFromExternal(layout.width, layout.height, layout.format, pixels.data)));
}

SmartPointer<DatumExtThumb> DatumExtThumb::createFromPacket(Packet* packet, Buffer&& pixels) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtThumb))
        return nullptr;
    ThumbLayout layout;
    if (!thumbLayout(packet, pixels.length(), layout))
        return nullptr;
    // Whole-byte pixels lie in one plane or in planes back to back, as the image lays them out
    // over its buffer: the bytes are the image's buffer as they are.
    Image image;
    image.m_buffer = std::move(pixels);
    image.update(layout.format, IVec2<int>(layout.width, layout.height), image.m_buffer.data());
    return SmartPointer<DatumExtThumb>(new DatumExtThumb(Sprite::createFromImageSwap(image)));
}

SmartPointer<Packet> DatumExtThumb::serialize() const {
    return serialize(false);
}

SmartPointer<Packet> DatumExtThumb::serializeViewingPixels() const {
    return serialize(true);
}

SmartPointer<Packet> DatumExtThumb::serialize(bool viewPixels) const {
    if (!sprite)
        return nullptr;
    const FormatID format = sprite->getFormat();
    const IVec2<int> size = sprite->getSize();
    const unsigned char* data = sprite->getData();
    const uint64_t bytes =
        uint64_t(size.x > 0 ? size.x : 0) * uint64_t(size.y > 0 ? size.y : 0) * wholeBytesPerPixel(format);
    if (!data || !bytes || bytes > MaximumDataBytes)
        return nullptr;
    const ThumbMembers& m = thumbMembers();
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtThumb, -1));
    RecordMembers::setInteger(*packet, m.format, format);
    RecordMembers::setInteger(*packet, m.width, size.x);
    RecordMembers::setInteger(*packet, m.height, size.y);
    if (viewPixels && RecordMembers::found(m.data))
        packet->viewBuffer(m.data, data, unsigned(bytes));
    else
        RecordMembers::setBuffer(*packet, m.data, data, unsigned(bytes), false);
    return packet;
}

} // namespace qen
