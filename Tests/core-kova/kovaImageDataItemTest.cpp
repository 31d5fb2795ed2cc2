// kova::ImageDataItem and kova::MemoryUtilities: views copy the caller's bytes into their parent and
// free them only when told (never their own data pointer), root items free only what they manage and
// always with array delete, views keep their parents alive, out-of-range views and oversized blocks
// are refused, and the VTK image data describes the item's memory in place (extent, origin, spacing,
// array class per component type), built once per item.
#include "core-kova/kovaImageDataItem.h"
#include "core-kova/kovaImage.h"
#include "core-kova/kovaImageVtkReadAccessor.h"
#include "core-kova/kovaImageVtkWriteAccessor.h"
#include "core-kova/kovaMemoryUtilities.h"
#include "core-kova/kovaSlicedGeometry3D.h"
#include "kovaGeometryTesting.h"
#include "kovaImageTesting.h"
#include "support/qenAllocationCounter.h"

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkType.h>

namespace {

using namespace kova;
using kova::test::HoldsPattern;
using kova::test::NewBlock;
using kova::test::ProtectedPages;
using kova::test::ThrownBy;
using qen::test::AllocationCounter;

// The number of sizes becomes the number of dimensions, so {16, 8, 4} describes a volume and {4,
// 4} a slice. Initialize has to come before AddNewChannel, because a channel takes its element
// count from the sizes present when it is added.
ImageDescriptor::Pointer DescriptorOf(std::vector<unsigned int> sizes, const PixelType& type) {
    ImageDescriptor::Pointer descriptor = ImageDescriptor::New();
    descriptor->Initialize(sizes.data(), static_cast<unsigned int>(sizes.size()));
    descriptor->AddNewChannel(type);
    return descriptor;
}

TEST(ImageDataItem, ViewOfItsOwnDataPointerCopiesAndFreesNothing) {
    // The parent's memory is read-only: a copy into it would fault.
    const unsigned int sizes[] = {16, 8, 4};
    // 16 x 8 x 4 unsigned shorts of 2 bytes make a block of 1024 bytes.
    ProtectedPages pages(16 * 8 * 4 * 2, PROT_READ);
    ImageDataItem::Pointer parent =
        new ImageDataItem(kova::test::UShortType(), 0, 3, sizes, pages.data(), false);
    ImageDescriptor::Pointer descriptor = DescriptorOf({16, 8, 4}, kova::test::UShortType());
    // Two slices of 16 x 8 x 2 = 256 bytes are skipped, so the view starts at byte 512 and covers
    // the third slice, bytes 512 to 767.
    const std::size_t offset = 2 * 16 * 8 * 2;
    AllocationCounter counter;
    // The watched address is the view's own start inside the block, which is the pointer a view
    // would pass to delete if it took the data argument for a separate buffer.
    counter.watch(pages.data() + offset);
    // With manage set to true the view is told to free its data, yet the pointer it gets already
    // lies at its place in the parent. The flag must then be dropped, so both rounds expect the
    // same answers.
    for (bool manage : {false, true}) {
        ImageDataItem::Pointer view =
            new ImageDataItem(*parent, descriptor, 0, 2, pages.data() + offset, manage, offset);
        EXPECT_EQ(view->GetData(), pages.data() + offset);
        EXPECT_FALSE(view->GetManageMemory());
        EXPECT_EQ(view->GetParent(), parent.GetPointer());
        EXPECT_EQ(view->GetSize(), 16u * 8 * 2);
        EXPECT_EQ(view->GetOffset(), offset);
    }
    // Adding both counts covers array delete as well as the other forms, so a free by either route
    // fails the test.
    EXPECT_EQ(counter.watchedArrayDeletes() + counter.watchedOtherDeletes(), 0u);
}

// The view covers the middle one of three slices, so a copy that starts too early or runs too long
// shows in the slice before or after it.
TEST(ImageDataItem, ViewCopiesSeparateDataIntoItsParentAndFreesItOnlyWhenManaged) {
    ImageDescriptor::Pointer descriptor = DescriptorOf({6, 5, 3}, kova::test::UShortType());
    // One slice is 6 x 5 x 2 = 60 bytes and the parent holds three, 180 bytes.
    const std::size_t slice = 6 * 5 * 2;
    for (bool manage : {false, true}) {
        SCOPED_TRACE(manage);
        ImageDataItem::Pointer parent = new ImageDataItem(descriptor, 0, nullptr, false);
        // The parent allocates its own memory here, and nothing promises its contents. Zeroing it
        // gives the neighbouring slices a known value for the check below.
        std::memset(parent->GetData(), 0, parent->GetSize());
        unsigned char* block = NewBlock(slice, 7);
        AllocationCounter counter;
        counter.watch(block);
        // The offset of one slice puts the copy at bytes 60 to 119 of the parent.
        ImageDataItem::Pointer view = new ImageDataItem(*parent, descriptor, 0, 2, block, manage, slice);
        // The view still exists at this point, so a managed block is freed during construction,
        // straight after the copy, and not when the view goes away.
        EXPECT_EQ(counter.watchedArrayDeletes(), manage ? 1u : 0u);
        EXPECT_EQ(counter.watchedOtherDeletes(), 0u);
        EXPECT_FALSE(view->GetManageMemory());
        const auto* bytes = static_cast<const unsigned char*>(parent->GetData());
        EXPECT_TRUE(HoldsPattern(bytes + slice, slice, 7));
        // These are bytes 0, 59, 120 and 179: the first and last byte of the slice before the copy
        // and of the slice after it.
        for (std::size_t i : {std::size_t(0), slice - 1, 2 * slice, 3 * slice - 1})
            EXPECT_EQ(bytes[i], 0) << i;
        // An unmanaged block is still the caller's, so it must be unchanged and is deleted here. A
        // managed block is already gone and must not be touched again.
        if (!manage) {
            EXPECT_TRUE(HoldsPattern(block, slice, 7));
            delete[] block;
        }
    }
}

// A root item has no parent and uses the given block in place. The manage flag alone decides
// whether destroying the item also frees the block.
TEST(ImageDataItem, RootItemsFreeOnlyWhatTheyManageWithArrayDelete) {
    ImageDescriptor::Pointer descriptor = DescriptorOf({4, 4}, kova::test::RgbType());
    for (bool manage : {false, true}) {
        SCOPED_TRACE(manage);
        // 4 x 4 pixels of three one-byte components give the 48 bytes that GetSize must report.
        unsigned char* block = NewBlock(4 * 4 * 3, 2);
        AllocationCounter counter;
        counter.watch(block);
        {
            // The inner scope ends the item's life before the counts are read, as dropping its
            // last smart pointer destroys it. The time step of -1 is kept as given.
            ImageDataItem::Pointer item = new ImageDataItem(descriptor, -1, block, manage);
            EXPECT_EQ(item->GetData(), block);
            EXPECT_EQ(item->GetManageMemory(), manage);
            EXPECT_EQ(item->GetSize(), 48u);
            EXPECT_EQ(item->GetTimeStep(), -1);
            EXPECT_EQ(item->GetDimension(), 2u);
            EXPECT_EQ(item->GetPixelType().GetNumberOfComponents(), 3u);
        }
        // The block comes from an array new, so the matching release is an array delete. A plain
        // delete would appear in the other count.
        EXPECT_EQ(counter.watchedArrayDeletes(), manage ? 1u : 0u);
        EXPECT_EQ(counter.watchedOtherDeletes(), 0u);
        if (!manage) {
            EXPECT_TRUE(HoldsPattern(block, 48, 2));
            delete[] block;
        }
    }
}

TEST(ImageDataItem, RootItemWithoutDataAllocatesItsBytesAndFreesThem) {
    const unsigned int sizes[] = {100, 50, 20};
    AllocationCounter counter;
    // Null data makes the item allocate its own block. It then owns that block even though manage
    // is passed as false, which is why GetManageMemory answers true below.
    ImageDataItem::Pointer item =
        new ImageDataItem(MakeScalarPixelType(ComponentType::Float), 3, 3, sizes, nullptr, false);
    // This is a lower bound, because the item object and its descriptor allocate too. The pixels
    // alone take 100 x 50 x 20 x 4 = 400000 bytes.
    EXPECT_GE(counter.allocatedBytes(), 100u * 50 * 20 * 4);
    EXPECT_EQ(item->GetSize(), 100u * 50 * 20 * 4);
    EXPECT_TRUE(item->GetManageMemory());
    EXPECT_FALSE(item->IsComplete());
    // The address is known only after construction, so watching starts here, before the last
    // reference is dropped.
    counter.watch(item->GetData());
    item = nullptr;
    EXPECT_EQ(counter.watchedArrayDeletes(), 1u);
}

// Ownership runs from the view to the parent: the view holds a reference to it, and the parent's
// block is released once when the last of the two goes.
TEST(ImageDataItem, ViewKeepsItsParentAliveAndNeverFreesMemory) {
    ImageDescriptor::Pointer descriptor = DescriptorOf({8, 8, 2}, kova::test::UShortType());
    ImageDataItem::Pointer parent = new ImageDataItem(descriptor, 0, nullptr, false);
    void* memory = parent->GetData();
    // Null data means there is nothing to copy, and the view just points into the parent. Offset
    // 128 is one slice of 8 x 8 x 2 bytes, so this is the second slice.
    ImageDataItem::Pointer view = new ImageDataItem(*parent, descriptor, 0, 2, nullptr, false, 128);
    AllocationCounter counter;
    counter.watch(memory);
    // The test gives up its own reference, which leaves the view's reference as the one thing that
    // keeps the memory alive.
    parent = nullptr;
    EXPECT_EQ(counter.watchedArrayDeletes(), 0u);
    // Writing through the view touches the parent's block after the test has let the parent go.
    // This would be a write to freed memory if the view held a bare pointer.
    std::memset(view->GetData(), 1, view->GetSize());
    // Destroying the view releases the parent, and the parent in turn frees the block exactly
    // once.
    view = nullptr;
    EXPECT_EQ(counter.watchedArrayDeletes(), 1u);
}

// The refusals cover three limits: a view's end against the parent's size, a block's byte count
// against 32 bits, and the dimension count against eight.
TEST(ImageDataItem, RefusesViewsPastTheParentBlocksBeyond32BitsAndNineDimensions) {
    ImageDescriptor::Pointer descriptor = DescriptorOf({8, 8, 2}, kova::test::UShortType());
    ImageDataItem::Pointer parent = new ImageDataItem(descriptor, 0, nullptr, false);
    // 8 x 8 x 2 pixels of 2 bytes give 256 bytes, and a two-dimensional view of this descriptor
    // needs 128 of them.
    const std::size_t bytes = parent->GetSize();
    // Starting at byte 192, the 128 bytes of the view would end at 320, which is 64 past the
    // parent's end.
    EXPECT_EQ(ThrownBy([&] {
                  ImageDataItem::Pointer v =
                      new ImageDataItem(*parent, descriptor, 0, 2, nullptr, false, bytes - 64);
              }).className,
              "ClassName");
    // A three-dimensional view needs all 256 bytes, so even an offset of 2 runs over the end.
    EXPECT_EQ(ThrownBy([&] {
                  ImageDataItem::Pointer v = new ImageDataItem(*parent, descriptor, 0, 3, nullptr, false, 2);
              }).className,
              "ClassName");
    // Starting at byte 128, the view ends exactly at byte 256. This is the largest offset that
    // fits and it must be accepted.
    EXPECT_EQ(ThrownBy([&] {
                  ImageDataItem::Pointer v =
                      new ImageDataItem(*parent, descriptor, 0, 2, nullptr, false, bytes - 128);
              }).className,
              "nothing");

    // 65536 x 32768 x 2 is 2^32 pixels, or 2^33 bytes. In 32-bit arithmetic both products wrap to
    // 0, so a check made after the multiplication would see an empty block.
    const unsigned int huge[] = {65536, 32768, 2};
    AllocationCounter counter;
    EXPECT_EQ(ThrownBy([&] {
                  ImageDataItem::Pointer v =
                      new ImageDataItem(kova::test::UShortType(), 0, 3, huge, nullptr, false);
              }).className,
              "ClassName");
    // Staying under 1 MiB shows that the refusal comes before a pixel block is requested.
    EXPECT_LT(counter.allocatedBytes(), 1u << 20);
    // The product of these sizes is one pixel, so the byte count cannot be the reason for the
    // refusal. Only the ninth dimension can.
    const unsigned int nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ThrownBy([&] {
                  ImageDataItem::Pointer v =
                      new ImageDataItem(kova::test::UShortType(), 0, 9, nine, nullptr, false);
              }).className,
              "ClassName");
}

