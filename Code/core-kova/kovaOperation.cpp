// The operation records' constructors.
#include "core-kova/kovaOperation.h"

#include <utility>

namespace kova {

// Stores the arguments of each operation record as given, with no normalizing or range check. The
// two plane constructors differ in the axis flag: this one zeroes both axes and clears it, so
// AreAxisDefined has to be asked before the axes are used.
PlaneOperation::PlaneOperation(int operationType, const Point<float, 3>& point,
                               const Vector<float, 3>& normal)
    : PointOperation(operationType, point)
    , m_Normal(normal)
    , m_AxisVec0(0.0f)
    , m_AxisVec1(0.0f)
    , m_AreAxisDefined(false) {}

// The flag is set whatever the axes hold: zero vectors passed here still count as defined.
PlaneOperation::PlaneOperation(int operationType, const Point<float, 3>& point,
                               const Vector<float, 3>& normal, const Vector<float, 3>& axisVec0,
                               const Vector<float, 3>& axisVec1)
    : PointOperation(operationType, point)
    , m_Normal(normal)
    , m_AxisVec0(axisVec0)
    , m_AxisVec1(axisVec1)
    , m_AreAxisDefined(true) {}

RotationOperation::RotationOperation(int operationType, Point<float, 3> centerOfRotation,
                                     Vector<float, 3> vectorOfRotation, float angleOfRotation)
    : Operation(operationType)
    , m_AngleOfRotation(angleOfRotation)
    , m_CenterOfRotation(centerOfRotation)
    , m_VectorOfRotation(vectorOfRotation) {}

// The move hands over the argument's reference. The matrix itself is shared, so a later change
// made through the caller's pointer shows in this record.
ApplyTransformMatrixOperation::ApplyTransformMatrixOperation(int operationType,
                                                             vtkSmartPointer<vtkMatrix4x4> matrix,
                                                             const Point<float, 3>& referencePoint)
    : Operation(operationType)
    , m_Matrix(std::move(matrix))
    , m_ReferencePoint(referencePoint) {}

} // namespace kova
