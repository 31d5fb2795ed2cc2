// kova::ProportionalTimeGeometry and its base kova::TimeGeometry: time arithmetic of equal steps and of
// the single step that spans all time, step lookups, Expand and SetTimeStepGeometry, re-initialising
// over existing steps, the bounding box over all steps, empty steps, operations, cloning and the
// failure paths (corner ids, downcasts, copies that fail).
#include "core-kova/kovaProportionalTimeGeometry.h"

#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaOperation.h"
#include "kovaGeometryTesting.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kova::BaseGeometry;
using kova::Geometry3D;
using kova::ProportionalTimeGeometry;
using kova::TimeGeometry;
using kova::test::BareTimeGeometry;
using kova::test::ItkError;
using kova::test::Near3;
using kova::test::P;
using kova::test::ThrownBy;
using kova::test::V;

// The single step that spans all time starts at minus this value and lasts this long.
constexpr float inf = std::numeric_limits<float>::infinity();

// With the default bounds the box is a unit cube, so `boxAt(3)` reaches from 3 to 4 in x and from
// 0 to 1 in y and z.
Geometry3D::Pointer boxAt(float x) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    geometry->SetOrigin(P(x, 0, 0));
    return geometry;
}

// `Initialize` fills the steps with copies and does not keep `geometry`, so a temporary such as
// `boxAt(0)` can be passed: it lives until the call has returned.
ProportionalTimeGeometry::Pointer stepsOf(const BaseGeometry* geometry, unsigned int steps) {
    ProportionalTimeGeometry::Pointer time = ProportionalTimeGeometry::New();
    time->Initialize(geometry, steps);
    return time;
}

// A geometry whose copies fail.
class UncopyableGeometry : public Geometry3D {
public:
    KOVA_CLASS(UncopyableGeometry, Geometry3D);
    KOVA_NEW(Self);

protected:
    UncopyableGeometry() = default;
    // Throwing here makes every attempt to clone this geometry fail, which is how the tests reach
    // the error handling inside `Initialize`.
    itk::LightObject::Pointer InternalClone() const override { KOVA_THROW_EXCEPTION("no copies"); }
};

TEST(ProportionalTimeGeometry, NewGeometryHasNoSteps) {
    ProportionalTimeGeometry::Pointer time = ProportionalTimeGeometry::New();
    EXPECT_EQ(time->CountTimeSteps(), 0u);
    EXPECT_FALSE(time->IsValid());
    EXPECT_EQ(time->GetFirstTimePoint(), 0.0f);
    EXPECT_EQ(time->GetStepDuration(), 1.0f);
    // With no steps the time range starts and ends at 0. The end is exclusive, so not even time
    // point 0 is valid.
    EXPECT_EQ(time->GetMaximumTimePoint(), 0.0f);
    EXPECT_FALSE(time->IsValidTimePoint(0));
    EXPECT_EQ(time->GetGeometryForTimeStep(0), nullptr);
    EXPECT_EQ(time->GetBoundingBox()->GetPoints()->Size(), 0u);
}

TEST(ProportionalTimeGeometry, ThreeStepsOfOneMillisecond) {
    Geometry3D::Pointer geometry = boxAt(3);
    ProportionalTimeGeometry::Pointer time = stepsOf(geometry, 3);
    ASSERT_EQ(time->CountTimeSteps(), 3u);
    // The source geometry goes in first, so the search below rejects a step that reuses the source
    // as well as two steps that share one object.
    std::vector<const BaseGeometry*> seen{geometry.GetPointer()};
    for (unsigned int step = 0; step < 3; ++step) {
        BaseGeometry::Pointer copy = time->GetGeometryForTimeStep(step);
        ASSERT_TRUE(copy);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), copy.GetPointer()), seen.end());
        seen.push_back(copy);
        EXPECT_EQ(copy->GetOrigin(), geometry->GetOrigin());
    }
    EXPECT_EQ(time->GetFirstTimePoint(), 0.0f);
    EXPECT_EQ(time->GetStepDuration(), 1.0f);
    EXPECT_EQ(time->GetTimeBounds(1)[0], 1.0f);
    EXPECT_EQ(time->GetTimeBounds(1)[1], 2.0f);
    EXPECT_EQ(time->GetTimeBounds()[1], 3.0f);
    // 2.5 / 1 is cut down to step 2. A time point before the first step gives step 0, not an
    // error, so only `IsValidTimePoint` tells the two cases apart.
    EXPECT_EQ(time->TimePointToTimeStep(2.5f), 2u);
    EXPECT_EQ(time->TimePointToTimeStep(-1), 0u);
    EXPECT_TRUE(time->IsValidTimePoint(0));
    // The valid range is half open: 0 belongs to it, while 3, the end of the last step, does not.
    EXPECT_TRUE(time->IsValidTimePoint(2.999f));
    EXPECT_FALSE(time->IsValidTimePoint(3));
    EXPECT_FALSE(time->IsValidTimePoint(-0.001f));
    EXPECT_EQ(time->GetGeometryForTimePoint(3), nullptr);
    // The lookup by time point returns the stored object of step 1 and not a copy, so changes made
    // through it reach the time geometry.
    EXPECT_EQ(time->GetGeometryForTimePoint(1.5f), time->GetGeometryForTimeStep(1));
    EXPECT_EQ(time->TimeStepToTimePoint(2), 2.0f);
    EXPECT_TRUE(time->IsValid());
}

