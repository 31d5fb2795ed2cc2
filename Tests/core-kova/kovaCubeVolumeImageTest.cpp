// The road of a cube volume through kova::Image: initialised with the volume's sizes, spacing set on
// the geometry of step 0, a placeholder imported by reference as channel 0, the origin set on that
// geometry, and the first VTK image data of step 0 built over the placeholder. The placeholder is a
// page that faults on any read or write, so the road proves that the image never touches it; both
// pixel types of cube volumes travel it.
#include "core-kova/kovaImage.h"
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
using kova::test::Near3;
using kova::test::P;
using kova::test::V;

struct CubeFormat {
    const char* what;
    PixelType type;
    int vtkType;
    int components;
};

void PrintTo(const CubeFormat& format, std::ostream* os) {
    *os << format.what;
}

class CubeVolumeImage : public testing::TestWithParam<CubeFormat> {};

TEST_P(CubeVolumeImage, HasExtentTypeAndGeometryButNoVoxelsOfItsOwn) {
    const CubeFormat& format = GetParam();
    const unsigned int d0 = 512, d1 = 384, d2 = 40;
    kova::test::ProtectedPages placeholder(4096, PROT_NONE);

    qen::test::AllocationCounter counter;
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {d0, d1, d2};
    image->Initialize(format.type, 3, sizes, 1);
    image->GetGeometry(0)->SetSpacing(V(0.75f, 0.5f, 2.5f));
    ASSERT_TRUE(image->SetImportChannel(placeholder.data(), 0, Image::ReferenceImportedMemory));
    image->GetGeometry(0)->SetOrigin(P(-40, 12, 300));
    // Nothing of the size of a slice was allocated, let alone of the volume.
    EXPECT_LT(counter.allocatedBytes(), std::size_t(d0) * d1 * format.type.GetSize() / 4);

    EXPECT_EQ(image->GetDimension(), 3u);
    const std::vector<unsigned int> sizesAfter(image->GetDimensions(), image->GetDimensions() + 8);
    EXPECT_EQ(sizesAfter, (std::vector<unsigned int>{d0, d1, d2, 1, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<unsigned int>(image->GetOffsetTable(), image->GetOffsetTable() + 5),
              (std::vector<unsigned int>{1, d0, d0 * d1, d0 * d1 * d2, d0 * d1 * d2}));
    EXPECT_EQ(image->GetImageDescriptor()->GetChannelName(0), "Unnamed []");
    ASSERT_EQ(image->GetTimeGeometry()->CountTimeSteps(), 1u);
    SlicedGeometry3D* sliced = image->GetSlicedGeometry(0);
    ASSERT_NE(sliced, nullptr);
    EXPECT_EQ(sliced->GetSlices(), d2);
    EXPECT_TRUE(sliced->GetImageGeometry());
    EXPECT_TRUE(Near3(sliced->GetOrigin(), P(-40, 12, 300)));

    // The import neither copied nor counted as a change.
    Image::ImageDataItemPointer channel = image->GetChannelData(0);
    EXPECT_EQ(channel->GetData(), placeholder.data());
    EXPECT_FALSE(channel->GetManageMemory());
    EXPECT_TRUE(channel->IsComplete());
    EXPECT_EQ(channel->GetSize(), d0 * d1 * d2 * format.type.GetSize());
    EXPECT_TRUE(image->IsVolumeSet(0, 0));
    EXPECT_TRUE(image->IsChannelSet(0));

    vtkImageData* data = image->GetVtkImageData(0, 0);
    ASSERT_NE(data, nullptr);
    int dimensions[3];
    data->GetDimensions(dimensions);
    EXPECT_EQ(dimensions[0], int(d0));
    EXPECT_EQ(dimensions[1], int(d1));
    EXPECT_EQ(dimensions[2], int(d2));
    EXPECT_TRUE(Near3(data->GetOrigin(), P(0, 0, 0)));
    EXPECT_TRUE(Near3(data->GetSpacing(), V(0.75f, 0.5f, 2.5f)));
    vtkDataArray* scalars = data->GetPointData()->GetScalars();
    ASSERT_NE(scalars, nullptr);
    EXPECT_EQ(scalars->GetDataType(), format.vtkType);
    EXPECT_EQ(scalars->GetNumberOfComponents(), format.components);
    EXPECT_EQ(scalars->GetNumberOfTuples(), vtkIdType(d0) * d1 * d2);
    EXPECT_EQ(scalars->GetVoidPointer(0), placeholder.data());
    Image::ImageDataItemPointer volume = image->GetVolumeData(0, 0);
    EXPECT_EQ(volume->GetParent(), channel.GetPointer());
    EXPECT_EQ(volume->GetData(), placeholder.data());
    EXPECT_EQ(image->GetData(), placeholder.data());

    // The image lets go of the placeholder without touching it.
    image = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Formats, CubeVolumeImage,
                         testing::Values(CubeFormat{"grey", kova::test::UShortType(), VTK_UNSIGNED_SHORT, 1},
                                         CubeFormat{"colour", kova::test::RgbType(), VTK_UNSIGNED_CHAR, 3}),
                         [](const testing::TestParamInfo<CubeFormat>& info) { return info.param.what; });

} // namespace
