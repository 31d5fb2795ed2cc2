// kova::Geometry3D: the plain concrete geometry (the default geometry of a data object, the geometry
// of time steps added to a time geometry, the bounding geometry of a data storage). It adds nothing to
// kova::BaseGeometry but creation and copying.
#pragma once

#include "core-kova/kovaBaseGeometry.h"

namespace kova {

class Geometry3D : public BaseGeometry {
public:
    KOVA_CLASS(Geometry3D, BaseGeometry);
    KOVA_NEW(Self);

protected:
    Geometry3D();
    Geometry3D(const Geometry3D& other);
    ~Geometry3D() override;

    itk::LightObject::Pointer InternalClone() const override;

    void PreSetBounds(const BoundsArrayType& bounds) override;
    void PostInitialize() override;
    void PostInitializeGeometry(BaseGeometry* newGeometry) const override;
    void PostSetExtentInMM(unsigned int direction, ScalarType extentInMM) override;
    void PreSetIndexToWorldTransform(AffineTransform3D* transform) override;
    void PostSetIndexToWorldTransform(AffineTransform3D* transform) override;
    void PreSetSpacing(const Vector3D& spacing) override;
};

} // namespace kova
