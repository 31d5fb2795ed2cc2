// kova::Image's pixel access: the three memory modes of an import (a referenced block left alone when
// the image dies, a managed block freed exactly once with array delete and never read after, a copied
// block independent of later changes), the import table row by row, the modified mark of a second
// import, slices imported one by one landing in one volume block, views cut from a set channel and
// kept, volumes combined into one channel, a re-import that replaces referenced memory, the request
// to a pipeline source, and an image without pixels.
#include "core-kova/kovaImage.h"
#include "kovaGeometryTesting.h"
#include "kovaImageTesting.h"
#include "support/qenAllocationCounter.h"

#include <gtest/gtest.h>
#include <vtkImageData.h>

namespace {

using namespace kova;
using kova::test::HoldsPattern;
using kova::test::ModifiedCounter;
using kova::test::NewBlock;
using kova::test::UShortType;
using qen::test::AllocationCounter;

constexpr unsigned int D0 = 8, D1 = 6, D2 = 5;
// A pixel is an unsigned short of two bytes, so a slice takes 8 * 6 * 2 = 96 bytes and a volume 96
// * 5 = 480. The offsets in the tests below are built from these two numbers.
constexpr std::size_t SliceBytes = D0 * D1 * 2;
constexpr std::size_t VolumeBytes = SliceBytes * D2;

// Gives an image with its geometry and pixel type set but no pixels yet. One time step makes it
// three-dimensional, so the fourth entry of sizes does not count; more steps make it
// four-dimensional.
Image::Pointer Volume(unsigned int timeSteps = 1) {
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {D0, D1, D2, timeSteps};
    image->Initialize(UShortType(), timeSteps > 1 ? 4 : 3, sizes, 1);
    return image;
}

TEST(ImageAccess, ReferencedChannelIsUsedInPlaceAndLeftAloneWhenTheImageDies) {
    unsigned char* block = NewBlock(VolumeBytes, 1);
    AllocationCounter counter;
    // The inner scope makes the image die before the deletes are counted, while the block still
    // belongs to the test.
    counter.watch(block);
    {
        Image::Pointer image = Volume();
        ASSERT_TRUE(image->SetImportChannel(block, 0, Image::ReferenceImportedMemory));
        EXPECT_EQ(image->GetVolumeData(0, 0)->GetData(), block);
        EXPECT_EQ(image->GetData(), block);
        EXPECT_FALSE(image->GetChannelData(0)->GetManageMemory());
    }
    // Both kinds of delete are added up, because the image must not release a referenced block in
    // either way.
    EXPECT_EQ(counter.watchedArrayDeletes() + counter.watchedOtherDeletes(), 0u);
    EXPECT_TRUE(HoldsPattern(block, VolumeBytes, 1));
    // A second release would be a double free under AddressSanitizer.
    delete[] block;
}

TEST(ImageAccess, ManagedChannelIsFreedOnceWithArrayDeleteWhenItsItemGoes) {
    unsigned char* block = NewBlock(VolumeBytes, 2);
    AllocationCounter counter;
    counter.watch(block);
    Image::Pointer image = Volume();
    // Ownership passes to the image here, so the test has no delete of its own.
    ASSERT_TRUE(image->SetImportChannel(block, 0, Image::ManageImportedMemory));
    EXPECT_EQ(image->GetData(), block);
    // Slice 4 starts at byte 4 * 96 = 384, and the pattern is compared from that same position.
    // The slice is a view, so taking and dropping it must not free the block.
    EXPECT_TRUE(HoldsPattern(image->GetSliceData(4)->GetData(), SliceBytes, 2, 4 * SliceBytes));
    EXPECT_EQ(counter.watchedArrayDeletes(), 0u);
    // This drops the last reference to the image, and the channel item goes with it.
    image = nullptr;
    EXPECT_EQ(counter.watchedArrayDeletes(), 1u);
    EXPECT_EQ(counter.watchedOtherDeletes(), 0u);
}

TEST(ImageAccess, CopiedChannelIsIndependentOfLaterChanges) {
    // The 16 extra bytes make the source longer than the channel. The copy must take its length
    // from the image's dimensions, so the item's size below is 480 and not 496.
    std::unique_ptr<unsigned char[]> block(NewBlock(VolumeBytes + 16, 3));
    Image::Pointer image = Volume();
    ASSERT_TRUE(image->SetChannel(block.get(), 0));
    Image::ImageDataItemPointer channel = image->GetChannelData(0);
    EXPECT_NE(channel->GetData(), block.get());
    EXPECT_EQ(channel->GetSize(), VolumeBytes);
    EXPECT_TRUE(HoldsPattern(channel->GetData(), VolumeBytes, 3));
    // Wiping the source shows whether the image still reads from it. The volume fetched afterwards
    // has to hold the copied pattern.
    std::memset(block.get(), 0, VolumeBytes);
    EXPECT_TRUE(HoldsPattern(image->GetVolumeData(0, 0)->GetData(), VolumeBytes, 3));
}

TEST(ImageAccess, FirstImportIsNotAChangeTheSecondIs) {
    std::unique_ptr<unsigned char[]> first(NewBlock(VolumeBytes, 4));
    std::unique_ptr<unsigned char[]> second(NewBlock(VolumeBytes, 5));
    Image::Pointer image = Volume();
    // The time is read after the image has been initialized, so only the effect of the imports is
    // measured.
    const itk::ModifiedTimeType before = image->GetMTime();
    ModifiedCounter notices(image);
    ASSERT_TRUE(image->SetImportChannel(first.get(), 0, Image::CopyImportedMemory));
    EXPECT_EQ(notices.events(), 0);
    EXPECT_EQ(image->GetMTime(), before);
    // The address is remembered because the second import has to reuse this block; pointers that
    // callers hold to the pixels then stay valid.
    void* place = image->GetData();
    ASSERT_TRUE(image->SetImportChannel(second.get(), 0, Image::CopyImportedMemory));
    EXPECT_EQ(notices.events(), 1);
    // The image's own block is written in place.
    EXPECT_EQ(image->GetData(), place);
    EXPECT_TRUE(HoldsPattern(place, VolumeBytes, 5));
}

TEST(ImageAccess, SlicesImportedOneByOneShareOneVolumeBlock) {
    // Slices large enough that the items' own bookkeeping is small beside one of them.
    const unsigned int d0 = 128, d1 = 96, d2 = 12;
    // A slice is 128 * 96 * 2 = 24576 bytes and the volume twelve times that, 294912.
    const std::size_t sliceBytes = d0 * d1 * 2, volumeBytes = sliceBytes * d2;
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {d0, d1, d2};
    image->Initialize(UShortType(), 3, sizes, 1);
    std::vector<std::unique_ptr<unsigned char[]>> slices;
    for (unsigned int s = 0; s < d2; ++s)
        slices.emplace_back(NewBlock(sliceBytes, 20 + s));
    // The counter starts after the source slices exist, so their memory is not counted as the
    // image's.
    AllocationCounter counter;
    for (unsigned int s = 0; s < d2; ++s) {
        ASSERT_TRUE(image->SetSlice(slices[s].get(), int(s), 0, 0));
        // The volume counts as set only once its last slice is in, here at s = 11.
        EXPECT_EQ(image->IsVolumeSet(0, 0), s + 1 == d2) << s;
    }
    // One volume block, and no block per slice.
    EXPECT_GE(counter.allocatedBytes(), volumeBytes);
    // The bound leaves less than one slice of room for bookkeeping, so a separate block for even a
    // single slice would fail the test.
    EXPECT_LT(counter.allocatedBytes(), volumeBytes + sliceBytes);

    // A fresh counter covers only the request for the volume. As the slices already lie in one
    // block, nothing the size of a slice may be allocated for it.
    AllocationCounter combining;
    Image::ImageDataItemPointer volume = image->GetVolumeData(0, 0);
    EXPECT_LT(combining.allocatedBytes(), sliceBytes);
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(volume->IsComplete());
    // No channel has been built, so the volume is the owner at the top and the slices name it as
    // their parent.
    EXPECT_EQ(volume->GetParent(), nullptr);
    for (unsigned int s = 0; s < d2; ++s) {
        SCOPED_TRACE(s);
        Image::ImageDataItemPointer slice = image->GetSliceData(int(s), 0, 0);
        EXPECT_EQ(slice->GetParent(), volume.GetPointer());
        EXPECT_EQ(slice->GetData(), static_cast<unsigned char*>(volume->GetData()) + s * sliceBytes);
        EXPECT_TRUE(HoldsPattern(slice->GetData(), sliceBytes, 20 + s));
    }
    // Asking again hands out the same item, not a second one over the same memory.
    EXPECT_EQ(image->GetVolumeData(0, 0), volume);
}

TEST(ImageAccess, SliceOfASetChannelIsAStoredViewAtItsOffset) {
    std::unique_ptr<unsigned char[]> block(NewBlock(VolumeBytes * 2, 6));
    Image::Pointer image = Volume(2);
    ASSERT_TRUE(image->SetImportChannel(block.get(), 0, Image::ReferenceImportedMemory));
    for (int t : {0, 1})
        for (int s : {0, 3, 4}) {
            SCOPED_TRACE(testing::Message() << s << ", " << t);
            Image::ImageDataItemPointer slice = image->GetSliceData(s, t, 0);
            // Slices come first within a time step, then the steps follow: slice 3 of step 1
            // starts at 3 * 96 + 480 = 768.
            const std::size_t offset = s * SliceBytes + t * VolumeBytes;
            EXPECT_EQ(slice->GetData(), block.get() + offset);
            // The parent is the channel that holds the memory, even though the slice lies inside a
            // volume.
            EXPECT_EQ(slice->GetParent(), image->GetChannelData(0).GetPointer());
            EXPECT_EQ(slice->GetDimension(), 2u);
            EXPECT_TRUE(slice->IsComplete());
            // The view is stored on the first request, so the second returns the same item.
            EXPECT_EQ(image->GetSliceData(s, t, 0), slice);
        }
    // Step d3 is no place.
    EXPECT_EQ(image->GetVolumeData(2, 0), nullptr);
    unsigned char* managed = NewBlock(VolumeBytes, 7);
    AllocationCounter counter;
    counter.watch(managed);
    // A refused import does not take ownership, even in managed mode. The block stays with the
    // caller, who frees it below.
    EXPECT_FALSE(image->SetImportVolume(managed, 2, 0, Image::ManageImportedMemory));
    EXPECT_EQ(counter.watchedArrayDeletes(), 0u);
    delete[] managed;
}

// One row of the import table: where the caller's block goes and when it is freed.
struct ImportRow {
    const char* what;
    enum Kind { Channel, Volume, Slice } kind;
    // When true, the whole channel is set by a copy first, so the volume or slice imported
    // afterwards falls inside a block the image already has.
    bool channelPresent;
    Image::ImportMemoryManagementType mode;
    bool becomesTheBlock;   // the item's memory is the caller's block itself
    bool freedAtOnce;       // freed by the import call
    bool freedWithTheImage; // freed when the image goes
};

TEST(ImageAccess, TheImportTableRowByRow) {
    using I = Image;
    // The caller's block is adopted only for a channel, or for a volume with no channel around it,
    // and only in the manage and reference modes. A slice is copied even when it stands alone,
    // since it has to lie inside a volume's block; a managed slice is therefore freed by the
    // import call itself.
    const ImportRow rows[] = {
        {"channel, copy", ImportRow::Channel, false, I::CopyImportedMemory, false, false, false},
        {"channel, manage", ImportRow::Channel, false, I::ManageImportedMemory, true, false, true},
        {"channel, reference", ImportRow::Channel, false, I::ReferenceImportedMemory, true, false, false},
        {"volume alone, copy", ImportRow::Volume, false, I::CopyImportedMemory, false, false, false},
        {"volume alone, manage", ImportRow::Volume, false, I::ManageImportedMemory, true, false, true},
        {"volume alone, reference", ImportRow::Volume, false, I::ReferenceImportedMemory, true, false, false},
        {"volume in a channel, copy", ImportRow::Volume, true, I::CopyImportedMemory, false, false, false},
        {"volume in a channel, manage", ImportRow::Volume, true, I::ManageImportedMemory, false, true, false},
        {"volume in a channel, reference", ImportRow::Volume, true, I::ReferenceImportedMemory, false, false,
         false},
        {"slice alone, copy", ImportRow::Slice, false, I::CopyImportedMemory, false, false, false},
        {"slice alone, manage", ImportRow::Slice, false, I::ManageImportedMemory, false, true, false},
        {"slice alone, reference", ImportRow::Slice, false, I::ReferenceImportedMemory, false, false, false},
        {"slice in a channel, copy", ImportRow::Slice, true, I::CopyImportedMemory, false, false, false},
        {"slice in a channel, manage", ImportRow::Slice, true, I::ManageImportedMemory, false, true, false},
        {"slice in a channel, reference", ImportRow::Slice, true, I::ReferenceImportedMemory, false, false,
         false},
    };
    for (const ImportRow& row : rows) {
        for (bool again : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.what << (again ? ", place already set" : ""));
            // A place set before (by a copy) has a block of the image's own: the caller's block is
            // copied into it, and a managed one freed at once.
            const bool becomesTheBlock = !again && row.becomesTheBlock;
            const bool freedAtOnce = again ? row.mode == Image::ManageImportedMemory : row.freedAtOnce;
            const bool freedWithTheImage = !again && row.freedWithTheImage;
            Image::Pointer image = Volume(2);
            std::unique_ptr<unsigned char[]> channelBlock(NewBlock(2 * VolumeBytes, 40));
            if (row.channelPresent) {
                ASSERT_TRUE(image->SetChannel(channelBlock.get(), 0));
            }
            // Both positions are non-zero, so an offset that ignores the time step or the slice
            // number would be noticed.
            const int t = 1, s = 3;
            // The block has exactly the size of its target: 960 bytes for the channel of two
            // steps, 480 for a volume, 96 for a slice.
            const std::size_t bytes = row.kind == ImportRow::Channel  ? 2 * VolumeBytes
                                      : row.kind == ImportRow::Volume ? VolumeBytes
                                                                      : SliceBytes;
            if (again) {
                // The earlier block dies at the end of this scope, which is fine because these
                // setters copy. Its different seed, 41, shows whether the second import really
                // replaced the pixels.
                std::unique_ptr<unsigned char[]> earlier(NewBlock(bytes, 41));
                ASSERT_TRUE(row.kind == ImportRow::Channel  ? image->SetChannel(earlier.get(), 0)
                            : row.kind == ImportRow::Volume ? image->SetVolume(earlier.get(), t, 0)
                                                            : image->SetSlice(earlier.get(), s, t, 0));
            }
            // A raw pointer is used because the row decides who frees the block, the image or the
            // test.
            unsigned char* block = NewBlock(bytes, 42);
            AllocationCounter counter;
            counter.watch(block);
            const bool imported = row.kind == ImportRow::Channel ? image->SetImportChannel(block, 0, row.mode)
                                  : row.kind == ImportRow::Volume
                                      ? image->SetImportVolume(block, t, 0, row.mode)
                                      : image->SetImportSlice(block, s, t, 0, row.mode);
            ASSERT_TRUE(imported);
            // This is checked right after the import, before any item is fetched or dropped, so a
            // delete seen here comes from the import call.
            EXPECT_EQ(counter.watchedArrayDeletes(), freedAtOnce ? 1u : 0u);
            Image::ImageDataItemPointer item = row.kind == ImportRow::Channel  ? image->GetChannelData(0)
                                               : row.kind == ImportRow::Volume ? image->GetVolumeData(t, 0)
                                                                               : image->GetSliceData(s, t, 0);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->GetData() == block, becomesTheBlock);
            EXPECT_TRUE(HoldsPattern(item->GetData(), bytes, 42));
            if (row.channelPresent) {
                // With a channel present, the item has to point into the channel's block: the
                // volume at byte 480, the slice at 480 + 3 * 96 = 768.
                const std::size_t offset =
                    t * VolumeBytes + (row.kind == ImportRow::Slice ? s * SliceBytes : 0);
                EXPECT_EQ(item->GetData(), static_cast<unsigned char*>(image->GetData()) + offset);
            }
            // A block freed at once is gone, so neither its content nor a later release can be
            // checked.
            if (!freedAtOnce) {
                // In copy and reference mode the caller still owns the block and must find its
                // content unchanged.
                if (row.mode != Image::ManageImportedMemory) {
                    EXPECT_TRUE(HoldsPattern(block, bytes, 42));
                }
                // The item is released before the image, since a reference still held here could
                // keep the memory alive and hide the delete that is expected.
                item = nullptr;
                image = nullptr;
                EXPECT_EQ(counter.watchedArrayDeletes(), freedWithTheImage ? 1u : 0u);
                // If the image did not free the block, it is still the test's to free. The delete
                // has the array form as well, so the count of other deletes below stays zero.
                if (!freedWithTheImage)
                    delete[] block;
            }
            EXPECT_EQ(counter.watchedOtherDeletes(), 0u);
        }
    }
}

