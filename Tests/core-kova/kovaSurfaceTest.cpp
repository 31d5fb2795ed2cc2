// kova::Surface: the new surface, meshes stored per step with the bounding boxes that follow them,
// what counts as an empty step, steps pulled from the source (and not beyond the last one), the
// requested regions, the refusals and their texts, grafting, cloning and swapping into independent
// meshes, clearing, and the counted references the surface holds on its meshes.
#include "core-kova/kovaSurface.h"

#include "core-kova/kovaPlaneGeometryData.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaStringProperty.h"
#include "core-kova/kovaSurfaceSource.h"
#include "kovaDataTesting.h"
#include "kovaGeometryTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kova::ProportionalTimeGeometry;
using kova::Surface;
using kova::SurfaceSource;
using kova::test::BoundsAre;
using kova::test::Cells;
using kova::test::Mesh;
using kova::test::ModifiedCounter;
using kova::test::Thrown;
using kova::test::ThrownBy;
using kova::test::Triangle;

// A source that puts a mesh into the step its output asks for, and counts what it is asked.
class StepSource : public SurfaceSource {
public:
    KOVA_CLASS(StepSource, SurfaceSource);
    KOVA_NEW(Self);

    // Counts and then delegates, so a test can tell a lookup that never reached the source from
    // one that reached it without generating anything.
    void UpdateOutputInformation() override {
        ++informationRequests;
        Superclass::UpdateOutputInformation();
    }

    // The same mesh object is stored for each step asked for, which lets a test recognise it by
    // pointer. The argument 7 is its height: its box is 0 to 1 in x and y and 7 to 7 in z.
    vtkSmartPointer<vtkPolyData> mesh = Triangle(7);
    // The steps in the order they were generated. A repeated request for a step would show up as a
    // second entry.
    std::vector<long> generatedSteps;
    int informationRequests = 0;

protected:
    StepSource() = default;

    void GenerateData() override {
        Surface* output = GetOutput();
        // Axis 3 of the region is time. The surface writes the missing step there before it
        // updates its source, so this index says which mesh to make.
        const long step = output->GetRequestedRegion().GetIndex(3);
        generatedSteps.push_back(step);
        output->SetVtkPolyData(mesh, static_cast<unsigned int>(step));
    }
};

// Returns the box by value so that two meshes can be compared with ==. The order is x min, x max,
// y min, y max, z min, z max. The array has no values until GetBounds fills it.
std::array<double, 6> BoundsOf(vtkPolyData* mesh) {
    std::array<double, 6> bounds;
    mesh->GetBounds(bounds.data());
    return bounds;
}

TEST(Surface, NewSurfaceHasOneEmptyStep) {
    Surface::Pointer surface = Surface::New();
    ASSERT_NE(surface->GetTimeGeometry(), nullptr);
    EXPECT_EQ(surface->GetTimeGeometry()->CountTimeSteps(), 1u);
    EXPECT_EQ(surface->GetVtkPolyData(0), nullptr);
    // A step past the end is not an error for a lookup; it gives null just as an empty step does.
    EXPECT_EQ(surface->GetVtkPolyData(1), nullptr);
    EXPECT_TRUE(surface->IsInitialized());
    EXPECT_TRUE(surface->IsEmptyTimeStep(0));
    EXPECT_TRUE(surface->IsEmpty());
    EXPECT_EQ(surface->GetSource(), nullptr);
    EXPECT_STREQ(surface->GetNameOfClass(), "Surface");
    EXPECT_EQ(surface->GetClassHierarchy(),
              (std::vector<std::string>{"Surface", "BaseData", "DataObject", "Object"}));
}

