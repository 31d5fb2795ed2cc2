// kova::GeometryTransformHolder: the index-to-world transform of a geometry, held twice and kept in
// step: as an ITK affine transform (the master form, used by the toolkit's own arithmetic) and as a
// VTK matrix with a linear transform over it (for the rendering library).
#pragma once

#include "core-kova/kovaCommon.h"

#include <itkScalableAffineTransform.h>
#include <vnl/vnl_matrix_fixed.h>

class vtkLinearTransform;
class vtkMatrix4x4;
class vtkMatrixToLinearTransform;
class vtkTransform;

// The transform classes are compiled once, in kovaGeometryTransformHolder.cpp, not in every file that
// makes a transform.
extern template class itk::Transform<float, 3, 3>;
extern template class itk::MatrixOffsetTransformBase<float, 3, 3>;
extern template class itk::AffineTransform<float, 3>;
extern template class itk::ScalableAffineTransform<float, 3>;

namespace kova {

using AffineTransform3D = itk::ScalableAffineTransform<ScalarType, 3>;

// Writes the transform into the upper 3×4 block of the matrix (last row 0, 0, 0, 1), touching only
// the elements that differ, so the matrix is marked modified only on a real change.
void TransferItkTransformToVtkMatrix(const AffineTransform3D* transform, vtkMatrix4x4* vtkMatrix);
// The reverse: the matrix's 3×3 block (as float) and fourth column become the transform's matrix and
// offset. A null transform is left alone.
void TransferVtkMatrixToItkTransform(const vtkMatrix4x4* vtkMatrix, AffineTransform3D* transform);

// An independent copy of a transform: the same centre, matrix and offset in a new object.
AffineTransform3D::Pointer CopyOf(const AffineTransform3D* transform);

class GeometryTransformHolder {
public:
    // Creates the VTK matrix and transform, then an identity ITK transform.
    GeometryTransformHolder();
    // An independent copy: the other holder's transform is cloned, not shared.
    GeometryTransformHolder(const GeometryTransformHolder& other);
    GeometryTransformHolder& operator=(const GeometryTransformHolder&) = delete;
    virtual ~GeometryTransformHolder();

    // Resets the held transform to identity in place (which resets it for every holder sharing it),
    // or creates an identity transform when none is held.
    void Initialize();
    // Initialize(), then a clone of the other holder's transform.
    void Initialize(const GeometryTransformHolder* other);

    // Holds the given object itself (shared with the caller). A transform is required.
    void SetIndexToWorldTransform(AffineTransform3D* transform);
    AffineTransform3D* GetIndexToWorldTransform() { return m_IndexToWorldTransform; }
    const AffineTransform3D* GetIndexToWorldTransform() const { return m_IndexToWorldTransform; }
    bool IsIndexToWorldTransformNull() const { return m_IndexToWorldTransform.IsNull(); }

    Point3D GetOrigin() const;
    void SetOrigin(const Point3D& origin);
    // The lengths of the three matrix columns.
    Vector3D GetSpacing() const;
    // Replaces the column lengths, keeping their directions, by a new transform object (the old one,
    // possibly shared, stays as it was). Within 1e-4 of the current spacing nothing happens unless
    // enforced.
    void SetSpacing(const Vector3D& spacing, bool enforceSpacing = false);
    void SetMatrix(const Matrix3D& matrix);
    void SetIdentity();

    // Here the VTK form is the master: the matrix is copied in and then transferred to ITK.
    virtual void SetIndexToWorldTransformByVtkMatrix(vtkMatrix4x4* vtkmatrix);
    // Updates the transform, copies its matrix in and transfers it to ITK.
    void SetVtkMatrixDeepCopy(vtkTransform* vtktransform);

    vtkMatrix4x4* GetVtkMatrix() { return m_VtkMatrix; }
    const vtkMatrix4x4* GetVtkMatrix() const { return m_VtkMatrix; }
    vtkLinearTransform* GetVtkTransform() const;
    vnl_matrix_fixed<ScalarType, 3, 3> GetVnlMatrix() const;

private:
    void TransferToVtk();

    AffineTransform3D::Pointer m_IndexToWorldTransform;
    vtkMatrix4x4* m_VtkMatrix;
    vtkMatrixToLinearTransform* m_VtkTransform;
};

} // namespace kova
