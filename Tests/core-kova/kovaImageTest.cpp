// kova::Image, its fields and initialisation: the base form's sizes, offset table, channel, geometry
// and lists without any pixel memory; the refusals that leave the image as it was (one table of bad
// server records); zero channels; validity tests; sizes from a time geometry, a plane, a descriptor
// and VTK image data; the warning of a non-image geometry; Expand; the clone's own volumes; printing.
#include "core-kova/kovaImage.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaSlicedGeometry3D.h"
#include "kovaGeometryTesting.h"
#include "kovaImageTesting.h"
#include "support/qenAllocationCounter.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>
#include <vtkImageData.h>
#include <vtkNew.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

namespace {

using namespace kova;
using kova::test::HoldsPattern;
using kova::test::ItkError;
using kova::test::Near3;
using kova::test::NewBlock;
using kova::test::P;
using kova::test::ThrownBy;
using kova::test::UShortType;
using kova::test::V;
using qen::test::AllocationCounter;

// The offset table has one entry more than the dimensions and never fewer than five, so a
// three-dimensional image has max(3, 4) + 1 = 5 entries and an eight-dimensional one has 9.
std::vector<unsigned int> OffsetsOf(const Image& image) {
    const unsigned int entries = std::max(image.GetDimension(), 4u) + 1;
    return std::vector<unsigned int>(image.GetOffsetTable(), image.GetOffsetTable() + entries);
}

// Initialize sets up sizes, geometry and the lists of slices, volumes and channels, but leaves
// pixel memory to later calls. The checks follow these parts in turn.
TEST(Image, InitializeDescribesTheVolumeWithoutPixelMemory) {
    Image::Pointer image = Image::New();
    EXPECT_FALSE(image->IsInitialized());
    const unsigned int sizes[] = {512, 512, 200};
    AllocationCounter counter;
    image->Initialize(UShortType(), 3, sizes, 1);
    // Geometry and lists only: far less than one slice of pixels.
    EXPECT_LT(counter.allocatedBytes(), 512u * 512 * 2 / 4);

    EXPECT_TRUE(image->IsInitialized());
    EXPECT_EQ(image->GetDimension(), 3u);
    EXPECT_EQ(image->GetDimension(1), 512u);
    // An index past the dimension count or below 0 answers 1, so products over absent axes stay
    // right.
    EXPECT_EQ(image->GetDimension(3), 1u);
    EXPECT_EQ(image->GetDimension(-1), 1u);
    // Each entry is the product of the sizes before it: 512, then 512 x 512 = 262144, then 262144
    // x 200 = 52428800. The fourth size is absent and counts as 1, so the last entry repeats.
    EXPECT_EQ(OffsetsOf(*image), (std::vector<unsigned int>{1, 512, 262144, 52428800, 52428800}));
    // The region has five axes whatever the image's dimension, and the two beyond the volume are 1
    // here.
    const auto largest = image->GetLargestPossibleRegion().GetSize();
    EXPECT_EQ(largest, (SlicedData::SizeType{{512, 512, 200, 1, 1}}));

    ImageDescriptor* descriptor = image->GetImageDescriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->GetNumberOfChannels(), 1u);
    EXPECT_EQ(descriptor->GetNumberOfDimensions(), 3u);
    EXPECT_EQ(descriptor->GetChannelName(0), "Unnamed []");
    EXPECT_EQ(image->GetPixelType(0).GetComponentType(), ComponentType::UnsignedShort);

    ASSERT_NE(image->GetTimeGeometry(), nullptr);
    EXPECT_EQ(image->GetTimeGeometry()->CountTimeSteps(), 1u);
    SlicedGeometry3D* sliced = image->GetSlicedGeometry(0);
    ASSERT_NE(sliced, nullptr);
    EXPECT_EQ(sliced->GetSlices(), 200u);
    EXPECT_TRUE(sliced->GetImageGeometry());
    EXPECT_FLOAT_EQ(sliced->GetExtent(0), 512.0f);