TEST(MemoryUtilities, FailedAllocationIsNullOrTheMemoryAllocationError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers report an impossible allocation instead of failing it";
#else
    // 2^46 bytes are 64 TiB, a request expected to fail on the machines that run this test.
    const std::size_t impossible = std::size_t(1) << 46;
    // The second argument chooses how failure is reported: true answers null, false throws. A
    // caller that passes true therefore has to test the result.
    EXPECT_EQ(MemoryUtilities::AllocateElements<unsigned char>(impossible, true), nullptr);
    const auto thrown =
        ThrownBy([&] { MemoryUtilities::AllocateElements<unsigned char>(impossible, false); });
    EXPECT_EQ(thrown.className, "MemoryAllocationError");
    EXPECT_EQ(thrown.description, "Failed to allocate memory.");
    EXPECT_EQ(thrown.location, "unknown");
#endif
    // A small request takes the normal path. The caller owns the result and releases it with array
    // delete, as the items do with their blocks.
    unsigned char* some = MemoryUtilities::AllocateElements<unsigned char>(64, false);
    ASSERT_NE(some, nullptr);
    delete[] some;
}

// A volume item as an image's volume list holds it.
ImageDataItem::Pointer VolumeItem(unsigned int d0, unsigned int d1, unsigned int d2, const PixelType& type,
                                  int timeStep = 0) {
    const unsigned int sizes[] = {d0, d1, d2};
    return new ImageDataItem(type, timeStep, 3, sizes, nullptr, false);
}

