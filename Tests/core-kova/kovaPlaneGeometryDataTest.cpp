// kova::PlaneGeometryData and kova::GeometryData: the refusal of geometries that are not planes, the
// copy a plane is stored as (and the display geometry that is shared instead), the empty data without
// a plane, and the region answers of both classes.
#include "core-kova/kovaPlaneGeometryData.h"

#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaGeometryData.h"
#include "core-kova/kovaStringProperty.h"
#include "kovaGeometryTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kova::GeometryData;
using kova::PlaneGeometry;
using kova::PlaneGeometryData;
using kova::test::BoundsAre;
using kova::test::Column;
using kova::test::ItkError;
using kova::test::ModifiedCounter;
using kova::test::Near3;
using kova::test::P;
using kova::test::Thrown;
using kova::test::ThrownBy;
using kova::test::V;

PlaneGeometry::Pointer SomePlane() {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(64, 32, V(0.5f, 0.25f, 2.0f), PlaneGeometry::Frontal, 3);
    plane->SetOrigin(P(10, -4, 7));
    return plane;
}

TEST(PlaneGeometryData, NewDataHasNoPlane) {
    PlaneGeometryData::Pointer data = PlaneGeometryData::New();
    ASSERT_NE(data->GetTimeGeometry(), nullptr);
    EXPECT_EQ(data->GetTimeGeometry()->CountTimeSteps(), 0u);
    EXPECT_EQ(data->GetPlaneGeometry(), nullptr);
    EXPECT_FALSE(data->VerifyRequestedRegion());
    EXPECT_TRUE(data->RequestedRegionIsOutsideOfTheBufferedRegion());
    EXPECT_STREQ(data->GetNameOfClass(), "PlaneGeometryData");
    EXPECT_EQ(data->GetClassHierarchy(), (std::vector<std::string>{"PlaneGeometryData", "GeometryData",
                                                                   "BaseData", "DataObject", "Object"}));
}

TEST(PlaneGeometryData, StoresACopyOfThePlane) {
    PlaneGeometryData::Pointer data = PlaneGeometryData::New();
    PlaneGeometry::Pointer plane = SomePlane();
    ModifiedCounter events(data);
    data->SetGeometry(plane);
    EXPECT_GE(events.events(), 1);
    PlaneGeometry* stored = data->GetPlaneGeometry();
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, plane.GetPointer());
    EXPECT_TRUE(Near3(stored->GetOrigin(), plane->GetOrigin(), 0));
    for (unsigned int column = 0; column < 3; ++column)
        EXPECT_TRUE(Near3(Column(*stored, column), Column(*plane, column), 0)) << column;
    EXPECT_TRUE(BoundsAre(*stored, {0, 64, 0, 32, 0, 1}));
    EXPECT_EQ(data->GetTimeGeometry()->CountTimeSteps(), 1u);
    EXPECT_TRUE(data->VerifyRequestedRegion());
    EXPECT_FALSE(data->RequestedRegionIsOutsideOfTheBufferedRegion());

    // Later changes of the caller's plane do not reach the data, and every call replaces the time
    // geometry.
    plane->SetOrigin(P(0, 0, 0));
    EXPECT_TRUE(Near3(data->GetPlaneGeometry()->GetOrigin(), P(10, -4, 7), 0));
    const kova::TimeGeometry* first = data->GetTimeGeometry();
    data->SetPlaneGeometry(plane);
    EXPECT_NE(data->GetTimeGeometry(), first);
    EXPECT_TRUE(Near3(data->GetPlaneGeometry()->GetOrigin(), P(0, 0, 0), 0));
}

TEST(PlaneGeometryData, SharesADisplayGeometry) {
    // A display geometry's copy is the geometry itself: the data follows the live mapping.
    kova::DisplayGeometry::Pointer display = kova::DisplayGeometry::New();
    PlaneGeometryData::Pointer data = PlaneGeometryData::New();
    data->SetPlaneGeometry(display);
    EXPECT_EQ(data->GetPlaneGeometry(), display.GetPointer());
}

TEST(PlaneGeometryData, RefusesGeometriesThatAreNotPlanes) {
    PlaneGeometryData::Pointer data = PlaneGeometryData::New();
    data->SetPlaneGeometry(SomePlane());
    const kova::TimeGeometry* before = data->GetTimeGeometry();
    const Thrown thrown = ThrownBy([&] { data->SetGeometry(kova::Geometry3D::New()); });
    EXPECT_EQ(
        thrown.description,
        ItkError(data, "Trying to set a geometry which is not a PlaneGeometry into PlaneGeometryData."));
    EXPECT_EQ(thrown.location, "unknown");
    EXPECT_EQ(data->GetTimeGeometry(), before);
    EXPECT_NE(data->GetPlaneGeometry(), nullptr);
}

TEST(PlaneGeometryData, NullLeavesATimeGeometryWithoutSteps) {
    for (bool throughSetGeometry : {false, true}) {
        SCOPED_TRACE(throughSetGeometry);
        PlaneGeometryData::Pointer data = PlaneGeometryData::New();
        data->SetPlaneGeometry(SomePlane());
        if (throughSetGeometry)
            data->SetGeometry(nullptr);
        else
            data->SetPlaneGeometry(nullptr);
        ASSERT_NE(data->GetTimeGeometry(), nullptr);
        EXPECT_EQ(data->GetTimeGeometry()->CountTimeSteps(), 0u);
        EXPECT_EQ(data->GetPlaneGeometry(), nullptr);
        EXPECT_FALSE(data->VerifyRequestedRegion());
        EXPECT_TRUE(data->RequestedRegionIsOutsideOfTheBufferedRegion());
    }
    PlaneGeometryData::Pointer withoutTimeGeometry = PlaneGeometryData::New();
    withoutTimeGeometry->SetTimeGeometry(nullptr);
    EXPECT_EQ(withoutTimeGeometry->GetPlaneGeometry(), nullptr);
    EXPECT_FALSE(withoutTimeGeometry->VerifyRequestedRegion());
}

TEST(GeometryData, AnswersByItsFirstStepAndCopiesNothing) {
    GeometryData::Pointer data = GeometryData::New();
    EXPECT_STREQ(data->GetNameOfClass(), "GeometryData");
    EXPECT_FALSE(data->VerifyRequestedRegion());
    EXPECT_FALSE(data->RequestedRegionIsOutsideOfTheBufferedRegion());
    data->SetGeometry(kova::Geometry3D::New());
    EXPECT_TRUE(data->VerifyRequestedRegion());
    EXPECT_TRUE(data->RequestedRegionIsOutsideOfTheBufferedRegion());

    // Neither the information nor the regions of another data object are taken over.
    PlaneGeometryData::Pointer other = PlaneGeometryData::New();
    other->GetPropertyList()->SetProperty("name", kova::StringProperty::New("other"));
    const kova::TimeGeometry* before = data->GetTimeGeometry();
    data->CopyInformation(other);
    data->SetRequestedRegion(other.GetPointer());
    data->SetRequestedRegionToLargestPossibleRegion();
    EXPECT_EQ(data->GetTimeGeometry(), before);
    EXPECT_EQ(data->GetPropertyList()->GetProperty("name"), nullptr);
}

} // namespace
