// kova::BaseGeometry: the abstract base of every spatial object's geometry, an affine mapping from
// index coordinates (voxel units) to world coordinates (millimetres) plus a bounding box in index
// coordinates. kovaGeometry3D.h holds the plain concrete form, kovaPlaneGeometry.h and
// kovaSlicedGeometry3D.h the plane and the stack of planes.
//
// All arithmetic is single precision. World-to-index conversions reuse an inverse that is computed
// again only when the transform's modification time changes. Values that would make the mapping
// not a number (non-finite origin, spacing, bounds or matrix elements, a spacing not above 0) are
// refused with a kova::Exception and change nothing.
#pragma once

#include "core-kova/kovaCommon.h"
#include "core-kova/kovaGeometryTransformHolder.h"

#include <itkBoundingBox.h>
#include <itkObject.h>

class vtkLinearTransform;
class vtkMatrix4x4;
class vtkTransform;

// The bounding box classes are compiled once, in kovaBaseGeometry.cpp.
extern template class itk::VectorContainer<unsigned long, itk::Point<float, 3>>;
extern template class itk::BoundingBox<unsigned long, 3, float>;

namespace kova {

class Operation;

class BaseGeometry : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(BaseGeometry, itk::Object, "Object");
    itkCloneMacro(Self);

    using BoundingBoxType = itk::BoundingBox<unsigned long, 3, ScalarType>;
    using BoundsArrayType = BoundingBoxType::BoundsArrayType;
    using TransformType = AffineTransform3D;

    // Derived values: the origin is the world position of index (0, 0, 0), the spacing the lengths
    // of the matrix columns.
    Point3D GetOrigin() const;
    Vector3D GetSpacing() const;
    BoundsArrayType GetBounds() const;
    virtual const BoundingBoxType* GetBoundingBox() const;
    AffineTransform3D* GetIndexToWorldTransform();
    const AffineTransform3D* GetIndexToWorldTransform() const;
    vtkMatrix4x4* GetVtkMatrix();
    const vtkMatrix4x4* GetVtkMatrix() const;
    vtkLinearTransform* GetVtkTransform() const;

    virtual unsigned int GetFrameOfReferenceID() const { return m_FrameOfReferenceID; }
    virtual void SetFrameOfReferenceID(unsigned int id);
    // The transform's modification time when the cached inverse was last computed.
    virtual unsigned long GetIndexToWorldTransformLastModified() const {
        return m_IndexToWorldTransformLastModified;
    }
    virtual bool IsValid() const { return true; }
    virtual unsigned int GetNDimensions() const { return 3; }

    // Bounds (0, 1, 0, 1, 0, 1), identity transform, frame of reference 0, not an image geometry.
    void Initialize();
    // Notices: SetOrigin when it changes the origin; SetBounds, SetIndexToWorldTransform, SetIdentity
    // and ExecuteOperation always (one each); SetSpacing and the VTK forms never.
    void SetOrigin(const Point3D& origin);
    void SetSpacing(const Vector3D& spacing, bool enforceSpacing = false);
    void SetBounds(const BoundsArrayType& bounds);
    void SetFloatBounds(const double bounds[6]);
    // Shares the caller's transform object.
    void SetIndexToWorldTransform(AffineTransform3D* transform);
    virtual void SetIndexToWorldTransformByVtkMatrix(vtkMatrix4x4* vtkmatrix);
    void SetVtkMatrixDeepCopy(vtkTransform* vtktransform);
    virtual void SetIdentity();
    // Scales column `direction` so the axis spans the given millimetres.
    void SetExtentInMM(unsigned int direction, ScalarType extentInMM);

    // With the flag set, index coordinates name voxel centres: the world corners lie half a voxel
    // outside them. The setters store the flag only; the Change form also moves the origin by half a
    // voxel so the corners stay where they were.
    virtual bool GetImageGeometry() const { return m_ImageGeometry; }
    virtual void SetImageGeometry(bool isAnImageGeometry);
    virtual void ImageGeometryOn() { SetImageGeometry(true); }
    virtual void ImageGeometryOff() { SetImageGeometry(false); }
    virtual void ChangeImageGeometryConsideringOriginOffset(bool isAnImageGeometry);

    // Move, scale, rotate or take over a matrix (kovaOperation.h); other codes, records of the wrong
    // class and null are ignored without a notice.
    virtual void ExecuteOperation(Operation* operation);

