// kova::ImageDataItem: one block of an image's pixel memory, a whole channel, one volume or one slice
// (kovaImage.h keeps them). A root item stands alone and may own its memory; a view shares a part of
// its parent's memory and keeps the parent alive. On first request an item describes its memory to
// VTK as a vtkImageData that never copies it, handed out through at most one read and one write
// accessor.
//
// Sizes are 32-bit fields; a block whose bytes do not fit them, a view that would reach past its
// parent's block and more than eight dimensions are refused with a kova::Exception.
#pragma once

#include "core-kova/kovaCommon.h"
#include "core-kova/kovaImageDescriptor.h"
#include "core-kova/kovaPixelType.h"

#include <itkLightObject.h>

#include <memory>

class vtkImageData;

namespace kova {

class Image;
class ImageVtkReadAccessor;
class ImageVtkWriteAccessor;

class ImageDataItem : public itk::LightObject {
public:
    KOVA_CLASS_ITK_PARENT(ImageDataItem, itk::LightObject, "LightObject");

    // A view of `dimension` dimensions (sizes from the descriptor) at byte `offset` of the parent's
    // data, of the parent's pixel type. When `data` is given and differs from the view's data, its
    // bytes are copied into the view's place and, with `manageMemory`, the block is then freed with
    // array delete. The view itself never manages memory.
    ImageDataItem(const ImageDataItem& parent, const ImageDescriptor* descriptor, int timeStep,
                  unsigned int dimension, void* data = nullptr, bool manageMemory = false,
                  std::size_t offset = 0);
    // A root item of the descriptor's dimensions and its channel 0's pixel type. Without data it
    // allocates its bytes (not cleared) and manages them; with data it uses that memory in place and
    // frees it only when `manageMemory` is set.
    ImageDataItem(const ImageDescriptor* descriptor, int timeStep, void* data, bool manageMemory);
    // The same with an explicit pixel type, dimension and sizes.
    ImageDataItem(const PixelType& type, int timeStep, unsigned int dimension, const unsigned int* dimensions,
                  void* data, bool manageMemory);

    // Its own read and write accessor, made on first request (with the VTK image data).
    ImageVtkReadAccessor* GetVtkImageAccessor(itk::SmartPointer<const Image> image) const;
    ImageVtkWriteAccessor* GetVtkImageAccessor(itk::SmartPointer<Image> image);

    // Builds the VTK image data: the item's extent, origin 0 for volumes (half the size for slices),
    // the spacing of the image's stack for the item's time step, and scalars of the item's component
    // type over its memory in place. Nothing is built for 0 dimensions, an unknown component type or
    // a size beyond VTK's int extents.
    virtual void ConstructVtkImageData(itk::SmartPointer<const Image> image) const;
    // Tells the VTK image data, when there is one, that the pixels changed.
    virtual void Modified() const;

    void* GetData() const { return m_Data; }
    // Bytes: pixel size times the product of the sizes.
    unsigned int GetSize() const { return m_Size; }
    const ImageDataItem* GetParent() const { return m_Parent; }
    bool IsComplete() const { return m_IsComplete; }
    void SetComplete(bool complete) { m_IsComplete = complete; }
    bool GetManageMemory() const { return m_ManageMemory; }
    // Byte offset within the parent's data; 0 for root items.
    unsigned int GetOffset() const { return m_Offset; }
    const PixelType& GetPixelType() const { return *m_PixelType; }
    unsigned int GetDimension() const { return m_Dimension; }
    unsigned int GetDimension(unsigned int i) const { return i < m_Dimension ? m_Dimensions[i] : 1; }
    int GetTimeStep() const { return m_TimeStep; }

protected:
    ~ImageDataItem() override;

private:
    // Dimension and sizes, then the byte size they give.
    void SetShape(unsigned int dimension, const unsigned int* dimensions);
    void AdoptOrAllocate(void* data, bool manageMemory);

    unsigned char* m_Data = nullptr;
    std::unique_ptr<PixelType> m_PixelType;
    bool m_ManageMemory = false;
    mutable vtkImageData* m_VtkImageData = nullptr;
    mutable ImageVtkReadAccessor* m_ReadAccessor = nullptr;
    mutable ImageVtkWriteAccessor* m_WriteAccessor = nullptr;
    unsigned int m_Offset = 0;
    bool m_IsComplete = false;
    unsigned int m_Size = 0;
    itk::SmartPointer<const ImageDataItem> m_Parent;
    unsigned int m_Dimension = 0;
    unsigned int m_Dimensions[ImageDescriptor::MaximumDimensions] = {};
    int m_TimeStep = 0;
};

} // namespace kova