TEST(Surface, StoringAMeshGrowsTheStepsAndSetsTheirBoxes) {
    Surface::Pointer surface = Surface::New();
    vtkSmartPointer<vtkPolyData> mesh = Mesh({{1, 2, 3}, {4, -5, 6}, {0, 0, 9}});
    // Storing at index 3 of a one-step surface makes it four steps long, and the steps in between
    // are created without meshes.
    surface->SetVtkPolyData(mesh, 3);

    ASSERT_EQ(surface->GetTimeGeometry()->CountTimeSteps(), 4u);
    for (unsigned int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(surface->GetVtkPolyData(t), nullptr);
        EXPECT_TRUE(surface->IsEmptyTimeStep(t));
        EXPECT_TRUE(BoundsAre(*surface->GetGeometry(t), {0, 0, 0, 0, 0, 0}));
    }
    EXPECT_EQ(surface->GetVtkPolyData(3), mesh.GetPointer());
    EXPECT_FALSE(surface->IsEmptyTimeStep(3));
    EXPECT_FALSE(surface->IsEmpty());
    // The box follows from the points: x takes 1, 4, 0 and gives 0 to 4, y takes 2, -5, 0 and
    // gives -5 to 2, z takes 3, 6, 9 and gives 3 to 9.
    EXPECT_TRUE(BoundsAre(*surface->GetGeometry(3), {0, 4, -5, 2, 3, 9}));
    // The time geometry's box encloses the steps.
    const auto world = surface->GetTimeGeometry()->GetBoundingBox()->GetBounds();
    // Entries 0, 3 and 5 are x min, y max and z max.
    EXPECT_EQ(world[0], 0);
    EXPECT_EQ(world[3], 2);
    EXPECT_EQ(world[5], 9);

    // A new mesh at a step replaces the box of that step only.
    surface->SetVtkPolyData(Mesh({{-1, -1, -1}, {1, 1, 1}, {0, 1, 0}}), 1);
    EXPECT_TRUE(BoundsAre(*surface->GetGeometry(1), {-1, 1, -1, 1, -1, 1}));
    EXPECT_TRUE(BoundsAre(*surface->GetGeometry(3), {0, 4, -5, 2, 3, 9}));
    // Removing it gives the zero box back.
    surface->SetVtkPolyData(nullptr, 1);
    EXPECT_TRUE(BoundsAre(*surface->GetGeometry(1), {0, 0, 0, 0, 0, 0}));
}

TEST(Surface, StoringTheSameMeshAgainChangesNothing) {
    Surface::Pointer surface = Surface::New();
    vtkSmartPointer<vtkPolyData> mesh = Triangle();
    surface->SetVtkPolyData(mesh, 1);
    const itk::ModifiedTimeType before = surface->GetMTime();
    const int references = mesh->GetReferenceCount();
    {
        // The inner block ends the life of this counter before the second one is attached further
        // down.
        ModifiedCounter events(surface);
        surface->SetVtkPolyData(mesh, 1);
        EXPECT_EQ(events.events(), 0);
        EXPECT_EQ(surface->GetMTime(), before);
        // An unchanged reference count shows that the repeated call neither takes a second
        // reference nor drops the one it has.
        EXPECT_EQ(mesh->GetReferenceCount(), references);
    }
    // Emptying a step that has no mesh still counts as a change.
    ModifiedCounter events(surface);
    // The shortcut for an identical mesh does not extend to null, although step 0 already holds
    // none. Only a lower bound is checked, so the number of events per change is left open.
    surface->SetVtkPolyData(nullptr, 0);
    EXPECT_GE(events.events(), 1);
    EXPECT_GT(surface->GetMTime(), before);
}

TEST(Surface, AStepIsEmptyWithoutCells) {
    struct Case {
        const char* name;
        Cells cells;
        bool empty;
    };
    // Emptiness is decided by cells, not points. Each of the four VTK cell groups is filled alone,
    // because a check that left one out would call such a mesh empty.
    const std::vector<Case> cases = {
        {"points only", Cells::None, true}, {"vertices", Cells::Vertex, false},
        {"a line", Cells::Line, false},     {"a polygon", Cells::Polygon, false},
        {"a strip", Cells::Strip, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface::Pointer surface = Surface::New();
        // No step is given, so the mesh goes to step 0. The four points are the same in each case
        // and only the cells differ.
        surface->SetVtkPolyData(Mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}}, c.cells));
        EXPECT_EQ(surface->IsEmptyTimeStep(0), c.empty);
        EXPECT_EQ(surface->IsEmpty(), c.empty);
    }
    // A mesh without points has the zero box; one with points only has theirs.
    Surface::Pointer surface = Surface::New();
    surface->SetVtkPolyData(vtkSmartPointer<vtkPolyData>::New(), 0);
    surface->SetVtkPolyData(Mesh({{2, 3, 4}, {5, 6, 7}}, Cells::None), 1);
    EXPECT_TRUE(BoundsAre(*surface->GetGeometry(0), {0, 0, 0, 0, 0, 0}));
    // The box comes from the points even though this step counts as empty, so a box with a size
    // does not prove that a step has cells.
    EXPECT_TRUE(BoundsAre(*surface->GetGeometry(1), {2, 5, 3, 6, 4, 7}));
}

