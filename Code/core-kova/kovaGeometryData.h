// kova::GeometryData: a data object that carries nothing but its geometry. It has no pipeline regions
// of its own: the region calls and the information copy do nothing. kovaPlaneGeometryData.h holds the
// one in use, which carries a single plane.
#pragma once

#include "core-kova/kovaBaseData.h"

namespace kova {

class GeometryData : public BaseData {
public:
    KOVA_CLASS(GeometryData, BaseData);
    KOVA_NEW(Self);

    void UpdateOutputInformation() override;
    void SetRequestedRegionToLargestPossibleRegion() override;
    // Both true exactly when step 0 of the time geometry holds a geometry.
    bool RequestedRegionIsOutsideOfTheBufferedRegion() override;
    bool VerifyRequestedRegion() override;
    // Copies nothing, not even the base data's information.
    void CopyInformation(const itk::DataObject* data) override;
    void SetRequestedRegion(const itk::DataObject* data) override;

protected:
    GeometryData();
    ~GeometryData() override;
};

} // namespace kova
