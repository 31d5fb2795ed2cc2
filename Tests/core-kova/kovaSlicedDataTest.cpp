// kova::SlicedData: the regions of a new object, the availability test of a requested region by
// channels, volumes and slices, the three refused conversions with their texts, the information
// update, the release before new data, every geometry turned into one step over a stack of slices
// (and a repeated plane left alone), origin and spacing over all steps, and the copy of the regions.
#include "core-kova/kovaSlicedData.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaImage.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaSlicedGeometry3D.h"
#include "core-kova/kovaStringProperty.h"
#include "kovaDataTesting.h"
#include "kovaGeometryTesting.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <typeinfo>

namespace {

using namespace kova;
using kova::test::ItkError;
using kova::test::ModifiedCounter;
using kova::test::Near3;
using kova::test::P;
using kova::test::ThrownBy;
using kova::test::V;

// Sliced data whose slices, volumes and channels are set as the test says.
class TestSlicedData : public SlicedData {
public:
    KOVA_CLASS(TestSlicedData, SlicedData);
    KOVA_NEW(Self);

    // The three availability answers are plain set lookups, so a test decides what is there
    // without any pixel data. The key order is slice, time step, channel, the same order as the
    // arguments.
    bool IsSliceSet(int s, int t, int n) const override { return slices.count({s, t, n}) != 0; }
    bool IsVolumeSet(int t, int n) const override { return volumes.count({t, n}) != 0; }
    bool IsChannelSet(int n) const override { return channels.count(n) != 0; }
    // Counts the call and does nothing else. The base's Initialize is not called, so a release in
    // these tests leaves the regions and the geometry alone.
    void Initialize() override { ++releases; }

    // Lets a test set the largest region directly, with no image behind it to derive it from.
    void SetLargest(const RegionType& region) { SetLargestPossibleRegion(region); }