TEST(Surface, AStepWithoutMeshIsAskedOfTheSource) {
    StepSource::Pointer source = StepSource::New();
    Surface::Pointer surface = source->GetOutput();
    // Adds a step without a mesh. Steps must exist before the source is asked for them, as the
    // lookup of step 5 shows.
    surface->Expand(2);
    ASSERT_EQ(surface->GetTimeGeometry()->CountTimeSteps(), 2u);

    // The source may have been asked for information already, so later counts are compared with
    // this value and not with 0.
    const int informationRequests = source->informationRequests;
    // Step 5 lies past the two steps, so the surface answers null by itself. The source is asked
    // neither for information nor for data.
    EXPECT_EQ(surface->GetVtkPolyData(5), nullptr);
    EXPECT_TRUE(source->generatedSteps.empty());
    EXPECT_EQ(source->informationRequests, informationRequests);
    EXPECT_TRUE(surface->IsEmptyTimeStep(5));
    EXPECT_TRUE(source->generatedSteps.empty());

    // The lookup finds no mesh at step 1, requests that single step and updates the source.
    // GenerateData reads the index, stores the mesh in this surface, and the lookup then returns
    // it.
    EXPECT_EQ(surface->GetVtkPolyData(1), source->mesh.GetPointer());
    EXPECT_EQ(source->generatedSteps, std::vector<long>{1});
    // The request made for the lookup stays in place afterwards, so asking for a missing mesh
    // changes the requested region as a side effect.
    EXPECT_EQ(surface->GetRequestedRegion().GetIndex(3), 1);
    EXPECT_EQ(surface->GetRequestedRegion().GetSize(3), 1u);
    EXPECT_TRUE(BoundsAre(*surface->GetGeometry(1), {0, 1, 0, 1, 7, 7}));
    // A step that holds its mesh does not ask again.
    EXPECT_FALSE(surface->IsEmptyTimeStep(1));
    EXPECT_EQ(source->generatedSteps.size(), 1u);
}

// A region has five axes, but a surface uses only axis 3, for time. Validity and buffering are
// separate questions: the first asks whether the steps exist, the second whether they hold meshes.
TEST(Surface, RequestedRegionsCountTimeSteps) {
    Surface::Pointer surface = Surface::New();
    surface->SetVtkPolyData(Triangle(), 1);
    surface->SetVtkPolyData(Triangle(), 2);
    surface->Expand(4);
    // Steps: none, mesh, mesh, none.
    surface->SetRequestedRegionToLargestPossibleRegion();
    EXPECT_EQ(surface->GetRequestedRegion().GetIndex(3), 0);
    EXPECT_EQ(surface->GetRequestedRegion().GetSize(3), 4u);
    for (unsigned int d : {0u, 1u, 2u, 4u})
        EXPECT_EQ(surface->GetRequestedRegion().GetSize(d), 0u) << d;

    struct Case {
        long first;
        unsigned long count;
        // True if the region lies within the four existing steps, whether or not they have meshes.
        bool valid;
        // True if some requested step has no mesh here, or does not exist at all.
        bool outside;
    };
    // Steps 2 and 3 (2 + 2) exist, but step 3 has no mesh, so the region is valid and outside. 3 +
    // 2 would end at 5, past the four steps, and is invalid. 4 + 0 starts right at the end but
    // asks for nothing, so it is valid and not outside.
    const std::vector<Case> cases = {
        {0, 0, true, false}, {1, 2, true, false}, {2, 1, true, false},  {0, 1, true, true},
        {2, 2, true, true},  {3, 2, false, true}, {-1, 1, false, true}, {4, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << " + " << c.count);
        Surface::RegionType region;
        Surface::RegionType::IndexType index;
        // ITK indices and sizes start without defined values, so all axes are filled before the
        // time axis is set. Otherwise the comparison of regions below could read garbage.
        index.Fill(0);
        index[3] = c.first;
        Surface::RegionType::SizeType size;
        size.Fill(0);
        size[3] = c.count;
        region.SetIndex(index);
        region.SetSize(size);
        surface->SetRequestedRegion(&region);
        EXPECT_EQ(surface->VerifyRequestedRegion(), c.valid);
        EXPECT_EQ(surface->RequestedRegionIsOutsideOfTheBufferedRegion(), c.outside);
        // Another surface takes the region over.
        Surface::Pointer other = Surface::New();
        // The cast selects the overload that takes the region from another data object. It is
        // taken as it stands: even 3 + 2 is accepted by this one-step surface, since setting a
        // region does not verify it.
        other->SetRequestedRegion(static_cast<const itk::DataObject*>(surface.GetPointer()));
        EXPECT_EQ(other->GetRequestedRegion(), region);
    }
}

