// The colour conversions: channel arithmetic in single precision, then the low byte of the
// resulting integer (taken modulo 256, so out-of-range and negative channels wrap as integer
// arithmetic would and never overflow a conversion).
#include "core/rendering/qenColorUtil.h"

#include <cmath>

namespace qen::util {

namespace {

// The low byte of the integer value v; 0 for a NaN or an infinity.
uint32_t lowByte(float v) {
    if (!std::isfinite(v))
        return 0;
    double byte = std::fmod(double(v), 256.0);
    if (byte < 0)
        byte += 256.0;
    return uint32_t(byte) & 0xFFu;
}

uint32_t escapeChannel(float channel) {
    return lowByte(std::trunc(channel * 255.0f + 0.5f));
}

uint32_t packedChannel(float channel) {
    return lowByte(std::round(channel * 255.0f));
}

} // namespace

String color2escape(const Float4& c) {
    return String::format("{color:%02x%02x%02x%02x}", escapeChannel(c.x), escapeChannel(c.y),
                          escapeChannel(c.z), escapeChannel(c.w));
}

uint32_t color2uint(const Float4& c) {
    return packedChannel(c.x) | packedChannel(c.y) << 8 | packedChannel(c.z) << 16 | packedChannel(c.w) << 24;
}

String escapeMarkup(const String& text) {
    return text.utf8_fix().utf8_escape_controlcode();
}

} // namespace qen::util
