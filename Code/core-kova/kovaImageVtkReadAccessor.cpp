// kova::ImageVtkReadAccessor: registration with the image for the accessor's lifetime.
#include "core-kova/kovaImageVtkReadAccessor.h"

#include "core-kova/kovaImage.h"

namespace kova {

ImageVtkReadAccessor::ImageVtkReadAccessor(itk::SmartPointer<const Image> image, const ImageDataItem* item,
                                           const vtkImageData* imageData)
    : ImageAccessorBase(image, item, 0)
    , m_Image(image.GetPointer())
    , m_VtkImageData(imageData) {
    Register(m_Image, this);
}

ImageVtkReadAccessor::~ImageVtkReadAccessor() {
    Unregister(m_Image, this);
}

} // namespace kova
