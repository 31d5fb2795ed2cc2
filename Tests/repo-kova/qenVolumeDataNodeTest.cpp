// qen::retrieveDataNode: the image of a volume item (pixel type, sizes, spacing, origin, the marker
// page it imports in place of voxels), the node (level window over the full range, null mappers in
// both slots), server records that are no volume, and a scene of the node alone drawing nothing.
#include "repo-kova/qenVolumeDataNode.h"

#include "core-kova/kovaImage.h"
#include "core-kova/kovaLevelWindow.h"
#include "core-kova/kovaNullMapper.h"
#include "repo-kova/qenVolumeNodeFixture.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtDICOM.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenGLTestFixture.h"
#include "support/qenLogLines.h"
#include "support/qenTestSliceView.h"

#include <gtest/gtest.h>
#include <vtkActor.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace qen::test {
namespace {

namespace logging = qen::logging;

class VolumeNode : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        items.setUp();
    }
    void TearDown() override {
        items.tearDown();
        FrameClockTest::TearDown();
    }
    // The node of a new item of that shape, built through its cube extension.
    kova::DataNode::Pointer nodeOf(const VolumeShape& shape) {
        Datum* datum = items.imageItem(shape, ++made);
        datum->ext->cube = new DatumExtCube(datum);
        return retrieveDataNode(datum->ext->cube.get());
    }
    static kova::LevelWindow levelWindowOf(const kova::DataNode& node) {
        kova::LevelWindow levelWindow(0, 1);
        EXPECT_TRUE(node.GetLevelWindow(levelWindow));
        return levelWindow;
    }

    VolumeItems items;
    uint64_t made = 0;
};