TEST(ImageDataItem, VtkImageDataDescribesAVolumeInPlace) {
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {256, 256, 100};
    image->Initialize(kova::test::UShortType(), 3, sizes, 1);
    // The spacing is set on the image's geometry and never on the item. Finding it in the VTK data
    // below proves that it was taken from the image handed to the accessor.
    image->GetSlicedGeometry(0)->SetSpacing(kova::test::V(0.5f, 0.75f, 2.5f));
    // This item is built on its own and is not taken from the image's volume list. It matches the
    // image in size, type and time step 0, which selects the geometry.
    ImageDataItem::Pointer item = VolumeItem(256, 256, 100, kova::test::UShortType());
    vtkImageData* data = item->GetVtkImageAccessor(Image::Pointer(image))->GetVtkImageData();
    ASSERT_NE(data, nullptr);
    int dimensions[3];
    data->GetDimensions(dimensions);
    EXPECT_EQ(dimensions[0], 256);
    EXPECT_EQ(dimensions[1], 256);
    EXPECT_EQ(dimensions[2], 100);
    EXPECT_TRUE(kova::test::Near3(data->GetOrigin(), kova::test::P(0, 0, 0)));
    EXPECT_TRUE(kova::test::Near3(data->GetSpacing(), kova::test::V(0.5f, 0.75f, 2.5f)));
    vtkDataArray* scalars = data->GetPointData()->GetScalars();
    ASSERT_NE(scalars, nullptr);
    EXPECT_EQ(scalars->GetDataType(), VTK_UNSIGNED_SHORT);
    // 256 x 256 x 100 = 6553600 values, one for each pixel since the type has one component.
    EXPECT_EQ(scalars->GetNumberOfValues(), 6553600);
    EXPECT_EQ(scalars->GetNumberOfComponents(), 1);
    // Equal addresses show that the VTK array uses the item's block without a copy, so a write
    // through one is seen through the other.
    EXPECT_EQ(scalars->GetVoidPointer(0), item->GetData());

    // A channel item (time step −1) keeps VTK's default spacing.
    ImageDataItem::Pointer channel = VolumeItem(4, 4, 4, kova::test::UShortType(), -1);
    // The same image is passed again, with spacing 0.5, 0.75 and 2.5. Getting 1, 1, 1 shows that
    // its geometry was not applied to this item.
    vtkImageData* channelData = channel->GetVtkImageAccessor(Image::Pointer(image))->GetVtkImageData();
    EXPECT_TRUE(kova::test::Near3(channelData->GetSpacing(), kova::test::V(1, 1, 1)));
}

