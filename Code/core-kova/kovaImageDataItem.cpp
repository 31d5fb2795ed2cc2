// kova::ImageDataItem: root items and views over pixel memory, and the vtkImageData that describes an
// item's memory in place.
#include "core-kova/kovaImageDataItem.h"

#include "core-kova/kovaException.h"
#include "core-kova/kovaImage.h"
#include "core-kova/kovaImageVtkReadAccessor.h"
#include "core-kova/kovaImageVtkWriteAccessor.h"
#include "core-kova/kovaMemoryUtilities.h"
#include "core-kova/kovaSlicedGeometry3D.h"

#include <vtkCharArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkLongArray.h>
#include <vtkPointData.h>
#include <vtkShortArray.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnsignedIntArray.h>
#include <vtkUnsignedLongArray.h>
#include <vtkUnsignedShortArray.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace kova {

namespace {

// Sets up blocks of pixel memory and describes them to VTK without copying. Each constructor fixes
// the shape first, because the byte size it yields drives the bounds check of a view and the
// allocation of a root item. The first request for an accessor builds the vtkImageData, which the
// read and write accessors then share and later requests reuse. The VTK side only borrows the
// pixels: a root item frees them at destruction if it manages them, while a view relies on the
// reference it holds to its parent.
vtkDataArray* NewScalarArray(int componentType) {
    switch (componentType) {
    case ComponentType::Char:
        return vtkCharArray::New();
    case ComponentType::UnsignedChar:
        return vtkUnsignedCharArray::New();
    case ComponentType::Short:
        return vtkShortArray::New();
    case ComponentType::UnsignedShort:
        return vtkUnsignedShortArray::New();
    case ComponentType::Int:
        return vtkIntArray::New();
    case ComponentType::UnsignedInt:
        return vtkUnsignedIntArray::New();
    case ComponentType::Long:
        return vtkLongArray::New();
    case ComponentType::UnsignedLong:
        return vtkUnsignedLongArray::New();
    case ComponentType::Float:
        return vtkFloatArray::New();
    case ComponentType::Double:
        return vtkDoubleArray::New();
    // Null makes ConstructVtkImageData discard its partly built image, leaving the item without
    // one.
    default:
        return nullptr;
    }
}

} // namespace

ImageDataItem::ImageDataItem(const ImageDataItem& parent, const ImageDescriptor* descriptor, int timeStep,
                             unsigned int dimension, void* data, bool manageMemory, std::size_t offset)
    : m_PixelType(std::make_unique<PixelType>(parent.GetPixelType()))
    , m_Parent(&parent)
    , m_TimeStep(timeStep) {
    // Counted from 0: the first smart pointer that takes the item holds its only reference.
    m_ReferenceCount = 0;
    if (!descriptor)
        KOVA_THROW_EXCEPTION("A view needs the image's descriptor.");
    SetShape(dimension, descriptor->GetDimensions());
    // The offset is tested first so that the unsigned subtraction cannot wrap. With a parent of
    // 1000 bytes and an offset of 800, 200 bytes remain, so a view of 300 is refused.
    if (offset > parent.m_Size || m_Size > parent.m_Size - offset)
        KOVA_THROW_EXCEPTION("A view of " << m_Size << " bytes at " << offset << " reaches past its parent's "
                                          << parent.m_Size << " bytes.");
    // The cast loses nothing, since the offset is by now known to be at most the parent's 32-bit
    // size.
    m_Offset = static_cast<unsigned int>(offset);
    m_Data = parent.m_Data + offset;
    // Data that already lies at the view's place is neither copied nor freed, as it is the
    // parent's own memory. A separate block must hold at least m_Size bytes.
    if (data && data != m_Data) {
        std::memcpy(m_Data, data, m_Size);
        if (manageMemory)
            delete[] static_cast<unsigned char*>(data);
    }
}

ImageDataItem::ImageDataItem(const ImageDescriptor* descriptor, int timeStep, void* data, bool manageMemory)
    : m_TimeStep(timeStep) {
    m_ReferenceCount = 0;
    if (!descriptor)
        KOVA_THROW_EXCEPTION("A channel item needs the image's descriptor.");
    m_PixelType = std::make_unique<PixelType>(descriptor->GetChannelTypeById(0));
    SetShape(descriptor->GetNumberOfDimensions(), descriptor->GetDimensions());
    AdoptOrAllocate(data, manageMemory);
}

ImageDataItem::ImageDataItem(const PixelType& type, int timeStep, unsigned int dimension,
                             const unsigned int* dimensions, void* data, bool manageMemory)
    : m_PixelType(std::make_unique<PixelType>(type))
    , m_TimeStep(timeStep) {
    m_ReferenceCount = 0;
    if (dimension > 0 && !dimensions)
        KOVA_THROW_EXCEPTION("An item of " << dimension << " dimensions needs their sizes.");
    SetShape(dimension, dimensions);
    AdoptOrAllocate(data, manageMemory);
}

ImageDataItem::~ImageDataItem() {
    if (m_VtkImageData)
        m_VtkImageData->Delete();
    delete m_ReadAccessor;
    delete m_WriteAccessor;
    // Pixels go last, after the accessors and the item's reference to the VTK image. A view skips
    // this, and its parent reference is released only after this body has run.
    if (!m_Parent && m_ManageMemory)
        delete[] m_Data;
}

