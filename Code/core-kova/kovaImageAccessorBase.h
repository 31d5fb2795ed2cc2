// kova::ImageAccessorBase: the base of the objects through which a consumer reaches the memory of one
// data item of an image (kovaImageDataItem.h). The toolkit uses only the VTK accessors
// (kovaImageVtkReadAccessor.h, kovaImageVtkWriteAccessor.h), which every image lists while they live.
//
// An accessor keeps a plain pointer to its image. When the image releases its items (Initialize,
// Clear, destruction) it detaches every accessor still listed, so an accessor whose item outlives
// that moment never touches the image again.
#pragma once

#include <itkSmartPointer.h>

namespace kova {

class Image;
class ImageDataItem;

class ImageAccessorBase {
public:
    virtual ~ImageAccessorBase();
    ImageAccessorBase(const ImageAccessorBase&) = delete;
    ImageAccessorBase& operator=(const ImageAccessorBase&) = delete;

    // The image, or null once detached or when none was given.
    virtual const Image* GetImage() const = 0;

protected:
    // For an image that is not initialised: without a source this throws a kova::Exception
    // "ImageAccessor: No image source is defined"; otherwise the source's information is brought up
    // to date under the image's read-write lock (unless the source is updating). The item and the
    // option flags are not looked at.
    ImageAccessorBase(itk::SmartPointer<const Image> image, const ImageDataItem* item, int optionFlags);

    // The image's list of live VTK accessors.
    static void Register(const Image* image, ImageAccessorBase* accessor);
    static void Unregister(const Image* image, ImageAccessorBase* accessor);

private:
    friend class Image;
    // Called by the image, under its accessors lock, when it stops listing this accessor.
    virtual void DetachImage() = 0;
};

} // namespace kova
