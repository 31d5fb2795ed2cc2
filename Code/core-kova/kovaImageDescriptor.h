// kova::ImageDescriptor: what an image holds before any pixel memory exists: its number of dimensions,
// the size of each (at most eight) and, per channel, a channel descriptor and a name. The image
// (kovaImage.h) makes a new one on every initialisation and reads pixel types from it whenever it
// computes a byte size.
#pragma once

#include "core-kova/kovaChannelDescriptor.h"
#include "core-kova/kovaCommon.h"

#include <itkObject.h>

#include <string>
#include <vector>

namespace kova {

class ImageDescriptor : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(ImageDescriptor, itk::Object, "Object");
    itkFactorylessNewMacro(Self);

    static constexpr unsigned int MaximumDimensions = 8;

    // Copies sizes[0 .. count − 1]; the sizes beyond keep their values. More than eight dimensions,
    // or no sizes for a positive count, throw std::invalid_argument and change nothing.
    void Initialize(const unsigned int* sizes, unsigned int count);
    // Appends a channel of the product of the dimension sizes in pixels, named `name` or, without one,
    // "Unnamed [<pixel type name>]". A pixel count beyond 32 bits throws std::invalid_argument.
    void AddNewChannel(PixelType type, const char* name = nullptr);

    // An id not below the number of channels throws std::invalid_argument.
    ChannelDescriptor GetChannelDescriptor(unsigned int id) const;
    PixelType GetChannelTypeById(unsigned int id) const;
    // "Out-of-range-access" for an id not below the number of names.
    std::string GetChannelName(unsigned int id) const;

    unsigned int GetNumberOfChannels() const { return m_NumberOfChannels; }
    unsigned int GetNumberOfDimensions() const { return m_NumberOfDimensions; }
    // The eight dimension sizes.
    const unsigned int* GetDimensions() const { return m_Dimensions; }

protected:
    ImageDescriptor();
    ~ImageDescriptor() override;

private:
    // Throws for an id that names no channel.
    void RequireChannel(unsigned int id) const;

    std::vector<ChannelDescriptor> m_ChannelDescriptors;
    std::vector<std::string> m_ChannelNames;
    unsigned int m_NumberOfChannels = 0;
    unsigned int m_NumberOfDimensions = 0;
    unsigned int m_Dimensions[MaximumDimensions];
};

} // namespace kova