TEST(ImageAccess, VolumesCombineIntoOneChannelBlock) {
    Image::Pointer image = Volume(3);
    for (int t = 0; t < 3; ++t) {
        std::unique_ptr<unsigned char[]> block(NewBlock(VolumeBytes, 50 + t));
        // The source block is gone at the end of each round, so the volumes combined later must be
        // copies held by the image.
        ASSERT_TRUE(image->SetVolume(block.get(), t, 0));
    }
    // This slice is fetched while the volumes still have separate blocks, and the reference is
    // kept so that the old item stays alive for the comparison at the end.
    Image::ImageDataItemPointer firstSlice = image->GetSliceData(2, 1, 0);
    EXPECT_TRUE(image->IsChannelSet(0));
    // The pixels of the three steps have to come back as one run of 3 * 480 = 1440 bytes, in time
    // order.
    auto* data = static_cast<unsigned char*>(image->GetData());
    ASSERT_NE(data, nullptr);
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(HoldsPattern(data + t * VolumeBytes, VolumeBytes, 50 + t));
        Image::ImageDataItemPointer volume = image->GetVolumeData(t, 0);
        // After combining, the volumes are views into the channel, step t at t * 480, and no
        // longer have memory of their own.
        EXPECT_EQ(volume->GetData(), data + t * VolumeBytes);
        EXPECT_EQ(volume->GetParent(), image->GetChannelData(0).GetPointer());
    }
    // The slice entries pointed into the old volume; new ones point into the channel.
    Image::ImageDataItemPointer slice = image->GetSliceData(2, 1, 0);
    EXPECT_NE(slice, firstSlice);
    // Slice 2 of step 1 starts at 480 + 2 * 96 = 672 bytes into the channel.
    EXPECT_EQ(slice->GetData(), data + VolumeBytes + 2 * SliceBytes);
}