// Each case must throw with its exact text and leave the shared surface alone. The last case uses
// the largest unsigned index, where the step count, index plus one, would wrap to 0.
TEST(Surface, RefusalsNameTheirCause) {
    Surface::Pointer surface = Surface::New();
    surface->SetVtkPolyData(Triangle(), 2);
    kova::PlaneGeometryData::Pointer plane = kova::PlaneGeometryData::New();
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"bounding box of three meshes on two steps",
         [&] {
             ProportionalTimeGeometry::Pointer twoSteps = ProportionalTimeGeometry::New();
             // The geometry has two steps, while the mesh stored at index 2 makes three mesh
             // slots. CalculateBoundingBox compares the two numbers and must refuse.
             twoSteps->Initialize(kova::Geometry3D::New(), 2);
             Surface::Pointer mismatched = Surface::New();
             mismatched->SetVtkPolyData(Triangle(), 2);
             mismatched->SetTimeGeometry(twoSteps);
             mismatched->CalculateBoundingBox();
         },
         "Number of geometry time steps is inconsistent with number of poly data pointers."},
        {"bounding box without a time geometry",
         [&] {
             Surface::Pointer bare = Surface::New();
             // Replaces the geometry that a new surface comes with, as otherwise there would be no
             // way to reach the null check.
             bare->SetTimeGeometry(nullptr);
             bare->CalculateBoundingBox();
         },
         "Time-sliced geometry is invalid (equals NULL)."},
        {"requested region of plane data", [&] { surface->SetRequestedRegion(plane.GetPointer()); },
         "Data object used to get requested region is not a kova::Surface."},
        {"null requested region",
         [&] { surface->SetRequestedRegion(static_cast<const Surface::RegionType*>(nullptr)); },
         "Requested region is invalid (equals NULL)"},
        {"graft of plane data", [&] { surface->Graft(plane); },
         "Data object used to graft surface is not a kova::Surface."},
        {"graft of nothing", [&] { surface->Graft(nullptr); },
         "Data object used to graft surface is not a kova::Surface."},
        {"information of plane data", [&] { surface->CopyInformation(plane); },
         "Data object used to get largest possible region is not a kova::Surface."},
        {"mesh after the last countable step",
         [&] { surface->SetVtkPolyData(Triangle(), std::numeric_limits<unsigned int>::max()); },
         "Refusing a mesh at time step 4294967295: there can be no step after it."},
    };
    // This property is a marker. If a refused graft copied the property list before it checked the
    // type, the name would turn up on the surface, which the last expectation looks for.
    plane->GetPropertyList()->SetProperty("name", kova::StringProperty::New("plane"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Thrown thrown = ThrownBy(c.call);
        // Class text and location are the same for each refusal, so only the description tells the
        // causes apart.
        EXPECT_EQ(thrown.className, "ClassName");
        EXPECT_EQ(thrown.description, c.text);
        EXPECT_EQ(thrown.location, "unknown");
    }
    // None of them touched the surface.
    EXPECT_EQ(surface->GetTimeGeometry()->CountTimeSteps(), 3u);
    EXPECT_NE(surface->GetVtkPolyData(2), nullptr);
    EXPECT_EQ(surface->GetPropertyList()->GetProperty("name"), nullptr);
}

