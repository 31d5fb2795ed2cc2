// The imaging toolkit's node of a volume item: an image with the volume's pixel type, sizes,
// spacing and origin that holds no voxels of its own (the reslicer reads them through the cube
// extension's brick table), the full-range level window, and a null mapper in the 2D and the 3D
// slot until a view puts its own mappers there. The repository (which must not link the toolkit)
// builds it through the builder installVolumeDataNodes registers.
#pragma once

#include "core-kova/kovaDataNode.h"

namespace qen {

class DatumExtCube;

// A new node for the volume of the cube extension's item, built from the item's image extension.
// Null, after a warning line that says why, without an image extension, for extents that are not
// positive or whose image would not fit 32 bits, for a spacing that is not a positive finite
// number or an origin that is not finite: never a node over a wrong geometry.
kova::DataNode::Pointer retrieveDataNode(DatumExtCube* cube);

// Registers the builder with the repository (qen::Datum::addDatumUser and the voxel change
// announcements use it). Idempotent; the program calls it before its first main-loop step.
void installVolumeDataNodes();

} // namespace qen
