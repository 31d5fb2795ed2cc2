// qen::DatumExtThumb: a data item's thumbnail, held as a sprite that the inbox draws, read from
// and written to the record "DatumExtThumb" of the repository protocol (qenRepositoryProtocol.h),
// or made from a photo the user adds.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenObject.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class Buffer;
class Datum;
class Image;
class Packet;
class Sprite;

class DatumExtThumb : public Object {
    QEN_OBJECT(DatumExtThumb)

public:
    // Side of the square thumbnail made from a photo.
    static constexpr int Side = 64;
    // The most pixel bytes a thumbnail record may carry.
    static constexpr uint64_t MaximumDataBytes = 16u << 20;

    ~DatumExtThumb() override;

    // A new thumbnail of the image scaled to exactly Side x Side in its own format, whatever
    // its aspect ratio; null when the image cannot be scaled. The item is not used.
    static SmartPointer<DatumExtThumb> createFromQenImage(Datum* item, Image* image);
    // A new thumbnail holding a copy of the record's pixels, or null: silently when the packet
    // does not fit the "DatumExtThumb" scheme, with the warning "invalid datumextthumb packet"
    // when its data are not exactly width x height pixels of whole bytes (positive sizes, at
    // most MaximumDataBytes).
    static SmartPointer<DatumExtThumb> createFromPacket(Packet* packet);
    // The same with the pixels given apart, in place of the packet's "data" member (a reader of
    // the local store that viewed them where they lie instead of copying them into the packet).
    static SmartPointer<DatumExtThumb> createFromPacket(Packet* packet, ConstByteSpan pixels);
    // The same taking the pixels over as the sprite's own, without a copy (a reader of the local
    // store that copied them once out of the database); refused as the others refuse.
    static SmartPointer<DatumExtThumb> createFromPacket(Packet* packet, Buffer&& pixels);
    // The record's "data" member, found once, for a reader that views the pixels apart.
    static const PacketScheme::Element& pixelsMember();
    // A new record of the "DatumExtThumb" scheme with the sprite's format, size and pixel rows
    // packed back to back; null when the sprite has no pixels of whole bytes.
    SmartPointer<Packet> serialize() const;
    // The same record viewing the sprite's pixels instead of copying them: it must be read while
    // the sprite and its pixels stay as they are (the item's write to its store composes it into
    // rows and drops it).
    SmartPointer<Packet> serializeViewingPixels() const;

    // Never null in a thumbnail that a creating operation returned.
    SmartPointer<Sprite> sprite;

private:
    explicit DatumExtThumb(SmartPointer<Sprite> sprite);
    SmartPointer<Packet> serialize(bool viewPixels) const;
};

} // namespace qen