    std::set<std::tuple<int, int, int>> slices;
    std::set<std::tuple<int, int>> volumes;
    std::set<int> channels;
    int releases = 0;

protected:
    TestSlicedData() = default;
    // Hands just the base part on: the sets and the release counter of a clone start empty, so a
    // test that needs availability on a clone has to fill them again.
    TestSlicedData(const TestSlicedData& other)
        : SlicedData(other) {}
    // Clone() goes through this override; without it a clone would not be a TestSlicedData. The
    // returned smart pointer takes its own reference before the temporary from AdoptNew gives up
    // its one at the end of the statement.
    itk::LightObject::Pointer InternalClone() const override {
        return AdoptNew(new Self(*this)).GetPointer();
    }
};

// Builds a region from plain numbers in the axis order x, y, slice, time step, channel. The index
// is signed so that a test can place a region before the start of an axis, as the channel index -1
// does further down.
SlicedData::RegionType Region(std::array<long, 5> index, std::array<unsigned long, 5> size) {
    SlicedData::RegionType region;
    SlicedData::IndexType i;
    SlicedData::SizeType s;
    for (unsigned int axis = 0; axis < 5; ++axis) {
        i[axis] = index[axis];
        s[axis] = size[axis];
    }
    region.SetIndex(i);
    region.SetSize(s);
    return region;
}

// Both parts have to match: two regions of equal size at different slices are different requests.
bool SameRegion(const SlicedData::RegionType& a, const SlicedData::RegionType& b) {
    return a.GetIndex() == b.GetIndex() && a.GetSize() == b.GetSize();
}

TEST(SlicedData, NewDataHasAUnitRegionWithoutChannels) {
    TestSlicedData::Pointer data = TestSlicedData::New();
    // The largest region has a size of 1 on four axes but 0 channels, so it holds no pixel. The
    // requested region is zero on all five axes and counts as not yet set.
    EXPECT_TRUE(SameRegion(data->GetLargestPossibleRegion(), Region({0, 0, 0, 0, 0}, {1, 1, 1, 1, 0})));
    EXPECT_TRUE(SameRegion(data->GetRequestedRegion(), Region({0, 0, 0, 0, 0}, {0, 0, 0, 0, 0})));
    EXPECT_FALSE(data->IsRequestedRegionInitialized());
    EXPECT_EQ(data->GetClassHierarchy(),
              (std::vector<std::string>{"TestSlicedData", "SlicedData", "BaseData", "DataObject", "Object"}));
    // Without a time geometry the region cannot be verified.
    data->SetTimeGeometry(nullptr);
    EXPECT_FALSE(data->VerifyRequestedRegion());
    // A missing time geometry gives a null stack here rather than an exception, so callers have to
    // check the pointer.
    EXPECT_EQ(data->GetSlicedGeometry(0), nullptr);
}

TEST(SlicedData, RequestedRegionIsAvailableByChannelsVolumesOrSlices) {
    TestSlicedData::Pointer data = TestSlicedData::New();
    data->SetLargest(Region({0, 0, 0, 0, 0}, {4, 4, 3, 2, 2}));
    struct Row {
        const char* what;
        SlicedData::RegionType requested;
        std::set<int> channels;
        std::set<std::tuple<int, int>> volumes;
        std::set<std::tuple<int, int, int>> slices;
        bool outside;
    };
    // In the first row channel 0 is set and both volumes of channel 1 are set too, yet the region
    // counts as outside: a request over all steps is answered by the channels. The volume rows ask
    // for step 1 of channels 0 and 1, so {1, 0} alone is not enough. The slice rows ask for slices
    // 1 and 2 of step 0 in channel 1, so {2, 0, 1} is the one missing. A size of 0 on the slice or
    // channel axis leaves nothing that could be missing.
    const Row rows[] = {
        // All time steps: whole channels are meant; channel 1 missing counts even with channel 0 set.
        {"channel 1 missing", Region({0, 0, 0, 0, 0}, {4, 4, 3, 2, 2}), {0}, {{0, 1}, {1, 1}}, {}, true},
        {"both channels", Region({0, 0, 0, 0, 0}, {4, 4, 3, 2, 2}), {0, 1}, {}, {}, false},
        // All slices of one step: whole volumes.
        {"volume missing", Region({0, 0, 0, 1, 0}, {4, 4, 3, 1, 2}), {}, {{1, 0}}, {}, true},
        {"volumes set", Region({0, 0, 0, 1, 0}, {4, 4, 3, 1, 2}), {}, {{1, 0}, {1, 1}}, {}, false},
        // Some slices: each one.
        {"slice missing", Region({0, 0, 1, 0, 1}, {4, 4, 2, 1, 1}), {}, {}, {{1, 0, 1}}, true},
        {"slices set", Region({0, 0, 1, 0, 1}, {4, 4, 2, 1, 1}), {}, {}, {{1, 0, 1}, {2, 0, 1}}, false},
        {"no slices requested", Region({0, 0, 1, 0, 0}, {4, 4, 0, 1, 1}), {}, {}, {}, false},
        {"no channels requested", Region({0, 0, 0, 0, 0}, {4, 4, 3, 2, 0}), {}, {}, {}, false},
    };
    // Taken by value because SetRequestedRegion wants a pointer to a region that is not const,
    // while the table is const.
    for (Row row : rows) {
        SCOPED_TRACE(row.what);
        // All three sets are replaced for each row, so nothing set for one row can make the next
        // one available.
        data->channels = row.channels;
        data->volumes = row.volumes;
        data->slices = row.slices;
        data->SetRequestedRegion(&row.requested);
        EXPECT_EQ(data->RequestedRegionIsOutsideOfTheBufferedRegion(), row.outside);
    }
}

TEST(SlicedData, VerifiesTheRequestedRegionInsideTheLargestOnEveryAxis) {
    TestSlicedData::Pointer data = TestSlicedData::New();
    data->SetLargest(Region({0, 0, 0, 0, 0}, {4, 4, 3, 2, 2}));
    struct Row {
        SlicedData::RegionType requested;
        bool valid;
    };
    // A region is valid when index plus size stays within the largest on each axis. {1, 1, 2, 1,
    // 1} plus {3, 3, 1, 1, 1} ends exactly at {4, 4, 3, 2, 2} and passes. The refused rows break
    // one axis each: channel -1 lies before the start, slices 2 + 2 = 4 exceed 3, steps 1 + 2 = 3
    // exceed 2, and y 1 + 4 = 5 exceeds 4.
    const Row rows[] = {
        {Region({0, 0, 0, 0, 0}, {4, 4, 3, 2, 2}), true},   {Region({1, 1, 2, 1, 1}, {3, 3, 1, 1, 1}), true},
        {Region({0, 0, 0, 0, -1}, {4, 4, 3, 2, 1}), false}, {Region({0, 0, 2, 0, 0}, {4, 4, 2, 1, 1}), false},
        {Region({0, 0, 0, 1, 0}, {4, 4, 3, 2, 1}), false},  {Region({0, 1, 0, 0, 0}, {4, 4, 3, 1, 1}), false},
    };
    for (Row row : rows) {
        SCOPED_TRACE(testing::Message() << row.requested);
        // Setting a region outside the largest one is accepted; the bounds are judged by the
        // separate call below. The availability sets stay empty in this test, so the verdict does
        // not depend on what is set.
        data->SetRequestedRegion(&row.requested);
        EXPECT_EQ(data->VerifyRequestedRegion(), row.valid);
    }
}

TEST(SlicedData, RefusedConversionsNameBothTypesAndLeaveTheRegion) {
    Image::Pointer image = Image::New();
    const SlicedData::RegionType before = Region({0, 0, 1, 0, 0}, {2, 2, 1, 1, 1});
    // The setter needs a region it can take by non-const pointer, so the const value is kept apart
    // for the comparisons after each refusal.
    SlicedData::RegionType region = before;
    image->SetRequestedRegion(&region);
    const std::string cannot = "kova::SlicedData::";
    const std::string target = std::string(" to ") + typeid(SlicedData*).name();
    // The expected texts below spell type names the way typeid gives them on this platform. This
    // check fails first and plainly if the naming scheme differs, before the longer texts do.
    EXPECT_EQ(std::string(typeid(SlicedData*).name()), "PN4kova10SlicedDataE");

    // The cast picks the region overload. A bare nullptr would fit the overload for data objects
    // equally well and would not compile.
    auto thrown = ThrownBy([&] { image->SetRequestedRegion(static_cast<SlicedData::RegionType*>(nullptr)); });
    EXPECT_EQ(thrown.description,
              ItkError(image, cannot + "SetRequestedRegion(SlicedData::RegionType*) cannot cast " +
                                  "PN3itk11ImageRegionILj5EEE" + target));
    EXPECT_EQ(thrown.location, "unknown");
    // The refused call must not fall back to using the largest region: the flag stays off and the
    // region set above stays in force.
    EXPECT_FALSE(image->GetUseLargestPossibleRegionOnly());
    EXPECT_TRUE(SameRegion(image->GetRequestedRegion(), before));

    // A data object that is not SlicedData, so the conversion fails on the type and not on a null
    // pointer. Its property serves as a marker for the copy further down.
    kova::test::TestData::Pointer other = kova::test::TestData::New();
    other->GetPropertyList()->SetProperty("copied", StringProperty::New("yes"));
    thrown = ThrownBy([&] { image->SetRequestedRegion(other.GetPointer()); });
    EXPECT_EQ(thrown.description, ItkError(image, cannot + "SetRequestedRegion(DataObject*) cannot cast " +
                                                      "PKN3itk10DataObjectE" + target));
    EXPECT_TRUE(SameRegion(image->GetRequestedRegion(), before));

    // The base data's part of the copy has already happened when the conversion fails.
    other->SetTimeGeometry(nullptr);
    thrown = ThrownBy([&] { image->CopyInformation(other.GetPointer()); });
    EXPECT_EQ(thrown.description,
              ItkError(image, cannot + "CopyInformation(const DataObject *data) cannot cast " +
                                  "PKN3itk10DataObjectE" + target));
    EXPECT_NE(image->GetPropertyList()->GetProperty("copied"), nullptr);
}

TEST(SlicedData, InformationUpdateAndCopyTakeTheLargestRegion) {
    TestSlicedData::Pointer data = TestSlicedData::New();
    data->SetGeometry(kova::test::ImageLikeGeometry());
    data->SetLargest(Region({0, 0, 0, 0, 0}, {100, 100, 10, 1, 1}));
    // No region has been requested so far, so the update asks for all of the largest region and
    // marks the request as set.
    data->UpdateOutputInformation();
    EXPECT_TRUE(data->GetUseLargestPossibleRegionOnly());
    EXPECT_TRUE(data->IsRequestedRegionInitialized());
    EXPECT_TRUE(SameRegion(data->GetRequestedRegion(), data->GetLargestPossibleRegion()));

    TestSlicedData::Pointer copy = TestSlicedData::New();
    copy->CopyInformation(data);
    EXPECT_TRUE(SameRegion(copy->GetLargestPossibleRegion(), data->GetLargestPossibleRegion()));

    SlicedData::RegionType part = Region({0, 0, 2, 0, 0}, {100, 100, 1, 1, 1});
    // An explicit region ends the use of the largest region only. The clone below must carry over
    // this request and the flag, and not go back to the largest region.
    data->SetRequestedRegion(&part);
    TestSlicedData::Pointer clone = data->Clone();
    EXPECT_TRUE(SameRegion(clone->GetRequestedRegion(), part));
    EXPECT_TRUE(SameRegion(clone->GetLargestPossibleRegion(), data->GetLargestPossibleRegion()));
    EXPECT_TRUE(clone->IsRequestedRegionInitialized());
    EXPECT_FALSE(clone->GetUseLargestPossibleRegionOnly());
}

TEST(SlicedData, ReleasesItsDataBeforeNewDataOnlyWhenOutdatedOrReleased) {
    TestSlicedData::Pointer data = TestSlicedData::New();
    // Stamps the data as up to date. The pipeline time is not newer than that, so the first
    // preparation releases nothing.
    data->DataHasBeenGenerated();
    data->PrepareForNewData();
    EXPECT_EQ(data->releases, 0);
    // One tick past the update time is enough to make the data outdated.
    data->SetPipelineMTime(data->GetUpdateMTime() + 1);
    data->PrepareForNewData();
    EXPECT_EQ(data->releases, 1);
    EXPECT_TRUE(data->GetDataReleased());
    // The pipeline time is no longer newer, so the second release comes from the other condition:
    // the data is still marked as released, since nothing has been generated in between.
    data->SetPipelineMTime(0);
    data->PrepareForNewData();
    EXPECT_EQ(data->releases, 2);
}

TEST(SlicedData, APlaneBecomesOneStepOverOneSliceAndTheSamePlaneChangesNothing) {
    TestSlicedData::Pointer data = TestSlicedData::New();
    // Removed first, so that the checks below show SetGeometry making a time geometry of its own.
    data->SetTimeGeometry(nullptr);
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(20.0f, 10.0f, V(0.5f, 0.5f, 2.0f));
    plane->SetOrigin(P(3, 4, 5));
    data->SetGeometry(plane);
    ASSERT_NE(data->GetTimeGeometry(), nullptr);
    EXPECT_EQ(data->GetTimeGeometry()->CountTimeSteps(), 1u);
    SlicedGeometry3D* sliced = data->GetSlicedGeometry(0);
    ASSERT_NE(sliced, nullptr);
    EXPECT_EQ(sliced->GetSlices(), 1u);
    EXPECT_TRUE(Near3(sliced->GetPlaneGeometry(0)->GetOrigin(), P(3, 4, 5)));
    EXPECT_TRUE(Near3(sliced->GetPlaneGeometry(0)->GetNormal(), plane->GetNormal()));

    // This is the plane held by the data's own stack, not the one passed in above. Handing it back
    // must not build a new stack around it, which would replace the very stack it came from.
    PlaneGeometry* same = sliced->GetPlaneGeometry(0);
    const TimeGeometry* before = data->GetTimeGeometry();
    // Attached after the first SetGeometry, so it counts the notices of the repeated call alone.
    ModifiedCounter notices(data);
    data->SetGeometry(same);
    EXPECT_EQ(data->GetTimeGeometry(), before);
    EXPECT_EQ(notices.events(), 0);
}

TEST(SlicedData, AnyOtherGeometryIsSlicedByItsTruncatedExtent) {
    TestSlicedData::Pointer data = TestSlicedData::New();
    Geometry3D::Pointer box = Geometry3D::New();
    // The depth of 4.9 tells truncation from rounding: it gives 4 slices, where rounding would
    // give 5.
    const float bounds[6] = {0, 8, 0, 6, 0, 4.9f};
    box->SetBounds(BaseGeometry::BoundsArrayType(bounds));
    data->SetGeometry(box);
    ASSERT_NE(data->GetSlicedGeometry(0), nullptr);
    EXPECT_EQ(data->GetSlicedGeometry(0)->GetSlices(), 4u);
    EXPECT_EQ(data->GetTimeGeometry()->CountTimeSteps(), 1u);

    // A stack is taken as it is (the time geometry keeps a clone); null without a time geometry does
    // nothing, with one it leaves an empty time geometry.
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(4.0f, 4.0f, V(1, 1, 1));
    stack->InitializeEvenlySpaced(plane, 7, false);
    data->SetGeometry(stack);
    EXPECT_EQ(data->GetSlicedGeometry(0)->GetSlices(), 7u);
    // Later changes to the stack passed in do not reach the data; work on the one
    // GetSlicedGeometry returns.
    EXPECT_NE(data->GetSlicedGeometry(0), stack.GetPointer());
    data->SetGeometry(nullptr);
    ASSERT_NE(data->GetTimeGeometry(), nullptr);
    EXPECT_EQ(data->GetTimeGeometry()->CountTimeSteps(), 0u);
    // With the time geometry gone, a null geometry must not create an empty one, unlike the call
    // just above.
    data->SetTimeGeometry(nullptr);
    data->SetGeometry(nullptr);
    EXPECT_EQ(data->GetTimeGeometry(), nullptr);
}

TEST(SlicedData, OriginAndSpacingReachEveryStepAndEverySlice) {
    TestSlicedData::Pointer data = TestSlicedData::New();
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(4.0f, 4.0f, V(1, 1, 2));
    stack->InitializeEvenlySpaced(plane, 5, false);
    ProportionalTimeGeometry::Pointer steps = ProportionalTimeGeometry::New();
    steps->Initialize(stack, 2);
    data->SetTimeGeometry(steps);

    // Read before the move, from the last slice of the second step. It lies at z = 4 * 2 = 8, so
    // moving the origin from 0 to (10, 20, 30) must bring it to z = 38 in both steps.
    const Point3D lastBefore = data->GetSlicedGeometry(1)->GetPlaneGeometry(4)->GetOrigin();
    data->SetOrigin(P(10, 20, 30));
    for (unsigned int t = 0; t < 2; ++t) {
        SlicedGeometry3D* sliced = data->GetSlicedGeometry(t);
        EXPECT_TRUE(Near3(sliced->GetOrigin(), P(10, 20, 30)));
        EXPECT_TRUE(Near3(sliced->GetPlaneGeometry(0)->GetOrigin(), P(10, 20, 30)));
        EXPECT_TRUE(Near3(sliced->GetPlaneGeometry(4)->GetOrigin(),
                          P(lastBefore[0] + 10, lastBefore[1] + 20, lastBefore[2] + 30)));
    }

    const float spacing[3] = {0.5f, 0.25f, 3.0f};
    data->SetSpacing(spacing);
    for (unsigned int t = 0; t < 2; ++t)
        EXPECT_TRUE(Near3(data->GetSlicedGeometry(t)->GetSpacing(), V(0.5f, 0.25f, 3.0f)));
}

} // namespace