// One- and two-dimensional items get an origin of half their size on the axes they have, such as 5
// / 2 = 2.5 and 4 / 2 = 2. From three dimensions on the origin stays at 0.
TEST(ImageDataItem, SlicesAndLinesAreCentredAndNothingIsBuiltForNoDimensions) {
    struct Row {
        std::vector<unsigned int> sizes;
        std::array<int, 3> dimensions;
        std::array<double, 3> origin;
    };
    // Missing axes count as 1 in the VTK extent. The last row has four dimensions, of which the
    // first three make the extent and the fifth-sized time axis is left out.
    const Row rows[] = {
        {{5, 4}, {5, 4, 1}, {2.5, 2, 0}},
        {{7}, {7, 1, 1}, {3.5, 0, 0}},
        {{3, 2, 2, 5}, {3, 2, 2}, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sizes.size());
        ImageDataItem::Pointer item = new ImageDataItem(kova::test::RgbType(), -1, unsigned(row.sizes.size()),
                                                        row.sizes.data(), nullptr, false);
        // The cast to const selects the overload that returns the read accessor. The time step is
        // -1, so no image is needed for the spacing.
        const vtkImageData* data =
            static_cast<const ImageDataItem&>(*item).GetVtkImageAccessor(nullptr)->GetVtkImageData();
        ASSERT_NE(data, nullptr);
        // The VTK getters used below are not const, so the cast is needed to call them. The data
        // is still only read.
        auto* editable = const_cast<vtkImageData*>(data);
        int dimensions[3];
        editable->GetDimensions(dimensions);
        for (unsigned int i = 0; i < 3; ++i) {
            EXPECT_EQ(dimensions[i], row.dimensions[i]) << i;
            EXPECT_DOUBLE_EQ(editable->GetOrigin()[i], row.origin[i]) << i;
        }
        vtkDataArray* scalars = editable->GetPointData()->GetScalars();
        EXPECT_EQ(scalars->GetNumberOfComponents(), 3);
        // The last row gives 3 x 2 x 2 = 12 tuples although the item holds 60 pixels, because the
        // time axis is not described.
        EXPECT_EQ(scalars->GetNumberOfTuples(),
                  vtkIdType(row.dimensions[0]) * row.dimensions[1] * row.dimensions[2]);
    }
    // With no dimensions there are no sizes to read, so a null size pointer is accepted.
    ImageDataItem::Pointer point = new ImageDataItem(kova::test::UShortType(), 0, 0, nullptr, nullptr, false);
    // An accessor is still made and reused here. Only the image data behind it is null, so a
    // caller has to test that and not the accessor.
    EXPECT_EQ(point->GetVtkImageAccessor(Image::Pointer()), point->GetVtkImageAccessor(Image::Pointer()));
    EXPECT_EQ(point->GetVtkImageAccessor(Image::Pointer())->GetVtkImageData(), nullptr);
}

