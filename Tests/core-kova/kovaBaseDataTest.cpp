// kova::BaseData and kova::BaseDataSource: emptiness by steps and after ClearData (released once),
// SetGeometry(null) against SetTimeGeometry(null), the time geometry's change turning into the data's
// on GetMTime, InitializeTimeGeometry sharing one geometry, Expand, the information copy and its
// refusal, cloning, and grafting through a source with its refusals.
#include "core-kova/kovaBaseDataSource.h"
#include "core-kova/kovaException.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaStringProperty.h"
#include "kovaDataTesting.h"
#include "kovaGeometryTesting.h"

#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>

namespace {

using namespace kova;
using kova::test::BareTimeGeometry;
using kova::test::ItkError;
using kova::test::ModifiedCounter;
using kova::test::TestData;
using kova::test::Thrown;
using kova::test::ThrownBy;

// Builds a proportional time geometry whose steps all come from one image-like geometry. The
// returned smart pointer holds the reference until the data under test takes it over.
ProportionalTimeGeometry::Pointer StepsOf(unsigned int steps) {
    ProportionalTimeGeometry::Pointer timeGeometry = ProportionalTimeGeometry::New();
    timeGeometry->Initialize(kova::test::ImageLikeGeometry(), steps);
    return timeGeometry;
}

TEST(BaseData, EmptinessGoesByStepsAndEndsWithClearData) {
    TestData::Pointer data = TestData::New();
    EXPECT_TRUE(data->IsInitialized());
    // A fresh proportional time geometry has no steps.
    EXPECT_TRUE(data->IsEmpty());
    EXPECT_GT(data->regionRequests, 0);

    data->SetTimeGeometry(StepsOf(3));
    // Data counts as empty only when every step is: with steps 0 and 2 empty, step 1 still holds
    // something, and only the full list turns the answer.
    EXPECT_FALSE(data->IsEmpty());
    data->emptySteps = {0, 2};
    EXPECT_FALSE(data->IsEmpty());
    data->emptySteps = {0, 1, 2};
    EXPECT_TRUE(data->IsEmpty());
    // Cleared first, so that the emptiness found below can come only from ClearData and not from
    // this list.
    data->emptySteps.clear();

    data->ClearData();
    EXPECT_FALSE(data->IsInitialized());
    EXPECT_TRUE(data->IsEmpty());
    // Step 7 lies beyond the three steps; the query answers "empty" for it too instead of
    // throwing.
    for (unsigned int t : {0u, 1u, 7u})
        EXPECT_TRUE(data->IsEmptyTimeStep(t));
    EXPECT_EQ(data->releases, 1);
    // The data is already uninitialised, so the second call must not release again what the first
    // one released.
    data->ClearData();
    EXPECT_EQ(data->releases, 1);

    TestData::Pointer cleared = TestData::New();
    cleared->Clear();
    EXPECT_FALSE(cleared->IsInitialized());
    EXPECT_EQ(cleared->releases, 1);
}

TEST(BaseData, NullGeometryAndNullTimeGeometryDiffer) {
    TestData::Pointer data = TestData::New();
    // A single geometry is wrapped in a time geometry of one step.
    data->SetGeometry(kova::test::ImageLikeGeometry());
    ASSERT_NE(data->GetTimeGeometry(), nullptr);
    EXPECT_EQ(data->GetTimeGeometry()->CountTimeSteps(), 1u);
    EXPECT_NE(data->GetGeometry(0), nullptr);

    // Null here means "no geometry in any step": the data gets a proportional time geometry with 0
    // steps, so code that dereferences GetTimeGeometry still works.
    data->SetGeometry(nullptr);
    ASSERT_NE(data->GetTimeGeometry(), nullptr);
    EXPECT_STREQ(data->GetTimeGeometry()->GetNameOfClass(), "ProportionalTimeGeometry");
    EXPECT_EQ(data->GetTimeGeometry()->CountTimeSteps(), 0u);

    // This null, by contrast, removes the time geometry itself. GetGeometry and IsEmpty then have
    // to cope without one, whatever step is asked for.
    data->SetTimeGeometry(nullptr);
    EXPECT_EQ(data->GetTimeGeometry(), nullptr);
    for (unsigned int t : {0u, 1u, 5u})
        EXPECT_EQ(data->GetGeometry(t), nullptr);
    EXPECT_TRUE(data->IsEmpty());
}

TEST(BaseData, SettingTheSameTimeGeometryStillMarksModified) {
    TestData::Pointer data = TestData::New();
    TimeGeometry* timeGeometry = data->GetTimeGeometry();
    const itk::ModifiedTimeType time = data->GetMTime();
    // Counts from its construction on, so the events of the set-up above are not included.
    ModifiedCounter events(data);
    // Hands back the object the data already holds. There is no shortcut for an equal pointer: the
    // data is marked modified all the same, once.
    data->SetTimeGeometry(timeGeometry);
    EXPECT_EQ(data->GetTimeGeometry(), timeGeometry);
    EXPECT_GT(data->GetMTime(), time);
    EXPECT_EQ(events.events(), 1);
}

TEST(BaseData, ATimeGeometryChangeBecomesTheDatasOnGetMTime) {
    TestData::Pointer data = TestData::New();
    data->SetTimeGeometry(StepsOf(2));
    // Asking for the time now settles anything still pending from SetTimeGeometry, so the event
    // counted below can only stem from the step duration.
    const itk::ModifiedTimeType before = data->GetMTime();
    auto* timeGeometry = dynamic_cast<ProportionalTimeGeometry*>(data->GetTimeGeometry());
    ModifiedCounter events(data);
    timeGeometry->SetStepDuration(7);
    // Nobody asked yet: the data's own time is as it was.
    EXPECT_EQ(events.events(), 0);
    // The getter has a side effect: it finds the time geometry newer than the data and marks the
    // data modified, which sends the event. Observers therefore hear of such a change only once
    // somebody asks for the time.
    const itk::ModifiedTimeType after = data->GetMTime();
    EXPECT_GT(after, before);
    // The data's time must end up later than the time geometry's. Otherwise each further call
    // would find it newer again and send another event; the repeated call below shows that it
    // settles.
    EXPECT_GT(after, timeGeometry->GetMTime());
    EXPECT_EQ(events.events(), 1);
    EXPECT_EQ(data->GetMTime(), after);
    EXPECT_EQ(events.events(), 1);
}

TEST(BaseData, InitializeTimeGeometrySharesOneGeometry) {
    TestData::Pointer data = TestData::New();
    data->InitializeTimeGeometry(3);
    ASSERT_EQ(data->GetTimeGeometry()->CountTimeSteps(), 3u);
    BaseGeometry* first = data->GetGeometry(0);
    ASSERT_NE(first, nullptr);
    // The steps hold the same object, not equal copies, so a change to the geometry of one step
    // shows in all three.
    EXPECT_EQ(data->GetGeometry(1), first);
    EXPECT_EQ(data->GetGeometry(2), first);
    EXPECT_STREQ(first->GetNameOfClass(), "Geometry3D");

    // Without a time geometry a proportional one is made first, also through Expand.
    TestData::Pointer bare = TestData::New();
    bare->SetTimeGeometry(nullptr);
    bare->Expand(2);
    ASSERT_NE(bare->GetTimeGeometry(), nullptr);
    EXPECT_EQ(bare->GetTimeGeometry()->CountTimeSteps(), 2u);
    EXPECT_EQ(bare->GetGeometry(0), bare->GetGeometry(1));
}

TEST(BaseData, ExpandsOnlyAProportionalTimeGeometry) {
    TestData::Pointer data = TestData::New();
    data->SetTimeGeometry(StepsOf(1));
    data->Expand(4);
    EXPECT_EQ(data->GetTimeGeometry()->CountTimeSteps(), 4u);

    // A time geometry of another kind: expanding is defined for the proportional one only, so the
    // request is refused before anything is touched.
    BareTimeGeometry::Pointer other = BareTimeGeometry::New();
    data->SetTimeGeometry(other);
    const Thrown thrown = ThrownBy([&] { data->Expand(3); });
    EXPECT_EQ(thrown.className, "ClassName");
    // The text is compared as it stands, spelling and trailing blank included.
    EXPECT_EQ(thrown.description, "TimeGeometry is of an unkown Type. Could not expand it. ");
    EXPECT_EQ(data->GetTimeGeometry(), other.GetPointer());
    // The refused call must not have changed the time geometry on the way; the test class counts
    // such attempts.
    EXPECT_EQ(other->changes, 0);
}

TEST(BaseData, CopiesInformationFromDataObjectsOnly) {
    TestData::Pointer source = TestData::New();
    source->GetPropertyList()->SetProperty("name", StringProperty::New("head"));
    source->SetTimeGeometry(StepsOf(2));
    TestData::Pointer target = TestData::New();
    target->CopyInformation(source);
    // The list is a deep copy: neither the list nor the property in it is shared with the source.
    // The null check comes first because a missing property would also differ from the source's.
    ASSERT_NE(target->GetPropertyList(), source->GetPropertyList());
    ASSERT_NE(target->GetPropertyList()->GetProperty("name"), nullptr);
    EXPECT_NE(target->GetPropertyList()->GetProperty("name"), source->GetPropertyList()->GetProperty("name"));
    EXPECT_NE(target->GetTimeGeometry(), source->GetTimeGeometry());
    EXPECT_EQ(target->GetTimeGeometry()->CountTimeSteps(), 2u);

    // Without a time geometry only the property list is copied.
    TestData::Pointer bare = TestData::New();
    bare->SetTimeGeometry(nullptr);
    TimeGeometry* kept = target->GetTimeGeometry();
    target->CopyInformation(bare);
    EXPECT_EQ(target->GetTimeGeometry(), kept);
    // The property list is replaced, not merged: the bare source has no "name", so the target
    // loses the one it got before.
    EXPECT_EQ(target->GetPropertyList()->GetProperty("name"), nullptr);

    const std::string message = std::string("kova::BaseData::CopyInformation() cannot cast ") +
                                typeid(const itk::DataObject*).name() + " to " + typeid(BaseData*).name();
    // Pins the mangled names as GCC and Clang write them: P for pointer, K for const, N…E around a
    // nested name. On a compiler with another scheme this check fails, while the ones built from
    // typeid still hold.
    EXPECT_EQ(message,
              "kova::BaseData::CopyInformation() cannot cast PKN3itk10DataObjectE to PN4kova8BaseDataE");
    itk::DataObject::Pointer plain = itk::DataObject::New();
    // A null pointer fails the cast just as a foreign object does, so both get the same text.
    for (const itk::DataObject* wrong : {plain.GetPointer(), static_cast<itk::DataObject*>(nullptr)}) {
        const Thrown thrown = ThrownBy([&] { target->CopyInformation(wrong); });
        EXPECT_EQ(thrown.description, ItkError(target, message));
        EXPECT_EQ(thrown.location, "unknown");
    }
    EXPECT_EQ(target->GetTimeGeometry(), kept);
}

TEST(BaseData, TheBaseClassCannotBeGrafted) {
    // A data object that keeps the base's Graft.
    class Plain : public TestData {
    public:
        // Skips the override in TestData, which would record the graft, and calls the base version
        // directly.
        void Graft(const itk::DataObject* data) override { BaseData::Graft(data); }
    };
    // An ITK object is born with a reference count of 1 and the smart pointer adds a second.
    // UnRegister drops the first, so that the object goes away with the pointer.
    itk::SmartPointer<Plain> plain = new Plain;
    plain->UnRegister();
    const Thrown thrown = ThrownBy([&] { plain->Graft(TestData::New()); });
    // Plain declares no class name of its own, so the text names TestData, the nearest class that
    // does.
    EXPECT_EQ(thrown.description,
              ItkError(plain, "Graft not implemented for kova::BaseData subclass TestData"));
}

TEST(BaseData, ClonesShareNothingAndPrintTheirTimeGeometry) {
    TestData::Pointer data = TestData::New();
    data->SetTimeGeometry(StepsOf(2));
    data->GetPropertyList()->SetProperty("name", StringProperty::New("head"));
    TestData::Pointer clone = data->Clone();
    ASSERT_TRUE(clone);
    EXPECT_NE(clone->GetTimeGeometry(), data->GetTimeGeometry());
    EXPECT_NE(clone->GetPropertyList(), data->GetPropertyList());
    EXPECT_EQ(clone->GetTimeGeometry()->CountTimeSteps(), 2u);
    // The clone goes down to the geometry of each step; a new time geometry around shared
    // geometries would fail here.
    EXPECT_NE(clone->GetGeometry(0), data->GetGeometry(0));

    std::ostringstream printed;
    data->Print(printed);
    EXPECT_NE(printed.str().find(" TimeGeometry: "), std::string::npos);
    EXPECT_NE(printed.str().find("TimeSteps: 2"), std::string::npos);
    data->SetTimeGeometry(nullptr);
    std::ostringstream none;
    data->Print(none);
    EXPECT_NE(none.str().find(" TimeGeometry: NULL"), std::string::npos);
    EXPECT_EQ(data->GetClassHierarchy(),
              (std::vector<std::string>{"TestData", "BaseData", "DataObject", "Object"}));
}

TEST(BaseData, OriginAndClonedGeometriesReachEveryStep) {
    TestData::Pointer data = TestData::New();
    data->SetTimeGeometry(StepsOf(2));
    const itk::ModifiedTimeType time = data->GetMTime();
    data->SetOrigin(kova::test::P(1, 2, 3));
    for (unsigned int t : {0u, 1u})
        EXPECT_TRUE(kova::test::Near3(data->GetGeometry(t)->GetOrigin(), kova::test::P(1, 2, 3)));

    Geometry3D::Pointer replacement = kova::test::ImageLikeGeometry(2.0f);
    // Stores a copy in step 1 only; changing the replacement afterwards doesn't reach the data.
    data->SetClonedGeometry(replacement, 1);
    EXPECT_NE(data->GetGeometry(1), replacement.GetPointer());
    EXPECT_EQ(data->GetGeometry(1)->GetSpacing()[0], 2.0f);
    // Neither SetOrigin nor the cloned geometry of one step advances the data's time, so code that
    // depends on it gets no signal from these two calls.
    EXPECT_EQ(data->GetMTime(), time);

    // Without a step the call replaces the whole time geometry, so two steps become one.
    data->SetClonedGeometry(replacement);
    EXPECT_EQ(data->GetTimeGeometry()->CountTimeSteps(), 1u);
    EXPECT_NE(data->GetGeometry(0), replacement.GetPointer());
    // The cloning setters have nothing to copy from null and throw, unlike SetGeometry and
    // SetTimeGeometry, which give null a meaning.
    EXPECT_EQ(ThrownBy([&] { data->SetClonedGeometry(nullptr); }).className, "ClassName");
    EXPECT_EQ(ThrownBy([&] { data->SetClonedTimeGeometry(nullptr); }).className, "ClassName");
}

// A source with two indexed outputs.
class TestSource : public BaseDataSource {
public:
    KOVA_CLASS(TestSource, BaseDataSource);
    KOVA_NEW(Self);