TEST(ProportionalTimeGeometry, OneStepSpansAllTime) {
    // A count of 0 is treated like 1: both leave exactly one step.
    for (unsigned int steps : {0u, 1u}) {
        SCOPED_TRACE(steps);
        ProportionalTimeGeometry::Pointer time = stepsOf(boxAt(0), steps);
        EXPECT_EQ(time->CountTimeSteps(), 1u);
        EXPECT_EQ(time->GetFirstTimePoint(), -inf);
        EXPECT_EQ(time->GetStepDuration(), inf);
        EXPECT_EQ(time->GetMinimumTimePoint(), -inf);
        // An infinite start and duration allow no arithmetic here (0 * infinity is not a number),
        // so the step number itself is returned as the time point.
        EXPECT_EQ(time->TimeStepToTimePoint(0), 0.0f);
        EXPECT_EQ(time->TimeStepToTimePoint(3), 3.0f);
        for (float t : {-inf, -1e30f, -1.0f, 0.0f, 12345.0f, 1e30f, inf})
            EXPECT_EQ(time->TimePointToTimeStep(t), 0u) << t;
        EXPECT_TRUE(time->IsValid());
        // −infinity + infinity: the maximum is not a number, so lookups by time point find nothing.
        EXPECT_TRUE(std::isnan(time->GetMaximumTimePoint()));
        EXPECT_FALSE(time->IsValidTimePoint(0));
        EXPECT_EQ(time->GetGeometryForTimePoint(0), nullptr);
        // The step's geometry can still be reached by its number, which is the lookup to use for a
        // geometry with a single step.
        EXPECT_TRUE(time->GetGeometryForTimeStep(0));
    }
}

TEST(ProportionalTimeGeometry, StepsOfFortyMillisecondsFromAHundred) {
    ProportionalTimeGeometry::Pointer time = stepsOf(boxAt(0), 5);
    time->SetFirstTimePoint(100);
    time->SetStepDuration(40);
    // Step 3 begins at 100 + 3 * 40 = 220 and ends one duration later, at 260.
    EXPECT_EQ(time->GetMinimumTimePoint(3), 220.0f);
    EXPECT_EQ(time->GetMaximumTimePoint(3), 260.0f);
    EXPECT_EQ(time->GetMinimumTimePoint(0), 100.0f);
    // (259.9 - 100) / 40 is just below 4 and is cut down to 3, while 260 gives exactly 4: a shared
    // limit belongs to the later step.
    EXPECT_EQ(time->TimePointToTimeStep(259.9f), 3u);
    EXPECT_EQ(time->TimePointToTimeStep(260), 4u);
    EXPECT_EQ(time->TimePointToTimeStep(99), 0u);
    EXPECT_EQ(time->GetMaximumTimePoint(), 300.0f);
    // (1000 - 100) / 40 = 22.5 gives step 22 although there are only five steps. The result is not
    // limited to the existing steps, so it must be checked before it is used as an index.
    EXPECT_EQ(time->TimePointToTimeStep(1000), 22u);
    // The quotient is far beyond the range of unsigned int, where a plain conversion from float is
    // undefined in C++. The result stays at the largest unsigned value instead.
    EXPECT_EQ(time->TimePointToTimeStep(1e30f), 4294967295u);
    EXPECT_EQ(time->TimeStepToTimePoint(3), 220.0f);
    EXPECT_TRUE(time->IsValidTimePoint(100));
    EXPECT_FALSE(time->IsValidTimePoint(300));
}