    // 200 slice places, none set, and the lists of one channel and one volume.
    EXPECT_TRUE(image->IsValidSlice(199, 0, 0));
    EXPECT_FALSE(image->IsValidSlice(200, 0, 0));
    for (int s = 0; s < 200; ++s)
        ASSERT_FALSE(image->IsSliceSet(s, 0, 0)) << s;
    EXPECT_FALSE(image->IsVolumeSet(0, 0));
    EXPECT_FALSE(image->IsChannelSet(0));
    EXPECT_STREQ(image->GetNameOfClass(), "Image");
    EXPECT_EQ(image->GetClassHierarchy(),
              (std::vector<std::string>{"Image", "SlicedData", "BaseData", "DataObject", "Object"}));
}

TEST(Image, ZeroSizeIsRefusedAndZeroChannelsLeaveTheImageWithoutSizes) {
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {0, 4};
    // The message names the first bad axis and its value, here axis 0 with size 0.
    const auto thrown = ThrownBy([&] { image->Initialize(UShortType(), 2, sizes, 1); });
    EXPECT_EQ(thrown.description, ItkError(image, "invalid dimension[0]: 0"));
    EXPECT_EQ(thrown.location, "unknown");
    EXPECT_FALSE(image->IsInitialized());
    EXPECT_EQ(ThrownBy([&] { image->Initialize(UShortType(), 2, nullptr, 1); }).description,
              ItkError(image, "invalid zero dimension image"));

    const unsigned int volume[] = {4, 3, 2};
    // Zero channels do not throw, but they leave a half-described image: the dimension count of 3
    // is kept while the size table is gone. Callers must therefore be ready for null from
    // GetDimensions.
    EXPECT_EQ(ThrownBy([&] { image->Initialize(UShortType(), 3, volume, 0); }).className, "nothing");
    EXPECT_FALSE(image->IsInitialized());
    EXPECT_EQ(image->GetDimensions(), nullptr);
    EXPECT_EQ(image->GetDimension(), 3u);
    // Without sizes every dimension answers 1.
    for (int i : {0, 1, 2, 3})
        EXPECT_EQ(image->GetDimension(i), 1u) << i;
    // Without sizes or lists the place tests answer false and the getters null, so they can still
    // be called in this state.
    EXPECT_FALSE(image->IsValidSlice(0, 0, 0));
    EXPECT_EQ(image->GetSliceData(0, 0, 0), nullptr);

    // Sizes of 1 are an image.
    const unsigned int one[] = {1, 1, 1};
    // The same image object can be initialised normally after the refusal and the zero-channel
    // call.
    image->Initialize(UShortType(), 3, one, 1);
    EXPECT_TRUE(image->IsInitialized());
    // The image has one pixel, so the address of a single unsigned short is a full channel's worth
    // of data.
    const unsigned short value = 4242;
    EXPECT_TRUE(image->SetChannel(&value, 0));
    EXPECT_EQ(*static_cast<unsigned short*>(image->GetData()), 4242);
}

TEST(Image, ValidPlacesAndTimeSteps) {
    Image::Pointer image = Image::New();
    // Before any initialisation time step 0 already counts as valid.
    EXPECT_TRUE(image->IsValidTimeStep(0));
    const unsigned int sizes[] = {4, 3, 5, 3};
    // This gives 5 slices, 3 time steps and 2 channels, so the last valid place is slice 4, step
    // 2, channel 1.
    image->Initialize(UShortType(), 4, sizes, 2);
    struct Row {
        int s, t, n;
        bool slice;
    };
    // The rows test the first and last valid place, each index one past its end, each index at -1,
    // and the int limits, where multiplying or adding before the range check would overflow.
    const Row rows[] = {{0, 0, 0, true},        {4, 2, 1, true},       {5, 0, 0, false},  {0, 3, 0, false},
                        {0, 0, 2, false},       {-1, 0, 0, false},     {0, -1, 0, false}, {0, 0, -1, false},
                        {INT_MAX, 0, 0, false}, {0, INT_MIN, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.s << ", " << row.t << ", " << row.n);
        EXPECT_EQ(image->IsValidSlice(row.s, row.t, row.n), row.slice);
    }
    // Volumes and channels follow the same counts: step 2 and channel 1 are the last valid ones,
    // step 3 and channel 2 the first that are not.
    EXPECT_TRUE(image->IsValidVolume(2, 1));
    EXPECT_FALSE(image->IsValidVolume(3, 0));
    EXPECT_TRUE(image->IsValidChannel(1));
    EXPECT_FALSE(image->IsValidChannel(2));
    for (int t : {0, 1, 2})
        EXPECT_TRUE(image->IsValidTimeStep(t)) << t;
    for (int t : {3, -1})
        EXPECT_FALSE(image->IsValidTimeStep(t)) << t;

    const unsigned int volume[] = {4, 3, 5};
    // Initialising again with three dimensions removes the time axis, so step 1 is no longer
    // valid.
    image->Initialize(UShortType(), 3, volume, 1);
    EXPECT_TRUE(image->IsValidTimeStep(0));
    EXPECT_FALSE(image->IsValidTimeStep(1));
}

