// kova::ProportionalTimeGeometry: the arithmetic of equal steps, the step list and its copies.
#include "core-kova/kovaProportionalTimeGeometry.h"

#include "core-kova/kovaException.h"
#include "core-kova/kovaGeometry3D.h"
#include "core/system/qenLogging.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kova {

// Turns a start, a step duration and a list of geometries into a regular time axis: step n begins
// at start + n * duration and ends where step n + 1 begins. Lookup by time point checks the range,
// converts to a step and then reads the list. The list's size is the number of steps, so filling
// or expanding it also moves the end of the time range. Start and duration may be infinite, so
// some methods have to avoid or catch results that are not a number.
ProportionalTimeGeometry::ProportionalTimeGeometry() = default;

ProportionalTimeGeometry::~ProportionalTimeGeometry() = default;

TimeGeometry::TimePointType ProportionalTimeGeometry::GetMinimumTimePoint() const {
    return m_FirstTimePoint;
}

// std::min keeps its first argument when the comparison fails, so a sum that is not a number stays so.
TimeGeometry::TimePointType ProportionalTimeGeometry::GetMaximumTimePoint() const {
    return std::min(m_FirstTimePoint + m_StepDuration * static_cast<TimePointType>(CountTimeSteps()), large);
}

TimeGeometry::TimePointType ProportionalTimeGeometry::GetMinimumTimePoint(TimeStepType step) const {
    // Not just a shortcut: with an infinite duration the product with 0 would not be a number, and
    // a start of minus infinity would be lost.
    if (step == 0)
        return m_FirstTimePoint;
    return std::min(m_FirstTimePoint + m_StepDuration * static_cast<TimePointType>(step), large);
}

TimeGeometry::TimePointType ProportionalTimeGeometry::GetMaximumTimePoint(TimeStepType step) const {
    // Widened before adding so that the highest step does not wrap: 4294967295 + 1 gives
    // 4294967296 here, where 32-bit arithmetic would give 0 and put the end of the step at the
    // start of the axis.
    const TimePointType end = static_cast<TimePointType>(std::uint64_t(step) + 1);
    return std::min(m_FirstTimePoint + m_StepDuration * end, large);
}

TimeGeometry::TimeBounds ProportionalTimeGeometry::GetTimeBounds() const {
    TimeBounds bounds;
    bounds[0] = GetMinimumTimePoint();
    bounds[1] = GetMaximumTimePoint();
    return bounds;
}

TimeGeometry::TimeBounds ProportionalTimeGeometry::GetTimeBounds(TimeStepType step) const {
    TimeBounds bounds;
    bounds[0] = GetMinimumTimePoint(step);
    bounds[1] = GetMaximumTimePoint(step);
    return bounds;
}

bool ProportionalTimeGeometry::IsValidTimePoint(TimePointType timePoint) const {
    if (GetMinimumTimePoint() > timePoint)
        return false;
    return GetMaximumTimePoint() > timePoint;
}

TimeGeometry::TimePointType ProportionalTimeGeometry::TimeStepToTimePoint(TimeStepType timeStep) const {
    // Comparisons with a value that is not a number fail, so such a start or duration takes the
    // fallback below, as an infinite one does. With start 100 and duration 20, step 3 gives 160.
    if (m_FirstTimePoint > -large && m_FirstTimePoint < large && m_StepDuration > eps &&
        m_StepDuration < large)
        return m_FirstTimePoint + m_StepDuration * static_cast<TimePointType>(timeStep);
    return static_cast<TimePointType>(timeStep);
}

TimeGeometry::TimeStepType ProportionalTimeGeometry::TimePointToTimeStep(TimePointType timePoint) const {
    if (m_FirstTimePoint > timePoint)
        return 0;
    // Start 100 and duration 20 send 165 to 65 / 20 = 3.25, so step 3. With a start of minus
    // infinity and an infinite duration the quotient is infinity over infinity, which is not a
    // number and counts as step 0.
    return TruncatedCount((timePoint - m_FirstTimePoint) / m_StepDuration);
}

BaseGeometry::Pointer ProportionalTimeGeometry::GetGeometryForTimePoint(TimePointType timePoint) const {
    if (!IsValidTimePoint(timePoint))
        return nullptr;
    return GetGeometryForTimeStep(TimePointToTimeStep(timePoint));
}

BaseGeometry::Pointer ProportionalTimeGeometry::GetGeometryForTimeStep(TimeStepType timeStep) const {
    if (!IsValidTimeStep(timeStep))
        return nullptr;
    return m_GeometryVector[timeStep];
}

BaseGeometry::Pointer ProportionalTimeGeometry::GetGeometryCloneForTimeStep(TimeStepType timeStep) const {
    if (timeStep >= CountTimeSteps() || !m_GeometryVector[timeStep])
        return nullptr;
    return m_GeometryVector[timeStep]->Clone();
}