TEST(ImageDataItem, ComponentTypesChooseTheirVtkArrayAndUnknownOnesNone) {
    struct Row {
        int component;
        int vtkType;
    };
    const Row rows[] = {
        {ComponentType::Char, VTK_CHAR},   {ComponentType::UnsignedChar, VTK_UNSIGNED_CHAR},
        {ComponentType::Short, VTK_SHORT}, {ComponentType::UnsignedShort, VTK_UNSIGNED_SHORT},
        {ComponentType::Int, VTK_INT},     {ComponentType::UnsignedInt, VTK_UNSIGNED_INT},
        {ComponentType::Long, VTK_LONG},   {ComponentType::UnsignedLong, VTK_UNSIGNED_LONG},
        {ComponentType::Float, VTK_FLOAT}, {ComponentType::Double, VTK_DOUBLE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.component);
        ImageDataItem::Pointer item = VolumeItem(3, 3, 3, MakeScalarPixelType(row.component));
        vtkImageData* data = item->GetVtkImageAccessor(Image::Pointer())->GetVtkImageData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetScalarType(), row.vtkType);
        // The array's element size matches the item's bytes per component.
        EXPECT_EQ(unsigned(data->GetScalarSize()), GetComponentTypeSize(row.component));
    }
    // Component type 0 has no VTK array. The item itself is built as usual, and the missing match
    // shows only as null image data.
    ImageDataItem::Pointer unknown = VolumeItem(3, 3, 3, PixelType(0, itk::IOPixelEnum::SCALAR, 2, 1));
    EXPECT_EQ(unknown->GetVtkImageAccessor(Image::Pointer())->GetVtkImageData(), nullptr);
}