TEST(ImageAccess, AFlatImagesVolumeIsAViewOfItsOnlySlice) {
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {D0, D1};
    image->Initialize(UShortType(), 2, sizes, 1);
    std::unique_ptr<unsigned char[]> block(NewBlock(SliceBytes, 60));
    // In a two-dimensional image one slice is the whole volume, so setting it is enough for the
    // volume and channel requests below.
    ASSERT_TRUE(image->SetSlice(block.get(), 0, 0, 0));
    Image::ImageDataItemPointer volume = image->GetVolumeData(0, 0);
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(HoldsPattern(volume->GetData(), SliceBytes, 60));
    // Equal addresses show that the volume was not copied out of the slice.
    EXPECT_EQ(volume->GetData(), image->GetSliceData(0, 0, 0)->GetData());
    EXPECT_TRUE(HoldsPattern(image->GetData(), SliceBytes, 60));

    // The view does not own its memory, so a new volume gets a block of its own, and the slice
    // follows it.
    std::unique_ptr<unsigned char[]> next(NewBlock(SliceBytes, 61));
    // Volume, slice and whole image must then all read the new pattern; a stored view left on the
    // old slice would still show seed 60.
    ASSERT_TRUE(image->SetVolume(next.get(), 0, 0));
    EXPECT_TRUE(HoldsPattern(image->GetVolumeData(0, 0)->GetData(), SliceBytes, 61));
    EXPECT_TRUE(HoldsPattern(image->GetSliceData(0, 0, 0)->GetData(), SliceBytes, 61));
    EXPECT_TRUE(HoldsPattern(image->GetData(), SliceBytes, 61));
}

