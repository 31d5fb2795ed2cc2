// kova::Geometry3D: creation, the copy its clones are made of, and its empty hooks.
#include "core-kova/kovaGeometry3D.h"

namespace kova {

Geometry3D::Geometry3D() = default;

Geometry3D::Geometry3D(const Geometry3D& other)
    : BaseGeometry(other) {}

Geometry3D::~Geometry3D() = default;

itk::LightObject::Pointer Geometry3D::InternalClone() const {
    Pointer clone = new Self(*this);
    // The object is born with one reference and the smart pointer added a second. Dropping the
    // first leaves the pointer as sole owner; without this each clone would leak.
    clone->UnRegister();
    return clone.GetPointer();
}

// The hooks stay empty because this class has no state of its own to adjust.
void Geometry3D::PreSetBounds(const BoundsArrayType&) {}
void Geometry3D::PostInitialize() {}
void Geometry3D::PostInitializeGeometry(BaseGeometry*) const {}
void Geometry3D::PostSetExtentInMM(unsigned int, ScalarType) {}
void Geometry3D::PreSetIndexToWorldTransform(AffineTransform3D*) {}
void Geometry3D::PostSetIndexToWorldTransform(AffineTransform3D*) {}
void Geometry3D::PreSetSpacing(const Vector3D&) {}

} // namespace kova
