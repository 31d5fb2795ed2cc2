// kova::PlaneGeometry: a bounded plane in world space (the slice a 2D view shows, the planes of a
// stack). Index axes 0 and 1 span the plane, axis 2 is the normal: the first two matrix columns are
// the right and down directions scaled by the in-plane spacing, the third the unit normal scaled by
// the slice thickness, and the bounds are (0, width, 0, height, 0, 1) in plane units.
//
// The plane's own 2D coordinates are millimetres: index x and y times the scale factors, which are
// the lengths of the first two matrix columns. Axes that do not span a plane (zero or parallel right
// and down) are refused with a kova::Exception and leave the plane unchanged.
#pragma once

#include "core-kova/kovaBaseGeometry.h"
#include "core-kova/kovaLine.h"
#include "core/types/qenMath.h"

#include <vnl/vnl_vector_fixed.h>

namespace kova {

class PlaneGeometry : public BaseGeometry {
public:
    KOVA_CLASS(PlaneGeometry, BaseGeometry);
    KOVA_NEW(Self);

    // The standard views of a volume: which two reference index axes span the plane (width, height)
    // and which one is its normal.
    enum PlaneOrientation {
        Axial = 0,    // spanned by 0 and 1, normal along 2
        Sagittal = 1, // spanned by 1 and 2, normal along 0
        Frontal = 2,  // spanned by 0 and 2, normal along 1
    };

    // The third matrix column: its length is the thickness, it is not normalised.
    Vector3D GetNormal() const;
    vnl_vector_fixed<ScalarType, 3> GetNormalVnl() const;
    // Columns right, down and their normalised cross product times the thickness; keeps the origin.
    void SetMatrixByVectors(const Vector3D& rightVector, const Vector3D& downVector,
                            ScalarType thickness = 1.0);

    // The 3D geometry this plane slices. Held by a counted reference: renderers read it every frame,
    // possibly after the geometry's owner has let go of it.
    void SetReferenceGeometry(const BaseGeometry* geometry);
    const BaseGeometry* GetReferenceGeometry() const { return m_ReferenceGeometry; }
    bool HasReferenceGeometry() const { return m_ReferenceGeometry.IsNotNull(); }

    // Millimetres per plane unit along index axes 0 and 1.
    ScalarType GetScaleFactorMMPerUnitX() const;
    ScalarType GetScaleFactorMMPerUnitY() const;

    // Between plane units and the plane's 2D millimetres.
    using BaseGeometry::IndexToWorld;
    using BaseGeometry::WorldToIndex;
    virtual void IndexToWorld(const Point2D& pointInUnits, Point2D& pointInMM) const;
    virtual void WorldToIndex(const Point2D& pointInMM, Point2D& pointInUnits) const;
    // Deprecated: log a warning and use the vector form.
    virtual void IndexToWorld(const Point2D& at, const Vector2D& vectorInUnits, Vector2D& vectorInMM) const;
    virtual void IndexToWorld(const Vector2D& vectorInUnits, Vector2D& vectorInMM) const;
    virtual void WorldToIndex(const Point2D& at, const Vector2D& vectorInMM, Vector2D& vectorInUnits) const;
    virtual void WorldToIndex(const Vector2D& vectorInMM, Vector2D& vectorInUnits) const;