TEST(ImageAccess, ReimportReplacesReferencedMemoryWithoutWritingItOrKeepingStaleViews) {
    std::unique_ptr<unsigned char[]> first(NewBlock(VolumeBytes, 70));
    std::unique_ptr<unsigned char[]> second(NewBlock(VolumeBytes, 71));
    Image::Pointer image = Volume();
    ASSERT_TRUE(image->SetImportChannel(first.get(), 0, Image::ReferenceImportedMemory));
    // Slice and VTK views are created on purpose before the second import, so that there are
    // stored views which could go stale.
    ASSERT_EQ(image->GetSliceData(2)->GetData(), first.get() + 2 * SliceBytes);
    ASSERT_NE(image->GetVtkImageData(0, 0), nullptr);

    // A copy into referenced memory would overwrite the caller's block.
    ASSERT_TRUE(image->SetChannel(second.get(), 0));
    EXPECT_TRUE(HoldsPattern(first.get(), VolumeBytes, 70));
    EXPECT_TRUE(HoldsPattern(image->GetData(), VolumeBytes, 71));
    EXPECT_TRUE(HoldsPattern(image->GetSliceData(2)->GetData(), SliceBytes, 71, 2 * SliceBytes));
    EXPECT_TRUE(HoldsPattern(image->GetVolumeData(0, 0)->GetData(), VolumeBytes, 71));

    // Into a block of the image's own, a reference is copied like any other import.
    void* own = image->GetData();
    // The channel now has its own block, so the result differs from a first import: the address
    // stays the same and only the content returns to seed 70.
    ASSERT_TRUE(image->SetImportChannel(first.get(), 0, Image::ReferenceImportedMemory));
    EXPECT_EQ(image->GetData(), own);
    EXPECT_TRUE(HoldsPattern(image->GetSliceData(2)->GetData(), SliceBytes, 70, 2 * SliceBytes));
}

