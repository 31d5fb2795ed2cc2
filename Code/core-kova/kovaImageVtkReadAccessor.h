// kova::ImageVtkReadAccessor: const access to one data item's vtkImageData (kovaImageDataItem.h makes
// at most one per item and deletes it with the item). Listed with its image while it lives.
#pragma once

#include "core-kova/kovaImageAccessorBase.h"

class vtkImageData;

namespace kova {

class ImageVtkReadAccessor : public ImageAccessorBase {
public:
    // The base check applies to `image` (see kovaImageAccessorBase.h); the data is not owned.
    ImageVtkReadAccessor(itk::SmartPointer<const Image> image, const ImageDataItem* item,
                         const vtkImageData* imageData);
    ~ImageVtkReadAccessor() override;

    const Image* GetImage() const override { return m_Image; }
    // Exactly the pointer given at construction, null included.
    const vtkImageData* GetVtkImageData() const { return m_VtkImageData; }

private:
    void DetachImage() override { m_Image = nullptr; }

    const Image* m_Image;
    const vtkImageData* m_VtkImageData;
};

} // namespace kova