    itk::DataObject::Pointer MakeOutput(DataObjectPointerArraySizeType) override {
        // The temporary smart pointer lives until the return value has taken its own reference, so
        // the new object survives the hand-over.
        return TestData::New().GetPointer();
    }
    itk::DataObject::Pointer MakeOutput(const DataObjectIdentifierType&) override {
        return TestData::New().GetPointer();
    }
    // Gives null when the output is missing or of another class, so a test has to know that the
    // index exists.
    TestData* Output(unsigned int index) { return dynamic_cast<TestData*>(GetOutput(index)); }

protected:
    TestSource() {
        SetNumberOfRequiredOutputs(2);
        // While the constructor runs, MakeOutput resolves to the override of this class, so both
        // outputs exist and are TestData before any graft.
        SetNthOutput(0, MakeOutput(0));
        SetNthOutput(1, MakeOutput(1));
    }
};

TEST(BaseDataSource, GraftsOntoItsOutputs) {
    TestSource::Pointer source = TestSource::New();
    TestData::Pointer graft = TestData::New();
    // Without an index or a name the graft goes to output 0.
    source->GraftOutput(graft);
    EXPECT_EQ(source->Output(0)->grafted, graft.GetPointer());
    source->GraftNthOutput(1, graft);
    EXPECT_EQ(source->Output(1)->grafted, graft.GetPointer());
    EXPECT_FALSE(source->Updating());

    // Index 2 is the first one past the two outputs; it is refused rather than creating a third
    // output.
    const Thrown beyond = ThrownBy([&] { source->GraftNthOutput(2, graft); });
    EXPECT_EQ(beyond.description,
              ItkError(source, "Requested to graft output 2 but this filter only has 2 indexed Outputs."));
    const Thrown null = ThrownBy([&] { source->GraftOutput(nullptr); });
    EXPECT_EQ(null.description, ItkError(source, "Requested to graft output that is a NULL pointer"));
    const Thrown missing = ThrownBy([&] { source->GraftOutput("nothing", graft); });
    EXPECT_EQ(missing.description, ItkError(source, "Requested to graft output nothing that does not exist"));
    EXPECT_EQ(source->GetClassHierarchy(),
              (std::vector<std::string>{"TestSource", "BaseDataSource", "ProcessObject", "Object"}));
}

} // namespace
