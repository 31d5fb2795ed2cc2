// kova::Surface: meshes per time step with their references, the regions of the pipeline, the bounding
// boxes that follow the meshes, grafting, copying and swapping.
#include "core-kova/kovaSurface.h"

#include "core-kova/kovaException.h"

#include <itkProcessObject.h>
#include <vtkPolyData.h>

#include <limits>

namespace kova {

namespace {

// Region dimensions count from 0, so this is the fourth of the five.
constexpr unsigned int timeDimension = 3;

// A new mesh holding a deep copy of `mesh`; null stays null.
vtkSmartPointer<vtkPolyData> deepCopy(vtkPolyData* mesh) {
    if (!mesh)
        return nullptr;
    vtkSmartPointer<vtkPolyData> copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(mesh);
    return copy;
}

} // namespace

// Starts with one geometry step and one null mesh slot. The two counts must stay equal, because
// CalculateBoundingBox() throws when they differ.
Surface::Surface() {
    InitializeTimeGeometry(1);
    m_PolyDatas.emplace_back(nullptr);
    m_Initialized = true;
}

Surface::Surface(const Surface& other)
    : BaseData(other)
    , m_LargestPossibleRegion(other.m_LargestPossibleRegion)
    , m_RequestedRegion(other.m_RequestedRegion)
    , m_CalculateBoundingBox(other.m_CalculateBoundingBox) {
    // A surface emptied by ClearData() has no slots at all. Its copy gets one empty step instead,
    // with the time geometry reset to one step to match.
    if (other.m_PolyDatas.empty()) {
        InitializeTimeGeometry(1);
        m_PolyDatas.emplace_back(nullptr);
        m_Initialized = true;
        return;
    }
    m_PolyDatas.reserve(other.m_PolyDatas.size());
    for (const vtkSmartPointer<vtkPolyData>& mesh : other.m_PolyDatas)
        m_PolyDatas.push_back(deepCopy(mesh));
}

Surface::~Surface() {
    m_PolyDatas.clear();
    BaseData::ClearData();
}

// Goes through the copy constructor, so the clone owns deep copies and editing its meshes leaves
// this surface's alone.
itk::LightObject::Pointer Surface::InternalClone() const {
    return AdoptNew(new Self(*this)).GetPointer();
}

void Surface::UpdateOutputInformation() {
    if (itk::ProcessObject::Pointer source = GetSource())
        source->UpdateOutputInformation();
    // CalculateBoundingBox() ends with the time geometry's update itself, so the other branch is
    // needed only when the boxes are current or there are no meshes.
    if (m_CalculateBoundingBox && !m_PolyDatas.empty())
        CalculateBoundingBox();
    else if (TimeGeometry* timeGeometry = GetTimeGeometry())
        timeGeometry->Update();
}

// Rebuilt on each call from the time geometry, not from the mesh vector. With 4 time steps the
// index is {0,0,0,0,0} and the size {0,0,0,4,0}; without a time geometry the size is all zero. The
// result refers to the mutable member, so a later call changes what an earlier caller still refers
// to.
const Surface::RegionType& Surface::RefreshedLargestPossibleRegion() const {
    const TimeGeometry* timeGeometry = GetTimeGeometry();
    RegionType::IndexType index;
    index.Fill(0);
    RegionType::SizeType size;
    size.Fill(0);
    size[timeDimension] = timeGeometry ? timeGeometry->CountTimeSteps() : 0;
    m_LargestPossibleRegion.SetIndex(index);
    m_LargestPossibleRegion.SetSize(size);
    return m_LargestPossibleRegion;
}

void Surface::SetRequestedRegionToLargestPossibleRegion() {
    m_RequestedRegion = RefreshedLargestPossibleRegion();
}

bool Surface::RequestedRegionIsOutsideOfTheBufferedRegion() {
    const itk::IndexValueType first = m_RequestedRegion.GetIndex(timeDimension);
    const itk::SizeValueType count = m_RequestedRegion.GetSize(timeDimension);
    // The sign is tested first because the sum is computed unsigned, where a negative start would
    // turn into a huge number. With 3 meshes, start 2 and count 2 give 4 > 3, which is outside.
    if (first < 0 || first + count > m_PolyDatas.size())
        return true;
    // Reads the slots directly, so the test never runs the source. A count of 0 skips the loop and
    // counts as inside.
    for (itk::SizeValueType t = first; t < first + count; ++t)
        if (!m_PolyDatas[t])
            return true;
    return false;
}

// Checks the range only. A step whose slot is null passes here but is reported by
// RequestedRegionIsOutsideOfTheBufferedRegion(), which is how the pipeline learns that it has to
// be produced.
bool Surface::VerifyRequestedRegion() {
    const itk::IndexValueType first = m_RequestedRegion.GetIndex(timeDimension);
    const itk::SizeValueType count = m_RequestedRegion.GetSize(timeDimension);
    return first >= 0 && first + count <= m_PolyDatas.size();
}

void Surface::CopyInformation(const itk::DataObject* data) {
    const auto* surface = dynamic_cast<const Surface*>(data);
    // Refused before anything changes; what is not a data object at all gets the base data's error.
    if (!surface && dynamic_cast<const BaseData*>(data))
        KOVA_THROW_EXCEPTION("Data object used to get largest possible region is not a kova::Surface.");
    BaseData::CopyInformation(data);
    // Has the other surface recount its time steps first, so steps added since its region was last
    // computed are included.
    m_LargestPossibleRegion = surface->RefreshedLargestPossibleRegion();
}

void Surface::SetRequestedRegion(const itk::DataObject* data) {
    const auto* surface = dynamic_cast<const Surface*>(data);
    if (!surface)
        KOVA_THROW_EXCEPTION("Data object used to get requested region is not a kova::Surface.");
    m_RequestedRegion = surface->m_RequestedRegion;
}

void Surface::SetRequestedRegion(const RegionType* region) {
    if (!region)
        KOVA_THROW_EXCEPTION("Requested region is invalid (equals NULL)");
    m_RequestedRegion = *region;
}

void Surface::Graft(const itk::DataObject* data) {
    const auto* surface = dynamic_cast<const Surface*>(data);
    if (!surface)
        KOVA_THROW_EXCEPTION("Data object used to graft surface is not a kova::Surface.");
    // Grafting a surface onto itself would release the meshes it is about to copy.
    if (surface == this)
        return;
    CopyInformation(data);
    m_PolyDatas.clear();
    // The count is fixed before the loop because reading a step may run the other surface's
    // source. Should that shrink the other surface, the steps now past its end are stored as null.
    const unsigned int steps = static_cast<unsigned int>(surface->m_PolyDatas.size());
    m_PolyDatas.reserve(steps);
    for (unsigned int t = 0; t < steps; ++t)
        m_PolyDatas.push_back(deepCopy(surface->GetVtkPolyData(t)));
}

// Only ever grows: asking a surface of 5 steps for 2 returns at once. The new boxes are not
// computed here; the flag leaves that to the next UpdateOutputInformation().
void Surface::Expand(unsigned int timeSteps) {
    if (m_PolyDatas.size() >= timeSteps)
        return;
    BaseData::Expand(timeSteps);
    m_PolyDatas.resize(timeSteps);
    m_CalculateBoundingBox = true;
}

bool Surface::IsEmptyTimeStep(unsigned int t) const {
    if (!IsInitialized())
        return false;
    // This may run the source, so asking whether a step is empty can fill it.
    vtkPolyData* mesh = GetVtkPolyData(t);
    if (!mesh)
        return true;
    // A mesh of 100 points without cells is empty here, although CalculateBoundingBox() still
    // gives it a box around those points.
    return mesh->GetNumberOfLines() == 0 && mesh->GetNumberOfPolys() == 0 && mesh->GetNumberOfStrips() == 0 &&
           mesh->GetNumberOfVerts() == 0;
}

vtkPolyData* Surface::GetVtkPolyData(unsigned int t) const {
    if (t >= m_PolyDatas.size())
        return nullptr;
    if (!m_PolyDatas[t]) {
        // The local pointer holds a reference, keeping the source alive while it updates.
        if (itk::ProcessObject::Pointer source = GetSource()) {
            // Asking the source for the step is part of reading it; the surface is const only to its
            // readers.
            auto* self = const_cast<Surface*>(this);
            RegionType::IndexType index;
            index.Fill(0);
            index[timeDimension] = t;
            RegionType::SizeType size;
            size.Fill(0);
            size[timeDimension] = 1;
            const RegionType region(index, size);
            // The request must be set before Update(). ITK executes a source again when the
            // requested region is outside the buffered one, which a null slot makes true. For t =
            // 2 the index is {0,0,0,2,0} and the size {0,0,0,1,0}. The surface keeps this one-step
            // request afterwards.
            self->SetRequestedRegion(&region);
            source->Update();
        }
    }
    // The source may have changed the number of steps.
    return t < m_PolyDatas.size() ? m_PolyDatas[t].GetPointer() : nullptr;
}

void Surface::SetVtkPolyData(vtkPolyData* mesh, unsigned int t) {
    // t + 1 steps must be countable.
    if (t == std::numeric_limits<unsigned int>::max())
        KOVA_THROW_EXCEPTION("Refusing a mesh at time step " << t << ": there can be no step after it.");
    // Growing comes first so that slot t exists when it is read below. On a surface of one step, a
    // mesh for t = 3 expands it to 4 steps and leaves steps 1 and 2 null.
    Expand(t + 1);
    // Null is excluded from the shortcut, so emptying an already empty step still counts as a
    // change.
    if (mesh && m_PolyDatas[t] == mesh)
        return;
    m_PolyDatas[t] = mesh;
    m_CalculateBoundingBox = true;
    Modified();
    // Must follow the setting of the flag, which is what makes this call recompute the boxes.
    UpdateOutputInformation();
}

void Surface::Swap(Surface& other) {
    std::swap(m_PolyDatas, other.m_PolyDatas);
    std::swap(m_LargestPossibleRegion, other.m_LargestPossibleRegion);
    std::swap(m_RequestedRegion, other.m_RequestedRegion);
    std::swap(m_CalculateBoundingBox, other.m_CalculateBoundingBox);
}

void Surface::CalculateBoundingBox() {
    TimeGeometry* timeGeometry = GetTimeGeometry();
    if (!timeGeometry)
        KOVA_THROW_EXCEPTION("Time-sliced geometry is invalid (equals NULL).");
    if (timeGeometry->CountTimeSteps() != m_PolyDatas.size())
        KOVA_THROW_EXCEPTION(
            "Number of geometry time steps is inconsistent with number of poly data pointers.");
    for (unsigned int t = 0; t < m_PolyDatas.size(); ++t) {
        // Declared inside the loop so that a step without points gets the zero box and not the
        // bounds of the step before it.
        double bounds[6] = {0, 0, 0, 0, 0, 0};
        if (vtkPolyData* mesh = m_PolyDatas[t]; mesh && mesh->GetNumberOfPoints() > 0) {
            mesh->ComputeBounds();
            mesh->GetBounds(bounds);
        }
        BaseGeometry::Pointer geometry = timeGeometry->GetGeometryForTimeStep(t);
        if (!geometry)
            KOVA_THROW_EXCEPTION("Time-sliced geometry is invalid (equals NULL).");
        geometry->SetFloatBounds(bounds);
    }
    // Runs once, after each step's geometry has received its new bounds.
    timeGeometry->Update();
    // Cleared last: if a missing geometry throws halfway, the boxes stay marked as stale and the
    // next UpdateOutputInformation() tries again.
    m_CalculateBoundingBox = false;
}

// Leaves no slots, not one empty slot, so GetVtkPolyData() then returns null for any step without
// asking the source. InitializeEmpty() restores the single step.
void Surface::ClearData() {
    m_PolyDatas.clear();
    BaseData::ClearData();
}

void Surface::InitializeEmpty() {
    // Clearing first guarantees that the slot appended below is the only one, matching the single
    // geometry step.
    if (!m_PolyDatas.empty())
        ClearData();
    InitializeTimeGeometry(1);
    m_PolyDatas.emplace_back(nullptr);
    m_Initialized = true;
}

void Surface::PrintSelf(std::ostream& os, itk::Indent indent) const {
    Superclass::PrintSelf(os, indent);
    os << indent << "\nNumber PolyDatas: " << m_PolyDatas.size();
    for (unsigned int t = 0; t < m_PolyDatas.size(); ++t) {
        os << std::endl;
        // Takes the slot directly instead of calling GetVtkPolyData(), so printing does not run
        // the source.
        if (vtkPolyData* mesh = m_PolyDatas[t]) {
            os << "PolyData at time step " << t << ":\n";
            os << "Number of cells: " << mesh->GetNumberOfCells() << "\n";
            os << "Number of points: " << mesh->GetNumberOfPoints() << "\n\n";
            os << "VTKPolyData:\n";
            mesh->Print(os);
        } else {
            os << "Empty PolyData at time step " << t;
        }
    }
}

} // namespace kova
