// kova::ChannelDescriptor: one channel of an image as its descriptor (kovaImageDescriptor.h) records
// it, the pixel type of every pixel and the number of pixels. The name and data fields exist for the
// record's shape; nothing fills them (channel names live in the image descriptor).
#pragma once

#include "core-kova/kovaPixelType.h"

#include <string>

namespace kova {

class ChannelDescriptor {
public:
    // `allocate` has no effect: a channel descriptor never owns pixels.
    ChannelDescriptor(const PixelType& type, unsigned int numberOfPixels, bool allocate = false);

    const std::string& GetName() const { return m_Name; }
    const PixelType& GetPixelType() const { return m_PixelType; }
    // Pixels, not bytes: the product of the image's dimension sizes.
    unsigned int GetSize() const { return m_Size; }
    unsigned char* GetData() const { return m_Data; }

private:
    std::string m_Name;
    PixelType m_PixelType;
    unsigned int m_Size;
    unsigned char* m_Data = nullptr;
};

} // namespace kova
