// qen::VolumeDataNodeBuilder: the one registered builder.
#include "repo/qenVolumeDataNodeBuilder.h"

#include <atomic>

namespace qen {

namespace {

// One process-wide pointer is swapped and read atomically, so a lookup on any thread gets the old
// builder, the new one or null.
std::atomic<const VolumeDataNodeBuilder*> g_volumeDataNodeBuilder{nullptr};

} // namespace

void registerVolumeDataNodeBuilder(const VolumeDataNodeBuilder* builder) {
    g_volumeDataNodeBuilder.store(builder);
}

const VolumeDataNodeBuilder* getVolumeDataNodeBuilder() {
    return g_volumeDataNodeBuilder.load();
}

} // namespace qen
