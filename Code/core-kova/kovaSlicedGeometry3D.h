// kova::SlicedGeometry3D: a stack of slices, a 3D geometry whose index axis 2 counts slices plus one
// plane per slice. An evenly spaced stack stores its first plane and makes every other plane on demand
// by shifting a copy of the first along the stack's direction (then keeps it); an explicit stack keeps
// the plane given for each slice.
//
// After an evenly spaced initialisation the stack's own transform maps (in-plane x, in-plane y, slice
// number) to world coordinates: its third column is the slice step, negated for a flipped stack.
#pragma once

#include "core-kova/kovaBaseGeometry.h"
#include "core-kova/kovaPlaneGeometry.h"

#include <vector>

namespace kova {

class ApplyTransformMatrixOperation;
class PlaneOperation;
class SliceNavigationController;

class SlicedGeometry3D : public BaseGeometry {
public:
    KOVA_CLASS(SlicedGeometry3D, BaseGeometry);
    KOVA_NEW(Self);

    // The plane of a slice, made on demand for an evenly spaced stack; null for an invalid slice, an
    // empty explicit entry, or an evenly spaced stack without a first plane. Fills the plane cache:
    // two threads must not ask one stack at once.
    virtual PlaneGeometry* GetPlaneGeometry(int s) const;
    virtual unsigned int GetSlices() const { return m_Slices; }
    // Stores the plane (counted) for a valid slice and hands it the stack's reference geometry; false
    // for an invalid slice or no plane. No notice.
    virtual bool SetPlaneGeometry(PlaneGeometry* geometry2D, int s);
    virtual bool IsValidSlice(int s = 0) const { return s >= 0 && static_cast<unsigned int>(s) < m_Slices; }

    // The volume the stack slices, handed to every plane it stores. Held by a counted reference like
    // a plane's.
    virtual void SetReferenceGeometry(const BaseGeometry* referenceGeometry);
    const BaseGeometry* GetReferenceGeometry() const { return m_ReferenceGeometry; }
    // The controller whose slice stepper counts this stack's slices (not counted).
    virtual void SetSliceNavigationController(SliceNavigationController* snc) {
        m_SliceNavigationController = snc;
    }
    SliceNavigationController* GetSliceNavigationController() const { return m_SliceNavigationController; }

    virtual bool GetEvenlySpaced() const { return m_EvenlySpaced; }
    virtual void SetEvenlySpaced(bool on = true);
    // Stored normalised; (0, 0, 0) stays (0, 0, 0): the direction is not known yet and is taken from
    // the first plane's normal when a plane is first made.
    virtual void SetDirectionVector(const Vector3D& directionVector);
    virtual const Vector3D& GetDirectionVector() const { return m_DirectionVector; }

    // Resets to a plain geometry of `slices` empty entries.
    virtual void InitializeSlicedGeometry(unsigned int slices);
    // An evenly spaced stack over a plane, spaced by the plane's thickness.
    virtual void InitializeEvenlySpaced(PlaneGeometry* geometry2D, unsigned int slices, bool flipped = false);
    // The stack keeps a rebuilt copy of the plane as its first; the plane passed in gets the stack's
    // reference geometry. Refuses (unchanged) no slices, a plane without in-plane size and a spacing
    // that is not positive.
    virtual void InitializeEvenlySpaced(PlaneGeometry* geometry2D, ScalarType zSpacing, unsigned int slices,
                                        bool flipped = false);
    // One plane per voxel layer of a volume along the normal axis of the orientation, spaced by the
    // volume's spacing there; reversed when top XOR frontside XOR (orientation is Frontal).
    virtual void InitializePlanes(const BaseGeometry* geometry3D,
                                  PlaneGeometry::PlaneOrientation planeorientation, bool top = true,
                                  bool frontside = true, bool rotated = false);
    // Re-slices the reference volume along the first plane's normal after a rotation: the stack spans
    // the volume's extent along the normal, centred on `center`, with one slice through
    // `referencePoint`.
    virtual void ReinitializePlanes(const Point3D& center, const Point3D& referencePoint);

    // The normal in the reference geometry's index frame, normalised.
    Vector3D AdjustNormal(const Vector3D& normal) const;
    // The radius of the voxel ellipsoid of `spacing` along `direction`.
    ScalarType CalculateSpacing(const Vector3D& spacing, const Vector3D& direction) const;

    void SetImageGeometry(bool isAnImageGeometry) override;
    void ChangeImageGeometryConsideringOriginOffset(bool isAnImageGeometry) override;
    // Rotate, orient and apply-matrix, as a stack; always ends with a notice.
    void ExecuteOperation(Operation* operation) override;

protected:
    SlicedGeometry3D();
    SlicedGeometry3D(const SlicedGeometry3D& other);
    ~SlicedGeometry3D() override;

    itk::LightObject::Pointer InternalClone() const override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

    // Refuses a spacing not above 0; rebuilds the first plane of an evenly spaced stack under the new
    // spacing and empties every other entry (an explicit stack loses all its planes).
    void PreSetSpacing(const Vector3D& spacing) override;

private:
    PlaneGeometry* FirstPlane() const;
    void RotateEvenlySpaced(int operationType, const Vector3D& axis, ScalarType angle, const Point3D& center);
    void OrientEvenlySpaced(const PlaneOperation& orient);
    void ApplyMatrixEvenlySpaced(ApplyTransformMatrixOperation& apply);
    void ForEachPlane(Operation* operation);
    // After a re-slicing: the controller, if any, shows the slice through the point and takes the
    // new range.
    void SelectSliceThrough(const Point3D& point);

    mutable std::vector<PlaneGeometry::Pointer> m_PlaneGeometries;
    bool m_EvenlySpaced = true;
    mutable Vector3D m_DirectionVector;
    unsigned int m_Slices = 0;
    itk::SmartPointer<const BaseGeometry> m_ReferenceGeometry;
    SliceNavigationController* m_SliceNavigationController = nullptr;
};

} // namespace kova