TEST(ProportionalTimeGeometry, LimitsAreCappedAtTheLargestFloat) {
    ProportionalTimeGeometry::Pointer time = stepsOf(boxAt(0), 4);
    // Four steps of 3e38 would end at 1.2e39, and step 2 would end at 9e38. Both exceed the
    // largest float, about 3.4e38, and would become infinite without the cap; the start of step 1
    // still fits.
    time->SetStepDuration(3e38f);
    EXPECT_EQ(time->GetMaximumTimePoint(), kova::large);
    EXPECT_EQ(time->GetMaximumTimePoint(2), kova::large);
    EXPECT_EQ(time->GetMinimumTimePoint(1), 3e38f);
    // The step number stands in for a time point once the duration is no longer below the largest
    // float; a duration of 0 would map everything to one point.
    time->SetStepDuration(kova::large);
    EXPECT_EQ(time->TimeStepToTimePoint(2), 2.0f);
    time->SetStepDuration(0);
    EXPECT_EQ(time->TimeStepToTimePoint(2), 2.0f);
    EXPECT_FALSE(time->IsValid());
}

TEST(ProportionalTimeGeometry, LookupsBeyondTheStepsAreNull) {
    ProportionalTimeGeometry::Pointer time = stepsOf(boxAt(0), 2);
    // The count itself is the first index out of range, so this would catch a bound check that is
    // off by one.
    EXPECT_EQ(time->GetGeometryForTimeStep(time->CountTimeSteps()), nullptr);
    EXPECT_EQ(time->GetGeometryCloneForTimeStep(time->CountTimeSteps()), nullptr);
    BaseGeometry::Pointer clone = time->GetGeometryCloneForTimeStep(1);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone, time->GetGeometryForTimeStep(1));
}

TEST(ProportionalTimeGeometry, ExpandNeverShrinks) {
    ProportionalTimeGeometry::Pointer five = stepsOf(boxAt(0), 5);
    five->Expand(2);
    EXPECT_EQ(five->CountTimeSteps(), 5u);

    Geometry3D::Pointer shaped = boxAt(7);
    const float bounds[6] = {0, 3, 0, 4, 0, 5};
    shaped->SetBounds(BaseGeometry::BoundsArrayType(bounds));
    ProportionalTimeGeometry::Pointer one = stepsOf(shaped, 1);
    // Growing from one step to four has to fill steps 1 to 3 with geometries shaped like step 0,
    // including its bounds and its origin at x = 7.
    one->Expand(4);
    ASSERT_EQ(one->CountTimeSteps(), 4u);
    for (unsigned int step = 1; step < 4; ++step) {
        BaseGeometry::Pointer copy = one->GetGeometryForTimeStep(step);
        // Each added step needs an object of its own; if it were shared with step 0, moving one
        // step would move the other too.
        EXPECT_NE(copy, one->GetGeometryForTimeStep(0));
        EXPECT_EQ(copy->GetBounds(), shaped->GetBounds());
        EXPECT_EQ(copy->GetOrigin(), shaped->GetOrigin());
    }

    ProportionalTimeGeometry::Pointer none = ProportionalTimeGeometry::New();
    // There is no step to copy from, so the new steps get default `Geometry3D` objects, whose
    // corner 7 lies at (1, 1, 1).
    none->Expand(3);
    ASSERT_EQ(none->CountTimeSteps(), 3u);
    for (unsigned int step = 0; step < 3; ++step) {
        BaseGeometry::Pointer made = none->GetGeometryForTimeStep(step);
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->GetNameOfClass(), "Geometry3D");
        EXPECT_TRUE(Near3(made->GetCornerPoint(7), P(1, 1, 1), 0));
    }
}