    // A standard plane of a reference geometry through z (index units of the normal axis), starting at
    // the geometry's lower bound corner (half a voxel out for image geometries). Stores the reference.
    virtual void InitializeStandardPlane(const BaseGeometry* geometry3D,
                                         PlaneOrientation planeorientation = Axial, ScalarType zPosition = 0,
                                         bool frontside = true, bool rotated = false);
    // The same through the centre of the first (top) or the last slice along the normal axis.
    virtual void InitializeStandardPlane(const BaseGeometry* geometry3D, bool top,
                                         PlaneOrientation planeorientation = Axial, bool frontside = true,
                                         bool rotated = false);
    // A standard plane in the index frame of a transform (null: the identity frame).
    virtual void InitializeStandardPlane(ScalarType width, ScalarType height,
                                         const AffineTransform3D* transform = nullptr,
                                         PlaneOrientation planeorientation = Axial, ScalarType zPosition = 0,
                                         bool frontside = true, bool rotated = false);
    // The same in a frame of the given spacing.
    virtual void InitializeStandardPlane(ScalarType width, ScalarType height, const Vector3D& spacing,
                                         PlaneOrientation planeorientation = Axial, ScalarType zPosition = 0,
                                         bool frontside = true, bool rotated = false);
    // A plane from two directions (normalised, then scaled by the spacing when one is given); the
    // forms without a size take the vectors' lengths as width and height. Keeps the origin.
    virtual void InitializeStandardPlane(ScalarType width, ScalarType height, const Vector3D& rightVector,
                                         const Vector3D& downVector, const Vector3D* spacing = nullptr);
    virtual void InitializeStandardPlane(ScalarType width, ScalarType height, const qen::Float3& rightVector,
                                         const qen::Float3& downVector, const Vector3D* spacing = nullptr);
    virtual void InitializeStandardPlane(const Vector3D& rightVector, const Vector3D& downVector,
                                         const Vector3D* spacing = nullptr);
    virtual void InitializeStandardPlane(const qen::Float3& rightVector, const qen::Float3& downVector,
                                         const Vector3D* spacing = nullptr);
    // A unit plane through the origin with the given normal.
    virtual void InitializePlane(const Point3D& origin, const Vector3D& normal);

    // Along the normal, in millimetres; 0 for a plane without a normal.
    virtual ScalarType SignedDistance(const Point3D& pointInMM) const;
    virtual bool IsAbove(const Point3D& pointInMM, bool considerBoundingBox = false) const;
    // World point to 2D millimetres; true when it lies inside the plane's rectangle (the result is
    // filled either way).
    virtual bool Map(const Point3D& pointInMM, Point2D& pointOnPlaneInMM) const;
    virtual void Map(const Point2D& pointOnPlaneInMM, Point3D& pointInMM) const;
    // Keeps the size in millimetres while changing the number of units.
    virtual void SetSizeInUnits(ScalarType width, ScalarType height);
    virtual bool Project(const Point3D& pointInMM, Point3D& projectedPointInMM) const;
    virtual bool Map(const Point3D& at, const Vector3D& vectorInMM, Vector2D& vectorOnPlaneInMM) const;
    // Leaves its output unchanged; nothing maps 2D vectors back.
    virtual void Map(const Point2D& at, const Vector2D& vectorOnPlaneInMM, Vector3D& vectorInMM) const;
    // Deprecated: answers whether `at` (not its projection) lies inside the bounding box.
    virtual bool Project(const Point3D& at, const Vector3D& vectorInMM, Vector3D& projectedVectorInMM) const;
    virtual bool Project(const Vector3D& vectorInMM, Vector3D& projectedVectorInMM) const;
    // Both answer false for every plane.
    virtual bool operator==(const PlaneGeometry* other) const;
    virtual bool operator!=(const PlaneGeometry* other) const;

    // The line where two planes meet (its point the one nearest the world origin); false for
    // parallel planes, leaving the line untouched.
    bool IntersectionLine(const PlaneGeometry* plane, Line<ScalarType, 3>& crossline) const;

    // Orient (1201) here; every other operation by the base geometry.
    void ExecuteOperation(Operation* operation) override;

protected:
    PlaneGeometry();
    PlaneGeometry(const PlaneGeometry& other);
    ~PlaneGeometry() override;

    itk::LightObject::Pointer InternalClone() const override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

    // Makes the third column of a transform about to be set perpendicular to the first two. The scale
    // factors are read from the matrix, so no hook needs to keep them.
    void PreSetIndexToWorldTransform(AffineTransform3D* transform) override;

private:
    // Whether the plane's index point lies inside its bounding box (x, y and z = 0).
    bool InsidePlaneRectangle(const Point3D& index) const;

    itk::SmartPointer<const BaseGeometry> m_ReferenceGeometry;
};

} // namespace kova