TEST(Surface, GraftTakesIndependentCopies) {
    Surface::Pointer source = Surface::New();
    const std::vector<vtkSmartPointer<vtkPolyData>> meshes = {Triangle(1), Triangle(2), Triangle(3)};
    for (unsigned int t = 0; t < 3; ++t)
        source->SetVtkPolyData(meshes[t], t);
    source->GetPropertyList()->SetProperty("name", kova::StringProperty::New("plane cut"));

    Surface::Pointer target = Surface::New();
    // Gives the target five steps, more than the source has, so that the graft has to shorten it
    // as well as fill it.
    target->SetVtkPolyData(Triangle(9), 4);
    target->Graft(source);
    ASSERT_EQ(target->GetTimeGeometry()->CountTimeSteps(), 3u);
    EXPECT_NE(target->GetPropertyList()->GetProperty("name"), nullptr);
    // Step 3 existed before the graft. The steps are replaced, not merged, so nothing is left past
    // the new end.
    EXPECT_EQ(target->GetVtkPolyData(3), nullptr);
    for (unsigned int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        vtkPolyData* copy = target->GetVtkPolyData(t);
        ASSERT_NE(copy, nullptr);
        // A different object with the same box shows a deep copy and not a shared mesh.
        EXPECT_NE(copy, meshes[t].GetPointer());
        EXPECT_EQ(BoundsOf(copy), BoundsOf(meshes[t]));
        // The surface is the sole owner of the copy. A higher count would mean that a reference
        // was leaked while copying.
        EXPECT_EQ(copy->GetReferenceCount(), 1);
    }
    // Changing the source's meshes afterwards does not reach the graft.
    meshes[0]->GetPoints()->SetPoint(0, 100, 100, 100);
    // Setting a point does not by itself mark the data as changed, so the mesh is marked by hand.
    meshes[0]->Modified();
    // Still the box of the original triangle at height 1. Shared points would have stretched it to
    // 100.
    EXPECT_EQ(BoundsOf(target->GetVtkPolyData(0)), (std::array<double, 6>{0, 1, 0, 1, 1, 1}));
    source->SetVtkPolyData(nullptr, 1);
    EXPECT_NE(target->GetVtkPolyData(1), nullptr);

    // A step without a mesh stays without one, and grafting a surface onto itself keeps its meshes.
    Surface::Pointer sparse = Surface::New();
    sparse->SetVtkPolyData(Triangle(), 1);
    target->Graft(sparse);
    EXPECT_EQ(target->GetVtkPolyData(0), nullptr);
    EXPECT_NE(target->GetVtkPolyData(1), nullptr);
    // Here source and target are the same object. Releasing the old meshes before copying them
    // would leave nothing to copy.
    target->Graft(target);
    EXPECT_NE(target->GetVtkPolyData(1), nullptr);

    // Through a source's output.
    SurfaceSource::Pointer filter = SurfaceSource::New();
    // The source passes the graft on to its output, so the output also receives copies and not the
    // meshes themselves.
    filter->GraftOutput(source);
    ASSERT_NE(filter->GetOutput()->GetVtkPolyData(2), nullptr);
    EXPECT_NE(filter->GetOutput()->GetVtkPolyData(2), meshes[2].GetPointer());
}

TEST(Surface, ClonesOwnTheirMeshes) {
    Surface::Pointer surface = Surface::New();
    vtkSmartPointer<vtkPolyData> mesh = Triangle(4);
    surface->SetVtkPolyData(mesh, 1);
    Surface::Pointer clone = surface->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone.GetPointer(), surface.GetPointer());
    EXPECT_EQ(clone->GetVtkPolyData(0), nullptr);
    ASSERT_NE(clone->GetVtkPolyData(1), nullptr);
    EXPECT_NE(clone->GetVtkPolyData(1), mesh.GetPointer());
    EXPECT_EQ(BoundsOf(clone->GetVtkPolyData(1)), BoundsOf(mesh));
    // The clone needs its own time geometry, because storing a mesh changes the boxes and may add
    // steps.
    EXPECT_NE(clone->GetTimeGeometry(), surface->GetTimeGeometry());
    EXPECT_EQ(clone->GetTimeGeometry()->CountTimeSteps(), 2u);
    mesh->GetPoints()->SetPoint(0, -50, 0, 0);
    mesh->Modified();
    // The first entry is x min. It would be -50 if the clone shared its points with the original.
    EXPECT_EQ(BoundsOf(clone->GetVtkPolyData(1))[0], 0);

    // A cleared surface (no meshes at all) clones into a new one-step surface.
    Surface::Pointer cleared = Surface::New();
    cleared->SetVtkPolyData(Triangle(), 2);
    // Clearing takes the surface from three steps back to its starting state. Cloning from there
    // must still give an initialised surface and not one with no steps.
    cleared->Clear();
    Surface::Pointer fresh = cleared->Clone();
    EXPECT_TRUE(fresh->IsInitialized());
    EXPECT_EQ(fresh->GetTimeGeometry()->CountTimeSteps(), 1u);
    EXPECT_EQ(fresh->GetVtkPolyData(0), nullptr);
}

