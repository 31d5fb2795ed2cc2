// qen::VolumeDataNodeBuilder: how the repository reaches the imaging toolkit's node of a volume
// item without linking the toolkit. The layer above that links it (Code/repo-kova) registers one
// builder; until then a volume item cannot be opened by a view (qen::Datum::addDatumUser says so).
#pragma once

namespace kova {
class DataNode;
}

namespace qen {

class DatumExtCube;

struct VolumeDataNodeBuilder {
    // A new node for the volume of the cube extension's item, of which the caller holds one
    // reference; null (after a line saying why) when the item's image cannot become a node.
    kova::DataNode* (*retrieve)(DatumExtCube* cube) = nullptr;
    // Gives back the reference that retrieve handed out.
    void (*release)(kova::DataNode* node) = nullptr;
    // Marks the node's image modified; false when the node's data is no image.
    bool (*markImageModified)(kova::DataNode* node) = nullptr;
};

// Makes builder (static storage, or null to remove it) the repository's builder. Any thread.
void registerVolumeDataNodeBuilder(const VolumeDataNodeBuilder* builder);
// The registered builder, or null.
const VolumeDataNodeBuilder* getVolumeDataNodeBuilder();

} // namespace qen
