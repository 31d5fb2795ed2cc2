// kova::ProportionalTimeGeometry: time steps of one duration from a first time point, each with its
// own spatial geometry. Initialised with fewer than two steps it spans all time: the first time point
// is −infinity and the duration +infinity, and every time point maps to step 0.
//
// A step may be empty (left by Initialize() until SetTimeStepGeometry fills it): the bounding box and
// operations skip it, a clone keeps it empty, and Expand over an empty step 0 appends new geometries.
#pragma once

#include "core-kova/kovaTimeGeometry.h"

#include <vector>

namespace kova {

class ProportionalTimeGeometry : public TimeGeometry {
public:
    KOVA_CLASS(ProportionalTimeGeometry, TimeGeometry);
    KOVA_NEW(Self);

    TimeStepType CountTimeSteps() const override {
        return static_cast<TimeStepType>(m_GeometryVector.size());
    }
    TimePointType GetMinimumTimePoint() const override;
    // Capped at the largest finite float.
    TimePointType GetMaximumTimePoint() const override;
    TimePointType GetMinimumTimePoint(TimeStepType step) const override;
    TimePointType GetMaximumTimePoint(TimeStepType step) const override;
    TimeBounds GetTimeBounds() const override;
    TimeBounds GetTimeBounds(TimeStepType step) const override;
    // Closed at the start, open at the end.
    bool IsValidTimePoint(TimePointType timePoint) const override;
    bool IsValidTimeStep(TimeStepType timeStep) const override { return timeStep < CountTimeSteps(); }
    // The step number itself when the first time point or duration is not a usable finite value.
    TimePointType TimeStepToTimePoint(TimeStepType timeStep) const override;
    // Truncated, saturated to the unsigned range, 0 for a time point before the first or a quotient
    // that is not a number; not limited to the existing steps.
    TimeStepType TimePointToTimeStep(TimePointType timePoint) const override;
    BaseGeometry::Pointer GetGeometryForTimePoint(TimePointType timePoint) const override;
    // The stored geometry itself, shared with the caller.
    BaseGeometry::Pointer GetGeometryForTimeStep(TimeStepType timeStep) const override;
    BaseGeometry::Pointer GetGeometryCloneForTimeStep(TimeStepType timeStep) const override;
    // Appends at CountTimeSteps(), replaces below it; a step beyond the count is refused with a
    // warning. No notice and no bounding-box update.
    void SetTimeStepGeometry(BaseGeometry* geometry, TimeStepType timeStep) override;
    // Grows (never shrinks) to `size` steps with clones of step 0, or new plain geometries when step
    // 0 is missing or empty.
    void Expand(TimeStepType size) override;
    bool IsValid() const override;
    // First time point 0, duration 1, exactly one step (empty when there was none).
    void Initialize() override;
    // `timeSteps` copies of the geometry (one for 0 or 1 step, spanning all time); steps beyond them
    // stay. A failed copy is logged and ends the filling.
    void Initialize(const BaseGeometry* geometry, TimeStepType timeSteps);

    virtual TimePointType GetFirstTimePoint() const { return m_FirstTimePoint; }
    virtual void SetFirstTimePoint(TimePointType timePoint);
    virtual TimePointType GetStepDuration() const { return m_StepDuration; }
    virtual void SetStepDuration(TimePointType duration);

protected:
    ProportionalTimeGeometry();
    ~ProportionalTimeGeometry() override;

    itk::LightObject::Pointer InternalClone() const override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    std::vector<BaseGeometry::Pointer> m_GeometryVector;
    TimePointType m_FirstTimePoint = 0;
    TimePointType m_StepDuration = 1;
};

} // namespace kova
