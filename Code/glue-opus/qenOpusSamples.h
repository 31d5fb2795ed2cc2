// The sample layout that the Opus pair hands to libopus: interleaved signed 16-bit samples, two
// channels for format 123 and one for any other.
#pragma once

#include "core/types/qenFormat.h"

namespace qen::opus {

inline constexpr FormatID StereoFormat = 123;

inline int channelsOf(FormatID format) {
    return format == StereoFormat ? 2 : 1;
}

// Bytes of one sample frame as libopus reads and writes it; the codecs size their buffers with
// this, whatever the format's own size, so libopus never runs past them.
inline unsigned bytesPerFrameOf(FormatID format) {
    return unsigned(channelsOf(format)) * 2;
}

} // namespace qen::opus