    void IndexToWorld(const Point3D& pointInUnits, Point3D& pointInMM) const;
    void IndexToWorld(const Vector3D& vectorInUnits, Vector3D& vectorInMM) const;
    // No rounding and no half-voxel shift. A singular transform throws ITK's inversion error.
    void WorldToIndex(const Point3D& pointInMM, Point3D& pointInUnits) const;
    void WorldToIndex(const Vector3D& vectorInMM, Vector3D& vectorInUnits) const;
    void BackTransform(const Point3D& in, Point3D& out) const { WorldToIndex(in, out); }
    void BackTransform(const Vector3D& in, Vector3D& out) const { WorldToIndex(in, out); }
    // Deprecated: the point is not used.
    void BackTransform(const Point3D& at, const Vector3D& in, Vector3D& out) const;

    Vector3D GetAxisVector(unsigned int direction) const;
    ScalarType GetExtent(unsigned int direction) const;
    ScalarType GetExtentInMM(unsigned int direction) const;
    Point3D GetCenter() const;
    // Corner id bits: 4 the upper x bound, 2 the upper y bound, 1 the upper z bound.
    Point3D GetCornerPoint(int id) const;
    // A true flag picks the lower bound of that axis.
    Point3D GetCornerPoint(bool xFront, bool yFront, bool zFront) const;
    double GetDiagonalLength() const;
    // The box over the eight world corners, mapped through the transform's inverse when one is given.
    BoundingBoxType::Pointer
    CalculateBoundingBoxRelativeToTransform(const AffineTransform3D* transform) const;
    virtual bool Is2DConvertable();

    // Deferred while a ModifiedLock is active.
    void Modified() const override;

protected:
    BaseGeometry();
    BaseGeometry(const BaseGeometry& other);
    ~BaseGeometry() override;

    itk::LightObject::Pointer InternalClone() const override = 0;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

    // The holder's spacing change without the PreSetSpacing hook, for the hooks themselves.
    void _SetSpacing(const Vector3D& spacing, bool enforceSpacing = false);

    // Hooks for subclasses; all do nothing here.
    virtual void PreSetBounds(const BoundsArrayType& bounds);
    virtual void PostInitialize();
    virtual void PostInitializeGeometry(BaseGeometry* newGeometry) const;
    virtual void PostSetExtentInMM(unsigned int direction, ScalarType extentInMM);
    virtual void PreSetIndexToWorldTransform(AffineTransform3D* transform);
    virtual void PostSetIndexToWorldTransform(AffineTransform3D* transform);
    virtual void PreSetSpacing(const Vector3D& spacing);

private:
    friend class ModifiedLock;

    // Whether the cached inverse belongs to the transform as it is now (its modification time).
    bool InverseIsCurrent() const;
    // Computes the inverse again; the conversions read its matrix and the transform's offset from
    // plain arrays.
    void UpdateInverse() const;
    Point3D IndexCorner(bool xFront, bool yFront, bool zFront) const;

    GeometryTransformHolder* m_GeometryTransform;
    BoundingBoxType::Pointer m_BoundingBox;
    unsigned int m_FrameOfReferenceID = 0;
    mutable AffineTransform3D::Pointer m_CachedInverseTransform;
    mutable unsigned long m_IndexToWorldTransformLastModified = 0;
    mutable ScalarType m_InverseMatrix[3][3] = {};
    mutable ScalarType m_Offset[3] = {};
    bool m_ImageGeometry = false;
    mutable bool m_ModifiedLockActive = false;
    mutable bool m_ModifiedPending = false;
};

// The texts of the refusals, shared with the subclasses.
namespace GeometryMessages {
inline constexpr const char* NonPositiveSpacing =
    "You try to set a spacing with at least one element equal or smaller to \"0\". This might lead to a "
    "crash during rendering. Please double check your data!";
}

// Throws a kova::Exception naming `what` when a value is not finite.
void RequireFinite(const float* values, unsigned int count, const char* what);
void RequireFinite(const double* values, unsigned int count, const char* what);
// Throws for a spacing component that is not finite or not above 0.
void RequireValidSpacing(const Vector3D& spacing);
// Throws for a transform with a non-finite matrix element or offset, or none at all.
void RequireFiniteTransform(const AffineTransform3D* transform);
void RequireFiniteMatrix(const vtkMatrix4x4* matrix);

} // namespace kova