TEST(ImageAccess, NewReferenceReplacesAnOldOneWithItsViews) {
    std::unique_ptr<unsigned char[]> first(NewBlock(2 * VolumeBytes, 72));
    std::unique_ptr<unsigned char[]> second(NewBlock(2 * VolumeBytes, 73));
    Image::Pointer image = Volume(2);
    ASSERT_TRUE(image->SetImportChannel(first.get(), 0, Image::ReferenceImportedMemory));
    // This stores a view at 480 + 2 * 96 = 672 bytes into the first block; the same request must
    // later give that offset in the second block.
    ASSERT_EQ(image->GetSliceData(2, 1, 0)->GetData(), first.get() + VolumeBytes + 2 * SliceBytes);
    vtkImageData* before = image->GetVtkImageData(1, 0);
    ASSERT_NE(before, nullptr);
    // The old block is only referenced, so the new one is adopted in its place and not copied.
    // This is the opposite of an import into memory the image owns.
    ASSERT_TRUE(image->SetImportChannel(second.get(), 0, Image::ReferenceImportedMemory));
    EXPECT_EQ(image->GetData(), second.get());
    EXPECT_EQ(image->GetSliceData(2, 1, 0)->GetData(), second.get() + VolumeBytes + 2 * SliceBytes);
    EXPECT_EQ(image->GetVolumeData(1, 0)->GetData(), second.get() + VolumeBytes);
    // Both blocks must keep their patterns, which rules out a copy in either direction.
    EXPECT_TRUE(HoldsPattern(first.get(), 2 * VolumeBytes, 72));
    EXPECT_TRUE(HoldsPattern(second.get(), 2 * VolumeBytes, 73));
}

