// kova::TimeGeometry: the interface that gives a data object one spatial geometry per time step and
// maps between time steps and time points (milliseconds), with a bounding box over the world corners
// of all steps. kovaProportionalTimeGeometry.h holds the one implementation.
#pragma once

#include "core-kova/kovaBaseGeometry.h"

#include <itkFixedArray.h>

namespace kova {

class TimeGeometry : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(TimeGeometry, itk::Object, "Object");
    itkCloneMacro(Self);

    using BoundingBoxType = BaseGeometry::BoundingBoxType;
    using TimePointType = ScalarType;
    using TimeStepType = unsigned int;
    using TimeBounds = itk::FixedArray<TimePointType, 2>;

    // The class itself cannot be created: another one is a plain itk::Object.
    itk::LightObject::Pointer CreateAnother() const override;

    virtual TimeStepType CountTimeSteps() const = 0;
    virtual TimePointType GetMinimumTimePoint() const = 0;
    virtual TimePointType GetMaximumTimePoint() const = 0;
    virtual TimePointType GetMinimumTimePoint(TimeStepType step) const = 0;
    virtual TimePointType GetMaximumTimePoint(TimeStepType step) const = 0;
    virtual TimeBounds GetTimeBounds() const = 0;
    virtual TimeBounds GetTimeBounds(TimeStepType step) const = 0;
    virtual bool IsValidTimePoint(TimePointType timePoint) const = 0;
    virtual bool IsValidTimeStep(TimeStepType timeStep) const = 0;
    virtual TimePointType TimeStepToTimePoint(TimeStepType timeStep) const = 0;
    virtual TimeStepType TimePointToTimeStep(TimePointType timePoint) const = 0;
    virtual BaseGeometry::Pointer GetGeometryForTimePoint(TimePointType timePoint) const = 0;
    virtual BaseGeometry::Pointer GetGeometryForTimeStep(TimeStepType timeStep) const = 0;
    virtual BaseGeometry::Pointer GetGeometryCloneForTimeStep(TimeStepType timeStep) const = 0;
    virtual void SetTimeStepGeometry(BaseGeometry* geometry, TimeStepType timeStep) = 0;
    virtual void Expand(TimeStepType size) = 0;
    virtual bool IsValid() const = 0;
    virtual void Initialize();
    virtual void UpdateWithoutBoundingBox();
    // Hands the operation to the geometry of every step that has one.
    virtual void ExecuteOperation(Operation* operation);

    // UpdateBoundingBox(), then UpdateWithoutBoundingBox().
    void Update();
    // The box over the eight world corners of every step's geometry (steps without one are skipped);
    // marks this geometry modified when a step geometry is newer.
    void UpdateBoundingBox();
    // Bit 2 picks the maximum x, bit 1 the maximum y, bit 0 the maximum z.
    Point3D GetCornerPointInWorld(int id) const;
    const BoundingBoxType* GetBoundingBox() const { return m_BoundingBox; }

protected:
    TimeGeometry();
    ~TimeGeometry() override;

    // A new object of the dynamic class with a copy of the bounding box.
    itk::LightObject::Pointer InternalClone() const override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;
    // An empty line, then the print-out of the geometry of step 0 (or "NULL").
    void PrintGeometryOfFirstStep(std::ostream& os, itk::Indent indent) const;

private:
    BoundingBoxType::Pointer m_BoundingBox;
};

} // namespace kova