// Everything a refused call must leave as it was.
struct Snapshot {
    bool initialised;
    unsigned int dimension;
    std::vector<unsigned int> sizes;
    std::vector<unsigned int> offsets;
    // The address is kept and not the contents, so swapping in an equal geometry during a refused
    // call counts as a change too.
    const TimeGeometry* timeGeometry;
    Vector3D spacing;
    // The address of channel 0's pixels. It shows whether the block was replaced, while the bytes
    // in it are checked separately by the test.
    void* pixels;

    // The image must be initialised and have data for channel 0, because the size table and the
    // channel item are read without a null test. The size table is copied with its full eight
    // entries, so stale values beyond the dimension count are compared as well.
    explicit Snapshot(Image& image)
        : initialised(image.IsInitialized())
        , dimension(image.GetDimension())
        , sizes(image.GetDimensions(), image.GetDimensions() + 8)
        , offsets(OffsetsOf(image))
        , timeGeometry(image.GetTimeGeometry())
        , spacing(image.GetSlicedGeometry(0)->GetSpacing())
        , pixels(image.GetChannelData(0)->GetData()) {}

    // The comparison is exact, also for the spacing, because a refused call should not recompute
    // anything.
    bool operator==(const Snapshot& other) const {
        return initialised == other.initialised && dimension == other.dimension && sizes == other.sizes &&
               offsets == other.offsets && timeGeometry == other.timeGeometry && spacing == other.spacing &&
               pixels == other.pixels;
    }
};