void ImageDataItem::SetShape(unsigned int dimension, const unsigned int* dimensions) {
    if (dimension > ImageDescriptor::MaximumDimensions)
        KOVA_THROW_EXCEPTION("An image data item has at most 8 dimensions, not " << dimension << ".");
    // Starting from the pixel size means that 0 dimensions describe a single pixel, and a size of
    // 0 gives 0 bytes. For 2-byte pixels, 2048 x 2048 x 512 comes to 2^32 bytes, one more than the
    // limit, and throws.
    std::uint64_t bytes = m_PixelType->GetSize();
    for (unsigned int i = 0; i < dimension; ++i) {
        m_Dimensions[i] = dimensions[i];
        // Each factor is below 2^32, so a product below 2^32 times one more factor cannot wrap.
        bytes *= dimensions[i];
        if (bytes > std::numeric_limits<unsigned int>::max())
            KOVA_THROW_EXCEPTION("An image data item's bytes exceed 32 bits.");
    }
    m_Dimension = dimension;
    m_Size = static_cast<unsigned int>(bytes);
}

void ImageDataItem::AdoptOrAllocate(void* data, bool manageMemory) {
    if (data) {
        m_Data = static_cast<unsigned char*>(data);
        m_ManageMemory = manageMemory;
        return;
    }
    m_Data = MemoryUtilities::AllocateElements<unsigned char>(m_Size, false);
    m_ManageMemory = true;
}

// The image matters only on the first request; later ones return the same accessor whatever image
// they pass. If no VTK image could be built, the accessor is constructed with a null one.
ImageVtkReadAccessor* ImageDataItem::GetVtkImageAccessor(itk::SmartPointer<const Image> image) const {
    if (!m_VtkImageData)
        ConstructVtkImageData(image);
    if (!m_ReadAccessor)
        m_ReadAccessor = new ImageVtkReadAccessor(image, this, m_VtkImageData);
    return m_ReadAccessor;
}

ImageVtkWriteAccessor* ImageDataItem::GetVtkImageAccessor(itk::SmartPointer<Image> image) {
    if (!m_VtkImageData)
        ConstructVtkImageData(image.GetPointer());
    if (!m_WriteAccessor)
        m_WriteAccessor = new ImageVtkWriteAccessor(image, this, m_VtkImageData);
    return m_WriteAccessor;
}

void ImageDataItem::ConstructVtkImageData(itk::SmartPointer<const Image> image) const {
    constexpr unsigned int vtkLimit = std::numeric_limits<int>::max();
    // Only the first three dimensions reach VTK, so larger sizes beyond them do not prevent the
    // build.
    const unsigned int shown = m_Dimension < 3 ? m_Dimension : 3;
    for (unsigned int i = 0; i < shown; ++i)
        if (m_Dimensions[i] > vtkLimit)
            return;
    vtkImageData* imageData = vtkImageData::New();
    vtkIdType elements = 0;
    if (m_Dimension >= 3) {
        imageData->SetDimensions(int(m_Dimensions[0]), int(m_Dimensions[1]), int(m_Dimensions[2]));
        imageData->SetOrigin(0, 0, 0);
        // The leading cast makes the product run in vtkIdType instead of unsigned int. An item of
        // 64 x 64 x 32 x 10 counts 131072 elements here, which is its first volume only.
        elements = vtkIdType(m_Dimensions[0]) * m_Dimensions[1] * m_Dimensions[2];
    } else if (m_Dimension == 2) {
        imageData->SetDimensions(int(m_Dimensions[0]), int(m_Dimensions[1]), 1);
        // The origin is computed in single precision, as the geometry is.
        imageData->SetOrigin(float(m_Dimensions[0]) * 0.5f, float(m_Dimensions[1]) * 0.5f, 0);
        elements = vtkIdType(m_Dimensions[0]) * m_Dimensions[1];
    } else if (m_Dimension == 1) {
        imageData->SetDimensions(int(m_Dimensions[0]), 1, 1);
        imageData->SetOrigin(float(m_Dimensions[0]) * 0.5f, 0, 0);
        elements = m_Dimensions[0];
    } else {
        imageData->Delete();
        return;
    }
    // A negative time step must not reach the cast, which would turn it into a huge index. Without
    // a sliced geometry, VTK's default spacing of 1 stays.
    if (m_TimeStep >= 0 && image) {
        if (const SlicedGeometry3D* sliced =
                image->GetSlicedGeometry(static_cast<unsigned int>(m_TimeStep))) {
            const Vector3D spacing = sliced->GetSpacing();
            imageData->SetSpacing(double(spacing[0]), double(spacing[1]), double(spacing[2]));
        }
    }
    vtkDataArray* scalars = NewScalarArray(m_PixelType->GetComponentType());
    if (!scalars) {
        imageData->Delete();
        return;
    }
    // The member is set only after the last early return, so a failed build leaves it null and a
    // later request tries again.
    m_VtkImageData = imageData;
    const unsigned int components = m_PixelType->GetNumberOfComponents();
    scalars->SetNumberOfComponents(int(components));
    // Save flag 1: the array uses the item's memory in place and never frees it.
    scalars->SetVoidArray(m_Data, elements * vtkIdType(components), 1);
    imageData->GetPointData()->SetScalars(scalars);
    // The point data holds its own reference by now, so this gives up only the local one.
    scalars->Delete();
}

// Writing through the raw pointer does not change VTK's modification time, so without this call a
// pipeline could keep showing old results. Only this item's VTK image is marked, not those of a
// parent or view over the same bytes.
void ImageDataItem::Modified() const {
    if (m_VtkImageData)
        m_VtkImageData->Modified();
}

} // namespace kova