void ProportionalTimeGeometry::SetTimeStepGeometry(BaseGeometry* geometry, TimeStepType timeStep) {
    const TimeStepType count = CountTimeSteps();
    if (timeStep == count) {
        m_GeometryVector.push_back(geometry);
    } else if (timeStep < count) {
        m_GeometryVector[timeStep] = geometry;
    } else {
        QEN_LOG_WARNING << "ProportionalTimeGeometry::SetTimeStepGeometry: step " << timeStep
                        << " is beyond the " << count << " steps; the geometry is not set.";
    }
}

void ProportionalTimeGeometry::Expand(TimeStepType size) {
    m_GeometryVector.reserve(size);
    if (CountTimeSteps() >= size)
        return;
    // Read before the list grows, so each clone comes from the original step 0. An empty step 0
    // stays empty; only the added steps get geometries.
    const BaseGeometry::Pointer first = m_GeometryVector.empty() ? nullptr : m_GeometryVector[0];
    while (CountTimeSteps() < size) {
        if (first)
            m_GeometryVector.push_back(first->Clone());
        else
            m_GeometryVector.push_back(Geometry3D::New().GetPointer());
    }
}

bool ProportionalTimeGeometry::IsValid() const {
    // A duration that is not a number fails this comparison. An infinite one passes, so the single
    // step spanning all time counts as valid.
    return CountTimeSteps() > 0 && m_StepDuration > 0;
}

void ProportionalTimeGeometry::Initialize() {
    m_FirstTimePoint = 0;
    m_StepDuration = 1;
    // Drops the steps after the first, whose geometry stays, or adds one null entry to an empty
    // list.
    m_GeometryVector.resize(1);
}

void ProportionalTimeGeometry::Initialize(const BaseGeometry* geometry, TimeStepType timeSteps) {
    m_FirstTimePoint = 0;
    m_StepDuration = 1;
    const TimeStepType steps = timeSteps == 0 ? 1 : timeSteps;
    if (steps == 1) {
        // One step stands for all time.
        m_FirstTimePoint = -std::numeric_limits<TimePointType>::infinity();
        m_StepDuration = std::numeric_limits<TimePointType>::infinity();
    }
    m_GeometryVector.reserve(steps);
    try {
        // Steps go up from 0, so each one either replaces an entry or lands exactly at the end.
        // With two steps present and three asked for, 0 and 1 are replaced and 2 is appended.
        for (TimeStepType step = 0; step < steps; ++step) {
            BaseGeometry::Pointer clone = geometry ? geometry->Clone() : nullptr;
            if (!clone)
                KOVA_THROW_EXCEPTION("No geometry to copy.");
            SetTimeStepGeometry(clone, step);
        }
    } catch (...) {
        // Also reached for a null geometry, through the throw above. The exception ends here, the
        // copies made so far stay, and Update() still runs.
        QEN_LOG_INFO << "Cloning of geometry produced an error!";
    }
    Update();
}

void ProportionalTimeGeometry::SetFirstTimePoint(TimePointType timePoint) {
    if (timePoint != m_FirstTimePoint) {
        m_FirstTimePoint = timePoint;
        Modified();
    }
}

void ProportionalTimeGeometry::SetStepDuration(TimePointType duration) {
    if (duration != m_StepDuration) {
        m_StepDuration = duration;
        Modified();
    }
}

itk::LightObject::Pointer ProportionalTimeGeometry::InternalClone() const {
    itk::LightObject::Pointer object = Superclass::InternalClone();
    auto* clone = dynamic_cast<Self*>(object.GetPointer());
    if (!clone)
        KOVA_THROW_EXCEPTION(" Downcast to type " << GetNameOfClass() << " failed.");
    clone->m_FirstTimePoint = m_FirstTimePoint;
    clone->m_StepDuration = m_StepDuration;
    // The clone shares no geometry with the source; an empty step stays empty.
    clone->m_GeometryVector.clear();
    clone->m_GeometryVector.reserve(m_GeometryVector.size());
    for (const BaseGeometry::Pointer& geometry : m_GeometryVector)
        clone->m_GeometryVector.push_back(geometry ? geometry->Clone() : nullptr);
    return object;
}

void ProportionalTimeGeometry::PrintSelf(std::ostream& os, itk::Indent indent) const {
    os << indent << " TimeSteps: " << CountTimeSteps() << std::endl;
    os << indent << " FirstTimePoint: " << m_FirstTimePoint << std::endl;
    os << indent << " StepDuration: " << m_StepDuration << " ms" << std::endl;
    os << indent << " Time Bounds: " << GetMinimumTimePoint() << " - " << GetMaximumTimePoint() << std::endl;
    PrintGeometryOfFirstStep(os, indent);
}

} // namespace kova