// Each row makes one bad call on an image that already holds pixels, then compares sizes, offsets,
// geometry and pixels with the state before. A call that fails halfway, after storing some of the
// new values, is caught this way.
TEST(Image, BadServerRecordsAreRefusedAndTheImageStaysAsItWas) {
    // A not-a-number value is unequal even to itself, so if it were stored as spacing the snapshot
    // comparison would fail as well.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PixelType uchar = MakeScalarPixelType(ComponentType::UnsignedChar);
    struct Row {
        const char* what;
        // The call gets the image as an argument, so the table can be built once and run on a new
        // image for each row.
        std::function<void(Image&)> call;
        // The ITK-style message, or "" for a kova::Exception from the geometry.
        std::string message;
    };
    // Type and sizes are captured by value, because the returned function runs long after this
    // helper has returned. The dimension count is taken from the number of sizes.
    auto sized = [](PixelType type, std::vector<unsigned int> sizes) {
        return
            [type, sizes](Image& image) { image.Initialize(type, unsigned(sizes.size()), sizes.data(), 1); };
    };
    // The sizes sit at different limits. 2048 x 2048 x 600 is 2516582400 pixels, which fits in 32
    // bits, but at 2 bytes each it is 5033164800 bytes, which does not. 65536 x 65536 bytes is
    // exactly 2^32. 2^31 time steps or slices of one byte would fit as unsigned bytes but exceed
    // the largest int, 2147483647.
    const Row rows[] = {
        {"a size of 0", sized(UShortType(), {64, 0, 8}), "invalid dimension[1]: 0"},
        {"no sizes", [](Image& image) { image.Initialize(UShortType(), 3, nullptr, 1); },
         "invalid zero dimension image"},
        {"2^31 unsigned shorts", sized(UShortType(), {0x80000000u, 1, 1}), "image too large"},
        {"65536 x 65536 bytes", sized(uchar, {65536, 65536, 1}), "image too large"},
        {"2048 x 2048 x 600 unsigned shorts", sized(UShortType(), {2048, 2048, 600}), "image too large"},
        {"4096^3", sized(uchar, {4096, 4096, 4096}), "image too large"},
        {"2^31 time steps", sized(uchar, {1, 1, 1, 0x80000000u}), "image too large"},
        {"2^31 slices of one byte", sized(uchar, {1, 1, 0x80000000u}), "image too large"},
        {"nine dimensions", sized(uchar, {2, 2, 2, 2, 2, 2, 2, 2, 2}),
         "invalid dimension count (at most 8): 9"},
        {"negative time steps",
         [](Image& image) { image.Initialize(UShortType(), *kova::test::ImageGeometry512(), 1, -1); },
         "invalid number of time steps: -1"},
        {"negative slices",
         [](Image& image) {
             // The plane is valid, so the slice count of -5 is the only reason for the refusal.
             PlaneGeometry::Pointer plane = PlaneGeometry::New();
             plane->InitializeStandardPlane(8.0f, 8.0f, V(1, 1, 1));
             image.Initialize(UShortType(), -5, *plane);
         },
         "invalid number of slices: -5"},
        {"not-a-number spacing",
         [nan](Image& image) { image.GetSlicedGeometry(0)->SetSpacing(V(nan, 1, 1)); }, ""},
        {"zero spacing", [](Image& image) { image.GetSlicedGeometry(0)->SetSpacing(V(1, 0, 1)); }, ""},
        {"VTK data of zero spacing",
         [](Image& image) {
             // Sizes and scalar type are acceptable here, and only the zero spacing along y is
             // refused by the geometry. As 8 x 8 x 8 differs from the image's 16 x 8 x 4, new
             // sizes stored before that refusal would show in the snapshot.
             vtkNew<vtkImageData> data;
             data->SetDimensions(8, 8, 8);
             data->SetSpacing(1, 0, 1);
             data->AllocateScalars(VTK_SHORT, 1);
             image.Initialize(data.GetPointer());
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new image for each row keeps a change made by one call from hiding or causing a
        // failure in the next.
        Image::Pointer image = Image::New();
        const unsigned int sizes[] = {16, 8, 4};
        image->Initialize(UShortType(), 3, sizes, 1);
        std::unique_ptr<unsigned char[]> pixels(NewBlock(16 * 8 * 4 * 2, 3));
        // The channel must be set before the snapshot is taken, because the snapshot reads channel
        // 0's data pointer.
        ASSERT_TRUE(image->SetChannel(pixels.get(), 0));
        const Snapshot before(*image);
        const auto thrown = ThrownBy([&] { row.call(*image); });
        // The rows with an empty message are refused by the geometry and not by the image, so
        // there is no image message to compare and the class name is checked.
        if (row.message.empty())
            EXPECT_EQ(thrown.className, "ClassName");
        else
            EXPECT_EQ(thrown.description, ItkError(image, row.message));
        EXPECT_TRUE(Snapshot(*image) == before);
        // Equal addresses do not show that the bytes are unchanged, so the pattern is checked too.
        EXPECT_TRUE(HoldsPattern(image->GetChannelData(0)->GetData(), 16 * 8 * 4 * 2, 3));
    }
}

// Getters and allocators answer null and setters answer false for a bad place. None of them
// throws, so callers have to test the result.
TEST(Image, OutOfRangePlacesGiveNullAndFalse) {
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {4, 3, 2};
    image->Initialize(UShortType(), 3, sizes, 1);
    // The block has the full 48 bytes of the volume, so a refused import can only be due to the
    // place.
    std::unique_ptr<unsigned char[]> block(NewBlock(4 * 3 * 2 * 2, 1));
    struct Place {
        int s, t, n;
    };
    // The image has two slices, one time step and one channel, which makes slice 2, step 1 and
    // channel 1 the first bad values. The int limits would overflow an index worked out before the
    // range check.
    for (Place p : {Place{2, 0, 0}, Place{-1, 0, 0}, Place{0, 1, 0}, Place{0, -1, 0}, Place{0, 0, 1},
                    Place{0, 0, -1}, Place{INT_MAX, INT_MAX, INT_MAX}, Place{INT_MIN, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << p.s << ", " << p.t << ", " << p.n);
        EXPECT_EQ(image->GetSliceData(p.s, p.t, p.n), nullptr);
        EXPECT_EQ(image->AllocateSliceData(p.s, p.t, p.n), nullptr);
        EXPECT_FALSE(image->IsSliceSet(p.s, p.t, p.n));
        EXPECT_FALSE(image->SetImportSlice(block.get(), p.s, p.t, p.n, Image::ReferenceImportedMemory));
        // The volume calls take no slice. In the rows with a bad slice, step and channel can both
        // be 0, and that is a valid volume for which AllocateVolumeData would succeed. The calls
        // are therefore made only where step or channel is the bad part.
        if (p.s == 0) {
            EXPECT_EQ(image->GetVolumeData(p.t, p.n), nullptr);
            EXPECT_EQ(image->AllocateVolumeData(p.t, p.n), nullptr);
            EXPECT_FALSE(image->SetImportVolume(block.get(), p.t, p.n, Image::ReferenceImportedMemory));
            EXPECT_EQ(image->GetVtkImageData(p.t, p.n), nullptr);
        }
    }
    // The channel forms take one index, with 1 as the first bad value for an image of one channel.
    for (int n : {1, -1, INT_MAX}) {
        EXPECT_EQ(image->GetChannelData(n), nullptr);
        EXPECT_FALSE(image->SetImportChannel(block.get(), n, Image::ReferenceImportedMemory));
    }
    // After all the refused imports and allocations channel 0 is still unset, so none of them
    // stored anything in a valid place.
    EXPECT_FALSE(image->IsChannelSet(0));
}

TEST(Image, SizesFromATimeGeometryAreRoundedExtents) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    // The extents are rounded to the nearest whole pixel: 10.4 gives 10 and 20.5 gives 21.
    const float bounds[6] = {0, 10.4f, 0, 20.5f, 0, 1};
    geometry->SetBounds(BaseGeometry::BoundsArrayType(bounds));
    ProportionalTimeGeometry::Pointer oneStep = ProportionalTimeGeometry::New();
    oneStep->Initialize(geometry, 1);
    Image::Pointer image = Image::New();
    // The last argument of -1 leaves the number of time steps to the time geometry.
    image->Initialize(UShortType(), *oneStep, 1, -1);
    // One slice and one time step add no axes, so the image has two dimensions.
    EXPECT_EQ(image->GetDimension(), 2u);
    EXPECT_EQ((std::vector<unsigned int>{image->GetDimension(0), image->GetDimension(1),
                                         image->GetDimension(2), image->GetDimension(3)}),
              (std::vector<unsigned int>{10, 21, 1, 1}));
    // One step: the geometry went to the sliced data as it is, not switched to image geometry.
    EXPECT_FALSE(image->GetGeometry(0)->GetImageGeometry());
    EXPECT_EQ(image->GetSlicedGeometry(0)->GetSlices(), 1u);

    // Several steps: four dimensions and a clone of the time geometry.
    ProportionalTimeGeometry::Pointer threeSteps = ProportionalTimeGeometry::New();
    threeSteps->Initialize(kova::test::ImageGeometry512(), 3);
    // Three steps need the fourth axis, so the dimension becomes 4 with 100 slices and 3 steps.
    // The argument 2 is the channel count.
    image->Initialize(UShortType(), *threeSteps, 2, -1);
    EXPECT_EQ(image->GetDimension(), 4u);
    EXPECT_EQ(image->GetDimension(2), 100u);
    EXPECT_EQ(image->GetDimension(3), 3u);
    EXPECT_EQ(image->GetTimeGeometry()->CountTimeSteps(), 3u);
    // The image must hold its own time geometry, so that later changes to the caller's object do
    // not reach it.
    EXPECT_NE(image->GetTimeGeometry(), threeSteps.GetPointer());
    EXPECT_EQ(image->GetImageDescriptor()->GetNumberOfChannels(), 2u);

    // The plain geometry form takes a clone for the given steps.
    image->Initialize(UShortType(), *kova::test::ImageGeometry512(), 1, 2);
    EXPECT_EQ(image->GetDimension(3), 2u);
    EXPECT_TRUE(Near3(image->GetGeometry(1)->GetSpacing(), V(0.5f, 0.5f, 2.0f)));
}

TEST(Image, PlaneDescriptorAndOtherImageForms) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(32.0f, 16.0f, V(0.5f, 0.5f, 3.0f));
    Image::Pointer image = Image::New();
    // The plane gives the size of a slice, 32 x 16 pixels, and the slice count of 12 gives the
    // third axis.
    image->Initialize(UShortType(), 12, *plane, false, 1, 1);
    EXPECT_EQ(image->GetDimension(), 3u);
    EXPECT_EQ(image->GetDimension(0), 32u);
    EXPECT_EQ(image->GetDimension(1), 16u);
    EXPECT_EQ(image->GetDimension(2), 12u);

    Image::Pointer same = Image::New();
    // Initialising from another image takes over its sizes and channel count.
    same->Initialize(image.GetPointer());
    EXPECT_EQ(same->GetDimension(2), 12u);
    EXPECT_EQ(same->GetImageDescriptor()->GetNumberOfChannels(), 1u);

    // Only the sizes and the first pixel type of a descriptor count: one channel results.
    ImageDescriptor::Pointer descriptor = ImageDescriptor::New();
    const unsigned int sizes[] = {7, 6, 5, 4};
    descriptor->Initialize(sizes, 4);
    descriptor->AddNewChannel(MakeScalarPixelType(ComponentType::Float), "one");
    descriptor->AddNewChannel(UShortType(), "two");
    Image::Pointer fromDescriptor = Image::New();
    // The descriptor has two channels, but the image takes just the float type of the first. It
    // also builds a descriptor of its own, so the caller's object is not shared.
    fromDescriptor->Initialize(descriptor);
    EXPECT_EQ(fromDescriptor->GetImageDescriptor()->GetNumberOfChannels(), 1u);
    EXPECT_NE(fromDescriptor->GetImageDescriptor(), descriptor.GetPointer());
    EXPECT_EQ(fromDescriptor->GetPixelType(0).GetComponentType(), ComponentType::Float);
    EXPECT_EQ(fromDescriptor->GetDimension(3), 4u);
}

TEST(Image, VtkImageDataGivesExtentScalarTypeSpacingAndOrigin) {
    struct Row {
        int vtkType;
        int component;
    };
    // VTK_BIT is the one row whose component type does not match by name: it becomes a char, so a
    // pixel takes a whole byte.
    const Row rows[] = {
        {VTK_BIT, ComponentType::Char},
        {VTK_CHAR, ComponentType::Char},
        {VTK_UNSIGNED_CHAR, ComponentType::UnsignedChar},
        {VTK_SHORT, ComponentType::Short},
        {VTK_UNSIGNED_SHORT, ComponentType::UnsignedShort},
        {VTK_INT, ComponentType::Int},
        {VTK_UNSIGNED_INT, ComponentType::UnsignedInt},
        {VTK_LONG, ComponentType::Long},
        {VTK_UNSIGNED_LONG, ComponentType::UnsignedLong},
        {VTK_FLOAT, ComponentType::Float},
        {VTK_DOUBLE, ComponentType::Double},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.vtkType);
        vtkNew<vtkImageData> data;
        data->SetDimensions(5, 4, 3);
        data->SetSpacing(0.5, 0.25, 2.0);
        data->SetOrigin(10, 20, 30);
        // The data is given three components on purpose, to show that the image still reports one.
        data->AllocateScalars(row.vtkType, 3);
        Image::Pointer image = Image::New();
        image->Initialize(data.GetPointer());
        EXPECT_EQ(image->GetDimension(), 3u);
        EXPECT_EQ(image->GetDimension(0), 5u);
        EXPECT_EQ(image->GetDimension(2), 3u);
        const PixelType type = image->GetPixelType(0);
        EXPECT_EQ(type.GetComponentType(), row.component);
        // One component, whatever the data holds.
        EXPECT_EQ(type.GetNumberOfComponents(), 1u);
        EXPECT_EQ(type.GetSize(), GetComponentTypeSize(row.component));
        EXPECT_TRUE(Near3(image->GetSlicedGeometry(0)->GetSpacing(), V(0.5f, 0.25f, 2.0f)));
        EXPECT_TRUE(Near3(image->GetSlicedGeometry(0)->GetOrigin(), P(10, 20, 30)));
        // The origin has to reach the plane of the first slice too, and not just the geometry
        // around the slices.
        EXPECT_TRUE(Near3(image->GetSlicedGeometry(0)->GetPlaneGeometry(0)->GetOrigin(), P(10, 20, 30)));
        // The pixels are not imported.
        EXPECT_FALSE(image->IsChannelSet(0));
    }

    // A line of pixels gets unit spacing and origin 0 beyond its axis.
    vtkNew<vtkImageData> flat;
    // The data has one axis longer than 1. The value 9 on the other axes is there to be ignored,
    // so finding it in the result would mean that unused axes were read.
    flat->SetDimensions(6, 1, 1);
    flat->SetSpacing(0.5, 9, 9);
    flat->SetOrigin(1, 9, 9);
    flat->AllocateScalars(VTK_FLOAT, 1);
    Image::Pointer image = Image::New();
    image->Initialize(flat.GetPointer());
    EXPECT_EQ(image->GetDimension(), 1u);
    EXPECT_EQ(image->GetDimension(0), 6u);
    EXPECT_TRUE(Near3(image->GetSlicedGeometry(0)->GetSpacing(), V(0.5f, 1, 1)));
    EXPECT_TRUE(Near3(image->GetSlicedGeometry(0)->GetOrigin(), P(1, 0, 0)));

    // Rows, slices and time steps override the sizes and raise the dimension, which then takes the
    // data's spacing along those axes.
    image->Initialize(flat.GetPointer(), 2, 3, -1, 4);
    EXPECT_EQ(image->GetDimension(), 4u);
    EXPECT_EQ((std::vector<unsigned int>{image->GetDimension(0), image->GetDimension(1),
                                         image->GetDimension(2), image->GetDimension(3)}),
              (std::vector<unsigned int>{6, 4, 1, 3}));
    EXPECT_EQ(image->GetImageDescriptor()->GetNumberOfChannels(), 2u);
    EXPECT_EQ(image->GetTimeGeometry()->CountTimeSteps(), 3u);
    // Step 2 is the last of the three, so the spacing and origin have to be present in the later
    // steps as well.
    EXPECT_TRUE(Near3(image->GetSlicedGeometry(2)->GetSpacing(), V(0.5f, 9, 9)));
    EXPECT_TRUE(Near3(image->GetSlicedGeometry(2)->GetOrigin(), P(1, 9, 9)));

    // A scalar type outside the table changes nothing.
    vtkNew<vtkImageData> wide;
    wide->SetDimensions(2, 2, 2);
    // VTK_LONG_LONG is a type of its own in VTK and is not in the table of supported types.
    wide->AllocateScalars(VTK_LONG_LONG, 1);
    // The full table of eight entries from the call before is saved, so a change beyond the used
    // axes would show too.
    const std::vector<unsigned int> before(image->GetDimensions(), image->GetDimensions() + 8);
    EXPECT_EQ(ThrownBy([&] { image->Initialize(wide.GetPointer()); }).description,
              ItkError(image, "unsupported vtkImageData scalar type"));
    EXPECT_EQ(std::vector<unsigned int>(image->GetDimensions(), image->GetDimensions() + 8), before);
    EXPECT_TRUE(image->IsInitialized());
    // The cast picks the overload, since a bare nullptr would fit several pointer forms. Null data
    // is ignored and the image keeps its sizes.
    image->Initialize(static_cast<vtkImageData*>(nullptr));
    EXPECT_EQ(image->GetDimension(0), 6u);
}

