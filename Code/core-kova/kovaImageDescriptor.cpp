// kova::ImageDescriptor: dimensions and the channels added to them.
#include "core-kova/kovaImageDescriptor.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace kova {

// Keeps an image's dimension sizes and derives each channel's pixel count from them. Initialize
// has to come before AddNewChannel, because the count is the product of the sizes in use at that
// moment and is not recomputed when Initialize runs again. With no dimensions set the product is
// empty, so a channel gets 1 pixel. Descriptor, name and counter are added together, so one id
// serves both vectors.
ImageDescriptor::ImageDescriptor() {
    for (unsigned int& size : m_Dimensions)
        size = 1;
}

ImageDescriptor::~ImageDescriptor() = default;

void ImageDescriptor::Initialize(const unsigned int* sizes, unsigned int count) {
    if (count > MaximumDimensions)
        throw std::invalid_argument("An image descriptor holds at most 8 dimensions.");
    if (count > 0 && !sizes)
        throw std::invalid_argument("An image descriptor needs the sizes of its dimensions.");
    m_NumberOfDimensions = count;
    for (unsigned int i = 0; i < count; ++i)
        m_Dimensions[i] = sizes[i];
}

void ImageDescriptor::AddNewChannel(PixelType type, const char* name) {
    std::uint64_t pixels = 1;
    for (unsigned int i = 0; i < m_NumberOfDimensions; ++i) {
        pixels *= m_Dimensions[i];
        // Tested after each factor, while the product of two values below 2^32 still fits 64 bits.
        // Sizes 65536 × 65536 give 2^32, one above the limit, and throw even if a later size is 0.
        if (pixels > std::numeric_limits<unsigned int>::max())
            throw std::invalid_argument("The channel's pixel count exceeds 32 bits.");
    }
    std::string channelName = name ? std::string(name) : "Unnamed [" + type.GetPixelTypeAsString() + "]";
    m_ChannelDescriptors.emplace_back(type, static_cast<unsigned int>(pixels));
    m_ChannelNames.push_back(std::move(channelName));
    ++m_NumberOfChannels;
}

void ImageDescriptor::RequireChannel(unsigned int id) const {
    if (id >= m_NumberOfChannels)
        throw std::invalid_argument("The given id exceeds the number of active channel.");
}

ChannelDescriptor ImageDescriptor::GetChannelDescriptor(unsigned int id) const {
    RequireChannel(id);
    return m_ChannelDescriptors[id];
}

PixelType ImageDescriptor::GetChannelTypeById(unsigned int id) const {
    RequireChannel(id);
    return m_ChannelDescriptors[id].GetPixelType();
}

std::string ImageDescriptor::GetChannelName(unsigned int id) const {
    if (id >= m_ChannelNames.size())
        return "Out-of-range-access";
    return m_ChannelNames[id];
}

} // namespace kova
