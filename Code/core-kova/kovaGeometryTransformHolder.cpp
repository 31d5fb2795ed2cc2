// kova::GeometryTransformHolder and the two transfers between the ITK and VTK forms.
#include "core-kova/kovaGeometryTransformHolder.h"

#include <vtkMatrix4x4.h>
#include <vtkMatrixToLinearTransform.h>
#include <vtkTransform.h>

#include <cmath>

// These instantiations satisfy the extern template declarations in the header; without them the
// linker may miss members of these classes.
template class itk::Transform<float, 3, 3>;
template class itk::MatrixOffsetTransformBase<float, 3, 3>;
template class itk::AffineTransform<float, 3>;
template class itk::ScalableAffineTransform<float, 3>;

namespace kova {

void TransferItkTransformToVtkMatrix(const AffineTransform3D* transform, vtkMatrix4x4* vtkMatrix) {
    const Matrix3D& matrix = transform->GetMatrix();
    const AffineTransform3D::OffsetType& offset = transform->GetOffset();
    // ITK maps a point p to matrix * p + offset, so the fourth column takes the offset. The
    // translation would be wrong here whenever the centre is not zero.
    const double wanted[4][4] = {{matrix[0][0], matrix[0][1], matrix[0][2], offset[0]},
                                 {matrix[1][0], matrix[1][1], matrix[1][2], offset[1]},
                                 {matrix[2][0], matrix[2][1], matrix[2][2], offset[2]},
                                 {0, 0, 0, 1}};
    // Written element by element, with one modification notice for all of them.
    bool changed = false;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (vtkMatrix->Element[row][column] != wanted[row][column]) {
                vtkMatrix->Element[row][column] = wanted[row][column];
                changed = true;
            }
    if (changed)
        vtkMatrix->Modified();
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

AffineTransform3D::Pointer CopyOf(const AffineTransform3D* transform) {
    AffineTransform3D::Pointer copy = AffineTransform3D::New();
    copy->SetCenter(transform->GetCenter());
    copy->SetMatrix(transform->GetMatrix());
    // The offset comes last because setting the centre or the matrix makes ITK recompute it; set
    // earlier, the copied value would be overwritten.
    copy->SetOffset(transform->GetOffset());
    return copy;
}

GeometryTransformHolder::GeometryTransformHolder()
    : m_VtkMatrix(vtkMatrix4x4::New())
    , m_VtkTransform(vtkMatrixToLinearTransform::New()) {
    // The VTK transform keeps a reference to this matrix and follows its changes, so the input is
    // set once and later writes to m_VtkMatrix show in GetVtkTransform().
    m_VtkTransform->SetInput(m_VtkMatrix);
    Initialize();
}

GeometryTransformHolder::GeometryTransformHolder(const GeometryTransformHolder& other)
    : m_VtkMatrix(vtkMatrix4x4::New())
    , m_VtkTransform(vtkMatrixToLinearTransform::New()) {
    m_VtkTransform->SetInput(m_VtkMatrix);
    if (other.m_IndexToWorldTransform) {
        m_IndexToWorldTransform = CopyOf(other.m_IndexToWorldTransform);
        TransferToVtk();
    } else {
        Initialize();
    }
}

GeometryTransformHolder::~GeometryTransformHolder() {
    // Delete() gives back the reference that New() handed to the constructor. An object that other
    // code has registered lives on.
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
    // With a null holder, or one that holds no transform, the identity from the call above
    // remains.
    if (other && other->m_IndexToWorldTransform) {
        m_IndexToWorldTransform = CopyOf(other->m_IndexToWorldTransform);
        TransferToVtk();
    }
}

void GeometryTransformHolder::SetIndexToWorldTransform(AffineTransform3D* transform) {
    m_IndexToWorldTransform = transform;
    // The VTK matrix is a snapshot: when another owner later edits the shared transform,
    // m_VtkMatrix stays as it was until a method of this holder transfers again.
    TransferToVtk();
}

Point3D GeometryTransformHolder::GetOrigin() const {
    // The origin is the image of index (0, 0, 0), where the matrix contributes nothing and only
    // the offset is left.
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
    // Edits the held object in place, so everyone sharing it sees the new origin, unlike with
    // SetSpacing.
    m_IndexToWorldTransform->SetOffset(offset);
    TransferToVtk();
}

Vector3D GeometryTransformHolder::GetSpacing() const {
    // Rotation does not affect the result: columns (0, 2, 0), (3, 0, 0) and (0, 0, 1) give the
    // spacing (2, 3, 1).
    const Matrix3D& matrix = m_IndexToWorldTransform->GetMatrix();
    Vector3D spacing;
    for (unsigned int i = 0; i < 3; ++i)
        spacing[i] = static_cast<ScalarType>(ColumnLength(matrix, i));
    return spacing;
}

void GeometryTransformHolder::SetSpacing(const Vector3D& spacing, bool enforceSpacing) {
    const Vector3D current = GetSpacing();
    // The norm is taken over all three differences together: going from (1, 1, 1) to (1.00005, 1,
    // 1) is a change of 0.00005 and is ignored.
    if ((current - spacing).GetNorm() < 1e-4 && !enforceSpacing)
        return;
    const Matrix3D& matrix = m_IndexToWorldTransform->GetMatrix();
    Matrix3D scaled;
    for (unsigned int column = 0; column < 3; ++column) {
        // Dividing by the length leaves a unit direction, which the new spacing then stretches:
        // column (0, 2, 0) with spacing 5 becomes (0, 5, 0). A column of length 0 has no direction
        // to keep, so the lengths must not be zero.
        const double length = ColumnLength(matrix, column);
        for (unsigned int row = 0; row < 3; ++row)
            scaled[row][column] = static_cast<ScalarType>(matrix[row][column] / length * spacing[column]);
    }
    AffineTransform3D::Pointer transform = AffineTransform3D::New();
    transform->SetMatrix(scaled);
    // The new transform has its centre at zero. Matrix and offset alone define the mapping, so the
    // old centre need not be carried over.
    transform->SetOffset(m_IndexToWorldTransform->GetOffset());
    m_IndexToWorldTransform = transform;
    TransferToVtk();
}

void GeometryTransformHolder::SetMatrix(const Matrix3D& matrix) {
    // ITK recomputes the offset from translation and centre here: with a zero centre the origin
    // stays, otherwise it can move.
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
    // The ITK form receives the values as float while m_VtkMatrix keeps its doubles, so the two
    // may differ by rounding until the next transfer to VTK.
    TransferVtkMatrixToItkTransform(m_VtkMatrix, m_IndexToWorldTransform);
}

void GeometryTransformHolder::SetVtkMatrixDeepCopy(vtkTransform* vtktransform) {
    vtktransform->Update();
    m_VtkMatrix->DeepCopy(vtktransform->GetMatrix());
    m_VtkMatrix->Modified();
    TransferVtkMatrixToItkTransform(m_VtkMatrix, m_IndexToWorldTransform);
}

// Not inline in the header, because the conversion to the base class needs the full VTK type,
// which is only forward declared there.
vtkLinearTransform* GeometryTransformHolder::GetVtkTransform() const {
    return m_VtkTransform;
}

vnl_matrix_fixed<ScalarType, 3, 3> GeometryTransformHolder::GetVnlMatrix() const {
    return m_IndexToWorldTransform->GetMatrix().GetVnlMatrix();
}

// Has to follow each change of the ITK form, or the rendering side keeps the old matrix. It
// follows the held pointer, so a transform must be present.
void GeometryTransformHolder::TransferToVtk() {
    TransferItkTransformToVtkMatrix(m_IndexToWorldTransform, m_VtkMatrix);
}

} // namespace kova