// Counts how often an item builds its VTK image data.
class CountingItem : public ImageDataItem {
public:
    using ImageDataItem::ImageDataItem;
    // The accessors reach this override through the virtual call. It counts first and then hands
    // over to the base class, so the image data is really built and the count is the only
    // difference.
    void ConstructVtkImageData(itk::SmartPointer<const Image> image) const override {
        ++builds;
        ImageDataItem::ConstructVtkImageData(image);
    }
    // The override is const, so the counter has to be mutable to change there.
    mutable int builds = 0;
};

TEST(ImageDataItem, EachAccessorIsMadeOnceAndTheImageDataBuiltOnce) {
    const unsigned int sizes[] = {4, 4, 4};
    // The pointer keeps the derived type so that the test can read the counter.
    itk::SmartPointer<CountingItem> item =
        new CountingItem(kova::test::UShortType(), 0, 3, sizes, nullptr, false);
    // Constness of the item picks the overload: the const reference gives the read accessor and
    // the plain pointer gives the write accessor.
    const ImageDataItem& constItem = *item;
    ImageVtkReadAccessor* read = constItem.GetVtkImageAccessor(nullptr);
    EXPECT_EQ(constItem.GetVtkImageAccessor(nullptr), read);
    ImageVtkWriteAccessor* write = item->GetVtkImageAccessor(Image::Pointer());
    EXPECT_EQ(item->GetVtkImageAccessor(Image::Pointer()), write);
    // Four requests through two accessors lead to one build, because both accessors share the
    // image data kept by the item.
    EXPECT_EQ(item->builds, 1);
    EXPECT_EQ(read->GetVtkImageData(), write->GetVtkImageData());

    // Modified reaches the image data.
    const vtkMTimeType before = write->GetVtkImageData()->GetMTime();
    // VTK draws modification times from one rising counter, so a change that is passed on gives a
    // strictly greater time than the one saved before.
    item->Modified();
    EXPECT_GT(write->GetVtkImageData()->GetMTime(), before);
}

} // namespace