TEST(ImageAccess, PixelsOfAPlaceNobodySetAreAllocatedOnRequest) {
    Image::Pointer image = Volume(2);
    AllocationCounter counter;
    // There is no source to ask here, so the image has to provide the memory itself.
    Image::ImageDataItemPointer slice = image->GetSliceData(1, 1, 0);
    ASSERT_NE(slice, nullptr);
    // A slice is never allocated alone: its volume comes first.
    EXPECT_GE(counter.allocatedBytes(), VolumeBytes);
    EXPECT_TRUE(slice->IsComplete());
    EXPECT_NE(slice->GetParent(), nullptr);
    EXPECT_TRUE(image->IsSliceSet(1, 1, 0));
    // Memory for the whole volume exists by now, but only slice 1 counts as set. Having a block is
    // not the same as having its pixels set.
    EXPECT_FALSE(image->IsVolumeSet(1, 0));
    EXPECT_FALSE(image->IsSliceSet(0, 1, 0));
    Image::ImageDataItemPointer channel = image->GetChannelData(0);
    // Asking for the channel covers both time steps, 2 * 480 = 960 bytes, and marks the channel as
    // set.
    EXPECT_EQ(channel->GetSize(), 2 * VolumeBytes);
    EXPECT_TRUE(image->IsChannelSet(0));
}

