// kova::ImageAccessorBase and the VTK read and write accessors: the image lists every live accessor
// and forgets them when its items go, two items' accessors are listed apart, the stored image data
// is handed back as given, an image without pixels or source refuses a read accessor (which is then
// not listed), a source is asked for its information instead, and an accessor that outlives its
// image touches nothing.
#include "core-kova/kovaException.h"
#include "core-kova/kovaImage.h"
#include "core-kova/kovaImageVtkReadAccessor.h"
#include "core-kova/kovaImageVtkWriteAccessor.h"
#include "kovaGeometryTesting.h"
#include "kovaImageTesting.h"

#include <gtest/gtest.h>
#include <vtkImageData.h>
#include <vtkNew.h>

#include <algorithm>
#include <functional>

namespace {

using namespace kova;
using kova::test::ThrownBy;
using kova::test::UShortType;

Image::Pointer FilledVolume(unsigned int timeSteps) {
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {8, 8, 4, timeSteps};
    image->Initialize(UShortType(), timeSteps > 1 ? 4 : 3, sizes, 1);
    image->SetImportChannel(nullptr, 0, Image::ReferenceImportedMemory);
    return image;
}

TEST(ImageAccessor, ConstAndNonConstViewsOfAVolumeAreListedUntilTheItemsGo) {
    const std::pair<const char*, std::function<void(Image&)>> releases[] = {
        {"Initialize()", [](Image& image) { image.Initialize(); }},
        {"Clear()", [](Image& image) { image.Clear(); }},
    };
    for (const auto& [what, release] : releases) {
        SCOPED_TRACE(what);
        Image::Pointer image = FilledVolume(1);
        vtkImageData* writable = image->GetVtkImageData(0, 0);
        const Image& constImage = *image;
        vtkImageData* readable = constImage.GetVtkImageData(0, 0);
        ASSERT_NE(writable, nullptr);
        EXPECT_EQ(readable, writable);
        const std::vector<ImageAccessorBase*> listed = image->GetVtkAccessors();
        ASSERT_EQ(listed.size(), 2u);
        for (ImageAccessorBase* accessor : listed)
            EXPECT_EQ(accessor->GetImage(), image.GetPointer());
        // Asking again makes no new accessor.
        image->GetVtkImageData(0, 0);
        EXPECT_EQ(image->GetVtkAccessors().size(), 2u);
        release(*image);
        EXPECT_TRUE(image->GetVtkAccessors().empty());
    }
}

TEST(ImageAccessor, TwoItemsAccessorsAreListedApart) {
    Image::Pointer image = FilledVolume(2);
    const unsigned int sizes[] = {8, 8, 4};
    ImageDataItem::Pointer first = new ImageDataItem(UShortType(), 0, 3, sizes, nullptr, false);
    ImageDataItem::Pointer second = new ImageDataItem(UShortType(), 1, 3, sizes, nullptr, false);
    ImageVtkWriteAccessor* kept = second->GetVtkImageAccessor(image);
    first->GetVtkImageAccessor(image);
    EXPECT_EQ(image->GetVtkAccessors().size(), 2u);
    first = nullptr;
    EXPECT_EQ(image->GetVtkAccessors(), (std::vector<ImageAccessorBase*>{kept}));
}

TEST(ImageAccessor, HandsBackTheImageDataItWasGivenNullIncluded) {
    Image::Pointer image = FilledVolume(1);
    const unsigned int sizes[] = {2, 2, 2};
    ImageDataItem::Pointer item = new ImageDataItem(UShortType(), 0, 3, sizes, nullptr, false);
    vtkNew<vtkImageData> data;
    {
        ImageVtkWriteAccessor write(image, item, data.GetPointer());
        ImageVtkReadAccessor read(image.GetPointer(), item, nullptr);
        EXPECT_EQ(write.GetVtkImageData(), data.GetPointer());
        EXPECT_EQ(read.GetVtkImageData(), nullptr);
        EXPECT_EQ(write.GetImage(), image.GetPointer());
        EXPECT_EQ(image->GetVtkAccessors().size(), 2u);
    }
    EXPECT_TRUE(image->GetVtkAccessors().empty());
    ImageVtkReadAccessor alone(nullptr, item, nullptr);
    EXPECT_EQ(alone.GetImage(), nullptr);
}

TEST(ImageAccessor, ImageWithoutPixelsOrSourceRefusesAReadAccessor) {
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {4, 4, 4};
    ImageDataItem::Pointer item = new ImageDataItem(UShortType(), 0, 3, sizes, nullptr, false);
    const ImageDataItem& constItem = *item;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto thrown = ThrownBy([&] { constItem.GetVtkImageAccessor(Image::ConstPointer(image)); });
        EXPECT_EQ(thrown.className, "ClassName");
        EXPECT_EQ(thrown.description, "ImageAccessor: No image source is defined");
        EXPECT_EQ(thrown.location, "unknown");
        EXPECT_TRUE(image->GetVtkAccessors().empty());
    }
    // The write accessor makes no such check.
    EXPECT_NE(item->GetVtkImageAccessor(image), nullptr);
    EXPECT_EQ(image->GetVtkAccessors().size(), 1u);
}

TEST(ImageAccessor, ImageWithASourceAsksItForItsInformationInstead) {
    kova::test::RecordingImageSource::Pointer source = kova::test::RecordingImageSource::New();
    Image::Pointer image = source->GetOutput();
    const unsigned int sizes[] = {4, 4, 4};
    ImageDataItem::Pointer item = new ImageDataItem(UShortType(), 0, 3, sizes, nullptr, false);
    const ImageDataItem& constItem = *item;
    const int before = source->informationUpdates;
    ImageVtkReadAccessor* accessor = constItem.GetVtkImageAccessor(Image::ConstPointer(image));
    ASSERT_NE(accessor, nullptr);
    EXPECT_GT(source->informationUpdates, before);
    EXPECT_EQ(image->GetVtkAccessors().size(), 1u);
    // The image without pixels asks the same way for its VTK image data, and gives none.
    EXPECT_EQ(image->GetVtkImageData(0, 0), nullptr);
}

TEST(ImageAccessor, AnAccessorOutlivingItsImageTouchesNothing) {
    Image::Pointer image = FilledVolume(1);
    ImageDataItem::Pointer volume = image->GetVolumeData(0, 0);
    ASSERT_NE(image->GetVtkImageData(0, 0), nullptr);
    ImageVtkWriteAccessor* accessor = volume->GetVtkImageAccessor(image);
    image->Initialize();
    EXPECT_EQ(accessor->GetImage(), nullptr);
    image = FilledVolume(1);
    image->GetVtkImageData(0, 0);
    ImageDataItem::Pointer other = image->GetVolumeData(0, 0);
    // The image goes first; the items' accessors must not reach into it afterwards (AddressSanitizer
    // reports any such use).
    image = nullptr;
    other = nullptr;
    volume = nullptr;
}

} // namespace