TEST(ProportionalTimeGeometry, SetTimeStepGeometryAppendsReplacesOrRefuses) {
    ProportionalTimeGeometry::Pointer time = stepsOf(boxAt(0), 2);
    Geometry3D::Pointer appended = boxAt(5);
    // An index equal to the count appends. The geometry passed in is stored itself, unlike in
    // `Initialize`, which stores copies.
    time->SetTimeStepGeometry(appended, 2);
    EXPECT_EQ(time->CountTimeSteps(), 3u);
    EXPECT_EQ(time->GetGeometryForTimeStep(2), appended.GetPointer());

    BaseGeometry* old = time->GetGeometryForTimeStep(0);
    // The extra reference keeps the old geometry alive after it is replaced, so that its count can
    // still be read. `before` includes this reference, and a drop by exactly one shows that the
    // step gave up its own.
    old->Register();
    const int before = old->GetReferenceCount();
    time->SetTimeStepGeometry(appended, 0);
    EXPECT_EQ(old->GetReferenceCount(), before - 1);
    // This returns the manual reference; `old` must not be used after it.
    old->UnRegister();
    // The same object now stands at steps 0 and 2: `SetTimeStepGeometry` does not prevent sharing
    // between steps.
    EXPECT_EQ(time->GetGeometryForTimeStep(0), appended.GetPointer());

    const unsigned long modified = time->GetMTime();
    qen::test::LogCapture log;
    // With three steps, index 3 would append, but 7 would leave a gap. The call is refused with a
    // warning, without an exception, and leaves steps and modification time as they were.
    time->SetTimeStepGeometry(boxAt(9), 7);
    EXPECT_EQ(time->CountTimeSteps(), 3u);
    EXPECT_NE(log.text().find(
                  "[WARNING] ProportionalTimeGeometry::SetTimeStepGeometry: step 7 is beyond the 3 steps"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(time->GetMTime(), modified);
}

TEST(ProportionalTimeGeometry, InitializeKeepsStepsBeyondTheNewCount) {
    ProportionalTimeGeometry::Pointer time = stepsOf(boxAt(0), 4);
    // Smart pointers keep these two geometries alive, so the comparisons below cannot match a new
    // object that happens to reuse a freed address.
    const BaseGeometry::Pointer third = time->GetGeometryForTimeStep(2);
    const BaseGeometry::Pointer fourth = time->GetGeometryForTimeStep(3);
    Geometry3D::Pointer geometry = boxAt(8);
    // Only steps 0 and 1 are overwritten; steps 2 and 3 stay. A caller that needs exactly two
    // steps cannot rely on this overload to shorten the list.
    time->Initialize(geometry, 2);
    ASSERT_EQ(time->CountTimeSteps(), 4u);
    EXPECT_TRUE(Near3(time->GetGeometryForTimeStep(0)->GetOrigin(), P(8, 0, 0), 0));
    EXPECT_TRUE(Near3(time->GetGeometryForTimeStep(1)->GetOrigin(), P(8, 0, 0), 0));
    EXPECT_NE(time->GetGeometryForTimeStep(0), geometry.GetPointer());
    EXPECT_EQ(time->GetGeometryForTimeStep(2), third);
    EXPECT_EQ(time->GetGeometryForTimeStep(3), fourth);
}

TEST(ProportionalTimeGeometry, FailedCopiesAreLoggedAndTheStepsSoFarStay) {
    UncopyableGeometry::Pointer uncopyable = UncopyableGeometry::New();
    ProportionalTimeGeometry::Pointer time = stepsOf(boxAt(0), 2);
    qen::test::LogCapture log;
    // The first copy already throws. `Initialize` catches the exception and logs it, so the caller
    // gets no exception and the two earlier steps remain.
    time->Initialize(uncopyable, 3);
    EXPECT_NE(log.text().find("Cloning of geometry produced an error!"), std::string::npos);
    EXPECT_EQ(log.text().find("[WARNING]"), std::string::npos);
    EXPECT_EQ(time->CountTimeSteps(), 2u);

    qen::test::LogCapture nullLog;
    ProportionalTimeGeometry::Pointer empty = ProportionalTimeGeometry::New();
    // A null geometry ends in the same logged error as a failed copy, and the object stays without
    // steps.
    empty->Initialize(nullptr, 3);
    EXPECT_NE(nullLog.text().find("Cloning of geometry produced an error!"), std::string::npos);
    EXPECT_EQ(empty->CountTimeSteps(), 0u);
}

TEST(ProportionalTimeGeometry, CornersOfTheBoxOverAllSteps) {
    ProportionalTimeGeometry::Pointer time = stepsOf(boxAt(0), 2);
    // Step 0 keeps its cube from 0 to 1 on each axis. Step 1 now spans -2 to -1, 3 to 4 and 10 to
    // 11, so the box around both is -2 to 1, 0 to 4 and 0 to 11.
    time->GetGeometryForTimeStep(1)->SetOrigin(P(-2, 3, 10));
    time->UpdateBoundingBox();
    const TimeGeometry::BoundingBoxType::BoundsArrayType bounds = time->GetBoundingBox()->GetBounds();
    const float expected[6] = {-2, 1, 0, 4, 0, 11};
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(bounds[i], expected[i]);
    // The bits of the id choose the side: 4 stands for the maximum in x, 2 in y and 1 in z. Id 5 =
    // 4 + 1 gives (1, 0, 11), and id 6 = 4 + 2 gives (1, 4, 0).
    EXPECT_TRUE(Near3(time->GetCornerPointInWorld(5), P(1, 0, 11), 0));
    EXPECT_TRUE(Near3(time->GetCornerPointInWorld(0), P(-2, 0, 0), 0));
    EXPECT_TRUE(Near3(time->GetCornerPointInWorld(6), P(1, 4, 0), 0));
    // One id just past each end of the range 0 to 7; both must throw rather than return some
    // point.
    for (int id : {8, -1}) {
        const kova::test::Thrown thrown = ThrownBy([&] { time->GetCornerPointInWorld(id); });
        EXPECT_EQ(thrown.className, "ExceptionObject");
        EXPECT_EQ(thrown.description, ItkError(time, "A cube only has 8 corners. These are labeled 0-7."));
        EXPECT_EQ(thrown.location, "unknown");
    }
}

TEST(ProportionalTimeGeometry, ModificationTimes) {
    ProportionalTimeGeometry::Pointer time = stepsOf(boxAt(0), 3);
    unsigned long modified = time->GetMTime();
    // These are the values already set, and setting an equal value must not count as a change.
    time->SetStepDuration(1);
    time->SetFirstTimePoint(0);
    EXPECT_EQ(time->GetMTime(), modified);
    time->SetStepDuration(2);
    EXPECT_GT(time->GetMTime(), modified);

    // A step changed through its shared pointer: the next box update marks the time geometry.
    modified = time->GetMTime();
    time->GetGeometryForTimeStep(1)->SetOrigin(P(0, 0, 4));
    // Moving a step does not reach the time geometry by itself: until the next box update both its
    // time and its box are out of date.
    EXPECT_EQ(time->GetMTime(), modified);
    time->UpdateBoundingBox();
    EXPECT_GT(time->GetMTime(), modified);
    // The moved step starts at z = 4 and is 1 high, so the box ends at 5.
    EXPECT_EQ(time->GetBoundingBox()->GetBounds()[5], 5.0f);
    modified = time->GetMTime();
    time->Update();
    EXPECT_EQ(time->GetMTime(), modified);
}

TEST(ProportionalTimeGeometry, EmptyStepsAreSkipped) {
    ProportionalTimeGeometry::Pointer time = ProportionalTimeGeometry::New();
    // Without a geometry argument, a new object gets one step that holds none. A step number below
    // the count therefore does not guarantee a geometry, and the calls below must all cope with
    // null.
    time->Initialize();
    ASSERT_EQ(time->CountTimeSteps(), 1u);
    EXPECT_EQ(time->GetGeometryForTimeStep(0), nullptr);
    time->UpdateBoundingBox();
    EXPECT_EQ(time->GetBoundingBox()->GetPoints()->Size(), 0u);
    kova::PointOperation move(kova::OpMove, P(1, 1, 1));
    time->ExecuteOperation(&move);
    EXPECT_EQ(time->GetGeometryCloneForTimeStep(0), nullptr);
    // The clone keeps the empty step instead of dropping it, so step numbers mean the same in both
    // objects.
    ProportionalTimeGeometry::Pointer clone = time->Clone();
    ASSERT_EQ(clone->CountTimeSteps(), 1u);
    EXPECT_EQ(clone->GetGeometryForTimeStep(0), nullptr);

    // Step 0 is empty and offers nothing to copy, so the added steps get default geometries while
    // step 0 itself stays empty.
    time->Expand(3);
    ASSERT_EQ(time->CountTimeSteps(), 3u);
    EXPECT_EQ(time->GetGeometryForTimeStep(0), nullptr);
    EXPECT_STREQ(time->GetGeometryForTimeStep(1)->GetNameOfClass(), "Geometry3D");
    EXPECT_STREQ(time->GetGeometryForTimeStep(2)->GetNameOfClass(), "Geometry3D");

    // Initialize() cuts back to one step and resets the times.
    ProportionalTimeGeometry::Pointer four = stepsOf(boxAt(0), 4);
    four->SetFirstTimePoint(50);
    four->Initialize();
    EXPECT_EQ(four->CountTimeSteps(), 1u);
    // The remaining step keeps the geometry it had; only the steps after it are removed.
    EXPECT_TRUE(four->GetGeometryForTimeStep(0));
    EXPECT_EQ(four->GetFirstTimePoint(), 0.0f);
    EXPECT_EQ(four->GetStepDuration(), 1.0f);
}

TEST(ProportionalTimeGeometry, OperationsReachEveryStep) {
    ProportionalTimeGeometry::Pointer time = stepsOf(boxAt(0), 3);
    kova::PointOperation move(kova::OpMove, P(1, 2, 3));
    // The operation is applied once to each step's own geometry. If the steps shared one object,
    // it would be moved three times and end at (3, 6, 9).
    time->ExecuteOperation(&move);
    for (unsigned int step = 0; step < 3; ++step)
        EXPECT_TRUE(Near3(time->GetGeometryForTimeStep(step)->GetOrigin(), P(1, 2, 3), 0));
}

TEST(ProportionalTimeGeometry, NamesHierarchyAndClone) {
    ProportionalTimeGeometry::Pointer time = stepsOf(boxAt(2), 3);
    // Both values differ from the defaults 0 and 1, so a clone that failed to copy them would be
    // noticed.
    time->SetFirstTimePoint(10);
    time->SetStepDuration(20);
    EXPECT_STREQ(time->GetNameOfClass(), "ProportionalTimeGeometry");
    EXPECT_EQ(time->GetClassHierarchy(),
              (std::vector<std::string>{"ProportionalTimeGeometry", "TimeGeometry", "Object"}));

    ProportionalTimeGeometry::Pointer clone = time->Clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->CountTimeSteps(), 3u);
    EXPECT_EQ(clone->GetFirstTimePoint(), 10.0f);
    EXPECT_EQ(clone->GetStepDuration(), 20.0f);
    EXPECT_EQ(clone->GetBoundingBox()->GetBounds(), time->GetBoundingBox()->GetBounds());
    EXPECT_NE(clone->GetBoundingBox(), time->GetBoundingBox());
    for (unsigned int step = 0; step < 3; ++step) {
        EXPECT_NE(clone->GetGeometryForTimeStep(step), time->GetGeometryForTimeStep(step));
        EXPECT_EQ(clone->GetGeometryForTimeStep(step)->GetOrigin(),
                  time->GetGeometryForTimeStep(step)->GetOrigin());
    }
    // Cloning through a pointer to the base class must still give the derived class, and with it
    // the step duration and first time point.
    const TimeGeometry* base = time;
    EXPECT_TRUE(dynamic_cast<ProportionalTimeGeometry*>(base->Clone().GetPointer()));

    std::ostringstream printed;
    time->Print(printed);
    EXPECT_NE(printed.str().find(" StepDuration: 20 ms"), std::string::npos);
    EXPECT_NE(printed.str().find(" GetGeometryForTimeStep(0): "), std::string::npos);
}

TEST(ProportionalTimeGeometry, CloneOfAClassThatCannotCreateItselfThrows) {
    BareTimeGeometry::Pointer bare = BareTimeGeometry::New();
    // `BareTimeGeometry` does not create its own kind: its `CreateAnother` gives a plain `Object`.
    // The downcast to the class being cloned then fails, and `Clone` reports that by throwing
    // instead of returning null.
    const kova::test::Thrown thrown = ThrownBy([&] { bare->Clone(); });
    EXPECT_EQ(thrown.className, "ClassName");
    EXPECT_EQ(thrown.description, " Downcast to type BareTimeGeometry failed.");
    EXPECT_STREQ(bare->CreateAnother()->GetNameOfClass(), "Object");
}

} // namespace