TEST_F(VolumeNode, Image) {
    struct Row {
        const char* name;
        VolumeShape shape;
        int componentType;
        unsigned components;
        unsigned bitsPerComponent;
        const char* componentName;
    };
    const Row rows[] = {
        {"16-bit CT",
         {{128, 128, 48}, {1, 1, 2}, {-60, 30, 100}, 104},
         kova::ComponentType::UnsignedShort,
         1,
         16,
         "unsigned_short"},
        {"RGB photo",
         {{97, 61, 1}, {0.25, 0.5, 1}, {1.5, -2, 0}, DatumExtImage::FormatRGB8},
         kova::ComponentType::UnsignedChar,
         3,
         8,
         "unsigned_char"},
        // Spacing and origin arrive as doubles and are kept in single precision.
        {"fine 12-bit",
         {{40, 30, 20}, {0.1, 0.3, 0.7}, {-0.1, 1e-3, 123.456}, 105},
         kova::ComponentType::UnsignedShort,
         1,
         16,
         "unsigned_short"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kova::DataNode::Pointer node = nodeOf(row.shape);
        ASSERT_TRUE(node);
        auto* image = dynamic_cast<kova::Image*>(node->GetData());
        ASSERT_TRUE(image);

        const kova::PixelType type = image->GetPixelType();
        EXPECT_EQ(type.GetComponentType(), row.componentType);
        EXPECT_EQ(type.GetPixelType(), itk::IOPixelEnum::SCALAR);
        EXPECT_EQ(type.GetNumberOfComponents(), row.components);
        EXPECT_EQ(type.GetBitsPerComponent(), row.bitsPerComponent);
        EXPECT_EQ(type.GetComponentTypeAsString(), row.componentName);
        EXPECT_EQ(type.GetPixelTypeAsString(), "");

        ASSERT_EQ(image->GetDimension(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(image->GetDimension(i), unsigned(row.shape.extents[size_t(i)])) << i;
            EXPECT_EQ(image->GetGeometry(0)->GetSpacing()[i], float(row.shape.spacing[size_t(i)])) << i;
            EXPECT_EQ(image->GetGeometry(0)->GetOrigin()[i], float(row.shape.origin[size_t(i)])) << i;
        }

        // The voxels are a page nobody may touch: a read through the image would fault. Making
        // the VTK view of the volume, as the reslicer does, reads nothing either.
        void* marker = image->GetChannelData(0)->GetData();
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(mappingPermissions(marker).substr(0, 3), "---");
        vtkImageData* data = image->GetVtkImageData(0, 0);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->GetPointData()->GetScalars()->GetVoidPointer(0), marker);
        image->Modified();
    }
}

TEST_F(VolumeNode, Node) {
    kova::DataNode::Pointer node = nodeOf({{128, 128, 48}});
    ASSERT_TRUE(node);
    bool binary = true;
    EXPECT_TRUE(node->GetBoolProperty("binary", binary));
    EXPECT_FALSE(binary);

    const kova::LevelWindow levelWindow = levelWindowOf(*node);
    EXPECT_EQ(levelWindow.GetRangeMin(), -1024.0f);
    EXPECT_EQ(levelWindow.GetRangeMax(), 3071.0f);
    EXPECT_EQ(levelWindow.GetLowerWindowBound(), -1024.0f);
    EXPECT_EQ(levelWindow.GetUpperWindowBound(), 3071.0f);

    auto* slot1 = dynamic_cast<kova::NullMapper*>(node->GetMapper(1));
    auto* slot2 = dynamic_cast<kova::NullMapper*>(node->GetMapper(2));
    ASSERT_TRUE(slot1);
    ASSERT_TRUE(slot2);
    EXPECT_NE(slot1, slot2);
    for (kova::NullMapper* mapper : {slot1, slot2}) {
        EXPECT_STREQ(mapper->GetNameOfClass(), "NullMapper");
        EXPECT_EQ(mapper->GetVtkProp(nullptr), nullptr);
        EXPECT_EQ(mapper->GetDataNode(), node.GetPointer());
    }
}

// An inverted grey scale (a negative window of the item) is the view's business: the node's level
// window, which sorts its bounds, holds only the full range.
TEST_F(VolumeNode, LevelWindowHoldsTheFullRangeOfAnInvertedItem) {
    Datum* datum = items.imageItem({{64, 64, 8}});
    datum->ext->dicom = dicomExtension(0);
    datum->ext->dicom->windowInverted = 1;
    double level = 0, window = 0;
    ASSERT_TRUE(datum->getLevelWindow(true, false, level, window));
    ASSERT_LT(window, 0);
    datum->ext->cube = new DatumExtCube(datum);
    kova::DataNode::Pointer node = retrieveDataNode(datum->ext->cube.get());
    ASSERT_TRUE(node);
    const kova::LevelWindow levelWindow = levelWindowOf(*node);
    EXPECT_EQ(levelWindow.GetLowerWindowBound(), -1024.0f);
    EXPECT_EQ(levelWindow.GetUpperWindowBound(), 3071.0f);
}

// Value ranges from a server record: sorted, pulled apart, or not numbers.
TEST_F(VolumeNode, LevelWindowOfOddRanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        double minScalar, maxScalar;
        float lower, upper;
        int warnings;
    };
    const Row rows[] = {
        {"reversed", 3071, -1024, -1024, 3071, 0},
        {"equal", 100, 100, 99, 100, 0},
        {"not a number", nan, 3071, -2048, 4096, 1},
        {"beyond single precision", -1e300, 1e300, -2048, 4096, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogLines log;
        VolumeShape shape{{32, 32, 4}};
        shape.minScalar = row.minScalar;
        shape.maxScalar = row.maxScalar;
        kova::DataNode::Pointer node = nodeOf(shape);
        ASSERT_TRUE(node);
        const kova::LevelWindow levelWindow = levelWindowOf(*node);
        EXPECT_EQ(levelWindow.GetRangeMin(), row.lower);
        EXPECT_EQ(levelWindow.GetRangeMax(), row.upper);
        EXPECT_EQ(levelWindow.GetLowerWindowBound(), row.lower);
        EXPECT_EQ(levelWindow.GetUpperWindowBound(), row.upper);
        EXPECT_EQ(log.count(logging::Warning, "not finite"), row.warnings);
    }
}

// Records that are no volume give no node, never one over a wrong geometry, and nothing reads or
// allocates voxels on the way.
TEST_F(VolumeNode, NoNodeForRecordsThatAreNoVolume) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        VolumeShape shape;
    };
    const Row rows[] = {
        {"zero width", {{0, 64, 8}}},
        {"zero depth", {{64, 64, 0}}},
        {"2^31 slices (negative as int32)", {{64, 64, INT32_MIN}}},
        {"negative height", {{64, -3, 8}}},
        {"2^32 voxels", {{65536, 65536, 1}}},
        {"2^31 RGB pixels, 6 GiB", {{65536, 32768, 1}, {1, 1, 1}, {0, 0, 0}, DatumExtImage::FormatRGB8}},
        {"2^31 16-bit voxels, 4 GiB", {{1024, 1024, 2048}}},
        // Small, but more slices than an image keeps entries for: the image itself refuses it.
        {"2^21 slices of one voxel", {{1, 1, 2097152}}},
        {"spacing not a number", {{64, 64, 8}, {1, nan, 1}}},
        {"spacing infinite", {{64, 64, 8}, {1, 1, inf}}},
        {"spacing beyond single precision", {{64, 64, 8}, {1e300, 1, 1}}},
        {"spacing zero", {{64, 64, 8}, {0, 1, 1}}},
        {"spacing negative", {{64, 64, 8}, {1, -1, 1}}},
        {"origin infinite", {{64, 64, 8}, {1, 1, 1}, {-inf, 0, 0}}},
        {"origin not a number", {{64, 64, 8}, {1, 1, 1}, {0, 0, nan}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogLines log;
        EXPECT_FALSE(nodeOf(row.shape));
        EXPECT_EQ(log.count(logging::Warning, "volume node:"), 1);
    }
    // The largest that fits: 2^32 - 2 bytes of 16-bit voxels.
    EXPECT_TRUE(nodeOf({{65535, 32767, 1}}));

    LogLines log;
    EXPECT_FALSE(retrieveDataNode(nullptr));
    Datum* bare = items.imageItem({{64, 64, 8}}, 99);
    bare->ext->cube = new DatumExtCube(bare);
    bare->ext->image = nullptr;
    EXPECT_FALSE(retrieveDataNode(bare->ext->cube.get()));
    EXPECT_EQ(log.count(logging::Warning, "volume node: no image extension"), 2);
}

// A white square of 2 m lying on the view's current plane, a little towards the camera: a mapper
// with a prop, in place of a null mapper.
class PlaneMapper : public kova::VtkMapper {
public:
    KOVA_CLASS(PlaneMapper, kova::VtkMapper);
    itkNewMacro(Self);

    vtkProp* GetVtkProp(kova::BaseRenderer*) override { return m_Actor; }

protected:
    PlaneMapper() {
        m_Mapper->SetInputConnection(m_Plane->GetOutputPort());
        m_Actor->SetMapper(m_Mapper);
        m_Actor->GetProperty()->LightingOff();
    }
    void GenerateDataForRenderer(kova::BaseRenderer* renderer) override {
        const kova::PlaneGeometry* plane = renderer->GetCurrentWorldPlaneGeometry();
        const float towardsCamera = plane->GetNormal()[2] > 0 ? 1.0f : -1.0f;
        const double z = plane->GetOrigin()[2] + 0.1 * towardsCamera;
        m_Plane->SetOrigin(-1000, -1000, z);
        m_Plane->SetPoint1(1000, -1000, z);
        m_Plane->SetPoint2(-1000, 1000, z);
        ApplyProperties(m_Actor, renderer);
    }

private:
    vtkNew<vtkPlaneSource> m_Plane;
    vtkNew<vtkPolyDataMapper> m_Mapper;
    vtkNew<vtkActor> m_Actor;
};

// A toolkit scene holding only the node draws nothing: its null mappers have no prop. A prop of the
// same scene does draw, so the empty picture is the null mappers' doing.
class VolumeNodeScene : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        items.setUp();
    }
    void TearDown() override {
        context.bindTarget();
        view.reset();
        items.tearDown();
        GLTest::TearDown();
    }
    // Pixels whose colour is not the clear colour (0.2, 0.4, 0.6).
    static int notClearColour(const RGBAPicture& picture) {
        int other = 0;
        for (size_t i = 0; i + 3 < picture.pixels.size(); i += 4)
            other += std::abs(int(picture.pixels[i]) - 51) > 1 ||
                     std::abs(int(picture.pixels[i + 1]) - 102) > 1 ||
                     std::abs(int(picture.pixels[i + 2]) - 153) > 1;
        return other;
    }
    RGBAPicture frame() {
        context.bindTarget();
        EXPECT_TRUE(view->frame([](IndirectImage*) { return 1; }, [] {}));
        return context.readPixels();
    }

    VolumeItems items;
    std::unique_ptr<TestSliceView> view;
};

TEST_F(VolumeNodeScene, DrawsNothing) {
    constexpr int Size = 48;
    setTarget(Size, Size);
    context.bindTarget();
    view = std::make_unique<TestSliceView>(Size, Size);
    view->renderer()->GetVtkRenderer()->SetBackground(0.2, 0.4, 0.6);

    Datum* datum = items.imageItem({{64, 64, 8}});
    datum->ext->cube = new DatumExtCube(datum);
    kova::DataNode::Pointer node = retrieveDataNode(datum->ext->cube.get());
    ASSERT_TRUE(node);
    view->storage->Add(node);
    for (int mode : {0, 3}) {
        SCOPED_TRACE(mode);
        view->selectViewMode(mode);
        const RGBAPicture picture = frame();
        ASSERT_EQ(picture.pixels.size(), size_t(Size * Size * 4));
        EXPECT_EQ(notClearColour(picture), 0);
    }
    EXPECT_TRUE(view->lines.empty());

    view->selectViewMode(0);
    node->SetMapper(1, PlaneMapper::New());
    EXPECT_EQ(notClearColour(frame()), Size * Size) << "a prop in the same scene covers the view";
}

} // namespace
} // namespace qen::test
