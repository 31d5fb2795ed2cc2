// kova::GeometryData: the pipeline calls of a data object that is only a geometry.
#include "core-kova/kovaGeometryData.h"

namespace kova {

GeometryData::GeometryData() = default;

GeometryData::~GeometryData() = default;

void GeometryData::UpdateOutputInformation() {
    BaseData::UpdateOutputInformation();
}

void GeometryData::SetRequestedRegionToLargestPossibleRegion() {}

bool GeometryData::RequestedRegionIsOutsideOfTheBufferedRegion() {
    return GetGeometry(0) != nullptr;
}

bool GeometryData::VerifyRequestedRegion() {
    return GetGeometry(0) != nullptr;
}

void GeometryData::CopyInformation(const itk::DataObject*) {}

void GeometryData::SetRequestedRegion(const itk::DataObject*) {}

} // namespace kova