TEST(ImageAccess, ASourceIsAskedForExactlyTheMissingSlice) {
    kova::test::RecordingImageSource::Pointer source = kova::test::RecordingImageSource::New();
    // The output is held through a plain pointer, so the source has to stay alive for the whole
    // test.
    Image* image = source->GetOutput();
    const unsigned int sizes[] = {D0, D1, D2, 2};
    image->Initialize(UShortType(), 4, sizes, 1);
    // The source records the request but delivers no pixels, so the result is null; with a source
    // present the image does not allocate the slice itself.
    EXPECT_EQ(image->GetSliceData(3, 1, 0), nullptr);
    EXPECT_EQ(source->runs, 1);
    // The region is ordered x, y, slice, time step, channel. Slice 3 of step 1 gives index (0, 0,
    // 3, 1, 0) and size (8, 6, 1, 1, 1).
    EXPECT_EQ(source->requested.GetIndex(), (SlicedData::IndexType{{0, 0, 3, 1, 0}}));
    EXPECT_EQ(source->requested.GetSize(), (SlicedData::SizeType{{D0, D1, 1, 1, 1}}));
    // The second request runs into ITK's availability test of the image while the image holds its
    // lock for the update; it must not wait for itself.
    EXPECT_EQ(image->GetVolumeData(1, 0), nullptr);
    EXPECT_EQ(source->runs, 2);
    // A volume request starts at slice 0 of its step and spans the 5 slices, with a size of 1 in
    // time.
    EXPECT_EQ(source->requested.GetIndex(), (SlicedData::IndexType{{0, 0, 0, 1, 0}}));
    EXPECT_EQ(source->requested.GetSize(), (SlicedData::SizeType{{D0, D1, D2, 1, 1}}));
    EXPECT_EQ(image->GetChannelData(0), nullptr);
    EXPECT_EQ(source->requested.GetIndex(), (SlicedData::IndexType{{0, 0, 0, 0, 0}}));
    // The channel request also spans both time steps, so the size in time becomes 2.
    EXPECT_EQ(source->requested.GetSize(), (SlicedData::SizeType{{D0, D1, D2, 2, 1}}));
    // Requests that brought no pixels must not leave the place marked as set.
    EXPECT_FALSE(image->IsSliceSet(3, 1, 0));
}

TEST(ImageAccess, AnImageWithoutPixelsOrSourceGivesNothing) {
    // This image is never initialized, so it has no dimensions from which memory could be
    // allocated. The requests must return null and the import must report false.
    Image::Pointer image = Image::New();
    EXPECT_EQ(image->GetVtkImageData(0, 0), nullptr);
    // The const overload takes its own way to the VTK image data, so it is checked separately.
    const Image* constImage = image;
    EXPECT_EQ(constImage->GetVtkImageData(0, 0), nullptr);
    EXPECT_EQ(image->GetData(), nullptr);
    EXPECT_EQ(image->GetChannelData(0), nullptr);
    EXPECT_FALSE(image->SetChannel(nullptr, 0));
    // A null block with a reference makes the image allocate and manage memory of its own.
    image = Volume();
    ASSERT_TRUE(image->SetImportChannel(nullptr, 0, Image::ReferenceImportedMemory));
    EXPECT_TRUE(image->GetChannelData(0)->GetManageMemory());
    // The null block that was refused above is accepted here, because the image has been
    // initialized and its channel already has memory.
    EXPECT_TRUE(image->SetChannel(nullptr, 0));
}

} // namespace
