// kova::ImageVtkWriteAccessor: registration with the image for the accessor's lifetime.
#include "core-kova/kovaImageVtkWriteAccessor.h"

#include "core-kova/kovaImage.h"

namespace kova {

ImageVtkWriteAccessor::ImageVtkWriteAccessor(itk::SmartPointer<Image> image, const ImageDataItem* item,
                                             vtkImageData* imageData)
    : ImageAccessorBase(nullptr, item, 0)
    , m_Image(image.GetPointer())
    , m_VtkImageData(imageData) {
    Register(m_Image, this);
}

ImageVtkWriteAccessor::~ImageVtkWriteAccessor() {
    Unregister(m_Image, this);
}

} // namespace kova
