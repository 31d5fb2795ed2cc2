// kova::ChannelDescriptor: a channel's pixel type and pixel count.
#include "core-kova/kovaChannelDescriptor.h"

namespace kova {

ChannelDescriptor::ChannelDescriptor(const PixelType& type, unsigned int numberOfPixels, bool)
    : m_PixelType(type)
    , m_Size(numberOfPixels) {}

} // namespace kova