TEST(Surface, SwapExchangesMeshesButNotBaseData) {
    Surface::Pointer a = Surface::New();
    Surface::Pointer b = Surface::New();
    vtkSmartPointer<vtkPolyData> first = Triangle(1);
    vtkSmartPointer<vtkPolyData> second = Triangle(2);
    a->SetVtkPolyData(first, 0);
    b->SetVtkPolyData(second, 1);
    // Sets the region of b to its two steps while that of a stays at size 0, so that an exchange
    // of the regions can be seen.
    b->SetRequestedRegionToLargestPossibleRegion();
    // Kept as a pointer, so that the check after the swap is about the identity of the object and
    // not about equal content.
    const kova::TimeGeometry* timeOfA = a->GetTimeGeometry();

    a->Swap(*b);
    EXPECT_EQ(a->GetVtkPolyData(1), second.GetPointer());
    // The whole list of steps changes hands, including the empty step 0 of b. Meshes are not
    // merged step by step.
    EXPECT_EQ(a->GetVtkPolyData(0), nullptr);
    EXPECT_EQ(b->GetVtkPolyData(0), first.GetPointer());
    EXPECT_EQ(b->GetVtkPolyData(1), nullptr);
    EXPECT_EQ(a->GetRequestedRegion().GetSize(3), 2u);
    // The requested region travels with the meshes, so b now has the size of 0 that a started
    // with.
    EXPECT_EQ(b->GetRequestedRegion().GetSize(3), 0u);
    EXPECT_EQ(a->GetTimeGeometry(), timeOfA);
    // One reference is the local pointer and one the surface that now holds the mesh. The exchange
    // neither adds nor loses any.
    EXPECT_EQ(first->GetReferenceCount(), 2);
    EXPECT_EQ(second->GetReferenceCount(), 2);
}

TEST(Surface, HoldsOneReferencePerMesh) {
    vtkSmartPointer<vtkPolyData> mesh = Triangle();
    vtkSmartPointer<vtkPolyData> other = Triangle(1);
    {
        Surface::Pointer surface = Surface::New();
        surface->SetVtkPolyData(mesh, 0);
        surface->SetVtkPolyData(mesh, 2);
        // One reference is the local pointer, and each of the two steps holds its own although the
        // mesh is the same.
        EXPECT_EQ(mesh->GetReferenceCount(), 3);
        // Replacing and emptying a step release the mesh it held.
        surface->SetVtkPolyData(other, 0);
        EXPECT_EQ(mesh->GetReferenceCount(), 2);
        EXPECT_EQ(other->GetReferenceCount(), 2);
        surface->SetVtkPolyData(nullptr, 2);
        // Only the local pointer is left, after step 0 was replaced and step 2 emptied.
        EXPECT_EQ(mesh->GetReferenceCount(), 1);
        // Clear releases, and the surface starts over with one empty, initialised step.
        surface->Clear();
        EXPECT_EQ(other->GetReferenceCount(), 1);
        EXPECT_TRUE(surface->IsInitialized());
        EXPECT_EQ(surface->GetTimeGeometry()->CountTimeSteps(), 1u);
        EXPECT_EQ(surface->GetVtkPolyData(0), nullptr);
        // Fills the cleared surface again, so that its destructor has meshes to release in two
        // steps.
        surface->SetVtkPolyData(mesh, 1);
        surface->SetVtkPolyData(other, 0);
    }
    // Destruction releases the rest.
    EXPECT_EQ(mesh->GetReferenceCount(), 1);
    EXPECT_EQ(other->GetReferenceCount(), 1);
}

TEST(Surface, PrintsItsSteps) {
    Surface::Pointer surface = Surface::New();
    // Storing at step 1 leaves step 0 empty, so one print shows both forms of a step.
    surface->SetVtkPolyData(Triangle(), 1);
    std::ostringstream text;
    surface->Print(text);
    // Only fragments are compared, each searched for from the beginning, so neither their order
    // nor the text between them is fixed. The triangle accounts for the one cell and three points.
    for (const char* part :
         {" TimeGeometry: ", "\nNumber PolyDatas: 2", "Empty PolyData at time step 0",
          "PolyData at time step 1:\nNumber of cells: 1\nNumber of points: 3\n\nVTKPolyData:\n"})
        EXPECT_NE(text.str().find(part), std::string::npos) << part;
}

} // namespace
