// kova::PlaneGeometryData: geometry data carrying one plane, the geometry of step 0 of its time
// geometry. Every renderer keeps one for its current world plane and one for its display geometry.
// The data stores a copy of the plane it is given (a display geometry's copy is the display geometry
// itself, so that one is shared).
#pragma once

#include "core-kova/kovaGeometryData.h"
#include "core-kova/kovaPlaneGeometry.h"

namespace kova {

class PlaneGeometryData : public GeometryData {
public:
    KOVA_CLASS(PlaneGeometryData, GeometryData);
    KOVA_NEW(Self);

    // Only a plane (or null): any other geometry throws ITK's error and changes nothing.
    void SetGeometry(BaseGeometry* geometry) override;
    // A new one-step time geometry holding a copy of the plane; null leaves a time geometry without
    // steps.
    virtual void SetPlaneGeometry(PlaneGeometry* plane);
    // Step 0's plane, or null; the caller receives no reference.
    virtual PlaneGeometry* GetPlaneGeometry() const;

    // Outside exactly when there is no plane; valid exactly when there is one.
    bool RequestedRegionIsOutsideOfTheBufferedRegion() override;
    bool VerifyRequestedRegion() override;

protected:
    PlaneGeometryData();
    ~PlaneGeometryData() override;
};

} // namespace kova
