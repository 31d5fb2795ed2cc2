// Helpers that declare the kinds of member the protocols share: a text, a byte blob (such as the
// bytes of a qen::Item), plain bytes, and the members of a video frame. The protocols' scheme
// constructors call them.
#pragma once

#include "core/types/qenFormat.h"
#include "core/types/qenPacketScheme.h"

#include <cstdint>

namespace qen::protocol {

// One NUL-terminated UTF-8 string, or a string list where the message says so.
inline PacketScheme::Element* addText(PacketScheme& scheme, const char* name,
                                      uint32_t maximum = PacketScheme::MaximumCount) {
    PacketScheme::Element* element = scheme.add<char>(name, -1);
    element->typeClass = PacketScheme::ClassText;
    element->maximum = maximum;
    return element;
}

// A byte blob, such as the bytes of one qen::Item.
inline PacketScheme::Element* addBlob(PacketScheme& scheme, const char* name,
                                      uint32_t maximum = PacketScheme::MaximumCount) {
    PacketScheme::Element* element = scheme.add<unsigned char>(name, -1);
    element->typeClass = PacketScheme::ClassBlob;
    element->maximum = maximum;
    return element;
}

// Plain bytes of the integer class: a big number, a digest or an encoded frame.
inline PacketScheme::Element* addBytes(PacketScheme& scheme, const char* name) {
    return scheme.add<unsigned char>(name, -1);
}

// A video frame as the stream and the rendering session send it, after any members of their own.
inline void addFrameMembers(PacketScheme& scheme) {
    scheme.add<uint32_t>("frameCount", 1);
    scheme.add<FormatID>("frameCodec", 1);
    scheme.add<uint32_t>("frameDuration", 1);
    scheme.add<uint32_t>("frameWidth", 1);
    scheme.add<uint32_t>("frameHeight", 1);
    scheme.add<uint64_t>("frameTimestamp", 1);
    addBytes(scheme, "frameData");
}

} // namespace qen::protocol
