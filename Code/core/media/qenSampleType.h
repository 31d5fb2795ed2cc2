// qen::SampleType: the C++ type of one pixel of an element-format plane (codes 101 to 170: ten
// element types, one to four interleaved channels) and the switch that hands that type to a
// per-pixel template. Resizing and rotation pick their template instances through it.
#pragma once

#include "core/types/qenFormat.h"
#include "core/types/qenMath.h"

#include <cstdint>

namespace qen {

// Element type and channel count of a sample type: a bare element is one channel, the value
// vectors of qenMath.h are two to four.
template <class T>
struct SampleType {
    using Element = T;
    static constexpr int Channels = 1;
};
template <class E>
struct SampleType<Vector2<E>> {
    using Element = E;
    static constexpr int Channels = 2;
};
template <class E>
struct SampleType<Vector3<E>> {
    using Element = E;
    static constexpr int Channels = 3;
};
template <class E>
struct SampleType<Vector4<E>> {
    using Element = E;
    static constexpr int Channels = 4;
};

namespace detail {
template <class E, class Visitor>
bool visitChannels(int channels, Visitor& visitor) {
    switch (channels) {
    case 1:
        visitor.template operator()<E>();
        return true;
    case 2:
        visitor.template operator()<Vector2<E>>();
        return true;
    case 3:
        visitor.template operator()<Vector3<E>>();
        return true;
    case 4:
        visitor.template operator()<Vector4<E>>();
        return true;
    default:
        return false;
    }
}
} // namespace detail

// Calls visitor.template operator()<T>() with the sample type of an element format, 100 +
// element (1 to 10) + 20 x (channels - 1); false, calling nothing, for any other code.
template <class Visitor>
bool visitElementFormat(FormatID format, Visitor&& visitor) {
    if (format < 101 || format > 170)
        return false;
    const int channels = (format - 101) / 20 + 1;
    switch ((format - 101) % 20 + 1) {
    case 1:
        return detail::visitChannels<int8_t>(channels, visitor);
    case 2:
        return detail::visitChannels<uint8_t>(channels, visitor);
    case 3:
        return detail::visitChannels<int16_t>(channels, visitor);
    case 4:
        return detail::visitChannels<uint16_t>(channels, visitor);
    case 5:
        return detail::visitChannels<int32_t>(channels, visitor);
    case 6:
        return detail::visitChannels<uint32_t>(channels, visitor);
    case 7:
        return detail::visitChannels<int64_t>(channels, visitor);
    case 8:
        return detail::visitChannels<uint64_t>(channels, visitor);
    case 9:
        return detail::visitChannels<float>(channels, visitor);
    case 10:
        return detail::visitChannels<double>(channels, visitor);
    default:
        return false;
    }
}

} // namespace qen
