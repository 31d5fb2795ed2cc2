// The records that ask a geometry to change itself (move, scale, rotate, orient, take over a matrix)
// and their type codes. Geometries carry them out in ExecuteOperation; the code decides what is done,
// the record's class carries the arguments. Whoever creates a record owns it.
#pragma once

#include "core-kova/kovaCommon.h"

#include <vtkMatrix4x4.h>
#include <vtkSmartPointer.h>

namespace kova {

// The type codes the geometries understand; any other code is ignored.
enum OperationType : int {
    OpNothing = 0,
    OpMove = 300,                  // PointOperation: translate by the point, read as a vector
    OpScale = 1100,                // PointOperation: add the point's components to the extents
    OpRotate = 1200,               // RotationOperation
    OpOrient = 1201,               // PlaneOperation: turn a plane or a stack towards a normal
    OpApplyTransformMatrix = 1203, // ApplyTransformMatrixOperation
};

class Operation {
public:
    explicit Operation(int operationType)
        : m_OperationType(operationType) {}
    virtual ~Operation() = default;

    int GetOperationType() const { return m_OperationType; }

private:
    int m_OperationType;
};

class PointOperation : public Operation {
public:
    PointOperation(int operationType, const Point<float, 3>& point)
        : Operation(operationType)
        , m_Point(point) {}

    Point<float, 3> GetPoint() const { return m_Point; }

private:
    Point<float, 3> m_Point;
};

class PlaneOperation : public PointOperation {
public:
    // An operation without axes: the orient follows the normal alone.
    PlaneOperation(int operationType, const Point<float, 3>& point, const Vector<float, 3>& normal);
    PlaneOperation(int operationType, const Point<float, 3>& point, const Vector<float, 3>& normal,
                   const Vector<float, 3>& axisVec0, const Vector<float, 3>& axisVec1);

    Vector<float, 3> GetNormal() const { return m_Normal; }
    Vector<float, 3> GetAxisVec0() const { return m_AxisVec0; }
    Vector<float, 3> GetAxisVec1() const { return m_AxisVec1; }
    bool AreAxisDefined() const { return m_AreAxisDefined; }

private:
    Vector<float, 3> m_Normal;
    Vector<float, 3> m_AxisVec0;
    Vector<float, 3> m_AxisVec1;
    bool m_AreAxisDefined;
};

class RotationOperation : public Operation {
public:
    // The angle is in degrees; the rotation turns about the axis through the centre.
    RotationOperation(int operationType, Point<float, 3> centerOfRotation, Vector<float, 3> vectorOfRotation,
                      float angleOfRotation);
    ~RotationOperation() override = default;

    virtual float GetAngleOfRotation() const { return m_AngleOfRotation; }
    virtual Point<float, 3> GetCenterOfRotation() const { return m_CenterOfRotation; }
    virtual Vector<float, 3> GetVectorOfRotation() const { return m_VectorOfRotation; }

private:
    float m_AngleOfRotation;
    Point<float, 3> m_CenterOfRotation;
    Vector<float, 3> m_VectorOfRotation;
};

class ApplyTransformMatrixOperation : public Operation {
public:
    ApplyTransformMatrixOperation(int operationType, vtkSmartPointer<vtkMatrix4x4> matrix,
                                  const Point<float, 3>& referencePoint);

    // A new counted reference to the matrix.
    vtkSmartPointer<vtkMatrix4x4> GetMatrix() const { return m_Matrix; }
    Point<float, 3> GetReferencePoint() const { return m_ReferencePoint; }

private:
    vtkSmartPointer<vtkMatrix4x4> m_Matrix;
    Point<float, 3> m_ReferencePoint;
};

} // namespace kova
