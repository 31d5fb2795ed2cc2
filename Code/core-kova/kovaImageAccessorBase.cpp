// kova::ImageAccessorBase: the check of an image without pixels and the registration of accessors
// with their image.
#include "core-kova/kovaImageAccessorBase.h"

#include "core-kova/kovaException.h"
#include "core-kova/kovaImage.h"

#include <itkProcessObject.h>

namespace kova {

// Brings an uninitialised image's information up to date through its source while an accessor is
// being constructed, and keeps the image's list of accessors under a second lock, separate from
// the one held during that update; a null image makes all of this a no-op.
ImageAccessorBase::ImageAccessorBase(itk::SmartPointer<const Image> image, const ImageDataItem*, int) {
    if (!image || image->IsInitialized())
        return;
    itk::ProcessObject::Pointer source = image->GetSource();
    if (!source)
        KOVA_THROW_EXCEPTION("ImageAccessor: No image source is defined");
    std::lock_guard<std::mutex> lock(image->m_ReadWriteLock);
    if (!IsSourceUpdating(source))
        source->UpdateOutputInformation();
}

ImageAccessorBase::~ImageAccessorBase() = default;

void ImageAccessorBase::Register(const Image* image, ImageAccessorBase* accessor) {
    if (!image)
        return;
    std::lock_guard<std::mutex> lock(image->m_VtkAccessorsLock);
    image->m_VtkAccessors.push_back(accessor);
}

void ImageAccessorBase::Unregister(const Image* image, ImageAccessorBase* accessor) {
    if (!image)
        return;
    std::lock_guard<std::mutex> lock(image->m_VtkAccessorsLock);
    auto& accessors = image->m_VtkAccessors;
    for (auto it = accessors.begin(); it != accessors.end(); ++it)
        if (*it == accessor) {
            // Erasing invalidates the iterator, so the search ends here. Each call removes one
            // entry, so an accessor registered twice must be unregistered twice.
            accessors.erase(it);
            return;
        }
}

} // namespace kova