// The warning is only a notice: the geometry is still applied and switched to image geometry. Its
// origin has to be centred on the pixels beforehand, which the image does not check.
TEST(Image, NonImageGeometryIsWarnedOnceAndEveryStepBecomesImageGeometry) {
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {8, 8, 4};
    image->Initialize(UShortType(), 3, sizes, 1);
    Geometry3D::Pointer plain = Geometry3D::New();
    const float bounds[6] = {0, 8, 0, 8, 0, 4};
    plain->SetBounds(BaseGeometry::BoundsArrayType(bounds));
    const std::string warning =
        "WARNING: Applied a non-image geometry onto an image. Please be SURE that this "
        "geometry is pixel-center-based! If it is not, you need to call "
        "Geometry3D->ChangeImageGeometryConsideringOriginOffset(true) before calling "
        "image->setGeometry(..)";
    {
        // Each capture lives in its own scope, so each count belongs to a single SetGeometry call.
        qen::test::LogCapture log;
        image->SetGeometry(plain);
        EXPECT_EQ(log.count(warning), 1);
    }
    EXPECT_TRUE(image->GetGeometry(0)->GetImageGeometry());
    EXPECT_EQ(image->GetTimeGeometry()->CountTimeSteps(), 1u);
    {
        qen::test::LogCapture log;
        image->SetGeometry(kova::test::ImageGeometry512());
        // Searching for the start of the text is enough here, because no form of the warning may
        // appear for an image geometry.
        EXPECT_EQ(log.count("WARNING: Applied"), 0);
    }
    // The slice count now comes from the new geometry, 100, although the image was initialised
    // with 4 slices.
    EXPECT_EQ(image->GetSlicedGeometry(0)->GetSlices(), 100u);
}

