// kova::PlaneGeometryData: storing, reading and checking its one plane.
#include "core-kova/kovaPlaneGeometryData.h"

#include "core-kova/kovaException.h"
#include "core-kova/kovaProportionalTimeGeometry.h"

namespace kova {

PlaneGeometryData::PlaneGeometryData() = default;

PlaneGeometryData::~PlaneGeometryData() = default;

void PlaneGeometryData::SetGeometry(BaseGeometry* geometry) {
    auto* plane = dynamic_cast<PlaneGeometry*>(geometry);
    // The cast also yields null for a null argument, so geometry is tested as well: null passes on
    // and clears the plane, while a geometry of another type is refused.
    if (geometry && !plane)
        KOVA_THROW_ITK_ERROR(this,
                             "Trying to set a geometry which is not a PlaneGeometry into PlaneGeometryData.");
    SetPlaneGeometry(plane);
}

void PlaneGeometryData::SetPlaneGeometry(PlaneGeometry* plane) {
    if (!plane) {
        // The qualified call is needed: an unqualified SetGeometry would reach the override above,
        // which calls this method again with null, without end.
        BaseData::SetGeometry(nullptr);
        return;
    }
    ProportionalTimeGeometry::Pointer timeGeometry = ProportionalTimeGeometry::New();
    timeGeometry->Initialize(plane, 1);
    SetTimeGeometry(timeGeometry);
    Modified();
}

PlaneGeometry* PlaneGeometryData::GetPlaneGeometry() const {
    // Also gives null when step 0 holds a geometry that is not a plane.
    return dynamic_cast<PlaneGeometry*>(GetGeometry(0));
}

bool PlaneGeometryData::RequestedRegionIsOutsideOfTheBufferedRegion() {
    return GetPlaneGeometry() == nullptr;
}

bool PlaneGeometryData::VerifyRequestedRegion() {
    return GetPlaneGeometry() != nullptr;
}

} // namespace kova
