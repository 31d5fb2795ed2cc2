// kova::TimeGeometry: the bounding box over all steps, operations for every step, cloning.
#include "core-kova/kovaTimeGeometry.h"

#include "core-kova/kovaException.h"

namespace kova {

// Caches one box around the world corners of all step geometries, which a subclass supplies
// through CountTimeSteps() and GetGeometryForTimeStep(). GetCornerPointInWorld() and
// GetBoundingBox() only read that box, so Update() or UpdateBoundingBox() has to run after a step
// geometry changes. Operations and printing go straight to the step geometries and leave the box
// as it is.
TimeGeometry::TimeGeometry()
    : m_BoundingBox(BoundingBoxType::New()) {
    m_BoundingBox->SetPoints(BoundingBoxType::PointsContainer::New());
}

TimeGeometry::~TimeGeometry() = default;

itk::LightObject::Pointer TimeGeometry::CreateAnother() const {
    return itk::Object::New().GetPointer();
}

void TimeGeometry::Initialize() {}

void TimeGeometry::UpdateWithoutBoundingBox() {}

void TimeGeometry::Update() {
    // The box comes first, so an override of UpdateWithoutBoundingBox() already finds it current.
    UpdateBoundingBox();
    UpdateWithoutBoundingBox();
}

void TimeGeometry::UpdateBoundingBox() {
    BoundingBoxType::PointsContainer::Pointer points = BoundingBoxType::PointsContainer::New();
    unsigned long newest = 0;
    BoundingBoxType::PointIdentifier id = 0;
    for (TimeStepType step = 0; step < CountTimeSteps(); ++step) {
        const BaseGeometry::Pointer geometry = GetGeometryForTimeStep(step);
        // The id advances only on insertion, so skipped steps leave no gap: with geometries at
        // steps 0 and 2 alone, the corners get ids 0-7 and 8-15.
        if (!geometry)
            continue;
        newest = std::max(newest, geometry->GetMTime());
        for (int corner = 0; corner < 8; ++corner)
            points->InsertElement(id++, geometry->GetCornerPoint(corner));
    }
    m_BoundingBox->SetPoints(points);
    m_BoundingBox->ComputeBoundingBox();
    // Modified() lifts this object's time above the newest step, so a repeated call without
    // changes leaves the time alone.
    if (GetMTime() < newest)
        Modified();
}

Point3D TimeGeometry::GetCornerPointInWorld(int id) const {
    if (id < 0 || id > 7)
        KOVA_THROW_ITK_ERROR(this, "A cube only has 8 corners. These are labeled 0-7.");
    const BoundingBoxType::BoundsArrayType bounds = m_BoundingBox->GetBounds();
    Point3D corner;
    // The bounds are ordered x min, x max, y min, y max, z min, z max. Corner 5 is binary 101 and
    // takes bounds[1], bounds[2] and bounds[5].
    corner[0] = (id & 4) ? bounds[1] : bounds[0];
    corner[1] = (id & 2) ? bounds[3] : bounds[2];
    corner[2] = (id & 1) ? bounds[5] : bounds[4];
    return corner;
}

void TimeGeometry::ExecuteOperation(Operation* operation) {
    for (TimeStepType step = 0; step < CountTimeSteps(); ++step)
        if (const BaseGeometry::Pointer geometry = GetGeometryForTimeStep(step))
            geometry->ExecuteOperation(operation);
}

itk::LightObject::Pointer TimeGeometry::InternalClone() const {
    itk::LightObject::Pointer object = Superclass::InternalClone();
    // The superclass builds the object through CreateAnother(). A subclass that does not override
    // it gets a plain itk::Object here, and the cast yields null.
    auto* clone = dynamic_cast<TimeGeometry*>(object.GetPointer());
    if (!clone)
        KOVA_THROW_EXCEPTION(" Downcast to type " << GetNameOfClass() << " failed.");
    // A deep copy, because a shared box would change for both objects when either one updates it.
    clone->m_BoundingBox = m_BoundingBox->DeepCopy();
    return object;
}

void TimeGeometry::PrintSelf(std::ostream& os, itk::Indent indent) const {
    os << indent << " TimeSteps: " << CountTimeSteps() << std::endl;
    PrintGeometryOfFirstStep(os, indent);
}

void TimeGeometry::PrintGeometryOfFirstStep(std::ostream& os, itk::Indent indent) const {
    os << std::endl;
    os << indent << " GetGeometryForTimeStep(0): ";
    if (const BaseGeometry::Pointer geometry = GetGeometryForTimeStep(0))
        geometry->Print(os, indent);
    else
        os << "NULL" << std::endl;
}

} // namespace kova