TEST(Image, ExpandRefusesZeroTimeSteps) {
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {8, 8, 4};
    image->Initialize(UShortType(), 3, sizes, 1);
    // Zero steps are refused before the time geometry is touched, so the one existing step is
    // still there afterwards.
    EXPECT_EQ(ThrownBy([&] { image->Expand(0); }).description, ItkError(image, "Invalid timestep in Image!"));
    EXPECT_EQ(image->GetTimeGeometry()->CountTimeSteps(), 1u);
    // Expand takes the wanted total and not the number of steps to add: one step and a value of 3
    // give three steps.
    image->Expand(3);
    EXPECT_EQ(image->GetTimeGeometry()->CountTimeSteps(), 3u);
}

TEST(Image, CloneOwnsCopiesOfEveryVolumeOfChannelZero) {
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {6, 5, 4, 3};
    image->Initialize(UShortType(), 4, sizes, 1);
    // One volume is 6 x 5 x 4 pixels of 2 bytes, 240 bytes.
    const std::size_t volumeBytes = 6 * 5 * 4 * 2;
    for (int t = 0; t < 3; ++t) {
        // Each step gets its own pattern, 10, 11 or 12, so volumes stored at the wrong step are
        // noticed. The block is freed at the end of each round, so the image has to hold its own
        // copy.
        std::unique_ptr<unsigned char[]> block(NewBlock(volumeBytes, 10 + t));
        ASSERT_TRUE(image->SetVolume(block.get(), t, 0));
    }
    Image::Pointer clone = image->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetDimension(), 4u);
    EXPECT_NE(clone->GetTimeGeometry(), image->GetTimeGeometry());
    EXPECT_EQ(clone->GetTimeGeometry()->CountTimeSteps(), 3u);
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        // The smart pointer keeps the clone's item alive for the checks in this round.
        Image::ImageDataItemPointer copy = clone->GetVolumeData(t, 0);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->GetData(), image->GetVolumeData(t, 0)->GetData());
        EXPECT_TRUE(HoldsPattern(copy->GetData(), volumeBytes, 10 + t));
        // The source volume is cleared after the first check. The clone's pattern must survive,
        // which proves that the two share no memory.
        std::memset(image->GetVolumeData(t, 0)->GetData(), 0, volumeBytes);
        EXPECT_TRUE(HoldsPattern(copy->GetData(), volumeBytes, 10 + t));
    }
    // An image without pixels clones as one.
    Image::Pointer empty = Image::New();
    Image::Pointer emptyClone = empty->Clone();
    ASSERT_NE(emptyClone, nullptr);
    EXPECT_FALSE(emptyClone->IsInitialized());
}

TEST(Image, PrintsItsDimensionsAndChannels) {
    Image::Pointer image = Image::New();
    std::ostringstream before;
    image->Print(before);
    EXPECT_NE(before.str().find(" Image not initialized: m_Initialized: false\n"), std::string::npos);

    const unsigned int sizes[] = {8, 6, 4};
    image->Initialize(kova::test::RgbType(), 3, sizes, 1);
    std::ostringstream after;
    image->Print(after);
    // Each line is searched for separately, so the order is not tested. The numbers agree with
    // each other: three components of 8 bits are 24 bits, or 3 bytes for each element.
    for (const char* line : {" Dimension: 3\n", " Dimensions: 8 6 4 \n", " Channel: Unnamed []\n",
                             " PixelType: \n", " BytesPerElement: 3\n", " ComponentType: unsigned_char\n",
                             " NumberOfComponents: 3\n", " BitsPerComponent: 8\n", " TimeGeometry: "})
        EXPECT_NE(after.str().find(line), std::string::npos) << line;
}

} // namespace
