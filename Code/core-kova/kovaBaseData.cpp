// kova::BaseData: installing geometries, emptiness, the modification time that follows the time
// geometry, and the information copy.
#include "core-kova/kovaBaseData.h"

#include "core-kova/kovaException.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaProportionalTimeGeometry.h"

#include <itkProcessObject.h>

#include <typeinfo>

namespace kova {

// Keeps a data object's spatial layout, one geometry per time step, in line with its pipeline
// state. SetGeometry() and the whole-object clone setters end in SetTimeGeometry(), which marks
// the object modified, while changes made inside the time geometry are noticed later by
// GetMTime(). IsEmpty() and GetUpdatedTimeGeometry() go through UpdateOutputInformation(), so
// asking them can run the source. A null time geometry is a legal state, tested wherever it is
// used.
BaseData::BaseData()
    : m_TimeGeometry(ProportionalTimeGeometry::New().GetPointer())
    , m_PropertyList(PropertyList::New()) {}

// The ITK base is default-constructed, so the copy belongs to no source and has its own time
// stamp. The other's property list must not be null.
BaseData::BaseData(const BaseData& other)
    : itk::DataObject()
    , m_Initialized(other.m_Initialized)
    , m_TimeGeometry(other.m_TimeGeometry ? other.m_TimeGeometry->Clone() : nullptr)
    , m_PropertyList(other.m_PropertyList->Clone()) {}

BaseData::~BaseData() = default;

void BaseData::Expand(unsigned int timeSteps) {
    if (!m_TimeGeometry) {
        InitializeTimeGeometry(timeSteps);
        return;
    }
    auto* proportional = dynamic_cast<ProportionalTimeGeometry*>(m_TimeGeometry.GetPointer());
    if (!proportional)
        KOVA_THROW_EXCEPTION("TimeGeometry is of an unkown Type. Could not expand it. ");
    proportional->Expand(timeSteps);
}

void BaseData::Clear() {
    // ClearData() ends the initialised state before the InitializeEmpty() hook runs. Since the
    // hook does nothing here, a plain BaseData stays uninitialised after Clear().
    ClearData();
    InitializeEmpty();
}

bool BaseData::IsEmptyTimeStep(unsigned int) const {
    return !IsInitialized();
}

bool BaseData::IsEmpty() const {
    // Tested first so that an uninitialised object is answered without running the pipeline.
    if (!IsInitialized())
        return true;
    // The information update is part of asking; the object is const only to its callers.
    auto* self = const_cast<BaseData*>(this);
    const TimeGeometry* timeGeometry = self->GetUpdatedTimeGeometry();
    if (!timeGeometry)
        return true;
    const unsigned int steps = timeGeometry->CountTimeSteps();
    for (unsigned int t = 0; t < steps; ++t)
        if (!IsEmptyTimeStep(t))
            return false;
    return true;
}

void BaseData::SetGeometry(BaseGeometry* geometry) {
    ProportionalTimeGeometry::Pointer timeGeometry = ProportionalTimeGeometry::New();
    if (geometry)
        timeGeometry->Initialize(geometry, 1);
    SetTimeGeometry(timeGeometry);
}

void BaseData::SetTimeGeometry(TimeGeometry* timeGeometry) {
    if (timeGeometry != m_TimeGeometry.GetPointer())
        m_TimeGeometry = timeGeometry;
    Modified();
}

void BaseData::SetClonedGeometry(const BaseGeometry* geometry) {
    if (!geometry)
        KOVA_THROW_EXCEPTION("SetClonedGeometry: no geometry to clone.");
    SetGeometry(geometry->Clone());
}

void BaseData::SetClonedTimeGeometry(const TimeGeometry* timeGeometry) {
    if (!timeGeometry)
        KOVA_THROW_EXCEPTION("SetClonedTimeGeometry: no time geometry to clone.");
    SetTimeGeometry(timeGeometry->Clone());
}

void BaseData::SetClonedGeometry(const BaseGeometry* geometry, unsigned int t) {
    if (m_TimeGeometry && geometry)
        m_TimeGeometry->SetTimeStepGeometry(geometry->Clone(), t);
}

void BaseData::SetOrigin(const Point3D& origin) {
    if (!m_TimeGeometry)
        return;
    const unsigned int steps = m_TimeGeometry->CountTimeSteps();
    // The position is absolute, so steps that share one geometry, as after
    // InitializeTimeGeometry(), end in the right place however often it is set.
    for (unsigned int t = 0; t < steps; ++t)
        if (BaseGeometry::Pointer geometry = m_TimeGeometry->GetGeometryForTimeStep(t))
            geometry->SetOrigin(origin);
}

TimeGeometry* BaseData::GetUpdatedTimeGeometry() {
    SetRequestedRegionToLargestPossibleRegion();
    UpdateOutputInformation();
    return m_TimeGeometry;
}

BaseGeometry* BaseData::GetGeometry(unsigned int t) const {
    // The time geometry keeps its own reference to the step's geometry.
    return m_TimeGeometry ? m_TimeGeometry->GetGeometryForTimeStep(t).GetPointer() : nullptr;
}

void BaseData::UpdateOutputInformation() {
    // The source goes first because it may change or replace the time geometry; the box below is
    // then computed from the result.
    if (itk::ProcessObject::Pointer source = GetSource())
        source->UpdateOutputInformation();
    if (m_TimeGeometry)
        m_TimeGeometry->UpdateBoundingBox();
}

itk::ModifiedTimeType BaseData::GetMTime() const {
    const itk::ModifiedTimeType own = Superclass::GetMTime();
    if (!m_TimeGeometry || own >= m_TimeGeometry->GetMTime())
        return own;
    // ITK stamps come from one rising counter, so the new stamp passes the time geometry's. With
    // own time 10 and time geometry 15, the object gets a stamp above 15, and the next call
    // returns at the first test.
    Modified();
    return Superclass::GetMTime();
}

void BaseData::CopyInformation(const itk::DataObject* data) {
    const auto* other = dynamic_cast<const BaseData*>(data);
    // Rejected before anything is assigned, so a failed call leaves this object as it was.
    if (!other) {
        KOVA_THROW_ITK_ERROR(this, std::string("kova::BaseData::CopyInformation() cannot cast ") +
                                       typeid(const itk::DataObject*).name() + " to " +
                                       typeid(BaseData*).name());
    }
    m_PropertyList = other->m_PropertyList->Clone();
    // Assigned directly, so neither SetTimeGeometry() nor its Modified() runs. If the other has no
    // time geometry, this object keeps its present one.
    if (other->m_TimeGeometry)
        m_TimeGeometry = other->m_TimeGeometry->Clone();
}

// A subclass that does not override this ends here when BaseDataSource::GraftOutput() grafts onto
// it.
void BaseData::Graft(const itk::DataObject*) {
    KOVA_THROW_ITK_ERROR(this, std::string("Graft not implemented for kova::BaseData subclass ") +
                                   GetNameOfClass());
}

void BaseData::InitializeTimeGeometry(unsigned int timeSteps) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    geometry->Initialize();
    if (!m_TimeGeometry)
        SetTimeGeometry(ProportionalTimeGeometry::New());
    // An existing time geometry is kept but reset, then grown, so that the steps exist before the
    // loop fills them.
    m_TimeGeometry->Initialize();
    m_TimeGeometry->Expand(timeSteps);
    for (unsigned int t = 0; t < timeSteps; ++t)
        m_TimeGeometry->SetTimeStepGeometry(geometry, t);
}

void BaseData::InitializeTimeSlicedGeometry(unsigned int timeSteps) {
    InitializeTimeGeometry(timeSteps);
}

void BaseData::ClearData() {
    // The flag makes a second call do nothing. It is cleared only after ReleaseData(), so code run
    // by the release still finds the object initialised.
    if (!m_Initialized)
        return;
    ReleaseData();
    m_Initialized = false;
}

void BaseData::InitializeEmpty() {}

void BaseData::PrintSelf(std::ostream& os, itk::Indent indent) const {
    os << std::endl;
    os << indent << " TimeGeometry: ";
    if (m_TimeGeometry)
        m_TimeGeometry->Print(os, indent);
    else
        os << "NULL" << std::endl;
}

} // namespace kova
