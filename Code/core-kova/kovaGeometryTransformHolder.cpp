// kova::GeometryTransformHolder and the two transfers between the ITK and VTK forms.
#include "core-kova/kovaGeometryTransformHolder.h"

#include <vtkMatrix4x4.h>
#include <vtkMatrixToLinearTransform.h>
#include <vtkTransform.h>

#include <cmath>

namespace kova {

namespace {

void setElementIfChanged(vtkMatrix4x4* matrix, int row, int column, double value) {
    if (matrix->GetElement(row, column) != value)
        matrix->SetElement(row, column, value);
}

} // namespace

void TransferItkTransformToVtkMatrix(const AffineTransform3D* transform, vtkMatrix4x4* vtkMatrix) {
    const Matrix3D& matrix = transform->GetMatrix();
    const AffineTransform3D::OffsetType& offset = transform->GetOffset();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            setElementIfChanged(vtkMatrix, row, column, matrix[row][column]);
        setElementIfChanged(vtkMatrix, row, 3, offset[row]);
    }
    for (int column = 0; column < 3; ++column)
        setElementIfChanged(vtkMatrix, 3, column, 0.0);
    setElementIfChanged(vtkMatrix, 3, 3, 1.0);
}

void TransferVtkMatrixToItkTransform(const vtkMatrix4x4* vtkMatrix, AffineTransform3D* transform) {
    if (!transform)
        return;
    Matrix3D matrix;
    AffineTransform3D::OffsetType offset;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            matrix[row][column] = static_cast<ScalarType>(vtkMatrix->GetElement(row, column));
        offset[row] = static_cast<ScalarType>(vtkMatrix->GetElement(row, 3));
    }
    // SetMatrix marks the matrix changed; SetOffset then recomputes the translation.
    transform->SetMatrix(matrix);
    transform->SetOffset(offset);
}

GeometryTransformHolder::GeometryTransformHolder()
    : m_VtkMatrix(vtkMatrix4x4::New())
    , m_VtkTransform(vtkMatrixToLinearTransform::New()) {
    m_VtkTransform->SetInput(m_VtkMatrix);
    Initialize();
}

GeometryTransformHolder::GeometryTransformHolder(const GeometryTransformHolder& other)
    : GeometryTransformHolder() {
    Initialize(&other);
}

GeometryTransformHolder::~GeometryTransformHolder() {
    m_VtkTransform->Delete();
    m_VtkMatrix->Delete();
}

void GeometryTransformHolder::Initialize() {
    if (m_IndexToWorldTransform)
        m_IndexToWorldTransform->SetIdentity();
    else
        m_IndexToWorldTransform = AffineTransform3D::New();
    m_VtkMatrix->Identity();
    m_VtkMatrix->Modified();
}

void GeometryTransformHolder::Initialize(const GeometryTransformHolder* other) {
    Initialize();
    if (other && other->m_IndexToWorldTransform) {
        m_IndexToWorldTransform = other->m_IndexToWorldTransform->Clone();
        TransferToVtk();
    }
}

void GeometryTransformHolder::SetIndexToWorldTransform(AffineTransform3D* transform) {
    m_IndexToWorldTransform = transform;
    TransferToVtk();
}

Point3D GeometryTransformHolder::GetOrigin() const {
    const AffineTransform3D::OffsetType& offset = m_IndexToWorldTransform->GetOffset();
    Point3D origin;
    for (unsigned int i = 0; i < 3; ++i)
        origin[i] = offset[i];
    return origin;
}

void GeometryTransformHolder::SetOrigin(const Point3D& origin) {
    AffineTransform3D::OffsetType offset;
    for (unsigned int i = 0; i < 3; ++i)
        offset[i] = origin[i];
    m_IndexToWorldTransform->SetOffset(offset);
    TransferToVtk();
}

Vector3D GeometryTransformHolder::GetSpacing() const {
    const Matrix3D& matrix = m_IndexToWorldTransform->GetMatrix();
    Vector3D spacing;
    for (unsigned int i = 0; i < 3; ++i)
        spacing[i] = static_cast<ScalarType>(ColumnLength(matrix, i));
    return spacing;
}

void GeometryTransformHolder::SetSpacing(const Vector3D& spacing, bool enforceSpacing) {
    const Vector3D current = GetSpacing();
    if ((current - spacing).GetNorm() < 1e-4 && !enforceSpacing)
        return;
    const Matrix3D& matrix = m_IndexToWorldTransform->GetMatrix();
    Matrix3D scaled;
    for (unsigned int column = 0; column < 3; ++column) {
        const double length = ColumnLength(matrix, column);
        for (unsigned int row = 0; row < 3; ++row)
            scaled[row][column] = static_cast<ScalarType>(matrix[row][column] / length * spacing[column]);
    }
    AffineTransform3D::Pointer transform = AffineTransform3D::New();
    transform->SetMatrix(scaled);
    transform->SetOffset(m_IndexToWorldTransform->GetOffset());
    m_IndexToWorldTransform = transform;
    TransferToVtk();
}

void GeometryTransformHolder::SetMatrix(const Matrix3D& matrix) {
    m_IndexToWorldTransform->SetMatrix(matrix);
    TransferToVtk();
}

void GeometryTransformHolder::SetIdentity() {
    m_IndexToWorldTransform->SetIdentity();
    TransferToVtk();
}

void GeometryTransformHolder::SetIndexToWorldTransformByVtkMatrix(vtkMatrix4x4* vtkmatrix) {
    m_VtkMatrix->DeepCopy(vtkmatrix);
    m_VtkMatrix->Modified();
    TransferVtkMatrixToItkTransform(m_VtkMatrix, m_IndexToWorldTransform);
}

void GeometryTransformHolder::SetVtkMatrixDeepCopy(vtkTransform* vtktransform) {
    vtktransform->Update();
    m_VtkMatrix->DeepCopy(vtktransform->GetMatrix());
    m_VtkMatrix->Modified();
    TransferVtkMatrixToItkTransform(m_VtkMatrix, m_IndexToWorldTransform);
}

vtkLinearTransform* GeometryTransformHolder::GetVtkTransform() const {
    return m_VtkTransform;
}

vnl_matrix_fixed<ScalarType, 3, 3> GeometryTransformHolder::GetVnlMatrix() const {
    return m_IndexToWorldTransform->GetMatrix().GetVnlMatrix();
}

void GeometryTransformHolder::TransferToVtk() {
    TransferItkTransformToVtkMatrix(m_IndexToWorldTransform, m_VtkMatrix);
}

} // namespace kova
