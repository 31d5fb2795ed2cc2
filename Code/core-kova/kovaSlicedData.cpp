// kova::SlicedData: the five-axis regions, the availability test of a requested region, and the
// geometry that always ends as one time step over a stack of slices.
#include "core-kova/kovaSlicedData.h"

#include "core-kova/kovaException.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaSlicedGeometry3D.h"

#include <itkProcessObject.h>

#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>

namespace kova {

namespace {

// ITK keeps the updating flag of a process object to itself; a pointer to the member, formed in a
// derived class, reads it.
struct UpdatingFlag : itk::ProcessObject {
    // The member pointer has the type of a member of itk::ProcessObject, so it applies to any
    // source without casting that source to UpdatingFlag.
    static bool Of(const itk::ProcessObject& source) { return source.*(&UpdatingFlag::m_Updating); }
};

// The first and one-past-last positions requested along an axis, in signed 64 bits.
struct Range {
    std::int64_t begin;
    std::int64_t end;
};

// The size is unsigned and is made signed before the addition, so a negative index does not wrap:
// index -1 with size 4 gives -1 to 3. Size 0 gives an empty range.
Range AxisRange(const SlicedData::RegionType& region, unsigned int axis) {
    const std::int64_t begin = region.GetIndex()[axis];
    return {begin, begin + static_cast<std::int64_t>(region.GetSize()[axis])};
}

// Positions outside the int range are never set; they are clamped to a value that is not set either.
int ToInt(std::int64_t value) {
    // A plain narrowing could land on a real position: 4294967296 would usually turn into 0.
    if (value < -1)
        return -1;
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

std::string CannotCast(const char* operation, const char* from) {
    return std::string("kova::SlicedData::") + operation + " cannot cast " + from + " to " +
           typeid(SlicedData*).name();
}

} // namespace

bool IsSourceUpdating(const itk::ProcessObject* source) {
    return source && UpdatingFlag::Of(*source);
}

SlicedData::SlicedData() {
    SizeType size;
    size.Fill(1);
    // Axis 3 counts time steps and axis 4 channels. With no channel the region is empty, and a
    // request for it finds nothing missing.
    size[4] = 0;
    m_LargestPossibleRegion.SetSize(size);
    // ITK's regions start with index 0 and size 0.
}

SlicedData::SlicedData(const SlicedData& other)
    : BaseData(other)
    , m_LargestPossibleRegion(other.m_LargestPossibleRegion)
    , m_RequestedRegion(other.m_RequestedRegion)
    , m_RequestedRegionInitialized(other.m_RequestedRegionInitialized)
    , m_BufferedRegion(other.m_BufferedRegion)
    , m_UseLargestPossibleRegionOnly(other.m_UseLargestPossibleRegionOnly) {}

SlicedData::~SlicedData() = default;

void SlicedData::UpdateOutputInformation() {
    BaseData::UpdateOutputInformation();
    // With no source there is no filter that could deliver a chosen part, so the object stands for
    // its whole region.
    if (!GetSource())
        m_UseLargestPossibleRegionOnly = true;
    // Only an object that never had a request gets the largest region. RequestRegion sets the same
    // flag, so a region chosen before the first update is kept.
    if (!m_RequestedRegionInitialized) {
        SetRequestedRegionToLargestPossibleRegion();
        m_RequestedRegionInitialized = true;
    }
}

void SlicedData::PrepareForNewData() {
    // Data from an update that is not older than the pipeline's last change are kept; only
    // outdated or already released data are dropped.
    if (GetUpdateMTime() < GetPipelineMTime() || GetDataReleased())
        ReleaseData();
}

void SlicedData::SetRequestedRegionToLargestPossibleRegion() {
    // Set before the geometry test, so the wish for the whole region is remembered even when there
    // is no geometry yet and the requested region stays as it was.
    m_UseLargestPossibleRegionOnly = true;
    if (!GetGeometry(0))
        return;
    m_RequestedRegion.SetIndex(m_LargestPossibleRegion.GetIndex());
    m_RequestedRegion.SetSize(m_LargestPossibleRegion.GetSize());
}

// Returns true as soon as one requested part is missing, asking for the largest unit that fits:
// whole channels, then whole volumes, then single slices. Positions within a slice are not looked
// at, since data are present or absent by the slice.
bool SlicedData::RequestedRegionIsOutsideOfTheBufferedRegion() {
    const Range channels = AxisRange(m_RequestedRegion, 4);
    const Range steps = AxisRange(m_RequestedRegion, 3);
    const Range slices = AxisRange(m_RequestedRegion, 2);
    // Compares the number of steps only. With 30 slices, 5 steps and 2 channels, a full request
    // costs two IsChannelSet calls, while one slice of one step costs a single IsSliceSet call per
    // channel.
    const bool wholeChannels = m_RequestedRegion.GetSize()[3] == m_LargestPossibleRegion.GetSize()[3];
    const bool wholeVolumes = m_RequestedRegion.GetSize()[2] == m_LargestPossibleRegion.GetSize()[2];
    // The tests answer false beyond the data, so a range past it ends the loop at its first position.
    for (std::int64_t c = channels.begin; c < channels.end; ++c) {
        if (wholeChannels) {
            if (!IsChannelSet(ToInt(c)))
                return true;
            continue;
        }
        for (std::int64_t t = steps.begin; t < steps.end; ++t) {
            if (wholeVolumes) {
                if (!IsVolumeSet(ToInt(t), ToInt(c)))
                    return true;
                continue;
            }
            for (std::int64_t s = slices.begin; s < slices.end; ++s)
                if (!IsSliceSet(ToInt(s), ToInt(t), ToInt(c)))
                    return true;
        }
    }
    return false;
}

bool SlicedData::VerifyRequestedRegion() {
    if (!GetTimeGeometry())
        return false;
    // Both ends are one past the last position, so touching the end is allowed: in 30 slices,
    // index 29 with size 1 ends at 30 and passes, and size 2 ends at 31 and fails.
    for (unsigned int axis = 0; axis < 5; ++axis) {
        const Range requested = AxisRange(m_RequestedRegion, axis);
        const Range largest = AxisRange(m_LargestPossibleRegion, axis);
        if (requested.begin < largest.begin || requested.end > largest.end)
            return false;
    }
    return true;
}

void SlicedData::SetRequestedRegion(const itk::DataObject* data) {
    m_UseLargestPossibleRegionOnly = false;
    const auto* other = dynamic_cast<const SlicedData*>(data);
    if (!other) {
        KOVA_THROW_ITK_ERROR(
            this, CannotCast("SetRequestedRegion(DataObject*)", typeid(const itk::DataObject*).name()));
    }
    // Takes the other object's requested region, not its largest one.
    RequestRegion(other->m_RequestedRegion);
}

void SlicedData::SetRequestedRegion(RegionType* region) {
    m_UseLargestPossibleRegionOnly = false;
    if (!region) {
        KOVA_THROW_ITK_ERROR(
            this, CannotCast("SetRequestedRegion(SlicedData::RegionType*)", typeid(RegionType*).name()));
    }
    RequestRegion(*region);
}

// The region is stored without a check against the data; VerifyRequestedRegion makes that test.
// The flag keeps UpdateOutputInformation from replacing the request with the largest region.
void SlicedData::RequestRegion(const RegionType& region) {
    m_RequestedRegion.SetIndex(region.GetIndex());
    m_RequestedRegion.SetSize(region.GetSize());
    m_RequestedRegionInitialized = true;
}

void SlicedData::CopyInformation(const itk::DataObject* data) {
    BaseData::CopyInformation(data);
    const auto* other = dynamic_cast<const SlicedData*>(data);
    if (!other) {
        KOVA_THROW_ITK_ERROR(this, CannotCast("CopyInformation(const DataObject *data)",
                                              typeid(const itk::DataObject*).name()));
    }
    // Only the largest region is taken over here; the requested and buffered regions of this
    // object stay as they are.
    m_LargestPossibleRegion.SetIndex(other->m_LargestPossibleRegion.GetIndex());
    m_LargestPossibleRegion.SetSize(other->m_LargestPossibleRegion.GetSize());
}

// A stack is used as given, a plane becomes a stack of one slice, and any other geometry is cut
// into axial planes. Whatever time steps existed before are replaced by a single one.
void SlicedData::SetGeometry(BaseGeometry* geometry) {
    if (!geometry) {
        if (GetGeometry(0))
            BaseData::SetGeometry(nullptr);
        return;
    }
    SlicedGeometry3D::Pointer sliced = dynamic_cast<SlicedGeometry3D*>(geometry);
    if (!sliced) {
        if (auto* plane = dynamic_cast<PlaneGeometry*>(geometry)) {
            // Setting the plane that is already the only slice changes nothing, which spares a new
            // stack and a new time geometry.
            const SlicedGeometry3D* current = GetSlicedGeometry(0);
            if (current && current->GetSlices() == 1 && current->GetPlaneGeometry(0) == plane)
                return;
            sliced = SlicedGeometry3D::New();
            sliced->InitializeEvenlySpaced(plane, 1, false);
        } else {
            PlaneGeometry::Pointer standard = PlaneGeometry::New();
            standard->InitializeStandardPlane(geometry, PlaneGeometry::Axial, 0, true, false);
            sliced = SlicedGeometry3D::New();
            // The number of planes comes from the extent along the geometry's third axis, so an
            // extent of 30 gives 30 slices.
            sliced->InitializeEvenlySpaced(standard, TruncatedCount(geometry->GetExtent(2)), false);
        }
    }
    ProportionalTimeGeometry::Pointer timeGeometry = ProportionalTimeGeometry::New();
    timeGeometry->Initialize(sliced, 1);
    BaseData::SetTimeGeometry(timeGeometry);
}

void SlicedData::SetOrigin(const Point3D& origin) {
    TimeGeometry* timeGeometry = GetTimeGeometry();
    if (!timeGeometry)
        return;
    const unsigned int steps = timeGeometry->CountTimeSteps();
    for (unsigned int t = 0; t < steps; ++t) {
        SlicedGeometry3D* sliced = GetSlicedGeometry(t);
        if (!sliced)
            continue;
        sliced->SetOrigin(origin);
        // An evenly spaced stack is laid out from its first plane, so that plane is moved and the
        // stack set up again with the same number of slices. Other stacks only get the new origin.
        if (sliced->GetEvenlySpaced()) {
            // Held by a counting pointer, because the plane belongs to the very stack that is
            // initialized again from it.
            PlaneGeometry::Pointer first = sliced->GetPlaneGeometry(0);
            if (!first)
                continue;
            first->SetOrigin(origin);
            sliced->InitializeEvenlySpaced(first, sliced->GetSlices(), false);
        }
    }
}

void SlicedData::SetSpacing(const float spacing[3]) {
    Vector3D vector;
    for (unsigned int i = 0; i < 3; ++i)
        vector[i] = spacing[i];
    SetSpacing(vector);
}

void SlicedData::SetSpacing(Vector3D spacing) {
    TimeGeometry* timeGeometry = GetTimeGeometry();
    if (!timeGeometry)
        return;
    const unsigned int steps = timeGeometry->CountTimeSteps();
    for (unsigned int t = 0; t < steps; ++t)
        if (SlicedGeometry3D* sliced = GetSlicedGeometry(t))
            sliced->SetSpacing(spacing, false);
    // Called once, after all steps have the new spacing, so that the time geometry is not updated
    // from a mix of old and new steps.
    timeGeometry->Update();
}

// Null when the step has no geometry or one that is not a stack, so callers test the result.
SlicedGeometry3D* SlicedData::GetSlicedGeometry(unsigned int t) const {
    return dynamic_cast<SlicedGeometry3D*>(GetGeometry(t));
}

} // namespace kova
