// kova::ImageVtkWriteAccessor: non-const access to one data item's vtkImageData (kovaImageDataItem.h
// makes at most one per item and deletes it with the item). Unlike the read accessor it makes no
// check of the image. Listed with its image while it lives.
#pragma once

#include "core-kova/kovaImageAccessorBase.h"

class vtkImageData;

namespace kova {

class ImageVtkWriteAccessor : public ImageAccessorBase {
public:
    ImageVtkWriteAccessor(itk::SmartPointer<Image> image, const ImageDataItem* item, vtkImageData* imageData);
    ~ImageVtkWriteAccessor() override;

    Image* GetImage() const override { return m_Image; }
    // Exactly the pointer given at construction, null included.
    vtkImageData* GetVtkImageData() const { return m_VtkImageData; }

private:
    void DetachImage() override { m_Image = nullptr; }

    Image* m_Image;
    vtkImageData* m_VtkImageData;
};

} // namespace kova
